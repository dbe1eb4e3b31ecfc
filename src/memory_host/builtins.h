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
#include "memory_host/memory_host.h"
#include "memory_host/command_data.h"
#include "memory_host/server.h"
#include "wire/frame.h"
#include "wire/link.h"

namespace qxr::host::memory {

// Results of the builtins, as the interface defines them.
using host::kBiAbort;
using host::kBiCommError;
using host::kBiError;
using host::kBiNoDevice;
using host::kBiSuccess;

// ---- texts ----

// The text of a localized text in the language `tag` ("en", "fr", "de",
// "kt", ...): its segment of that tag; the English text where it has none.
// The English text is the "en" segment where there is one, otherwise the
// default text (everything before the first "|"). In a "kt" segment the
// ".b." and ".e." markers around runs kept in Latin script are dropped.
std::string localizedText(std::string_view localized, std::string_view tag);
inline std::string englishText(std::string_view localized) { return localizedText(localized, "en"); }

// Where output would show the device access code it shows "<redacted>".
class Redactor {
 public:
  static constexpr std::string_view kRedacted = "<redacted>";
  // The variable that holds the code once the device is unlocked.
  static constexpr std::string_view kCodeVariable = "manu_alarm_enable_code";

  explicit Redactor(std::int32_t code) : code_(code) {}
  // Hides every value the code's variable holds, not only the code itself:
  // for views shown to others, where whether a value is hidden must not
  // tell whether it equals the code.
  void hideEveryValue() { everyValue_ = true; }
  bool hides(std::string_view variable, const Value& value) const;
  // The JSON form of a value that `variable` holds, receives or returns.
  Json value(std::string_view variable, const Value& v) const;
  std::string text(std::string_view variable, const Value& v, const std::string& shown) const;

 private:
  std::int32_t code_;
  bool everyValue_ = false;
};

// Every variable whose host value is not Empty, as a run's "final" record
// and the explorer's transcript show them (the access code redacted).
Json heldValues(const MemoryHost& host, const Redactor& redactor);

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
  // Called before enter() when the value entered becomes that variable's
  // value, so a user interface can offer the variable's limits.
  virtual void entering(std::string_view variable) {}
};

// Scripted answers, in order. No time passes. An answer of another kind
// than its prompt asks for, a choice beyond the options, and every prompt
// after the last answer count as "cancel". A value with a fraction (or beyond
// -2^31..2^31-1) where a whole number is asked is refused: the prompt and
// every later one are cancelled and refusal() names the answer, for the
// caller to report as a fault of the script.
class ScriptedUser final : public User {
 public:
  // Told of each answer that does not fit its prompt: its index and the prompt.
  using MisfitNote = std::function<void(std::size_t answer, const std::string& prompt)>;
  struct Refusal {
    std::size_t index;  // of the answer
    std::string reason;
  };

  explicit ScriptedUser(std::vector<Answer> answers, MisfitNote misfit = {})
      : answers_(std::move(answers)), misfit_(std::move(misfit)) {}
  Answer acknowledge(const std::string& text) override;
  Answer delay(std::int32_t seconds, const std::string& text) override;
  Answer select(const std::string& text, const std::vector<std::string>& options) override;
  Answer enter(const std::string& text, const std::string& current, bool integer) override;
  void show(const std::string&) override {}
  std::size_t used() const { return next_; }
  const std::optional<Refusal>& refusal() const { return refusal_; }

 private:
  Answer take(const std::string& prompt, bool (*fits)(const Answer&, std::size_t), std::size_t options);

  std::vector<Answer> answers_;
  std::size_t next_ = 0;
  MisfitNote misfit_;
  std::optional<Refusal> refusal_;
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

// Builds each request frame from the server's description of the command
// (its attributes computed with the current values, on the registered
// command object), sends it over the link and stores the reply's values into
// the variables the reply items name. A reply that is not a well-formed
// answer of the device asked counts as no answer.
class DeviceLink {
 public:
  using StoreHook = std::function<void(const std::string& variable)>;
  // Something the user should know about an exchange that did not go as
  // described: a reply refused, a reply shorter or longer than described.
  using NoteSink = std::function<void(const std::string& note)>;

  DeviceLink(MemoryHost& host, ServerModel& model, wire::Link& link);

  // `transaction` absent: transaction 0, or the command's first one.
  Outcome exchange(std::int32_t command, std::optional<std::int32_t> transaction, const StoreHook& stored);
  // The request data the next exchange of the transaction would send, from
  // the host's current values; nothing when the description cannot build it.
  std::optional<wire::Bytes> requestData(std::int32_t command, std::optional<std::int32_t> transaction);
  // Stores a reply already received (by the last exchange, or one of the
  // same request) into the variables the transaction's reply items name.
  Outcome store(std::int32_t command, std::optional<std::int32_t> transaction, const wire::Frame& reply,
                const StoreHook& stored);
  // The reply frame of the last exchange that was answered well-formed.
  const std::optional<wire::Frame>& lastReply() const { return lastReply_; }

  // Where requests go: a device the master has identified is addressed by
  // its long address; before that, short frames to the polling address (0
  // unless set). An identity reply (command 0) names the long address too.
  void setPolling(std::uint8_t address) { polling_ = address; }
  void setAddress(const wire::Address& unique) { unique_ = unique; }
  const std::optional<wire::Address>& address() const { return unique_; }
  // The description of a command's response code, as a localized text.
  std::optional<std::string> responseText(std::int32_t command, std::int32_t code);

  void setNotes(NoteSink sink) { notes_ = std::move(sink); }
  wire::Link& link() { return link_; }
  // The command's description as computed for the next exchange.
  MemCommandItem* describe(std::int32_t command) { return book_.describe(command); }

 private:
  void note(std::int32_t command, const std::string& text) const;

  MemoryHost& host_;
  ServerModel& model_;
  wire::Link& link_;
  CommandBook book_;
  TypeCache types_;
  LayoutCache layouts_;  // laid out with types_
  NoteSink notes_;
  // The device's long address once its identity reply has named it; short
  // frames to the polling address until then.
  std::optional<wire::Address> unique_;
  std::uint8_t polling_ = 0;
  std::optional<wire::Frame> lastReply_;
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
  MethodRuns(MemoryHost& host, ServerModel& model, wire::Link& link, User& user,
             std::optional<std::int32_t> accessCode);
  // The simulated analyser behind the in-process link.
  MethodRuns(MemoryHost& host, ServerModel& model, device::Analyser& analyser, User& user,
             std::optional<std::int32_t> accessCode);
  ~MethodRuns();
  MethodRuns(const MethodRuns&) = delete;
  MethodRuns& operator=(const MethodRuns&) = delete;

  void setTranscript(TranscriptSink sink) { sink_ = std::move(sink); }
  // The language of the texts the user sees and of DictionaryString ("en"
  // unless set).
  void setLanguage(std::string tag) { language_ = std::move(tag); }
  std::string text(std::string_view localized) const { return localizedText(localized, language_); }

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
  // See Redactor::hideEveryValue.
  void hideEveryCodeValue() { redactor_.hideEveryValue(); }
  DeviceLink& deviceLink() { return link_; }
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
  std::unique_ptr<wire::Link> ownLink_;
  DeviceLink link_;
  User& user_;
  std::optional<std::int32_t> accessCode_;
  Redactor redactor_;
  TranscriptSink sink_;
  std::string language_ = "en";
  std::vector<std::shared_ptr<RunBuiltins>> stack_;
  bool topObtained_ = false;
};

}  // namespace qxr::host::memory
