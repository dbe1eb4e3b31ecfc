// No success after an exchange that brought no answer. Every method runs as
// `qxr500 run` runs it, with each command it sends left unanswered in turn
// (once, and for good) and answered with a communication error. Until the
// same command is answered again, the run that sent it shows no success text,
// saves nothing and sends no other command; the bodies that act on the answer
// say that the device did not answer.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/analyser.h"
#include "method_run_support.h"
#include "methods/methods.h"
#include "memory_host/session.h"
#include "qxr500/commands.h"

namespace qxr {
namespace {

using host::memory::Json;
using host::memory::Session;
using methodtest::commandsSent;
using methodtest::isSend;

// Prompts a patient user answers before giving up.
constexpr std::size_t kPatience = 60;

// A run in a fresh host, with every array and collection computed.
std::vector<Json> run(std::string_view method, device::AnalyserConfig config) {
  Session s;
  s.init();
  s.computeArraysAndCollections();
  auto outcome = methodtest::runMethod(s, method, std::move(config), kPatience);
  EXPECT_EQ(outcome.failure, std::nullopt) << method;
  return std::move(outcome.transcript);
}

// The texts that tell the user something worked.
constexpr std::string_view kSuccessTexts[] = {"OK", "Fld dev output is fixed at", "NOTE-Loop may be returned"};

bool isSuccessText(const Json& prompt) {
  if (!prompt.is_string()) return false;
  const auto text = prompt.get<std::string>();
  for (auto s : kSuccessTexts)
    if (text.rfind(s, 0) == 0) return true;
  return false;
}

// Empty when no run acts on an exchange that failed; otherwise what it did.
std::string actsOnFailedExchange(const std::vector<Json>& transcript) {
  std::vector<std::set<std::int32_t>> failed;  // per open run: commands whose latest exchange failed
  for (std::size_t i = 0; i < transcript.size(); ++i) {
    const Json& r = transcript[i];
    const std::string at = " (record " + std::to_string(i) + ": " + r.dump() + ")";
    if (r.contains("event")) {
      if (r["event"] == "begin") failed.emplace_back();
      if (r["event"] == "end" && !failed.empty()) failed.pop_back();
      continue;
    }
    if (failed.empty()) continue;
    auto& pending = failed.back();
    const auto b = r["builtin"].get<std::string>();
    if (isSend(b)) {
      const auto command = r["args"][0].get<std::int32_t>();
      if (!pending.empty() && !pending.count(command))
        return "command " + std::to_string(command) + " sent after command " + std::to_string(*pending.begin()) +
               " went unanswered" + at;
      if (r["result"].get<std::int32_t>() < 0) pending.insert(command);
      else pending.erase(command);
    } else if (!pending.empty() && b == "save_values") {
      return "saved after command " + std::to_string(*pending.begin()) + " went unanswered" + at;
    } else if (!pending.empty() && (b == "acknowledge" || b == "delayfor") && isSuccessText(r["args"][b == "delayfor" ? 1 : 0])) {
      return "success shown after command " + std::to_string(*pending.begin()) + " went unanswered" + at;
    }
  }
  return "";
}

struct Fault {
  std::string name;
  device::AnalyserConfig device;
};

std::vector<Fault> faultsOf(std::int32_t command) {
  const auto key = std::to_string(command);
  Fault once{"command " + key + " unanswered once", {}};
  once.device.silent[key] = 1;
  Fault always{"command " + key + " never answered", {}};
  always.device.silent[key] = INT_MAX;
  Fault garbled{"command " + key + " answered with a communication error", {}};
  garbled.device.commStatus[key] = {0x88};
  return {once, always, garbled};
}

class MethodsUnanswered : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MethodsUnanswered, NoSuccessNoSaveNoNextStepAfterAnExchangeWithoutAnswer) {
  const std::string method(methods::name(GetParam()));
  const auto clean = run(method, {});
  ASSERT_EQ(actsOnFailedExchange(clean), "") << method << ", clean run";
  for (auto command : commandsSent(clean))
    for (const auto& fault : faultsOf(command))
      EXPECT_EQ(actsOnFailedExchange(run(method, fault.device)), "") << method << ", " << fault.name;
}

INSTANTIATE_TEST_SUITE_P(Methods, MethodsUnanswered, ::testing::Range<std::size_t>(0, methods::kCount),
                         [](const auto& info) { return std::string(methods::name(info.param)); });

// The bodies that act on an answer say when there was none, and end through
// their abort methods.
TEST(MethodsUnanswered, TheFailureIsSaid) {
  struct Case {
    std::string_view method;
    const char* command;
    std::vector<std::string> abortRuns;  // the abort methods that run after the message
  } cases[] = {
      {"reset_changed_flag", "38", {}},
      {"__DDC__ResetCCFMethod", "38", {}},
      {"meth_manu_sensor_type_VRA", "145", {"meth_access_device"}},
      {"meth_manu_sensor_type_VRG", "145", {"meth_access_device"}},
      {"meth_manu_mode", "144", {}},
      {"meth_read_manu_depend_vars", "144", {}},
      {"meth_sensor_reset", "145", {"meth_abort_reset"}},
      {"meth_general_reset", "145", {"meth_abort_reset"}},
  };
  for (const auto& c : cases) {
    device::AnalyserConfig device;
    device.silent[c.command] = 1;
    const auto transcript = run(c.method, device);
    std::size_t said = transcript.size();
    for (std::size_t i = 0; i < transcript.size() && said == transcript.size(); ++i)
      if (transcript[i].value("builtin", "") == "acknowledge" &&
          transcript[i]["args"][0].get<std::string>().rfind("Device does not answer.", 0) == 0)
        said = i;
    ASSERT_LT(said, transcript.size()) << c.method << ": the failure is not said";
    std::vector<std::string> after;
    for (std::size_t i = said; i < transcript.size(); ++i)
      if (transcript[i].value("event", "") == "begin") after.push_back(transcript[i]["method"].get<std::string>());
    EXPECT_EQ(after, c.abortRuns) << c.method;
  }
}

// ---- the loop test's texts ----

// The language segments of a localized literal: the leading text is English.
std::map<std::string, std::string> segments(const std::string& literal) {
  std::map<std::string, std::string> out;
  std::string language = "en";
  std::size_t from = 0;
  while (true) {
    const auto bar = literal.find('|', from);
    out[language] = literal.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    if (bar == std::string::npos) break;
    const auto close = literal.find('|', bar + 1);
    language = literal.substr(bar + 1, close - bar - 1);
    from = close + 1;
  }
  return out;
}

std::size_t characters(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// Every text of the loop test and of its abort methods, the message that the
// output may still be fixed included: each goes through DictionaryString into
// a display local before it is shown, carries the same languages as the
// others, and every language's text fits the 60 characters of the local.
TEST(LoopTestTexts, EveryTextIsLocalizedAlikeAndFitsItsLocal) {
  device::AnalyserConfig unanswered;
  unanswered.silent["40"] = INT_MAX;  // the device never leaves fixed current mode
  std::set<std::string> literals;
  bool stillFixedShown = false;
  for (const auto& device : {device::AnalyserConfig{}, unanswered}) {
    const auto transcript = run("loop_test", device);
    std::set<std::string> looked;  // the dictionary's texts since the last prompt
    for (const auto& r : transcript) {
      const auto b = r.value("builtin", "");
      if (b == "DictionaryString") {
        literals.insert(r["args"][0].get<std::string>());
        looked.insert(r["result"].get<std::string>());
      }
      if (b == "acknowledge" || b == "delayfor" || b == "select_from_list" || b == "get_dev_var_value") {
        const auto prompt = r["args"][b == "delayfor" ? 1 : 0].get<std::string>();
        EXPECT_TRUE(looked.count(prompt)) << "shown without the dictionary step: " << r.dump();
        if (b == "select_from_list") EXPECT_TRUE(looked.count(r["args"][2].get<std::string>())) << r.dump();
        stillFixedShown = stillFixedShown || prompt.find("may still be fixed") != std::string::npos;
        looked.clear();
      }
    }
  }
  EXPECT_TRUE(stillFixedShown);
  const std::set<std::string> languages = {"en", "fr", "de", "kt"};
  for (const auto& literal : literals) {
    std::set<std::string> found;
    for (const auto& [language, text] : segments(literal)) {
      found.insert(language);
      EXPECT_LE(characters(text), 60u) << language << " text does not fit its local: " << text;
    }
    EXPECT_EQ(found, languages) << literal;
  }
}

}  // namespace
}  // namespace qxr
