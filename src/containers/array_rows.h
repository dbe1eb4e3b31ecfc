// The rows of the item arrays: the parameter-number maps of the
// parameter-access commands (a variable array and, where the unit is not
// fixed, a unit array with the same indices), the variables that move the
// loop current, and the dynamic variables, in registration order. The
// methods that write one parameter look their parameter numbers up here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "containers/rows.h"
#include "host/model.h"
#include "text/localized.h"

namespace qxr::containers::arrays {

// One parameter number: the variable it addresses and, where the variable
// array has a unit array, the unit variable at the same index.
struct ParameterDef {
  // The parameter number, which becomes the element index in the variable array and, through
  // unitsOf, at the same index in its unit array. Numbers must rise strictly within one table,
  // because arrays.cpp checks at compile time that each array's indices ascend with no repeats.
  // Gaps are allowed: kMainParameters jumps from 9 to 16.
  std::int32_t number;
  // A variable of the description, which the compile-time check in arrays.cpp confirms for every
  // element of a variable array.
  std::string_view variable;
  // Only the tables passed to unitsOf in this file need this set. The kPv, kPv1, kTv and kTv1
  // tables leave it at its default and get no unit array in kRows.
  std::string_view unit{};
};

// The general parameters.
inline constexpr ParameterDef kMainParameters[] = {
    {.number = 0, .variable = "manu_meas_value_pv", .unit = "meas_value_units_pv"},
    {.number = 1, .variable = "manu_meas_value_temperature", .unit = "unit_deg"},
    {.number = 2, .variable = "manu_op_meas_value", .unit = "op_meas_value_units"},
    {.number = 3, .variable = "manu_sensor_type", .unit = "unit_none"},
    {.number = 4, .variable = "manu_meas_value_unit", .unit = "unit_none"},
    {.number = 5, .variable = "manu_control_stop", .unit = "unit_none"},
    {.number = 6, .variable = "manu_control_stop_switch_off_delay", .unit = "unit_sec"},
    {.number = 7, .variable = "manu_control_stop_switch_on_delay", .unit = "unit_sec"},
    {.number = 8, .variable = "manu_digital_input", .unit = "unit_none"},
    {.number = 9, .variable = "manu_damping_measure_value", .unit = "unit_none"},
    {.number = 16, .variable = "manu_mode", .unit = "unit_none"},
    {.number = 17, .variable = "manu_ph_compensation", .unit = "unit_none"},
    {.number = 18, .variable = "manu_ph_compensation_manual", .unit = "unit_pH"},
    {.number = 24, .variable = "manu_temperature_process_entry", .unit = "unit_deg"},
    {.number = 25, .variable = "manu_temperature_offset", .unit = "unit_deg"},
    {.number = 32, .variable = "manu_output_select_output", .unit = "unit_none"},
    {.number = 33, .variable = "manu_output_select_meas_value", .unit = "unit_none"},
    {.number = 34, .variable = "manu_output_select_type", .unit = "unit_none"},
    {.number = 48, .variable = "manu_relay_select_relay", .unit = "unit_none"},
    {.number = 49, .variable = "manu_relay_function", .unit = "unit_none"},
    {.number = 50, .variable = "manu_relay_enabled", .unit = "unit_none"},
    {.number = 80, .variable = "manu_current_control_stop", .unit = "unit_none"},
    {.number = 81, .variable = "manu_current_switch_off_delay", .unit = "unit_sec"},
    {.number = 82, .variable = "manu_current_switch_on_delay", .unit = "unit_sec"},
    {.number = 83, .variable = "manu_current_switch_off_value", .unit = "unit_percent"},
    {.number = 84, .variable = "manu_current_switch_off_direction", .unit = "unit_none"},
    {.number = 85, .variable = "manu_current_PID_influence", .unit = "unit_none"},
    {.number = 86, .variable = "manu_current_k_influence", .unit = "unit_percent"},
    {.number = 112, .variable = "manu_check_select", .unit = "unit_none"},
    {.number = 113, .variable = "manu_check_threshold_enabled", .unit = "unit_none"},
    {.number = 114, .variable = "manu_check_error_delay", .unit = "unit_manu_alarm_delay"},
    {.number = 117, .variable = "manu_check_monitoring_enabled", .unit = "unit_none"},
    {.number = 118, .variable = "manu_check_low_alarm_time_max", .unit = "unit_min"},
    {.number = 119, .variable = "manu_check_high_alarm_time_max", .unit = "unit_min"},
    {.number = 128, .variable = "phys_actual_error_code", .unit = "unit_none"},
    {.number = 129, .variable = "manu_alarm_contact_type", .unit = "unit_none"},
    {.number = 130, .variable = "manu_alarm_delay_unit", .unit = "unit_none"},
    {.number = 131, .variable = "manu_alarm_delay", .unit = "unit_manu_alarm_delay"},
    {.number = 132, .variable = "manu_alarm_error_code_select", .unit = "unit_none"},
    {.number = 133, .variable = "manu_alarm_error_state", .unit = "unit_none"},
    {.number = 134, .variable = "manu_alarm_contact_enabled", .unit = "unit_none"},
    {.number = 135, .variable = "manu_alarm_current_enabled", .unit = "unit_none"},
    {.number = 136, .variable = "manu_alarm_cleaning_trigger", .unit = "unit_none"},
    {.number = 137, .variable = "manu_alarm_enable_code", .unit = "unit_none"},
    {.number = 144, .variable = "manu_hold_configuration", .unit = "unit_none"},
    {.number = 145, .variable = "manu_hold_time", .unit = "unit_sec"},
    {.number = 146, .variable = "manu_s_version_enabled", .unit = "unit_none"},
    {.number = 147, .variable = "manu_cleaning_function_enabled", .unit = "unit_none"},
    {.number = 148, .variable = "manu_reset_device", .unit = "unit_none"},
    {.number = 160, .variable = "phys_tag_desc", .unit = "unit_none"},
    {.number = 161, .variable = "phys_device_bus_address", .unit = "unit_none"},
    {.number = 162, .variable = "manu_SW_version", .unit = "unit_none"},
    {.number = 163, .variable = "manu_Serial_No", .unit = "unit_none"},
    {.number = 166, .variable = "manu_current_input_enabled", .unit = "unit_none"},
    {.number = 167, .variable = "manu_pH_enabled", .unit = "unit_none"},
    {.number = 168, .variable = "manu_contact_number", .unit = "unit_none"},
    {.number = 169, .variable = "manu_relay_number", .unit = "unit_none"},
};

// The settings in the unit of the main measured value and, apart, the PID
// nominal value of that unit; the unit is a fixed unit variable.
inline constexpr ParameterDef kPvParameters[] = {
    {.number = 36, .variable = "manu_output_lin_low_meas_pv"},
    {.number = 37, .variable = "manu_output_lin_high_meas_pv"},
    {.number = 38, .variable = "manu_output_tab_val_meas_pv"},
    {.number = 64, .variable = "manu_relay_pv_switch_on"},
    {.number = 65, .variable = "manu_relay_pv_switch_off"},
    {.number = 68, .variable = "manu_relay_pv_alarm_threshold"},
    {.number = 115, .variable = "manu_check_threshold_low_pv"},
    {.number = 116, .variable = "manu_check_threshold_high_pv"},
    {.number = 120, .variable = "manu_check_limit_value_pv"},
};

// Parameter 64 is also manu_relay_pv_switch_on in kPvParameters. One array may hold each index
// only once, so the PID nominal value under the same number gets its own array,
// variable_array_pv_1.
inline constexpr ParameterDef kPv1Parameters[] = {
    {.number = 64, .variable = "manu_relay_PID_nominal_value_pv"},
};

// The same in the unit of the operation-mode measured value (pH or mV).
inline constexpr ParameterDef kTvParameters[] = {
    {.number = 2, .variable = "manu_op_meas_value"},
    {.number = 36, .variable = "manu_output_lin_low_meas_tv"},
    {.number = 37, .variable = "manu_output_lin_high_meas_tv"},
    {.number = 38, .variable = "manu_output_tab_val_meas_tv"},
    {.number = 64, .variable = "manu_relay_tv_switch_on"},
    {.number = 65, .variable = "manu_relay_tv_switch_off"},
    {.number = 68, .variable = "manu_relay_tv_alarm_threshold"},
    {.number = 115, .variable = "manu_check_threshold_low_tv"},
    {.number = 116, .variable = "manu_check_threshold_high_tv"},
    {.number = 120, .variable = "manu_check_limit_value_tv"},
};

// Parameter 64 here repeats the number of manu_relay_tv_switch_on, for the same reason as
// kPv1Parameters, so this entry becomes variable_array_tv_1.
inline constexpr ParameterDef kTv1Parameters[] = {
    {.number = 64, .variable = "manu_relay_PID_nominal_value_tv"},
};

// The settings of the output function in use: linear, simulated, table.
inline constexpr ParameterDef kOutputLinParameters[] = {
    {.number = 35, .variable = "manu_output_lin_current_range", .unit = "unit_none"},
    {.number = 36, .variable = "manu_output_lin_low_temp", .unit = "unit_deg"},
    {.number = 37, .variable = "manu_output_lin_high_temp", .unit = "unit_deg"},
};

// Number 35 is also used by the linear and table settings. Each table has its own arrays, so the
// repeated numbers do not clash.
inline constexpr ParameterDef kOutputSimParameters[] = {
    {.number = 35, .variable = "manu_output_sim_value", .unit = "unit_mA"},
};

// Six consecutive numbers, 35 to 40, each with a unit variable, so this table yields both a
// variable array and a unit array of six elements.
inline constexpr ParameterDef kOutputTabParameters[] = {
    {.number = 35, .variable = "manu_output_tab_option", .unit = "unit_none"},
    {.number = 36, .variable = "manu_output_tab_pair_count", .unit = "unit_none"},
    {.number = 37, .variable = "manu_output_tab_pair_select", .unit = "unit_none"},
    {.number = 38, .variable = "manu_output_tab_val_temp", .unit = "unit_deg"},
    {.number = 39, .variable = "manu_output_tab_val_current", .unit = "unit_mA"},
    {.number = 40, .variable = "manu_output_tab_status", .unit = "unit_none"},
};

// The settings of the relay function in use: limit contacts with their
// temperature switch points, PID controller, timer, cleaning, three-point
// step controller.
inline constexpr ParameterDef kRelayPvTempParameters[] = {
    {.number = 64, .variable = "manu_relay_temp_switch_on", .unit = "unit_deg"},
    {.number = 65, .variable = "manu_relay_temp_switch_off", .unit = "unit_deg"},
    {.number = 66, .variable = "manu_relay_switch_on_delay", .unit = "unit_sec"},
    {.number = 67, .variable = "manu_relay_switch_off_delay", .unit = "unit_sec"},
    {.number = 68, .variable = "manu_relay_temp_alarm_threshold", .unit = "unit_deg"},
    {.number = 69, .variable = "manu_relay_min_max", .unit = "unit_none"},
};

// This table starts at 65. The PID entry numbered 64, its nominal value, is kept in kPv1Parameters
// and kTv1Parameters, which carry no unit field.
inline constexpr ParameterDef kRelayPidParameters[] = {
    {.number = 65, .variable = "manu_relay_PID_Kp", .unit = "unit_none"},
    {.number = 66, .variable = "manu_relay_PID_Tn", .unit = "unit_min"},
    {.number = 67, .variable = "manu_relay_PID_Tv", .unit = "unit_min"},
    {.number = 68, .variable = "manu_relay_PID_charac", .unit = "unit_none"},
    {.number = 69, .variable = "manu_relay_PID_mode", .unit = "unit_none"},
    {.number = 70, .variable = "manu_relay_PID_pulse_period", .unit = "unit_sec"},
    {.number = 71, .variable = "manu_relay_PID_pulse_freq", .unit = "unit_none"},
    {.number = 72, .variable = "manu_relay_PID_switch_on_min", .unit = "unit_sec"},
    {.number = 73, .variable = "manu_relay_PID_basic_load", .unit = "unit_percent"},
};

// Numbers 64 to 66, the same range that the other relay-function tables start from. The tables are
// told apart by array name, not by number.
inline constexpr ParameterDef kRelayTimerParameters[] = {
    {.number = 64, .variable = "manu_relay_timer_clean_time", .unit = "unit_sec"},
    {.number = 65, .variable = "manu_relay_timer_pause_time", .unit = "unit_min"},
    {.number = 66, .variable = "manu_relay_timer_pause_time_min", .unit = "unit_min"},
};

// Eight parameters, 64 to 71, the longest relay-function table.
inline constexpr ParameterDef kRelayCleanParameters[] = {
    {.number = 64, .variable = "manu_relay_clean_start_pulse", .unit = "unit_none"},
    {.number = 65, .variable = "manu_relay_clean_start_time", .unit = "unit_sec"},
    {.number = 66, .variable = "manu_relay_clean_time", .unit = "unit_sec"},
    {.number = 67, .variable = "manu_relay_clean_after_time", .unit = "unit_sec"},
    {.number = 68, .variable = "manu_relay_clean_cycles", .unit = "unit_none"},
    {.number = 69, .variable = "manu_relay_clean_time_pause", .unit = "unit_min"},
    {.number = 70, .variable = "manu_relay_clean_time_pause_min", .unit = "unit_min"},
    {.number = 71, .variable = "manu_relay_clean_economy", .unit = "unit_none"},
};

// The nominal value at 64 takes meas_value_units_pv, the unit variable of the main measured
// value's members, as its unit. The PID nominal value instead sits in the separate pv_1/tv_1
// arrays.
inline constexpr ParameterDef kRelay3PStepParameters[] = {
    {.number = 64, .variable = "manu_relay_3Pstep_nominal_value", .unit = "meas_value_units_pv"},
    {.number = 65, .variable = "manu_relay_3Pstep_Kp", .unit = "unit_none"},
    {.number = 66, .variable = "manu_relay_3Pstep_Tn", .unit = "unit_min"},
    {.number = 67, .variable = "manu_relay_3Pstep_switch_on_min", .unit = "unit_sec"},
    {.number = 68, .variable = "manu_relay_3Pstep_motor_time", .unit = "unit_sec"},
    {.number = 69, .variable = "manu_relay_3Pstep_neutral_zone", .unit = "unit_percent"},
};

// The variables whose change moves the loop current.
inline constexpr ElementDef kLoopWarningVariables[] = {
    {.index = 0, .item = "meas_upper_range_value"},
    {.index = 1, .item = "meas_lower_range_value"},
    {.index = 2, .item = "meas_damping_value"},
    {.index = 3, .item = "manu_output_select_type"},
    {.index = 4, .item = "manu_output_lin_current_range"},
    {.index = 5, .item = "manu_output_lin_low_meas_pv"},
    {.index = 6, .item = "manu_output_lin_low_meas_tv"},
    {.index = 7, .item = "manu_output_lin_low_temp"},
    {.index = 8, .item = "manu_output_lin_high_meas_pv"},
    {.index = 9, .item = "manu_output_lin_high_meas_tv"},
    {.index = 10, .item = "manu_output_lin_high_temp"},
    {.index = 11, .item = "manu_output_sim_value"},
};

// The element lists of a variable array and of its unit array, drawn from the
// same parameter rows so that both always have the same indices.
template <std::size_t N>
constexpr std::array<ElementDef, N> variablesOf(const ParameterDef (&parameters)[N]) {
  // The array is value-initialised so that every element is set during constant evaluation. Each
  // element then takes its index from number and its item from variable, and leaves its other
  // ElementDef fields at their defaults. For kRelayTimerParameters this gives {64,
  // manu_relay_timer_clean_time}, {65, manu_relay_timer_pause_time} and {66,
  // manu_relay_timer_pause_time_min}.
  std::array<ElementDef, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = {.index = parameters[i].number, .item = parameters[i].variable};
  return out;
}
// Mirrors variablesOf but takes unit as the item. Both lists are built from the same table, so
// element i of a unit array always has the index of element i of its variable array.
template <std::size_t N>
constexpr std::array<ElementDef, N> unitsOf(const ParameterDef (&parameters)[N]) {
  // Each unit element copies number as its index. For kOutputSimParameters this gives {35,
  // unit_mA}, which pairs with {35, manu_output_sim_value} in the variable array.
  std::array<ElementDef, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = {.index = parameters[i].number, .item = parameters[i].unit};
  return out;
}

// Has 57 elements: ten for 0-9, and 47 spread over the blocks from 16 to 169. arrays.cpp asserts
// this count. It also asserts that all variable_array_ rows total 120:
// 57+9+1+10+1+3+1+6+6+9+3+8+6.
inline constexpr auto kVariableArrayMain = variablesOf(kMainParameters);
inline constexpr auto kUnitArrayMain = unitsOf(kMainParameters);
// The pv, pv_1, tv and tv_1 variable arrays have no unit arrays, because their tables name no
// unit.
inline constexpr auto kVariableArrayPv = variablesOf(kPvParameters);
inline constexpr auto kVariableArrayPv1 = variablesOf(kPv1Parameters);
inline constexpr auto kVariableArrayTv = variablesOf(kTvParameters);
inline constexpr auto kVariableArrayTv1 = variablesOf(kTv1Parameters);
// From here on, each variable array is followed by its unit array, both drawn from one table.
inline constexpr auto kVariableArrayOutputLin = variablesOf(kOutputLinParameters);
inline constexpr auto kUnitArrayOutputLin = unitsOf(kOutputLinParameters);
inline constexpr auto kVariableArrayOutputSim = variablesOf(kOutputSimParameters);
inline constexpr auto kUnitArrayOutputSim = unitsOf(kOutputSimParameters);
inline constexpr auto kVariableArrayOutputTab = variablesOf(kOutputTabParameters);
inline constexpr auto kUnitArrayOutputTab = unitsOf(kOutputTabParameters);
inline constexpr auto kVariableArrayRelayPvTemp = variablesOf(kRelayPvTempParameters);
inline constexpr auto kUnitArrayRelayPvTemp = unitsOf(kRelayPvTempParameters);
inline constexpr auto kVariableArrayRelayPid = variablesOf(kRelayPidParameters);
inline constexpr auto kUnitArrayRelayPid = unitsOf(kRelayPidParameters);
inline constexpr auto kVariableArrayRelayTimer = variablesOf(kRelayTimerParameters);
inline constexpr auto kUnitArrayRelayTimer = unitsOf(kRelayTimerParameters);
inline constexpr auto kVariableArrayRelayClean = variablesOf(kRelayCleanParameters);
inline constexpr auto kUnitArrayRelayClean = unitsOf(kRelayCleanParameters);
inline constexpr auto kVariableArrayRelay3PStep = variablesOf(kRelay3PStepParameters);
inline constexpr auto kUnitArrayRelay3PStep = unitsOf(kRelay3PStepParameters);

// ---- dynamic variables ----

inline constexpr text::LocalizedText kDynamicVariablesHelp =
    "Dynamic Variable- Digital measurement that changes with respect to time without user intervention."
    "|fr|Variable dynamique- Mesure numérique qui varie dans le temps sans intervention de l'utilisateur."
    "|de|Dynamische Variable- Digitaler Meßwert, der sich ohne Eingriff des Benutzers mit der Zeit ändert."
    "|kt|dainamikku hennsuu- yu-zano sousanasini zikanntotomoni hennkasuru dezitaru sokuteiti.";

// Indices start at 1. The two items name meas_var_pv and meas_var_sv, which are rows of the
// collections table, not variables. This row is marked host::kCollection in kRows, so the
// isVariable check in arrays.cpp is skipped for it.
inline constexpr ElementDef kDynamicVariables[] = {
    {.index = 1,
     .item = "meas_var_pv",
     .description = "PV|fr|VP|de|PV|kt|.b.PV.e.",
     .help = "Primary Variable- Digital representation that tracks the Analog Output(if it exists) Number 1, under "
             "normal operating modes."
             "|fr|Variable primaire- Représentation numérique qui suit la sortie analogique numéro 1 (si elle "
             "existe), en mode de fonctionnement normal."
             "|de|Primärvariable- Digitale Darstellung, die im Normalbetrieb dem Analogausgang Nummer 1 (falls "
             "vorhanden) folgt."
             "|kt|.b.PV.e.- tuujouno unntennmo-dode anarogu syutuyoku 1 (arubaai) ni tuizuisuru dezitaru hyougenn."},
    {.index = 2,
     .item = "meas_var_sv",
     .description = "SV|fr|SV|de|SV|kt|.b.SV.e.",
     .help = "Secondary Variable- Digital representation that tracks the Analog Output(if it exists) Number 2, under "
             "normal operating modes."
             "|fr|Variable secondaire- Représentation numérique qui suit la sortie analogique numéro 2 (si elle "
             "existe), en mode de fonctionnement normal."
             "|de|Sekundärvariable- Digitale Darstellung, die im Normalbetrieb dem Analogausgang Nummer 2 (falls "
             "vorhanden) folgt."
             "|kt|.b.SV.e.- tuujouno unntennmo-dode anarogu syutuyoku 2 (arubaai) ni tuizuisuru dezitaru hyougenn."},
};

// The position of a row here is the index that name, find and build use, so reordering rows
// changes those indices. arrays.cpp requires the count to equal kCount and the names to be unique.
// It also counts only rows whose names start with variable_array_ toward the 120 parameter pairs,
// so renaming a row can break that assertion.
inline constexpr auto kRows = std::to_array<ArrayDef>({
    {.name = "variable_array_main", .elements = kVariableArrayMain},
    {.name = "unit_array_main", .elements = kUnitArrayMain},
    {.name = "variable_array_pv", .elements = kVariableArrayPv},
    {.name = "variable_array_pv_1", .elements = kVariableArrayPv1},
    {.name = "variable_array_tv", .elements = kVariableArrayTv},
    {.name = "variable_array_tv_1", .elements = kVariableArrayTv1},
    {.name = "variable_array_2_lin", .elements = kVariableArrayOutputLin},
    {.name = "unit_array_2_lin", .elements = kUnitArrayOutputLin},
    {.name = "variable_array_2_sim", .elements = kVariableArrayOutputSim},
    {.name = "unit_array_2_sim", .elements = kUnitArrayOutputSim},
    {.name = "variable_array_2_tab", .elements = kVariableArrayOutputTab},
    {.name = "unit_array_2_tab", .elements = kUnitArrayOutputTab},
    {.name = "variable_array_4_pvtemp", .elements = kVariableArrayRelayPvTemp},
    {.name = "unit_array_4_pvtemp", .elements = kUnitArrayRelayPvTemp},
    {.name = "variable_array_4_PID", .elements = kVariableArrayRelayPid},
    {.name = "unit_array_4_PID", .elements = kUnitArrayRelayPid},
    {.name = "variable_array_4_timer", .elements = kVariableArrayRelayTimer},
    {.name = "unit_array_4_timer", .elements = kUnitArrayRelayTimer},
    {.name = "variable_array_4_clean", .elements = kVariableArrayRelayClean},
    {.name = "unit_array_4_clean", .elements = kUnitArrayRelayClean},
    {.name = "variable_array_4_3Pstep", .elements = kVariableArrayRelay3PStep},
    {.name = "unit_array_4_3Pstep", .elements = kUnitArrayRelay3PStep},
    {.name = "loop_warning_variables", .elements = kLoopWarningVariables},
    {.name = "dynamic_variables",
     .elements = kDynamicVariables,
     .elementKind = host::kCollection,
     .help = kDynamicVariablesHelp},
});
// The item at `index` of the array `array`; "" where the array has no such
// element.
constexpr std::string_view elementAt(std::string_view array, std::int32_t index) {
  // A linear scan that first finds the row whose name matches, then the element with this index.
  // Example: elementAt("variable_array_main", 48) yields manu_relay_select_relay, and
  // elementAt("unit_array_main", 6) yields unit_sec.
  for (const ArrayDef& a : kRows)
    if (a.name == array)
      for (const ElementDef& e : a.elements)
        if (e.index == index) return e.item;
  // Reached for an unknown array name, or for an index the array lacks. Example: index 10 in
  // variable_array_main, whose numbers jump from 9 to 16.
  return {};
}

}  // namespace qxr::containers::arrays
