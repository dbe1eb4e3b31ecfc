// libFuzzer target over what the online session reads from a device that
// has not been identified yet: whatever comes back to command 0 at the
// polling address. The identity parser must take any bytes; the session must
// either accept the device (and then address it by the long address the
// reply named) or refuse it with one line, and never send anything else to a
// device it refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "memory_host/session.h"
#include "online/identity.h"
#include "online/session.h"
#include "wire/frame.h"

namespace {

using namespace qxr;

// Answers the identity request with the fuzzer's bytes as the reply's data
// (and as the whole reply frame when they start like one); counts the rest.
class ReplayLink final : public wire::Link {
 public:
  std::span<const std::uint8_t> bytes;
  int others = 0;
  std::optional<wire::Bytes> exchange(std::span<const std::uint8_t> request) override {
    const auto rq = wire::decode(request);
    if (!rq.ok() || rq.frame->command != 0) {
      ++others;
      return std::nullopt;
    }
    if (!bytes.empty() && (bytes[0] & 0x07) == 0x06) return wire::Bytes(bytes.begin(), bytes.end());
    wire::Frame r;
    r.type = wire::FrameType::Ack;
    r.address = rq.frame->address;
    r.data.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 253)));
    return wire::encode(r);
  }
  std::string name() const override { return "fuzz"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  const auto parsed = online::parseIdentity(in);
  if (parsed.identity) {
    (void)online::describe(parsed.identity->manufacturer, parsed.identity->deviceType, parsed.identity->deviceRevision);
    (void)parsed.identity->address();
  } else if (parsed.problem.empty()) {
    std::abort();
  }

  static host::memory::Session* s = [] {
    auto* session = new host::memory::Session;
    session->init();
    session->computeArraysAndCollections();
    return session;
  }();
  ReplayLink link;
  link.bytes = in;
  online::Session session(*s, link, nullptr);
  try {
    session.connect(online::Polling{0});
    if (!session.address().unique) std::abort();
  } catch (const online::ConnectError& e) {
    if (link.others != 0) std::abort();
  }
  return 0;
}
