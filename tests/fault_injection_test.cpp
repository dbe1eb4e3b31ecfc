// Host failures inside requests. For every request of every registered item,
// at several operand states, each host call of the request is made to fail in
// turn: the request must end with exactly that failure, everything it did
// before the failing call must be what a clean run does first (so the
// attributes set before it stay set), and it must make no host call after it.
// The sanitizer build runs the same sweep for leaks on the unwinding paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "memory_host/session.h"

namespace qxr {
namespace {

using host::HostError;
using host::Ptr;
using host::Value;
using host::memory::TraceRecord;
using host::memory::Session;

// ---- Traces compared up to object identity ----
//
// Object ids of the in-memory host count up for the whole session, so two
// runs of one request create objects under different ids. Every id is
// replaced by the order of its first appearance in the run; two runs that do
// the same operations on the same objects then give the same text.

bool looksLikeId(std::string_view s) {
  auto hash = s.find('#');
  if (hash == std::string_view::npos || hash == 0) return false;
  std::size_t i = hash + 1;
  if (i == s.size() || s[i] < '0' || s[i] > '9') return false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i == s.size() || s[i] == '.';
}

class CanonicalTrace {
 public:
  void add(const TraceRecord& r) {
    std::string line = canon(r.object);
    line += ' ';
    line += r.op;
    for (const auto& a : r.args) {
      line += a.is_string() && looksLikeId(a.get_ref<const std::string&>()) ? canon(a.get_ref<const std::string&>())
                                                                           : a.dump();
      line += ',';
    }
    if (r.result) line += " -> " + r.result->dump();
    lines_.push_back(std::move(line));
  }
  const std::vector<std::string>& lines() const { return lines_; }
  void clear() {
    lines_.clear();
    ids_.clear();
  }

 private:
  std::string canon(const std::string& id) {
    if (!looksLikeId(id)) return id;  // the host's own singletons keep their names
    auto [it, fresh] = ids_.emplace(id, ids_.size());
    return "@" + std::to_string(it->second);
  }
  std::vector<std::string> lines_;
  std::unordered_map<std::string, std::size_t> ids_;
};

// ---- The requests ----

using Run = void (*)(Session&, std::string_view name);

struct RequestKind {
  const char* name;
  std::int32_t itemKind;
  Run run;
};

// Every request of a full pass, on the model directly.
#define IN_PASS_true(...) __VA_ARGS__
#define IN_PASS_false(...)
#define PASS_ROW(Name, Item, kind)                                       \
  {#Name, kind, [](Session& s, std::string_view n) {                     \
     Ptr<host::Item> obj = s.host().findAs<host::Item>(n, kind);          \
     s.model().Name(s.host().kernel(), s.host().componentModel(), n, obj); \
   }},
constexpr RequestKind kRequests[] = {
#define ATTRS_REQUEST(Name, Item, kind, inPass, family, find, build) IN_PASS_##inPass(PASS_ROW(Name, Item, kind))
#define VALIDITY_REQUEST(Name, Item, kind, family, find, validity) PASS_ROW(Name, Item, kind)
#include "frame/requests.def"
};
#undef PASS_ROW

// ---- Operand states ----

struct Assignment {
  const char* variable;
  Value value;
};

// The variables that steer most conditions, and the index variables of the
// parameter-access commands.
constexpr const char* kOperands[] = {
    "manu_pH_enabled", "manu_mode", "manu_sensor_type", "manu_meas_value_unit", "manu_contact_number",
    "manu_relay_number", "manu_relay_select_relay", "manu_relay_function", "manu_relay_PID_mode",
    "manu_output_select_output", "manu_output_select_meas_value", "manu_output_select_type",
    "manu_current_input_enabled", "manu_s_version_enabled", "manu_check_select", "manu_cleaning_function_enabled",
    "manu_ph_compensation", "manu_control_stop", "manu_check_threshold_enabled", "manu_check_monitoring_enabled",
    "manu_output_tab_option", "manu_alarm_delay_unit", "variable_array_main_index", "variable_array_index_pv",
    "variable_array_index_tv", "variable_array_index_2_lin", "variable_array_index_4_PID"};

// A configured analyser: second input on in ORP, relay 2 as a PID controller,
// second current output carrying temperature, current input, S version.
std::vector<Assignment> configured() {
  return {{"manu_pH_enabled", std::int32_t{1}},       {"manu_mode", std::int16_t{2}},
          {"manu_sensor_type", std::int32_t{4}},      {"manu_meas_value_unit", std::int32_t{2}},
          {"manu_contact_number", std::int32_t{1}},   {"manu_relay_number", std::int32_t{4}},
          {"manu_relay_select_relay", std::int32_t{1}}, {"manu_relay_function", std::int32_t{2}},
          {"manu_relay_PID_mode", std::int32_t{1}},   {"manu_output_select_output", std::int32_t{1}},
          {"manu_output_select_meas_value", std::int32_t{0}}, {"manu_output_select_type", std::int32_t{2}},
          {"manu_current_input_enabled", std::int32_t{1}}, {"manu_s_version_enabled", std::int32_t{1}},
          {"manu_check_select", std::int32_t{1}},     {"manu_cleaning_function_enabled", std::int32_t{1}},
          {"manu_ph_compensation", std::int32_t{1}},  {"manu_control_stop", std::int32_t{1}},
          {"variable_array_main_index", std::int32_t{16}}, {"variable_array_index_pv", std::int32_t{1}},
          {"variable_array_index_2_lin", std::int32_t{2}}, {"variable_array_index_4_PID", std::int32_t{3}}};
}

std::vector<Assignment> allNull() {
  std::vector<Assignment> out;
  for (const char* v : kOperands) out.push_back({v, Value(host::Null{})});
  return out;
}

struct ValueState {
  const char* name;
  std::vector<Assignment> (*values)();
};

std::vector<Assignment> nothingSet() { return {}; }

constexpr ValueState kStates[] = {{"empty", nothingSet}, {"configured", configured}, {"null", allNull}};

// The calls to fail in a request of n calls: every one for most requests;
// for the long ones the first and last stretches and an even spread between.
std::vector<std::uint64_t> callsToFail(std::uint64_t n) {
  constexpr std::uint64_t kAll = 60, kEdge = 20, kSpread = 20;
  std::vector<std::uint64_t> ks;
  if (n <= kAll) {
    for (std::uint64_t k = 1; k <= n; ++k) ks.push_back(k);
    return ks;
  }
  for (std::uint64_t k = 1; k <= kEdge; ++k) ks.push_back(k);
  for (std::uint64_t i = 1; i < kSpread; ++i) ks.push_back(kEdge + i * (n - 2 * kEdge) / kSpread);
  for (std::uint64_t k = n - kEdge + 1; k <= n; ++k) ks.push_back(k);
  return ks;
}

// A distinct failure code per call number, so that the error that ends the
// request is known to be the injected one.
std::int32_t codeFor(std::uint64_t k) { return static_cast<std::int32_t>(0x80040000u | (k & 0xFFFFu)); }

// ---- The sweep ----

class FaultInjection : public ::testing::TestWithParam<std::tuple<RequestKind, ValueState>> {
 protected:
  void prepare(const ValueState& state) {
    s_.emplace();
    s_->init();
    for (const auto& a : state.values()) s_->host().setValue(a.variable, a.value);
    // Items that read other items' attributes find them computed.
    s_->computeAll();
    s_->host().setTraceSink([this](const TraceRecord& r) { trace_.add(r); });
  }

  // The clean run of one request: its canonical trace; nullopt if it failed.
  std::optional<std::vector<std::string>> cleanRun(const RequestKind& rq, std::string_view name) {
    trace_.clear();
    try {
      rq.run(*s_, name);
    } catch (const HostError& e) {
      ADD_FAILURE() << rq.name << "(" << name << ") fails without injection: " << e.what();
      return std::nullopt;
    }
    return trace_.lines();
  }

  // Fails the k-th call; returns an empty string when all holds, otherwise
  // what went wrong.
  std::string failingRun(const RequestKind& rq, std::string_view name, std::uint64_t k,
                         const std::vector<std::string>& clean) {
    trace_.clear();
    auto& host = s_->host();
    const auto before = host.calls();
    host.failAtCall(k, codeFor(k));
    std::optional<std::int32_t> code;
    try {
      rq.run(*s_, name);
    } catch (const HostError& e) {
      code = e.code();
    }
    host.failAtCall(0, 0);  // disarm, whatever happened
    const auto made = host.calls() - before;
    if (!code) return "ended without the failure";
    if (*code != codeFor(k)) return "ended with code " + std::to_string(*code) + ", not the injected one";
    if (made != k) return "made " + std::to_string(made) + " host calls, the failing one is call " + std::to_string(k);
    const auto& got = trace_.lines();
    if (got.size() != k - 1) return "traced " + std::to_string(got.size()) + " operations before the failure";
    for (std::size_t i = 0; i < got.size(); ++i)
      if (got[i] != clean[i]) return "operation " + std::to_string(i + 1) + " is " + got[i] + ", clean run: " + clean[i];
    return "";
  }

  std::optional<Session> s_;
  CanonicalTrace trace_;
};

TEST_P(FaultInjection, EveryHostCallFailingEndsTheRequestThere) {
  const auto& [rq, state] = GetParam();
  prepare(state);
  for (const auto& [name, kind] : host::memory::registeredItems()) {
    if (kind != rq.itemKind) continue;
    auto clean = cleanRun(rq, name);
    if (!clean) continue;
    for (auto k : callsToFail(clean->size())) {
      auto problem = failingRun(rq, name, k, *clean);
      if (!problem.empty()) {
        ADD_FAILURE() << rq.name << "(" << name << "), state " << state.name << ", call " << k << " of "
                      << clean->size() << " failing: " << problem;
        break;  // one report per request is enough
      }
    }
    // Leave the item fully computed for the items that read it.
    cleanRun(rq, name);
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, FaultInjection, ::testing::Combine(::testing::ValuesIn(kRequests), ::testing::ValuesIn(kStates)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- Registration ----

using Init = void (frame::DDDataModel::*)(Ptr<host::ComponentModel>, Ptr<host::ItemRefList>, Ptr<host::ItemRefList>);

struct InitOp {
  const char* name;
  Init op;
};

constexpr InitOp kInits[] = {
#define INIT_REQUEST(Name, Registered) {#Name, &frame::DDDataModel::Name},
#include "frame/requests.def"
};

void callInit(Session& s, const InitOp& op) {
  auto& h = s.host();
  (s.model().*op.op)(h.componentModel(), h.commandList(), h.relationList());
}

// The operations of Init number `index` on a fresh host where the Init
// operations before it have run, traced canonically; fails the call `k` when
// given. Returns the trace, the calls made and the failure code seen.
struct InitOutcome {
  std::vector<std::string> trace;
  std::uint64_t calls = 0;
  std::optional<std::int32_t> code;
  std::size_t itemsAfter = 0;
};

InitOutcome runInit(std::size_t index, std::optional<std::uint64_t> k) {
  Session s;
  for (std::size_t i = 0; i < index; ++i) callInit(s, kInits[i]);
  CanonicalTrace trace;
  s.host().setTraceSink([&](const TraceRecord& r) { trace.add(r); });
  const auto before = s.host().calls();
  if (k) s.host().failAtCall(*k, codeFor(*k));
  InitOutcome out;
  try {
    callInit(s, kInits[index]);
  } catch (const HostError& e) {
    out.code = e.code();
  }
  out.calls = s.host().calls() - before;
  out.trace = trace.lines();
  out.itemsAfter = s.host().itemList()->items.size();
  return out;
}

TEST(FaultInjection, FailingInitStopsThere) {
  for (std::size_t i = 0; i < std::size(kInits); ++i) {
    SCOPED_TRACE(kInits[i].name);
    const auto clean = runInit(i, std::nullopt);
    ASSERT_FALSE(clean.code);
    const auto n = clean.calls;
    // Every call of the first and last items, and an even spread.
    std::vector<std::uint64_t> ks;
    for (std::uint64_t k = 1; k <= n; ++k)
      if (k <= 14 || k + 14 > n || k % std::max<std::uint64_t>(1, n / 24) == 0) ks.push_back(k);
    for (auto k : ks) {
      const auto failed = runInit(i, k);
      ASSERT_EQ(failed.code, std::optional<std::int32_t>(codeFor(k))) << "call " << k;
      ASSERT_EQ(failed.calls, k) << "call " << k;
      ASSERT_EQ(failed.trace.size(), k - 1);
      for (std::size_t j = 0; j < failed.trace.size(); ++j) ASSERT_EQ(failed.trace[j], clean.trace[j]) << "call " << k;
      // The items whose ItemList.Add ran stay registered; no later one is.
      auto adds = [](auto first, auto last) {
        return static_cast<std::size_t>(
            std::count_if(first, last, [](const std::string& l) { return l.starts_with("ItemList Add"); }));
      };
      const auto notAdded = adds(clean.trace.begin() + static_cast<std::ptrdiff_t>(k - 1), clean.trace.end());
      ASSERT_EQ(failed.itemsAfter + notAdded, clean.itemsAfter) << "call " << k;
    }
  }
}

}  // namespace
}  // namespace qxr
