// The writer against the simulated analyser on the in-process link: which
// command writes which variable (and what is read before and after it), a
// refusal that keeps the device's value, a silent device, a value read back
// different, and a read-only variable refused before anything is sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/analyser.h"
#include "memory_host/session.h"
#include "memory_host/simulated_device.h"
#include "online/session.h"
#include "online/writer.h"
#include "wire/frame.h"

namespace qxr {
namespace {

using host::Value;
using Outcome = online::WriteResult::Outcome;

// The analyser on the in-process link, connected; `tamper` may change a
// reply before the host sees it.
struct Rig {
  explicit Rig(const char* device = "{}", std::function<void(wire::Frame&)> tamper = {})
      : analyser(device::configFromJson(nlohmann::ordered_json::parse(device))), sim(analyser),
        link([this, tamper](std::span<const std::uint8_t> rq) -> std::optional<wire::Bytes> {
          auto reply = sim.answer(rq);
          if (!reply || !tamper) return reply;
          auto d = wire::decode(*reply);
          if (!d.ok()) return reply;
          tamper(*d.frame);
          return wire::encode(*d.frame);
        }) {
    s.init();
    s.computeArraysAndCollections();
    session.connect(online::Polling{0});
    session.storeIdentity();
  }
  // Commands sent since the identification.
  std::vector<int> sent() const {
    const auto& all = session.sentCommands();
    return std::vector<int>(all.begin() + 1, all.end());
  }

  host::memory::Session s;
  device::Analyser analyser;
  host::memory::SimulatedDevice sim;
  host::memory::DirectLink link;
  online::Session session{s, link, nullptr};
  online::Writer writer{session};
};

TEST(Writer, EachVariableGoesWithTheCommandThatWritesIt) {
  struct Case {
    std::string variable;
    Value value;
    std::vector<int> commands;  // after the identification: reads first, the write, the read-back
    Value device;               // what the analyser holds afterwards
  };
  const std::vector<Case> cases = {
      // Tag, descriptor and date travel together: the other two are read first.
      {"tag", Value(std::string("PUMP 3")), {13, 18, 13}, Value(std::string("PUMP 3"))},
      {"message", Value(std::string("BASIN NORTH INLET")), {17, 12}, Value(std::string("BASIN NORTH INLET"))},
      {"meas_damping_value", Value(12.5), {34, 15}, Value(12.5)},
      // The range travels with its unit and the other range value.
      {"meas_upper_range_value", Value(4.0), {15, 35, 15}, Value(4.0)},
      // A device parameter: its transaction of the variable-array pair; its
      // unit is read with it first.
      {"manu_relay_function", Value(std::int32_t{3}), {144, 145, 144}, Value(std::int32_t{3})},
      // The rule of a parameter's validity reads the output's settings first.
      {"manu_output_lin_high_meas_pv", Value(1.5), {144, 144, 144, 144, 145, 144}, Value(1.5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    Rig rig;
    const auto r = rig.writer.write(c.variable, c.value);
    EXPECT_EQ(r.outcome, Outcome::Written) << rig.writer.line(r);
    EXPECT_EQ(rig.sent(), c.commands);
    EXPECT_TRUE(online::sameValue(c.device, rig.analyser.parameter(c.variable)))
        << rig.analyser.parameter(c.variable).toString();
    EXPECT_TRUE(online::sameValue(c.value, r.readBack));
    EXPECT_EQ(r.command, c.commands[c.commands.size() - 2]);
  }
}

TEST(Writer, AGroupGoesInOneExchange) {
  Rig rig;
  const auto results = rig.writer.write({{"tag", Value(std::string("T1"))}, {"descriptor", Value(std::string("D1"))}});
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) EXPECT_EQ(r.outcome, Outcome::Written) << rig.writer.line(r);
  EXPECT_EQ(rig.sent(), (std::vector<int>{13, 18, 13}));
  EXPECT_EQ(rig.writer.group("tag"), (std::vector<std::string>{"tag", "descriptor", "date"}));
  EXPECT_THROW(rig.writer.write({{"tag", Value(std::string("T"))}, {"message", Value(std::string("M"))}}),
               std::invalid_argument);
}

TEST(Writer, FailuresSayWhatTheDeviceDidAndSendNothingMore) {
  struct Case {
    std::string name;
    const char* device;
    std::string variable;
    Value value;
    Outcome outcome;
    std::vector<int> commands;
    std::string line;
    std::string language = "en";
  };
  const std::vector<Case> cases = {
      {"refused, in the person's language", R"({"responseCodes": {"145": [7]}})", "manu_relay_function",
       Value(std::int32_t{3}), Outcome::Refused, {144, 145},
       "manu_relay_function: refused by command 145: Schreibschutz aktiv (response code 7)", "de"},
      {"refused", R"({"responseCodes": {"17": [16]}})", "message", Value(std::string("X")), Outcome::Refused,
       {17}, "message: refused by command 17: Access restricted (response code 16)"},
      {"silent at the write", R"({"silent": {"34": 1}})", "meas_damping_value", Value(3.0), Outcome::Unanswered,
       {34}, "meas_damping_value: not confirmed: command 34: no answer from the device"},
      {"silent at the read-back", R"({"silent": {"12": 1}})", "message", Value(std::string("X")),
       Outcome::Unanswered, {17, 12},
       "message: not confirmed: command 17 was answered, but reading back failed: command 12: no answer from the "
       "device"},
      {"silent before the write", R"({"silent": {"144": 1}})", "manu_relay_function", Value(std::int32_t{3}),
       Outcome::NotSent, {144},
       "manu_relay_function: not sent: reading manu_relay_number first: command 144: no answer from the device"},
      {"not valid in the device's configuration", "{}", "manu_output_lin_high_temp", Value(80.0),
       Outcome::NotSent, {144, 144, 144},
       "manu_output_lin_high_temp: not sent: not valid in the device's configuration (manu_output_select_type = "
       "Linear"},
      {"read-only", "{}", "device_id", Value(std::int32_t{5}), Outcome::ReadOnly, {},
       "device_id: read-only: no command of the description writes it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.device);
    online::Writer writer(rig.session, c.language);
    const Value before = rig.analyser.parameter(c.variable);
    const auto r = writer.write(c.variable, c.value);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(rig.sent(), c.commands);
    EXPECT_EQ(writer.line(r).substr(0, c.line.size()), c.line);
    if (c.outcome == Outcome::Refused) {
      // The device keeps its value, and the host does not take the refused one.
      EXPECT_TRUE(online::sameValue(rig.analyser.parameter(c.variable), before));
      EXPECT_FALSE(online::sameValue(rig.s.host().value(c.variable), c.value));
    }
  }
}

TEST(Writer, AValueReadBackDifferentIsNotWritten) {
  // The device reads back another message than it was sent.
  Rig rig("{}", [](wire::Frame& f) {
    if (f.command == 12 && !f.data.empty()) f.data[0] ^= 0x04;
  });
  const auto r = rig.writer.write("message", Value(std::string("ABC")));
  EXPECT_EQ(r.outcome, Outcome::Differs);
  EXPECT_EQ(rig.writer.line(r).rfind("message: written ABC, but the device reads back ", 0), 0u) << rig.writer.line(r);
}

TEST(Writer, TheAccessCodeIsNeverShown) {
  Rig rig;
  const auto r = rig.writer.write("manu_alarm_enable_code", Value(std::int32_t{62}));
  EXPECT_EQ(r.outcome, Outcome::Written);
  EXPECT_EQ(rig.writer.line(r), "manu_alarm_enable_code: written <redacted>");
}

TEST(Writer, ValuesCompareAsTheDeviceCarriesThem) {
  EXPECT_TRUE(online::sameValue(Value(0.1), Value(static_cast<double>(0.1f))));
  EXPECT_FALSE(online::sameValue(Value(0.1), Value(0.2)));
  EXPECT_TRUE(online::sameValue(Value(std::string("AB")), Value(std::string("AB      "))));
  EXPECT_FALSE(online::sameValue(Value(std::string("AB")), Value(std::string("ABC"))));
  EXPECT_TRUE(online::sameValue(Value(std::int32_t{3}), Value(3.0)));
  EXPECT_FALSE(online::sameValue(Value(std::int32_t{3}), Value(std::string("3"))));
}

}  // namespace
}  // namespace qxr
