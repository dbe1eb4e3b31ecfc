// The run every method body executes in: the builtins of the run, its declared
// locals, the status-handling sets, the abort check that follows every
// builtin able to end in an abort, and the abort processing that runs the
// registered abort methods as nested runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "host/builtins.h"
#include "host/model.h"
#include "kit/request.h"
#include "text/diagnostics.h"

namespace qxr::methods {

// ---- locals ----

enum class Local : std::uint8_t {
  status,
  rc,
  iCode,
  choice,
  var_id,
  use_abort_method,
  disp_string1,
  disp_string2,
  slen1,
  slen2,
  loc_manu_pH_enabled,
  loc_select,
};
inline constexpr std::size_t kLocalCount = 12;

// The names the host sees in the locals table.
inline constexpr std::array<std::string_view, kLocalCount> kLocalNames = {
    "status", "rc",     "iCode", "choice", "var_id", "use_abort_method", "disp_string1", "disp_string2",
    "slen1",  "slen2", "loc_manu_pH_enabled", "loc_select",
};

std::string_view localName(Local local);

// Size of the string and status locals; the display strings' length is also
// what slen1 and slen2 hold.
inline constexpr std::int32_t kStatusBytes = 3;
inline constexpr std::int32_t kDisplayLength = 60;

// A Long local of a run, handed to the host by reference in the locals table.
class LongLocal final : public host::Object {
 public:
  std::int32_t value = 0;
};

// The one-element Long array of a prompt's variable ids.
class LongArrayLocal final : public host::Object {
 public:
  std::array<std::int32_t, 1> values{};
};

// ---- communication-outcome handling ----

enum class Handling : std::uint8_t {
  commStatus,
  deviceStatus,
  responseCode,
  noDevice,
  xmtrCommStatus,
  xmtrDeviceStatus,
  xmtrResponseCode,
  xmtrNoDevice,
};

// One status-handling setting; `mask` is unused by the settings without one.
struct HandlingStep {
  Handling setting;
  std::int32_t mask = 0;
  std::int32_t action = 0;
};

inline constexpr std::int32_t kIgnore = 0;
inline constexpr std::int32_t kAbort = 1;

inline constexpr HandlingStep kIgnoreAll[] = {
    {.setting = Handling::responseCode, .action = kIgnore},
    {.setting = Handling::deviceStatus, .mask = 255, .action = kIgnore},
    {.setting = Handling::commStatus, .mask = 127, .action = kIgnore},
    {.setting = Handling::xmtrCommStatus, .mask = 127, .action = kIgnore},
    {.setting = Handling::xmtrDeviceStatus, .mask = 255, .action = kIgnore},
    {.setting = Handling::xmtrResponseCode, .action = kIgnore},
};

inline constexpr HandlingStep kIgnoreCodes[] = {
    {.setting = Handling::responseCode, .action = kIgnore},
    {.setting = Handling::deviceStatus, .mask = 255, .action = kIgnore},
    {.setting = Handling::xmtrDeviceStatus, .mask = 255, .action = kIgnore},
    {.setting = Handling::xmtrResponseCode, .action = kIgnore},
};

inline constexpr HandlingStep kIgnoreCodesPaired[] = {
    {.setting = Handling::responseCode, .action = kIgnore},
    {.setting = Handling::xmtrResponseCode, .action = kIgnore},
    {.setting = Handling::deviceStatus, .mask = 255, .action = kIgnore},
    {.setting = Handling::xmtrDeviceStatus, .mask = 255, .action = kIgnore},
};

inline constexpr HandlingStep kMasterReset[] = {
    {.setting = Handling::commStatus, .mask = 127, .action = kAbort},
    {.setting = Handling::responseCode, .action = kIgnore},
    {.setting = Handling::deviceStatus, .mask = 255, .action = kIgnore},
    {.setting = Handling::commStatus, .mask = 255, .action = kAbort},
    {.setting = Handling::noDevice, .action = kAbort},
    {.setting = Handling::xmtrCommStatus, .mask = 127, .action = kAbort},
    {.setting = Handling::xmtrDeviceStatus, .mask = 255, .action = kIgnore},
    {.setting = Handling::xmtrResponseCode, .action = kIgnore},
    {.setting = Handling::xmtrCommStatus, .mask = 255, .action = kAbort},
    {.setting = Handling::xmtrNoDevice, .action = kAbort},
};

inline constexpr HandlingStep kBehaviour[] = {
    {.setting = Handling::commStatus, .mask = 127, .action = kAbort},
    {.setting = Handling::noDevice, .action = kAbort},
    {.setting = Handling::responseCode, .action = kIgnore},
    {.setting = Handling::deviceStatus, .mask = 255, .action = kIgnore},
};

// ---- the analog-value reference ----

// Where one use of dynamic_variables[1].ANALOG_VALUE stands in the method
// library source.
struct ReferenceUse {
  text::SourcePos element;
  text::SourcePos member;
};

// The variable name given to the builtins when a reference does not lead to
// a variable.
inline constexpr std::string_view kNothingName = "!Nothing!";

// ---- the run ----

// Thrown to end the body at once; caught where the body was started.
struct BodyEnd {};

// A prompt: a literal text, or the current text of a string local.
using Prompt = std::variant<std::string_view, Local>;

class Run {
 public:
  // Start of a body: creates and sizes its string and status locals, obtains
  // the builtins for (obj, name), sets slen1/slen2.
  Run(const kit::Request& request, std::string_view name, const host::Ptr<host::MethodItem>& obj,
        host::Bool16& inAbort, std::span<const Local> locals);

  host::BuiltinServices& builtins() const { return *builtins_.operator->(); }
  const kit::Request& request() const { return request_; }
  bool inAbort() const { return host::fromBool16(inAbort_); }

  // Long locals and the variable-id array.
  std::int32_t& value(Local local);
  std::span<const std::int32_t> ids();          // var_id as a prompt's ids
  void setId(std::int32_t id);                  // element 0 of var_id
  // Byte 0 of the status local: the response code of the latest send.
  std::int32_t responseCode();
  // string local = DictionaryString(literal)
  void setText(Local local, std::string_view literal);

  // The status-handling settings of one set, in order.
  void handling(std::span<const HandlingStep> steps);

  // Prompting builtins: SetMethodLocals (the locals in `scope`, by default all
  // of the body's), the builtin, the check.
  std::int32_t acknowledge(Prompt prompt, std::span<const std::int32_t> ids = {});
  void delayfor(std::int32_t seconds, Prompt prompt);
  std::int32_t selectFromList(Prompt prompt, Prompt options);
  std::int32_t getLocalVarValue(Prompt prompt, Local target, std::span<const Local> scope = {});
  std::int32_t getDevVarValue(Prompt prompt, const std::function<std::string()>& variable);

  // Other builtins followed by the check.
  void displayResponseStatus(std::int32_t command, std::int32_t code);
  std::int32_t send(std::int32_t command);
  std::int32_t sendTrans(std::int32_t command, std::int32_t transaction);
  std::int32_t sendCommand(std::int32_t command);
  std::int32_t sendCommandTrans(std::int32_t command, std::int32_t transaction);
  void processAbort();
  std::int32_t variableId(std::string_view variable);

  // The abort test: on an abort request outside an abort run, runs the
  // abort list and ends the body.
  void check();
  // Ends the body here, without abort processing.
  [[noreturn]] void end();

  // dynamic_variables[1].ANALOG_VALUE resolved anew, with its diagnostics.
  std::string analogValue(const ReferenceUse& use);

 private:
  void setMethodLocals(std::span<const Local> scope);
  std::string text(const Prompt& prompt);
  host::Ptr<host::Object> localObject(Local local);
  void runAbortMethods();

  const kit::Request& request_;
  host::Ptr<host::MethodItem> obj_;
  host::Bool16& inAbort_;
  std::span<const Local> locals_;
  host::Ptr<host::BuiltinServices> builtins_;
  std::array<host::Ptr<host::MethodLocal>, kLocalCount> strings_;
  std::array<std::shared_ptr<LongLocal>, kLocalCount> longs_;
  std::shared_ptr<LongArrayLocal> ids_;
};

}  // namespace qxr::methods
