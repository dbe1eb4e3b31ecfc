// HART frames per second: the codec alone (encode, decode), and whole
// exchanges of the master with the simulated device in this process, where
// both sides lay out the data from the description.
#include <benchmark/benchmark.h>

#include "device/analyser.h"
#include "memory_host/builtins.h"
#include "memory_host/command_data.h"
#include "memory_host/simulated_device.h"
#include "memory_host/session.h"
#include "wire/frame.h"

namespace qxr::bench {
namespace {

wire::Frame sampleReply() {
  wire::Frame f;
  f.type = wire::FrameType::Ack;
  f.address = wire::Address::longForm(0x2B, 0x8C, 120417);
  f.command = 144;
  f.status = {0, 0x40};
  f.data = {0, 203, 0x3E, 0xB3, 0x33, 0x33};
  return f;
}

void FrameEncode(benchmark::State& state) {
  const wire::Frame f = sampleReply();
  for (auto _ : state) benchmark::DoNotOptimize(wire::encode(f));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FrameEncode);

void FrameDecode(benchmark::State& state) {
  const wire::Bytes bytes = wire::encode(sampleReply());
  for (auto _ : state) benchmark::DoNotOptimize(wire::decode(bytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FrameDecode);

// One exchange: the request laid out from the description, encoded, answered
// by the simulated device (decode, its own layout, encode) and the reply
// decoded into the host's values. Two frames each.
void FrameExchange(benchmark::State& state) {
  host::memory::Session s;
  s.init();
  s.computeArraysAndCollections();
  device::Analyser analyser;
  host::memory::DirectLink link(host::memory::simulatedDevice(analyser));
  host::memory::DeviceLink device(s.host(), s.server(), link);
  const auto command = static_cast<std::int32_t>(state.range(0));
  s.host().setValue("variable_array_main_index", host::Value(std::int32_t{1}));
  for (auto _ : state) benchmark::DoNotOptimize(device.exchange(command, command == 144 ? 1 : 0, nullptr));
  state.SetItemsProcessed(2 * state.iterations());
  state.SetLabel("frames");
}
BENCHMARK(FrameExchange)->Arg(0)->Arg(13)->Arg(144);

// The same with every command description computed afresh for each exchange
// (on both sides), as before descriptions were kept: the ratio of the two
// in one run is what keeping them saves.
void FrameExchangeComputedAfresh(benchmark::State& state) {
  host::memory::CommandBook::keepDescriptions(false);
  FrameExchange(state);
  host::memory::CommandBook::keepDescriptions(true);
}
BENCHMARK(FrameExchangeComputedAfresh)->Arg(0)->Arg(13)->Arg(144);

}  // namespace
}  // namespace qxr::bench
