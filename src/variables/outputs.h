// Variables: current outputs. They always describe the output chosen by
// `manu_output_select_output` (0 = output 1, 1 = output 2); output 1 carries
// the main value, output 2 the measured value chosen by
// `manu_output_select_meas_value` (0 temperature, 1 main value, 2 controller
// output, 3 second input).
#pragma once

#include <array>
#include <string_view>

#include "variables/families.h"
#include "variables/measurement.h"
#include "variables/model.h"
#include "variables/options.h"

namespace qxr::variables {
namespace outputs {

// Unit of the simulation value (0 or 4 .. 22) and of the table's current value (0 .. 20).
inline constexpr LocalizedText kMilliampere = "mA|kt|.b.mA.e.";
// Label of the closing element of the element selection; see kTablePairSelectEntries.
inline constexpr LocalizedText kReady = "Ready|de|Fertig";
// The low and high labels are shared by the three linear value pairs, of which at most one is
// valid at a time.
inline constexpr LocalizedText kLowValue = "Low value|de|Unt.Wert";
inline constexpr LocalizedText kHighValue = "High value|de|Ober.Wert";
// Label of the three table value rows, of which at most one is valid at a time.
inline constexpr LocalizedText kMeasValue = "Meas.value|de|Messwert";

// --- What the selected output is and carries. ---

// Output 2 can be configured only on a device with two outputs.
inline bool secondOutputSelected(const Operands& v) {
  // Also requires the two-output option, so a select value of 1 left on a single-output device
  // does not count. Gates manu_output_select_meas_value.
  return hasTwoOutputs(v) && v("manu_output_select_output") == 1;
}

// Values 0, 1 and 2 match the Linear, Simul. and Table entries of kSelectTypeEntries; under the
// Variant rules a Null type matches none of the three.
inline bool outputIsLinear(const Operands& v) { return v("manu_output_select_type") == 0; }
inline bool outputIsSimulated(const Operands& v) { return v("manu_output_select_type") == 1; }
inline bool outputIsTable(const Operands& v) { return v("manu_output_select_type") == 2; }

// Output 1 (or the only output) carries the main value; output 2 carries it
// when chosen.
inline bool outputCarriesMainValue(const Operands& v) {
  // True on a single-output device whatever the selection, when output 1 (value 0) is selected, or
  // when output 2 carries value 1. Because lacksTwoOutputs tests != 1, an unset (Null) contact
  // number makes the first term false. Example: two outputs, with output 2 selected and carrying
  // the controller (2), gives false, as do the second-value and temperature tests, so no low/high
  // or table value row is shown.
  return lacksTwoOutputs(v) || v("manu_output_select_output") == 0 ||
         v("manu_output_select_meas_value") == 1;
}
inline bool outputCarriesSecondValue(const Operands& v) {
  // Value 3 is the second input's entry. secondOutputSelected rules out output 1, which keeps this
  // test disjoint from outputCarriesMainValue.
  return secondOutputSelected(v) && v("manu_output_select_meas_value") == 3;
}
inline bool outputCarriesTemperature(const Operands& v) {
  // Value 0 is the temperature entry; like the second value, only output 2 can carry it.
  return secondOutputSelected(v) && v("manu_output_select_meas_value") == 0;
}

// Each of these six gates one pair or row. The type test chooses between linear and table, and the
// carrier test chooses which family's rows appear. Both kinds of test exclude each other, so at
// most one of the six holds.
inline bool linearMainValueShown(const Operands& v) { return outputIsLinear(v) && outputCarriesMainValue(v); }
inline bool linearSecondValueShown(const Operands& v) { return outputIsLinear(v) && outputCarriesSecondValue(v); }
inline bool linearTemperatureShown(const Operands& v) { return outputIsLinear(v) && outputCarriesTemperature(v); }
inline bool tableMainValueShown(const Operands& v) { return outputIsTable(v) && outputCarriesMainValue(v); }
inline bool tableSecondValueShown(const Operands& v) { return outputIsTable(v) && outputCarriesSecondValue(v); }
inline bool tableTemperatureShown(const Operands& v) { return outputIsTable(v) && outputCarriesTemperature(v); }

// --- Entries of `manu_output_select_meas_value`: the main value in its unit,
// the second input in its mode. ---

inline bool mainValueInMgPerLitre(const Operands& v) { return v("manu_meas_value_unit") == 0; }
// These unit tests give entry 1 of kSelectMeasValueEntries the main value's unit, using the values
// of kMeasValueUnitEntries.
inline bool mainValueInPpm(const Operands& v) { return v("manu_meas_value_unit") == 1; }

// Values 1 and 3 appear more than once, and each copy has its own condition. The copies of 1 are
// keyed on manu_meas_value_unit and those of 3 on the second input's mode. While that input is
// disabled or Off, no entry 3 is listed; 0 and 2 are always listed.
inline constexpr EnumEntry kSelectMeasValueEntries[] = {
    {.value = 0, .description = text::kDegC},
    {.value = 1, .description = "mg/l", .when = mainValueInMgPerLitre},
    {.value = 1, .description = "ppm", .when = mainValueInPpm},
    {.value = 1, .description = "ppb", .when = mainValueInPpb},
    {.value = 2, .description = "P-Regler"},
    {.value = 3, .description = measurement::kOrp, .when = secondInputMeasuresOrp},
    {.value = 3, .description = measurement::kPh, .when = secondInputMeasuresPh},
};

// --- Entries of `manu_output_select_type`: the table needs the S version and
// is not offered while output 2 carries the controller output. ---

inline bool tableOutputOffered(const Operands& v) {
  // This tests output value 1 directly rather than through secondOutputSelected. Example: S
  // version 1, with output 2 selected and carrying the controller (2), gives true, so Table is
  // withheld; S version 0 withholds it whatever is selected. Under the Variant rules a Null S
  // version does not count as off, so on its own it does not withhold the table.
  const bool twoTypesOnly = sVersionIsOff(v) ||
                            (v("manu_output_select_output") == 1 && v("manu_output_select_meas_value") == 2);
  return !twoTypesOnly;
}

inline constexpr EnumEntry kSelectTypeEntries[] = {
    {.value = 0, .description = "Linear"},
    {.value = 1, .description = "Simul."},
    {.value = 2, .description = "Table|de|Tabelle", .when = tableOutputOffered},
};

// --- The table: its edit mode, element count and element selection. ---

// Count and pair values are writable while the table is in edit mode.
inline Handling tableEditHandling(const Operands& v) {
  // All three must hold: S version 1, type Table (2) and table option Edit (1). Otherwise the
  // result is Read, so the count, current and value rows are shown but not writable. Rows name
  // this function, so the choice is made anew for each request.
  const bool editing = hasSVersion(v) && v("manu_output_select_type") == 2 &&
                       v("manu_output_tab_option") == 1;
  return editing ? Handling::ReadWrite : Handling::Read;
}

// Outside table mode the selection offers only "Ready" (as element 1); in
// table mode it offers the elements 1 .. n of the current count n followed by
// "Ready" as element n + 1, where n must be exactly one of 1 .. 10 (a
// selection of single values: 1.5 or 11 select nothing, and nothing is
// offered). A type value that compares with nothing (Null) counts as table
// mode.
inline bool pairSelectionOutsideTable(const Operands& v) { return v("manu_output_select_type") != 2; }

// Defined as the negation rather than as == 2, so the two tests are exact complements even for
// Null. Exactly one of the first Ready entry and the table-mode entries can therefore apply.
inline bool pairSelectionInTable(const Operands& v) { return !pairSelectionOutsideTable(v); }

// Matches max 10 of manu_output_tab_pair_count, so the closing Ready sits at 11, the highest value
// of the selection row.
inline constexpr int kMaxTablePairs = 10;

// The table's element count when it is one of 1 .. 10, else 0.
inline int tablePairCount(const Operands& v) {
  // The count is read once. The loop then compares the held value with 1 .. 10 because Operand
  // compares only with integers, so a count that matches none yields 0. A string that holds no
  // number fails the request at the first comparison.
  const auto count = v("manu_output_tab_pair_count");
  for (int n = 1; n <= kMaxTablePairs; ++n)
    if (count == n) return n;
  return 0;
}

// Element E is listed while the count is at least E, so a count of 0 lists no elements.
template <int Element>
bool tableHasElement(const Operands& v) {
  return pairSelectionInTable(v) && tablePairCount(v) >= Element;
}

// Ready takes value Count + 1 when the count is exactly Count.
template <int Count>
bool tableEndsAfter(const Operands& v) {
  return pairSelectionInTable(v) && tablePairCount(v) == Count;
}

// Each value k appears up to twice: as Ready when the count is k − 1, or as element k when the
// count is at least k; the two conditions exclude each other. Example: a count of 3 in table mode
// lists 1, 2, 3 and Ready as 4, with 5 .. 11 absent. Outside table mode only Ready as 1 is listed.
inline constexpr EnumEntry kTablePairSelectEntries[] = {
    {.value = 1, .description = kReady, .when = pairSelectionOutsideTable},
    {.value = 1, .description = "1", .when = tableHasElement<1>},
    {.value = 2, .description = kReady, .when = tableEndsAfter<1>},
    {.value = 2, .description = "2", .when = tableHasElement<2>},
    {.value = 3, .description = kReady, .when = tableEndsAfter<2>},
    {.value = 3, .description = "3", .when = tableHasElement<3>},
    {.value = 4, .description = kReady, .when = tableEndsAfter<3>},
    {.value = 4, .description = "4", .when = tableHasElement<4>},
    {.value = 5, .description = kReady, .when = tableEndsAfter<4>},
    {.value = 5, .description = "5", .when = tableHasElement<5>},
    {.value = 6, .description = kReady, .when = tableEndsAfter<5>},
    {.value = 6, .description = "6", .when = tableHasElement<6>},
    {.value = 7, .description = kReady, .when = tableEndsAfter<6>},
    {.value = 7, .description = "7", .when = tableHasElement<7>},
    {.value = 8, .description = kReady, .when = tableEndsAfter<7>},
    {.value = 8, .description = "8", .when = tableHasElement<8>},
    {.value = 9, .description = kReady, .when = tableEndsAfter<8>},
    {.value = 9, .description = "9", .when = tableHasElement<9>},
    {.value = 10, .description = kReady, .when = tableEndsAfter<9>},
    {.value = 10, .description = "10", .when = tableHasElement<10>},
    {.value = 11, .description = kReady, .when = tableEndsAfter<10>},
};

// --- Simulation: output 1 is a 4 .. 20 mA output, output 2 may go down to 0. ---

inline Number simulationMinimum(const Operands& v) { return v("manu_output_select_output") == 0 ? 4 : 0; }

// --- Other enumerations and actions. ---

inline constexpr EnumEntry kSelectOutputEntries[] = {
    {.value = 0, .description = "1"},
    {.value = 1, .description = "2"},
};

inline constexpr EnumEntry kCurrentRangeEntries[] = {
    {.value = 0, .description = "0-20 mA"},
    {.value = 1, .description = "4-20 mA"},
};

// Value 1 (Edit) is what tableEditHandling tests to make the table rows writable.
inline constexpr EnumEntry kTableOptionEntries[] = {
    {.value = 0, .description = "Read|de|Lesen"},
    {.value = 1, .description = "Edit|de|Editieren"},
};

// Used by the status row, which is Read, so these values are only displayed.
inline constexpr EnumEntry kTableStatusEntries[] = {
    {.value = 0, .description = "OK"},
    {.value = 1, .description = "Please wait|de|Bitte warten"},
    {.value = 2, .description = "In progress|de|In Bearbeitung"},
    {.value = 3, .description = "Inval.data|de|Ungültige Daten"},
};

// Each list holds one method name and serves as the post-edit action of the row with the matching
// name. The linear, simulation and table value rows install none.
inline constexpr std::string_view kSendSelectOutput[] = {"send_manu_output_select_output"};
inline constexpr std::string_view kSendSelectMeasValue[] = {"send_manu_output_select_meas_value"};
inline constexpr std::string_view kSendSelectType[] = {"send_manu_output_select_type"};
inline constexpr std::string_view kSendTableOption[] = {"send_manu_output_tab_option"};
inline constexpr std::string_view kSendTablePairCount[] = {"send_manu_output_tab_pair_count"};
inline constexpr std::string_view kSendTablePairSelect[] = {"send_manu_output_tab_pair_select"};

// --- The rows. ---

inline constexpr std::uint16_t kOutputClass = classFlags({4});

// The 19 rows, all in class flag 4 (value 16). The simulation minimum is picked per request:
// output 1 selected (0) gives 4 and anything else gives 0, so the range is 4 .. 22 or 0 .. 22 mA.
// Both limits are whole numbers and so reach the host as Integers. The table count, value and
// current rows take their handling from tableEditHandling, while the status row stays Read.
inline constexpr auto kOutputVariables = std::to_array<VariableDef>({
    {
        .name = "manu_output_select_output",
        .validity = hasTwoOutputs,
        .label = "Sel.output|de|Wahl Ausgang",
        .classes = kOutputClass,
        .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 1, .entries = kSelectOutputEntries},
        .handling = Handling::ReadWrite,
        .postEdit = kSendSelectOutput,
    },
    {
        .name = "manu_output_select_meas_value",
        .validity = secondOutputSelected,
        .label = "Sel.meas.value|de|Wahl Messwert",
        .classes = kOutputClass,
        .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 9, .entries = kSelectMeasValueEntries},
        .handling = Handling::ReadWrite,
        .postEdit = kSendSelectMeasValue,
    },
    {
        .name = "manu_output_select_type",
        .label = "Sel.type|de|Wahl Typ",
        .classes = kOutputClass,
        .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 2, .entries = kSelectTypeEntries},
        .handling = Handling::ReadWrite,
        .postEdit = kSendSelectType,
    },
    {
        .name = "manu_output_lin_current_range",
        .validity = outputIsLinear,
        .label = "Cur.range|de|Strombereich",
        .classes = kOutputClass,
        .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 1, .entries = kCurrentRangeEntries},
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_output_lin_low_meas_pv",
        .validity = linearMainValueShown,
        .label = kLowValue,
        .classes = kOutputClass,
        .family = &kMainValueFamily,
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_output_lin_high_meas_pv",
        .validity = linearMainValueShown,
        .label = kHighValue,
        .classes = kOutputClass,
        .family = &kMainValueFamily,
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_output_lin_low_meas_tv",
        .validity = linearSecondValueShown,
        .label = kLowValue,
        .classes = kOutputClass,
        .family = &kSecondValueFamily,
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_output_lin_high_meas_tv",
        .validity = linearSecondValueShown,
        .label = kHighValue,
        .classes = kOutputClass,
        .family = &kSecondValueFamily,
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_output_lin_low_temp",
        .validity = linearTemperatureShown,
        .label = kLowValue,
        .classes = kOutputClass,
        .family = &kTemperatureFamily,
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_output_lin_high_temp",
        .validity = linearTemperatureShown,
        .label = kHighValue,
        .classes = kOutputClass,
        .family = &kTemperatureFamily,
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_output_sim_value",
        .validity = outputIsSimulated,
        .label = "Sim.value|de|Simulationswert",
        .unit = kMilliampere,
        .classes = kOutputClass,
        .type = {.kind = TypeKind::Float, .display = ".2f", .edit = ".2f", .min = simulationMinimum, .max = 22},
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_output_tab_option",
        .validity = outputIsTable,
        .label = "Sel.table|de|Wahl Tabelle",
        .classes = kOutputClass,
        .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 1, .entries = kTableOptionEntries},
        .handling = Handling::ReadWrite,
        .postEdit = kSendTableOption,
    },
    {
        .name = "manu_output_tab_pair_count",
        .validity = outputIsTable,
        .label = "Number elem.|de|Anzahl Elem.",
        .classes = kOutputClass,
        .type = {.kind = TypeKind::Unsigned, .size = 1, .display = "2u", .edit = "2u", .min = 1, .max = 10},
        .handling = tableEditHandling,
        .postEdit = kSendTablePairCount,
    },
    {
        .name = "manu_output_tab_pair_select",
        .validity = outputIsTable,
        .label = "Sel.element|de|Auswahl Element",
        .classes = kOutputClass,
        .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 11, .entries = kTablePairSelectEntries},
        .handling = Handling::ReadWrite,
        .postEdit = kSendTablePairSelect,
    },
    {
        .name = "manu_output_tab_val_meas_pv",
        .validity = tableMainValueShown,
        .label = kMeasValue,
        .classes = kOutputClass,
        .family = &kMainValueFamily,
        .handling = tableEditHandling,
    },
    {
        .name = "manu_output_tab_val_meas_tv",
        .validity = tableSecondValueShown,
        .label = kMeasValue,
        .classes = kOutputClass,
        .family = &kSecondValueFamily,
        .handling = tableEditHandling,
    },
    {
        .name = "manu_output_tab_val_temp",
        .validity = tableTemperatureShown,
        .label = kMeasValue,
        .classes = kOutputClass,
        .family = &kTemperatureFamily,
        .handling = tableEditHandling,
    },
    {
        .name = "manu_output_tab_val_current",
        .validity = outputIsTable,
        .label = "Cur.value|de|Stromwert",
        .unit = kMilliampere,
        .classes = kOutputClass,
        .type = {.kind = TypeKind::Float, .display = ".2f", .edit = ".2f", .min = 0, .max = 20},
        .handling = tableEditHandling,
    },
    {
        .name = "manu_output_tab_status",
        .validity = outputIsTable,
        .label = "Status",
        .classes = kOutputClass,
        .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 3, .entries = kTableStatusEntries},
        .handling = Handling::Read,
    },
});

}  // namespace outputs

using outputs::kOutputVariables;

}  // namespace qxr::variables
