// One HART exchange through HART-IP over loopback (TCP and UDP, the device
// in a thread of this process) against the same frame handed straight to the
// device. Wall-clock time: the cost is in the kernel and the thread hand-off.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "wire/hartip_client.h"
#include "wire/hartip_server.h"

namespace qxr::bench {
namespace {

using namespace std::chrono_literals;
namespace hip = wire::hartip;

std::uint8_t check(const wire::Bytes& b) {
  std::uint8_t c = 0;
  for (auto x : b) c ^= x;
  return c;
}

// Command 1 to polling address 0, and a device that answers it with a PV:
// the shape of most exchanges of a method run.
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

void BM_ExchangeInProcess(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(device(kRequest));
}
BENCHMARK(BM_ExchangeInProcess)->UseRealTime();

void exchangeOver(benchmark::State& state, wire::Transport transport) {
  hip::ServerOptions so;
  so.port = 0;
  so.udp = true;
  hip::Server server(device, so);
  std::thread t([&] { server.run(600s); });
  {
    hip::ClientOptions co;
    co.transport = transport;
    co.port = transport == wire::Transport::Tcp ? server.tcpPort() : server.udpPort();
    hip::Client client(co);
    for (auto _ : state) {
      auto r = client.exchange(kRequest);
      if (!r) state.SkipWithError("no answer");
      benchmark::DoNotOptimize(r);
    }
  }
  server.stop();
  t.join();
}

void BM_ExchangeHartIpTcp(benchmark::State& state) { exchangeOver(state, wire::Transport::Tcp); }
void BM_ExchangeHartIpUdp(benchmark::State& state) { exchangeOver(state, wire::Transport::Udp); }
BENCHMARK(BM_ExchangeHartIpTcp)->UseRealTime();
BENCHMARK(BM_ExchangeHartIpUdp)->UseRealTime();

}  // namespace
}  // namespace qxr::bench
