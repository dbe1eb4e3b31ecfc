// Variables: internal, index and unit variables; host-side settings.
//
// Device read-outs and capability flags, the index variables that address a
// parameter through the variable-array commands, the unit variables of
// parameter-array members, the units and properties of the first dynamic
// variable, and the server's own host-side settings and method bookkeeping.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text/localized.h"
#include "variables/common_tables.h"
#include "variables/families.h"
#include "variables/model.h"

namespace qxr::variables {
namespace internal {

// ---------------------------------------------------------------------------
// Device read-outs and capabilities

inline constexpr std::string_view kErrorCodeRefresh[] = {"GlobalBehavior_Reseting"};

// A capability of the device (parameters 166 to 169), labelled by its name.
constexpr VariableDef capability(std::string_view name) {
  // Every capability row is built the same way: class 2, a one-byte unsigned value and read-only
  // handling, with the name reused as the label, so these labels carry no translated segments. No
  // validity is set, so each row takes whatever default VariableDef gives that field. The four
  // capability rows in kInternalVariables differ only in their name.
  return {.name = name,
          .label = name,
          .classes = classFlags({2}),
          .type = {.kind = TypeKind::Unsigned, .size = 1},
          .handling = Handling::Read};
}

// ---------------------------------------------------------------------------
// Index variables: valid values are the element indices of their array.

constexpr VariableDef indexVariable(std::string_view name, std::string_view array) {
  // The array name is stored in indexedArray and ties the index to its array. For example,
  // "variable_array_index_pv" is bound to "variable_array_pv", so its valid values are that
  // array's element indices. The label is empty, the class is 12 and the type is one byte. No
  // handling is given, so the row keeps the VariableDef default. The name of the index and the
  // array it names must be kept in step when either is renamed.
  return {.name = name,
          .label = "",
          .classes = classFlags({12}),
          .type = {.kind = TypeKind::Index, .size = 1, .indexedArray = array}};
}

// ---------------------------------------------------------------------------
// Unit variables

// A unit code held as the variable's value.
constexpr VariableDef unitCodeHolder(std::string_view name) {
  // Unlike fixedUnit, no entry list or highest value is given here. The held unit code is
  // therefore checked only as a one-byte unsigned value, not against a table of known units. No
  // handling is set, so these rows take the VariableDef default. All three holders share class 3
  // with the fixed units.
  return {.name = name, .label = "", .classes = classFlags({3}), .type = {.kind = TypeKind::Unsigned, .size = 1}};
}

// A fixed unit: one entry, the unit code.
constexpr VariableDef fixedUnit(std::string_view name, std::span<const EnumEntry> entry) {
  // highest is taken from entry.front().value, so the span must not be empty; calling front() on
  // an empty span is undefined behaviour. Every table passed below has exactly one entry. For
  // example, kUnitDeg gives highest 32 and kUnitPh gives highest 59. The row is read-only, so the
  // host cannot switch a fixed unit to another code.
  return {.name = name,
          .label = "",
          .classes = classFlags({3}),
          .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = entry.front().value, .entries = entry},
          .handling = Handling::Read};
}

// Code 251 carries empty text here, and the same code with empty text also closes
// kSecondValueUnits. A unit shown through either table therefore renders as nothing.
inline constexpr EnumEntry kUnitNone[] = {{251, ""}};
// The short text is text::kDegC, the same constant kTemperatureFamily uses as its unit. The fixed
// unit variable and the temperature family therefore display the same string. The third field is a
// longer name with its own language segments. The entry tables in this file use either one or two
// text fields.
inline constexpr EnumEntry kUnitDeg[] = {
    {32, text::kDegC, "Degrees Celsius|fr|Degrés Celsius|de|Grad Celsius|kt|.b.Deg .e.serusiusu"}};
// The short text is the same literal as the .unit of meas_analog_value. The two are separate
// strings, not a shared constant, so a change to one must be copied to the other by hand.
inline constexpr EnumEntry kUnitMilliampere[] = {
    {39, "mA|kt|.b.mA.e.", "Milliamperes|fr|Milliampères|de|Milliampere|kt|miriannpea"}};
// The short text matches the .unit literal of meas_damping_value, and no long name is given. As
// with the milliampere text, the two strings are kept in step only by hand.
inline constexpr EnumEntry kUnitSecond[] = {{51, "s|kt|.b.s.e."}};
// Only a short text is given, with a German segment but no French one. A language without its own
// segment shows whatever the text lookup falls back to.
inline constexpr EnumEntry kUnitMinute[] = {{50, "min|de|Min.|kt|.b.min.e."}};
// The text matches the .unit of meas_percent_range.
inline constexpr EnumEntry kUnitPercent[] = {{57, "%|kt|%"}};
// Code 203 with the plain text "mg/l" is also the first entry of kMainValueUnits. A value in mg/l
// therefore shows the same text through this fixed unit and through meas_value_units_pv. This text
// has no language segments.
inline constexpr EnumEntry kUnitMgPerLitre[] = {{203, "mg/l"}};
// Code 59 also appears in kSecondInputUnits and kSecondValueUnits, but those tables give it the
// plain text "pH". Only this entry carries the extra language segment.
inline constexpr EnumEntry kUnitPh[] = {{59, "pH|kt|.b.pH.e."}};

// ---------------------------------------------------------------------------
// Units of the dynamic variables

inline constexpr LocalizedText kPvUnitLabel = "PV unit|fr|Unité VP|de|PV phys.Einheit|kt|.b.PV .e.tanni";
// The help is built from adjacent string literals, which the compiler joins into one string. Each
// piece must therefore end with its own space or punctuation before the next begins. Language
// segments are separated by "|fr|", "|de|" and "|kt|" markers. The same label and help pair is
// shared by op_meas_value_units, meas_sensor_units and both rows made by dynamicUnit.
inline constexpr LocalizedText kPvUnitHelp =
    "Field Device Variable Unit- Engineering unit to be displayed with the Digital Value representation, Minimum "
    "Span, Upper Range Value, Lower Range Value, Lower Sensor Limit, and Upper Sensor Limit."
    "|fr|Unité de la variable de l'appareil de terrain- Unité physique affichée avec la représentation numérique, "
    "l'étendue de mesure minimale, la valeur haute d'échelle, la valeur basse d'échelle, la limite basse du capteur "
    "et la limite haute du capteur."
    "|de|Einheit der Feldgerätevariablen- Physikalische Einheit, die mit dem Digitalwert, der minimalen Messspanne, "
    "dem Messende, dem Messanfang, der unteren und der oberen Sensorgrenze angezeigt wird."
    "|kt|fwi-rudodebaisu hennsuu tanni- dezitaru ti, saisyou supann, rennzi zyougennti, rennzi kagennti, sennsa- "
    "kagenn, sennsa- zyougenn to tomoni hyouzi sareru kougaku tanni.";

// The entries are in ascending code order, and meas_value_units_pv passes 213 as highest, which is
// the largest code here. Adding a unit with a larger code requires raising that argument too,
// since dynamicUnit takes highest separately from the entries.
inline constexpr EnumEntry kMainValueUnits[] = {{203, "mg/l"}, {206, "ppm"}, {213, "ppb"}};
// This table mixes temperature codes (32, 33), second-input codes (36, 59), 243 and the empty 251.
// meas_value_units_sv passes 251 as highest, matching the last and largest entry here.
inline constexpr EnumEntry kSecondValueUnits[] = {{32, "°C"}, {33, "°F"}, {36, "mV"},
                                                  {59, "pH"}, {243, "nA"}, {251, ""}};
// op_meas_value_units uses this table with highest 59, the larger of its two codes. Only mV and pH
// can be chosen there, while kSecondValueUnits lists more codes for the same input's dynamic unit.
inline constexpr EnumEntry kSecondInputUnits[] = {{36, "mV"}, {59, "pH"}};
// The text is copied from `units_code`.
inline constexpr EnumEntry kSensorUnitValues[] = {{250}};

// The second input's unit exists only while the input is present and measures.

constexpr VariableDef dynamicUnit(std::string_view name, std::int32_t highest, std::span<const EnumEntry> entries) {
  // highest is a separate argument and is not derived from entries, unlike in fixedUnit. The
  // caller must pass the largest code of its table, as in 213 for kMainValueUnits and 251 for
  // kSecondValueUnits. No handling is given, so these rows keep the VariableDef default, while
  // meas_sensor_units, built by hand, is explicitly read-only.
  return {.name = name,
          .label = kPvUnitLabel,
          .help = kPvUnitHelp,
          .classes = classFlags({2}),
          .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = highest, .entries = entries}};
}

// ---------------------------------------------------------------------------
// Properties of the first dynamic variable

inline constexpr EnumEntry kAlarmSelections[] = {
    {0, kAlarmHigh},
    {1, kAlarmLow},
    {251, kTextNone},
    {253, kTextSpecial},
};

// meas_transfer_function passes 253 as highest, the code of the last entry. The codes jump from 1
// to 253, so values between them are under the highest but not listed here.
inline constexpr EnumEntry kTransferFunctions[] = {
    {0, kTransferLinear},
    {1, kTransferSquareRoot},
    {253, kTextSpecial},
};

// ---------------------------------------------------------------------------
// Host-side settings

inline constexpr LocalizedText kNoRefresh = "No Refresh|de|keine Aktualisierung";

// The codes are seconds, as the labels show, and 0 stands for no refresh. __DDC__DynAvailTime uses
// highest 60, the longest interval, and a one-byte size, which holds every code here.
inline constexpr EnumEntry kDynamicRefreshIntervals[] = {
    {0, kNoRefresh},
    {5, "after 5 sec|de|nach 5 Sek."},
    {10, "after 10 sec|de|nach 10 Sek."},
    {20, "after 20 sec|de|nach 20 Sek."},
    {30, "after 30 sec|de|nach 30 Sek."},
    {60, "after 60 sec|de|nach 60 Sek."},
};

// The codes are seconds while the labels speak in minutes; for example, 120 means after 2 min and
// 3600 means after 60 min. Because 3600 exceeds 255, __DDC__StaticAvailTime declares size 2,
// unlike the one-byte dynamic setting. Its highest of 3600 matches the last entry.
inline constexpr EnumEntry kStaticRefreshIntervals[] = {
    {0, kNoRefresh},
    {120, "after 2 min|de|nach 2 Min."},
    {300, "after 5 min|de|nach 5 Min."},
    {600, "after 10 min|de|nach 10 Min."},
    {1200, "after 20 min|de|nach 20 Min."},
    {1800, "after 30 min|de|nach 30 Min."},
    {3600, "after 60 min|de|nach 60 Min."},
};

// Presented with "refresh" first.
inline constexpr EnumEntry kRefreshOnConnectChoices[] = {
    {1, "Refresh Data Set|de|Datensatz Aktualisieren"},
    {0, "No Refresh|de|keine Aktualisierung "},
};

// Presented with "unknown" first.
inline constexpr EnumEntry kInterfaceVersions[] = {
    {252, "unknown"},
    {0, "PACTware IDL"},
    {1, "FDT 1.2"},
};

// __DDC__DTM_is_online uses this table with highest 1. That row sets no label, help or handling,
// so all three come from VariableDef defaults.
inline constexpr EnumEntry kOnlineStates[] = {{0, "Offline"}, {1, "Online"}};

// Only code 0 is listed, and __DDC__PatchRev passes highest 0 with read-only handling. The host
// can therefore show this single revision but never change it.
inline constexpr EnumEntry kPatchRevisions[] = {{0, "P1"}};

// Method bookkeeping kept by the host: INTEGER(1), read and write.
constexpr VariableDef methodLocal(std::string_view name, LocalizedText label, bool valid) {
  // Validity is fixed once by the valid argument through Validity::always, and it never depends on
  // other variables. parDisplayHidden passes false, so that row is never valid, while the other
  // two pass true. The label is also an argument: two rows reuse their own name as the label, and
  // parDisplayHidden uses "LOCAL". Unlike the unsigned read-outs above, this type is a signed
  // one-byte integer.
  return {.name = name,
          .validity = Validity::always(valid),
          .label = label,
          .classes = classFlags({12}),
          .type = {.kind = TypeKind::Integer, .size = 1},
          .handling = Handling::ReadWrite};
}

// ---------------------------------------------------------------------------
// The rows

inline constexpr auto kInternalVariables = std::to_array<VariableDef>({
    {.name = "phys_actual_error_code",
     .label = "Diagn.code|de|Diag.Code",
     .classes = classFlags({2, 9}),
     .type = {.kind = TypeKind::Unsigned, .size = 2},
     .handling = Handling::Read,
     .refresh = kErrorCodeRefresh},
    {.name = "phys_tag_desc",
     .label = "Tag",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::PackedAscii, .size = 8},
     .handling = Handling::ReadWrite},
    {.name = "manu_SW_version",
     .label = "Soft.version|de|Soft.Version",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::Unsigned, .size = 2},
     .handling = Handling::Read},
    {.name = "manu_Serial_No",
     .label = "Serial Number|de|Seriennummer",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::PackedAscii, .size = 11},
     .handling = Handling::Read},
    capability("manu_current_input_enabled"),
    capability("manu_pH_enabled"),
    capability("manu_contact_number"),
    capability("manu_relay_number"),

    indexVariable("variable_array_main_index", "variable_array_main"),
    indexVariable("variable_array_index_pv", "variable_array_pv"),
    indexVariable("variable_array_index_pv_1", "variable_array_pv_1"),
    indexVariable("variable_array_index_tv", "variable_array_tv"),
    indexVariable("variable_array_index_tv_1", "variable_array_tv_1"),
    indexVariable("variable_array_index_2_lin", "variable_array_2_lin"),
    indexVariable("variable_array_index_2_sim", "variable_array_2_sim"),
    indexVariable("variable_array_index_2_tab", "variable_array_2_tab"),
    indexVariable("variable_array_index_4_pvtemp", "variable_array_4_pvtemp"),
    indexVariable("variable_array_index_4_PID", "variable_array_4_PID"),
    indexVariable("variable_array_index_4_timer", "variable_array_4_timer"),
    indexVariable("variable_array_index_4_clean", "variable_array_4_clean"),
    indexVariable("variable_array_index_4_3Pstep", "variable_array_4_3Pstep"),

    unitCodeHolder("unit_manu_meas_value_unit"),
    unitCodeHolder("unit_op_meas_value_units"),
    unitCodeHolder("unit_manu_alarm_delay"),
    fixedUnit("unit_none", kUnitNone),
    fixedUnit("unit_deg", kUnitDeg),
    fixedUnit("unit_mA", kUnitMilliampere),
    fixedUnit("unit_sec", kUnitSecond),
    fixedUnit("unit_min", kUnitMinute),
    fixedUnit("unit_percent", kUnitPercent),
    fixedUnit("unit_mgl", kUnitMgPerLitre),
    fixedUnit("unit_pH", kUnitPh),

    {.name = "op_meas_value_units",
     .validity = secondInputIsActive,
     .label = kPvUnitLabel,
     .help = kPvUnitHelp,
     .classes = classFlags({2}),
     .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 59, .entries = kSecondInputUnits}},
    dynamicUnit("meas_value_units_pv", 213, kMainValueUnits),
    dynamicUnit("meas_value_units_sv", 251, kSecondValueUnits),
    {.name = "meas_sensor_units",
     .label = kPvUnitLabel,
     .help = kPvUnitHelp,
     .classes = classFlags({2}),
     .type = {.kind = TypeKind::Enumerated,
              .size = 1,
              .highest = 250,
              .entries = kSensorUnitValues,
              .copyFrom = "units_code"},
     .handling = Handling::Read},

    {.name = "meas_analog_value",
     .label = "AO1|fr|SA1|de|AA1|kt|.b.AO1.e.",
     .help = "Analog Output Value- Value that tracks the Digital Value representation, under normal operating modes."
             "|fr|Valeur de la sortie analogique- Valeur qui suit la représentation numérique dans les modes de "
             "fonctionnement normaux."
             "|de|Wert des Analogausgangs- Wert, der im normalen Betrieb dem Digitalwert folgt."
             "|kt|anarogu syuturyoku ti- tuuzyou no dousa mo-do de dezitaru ti ni tuizyuu suru ti.",
     .unit = "mA|kt|.b.mA.e.",
     .classes = classFlags({4, 9}),
     .type = {.kind = TypeKind::Float, .display = ".2f", .edit = "%G"},
     .handling = Handling::Read},
    {.name = "meas_percent_range",
     .label = "PV % rnge|fr|% échelle VP|de|PV % Meßspanne|kt|.b.PV %.e.rennzi",
     .help = "Percent of Range- Variable that tracks the Digital Value representation with respect to the range "
             "defined by the Lower Range Value and Upper Range Value, for normal operating modes. The units of this "
             "variable are always in percent."
             "|fr|Pourcentage d'échelle- Variable qui suit la représentation numérique par rapport à l'échelle "
             "définie par la valeur basse et la valeur haute d'échelle, dans les modes de fonctionnement normaux. "
             "L'unité de cette variable est toujours le pourcentage."
             "|de|Prozent der Messspanne- Variable, die im normalen Betrieb dem Digitalwert bezogen auf den durch "
             "Messanfang und Messende festgelegten Bereich folgt. Die Einheit dieser Variablen ist immer Prozent."
             "|kt|rennzi pa-sennto- tuuzyou no dousa mo-do de, rennzi kagennti to zyougennti de sadame rareta rennzi "
             "ni taisuru dezitaru ti wo simesu hennsuu. kono hennsuu no tanni ha tuneni pa-sennto desu.",
     .unit = "%|kt|%",
     .classes = classFlags({2, 9}),
     .type = {.kind = TypeKind::Float, .display = ".2f", .edit = "%G"},
     .handling = Handling::Read},
    {.name = "meas_upper_sensor_limit",
     .label = "PV USL|fr|MaxG VP|de|PV ob.Meßb.grenze|kt|.b.PV USL.e.",
     .help = "Upper Sensor Limit Value- Defines the maximum usable value for the Upper Range Value."
             "|fr|Limite haute du capteur- Définit la valeur maximale utilisable pour la valeur haute d'échelle."
             "|de|Obere Sensorgrenze- Legt den größten zulässigen Wert für das Messende fest."
             "|kt|sennsa- zyougenn ti- rennzi zyougennti ni siyou dekiru saidai ti wo sadame masu.",
     .classes = classFlags({0}),
     .type = {.kind = TypeKind::Float, .display = ".2f", .edit = ".2f"},
     .handling = Handling::Read},
    {.name = "meas_lower_sensor_limit",
     .label = "PV LSL|fr|MinG VP|de|PV unt.Meßb.gr.|kt|.b.PV LSL.e.",
     .help = "Lower Sensor Limit Value- Defines the minimum usable value for the Lower Range Value."
             "|fr|Limite basse du capteur- Définit la valeur minimale utilisable pour la valeur basse d'échelle."
             "|de|Untere Sensorgrenze- Legt den kleinsten zulässigen Wert für den Messanfang fest."
             "|kt|sennsa- kagenn ti- rennzi kagennti ni siyou dekiru saisyou ti wo sadame masu.",
     .classes = classFlags({0}),
     .type = {.kind = TypeKind::Float, .display = ".2f", .edit = ".2f"},
     .handling = Handling::Read},
    {.name = "meas_minimum_span",
     .label = "PV Min span|fr|EMR mini VP|de|PV min.Meßspanne|kt|.b.PV .e.saisyou supann",
     .help = "Minimum Span Value- Defines the smallest allowable difference between the Upper Range Value and the "
             "Lower Range Value."
             "|fr|Étendue de mesure minimale- Définit le plus petit écart admissible entre la valeur haute et la "
             "valeur basse d'échelle."
             "|de|Minimale Messspanne- Legt die kleinste zulässige Differenz zwischen Messende und Messanfang fest."
             "|kt|saisyou supann- rennzi zyougennti to kagennti no saisyou kyoyou sa wo sadame masu.",
     .classes = classFlags({2}),
     .type = {.kind = TypeKind::Float, .display = ".2f", .edit = ".2f"},
     .handling = Handling::Read},
    {.name = "meas_sensor_serial_number",
     .label = "PV Snsr s/n|fr|N° série capt VP|de|PV Sens. Seriennr|kt|.b.PV .e.sennsa- .b.S/N.e.",
     .help = "Sensor Serial Number- Uniquely identifies the sensor from which the Digital Value representation or "
             "Field Device variable is primarily derived."
             "|fr|Numéro de série du capteur- Identifie de manière unique le capteur dont dérive principalement la "
             "représentation numérique ou la variable de l'appareil de terrain."
             "|de|Seriennummer des Sensors- Kennzeichnet eindeutig den Sensor, von dem der Digitalwert oder die "
             "Feldgerätevariable hauptsächlich abgeleitet wird.",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::Unsigned, .size = 3, .display = "7d", .edit = "7d"},
     .handling = Handling::Read},
    {.name = "meas_alarm_select",
     .label = "AO Alrm typ|fr|Type al SA|de|An.ausg.Alarmtyp|kt|.b.AO .e.ara-mutaipu",
     .help = "Analog Output Alarm Type- Defines how the Analog Output will respond when the Field Device detects that "
             "the Analog Output may not be tracking the associated Field Device Variable. NOTE- The Digital Value "
             "representation may not be determinate."
             "|fr|Type d'alarme de la sortie analogique- Définit la réaction de la sortie analogique lorsque "
             "l'appareil de terrain détecte qu'elle ne suit peut-être plus la variable associée. REMARQUE- La "
             "représentation numérique peut être indéterminée."
             "|de|Alarmtyp des Analogausgangs- Legt fest, wie der Analogausgang reagiert, wenn das Feldgerät erkennt, "
             "dass er der zugehörigen Feldgerätevariablen möglicherweise nicht folgt. HINWEIS- Der Digitalwert ist "
             "dann möglicherweise unbestimmt."
             "|kt|anarogu syuturyoku ara-mu taipu- anarogu syuturyoku ga kannrenn suru fwi-rudodebaisu hennsuu ni "
             "tuizyuu site inai kanousei wo fwi-rudodebaisu ga kennsyutu sita toki no anarogu syuturyoku no outou wo "
             "sadame masu. tyuui- dezitaru ti ha futei no kanousei ga ari masu.",
     .classes = classFlags({4}),
     .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 253, .entries = kAlarmSelections},
     .handling = Handling::Read},
    {.name = "meas_transfer_function",
     .label = "Xfer fnctn|fr|Fonct tr|de|Uebertr.funkt.|kt|dennsou taipu",
     .help = "Transfer Function- Defines the transformation function that will be applied from the Field Device "
             "Variable to the Analog Output, and Percent Range. The Transfer Function does not affect the Digital "
             "Value representation."
             "|fr|Fonction de transfert- Définit la fonction de transformation appliquée de la variable de "
             "l'appareil de terrain vers la sortie analogique et le pourcentage d'échelle. La fonction de transfert "
             "n'affecte pas la représentation numérique."
             "|de|Übertragungsfunktion- Legt die Funktion fest, mit der die Feldgerätevariable auf den Analogausgang "
             "und die Prozent der Messspanne abgebildet wird. Die Übertragungsfunktion beeinflusst den Digitalwert "
             "nicht."
             "|kt|dennsou kannsuu- fwi-rudodebaisu hennsuu kara anarogu syuturyoku oyobi rennzi pa-sennto he "
             "tekiyou sareru hennkann kannsuu wo sadame masu. dennsou kannsuu ha dezitaru ti ni eikyou simasenn.",
     .classes = classFlags({4}),
     .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 253, .entries = kTransferFunctions},
     .handling = Handling::Read},
    {.name = "meas_upper_range_value",
     .label = "PV URV|fr|VHE VP|de|PV Meßende|kt|.b.PV URL.e.",
     .help = "Upper Range Value- Defines the operational endpoint from which the Analog Value, and the 100% point of "
             "the Percent Range are derived. In addition, the Upper Range Value defines an operational endpoint "
             "which the alarms associated with the Analog Value, and the alarms associated with the Digital Value "
             "representation are derived."
             "|fr|Valeur haute d'échelle- Définit le point de fonctionnement extrême d'où sont dérivés la valeur "
             "analogique et le point 100 % du pourcentage d'échelle. La valeur haute d'échelle définit en outre un "
             "point extrême d'où sont dérivées les alarmes associées à la valeur analogique et celles associées à la "
             "représentation numérique."
             "|de|Messende- Legt den Betriebsendpunkt fest, von dem der Analogwert und der 100-%-Punkt der Prozent "
             "der Messspanne abgeleitet werden. Außerdem legt das Messende einen Betriebsendpunkt fest, von dem die "
             "Alarme des Analogwerts und die Alarme des Digitalwerts abgeleitet werden."
             "|kt|rennzi zyougennti- anarogu ti oyobi rennzi pa-sennto no 100% tenn no motoni naru dousa tanntenn wo "
             "sadame masu. mata, anarogu ti oyobi dezitaru ti ni kannrenn suru ara-mu no motoni naru dousa tanntenn "
             "mo sadame masu.",
     .classes = classFlags({2}),
     .type = {.kind = TypeKind::Float, .display = ".2f", .edit = ".2f"}},
    {.name = "meas_lower_range_value",
     .label = "PV LRV|fr|VBE VP|de|PV Meßanfang|kt|.b.PV LRV.e.",
     .help = "Lower Range Value- Defines the operational endpoint from which the Analog Value, and the 0% point of "
             "the Percent Range are derived. In addition, the Lower Range Value defines an operational endpoint "
             "which the alarms associated with the Analog Value, and the alarms associated with the Digital Value "
             "representation are derived."
             "|fr|Valeur basse d'échelle- Définit le point de fonctionnement extrême d'où sont dérivés la valeur "
             "analogique et le point 0 % du pourcentage d'échelle. La valeur basse d'échelle définit en outre un "
             "point extrême d'où sont dérivées les alarmes associées à la valeur analogique et celles associées à la "
             "représentation numérique."
             "|de|Messanfang- Legt den Betriebsendpunkt fest, von dem der Analogwert und der 0-%-Punkt der Prozent "
             "der Messspanne abgeleitet werden. Außerdem legt der Messanfang einen Betriebsendpunkt fest, von dem "
             "die Alarme des Analogwerts und die Alarme des Digitalwerts abgeleitet werden."
             "|kt|rennzi kagennti- anarogu ti oyobi rennzi pa-sennto no 0% tenn no motoni naru dousa tanntenn wo "
             "sadame masu. mata, anarogu ti oyobi dezitaru ti ni kannrenn suru ara-mu no motoni naru dousa tanntenn "
             "mo sadame masu.",
     .classes = classFlags({2}),
     .type = {.kind = TypeKind::Float, .display = ".2f", .edit = ".2f"}},
    {.name = "meas_damping_value",
     .label = "PV Damp|fr|Amortissement VP|de|Dämpfung PV|kt|.b.PV .e.dannpinngu",
     .help = "Damping Value- Damping time constant applied to both the Digital Value representation and Analog Value "
             "of the respective Analog Output. The units of this variable are always in seconds."
             "|fr|Amortissement- Constante de temps d'amortissement appliquée à la représentation numérique et à la "
             "valeur analogique de la sortie analogique correspondante. L'unité de cette variable est toujours la "
             "seconde."
             "|de|Dämpfung- Dämpfungszeitkonstante, die auf den Digitalwert und den Analogwert des jeweiligen "
             "Analogausgangs wirkt. Die Einheit dieser Variablen ist immer Sekunden."
             "|kt|dannpinngu ti- dezitaru ti to taiou suru anarogu syuturyoku no anarogu ti no ryouhou ni tekiyou "
             "sareru dannpinngu zikann teisuu. kono hennsuu no tanni ha tuneni byou desu.",
     .unit = "s|kt|.b.s.e.",
     .classes = classFlags({2}),
     .type = {.kind = TypeKind::Float, .display = ".2f", .edit = ".2f"}},

    {.name = "__DDC__PatchRev",
     .label = "Patch Rev.",
     .classes = classFlags({12}),
     .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 0, .entries = kPatchRevisions},
     .handling = Handling::Read},
    {.name = "__DDC__FDTLogingLocation",
     .validity = Validity::always(true),
     .classes = classFlags({12}),
     .type = {.kind = TypeKind::Ascii, .size = 32},
     .handling = Handling::ReadWrite},
    {.name = "__DDC__DynAvailTime",
     .label = "Dynamic Parameter Refresh|de|Aktualisierung dynamischer Parameter",
     .help = "timer interval for refresh of dynamic parameters|de|Zeitintervall für die Aktualisierung dynamischer "
             "Parameter",
     .classes = classFlags({12}),
     .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 60, .entries = kDynamicRefreshIntervals}},
    {.name = "__DDC__StaticAvailTime",
     .label = "Static Parameter Refresh|de|Aktualisierung statischer Parameter",
     .help = "timer interval for refresh of static parameters|de|Zeitintervall für die Aktualisierung statischer "
             "Parameter",
     .classes = classFlags({12}),
     .type = {.kind = TypeKind::Enumerated, .size = 2, .highest = 3600, .entries = kStaticRefreshIntervals}},
    {.name = "__DDC__RefreshOnConnect",
     .label = "Refresh on Connect|de|Aktualisierung beim Verbindungsaufbau",
     .help = "Sets the behavior for the connect.\r\n"
             "If refresh is switched off, data that was loaded from the device in a previous session is not loaded "
             "from the device again. Update of the data is then dependend only from the refresh intervalls.\r\n"
             "If refresh is switched on, all data will be loaded from the device."
             "|de|Legt das Verhalten beim Verbindungsaufbau fest.\r\n"
             "Wenn die Aktualisierung ausgeschaltet ist, werden Daten, die in einer früheren Sitzung aus dem Gerät "
             "geladen wurden, nicht erneut aus dem Gerät geladen. Die Daten werden dann nur über die "
             "Aktualisierungsintervalle aktualisiert.\r\n"
             "Wenn die Aktualisierung eingeschaltet ist, werden alle Daten aus dem Gerät geladen.",
     .classes = classFlags({12}),
     .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 1, .entries = kRefreshOnConnectChoices}},
    {.name = "__DDC__InterfaceVersion",
     .label = "Interface Version",
     .classes = classFlags({12}),
     .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 252, .entries = kInterfaceVersions}},
    methodLocal("__DDC__INVOKEFUNCTIONID", "__DDC__INVOKEFUNCTIONID", true),
    methodLocal("RESETING_LOCAL", "RESETING_LOCAL", true),
    methodLocal("parDisplayHidden", "LOCAL", false),
    {.name = "__DDC__DTM_is_online",
     .classes = classFlags({12}),
     .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 1, .entries = kOnlineStates}},
});

}  // namespace internal

using internal::kInternalVariables;

}  // namespace qxr::variables
