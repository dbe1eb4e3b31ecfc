#include "memory_host/simulated_device.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "containers/arrays.h"
#include "containers/collections.h"
#include "device/parameters.h"
#include "frame/data_model.h"
#include "memory_host/command_data.h"
#include "memory_host/kept_results.h"
#include "memory_host/memory_host.h"

namespace qxr::host::memory {
namespace {

constexpr std::int32_t kReadOperation = 0;
constexpr std::int32_t kWriteOperation = 1;
constexpr std::uint16_t kLongestCommand = 253;
// The one command a device takes at the broadcast address.
constexpr std::uint8_t kIdentifyByTag = 11;
constexpr std::size_t kStatusItems = 2;  // response code and device status open every reply

std::vector<std::string> fieldNames(const Layout& l) {
  std::vector<std::string> out;
  for (const auto& f : l.fields) out.push_back(f.items.front().variable);
  return out;
}

}  // namespace

// The device's own copy of the description: the server registered into a
// private host, arrays and collections computed once.
struct SimulatedDevice::Description {
  MemoryHost host;
  frame::DDDataModel model{host};
  TypeCache types{host, [this](const std::string& n, Ptr<host::VariableItem>& o) {
                    model.ComputeVarType(host.kernel(), host.componentModel(), n, o);
                  }};
  CommandBook book{host, [this](const std::string& n, Ptr<host::CommandItem>& o) {
                     model.ComputeCmdAttrs(host.kernel(), host.componentModel(), n, o);
                   }};
  LayoutCache layouts;  // laid out with types
  KeptResults<bool> validities{host};

  Description() {
    // What the server reports while describing is for a person; the
    // device's copy has none (see answer()).
    book.diagnosticsUnread();
    auto cm = host.componentModel();
    auto cl = host.commandList();
    auto rl = host.relationList();
    model.InitVariables(cm, cl, rl);
    model.InitCommands(cm, cl, rl);
    model.InitArrays(cm, cl, rl);
    model.InitCollections(cm, cl, rl);
    for (std::size_t i = 0; i < containers::arrays::kCount; ++i) {
      Ptr<host::ArrayItem> obj = host.findAs<MemArrayItem>(containers::arrays::name(i), host::kArray);
      model.ComputeArrayAttrs(host.kernel(), cm, containers::arrays::name(i), obj);
    }
    for (std::size_t i = 0; i < containers::collections::kCount; ++i) {
      Ptr<host::CollectionItem> obj = host.findAs<MemCollectionItem>(containers::collections::name(i), host::kCollection);
      model.ComputeCollectionAttrs(host.kernel(), cm, containers::collections::name(i), obj);
    }
  }

  TypeOf typeOf() {
    return [this](const std::string& v) { return types(v); };
  }

  struct Reading {
    device::Request request;
    std::shared_ptr<const Layout> reply;
    bool fits = false;  // the data are exactly the request's fields
  };

  // The device's own values, for the description's rules.
  void mirror(const device::Analyser& analyser) {
    for (const auto& def : device::kParameters) host.setValue(def.name, analyser.parameter(def.name));
  }

  // Whether every variable the reply carries applies in the device's
  // configuration, by the description's validity rules.
  bool applies(const Reading& r) {
    for (const auto& name : r.request.replyFields) {
      auto obj = host.findAs<MemVariableItem>(name, host::kVariable);
      if (!obj) continue;
      const bool valid = validities.get(name, "", [&](MemoryHost::ReadLog&, bool& keep) -> bool {
        Ptr<host::VariableItem> p(obj);
        try {
          return model.ComputeVarValidity(host.kernel(), host.componentModel(), name, p);
        } catch (const std::exception&) {
          keep = false;
          return true;
        }
      });
      if (!valid) return false;
    }
    return true;
  }

  // The request data read as transaction `number` of the command. An index
  // item selects the variables after it: its value is taken into the
  // description's host and the transaction laid out again.
  std::optional<Reading> read(std::int32_t command, std::int32_t number, std::span<const std::uint8_t> data) {
    for (int pass = 0; pass < 2; ++pass) {
      MemCommandItem* c = book.describe(command);
      MemTransaction* t = c ? CommandBook::transaction(*c, number) : nullptr;
      if (!t) return std::nullopt;
      const Layout& request = *layouts(t->request, 0, typeOf());
      DecodedData decoded = decodeFields(request, data);
      bool indexed = false;
      for (std::size_t i = 0; i < decoded.values.size(); ++i)
        for (const auto& item : request.fields[i].items)
          if (item.index && !item.variable.empty()) {
            for (auto& [name, v] : itemValues(request.fields[i], decoded.values[i])) host.setValue(name, v);
            indexed = true;
          }
      if (indexed && pass == 0) continue;
      Reading r;
      r.reply = layouts(t->reply, kStatusItems, typeOf());
      r.fits = decoded.missing == 0 && decoded.extra == 0 && request.problem.empty();
      r.request = device::Request{.command = command,
                                  .transaction = number,
                                  .data = std::move(decoded.values),
                                  .fields = fieldNames(request),
                                  .replyFields = fieldNames(*r.reply),
                                  .write = c->operation.value_or(0) == kWriteOperation};
      return r;
    }
    return std::nullopt;
  }
};

namespace {

// Descriptions no device uses at the moment. Registering the server into a
// host of its own costs about a millisecond, more than most method runs; a
// device made after another has ended takes over its description, with the
// values cleared, as a fresh one would have them. Everything else a
// description keeps (types, command layouts) it recomputes whenever the
// values they were computed with change, as one long-lived device does.
std::atomic<bool> g_handOn{true};

class DescriptionPool {
 public:
  std::unique_ptr<SimulatedDevice::Description> take() {
    if (g_handOn.load(std::memory_order_relaxed)) {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto d = std::move(idle_.back());
        idle_.pop_back();
        return d;
      }
    }
    return std::make_unique<SimulatedDevice::Description>();
  }
  void give(std::unique_ptr<SimulatedDevice::Description> d) {
    if (!d || !g_handOn.load(std::memory_order_relaxed)) return;
    d->host.clearValues();
    std::lock_guard lock(mutex_);
    if (idle_.size() < kIdle) idle_.push_back(std::move(d));
  }

 private:
  static constexpr std::size_t kIdle = 4;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SimulatedDevice::Description>> idle_;
};

DescriptionPool& pool() {
  static DescriptionPool p;
  return p;
}

}  // namespace

void SimulatedDevice::handOnDescriptions(bool on) { g_handOn = on; }

SimulatedDevice::SimulatedDevice(device::Analyser& analyser) : analyser_(analyser) {}

SimulatedDevice::~SimulatedDevice() { pool().give(std::move(description_)); }

SimulatedDevice::Description& SimulatedDevice::description() {
  if (!description_) description_ = pool().take();
  return *description_;
}

wire::Address SimulatedDevice::uniqueAddress() const {
  auto byte = [this](const char* name) {
    return static_cast<std::uint8_t>(analyser_.parameter(name).asInteger().value_or(0));
  };
  const auto id = static_cast<std::uint32_t>(analyser_.parameter("device_id").asInteger().value_or(0));
  return wire::Address::longForm(byte("manufacturer_id"), byte("device_type"), id);
}

bool SimulatedDevice::addressed(const wire::Address& a) const {
  if (!a.unique) return a.polling == analyser_.parameter("polling_address").asInteger().value_or(0);
  return a.broadcast() || a.sameDevice(uniqueAddress());
}

bool SimulatedDevice::addressed(const wire::Address& a, std::uint8_t command) const {
  if (!a.unique) return a.polling == analyser_.parameter("polling_address").asInteger().value_or(0);
  if (a.broadcast()) return command == kIdentifyByTag;
  return a.sameDevice(uniqueAddress());
}

bool SimulatedDevice::readsOnly(std::uint16_t command) {
  if (command > kLongestCommand) return false;
  MemCommandItem* c = description().book.describe(command);
  return c && c->operation == kReadOperation;
}

std::optional<wire::Bytes> SimulatedDevice::answer(std::span<const std::uint8_t> bytes) {
  const wire::Decoded d = wire::decode(bytes);
  // A garbled frame, a reply, or a frame for another device: not for us.
  if (!d.ok() || d.frame->type != wire::FrameType::Stx || !addressed(d.frame->address, d.frame->command)) return std::nullopt;
  const wire::Frame& rq = *d.frame;

  // The frame does not say which transaction the master meant. Of the
  // transactions whose layout the data fill exactly and that the analyser
  // takes as one of its parameters, the first whose variables apply in the
  // device's configuration; then the first such regardless; then the first
  // the analyser takes; then the first that fits.
  std::optional<Description::Reading> chosen;
  Description& description = this->description();
  if (MemCommandItem* c = description.book.describe(rq.command)) {
    std::vector<std::int32_t> numbers;
    for (auto* t : CommandBook::transactions(*c)) numbers.push_back(t->number);
    if (numbers.size() > 1) description.mirror(analyser_);
    std::optional<std::int32_t> best, taken, accepted, fitting, first;
    for (auto number : numbers) {
      const auto r = description.read(rq.command, number, rq.data);
      if (!r) continue;
      const bool takes = analyser_.accepts(r->request);
      if (r->fits && takes && (numbers.size() == 1 || description.applies(*r))) {
        best = number;
        break;
      }
      if (r->fits && takes && !taken) taken = number;
      if (takes && !accepted) accepted = number;
      if (r->fits && !fitting) fitting = number;
      if (!first) first = number;
    }
    if (!best) best = taken ? taken : accepted ? accepted : fitting ? fitting : first;
    // Lay the chosen one out again: reading the others moved their indexes.
    if (best) chosen = description.read(rq.command, *best, rq.data);
  }

  // Nobody reads the device's diagnostics: they would only pile up.
  description.host.diagnostics()->texts.clear();

  const device::Request request = chosen ? chosen->request : device::Request{.command = rq.command, .transaction = 0, .data = {}};
  const auto answer = analyser_.exchange(request);
  if (!answer) return std::nullopt;

  wire::Frame reply;
  reply.type = wire::FrameType::Ack;
  reply.address = rq.address;
  reply.address.burst = false;
  reply.command = rq.command;
  if (answer->commStatus != 0) {
    reply.status = {answer->commStatus, 0};
  } else {
    reply.status = {static_cast<std::uint8_t>(answer->responseCode()), static_cast<std::uint8_t>(answer->deviceStatus())};
    if (chosen && answer->data.size() > kStatusItems) {
      const std::span<const Value> fields(answer->data.begin() + kStatusItems, answer->data.end());
      reply.data = encodeFields(*chosen->reply, fields).bytes;
    }
  }
  try {
    return wire::encode(reply);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

wire::FrameHandler simulatedDevice(device::Analyser& analyser) {
  auto device = std::make_shared<SimulatedDevice>(analyser);
  return [device](std::span<const std::uint8_t> request) { return device->answer(request); };
}

}  // namespace qxr::host::memory
