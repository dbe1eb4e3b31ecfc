// HART-IP version 2 against version 1 on loopback, the device in a thread of
// this process: one exchange inside an open session (TLS over TCP, DTLS over
// UDP, against plain TCP and UDP), and the set-up of a whole session
// (connect, initiate and, for version 2, the pre-shared-key handshake; then
// the session close). Wall-clock time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "wire/device_security.h"
#include "wire/hartip_client.h"
#include "wire/hartip_server.h"
#include "wire/psk.h"

namespace qxr::bench {
namespace {

using namespace std::chrono_literals;
namespace hip = wire::hartip;

std::uint8_t check(const wire::Bytes& b) {
  std::uint8_t c = 0;
  for (auto x : b) c ^= x;
  return c;
}

const wire::Bytes kRequest = [] {
  wire::Bytes f{0x02, 0x80, 0x01, 0x00};
  f.push_back(check(f));
  return f;
}();

std::optional<wire::Bytes> device(std::span<const std::uint8_t> req) {
  wire::Bytes f{0x06, req[1], req[2], 7, 0, 0, 139, 0x3F, 0xA0, 0x00, 0x00};
  f.push_back(check(f));
  return f;
}

const char* kCredential = R"({"identity": "bench-client", "key": "00112233445566778899aabbccddeeff"})";

// A device serving version 1 or (secured) version 2 on TCP and UDP.
struct Device {
  explicit Device(bool secured) {
    hip::ServerOptions so;
    so.port = 0;
    so.udp = true;
    if (secured)
      so.security = std::make_shared<hip::DeviceSecurity>(wire::psk::parseDevice(kCredential, "bench"), "");
    server = std::make_unique<hip::Server>(device, so);
    thread = std::thread([this] { server->run(600s); });
  }
  ~Device() {
    server->stop();
    thread.join();
  }
  hip::ClientOptions client(wire::Transport t, bool secured) const {
    hip::ClientOptions co;
    co.transport = t;
    co.port = t == wire::Transport::Tcp ? server->tcpPort() : server->udpPort();
    if (secured) co.credential = std::make_shared<const wire::psk::Credential>(wire::psk::parseClient(kCredential, "bench"));
    return co;
  }
  std::unique_ptr<hip::Server> server;
  std::thread thread;
};

void exchange(benchmark::State& state, wire::Transport t, bool secured) {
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

void setUp(benchmark::State& state, wire::Transport t, bool secured) {
  Device d(secured);
  const auto options = d.client(t, secured);
  for (auto _ : state) {
    hip::Client client(options);
    benchmark::DoNotOptimize(client.inactivityMs());
  }
}

void BM_SecureExchangeTcpV1(benchmark::State& s) { exchange(s, wire::Transport::Tcp, false); }
void BM_SecureExchangeTls(benchmark::State& s) { exchange(s, wire::Transport::Tcp, true); }
void BM_SecureExchangeUdpV1(benchmark::State& s) { exchange(s, wire::Transport::Udp, false); }
void BM_SecureExchangeDtls(benchmark::State& s) { exchange(s, wire::Transport::Udp, true); }
void BM_SessionSetUpTcpV1(benchmark::State& s) { setUp(s, wire::Transport::Tcp, false); }
void BM_SessionSetUpTls(benchmark::State& s) { setUp(s, wire::Transport::Tcp, true); }
void BM_SessionSetUpUdpV1(benchmark::State& s) { setUp(s, wire::Transport::Udp, false); }
void BM_SessionSetUpDtls(benchmark::State& s) { setUp(s, wire::Transport::Udp, true); }
BENCHMARK(BM_SecureExchangeTcpV1)->UseRealTime();
BENCHMARK(BM_SecureExchangeTls)->UseRealTime();
BENCHMARK(BM_SecureExchangeUdpV1)->UseRealTime();
BENCHMARK(BM_SecureExchangeDtls)->UseRealTime();
BENCHMARK(BM_SessionSetUpTcpV1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionSetUpTls)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionSetUpUdpV1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionSetUpDtls)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qxr::bench
