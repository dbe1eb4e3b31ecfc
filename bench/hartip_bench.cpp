// One HART exchange through HART-IP over loopback (TCP and UDP, the device
// in a thread of this process) against the same frame handed straight to the
// device. Wall-clock time: the cost is in the kernel and the thread hand-off.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "../tests/wire_test_support.h"
#include "wire/hartip_client.h"
#include "wire/hartip_server.h"

namespace qxr::bench {
namespace {

using namespace std::chrono_literals;
namespace hip = wire::hartip;

void BM_ExchangeInProcess(benchmark::State& state) {
  const auto req = wiretest::request(1);
  for (auto _ : state) benchmark::DoNotOptimize(wiretest::testDevice(req));
}
BENCHMARK(BM_ExchangeInProcess)->UseRealTime();

void exchangeOver(benchmark::State& state, wire::Transport transport) {
  hip::ServerOptions so;
  so.port = 0;
  so.udp = true;
  hip::Server server(wiretest::testDevice, so);
  std::thread t([&] { server.run(600s); });
  {
    hip::ClientOptions co;
    co.transport = transport;
    co.port = transport == wire::Transport::Tcp ? server.tcpPort() : server.udpPort();
    hip::Client client(co);
    const auto req = wiretest::request(1);
    for (auto _ : state) {
      auto r = client.exchange(req);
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
