// The method catalogue: one row per method, in registration order.
#include "methods/methods.h"

#include <array>

#include "frame/exact_map.h"

namespace qxr::methods {
namespace {

struct MethodDef {
  std::string_view name;
};

constexpr std::array<MethodDef, kCount> kRows = {{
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

constexpr frame::ExactMap<kCount> kMap(frame::namesOf(kRows));
static_assert(kMap.unique(), "names are unique");

}  // namespace

std::string_view name(std::size_t index) { return kRows[index].name; }
std::optional<std::size_t> find(std::string_view n) { return kMap.find(n); }

void build(const frame::Request&, std::size_t, const host::Ptr<host::MethodItem>&) {}
void validity(const frame::Request&, std::size_t, const host::Ptr<host::MethodItem>&) {}
void run(const frame::Request&, std::size_t, std::string_view, const host::Ptr<host::MethodItem>&, host::Bool16&) {}

}  // namespace qxr::methods
