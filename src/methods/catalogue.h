// The method catalogue: every method in registration order with the
// attributes the host shows (label, help, class flag).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qxr::methods {

struct MethodDef {
  std::string_view name;
};

inline constexpr std::array<MethodDef, 46> kMethods = {{
    {.name = "loop_test"},
    {.name = "leave_fixed_current_mode"},
    {.name = "return_to_normal"},
    {.name = "meth_access_device"},
    {.name = "meth_protect_device"},
    {.name = "meth_manu_sensor_type_VRA"},
    {.name = "meth_manu_sensor_type_VRB"},
    {.name = "meth_manu_sensor_type_VRC"},
    {.name = "meth_manu_sensor_type_VRD"},
    {.name = "meth_manu_sensor_type_VRE"},
    {.name = "meth_manu_sensor_type_VRF"},
    {.name = "meth_manu_sensor_type_VRG"},
    {.name = "meth_manu_mode"},
    {.name = "meth_read_manu_depend_vars"},
    {.name = "meth_sensor_reset"},
    {.name = "meth_general_reset"},
    {.name = "meth_abort_reset"},
    {.name = "reset_changed_flag"},
    {.name = "master_reset_method"},
    {.name = "send_manu_control_stop"},
    {.name = "send_manu_ph_compensation"},
    {.name = "send_manu_temperature_process_entry"},
    {.name = "send_manu_temperature_offset"},
    {.name = "send_manu_output_select_output"},
    {.name = "send_manu_output_select_meas_value"},
    {.name = "send_manu_output_select_type"},
    {.name = "send_manu_output_tab_option"},
    {.name = "send_manu_output_tab_pair_count"},
    {.name = "send_manu_output_tab_pair_select"},
    {.name = "send_manu_relay_select_relay"},
    {.name = "send_manu_relay_function"},
    {.name = "send_manu_relay_PID_mode"},
    {.name = "send_manu_current_control_stop"},
    {.name = "send_manu_current_PID_influence"},
    {.name = "send_manu_check_select"},
    {.name = "send_manu_check_threshold_enabled"},
    {.name = "send_manu_check_monitoring_enabled"},
    {.name = "send_manu_alarm_delay_unit"},
    {.name = "send_manu_alarm_error_code_select"},
    {.name = "updateOP_Meas_Unit_mV"},
    {.name = "updateOP_Meas_Unit_pH"},
    {.name = "__DDC__ResetCCFMethod"},
    {.name = "GlobalBehavior_InvokeRefreshAfterReset"},
    {.name = "GlobalBehavior_Reseting"},
    {.name = "GlobalBehavior_Static_Refresh"},
    {.name = "set__DDC__DTM_is_online"},
}};

}  // namespace qxr::methods
