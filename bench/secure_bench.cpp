// HART-IP version 2 against version 1 on loopback, the device in a thread of
// this process: one exchange inside an open session (TLS over TCP, DTLS over
// UDP, against plain TCP and UDP), and the set-up of a whole session
// (connect, initiate and, for version 2, the handshake with the pre-shared
// key or with a password; then the session close). Wall-clock time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "wire/device_security.h"
#include "wire/hartip_client.h"
#include "wire/hartip_server.h"
#include "wire/psk.h"
#include "wire/srp.h"

namespace qxr::bench {
namespace {

using namespace std::chrono_literals;
namespace hip = wire::hartip;

// The XOR of every byte of the frame, 0 for an empty one; appended to a frame, it makes the XOR of
// the whole frame zero.
std::uint8_t check(const wire::Bytes& b) {
  std::uint8_t c = 0;
  for (auto x : b) c ^= x;
  return c;
}

// The one request every exchange sends, built once at static initialisation with its check byte
// appended.
const wire::Bytes kRequest = [] {
  wire::Bytes f{0x02, 0x80, 0x01, 0x00};
  f.push_back(check(f));
  return f;
}();

// Answers every request with the same reply, copying only the request's second and third bytes
// into it, so a request needs at least three bytes; the reply's last byte is its check.
std::optional<wire::Bytes> device(std::span<const std::uint8_t> req) {
  wire::Bytes f{0x06, req[1], req[2], 7, 0, 0, 139, 0x3F, 0xA0, 0x00, 0x00};
  f.push_back(check(f));
  return f;
}

// Client credentials in the JSON form the psk parsers read: the first holds a key, the second an
// identity and a password.
const char* kCredential = R"({"identity": "bench-client", "key": "00112233445566778899aabbccddeeff"})";
const char* kPasswordCredential = R"({"identity": "bench-operator", "password": "Bench:Passw0rd"})";

enum class Secured { No, Key, Password };

// The device's slots: the key's (slot 0) and a password's verifier (slot 1).
std::vector<wire::psk::Credential> slots() {
  // The key credential, parsed with the device parser, fills the first slot; the password slot
  // gets a verifier made from the same identity and password that kPasswordCredential gives the
  // client, so a password handshake can match it.
  auto out = wire::psk::parseDevice(kCredential, "bench");
  wire::psk::Credential withPassword;
  withPassword.slot = 1;
  withPassword.identity = "bench-operator";
  withPassword.verifier = wire::srp::makeVerifier("bench-operator", "Bench:Passw0rd");
  out.push_back(withPassword);
  return out;
}

// A device serving version 1 or (secured) version 2 on TCP and UDP.
struct Device {
  // Port 0 lets the system choose free ports, which tcpPort and udpPort report later; UDP is
  // enabled so one device serves both transports, and security is attached only for a secured
  // set-up.
  explicit Device(Secured secured) {
    hip::ServerOptions so;
    so.port = 0;
    so.udp = true;
    if (secured != Secured::No) so.security = std::make_shared<hip::DeviceSecurity>(slots(), "");
    server = std::make_unique<hip::Server>(device, so);
    thread = std::thread([this] { server->run(600s); });
  }
  // Stops the server, then joins, so the serving thread has ended before the server it uses is
  // destroyed.
  ~Device() {
    server->stop();
    thread.join();
  }
  // The port follows the transport, and a secured client gets the key or the password credential
  // parsed with the client parser.
  hip::ClientOptions client(wire::Transport t, Secured secured) const {
    hip::ClientOptions co;
    co.transport = t;
    co.port = t == wire::Transport::Tcp ? server->tcpPort() : server->udpPort();
    if (secured != Secured::No)
      co.credential = std::make_shared<const wire::psk::Credential>(
          wire::psk::parseClient(secured == Secured::Key ? kCredential : kPasswordCredential, "bench"));
    return co;
  }
  std::unique_ptr<hip::Server> server;
  std::thread thread;
};

// The client is built once, before the loop, so its connect and handshake are not timed; each
// iteration is one exchange, and the inner block destroys the client before the device stops.
void exchange(benchmark::State& state, wire::Transport t, Secured secured) {
  Device d(secured);
  {
    hip::Client client(d.client(t, secured));
    for (auto _ : state) {
      auto r = client.exchange(kRequest);
      if (!r) state.SkipWithError("no answer");
      benchmark::DoNotOptimize(r);
    }
  }
}

// Each iteration constructs and destroys a client, so the whole set-up and the close are timed;
// the options are computed once, outside the loop.
void setUp(benchmark::State& state, wire::Transport t, Secured secured) {
  Device d(secured);
  const auto options = d.client(t, secured);
  for (auto _ : state) {
    hip::Client client(options);
    benchmark::DoNotOptimize(client.inactivityMs());
  }
}

// Only TCP has a password variant; no password benchmark over UDP is registered.
void BM_SecureExchangeTcpV1(benchmark::State& s) { exchange(s, wire::Transport::Tcp, Secured::No); }
void BM_SecureExchangeTls(benchmark::State& s) { exchange(s, wire::Transport::Tcp, Secured::Key); }
void BM_SecureExchangeTlsPassword(benchmark::State& s) { exchange(s, wire::Transport::Tcp, Secured::Password); }
void BM_SecureExchangeUdpV1(benchmark::State& s) { exchange(s, wire::Transport::Udp, Secured::No); }
void BM_SecureExchangeDtls(benchmark::State& s) { exchange(s, wire::Transport::Udp, Secured::Key); }
void BM_SessionSetUpTcpV1(benchmark::State& s) { setUp(s, wire::Transport::Tcp, Secured::No); }
void BM_SessionSetUpTls(benchmark::State& s) { setUp(s, wire::Transport::Tcp, Secured::Key); }
void BM_SessionSetUpTlsPassword(benchmark::State& s) { setUp(s, wire::Transport::Tcp, Secured::Password); }
void BM_SessionSetUpUdpV1(benchmark::State& s) { setUp(s, wire::Transport::Udp, Secured::No); }
void BM_SessionSetUpDtls(benchmark::State& s) { setUp(s, wire::Transport::Udp, Secured::Key); }
// Real time, since the device answers on another thread.
BENCHMARK(BM_SecureExchangeTcpV1)->UseRealTime();
BENCHMARK(BM_SecureExchangeTls)->UseRealTime();
BENCHMARK(BM_SecureExchangeTlsPassword)->UseRealTime();
BENCHMARK(BM_SecureExchangeUdpV1)->UseRealTime();
BENCHMARK(BM_SecureExchangeDtls)->UseRealTime();
BENCHMARK(BM_SessionSetUpTcpV1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionSetUpTls)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionSetUpTlsPassword)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionSetUpUdpV1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionSetUpDtls)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qxr::bench
