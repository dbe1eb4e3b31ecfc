// The server's cost against the floor of its host calls, and per-family
// request rates and method run times.
//
// The full pass computes every registered item once, in the order of
// `qxr500 dump` (arrays, collections, variables with their validity,
// commands, menus, methods with their validity, refresh relations, unit
// relations), on the objects registered for them. The floor replays the
// host calls such a pass makes, recorded once, against the same in-memory
// host without the server (bench/replay.h).
//
//   qxr_bench [benchmark flags]     Google Benchmark
//   qxr_bench --instructions N      N passes of each kind, for callgrind:
//       valgrind --tool=callgrind --collect-atstart=no
//         --toggle-collect='qxr::bench::serverPassOnce*' --toggle-collect='qxr::bench::floorPassOnce*' ...
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "containers/arrays.h"
#include "containers/collections.h"
#include "containers/relations.h"
#include "device/analyser.h"
#include "memory_host/builtins.h"
#include "memory_host/command_data.h"
#include "memory_host/session.h"
#include "memory_host/simulated_device.h"
#include "menus/menus.h"
#include "methods/methods.h"
#include "replay.h"
#include "variables/variables.h"

namespace qxr::bench {

using host::Ptr;
using host::Value;
using host::memory::Session;

namespace {

// A configured analyser, so that the conditions take their less common
// branches too: second input in ORP, four relays, relay 1 as a PID
// controller, second output on temperature, current input, S version.
struct Assignment {
  const char* variable;
  std::int32_t value;
};
constexpr Assignment kConfigured[] = {
    {"manu_pH_enabled", 1},          {"manu_mode", 2},
    {"manu_sensor_type", 4},         {"manu_meas_value_unit", 2},
    {"manu_contact_number", 1},      {"manu_relay_number", 4},
    {"manu_relay_select_relay", 1},  {"manu_relay_function", 2},
    {"manu_relay_PID_mode", 1},      {"manu_output_select_output", 1},
    {"manu_output_select_meas_value", 0}, {"manu_output_select_type", 2},
    {"manu_current_input_enabled", 1}, {"manu_s_version_enabled", 1},
    {"manu_check_select", 1},        {"manu_cleaning_function_enabled", 1},
    {"manu_ph_compensation", 1},     {"manu_control_stop", 1},
    {"variable_array_main_index", 16}, {"variable_array_index_pv", 1},
};

void configure(host::memory::MemoryHost& h) {
  h.clearValues();
  for (const auto& a : kConfigured) h.setValue(a.variable, Value(a.value));
}

// The registered objects of one host, in each family's registration order.
struct Objects {
  std::vector<Ptr<host::ArrayItem>> arrays;
  std::vector<Ptr<host::CollectionItem>> collections;
  std::vector<Ptr<host::VariableItem>> variables;
  std::vector<Ptr<host::CommandItem>> commands;
  std::vector<Ptr<host::MenuItem>> menus;
  std::vector<Ptr<host::MethodItem>> methods;
  std::vector<std::pair<std::string_view, Ptr<host::RefreshRelation>>> refresh;
  std::vector<std::pair<std::string_view, Ptr<host::UnitRelation>>> units;

  explicit Objects(host::memory::MemoryHost& h) {
    for (std::size_t i = 0; i < containers::arrays::kCount; ++i) arrays.push_back(h.findAs<host::memory::MemArrayItem>(containers::arrays::name(i), host::kArray));
    for (std::size_t i = 0; i < containers::collections::kCount; ++i)
      collections.push_back(h.findAs<host::memory::MemCollectionItem>(containers::collections::name(i), host::kCollection));
    for (std::size_t i = 0; i < variables::kCount; ++i)
      variables.push_back(h.findAs<host::memory::MemVariableItem>(variables::name(i), host::kVariable));
    for (std::size_t i = 0; i < commands::kCount; ++i) commands.push_back(h.findAs<host::memory::MemCommandItem>(commands::name(i), host::kCommand));
    for (std::size_t i = 0; i < menus::kCount; ++i) menus.push_back(h.findAs<host::memory::MemMenuItem>(menus::name(i), host::kMenu));
    for (std::size_t i = 0; i < methods::kCount; ++i) methods.push_back(h.findAs<host::memory::MemMethodItem>(methods::name(i), host::kMethod));
    for (std::size_t i = 0; i < containers::relations::kCount; ++i) {
      const auto n = containers::relations::name(i);
      if (containers::relations::kind(i) == host::kRefreshRelation)
        refresh.emplace_back(n, h.findAs<host::memory::MemRefreshRelation>(n, host::kRefreshRelation));
      else
        units.emplace_back(n, h.findAs<host::memory::MemUnitRelation>(n, host::kUnitRelation));
    }
  }
};

// ---- the request groups, as the host makes them ----

struct Target {
  frame::DDDataModel& model;
  Ptr<host::Kernel> kernel;
  Ptr<host::ComponentModel> cm;
  Objects& objects;
};

void arraysAndCollections(Target& t) {
  for (std::size_t i = 0; i < containers::arrays::kCount; ++i) t.model.ComputeArrayAttrs(t.kernel, t.cm, containers::arrays::name(i), t.objects.arrays[i]);
  for (std::size_t i = 0; i < containers::collections::kCount; ++i)
    t.model.ComputeCollectionAttrs(t.kernel, t.cm, containers::collections::name(i), t.objects.collections[i]);
}
void allVariables(Target& t) {
  for (std::size_t i = 0; i < variables::kCount; ++i) {
    t.model.ComputeVarAttrs(t.kernel, t.cm, variables::name(i), t.objects.variables[i]);
    benchmark::DoNotOptimize(t.model.ComputeVarValidity(t.kernel, t.cm, variables::name(i), t.objects.variables[i]));
  }
}
void commandsIn(Target& t, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i < last; ++i) t.model.ComputeCmdAttrs(t.kernel, t.cm, commands::name(i), t.objects.commands[i]);
}
void allMenus(Target& t) {
  for (std::size_t i = 0; i < menus::kCount; ++i) t.model.ComputeMenuAttrs(t.kernel, t.cm, menus::name(i), t.objects.menus[i]);
}
void allMethods(Target& t) {
  for (std::size_t i = 0; i < methods::kCount; ++i) {
    t.model.ComputeMethodAttrs(t.kernel, t.cm, methods::name(i), t.objects.methods[i]);
    benchmark::DoNotOptimize(t.model.ComputeMethodValidity(t.kernel, t.cm, methods::name(i), t.objects.methods[i]));
  }
}
void allRelations(Target& t) {
  for (auto& [n, obj] : t.objects.refresh) t.model.ComputeRefreshSpecifier(t.kernel, t.cm, n, obj);
  for (auto& [n, obj] : t.objects.units) t.model.ComputeUnitSpecifier(t.kernel, t.cm, n, obj);
}

void fullPass(Target& t) {
  arraysAndCollections(t);
  allVariables(t);
  commandsIn(t, 0, commands::kCount);
  allMenus(t);
  allMethods(t);
  allRelations(t);
}

constexpr std::size_t kPassRequests =
    containers::arrays::kCount + containers::collections::kCount + 2 * variables::kCount + commands::kCount + menus::kCount + 2 * methods::kCount +
    containers::relations::kCount;

// A command's transactions are appended on every build; the host of a long
// measurement drops them between passes, outside the measured time.
void dropTransactions(Objects& o) {
  for (auto& c : o.commands) static_cast<host::memory::MemCommandItem*>(c.get())->transactions->transactions.clear();
}

// One server with its host in the configured state and one full pass made
// (so that every item reads computed neighbours), and the floor: the host
// calls of the next full pass, replayed against the same host.
struct Fixture {
  Session session;
  Objects objects;
  Target target;
  Replay floor;
  std::size_t hostCalls = 0;

  Fixture() : objects(prepare(session)), target{session.model(), session.host().kernel(), session.host().componentModel(), objects} {
    fullPass(target);
    floor = recordFloor();
    floor.bind(session.host());
    dropTransactions(objects);
    // Settle the heap after the twin and the recording are gone, so that
    // neither kind of pass measured first pays for their release.
    fullPass(target);
    dropTransactions(objects);
    floor.run();
    dropTransactions(objects);
  }

  // Records the host calls of the next full pass and compiles them on a
  // twin that stands where this host stands now.
  Replay recordFloor() {
    Session twin;
    Objects twinObjects(prepare(twin));
    Target twinTarget{twin.model(), twin.host().kernel(), twin.host().componentModel(), twinObjects};
    fullPass(twinTarget);

    std::vector<host::memory::TraceRecord> records;
    session.host().setTraceSink([&records](const host::memory::TraceRecord& r) { records.push_back(r); });
    const auto before = session.host().calls();
    fullPass(target);
    hostCalls = session.host().calls() - before;
    session.host().setTraceSink(nullptr);
    return Replay::compile(records, twin.host());
  }

  static host::memory::MemoryHost& prepare(Session& s) {
    s.init();
    configure(s.host());
    return s.host();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

}  // namespace

// Kept out of line: callgrind measures these two by name.
[[gnu::noinline]] void serverPassOnce(Fixture& f) { fullPass(f.target); }
[[gnu::noinline]] void floorPassOnce(Fixture& f) { f.floor.run(); }

namespace {

// ---- the pass and its floor ----

void BM_FullPass(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    serverPassOnce(f);
    state.PauseTiming();
    dropTransactions(f.objects);
    state.ResumeTiming();
  }
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(kPassRequests), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["hostCalls"] = static_cast<double>(f.hostCalls);
}
BENCHMARK(BM_FullPass)->Unit(benchmark::kMicrosecond);

void BM_HostCallFloor(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    floorPassOnce(f);
    state.PauseTiming();
    dropTransactions(f.objects);
    state.ResumeTiming();
  }
  state.counters["hostCalls"] = static_cast<double>(f.floor.steps());
}
BENCHMARK(BM_HostCallFloor)->Unit(benchmark::kMicrosecond);

// Both in one run, pass by pass: each iteration makes one full pass and one
// floor pass (in turns first), each timed on the thread's CPU clock, so that
// load on the machine between repetitions does not tilt the ratio.
double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_PassAgainstFloor(benchmark::State& state) {
  auto& f = fixture();
  std::vector<double> server, floor;
  for (auto _ : state) {
    double s = 0, fl = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool serverTurn = (turn == 0) == (server.size() % 2 == 0);
      const double t0 = threadSeconds();
      if (serverTurn) serverPassOnce(f);
      else floorPassOnce(f);
      (serverTurn ? s : fl) = threadSeconds() - t0;
      dropTransactions(f.objects);
    }
    server.push_back(s);
    floor.push_back(fl);
    state.SetIterationTime(s + fl);
  }
  const double ms = median(server), mf = median(floor);
  state.counters["server_us"] = ms * 1e6;
  state.counters["floor_us"] = mf * 1e6;
  state.counters["ratio"] = mf > 0 ? ms / mf : 0;
}
BENCHMARK(BM_PassAgainstFloor)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- per family ----

template <class Group>
void family(benchmark::State& state, Group group, std::size_t requests) {
  auto& f = fixture();
  for (auto _ : state) {
    group(f.target);
    state.PauseTiming();
    dropTransactions(f.objects);
    state.ResumeTiming();
  }
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Variables(benchmark::State& state) { family(state, allVariables, 2 * variables::kCount); }
BENCHMARK(BM_Variables)->Unit(benchmark::kMicrosecond);

void BM_Commands(benchmark::State& state) {
  family(state, [](Target& t) { commandsIn(t, 0, commands::kCount); }, commands::kCount);
}
BENCHMARK(BM_Commands)->Unit(benchmark::kMicrosecond);

// Commands 144 and 145 with their thirteen transactions each.
void BM_ParameterAccessCommands(benchmark::State& state) {
  const auto first = *commands::find("read_member_of_variable_array");
  const auto second = *commands::find("write_member_of_variable_array");
  family(state, [&](Target& t) {
    commandsIn(t, first, first + 1);
    commandsIn(t, second, second + 1);
  }, 2);
}
BENCHMARK(BM_ParameterAccessCommands)->Unit(benchmark::kMicrosecond);

void BM_Menus(benchmark::State& state) { family(state, allMenus, menus::kCount); }
BENCHMARK(BM_Menus)->Unit(benchmark::kMicrosecond);

void BM_ArraysAndCollections(benchmark::State& state) {
  family(state, arraysAndCollections, containers::arrays::kCount + containers::collections::kCount);
}
BENCHMARK(BM_ArraysAndCollections)->Unit(benchmark::kMicrosecond);

void BM_MethodAttributes(benchmark::State& state) { family(state, allMethods, 2 * methods::kCount); }
BENCHMARK(BM_MethodAttributes)->Unit(benchmark::kMicrosecond);

void BM_Relations(benchmark::State& state) { family(state, allRelations, containers::relations::kCount); }
BENCHMARK(BM_Relations)->Unit(benchmark::kMicrosecond);

// ---- method runs ----

// A scripted user: acknowledges, lets delays run out, enters the device's
// access code where a number is asked, keeps the value shown where a
// variable is edited, takes the first option of the first list and the last option of every
// later one (which ends the loops that offer "end" last). After 64 prompts
// every answer is a cancel, so that every run ends.
class ScriptUser final : public host::memory::User {
 public:
  explicit ScriptUser(std::int32_t accessCode) : accessCode_(accessCode) {}
  host::memory::Answer acknowledge(const std::string&) override { return next({host::memory::Answer::Kind::Ok, 0}); }
  host::memory::Answer delay(std::int32_t, const std::string&) override { return next({host::memory::Answer::Kind::Ok, 0}); }
  host::memory::Answer select(const std::string&, const std::vector<std::string>& options) override {
    const double choice = selects_++ == 0 || options.empty() ? 0 : static_cast<double>(options.size() - 1);
    return next({host::memory::Answer::Kind::Choice, choice});
  }
  host::memory::Answer enter(const std::string&, const std::string& current, bool integer) override {
    return next({host::memory::Answer::Kind::Value, integer ? accessCode_ : std::strtod(current.c_str(), nullptr)});
  }
  void show(const std::string&) override {}
  std::size_t prompts() const { return prompts_; }

 private:
  host::memory::Answer next(host::memory::Answer a) {
    return ++prompts_ > 64 ? host::memory::Answer{host::memory::Answer::Kind::Cancel, 0} : a;
  }
  std::int32_t accessCode_;
  std::size_t prompts_ = 0, selects_ = 0;
};

struct MethodFixture {
  Session session;
  MethodFixture() {
    session.init();
    session.computeArraysAndCollections();
  }
};

MethodFixture& methodFixture() {
  static MethodFixture f;
  return f;
}

void BM_MethodRun(benchmark::State& state, std::string_view method) {
  auto& s = methodFixture().session;
  std::size_t failed = 0, prompts = 0;
  for (auto _ : state) {
    configure(s.host());
    device::Analyser analyser;
    ScriptUser user(analyser.accessCode());
    host::memory::MethodRuns runs(s.host(), s.server(), analyser, user, analyser.accessCode());
    try {
      runs.run(method);
    } catch (const host::HostError&) {
      ++failed;
    }
    prompts = user.prompts();
  }
  state.counters["prompts"] = static_cast<double>(prompts);
  state.counters["failedRuns"] = static_cast<double>(failed);
}

// The same as each run was before: the simulated device registering the
// server into a host of its own for every run, and every command described
// afresh for each send.
void BM_MethodRunAsBefore(benchmark::State& state, std::string_view method) {
  host::memory::SimulatedDevice::handOnDescriptions(false);
  host::memory::CommandBook::keepDescriptions(false);
  BM_MethodRun(state, method);
  host::memory::CommandBook::keepDescriptions(true);
  host::memory::SimulatedDevice::handOnDescriptions(true);
}

}  // namespace
}  // namespace qxr::bench

int main(int argc, char** argv) {
  using namespace qxr::bench;
  if (argc == 3 && std::strcmp(argv[1], "--instructions") == 0) {
    const int n = std::atoi(argv[2]);
    auto& f = fixture();
    for (int i = 0; i < n; ++i) {
      serverPassOnce(f);
      dropTransactions(f.objects);
    }
    for (int i = 0; i < n; ++i) {
      floorPassOnce(f);
      dropTransactions(f.objects);
    }
    std::printf("%d passes of each; host calls per pass: %zu (server), %zu (floor)\n", n, f.hostCalls, f.floor.steps());
    return 0;
  }
  for (std::size_t i = 0; i < qxr::methods::kCount; ++i) {
    const auto name = qxr::methods::name(i);
    benchmark::RegisterBenchmark(("BM_MethodRun/" + std::string(name)).c_str(), BM_MethodRun, name)
        ->Unit(benchmark::kMicrosecond);
  }
  for (std::size_t i = 0; i < qxr::methods::kCount; ++i) {
    const auto name = qxr::methods::name(i);
    benchmark::RegisterBenchmark(("BM_MethodRunAsBefore/" + std::string(name)).c_str(), BM_MethodRunAsBefore, name)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
