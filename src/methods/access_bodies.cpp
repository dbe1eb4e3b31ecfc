// Unlocking and locking the device, the sensor type, the operating mode and
// the parameters that depend on it. Every parameter goes through the
// variable-array commands: its number into variable_array_main_index, then
// command 144 (read) or 145 (write), transaction 1.
#include <cstdint>
#include <string_view>

#include "host/access_code.h"
#include "methods/catalogue.h"

namespace qxr::methods {
namespace {

constexpr std::int32_t kLocked = 0;

constexpr std::string_view kPleaseWaitText = "Please wait|de|Bitte warten";
constexpr std::string_view kReadUnansweredText =
    "Device does not answer. The parameters could not be read; nothing was changed.|de|Gerät antwortet nicht. Die "
    "Parameter konnten nicht gelesen werden; nichts wurde geändert.";
constexpr std::string_view kDeviceSilentText =
    "Device does not answer. The last change may not be in effect and the device may still be locked; "
    "check the device before use.|de|Gerät antwortet nicht. Die letzte Änderung ist eventuell nicht wirksam und das "
    "Gerät eventuell noch verriegelt; Gerät vor Gebrauch prüfen.";

// Sensor type
constexpr VariableName kSensorType = "manu_sensor_type";
constexpr std::int32_t kSensorTypeParameter = parameterOf(kSensorType);
constexpr std::int32_t kSensorChangeCountdown = 3;

// Operating mode
constexpr std::int32_t kModeParameter = parameterOf(kMode);
constexpr VariableName kPhEnabled = "manu_pH_enabled";
constexpr std::int32_t kPhEnabledParameter = parameterOf(kPhEnabled);
constexpr std::int32_t kModePh = 1;
constexpr std::int32_t kModeOrp = 2;
constexpr std::string_view kNoModeText = "No operating mode is available.|de|Keine andere Betriebsart verfügbar.";
constexpr std::string_view kSelectModeText = "Select oper.mode|de|Betriebsart auswählen";
constexpr std::string_view kModeOptions = "Off;pH;ORP mV|de|Aus;pH;Redox";
constexpr MethodName kAccessMethod = "meth_access_device";
constexpr MethodName kDependentsMethod = "meth_read_manu_depend_vars";

// Parameters that depend on the mode
constexpr VariableName kContactNumber = "manu_contact_number";
constexpr std::int32_t kContactNumberParameter = parameterOf(kContactNumber);
constexpr VariableName kOutputSelect = "manu_output_select_output";
constexpr std::int32_t kOutputSelectParameter = parameterOf(kOutputSelect);
constexpr std::int32_t kOutputMeasValueParameter = parameterOf("manu_output_select_meas_value");
constexpr VariableName kSVersion = "manu_s_version_enabled";
constexpr std::int32_t kSVersionParameter = parameterOf(kSVersion);
constexpr std::int32_t kCheckSelectParameter = parameterOf("manu_check_select");
constexpr std::int32_t kCheckMonitoringParameter = parameterOf("manu_check_monitoring_enabled");

// A value the device did not send is no ground for the next step.
void readParameter(Run& f, std::int32_t parameter) {
  f.builtins().iassign(kIndexVariable, parameter);
  if (exchangeFailed(f.sendTrans(kReadParameter, kMainTransaction))) giveUp(f, kReadUnansweredText);
}

}  // namespace

std::int32_t accessCode(Run& f) {
  if (const auto code = host::deviceAccessCode(f.builtins())) return *code;
  // Nothing to compare an entry with or to unlock with: the user is told, and
  // the run ends as a cancel would.
  f.acknowledge(kNoCodeText);
  f.processAbort();
  f.end();
}

std::int32_t writeParameter(Run& f, std::string_view variable, std::int32_t value, std::int32_t parameter,
                            bool unitNone) {
  auto& b = f.builtins();
  b.assign_int(variable, value);
  b.iassign(kIndexVariable, parameter);
  if (unitNone) b.iassign(kUnitNone, kUnitNoneCode);
  return f.sendTrans(kWriteParameter, kMainTransaction);
}

void giveUp(Run& f, std::string_view text) {
  f.acknowledge(text);
  f.processAbort();
  f.end();
}

// The device restarts after a sensor type, mode or reset request; the user can
// cancel the wait at every "Please wait". The number of attempts is bounded so
// that a run that cannot be cancelled (an abort run) still ends: the user is
// told that the device may not have taken the change, and the run ends as a
// cancel would.
void waitForDevice(Run& f) {
  for (int attempt = 0;; ++attempt) {
    if (attempt == kDeviceWaitAttempts) giveUp(f, kDeviceSilentText);
    f.send(kReadIdentifier);
    f.delayfor(2, kPleaseWaitText);
    if (f.builtins().LastCommResult() != kNoAnswer) return;
  }
}

bool askAccessCode(Run& f, std::span<const Local> scope) {
  const std::int32_t code = accessCode(f);
  f.value(Local::rc) = f.getLocalVarValue(kEnterCodeText, Local::iCode, scope);
  if (f.value(Local::rc) != 0 || f.value(Local::iCode) != code) {
    f.value(Local::rc) = f.acknowledge(kWrongCodeText);
    return false;
  }
  return true;
}

void accessDevice(Run& f, const MethodDef&) {
  f.handling(kIgnoreAll);
  if (askAccessCode(f)) writeParameter(f, kEnableCode, accessCode(f), kEnableCodeParameter, true);
}

void protectDevice(Run& f, const MethodDef&) {
  f.handling(kIgnoreAll);
  writeParameter(f, kEnableCode, kLocked, kEnableCodeParameter, true);
}

void writeSensorType(Run& f, const MethodDef& def) {
  f.builtins().add_abort_method(kAccessMethod);
  f.handling(kIgnoreAll);
  // The device restarts only for a change it received: without an answer
  // there is nothing to wait for and no reset in progress to count down.
  if (exchangeFailed(writeParameter(f, kSensorType, def.value, kSensorTypeParameter, false)))
    giveUp(f, kWriteUnansweredText);
  waitForDevice(f);
  f.builtins().iassign(kResetCountdown, kSensorChangeCountdown);
  f.builtins().save_values();
  f.processAbort();
}

void chooseMode(Run& f, const MethodDef&) {
  auto& b = f.builtins();
  f.handling(kIgnoreAll);
  readParameter(f, kPhEnabledParameter);
  f.value(Local::loc_manu_pH_enabled) = b.ivar_value(kPhEnabled);
  if (f.value(Local::loc_manu_pH_enabled) == 0) {
    f.delayfor(3, kNoModeText);
  } else {
    const std::int32_t mode = f.value(Local::loc_select) = f.selectFromList(kSelectModeText, kModeOptions);
    b.add_abort_method(kAccessMethod);
    b.add_abort_method(kDependentsMethod);
    b.assign_int(kMode, mode);
    if (mode == kModePh) b.assign_int(kUnits, kUnitPh);
    if (mode == kModeOrp) b.assign_int(kUnits, kUnitMillivolt);
    b.iassign(kIndexVariable, kModeParameter);
    if (exchangeFailed(f.sendTrans(kWriteParameter, kMainTransaction))) giveUp(f, kWriteUnansweredText);
    waitForDevice(f);
    f.processAbort();
  }
  b.save_values();
}

void readModeDependents(Run& f, const MethodDef&) {
  auto& b = f.builtins();
  f.handling(kIgnoreAll);
  readParameter(f, kContactNumberParameter);
  if (b.ivar_value(kContactNumber) == 1) {
    readParameter(f, kOutputSelectParameter);
    if (b.ivar_value(kOutputSelect) == 1) readParameter(f, kOutputMeasValueParameter);
  }
  readParameter(f, kSVersionParameter);
  if (b.ivar_value(kSVersion) == 1) {
    readParameter(f, kCheckSelectParameter);
    readParameter(f, kCheckMonitoringParameter);
  }
  b.save_values();
}

}  // namespace qxr::methods
