/*
 * Implements Run, the context each method body runs in. The constructor creates only the locals
 * the body declares: status and the two display strings as sized host method locals, var_id as a
 * one-element array, and every other local as a LongLocal. Prompting wrappers first hand the host
 * the locals table, then call the builtin, then call check(). check() runs the registered abort
 * methods as nested runs and ends the body by throwing BodyEnd. Accessors for a local the body did
 * not declare throw std::logic_error.
 */
#include "methods/run.h"

#include <stdexcept>

#include "methods/methods.h"

namespace qxr::methods {
namespace {

// The enum value is the index into strings_, longs_ and kLocalNames, so the enum order and
// kLocalNames (12 entries) must stay aligned.
constexpr std::size_t at(Local local) { return static_cast<std::size_t>(local); }

// Only these three locals live in strings_; var_id lives in ids_, and every other local in longs_.
constexpr bool isStringLocal(Local local) {
  return local == Local::status || local == Local::disp_string1 || local == Local::disp_string2;
}

// The status local is 3 bytes and each display string is 60.
constexpr std::int32_t sizeOf(Local local) { return local == Local::status ? kStatusBytes : kDisplayLength; }

constexpr bool isLengthLocal(Local local) { return local == Local::slen1 || local == Local::slen2; }

constexpr std::string_view kDynamicVariables = "dynamic_variables";
constexpr std::int32_t kAnalogElement = 1;
constexpr std::string_view kAnalogMember = "ANALOG_VALUE";

// Reached when a body uses a local missing from its locals list; the message names the local.
[[noreturn]] void undeclared(Local local) {
  throw std::logic_error("method local not declared: " + std::string(localName(local)));
}

}  // namespace

std::string_view localName(Local local) { return kLocalNames[at(local)]; }

Run::Run(const kit::Request& request, std::string_view name, const host::Ptr<host::MethodItem>& obj,
             host::Bool16& inAbort, std::span<const Local> locals)
    : request_(request), obj_(obj), inAbort_(inAbort), locals_(locals) {
  // Only the slot of the array matching a declared local is filled; the other slots stay null,
  // which is how value(), setText() and the rest detect an undeclared local.
  for (Local l : locals_) {
    if (isStringLocal(l)) {
      auto s = request_.factory().NewMethodLocal();
      s->SetSize(sizeOf(l));
      strings_[at(l)] = s;
    } else if (l == Local::var_id) {
      ids_ = std::make_shared<LongArrayLocal>();
    } else {
      longs_[at(l)] = std::make_shared<LongLocal>();
    }
  }
  builtins_ = request_.model()->GetBuiltinServices(obj_, name);
  // After every local exists, slen1 and slen2 start at kDisplayLength (60), the size given to the
  // display strings.
  for (Local l : locals_)
    if (isLengthLocal(l)) longs_[at(l)]->value = kDisplayLength;
}

// Returns a reference, so a body can assign the local and get_local_var_value can write into it.
std::int32_t& Run::value(Local local) {
  if (!longs_[at(local)]) undeclared(local);
  return longs_[at(local)]->value;
}

std::span<const std::int32_t> Run::ids() {
  if (!ids_) undeclared(Local::var_id);
  return ids_->values;
}

void Run::setId(std::int32_t id) {
  if (!ids_) undeclared(Local::var_id);
  ids_->values[0] = id;
}

// The status local is passed to send and sendTrans, so this reads the code left by the latest of
// those two; sendCommand does not update it.
std::int32_t Run::responseCode() {
  if (!strings_[at(Local::status)]) undeclared(Local::status);
  return strings_[at(Local::status)]->Byte(0);
}

void Run::setText(Local local, std::string_view literal) {
  if (!strings_[at(local)]) undeclared(local);
  // The literal goes through the host's DictionaryString before being stored, so the local holds
  // the host's version of the text.
  const std::string text = builtins().DictionaryString(literal);
  strings_[at(local)]->SetText(text);
}

// Steps reach the host in span order; a set that names one setting twice (kMasterReset sets
// commStatus with mask 127, then 255) issues both calls in that order.
void Run::handling(std::span<const HandlingStep> steps) {
  auto& b = builtins();
  for (const auto& s : steps) {
    switch (s.setting) {
      case Handling::commStatus: b.SetCommStatusHandling(s.mask, s.action); break;
      case Handling::deviceStatus: b.SetDeviceStatusHandling(s.mask, s.action); break;
      case Handling::responseCode: b.SetResponseCodeHandling(s.action); break;
      case Handling::noDevice: b.SetNoDeviceHandling(s.action); break;
      case Handling::xmtrCommStatus: b.SetXmtrCommStatusHandling(s.mask, s.action); break;
      case Handling::xmtrDeviceStatus: b.SetXmtrDeviceStatusHandling(s.mask, s.action); break;
      case Handling::xmtrResponseCode: b.SetXmtrResponseCodeHandling(s.action); break;
      case Handling::xmtrNoDevice: b.SetXmtrNoDeviceHandling(s.action); break;
    }
  }
}

// ---- locals table ----

host::Ptr<host::Object> Run::localObject(Local local) {
  if (isStringLocal(local)) return strings_[at(local)];
  if (local == Local::var_id) return ids_;
  return longs_[at(local)];
}

void Run::setMethodLocals(std::span<const Local> scope) {
  auto table = request_.factory().NewCollection();
  // An empty scope means all of the body's declared locals; each entry is keyed by its name in
  // kLocalNames.
  for (Local l : scope.empty() ? locals_ : scope) table->Add(localObject(l), localName(l));
  builtins().SetMethodLocals(table);
}

std::string Run::text(const Prompt& prompt) {
  // A literal is returned unchanged; a Local yields its current text, and an undeclared one
  // throws.
  if (const auto* literal = std::get_if<std::string_view>(&prompt)) return std::string(*literal);
  const Local local = std::get<Local>(prompt);
  if (!strings_[at(local)]) undeclared(local);
  return strings_[at(local)]->Text();
}

// ---- builtins followed by the check ----

std::int32_t Run::acknowledge(Prompt prompt, std::span<const std::int32_t> ids) {
  setMethodLocals({});
  const auto rc = builtins().acknowledge(text(prompt), ids);
  check();
  return rc;
}

void Run::delayfor(std::int32_t seconds, Prompt prompt) {
  setMethodLocals({});
  builtins().delayfor(seconds, text(prompt), {});
  check();
}

std::int32_t Run::selectFromList(Prompt prompt, Prompt options) {
  setMethodLocals({});
  const std::string p = text(prompt);
  const auto choice = builtins().select_from_list(p, {}, text(options));
  check();
  return choice;
}

std::int32_t Run::getLocalVarValue(Prompt prompt, Local target, std::span<const Local> scope) {
  setMethodLocals(scope);
  // value(target) is passed by reference together with the local's name, so the value the host
  // receives is written straight into the Long local.
  const auto rc = builtins().get_local_var_value(text(prompt), {}, value(target), localName(target));
  check();
  return rc;
}

std::int32_t Run::getDevVarValue(Prompt prompt, const std::function<std::string()>& variable) {
  setMethodLocals({});
  const std::string p = text(prompt);
  // variable() is invoked only after the locals table and prompt text are set, right before the
  // builtin, so the name it yields is computed anew for each prompt.
  const auto rc = builtins().get_dev_var_value(p, {}, variable());
  check();
  return rc;
}

void Run::displayResponseStatus(std::int32_t command, std::int32_t code) {
  builtins().display_response_status(command, code);
  check();
}

std::int32_t Run::send(std::int32_t command) {
  // The reply's status bytes land in the status local, where responseCode() reads byte 0.
  const auto r = builtins().send(command, strings_[at(Local::status)]);
  check();
  return r;
}

std::int32_t Run::sendTrans(std::int32_t command, std::int32_t transaction) {
  const auto r = builtins().send_trans(command, transaction, strings_[at(Local::status)]);
  check();
  return r;
}

std::int32_t Run::sendCommand(std::int32_t command) {
  const auto r = builtins().send_command(command);
  check();
  return r;
}

std::int32_t Run::sendCommandTrans(std::int32_t command, std::int32_t transaction) {
  const auto r = builtins().send_command_trans(command, transaction);
  check();
  return r;
}

void Run::processAbort() {
  builtins().process_abort();
  check();
}

std::int32_t Run::variableId(std::string_view variable) {
  const auto id = builtins().VariableId(variable);
  check();
  return id;
}

// ---- abort processing ----

void Run::check() {
  // Inside an abort run (inAbort true) the check does nothing, so a nested abort method cannot
  // start abort processing again.
  const bool requested = builtins().AbortRequested();
  if (!requested || inAbort()) return;
  runAbortMethods();
  // The body ends even after the abort methods ran; the throw unwinds to where the body was
  // started.
  throw BodyEnd{};
}

void Run::end() { throw BodyEnd{}; }

void Run::runAbortMethods() {
  auto list = builtins().AbortMethods();
  const std::int32_t count = list->Count();
  // Each entry is looked up by name and run as a nested body whose inAbort flag is true; entries
  // with no matching body are skipped.
  for (std::int32_t i = 0; i < count; ++i) {
    auto entry = list->Item(i);
    request_.model()->ItemList()->Find(entry)->AsMethod();
    const std::string name = entry->Name();
    host::Bool16 nestedInAbort = host::kTrue;
    if (auto index = find(name)) run(request_, *index, name, obj_, nestedInAbort);
  }
  // The list is read again after the nested runs, so ResolveMethod is called on the entries as
  // they stand then.
  auto after = builtins().AbortMethods();
  const std::int32_t afterCount = after->Count();
  for (std::int32_t i = 0; i < afterCount; ++i) request_.kernel()->ResolveMethod(after->Item(i));
}

// ---- dynamic_variables[1].ANALOG_VALUE ----

std::string Run::analogValue(const ReferenceUse& use) {
  // The chain is array, element 1, collection member ANALOG_VALUE, variable. A missing array,
  // element or collection silently yields kNothingName; a wrong kind or missing member is also
  // reported at the use's element or member position.
  const auto& kernel = request_.kernel();
  auto array = kernel->ResolveArray(request_.ref(kDynamicVariables, host::kArray));
  if (!array) return std::string(kNothingName);
  auto element = kernel->ArrayElement(array, kAnalogElement);
  if (!element) return std::string(kNothingName);
  if (element->Ref()->Kind() != host::kCollection) {
    request_.report(use.element, text::kMustBeCollections);
    return std::string(kNothingName);
  }
  auto collection = element->AsCollection();
  if (!collection) return std::string(kNothingName);
  auto member = kernel->CollectionMember(collection, kAnalogMember);
  if (!member) {
    request_.report(use.member, text::kEvaluatesToNothing);
    return std::string(kNothingName);
  }
  auto ref = member->Ref();
  if (ref->Kind() != host::kVariable) {
    request_.report(use.member, text::kMustBeVariableMethod);
    return std::string(kNothingName);
  }
  return ref->Name();
}

}  // namespace qxr::methods
