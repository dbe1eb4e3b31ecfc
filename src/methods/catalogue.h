// The method catalogue: every method in registration order, one row each with
// the attributes the host shows (label, help, class flag) and what a run of
// it executes (body, locals, the data the body works on).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kit/registered_name.h"
#include "methods/bodies.h"
#include "text/localized.h"

namespace qxr::methods {

// Eleven is also the bound `build` clears: it loops indices 0 to 10 with SetFlag(i, false) before
// setting a row's own flag, and `wellFormed` below rejects any flag outside that range, so
// changing this count changes both.
inline constexpr int kClassFlagCount = 11;

// A method: label and help where it has them, and at most one class flag,
// set after all eleven were cleared; its body and the locals the run
// declares.
struct MethodDef {
  // The method's registered name: `methods.cpp` asserts every name is unique and `find` matches it
  // exactly, case included; a row whose name starts with "send_" must continue with the name of
  // the variable it sends, which `checks.cpp` verifies.
  std::string_view name;
  // Only when present does `build` call SetLabel; the text carries its translations as "|lang|"
  // segments, e.g. "Write protect code|de|Verriegelungscode".
  std::optional<text::LocalizedText> label{};
  // Set through SetHelp after the label, and only when present; an absent help leaves whatever
  // help the host already holds.
  std::optional<text::LocalizedText> help{};
  // When present, `build` clears all eleven flags in ascending order, then sets this one; when
  // absent, `build` returns before touching the host's class flags.
  std::optional<std::int16_t> classFlag{};
  // Body has no default constructor, so a designated initializer that omits `.body` does not
  // compile; `run` calls it with a fresh Run and this row, and a BodyEnd thrown from it ends the
  // run quietly.
  Body body;
  // Handed to the Run constructor as the locals the run declares; rows that omit it, such as the
  // update-unit and global-behavior rows, run with no locals.
  std::span<const Local> locals = {};
  // What the body writes: the sensor type, the reset request, the unit code,
  // or the value of `variable`.
  std::int32_t value = 0;
  // Must be empty or a variable of the description (checked in `checks.cpp`); for a send row it
  // must also equal the index variable of its transaction.
  std::string_view variable = {};
  // A post-edit send: parameter number (put into `variable`, the index
  // variable) and the transaction of the variable-array write.
  std::int32_t parameter = 0;
  // Looked up in the parameter-access transactions; for a send row, a number no transaction has
  // makes `sendsItsVariable` return false and the build fails, while other rows keep 0.
  std::int32_t transaction = 0;
};

// The class of the post-edit send methods and of the host-side reset of the
// configuration-changed flag.
inline constexpr std::int16_t kSendClass = 1;
// Used only by the `__DDC__ResetCCFMethod` row, so `build` leaves that method with class flag 9
// set and the other ten cleared.
inline constexpr std::int16_t kResetChangedFlagClass = 9;

// Shared by the two update-unit rows, which differ only in `value`: 36 for millivolt and 59 for
// pH.
inline constexpr text::LocalizedText kUpdateUnitLabel = "Update Unit";

// The index variables and transactions of the sends that go through the
// table and PID arrays (the others use the main array, transaction 1).
inline constexpr VariableName kTableIndex = "variable_array_index_2_tab";
// Filled only by the PID-mode send, which writes parameter 69 through transaction 10
// (`kPidWrite`).
inline constexpr VariableName kPidIndex = "variable_array_index_4_PID";
// Set to 1 by `set__DDC__DTM_is_online` through `assignAndSave`; like every row variable it must
// name a variable of the description.
inline constexpr VariableName kDtmOnline = "__DDC__DTM_is_online";
// The send rows for parameters 35 to 37 use this transaction, so its index variable must be
// `kTableIndex` and its array must hold, at index 35, the variable named by
// "send_manu_output_tab_option" minus its prefix.
inline constexpr std::int32_t kTableWrite = 8;
// The transaction of the PID-mode send; its variable array must place that row's variable at index
// 69.
inline constexpr std::int32_t kPidWrite = 10;

// Row order is registration order: `name(index)` and `build`, `validity`, `run` all index this
// array directly, and its size must equal `kCount`. Rows sharing a body differ only in their data,
// e.g. `guardedReset` receives value 1 for the sensor reset and 2 for the general reset, and each
// send row carries its own parameter number, index variable and transaction.
inline constexpr auto kMethods = std::to_array<MethodDef>({
    {.name = "loop_test",
     .label = "Loop test|fr|Test boucle|de|Meßkreistest|kt|ru-putesuto",
     .help = "Loop test- Allows the User to manually manipulate the Analog Output to a selected constant output value."
         "|fr|Test boucle- Permet à l'utilisateur de forcer manuellement la sortie analogique à une valeur de sortie constante choisie."
         "|de|Meßkreistest- Erlaubt dem Benutzer, den Analogausgang von Hand auf einen gewählten konstanten Ausgangswert zu setzen."
         "|kt|ru-putesuto- yu-za-ga anarogu syuturyokuwo sentakusita teisuutini syudoude settei dekimasu.",
     .body = loopTest, .locals = kLoopTestLocals},
    {.name = "leave_fixed_current_mode",
     .label = "Leaving fixed crnt mode|fr|Stie mde courant cst|de|Ende Fest-Stromausgang|kt|kotei dennryuumo-dowo owarimasu",
     .help = "Leaving Fixed Current Mode- Takes the Analog Output out of a mode where the output was a constant value, and returns the output to a mode where the output the tracks the input."
         "|fr|Sortie du mode courant constant- Fait sortir la sortie analogique du mode à valeur constante et la ramène au mode où elle suit l'entrée."
         "|de|Ende Fest-Stromausgang- Beendet den konstanten Wert am Analogausgang und schaltet den Ausgang in den Betrieb zurück, in dem er dem Eingang folgt.",
     .body = leaveFixedCurrentMode, .locals = kLeaveFixedLocals},
    {.name = "return_to_normal", .label = "Aborting return to normal|fr|Abandon retour norm|de|Abbruch Rückk. zu normal|kt|no-marumo-doni modosimasu",
     .body = returnToNormal, .locals = kNoteLocals},
    {.name = "meth_access_device", .label = "Write protect code|de|Verriegelungscode",
     .body = accessDevice, .locals = kCodeLocals},
    {.name = "meth_protect_device", .label = "Write protect device|de|Geraet verriegeln",
     .body = protectDevice, .locals = kStatusLocals},
    {.name = "meth_manu_sensor_type_VRA", .label = "VRA", .body = writeSensorType, .locals = kStatusLocals, .value = 1},
    {.name = "meth_manu_sensor_type_VRB", .label = "VRB", .body = writeSensorType, .locals = kStatusLocals, .value = 2},
    {.name = "meth_manu_sensor_type_VRC", .label = "VRC", .body = writeSensorType, .locals = kStatusLocals, .value = 3},
    {.name = "meth_manu_sensor_type_VRD", .label = "VRD", .body = writeSensorType, .locals = kStatusLocals, .value = 4},
    {.name = "meth_manu_sensor_type_VRE", .label = "VRE", .body = writeSensorType, .locals = kStatusLocals, .value = 5},
    {.name = "meth_manu_sensor_type_VRF", .label = "VRF", .body = writeSensorType, .locals = kStatusLocals, .value = 5},
    {.name = "meth_manu_sensor_type_VRG", .label = "VRG", .body = writeSensorType, .locals = kStatusLocals, .value = 6},
    {.name = "meth_manu_mode", .label = "Set oper.mode|de|Betriebsart einstellen",
     .body = chooseMode, .locals = kModeLocals},
    {.name = "meth_read_manu_depend_vars", .body = readModeDependents, .locals = kStatusLocals},
    {.name = "meth_sensor_reset", .label = "Sensor reset", .body = guardedReset, .locals = kCodeLocals, .value = 1},
    {.name = "meth_general_reset", .label = "General reset", .body = guardedReset, .locals = kCodeLocals, .value = 2},
    {.name = "meth_abort_reset", .label = "Access", .body = unlockAfterReset, .locals = kStatusLocals},
    {.name = "reset_changed_flag", .label = "Reset changed flag", .body = resetChangedFlag, .locals = kStatusLocals},
    {.name = "master_reset_method", .label = "Master reset", .body = masterReset, .locals = kStatusLocals},
    {.name = "send_manu_control_stop", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 5, .transaction = kMainTransaction},
    {.name = "send_manu_ph_compensation", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 17, .transaction = kMainTransaction},
    {.name = "send_manu_temperature_process_entry", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 24, .transaction = kMainTransaction},
    {.name = "send_manu_temperature_offset", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 25, .transaction = kMainTransaction},
    {.name = "send_manu_output_select_output", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 32, .transaction = kMainTransaction},
    {.name = "send_manu_output_select_meas_value", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 33, .transaction = kMainTransaction},
    {.name = "send_manu_output_select_type", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 34, .transaction = kMainTransaction},
    {.name = "send_manu_output_tab_option", .classFlag = kSendClass,
     .body = sendParameter, .variable = kTableIndex, .parameter = 35, .transaction = kTableWrite},
    {.name = "send_manu_output_tab_pair_count", .classFlag = kSendClass,
     .body = sendParameter, .variable = kTableIndex, .parameter = 36, .transaction = kTableWrite},
    {.name = "send_manu_output_tab_pair_select", .classFlag = kSendClass,
     .body = sendParameter, .variable = kTableIndex, .parameter = 37, .transaction = kTableWrite},
    {.name = "send_manu_relay_select_relay", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 48, .transaction = kMainTransaction},
    {.name = "send_manu_relay_function", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 49, .transaction = kMainTransaction},
    {.name = "send_manu_relay_PID_mode", .classFlag = kSendClass,
     .body = sendParameter, .variable = kPidIndex, .parameter = 69, .transaction = kPidWrite},
    {.name = "send_manu_current_control_stop", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 80, .transaction = kMainTransaction},
    {.name = "send_manu_current_PID_influence", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 85, .transaction = kMainTransaction},
    {.name = "send_manu_check_select", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 112, .transaction = kMainTransaction},
    {.name = "send_manu_check_threshold_enabled", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 113, .transaction = kMainTransaction},
    {.name = "send_manu_check_monitoring_enabled", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 117, .transaction = kMainTransaction},
    {.name = "send_manu_alarm_delay_unit", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 130, .transaction = kMainTransaction},
    {.name = "send_manu_alarm_error_code_select", .classFlag = kSendClass,
     .body = sendParameter, .variable = kIndexVariable, .parameter = 132, .transaction = kMainTransaction},
    {.name = "updateOP_Meas_Unit_mV", .label = kUpdateUnitLabel, .body = updateUnit, .value = kUnitMillivolt},
    {.name = "updateOP_Meas_Unit_pH", .label = kUpdateUnitLabel, .body = updateUnit, .value = kUnitPh},
    {.name = "__DDC__ResetCCFMethod",
     .label = "|en|Clear Configuration Changed Flag|de|Löschen des Konfigurationsmerkers",
     .help = "|en|Clear the Configuration Changed Flag of the device. It has to be cleared manually."
             "|de|Löscht den Konfigurationsmerker des Geräts. Er muss manuell gelöscht werden.",
     .classFlag = kResetChangedFlagClass,
     .body = clearChangedFlag, .locals = kStatusLocals},
    {.name = "GlobalBehavior_InvokeRefreshAfterReset", .body = assignAndSave, .value = 1, .variable = kResetCountdown},
    {.name = "GlobalBehavior_Reseting", .body = countDownReset},
    {.name = "GlobalBehavior_Static_Refresh", .body = staticRefresh},
    {.name = "set__DDC__DTM_is_online", .body = assignAndSave, .value = 1, .variable = kDtmOnline},
});

// A method a body names: a name missing from the catalogue fails the build.
using MethodName = kit::RegisteredName<kMethods>;

// A class flag is one of the eleven (a body the row cannot leave out).
constexpr bool wellFormed() {
  // Rows without a class flag pass; only a present flag is range-checked.
  for (const MethodDef& m : kMethods) {
    // A flag of 9 passes (0 ≤ 9 < 11), while 11 or −1 makes the function false and the
    // static_assert below stops the build.
    if (m.classFlag && (*m.classFlag < 0 || *m.classFlag >= kClassFlagCount)) return false;
  }
  // Reached only when every row's flag, if any, lies within 0 to 10.
  return true;
}
// An optional holds at most one flag by construction, so the check that remains is the range;
// violating it is a compile error rather than an out-of-range SetFlag at run time.
static_assert(wellFormed(), "a method has at most one of the eleven class flags");

}  // namespace qxr::methods
