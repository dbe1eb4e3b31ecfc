/*
 * Identifies the device and reads its variables over a watched line. The Watch wraps the caller's
 * link: it records the command of every request that decodes, and once connect has set `reporting`
 * it passes each good reply's device status to a StatusWatch. connect must come first, since it
 * gives the device link its polling and long address. Reading goes through collect: variables that
 * share a route share one exchange, replies are cached by command and request data, and the
 * variables that validity rules read are fetched too. Every value is then judged by the server's
 * validity.
 */
#include "online/session.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace qxr::online {
namespace {

// moreStatus scans command 48's reply items from index kStatusItems on, so the first two items
// never name conditions.
constexpr std::int32_t kIdentifyCommand = 0;
constexpr std::int32_t kStatusCommand = 48;
constexpr std::size_t kStatusItems = 2;
// Reading the variables a validity rule depends on can reveal further ones;
// the description's rules are at most a few deep.
constexpr int kRounds = 4;

// Two hex digits at least, uppercase, with a prefix: 10 gives "0x0A", 200 gives "0xC8".
std::string hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

std::string command(std::int32_t n) { return "command " + std::to_string(n); }

}  // namespace

// std::stoi runs only after the text is known to be one or two digits, so it cannot throw itself.
// "07" gives 7, while "16", "-1", "" and "123" throw.
Polling Polling::parse(const std::string& text) {
  if (text == "find") return Polling{std::nullopt};
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(text) > kHighest)
    throw std::invalid_argument("--poll: expected a polling address from 0 to 15 or 'find', got '" + text + "'");
  return Polling{static_cast<std::uint8_t>(std::stoi(text))};
}

// The line as the session sees it: every request counted, every reply's
// field-device status followed once the device is identified.
class Session::Watch final : public wire::Link {
 public:
  Watch(wire::Link& inner, Sink& notes) : inner_(inner), notes_(notes) {}
  // A request that does not decode is passed on but not counted. Status is followed only for a
  // decoded reply frame without a communication error, so a refused or garbled reply leaves the
  // last status as it was.
  std::optional<wire::Bytes> exchange(std::span<const std::uint8_t> request) override {
    const wire::Decoded rq = wire::decode(request);
    if (rq.ok()) sent.push_back(rq.frame->command);
    auto reply = inner_.exchange(request);
    if (reply && reporting) {
      const wire::Decoded r = wire::decode(*reply);
      if (r.ok() && r.frame->isReply() && !r.frame->status.commError()) seen(r.frame->status.deviceStatus());
    }
    return reply;
  }
  std::string name() const override { return inner_.name(); }
  // Any line the StatusWatch returns for this status goes to the sink, if there is one.
  void seen(std::uint8_t status) {
    if (auto line = watch.seen(status); line && notes_) notes_(*line);
  }

  std::vector<std::uint8_t> sent;
  StatusWatch watch;
  bool reporting = false;

 private:
  wire::Link& inner_;
  Sink& notes_;
};

// Watch is given the member notes_, not the parameter, and device_ is given *watch_. The header
// declares notes_, then watch_, then device_, so each exists before it is used. While an exchange
// holds notes in held_, the device's notes go there instead of to the sink.
Session::Session(host::memory::Session& host, wire::Link& line, Sink notes)
    : host_(host), notes_(std::move(notes)), watch_(std::make_unique<Watch>(line, notes_)),
      device_(std::make_unique<host::memory::DeviceLink>(host.host(), host.server(), *watch_)), query_(host) {
  device_->setNotes([this](const std::string& n) {
    if (held_) held_->push_back(n);
    else if (notes_) notes_(n);
  });
}

Session::~Session() = default;

wire::Link& Session::line() { return *watch_; }

const wire::Address& Session::address() const { return *device_->address(); }

const std::vector<std::uint8_t>& Session::sentCommands() const { return watch_->sent; }

std::optional<std::uint8_t> Session::deviceStatus() const { return watch_->watch.last(); }

// With no polling address, addresses 0 to 15 are tried in turn. Silence or an unreadable reply
// moves on to the next address. A communication error, a missing identity or a wrong device throws
// at once and stops the search. A newer revision is accepted with a note.
const Identity& Session::connect(const Polling& polling) {
  const ExpectedIdentity expected = query_.expectedIdentity();
  const std::uint8_t first = polling.address.value_or(0);
  const std::uint8_t last = polling.address.value_or(Polling::kHighest);
  for (unsigned a = first; a <= last; ++a) {
    wire::Frame request;
    request.address = wire::Address::shortForm(static_cast<std::uint8_t>(a));
    request.command = kIdentifyCommand;
    const auto answer = watch_->exchange(wire::encode(request));
    if (!answer) continue;
    const wire::Decoded reply = wire::decodeReply(request, *answer);
    if (!reply.ok()) {
      if (notes_) notes_(command(kIdentifyCommand) + ": reply refused: " + reply.reason);
      continue;
    }
    const std::string where = "the device at polling address " + std::to_string(a);
    const wire::Frame& r = *reply.frame;
    if (r.status.commError())
      throw ConnectError(command(kIdentifyCommand) + ": " + where + " reports communication error " +
                         hex2(r.status.commStatus()));
    const ParsedIdentity parsed = parseIdentity(r.data);
    if (!parsed.identity) throw ConnectError(command(kIdentifyCommand) + ": " + where + " sent no identity: " + parsed.problem);
    const Identity& found = *parsed.identity;
    switch (match(found, expected)) {
      case Match::Other:
        throw ConnectError(where + " is not this device: found " + describe(found.manufacturer, found.deviceType) +
                           ", expected " + describe(expected.manufacturer, expected.deviceType));
      case Match::Older:
        throw ConnectError(where + " is not this device: found " +
                           describe(found.manufacturer, found.deviceType, found.deviceRevision) + ", expected " +
                           describe(expected.manufacturer, expected.deviceType, expected.deviceRevision) + " or later");
      case Match::Newer:
        if (notes_)
          notes_("the device's revision " + std::to_string(found.deviceRevision) + " is newer than the description's " +
                 std::to_string(expected.deviceRevision) + "; it is used as revision " +
                 std::to_string(expected.deviceRevision));
        break;
      case Match::Same: break;
    }
    // The identify reply is kept so that storeIdentity and exchange can reuse it without sending
    // command 0 again.
    identity_ = found;
    identityReply_ = r;
    polling_ = static_cast<std::uint8_t>(a);
    device_->setPolling(polling_);
    device_->setAddress(found.address());
    watch_->reporting = true;
    // `reporting` was still false while this reply passed the Watch, so its status is fed in here
    // by hand.
    watch_->seen(r.status.deviceStatus());
    return *identity_;
  }
  const std::string tried = polling.address ? "polling address " + std::to_string(first)
                                            : "polling addresses " + std::to_string(first) + " to " + std::to_string(last);
  throw ConnectError("no device answers at " + tried + " on " + watch_->name());
}

// Before connect there is no reply, and nothing happens.
void Session::storeIdentity() {
  if (!identityReply_) return;
  device_->store(kIdentifyCommand, std::nullopt, *identityReply_, nullptr);
  patchIdentity();
}

// Only a device of universal revision 6 or later gets its manufacturer_id and device_type
// overwritten with the integers of the parsed identity.
void Session::patchIdentity() {
  if (!identity_ || identity_->universalRevision < 6) return;
  // The description lays the identity out as revision 5 does.
  host_.host().setValue("manufacturer_id", host::Value(static_cast<std::int32_t>(identity_->manufacturer)));
  host_.host().setValue("device_type", host::Value(static_cast<std::int32_t>(identity_->deviceType)));
}

// Sets the route's index variable first, because the request data is built from it. Every name is
// emptied before the reply is stored, and the hook records what the store actually set, so
// `carried` tells which names the reply held. No answer, a communication error, or a request that
// cannot be built all throw. A non-zero response code is recorded only for the names the reply
// lacked.
void Session::exchange(const Route& route, const std::vector<std::string>& names, std::map<std::string, Reading>& out,
                       std::map<std::string, bool>& carried) {
  auto& host = host_.host();
  if (!route.indexVariable.empty()) host.setValue(route.indexVariable, host::Value(route.index));
  const auto data = device_->requestData(route.command, route.transaction);
  if (!data) throw DeviceFailure(command(route.command) + ": the request cannot be built from the description");
  const auto key = std::make_pair(route.command, *data);
  std::set<std::string> stored;
  const auto hook = [&stored](const std::string& v) { stored.insert(v); };
  for (const auto& n : names) host.setValue(n, host::Value());

  std::vector<std::string> notes;
  held_ = &notes;
  // The destructor resets held_ on every exit, throws included, so later device notes go to the
  // sink and never into this finished local vector.
  struct Release {
    std::vector<std::string>*& held;
    ~Release() { held = nullptr; }
  } release{held_};
  auto because = [&notes] {
    std::string reasons;
    for (const auto& n : notes) reasons += (reasons.empty() ? "" : "; ") + n;
    return reasons.empty() ? reasons : " (" + reasons + ")";
  };
  host::memory::Outcome o;
  auto known = replies_.find(key);
  // Command 0 with transaction 0 is served from the reply connect got, and no frame is sent.
  if (known == replies_.end() && route.command == kIdentifyCommand && identityReply_ && route.transaction == 0)
    known = replies_.emplace(key, *identityReply_).first;
  if (known != replies_.end()) {
    o = device_->store(route.command, route.transaction, known->second, hook);
    if (route.command == kIdentifyCommand) patchIdentity();
  } else {
    if (progress_) progress_(command(route.command));
    o = device_->exchange(route.command, route.transaction, hook);
    if (!o.sent)
      throw DeviceFailure(command(route.command) + ": the request cannot be built from the description" + because());
    if (!o.answered)
      throw DeviceFailure(command(route.command) + ": no answer from the device on " + watch_->name() + because());
    if (o.commStatus != 0)
      throw DeviceFailure(command(route.command) + ": communication error " + hex2(o.commStatus) + because());
    // Only a reply that was answered without a communication error is cached, so a failed request
    // is tried again by the next call.
    replies_.emplace(key, *device_->lastReply());
  }
  for (const auto& n : names) {
    const bool has = stored.count(n) != 0;
    if (!has && o.responseCode != 0) {
      const auto text = device_->responseText(route.command, o.responseCode);
      out[n].failure = command(route.command) + ": refused with response code " + std::to_string(o.responseCode) +
                       (text ? " (" + host::memory::englishText(*text) + ")" : "");
    } else if (!has) {
      // Answered without an error, yet the value is not in the reply: in the
      // device's present configuration that address holds another parameter
      // (or none).
      out[n].failure = command(route.command) + ": the reply does not carry " + n;
    }
    carried[n] = has;
    out[n].deviceStatus = static_cast<std::uint8_t>(o.deviceStatus);
    out[n].notes = notes;
  }
}

// Throws the first failure, in the order of names, among the valid readings. An invalid reading
// never throws. The notes of valid readings go to the sink, each distinct note once.
std::map<std::string, Reading> Session::read(const std::vector<std::string>& names) {
  auto out = collect(names);
  for (const auto& n : names) {
    const Reading& r = out[n];
    if (!r.valid || r.failure.empty()) continue;
    std::string reasons;
    for (const auto& note : r.notes) reasons += (reasons.empty() ? "" : "; ") + note;
    throw DeviceFailure(r.failure + (reasons.empty() ? "" : " (" + reasons + ")"));
  }
  // What the exchanges of the values shown noticed, each once.
  if (notes_) {
    std::set<std::string> shown;
    for (const auto& n : names)
      for (const auto& note : out[n].notes)
        if (out[n].valid && shown.insert(note).second) notes_(note);
  }
  return out;
}

// Clearing replies_ makes every call ask the device afresh. Example: names [A] where A's validity
// reads B, and B has a route. Round 0 reads A and adds B. Round 1 reads B. Round 2 finds nothing
// new and stops, well within kRounds.
std::map<std::string, Reading> Session::collect(const std::vector<std::string>& names) {
  replies_.clear();
  auto& host = host_.host();
  std::vector<std::string> wanted;
  std::set<std::string> fetched;
  for (const auto& n : names)
    if (std::find(wanted.begin(), wanted.end(), n) == wanted.end()) wanted.push_back(n);
  std::map<std::string, Reading> got;
  std::map<std::string, bool> carried;
  // The read route of each wanted variable, looked up once.
  std::vector<std::optional<Route>> routes;
  for (int round = 0; round < kRounds; ++round) {
    while (routes.size() < wanted.size()) routes.push_back(query_.readRoute(wanted[routes.size()]));
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const std::string name = wanted[i];
      if (fetched.count(name)) continue;
      const auto& route = routes[i];
      // Operands are added only when they have a read route, so only a caller's name can throw
      // here.
      if (!route) throw DeviceFailure("no command of the description reads '" + name + "'");
      // Every wanted variable of the same route comes from the same reply.
      std::vector<std::string> same;
      // The search starts at i, because every earlier entry has already been fetched.
      for (std::size_t j = i; j < wanted.size(); ++j)
        if (routes[j] == route && !fetched.count(wanted[j])) same.push_back(wanted[j]);
      exchange(*route, same, got, carried);
      for (const auto& n : same) {
        fetched.insert(n);
        got[n].value = host.value(n);
      }
    }
    // Validity is asked again after each round, with the values the host holds at that point.
    bool more = false;
    for (std::size_t i = 0; i < wanted.size(); ++i)
      for (const auto& op : query_.validity(wanted[i]).operands)
        if (std::find(wanted.begin(), wanted.end(), op) == wanted.end() && query_.readRoute(op)) {
          wanted.push_back(op);
          more = true;
        }
    if (!more) break;
  }
  // Every value is in the host now, as the device gave it: judge each.
  for (const auto& [n, r] : got) host.setValue(n, r.value);
  std::map<std::string, Reading> out;
  for (const auto& n : names) {
    Reading r = got[n];
    const Validity v = query_.validity(n);
    // An invalid variable loses its value and its failure. Its condition lists each operand as
    // shown, for example "x = 3, y = On".
    if (!v.valid) {
      r.valid = false;
      for (const auto& op : v.operands)
        r.condition += (r.condition.empty() ? "" : ", ") + op + " = " + query_.formatted(op, host.value(op));
      r.value = host::Value();
      r.failure.clear();
      host.setValue(n, host::Value());
    } else if (!carried[n]) {
      r.value = host::Value();
      host.setValue(n, host::Value());
    }
    out[n] = std::move(r);
  }
  return out;
}

// Calls collect directly, skipping read's check, so a refusal or a missing value stays in its
// reading instead of being thrown.
std::map<std::string, Reading> Session::upload() { return collect(query_.readable()); }

// Reports once for each time the device sets the flag: moreStatusShown_ clears only when a status
// arrives without the flag, or when no status has been seen yet. The command 48 exchange passes
// through the Watch, so it also updates the last status.
std::optional<std::string> Session::moreStatus() {
  const auto last = watch_->watch.last();
  if (!last || !(*last & kMoreStatusAvailable)) {
    moreStatusShown_ = false;
    return std::nullopt;
  }
  if (moreStatusShown_) return std::nullopt;
  moreStatusShown_ = true;
  const host::memory::Outcome o = device_->exchange(kStatusCommand, std::nullopt, nullptr);
  if (!o.answered || o.commStatus != 0 || o.responseCode != 0)
    return "more status available, but " + command(kStatusCommand) + " brought none";
  std::string names;
  auto* c = device_->describe(kStatusCommand);
  auto* t = c ? host::memory::CommandBook::transaction(*c, std::nullopt) : nullptr;
  if (t && t->reply)
    for (std::size_t i = kStatusItems; i < static_cast<host::memory::MemDataItemList*>(t->reply.get())->items.size(); ++i) {
      auto* d = static_cast<host::memory::MemDataItem*>(static_cast<host::memory::MemDataItemList*>(t->reply.get())->items[i].get());
      if (!d->reference) continue;
      const std::string variable = static_cast<host::memory::MemItemRef*>(d->reference.get())->name;
      const auto bits = host_.host().value(variable).asInteger().value_or(0);
      if (bits == 0) continue;
      auto v = host_.host().findAs<host::memory::MemVariableItem>(variable, host::kVariable);
      host::Ptr<host::VariableItem> p(v);
      // Attributes are computed first so that the variable's type and bit entries match the
      // current configuration.
      if (v) host_.server().ComputeVarAttrs(host_.host().kernel(), host_.host().componentModel(), variable, p);
      auto* type = v ? dynamic_cast<host::memory::MemVariableType*>(v->type.get()) : nullptr;
      std::int64_t described = 0;
      if (type)
        for (const auto& [mask, e] : type->bitEntries)
          if (bits & mask) {
            described |= mask;
            names += (names.empty() ? "" : ", ") +
                     host::memory::englishText(static_cast<host::memory::MemBitEnumValue*>(e.get())->description);
          }
      // Bits that no entry covers are shown raw. For a value of 0x05 where only mask 0x01 has an
      // entry, the line gets that entry's text, then "name bits 0x04".
      if (bits & ~described)
        names += (names.empty() ? "" : ", ") + variable + " bits " + hex2(static_cast<unsigned>(bits & ~described));
    }
  return "more status: " + (names.empty() ? std::string("no condition reported") : names);
}

}  // namespace qxr::online
