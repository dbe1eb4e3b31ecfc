// The online session's host work per exchange against the time an exchange
// takes over HART-IP on loopback. The host work is everything the master does
// for one exchange of a read: the command described again with the host's
// values (the index in place), the request laid out and encoded, the reply
// decoded and stored into the variables, and the validity judged; the device
// side is a reply replayed from memory. The loopback figures are
// BM_ExchangeHartIpTcp/Udp (hartip_bench.cpp) of the same run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "device/analyser.h"
#include "memory_host/command_data.h"
#include "memory_host/session.h"
#include "memory_host/simulated_device.h"
#include "online/session.h"

namespace qxr::bench {
namespace {

// Replays, for each request frame, the reply the simulated analyser gave it
// the first time.
class ReplayLine final : public wire::Link {
 public:
  explicit ReplayLine(wire::FrameHandler device) : device_(std::move(device)) {}
  std::optional<wire::Bytes> exchange(std::span<const std::uint8_t> request) override {
    const wire::Bytes key(request.begin(), request.end());
    auto it = replies_.find(key);
    if (it == replies_.end()) it = replies_.emplace(key, device_(request)).first;
    return it->second;
  }
  std::string name() const override { return "replay"; }

 private:
  wire::FrameHandler device_;
  std::map<wire::Bytes, std::optional<wire::Bytes>> replies_;
};

// Apart, so that a profile can take the measured uploads alone.
[[gnu::noinline]] std::size_t measuredUpload(online::Session& session) { return session.upload().size(); }

// One upload (every variable a reading command carries) per iteration; the
// counter is the host work per exchange.
void BM_UploadHostWorkPerExchange(benchmark::State& state) {
  device::Analyser analyser;
  ReplayLine line(host::memory::simulatedDevice(analyser));
  host::memory::Session s;
  s.init();
  s.computeArraysAndCollections();
  online::Session session(s, line, nullptr);
  session.connect({0});
  // The first uploads lay every command out; from the third on the host
  // holds the values every layout was made with (a refresh, a second upload).
  for (int i = 0; i < 2; ++i) session.upload();
  std::size_t exchanges = 0;
  for (auto _ : state) {
    const std::size_t before = session.sentCommands().size();
    benchmark::DoNotOptimize(measuredUpload(session));
    exchanges += session.sentCommands().size() - before;
  }
  state.counters["exchanges"] = benchmark::Counter(static_cast<double>(exchanges) / static_cast<double>(state.iterations()));
  state.counters["per_exchange"] =
      benchmark::Counter(static_cast<double>(exchanges), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UploadHostWorkPerExchange)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with every command description computed afresh for each
// exchange, as before descriptions were kept.
void BM_UploadHostWorkPerExchangeComputedAfresh(benchmark::State& state) {
  host::memory::CommandBook::keepDescriptions(false);
  BM_UploadHostWorkPerExchange(state);
  host::memory::CommandBook::keepDescriptions(true);
}
BENCHMARK(BM_UploadHostWorkPerExchangeComputedAfresh)->Unit(benchmark::kMillisecond)->UseRealTime();

// One read of one variable of the variable-array command: the commonest
// exchange of an upload.
void BM_ReadOneParameterHostWork(benchmark::State& state) {
  device::Analyser analyser;
  ReplayLine line(host::memory::simulatedDevice(analyser));
  host::memory::Session s;
  s.init();
  s.computeArraysAndCollections();
  online::Session session(s, line, nullptr);
  session.connect({0});
  for (auto _ : state) benchmark::DoNotOptimize(session.read({"manu_sensor_type"}));
}
BENCHMARK(BM_ReadOneParameterHostWork)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace qxr::bench
