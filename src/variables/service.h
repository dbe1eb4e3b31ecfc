// Variables: current input, limit check, alarm, hold, option flags, reset and
// bus address. The current input stops the controller or feeds a disturbance
// variable into the PID controller; the limit check exists in the S version;
// the alarm settings show the error code chosen in
// manu_alarm_error_code_select.
#pragma once

#include <array>
#include <string_view>

#include "variables/families.h"
#include "variables/model.h"
#include "variables/options.h"

namespace qxr::variables {
namespace service {

// --- Texts shared by several variables of the group. ---

inline constexpr LocalizedText kSeconds = "s|kt|.b.s.e.";
// Minute text shared by the unit of the two maximum alarm time rows and by entry 1 of
// kDelayUnitEntries. kSeconds plays the same part for the seconds side.
inline constexpr LocalizedText kMinutes = "min|de|Min.|kt|.b.min.e.";
inline constexpr LocalizedText kPercent = "%|kt|%";
// No/Yes texts shared, through kNoYesEntries, by the alarm status, relay and current assignment,
// cleaning trigger and the two option rows.
inline constexpr LocalizedText kNo = "No|fr|Non|de|Nein|kt|.b.No.e.";
inline constexpr LocalizedText kYes = "Yes|fr|Oui|de|Ja|kt|.b.Yes.e.";
// Label of both limit value rows. The _pv row needs manu_check_select 0 and the _tv row needs it
// at 1, so one value of the selection shows at most one of them.
inline constexpr LocalizedText kSetpoint = "Setpoint|de|Sollwert";
// The low and high threshold labels are each used by a _pv row and a _tv row. Those rows are gated
// on manu_check_select being 0 or 1, so one selection value shows only one pair.
inline constexpr LocalizedText kLowAlarmThreshold = "Low alarm thres.|de|Unt.Alarmschwelle";
inline constexpr LocalizedText kHighAlarmThreshold = "High alarm thres.|de|Ober.Alarmschwelle";

// Class set given to every current input, limit check and alarm row. Hold rows pass {6}, option
// and reset rows {8}, and the bus address {7}.
inline constexpr std::uint16_t kInputClass = classFlags({2});

// --- Current input. ---

inline bool currentInputStopsControl(const Operands& v) {
  // Gates the switch-off delay, switch-on delay, switch-off value and stop direction rows. The &&
  // short-circuits, so manu_current_control_stop is read only when a current input exists. Its
  // value 1 is the "Ext.input" entry of kControlStopEntries.
  return hasCurrentInput(v) && v("manu_current_control_stop") == 1;
}
// Gates only manu_current_k_influence. The value 1 tested here is the "Linear" entry of
// kPidInfluenceEntries.
inline bool currentInputInfluencesPid(const Operands& v) {
  return hasCurrentInput(v) && v("manu_current_PID_influence") == 1;
}

// --- Limit check (S version). K = manu_check_select: 0 checks the main
// value, 1 the second input. ---

inline Operand checkedValue(const Operands& v) { return v("manu_check_select"); }

// Gates the low and high _pv thresholds and the _pv limit value.
inline bool limitCheckOnMainValue(const Operands& v) { return hasSVersion(v) && checkedValue(v) == 0; }
// Gates the low and high _tv thresholds. The _tv limit value uses the stricter
// limitCheckHasPhSetpoint.
inline bool limitCheckOnSecondValue(const Operands& v) { return hasSVersion(v) && checkedValue(v) == 1; }
// The maximum alarm times apply to the main value and to pH, not to ORP.
inline bool limitCheckWatchesAlarmTimes(const Operands& v) {
  // Gates both maximum alarm time rows. Example: selection 0 gives true without reading manu_mode.
  // Selection 1 with manu_mode 0 gives false. Selection 1 with manu_mode 1 gives true.
  return hasSVersion(v) && (checkedValue(v) != 1 || v("manu_mode") == 1);
}
inline bool limitCheckHasPhSetpoint(const Operands& v) {
  // Same condition as the pH branch of limitCheckWatchesAlarmTimes. It is the only gate of
  // manu_check_limit_value_tv.
  return hasSVersion(v) && checkedValue(v) == 1 && v("manu_mode") == 1;
}

// Entry 0 of manu_check_select names the measured substance; the sensors
// up to type 2 measure chlorine, every other value counts as chlorine dioxide.
inline bool sensorMeasuresChlorine(const Operands& v) { return v("manu_sensor_type") <= 2; }
// Exact complement of the chlorine test, so for any sensor type just one of the two value-0
// entries below passes. Example: type 2 selects chlorine, type 3 chlorine dioxide.
inline bool sensorMeasuresChlorineDioxide(const Operands& v) { return !sensorMeasuresChlorine(v); }

// Each value has two candidate texts, each guarded by its own predicate. For value 0 the guards
// are complements, so one text always applies. For value 1 the choice rests on the second-input
// predicates from the included headers.
inline constexpr EnumEntry kCheckSelectEntries[] = {
    {.value = 0, .description = "Chlorine|de|Chlor", .when = sensorMeasuresChlorine},
    {.value = 0, .description = "Chlordioxid|de|Chlorine Diox", .when = sensorMeasuresChlorineDioxide},
    {.value = 1, .description = "ORP mV|de|Redox", .when = secondInputMeasuresOrp},
    {.value = 1, .description = "pH|kt|.b.pH.e.", .when = secondInputMeasuresPh},
};

// The selection can be written only while a second input measures.
inline Handling checkSelectHandling(const Operands& v) {
  // The row stays listed whenever hasSVersion holds. Without an active second input it only
  // becomes read-only, so the current selection is shown but cannot be changed.
  return secondInputIsActive(v) ? Handling::ReadWrite : Handling::Read;
}

// Switching off at the low threshold alone is offered for the second input only.
inline bool limitCheckSelectsSecondValue(const Operands& v) { return checkedValue(v) == 1; }

// Entry 4 is guarded by limitCheckSelectsSecondValue, which ignores the S version; the row itself
// is gated by hasSVersion. Example: with selection 0, entries 0 to 3, 5 and 6 are offered.
inline constexpr EnumEntry kThresholdEnabledEntries[] = {
    {.value = 0, .description = text::kOff},
    {.value = 1, .description = "Just low|de|Nur unten"},
    {.value = 2, .description = "Just high|de|Nur oben"},
    {.value = 3, .description = "Low and high|de|Unten und oben"},
    {.value = 4, .description = "Low and off|de|Nur unten + Absc", .when = limitCheckSelectsSecondValue},
    {.value = 5, .description = "High and off|de|Nur oben + Absc"},
    {.value = 6, .description = "Low + high + off|de|Unten + oben + Absc"},
};

// Control monitoring (CC) is offered unless the check watches an ORP input;
// the operands are read in this order and reading stops at the first that
// allows it.
inline bool controlMonitoringOffered(const Operands& v) {
  // Example: a second input that measures ORP, with selection 1, makes both operands fail. That
  // hides entries 3 to 6 of kMonitoringEntries. Selection 0 offers them again.
  return secondInputNotOrp(v) || checkedValue(v) == 0;
}

// Entries 0 to 2 carry no guard and stay offered. Entries 3 to 6 share one guard, so they appear
// or vanish together.
inline constexpr EnumEntry kMonitoringEntries[] = {
    {.value = 0, .description = text::kOff},
    {.value = 1, .description = "AC"},
    {.value = 2, .description = "AC + off"},
    {.value = 3, .description = "CC", .when = controlMonitoringOffered},
    {.value = 4, .description = "CC + off", .when = controlMonitoringOffered},
    {.value = 5, .description = "AC + CC", .when = controlMonitoringOffered},
    {.value = 6, .description = "AC + CC + off", .when = controlMonitoringOffered},
};

// --- Alarm. The error codes whose alarm may start a cleaning cycle. ---

inline constexpr std::int32_t kCleaningTriggerCodes[] = {
    10,  38,  41,  42,  43,  44,  45,  55,  56,  57,  58,  59,  61,  63,  64,  65,  66,  67,  68,
    69,  70,  80,  81,  152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 170, 171,
};
// Stops the build if a code is added to or removed from the list without this count being updated
// to match.
static_assert(std::size(kCleaningTriggerCodes) == 37);

// Compared code by code in list order; the selected code is read anew for
// every comparison and the search stops at the first match.
inline bool selectedErrorMayTriggerCleaning(const Operands& v) {
  // Without the cleaning function the cleaning trigger row is hidden at once, and the selected
  // error code is not read at all.
  if (!hasCleaning(v)) return false;
  // Example: a selected code of 41 matches on the third comparison and returns true. A code absent
  // from the list costs all 37 reads.
  for (std::int32_t code : kCleaningTriggerCodes)
    if (v("manu_alarm_error_code_select") == code) return true;
  // Reached only after every listed code has failed to match, e.g. for a selected code of 11.
  return false;
}

// Value 0 maps to kNo and 1 to kYes. Each row using this list passes highest 1.
inline constexpr EnumEntry kNoYesEntries[] = {
    {.value = 0, .description = kNo},
    {.value = 1, .description = kYes},
};

// Choosing 1 here makes currentInputStopsControl true and shows the four switch-off rows.
inline constexpr EnumEntry kControlStopEntries[] = {
    {.value = 0, .description = text::kOff},
    {.value = 1, .description = "Ext.input|de|Stromeingang"},
};

// Direction entries of manu_current_switch_off_direction, which is visible only while the control
// stop is set to 1.
inline constexpr EnumEntry kStopDirectionEntries[] = {
    {.value = 0, .description = "Low|de|Unten"},
    {.value = 1, .description = "High|de|Oben"},
};

// Choosing 1 here makes currentInputInfluencesPid true and shows the K influence row.
inline constexpr EnumEntry kPidInfluenceEntries[] = {
    {.value = 0, .description = text::kOff},
    {.value = 1, .description = "Linear|de|Linear"},
};

// Entries of manu_alarm_contact_type. That row has no validity rule and is listed with the other
// alarm rows.
inline constexpr EnumEntry kContactTypeEntries[] = {
    {.value = 0, .description = "Steady|de|Dauerkontakt"},
    {.value = 1, .description = "Fleeting|de|Wischkontakt"},
};

// Reuses the unit texts of the group. The manu_alarm_delay row sets no unit of its own, while this
// selection sits on a separate row.
inline constexpr EnumEntry kDelayUnitEntries[] = {
    {.value = 0, .description = kSeconds},
    {.value = 1, .description = kMinutes},
};

// Entry 3's text names the combination of entries 1 and 2. The row passes highest 3 to match the
// last entry.
inline constexpr EnumEntry kHoldEntries[] = {
    {.value = 0, .description = text::kOff},
    {.value = 1, .description = "Setup"},
    {.value = 2, .description = "Calibration|de|Kalibrierung"},
    {.value = 3, .description = "Setup+Calib.|de|Setup+Kalibr."},
};

// Entries of manu_reset_device. That row is Handling::Write and passes highest 2 to match the last
// entry.
inline constexpr EnumEntry kResetEntries[] = {
    {.value = 0, .description = "No reset|de|Kein Reset"},
    {.value = 1, .description = "Sensor reset"},
    {.value = 2, .description = "General reset"},
};

// Each single-name list is passed as .postEdit of the row named without the send_ prefix. This one
// belongs to manu_current_control_stop, whose value decides whether the four switch-off rows are
// valid.
inline constexpr std::string_view kSendCurrentControlStop[] = {"send_manu_current_control_stop"};
// Belongs to manu_current_PID_influence, whose value decides whether the K influence row is valid.
inline constexpr std::string_view kSendCurrentPidInfluence[] = {"send_manu_current_PID_influence"};
// Belongs to manu_check_select. Its value drives the threshold and limit value rows, the alarm
// time rows, entry 4 of the threshold list and the CC entries.
inline constexpr std::string_view kSendCheckSelect[] = {"send_manu_check_select"};
// Belongs to manu_check_threshold_enabled. None of the predicates in this group reads that row.
inline constexpr std::string_view kSendThresholdEnabled[] = {"send_manu_check_threshold_enabled"};
// Belongs to manu_check_monitoring_enabled.
inline constexpr std::string_view kSendMonitoringEnabled[] = {"send_manu_check_monitoring_enabled"};
// Belongs to manu_alarm_delay_unit, the seconds/minutes selection.
inline constexpr std::string_view kSendAlarmDelayUnit[] = {"send_manu_alarm_delay_unit"};
// Belongs to manu_alarm_error_code_select. That value is what selectedErrorMayTriggerCleaning
// compares against kCleaningTriggerCodes.
inline constexpr std::string_view kSendErrorCodeSelect[] = {"send_manu_alarm_error_code_select"};

// --- Types shared by several variables of the group. ---

inline constexpr TypeDef kDelayType{
    .kind = TypeKind::Unsigned, .size = 2, .display = "4u", .edit = "4u", .min = 0, .max = 2000};
// One byte limited to 0 to 100, used by the switch-off value and K influence rows. The three-digit
// formats fit 100, just as kDelayType's four-digit formats fit its limit of 2000.
inline constexpr TypeDef kPercentType{
    .kind = TypeKind::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 100};

// The highest value comes from the caller and is not derived from the entries. The type is always
// one byte wide.
constexpr TypeDef enumerated(std::int32_t highest, std::span<const EnumEntry> entries) {
  return {.kind = TypeKind::Enumerated, .size = 1, .highest = highest, .entries = entries};
}

}  // namespace service

// The element type is deduced from the VariableDef rows. Rows without .validity, which are the
// alarm, hold, option and bus address rows, carry no visibility rule here. The .handling field
// takes either a fixed Handling or a function, as manu_check_select shows.
inline constexpr std::array kServiceVariables = {
    // Current input.
    VariableDef{.name = "manu_current_control_stop",
                .validity = hasCurrentInput,
                .label = "Control stop|de|Reglerabschaltung",
                .classes = service::kInputClass,
                .type = service::enumerated(1, service::kControlStopEntries),
                .handling = Handling::ReadWrite,
                .postEdit = service::kSendCurrentControlStop},
    VariableDef{.name = "manu_current_switch_off_delay",
                .validity = service::currentInputStopsControl,
                .label = "Switch off delay|de|Ausschaltverzög.",
                .unit = service::kSeconds,
                .classes = service::kInputClass,
                .type = service::kDelayType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_current_switch_on_delay",
                .validity = service::currentInputStopsControl,
                .label = "Switch on delay|de|Einschaltverzögerung",
                .unit = service::kSeconds,
                .classes = service::kInputClass,
                .type = service::kDelayType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_current_switch_off_value",
                .validity = service::currentInputStopsControl,
                .label = "Switch off value|de|Ausschaltpunkt",
                .unit = service::kPercent,
                .classes = service::kInputClass,
                .type = service::kPercentType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_current_switch_off_direction",
                .validity = service::currentInputStopsControl,
                .label = "Stop direction|de|Abschaltrichtung",
                .classes = service::kInputClass,
                .type = service::enumerated(1, service::kStopDirectionEntries),
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_current_PID_influence",
                .validity = hasCurrentInput,
                .label = "PID influence|de|Störaufschaltung",
                .classes = service::kInputClass,
                .type = service::enumerated(1, service::kPidInfluenceEntries),
                .handling = Handling::ReadWrite,
                .postEdit = service::kSendCurrentPidInfluence},
    VariableDef{.name = "manu_current_k_influence",
                .validity = service::currentInputInfluencesPid,
                .label = "K influence|de|Verstärkung",
                .unit = service::kPercent,
                .classes = service::kInputClass,
                .type = service::kPercentType,
                .handling = Handling::ReadWrite},

    // Limit check.
    VariableDef{.name = "manu_check_select",
                .validity = hasSVersion,
                .label = "Selection|de|Auswahl",
                .classes = service::kInputClass,
                .type = service::enumerated(2, service::kCheckSelectEntries),
                .handling = service::checkSelectHandling,
                .postEdit = service::kSendCheckSelect},
    VariableDef{.name = "manu_check_threshold_enabled",
                .validity = hasSVersion,
                .label = "Alarm threshold|de|Alarmschwelle",
                .classes = service::kInputClass,
                .type = service::enumerated(10, service::kThresholdEnabledEntries),
                .handling = Handling::ReadWrite,
                .postEdit = service::kSendThresholdEnabled},
    VariableDef{.name = "manu_check_error_delay",
                .validity = hasSVersion,
                .label = "Err. delay|de|Alarmverzög.",
                .classes = service::kInputClass,
                .type = service::kDelayType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_check_threshold_low_pv",
                .validity = service::limitCheckOnMainValue,
                .label = service::kLowAlarmThreshold,
                .classes = service::kInputClass,
                .family = &kMainValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_check_threshold_high_pv",
                .validity = service::limitCheckOnMainValue,
                .label = service::kHighAlarmThreshold,
                .classes = service::kInputClass,
                .family = &kMainValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_check_threshold_low_tv",
                .validity = service::limitCheckOnSecondValue,
                .label = service::kLowAlarmThreshold,
                .classes = service::kInputClass,
                .family = &kSecondValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_check_threshold_high_tv",
                .validity = service::limitCheckOnSecondValue,
                .label = service::kHighAlarmThreshold,
                .classes = service::kInputClass,
                .family = &kSecondValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_check_monitoring_enabled",
                .validity = hasSVersion,
                .label = "Proc.monit.|de|Proz.Monit.",
                .classes = service::kInputClass,
                .type = service::enumerated(6, service::kMonitoringEntries),
                .handling = Handling::ReadWrite,
                .postEdit = service::kSendMonitoringEnabled},
    VariableDef{.name = "manu_check_low_alarm_time_max",
                .validity = service::limitCheckWatchesAlarmTimes,
                .label = "Max.time low|de|Max.Zeit unten",
                .unit = service::kMinutes,
                .classes = service::kInputClass,
                .type = service::kDelayType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_check_high_alarm_time_max",
                .validity = service::limitCheckWatchesAlarmTimes,
                .label = "Max.time high|de|Max.Zeit oben",
                .unit = service::kMinutes,
                .classes = service::kInputClass,
                .type = service::kDelayType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_check_limit_value_pv",
                .validity = service::limitCheckOnMainValue,
                .label = service::kSetpoint,
                .classes = service::kInputClass,
                .family = &kMainValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_check_limit_value_tv",
                .validity = service::limitCheckHasPhSetpoint,
                .label = service::kSetpoint,
                .classes = service::kInputClass,
                .family = &kSecondValueFamily,
                .handling = Handling::ReadWrite},

    // Alarm.
    VariableDef{.name = "manu_alarm_contact_type",
                .label = "Contact type|de|Kontakt Typ",
                .classes = service::kInputClass,
                .type = service::enumerated(1, service::kContactTypeEntries),
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_alarm_delay_unit",
                .label = "Time unit|de|Zeiteinheit",
                .classes = service::kInputClass,
                .type = service::enumerated(1, service::kDelayUnitEntries),
                .handling = Handling::ReadWrite,
                .postEdit = service::kSendAlarmDelayUnit},
    VariableDef{.name = "manu_alarm_delay",
                .label = "Alarm delay|de|Alarmverz.",
                .classes = service::kInputClass,
                .type = service::kDelayType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_alarm_error_code_select",
                .label = "Sel.error|de|Fehler Auswahl",
                .classes = service::kInputClass,
                .type = {.kind = TypeKind::Unsigned, .size = 1, .display = "3u", .edit = "3u"},
                .handling = Handling::ReadWrite,
                .postEdit = service::kSendErrorCodeSelect},
    VariableDef{.name = "manu_alarm_error_state",
                .label = "Alarm status|de|Alarmstatus",
                .classes = service::kInputClass,
                .type = service::enumerated(1, service::kNoYesEntries),
                .handling = Handling::Read},
    VariableDef{.name = "manu_alarm_contact_enabled",
                .label = "Rel.assign.|de|Rel.Zuordn.",
                .classes = service::kInputClass,
                .type = service::enumerated(1, service::kNoYesEntries),
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_alarm_current_enabled",
                .label = "Curr.assign.|de|Strom Zuordn.",
                .classes = service::kInputClass,
                .type = service::enumerated(1, service::kNoYesEntries),
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_alarm_cleaning_trigger",
                .validity = service::selectedErrorMayTriggerCleaning,
                .label = "Clean.trigger|de|Rein.Start",
                .classes = service::kInputClass,
                .type = service::enumerated(1, service::kNoYesEntries),
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_alarm_enable_code",
                .label = "Security locking|de|Verriegelung",
                .classes = service::kInputClass,
                .type = {.kind = TypeKind::Unsigned, .size = 2},
                .handling = Handling::ReadWrite},

    // Hold.
    VariableDef{.name = "manu_hold_configuration",
                .label = "Hold function|de|Hold-Funktion",
                .classes = classFlags({6}),
                .type = service::enumerated(3, service::kHoldEntries),
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_hold_time",
                .label = "Hold cont.time|de|Hold-Nachwirkzeit",
                .unit = service::kSeconds,
                .classes = classFlags({6}),
                .type = {.kind = TypeKind::Unsigned, .size = 2, .display = "3u", .edit = "3u", .min = 0, .max = 999},
                .handling = Handling::ReadWrite},

    // Options and reset.
    VariableDef{.name = "manu_s_version_enabled",
                .label = "With S-Version|de|Mit S-Ausführ.",
                .classes = classFlags({8}),
                .type = service::enumerated(1, service::kNoYesEntries),
                .handling = Handling::Read},
    VariableDef{.name = "manu_cleaning_function_enabled",
                .label = "With clean.function|de|Mit Rein.Funktion",
                .classes = classFlags({8}),
                .type = service::enumerated(1, service::kNoYesEntries),
                .handling = Handling::Read},
    VariableDef{.name = "manu_reset_device",
                .label = "Default values|de|Werkswerte",
                .classes = classFlags({8}),
                .type = service::enumerated(2, service::kResetEntries),
                .handling = Handling::Write},

    // Bus address.
    VariableDef{.name = "phys_device_bus_address",
                .label = "Dev.address|de|Geräteadr.",
                .classes = classFlags({7}),
                .type = {.kind = TypeKind::Unsigned, .size = 1, .display = "2u", .edit = "2u", .min = 0, .max = 15},
                .handling = Handling::ReadWrite},
};

}  // namespace qxr::variables
