// Restore over a serial line at 1200 bit/s against the line's floor. The
// floor of the writes and read-backs the restore made is the character time
// (11 bits a character) of every request and reply with their preambles,
// plus the device's turnaround (from the end of a request to the start of
// its reply, which the device side measures). The restore: a configuration
// far from the factory's onto a factory-default analyser served on a
// pseudo-terminal, paced at 1200 bit/s on both sides; the reading of the
// device it needs first (its upload, and each other relay's settings) is not
// part of the figure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "configuration/backup.h"
#include "configuration/check.h"
#include "configuration/restore.h"
#include "device/analyser.h"
#include "memory_host/session.h"
#include "memory_host/simulated_device.h"
#include "online/session.h"
#include "wire/serial.h"

namespace qxr::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace serial = wire::serial;

constexpr const char* kConfigured = R"({"parameters": {
  "manu_current_input_enabled": 1, "manu_sensor_type": 2, "manu_mode": 2,
  "manu_relay_function": 4, "manu_relay_PID_Kp": 2.5, "manu_relay_PID_Tn": 12.0, "manu_relay_PID_mode": 1,
  "manu_relay_PID_pulse_freq": 90, "manu_output_select_type": 2, "manu_output_tab_pair_count": 3,
  "manu_output_tab_val_current": 8.0, "manu_current_control_stop": 1, "manu_current_switch_off_value": 30,
  "manu_check_select": 1, "manu_check_threshold_low_pv": 0.2,
  "tag": "BASIN 4", "descriptor": "NORTH INLET", "message": "REPLACED 2026", "meas_damping_value": 12.5},
  "relays": {
  "1": {"manu_relay_function": 2, "manu_relay_tv_switch_on": 650.0, "manu_relay_tv_switch_off": 600.0,
        "manu_relay_switch_on_delay": 30},
  "2": {"manu_relay_function": 8, "manu_relay_3Pstep_Kp": 3.5, "manu_relay_3Pstep_motor_time": 90,
        "manu_relay_3Pstep_neutral_zone": 8},
  "3": {"manu_relay_function": 6, "manu_relay_timer_clean_time": 120, "manu_relay_timer_pause_time": 60}}})";

device::AnalyserConfig config(const char* json) { return device::configFromJson(nlohmann::ordered_json::parse(json)); }

// Counts the bytes of every exchange on the master's side.
class Counting final : public wire::Link {
 public:
  explicit Counting(wire::Link& inner) : inner_(inner) {}
  std::optional<wire::Bytes> exchange(std::span<const std::uint8_t> request) override {
    auto reply = inner_.exchange(request);
    if (counting) {
      requestBytes += request.size();
      if (reply) replyBytes += reply->size();
      ++exchanges;
    }
    return reply;
  }
  std::string name() const override { return inner_.name(); }
  bool counting = false;
  std::size_t requestBytes = 0, replyBytes = 0, exchanges = 0;

 private:
  wire::Link& inner_;
};

void BM_RestoreSerial1200(benchmark::State& state) {
  // The configuration, taken in-process.
  device::Analyser source(config(kConfigured));
  host::memory::SimulatedDevice sourceSim(source);
  host::memory::DirectLink sourceLine([&](std::span<const std::uint8_t> rq) { return sourceSim.answer(rq); });
  host::memory::Session taker;
  taker.init();
  taker.computeArraysAndCollections();
  online::Session takeSession(taker, sourceLine, nullptr);
  takeSession.connect({0});
  configuration::Configuration file = configuration::take(takeSession);
  host::memory::Session fileHost;
  fileHost.init();
  fileHost.computeArraysAndCollections();
  if (auto refusal = configuration::checkValues(fileHost, file)) {
    state.SkipWithError(refusal->line().c_str());
    return;
  }

  for (auto _ : state) {
    device::Analyser target(config(R"({"parameters": {"manu_current_input_enabled": 1}})"));
    const auto answer = host::memory::simulatedDevice(target);
    // The device's turnaround: from a request received to its reply ready.
    Clock::duration turnaround{};
    serial::DeviceOptions dopts;
    dopts.replyPreambles = [&] { return target.responsePreambles(); };
    serial::PtyDevice dev(
        [&](std::span<const std::uint8_t> rq) {
          const auto t0 = Clock::now();
          auto r = answer(rq);
          turnaround += Clock::now() - t0;
          return r;
        },
        dopts);
    std::thread serving([&] { dev.run(std::chrono::minutes(10)); });
    {
      serial::LinkOptions o;
      o.path = dev.path();
      serial::Link line(o);
      Counting counted(line);
      host::memory::Session s;
      s.init();
      s.computeArraysAndCollections();
      online::Session session(s, counted, nullptr);
      session.connect({0});
      session.storeIdentity();
      // The device read first, each relay of the file's included.
      const auto plan = configuration::makePlan(session, fileHost, file);
      turnaround = {};
      counted.counting = true;
      const auto t0 = Clock::now();
      const auto report = configuration::execute(session, plan, device::Analyser::kFactoryAccessCode);
      const double took = std::chrono::duration<double>(Clock::now() - t0).count();
      counted.counting = false;
      if (!report.complete()) state.SkipWithError("the restore did not complete");
      state.SetIterationTime(took);
      // Every request with the master's preambles, every reply with the device's.
      const double chars = static_cast<double>(counted.requestBytes + counted.replyBytes) +
                           static_cast<double>(counted.exchanges) *
                               (serial::kPreambles + static_cast<double>(target.responsePreambles()));
      const double floor = chars * std::chrono::duration<double>(serial::kCharTime).count() +
                           std::chrono::duration<double>(turnaround).count();
      state.counters["exchanges"] = static_cast<double>(counted.exchanges);
      state.counters["variables"] = static_cast<double>(plan.variables().size());
      state.counters["seconds"] = took;
      state.counters["floor_seconds"] = floor;
      state.counters["ratio"] = took / floor;
    }
    dev.stop();
    serving.join();
  }
}
BENCHMARK(BM_RestoreSerial1200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qxr::bench
