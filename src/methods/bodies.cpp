// ExecuteMethodBody: the one table of method bodies, in registration order.
#include "methods/bodies.h"

#include <array>

#include "methods/catalogue.h"
#include "methods/methods.h"

namespace qxr::methods {
namespace {

constexpr std::string_view kTableIndex = "variable_array_index_2_tab";
constexpr std::string_view kPidIndex = "variable_array_index_4_PID";
constexpr std::int32_t kTableWrite = 8;
constexpr std::int32_t kPidWrite = 10;

constexpr std::array<BodyDef, kCount> kBodies = {{
    {.name = "loop_test", .body = loopTest, .locals = kLoopTestLocals},
    {.name = "leave_fixed_current_mode", .body = leaveFixedCurrentMode, .locals = kLeaveFixedLocals},
    {.name = "return_to_normal", .body = returnToNormal, .locals = kNoteLocals},
    {.name = "meth_access_device", .body = accessDevice, .locals = kCodeLocals},
    {.name = "meth_protect_device", .body = protectDevice, .locals = kStatusLocals},
    {.name = "meth_manu_sensor_type_VRA", .body = writeSensorType, .locals = kStatusLocals, .value = 1},
    {.name = "meth_manu_sensor_type_VRB", .body = writeSensorType, .locals = kStatusLocals, .value = 2},
    {.name = "meth_manu_sensor_type_VRC", .body = writeSensorType, .locals = kStatusLocals, .value = 3},
    {.name = "meth_manu_sensor_type_VRD", .body = writeSensorType, .locals = kStatusLocals, .value = 4},
    {.name = "meth_manu_sensor_type_VRE", .body = writeSensorType, .locals = kStatusLocals, .value = 5},
    {.name = "meth_manu_sensor_type_VRF", .body = writeSensorType, .locals = kStatusLocals, .value = 5},
    {.name = "meth_manu_sensor_type_VRG", .body = writeSensorType, .locals = kStatusLocals, .value = 6},
    {.name = "meth_manu_mode", .body = chooseMode, .locals = kModeLocals},
    {.name = "meth_read_manu_depend_vars", .body = readModeDependents, .locals = kStatusLocals},
    {.name = "meth_sensor_reset", .body = guardedReset, .locals = kCodeLocals, .value = 1},
    {.name = "meth_general_reset", .body = guardedReset, .locals = kCodeLocals, .value = 2},
    {.name = "meth_abort_reset", .body = unlockAfterReset, .locals = kStatusLocals},
    {.name = "reset_changed_flag", .body = resetChangedFlag, .locals = kStatusLocals},
    {.name = "master_reset_method", .body = masterReset, .locals = kStatusLocals},
    {.name = "send_manu_control_stop", .body = sendParameter, .variable = kIndexVariable, .parameter = 5, .transaction = kMainTransaction},
    {.name = "send_manu_ph_compensation", .body = sendParameter, .variable = kIndexVariable, .parameter = 17, .transaction = kMainTransaction},
    {.name = "send_manu_temperature_process_entry", .body = sendParameter, .variable = kIndexVariable, .parameter = 24, .transaction = kMainTransaction},
    {.name = "send_manu_temperature_offset", .body = sendParameter, .variable = kIndexVariable, .parameter = 25, .transaction = kMainTransaction},
    {.name = "send_manu_output_select_output", .body = sendParameter, .variable = kIndexVariable, .parameter = 32, .transaction = kMainTransaction},
    {.name = "send_manu_output_select_meas_value", .body = sendParameter, .variable = kIndexVariable, .parameter = 33, .transaction = kMainTransaction},
    {.name = "send_manu_output_select_type", .body = sendParameter, .variable = kIndexVariable, .parameter = 34, .transaction = kMainTransaction},
    {.name = "send_manu_output_tab_option", .body = sendParameter, .variable = kTableIndex, .parameter = 35, .transaction = kTableWrite},
    {.name = "send_manu_output_tab_pair_count", .body = sendParameter, .variable = kTableIndex, .parameter = 36, .transaction = kTableWrite},
    {.name = "send_manu_output_tab_pair_select", .body = sendParameter, .variable = kTableIndex, .parameter = 37, .transaction = kTableWrite},
    {.name = "send_manu_relay_select_relay", .body = sendParameter, .variable = kIndexVariable, .parameter = 48, .transaction = kMainTransaction},
    {.name = "send_manu_relay_function", .body = sendParameter, .variable = kIndexVariable, .parameter = 49, .transaction = kMainTransaction},
    {.name = "send_manu_relay_PID_mode", .body = sendParameter, .variable = kPidIndex, .parameter = 69, .transaction = kPidWrite},
    {.name = "send_manu_current_control_stop", .body = sendParameter, .variable = kIndexVariable, .parameter = 80, .transaction = kMainTransaction},
    {.name = "send_manu_current_PID_influence", .body = sendParameter, .variable = kIndexVariable, .parameter = 85, .transaction = kMainTransaction},
    {.name = "send_manu_check_select", .body = sendParameter, .variable = kIndexVariable, .parameter = 112, .transaction = kMainTransaction},
    {.name = "send_manu_check_threshold_enabled", .body = sendParameter, .variable = kIndexVariable, .parameter = 113, .transaction = kMainTransaction},
    {.name = "send_manu_check_monitoring_enabled", .body = sendParameter, .variable = kIndexVariable, .parameter = 117, .transaction = kMainTransaction},
    {.name = "send_manu_alarm_delay_unit", .body = sendParameter, .variable = kIndexVariable, .parameter = 130, .transaction = kMainTransaction},
    {.name = "send_manu_alarm_error_code_select", .body = sendParameter, .variable = kIndexVariable, .parameter = 132, .transaction = kMainTransaction},
    {.name = "updateOP_Meas_Unit_mV", .body = updateUnit, .value = 36},
    {.name = "updateOP_Meas_Unit_pH", .body = updateUnit, .value = 59},
    {.name = "__DDC__ResetCCFMethod", .body = clearChangedFlag, .locals = kStatusLocals},
    {.name = "GlobalBehavior_InvokeRefreshAfterReset", .body = assignAndSave, .value = 1, .variable = "RESETING_LOCAL"},
    {.name = "GlobalBehavior_Reseting", .body = countDownReset},
    {.name = "GlobalBehavior_Static_Refresh", .body = staticRefresh},
    {.name = "set__DDC__DTM_is_online", .body = assignAndSave, .value = 1, .variable = "__DDC__DTM_is_online"},
}};

constexpr bool followsCatalogue() {
  for (std::size_t i = 0; i < kCount; ++i)
    if (kBodies[i].name != kMethods[i].name) return false;
  return true;
}
static_assert(followsCatalogue(), "one body per catalogue entry, in catalogue order");

}  // namespace

void run(const kit::Request& rq, std::size_t index, std::string_view name, const host::Ptr<host::MethodItem>& obj,
         host::Bool16& inAbort) {
  const BodyDef& def = kBodies[index];
  Run current(rq, name, obj, inAbort, def.locals);
  try {
    def.body(current, def);
  } catch (const BodyEnd&) {
    // the body ended at a check or gave up; nothing after that step runs
  }
}

}  // namespace qxr::methods
