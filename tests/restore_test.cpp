// Backup and restore against simulated analysers on the in-process link: a
// configuration far from the factory's restored onto a factory-default
// analyser reads back the same; the derived order against name order; each
// fault ends the restore with its exact per-variable report and nothing sent
// after it; an interrupted restore run again finishes; the file's reader and
// its check refuse what the description does not allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "configuration/backup.h"
#include "configuration/check.h"
#include "configuration/file.h"
#include "configuration/order.h"
#include "configuration/restore.h"
#include "configuration/selectors.h"
#include "device/analyser.h"
#include "memory_host/session.h"
#include "memory_host/simulated_device.h"
#include "online/session.h"
#include "online/writer.h"
#include "wire/frame.h"

#include "configuration_fixture.h"

namespace qxr {
namespace {

using host::Value;
using Outcome = online::WriteResult::Outcome;
using configtest::kConfigured;
using configtest::kFactory;
constexpr std::int32_t kFactoryCode = device::Analyser::kFactoryAccessCode;

// One analyser on the in-process link and a session to it. `dead` makes the
// line drop every request; `tamper` may change a reply.
struct Analyser {
  explicit Analyser(const char* config)
      : analyser(device::configFromJson(nlohmann::ordered_json::parse(config))), sim(analyser),
        link([this](std::span<const std::uint8_t> rq) -> std::optional<wire::Bytes> {
          if (dead) return std::nullopt;
          auto reply = sim.answer(rq);
          if (!reply || !tamper) return reply;
          auto d = wire::decode(*reply);
          if (!d.ok()) return reply;
          tamper(*d.frame);
          return wire::encode(*d.frame);
        }) {}

  device::Analyser analyser;
  host::memory::SimulatedDevice sim;
  bool dead = false;
  std::function<void(wire::Frame&)> tamper;
  host::memory::DirectLink link;
};

// The file's configuration checked in a host of its own, then planned and
// written onto the analyser through a new session.
struct Restore {
  Restore(Analyser& a, configuration::Configuration c) : file(std::move(c)) {
    fileHost.init();
    fileHost.computeArraysAndCollections();
    refusal = configuration::checkValues(fileHost, file);
    s.init();
    s.computeArraysAndCollections();
    session = std::make_unique<online::Session>(s, a.link, nullptr);
    session->connect(online::Polling{0});
    session->storeIdentity();
    plan = configuration::makePlan(*session, fileHost, file);
    first = session->sentCommands().size();
  }
  configuration::Report run() { return configuration::execute(*session, plan, kFactoryCode); }
  std::vector<std::string> lines(const configuration::Report& r) {
    online::Writer w(*session);
    std::vector<std::string> out;
    for (const auto& x : r.results) out.push_back(w.line(x));
    return out;
  }
  // Commands sent since the plan was made.
  std::vector<int> sent() const {
    const auto& all = session->sentCommands();
    return std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
  }

  configuration::Configuration file;
  host::memory::Session fileHost;
  std::optional<configuration::Refusal> refusal;
  host::memory::Session s;
  std::unique_ptr<online::Session> session;
  configuration::Plan plan;
  std::size_t first = 0;
};

configuration::Configuration backup(Analyser& a) {
  host::memory::Session s;
  s.init();
  s.computeArraysAndCollections();
  online::Session session(s, a.link, nullptr);
  session.connect(online::Polling{0});
  auto c = configuration::take(session);
  c.taken = "2026-12-13T14:00:00Z";
  // Through the file's text, as a file would go.
  return configuration::parse(configuration::render(c));
}

// Every value of a configuration by name, a value of a selector's other
// choice as "NAME SELECTOR=CHOICE".
std::map<std::string, Value> everyValue(const configuration::Configuration& c) {
  std::map<std::string, Value> out(c.values.begin(), c.values.end());
  for (const auto& sel : c.selections)
    for (const auto& choice : sel.choices)
      for (const auto& [n, v] : choice.values) out.emplace(n + " " + sel.selector + "=" + std::to_string(choice.value), v);
  return out;
}

// The values that differ between two configurations, by name.
std::vector<std::string> differences(const configuration::Configuration& a, const configuration::Configuration& b) {
  const auto x = everyValue(a), y = everyValue(b);
  std::vector<std::string> out;
  for (const auto& [n, v] : x)
    if (auto w = y.find(n); w == y.end() || !online::sameValue(v, w->second)) out.push_back(n);
  for (const auto& [n, v] : y)
    if (!x.count(n)) out.push_back(n);
  return out;
}

// Where a variable is written in the plan: among the steps of the selected
// choices (`within` none) or of one other choice.
std::size_t position(const configuration::Plan& plan, const std::string& name,
                     std::optional<std::pair<std::string, std::int32_t>> within = std::nullopt) {
  std::size_t at = 0;
  for (const auto& step : plan.steps)
    for (const auto& [n, v] : step.values) {
      if (n == name && step.within == within) return at;
      ++at;
    }
  return at;
}

std::size_t position(const std::vector<std::string>& v, const std::string& n) {
  return static_cast<std::size_t>(std::find(v.begin(), v.end(), n) - v.begin());
}

TEST(Restore, AConfigurationFarFromTheFactorysComesBackTheSame) {
  Analyser source(kConfigured);
  const auto file = backup(source);
  ASSERT_TRUE(file.find("manu_relay_PID_Kp"));
  ASSERT_FALSE(file.find("manu_alarm_enable_code"));
  // Relays 2 to 4 beside relay 1, each with its function's settings only;
  // the analyser shows relay 1 again.
  const auto* relays = file.selection("manu_relay_select_relay");
  ASSERT_TRUE(relays);
  ASSERT_EQ(relays->choices.size(), 3u);
  const std::vector<std::pair<std::int32_t, std::string>> function = {{2, "manu_relay_tv_switch_on"},
                                                                      {8, "manu_relay_3Pstep_Kp"},
                                                                      {6, "manu_relay_timer_clean_time"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& choice = relays->choices[i];
    EXPECT_EQ(choice.value, static_cast<std::int32_t>(i + 1));
    ASSERT_TRUE(choice.find("manu_relay_function"));
    EXPECT_EQ(choice.find("manu_relay_function")->asInteger(), function[i].first);
    EXPECT_TRUE(choice.find(function[i].second)) << function[i].second;
    EXPECT_FALSE(choice.find("manu_relay_PID_Kp"));
  }
  EXPECT_EQ(source.analyser.parameter("manu_relay_select_relay").asInteger(), 0);

  Analyser target(kFactory);
  Restore r(target, file);
  ASSERT_FALSE(r.refusal) << r.refusal->line();
  const auto report = r.run();
  std::string all;
  for (const auto& l : r.lines(report)) all += l + "\n";
  for (const auto& k : r.plan.kept) all += "kept " + k + "\n";
  EXPECT_TRUE(report.complete()) << all;
  // The new sensor type restarts the analyser, which locks it: the restore
  // unlocked it with the access code and went on; it was found unlocked, so
  // it stays so.
  EXPECT_FALSE(target.analyser.locked());
  EXPECT_EQ(differences(file, backup(target)), std::vector<std::string>{}) << all;
  // Each relay holds its own settings, and relay 1 is shown as the file says.
  EXPECT_EQ(target.analyser.relayParameter(2, "manu_relay_3Pstep_motor_time").asInteger(), 90);
  EXPECT_EQ(target.analyser.relayParameter(1, "manu_relay_tv_switch_on").numeric(), 650.0);
  EXPECT_EQ(target.analyser.relayParameter(0, "manu_relay_PID_Kp").numeric(), 2.5);
  EXPECT_EQ(target.analyser.parameter("manu_relay_select_relay").asInteger(), 0);
  // The second run finds nothing to write.
  Restore again(target, file);
  EXPECT_TRUE(again.plan.steps.empty());
}

TEST(Restore, DecidersAreWrittenFirst) {
  Analyser source(kConfigured);
  Analyser target(kFactory);
  Restore r(target, backup(source));
  const auto& plan = r.plan;
  const std::size_t end = plan.variables().size();
  // The function decides which parameter a number stands for; the output's
  // type which table values apply; the sensor the main value's range.
  EXPECT_LT(position(plan, "manu_relay_function"), position(plan, "manu_relay_PID_Kp"));
  EXPECT_LT(position(plan, "manu_relay_PID_mode"), position(plan, "manu_relay_PID_pulse_freq"));
  EXPECT_LT(position(plan, "manu_output_select_type"), position(plan, "manu_output_tab_pair_count"));
  EXPECT_LT(position(plan, "manu_sensor_type"), position(plan, "manu_check_threshold_low_pv"));
  // Relay 3: chosen, then its function, then that function's parameters,
  // after the second input's mode that decides the relays' choices.
  const auto relay3 = std::make_pair(std::string("manu_relay_select_relay"), std::int32_t{2});
  const auto all = plan.variables();
  const auto chosen = static_cast<std::size_t>(
      all.rend() - std::find(all.rbegin(), all.rend(), std::string("manu_relay_select_relay")) - 1);
  ASSERT_LT(position(plan, "manu_relay_function", relay3), end);
  EXPECT_LT(position(plan, "manu_mode"), position(plan, "manu_relay_function", relay3));
  EXPECT_LT(position(plan, "manu_relay_function", relay3), position(plan, "manu_relay_3Pstep_Kp", relay3));
  EXPECT_EQ(plan.variables()[position(plan, "manu_relay_function", relay3) - 1], "manu_relay_select_relay");
  // Relay 1, the selected one, last: chosen again before its group.
  EXPECT_LT(position(plan, "manu_relay_3Pstep_Kp", relay3), chosen);
  EXPECT_LT(chosen, position(plan, "manu_relay_function"));
  // Tag and descriptor go in one exchange of their command.
  const auto step = std::find_if(r.plan.steps.begin(), r.plan.steps.end(),
                                 [](const auto& s) { return s.values.front().first == "tag"; });
  ASSERT_NE(step, r.plan.steps.end());
  EXPECT_EQ(step->values.size(), 2u);  // the date is the same
}

TEST(Restore, NameOrderLeavesAnotherConfiguration) {
  // A relay's function and that function's parameters both change: on relay
  // 1, the one shown, and on relay 3, which is chosen first.
  struct Case {
    const char* name;
    const char* source;
    std::string first;  // the first step in name order
    std::string left;   // a value name order does not restore
  };
  const std::vector<Case> cases = {
      {"relay 1", R"({"parameters": {"manu_current_input_enabled": 1, "manu_relay_function": 4,
         "manu_relay_PID_Kp": 2.5, "manu_relay_PID_Tn": 12.0}})",
       "manu_relay_PID_Kp", "manu_relay_PID_Kp"},
      {"relay 3", R"({"parameters": {"manu_current_input_enabled": 1}, "relays": {"2": {"manu_relay_function": 8,
         "manu_relay_3Pstep_Kp": 3.5, "manu_relay_3Pstep_Tn": 20.0}}})",
       "manu_relay_3Pstep_Kp", "manu_relay_3Pstep_Kp manu_relay_select_relay=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Analyser source(c.source);
    const auto file = backup(source);

    Analyser derived(kFactory);
    Restore right(derived, file);
    EXPECT_TRUE(right.run().complete());
    EXPECT_EQ(differences(file, backup(derived)), std::vector<std::string>{});

    // The same steps in name order: the controller's parameter numbers stand
    // for another function's parameters, or another relay's, while the
    // function or the relay shown is not yet the file's.
    Analyser named(kFactory);
    Restore wrong(named, file);
    std::sort(wrong.plan.steps.begin(), wrong.plan.steps.end(),
              [](const auto& a, const auto& b) { return a.values.front().first < b.values.front().first; });
    ASSERT_EQ(wrong.plan.steps.front().values.front().first, c.first);
    const auto report = wrong.run();
    const auto left = differences(file, backup(named));
    EXPECT_TRUE(!report.complete() || !left.empty());
    EXPECT_NE(std::find(left.begin(), left.end(), c.left), left.end());
  }
}

TEST(Restore, AFaultEndsTheRestoreWithOneLinePerVariable) {
  Analyser source(kConfigured);
  const auto file = backup(source);
  struct Case {
    std::string name;
    std::string device;  // the target's configuration
    std::function<void(Analyser&)> arm;
    std::string failing;    // the variable that fails; empty: the fifth write
    std::string line;       // how its line starts, after "NAME: "
    std::vector<int> last;  // the commands sent last: the failing write and its read-back
  };
  // The exchanges a restore makes before its first write (identification
  // and upload), to have the analyser go silent after its sixth exchange
  // of writing.
  // Reading the device chooses each of its other relays and relay 1 again,
  // with command 145: those go before the fifth write of the restore.
  std::size_t before = 0, choosing = 0;
  {
    Analyser probe(kFactory);
    Restore r(probe, file);
    before = probe.analyser.exchanges();
    const auto& sent = r.session->sentCommands();
    choosing = static_cast<std::size_t>(std::count(sent.begin(), sent.end(), 145));
  }
  std::string refusing = R"({"parameters": {"manu_current_input_enabled": 1, "manu_sensor_type": 2,
         "manu_mode": 2}, "responseCodes": {"145": [)";
  for (std::size_t i = 0; i < choosing + 4; ++i) refusing += "0, ";
  refusing += "7]}}";
  const std::string silent = R"({"parameters": {"manu_current_input_enabled": 1}, "silentAfter": {"*": )" +
                             std::to_string(before + 6) + "}}";
  const std::vector<Case> cases = {
      {"silent after six exchanges of writing", silent, nullptr, "", "not confirmed: command ", {}},
      // The sensor and the mode already as in the file: no restart, no unlock.
      {"the fifth write refused", refusing, nullptr, "", "refused by command 145: In write protect mode (response code 7)", {145}},
      {"a read-back that differs", kFactory,
       [](Analyser& a) {
         a.tamper = [](wire::Frame& f) {
           if (f.command == 13 && f.data.size() > 2) f.data[0] ^= 0x01;
         };
       },
       "tag", "written BASIN 4, but the device reads back ", {18, 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Analyser target(c.device.c_str());
    Restore r(target, file);
    if (c.arm) c.arm(target);
    const auto names = r.plan.variables();
    const auto report = r.run();
    const auto lines = r.lines(report);
    ASSERT_EQ(lines.size(), names.size());
    const auto sent = r.sent();
    const std::size_t failing =
        c.failing.empty()
            ? static_cast<std::size_t>(std::find_if(report.results.begin(), report.results.end(),
                                                    [](const auto& x) { return x.outcome != Outcome::Written; }) -
                                       report.results.begin())
            : position(names, c.failing);
    ASSERT_LT(failing, names.size());
    if (c.device.find("responseCodes") != std::string::npos) {
      EXPECT_EQ(std::count(sent.begin(), sent.end(), 145), 5);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(lines[i]);
      if (i < failing) {
        EXPECT_EQ(lines[i].rfind(names[i] + ": written ", 0), 0u);
      } else if (i == failing) {
        EXPECT_EQ(lines[i].rfind(names[i] + ": " + c.line, 0), 0u);
      } else if (report.results[i].outcome != Outcome::Written) {  // the rest of the failing step may be written
        EXPECT_EQ(lines[i], names[i] + ": not sent: the restore stopped at " + names[failing]);
      }
    }
    EXPECT_FALSE(report.complete());
    if (c.device == silent) {
      // The request that went unanswered was the last one.
      EXPECT_EQ(target.analyser.exchanges(), before + 7);
      EXPECT_EQ(sent.size(), 7u);
    }
    ASSERT_GE(sent.size(), c.last.size());
    EXPECT_EQ(std::vector<int>(sent.end() - static_cast<std::ptrdiff_t>(c.last.size()), sent.end()), c.last);
  }
}

TEST(Restore, ADeviceThatGoesSilentEndsItAndARunAgainFinishes) {
  Analyser source(kConfigured);
  const auto file = backup(source);
  Analyser target(kFactory);
  {
    Restore r(target, file);
    const auto names = r.plan.variables();
    ASSERT_GT(names.size(), 6u);
    // The line dies after the third write's exchanges.
    int exchanges = 0;
    const std::size_t before = r.session->sentCommands().size();
    target.tamper = [&](wire::Frame&) {
      if (++exchanges == 6) target.dead = true;
    };
    const auto report = r.run();
    const auto lines = r.lines(report);
    const auto failing = std::find_if(report.results.begin(), report.results.end(),
                                      [](const auto& x) { return x.outcome != Outcome::Written; });
    ASSERT_NE(failing, report.results.end());
    EXPECT_EQ(failing->outcome, Outcome::Unanswered);
    const std::size_t k = static_cast<std::size_t>(failing - report.results.begin());
    for (std::size_t i = k + 1; i < names.size(); ++i)
      EXPECT_EQ(lines[i], names[i] + ": not sent: the restore stopped at " + names[k]);
    // One request went unanswered, and nothing was sent after it.
    EXPECT_EQ(r.session->sentCommands().size() - before, 7u);
  }
  target.dead = false;
  target.tamper = nullptr;
  Restore again(target, file);
  EXPECT_TRUE(again.run().complete());
  EXPECT_EQ(differences(file, backup(target)), std::vector<std::string>{});
}

// The selectors come from the refresh relations: the relay's selection, with
// the group its function re-reads; the output's selection is none.
TEST(ConfigurationFile, SelectorsAreDerivedFromTheRefreshRelations) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& s : configuration::selectors()) found.emplace_back(s.variable, s.decider);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                       {"manu_relay_select_relay", "manu_relay_function"}}));
  const auto* relays = configuration::findSelector("manu_relay_select_relay");
  ASSERT_TRUE(relays);
  EXPECT_EQ(relays->group.size(), 42u);  // the function and its 41 settings
  EXPECT_EQ(configuration::findSelector("manu_output_select_output"), nullptr);
  EXPECT_EQ(configuration::selectorOf("manu_relay_3Pstep_neutral_zone"), relays);
  EXPECT_EQ(configuration::selectorOf("manu_relay_select_relay"), nullptr);
  EXPECT_EQ(configuration::selectorOf("manu_relay_number"), nullptr);
  EXPECT_EQ(configuration::selectorOf("manu_check_threshold_low_pv"), nullptr);
}

TEST(ConfigurationFile, TheReaderRefusesWhatIsNoConfiguration) {
  const std::string head = R"({"format": "qxr500-configuration", "version": 1, "identity": {"manufacturer_id": 107,
    "device_type": 140, "transmitter_revision": 2, "device_id": 1, "tag": "T"}, "taken": "2026-01-01T00:00:00Z",)";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", "not JSON"},
      {"[]", "the document is not a JSON object"},
      {R"({"format": "other", "version": 1})", "\"format\" is not \"qxr500-configuration\""},
      {R"({"format": "qxr500-configuration", "version": 2})", "format version 2 is not known"},
      {R"({"format": "qxr500-configuration", "version": 1})", "\"identity\" is missing"},
      {head + R"("values": {"no_such_variable": 1}})", "values: \"no_such_variable\" is not a variable"},
      {head + R"("values": {"manu_alarm_enable_code": 62}})", "is no part of a configuration"},
      {head + R"("values": {"tag": null}})", "is neither a number nor a text"},
      {head + R"("values": {"tag": [[[[[[1]]]]]]}})", "nested deeper"},
      // Another relay's settings: under a selector, by a choice other than the selected one.
      {head + R"("values": {"manu_relay_select_relay": 0}, "selections": []})", "\"selections\" is not an object"},
      {head + R"("values": {"manu_check_select": 0}, "selections": {"manu_check_select": {}}})",
       "selections: \"manu_check_select\" is not a variable that selects"},
      {head + R"("values": {}, "selections": {"manu_relay_select_relay": {}}})", "does not say which choice is selected"},
      {head + R"("values": {"manu_relay_select_relay": 0}, "selections": {"manu_relay_select_relay": {"x": {}}}})",
       "\"x\" is not a choice"},
      {head + R"("values": {"manu_relay_select_relay": 0}, "selections": {"manu_relay_select_relay": {"01": {}}}})",
       "\"01\" is not a choice"},
      {head + R"("values": {"manu_relay_select_relay": 1}, "selections": {"manu_relay_select_relay": {"1": {}}}})",
       "is the selected choice"},
      {head + R"("values": {"manu_relay_select_relay": 0}, "selections": {"manu_relay_select_relay": {"1": []}}})",
       "\"1\" is not an object"},
      {head + R"("values": {"manu_relay_select_relay": 0},
         "selections": {"manu_relay_select_relay": {"1": {"tag": "T"}}}})",
       "\"tag\" is not one of the settings manu_relay_select_relay selects"},
      {head + R"("values": {"manu_relay_select_relay": 0},
         "selections": {"manu_relay_select_relay": {"1": {"manu_relay_function": [6]}}}})",
       "is neither a number nor a text"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      configuration::parse(text);
      ADD_FAILURE() << "read";
    } catch (const configuration::FileError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(ConfigurationFile, TheCheckRefusesWhatTheDescriptionDoesNotAllow) {
  host::memory::Session fileHost;
  fileHost.init();
  fileHost.computeArraysAndCollections();
  const std::vector<std::tuple<std::string, Value, std::string>> cases = {
      {"manu_sensor_type", Value(std::int32_t{9}), "manu_sensor_type: the description lists no choice 9"},
      {"manu_sensor_type", Value(1.5), "manu_sensor_type: takes a whole number, the file gives 1.5"},
      {"manu_relay_PID_Kp", Value(std::string("fast")), "manu_relay_PID_Kp: takes a number, the file gives a text"},
      {"tag", Value(std::int32_t{4}), "tag: takes a text, the file gives a number"},
      {"tag", Value(std::string("MUCH TOO LONG A TAG")), "tag: takes at most 8 characters, the file gives 19"},
      {"manu_output_tab_pair_count", Value(std::int32_t{11}), "manu_output_tab_pair_count: 11 is outside 1 to 10"},
      {"manu_relay_PID_Kp", Value(1.0e9), "manu_relay_PID_Kp: 1e+09 is outside"},
      // Valid only while the relay is a PID controller (function 4 or 5).
      {"manu_relay_PID_Kp", Value(2.0), "manu_relay_PID_Kp: is not valid in the configuration the file describes"},
  };
  for (const auto& [name, value, message] : cases) {
    SCOPED_TRACE(name + " " + value.toString());
    configuration::Configuration c;
    c.values = {{"manu_relay_number", Value(std::int32_t{4})}, {"manu_relay_function", Value(std::int32_t{1})},
                {name, value}};
    const auto refusal = configuration::checkValues(fileHost, c);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->line().rfind(message, 0), 0u) << refusal->line();
  }
  // Another relay's settings, each in that relay's configuration: relay 3
  // alone drives a three-point step; four relays fitted, none of a fifth.
  struct Other {
    std::int32_t relay;
    std::vector<std::pair<std::string, Value>> values;
    std::string message;
  };
  const std::vector<Other> others = {
      {2, {{"manu_relay_function", Value(std::int32_t{8})}, {"manu_relay_3Pstep_Kp", Value(1.0e9)}},
       "manu_relay_3Pstep_Kp (manu_relay_select_relay 2): 1e+09 is outside"},
      {1, {{"manu_relay_function", Value(std::int32_t{8})}},
       "manu_relay_function (manu_relay_select_relay 1): the description lists no choice 8"},
      {1, {{"manu_relay_function", Value(std::int32_t{6})}, {"manu_relay_PID_Kp", Value(2.0)}},
       "manu_relay_PID_Kp (manu_relay_select_relay 1): is not valid in the configuration the file describes"},
      {4, {{"manu_relay_function", Value(std::int32_t{6})}},
       "manu_relay_select_relay (manu_relay_select_relay 4): the description offers no such choice"},
  };
  for (const auto& o : others) {
    SCOPED_TRACE(o.message);
    configuration::Configuration c;
    c.values = {{"manu_relay_number", Value(std::int32_t{4})}, {"manu_relay_select_relay", Value(std::int32_t{0})},
                {"manu_relay_function", Value(std::int32_t{4})}, {"manu_relay_PID_Kp", Value(2.0)}};
    c.selections = {{"manu_relay_select_relay", {{o.relay, o.values}}}};
    const auto refusal = configuration::checkValues(fileHost, c);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->line().rfind(o.message, 0), 0u) << refusal->line();
    // The host holds the selected relay's configuration again.
    EXPECT_EQ(fileHost.host().value("manu_relay_select_relay"), Value(std::int32_t{0}));
    EXPECT_EQ(fileHost.host().value("manu_relay_function"), Value(std::int32_t{4}));
  }

  configuration::FileIdentity other{0xF9, 0xFD, 1, 1, ""};
  const auto refusal = configuration::checkIdentity(other, online::ExpectedIdentity{0x6B, 0x8C, 2});
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->line(),
            "the file was taken from another device: manufacturer 0xF9, device type 0xFD, this tool is for "
            "manufacturer 0x6B, device type 0x8C");
}

}  // namespace
}  // namespace qxr
