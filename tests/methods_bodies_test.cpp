// Method bodies run against a scripted host: a recording BuiltinServices with
// a scripted user and device behind it, on the in-memory item model.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/access_code.h"
#include "host/builtins.h"
#include "memory_host/memory_host.h"
#include "memory_host/session.h"
#include "methods/bodies.h"
#include "methods/catalogue.h"
#include "methods/run.h"
#include "text/diagnostics.h"

namespace qxr {
namespace {

using host::Ptr;

// ---- the scripted host ----

struct Answer {
  enum Kind { kOk, kChoice, kValue, kCancel } kind = kOk;
  double n = 0;
  std::int32_t rc = 0;  // what get_local_var_value returns with a value
};
Answer ok() { return {}; }
Answer choice(int n) { return {Answer::kChoice, static_cast<double>(n)}; }
Answer value(double n, std::int32_t rc = 0) { return {Answer::kValue, n, rc}; }
Answer cancel() { return {Answer::kCancel}; }

// The guarded-method scripts answer code prompts with this value, which is why writeCode expects
// "manu_alarm_enable_code=42" and why any other entered number fails to unlock.
constexpr std::int32_t kAccessCode = 42;  // what this host supplies as the device's code

// One log record, tagged with the run that made it: run 0 is the top-level body, and each later
// number is a nested abort run, counted in the order the run began.
struct Entry {
  int run;
  std::string line;  // op and arguments; prompts by their default text
  std::string text;  // the full text of a prompt
};

// The builtins followed by the abort test, and the prompting ones among them.
constexpr std::string_view kChecked[] = {"acknowledge", "delayfor",  "select_from_list", "get_local_var_value",
                                         "get_dev_var_value", "display_response_status", "send", "send_trans",
                                         "send_command", "send_command_trans", "process_abort", "VariableId"};
// The prompting builtins are the ones that take an answer from Host::answers, so the cancel tests
// count these to find each point where a cancel can be placed.
constexpr std::string_view kPrompting[] = {"acknowledge", "delayfor", "select_from_list", "get_local_var_value",
                                           "get_dev_var_value"};
// Both lookups are linear scans over short fixed arrays; the op passed in is the first word of a
// log line, as opOf extracts it.
bool isChecked(std::string_view op) { return std::ranges::find(kChecked, op) != std::end(kChecked); }
bool isPrompt(std::string_view op) { return std::ranges::find(kPrompting, op) != std::end(kPrompting); }

// Keeps the text before the first space; a line without a space is kept whole, because find
// returns npos and substr(0, npos) takes everything.
std::string opOf(const std::string& line) { return line.substr(0, line.find(' ')); }
// Prompt texts carry translations after a '|', so only the leading part is kept: "Please enter
// device access code!|de|..." becomes "Please enter device access code!".
std::string defaultText(std::string_view t) { return std::string(t.substr(0, t.find('|'))); }
// Uses default stream formatting, so 20.0 prints as "20" and 12.5 as "12.5", which is the form the
// expected assign lines in the tests are written in.
std::string num(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// The host side of a top-level run and of its nested abort runs: one user,
// one device, one value store, one abort list and abort request.
struct Host {
  // World points this at the memory host; AbortMethods uses it to build a fresh reference list on
  // every call.
  host::Factory* factory = nullptr;
  // Answers are taken from the front by every run that shares this Host, so a nested abort run
  // picks up whatever the top-level run left unused.
  std::deque<Answer> answers;
  // With the default cancel, a prompt the script did not foresee ends the run; tests that must get
  // past extra prompts set this to ok() instead.
  Answer whenExhausted = cancel();
  // values is the device variable store written by the assign builtins and get_dev_var_value, and
  // read by ivar_value and lvar_value; saved receives a copy at each save_values; std::less<> lets
  // read look keys up by string_view.
  std::map<std::string, double, std::less<>> values, saved;
  // A command with nothing left in its queue answers with code 0.
  std::map<std::int32_t, std::deque<std::int32_t>> codes;  // codes of successive answers (then 0)
  // An entry here takes precedence over the queued codes, so the command is refused on every send.
  std::map<std::int32_t, std::int32_t> refuseAlways;       // command -> code of every answer
  // Counts down once per send of that command; while it is above zero the send goes unanswered,
  // and after that the command answers normally.
  std::map<std::int32_t, int> silent;                      // sends without answer, from the first
  // These commands never answer, regardless of silent, refuseAlways or codes.
  std::set<std::int32_t> neverAnswers;
  std::vector<std::string> abortList;
  bool abortRequested = false;
  std::int32_t responseAction = 1;  // host defaults: a response code aborts,
  std::int32_t noDeviceAction = 0;  // no answer does not
  // Set to -3 after an unanswered exchange and to 0 after an answered one; LastCommResult returns
  // it unchanged.
  std::int32_t lastComm = 0;
  // Method names in the order their runs began; a log entry's run field indexes into this vector.
  std::vector<std::string> runs;
  std::vector<Entry> log;
  // A copy of the abort list taken at each AbortMethods call, so a test can compare the runs that
  // followed with what was registered when the abort was processed.
  std::vector<std::vector<std::string>> abortSnapshots;
  std::vector<double> analogSent;  // meas_analog_value at each answered command 40
  std::map<std::string, std::string> localShapes;  // local name -> size or value seen in a locals table
  bool offersCode = true;                                   // the builtins are also an access-code source
  std::optional<std::int32_t> accessCode = kAccessCode;     // what that source answers

  // Appends one entry; text is left empty except for prompts, which store their full text.
  void note(int run, std::string line, std::string text = {}) { log.push_back({run, std::move(line), std::move(text)}); }

  // A scripted cancel also raises the abort request, as a host would after the user cancels; the
  // whenExhausted answer is returned without being consumed and without touching the flag.
  Answer next() {
    if (answers.empty()) return whenExhausted;
    Answer a = answers.front();
    answers.pop_front();
    if (a.kind == Answer::kCancel) abortRequested = true;
    return a;
  }

  // The checks run in this order: neverAnswers, then the silent countdown, then refuseAlways, then
  // the queued codes. For example, with silent[0] = 2, the first two "send 0" return -3 and the
  // third answers 0.
  std::int32_t exchange(std::int32_t command, const Ptr<host::MethodLocal>& status) {
    bool answered = !neverAnswers.count(command);
    // operator[] inserts a zero count for commands that have no entry, which reads as "answers".
    if (answered && silent[command] > 0) {
      --silent[command];
      answered = false;
    }
    // An unanswered exchange raises the abort request only when the no-device action is nonzero;
    // by default it is 0, so the body sees only the -3 return.
    if (!answered) {
      lastComm = -3;
      if (noDeviceAction) abortRequested = true;
      return -3;
    }
    std::int32_t code = 0;
    if (refuseAlways.count(command)) {
      code = refuseAlways[command];
    } else if (!codes[command].empty()) {
      code = codes[command].front();
      codes[command].pop_front();
    }
    // The three status bytes become {code, 0, 0}, matching the "size 3" shape declared for status;
    // the cast relies on the memory host's local type.
    if (status) static_cast<host::memory::MemMethodLocal*>(status.get())->bytes = {static_cast<std::uint8_t>(code), 0, 0};
    lastComm = 0;
    // The variable's current value is recorded only on answered sends of 40, so LoopTest can check
    // the value each command carried.
    if (command == 40) analogSent.push_back(values["meas_analog_value"]);
    // A nonzero response code aborts only while the response action is nonzero; methods that call
    // SetResponseCodeHandling 0 receive the code and carry on.
    if (code != 0 && responseAction) abortRequested = true;
    return code;
  }
};

// Built once per run by World's provider; every instance logs under its own run index but reads
// and writes the one shared Host.
class FakeBuiltins : public host::BuiltinServices {
 public:
  FakeBuiltins(Host& h, int run) : h_(h), run_(run) {}

  // The abort test returns the shared flag; MethodFrame checks that this call comes right after
  // each builtin in kChecked and after no other.
  bool AbortRequested() override {
    note("AbortRequested");
    return h_.abortRequested;
  }
  // Records a snapshot, then builds a fresh list of method references in the order the names were
  // added; the names are resolved later by the kernel.
  Ptr<host::ReferenceList> AbortMethods() override {
    note("AbortMethods");
    h_.abortSnapshots.push_back(h_.abortList);
    auto list = h_.factory->NewReferenceList();
    for (const auto& name : h_.abortList) {
      auto ref = h_.factory->NewItemRef();
      ref->Init(name, host::kMethod);
      list->Add(ref);
    }
    return list;
  }
  // Duplicates are kept; remove_abort_method then erases every matching entry through std::erase.
  void add_abort_method(std::string_view m) override {
    note("add_abort_method " + std::string(m));
    h_.abortList.emplace_back(m);
  }
  void remove_abort_method(std::string_view m) override {
    note("remove_abort_method " + std::string(m));
    std::erase(h_.abortList, std::string(m));
  }
  // Only raises the flag; what happens next is decided by the body's following abort test.
  void process_abort() override {
    note("process_abort");
    h_.abortRequested = true;
  }

  // These handling calls are only logged, and exchange ignores them; only the response-code and
  // no-device settings change how exchange behaves.
  void SetCommStatusHandling(std::int32_t m, std::int32_t a) override { setting("SetCommStatusHandling", m, a); }
  void SetDeviceStatusHandling(std::int32_t m, std::int32_t a) override { setting("SetDeviceStatusHandling", m, a); }
  // Stored so that exchange decides whether a nonzero response code raises the abort request.
  void SetResponseCodeHandling(std::int32_t a) override {
    note("SetResponseCodeHandling " + std::to_string(a));
    h_.responseAction = a;
  }
  // Stored so that exchange decides whether an unanswered send raises the abort request.
  void SetNoDeviceHandling(std::int32_t a) override {
    note("SetNoDeviceHandling " + std::to_string(a));
    h_.noDeviceAction = a;
  }
  void SetXmtrCommStatusHandling(std::int32_t m, std::int32_t a) override { setting("SetXmtrCommStatusHandling", m, a); }
  void SetXmtrDeviceStatusHandling(std::int32_t m, std::int32_t a) override {
    setting("SetXmtrDeviceStatusHandling", m, a);
  }
  // The transmitter variants are only logged and change nothing in Host.
  void SetXmtrResponseCodeHandling(std::int32_t a) override { note("SetXmtrResponseCodeHandling " + std::to_string(a)); }
  void SetXmtrNoDeviceHandling(std::int32_t a) override { note("SetXmtrNoDeviceHandling " + std::to_string(a)); }

  // All four send builtins go through exchange; the two command-only forms pass no status local,
  // so no status bytes are written for them.
  std::int32_t send(std::int32_t c, Ptr<host::MethodLocal> status) override {
    note("send " + std::to_string(c));
    return h_.exchange(c, status);
  }
  // Logged as "send_trans command/transaction", for example "send_trans 145/1".
  std::int32_t send_trans(std::int32_t c, std::int32_t t, Ptr<host::MethodLocal> status) override {
    note("send_trans " + std::to_string(c) + "/" + std::to_string(t));
    return h_.exchange(c, status);
  }
  std::int32_t send_command(std::int32_t c) override {
    note("send_command " + std::to_string(c));
    return h_.exchange(c, nullptr);
  }
  std::int32_t send_command_trans(std::int32_t c, std::int32_t t) override {
    note("send_command_trans " + std::to_string(c) + "/" + std::to_string(t));
    return h_.exchange(c, nullptr);
  }
  // Reports the outcome of the last exchange in any run, since lastComm lives in the shared Host.
  std::int32_t LastCommResult() override {
    note("LastCommResult");
    return h_.lastComm;
  }

  // All three assign builtins store the value as a double and return true; integer values log
  // without a fraction, as in "=42".
  bool assign_float(std::string_view v, double x) override { return assign("assign_float", v, x); }
  bool assign_int(std::string_view v, std::int32_t x) override { return assign("assign_int", v, x); }
  bool iassign(std::string_view v, std::int32_t x) override { return assign("iassign", v, x); }
  // A name that was never written reads as 0; stored doubles are truncated to int32.
  std::int32_t ivar_value(std::string_view v) override { return read("ivar_value", v); }
  std::int32_t lvar_value(std::string_view v) override { return read("lvar_value", v); }
  // Copies every current value into saved, overwriting earlier copies, and always returns 0.
  std::int32_t save_values() override {
    note("save_values");
    for (auto& [k, x] : h_.values) h_.saved[k] = x;
    return 0;
  }

  // The log line carries the default text followed by each id as " #id", and the full text is
  // stored separately for the translation test; a cancel returns -1 and any other answer 0.
  std::int32_t acknowledge(std::string_view prompt, std::span<const std::int32_t> ids) override {
    note("acknowledge " + defaultText(prompt) + idsText(ids), std::string(prompt));
    return h_.next().kind == Answer::kCancel ? -1 : 0;
  }
  // The answer is taken from the queue but its kind is ignored here, so a cancel at a delay only
  // raises the abort request through next.
  void delayfor(std::int32_t s, std::string_view prompt, std::span<const std::int32_t> ids) override {
    note("delayfor " + std::to_string(s) + " " + defaultText(prompt) + idsText(ids), std::string(prompt));
    h_.next();
  }
  // The log shows the default option texts in brackets; a kChoice answer returns its index, an ok
  // answer returns 0, and a cancel returns -1.
  std::int32_t select_from_list(std::string_view prompt, std::span<const std::int32_t>, std::string_view options) override {
    note("select_from_list " + defaultText(prompt) + " [" + defaultText(options) + "]",
         std::string(prompt) + "\n" + std::string(options));
    const Answer a = h_.next();
    if (a.kind == Answer::kCancel) return -1;
    return a.kind == Answer::kChoice ? static_cast<std::int32_t>(a.n) : 0;
  }
  // v is written only for a kValue answer, which then returns that answer's rc; an ok answer
  // leaves v unchanged and returns 0, so value(kAccessCode, 1) delivers the code with a failing
  // return.
  std::int32_t get_local_var_value(std::string_view prompt, std::span<const std::int32_t>, std::int32_t& v,
                                   std::string_view local) override {
    note("get_local_var_value " + defaultText(prompt) + " -> " + std::string(local), std::string(prompt));
    const Answer a = h_.next();
    if (a.kind == Answer::kCancel) return -1;
    if (a.kind == Answer::kValue) {
      v = static_cast<std::int32_t>(a.n);
      return a.rc;
    }
    return 0;
  }
  // An entered value goes straight into the value store under the variable's name; that is how
  // "Other" in loop_test sets meas_analog_value to 12.5.
  std::int32_t get_dev_var_value(std::string_view prompt, std::span<const std::int32_t>, std::string_view var) override {
    note("get_dev_var_value " + defaultText(prompt) + " -> " + std::string(var), std::string(prompt));
    const Answer a = h_.next();
    if (a.kind == Answer::kCancel) return -1;
    if (a.kind == Answer::kValue) h_.values[std::string(var)] = a.n;
    return 0;
  }
  void display_response_status(std::int32_t c, std::int32_t code) override {
    note("display_response_status " + std::to_string(c) + " " + std::to_string(code));
  }
  // Always returns 7, which is why the fixed-output acknowledge is logged with " #7".
  std::int32_t VariableId(std::string_view v) override {
    note("VariableId " + std::string(v));
    return 7;
  }
  // Returns the literal unchanged, translations included; the prompts later receive that full
  // text.
  std::string DictionaryString(std::string_view literal) override {
    note("DictionaryString " + defaultText(literal));
    return std::string(literal);
  }
  // For each local it records the size of a MemMethodLocal, the value of an slen LongLocal, or the
  // type of anything else; the log line lists the keys comma-separated in collection order, which
  // is what the declaration-order test compares.
  void SetMethodLocals(Ptr<host::Collection> locals) override {
    std::string keys;
    for (std::int32_t i = 0; i < locals->Count(); ++i) {
      const std::string key = locals->Key(i);
      keys += (i ? "," : "") + key;
      auto item = locals->Item(key);
      if (auto* s = dynamic_cast<host::memory::MemMethodLocal*>(item.get())) {
        h_.localShapes[key] = "size " + std::to_string(s->size);
      } else if (auto* l = dynamic_cast<methods::LongLocal*>(item.get())) {
        if (key.starts_with("slen")) h_.localShapes[key] = "value " + std::to_string(l->value);
        else h_.localShapes[key] = "Long";
      } else if (dynamic_cast<methods::LongArrayLocal*>(item.get())) {
        h_.localShapes[key] = "Long array";
      } else {
        h_.localShapes[key] = "?";
      }
    }
    note("SetMethodLocals " + keys);
  }

 protected:
  // Every log line from this object carries run_, which is how the tests tell nested abort runs
  // from the top-level body.
  void note(std::string line, std::string text = {}) { h_.note(run_, std::move(line), std::move(text)); }
  void setting(const char* op, std::int32_t m, std::int32_t a) {
    note(std::string(op) + " " + std::to_string(m) + "," + std::to_string(a));
  }
  bool assign(const char* op, std::string_view v, double x) {
    note(std::string(op) + " " + std::string(v) + "=" + num(x));
    h_.values[std::string(v)] = x;
    return true;
  }
  // The find takes a string_view directly because the map's comparator is transparent.
  std::int32_t read(const char* op, std::string_view v) {
    note(std::string(op) + " " + std::string(v));
    auto it = h_.values.find(v);
    return it == h_.values.end() ? 0 : static_cast<std::int32_t>(it->second);
  }
  // One " #id" per id, in the order given; empty when there are no ids.
  static std::string idsText(std::span<const std::int32_t> ids) {
    std::string s;
    for (auto id : ids) s += " #" + std::to_string(id);
    return s;
  }

  // A reference into the World's Host; World owns both the Host and the session that holds these
  // services, so the Host outlives them.
  Host& h_;
  int run_;
};

// The in-memory item model with every item registered, the scripted host
// behind GetBuiltinServices, and dynamic_variables[1] leading to the
// collection meas_var_pv with ANALOG_VALUE = meas_analog_value.
// A host that also supplies the device access code.
class FakeBuiltinsWithCode final : public FakeBuiltins, public host::AccessCodeSource {
 public:
  using FakeBuiltins::FakeBuiltins;
  // Returning nullopt models a host that offers a code source but has no code configured.
  std::optional<std::int32_t> DeviceAccessCode() override {
    note("DeviceAccessCode");
    return h_.accessCode;
  }
};

// Each test case builds a fresh World, because the Host's log, answers, values and abort list keep
// accumulating across runs.
class World {
 public:
  // The session is initialised before the provider is installed; the provider is then called at
  // the start of every run, top-level and nested, and numbers the run by runs.size(), so the first
  // run gets 0.
  World() {
    session_.init();
    host.factory = &session_.host();
    session_.host().setBuiltinsProvider([this](Ptr<host::MethodItem>, std::string_view name) {
      const int run = static_cast<int>(host.runs.size());
      host.runs.emplace_back(name);
      host.note(run, "begin " + std::string(name));
      // With offersCode false the services have no AccessCodeSource side at all, unlike a source
      // that answers nullopt.
      if (!host.offersCode) return Ptr<host::BuiltinServices>(std::make_shared<FakeBuiltins>(host, run));
      return Ptr<host::BuiltinServices>(std::make_shared<FakeBuiltinsWithCode>(host, run));
    });
    // The default link, so that loop_test resolves the analog value unless a test relinks it.
    linkAnalogValue({"meas_var_pv", host::kCollection}, {"meas_analog_value", host::kVariable});
  }

  struct Target {
    std::string_view name;
    std::int32_t kind;
  };
  // dynamic_variables element `index` -> element; in meas_var_pv, ANALOG_VALUE -> member
  // (no member when member.name is empty).
  void linkAnalogValue(Target element, Target member, std::int32_t index = 1) {
    // Replaces the array's elements with a single element at `index`; passing 2 leaves no element
    // 1, which is how AnalogValueReferenceIsResolvedOnEveryUse makes the lookup fail.
    auto& f = session_.host();
    auto elements = f.NewElementList();
    auto el = f.NewArrayElement();
    el->SetIndex(index);
    el->SetReference(ref(element));
    elements->Add(el, 0, 0);
    f.findAs<host::memory::MemArrayItem>("dynamic_variables", host::kArray)->SetElements(elements);
    auto members = f.NewMemberList();
    // An empty member name leaves the collection with no members at all.
    if (!member.name.empty()) {
      auto m = f.NewCollectionMember();
      m->SetName("ANALOG_VALUE");
      m->SetReference(ref(member));
      members->Add(m);
    }
    f.findAs<host::memory::MemCollectionItem>("meas_var_pv", host::kCollection)->SetMembers(members);
  }

  // The abort flag is passed by reference; the expectation checks that the body hands it back
  // unchanged for both values.
  void run(std::string_view method, bool inAbort = false) {
    Ptr<host::MethodItem> obj = session_.host().findAs<host::memory::MemMethodItem>(method, host::kMethod);
    host::Bool16 flag = host::toBool16(inAbort);
    session_.model().ExecuteMethodBody(session_.host().kernel(), session_.host().componentModel(), method, obj, flag);
    EXPECT_EQ(flag, host::toBool16(inAbort)) << method;
  }

  // The lines of one run, without the run's bookkeeping (abort test, locals
  // table, texts into locals, status handling).
  std::vector<std::string> steps(int run = 0) const {
    // Drops bookkeeping entries so that the expected step lists only show the actions a method
    // takes on the device and with the user.
    std::vector<std::string> out;
    for (const auto& e : host.log) {
      if (e.run != run) continue;
      const std::string op = opOf(e.line);
      if (op == "AbortRequested" || op == "SetMethodLocals" || op == "DictionaryString" || op == "begin" ||
          op == "DeviceAccessCode" || (op.starts_with("Set") && op.ends_with("Handling")))
        continue;
      out.push_back(e.line);
    }
    return out;
  }
  // Matches the whole first word exactly, within one run only.
  std::vector<std::string> lines(std::string_view op, int run = 0) const {
    std::vector<std::string> out;
    for (const auto& e : host.log)
      if (e.run == run && opOf(e.line) == op) out.push_back(e.line);
    return out;
  }
  // Counts entries whose whole line is equal to the text, across all runs.
  std::size_t count(std::string_view line) const {
    return std::count_if(host.log.begin(), host.log.end(), [&](const Entry& e) { return e.line == line; });
  }
  const std::vector<std::string>& diagnostics() { return session_.host().diagnostics()->texts; }
  host::memory::MemoryHost& memoryHost() { return session_.host(); }

  Host host;

 private:
  Ptr<host::ItemRef> ref(Target t) {
    auto r = session_.host().NewItemRef();
    r->Init(t.name, t.kind);
    return r;
  }
  host::memory::Session session_;
};

// ---- scripts that take every method through its normal path ----

struct Script {
  // answers are consumed in order by every prompt of the run and its abort runs; values are merged
  // into the Host store before the run.
  std::string_view method;
  std::vector<Answer> answers;
  std::map<std::string, double, std::less<>> values = {};
};

// Built once and shared; each answer list is ordered so that the method reaches its normal end,
// for example loop_test choosing 20 mA, then Other with 12.5, then End.
const std::vector<Script>& normalScripts() {
  static const std::vector<Script> scripts = {
      {"loop_test", {ok(), choice(1), ok(), choice(2), value(12.5), ok(), choice(3), ok(), ok()}},
      {"leave_fixed_current_mode", {ok(), ok()}},
      {"return_to_normal", {ok()}},
      {"meth_access_device", {value(kAccessCode)}},
      {"meth_manu_sensor_type_VRA", {ok(), value(kAccessCode)}},
      {"meth_manu_sensor_type_VRE", {ok(), value(kAccessCode)}},
      {"meth_manu_mode", {choice(1), ok(), value(kAccessCode)}, {{"manu_pH_enabled", 1}}},
      {"meth_read_manu_depend_vars", {}, {{"manu_contact_number", 1}, {"manu_output_select_output", 1}, {"manu_s_version_enabled", 1}}},
      {"meth_sensor_reset", {value(kAccessCode), ok()}},
      {"meth_general_reset", {value(kAccessCode), ok()}},
      {"reset_changed_flag", {ok(), ok()}},
      {"master_reset_method", {ok(), ok()}},
      {"GlobalBehavior_Reseting", {}, {{"RESETING_LOCAL", 2}}},
      {"GlobalBehavior_Static_Refresh", {}, {{"RESETING_LOCAL", 2}}},
  };
  return scripts;
}

// A method without a script gets no answers and no values, so its first prompt receives the
// whenExhausted cancel.
Script scriptFor(std::string_view method) {
  for (const auto& s : normalScripts())
    if (s.method == method) return s;
  return {method, {}};
}

// Answers replace the queue; values are merged over whatever the store already holds.
void load(World& w, const Script& s) {
  w.host.answers.assign(s.answers.begin(), s.answers.end());
  for (const auto& [k, v] : s.values) w.host.values[k] = v;
}

// ---- the run ----

// For every method: each builtin that can end in an abort is followed at once
// by the abort test and no other builtin is; each prompt is preceded at once by
// the locals table; nested abort runs never process an abort; the locals are
// sized as declared.
TEST(MethodFrame, AbortTestFollowsExactlyTheBuiltinsThatCanAbort) {
  // Runs every catalogue method once, with its normal script, and checks the run frame rather than
  // what the method does.
  for (const auto& m : methods::kMethods) {
    World w;
    load(w, scriptFor(m.name));
    w.run(m.name);
    const auto& log = w.host.log;
    ASSERT_FALSE(log.empty()) << m.name;
    EXPECT_EQ(log.front().line, "begin " + std::string(m.name));
    for (std::size_t i = 0; i < log.size(); ++i) {
      const std::string op = opOf(log[i].line);
      // Counts as tested only when the very next entry comes from the same run, so an abort test
      // from a nested run cannot satisfy it.
      const bool testedNext = i + 1 < log.size() && log[i + 1].run == log[i].run && log[i + 1].line == "AbortRequested";
      EXPECT_EQ(testedNext, isChecked(op)) << m.name << ": " << log[i].line;
      if (isPrompt(op)) {
        ASSERT_GT(i, 0u);
        EXPECT_EQ(opOf(log[i - 1].line), "SetMethodLocals") << m.name << ": " << log[i].line;
      }
      // Only the top-level run may process aborts; a nested abort run must never ask for the abort
      // list.
      if (log[i].run > 0) {
        EXPECT_NE(op, "AbortMethods") << m.name << ": nested run " << w.host.runs[log[i].run];
      }
    }
    // The shapes expected for every local name any method declares; a local that never appeared in
    // a table is not checked.
    const std::map<std::string, std::string> declared = {
        {"status", "size 3"},   {"disp_string1", "size 60"}, {"disp_string2", "size 60"},
        {"slen1", "value 60"},  {"slen2", "value 60"},       {"var_id", "Long array"},
        {"rc", "Long"},         {"iCode", "Long"},           {"choice", "Long"},
        {"use_abort_method", "Long"}, {"loc_manu_pH_enabled", "Long"}, {"loc_select", "Long"}};
    for (const auto& [name, shape] : w.host.localShapes) {
      ASSERT_TRUE(declared.count(name)) << m.name << ": " << name;
      EXPECT_EQ(shape, declared.at(name)) << m.name << ": " << name;
    }
  }
}

// Each table is the text after "SetMethodLocals ", that is, the comma-separated keys in
// declaration order.
TEST(MethodFrame, LocalsTableHoldsTheLocalsInScopeInDeclarationOrder) {
  struct Case {
    std::string_view method;
    std::vector<std::string> tables;  // every locals table of the top-level run
  } cases[] = {
      {"meth_access_device", {"status,rc,iCode"}},
      {"meth_sensor_reset", {"rc,iCode", "status,rc,iCode"}},
      {"meth_manu_mode", {"status,loc_manu_pH_enabled,loc_select", "status,loc_manu_pH_enabled,loc_select"}},
      {"return_to_normal", {"disp_string1,slen1"}},
      {"meth_manu_sensor_type_VRA", {"status"}},
  };
  for (const auto& c : cases) {
    World w;
    load(w, scriptFor(c.method));
    w.run(c.method);
    std::vector<std::string> tables;
    for (const auto& l : w.lines("SetMethodLocals")) tables.push_back(l.substr(l.find(' ') + 1));
    EXPECT_EQ(tables, c.tables) << c.method;
  }
  // For loop_test only the first table is compared, since later tables depend on how many times
  // the loop goes round.
  World w;
  load(w, scriptFor("loop_test"));
  w.run("loop_test");
  EXPECT_EQ(w.lines("SetMethodLocals").front(),
            "SetMethodLocals status,choice,var_id,use_abort_method,disp_string1,disp_string2,slen1,slen2");
}

// Each expected list is compared in order against the top-level run's handling calls only.
TEST(MethodFrame, StatusHandlingSetsAreAppliedInOrder) {
  const std::vector<std::string> ignoreAll = {
      "SetResponseCodeHandling 0",       "SetDeviceStatusHandling 255,0",     "SetCommStatusHandling 127,0",
      "SetXmtrCommStatusHandling 127,0", "SetXmtrDeviceStatusHandling 255,0", "SetXmtrResponseCodeHandling 0"};
  const std::vector<std::string> ignoreCodes = {"SetResponseCodeHandling 0", "SetDeviceStatusHandling 255,0",
                                                "SetXmtrDeviceStatusHandling 255,0", "SetXmtrResponseCodeHandling 0"};
  const std::vector<std::string> paired = {"SetResponseCodeHandling 0", "SetXmtrResponseCodeHandling 0",
                                           "SetDeviceStatusHandling 255,0", "SetXmtrDeviceStatusHandling 255,0"};
  const std::vector<std::string> master = {
      "SetCommStatusHandling 127,1",       "SetResponseCodeHandling 0",     "SetDeviceStatusHandling 255,0",
      "SetCommStatusHandling 255,1",       "SetNoDeviceHandling 1",         "SetXmtrCommStatusHandling 127,1",
      "SetXmtrDeviceStatusHandling 255,0", "SetXmtrResponseCodeHandling 0", "SetXmtrCommStatusHandling 255,1",
      "SetXmtrNoDeviceHandling 1"};
  const std::vector<std::string> behaviour = {"SetCommStatusHandling 127,1", "SetNoDeviceHandling 1",
                                              "SetResponseCodeHandling 0", "SetDeviceStatusHandling 255,0"};
  struct Case {
    std::string_view method;
    const std::vector<std::string>* expected;
  } cases[] = {
      {"meth_access_device", &ignoreAll},      {"meth_abort_reset", &ignoreAll},
      {"meth_read_manu_depend_vars", &ignoreAll}, {"send_manu_relay_PID_mode", &ignoreCodes},
      {"reset_changed_flag", &ignoreCodes},    {"leave_fixed_current_mode", &paired},
      {"__DDC__ResetCCFMethod", &paired},      {"master_reset_method", &master},
      {"GlobalBehavior_Reseting", &behaviour}, {"GlobalBehavior_Static_Refresh", &behaviour},
  };
  for (const auto& c : cases) {
    World w;
    load(w, scriptFor(c.method));
    w.run(c.method);
    std::vector<std::string> settings;
    for (const auto& e : w.host.log)
      if (e.run == 0 && opOf(e.line).ends_with("Handling")) settings.push_back(e.line);
    EXPECT_EQ(settings, *c.expected) << c.method;
  }
  // No script is loaded for these runs, so any prompt they reach is cancelled; the check is that
  // none of them changes status handling.
  for (std::string_view method : {"return_to_normal", "updateOP_Meas_Unit_mV", "updateOP_Meas_Unit_pH",
                                  "GlobalBehavior_InvokeRefreshAfterReset", "set__DDC__DTM_is_online"}) {
    World w;
    w.run(method);
    for (const auto& e : w.host.log) EXPECT_FALSE(opOf(e.line).ends_with("Handling")) << method << ": " << e.line;
  }
}

// Checks that abort methods run in the order they were added, each as its own run, after which the
// body ends.
TEST(MethodFrame, AbortMethodsRunInOrderOfAdditionAsAbortRunsThenTheBodyEnds) {
  World w;
  std::map<std::string, std::string> refNames;  // ItemRef id -> name
  std::vector<std::string> resolved;
  // Init calls map ItemRef ids to names, so each ResolveMethod call on the kernel can be turned
  // back into the name it resolved.
  w.memoryHost().setTraceSink([&](const host::memory::TraceRecord& r) {
    if (r.op == "Init") refNames[r.object] = r.args[0].get<std::string>();
    if (r.object == "Kernel" && r.op == "ResolveMethod") resolved.push_back(refNames[r.args[0].get<std::string>()]);
  });
  w.host.values["manu_pH_enabled"] = 1;
  w.host.values["manu_contact_number"] = 1;
  // choice(2) selects the mode, ok() answers the wait, and the access code is left for the
  // meth_access_device abort run, which prompts for it.
  w.host.answers = {choice(2), ok(), value(kAccessCode)};
  w.run("meth_manu_mode");
  EXPECT_EQ(w.host.runs, (std::vector<std::string>{"meth_manu_mode", "meth_access_device", "meth_read_manu_depend_vars"}));
  // The outer run ends at the check after process_abort: no save_values.
  const auto outer = w.steps(0);
  ASSERT_GE(outer.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(outer.end() - 3, outer.end()),
            (std::vector<std::string>{"process_abort", "AbortMethods", "AbortMethods"}));
  // Abort runs do not act on the pending abort request: the code is written and
  // the dependents are read and saved.
  EXPECT_EQ(w.count("send_trans 145/1"), 2u);
  EXPECT_EQ(w.steps(2).back(), "save_values");
  // Run 2 has contacts 1 and output select unset, which reads as 0, so it reads 168, 32 and 146,
  // matching the {1, 0, 0} case of DependentParametersAreReadAsTheirConditionsHold.
  EXPECT_EQ(w.lines("send_trans", 2).size(), 3u);  // 168, 32, 146
  EXPECT_EQ(resolved, (std::vector<std::string>{"meth_access_device", "meth_read_manu_depend_vars"}));
}

// A cancel at the only prompt: nothing is registered, so no nested run starts and the body ends
// after the abort list is fetched.
TEST(MethodFrame, AbortRequestWithEmptyAbortListEndsTheBody) {
  World w;
  w.host.answers = {cancel()};
  w.run("reset_changed_flag");
  EXPECT_EQ(w.steps(), (std::vector<std::string>{"acknowledge Reset changed flag ?", "AbortMethods", "AbortMethods"}));
  EXPECT_EQ(w.host.runs.size(), 1u);
}

// Run as an abort run: the body passes its own process_abort, saves, and never fetches the abort
// list.
TEST(MethodFrame, ProcessAbortInAnAbortRunDoesNotEndIt) {
  World w;
  w.host.answers = {value(kAccessCode), ok()};
  w.run("meth_sensor_reset", true);
  const auto steps = w.steps();
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[steps.size() - 2], "process_abort");
  EXPECT_EQ(steps.back(), "save_values");
  EXPECT_EQ(w.host.runs.size(), 1u);
  EXPECT_EQ(w.count("AbortMethods"), 0u);
}

// The no-device handling this method sets makes the unanswered "send_command 0" raise the abort
// request, so the countdown never reaches save_values.
TEST(MethodFrame, AbortRaisedBySendSkipsSaveValues) {
  World w;
  w.host.values["RESETING_LOCAL"] = 2;
  w.host.neverAnswers = {0};
  w.run("GlobalBehavior_Reseting");
  EXPECT_EQ(w.steps(), (std::vector<std::string>{"lvar_value RESETING_LOCAL", "send_command 0", "AbortMethods", "AbortMethods"}));
  EXPECT_TRUE(w.host.saved.empty());
}

// Names that differ by case or a trailing space, the empty name, and a name outside the catalogue
// all start no run, so nothing is logged.
TEST(MethodFrame, UnknownNameRunsNothing) {
  World w;
  for (std::string_view name : {"Loop_test", "loop_test ", "", "meth_manu_sensor_type_VRH"}) w.run(name);
  EXPECT_TRUE(w.host.log.empty());
}

// A cancel at any prompt of a top-level run ends its body at the following
// check: the abort methods registered at that moment run, in order, and the
// body does nothing more. A cancel inside an abort run does not end that run.
TEST(MethodFrame, CancelAtEveryPromptOfEveryPromptingMethod) {
  for (const auto& script : normalScripts()) {
    World probe;
    load(probe, script);
    probe.run(script.method);
    std::size_t prompts = 0;
    for (const auto& e : probe.host.log) prompts += isPrompt(opOf(e.line)) ? 1 : 0;
    if (prompts == 0) continue;
    for (std::size_t k = 0; k < prompts; ++k) {
      World w;
      Script s = script;
      if (s.answers.size() <= k) s.answers.resize(k + 1, ok());
      s.answers[k] = cancel();
      load(w, s);
      w.run(s.method);
      const auto& log = w.host.log;
      std::size_t seen = 0, at = 0;
      // Finds the k-th prompt in the whole log, whichever run it belongs to.
      for (; at < log.size(); ++at)
        if (isPrompt(opOf(log[at].line)) && seen++ == k) break;
      ASSERT_LT(at, log.size()) << s.method << " prompt " << k;
      const int run = log[at].run;
      SCOPED_TRACE(std::string(s.method) + ", cancel at prompt " + std::to_string(k) + ": " + log[at].line);
      std::vector<std::string> after;
      int firstNestedAfter = -1;
      for (std::size_t i = at + 1; i < log.size(); ++i) {
        if (log[i].run == run) after.push_back(log[i].line);
        if (log[i].run > run && firstNestedAfter < 0) firstNestedAfter = log[i].run;
      }
      // A top-level cancel must be followed only by the abort test and the abort-list fetches, and
      // the nested runs after it must match the list registered at that moment.
      if (run == 0) {
        EXPECT_EQ(after, (std::vector<std::string>{"AbortRequested", "AbortMethods", "AbortMethods"}));
        const auto& registered = w.host.abortSnapshots.front();
        std::vector<std::string> ran;
        if (firstNestedAfter > 0) ran.assign(w.host.runs.begin() + firstNestedAfter, w.host.runs.end());
        EXPECT_EQ(ran, registered);
      } else {
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after[0], "AbortRequested");
        EXPECT_EQ(std::find(after.begin(), after.end(), "AbortMethods"), after.end());  // the abort run goes on
      }
    }
  }
}

// ---- waiting for a device that never answers ----

TEST(MethodFrame, EveryRunEndsWithADeviceThatNeverAnswers) {
  // abortRuns lists the nested runs expected after the top-level one; runs made as abort runs
  // expect none.
  struct Case {
    std::string_view method;
    bool inAbort;
    std::vector<Answer> answers;
    std::map<std::string, double, std::less<>> values;
    std::vector<std::string> abortRuns;
  } cases[] = {
      {"meth_manu_sensor_type_VRC", false, {}, {}, {"meth_access_device"}},
      {"meth_manu_mode", false, {choice(2)}, {{"manu_pH_enabled", 1}}, {"meth_access_device", "meth_read_manu_depend_vars"}},
      {"meth_general_reset", false, {value(kAccessCode)}, {}, {"meth_abort_reset"}},
      {"meth_sensor_reset", true, {value(kAccessCode)}, {}, {}},
      {"meth_manu_sensor_type_VRA", true, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    World w;
    w.host.answers.assign(c.answers.begin(), c.answers.end());
    // Every wait prompt gets ok(), so only the attempt limit can end the waiting.
    w.host.whenExhausted = ok();  // the user waits patiently
    w.host.values.insert(c.values.begin(), c.values.end());
    w.host.neverAnswers = {0};  // the change is written, the device does not come back
    w.run(c.method, c.inAbort);
    // The number of "send 0" attempts equals the body's wait limit, after which the "Device does
    // not answer." warning is shown.
    EXPECT_EQ(w.count("send 0"), static_cast<std::size_t>(methods::kDeviceWaitAttempts));
    const auto warned = w.lines("acknowledge");
    ASSERT_FALSE(warned.empty());
    EXPECT_TRUE(warned.back().starts_with("acknowledge Device does not answer.")) << warned.back();
    // Nothing of what follows a successful wait runs.
    EXPECT_EQ(w.count("iassign RESETING_LOCAL=3"), 0u);
    EXPECT_TRUE(w.lines("save_values").empty());
    EXPECT_EQ(std::vector<std::string>(w.host.runs.begin() + 1, w.host.runs.end()), c.abortRuns);
  }
}

// Whether command 40 is refused with code 16 or never answered, leaving fixed current mode makes
// 20 attempts and then shows one warning, in both abort and top-level runs.
TEST(MethodFrame, LeavingFixedCurrentModeEndsWhenTheDeviceNeverReleases) {
  struct Case {
    std::string_view name;
    std::map<std::int32_t, std::int32_t> refuse;
    std::set<std::int32_t> silent;
  } cases[] = {
      {"refuses", {{40, 16}}, {}},
      {"does not answer", {}, {40}},
  };
  for (const auto& c : cases) {
    for (bool inAbort : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (inAbort ? " (abort run)" : ""));
      World w;
      w.host.refuseAlways = c.refuse;
      w.host.neverAnswers = c.silent;
      // In an abort run every prompt is cancelled, which shows that a cancel does not cut the
      // retries short.
      w.host.whenExhausted = inAbort ? cancel() : ok();  // a cancel does not end an abort run
      w.run("leave_fixed_current_mode", inAbort);
      EXPECT_EQ(w.count("send 40"), 20u);
      const auto acks = w.lines("acknowledge");
      ASSERT_EQ(acks.size(), 1u);
      EXPECT_TRUE(acks[0].starts_with("acknowledge WARN-Fld dev output may still be fixed.")) << acks[0];
    }
  }
}

// ---- access, sensor type, operating mode ----

std::vector<std::string> writeCode() {
  // The four steps that write the access code 42 to the device.
  return {"assign_int manu_alarm_enable_code=42", "iassign variable_array_main_index=137", "iassign unit_none=251",
          "send_trans 145/1"};
}

// Correct code, wrong code, correct code with a failing return, and no value at all: only the
// first writes the code, and the others show the wrong-code message.
TEST(AccessMethods, AccessCodeEntry) {
  struct Case {
    Answer entry;
    bool unlocks;
  } cases[] = {{value(kAccessCode), true}, {value(kAccessCode + 1), false}, {value(kAccessCode, 1), false}, {ok(), false}};
  for (const auto& c : cases) {
    World w;
    w.host.answers = {c.entry};
    w.run("meth_access_device");
    std::vector<std::string> expected = {"get_local_var_value Please enter device access code! -> iCode"};
    const auto code = writeCode();
    if (c.unlocks) expected.insert(expected.end(), code.begin(), code.end());
    else expected.push_back("acknowledge Wrong access code!");
    EXPECT_EQ(w.steps(), expected) << c.entry.n << "/" << c.entry.rc;
  }
  // The prompt receives the full translated text, not only the default part the log line shows.
  World w;
  w.host.answers = {value(kAccessCode)};
  w.run("meth_access_device");
  const auto prompt = std::find_if(w.host.log.begin(), w.host.log.end(),
                                   [](const Entry& e) { return opOf(e.line) == "get_local_var_value"; });
  EXPECT_EQ(prompt->text, "Please enter device access code!|de|Bitte Zugangscode eingeben!");
}

// Without a code, nothing is asked or written: the user is told and the run
// ends as a cancel would, its abort methods running.
TEST(AccessMethods, NoCodeConfigured) {
  struct Case {
    std::string_view method;
    std::vector<Answer> answers;
    std::vector<std::string> abortRuns;
  } cases[] = {
      {"meth_access_device", {}, {}},
      {"meth_general_reset", {}, {}},
      {"meth_abort_reset", {}, {}},
      {"meth_manu_sensor_type_VRB", {}, {"meth_access_device"}},
      {"meth_manu_mode", {choice(1)}, {"meth_access_device", "meth_read_manu_depend_vars"}},
  };
  // Both kinds of host without a code are tried: no access-code source at all, and a source that
  // answers nullopt.
  for (const bool offersCode : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.method) + (offersCode ? " (the host has no code)" : " (no access-code source)"));
      World w;
      w.host.offersCode = offersCode;
      w.host.accessCode = std::nullopt;
      w.host.values["manu_pH_enabled"] = 1;
      w.host.answers.assign(c.answers.begin(), c.answers.end());
      w.host.whenExhausted = ok();
      w.run(c.method);
      EXPECT_EQ(w.count("acknowledge No device access code is configured."), 1u);
      EXPECT_EQ(w.count("get_local_var_value Please enter device access code! -> iCode"), 0u);
      for (const auto& e : w.host.log) EXPECT_FALSE(e.line.starts_with("assign_int manu_alarm_enable_code")) << e.line;
      EXPECT_EQ(std::vector<std::string>(w.host.runs.begin() + 1, w.host.runs.end()), c.abortRuns);
      // The missing code raises the abort request, which is what makes the registered abort runs
      // start.
      EXPECT_TRUE(w.host.abortRequested);
    }
  }
}

// Writes 0 in place of the code, through the same steps as writeCode.
TEST(AccessMethods, ProtectWritesZero) {
  World w;
  w.run("meth_protect_device");
  EXPECT_EQ(w.steps(), (std::vector<std::string>{"assign_int manu_alarm_enable_code=0", "iassign variable_array_main_index=137",
                                                 "iassign unit_none=251", "send_trans 145/1"}));
}

// Both VRE and VRF write 5 in this table; every type then waits through two silent attempts and
// unlocks through meth_access_device.
TEST(AccessMethods, SensorTypeWritesItsValueWaitsAndUnlocks) {
  const std::pair<std::string_view, int> types[] = {
      {"meth_manu_sensor_type_VRA", 1}, {"meth_manu_sensor_type_VRB", 2}, {"meth_manu_sensor_type_VRC", 3},
      {"meth_manu_sensor_type_VRD", 4}, {"meth_manu_sensor_type_VRE", 5}, {"meth_manu_sensor_type_VRF", 5},
      {"meth_manu_sensor_type_VRG", 6}};
  for (const auto& [method, type] : types) {
    World w;
    // The first two "send 0" go unanswered and the third answers, which gives the three send,
    // delay and LastCommResult groups in the expected steps.
    w.host.silent[0] = 2;  // the device restarts: two attempts go unanswered
    w.host.answers = {ok(), ok(), ok(), value(kAccessCode)};
    w.run(method);
    const std::string wait = "delayfor 2 Please wait";
    EXPECT_EQ(w.steps(), (std::vector<std::string>{"add_abort_method meth_access_device",
                                                   "assign_int manu_sensor_type=" + std::to_string(type),
                                                   "iassign variable_array_main_index=3", "send_trans 145/1", "send 0", wait,
                                                   "LastCommResult", "send 0", wait, "LastCommResult", "send 0", wait,
                                                   "LastCommResult", "iassign RESETING_LOCAL=3", "save_values",
                                                   "process_abort", "AbortMethods", "AbortMethods"}))
        << method;
    // The successful wait stores 3 in RESETING_LOCAL before the save, so the saved copy holds 3.
    EXPECT_EQ(w.host.saved["RESETING_LOCAL"], 3);
    EXPECT_EQ(w.host.runs, (std::vector<std::string>{std::string(method), "meth_access_device"}));
    EXPECT_EQ(w.count("assign_int manu_alarm_enable_code=42"), 1u);
  }
}

// Choice 0 sets only the mode; choices 1 and 2 also set the measured-value unit to 59 or 36.
TEST(AccessMethods, OperatingModeChoiceSetsModeAndUnit) {
  struct Case {
    int choice;
    std::vector<std::string> assigns;
  } cases[] = {
      {0, {"assign_int manu_mode=0"}},
      {1, {"assign_int manu_mode=1", "assign_int op_meas_value_units=59"}},
      {2, {"assign_int manu_mode=2", "assign_int op_meas_value_units=36"}},
  };
  for (const auto& c : cases) {
    World w;
    w.host.values["manu_pH_enabled"] = 1;
    w.host.answers = {choice(c.choice), ok(), value(kAccessCode)};
    w.run("meth_manu_mode");
    std::vector<std::string> expected = {"iassign variable_array_main_index=167", "send_trans 144/1",
                                         "ivar_value manu_pH_enabled", "select_from_list Select oper.mode [Off;pH;ORP mV]",
                                         "add_abort_method meth_access_device",
                                         "add_abort_method meth_read_manu_depend_vars"};
    expected.insert(expected.end(), c.assigns.begin(), c.assigns.end());
    expected.insert(expected.end(), {"iassign variable_array_main_index=16", "send_trans 145/1", "send 0",
                                     "delayfor 2 Please wait", "LastCommResult", "process_abort", "AbortMethods",
                                     "AbortMethods"});
    EXPECT_EQ(w.steps(), expected) << c.choice;
  }
}

// With the pH input disabled no mode list is offered: the user is told, the body saves, and no
// abort method is registered.
TEST(AccessMethods, NoOperatingModeWithoutPhInput) {
  World w;
  w.host.values["manu_pH_enabled"] = 0;
  w.host.answers = {ok()};
  w.run("meth_manu_mode");
  EXPECT_EQ(w.steps(), (std::vector<std::string>{"iassign variable_array_main_index=167", "send_trans 144/1",
                                                 "ivar_value manu_pH_enabled", "delayfor 3 No operating mode is available.",
                                                 "save_values"}));
}

// Worked example: contacts 1, output 1 and S version 0 read 168, 32, 33 and 146; contacts 0 with S
// version 1 read 168 and 146, then 112 and 117.
TEST(AccessMethods, DependentParametersAreReadAsTheirConditionsHold) {
  struct Case {
    double contacts, output, sVersion;
    std::vector<int> read;
  } cases[] = {
      {2, 1, 0, {168, 146}},
      {1, 0, 0, {168, 32, 146}},
      {1, 1, 0, {168, 32, 33, 146}},
      {0, 1, 1, {168, 146, 112, 117}},
  };
  for (const auto& c : cases) {
    World w;
    w.host.values = {{"manu_contact_number", c.contacts}, {"manu_output_select_output", c.output},
                     {"manu_s_version_enabled", c.sVersion}};
    w.run("meth_read_manu_depend_vars");
    std::vector<int> read;
    for (const auto& l : w.lines("iassign")) read.push_back(std::stoi(l.substr(l.find('=') + 1)));
    EXPECT_EQ(read, c.read) << c.contacts << c.output << c.sVersion;
    EXPECT_EQ(w.lines("send_trans").size(), c.read.size());
    EXPECT_EQ(w.steps().back(), "save_values");
  }
}

// ---- resets ----

TEST(ResetMethods, GuardedResetWritesTheRequestWaitsAndUnlocks) {
  // Both resets ask for the code, register meth_abort_reset, write the request, wait once, and end
  // through the abort run, which writes the code without prompting.
  struct Case {
    std::string_view method;
    std::vector<std::string> request;
  } cases[] = {
      {"meth_sensor_reset", {"assign_int manu_reset_device=1", "iassign variable_array_main_index=148"}},
      {"meth_general_reset",
       {"assign_int manu_reset_device=2", "iassign variable_array_main_index=148", "assign_int manu_mode=0",
        "assign_int manu_meas_value_unit=0"}},
  };
  for (const auto& c : cases) {
    World w;
    w.host.answers = {value(kAccessCode), ok()};
    w.run(c.method);
    std::vector<std::string> expected = {"get_local_var_value Please enter device access code! -> iCode",
                                         "add_abort_method meth_abort_reset"};
    expected.insert(expected.end(), c.request.begin(), c.request.end());
    expected.insert(expected.end(), {"send_trans 145/1", "send 0", "delayfor 2 Please wait", "LastCommResult",
                                     "process_abort", "AbortMethods", "AbortMethods"});
    EXPECT_EQ(w.steps(), expected) << c.method;
    EXPECT_EQ(w.host.runs, (std::vector<std::string>{std::string(c.method), "meth_abort_reset"}));
    EXPECT_EQ(w.steps(1), writeCode());  // unlocked without asking
  }
}

// A code of 7 does not match the host's 42, so nothing is written, no abort method is added, and
// the body saves and ends.
TEST(ResetMethods, WrongCodeWritesNothingAndSaves) {
  for (std::string_view method : {"meth_sensor_reset", "meth_general_reset"}) {
    World w;
    w.host.answers = {value(7), ok()};
    w.run(method);
    EXPECT_EQ(w.steps(), (std::vector<std::string>{"get_local_var_value Please enter device access code! -> iCode",
                                                   "acknowledge Wrong access code!", "save_values"}))
        << method;
  }
}

// The tail is everything after the command's send: a delay for code 0, the response status for a
// nonzero code, and for master_reset_method with no answer the abort-list fetches caused by its
// no-device handling.
TEST(ResetMethods, CommandOutcomeIsShown) {
  struct Case {
    std::string_view method;
    std::int32_t command;
    std::vector<Answer> answers;
    std::int32_t code;
    bool silent;
    std::vector<std::string> tail;  // the steps after the command
  } cases[] = {
      {"reset_changed_flag", 38, {ok(), ok()}, 0, false, {"delayfor 2 OK"}},
      {"reset_changed_flag", 38, {ok()}, 5, false, {"display_response_status 38 5"}},
      {"master_reset_method", 42, {ok(), ok()}, 0, false, {"delayfor 2 OK"}},
      {"master_reset_method", 42, {ok()}, 16, false, {"display_response_status 42 16"}},
      {"master_reset_method", 42, {ok()}, 0, true, {"AbortMethods", "AbortMethods"}},
      {"__DDC__ResetCCFMethod", 38, {}, 0, false, {}},
      {"__DDC__ResetCCFMethod", 38, {}, 6, false, {"display_response_status 38 6"}},
  };
  for (const auto& c : cases) {
    World w;
    w.host.answers.assign(c.answers.begin(), c.answers.end());
    // Only a nonzero code is queued; an empty queue answers 0 anyway.
    if (c.code) w.host.codes[c.command] = {c.code};
    if (c.silent) w.host.neverAnswers = {c.command};
    w.run(c.method);
    const auto steps = w.steps();
    const auto sent = std::find(steps.begin(), steps.end(), "send " + std::to_string(c.command));
    ASSERT_NE(sent, steps.end()) << c.method;
    EXPECT_EQ(std::vector<std::string>(sent + 1, steps.end()), c.tail) << c.method << " code " << c.code;
  }
}

// Reseting with 1 sends once and saves 0 together with -2 for __DDC__INVOKEFUNCTIONID, and with 3
// saves 2; at 0 or below it neither sends nor saves. Static_Refresh restarts at 25 from 0 or below
// and otherwise saves the value minus one, except that 1 saves 1 with -2.
TEST(ResetMethods, ResetCountdown) {
  struct Case {
    std::string_view method;
    double before;
    bool sends;
    std::map<std::string, double, std::less<>> saved;
  } cases[] = {
      {"GlobalBehavior_Reseting", 1, true, {{"RESETING_LOCAL", 0}, {"__DDC__INVOKEFUNCTIONID", -2}}},
      {"GlobalBehavior_Reseting", 3, true, {{"RESETING_LOCAL", 2}}},
      {"GlobalBehavior_Reseting", 0, false, {}},
      {"GlobalBehavior_Reseting", -4, false, {}},
      {"GlobalBehavior_Static_Refresh", 0, false, {{"RESETING_LOCAL", 25}}},
      {"GlobalBehavior_Static_Refresh", -1, false, {{"RESETING_LOCAL", 25}}},
      {"GlobalBehavior_Static_Refresh", 1, false, {{"RESETING_LOCAL", 1}, {"__DDC__INVOKEFUNCTIONID", -2}}},
      {"GlobalBehavior_Static_Refresh", 25, false, {{"RESETING_LOCAL", 24}}},
      {"GlobalBehavior_InvokeRefreshAfterReset", 0, false, {{"RESETING_LOCAL", 1}}},
  };
  for (const auto& c : cases) {
    World w;
    w.host.values["RESETING_LOCAL"] = c.before;
    w.run(c.method);
    EXPECT_EQ(w.count("send_command 0"), c.sends ? 1u : 0u) << c.method << " " << c.before;
    EXPECT_EQ(w.host.saved, c.saved) << c.method << " " << c.before;
  }
  // Saves only the online flag, set to 1.
  World w;
  w.run("set__DDC__DTM_is_online");
  EXPECT_EQ(w.host.saved, (std::map<std::string, double, std::less<>>{{"__DDC__DTM_is_online", 1}}));
}

// ---- post-edit sends and unit updates ----

TEST(SendMethods, WriteTheEditedParameterThroughItsTransaction) {
  // Each send method sets its index variable to the parameter and sends 145 with its own
  // transaction number.
  struct Case {
    std::string_view method;
    std::string index;
    int parameter, transaction;
  } cases[] = {
      {"send_manu_control_stop", "variable_array_main_index", 5, 1},
      {"send_manu_output_tab_pair_count", "variable_array_index_2_tab", 36, 8},
      {"send_manu_relay_PID_mode", "variable_array_index_4_PID", 69, 10},
      {"send_manu_alarm_error_code_select", "variable_array_main_index", 132, 1},
  };
  for (const auto& c : cases) {
    World w;
    // Command 145 answers with code 7 here, yet the expected steps still end at the send and
    // nothing is saved.
    w.host.codes[145] = {7};  // a refused write is not examined
    w.run(c.method);
    EXPECT_EQ(w.steps(), (std::vector<std::string>{"iassign " + c.index + "=" + std::to_string(c.parameter),
                                                   "send_command_trans 145/" + std::to_string(c.transaction)}))
        << c.method;
    EXPECT_TRUE(w.host.saved.empty());
  }
}

TEST(SendMethods, UnitUpdateSetsAndSavesTheUnit) {
  for (auto [method, unit] : {std::pair<std::string_view, int>{"updateOP_Meas_Unit_pH", 59}, {"updateOP_Meas_Unit_mV", 36}}) {
    World w;
    // Starts from the other unit, so the assignment has a visible effect.
    w.host.values["op_meas_value_units"] = unit == 59 ? 36 : 59;
    w.run(method);
    const std::string u = std::to_string(unit);
    EXPECT_EQ(w.steps(), (std::vector<std::string>{"assign_int op_meas_value_units=" + u,
                                                   "iassign op_meas_value_units=" + u, "save_values"}));
    EXPECT_EQ(w.host.saved["op_meas_value_units"], unit);
  }
}

// ---- loop test ----

constexpr const char* kWarn = "acknowledge WARN-Loop should be removed from automatic control";
// The logged form of the loop's choice list: the default prompt text followed by the default
// options in brackets.
constexpr const char* kChoose = "select_from_list Choose analog output level [4mA;20mA;Other;End]";
constexpr const char* kNote = "acknowledge NOTE-Loop may be returned to automatic control";
constexpr const char* kReturning = "delayfor 3 Returning fld dev to original output";
// Logged as the raw text with its "%0" placeholder, followed by " #7", the id returned by
// VariableId.
constexpr const char* kFixed = "acknowledge Fld dev output is fixed at %0 mA #7";
constexpr const char* kError = "delayfor 2 Aborting method due to last error";

// codes are the response codes given to successive sends of 40; "no answer" instead makes 40 never
// answer.
TEST(LoopTest, Scenarios) {
  struct Case {
    std::string_view name;
    std::vector<Answer> answers;
    std::vector<std::int32_t> codes;  // response codes of command 40
    std::vector<std::string> steps;
    std::vector<std::string> abortRuns;
  } cases[] = {
      {"End at once",
       {ok(), choice(3), ok()},
       {},
       {kWarn, "add_abort_method return_to_normal", kChoose, "process_abort", "AbortMethods", "AbortMethods"},
       {"return_to_normal"}},
      {"20 mA accepted, then End",
       {ok(), choice(1), ok(), choice(3), ok(), ok()},
       {},
       {kWarn, "add_abort_method return_to_normal", kChoose, "assign_float meas_analog_value=20", "send 40", "LastCommResult",
        "remove_abort_method return_to_normal", "add_abort_method leave_fixed_current_mode",
        "VariableId meas_analog_value", kFixed, kChoose, "process_abort", "AbortMethods", "AbortMethods"},
       {"leave_fixed_current_mode"}},
      {"value too high, then End",
       {ok(), choice(0), choice(3), ok()},
       {3},
       {kWarn, "add_abort_method return_to_normal", kChoose, "assign_float meas_analog_value=4", "send 40",
        "display_response_status 40 3", kChoose, "process_abort", "AbortMethods", "AbortMethods"},
       {"return_to_normal"}},
      {"other value, then End",
       {ok(), choice(2), value(12.5), ok(), choice(3), ok(), ok()},
       {},
       {kWarn, "add_abort_method return_to_normal", kChoose, "get_dev_var_value Output -> meas_analog_value", "send 40", "LastCommResult",
        "remove_abort_method return_to_normal", "add_abort_method leave_fixed_current_mode",
        "VariableId meas_analog_value", kFixed, kChoose, "process_abort", "AbortMethods", "AbortMethods"},
       {"leave_fixed_current_mode"}},
      {"refused",
       {ok(), choice(1), ok()},
       {16},
       {kWarn, "add_abort_method return_to_normal", kChoose, "assign_float meas_analog_value=20", "send 40",
        "display_response_status 40 16", kError, "process_abort", "AbortMethods", "AbortMethods"},
       {"return_to_normal"}},
      {"refused after an accepted value",
       {ok(), choice(0), ok(), choice(1), ok(), ok(), ok()},
       {0, 16},
       {kWarn, "add_abort_method return_to_normal", kChoose, "assign_float meas_analog_value=4", "send 40", "LastCommResult",
        "remove_abort_method return_to_normal", "add_abort_method leave_fixed_current_mode",
        "VariableId meas_analog_value", kFixed, kChoose, "assign_float meas_analog_value=20", "send 40",
        "display_response_status 40 16", kError, "process_abort", "AbortMethods", "AbortMethods"},
       {"leave_fixed_current_mode"}},
      // No answer confirms nothing: the test ends and the device is taken out of
      // fixed current mode, which cannot succeed while it stays silent.
      {"no answer",
       {ok(), choice(1), ok(), ok()},
       {},
       {kWarn, "add_abort_method return_to_normal", kChoose, "assign_float meas_analog_value=20", "send 40",
        "LastCommResult", "remove_abort_method return_to_normal", "add_abort_method leave_fixed_current_mode", kError,
        "process_abort", "AbortMethods", "AbortMethods"},
       {"leave_fixed_current_mode"}},
  };
  for (const auto& c : cases) {
    World w;
    w.host.answers.assign(c.answers.begin(), c.answers.end());
    w.host.codes[40].assign(c.codes.begin(), c.codes.end());
    if (c.name == "no answer") w.host.neverAnswers = {40};
    w.run("loop_test");
    EXPECT_EQ(w.steps(), c.steps) << c.name;
    EXPECT_EQ(std::vector<std::string>(w.host.runs.begin() + 1, w.host.runs.end()), c.abortRuns) << c.name;
    // Each case then checks its abort run: a silent device ends with the still-fixed warning,
    // return_to_normal only shows the note, and leave_fixed_current_mode sends 0, waits, and then
    // shows the note.
    if (c.name == "no answer") {
      ASSERT_FALSE(w.steps(1).empty());
      EXPECT_EQ(w.steps(1).back().rfind("acknowledge WARN-Fld dev output may still be fixed", 0), 0u) << c.name;
    } else if (c.abortRuns == std::vector<std::string>{"return_to_normal"}) {
      EXPECT_EQ(w.steps(1), std::vector<std::string>{kNote}) << c.name;
    } else {
      EXPECT_EQ(w.steps(1), (std::vector<std::string>{"assign_float meas_analog_value=0", kReturning, "send 40",
                                                      "LastCommResult", kNote}))
          << c.name;
    }
  }
}

// Run where an abort cannot end it (as an abort method), with a user who
// cancels every prompt: a cancelled choice ends the test instead of asking again.
TEST(LoopTest, CancelledChoiceEndsARunThatCannotAbort) {
  // As an abort run, with every prompt cancelled, the choice is asked once and the test then ends
  // instead of asking again.
  World w;
  w.run("loop_test", true);
  EXPECT_EQ(w.count(kChoose), 1u);
}

// The answers pick Other with 12.5, then 20 mA, then 4 mA, then End; the final 0 is sent by the
// leave_fixed_current_mode abort run.
TEST(LoopTest, CommandCarriesTheChosenOrEditedValue) {
  World w;
  w.host.answers = {ok(), choice(2), value(12.5), ok(), choice(1), ok(), choice(0), ok(), choice(3), ok(), ok()};
  w.run("loop_test");
  EXPECT_EQ(w.host.analogSent, (std::vector<double>{12.5, 20, 4, 0}));
}

// With End chosen at once there are exactly three prompts, and only prompts store text, so three
// texts are expected.
TEST(LoopTest, TextsReachThePromptsThroughTheStringLocals) {
  World w;
  w.host.answers = {ok(), choice(3), ok()};
  w.run("loop_test");
  std::vector<std::string> texts;
  for (const auto& e : w.host.log)
    if (!e.text.empty()) texts.push_back(e.text);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0],
            "WARN-Loop should be removed from automatic control|fr|ATTENTION- Sortir la boucle du mode automatique|de|"
            "WARNUNG-Automat. Steuerg. sollte abgeschaltet werd|kt|.b.WARN .e.ru-puno o-tokonntoro-ruwo kaizyositekudasai");
  EXPECT_EQ(texts[1],
            "Choose analog output level|fr|Choisir le niveau de sortie analogique|de|Wert Analogausgang wählen|kt|"
            "anarogusyuturyoku reberuwo senntakusitekudasai\n"
            "4mA;20mA;Other;End|fr|4mA;20mA;Autre;Fin|de|4mA;20mA;Anderer Wert;Ende|kt|4.b.mA;20mA;.e.sonota;syuuryou");
  EXPECT_EQ(texts[2],
            "NOTE-Loop may be returned to automatic control|fr|NOTA- La boucle peut être remise en mode automatique|de|"
            "HINWEIS- Autom. Steuerg ev. wieder einschalten|kt|.b.NOTE - .e.ru-puwo o-tokonntoro-runi modositekudasai");
  // Each text goes through DictionaryString before its locals table.
  EXPECT_EQ(w.host.log[1].line, "DictionaryString WARN-Loop should be removed from automatic control");
  EXPECT_EQ(opOf(w.host.log[2].line), "SetMethodLocals");
}

// The reference is resolved each time it is used: a failed lookup leaves "!Nothing!" as the name
// and, for the wrong kinds or an empty member list, reports a diagnostic at that use.
TEST(LoopTest, AnalogValueReferenceIsResolvedOnEveryUse) {
  using W = World;
  struct Case {
    std::string_view name;
    W::Target element;
    W::Target member;
    std::int32_t index;
    std::string variable;
    std::vector<std::string> diagnostics;
  } cases[] = {
      {"resolves", {"meas_var_pv", host::kCollection}, {"meas_analog_value", host::kVariable}, 1, "meas_analog_value", {}},
      {"no element 1", {"meas_var_pv", host::kCollection}, {"meas_analog_value", host::kVariable}, 2, "!Nothing!", {}},
      {"element not a collection",
       {"manu_mode", host::kVariable},
       {"meas_analog_value", host::kVariable},
       1,
       "!Nothing!",
       {"00\\\\03\\\\0702\\\\CMN7_2:  68, 79: reference must evaluate to collections"}},
      {"no member",
       {"meas_var_pv", host::kCollection},
       {"", 0},
       1,
       "!Nothing!",
       {"00\\\\03\\\\0702\\\\CMN7_2:  68, 85: reference evaluates to Nothing"}},
      {"member not a variable",
       {"meas_var_pv", host::kCollection},
       {"root_menu", host::kMenu},
       1,
       "!Nothing!",
       {"00\\\\03\\\\0702\\\\CMN7_2:  68, 85: reference must evaluate to Variable"}},
  };
  for (const auto& c : cases) {
    World w;
    w.linkAnalogValue(c.element, c.member, c.index);
    w.host.answers = {ok(), choice(1), choice(3), ok()};
    // Code 3 on the 20 mA send keeps the run off the fixed-value path, so only the one assignment
    // and its single diagnostic happen.
    w.host.codes[40] = {3};  // 20 mA too high: no fixed-value message
    w.run("loop_test");
    EXPECT_EQ(w.lines("assign_float"), std::vector<std::string>{"assign_float " + c.variable + "=20"}) << c.name;
    EXPECT_EQ(w.diagnostics(), c.diagnostics) << c.name;
  }
  // The fixed-value message and leave_fixed_current_mode report their own positions.
  World w;
  // With no member and 4 mA accepted, the assignment, the fixed-value message and
  // leave_fixed_current_mode each report a diagnostic at their own position, and VariableId
  // receives "!Nothing!".
  w.linkAnalogValue({"meas_var_pv", host::kCollection}, {"", 0});
  w.host.answers = {ok(), choice(0), ok(), choice(3), ok(), ok()};
  w.run("loop_test");
  EXPECT_EQ(w.diagnostics(), (std::vector<std::string>{"00\\\\03\\\\0702\\\\CMN7_2:  64, 85: reference evaluates to Nothing",
                                                        "00\\\\03\\\\0702\\\\CMN7_2: 107, 90: reference evaluates to Nothing",
                                                        "00\\\\03\\\\0702\\\\CMN7_2: 435, 69: reference evaluates to Nothing"}));
  EXPECT_EQ(w.lines("VariableId"), std::vector<std::string>{"VariableId !Nothing!"});
}

}  // namespace
}  // namespace qxr
