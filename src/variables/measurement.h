// Variables: measured values, sensor, mode and compensation.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "variables/families.h"
#include "variables/model.h"
#include "variables/options.h"

namespace qxr::variables {
namespace measurement {

// Unit of the two control-stop delay rows, whose shared type limits them to 0 .. 2000.
inline constexpr LocalizedText kSeconds = "s|kt|.b.s.e.";
// Used in three places: the pH entry of the operating mode, the unit of the manual compensation
// value, and outputs.h's second-input entry of the measured-value selection.
inline constexpr LocalizedText kPh = "pH|kt|.b.pH.e.";
// Description of mode 2; outputs.h reuses it for the second-input entry while that input measures
// ORP.
inline constexpr LocalizedText kOrp = "ORP mV|de|Redox";

// --- Conditions on the compensation. ---

// The pH compensation of the chlorine value applies to the sensors 1 and 2,
// and not while the second input measures ORP.
inline bool phCompensationApplies(const Operands& v) {
  // Sensor types 1 and 2 are VRA and VRB in kSensorTypeEntries, so types 3 .. 6 hide the
  // compensation row. The comparison follows the Variant rules, so an Empty sensor type reads as 0
  // and passes. Example: sensor 2 with manu_pH_enabled 1 and manu_mode 2 gives false because
  // secondInputNotOrp fails; with manu_mode 1 it gives true.
  return v("manu_sensor_type") <= 2 && secondInputNotOrp(v);
}

inline bool phCompensationIsManual(const Operands& v) {
  // Validity of the manual compensation value. It requires the selector row itself to be valid, so
  // the value never shows while its selector is hidden; selector value 1 is the Manual entry.
  return phCompensationApplies(v) && v("manu_ph_compensation") == 1;
}

// The automatic compensation needs the pH measurement of the S version.
inline bool automaticCompensationOffered(const Operands& v) {
  // Serves as the condition of the Automatic entry, so without both options the selector lists
  // only Off and Manual, although its highest value stays 2.
  return hasSVersion(v) && hasSecondInput(v);
}

// Value 1 is the flow-switch entry of kControlStopEntries; while the stop is Off (0), the two
// delay rows are hidden.
inline bool controlStopByFlowSwitch(const Operands& v) { return v("manu_control_stop") == 1; }

// --- Refresh actions of the operating mode: the unit of the active mode. ---

inline constexpr std::string_view kUpdateUnitMillivolt[] = {"updateOP_Meas_Unit_mV"};
// One-method lists; each converts to Methods as a span of length 1.
inline constexpr std::string_view kUpdateUnitPh[] = {"updateOP_Meas_Unit_pH"};

// Refresh of manu_mode: mode 2 (ORP) selects the millivolt update and mode 1 (pH) the pH update.
// Any other value, Off included, returns an empty list. Because a picked list is always present,
// the empty list is installed rather than the previous one being left in place.
inline Methods unitUpdateForMode(const Operands& v) {
  if (v("manu_mode") == 2) return kUpdateUnitMillivolt;
  if (v("manu_mode") == 1) return kUpdateUnitPh;
  return {};
}

// --- Post-edit actions. ---

inline constexpr std::string_view kSendControlStop[] = {"send_manu_control_stop"};
// Each of these lists names one method and serves as the post-edit action of the row with the
// matching name; the remaining rows install none.
inline constexpr std::string_view kSendPhCompensation[] = {"send_manu_ph_compensation"};
inline constexpr std::string_view kSendTemperatureProcessEntry[] = {"send_manu_temperature_process_entry"};
inline constexpr std::string_view kSendTemperatureOffset[] = {"send_manu_temperature_offset"};

// --- Enumerations. ---

inline constexpr EnumEntry kSensorTypeEntries[] = {
    {.value = 1, .description = "VRA"}, {.value = 2, .description = "VRB"}, {.value = 3, .description = "VRC"},
    {.value = 4, .description = "VRD"}, {.value = 5, .description = "VRF"}, {.value = 6, .description = "VRG"},
};

// Values 0 .. 2 match highest 2 of manu_meas_value_unit; outputs.h tests 0 and 1 to label the
// main-value entry of its measured-value selection.
inline constexpr EnumEntry kMeasValueUnitEntries[] = {
    {.value = 0, .description = "mg/l"},
    {.value = 1, .description = "ppm"},
    {.value = 2, .description = "ppb"},
};

inline constexpr EnumEntry kControlStopEntries[] = {
    {.value = 0, .description = text::kOff},
    {.value = 1, .description = "Ind.flow switch|de|Schalter INS"},
};

inline constexpr EnumEntry kDigitalInputEntries[] = {
    {.value = 0, .description = "Ext.HOLD|de|Ext.Hold"},
    {.value = 1, .description = "Ext.clean.trigger|de|Reinigungstrigger"},
};

// Values 1 and 2 are the ones that secondInputMeasuresPh, secondInputMeasuresOrp and
// unitUpdateForMode test; 0 is Off.
inline constexpr EnumEntry kModeEntries[] = {
    {.value = 0, .description = text::kOff},
    {.value = 1, .description = kPh},
    {.value = 2, .description = kOrp},
};

// Only entry 2 carries a condition, so Off and Manual are always listed and Automatic only while
// automaticCompensationOffered holds.
inline constexpr EnumEntry kPhCompensationEntries[] = {
    {.value = 0, .description = text::kOff},
    {.value = 1, .description = "Manual|de|Manuell"},
    {.value = 2, .description = "Automatic|de|Automatisch", .when = automaticCompensationOffered},
};

// --- The rows. ---

inline constexpr TypeDef kControlStopDelayType{
    .kind = TypeKind::Unsigned, .size = 2, .display = "4u", .edit = "4u", .min = 0, .max = 2000};

// The 16 rows in order; std::to_array fixes the size from the list. classFlags({2, 9}) sets bits 2
// and 9, giving 4 + 512 = 516, while rows marked only {2} get 4. A row with a family takes its
// type and unit from that family, so manu_meas_value_pv and manu_temperature_process_entry leave
// type empty. Validity chains through the options: manu_mode needs the second input,
// manu_op_meas_value needs it active, and the manual compensation needs the compensation row. Rows
// without a validity leave it untouched.
inline constexpr auto kMeasurementVariables = std::to_array<VariableDef>({
    {
        .name = "manu_meas_value_pv",
        .label = "Meas.value|de|Messwert",
        .classes = classFlags({2, 9}),
        .family = &kMainValueFamily,
        .handling = Handling::Read,
    },
    {
        .name = "manu_meas_value_sv",
        .label = "Secondary Value|de|SV-Messwert",
        .classes = classFlags({2, 9}),
        .type = {.kind = TypeKind::Float, .display = ".1f", .edit = ".1f"},
        .handling = Handling::Read,
    },
    {
        .name = "manu_meas_value_temperature",
        .label = "Temperature|de|Temperatur",
        .unit = text::kDegC,
        .classes = classFlags({2, 9}),
        .type = {.kind = TypeKind::Float, .display = ".1f", .edit = ".1f"},
        .handling = Handling::Read,
    },
    {
        .name = "manu_op_meas_value",
        .validity = secondInputIsActive,
        .label = "Operation mode Meas.value|de|Messwert Betriebsart",
        .classes = classFlags({2, 9}),
        .type = {.kind = TypeKind::Float, .display = ".2f"},
        .handling = Handling::Read,
    },
    {
        .name = "manu_sensor_type",
        .label = "Type of sensor|de|Sensortyp",
        .classes = classFlags({2}),
        .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 6, .entries = kSensorTypeEntries},
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_meas_value_unit",
        .label = "Unit of meas value|de|Einheit des Messwertes",
        .classes = classFlags({2}),
        .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 2, .entries = kMeasValueUnitEntries},
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_control_stop",
        .label = "Control stop|de|Reglerabschaltung",
        .classes = classFlags({2}),
        .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 1, .entries = kControlStopEntries},
        .handling = Handling::ReadWrite,
        .postEdit = kSendControlStop,
    },
    {
        .name = "manu_control_stop_switch_off_delay",
        .validity = controlStopByFlowSwitch,
        .label = "Switch off delay|de|Ausschaltverzög.",
        .unit = kSeconds,
        .classes = classFlags({2}),
        .type = kControlStopDelayType,
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_control_stop_switch_on_delay",
        .validity = controlStopByFlowSwitch,
        .label = "Switch on delay|de|Einschaltverzög.",
        .unit = kSeconds,
        .classes = classFlags({2}),
        .type = kControlStopDelayType,
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_digital_input",
        .label = "Digital input 1|de|Digitaleingang 1",
        .classes = classFlags({2}),
        .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 1, .entries = kDigitalInputEntries},
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_damping_measure_value",
        .label = "Sign.damping|de|Sign.Dämpfung",
        .classes = classFlags({2}),
        .type = {.kind = TypeKind::Unsigned, .size = 1, .display = "2u", .edit = "2u", .min = 1, .max = 60},
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_mode",
        .validity = hasSecondInput,
        .label = "Oper.mode|de|Betriebsart",
        .classes = classFlags({2, 9}),
        .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 2, .entries = kModeEntries},
        .handling = Handling::ReadWrite,
        .refresh = unitUpdateForMode,
    },
    {
        .name = "manu_ph_compensation",
        .validity = phCompensationApplies,
        .label = "pH compensation|de|pH Kompensation",
        .classes = classFlags({2}),
        .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 2, .entries = kPhCompensationEntries},
        .handling = Handling::ReadWrite,
        .postEdit = kSendPhCompensation,
    },
    {
        .name = "manu_ph_compensation_manual",
        .validity = phCompensationIsManual,
        .label = "Manual compens.|de|Manuelle Kompens.",
        .unit = kPh,
        .classes = classFlags({2}),
        .type = {.kind = TypeKind::Float, .display = ".2f", .edit = ".2f", .min = 4, .max = 9},
        .handling = Handling::ReadWrite,
    },
    {
        .name = "manu_temperature_process_entry",
        .label = "Real temp.|de|Akt.Temp.",
        .classes = classFlags({2}),
        .family = &kTemperatureFamily,
        .handling = Handling::ReadWrite,
        .postEdit = kSendTemperatureProcessEntry,
    },
    {
        .name = "manu_temperature_offset",
        .label = "Temp.correct.|de|Temp.Korrekt.",
        .unit = text::kDegC,
        .classes = classFlags({2}),
        .type = {.kind = TypeKind::Float, .display = ".1f", .edit = ".1f", .min = -5, .max = 5},
        .handling = Handling::ReadWrite,
        .postEdit = kSendTemperatureOffset,
    },
});

}  // namespace measurement

using measurement::kMeasurementVariables;

}  // namespace qxr::variables
