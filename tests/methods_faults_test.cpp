// Every method under faults, run as `qxr500 run` runs it: through the
// in-memory host's method services against the simulated analyser. For each
// of the methods: a user who cancels at each prompt in turn; a device that
// never answers; a device on which one command goes silent while the others
// answer; a device that answers a command with each non-zero response code
// the command's description defines; a device that drops off the line after
// each exchange of a clean run in turn. Whatever happens, the run ends; when
// the top-level run finds an abort request at a check, the abort methods
// registered at that moment run, in order, and the body does nothing more
// (in particular it saves nothing); a run that never finds one runs no abort
// method; an abort run never enters abort processing itself.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "device/analyser.h"
#include "memory_host/session.h"
#include "method_run_support.h"
#include "methods/methods.h"

namespace qxr {
namespace {

using host::memory::Json;
using host::memory::Session;
using methodtest::commandsSent;
using methodtest::kRunawayPrompts;
using methodtest::Outcome;

// Prompts a patient user answers before giving up.
constexpr std::size_t kPatience = 40;

// ---- the host the methods run in ----

// The non-zero response codes each command's description defines, by number.
std::map<std::int32_t, std::vector<std::int32_t>> definedResponseCodes() {
  Session s;
  s.init();
  s.computeArraysAndCollections();
  std::map<std::int32_t, std::vector<std::int32_t>> out;
  for (std::size_t i = 0; i < commands::kCount; ++i) {
    host::Ptr<host::CommandItem> obj = s.host().findAs<host::memory::MemCommandItem>(commands::name(i), host::kCommand);
    s.model().ComputeCmdAttrs(s.host().kernel(), s.host().componentModel(), commands::name(i), obj);
    auto* c = static_cast<host::memory::MemCommandItem*>(obj.get());
    if (!c->number || !c->responseCodes) continue;
    for (const auto& rc : static_cast<host::memory::MemResponseCodeList*>(c->responseCodes.get())->codes) {
      const auto v = static_cast<host::memory::MemResponseCode*>(rc.get())->value;
      if (v != 0) out[*c->number].push_back(v);
    }
  }
  return out;
}

Outcome run(Session& s, std::string_view method, device::AnalyserConfig config, std::size_t cancelAt) {
  return methodtest::runMethod(s, method, std::move(config), kPatience, cancelAt);
}

// ---- what every run must show ----

// Empty when the transcript shows a sound run; otherwise what is wrong.
std::string soundness(const Outcome& o) {
  if (o.failure) return "the run failed: " + *o.failure;
  struct Open {
    std::string method;
    bool inAbort;
    bool cancelled = false;  // its last prompt was cancelled: the check comes next
  };
  std::vector<Open> stack;
  std::vector<std::string> abortList;  // of the top-level run
  std::optional<std::vector<std::string>> aborting;  // the list when the top-level run found its abort request
  std::vector<std::string> ranAfter;                 // what happened in the top-level run from then on
  bool nestedWithoutAbort = false;
  for (std::size_t i = 0; i < o.transcript.size(); ++i) {
    const Json& r = o.transcript[i];
    const std::string at = " (record " + std::to_string(i) + ": " + r.dump() + ")";
    if (r.contains("event")) {
      const auto event = r["event"].get<std::string>();
      if (event == "begin") {
        const bool inAbort = r["inAbort"].get<bool>();
        if (inAbort != !stack.empty()) return "a run begins with the wrong InAbort" + at;
        if (stack.size() == 1) {
          if (aborting) ranAfter.push_back("run " + r["method"].get<std::string>());
          else nestedWithoutAbort = true;
        }
        stack.push_back({r["method"].get<std::string>(), inAbort});
      } else if (event == "end") {
        if (stack.empty() || stack.back().method != r["method"].get<std::string>()) return "unbalanced end" + at;
        stack.pop_back();
      }
      continue;
    }
    if (stack.empty()) return "a builtin outside any run" + at;
    Open& run = stack.back();
    const auto b = r["builtin"].get<std::string>();
    const bool top = stack.size() == 1;
    if (run.cancelled && b != "AbortRequested") return "no check after a cancelled prompt" + at;
    if (run.cancelled && !r["result"].get<bool>()) return "a cancelled prompt leaves no abort request" + at;
    run.cancelled = false;
    if (r.contains("result") && r["result"] == host::memory::kBiAbort &&
        (b == "acknowledge" || b == "select_from_list" || b == "get_local_var_value" || b == "get_dev_var_value"))
      run.cancelled = true;
    if (!top) {
      if (b == "AbortMethods") return "an abort run enters abort processing" + at;
      continue;
    }
    if (aborting) {
      ranAfter.push_back(b);
      continue;
    }
    if (b == "add_abort_method") abortList.push_back(r["args"][0].get<std::string>());
    if (b == "remove_abort_method") std::erase(abortList, r["args"][0].get<std::string>());
    if (b == "AbortRequested" && r["result"].get<bool>()) aborting = abortList;
  }
  if (!stack.empty()) return "the transcript ends inside a run of " + stack.back().method;
  if (!aborting) return nestedWithoutAbort ? "abort methods ran without an abort request" : "";
  // After the check found the request: the abort list, each registered
  // method as an abort run, the abort list again, and nothing else.
  std::vector<std::string> expected{"AbortMethods"};
  for (const auto& m : *aborting) expected.push_back("run " + m);
  expected.push_back("AbortMethods");
  if (ranAfter != expected) {
    std::string got, want;
    for (const auto& s : ranAfter) got += s + "; ";
    for (const auto& s : expected) want += s + "; ";
    return "after the abort request the run did: " + got + " expected: " + want;
  }
  return "";
}

// ---- the faults ----

struct Fault {
  std::string name;
  device::AnalyserConfig device;
  std::size_t cancelAt = 0;
};

constexpr int kForever = INT_MAX;
constexpr const char* kAllCommands[] = {"0", "38", "40", "42", "48", "144", "145"};

std::vector<Fault> faultsOf(const Outcome& clean, const std::map<std::int32_t, std::vector<std::int32_t>>& codes) {
  std::vector<Fault> out;
  for (std::size_t k = 1; k <= std::min(clean.prompts, kPatience); ++k)
    out.push_back({"cancel at prompt " + std::to_string(k), {}, k});
  Fault mute{"a device that never answers", {}, 0};
  for (const char* c : kAllCommands) mute.device.silent[c] = kForever;
  out.push_back(mute);
  for (std::size_t k = 1; k <= clean.exchanges; ++k) {
    Fault dropped{"the device silent after exchange " + std::to_string(k), {}, 0};
    dropped.device.silentAfter[std::string(device::Analyser::kEveryCommand)] = static_cast<int>(k);
    out.push_back(dropped);
  }
  for (auto command : commandsSent(clean.transcript)) {
    const auto key = std::to_string(command);
    Fault silent{"command " + key + " unanswered, the others answered", {}, 0};
    silent.device.silent[key] = kForever;
    out.push_back(silent);
    auto it = codes.find(command);
    if (it == codes.end()) continue;
    for (auto code : it->second) {
      Fault refusing{"command " + key + " answered with response code " + std::to_string(code), {}, 0};
      refusing.device.responseCodes[key] = std::vector<int>(kRunawayPrompts, code);
      out.push_back(refusing);
    }
  }
  return out;
}

class MethodsUnderFaults : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MethodsUnderFaults, EveryRunEndsThroughItsAbortMethodsAndSavesNothingAfterTheAbort) {
  static const auto codes = definedResponseCodes();
  const std::string method(methods::name(GetParam()));
  Session s;
  s.init();
  s.computeArraysAndCollections();

  const Outcome clean = run(s, method, {}, 0);
  ASSERT_EQ(soundness(clean), "") << method << ", clean run";
  for (const auto& fault : faultsOf(clean, codes)) {
    const Outcome o = run(s, method, fault.device, fault.cancelAt);
    EXPECT_EQ(soundness(o), "") << method << ", " << fault.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, MethodsUnderFaults, ::testing::Range<std::size_t>(0, methods::kCount),
                         [](const auto& info) { return std::string(methods::name(info.param)); });

}  // namespace
}  // namespace qxr
