// The in-memory host's method services: the BuiltinServices of each method
// run, the user who answers the prompts (the interface, and a script), the link to the simulated analyser, and the transcript of every
// builtin call. A top-level run and the abort runs nested in it each get
// their own builtins object: abort request, abort list, status handling and
// the run's unsaved assignments are per run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/analyser.h"
#include "host/access_code.h"
#include "host/builtins.h"
#include "host/memory/memory_host.h"
#include "host/memory/server.h"

namespace qxr::host::memory {

// Results of the builtins.
inline constexpr std::int32_t kBiSuccess = 0;
inline constexpr std::int32_t kBiError = -1;      // the host could not do it
inline constexpr std::int32_t kBiAbort = -2;      // the user cancelled
inline constexpr std::int32_t kBiNoDevice = -3;   // the device did not answer
inline constexpr std::int32_t kBiCommError = -4;  // the device reported a communication error

// ---- texts ----

// The English text of a localized text: its "en" segment where it has one,
// otherwise its default text (everything before the first "|").
std::string englishText(std::string_view localized);

// Where output would show the device access code it shows "<redacted>".
class Redactor {
 public:
  static constexpr std::string_view kRedacted = "<redacted>";
  // The variable that holds the code once the device is unlocked.
  static constexpr std::string_view kCodeVariable = "manu_alarm_enable_code";

  explicit Redactor(std::int32_t code) : code_(code) {}
  bool hides(std::string_view variable, const Value& value) const;
  // The JSON form of a value that `variable` holds, receives or returns.
  Json value(std::string_view variable, const Value& v) const;
  std::string text(std::string_view variable, const Value& v, const std::string& shown) const;

 private:
  std::int32_t code_;
};

// ---- the user ----

struct Answer {
  enum class Kind { Ok, Choice, Value, Cancel };
  Kind kind = Kind::Cancel;
  double number = 0;
};

class User {
 public:
  virtual ~User() = default;
  virtual Answer acknowledge(const std::string& text) = 0;
  virtual Answer delay(std::int32_t seconds, const std::string& text) = 0;
  virtual Answer select(const std::string& text, const std::vector<std::string>& options) = 0;
  // `integer`: only a whole number fits the target.
  virtual Answer enter(const std::string& text, const std::string& current, bool integer) = 0;
  // A message that needs no answer.
  virtual void show(const std::string& text) = 0;
};

// Answers taken in order. No time passes. An answer that does not fit its
// prompt, and every prompt after the last answer, counts as "cancel".
class ScriptedUser final : public User {
 public:
  // Told of each answer that does not fit its prompt: its index and the prompt.
  using MisfitNote = std::function<void(std::size_t answer, const std::string& prompt)>;

  explicit ScriptedUser(std::vector<Answer> answers, MisfitNote misfit = {})
      : answers_(std::move(answers)), misfit_(std::move(misfit)) {}
  Answer acknowledge(const std::string& text) override;
  Answer delay(std::int32_t seconds, const std::string& text) override;
  Answer select(const std::string& text, const std::vector<std::string>& options) override;
  Answer enter(const std::string& text, const std::string& current, bool integer) override;
  void show(const std::string&) override {}
  std::size_t used() const { return next_; }

 private:
  Answer take(const std::string& prompt, bool (*fits)(const Answer&, std::size_t), std::size_t options);

  std::vector<Answer> answers_;
  std::size_t next_ = 0;
  MisfitNote misfit_;
};

// ---- the device link ----

// What one exchange brought back.
struct Outcome {
  bool sent = false;      // the host could build the request from the command's description
  bool answered = false;  // the device answered
  std::uint8_t commStatus = 0;
  std::int32_t responseCode = 0;
  std::int32_t deviceStatus = 0;
};

// Builds each request from the server's description of the command (its
// attributes computed with the current values, on the registered command
// object), sends it to the analyser and stores the reply's values into the
// variables the reply items name.
class DeviceLink {
 public:
  using StoreHook = std::function<void(const std::string& variable)>;

  DeviceLink(MemoryHost& host, ServerModel& model, device::Analyser& analyser)
      : host_(host), model_(model), analyser_(analyser) {}

  // `transaction` absent: transaction 0, or the command's first one.
  Outcome exchange(std::int32_t command, std::optional<std::int32_t> transaction, const StoreHook& stored);
  // The English description of a command's response code.
  std::optional<std::string> responseText(std::int32_t command, std::int32_t code);

 private:
  MemCommandItem* describe(std::int32_t command);

  MemoryHost& host_;
  ServerModel& model_;
  device::Analyser& analyser_;
  std::map<std::int32_t, std::string> names_;  // command number -> command name, as computed
};

// ---- the runs ----

using TranscriptSink = std::function<void(const Json&)>;

class RunBuiltins;

// The method runs of one top-level run: installs itself as the host's
// builtins provider, hands each run its builtins, and reports "begin" and
// "end" of every run and every builtin call to the transcript.
class MethodRuns {
 public:
  // `accessCode`: what the host supplies as the device access code; nothing
  // for a host that holds none (the server then falls back on its own).
  MethodRuns(MemoryHost& host, ServerModel& model, device::Analyser& analyser, User& user,
             std::optional<std::int32_t> accessCode);
  ~MethodRuns();
  MethodRuns(const MethodRuns&) = delete;
  MethodRuns& operator=(const MethodRuns&) = delete;

  void setTranscript(TranscriptSink sink) { sink_ = std::move(sink); }

  // Runs one method body as the host does: ExecuteMethodBody with InAbort
  // False on the method's registered object. The abort runs nested in it
  // start when they obtain their builtins and end when control is back in
  // the run that started them. A failure of the run ends every open run and
  // reaches the caller.
  void run(std::string_view method);
  // Ends every open run: for builtins obtained by a body started otherwise
  // than through run().
  void finish() { closeAll(); }

  const Redactor& redactor() const { return redactor_; }
  std::optional<std::int32_t> accessCode() const { return accessCode_; }

 private:
  friend class RunBuiltins;

  host::Ptr<host::BuiltinServices> provide(std::string_view name);
  std::shared_ptr<RunBuiltins> open(std::string_view name, bool inAbort);
  void enter(const RunBuiltins* run);  // ends the runs above `run`
  void close(const std::shared_ptr<RunBuiltins>& run);
  void closeAll();
  void commit(const std::string& variable);
  void emit(const Json& record) const {
    if (sink_) sink_(record);
  }

  MemoryHost& host_;
  ServerModel& model_;
  DeviceLink link_;
  User& user_;
  std::optional<std::int32_t> accessCode_;
  Redactor redactor_;
  TranscriptSink sink_;
  std::vector<std::shared_ptr<RunBuiltins>> stack_;
  bool topObtained_ = false;
};

}  // namespace qxr::host::memory
