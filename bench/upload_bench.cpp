// A whole upload (every variable a reading command carries) over the links a
// device is reached by, against what the line itself costs:
//
// - over the serial line at 1200 bit/s (both ends on a pseudo-terminal,
//   paced as a modem paces them) against the line's floor: the character
//   time of every request and reply with their preambles, at 11 bits a
//   character, plus the device's turnaround (its time from a whole request
//   to its reply, measured around its frame handler);
// - over HART-IP on loopback (TCP, UDP) against the in-process link.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "device/analyser.h"
#include "memory_host/session.h"
#include "memory_host/simulated_device.h"
#include "online/session.h"
#include "wire/hartip_client.h"
#include "wire/hartip_server.h"
#include "wire/serial.h"

namespace qxr::bench {
namespace {

using Clock = std::chrono::steady_clock;

// What passed: the frames' sizes, and the device's time on each request.
struct LineCount {
  std::size_t exchanges = 0;
  std::size_t requestBytes = 0;
  std::size_t replyBytes = 0;
  Clock::duration device{};
};

// A link that counts the frames it carries.
class Counted final : public wire::Link {
 public:
  Counted(wire::Link& inner, LineCount& count) : inner_(inner), count_(count) {}
  std::optional<wire::Bytes> exchange(std::span<const std::uint8_t> request) override {
    auto reply = inner_.exchange(request);
    ++count_.exchanges;
    count_.requestBytes += request.size();
    if (reply) count_.replyBytes += reply->size();
    return reply;
  }
  std::string name() const override { return inner_.name(); }

 private:
  wire::Link& inner_;
  LineCount& count_;
};

// One upload on a fresh host over `line`: the host's set-up is not timed,
// the identification and the upload are.
void uploadOnce(benchmark::State& state, wire::Link& line) {
  state.PauseTiming();
  host::memory::Session s;
  s.init();
  s.computeArraysAndCollections();
  online::Session session(s, line, nullptr);
  state.ResumeTiming();
  session.connect({0});
  benchmark::DoNotOptimize(session.upload());
  state.PauseTiming();
}

void BM_UploadOverSerialAgainstTheLine(benchmark::State& state) {
  device::Analyser analyser;
  LineCount count;
  Clock::duration wall{};
  auto device = host::memory::simulatedDevice(analyser);
  wire::serial::DeviceOptions o;
  o.pace = true;
  wire::serial::PtyDevice pty(
      [&](std::span<const std::uint8_t> rq) {
        const auto start = Clock::now();
        auto reply = device(rq);
        count.device += Clock::now() - start;
        return reply;
      },
      o);
  std::thread serving([&] { pty.run(std::chrono::minutes(10)); });
  {
    wire::serial::LinkOptions lo;
    lo.path = pty.path();
    lo.pace = true;
    wire::serial::Link serial(lo);
    Counted line(serial, count);
    for (auto _ : state) {
      host::memory::Session s;
      s.init();
      s.computeArraysAndCollections();
      online::Session session(s, line, nullptr);
      const auto start = Clock::now();
      session.connect({0});
      benchmark::DoNotOptimize(session.upload());
      wall += Clock::now() - start;
    }
  }
  pty.stop();
  serving.join();
  const auto characters = static_cast<double>(count.requestBytes + count.replyBytes +
                                              2 * wire::serial::kPreambles * count.exchanges);
  const double floorSeconds =
      characters * std::chrono::duration<double>(wire::serial::kCharTime).count() +
      std::chrono::duration<double>(count.device).count();
  const double iterations = static_cast<double>(state.iterations());
  state.counters["exchanges"] = static_cast<double>(count.exchanges) / iterations;
  state.counters["floor_s"] = floorSeconds / iterations;
  state.counters["upload_s"] = std::chrono::duration<double>(wall).count() / iterations;
  state.counters["device_ms"] = std::chrono::duration<double, std::milli>(count.device).count() / iterations;
  state.counters["ratio"] = std::chrono::duration<double>(wall).count() / floorSeconds;
}
BENCHMARK(BM_UploadOverSerialAgainstTheLine)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_UploadInProcess(benchmark::State& state) {
  device::Analyser analyser;
  host::memory::DirectLink line(host::memory::simulatedDevice(analyser));
  for (auto _ : state) {
    uploadOnce(state, line);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UploadInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void uploadOverHartIp(benchmark::State& state, bool udp) {
  device::Analyser analyser;
  wire::hartip::ServerOptions so;
  so.port = 0;
  so.udp = udp;
  so.tcp = !udp;
  wire::hartip::Server server(host::memory::simulatedDevice(analyser), so);
  std::thread serving([&] { server.run(std::chrono::minutes(10)); });
  {
    const std::string url = std::string(udp ? "hart-ip+udp" : "hart-ip") + "://127.0.0.1:" +
                            std::to_string(udp ? server.udpPort() : server.tcpPort());
    auto line = wire::hartip::openLink(url);
    for (auto _ : state) {
      uploadOnce(state, *line);
      state.ResumeTiming();
    }
  }
  server.stop();
  serving.join();
}
void BM_UploadHartIpTcp(benchmark::State& state) { uploadOverHartIp(state, false); }
void BM_UploadHartIpUdp(benchmark::State& state) { uploadOverHartIp(state, true); }
BENCHMARK(BM_UploadHartIpTcp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadHartIpUdp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qxr::bench
