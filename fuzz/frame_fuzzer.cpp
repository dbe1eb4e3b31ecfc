// libFuzzer target over everything that reads HART frames: the frame decoder
// (a frame it takes must encode back to the same bytes), the simulated
// device answering whatever arrives, also as a device on a link does (frames
// for others and frames with errors settled before the device sees them),
// the links' reply check (the codec's own), and the master reading whatever
// comes back as the reply to a command of the description.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "device/analyser.h"
#include "memory_host/builtins.h"
#include "memory_host/simulated_device.h"
#include "memory_host/session.h"
#include "wire/device_answer.h"
#include "wire/frame.h"
#include "wire/reply_check.h"

namespace {

using namespace qxr;

// Hands the master the fuzzer's bytes as the device's reply.
class ReplayLink final : public wire::Link {
 public:
  std::span<const std::uint8_t> reply;
  std::optional<wire::Bytes> exchange(std::span<const std::uint8_t>) override {
    return wire::Bytes(reply.begin(), reply.end());
  }
  std::string name() const override { return "fuzz"; }
};

struct Master {
  host::memory::Session session;
  ReplayLink link;
  std::unique_ptr<host::memory::DeviceLink> device;
  Master() {
    session.init();
    session.computeArraysAndCollections();
    device = std::make_unique<host::memory::DeviceLink>(session.host(), session.server(), link);
  }
};

constexpr std::int32_t kCommands[] = {0, 1, 3, 11, 13, 15, 48, 144, 145};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  const wire::Decoded d = wire::decode(bytes);
  if (d.ok()) {
    const wire::Bytes again = wire::encode(*d.frame);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  } else if (d.reason.empty()) {
    std::abort();
  }

  // The links' reply check is the codec's: the same verdict on any bytes.
  static const wire::Frame asked = [] {
    wire::Frame f;
    f.address = wire::Address::longForm(0x2B, 0x8C, 120417);
    f.command = 13;
    return f;
  }();
  if (wire::replyProblem(wire::encode(asked), bytes).has_value() == wire::decodeReply(asked, bytes).ok()) std::abort();
  if (const auto command = wire::commandOf(bytes); command && d.ok() && *command != d.frame->command) std::abort();

  static device::Analyser analyser;
  static host::memory::SimulatedDevice device(analyser);
  if (auto answer = device.answer(bytes)) {
    if (!wire::decode(*answer).ok()) std::abort();
  }

  // On a link: every answer is a well-formed ACK to the frame's address.
  const wire::FrameHandler handler = [](std::span<const std::uint8_t> r) { return device.answer(r); };
  const wire::AddressTest addressed = [](const wire::Address& a) { return device.addressed(a); };
  for (auto foreign : {wire::ForeignFrames::Silent, wire::ForeignFrames::AnswerNotThisDevice}) {
    const wire::DeviceAnswer a = wire::answerRequest(bytes, handler, addressed, foreign);
    if (!a.reply) continue;
    const wire::Decoded r = wire::decode(*a.reply);
    if (!r.ok() || r.frame->type != wire::FrameType::Ack) std::abort();
    const wire::Decoded asked = wire::decode(bytes);
    const auto& q = asked.ok() ? asked.frame : asked.header;
    if (!q || !q->address.sameDevice(r.frame->address) || q->command != r.frame->command) std::abort();
    if (foreign == wire::ForeignFrames::Silent && !addressed(q->address)) std::abort();
  }

  static Master master;
  if (size > 0) {
    master.link.reply = bytes.subspan(1);
    const std::int32_t command = kCommands[data[0] % std::size(kCommands)];
    const std::int32_t transaction = command >= 144 ? 1 + (data[0] >> 4) % 13 : 0;
    master.session.host().setValue("variable_array_main_index", host::Value(std::int32_t{data[0]}));
    master.device->exchange(command, transaction, nullptr);
  }
  return 0;
}
