// The analyser's own parameter table: every value the device holds with its
// factory default, the options it needs and whether it can be written, and
// the addresses (transaction, parameter number) of the variable-array
// commands with the unit code the device reports for each.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qxr::device {

// Picks which default of a ParameterDef applies: Integer and Float entries take `number`, Text
// entries take `text`. Integer is the member default, so a table entry that gives no `.kind` is an
// integer.
enum class Kind : std::uint8_t { Integer, Float, Text };
// ReadWrite is the member default, so a table entry without `.access` may be written. Read marks
// values the device reports but will not take. Write is used only by manu_reset_device, a request
// the device acts on rather than a value it holds.
enum class Access : std::uint8_t { Read, ReadWrite, Write };

// Options of the device; a parameter of an option the device lacks is
// answered with "option not available".
namespace option {
// Each option is its own bit, so a parameter's `options` can combine several with `|`. For
// example, kRelays | kPh is 0x11, and the parameter is available only when both bits are present.
// The names in the comments are the read-only parameters that report each option.
inline constexpr std::uint8_t kPh = 0x01;            // second input (manu_pH_enabled)
inline constexpr std::uint8_t kSVersion = 0x02;      // limit check and tables (manu_s_version_enabled)
inline constexpr std::uint8_t kCurrentInput = 0x04;  // manu_current_input_enabled
inline constexpr std::uint8_t kCleaning = 0x08;      // manu_cleaning_function_enabled
inline constexpr std::uint8_t kRelays = 0x10;        // manu_relay_number not 0
// The bits used so far reach 0x20, so two bits of the uint8_t mask are still free for further
// options.
inline constexpr std::uint8_t kTwoOutputs = 0x20;    // manu_contact_number 1
}  // namespace option

// One row of the parameter table. Designated initializers in the table must name the members in
// declaration order (name, kind, number, text, options, access), so a new member has to be placed
// with that order in mind.
struct ParameterDef {
  std::string_view name;
  Kind kind = Kind::Integer;
  // One double holds the defaults of both integer and float parameters. Integer defaults such as
  // 120417 are whole numbers well inside the range a double holds exactly.
  double number = 0;            // factory default of a number
  // Only Text parameters read this member; numeric entries leave it empty, and Text entries leave
  // `number` at 0.
  std::string_view text = {};   // factory default of a text
  // A mask of option bits that the device must all have for the parameter to exist. 0 means no
  // option is needed, so the parameter is always there.
  std::uint8_t options = 0;
  // Defaults to ReadWrite; see Access.
  Access access = Access::ReadWrite;
};

// Unit codes the device reports with a parameter; the negative ones follow
// the device's configuration.
namespace unit {
// Code reported with parameters that have no unit, such as selections, counts and flags.
inline constexpr int kNone = 251;
inline constexpr int kDegC = 32;
inline constexpr int kSecond = 51;
inline constexpr int kMinute = 50;
inline constexpr int kPercent = 57;
inline constexpr int kPh = 59;
inline constexpr int kMilliampere = 39;
// The three negative codes cannot clash with the real codes above, which are all positive. Each
// one names the parameter that decides the real code: manu_meas_value_unit for kMainValue,
// manu_mode for kSecondValue, and manu_alarm_delay_unit for kAlarmDelay.
inline constexpr int kMainValue = -1;   // mg/l, ppm or ppb by manu_meas_value_unit
inline constexpr int kSecondValue = -2;  // pH or mV by manu_mode
inline constexpr int kAlarmDelay = -3;   // s or min by manu_alarm_delay_unit
}  // namespace unit

// One entry of kAddresses: a parameter number within one of the thirteen transactions, the table
// name it reaches, and the unit code. The same number recurs across transactions, and 64 alone
// appears in transactions 2, 3, 4, 9, 11, 12 and 13. One parameter may also have two addresses:
// manu_op_meas_value is both 1/2 and 4/2.
struct AddressDef {
  int transaction;
  int number;
  std::string_view parameter;
  int unit;
};

// Parameters with a meaning of their own to the device's command handling.
inline constexpr std::string_view kEnableCode = "manu_alarm_enable_code";
// Together with kEnableCode above, these names must match kParameters exactly, since the device
// finds them by name. The compile-time checks at the end of detail confirm only kEnableCode,
// kResetRequest and kAnalogValue.
inline constexpr std::string_view kResetRequest = "manu_reset_device";
inline constexpr std::string_view kSensorType = "manu_sensor_type";
// manu_mode needs the kPh option and decides whether values with unit::kSecondValue are reported
// in pH or mV.
inline constexpr std::string_view kMode = "manu_mode";
inline constexpr std::string_view kAnalogValue = "meas_analog_value";
// Read-only. Its table value gives the device-status bits the device starts with.
inline constexpr std::string_view kDeviceStatus = "device_status";
inline constexpr std::string_view kWriteProtect = "write_protect";
inline constexpr std::string_view kPollingAddress = "polling_address";
// Its default matches phys_tag_desc, which is a separate table row holding its own copy.
inline constexpr std::string_view kTag = "tag";
inline constexpr std::string_view kDamping = "meas_damping_value";
// Values addressed with unit::kMainValue take their unit from this parameter (mg/l, ppm or ppb).
inline constexpr std::string_view kMainValueUnit = "manu_meas_value_unit";
inline constexpr std::string_view kPvUnits = "meas_value_units_pv";
// Default 5, the same as request_preambles. The first is writable; request_preambles is read-only.
inline constexpr std::string_view kResponsePreambles = "response_preambles";
inline constexpr std::string_view kBurstMode = "burst_mode_select";
// Ranges 0 to 3, counting from relay 1. It is left out of perRelay so that choosing another relay
// does not become a setting saved with a relay.
inline constexpr std::string_view kRelaySelect = "manu_relay_select_relay";
// Read-only and 4 by default, which equals kMostRelays. The kRelays option is tied to this count
// not being 0.
inline constexpr std::string_view kRelayCount = "manu_relay_number";

// The relay settings: one set per relay, the selected relay's answered and
// written (kRelaySelect: 0 = relay 1 .. 3 = relay 4).
inline constexpr int kMostRelays = 4;
// Decides by name alone. "manu_relay_function" gives true. "manu_relay_select_relay" and
// "manu_relay_number" give false through the two exclusions. "manu_reset_device" gives false
// because it does not start with "manu_relay_". Read-only manu_relay_min_max still counts as a
// per-relay setting. Being constexpr, it also serves the static_assert in relayDefaultsFit.
constexpr bool perRelay(std::string_view name) {
  return name.starts_with("manu_relay_") && name != kRelaySelect && name != kRelayCount;
}

// Where a relay's factory setting differs from the parameter table's (which
// is relay 1's): each relay leaves the factory with a function of its own.
struct RelayDefault {
  // Counts from 0, as kRelaySelect does. relayDefaultsFit accepts only 1 to 3 here, because relay
  // 0 takes its settings straight from kParameters.
  int relay;  // as kRelaySelect selects it
  std::string_view parameter;
  // A double even for integer settings. For example, {1, "manu_relay_function", 3} gives relay 2
  // function 3 in place of the table's 1.
  double number;
};

namespace detail {
using enum Kind;
using enum Access;
using namespace option;

// std::to_array works out the size from the list. Each row's position is the parameter's index:
// parameterIndex returns it, and the analyser keeps its values by that place. Inserting a row
// therefore moves the index of every row after it. Relay settings keep relay 1's defaults here,
// and kRelayDefaults overrides them for the other relays.
inline constexpr auto kParameters = std::to_array<ParameterDef>({
    // identity (command 0)
    {.name = "manufacturer_id", .number = 0x6B, .access = Read},
    {.name = "device_type", .number = 0x8C, .access = Read},
    {.name = "request_preambles", .number = 5, .access = Read},
    {.name = "universal_revision", .number = 5, .access = Read},
    {.name = "transmitter_revision", .number = 2, .access = Read},
    {.name = "software_revision", .number = 35, .access = Read},
    {.name = "hardware_revision", .number = 1, .access = Read},
    {.name = "physical_signaling_code", .number = 0, .access = Read},
    {.name = "device_flags", .number = 0, .access = Read},
    {.name = "device_id", .number = 120417, .access = Read},
    {.name = "polling_address", .number = 0, .access = Read},
    {.name = "write_protect", .number = 0, .access = Read},
    // identification and configuration of the universal and common commands
    {.name = "tag", .kind = Text, .text = "QXR500"},
    {.name = "descriptor", .kind = Text, .text = "CHLORINE"},
    {.name = "message", .kind = Text, .text = "QXR 500 CHLORINE ANALYSER"},
    {.name = "date", .kind = Text, .text = "2024-06-17"},
    {.name = "final_assembly_number", .number = 235001},
    {.name = "private_label_distributor", .number = 0x6B, .access = Read},
    {.name = "response_preambles", .number = 5},
    {.name = "burst_command_number", .number = 1},
    {.name = "burst_mode_select", .number = 0},
    // the dynamic variables and the range of the analog output
    {.name = "meas_value_units_pv", .number = 203, .access = Read},
    {.name = "meas_value_units_sv", .number = 59, .access = Read},
    {.name = "manu_meas_value_sv", .kind = Float, .number = 7.1, .access = Read},
    {.name = "meas_percent_range", .kind = Float, .number = 10.0, .access = Read},
    {.name = "meas_sensor_units", .number = 203, .access = Read},
    {.name = "meas_upper_sensor_limit", .kind = Float, .number = 10.0, .access = Read},
    {.name = "meas_lower_sensor_limit", .kind = Float, .number = 0.0, .access = Read},
    {.name = "meas_minimum_span", .kind = Float, .number = 0.5, .access = Read},
    {.name = "meas_sensor_serial_number", .number = 120417, .access = Read},
    {.name = "meas_alarm_select", .number = 0, .access = Read},
    {.name = "meas_transfer_function", .number = 0, .access = Read},
    {.name = "meas_upper_range_value", .kind = Float, .number = 2.0},
    {.name = "meas_lower_range_value", .kind = Float, .number = 0.0},
    {.name = "meas_damping_value", .kind = Float, .number = 5.0},
    // status (the initial device-status bits, command 48)
    {.name = "device_status", .number = 0, .access = Read},
    {.name = "xmtr_specific_status_0", .number = 0, .access = Read},
    {.name = "xmtr_specific_status_1", .number = 0, .access = Read},
    {.name = "xmtr_specific_status_2", .number = 0, .access = Read},
    {.name = "xmtr_specific_status_3", .number = 0, .access = Read},
    // analog output (command 40)
    {.name = "meas_analog_value", .kind = Float, .number = 5.6, .access = Read},
    // measurement and sensor
    {.name = "manu_meas_value_pv", .kind = Float, .number = 0.35, .access = Read},
    {.name = "manu_meas_value_temperature", .kind = Float, .number = 22.4, .access = Read},
    {.name = "manu_op_meas_value", .kind = Float, .number = 7.1, .options = kPh, .access = Read},
    {.name = "manu_sensor_type", .number = 1},
    {.name = "manu_meas_value_unit", .number = 0},
    {.name = "manu_control_stop", .number = 0},
    {.name = "manu_control_stop_switch_off_delay", .number = 10},
    {.name = "manu_control_stop_switch_on_delay", .number = 10},
    {.name = "manu_digital_input", .number = 0},
    {.name = "manu_damping_measure_value", .number = 5},
    {.name = "manu_mode", .number = 0, .options = kPh},
    {.name = "manu_ph_compensation", .number = 0},
    {.name = "manu_ph_compensation_manual", .kind = Float, .number = 7.0},
    {.name = "manu_temperature_process_entry", .kind = Float, .number = 25.0},
    {.name = "manu_temperature_offset", .kind = Float, .number = 0.0},
    // outputs
    {.name = "manu_output_select_output", .number = 0, .options = kTwoOutputs},
    {.name = "manu_output_select_meas_value", .number = 1, .options = kTwoOutputs},
    {.name = "manu_output_select_type", .number = 0},
    {.name = "manu_output_lin_current_range", .number = 1},
    {.name = "manu_output_lin_low_meas_pv", .kind = Float, .number = 0.0},
    {.name = "manu_output_lin_high_meas_pv", .kind = Float, .number = 2.0},
    {.name = "manu_output_lin_low_meas_tv", .kind = Float, .number = 4.0, .options = kPh},
    {.name = "manu_output_lin_high_meas_tv", .kind = Float, .number = 9.0, .options = kPh},
    {.name = "manu_output_lin_low_temp", .kind = Float, .number = 0.0},
    {.name = "manu_output_lin_high_temp", .kind = Float, .number = 50.0},
    {.name = "manu_output_sim_value", .kind = Float, .number = 12.0},
    {.name = "manu_output_tab_option", .number = 0, .options = kSVersion},
    {.name = "manu_output_tab_pair_count", .number = 2, .options = kSVersion},
    {.name = "manu_output_tab_pair_select", .number = 1, .options = kSVersion},
    {.name = "manu_output_tab_val_meas_pv", .kind = Float, .number = 0.0, .options = kSVersion},
    {.name = "manu_output_tab_val_meas_tv", .kind = Float, .number = 7.0, .options = kSVersion | kPh},
    {.name = "manu_output_tab_val_temp", .kind = Float, .number = 25.0, .options = kSVersion},
    {.name = "manu_output_tab_val_current", .kind = Float, .number = 4.0, .options = kSVersion},
    {.name = "manu_output_tab_status", .number = 0, .options = kSVersion, .access = Read},
    // relays and controllers
    {.name = "manu_relay_select_relay", .number = 0, .options = kRelays},
    {.name = "manu_relay_function", .number = 1, .options = kRelays},
    {.name = "manu_relay_enabled", .number = 1, .options = kRelays},
    {.name = "manu_relay_pv_switch_on", .kind = Float, .number = 0.5, .options = kRelays},
    {.name = "manu_relay_pv_switch_off", .kind = Float, .number = 0.4, .options = kRelays},
    {.name = "manu_relay_pv_alarm_threshold", .kind = Float, .number = 1.5, .options = kRelays},
    {.name = "manu_relay_PID_nominal_value_pv", .kind = Float, .number = 0.5, .options = kRelays},
    {.name = "manu_relay_tv_switch_on", .kind = Float, .number = 7.5, .options = kRelays | kPh},
    {.name = "manu_relay_tv_switch_off", .kind = Float, .number = 7.3, .options = kRelays | kPh},
    {.name = "manu_relay_tv_alarm_threshold", .kind = Float, .number = 8.5, .options = kRelays | kPh},
    {.name = "manu_relay_PID_nominal_value_tv", .kind = Float, .number = 7.2, .options = kRelays | kPh},
    {.name = "manu_relay_temp_switch_on", .kind = Float, .number = 30.0, .options = kRelays},
    {.name = "manu_relay_temp_switch_off", .kind = Float, .number = 28.0, .options = kRelays},
    {.name = "manu_relay_switch_on_delay", .number = 5, .options = kRelays},
    {.name = "manu_relay_switch_off_delay", .number = 5, .options = kRelays},
    {.name = "manu_relay_temp_alarm_threshold", .kind = Float, .number = 40.0, .options = kRelays},
    {.name = "manu_relay_min_max", .number = 11, .options = kRelays, .access = Read},
    {.name = "manu_relay_PID_Kp", .kind = Float, .number = 1.0, .options = kRelays},
    {.name = "manu_relay_PID_Tn", .kind = Float, .number = 5.0, .options = kRelays},
    {.name = "manu_relay_PID_Tv", .kind = Float, .number = 0.0, .options = kRelays},
    {.name = "manu_relay_PID_charac", .number = 0, .options = kRelays},
    {.name = "manu_relay_PID_mode", .number = 0, .options = kRelays},
    {.name = "manu_relay_PID_pulse_period", .kind = Float, .number = 10.0, .options = kRelays},
    {.name = "manu_relay_PID_pulse_freq", .number = 120, .options = kRelays},
    {.name = "manu_relay_PID_switch_on_min", .kind = Float, .number = 0.5, .options = kRelays},
    {.name = "manu_relay_PID_basic_load", .number = 0, .options = kRelays},
    {.name = "manu_relay_timer_clean_time", .number = 60, .options = kRelays},
    {.name = "manu_relay_timer_pause_time", .number = 720, .options = kRelays},
    {.name = "manu_relay_timer_pause_time_min", .number = 60, .options = kRelays},
    {.name = "manu_relay_clean_start_pulse", .number = 0, .options = kRelays | kCleaning},
    {.name = "manu_relay_clean_start_time", .number = 30, .options = kRelays | kCleaning},
    {.name = "manu_relay_clean_time", .number = 60, .options = kRelays | kCleaning},
    {.name = "manu_relay_clean_after_time", .number = 30, .options = kRelays | kCleaning},
    {.name = "manu_relay_clean_cycles", .number = 1, .options = kRelays | kCleaning},
    {.name = "manu_relay_clean_time_pause", .number = 720, .options = kRelays | kCleaning},
    {.name = "manu_relay_clean_time_pause_min", .number = 60, .options = kRelays | kCleaning},
    {.name = "manu_relay_clean_economy", .number = 0, .options = kRelays | kCleaning},
    {.name = "manu_relay_3Pstep_nominal_value", .kind = Float, .number = 0.5, .options = kRelays},
    {.name = "manu_relay_3Pstep_Kp", .kind = Float, .number = 1.0, .options = kRelays},
    {.name = "manu_relay_3Pstep_Tn", .kind = Float, .number = 5.0, .options = kRelays},
    {.name = "manu_relay_3Pstep_switch_on_min", .kind = Float, .number = 0.5, .options = kRelays},
    {.name = "manu_relay_3Pstep_motor_time", .number = 60, .options = kRelays},
    {.name = "manu_relay_3Pstep_neutral_zone", .number = 5, .options = kRelays},
    // current input
    {.name = "manu_current_control_stop", .number = 0, .options = kCurrentInput},
    {.name = "manu_current_switch_off_delay", .number = 10, .options = kCurrentInput},
    {.name = "manu_current_switch_on_delay", .number = 10, .options = kCurrentInput},
    {.name = "manu_current_switch_off_value", .number = 50, .options = kCurrentInput},
    {.name = "manu_current_switch_off_direction", .number = 0, .options = kCurrentInput},
    {.name = "manu_current_PID_influence", .number = 0, .options = kCurrentInput},
    {.name = "manu_current_k_influence", .number = 50, .options = kCurrentInput},
    // limit check
    {.name = "manu_check_select", .number = 0, .options = kSVersion},
    {.name = "manu_check_threshold_enabled", .number = 0, .options = kSVersion},
    {.name = "manu_check_error_delay", .number = 60, .options = kSVersion},
    {.name = "manu_check_threshold_low_pv", .kind = Float, .number = 0.1, .options = kSVersion},
    {.name = "manu_check_threshold_high_pv", .kind = Float, .number = 1.8, .options = kSVersion},
    {.name = "manu_check_limit_value_pv", .kind = Float, .number = 0.5, .options = kSVersion},
    {.name = "manu_check_threshold_low_tv", .kind = Float, .number = 6.5, .options = kSVersion | kPh},
    {.name = "manu_check_threshold_high_tv", .kind = Float, .number = 8.0, .options = kSVersion | kPh},
    {.name = "manu_check_limit_value_tv", .kind = Float, .number = 7.2, .options = kSVersion | kPh},
    {.name = "manu_check_monitoring_enabled", .number = 0, .options = kSVersion},
    {.name = "manu_check_low_alarm_time_max", .number = 60, .options = kSVersion},
    {.name = "manu_check_high_alarm_time_max", .number = 60, .options = kSVersion},
    // alarm, hold, service
    {.name = "phys_actual_error_code", .number = 0, .access = Read},
    {.name = "manu_alarm_contact_type", .number = 0},
    {.name = "manu_alarm_delay_unit", .number = 0},
    {.name = "manu_alarm_delay", .number = 10},
    {.name = "manu_alarm_error_code_select", .number = 10},
    {.name = "manu_alarm_error_state", .number = 0, .access = Read},
    {.name = "manu_alarm_contact_enabled", .number = 1},
    {.name = "manu_alarm_current_enabled", .number = 0},
    {.name = "manu_alarm_cleaning_trigger", .number = 0, .options = kCleaning},
    {.name = "manu_alarm_enable_code", .number = 0},  // the access code; set when the analyser starts
    {.name = "manu_hold_configuration", .number = 0},
    {.name = "manu_hold_time", .number = 30},
    {.name = "manu_s_version_enabled", .number = 1, .access = Read},
    {.name = "manu_cleaning_function_enabled", .number = 0, .access = Read},
    {.name = "manu_reset_device", .number = 0, .access = Write},
    {.name = "phys_tag_desc", .kind = Text, .text = "QXR500"},
    {.name = "phys_device_bus_address", .number = 0},
    {.name = "manu_SW_version", .number = 235, .access = Read},
    {.name = "manu_Serial_No", .kind = Text, .text = "QX500120417", .access = Read},
    {.name = "manu_current_input_enabled", .number = 0, .access = Read},
    {.name = "manu_pH_enabled", .number = 1, .access = Read},
    {.name = "manu_contact_number", .number = 1, .access = Read},
    {.name = "manu_relay_number", .number = 4, .access = Read},
});

// Relay 2 a temperature contact, relay 3 a timer, relay 4 a second limit
// contact on the main value, off.
inline constexpr auto kRelayDefaults = std::to_array<RelayDefault>({
    {1, "manu_relay_function", 3},
    {1, "manu_relay_temp_switch_on", 35.0},
    {1, "manu_relay_temp_switch_off", 32.0},
    {1, "manu_relay_switch_on_delay", 10},
    {2, "manu_relay_function", 6},
    {2, "manu_relay_timer_clean_time", 30},
    {2, "manu_relay_timer_pause_time", 1440},
    {3, "manu_relay_enabled", 0},
    {3, "manu_relay_pv_switch_on", 1.2},
    {3, "manu_relay_pv_switch_off", 1.0},
    {3, "manu_relay_switch_off_delay", 20},
});

// Looked up by (transaction, number) pair. Within a transaction the numbers have gaps, and in
// transaction 1 they jump from 9 to 16 and from 34 to 48. For example, 9/64 reaches
// manu_relay_temp_switch_on with code 32 (degrees C), while 2/64 reaches manu_relay_pv_switch_on
// in the main value's unit. Addresses of per-relay settings reach whichever relay is selected.
inline constexpr auto kAddresses = std::to_array<AddressDef>({
    // transaction 1: the main parameter list
    {1, 0, "manu_meas_value_pv", unit::kMainValue},
    {1, 1, "manu_meas_value_temperature", unit::kDegC},
    {1, 2, "manu_op_meas_value", unit::kSecondValue},
    {1, 3, "manu_sensor_type", unit::kNone},
    {1, 4, "manu_meas_value_unit", unit::kNone},
    {1, 5, "manu_control_stop", unit::kNone},
    {1, 6, "manu_control_stop_switch_off_delay", unit::kSecond},
    {1, 7, "manu_control_stop_switch_on_delay", unit::kSecond},
    {1, 8, "manu_digital_input", unit::kNone},
    {1, 9, "manu_damping_measure_value", unit::kNone},
    {1, 16, "manu_mode", unit::kNone},
    {1, 17, "manu_ph_compensation", unit::kNone},
    {1, 18, "manu_ph_compensation_manual", unit::kPh},
    {1, 24, "manu_temperature_process_entry", unit::kDegC},
    {1, 25, "manu_temperature_offset", unit::kDegC},
    {1, 32, "manu_output_select_output", unit::kNone},
    {1, 33, "manu_output_select_meas_value", unit::kNone},
    {1, 34, "manu_output_select_type", unit::kNone},
    {1, 48, "manu_relay_select_relay", unit::kNone},
    {1, 49, "manu_relay_function", unit::kNone},
    {1, 50, "manu_relay_enabled", unit::kNone},
    {1, 80, "manu_current_control_stop", unit::kNone},
    {1, 81, "manu_current_switch_off_delay", unit::kSecond},
    {1, 82, "manu_current_switch_on_delay", unit::kSecond},
    {1, 83, "manu_current_switch_off_value", unit::kPercent},
    {1, 84, "manu_current_switch_off_direction", unit::kNone},
    {1, 85, "manu_current_PID_influence", unit::kNone},
    {1, 86, "manu_current_k_influence", unit::kPercent},
    {1, 112, "manu_check_select", unit::kNone},
    {1, 113, "manu_check_threshold_enabled", unit::kNone},
    {1, 114, "manu_check_error_delay", unit::kAlarmDelay},
    {1, 117, "manu_check_monitoring_enabled", unit::kNone},
    {1, 118, "manu_check_low_alarm_time_max", unit::kMinute},
    {1, 119, "manu_check_high_alarm_time_max", unit::kMinute},
    {1, 128, "phys_actual_error_code", unit::kNone},
    {1, 129, "manu_alarm_contact_type", unit::kNone},
    {1, 130, "manu_alarm_delay_unit", unit::kNone},
    {1, 131, "manu_alarm_delay", unit::kAlarmDelay},
    {1, 132, "manu_alarm_error_code_select", unit::kNone},
    {1, 133, "manu_alarm_error_state", unit::kNone},
    {1, 134, "manu_alarm_contact_enabled", unit::kNone},
    {1, 135, "manu_alarm_current_enabled", unit::kNone},
    {1, 136, "manu_alarm_cleaning_trigger", unit::kNone},
    {1, 137, "manu_alarm_enable_code", unit::kNone},
    {1, 144, "manu_hold_configuration", unit::kNone},
    {1, 145, "manu_hold_time", unit::kSecond},
    {1, 146, "manu_s_version_enabled", unit::kNone},
    {1, 147, "manu_cleaning_function_enabled", unit::kNone},
    {1, 148, "manu_reset_device", unit::kNone},
    {1, 160, "phys_tag_desc", unit::kNone},
    {1, 161, "phys_device_bus_address", unit::kNone},
    {1, 162, "manu_SW_version", unit::kNone},
    {1, 163, "manu_Serial_No", unit::kNone},
    {1, 166, "manu_current_input_enabled", unit::kNone},
    {1, 167, "manu_pH_enabled", unit::kNone},
    {1, 168, "manu_contact_number", unit::kNone},
    {1, 169, "manu_relay_number", unit::kNone},
    // transaction 2: values in the unit of the main value
    {2, 36, "manu_output_lin_low_meas_pv", unit::kMainValue},
    {2, 37, "manu_output_lin_high_meas_pv", unit::kMainValue},
    {2, 38, "manu_output_tab_val_meas_pv", unit::kMainValue},
    {2, 64, "manu_relay_pv_switch_on", unit::kMainValue},
    {2, 65, "manu_relay_pv_switch_off", unit::kMainValue},
    {2, 68, "manu_relay_pv_alarm_threshold", unit::kMainValue},
    {2, 115, "manu_check_threshold_low_pv", unit::kMainValue},
    {2, 116, "manu_check_threshold_high_pv", unit::kMainValue},
    {2, 120, "manu_check_limit_value_pv", unit::kMainValue},
    // transaction 3: the PID setpoint of the main value
    {3, 64, "manu_relay_PID_nominal_value_pv", unit::kMainValue},
    // transaction 4: values of the second input
    {4, 2, "manu_op_meas_value", unit::kSecondValue},
    {4, 36, "manu_output_lin_low_meas_tv", unit::kSecondValue},
    {4, 37, "manu_output_lin_high_meas_tv", unit::kSecondValue},
    {4, 38, "manu_output_tab_val_meas_tv", unit::kSecondValue},
    {4, 64, "manu_relay_tv_switch_on", unit::kSecondValue},
    {4, 65, "manu_relay_tv_switch_off", unit::kSecondValue},
    {4, 68, "manu_relay_tv_alarm_threshold", unit::kSecondValue},
    {4, 115, "manu_check_threshold_low_tv", unit::kSecondValue},
    {4, 116, "manu_check_threshold_high_tv", unit::kSecondValue},
    {4, 120, "manu_check_limit_value_tv", unit::kSecondValue},
    // transaction 5: the PID setpoint of the second input
    {5, 64, "manu_relay_PID_nominal_value_tv", unit::kSecondValue},
    // transactions 6 to 8: output settings by output type
    {6, 35, "manu_output_lin_current_range", unit::kNone},
    {6, 36, "manu_output_lin_low_temp", unit::kDegC},
    {6, 37, "manu_output_lin_high_temp", unit::kDegC},
    {7, 35, "manu_output_sim_value", unit::kMilliampere},
    {8, 35, "manu_output_tab_option", unit::kNone},
    {8, 36, "manu_output_tab_pair_count", unit::kNone},
    {8, 37, "manu_output_tab_pair_select", unit::kNone},
    {8, 38, "manu_output_tab_val_temp", unit::kDegC},
    {8, 39, "manu_output_tab_val_current", unit::kMilliampere},
    {8, 40, "manu_output_tab_status", unit::kNone},
    // transactions 9 to 13: relay settings by relay function
    {9, 64, "manu_relay_temp_switch_on", unit::kDegC},
    {9, 65, "manu_relay_temp_switch_off", unit::kDegC},
    {9, 66, "manu_relay_switch_on_delay", unit::kSecond},
    {9, 67, "manu_relay_switch_off_delay", unit::kSecond},
    {9, 68, "manu_relay_temp_alarm_threshold", unit::kDegC},
    {9, 69, "manu_relay_min_max", unit::kNone},
    {10, 65, "manu_relay_PID_Kp", unit::kNone},
    {10, 66, "manu_relay_PID_Tn", unit::kMinute},
    {10, 67, "manu_relay_PID_Tv", unit::kMinute},
    {10, 68, "manu_relay_PID_charac", unit::kNone},
    {10, 69, "manu_relay_PID_mode", unit::kNone},
    {10, 70, "manu_relay_PID_pulse_period", unit::kSecond},
    {10, 71, "manu_relay_PID_pulse_freq", unit::kNone},
    {10, 72, "manu_relay_PID_switch_on_min", unit::kSecond},
    {10, 73, "manu_relay_PID_basic_load", unit::kPercent},
    {11, 64, "manu_relay_timer_clean_time", unit::kSecond},
    {11, 65, "manu_relay_timer_pause_time", unit::kMinute},
    {11, 66, "manu_relay_timer_pause_time_min", unit::kMinute},
    {12, 64, "manu_relay_clean_start_pulse", unit::kNone},
    {12, 65, "manu_relay_clean_start_time", unit::kSecond},
    {12, 66, "manu_relay_clean_time", unit::kSecond},
    {12, 67, "manu_relay_clean_after_time", unit::kSecond},
    {12, 68, "manu_relay_clean_cycles", unit::kNone},
    {12, 69, "manu_relay_clean_time_pause", unit::kMinute},
    {12, 70, "manu_relay_clean_time_pause_min", unit::kMinute},
    {12, 71, "manu_relay_clean_economy", unit::kNone},
    {13, 64, "manu_relay_3Pstep_nominal_value", unit::kMainValue},
    {13, 65, "manu_relay_3Pstep_Kp", unit::kNone},
    {13, 66, "manu_relay_3Pstep_Tn", unit::kMinute},
    {13, 67, "manu_relay_3Pstep_switch_on_min", unit::kSecond},
    {13, 68, "manu_relay_3Pstep_motor_time", unit::kSecond},
    {13, 69, "manu_relay_3Pstep_neutral_zone", unit::kPercent},
});

// A linear search that returns the first row with that name, or -1 when there is none. For
// example, "manufacturer_id" gives 0, "device_type" gives 1, and an unknown name gives -1. It is
// constexpr so that the static_asserts below can use it; each call walks the whole table in the
// worst case.
constexpr int parameterIndex(std::string_view name) {
  for (std::size_t i = 0; i < kParameters.size(); ++i)
    if (kParameters[i].name == name) return static_cast<int>(i);
  return -1;
}

// Returns false at the first address whose parameter name has no row in kParameters. This catches
// a misspelled name in either table at compile time.
constexpr bool everyAddressHasItsParameter() {
  for (const auto& a : kAddresses)
    if (parameterIndex(a.parameter) < 0) return false;
  return true;
}

// Compares every pair, which is 7140 comparisons for 120 entries. Only a repeated transaction and
// number together fails. A repeated number in another transaction, or a repeated parameter name,
// is allowed.
constexpr bool addressesUnique() {
  for (std::size_t i = 0; i < kAddresses.size(); ++i)
    for (std::size_t j = i + 1; j < kAddresses.size(); ++j)
      if (kAddresses[i].transaction == kAddresses[j].transaction && kAddresses[i].number == kAddresses[j].number)
        return false;
  return true;
}

// Counts the entries of one transaction. It returns 0 for any transaction number that no entry
// uses.
constexpr std::size_t addressCount(int transaction) {
  std::size_t n = 0;
  for (const auto& a : kAddresses) n += a.transaction == transaction ? 1 : 0;
  return n;
}

// Works because parameterIndex returns the first match. If the name at row 5 appeared again at row
// 40, the call for i = 40 would return 5 instead of 40 and the check would fail.
constexpr bool parametersUnique() {
  for (std::size_t i = 0; i < kParameters.size(); ++i)
    if (parameterIndex(kParameters[i].name) != static_cast<int>(i)) return false;
  return true;
}

// These counts are fixed numbers. Adding or removing an address means changing 120, and for
// transaction 1 also 57, or the build fails.
static_assert(kAddresses.size() == 120, "120 (transaction, parameter number) pairs address a parameter");
static_assert(addressCount(1) == 57, "the main list has 57 parameters");
static_assert(everyAddressHasItsParameter());
static_assert(addressesUnique());
static_assert(parametersUnique());

// Each override must name a row that exists and that perRelay accepts, for a relay from 1 to 3.
// With kMostRelays at 4, the upper bound is exclusive. For example, {3, "manu_relay_enabled", 0}
// passes all three tests, while a relay of 0 or 4 would fail.
constexpr bool relayDefaultsFit() {
  for (const auto& d : kRelayDefaults) {
    // Only the sign of the index matters: a negative result means the name has no row in the
    // table.
    const int i = parameterIndex(d.parameter);
    if (i < 0 || !perRelay(d.parameter) || d.relay < 1 || d.relay >= kMostRelays) return false;
  }
  return true;
}
static_assert(relayDefaultsFit(), "a relay default names a relay setting of relays 2 to 4");
// The device's command handling looks up these three names, so a renamed row stops the build here
// rather than at run time.
static_assert(parameterIndex(kEnableCode) >= 0 && parameterIndex(kResetRequest) >= 0 && parameterIndex(kAnalogValue) >= 0);

}  // namespace detail

using detail::kAddresses;
using detail::kRelayDefaults;
using detail::kParameters;

}  // namespace qxr::device
