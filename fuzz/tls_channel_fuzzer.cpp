// Records from a peer into the secured channel of either side, TLS or DTLS:
// the input picks the kind and the side, then is cut into pieces (one
// datagram, or one read of the stream, each) fed in turn, with the handshake
// driven, its output taken and its retransmission timer fired between them.
// Nothing may crash or leak, plaintext may only come out of an open channel,
// and a channel that failed stays failed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "wire/psk.h"
#include "wire/tls.h"

using namespace qxr::wire;

namespace {

const psk::Credential& credential() {
  static const psk::Credential c =
      psk::parseClient(R"({"identity": "fuzz-client", "key": "00112233445566778899aabbccddeeff"})", "fuzz");
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto kind = (data[0] & 1) ? tls::Kind::Datagram : tls::Kind::Stream;
  const bool server = (data[0] & 2) != 0;
  static const std::uint8_t secret[32] = {7};
  auto channel = server ? tls::Channel::server(
                              kind,
                              [](const std::string& identity) -> std::optional<tls::Granted> {
                                if (identity != credential().identity) return std::nullopt;
                                return tls::Granted{credential().tlsKey(), 0, {}};
                              },
                              "127.0.0.1:1", secret)
                        : tls::Channel::client(kind, credential());
  if (!server) channel->drive();
  (void)channel->takeOutput();
  std::size_t at = 1;
  bool failed = false;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    const std::span<const std::uint8_t> piece(data + at + 1, length);
    at += 1 + length;
    channel->feed(piece);
    const auto plain = channel->drive();
    if (!plain.empty() && channel->state() != tls::Channel::State::Open &&
        channel->state() != tls::Channel::State::Closed)
      std::abort();
    if (failed && channel->state() != tls::Channel::State::Failed) std::abort();
    failed = channel->state() == tls::Channel::State::Failed;
    (void)channel->takeOutput();
    if (length % 7 == 3) channel->onTimer();
    (void)channel->timerDeadline();
  }
  (void)channel->send(std::span(data, size));
  channel->close();
  (void)channel->takeOutput();
  return 0;
}
