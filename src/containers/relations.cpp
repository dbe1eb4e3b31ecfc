// The refresh and unit relations: which variables the host reads again after
// a trigger variable has been written, and which unit variable gives the
// engineering unit of which variables. One master list in registration order;
// one builder per relation kind walks the lists of a row.
#include "containers/relations.h"
#include "containers/rows.h"

#include <algorithm>
#include <array>
#include <span>
#include <type_traits>

#include "host/model.h"
#include "kit/exact_map.h"
#include "variables/catalogue.h"

namespace qxr::containers::relations {
namespace {

// A list made of other lists and single names, in the order given: where a
// relation re-reads what another relation re-reads, it says so.
template <class Part>
constexpr std::size_t lengthOf() {
  // A part that converts to string_view counts as one name. This test comes first because a string
  // literal is itself a char array and would otherwise count its characters. A built-in array
  // counts its extent, and anything else, such as the std::array an earlier concat returns, counts
  // its tuple_size.
  if constexpr (std::is_convertible_v<const Part&, std::string_view>) return 1;
  else if constexpr (std::is_array_v<Part>) return std::extent_v<Part>;
  else return std::tuple_size_v<Part>;
}
// Builds a fixed-size list at compile time by copying the parts in argument order. Repeats are
// kept: kMeasValueUnitReread gets manu_output_lin_low_meas_pv once from kPvValueAndSettings inside
// kSensorTypeReread and again from kOutputSelectTypeReread.
template <class... Part>
constexpr auto concat(const Part&... parts) {
  // The size is the sum of the part lengths, so kModeReread holds 1 + 1 + 11 + 10 + 1 = 24 names.
  std::array<std::string_view, (lengthOf<Part>() + ...)> out{};
  std::size_t at = 0;
  // Writes each part at the running position at. It uses the same string-before-array test as
  // lengthOf, so a literal stays one name and at ends equal to the array size.
  auto put = [&](const auto& part) {
    if constexpr (std::is_convertible_v<decltype(part), std::string_view>) out[at++] = part;
    else
      for (std::string_view n : part) out[at++] = n;
  };
  (put(parts), ...);
  return out;
}

// The main measured value and the settings shown in its unit; the settings
// shown in the unit of the operation-mode measured value (the value apart).
constexpr std::string_view kPvValueAndSettings[] = {
    "manu_meas_value_pv", "manu_output_lin_low_meas_pv", "manu_output_lin_high_meas_pv", "manu_output_tab_val_meas_pv",
    "manu_relay_pv_switch_on", "manu_relay_pv_switch_off", "manu_relay_pv_alarm_threshold",
    "manu_relay_PID_nominal_value_pv", "manu_check_threshold_low_pv", "manu_check_threshold_high_pv",
    "manu_check_limit_value_pv",
};

// The ten settings that pair with those of kPvValueAndSettings. The measured value is left out
// here; the lists that use this one place manu_op_meas_value beside it.
constexpr std::string_view kTvSettings[] = {
    "manu_output_lin_low_meas_tv", "manu_output_lin_high_meas_tv", "manu_output_tab_val_meas_tv",
    "manu_relay_tv_switch_on", "manu_relay_tv_switch_off", "manu_relay_tv_alarm_threshold",
    "manu_relay_PID_nominal_value_tv", "manu_check_threshold_low_tv", "manu_check_threshold_high_tv",
    "manu_check_limit_value_tv",
};

// ---- refresh relations: variables re-read, then trigger variables ----

constexpr auto kModeReread =
    concat("meas_value_units_pv", "manu_op_meas_value", kPvValueAndSettings, kTvSettings, "manu_relay_select_relay");

// Each refresh relation is a pair of lists. buildRefresh puts the Reread list into the relation's
// refreshed items and the Triggers list into its trigger items.
constexpr std::string_view kModeTriggers[] = {"manu_mode"};

// Thirteen names. The list is reused whole as the head of kMeasValueUnitReread, so editing it also
// changes what a write to manu_meas_value_unit re-reads.
constexpr auto kSensorTypeReread = concat("manu_check_select", "manu_relay_select_relay", kPvValueAndSettings);

constexpr std::string_view kSensorTypeTriggers[] = {"manu_sensor_type"};

// The process entry and the offset re-read each other: a write to either one re-reads only the
// other.
constexpr std::string_view kTemperatureProcessEntryReread[] = {"manu_temperature_offset"};

constexpr std::string_view kTemperatureProcessEntryTriggers[] = {"manu_temperature_process_entry"};

constexpr std::string_view kTemperatureOffsetReread[] = {"manu_temperature_process_entry"};

constexpr std::string_view kTemperatureOffsetTriggers[] = {"manu_temperature_offset"};


// Sixteen names. Besides its own row, the list is copied into kOutputSelectOutputReread,
// kMeasValueUnitReread and kMainReread, so an edit here changes four relations.
constexpr std::string_view kOutputSelectTypeReread[] = {
    "manu_output_lin_current_range", "manu_output_lin_low_meas_pv", "manu_output_lin_low_meas_tv",
    "manu_output_lin_low_temp", "manu_output_lin_high_meas_pv", "manu_output_lin_high_meas_tv",
    "manu_output_lin_high_temp", "manu_output_sim_value", "manu_output_tab_option", "manu_output_tab_pair_count",
    "manu_output_tab_pair_select", "manu_output_tab_val_meas_pv", "manu_output_tab_val_meas_tv",
    "manu_output_tab_val_temp", "manu_output_tab_val_current", "manu_output_tab_status",
};

constexpr std::string_view kOutputSelectTypeTriggers[] = {"manu_output_select_type"};

// Another output: its type, then what a change of type re-reads.
constexpr auto kOutputSelectOutputReread = concat(kOutputSelectTypeTriggers, kOutputSelectTypeReread);

constexpr std::string_view kOutputSelectOutputTriggers[] = {"manu_output_select_output"};

// Another unit of the measured value: what a sensor type change re-reads, the
// measured value the output follows, and what a change of output type re-reads.
constexpr auto kMeasValueUnitReread =
    concat(kSensorTypeReread, "manu_output_select_meas_value", kOutputSelectTypeReread);

constexpr std::string_view kMeasValueUnitTriggers[] = {"manu_meas_value_unit"};

// Option and pair select re-read each other, like the two temperature relations; the pair count
// re-reads both the pair select and the table values.
constexpr std::string_view kOutputTabOptionReread[] = {
    "manu_output_tab_pair_select", "manu_output_tab_status",
};

constexpr std::string_view kOutputTabOptionTriggers[] = {"manu_output_tab_option"};

constexpr std::string_view kOutputTabPairCountReread[] = {
    "manu_output_tab_pair_select", "manu_output_tab_val_meas_pv", "manu_output_tab_val_meas_tv",
    "manu_output_tab_val_temp", "manu_output_tab_val_current", "manu_output_tab_status",
};

constexpr std::string_view kOutputTabPairCountTriggers[] = {"manu_output_tab_pair_count"};

constexpr std::string_view kOutputTabPairSelectReread[] = {
    "manu_output_tab_option", "manu_output_tab_val_meas_pv", "manu_output_tab_val_meas_tv", "manu_output_tab_val_temp",
    "manu_output_tab_val_current", "manu_output_tab_status",
};

constexpr std::string_view kOutputTabPairSelectTriggers[] = {"manu_output_tab_pair_select"};

constexpr std::string_view kOutputTabStatusReread[] = {"manu_output_tab_status"};

// Four triggers share one re-read: writing any of the table values re-reads only
// manu_output_tab_status. That status is not a trigger itself.
constexpr std::string_view kOutputTabStatusTriggers[] = {
    "manu_output_tab_val_meas_pv", "manu_output_tab_val_meas_tv", "manu_output_tab_val_temp",
    "manu_output_tab_val_current",
};

// Forty-one names. kRelaySelectRelayReread prefixes them with manu_relay_function, giving 42, and
// kMainReread appends them after its own list.
constexpr std::string_view kRelayFunctionReread[] = {
    "manu_relay_enabled", "manu_relay_pv_switch_on", "manu_relay_tv_switch_on", "manu_relay_temp_switch_on",
    "manu_relay_pv_switch_off", "manu_relay_tv_switch_off", "manu_relay_temp_switch_off", "manu_relay_switch_on_delay",
    "manu_relay_switch_off_delay", "manu_relay_pv_alarm_threshold", "manu_relay_tv_alarm_threshold",
    "manu_relay_temp_alarm_threshold", "manu_relay_min_max", "manu_relay_PID_nominal_value_pv",
    "manu_relay_PID_nominal_value_tv", "manu_relay_PID_Kp", "manu_relay_PID_Tn", "manu_relay_PID_Tv",
    "manu_relay_PID_charac", "manu_relay_PID_mode", "manu_relay_PID_pulse_period", "manu_relay_PID_pulse_freq",
    "manu_relay_PID_switch_on_min", "manu_relay_PID_basic_load", "manu_relay_timer_clean_time",
    "manu_relay_timer_pause_time", "manu_relay_timer_pause_time_min", "manu_relay_clean_start_pulse",
    "manu_relay_clean_start_time", "manu_relay_clean_time", "manu_relay_clean_after_time", "manu_relay_clean_cycles",
    "manu_relay_clean_time_pause", "manu_relay_clean_time_pause_min", "manu_relay_clean_economy",
    "manu_relay_3Pstep_nominal_value", "manu_relay_3Pstep_Kp", "manu_relay_3Pstep_Tn",
    "manu_relay_3Pstep_switch_on_min", "manu_relay_3Pstep_motor_time", "manu_relay_3Pstep_neutral_zone",
};

constexpr std::string_view kRelayFunctionTriggers[] = {"manu_relay_function"};

// Another relay: its function, then what a change of function re-reads.
constexpr auto kRelaySelectRelayReread = concat(kRelayFunctionTriggers, kRelayFunctionReread);

constexpr std::string_view kRelaySelectRelayTriggers[] = {"manu_relay_select_relay"};

// Six single-trigger relations follow, one for each switch-on or switch-off point of pv, tv and
// temp. Each re-reads manu_relay_min_max alone.
constexpr std::string_view kRelayPvSwitchOnReread[] = {"manu_relay_min_max"};

constexpr std::string_view kRelayPvSwitchOnTriggers[] = {"manu_relay_pv_switch_on"};

constexpr std::string_view kRelayPvSwitchOffReread[] = {"manu_relay_min_max"};

constexpr std::string_view kRelayPvSwitchOffTriggers[] = {"manu_relay_pv_switch_off"};

constexpr std::string_view kRelayTvSwitchOnReread[] = {"manu_relay_min_max"};

constexpr std::string_view kRelayTvSwitchOnTriggers[] = {"manu_relay_tv_switch_on"};

constexpr std::string_view kRelayTvSwitchOffReread[] = {"manu_relay_min_max"};

constexpr std::string_view kRelayTvSwitchOffTriggers[] = {"manu_relay_tv_switch_off"};

constexpr std::string_view kRelayTempSwitchOnReread[] = {"manu_relay_min_max"};

constexpr std::string_view kRelayTempSwitchOnTriggers[] = {"manu_relay_temp_switch_on"};

constexpr std::string_view kRelayTempSwitchOffReread[] = {"manu_relay_min_max"};

constexpr std::string_view kRelayTempSwitchOffTriggers[] = {"manu_relay_temp_switch_off"};

// The last name re-read here, manu_check_monitoring_enabled, is the trigger of the next relation.
constexpr std::string_view kCheckSelectReread[] = {
    "manu_check_threshold_enabled", "manu_check_error_delay", "manu_check_threshold_low_pv",
    "manu_check_threshold_low_tv", "manu_check_threshold_high_pv", "manu_check_threshold_high_tv",
    "manu_check_monitoring_enabled",
};

constexpr std::string_view kCheckSelectTriggers[] = {"manu_check_select"};

constexpr std::string_view kCheckMonitoringEnabledReread[] = {
    "manu_check_low_alarm_time_max", "manu_check_high_alarm_time_max", "manu_check_limit_value_pv",
    "manu_check_limit_value_tv",
};

constexpr std::string_view kCheckMonitoringEnabledTriggers[] = {"manu_check_monitoring_enabled"};

constexpr std::string_view kAlarmErrorCodeSelectReread[] = {
    "manu_alarm_error_state", "manu_alarm_contact_enabled", "manu_alarm_current_enabled", "manu_alarm_cleaning_trigger",
};

constexpr std::string_view kAlarmErrorCodeSelectTriggers[] = {"manu_alarm_error_code_select"};

// ---- unit relations: the variables shown in the unit ----

constexpr std::string_view kSensorUnitsDependents[] = {
    "meas_upper_sensor_limit", "meas_lower_sensor_limit", "meas_minimum_span",
};

// Each unit relation pairs one unit variable, the unit field of its row, with a dependents list.
// kPvValueAndSettings serves both as the dependents of meas_value_units_pv and as part of several
// re-read lists.
constexpr std::string_view kMeasValueUnitsSvDependents[] = {"manu_meas_value_sv"};

// Eleven names: manu_op_meas_value followed by the ten tv settings.
constexpr auto kOpMeasValueUnitsDependents = concat("manu_op_meas_value", kTvSettings);

constexpr std::string_view kManuAlarmDelayDependents[] = {
    "manu_alarm_delay", "manu_check_error_delay",
};

// ---- refresh_main ----

// refresh_main re-reads every device parameter once and then, a second time,
// the measured values in their units and the output and relay settings.
constexpr std::string_view kMainRereadOwn[] = {
    "physical_signaling_code", "device_type", "xmtr_specific_status_0", "xmtr_specific_status_1",
    "xmtr_specific_status_2", "xmtr_specific_status_3", "response_preambles", "burst_command_number",
    "burst_mode_select", "manu_meas_value_pv", "manu_meas_value_sv", "manu_meas_value_temperature",
    "manu_op_meas_value", "manu_meas_value_unit", "manu_control_stop", "manu_control_stop_switch_off_delay",
    "manu_control_stop_switch_on_delay", "manu_digital_input", "manu_damping_measure_value", "manu_ph_compensation",
    "manu_ph_compensation_manual", "manu_temperature_process_entry", "manu_temperature_offset",
    "manu_output_select_output", "manu_output_select_meas_value", "manu_output_select_type",
    "manu_output_lin_current_range", "manu_output_lin_low_meas_pv", "manu_output_lin_low_meas_tv",
    "manu_output_lin_low_temp", "manu_output_lin_high_meas_pv", "manu_output_lin_high_meas_tv",
    "manu_output_lin_high_temp", "manu_output_sim_value", "manu_output_tab_option", "manu_output_tab_pair_count",
    "manu_output_tab_pair_select", "manu_output_tab_val_meas_pv", "manu_output_tab_val_meas_tv",
    "manu_output_tab_val_temp", "manu_output_tab_val_current", "manu_output_tab_status", "manu_relay_select_relay",
    "manu_relay_function", "manu_relay_enabled", "manu_relay_pv_switch_on", "manu_relay_tv_switch_on",
    "manu_relay_temp_switch_on", "manu_relay_pv_switch_off", "manu_relay_tv_switch_off", "manu_relay_temp_switch_off",
    "manu_relay_switch_on_delay", "manu_relay_switch_off_delay", "manu_relay_pv_alarm_threshold",
    "manu_relay_tv_alarm_threshold", "manu_relay_temp_alarm_threshold", "manu_relay_min_max",
    "manu_relay_PID_nominal_value_pv", "manu_relay_PID_nominal_value_tv", "manu_relay_PID_Kp", "manu_relay_PID_Tn",
    "manu_relay_PID_Tv", "manu_relay_PID_charac", "manu_relay_PID_mode", "manu_relay_PID_pulse_period",
    "manu_relay_PID_pulse_freq", "manu_relay_PID_switch_on_min", "manu_relay_PID_basic_load",
    "manu_relay_timer_clean_time", "manu_relay_timer_pause_time", "manu_relay_timer_pause_time_min",
    "manu_relay_clean_start_pulse", "manu_relay_clean_start_time", "manu_relay_clean_time",
    "manu_relay_clean_after_time", "manu_relay_clean_cycles", "manu_relay_clean_time_pause",
    "manu_relay_clean_time_pause_min", "manu_relay_clean_economy", "manu_relay_3Pstep_nominal_value",
    "manu_relay_3Pstep_Kp", "manu_relay_3Pstep_Tn", "manu_relay_3Pstep_switch_on_min", "manu_relay_3Pstep_motor_time",
    "manu_relay_3Pstep_neutral_zone", "manu_current_control_stop", "manu_current_switch_off_delay",
    "manu_current_switch_on_delay", "manu_current_switch_off_value", "manu_current_switch_off_direction",
    "manu_current_PID_influence", "manu_current_k_influence", "manu_check_select", "manu_check_threshold_enabled",
    "manu_check_error_delay", "manu_check_threshold_low_pv", "manu_check_threshold_low_tv",
    "manu_check_threshold_high_pv", "manu_check_threshold_high_tv", "manu_check_monitoring_enabled",
    "manu_check_low_alarm_time_max", "manu_check_high_alarm_time_max", "manu_check_limit_value_pv",
    "manu_check_limit_value_tv", "phys_actual_error_code", "manu_alarm_contact_type", "manu_alarm_delay_unit",
    "manu_alarm_delay", "manu_alarm_error_code_select", "manu_alarm_error_state", "manu_alarm_contact_enabled",
    "manu_alarm_current_enabled", "manu_alarm_cleaning_trigger", "manu_hold_configuration", "manu_hold_time",
    "manu_s_version_enabled", "manu_cleaning_function_enabled", "phys_tag_desc", "phys_device_bus_address",
    "manu_SW_version", "manu_Serial_No", "manu_current_input_enabled", "manu_pH_enabled", "manu_contact_number",
    "manu_relay_number", "variable_array_main_index", "variable_array_index_pv", "variable_array_index_pv_1",
    "unit_manu_meas_value_unit", "variable_array_index_tv", "variable_array_index_tv_1", "unit_op_meas_value_units",
    "variable_array_index_2_lin", "variable_array_index_2_sim", "variable_array_index_2_tab",
    "variable_array_index_4_pvtemp", "variable_array_index_4_PID", "variable_array_index_4_timer",
    "variable_array_index_4_clean", "variable_array_index_4_3Pstep", "unit_manu_alarm_delay", "unit_none", "unit_deg",
    "unit_mA", "unit_sec", "unit_min", "unit_percent", "unit_mgl", "unit_pH", "op_meas_value_units",
    "meas_value_units_pv", "meas_value_units_sv", "meas_analog_value", "meas_percent_range", "meas_sensor_units",
    "meas_upper_sensor_limit", "meas_lower_sensor_limit", "meas_minimum_span", "meas_sensor_serial_number",
    "meas_alarm_select", "meas_transfer_function", "meas_upper_range_value", "meas_lower_range_value",
    "meas_damping_value",
};

// Four triggers. manu_mode and manu_sensor_type also trigger their own narrower rows, so a write
// to either of them appears in two relations.
constexpr std::string_view kMainTriggers[] = {
    "manu_alarm_enable_code", "manu_mode", "manu_sensor_type", "manu_reset_device",
};

// The shared lists come after the own list. As a result, names such as manu_meas_value_pv and the
// output and relay settings appear twice, first in the own order and then in the shared order.
constexpr auto kMainReread = concat(kMainRereadOwn, kPvValueAndSettings, kTvSettings,
                                    kOutputSelectTypeReread, kRelayFunctionReread);
// The shared lists add 11 + 10 + 16 + 41 = 78 names, so this holds only while kMainRereadOwn has
// 164. Adding or removing a name in any of these five lists means changing this number.
static_assert(kMainReread.size() == 242);

// Rows in registration order; a row's position is the master index that name, kind and the
// builders take. Refresh rows fill reread and triggers, unit rows fill unit and dependents.
// units_manu_alarm_delay sits among the refresh rows, so the two kinds are not grouped by index.
constexpr auto kRows = std::to_array<RelationDef>({
    {.name = "units_sensor_units", .kind = host::kUnitRelation,
     .unit = "meas_sensor_units", .dependents = kSensorUnitsDependents},
    {.name = "units_meas_value_units_pv", .kind = host::kUnitRelation,
     .unit = "meas_value_units_pv", .dependents = kPvValueAndSettings},
    {.name = "units_meas_value_units_sv", .kind = host::kUnitRelation,
     .unit = "meas_value_units_sv", .dependents = kMeasValueUnitsSvDependents},
    {.name = "units_op_meas_value_units", .kind = host::kUnitRelation,
     .unit = "op_meas_value_units", .dependents = kOpMeasValueUnitsDependents},
    {.name = "refresh_manu_mode", .kind = host::kRefreshRelation,
     .reread = kModeReread, .triggers = kModeTriggers},
    {.name = "refresh_manu_sensor_type", .kind = host::kRefreshRelation,
     .reread = kSensorTypeReread, .triggers = kSensorTypeTriggers},
    {.name = "refresh_manu_meas_value_unit", .kind = host::kRefreshRelation,
     .reread = kMeasValueUnitReread, .triggers = kMeasValueUnitTriggers},
    {.name = "refresh_manu_temperature_process_entry", .kind = host::kRefreshRelation,
     .reread = kTemperatureProcessEntryReread, .triggers = kTemperatureProcessEntryTriggers},
    {.name = "refresh_manu_temperature_offset", .kind = host::kRefreshRelation,
     .reread = kTemperatureOffsetReread, .triggers = kTemperatureOffsetTriggers},
    {.name = "refresh_manu_output_select_output", .kind = host::kRefreshRelation,
     .reread = kOutputSelectOutputReread, .triggers = kOutputSelectOutputTriggers},
    {.name = "refresh_manu_output_select_type", .kind = host::kRefreshRelation,
     .reread = kOutputSelectTypeReread, .triggers = kOutputSelectTypeTriggers},
    {.name = "refresh_manu_output_tab_option", .kind = host::kRefreshRelation,
     .reread = kOutputTabOptionReread, .triggers = kOutputTabOptionTriggers},
    {.name = "refresh_manu_output_tab_pair_count", .kind = host::kRefreshRelation,
     .reread = kOutputTabPairCountReread, .triggers = kOutputTabPairCountTriggers},
    {.name = "refresh_manu_output_tab_pair_select", .kind = host::kRefreshRelation,
     .reread = kOutputTabPairSelectReread, .triggers = kOutputTabPairSelectTriggers},
    {.name = "refresh_manu_output_tab_status", .kind = host::kRefreshRelation,
     .reread = kOutputTabStatusReread, .triggers = kOutputTabStatusTriggers},
    {.name = "refresh_manu_relay_select_relay", .kind = host::kRefreshRelation,
     .reread = kRelaySelectRelayReread, .triggers = kRelaySelectRelayTriggers},
    {.name = "refresh_manu_relay_function", .kind = host::kRefreshRelation,
     .reread = kRelayFunctionReread, .triggers = kRelayFunctionTriggers},
    {.name = "refresh_manu_relay_pv_switch_on", .kind = host::kRefreshRelation,
     .reread = kRelayPvSwitchOnReread, .triggers = kRelayPvSwitchOnTriggers},
    {.name = "refresh_manu_relay_pv_switch_off", .kind = host::kRefreshRelation,
     .reread = kRelayPvSwitchOffReread, .triggers = kRelayPvSwitchOffTriggers},
    {.name = "refresh_manu_relay_tv_switch_on", .kind = host::kRefreshRelation,
     .reread = kRelayTvSwitchOnReread, .triggers = kRelayTvSwitchOnTriggers},
    {.name = "refresh_manu_relay_tv_switch_off", .kind = host::kRefreshRelation,
     .reread = kRelayTvSwitchOffReread, .triggers = kRelayTvSwitchOffTriggers},
    {.name = "refresh_manu_relay_temp_switch_on", .kind = host::kRefreshRelation,
     .reread = kRelayTempSwitchOnReread, .triggers = kRelayTempSwitchOnTriggers},
    {.name = "refresh_manu_relay_temp_switch_off", .kind = host::kRefreshRelation,
     .reread = kRelayTempSwitchOffReread, .triggers = kRelayTempSwitchOffTriggers},
    {.name = "refresh_manu_check_select", .kind = host::kRefreshRelation,
     .reread = kCheckSelectReread, .triggers = kCheckSelectTriggers},
    {.name = "refresh_manu_check_monitoring_enabled", .kind = host::kRefreshRelation,
     .reread = kCheckMonitoringEnabledReread, .triggers = kCheckMonitoringEnabledTriggers},
    {.name = "units_manu_alarm_delay", .kind = host::kUnitRelation,
     .unit = "manu_alarm_delay_unit", .dependents = kManuAlarmDelayDependents},
    {.name = "refresh_manu_alarm_error_code_select", .kind = host::kRefreshRelation,
     .reread = kAlarmErrorCodeSelectReread, .triggers = kAlarmErrorCodeSelectTriggers},
    {.name = "refresh_main", .kind = host::kRefreshRelation,
     .reread = kMainReread, .triggers = kMainTriggers},
});
// The table has 28 rows, 23 refresh and 5 unit, so the build succeeds only while kCount is 28.
static_assert(kRows.size() == kCount, "one row per item of the family");

// Collects the names of kind k in row order. N is the count countOfKind gives for k, so each
// matching row has a slot.
template <std::size_t N>
constexpr std::array<std::string_view, N> namesOfKind(std::int32_t k) {
  std::array<std::string_view, N> out{};
  std::size_t n = 0;
  for (const auto& r : kRows)
    if (r.kind == k) out[n++] = r.name;
  return out;
}

// Counts the rows of kind k by adding the comparison, which is 1 for each match; this table gives
// 23 refresh rows and 5 unit rows.
constexpr std::size_t countOfKind(std::int32_t k) {
  std::size_t n = 0;
  for (const auto& r : kRows) n += r.kind == k;
  return n;
}

// Every name a relation carries is a variable of the description, and each
// kind fills only its own fields.
constexpr bool wellFormed(const RelationDef& r) {
  // A refresh row needs at least one re-read name and one trigger name, and must leave the unit
  // fields empty.
  if (r.kind == host::kRefreshRelation)
    return !r.reread.empty() && !r.triggers.empty() && r.unit.empty() && r.dependents.empty() &&
           variables::allVariables(r.reread) && variables::allVariables(r.triggers);
  // Any row that is not of the refresh kind is checked as a unit row: both refresh lists empty, a
  // unit that is a variable, and at least one dependent, each of them a variable.
  return r.reread.empty() && r.triggers.empty() && variables::isVariable(r.unit) && !r.dependents.empty() &&
         variables::allVariables(r.dependents);
}
// Evaluated at compile time, so a row that fails wellFormed stops the build instead of reaching
// the host.
static_assert(std::all_of(kRows.begin(), kRows.end(), wellFormed));

constexpr std::size_t kRefreshCount = countOfKind(host::kRefreshRelation);
constexpr std::size_t kUnitCount = countOfKind(host::kUnitRelation);
// kAll covers every row name. kRefresh and kUnit hold only the names of one kind and serve here as
// membership tests.
constexpr kit::ExactMap<kCount> kAll(kit::namesOf(kRows));
constexpr kit::ExactMap<kRefreshCount> kRefresh(namesOfKind<kRefreshCount>(host::kRefreshRelation));
constexpr kit::ExactMap<kUnitCount> kUnit(namesOfKind<kUnitCount>(host::kUnitRelation));
static_assert(kAll.unique(), "names are unique");

// The kind map only decides whether the name belongs to that kind. The index returned comes from
// kAll, which is built from every row name, so it is the one that name, kind and the builders use.
// A miss in the kind map gives nullopt without looking in kAll.
std::optional<std::size_t> inMaster(std::optional<std::size_t> found, std::string_view n) {
  return found ? kAll.find(n) : std::nullopt;
}

// Appends a reference (name, variable) per name, in order, repeats included.
void addVariables(const kit::Request& rq, const host::Ptr<host::ReferenceList>& list, Names names) {
  // Names may repeat, as they do in kMainReread, and each occurrence gets its own Add call with a
  // reference of kind kVariable.
  for (auto n : names) list->Add(rq.ref(n, host::kVariable));
}

}  // namespace

// Accessors by master index. The index must be below kRows.size(), as returned by findRefresh or
// findUnit; it is not range-checked.
std::span<const RelationDef> rows() { return kRows; }
std::string_view name(std::size_t index) { return kRows[index].name; }
std::int32_t kind(std::size_t index) { return kRows[index].kind; }
// Both return a master index, or nullopt when the name is not a row of that kind. For example,
// passing units_sensor_units to findRefresh finds nothing.
std::optional<std::size_t> findRefresh(std::string_view n) { return inMaster(kRefresh.find(n), n); }
std::optional<std::size_t> findUnit(std::string_view n) { return inMaster(kUnit.find(n), n); }

// Gives obj fresh lists and fills them from the row: refreshed items from reread, trigger items
// from triggers. index should come from findRefresh; a unit row would leave both lists empty.
void buildRefresh(const kit::Request& rq, std::size_t index, const host::Ptr<host::RefreshRelation>& obj) {
  const auto& row = kRows[index];
  // Each new list is set before it is read back through the getter, because names are added to the
  // list that obj holds.
  obj->SetRefreshedItems(rq.factory().NewReferenceList());
  addVariables(rq, obj->RefreshedItems(), row.reread);
  obj->SetTriggerItems(rq.factory().NewReferenceList());
  addVariables(rq, obj->TriggerItems(), row.triggers);
}

// Sets the unit variable reference, then a fresh dependents list filled in row order. index should
// come from findUnit, since a refresh row has an empty unit and no dependents.
void buildUnit(const kit::Request& rq, std::size_t index, const host::Ptr<host::UnitRelation>& obj) {
  const auto& row = kRows[index];
  obj->SetUnitVariable(rq.ref(row.unit, host::kVariable));
  obj->SetDependents(rq.factory().NewReferenceList());
  addVariables(rq, obj->Dependents(), row.dependents);
}

}  // namespace qxr::containers::relations
