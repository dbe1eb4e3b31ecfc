// Device resets, the configuration-changed flag, and the bookkeeping of a
// reset in progress (RESETING_LOCAL counts down while the device restarts).
#include <cstdint>
#include <string_view>

#include "methods/catalogue.h"

namespace qxr::methods {
namespace {

constexpr VariableName kResetRequest = "manu_reset_device";
constexpr std::int32_t kResetRequestParameter = parameterOf(kResetRequest);
constexpr std::int32_t kGeneralReset = 2;
constexpr VariableName kMeasValueUnit = "manu_meas_value_unit";
constexpr MethodName kUnlockMethod = "meth_abort_reset";

constexpr std::int32_t kResetChangedFlag = 38;
constexpr std::int32_t kPerformMasterReset = 42;
constexpr std::string_view kResetChangedFlagText = "Reset changed flag ?";
constexpr std::string_view kMasterResetText = "Perform master reset ?";
constexpr std::string_view kOkText = "OK";
constexpr std::string_view kCommandUnansweredText =
    "Device does not answer. The command was not confirmed.|de|Gerät antwortet nicht. Der Befehl wurde nicht "
    "bestätigt.";

constexpr VariableName kInvokeFunction = "__DDC__INVOKEFUNCTIONID";
constexpr std::int32_t kRefreshAll = -2;
constexpr std::int32_t kStaticRefreshCountdown = 25;

// The entry of the code sees only the two Long locals.
constexpr Local kCodeEntryScope[] = {Local::rc, Local::iCode};

// An exchange without a usable answer is said and ends the run (the status
// local then holds nothing from this exchange); otherwise the response code
// of `command` is shown when not 0, and success is confirmed with "OK" where
// asked.
void reportOutcome(Run& f, std::int32_t command, std::int32_t sent, bool confirmSuccess) {
  if (exchangeFailed(sent)) giveUp(f, kCommandUnansweredText);
  const std::int32_t code = f.responseCode();
  if (code != 0) {
    f.displayResponseStatus(command, code);
  } else if (confirmSuccess) {
    f.delayfor(2, kOkText);
  }
}

// The countdown value less one, computed without overflow.
std::int64_t lessOne(std::int32_t n) { return static_cast<std::int64_t>(n) - 1; }

}  // namespace

void guardedReset(Run& f, const MethodDef& def) {
  auto& b = f.builtins();
  if (askAccessCode(f, kCodeEntryScope)) {
    b.add_abort_method(kUnlockMethod);
    f.handling(kIgnoreAll);
    b.assign_int(kResetRequest, def.value);
    b.iassign(kIndexVariable, kResetRequestParameter);
    if (def.value == kGeneralReset) {
      b.assign_int(kMode, 0);
      b.assign_int(kMeasValueUnit, 0);
    }
    if (exchangeFailed(f.sendTrans(kWriteParameter, kMainTransaction))) giveUp(f, kWriteUnansweredText);
    waitForDevice(f);
    f.processAbort();
  }
  b.save_values();
}

void unlockAfterReset(Run& f, const MethodDef&) {
  auto& b = f.builtins();
  f.handling(kIgnoreAll);
  b.assign_int(kEnableCode, accessCode(f));
  b.iassign(kIndexVariable, kEnableCodeParameter);
  b.iassign(kUnitNone, kUnitNoneCode);
  f.sendTrans(kWriteParameter, kMainTransaction);
}

void resetChangedFlag(Run& f, const MethodDef&) {
  f.handling(kIgnoreCodes);
  f.acknowledge(kResetChangedFlagText);
  const std::int32_t sent = f.send(kResetChangedFlag);
  reportOutcome(f, kResetChangedFlag, sent, true);
}

void masterReset(Run& f, const MethodDef&) {
  f.handling(kMasterReset);
  f.acknowledge(kMasterResetText);
  const std::int32_t sent = f.send(kPerformMasterReset);
  reportOutcome(f, kPerformMasterReset, sent, true);
}

void clearChangedFlag(Run& f, const MethodDef&) {
  f.handling(kIgnoreCodesPaired);
  const std::int32_t sent = f.send(kResetChangedFlag);
  reportOutcome(f, kResetChangedFlag, sent, false);
}

void assignAndSave(Run& f, const MethodDef& def) {
  f.builtins().iassign(def.variable, def.value);
  f.builtins().save_values();
}

void countDownReset(Run& f, const MethodDef&) {
  auto& b = f.builtins();
  f.handling(kBehaviour);
  if (b.lvar_value(kResetCountdown) <= 0) return;
  f.sendCommand(kReadIdentifier);
  const std::int64_t next = lessOne(b.lvar_value(kResetCountdown));
  if (next > 0) {
    b.iassign(kResetCountdown, static_cast<std::int32_t>(next));
  } else {
    b.iassign(kInvokeFunction, kRefreshAll);
    b.iassign(kResetCountdown, 0);
  }
  b.save_values();
}

void staticRefresh(Run& f, const MethodDef&) {
  auto& b = f.builtins();
  f.handling(kBehaviour);
  const std::int32_t n = b.lvar_value(kResetCountdown);
  if (n > 0) {
    if (lessOne(n) > 0) {
      b.iassign(kResetCountdown, n - 1);
    } else {
      b.iassign(kInvokeFunction, kRefreshAll);
    }
  } else {
    b.iassign(kResetCountdown, kStaticRefreshCountdown);
  }
  b.save_values();
}

}  // namespace qxr::methods
