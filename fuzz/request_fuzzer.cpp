// Requests with arbitrary names, objects and host values. The input picks the
// host's values of the variables (every kind of host value, the extremes
// included), optionally a host call to fail, then a few requests: the
// operation, the name (registered, a near miss, empty, long or raw bytes) and
// the object passed. Method bodies run against the simulated analyser with a
// scripted user whose answers and device behaviour come from the input too.
//
// A failure the host reports (HostError) is a normal outcome of a request;
// anything else that escapes, and every sanitizer report, is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/analyser.h"
#include "memory_host/builtins.h"
#include "memory_host/session.h"
#include "variables/variables.h"

namespace qxr::fuzz {
namespace {

using host::HostError;
using host::Ptr;
using host::Value;
using host::memory::Session;

// The variables most conditions read, and the index variables of the
// parameter-access commands; the fuzzer sets these more often than others.
constexpr const char* kOperands[] = {
    "manu_pH_enabled", "manu_mode", "manu_sensor_type", "manu_meas_value_unit", "manu_contact_number",
    "manu_relay_number", "manu_relay_select_relay", "manu_relay_function", "manu_relay_PID_mode",
    "manu_output_select_output", "manu_output_select_meas_value", "manu_output_select_type",
    "manu_current_input_enabled", "manu_s_version_enabled", "manu_check_select", "manu_cleaning_function_enabled",
    "manu_ph_compensation", "manu_control_stop", "variable_array_main_index", "variable_array_index_pv",
    "variable_array_index_tv", "variable_array_index_2_lin", "variable_array_index_4_PID", "manu_alarm_enable_code"};

const std::vector<std::pair<std::string, std::int32_t>>& items() {
  static const auto all = host::memory::registeredItems();
  return all;
}

Value anyValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 15)) {
    case 0: return Value();
    case 1: return Value(host::Null{});
    case 2: return Value(in.ConsumeBool());
    case 3: return Value(in.ConsumeIntegral<std::int16_t>());
    case 4: return Value(in.ConsumeIntegral<std::int32_t>());
    case 5: return Value(in.ConsumeIntegral<std::int64_t>());
    case 6: return Value(std::numeric_limits<std::int64_t>::min());
    case 7: return Value(std::numeric_limits<std::int64_t>::max());
    case 8: return Value(std::numeric_limits<double>::quiet_NaN());
    case 9: return Value(in.ConsumeBool() ? HUGE_VAL : -HUGE_VAL);
    case 10: return Value(in.ConsumeFloatingPoint<double>());
    case 11: return Value(in.ConsumeBool() ? 1e300 : -1e300);
    case 12: return Value(in.ConsumeRandomLengthString(64));
    case 13: {  // a number held as text, as the platform's conversion reads it
      const char* spellings[] = {"%d", " %d ", "%d.0", "+%d", "%de0", "\t%d.5\n", "%dd1", "%d "};
      char text[64];
      std::snprintf(text, sizeof text, spellings[in.ConsumeIntegralInRange(0, 7)], in.ConsumeIntegralInRange(-2, 300));
      return Value(std::string(text));
    }
    default: return Value(static_cast<std::int32_t>(in.ConsumeIntegralInRange(-2, 300)));  // near the real codes
  }
}

// A name for a request of `kind`: mostly one of that family, sometimes of
// another family, a near miss, empty, long or raw bytes.
std::string anyName(FuzzedDataProvider& in, std::int32_t kind) {
  const auto& all = items();
  auto pick = [&](bool sameFamily) {
    for (int tries = 0; tries < 8; ++tries) {
      const auto& item = all[in.ConsumeIntegralInRange<std::size_t>(0, all.size() - 1)];
      if (!sameFamily || item.second == kind) return item.first;
    }
    for (const auto& item : all)
      if (item.second == kind) return item.first;
    return all.front().first;
  };
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0: return pick(false);
    case 1: {  // one character changed, cut, or added
      std::string n = pick(true);
      const auto at = in.ConsumeIntegralInRange<std::size_t>(0, n.size());
      switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: if (at < n.size()) n[at] = static_cast<char>(n[at] ^ 0x20); break;
        case 1: n.resize(at); break;
        case 2: n.insert(at, 1, in.ConsumeIntegral<char>()); break;
        default: n.push_back('\0'); break;
      }
      return n;
    }
    case 2: return "";
    case 3: return std::string(in.ConsumeIntegralInRange<std::size_t>(1, 100000), 'm');
    case 4: return in.ConsumeRandomLengthString(256);
    default: return pick(true);
  }
}

// The object passed with a request: the one registered for the name, another
// registered object of the family, a new unregistered one, or nothing.
template <class Iface>
Ptr<Iface> anyObject(FuzzedDataProvider& in, Session& s, const std::string& name, std::int32_t kind,
                     Ptr<Iface> (host::Factory::*fresh)()) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0: return nullptr;
    case 1: return (s.host().*fresh)();
    case 2: {
      const auto& all = items();
      const auto& other = all[in.ConsumeIntegralInRange<std::size_t>(0, all.size() - 1)];
      if (auto obj = s.host().findAs<Iface>(other.first, kind)) return obj;
      return nullptr;
    }
    default:
      if (auto obj = s.host().findAs<Iface>(name, kind)) return obj;
      return (s.host().*fresh)();
  }
}

// The device and the user of a method run.
device::AnalyserConfig anyDevice(FuzzedDataProvider& in) {
  constexpr const char* kCommands[] = {"0", "38", "40", "42", "48", "144", "145", "145/1", "144/2", "145/8"};
  device::AnalyserConfig config;
  for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) {
    const std::string key = kCommands[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kCommands) - 1)];
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0: {
        auto& codes = config.responseCodes[key];
        for (int c = in.ConsumeIntegralInRange(1, 4); c > 0; --c) codes.push_back(in.ConsumeIntegralInRange(0, 255));
        break;
      }
      case 1: config.commStatus[key].push_back(0x80 | in.ConsumeIntegralInRange(0, 0x7F)); break;
      default: config.silent[key] = in.ConsumeIntegralInRange(0, 1000); break;
    }
  }
  for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n)
    config.parameters[std::string(kOperands[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kOperands) - 1)])] =
        anyValue(in);
  if (in.ConsumeBool()) config.accessCode = in.ConsumeIntegralInRange(0, 99);
  return config;
}

std::vector<host::memory::Answer> anyAnswers(FuzzedDataProvider& in) {
  std::vector<host::memory::Answer> answers;
  for (int n = in.ConsumeIntegralInRange(0, 40); n > 0; --n) {
    host::memory::Answer a;
    switch (in.ConsumeIntegralInRange(0, 4)) {
      case 0: a.kind = host::memory::Answer::Kind::Cancel; break;
      case 1: a.kind = host::memory::Answer::Kind::Choice; a.number = in.ConsumeIntegralInRange(-1, 12); break;
      case 2: a.kind = host::memory::Answer::Kind::Value; a.number = in.ConsumeFloatingPoint<double>(); break;
      default: a.kind = host::memory::Answer::Kind::Ok; break;
    }
    answers.push_back(a);
  }
  return answers;
}

void runMethod(FuzzedDataProvider& in, Session& s, const std::string& name) {
  device::Analyser analyser(anyDevice(in));
  host::memory::ScriptedUser user(anyAnswers(in));
  host::memory::MethodRuns runs(s.host(), s.server(), analyser, user, analyser.accessCode());
  runs.run(name);
}

using Operation = void (*)(FuzzedDataProvider&, Session&);

// One operation per request of the module, and a method run with the host's
// method services.
constexpr Operation kOperations[] = {
#define ATTRS_REQUEST(Name, Item, kind, inPass, family, find, build)                                  \
  [](FuzzedDataProvider& in, Session& s) {                                                           \
    auto n = anyName(in, kind);                                                                       \
    auto obj = anyObject<host::Item>(in, s, n, kind, &host::Factory::New##Item);                      \
    s.model().Name(s.host().kernel(), s.host().componentModel(), n, obj);                             \
  },
#define VALIDITY_REQUEST(Name, Item, kind, family, find, validity) \
  ATTRS_REQUEST(Name, Item, kind, true, family, find, validity)
#define EMPTY_REQUEST(Name)                                                   \
  [](FuzzedDataProvider& in, Session& s) {                                   \
    auto n = anyName(in, host::kEditDisplay);                                 \
    Ptr<host::Object> obj;                                                    \
    if (in.ConsumeBool()) obj = s.host().NewVariableItem();                   \
    s.model().Name(s.host().kernel(), s.host().componentModel(), n, obj);     \
  },
#define EXECUTE_REQUEST(Name) /* a body without method services from the host */                             \
  [](FuzzedDataProvider& in, Session& s) {                                                                     \
    auto n = anyName(in, host::kMethod);                                                                       \
    auto obj = anyObject<host::MethodItem>(in, s, n, host::kMethod, &host::Factory::NewMethodItem);            \
    host::Bool16 inAbort = in.ConsumeBool() ? host::kTrue : in.ConsumeIntegral<host::Bool16>();                \
    s.model().Name(s.host().kernel(), s.host().componentModel(), n, obj, inAbort);                             \
  },
#define COMPILER_REQUEST(Name) [](FuzzedDataProvider&, Session& s) { s.model().Name(); },
#include "frame/requests.def"
    [](FuzzedDataProvider& in, Session& s) { runMethod(in, s, anyName(in, host::kMethod)); },
};

void request(FuzzedDataProvider& in, Session& s) {
  kOperations[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kOperations) - 1)](in, s);
}

// The host is reused between inputs (its registration is the costly part)
// unless the input asks for a fresh one; a reused host forgets the values
// and the failure armed by the previous input.
Session& session(bool fresh) {
  static std::unique_ptr<Session> s;
  static unsigned uses = 0;
  if (!s || fresh || ++uses > 2000) {
    s.reset();
    s = std::make_unique<Session>();
    s->init();
    s->computeArraysAndCollections();
    uses = 0;
  }
  s->host().clearValues();
  s->host().failAtCall(0, 0);
  return *s;
}

}  // namespace
}  // namespace qxr::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qxr::fuzz;
  FuzzedDataProvider in(data, size);
  Session& s = session(in.ConsumeBool() && in.ConsumeBool());
  auto& h = s.host();

  for (int n = in.ConsumeIntegralInRange(0, 24); n > 0; --n) {
    std::string variable;
    if (in.ConsumeBool())
      variable = kOperands[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kOperands) - 1)];
    else
      variable = qxr::variables::name(in.ConsumeIntegralInRange<std::size_t>(0, qxr::variables::kCount - 1));
    h.setValue(variable, anyValue(in));
  }
  if (in.ConsumeIntegralInRange(0, 3) == 0) h.failAtCall(in.ConsumeIntegralInRange<std::uint64_t>(1, 5000), in.ConsumeIntegral<std::int32_t>());

  for (int n = in.ConsumeIntegralInRange(1, 6); n > 0 && in.remaining_bytes() > 0; --n) {
    try {
      request(in, s);
    } catch (const HostError&) {
      // the host's failure reaches the host: an allowed outcome
    }
  }
  return 0;
}
