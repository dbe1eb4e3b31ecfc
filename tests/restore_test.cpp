// Backup and restore against simulated analysers on the in-process link: a
// configuration far from the factory's restored onto a factory-default
// analyser reads back the same; the derived order against name order; each
// fault ends the restore with its exact per-variable report and nothing sent
// after it; an interrupted restore run again finishes; the file's reader and
// its check refuse what the description does not allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "configuration/backup.h"
#include "configuration/check.h"
#include "configuration/file.h"
#include "configuration/order.h"
#include "configuration/restore.h"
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
    session->upload();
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

// The values that differ between two configurations, by name.
std::vector<std::string> differences(const configuration::Configuration& a, const configuration::Configuration& b) {
  std::vector<std::string> out;
  for (const auto& [n, v] : a.values)
    if (const auto* w = b.find(n); !w || !online::sameValue(v, *w)) out.push_back(n);
  for (const auto& [n, v] : b.values)
    if (!a.find(n)) out.push_back(n);
  return out;
}

std::size_t position(const std::vector<std::string>& v, const std::string& n) {
  return static_cast<std::size_t>(std::find(v.begin(), v.end(), n) - v.begin());
}

TEST(Restore, AConfigurationFarFromTheFactorysComesBackTheSame) {
  Analyser source(kConfigured);
  const auto file = backup(source);
  ASSERT_TRUE(file.find("manu_relay_PID_Kp"));
  ASSERT_FALSE(file.find("manu_alarm_enable_code"));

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
  // The second run finds nothing to write.
  Restore again(target, file);
  EXPECT_TRUE(again.plan.steps.empty());
}

TEST(Restore, DecidersAreWrittenFirst) {
  Analyser source(kConfigured);
  Analyser target(kFactory);
  Restore r(target, backup(source));
  const auto order = r.plan.variables();
  // The function decides which parameter a number stands for; the output's
  // type which table values apply; the sensor the main value's range.
  EXPECT_LT(position(order, "manu_relay_function"), position(order, "manu_relay_PID_Kp"));
  EXPECT_LT(position(order, "manu_relay_PID_mode"), position(order, "manu_relay_PID_pulse_freq"));
  EXPECT_LT(position(order, "manu_output_select_type"), position(order, "manu_output_tab_pair_count"));
  EXPECT_LT(position(order, "manu_sensor_type"), position(order, "manu_check_threshold_low_pv"));
  // Tag and descriptor go in one exchange of their command.
  const auto step = std::find_if(r.plan.steps.begin(), r.plan.steps.end(),
                                 [](const auto& s) { return s.values.front().first == "tag"; });
  ASSERT_NE(step, r.plan.steps.end());
  EXPECT_EQ(step->values.size(), 2u);  // the date is the same
}

TEST(Restore, NameOrderLeavesAnotherConfiguration) {
  // The relay's function and its controller's parameters both change.
  constexpr const char* kPid = R"({"parameters": {"manu_current_input_enabled": 1, "manu_relay_function": 4,
    "manu_relay_PID_Kp": 2.5, "manu_relay_PID_Tn": 12.0}})";
  Analyser source(kPid);
  const auto file = backup(source);

  Analyser derived(kFactory);
  Restore right(derived, file);
  EXPECT_TRUE(right.run().complete());
  EXPECT_EQ(differences(file, backup(derived)), std::vector<std::string>{});

  // The same steps in name order: the controller's parameter numbers stand
  // for the limit contact's parameters while the function is still 1.
  Analyser named(kFactory);
  Restore wrong(named, file);
  std::sort(wrong.plan.steps.begin(), wrong.plan.steps.end(),
            [](const auto& a, const auto& b) { return a.values.front().first < b.values.front().first; });
  ASSERT_EQ(wrong.plan.steps.front().values.front().first, "manu_relay_PID_Kp");
  const auto report = wrong.run();
  const auto left = differences(file, backup(named));
  EXPECT_TRUE(!report.complete() || !left.empty());
  EXPECT_NE(std::find(left.begin(), left.end(), "manu_relay_PID_Kp"), left.end());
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
  std::size_t before = 0;
  {
    Analyser probe(kFactory);
    Restore r(probe, file);
    before = probe.analyser.exchanges();
  }
  const std::string silent = R"({"parameters": {"manu_current_input_enabled": 1}, "silentAfter": {"*": )" +
                             std::to_string(before + 6) + "}}";
  const std::vector<Case> cases = {
      {"silent after six exchanges of writing", silent, nullptr, "", "not confirmed: command ", {}},
      // The sensor and the mode already as in the file: no restart, no unlock.
      {"the fifth write refused", R"({"parameters": {"manu_current_input_enabled": 1, "manu_sensor_type": 2,
         "manu_mode": 2}, "responseCodes": {"145": [0, 0, 0, 0, 7]}})",
       nullptr, "", "refused by command 145: In write protect mode (response code 7)", {145}},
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
  configuration::FileIdentity other{0xF9, 0xFD, 1, 1, ""};
  const auto refusal = configuration::checkIdentity(other, online::ExpectedIdentity{0x6B, 0x8C, 2});
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->line(),
            "the file was taken from another device: manufacturer 0xF9, device type 0xFD, this tool is for "
            "manufacturer 0x6B, device type 0x8C");
}

}  // namespace
}  // namespace qxr
