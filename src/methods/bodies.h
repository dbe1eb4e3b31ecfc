// The method bodies: plain procedures over the context of a run (`Run`). Each
// method's row in the catalogue names its body, its locals and the data the
// body works on.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "commands/parameter_access.h"
#include "containers/array_rows.h"
#include "methods/run.h"
#include "variables/catalogue.h"

namespace qxr::methods {

// A variable a body names: a name missing from the master list of the
// variables fails the build.
using VariableName = variables::VariableName;

// The transaction of the variable-array commands that reads and writes the
// general parameters.
inline constexpr std::int32_t kMainTransaction = 1;

// The parameter number of a general parameter: its index in the variable
// array of the main transaction, so the bodies cannot disagree with the array.
consteval std::int32_t parameterOf(std::string_view variable) {
  for (const auto& t : commands::access::kTransactions)
    if (t.number == kMainTransaction)
      for (const auto& a : containers::arrays::kRows)
        if (a.name == t.variableArray)
          for (const auto& e : a.elements)
            if (e.item == variable) return e.index;
  throw "not a general parameter";
}

struct MethodDef;
// A method's body: always a function. A row cannot leave it out (there is
// no empty body) nor name anything but a function.
class Body {
 public:
  using Function = void(Run&, const MethodDef&);
  constexpr Body(Function& body) : body_(&body) {}
  void operator()(Run& f, const MethodDef& def) const { body_(f, def); }
  bool is(Function& body) const { return body_ == &body; }

 private:
  Function* body_;
};

// Locals of the bodies, in declaration order.
inline constexpr Local kLoopTestLocals[] = {Local::status,       Local::choice,       Local::var_id, Local::use_abort_method,
                                            Local::disp_string1, Local::disp_string2, Local::slen1,  Local::slen2};
inline constexpr Local kLeaveFixedLocals[] = {Local::status, Local::var_id, Local::disp_string1, Local::slen1};
inline constexpr Local kNoteLocals[] = {Local::disp_string1, Local::slen1};
inline constexpr Local kCodeLocals[] = {Local::status, Local::rc, Local::iCode};
inline constexpr Local kModeLocals[] = {Local::status, Local::loc_manu_pH_enabled, Local::loc_select};
inline constexpr Local kStatusLocals[] = {Local::status};

// Access, protection, sensor type and operating mode.
void accessDevice(Run& f, const MethodDef& def);
void protectDevice(Run& f, const MethodDef& def);
void writeSensorType(Run& f, const MethodDef& def);
void chooseMode(Run& f, const MethodDef& def);
void readModeDependents(Run& f, const MethodDef& def);

// Resets and the configuration-changed flag.
void guardedReset(Run& f, const MethodDef& def);
void unlockAfterReset(Run& f, const MethodDef& def);
void resetChangedFlag(Run& f, const MethodDef& def);
void masterReset(Run& f, const MethodDef& def);
void clearChangedFlag(Run& f, const MethodDef& def);
void assignAndSave(Run& f, const MethodDef& def);
void countDownReset(Run& f, const MethodDef& def);
void staticRefresh(Run& f, const MethodDef& def);

// Loop test and fixed current.
void loopTest(Run& f, const MethodDef& def);
void leaveFixedCurrentMode(Run& f, const MethodDef& def);
void returnToNormal(Run& f, const MethodDef& def);

// Post-edit sends and unit updates.
void sendParameter(Run& f, const MethodDef& def);
void updateUnit(Run& f, const MethodDef& def);

// Steps shared by several bodies.

// The device access code, as the host supplies it. Without one the user is
// told that none is configured and the run ends through its abort path.
std::int32_t accessCode(Run& f);
// Asks for the access code into iCode (the locals table holding `scope`, or
// all locals); a failed entry or a wrong code is told to the user. True when
// the code is right.
bool askAccessCode(Run& f, std::span<const Local> scope = {});
// assign_int(variable, value), parameter number into variable_array_main_index
// (and unit_none = 251 where asked), command 145 transaction 1, check. Returns
// what the send returned.
std::int32_t writeParameter(Run& f, std::string_view variable, std::int32_t value, std::int32_t parameter,
                            bool unitNone);
// Command 0 and "Please wait" until the device answers; a device that stays
// silent ends the run after a bounded number of attempts.
void waitForDevice(Run& f);

// What a send returned says the exchange failed: the host could not send,
// the device did not answer, or the answer was a communication error. Nothing
// the body would do after a good answer may follow such an exchange.
constexpr bool exchangeFailed(std::int32_t sent) { return sent < 0; }
// Tells the user `text`, then ends the run through its abort methods; a run
// that cannot abort (an abort run) ends here all the same.
[[noreturn]] void giveUp(Run& f, std::string_view text);

// Names and numbers several bodies share.
inline constexpr VariableName kIndexVariable = "variable_array_main_index";
inline constexpr std::int32_t kReadParameter = 144;
inline constexpr std::int32_t kWriteParameter = 145;
inline constexpr std::int32_t kReadIdentifier = 0;
inline constexpr VariableName kEnableCode = "manu_alarm_enable_code";
inline constexpr std::int32_t kEnableCodeParameter = parameterOf(kEnableCode);
inline constexpr VariableName kMode = "manu_mode";
inline constexpr VariableName kUnitNone = "unit_none";
inline constexpr std::int32_t kUnitNoneCode = 251;
inline constexpr VariableName kResetCountdown = "RESETING_LOCAL";
// What LastCommResult holds after a send the device did not answer.
inline constexpr std::int32_t kNoAnswer = host::kBiNoDevice;
// The unit of the operation-mode measured value and its two codes.
inline constexpr VariableName kUnits = "op_meas_value_units";
inline constexpr std::int32_t kUnitPh = 59;
inline constexpr std::int32_t kUnitMillivolt = 36;
inline constexpr std::string_view kEnterCodeText = "Please enter device access code!|de|Bitte Zugangscode eingeben!";
inline constexpr std::string_view kWrongCodeText = "Wrong access code!|de|Falscher Zugangscode!";
inline constexpr std::string_view kWriteUnansweredText =
    "Device does not answer. The change was not confirmed; check the device before use.|de|Gerät antwortet nicht. "
    "Die Änderung wurde nicht bestätigt; Gerät vor Gebrauch prüfen.";
inline constexpr std::string_view kNoCodeText =
    "No device access code is configured.|de|Kein Gerätezugangscode eingerichtet.";

// Number of command-0 attempts before a wait for the device gives up (each
// attempt shows "Please wait" for 2 seconds).
inline constexpr int kDeviceWaitAttempts = 60;

}  // namespace qxr::methods
