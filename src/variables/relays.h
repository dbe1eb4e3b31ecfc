// Variables: relay contacts and controllers. Every variable describes the
// relay chosen in manu_relay_select_relay (0 = relay 1 .. 3 = relay 4); the
// function chosen in manu_relay_function decides which parameter group
// applies. Nothing of this group is offered while no relay is fitted.
#pragma once

#include <array>
#include <string_view>

#include "variables/families.h"
#include "variables/model.h"
#include "variables/options.h"

namespace qxr::variables {
namespace relays {

// --- Texts shared by several relay variables. ---

inline constexpr LocalizedText kSeconds = "s|kt|.b.s.e.";
// Minutes unit shared by the controller times Tn and Tv and by the pause times of the timer and of
// cleaning.
inline constexpr LocalizedText kMinutes = "min|de|Min.|kt|.b.min.e.";
// Percent unit shared by the PID basic load and the three-point neutral zone.
inline constexpr LocalizedText kPercent = "%|kt|%";
// Unit of the maximum pulse frequency. It carries only one text, with no language segments after
// it.
inline constexpr LocalizedText kPerMinute = "1/min";

// Label shared by the switch-on points of all three limit-contact families (main value, second
// input, temperature).
inline constexpr LocalizedText kOnValue = "On value|de|Einschaltpunkt";
// Label shared by the switch-off points of the three limit-contact families.
inline constexpr LocalizedText kOffValue = "Off value|de|Ausschaltpunkt";
// Label shared by the alarm thresholds of the three limit-contact families.
inline constexpr LocalizedText kAlarmThreshold = "A.threshold|de|Alarmschwelle";
// Label shared by the PID setpoints on the main value and on pH and by the three-point step
// setpoint.
inline constexpr LocalizedText kSetpoint = "Setpoint|de|Sollwert";
// Label shared by the reset time of the PID controller and that of the three-point step
// controller.
inline constexpr LocalizedText kTimeTn = "Time Tn|de|Zeit Tn";
// Label shared by the timer pause and the cleaning pause.
inline constexpr LocalizedText kPauseTime = "Pause time|de|Pausenzeit";
// Label shared by the timer minimum pause and the cleaning minimum pause.
inline constexpr LocalizedText kMinPauseTime = "Min.pause time|de|Min.Pausenzeit";

// Every per-relay parameter, including manu_relay_enabled, carries this class set. The selection
// and function variables carry classFlags({2}) instead, so they fall in a different class group
// from the parameters they govern.
inline constexpr std::uint16_t kRelayClass = classFlags({6});

// --- Operands. Relay functions: 1 limit contact on the main value, 2 on the
// second input, 3 on the temperature, 4 PID on the main value, 5 PID on pH,
// 6 timer, 7 cleaning, 8 three-point step. Relay 3 (selection 2) is the only
// one that cleans or drives a three-point step actuator. ---

inline Operand relayFunction(const Operands& v) { return v("manu_relay_function"); }
// Holds 0 to 3. The value 2 is the only one the cleaning and three-point rules accept.
inline Operand selectedRelay(const Operands& v) { return v("manu_relay_select_relay"); }
// Holds 0 for pulse length, 1 for pulse frequency and 2 for current. It is only consulted once
// relayIsPidController holds.
inline Operand pidOutputMode(const Operands& v) { return v("manu_relay_PID_mode"); }

// --- Validity. Each rule asks first whether relays are fitted (hasRelays);
// with none, no other operand decides anything. ---

inline bool relayLimitsMainValue(const Operands& v) { return hasRelays(v) && relayFunction(v) == 1; }
// Governs the three manu_relay_tv_* limit variables, which take their type from the second-value
// family.
inline bool relayLimitsSecondValue(const Operands& v) { return hasRelays(v) && relayFunction(v) == 2; }
// Governs the three manu_relay_temp_* limit variables, which take their type from the temperature
// family.
inline bool relayLimitsTemperature(const Operands& v) { return hasRelays(v) && relayFunction(v) == 3; }

// The switch delays are offered for every function code up to 3, the limit
// state only for the three limit-contact functions themselves.
inline bool relayHasSwitchDelays(const Operands& v) { return hasRelays(v) && relayFunction(v) <= 3; }
// Governs only manu_relay_min_max, the single read-only variable of the group.
inline bool relayIsLimitContact(const Operands& v) {
  return hasRelays(v) && (relayFunction(v) == 1 || relayFunction(v) == 2 || relayFunction(v) == 3);
}

// Governs the main-value setpoint manu_relay_PID_nominal_value_pv.
inline bool relayControlsMainValue(const Operands& v) { return hasRelays(v) && relayFunction(v) == 4; }
// Governs the pH setpoint manu_relay_PID_nominal_value_tv, which uses the second-value family.
inline bool relayControlsPh(const Operands& v) { return hasRelays(v) && relayFunction(v) == 5; }
// Shared by every parameter both PID functions have in common: Kp, Tn, Tv, direction, output mode
// and basic load.
inline bool relayIsPidController(const Operands& v) {
  return hasRelays(v) && (relayFunction(v) == 4 || relayFunction(v) == 5);
}
// Pulse period and minimum pulse time apply only in mode 0. In mode 2 (current) neither this rule
// nor pidDrivesPulseFrequency holds, so no pulse parameter is offered.
inline bool pidDrivesPulseLength(const Operands& v) { return relayIsPidController(v) && pidOutputMode(v) == 0; }
// Governs only the maximum pulse frequency, which ranges from 60 to 180 per minute.
inline bool pidDrivesPulseFrequency(const Operands& v) { return relayIsPidController(v) && pidOutputMode(v) == 1; }

// Governs the three timer variables: rinse time, pause time and minimum pause time.
inline bool relayIsTimer(const Operands& v) { return hasRelays(v) && relayFunction(v) == 6; }
// Both conditions are needed. If function 7 is stored while relay 1 is selected, the eight
// cleaning variables stay hidden, because the stored function alone is not enough.
inline bool relayThreeCleans(const Operands& v) {
  return hasRelays(v) && relayFunction(v) == 7 && selectedRelay(v) == 2;
}
// As with cleaning, code 8 only takes effect with selection 2. It governs the six
// manu_relay_3Pstep_* variables.
inline bool relayThreeStepsController(const Operands& v) {
  return hasRelays(v) && relayFunction(v) == 8 && selectedRelay(v) == 2;
}

// --- Entries of manu_relay_select_relay: relay 1 always, relay 2 with two or
// four relays, relays 3 and 4 with four. ---

inline bool twoOrFourRelays(const Operands& v) { return relayCount(v) == 2 || relayCount(v) == 4; }
// Gates relays 3 and 4. For example, with relayCount 2 only entries 0 and 1 pass, with 4 all four
// pass, and any other count leaves only entry 0.
inline bool fourRelays(const Operands& v) { return relayCount(v) == 4; }

// Entry values equal the selection codes 0 to 3 that selectedRelay compares against. Entry 0 has
// no condition, so relay 1 is always offered.
inline constexpr EnumEntry kSelectRelayEntries[] = {
    {.value = 0, .description = "Rel 1|de|Rel 1"},
    {.value = 1, .description = "Rel 2|de|Rel 2", .when = twoOrFourRelays},
    {.value = 2, .description = "Rel 3|de|Rel 3", .when = fourRelays},
    {.value = 3, .description = "Rel 4|de|Rel 4", .when = fourRelays},
};

// --- Entries of manu_relay_function, in presentation order: the second-input
// contact names the active mode; cleaning and three-point step only for relay 3
// (three-point step first), cleaning only with the cleaning option. ---

inline bool relayThreeSelected(const Operands& v) { return hasRelays(v) && selectedRelay(v) == 2; }
// Gates the cleaning entry. It needs both relay 3 selected and the cleaning option, whereas the
// three-point entry needs only relay 3.
inline bool relayThreeMayClean(const Operands& v) {
  return relayThreeSelected(v) && hasCleaning(v);
}

// Two entries share value 2. Each is conditioned on a different second-input measurement, and both
// map to the same code that relayLimitsSecondValue tests. Values 7 and 8 reuse
// relayThreeSelected's test of selection 2, which matches relayThreeCleans and
// relayThreeStepsController.
inline constexpr EnumEntry kRelayFunctionEntries[] = {
    {.value = 1, .description = "LC PV|de|GW PW"},
    {.value = 2, .description = "LC Redox|de|GW Redox", .when = secondInputMeasuresOrp},
    {.value = 2, .description = "LC pH|de|GW pH", .when = secondInputMeasuresPh},
    {.value = 3, .description = "LC deg.C|de|GW Grd.C"},
    {.value = 4, .description = "PID PV|de|PID PW"},
    {.value = 5, .description = "PID pH|de|PID pH", .when = secondInputMeasuresPh},
    {.value = 6, .description = "Timer"},
    {.value = 8, .description = "3P stp|de|3-P-Sch.", .when = relayThreeSelected},
    {.value = 7, .description = "Clean|de|Rein.", .when = relayThreeMayClean},
};

// --- Entries of manu_relay_enabled: a PID controller may also run on basic
// load alone or with it. ---

inline bool functionIsPid(const Operands& v) { return relayFunction(v) == 4 || relayFunction(v) == 5; }

// Values 2 and 3 appear only when the stored function is 4 or 5. functionIsPid does not consult
// hasRelays itself, but these entries belong to manu_relay_enabled, whose own validity is
// hasRelays.
inline constexpr EnumEntry kRelayEnabledEntries[] = {
    {.value = 0, .description = text::kOff},
    {.value = 1, .description = "On|fr|Marche|de|Ein|kt|.b.On.e."},
    {.value = 2, .description = "Basic", .when = functionIsPid},
    {.value = 3, .description = "Basic + PID", .when = functionIsPid},
};

// Display states of the read-only manu_relay_min_max. The values start at 10, and enumerated(11,
// ...) passes 11 as the highest.
inline constexpr EnumEntry kMinMaxEntries[] = {
    {.value = 10, .description = "Min"},
    {.value = 11, .description = "Max"},
};

// Direction of the PID output: 0 is inverse and 1 is direct. The highest value passed is 1.
inline constexpr EnumEntry kPidCharacteristicEntries[] = {
    {.value = 0, .description = "Inverse|de|Invers"},
    {.value = 1, .description = "Direct|de|Direkt"},
};

// Its values are the codes pidOutputMode compares against, so changing the set of entries changes
// which pulse parameters become valid.
inline constexpr EnumEntry kPidModeEntries[] = {
    {.value = 0, .description = "Pulse length|de|Impulslänge"},
    {.value = 1, .description = "Pulse freq.|de|Impulsfrequenz"},
    {.value = 2, .description = "Current|de|Strom"},
};

// Choices for the cleaning trigger. The variable using them is offered only while relayThreeCleans
// holds.
inline constexpr EnumEntry kCleanStartEntries[] = {
    {.value = 0, .description = "Internal|de|Intern"},
    {.value = 1, .description = "External|de|Extern"},
    {.value = 2, .description = "Int.+ext.|de|Int.+ext."},
    {.value = 3, .description = "Int.+stp|de|Int.+Stp."},
};

// Referenced as postEdit by manu_relay_select_relay. Changing the selection changes which cleaning
// and three-point variables are valid.
inline constexpr std::string_view kSendSelectRelay[] = {"send_manu_relay_select_relay"};
// Referenced as postEdit by manu_relay_function, the operand every validity rule but hasRelays
// consults.
inline constexpr std::string_view kSendRelayFunction[] = {"send_manu_relay_function"};
// Referenced as postEdit by manu_relay_PID_mode. A change switches between the pulse-length and
// pulse-frequency parameters.
inline constexpr std::string_view kSendPidMode[] = {"send_manu_relay_PID_mode"};

// --- Types shared by several relay variables. ---

inline constexpr TypeDef kSwitchDelayType{
    .kind = TypeKind::Unsigned, .size = 2, .display = "4u", .edit = "4u", .min = 0, .max = 2000};
// Shared by the PID Kp and the three-point Kp: a float from 0.01 to 20, shown and edited with two
// decimals.
inline constexpr TypeDef kGainType{.kind = TypeKind::Float, .display = ".2f", .edit = ".2f", .min = 0.01, .max = 20};
// Shared by PID Tn, PID Tv and three-point Tn, all in minutes: 0 to 999.9 with one decimal.
inline constexpr TypeDef kResetTimeType{.kind = TypeKind::Float, .display = ".1f", .edit = ".1f", .min = 0, .max = 999.9};
// Shared by the PID minimum pulse time and the three-point start pulse width, in seconds: 0.1 to
// 5.
inline constexpr TypeDef kMinPulseType{.kind = TypeKind::Float, .display = ".1f", .edit = ".1f", .min = 0.1, .max = 5};
// Two-byte 0 to 40, used only by the three-point neutral zone. The PID basic load declares its own
// one-byte type with the same range.
inline constexpr TypeDef kPercentLoadType{
    .kind = TypeKind::Unsigned, .size = 2, .display = "2u", .edit = "2u", .min = 0, .max = 40};
// Seconds from 0 to 999. Used by the timer rinse time and by the cleaning pre-rinse, clean and
// post-rinse times.
inline constexpr TypeDef kRinseTimeType{
    .kind = TypeKind::Unsigned, .size = 2, .display = "3u", .edit = "3u", .min = 0, .max = 999};
// Minutes from 1 to 7200. Used by the timer pause and by both cleaning pauses. The timer minimum
// pause declares its own type capped at 3600.
inline constexpr TypeDef kLongPauseType{
    .kind = TypeKind::Unsigned, .size = 2, .display = "4u", .edit = "4u", .min = 1, .max = 7200};

// Builds a one-byte enumerated type from a caller-supplied highest value and entry list. It sets
// no range, display or edit format; the entries' when conditions decide which values are offered.
constexpr TypeDef enumerated(std::int32_t highest, std::span<const EnumEntry> entries) {
  return {.kind = TypeKind::Enumerated, .size = 1, .highest = highest, .entries = entries};
}

}  // namespace relays

// std::array deduces its element type and count from these VariableDef initializers, so adding or
// removing an entry changes the array size with no other edit. Only the three selection and
// function variables are valid on hasRelays alone; every other variable is tied to one validity
// rule from the relays namespace. Variables given a family and no type take their representation
// from that family. manu_relay_min_max is the only entry with Handling::Read, and the select,
// function and PID mode variables are the only ones with a postEdit list.
inline constexpr std::array kRelayVariables = {
    // Selection and function.
    VariableDef{.name = "manu_relay_select_relay",
                .validity = hasRelays,
                .label = "Sel.relay|de|Rel.Auswahl",
                .classes = classFlags({2}),
                .type = relays::enumerated(4, relays::kSelectRelayEntries),
                .handling = Handling::ReadWrite,
                .postEdit = relays::kSendSelectRelay},
    VariableDef{.name = "manu_relay_function",
                .validity = hasRelays,
                .label = "Rel.func.|de|Kont.Funk",
                .classes = classFlags({2}),
                .type = relays::enumerated(24, relays::kRelayFunctionEntries),
                .handling = Handling::ReadWrite,
                .postEdit = relays::kSendRelayFunction},
    VariableDef{.name = "manu_relay_enabled",
                .validity = hasRelays,
                .label = "Function|de|Funktion",
                .classes = relays::kRelayClass,
                .type = relays::enumerated(3, relays::kRelayEnabledEntries),
                .handling = Handling::ReadWrite},

    // Limit contacts.
    VariableDef{.name = "manu_relay_pv_switch_on",
                .validity = relays::relayLimitsMainValue,
                .label = relays::kOnValue,
                .classes = relays::kRelayClass,
                .family = &kMainValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_pv_switch_off",
                .validity = relays::relayLimitsMainValue,
                .label = relays::kOffValue,
                .classes = relays::kRelayClass,
                .family = &kMainValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_pv_alarm_threshold",
                .validity = relays::relayLimitsMainValue,
                .label = relays::kAlarmThreshold,
                .classes = relays::kRelayClass,
                .family = &kMainValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_tv_switch_on",
                .validity = relays::relayLimitsSecondValue,
                .label = relays::kOnValue,
                .classes = relays::kRelayClass,
                .family = &kSecondValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_tv_switch_off",
                .validity = relays::relayLimitsSecondValue,
                .label = relays::kOffValue,
                .classes = relays::kRelayClass,
                .family = &kSecondValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_tv_alarm_threshold",
                .validity = relays::relayLimitsSecondValue,
                .label = relays::kAlarmThreshold,
                .classes = relays::kRelayClass,
                .family = &kSecondValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_temp_switch_on",
                .validity = relays::relayLimitsTemperature,
                .label = relays::kOnValue,
                .classes = relays::kRelayClass,
                .family = &kTemperatureFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_temp_switch_off",
                .validity = relays::relayLimitsTemperature,
                .label = relays::kOffValue,
                .classes = relays::kRelayClass,
                .family = &kTemperatureFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_temp_alarm_threshold",
                .validity = relays::relayLimitsTemperature,
                .label = relays::kAlarmThreshold,
                .classes = relays::kRelayClass,
                .family = &kTemperatureFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_switch_on_delay",
                .validity = relays::relayHasSwitchDelays,
                .label = "On delay|de|Ein.Verz.",
                .unit = relays::kSeconds,
                .classes = relays::kRelayClass,
                .type = relays::kSwitchDelayType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_switch_off_delay",
                .validity = relays::relayHasSwitchDelays,
                .label = "Off delay|de|Aus.Verz.",
                .unit = relays::kSeconds,
                .classes = relays::kRelayClass,
                .type = relays::kSwitchDelayType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_min_max",
                .validity = relays::relayIsLimitContact,
                .label = "LC state|de|GW status",
                .classes = relays::kRelayClass,
                .type = relays::enumerated(11, relays::kMinMaxEntries),
                .handling = Handling::Read},

    // PID controller.
    VariableDef{.name = "manu_relay_PID_nominal_value_pv",
                .validity = relays::relayControlsMainValue,
                .label = relays::kSetpoint,
                .classes = relays::kRelayClass,
                .family = &kMainValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_PID_nominal_value_tv",
                .validity = relays::relayControlsPh,
                .label = relays::kSetpoint,
                .classes = relays::kRelayClass,
                .family = &kSecondValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_PID_Kp",
                .validity = relays::relayIsPidController,
                .label = "Kp",
                .classes = relays::kRelayClass,
                .type = relays::kGainType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_PID_Tn",
                .validity = relays::relayIsPidController,
                .label = relays::kTimeTn,
                .unit = relays::kMinutes,
                .classes = relays::kRelayClass,
                .type = relays::kResetTimeType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_PID_Tv",
                .validity = relays::relayIsPidController,
                .label = "Time Tv|de|Zeit Tv",
                .unit = relays::kMinutes,
                .classes = relays::kRelayClass,
                .type = relays::kResetTimeType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_PID_charac",
                .validity = relays::relayIsPidController,
                .label = "Direction|de|Richtung",
                .classes = relays::kRelayClass,
                .type = relays::enumerated(1, relays::kPidCharacteristicEntries),
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_PID_mode",
                .validity = relays::relayIsPidController,
                .label = "Mode|de|Betr.Art",
                .classes = relays::kRelayClass,
                .type = relays::enumerated(2, relays::kPidModeEntries),
                .handling = Handling::ReadWrite,
                .postEdit = relays::kSendPidMode},
    VariableDef{.name = "manu_relay_PID_pulse_period",
                .validity = relays::pidDrivesPulseLength,
                .label = "Pulse period|de|Impulsperiode",
                .unit = relays::kSeconds,
                .classes = relays::kRelayClass,
                .type = {.kind = TypeKind::Float, .display = ".1f", .edit = ".1f", .min = 0.5, .max = 999.9},
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_PID_pulse_freq",
                .validity = relays::pidDrivesPulseFrequency,
                .label = "Max.pulse freq.|de|Max.Impulsfrequenz",
                .unit = relays::kPerMinute,
                .classes = relays::kRelayClass,
                .type = {.kind = TypeKind::Unsigned, .size = 2, .display = "3u", .edit = "3u", .min = 60, .max = 180},
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_PID_switch_on_min",
                .validity = relays::pidDrivesPulseLength,
                .label = "Min.pulse time|de|Impulsbreite min.",
                .unit = relays::kSeconds,
                .classes = relays::kRelayClass,
                .type = relays::kMinPulseType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_PID_basic_load",
                .validity = relays::relayIsPidController,
                .label = "Basic load|de|Grundlast",
                .unit = relays::kPercent,
                .classes = relays::kRelayClass,
                .type = {.kind = TypeKind::Unsigned, .size = 1, .display = "2u", .edit = "2u", .min = 0, .max = 40},
                .handling = Handling::ReadWrite},

    // Timer.
    VariableDef{.name = "manu_relay_timer_clean_time",
                .validity = relays::relayIsTimer,
                .label = "Rinse time|de|Reinigungszeit",
                .unit = relays::kSeconds,
                .classes = relays::kRelayClass,
                .type = relays::kRinseTimeType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_timer_pause_time",
                .validity = relays::relayIsTimer,
                .label = relays::kPauseTime,
                .unit = relays::kMinutes,
                .classes = relays::kRelayClass,
                .type = relays::kLongPauseType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_timer_pause_time_min",
                .validity = relays::relayIsTimer,
                .label = relays::kMinPauseTime,
                .unit = relays::kMinutes,
                .classes = relays::kRelayClass,
                .type = {.kind = TypeKind::Unsigned, .size = 2, .display = "4u", .edit = "4u", .min = 1, .max = 3600},
                .handling = Handling::ReadWrite},

    // Cleaning (relay 3).
    VariableDef{.name = "manu_relay_clean_start_pulse",
                .validity = relays::relayThreeCleans,
                .label = "Clean.trigger|de|Rein.Trigger",
                .classes = relays::kRelayClass,
                .type = relays::enumerated(3, relays::kCleanStartEntries),
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_clean_start_time",
                .validity = relays::relayThreeCleans,
                .label = "Pre rinse time|de|Vorspülzeit",
                .unit = relays::kSeconds,
                .classes = relays::kRelayClass,
                .type = relays::kRinseTimeType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_clean_time",
                .validity = relays::relayThreeCleans,
                .label = "Clean.time|de|Reinigungszeit",
                .unit = relays::kSeconds,
                .classes = relays::kRelayClass,
                .type = relays::kRinseTimeType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_clean_after_time",
                .validity = relays::relayThreeCleans,
                .label = "Post rinse time|de|Nachspülzeit",
                .unit = relays::kSeconds,
                .classes = relays::kRelayClass,
                .type = relays::kRinseTimeType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_clean_cycles",
                .validity = relays::relayThreeCleans,
                .label = "Rep.rate|de|Wied.Rate",
                .classes = relays::kRelayClass,
                .type = {.kind = TypeKind::Unsigned, .size = 1, .display = "1u", .edit = "1u", .min = 0, .max = 5},
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_clean_time_pause",
                .validity = relays::relayThreeCleans,
                .label = relays::kPauseTime,
                .unit = relays::kMinutes,
                .classes = relays::kRelayClass,
                .type = relays::kLongPauseType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_clean_time_pause_min",
                .validity = relays::relayThreeCleans,
                .label = relays::kMinPauseTime,
                .unit = relays::kMinutes,
                .classes = relays::kRelayClass,
                .type = relays::kLongPauseType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_clean_economy",
                .validity = relays::relayThreeCleans,
                .label = "Economy cl.|de|Rein.o.Reinmittel",
                .classes = relays::kRelayClass,
                .type = {.kind = TypeKind::Unsigned, .size = 1, .display = "1u", .edit = "1u", .min = 0, .max = 9},
                .handling = Handling::ReadWrite},

    // Three-point step controller (relay 3). Its setpoint takes the main
    // value's type but no unit relation names it.
    VariableDef{.name = "manu_relay_3Pstep_nominal_value",
                .validity = relays::relayThreeStepsController,
                .label = relays::kSetpoint,
                .classes = relays::kRelayClass,
                .family = &kMainValueFamily,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_3Pstep_Kp",
                .validity = relays::relayThreeStepsController,
                .label = "Kp",
                .classes = relays::kRelayClass,
                .type = relays::kGainType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_3Pstep_Tn",
                .validity = relays::relayThreeStepsController,
                .label = relays::kTimeTn,
                .unit = relays::kMinutes,
                .classes = relays::kRelayClass,
                .type = relays::kResetTimeType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_3Pstep_switch_on_min",
                .validity = relays::relayThreeStepsController,
                .label = "Start pulse width|de|Impulsbreite min.",
                .unit = relays::kSeconds,
                .classes = relays::kRelayClass,
                .type = relays::kMinPulseType,
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_3Pstep_motor_time",
                .validity = relays::relayThreeStepsController,
                .label = "Motor run time|de|Motorlaufzeit",
                .unit = relays::kSeconds,
                .classes = relays::kRelayClass,
                .type = {.kind = TypeKind::Unsigned, .size = 2, .display = "3u", .edit = "3u", .min = 10, .max = 999},
                .handling = Handling::ReadWrite},
    VariableDef{.name = "manu_relay_3Pstep_neutral_zone",
                .validity = relays::relayThreeStepsController,
                .label = "Neutral zone|de|Neutrale zone",
                .unit = relays::kPercent,
                .classes = relays::kRelayClass,
                .type = relays::kPercentLoadType,
                .handling = Handling::ReadWrite},
};

}  // namespace qxr::variables
