// The full pass through COM against its floors, in one process under Wine:
//   module     Session::computeAll through the module's DDDataModel, driven
//              with the in-memory host's objects as COM objects of the host
//              library (as qxr500.exe does);
//   COM floor  the host calls of that pass, recorded, made through COM from
//              the module's side without the server (com/bench/com_replay.h);
//   core       Session::computeAll with the core linked in;
//   floor      the same recorded calls against the host directly
//              (bench/replay.h), the core's floor.
// All four on hosts where the eight Init operations have run, nothing is set
// and one pass was made. Passes of the four kinds alternate; each figure is
// the median of its passes (wall clock). Prints "# " lines: the figures and
// the ratios module / COM floor (the module's own share at the boundary),
// module / core, COM floor / floor (the boundary's own price), core / floor;
// then the same from the fastest pass of each kind, which a loaded machine
// disturbs least.
// The module must be registered (its classes are created by class
// identifier).
//
// usage: qxr_com_bench [PASSES]
// QXR_BENCH_ONLY=module|comfloor|core|floor runs PASSES passes of that kind
// only and prints nothing: instructions counted from outside at two numbers
// of passes give one pass's by their difference (bench/README.md).
#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <exception>
#include <vector>

#include "bench/replay.h"
#include "com/bench/com_replay.h"
#include "memory_host/session.h"

namespace {

using namespace qxr;
using host::memory::Session;

// What Session::computeAll does to the host besides the requests: each
// registered object made ready for its computation.
void clearComputed(host::memory::MemoryHost& h) {
  for (const auto& [name, kind] : host::memory::registeredItems())
    if (auto reg = h.findAs<host::memory::MemRegistered>(name, kind)) reg->clearComputed();
}

void ready(Session& s) {
  s.init();
  s.computeAll();
}

template <class Pass>
double millisecondsOf(Pass pass) {
  const auto start = std::chrono::steady_clock::now();
  pass();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int run(int passes) {
  Session module(Session::Via::Com), core(Session::Via::Core);
  ready(module);
  ready(core);

  // The host calls of the next pass of a host in the same state, compiled on
  // twins in that state.
  std::vector<host::memory::TraceRecord> records;
  std::uint64_t calls = 0;
  {
    Session recording(Session::Via::Core);
    ready(recording);
    recording.host().setTraceSink([&records](const host::memory::TraceRecord& r) { records.push_back(r); });
    const auto before = recording.host().calls();
    recording.computeAll();
    calls = recording.host().calls() - before;
  }
  std::size_t created = 0;
  for (const auto& r : records) created += r.op == "New";
  com::bench::ComReplay comFloor;
  {
    Session twin(Session::Via::Core);
    ready(twin);
    comFloor.compile(records, twin.host());
  }
  bench::Replay floor = [&] {
    Session twin(Session::Via::Core);
    ready(twin);
    return bench::Replay::compile(records, twin.host());
  }();
  records.clear();
  comFloor.bind(module.host());
  floor.bind(core.host());

  auto modulePass = [&] { module.computeAll(); };
  auto comFloorPass = [&] {
    clearComputed(module.host());
    comFloor.run();
  };
  auto corePass = [&] { core.computeAll(); };
  auto floorPass = [&] {
    clearComputed(core.host());
    floor.run();
  };
  // One of each before any is measured.
  modulePass();
  comFloorPass();
  corePass();
  floorPass();

  // QXR_BENCH_ONLY=module|comfloor|core|floor: only passes of that kind, and
  // no figures; for counting instructions from outside (perf stat) at two
  // numbers of passes, the difference being that many passes' worth.
  if (const char* only = std::getenv("QXR_BENCH_ONLY")) {
    const std::string kind = only;
    for (int i = 0; i < passes; ++i) {
      if (kind == "module") modulePass();
      else if (kind == "comfloor") comFloorPass();
      else if (kind == "core") corePass();
      else if (kind == "floor") floorPass();
      else return 2;
    }
    return 0;
  }

  std::vector<double> m, cf, c, f;
  for (int i = 0; i < passes; ++i) {
    m.push_back(millisecondsOf(modulePass));
    cf.push_back(millisecondsOf(comFloorPass));
    c.push_back(millisecondsOf(corePass));
    f.push_back(millisecondsOf(floorPass));
  }
  if (!module.errors.empty()) {
    std::printf("FAIL - the passes through the module had failing requests (%zu)\n", module.errors.size());
    return 1;
  }
  const double mm = median(m), cfm = median(cf), cm = median(c), fm = median(f);
  auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  const double ml = least(m), cfl = least(cf), cl = least(c), fl = least(f);
  std::printf("# full pass over %zu items, %llu host calls (%zu replayed, %zu of them creating objects), median of %d "
              "passes of each kind:\n",
              host::memory::registeredItems().size(), static_cast<unsigned long long>(calls), comFloor.steps(), created,
              passes);
  std::printf("#   module through COM %.2f ms, COM floor %.2f ms, core linked in %.3f ms, core floor %.3f ms\n", mm, cfm,
              cm, fm);
  std::printf("#   module / COM floor %.2f (the module's own share at the boundary)\n", mm / cfm);
  std::printf("#   module / core %.1f; COM floor / core floor %.1f (the boundary's price); core / core floor %.2f\n",
              mm / cm, cfm / fm, cm / fm);
  std::printf("#   fastest pass of each kind (the least disturbed by other load): module %.2f ms, COM floor %.2f ms, "
              "core %.3f ms, core floor %.3f ms;\n#   module / COM floor %.2f, module / core %.1f, COM floor / core floor "
              "%.1f, core / core floor %.2f\n",
              ml, cfl, cl, fl, ml / cfl, ml / cl, cfl / fl, cl / fl);
  std::printf("#   per host call (medians): module %.0f ns, COM floor %.0f ns, core floor %.0f ns\n", mm * 1e6 / double(calls),
              cfm * 1e6 / double(calls), fm * 1e6 / double(calls));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int passes = argc >= 2 ? std::max(1, _wtoi(argv[1])) : 20;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  int status = 1;
  try {
    status = run(passes);
  } catch (const std::exception& e) {
    std::printf("FAIL - the benchmark ran to its end: %s\n", e.what());
  }
  std::fflush(stdout);
  return status;
}
