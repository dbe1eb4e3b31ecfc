/*
 * Backs the in-memory host's method runs with localized texts, hiding of the access code in
 * transcripts, a scripted user that answers prompts from a list, a device link, and the builtins
 * each method body calls. The device link encodes requests from host values, exchanges frames and
 * stores reply fields back as host values. MethodRuns registers itself as the host's builtins
 * provider and keeps a stack of RunBuiltins: the top-level run at the bottom, abort runs above it.
 * Every builtin first calls enter, which closes the runs above its own, and then records itself
 * through emit. Assignments stay pending per run and are restored when the run closes, unless
 * save_values or a stored device reply commits them.
 */
#include "memory_host/builtins.h"
#include "memory_host/simulated_device.h"
#include "variables/variables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <span>
#include <type_traits>
#include <utility>

namespace qxr::host::memory {

// ---- texts ----

namespace {

// The segment of `tag`, if the text has one.
std::optional<std::string_view> segment(std::string_view localized, std::string_view tag) {
  // The text before the first '|' is the default, and tag|text pairs follow it. For "A|xx|B|yy|C"
  // and tag "yy", rest starts as "xx|B|yy|C". The tag "xx" and its text B are skipped, then "yy"
  // matches and its text runs to the end, giving "C". A text without any '|' has no segments.
  const auto bar = localized.find('|');
  std::string_view rest = bar == std::string_view::npos ? std::string_view() : localized.substr(bar + 1);
  while (!rest.empty()) {
    const auto tagEnd = rest.find('|');
    // A trailing tag with no '|' after it has no text, so the search stops without a match.
    if (tagEnd == std::string_view::npos) break;
    const std::string_view found = rest.substr(0, tagEnd);
    rest = rest.substr(tagEnd + 1);
    const auto textEnd = rest.find('|');
    // An empty segment such as "xx||" still matches and yields an empty view, which callers treat
    // as found.
    if (found == tag) return rest.substr(0, textEnd);
    rest = textEnd == std::string_view::npos ? std::string_view() : rest.substr(textEnd + 1);
  }
  return std::nullopt;
}

}  // namespace

// Fallback order: the segment of `tag`, then the "en" segment, then the default text before the
// first '|' (the whole text when there is no '|'). Asking for "en" goes straight to the second
// step.
std::string localizedText(std::string_view localized, std::string_view tag) {
  if (tag != "en") {
    if (auto text = segment(localized, tag)) {
      std::string out(*text);
      // For "kt" every ".b." and ".e." marker is erased; the next search restarts at the erase
      // point, so "x.b.y.e." becomes "xy".
      if (tag == "kt")
        for (const char* marker : {".b.", ".e."})
          for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at)) out.erase(at, 3);
      return out;
    }
  }
  if (auto text = segment(localized, "en")) return std::string(*text);
  return std::string(localized.substr(0, localized.find('|')));
}

namespace {

// A number as a person reads it: a whole number in full, any other with six
// significant digits.
std::string display(double x) {
  char buf[64];
  // A whole number below 2^53 prints in full: 3.0 gives "3" and 1e15 gives "1000000000000000".
  // Anything else uses %g, so 0.1234567 gives "0.123457" and 1e20 gives "1e+20". NaN fails the
  // equality test and infinity fails the range test, so both also go to %g.
  if (x == std::trunc(x) && std::abs(x) < 9007199254740992.0) std::snprintf(buf, sizeof buf, "%.0f", x);
  else std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

// Splits at every ';' and keeps empty pieces: "a;;b" gives "a", "", "b", and "" gives one empty
// option, so the result is never empty and option indexes stay aligned with the list the user
// sees.
std::vector<std::string> splitOptions(const std::string& options) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto semi = options.find(';', start);
    // When no ';' is left, semi is npos and the count covers the rest of the string.
    out.push_back(options.substr(start, semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

}  // namespace

// Only the access-code variable with a non-empty value can be hidden. With everyValue_ set every
// such value is hidden; otherwise only a value that reads as a number equal to code_ is. A value
// with no number is shown.
bool Redactor::hides(std::string_view variable, const Value& value) const {
  if (variable != kCodeVariable || value.isEmpty()) return false;
  if (everyValue_) return true;
  const host::Number n = host::numberOf(value);
  return n.ok() && n.value == code_;
}

Json heldValues(const MemoryHost& host, const Redactor& redactor) {
  Json out = Json::object();
  // Walks the master variable list in its order, so the object holds only the variables the host
  // has a non-empty value for, with the access code redacted.
  for (std::size_t i = 0; i < variables::kCount; ++i) {
    const std::string name(variables::name(i));
    const Value v = host.value(name);
    if (!v.isEmpty()) out[name] = redactor.value(name, v);
  }
  return out;
}

Json Redactor::value(std::string_view variable, const Value& v) const {
  return hides(variable, v) ? Json(kRedacted) : toJson(v);
}

std::string Redactor::text(std::string_view variable, const Value& v, const std::string& shown) const {
  return hides(variable, v) ? std::string(kRedacted) : shown;
}

// ---- scripted user ----

namespace {
bool fitsOk(const Answer& a, std::size_t) { return a.kind == Answer::Kind::Ok; }
bool fitsChoice(const Answer& a, std::size_t options) {
  // With 3 options only the choices 0, 1 and 2 fit; a fractional number inside the range also
  // passes here.
  return a.kind == Answer::Kind::Choice && a.number >= 0 && a.number < static_cast<double>(options);
}
bool fitsValue(const Answer& a, std::size_t) { return a.kind == Answer::Kind::Value; }
// Whole and within int32: 7 fits, 2.5 does not, and 3e9 does not.
bool fitsWholeValue(const Answer& a, std::size_t) {
  return a.kind == Answer::Kind::Value && a.number == std::trunc(a.number) && a.number >= INT32_MIN &&
         a.number <= INT32_MAX;
}
}  // namespace

// Each prompt consumes the next scripted answer, even when that answer is then refused or misfits,
// so answers are matched to prompts strictly by position.
Answer ScriptedUser::take(const std::string& prompt, bool (*fits)(const Answer&, std::size_t), std::size_t options) {
  // Once a refusal is recorded, and after the script runs out, every prompt is cancelled.
  if (refusal_ || next_ >= answers_.size()) return {Answer::Kind::Cancel, 0};
  const std::size_t index = next_++;
  const Answer a = answers_[index];
  if (a.kind == Answer::Kind::Cancel) return a;
  // A non-whole or out-of-range number for a whole-number prompt becomes a refusal that ends the
  // script. Its reason tells the two cases apart: 2.5 gets "asks for a whole number", 3e9 gets the
  // message with the int32 bounds.
  if (fits == fitsWholeValue && a.kind == Answer::Kind::Value && !fits(a, options)) {
    refusal_ = Refusal{index, a.number == std::trunc(a.number)
                                  ? "the prompt \"" + prompt + "\" asks for a whole number from -2147483648 to 2147483647"
                                  : "the prompt \"" + prompt + "\" asks for a whole number"};
    return {Answer::Kind::Cancel, 0};
  }
  // Any other misfit, such as a choice for a value prompt, is reported through misfit_ when set
  // and cancels only this prompt; later answers are still used.
  if (!fits(a, options)) {
    if (misfit_) misfit_(index, prompt);
    return {Answer::Kind::Cancel, 0};
  }
  return a;
}

Answer ScriptedUser::acknowledge(const std::string& text) { return take(text, fitsOk, 0); }
// The delay length plays no part here: a delay takes one Ok answer like an acknowledgement.
Answer ScriptedUser::delay(std::int32_t, const std::string& text) { return take(text, fitsOk, 0); }
Answer ScriptedUser::select(const std::string& text, const std::vector<std::string>& options) {
  return take(text, fitsChoice, options.size());
}
Answer ScriptedUser::enter(const std::string& text, const std::string&, bool integer) {
  return take(text, integer ? fitsWholeValue : fitsValue, 0);
}

// ---- the device link ----

namespace {

constexpr std::size_t kStatusItems = 2;  // response code and device status open every reply
constexpr std::int32_t kIdentifyCommand = 0;
// Learning the long address reads data bytes 1, 2 and 9 to 11, so shorter identity replies are
// ignored.
constexpr std::size_t kIdentityBytes = 12;
constexpr std::int32_t kLongestCommand = 253;  // 254 and 255 are reserved; no 16-bit commands here

}  // namespace

// The command book and the variable types call back into the model for command attributes and
// variable types, passing the host's kernel and component model, when they need to describe an
// item.
DeviceLink::DeviceLink(MemoryHost& host, ServerModel& model, wire::Link& link)
    : host_(host), model_(model), link_(link),
      book_(host, [this](const std::string& n, Ptr<host::CommandItem>& o) {
        model_.ComputeCmdAttrs(host_.kernel(), host_.componentModel(), n, o);
      }),
      types_(host, [this](const std::string& n, Ptr<host::VariableItem>& o) {
        model_.ComputeVarType(host_.kernel(), host_.componentModel(), n, o);
      }) {}

void DeviceLink::note(std::int32_t command, const std::string& text) const {
  if (notes_) notes_("command " + std::to_string(command) + ": " + text);
}

// Builds the same request data that exchange would send, without notes, framing or sending.
// Returns nullopt for a command outside 0 to 253 or one without a description or matching
// transaction.
std::optional<wire::Bytes> DeviceLink::requestData(std::int32_t command, std::optional<std::int32_t> transaction) {
  if (command < 0 || command > kLongestCommand) return std::nullopt;
  MemCommandItem* c = book_.describe(command);
  MemTransaction* t = c ? CommandBook::transaction(*c, transaction) : nullptr;
  if (!t) return std::nullopt;
  const TypeOf typeOf = [this](const std::string& v) { return types_(v); };
  const Layout& requestLayout = *layouts_(t->request, 0, typeOf);
  std::vector<Value> values;
  for (const auto& f : requestLayout.fields)
    values.push_back(fieldValue(f, [this](const FieldItem& item) {
      return item.constant ? *item.constant : host_.value(item.variable);
    }));
  return encodeFields(requestLayout, values).bytes;
}

// The outcome records how far the exchange got: not sent, sent but unanswered, answered with a
// communication error, or answered with a response code and device status. Reply fields are
// written to the host through store.
Outcome DeviceLink::exchange(std::int32_t command, std::optional<std::int32_t> transaction, const StoreHook& stored) {
  Outcome out;
  // Cleared first, so a failed or refused exchange leaves no reply from an earlier command behind.
  lastReply_.reset();
  if (command < 0 || command > kLongestCommand) return out;
  MemCommandItem* c = book_.describe(command);
  if (!c) return out;
  MemTransaction* t = CommandBook::transaction(*c, transaction);
  if (!t) return out;
  const TypeOf typeOf = [this](const std::string& v) { return types_(v); };

  // The request: each field from the host's values (Empty counts as 0);
  // the data end where the description or a value leaves off.
  const Layout& requestLayout = *layouts_(t->request, 0, typeOf);
  std::vector<Value> values;
  for (const auto& f : requestLayout.fields)
    values.push_back(fieldValue(f, [this](const FieldItem& item) {
      return item.constant ? *item.constant : host_.value(item.variable);
    }));
  const EncodedData data = encodeFields(requestLayout, values);
  // A layout problem is reported in preference to an encoding stop; the shorter data are still
  // sent.
  if (!requestLayout.problem.empty()) note(command, "request cut short: " + requestLayout.problem);
  else if (!data.stopped.empty()) note(command, "request cut short: " + data.stopped);

  wire::Frame request;
  // Once a long address has been learned from command 0, every later request uses it; before that
  // the short form built from the polling address is used.
  request.address = unique_ ? *unique_ : wire::Address::shortForm(polling_);
  request.command = static_cast<std::uint8_t>(command);
  request.data = data.bytes;
  wire::Bytes frame;
  // The frame encoder rejects requests it cannot frame by throwing; that is noted and the outcome
  // stays unsent.
  try {
    frame = wire::encode(request);
  } catch (const std::invalid_argument& e) {
    note(command, e.what());
    return out;
  }
  out.sent = true;

  const auto answer = link_.exchange(frame);
  // No answer from the link leaves the outcome sent but unanswered, with no stored values.
  if (!answer) return out;
  const wire::Decoded reply = wire::decodeReply(request, *answer);
  if (!reply.ok()) {
    note(command, "reply refused: " + reply.reason);
    return out;
  }
  lastReply_ = *reply.frame;
  const wire::Frame& r = *reply.frame;
  // Only the first good identity reply sets the long address; the address is kept for the lifetime
  // of the link.
  if (command == kIdentifyCommand && !unique_ && !r.status.commError() && r.data.size() >= kIdentityBytes)
    unique_ = wire::Address::longForm(r.data[1], r.data[2],
                                      (std::uint32_t{r.data[9]} << 16) | (std::uint32_t{r.data[10]} << 8) | r.data[11]);
  return store(command, transaction, r, stored);
}

Outcome DeviceLink::store(std::int32_t command, std::optional<std::int32_t> transaction, const wire::Frame& r,
                          const StoreHook& stored) {
  Outcome out;
  out.sent = true;
  out.answered = true;
  // A communication error carries no response code or device status, so nothing is stored into the
  // host.
  if (r.status.commError()) {
    out.commStatus = r.status.commStatus();
    return out;
  }
  out.responseCode = r.status.responseCode();
  out.deviceStatus = r.status.deviceStatus();
  MemCommandItem* c = book_.describe(command);
  MemTransaction* t = c ? CommandBook::transaction(*c, transaction) : nullptr;
  if (!t) return out;
  const TypeOf typeOf = [this](const std::string& v) { return types_(v); };

  // The reply's first two items are the status bytes.
  const Layout& statusLayout = *layouts_(t->reply, 0, typeOf);
  const Value status[kStatusItems] = {Value(static_cast<std::int32_t>(out.responseCode)),
                                      Value(static_cast<std::int32_t>(out.deviceStatus))};
  // The first two fields of the reply layout take the response code and device status, even when
  // the reply carries no data; each value is written and reported to the hook.
  for (std::size_t i = 0; i < kStatusItems && i < statusLayout.fields.size(); ++i)
    for (auto& [name, v] : itemValues(statusLayout.fields[i], status[i])) {
      host_.setValue(name, v);
      if (stored) stored(name);
    }
  // An answer without data (a refusal) stores nothing more.
  if (r.data.empty()) return out;
  // The data fields are laid out starting after the two status items, because the status bytes are
  // not part of the decoded data.
  const Layout& replyLayout = *layouts_(t->reply, kStatusItems, typeOf);
  const DecodedData decoded = decodeFields(replyLayout, r.data);
  if (decoded.missing != 0)
    note(command, "reply lacks " + std::to_string(decoded.missing) + " of " +
                      std::to_string(replyLayout.fields.size()) + " fields");
  if (decoded.extra != 0) note(command, std::to_string(decoded.extra) + " bytes after the last field ignored");
  // Missing fields are noted, and only the decoded values are written, so host variables of
  // missing fields keep their earlier values.
  for (std::size_t i = 0; i < decoded.values.size(); ++i)
    for (auto& [name, v] : itemValues(replyLayout.fields[i], decoded.values[i])) {
      host_.setValue(name, v);
      if (stored) stored(name);
    }
  return out;
}

// Returns the description of the first entry in the command's response-code list that matches
// `code`, or nullopt when the command or its list is not described.
std::optional<std::string> DeviceLink::responseText(std::int32_t command, std::int32_t code) {
  MemCommandItem* c = book_.describe(command);
  if (!c || !c->responseCodes) return std::nullopt;
  for (const auto& p : static_cast<MemResponseCodeList*>(c->responseCodes.get())->codes) {
    auto* r = static_cast<MemResponseCode*>(p.get());
    if (r->value == code) return r->description;
  }
  return std::nullopt;
}

// ---- the builtins of one run ----

// The in-memory host also supplies the device access code of its runs.
class RunBuiltins final : public host::BuiltinServices, public host::AccessCodeSource {
 public:
  RunBuiltins(MethodRuns& runs, std::string name, bool inAbort)
      : runs_(runs), name_(std::move(name)), inAbort_(inAbort) {}

  const std::string& name() const { return name_; }
  bool inAbort() const { return inAbort_; }
  // Values this run assigned and did not save, with the value before.
  std::map<std::string, Value, std::less<>> pending;

  // Like most builtins, this first calls enter so that runs opened above this one (abort runs that
  // have already returned) are closed and their unsaved assignments dropped, before the call is
  // recorded.
  bool AbortRequested() override {
    runs_.enter(this);
    note("AbortRequested", Json::array(), abortRequested_);
    return abortRequested_;
  }

  // The list repeats the abort methods in the order they were added, including duplicates, as
  // method references.
  Ptr<host::ReferenceList> AbortMethods() override {
    runs_.enter(this);
    auto list = std::make_shared<MemReferenceList>(&runs_.host_, "AbortMethods");
    Json names = Json::array();
    for (const auto& m : abortList_) {
      auto ref = std::make_shared<MemItemRef>(&runs_.host_, "AbortMethods.Ref");
      ref->name = m;
      ref->kind = host::kMethod;
      list->refs.emplace_back(std::move(ref));
      names.push_back(m);
    }
    note("AbortMethods", Json::array(), names);
    return Ptr<host::ReferenceList>(std::move(list));
  }

  void add_abort_method(std::string_view method) override {
    runs_.enter(this);
    abortList_.emplace_back(method);
    note("add_abort_method", Json::array({std::string(method)}));
  }

  void remove_abort_method(std::string_view method) override {
    runs_.enter(this);
    // Only the first occurrence is removed; a name added twice stays listed once.
    auto it = std::find(abortList_.begin(), abortList_.end(), method);
    if (it != abortList_.end()) abortList_.erase(it);
    note("remove_abort_method", Json::array({std::string(method)}));
  }

  void process_abort() override {
    runs_.enter(this);
    abortRequested_ = true;
    note("process_abort", Json::array());
  }

  // The communication-status and device-status settings only add or clear bits in the current
  // mask; the response-code and no-device settings replace the flag. The Xmtr variants change the
  // settings used for the additional-status command.
  void SetCommStatusHandling(std::int32_t mask, std::int32_t action) override {
    setBits(handling_.commBits, mask, action, "SetCommStatusHandling");
  }
  void SetDeviceStatusHandling(std::int32_t mask, std::int32_t action) override {
    setBits(handling_.deviceBits, mask, action, "SetDeviceStatusHandling");
  }
  void SetResponseCodeHandling(std::int32_t action) override {
    setFlag(handling_.responseCode, action, "SetResponseCodeHandling");
  }
  void SetNoDeviceHandling(std::int32_t action) override { setFlag(handling_.noDevice, action, "SetNoDeviceHandling"); }
  void SetXmtrCommStatusHandling(std::int32_t mask, std::int32_t action) override {
    setBits(xmtr_.commBits, mask, action, "SetXmtrCommStatusHandling");
  }
  void SetXmtrDeviceStatusHandling(std::int32_t mask, std::int32_t action) override {
    setBits(xmtr_.deviceBits, mask, action, "SetXmtrDeviceStatusHandling");
  }
  void SetXmtrResponseCodeHandling(std::int32_t action) override {
    setFlag(xmtr_.responseCode, action, "SetXmtrResponseCodeHandling");
  }
  void SetXmtrNoDeviceHandling(std::int32_t action) override {
    setFlag(xmtr_.noDevice, action, "SetXmtrNoDeviceHandling");
  }

  // The status local receives the status bytes in communicate; the transcript names the local as
  // SetMethodLocals registered it.
  std::int32_t send(std::int32_t command, Ptr<host::MethodLocal> status) override {
    runs_.enter(this);
    const auto r = communicate(command, std::nullopt, status);
    note("send", Json::array({command, localName(status)}), r);
    return r;
  }
  std::int32_t send_trans(std::int32_t command, std::int32_t transaction, Ptr<host::MethodLocal> status) override {
    runs_.enter(this);
    const auto r = communicate(command, transaction, status);
    note("send_trans", Json::array({command, transaction, localName(status)}), r);
    return r;
  }
  std::int32_t send_command(std::int32_t command) override {
    runs_.enter(this);
    const auto r = communicate(command, std::nullopt, nullptr);
    note("send_command", Json::array({command}), r);
    return r;
  }
  std::int32_t send_command_trans(std::int32_t command, std::int32_t transaction) override {
    runs_.enter(this);
    const auto r = communicate(command, transaction, nullptr);
    note("send_command_trans", Json::array({command, transaction}), r);
    return r;
  }
  // Holds the result of the most recent send of any form, and kBiSuccess before the first.
  std::int32_t LastCommResult() override {
    runs_.enter(this);
    note("LastCommResult", Json::array(), lastCommResult_);
    return lastCommResult_;
  }

  bool assign_float(std::string_view variable, double value) override {
    return assignment("assign_float", variable, Value(value));
  }
  bool assign_int(std::string_view variable, std::int32_t value) override {
    return assignment("assign_int", variable, Value(value));
  }
  bool iassign(std::string_view variable, std::int32_t value) override {
    return assignment("iassign", variable, Value(value));
  }
  // Both return int32, but ivar_value uses the integer conversion and lvar_value the long
  // conversion, so their range checks and errors differ.
  std::int32_t ivar_value(std::string_view variable) override { return reading("ivar_value", variable, true); }
  std::int32_t lvar_value(std::string_view variable) override { return reading("lvar_value", variable, false); }

  // Commits every name this run assigned, which also clears those names from any other open run,
  // and always reports kBiSuccess.
  std::int32_t save_values() override {
    runs_.enter(this);
    std::vector<std::string> names;
    // Names are copied first because commit erases entries from this very map.
    for (const auto& [name, before] : pending) names.push_back(name);
    for (const auto& name : names) runs_.commit(name);
    note("save_values", Json::array(), kBiSuccess);
    return kBiSuccess;
  }

  std::int32_t acknowledge(std::string_view prompt, std::span<const std::int32_t> ids) override {
    runs_.enter(this);
    const Json args = Json::array({std::string(prompt), idsJson(ids)});
    // The prompt text is built inside guarded, because reading the %0 value can fail and must fail
    // the builtin.
    const Answer a = runs_.user_.acknowledge(guarded("acknowledge", args, [&] { return promptText(prompt, ids); }));
    const std::int32_t r = answered(a) ? kBiSuccess : kBiAbort;
    note("acknowledge", args, r);
    return r;
  }

  void delayfor(std::int32_t seconds, std::string_view prompt, std::span<const std::int32_t> ids) override {
    runs_.enter(this);
    const Json args = Json::array({seconds, std::string(prompt), idsJson(ids)});
    // Only a cancel matters here: it requests an abort, and the builtin returns nothing.
    answered(runs_.user_.delay(seconds, guarded("delayfor", args, [&] { return promptText(prompt, ids); })));
    note("delayfor", args);
  }

  std::int32_t select_from_list(std::string_view prompt, std::span<const std::int32_t> ids,
                                std::string_view options) override {
    runs_.enter(this);
    const Json args = Json::array({std::string(prompt), idsJson(ids), std::string(options)});
    const Answer a = runs_.user_.select(guarded("select_from_list", args, [&] { return promptText(prompt, ids); }),
                                        splitOptions(runs_.text(options)));
    const std::int32_t r = answered(a) ? static_cast<std::int32_t>(a.number) : kBiAbort;
    note("select_from_list", args, r);
    return r;
  }

  // The current value is offered as the default, a whole int32 is required, and `value` changes
  // only when the user answers.
  std::int32_t get_local_var_value(std::string_view prompt, std::span<const std::int32_t> ids, std::int32_t& value,
                                   std::string_view local) override {
    runs_.enter(this);
    const Json args = Json::array({std::string(prompt), idsJson(ids), std::string(local)});
    const Answer a = runs_.user_.enter(guarded("get_local_var_value", args, [&] { return promptText(prompt, ids); }),
                                       std::to_string(value), true);
    std::int32_t r = kBiAbort;
    if (answered(a)) {
      value = static_cast<std::int32_t>(a.number);
      r = kBiSuccess;
    }
    note("get_local_var_value", args, r);
    return r;
  }

  std::int32_t get_dev_var_value(std::string_view prompt, std::span<const std::int32_t> ids,
                                 std::string_view variable) override {
    runs_.enter(this);
    const Json args = Json::array({std::string(prompt), idsJson(ids), std::string(variable)});
    // A name that is not a registered variable returns kBiError without prompting.
    std::int32_t r = kBiError;
    if (isVariable(variable)) {
      // The current value is shown as the number it reads as.
      const auto [text, shown] = guarded("get_dev_var_value", args, [&] {
        const Value current = runs_.host_.value(variable);
        return std::pair(promptText(prompt, ids),
                         runs_.redactor_.text(variable, current, display(host::toDouble(current, variable))));
      });
      // Tells the scripted user which variable the next entry is for before asking.
      runs_.user_.entering(variable);
      const Answer a = runs_.user_.enter(text, shown, false);
      r = kBiAbort;
      if (answered(a)) {
        const double n = a.number;
        // A whole number within int32 magnitude is stored as an int32 and anything else as a
        // double: 7.0 stores 7, while 2.5 and 3e9 store doubles. The assignment stays pending like
        // any other.
        assign(variable, n == std::trunc(n) && std::abs(n) <= INT32_MAX ? Value(static_cast<std::int32_t>(n)) : Value(n));
        r = kBiSuccess;
      }
    }
    note("get_dev_var_value", args, r);
    return r;
  }

  void display_response_status(std::int32_t command, std::int32_t code) override {
    runs_.enter(this);
    // The text comes from the command's response-code list and is localized; without one, the
    // number is shown instead.
    const auto text = runs_.link_.responseText(command, code);
    runs_.user_.show("Command " + std::to_string(command) + ": " +
                     (text ? runs_.text(*text) : "response code " + std::to_string(code)));
    note("display_response_status", Json::array({command, code}));
  }

  std::int32_t VariableId(std::string_view variable) override {
    runs_.enter(this);
    // Ids count registered variables only, from 1, in the host's item order; 0 means not found.
    const std::int32_t id = idOf(variable);
    note("VariableId", Json::array({std::string(variable)}), id);
    return id;
  }

  std::string DictionaryString(std::string_view literal) override {
    runs_.enter(this);
    std::string text = runs_.text(literal);
    note("DictionaryString", Json::array({std::string(literal)}), text);
    return text;
  }

  // The collection is kept so that localName can find the key under which a passed local was
  // handed over.
  void SetMethodLocals(Ptr<host::Collection> locals) override {
    runs_.enter(this);
    locals_ = locals;
    Json names = Json::array();
    if (auto* c = dynamic_cast<MemCollection*>(locals.get()))
      for (const auto& [key, item] : c->items) names.push_back(key);
    note("SetMethodLocals", Json::array({names}));
  }

  std::optional<std::int32_t> DeviceAccessCode() override {
    runs_.enter(this);
    // The transcript shows only whether a code exists, never its value.
    note("DeviceAccessCode", Json::array(), runs_.accessCode_ ? Json(Redactor::kRedacted) : Json(nullptr));
    return runs_.accessCode_;
  }

 private:
  // The defaults make every communication-status bit, every device-status bit and any non-zero
  // response code abort the run, while no answer does not.
  struct Handling {
    std::uint8_t commBits = 0xFF;    // communication-status bits that abort
    std::uint8_t deviceBits = 0xFF;  // device-status bits that abort
    bool responseCode = true;        // a non-zero response code aborts
    bool noDevice = false;           // no answer aborts
  };

  // Any action other than 1 counts as "do not abort".
  static constexpr std::int32_t kAbortAction = 1;
  static constexpr std::int32_t kAdditionalStatusCommand = 48;

  void note(const char* builtin, Json args, std::optional<Json> result = std::nullopt) const {
    Json record{{"builtin", builtin}, {"args", std::move(args)}};
    if (result) record["result"] = std::move(*result);
    runs_.emit(record);
  }

  // Only the low 8 bits of the mask count. Starting from 0xFF, a mask of 0x40 with action 0 leaves
  // 0xBF; the same mask with action 1 sets the bit back.
  void setBits(std::uint8_t& bits, std::int32_t mask, std::int32_t action, const char* builtin) {
    runs_.enter(this);
    const auto m = static_cast<std::uint8_t>(mask & 0xFF);
    if (action == kAbortAction) bits |= m;
    else bits &= static_cast<std::uint8_t>(~m);
    note(builtin, Json::array({mask, action}));
  }

  void setFlag(bool& flag, std::int32_t action, const char* builtin) {
    runs_.enter(this);
    flag = action == kAbortAction;
    note(builtin, Json::array({action}));
  }

  // A cancel is the run's abort request.
  bool answered(const Answer& a) {
    if (a.kind != Answer::Kind::Cancel) return true;
    abortRequested_ = true;
    return false;
  }

  bool isVariable(std::string_view variable) const {
    return static_cast<bool>(runs_.host_.findItem(variable, host::kVariable));
  }

  // The value before is captured only on the first assignment of a name in this run, so closing
  // the run restores what the variable held before the run touched it.
  bool assign(std::string_view variable, Value v) {
    if (!isVariable(variable)) return false;
    if (pending.find(variable) == pending.end()) pending.emplace(std::string(variable), runs_.host_.value(variable));
    runs_.host_.setValue(variable, std::move(v));
    return true;
  }

  bool assignment(const char* builtin, std::string_view variable, Value v) {
    runs_.enter(this);
    // The shown value is taken before the value is moved into the assignment, and it is redacted
    // when it is the access code.
    const Json shown = runs_.redactor_.value(variable, v);
    const bool ok = assign(variable, std::move(v));
    note(builtin, Json::array({std::string(variable), shown}), ok);
    return ok;
  }

  // Reading a host value as a number: the platform's Variant conversion
  // (host::toInteger / toLong / toDouble: Empty 0, a numeric string its
  // number, round half to even, the target type's range). A value that has no
  // number or does not fit fails the builtin, and with it the run: the
  // transcript records the call with its "error" in place of a result.
  template <class F>
  std::invoke_result_t<F> guarded(const char* builtin, const Json& args, F read) const {
    try {
      // Any HostError is recorded in the transcript with the arguments and then rethrown with the
      // builtin's name prefixed, keeping its code, so the run ends with the error.
      return read();
    } catch (const host::HostError& e) {
      runs_.emit(Json{{"builtin", builtin}, {"args", args}, {"error", e.what()}});
      throw host::HostError(e.code(), std::string(builtin) + ": " + e.what());
    }
  }

  std::int32_t reading(const char* builtin, std::string_view variable, bool integer) {
    runs_.enter(this);
    const Json args = Json::array({std::string(variable)});
    const std::int32_t r = guarded(builtin, args, [&]() -> std::int32_t {
      const Value v = runs_.host_.value(variable);
      return integer ? host::toInteger(v, variable) : host::toLong(v, variable);
    });
    // The result is recorded redacted when the variable is the access code.
    note(builtin, args, runs_.redactor_.value(variable, Value(r)));
    return r;
  }

  // Variable ids: the position among the registered variables, from 1.
  std::int32_t idOf(std::string_view variable) const {
    // The position counts only registered variables: with items method, var a, var b, the variable
    // b gets id 2.
    std::int32_t id = 0;
    for (const auto& item : runs_.host_.itemList()->items) {
      auto* view = static_cast<MemItem*>(item.get());
      if (view->registered->familyKind != host::kVariable) continue;
      ++id;
      if (view->registered->itemName() == variable) return id;
    }
    return 0;
  }

  std::optional<std::string> variableOf(std::int32_t id) const {
    std::int32_t n = 0;
    for (const auto& item : runs_.host_.itemList()->items) {
      auto* view = static_cast<MemItem*>(item.get());
      if (view->registered->familyKind != host::kVariable) continue;
      // The inverse of idOf: the variable at 1-based position `id`, or nullopt for 0, negative or
      // too large ids.
      if (++n == id) return view->registered->itemName();
    }
    return std::nullopt;
  }

  // The prompt as shown: its English text with "%0" replaced by the value of
  // the variable ids[0] names, read as a number (host::toDouble; a value that
  // has none fails the prompting builtin).
  std::string promptText(std::string_view prompt, std::span<const std::int32_t> ids) const {
    std::string text = runs_.text(prompt);
    // Without ids or without a "%0" marker the text is returned unread, so no value conversion can
    // fail.
    if (ids.empty() || text.find("%0") == std::string::npos) return text;
    const auto variable = variableOf(ids[0]);
    // An id that names no variable leaves `shown` empty, so every "%0" is simply removed.
    std::string shown;
    if (variable) {
      const Value v = runs_.host_.value(*variable);
      shown = runs_.redactor_.text(*variable, v, display(host::toDouble(v, *variable)));
    }
    // Every "%0" is replaced, and the search resumes after the inserted text, so a shown value
    // containing "%0" is not substituted again. With "Set %0 ok" and a value of 12 the result is
    // "Set 12 ok".
    for (auto at = text.find("%0"); at != std::string::npos; at = text.find("%0", at + shown.size()))
      text.replace(at, 2, shown);
    return text;
  }

  static Json idsJson(std::span<const std::int32_t> ids) {
    Json out = Json::array();
    for (auto id : ids) out.push_back(id);
    return out;
  }

  // The name under which the body handed the local to the host. The status
  // local is the only local the bodies pass to send.
  Json localName(const Ptr<host::MethodLocal>& local) const {
    // A null local gives JSON null; a local that is not found among the registered method locals
    // is named "status".
    if (!local) return nullptr;
    if (auto* c = dynamic_cast<MemCollection*>(locals_.get()))
      for (const auto& [key, item] : c->items)
        if (item.get() == static_cast<host::Object*>(local.get())) return key;
    return "status";
  }

  // No answer aborts only when noDevice is set. A communication error is judged on its own bits
  // alone. Otherwise a non-zero response code aborts when enabled, and any device-status bit in
  // the mask aborts; with deviceBits 0xEF a status of 0x10 does not.
  bool aborts(const Outcome& o, const Handling& h) const {
    if (!o.answered) return h.noDevice;
    if (o.commStatus != 0) return (o.commStatus & h.commBits) != 0;
    return (o.responseCode != 0 && h.responseCode) || (o.deviceStatus & h.deviceBits) != 0;
  }

  std::int32_t communicate(std::int32_t command, std::optional<std::int32_t> transaction,
                           const Ptr<host::MethodLocal>& status) {
    // Every variable a reply stores is committed in all open runs, so device values survive the
    // closing of the run.
    auto stored = [this](const std::string& variable) { runs_.commit(variable); };
    const Outcome o = runs_.link_.exchange(command, transaction, stored);
    // An unsent request (bad command, no description, or unencodable) returns kBiError and does
    // not consult the handling settings.
    if (!o.sent) return lastCommResult_ = kBiError;
    if (aborts(o, handling_)) abortRequested_ = true;
    // No answer brings no status bytes; the local keeps what it held.
    if (!o.answered) return lastCommResult_ = kBiNoDevice;

    std::vector<std::uint8_t> bytes;
    if (o.commStatus != 0) {
      // For a communication error the local gets the communication status in the first and third
      // byte and zero in the middle.
      bytes = {o.commStatus, 0, o.commStatus};
      lastCommResult_ = kBiCommError;
    } else {
      bytes = {static_cast<std::uint8_t>(o.responseCode), static_cast<std::uint8_t>(o.deviceStatus), 0};
      lastCommResult_ = kBiSuccess;
      // More status available: the host reads it with command 48, handled
      // by the transmitter settings.
      if ((o.deviceStatus & device::kMoreStatus) != 0 && command != kAdditionalStatusCommand) {
        const Outcome x = runs_.link_.exchange(kAdditionalStatusCommand, std::nullopt, stored);
        if (x.sent && aborts(x, xmtr_)) abortRequested_ = true;
      }
    }
    // Only an in-memory method local receives the bytes; any other local, or none, is left
    // untouched.
    if (auto* m = dynamic_cast<MemMethodLocal*>(status.get())) m->bytes = bytes;
    return lastCommResult_;
  }

  MethodRuns& runs_;
  std::string name_;
  bool inAbort_;
  // Set by process_abort, by a cancelled prompt, or by a communication outcome the handling judges
  // as aborting; reported by AbortRequested.
  bool abortRequested_ = false;
  std::vector<std::string> abortList_;
  Handling handling_;
  Handling xmtr_;
  std::int32_t lastCommResult_ = kBiSuccess;
  Ptr<host::Collection> locals_;
};

// ---- the runs ----

MethodRuns::MethodRuns(MemoryHost& host, ServerModel& model, wire::Link& link, User& user,
                       std::optional<std::int32_t> accessCode)
    : host_(host), model_(model), link_(host, model, link), user_(user), accessCode_(accessCode),
      redactor_(accessCode.value_or(-1)) {
  // Each method body the host starts asks this provider for its builtins by method name.
  host_.setBuiltinsProvider([this](Ptr<host::MethodItem>, std::string_view name) { return provide(name); });
}

// This form owns a direct link to a device simulated from the analyser, and exchanges frames
// through it.
MethodRuns::MethodRuns(MemoryHost& host, ServerModel& model, device::Analyser& analyser, User& user,
                       std::optional<std::int32_t> accessCode)
    : host_(host), model_(model), ownLink_(std::make_unique<DirectLink>(simulatedDevice(analyser))),
      link_(host, model, *ownLink_), user_(user), accessCode_(accessCode), redactor_(accessCode.value_or(-1)) {
  host_.setBuiltinsProvider([this](Ptr<host::MethodItem>, std::string_view name) { return provide(name); });
}

// Unregisters the provider so the host cannot call into this object after it is destroyed.
MethodRuns::~MethodRuns() { host_.setBuiltinsProvider(nullptr); }

// Leftover runs are closed first, reverting their unsaved assignments, then the top-level run is
// opened before the body starts, so the body's first request for builtins receives it.
void MethodRuns::run(std::string_view method) {
  closeAll();
  Ptr<host::MethodItem> obj = host_.findAs<MemMethodItem>(method, host::kMethod);
  open(method, false);
  topObtained_ = false;
  host::Bool16 inAbort = host::kFalse;
  try {
    model_.ExecuteMethodBody(host_.kernel(), host_.componentModel(), method, obj, inAbort);
  } catch (...) {
    closeAll();
    throw;
  }
  closeAll();
}

Ptr<host::BuiltinServices> MethodRuns::provide(std::string_view name) {
  // The first request after run() gets the run it opened; later requests while that run is the
  // only one open start abort runs.
  if (stack_.size() == 1 && !topObtained_) {
    topObtained_ = true;
    return Ptr<host::BuiltinServices>(stack_.front());
  }
  // A body started without run() has no run open yet, so it gets a new top-level run.
  if (stack_.empty()) {  // a body started outside run(): it is a top-level run
    topObtained_ = true;
    return Ptr<host::BuiltinServices>(open(name, false));
  }
  // An abort run starts: the previous one, if any, has returned.
  while (stack_.size() > 1) close(stack_.back());
  // Closing everything above the bottom run discards earlier abort runs, so at most one abort run
  // sits above the top-level run.
  return Ptr<host::BuiltinServices>(open(name, true));
}

// Every run opened is recorded in the transcript with a begin event carrying its abort flag.
std::shared_ptr<RunBuiltins> MethodRuns::open(std::string_view name, bool inAbort) {
  auto run = std::make_shared<RunBuiltins>(*this, std::string(name), inAbort);
  stack_.push_back(run);
  emit(Json{{"event", "begin"}, {"method", std::string(name)}, {"inAbort", inAbort}});
  return run;
}

// A run that is no longer open leaves the stack untouched; an open run closes every run above it,
// since those have returned.
void MethodRuns::enter(const RunBuiltins* run) {
  const bool open = std::any_of(stack_.begin(), stack_.end(), [run](const auto& r) { return r.get() == run; });
  if (!open) return;
  while (stack_.back().get() != run) close(stack_.back());
}

void MethodRuns::close(const std::shared_ptr<RunBuiltins>& run) {
  // A copy keeps the run alive, because `run` may refer to the stack element that erase destroys.
  const std::shared_ptr<RunBuiltins> keep = run;
  // Assignments the run did not save are dropped.
  for (const auto& [name, before] : keep->pending) host_.setValue(name, before);
  keep->pending.clear();
  // Erase happens after the values are restored, and the end event follows, so the transcript
  // shows the end after any restored values.
  stack_.erase(std::find(stack_.begin(), stack_.end(), keep));
  emit(Json{{"event", "end"}, {"method", keep->name()}});
}

// Closes from the top, so each run's end is recorded before the end of the run below it.
void MethodRuns::closeAll() {
  while (!stack_.empty()) close(stack_.back());
}

// A committed name is dropped from every open run's pending list, so no closing run restores it.
void MethodRuns::commit(const std::string& variable) {
  for (const auto& r : stack_) r->pending.erase(variable);
}

}  // namespace qxr::host::memory
