// `qxr500 read` and --link as scripts see them: values with unit and label,
// the JSON form, usage errors (status 2, nothing on standard output), and a
// silent or refusing device (status 1, one line naming the command).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "qxr500/links.h"
#include "memory_host/session.h"
#include "qxr500/commands.h"
#include "qxr500/device_handler.h"
#include "wire/frame.h"
#include "wire/hartip_server.h"
#include "tool_test_support.h"

namespace {

using nlohmann::json;

using ReadCli = qxr::tooltest::ToolTest;

// file writes a device configuration and returns its path, which is passed to --device.
TEST_F(ReadCli, ValuesWithUnitAndLabel) {
  const auto device = file("d.json", R"({"parameters": {"manu_meas_value_pv": 1.25, "tag": "CL2-ANA1",
                                          "manu_sensor_type": 3, "manu_Serial_No": "QX1",
                                          "manu_mode": 1}})");
  // manu_op_meas_value and hardware_revision are not in the file, so the values expected for them
  // are the analyser's own.
  auto r = tool("read --json --device " + device +
                " manu_meas_value_pv tag manu_sensor_type manu_Serial_No manu_op_meas_value hardware_revision");
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  // A value with a unit gets the full object (value, unit, label, deviceStatus); tag has a null
  // unit.
  EXPECT_EQ(j["manu_meas_value_pv"], (json{{"value", 1.25}, {"unit", "mg/l"}, {"label", "Meas.value"}, {"deviceStatus", 0}}));
  EXPECT_EQ(j["tag"]["value"], "CL2-ANA1");
  EXPECT_EQ(j["tag"]["unit"], nullptr);
  EXPECT_EQ(j["manu_sensor_type"]["value"], 3);
  EXPECT_EQ(j["manu_Serial_No"]["value"], "QX1");
  EXPECT_EQ(j["manu_op_meas_value"]["value"], 7.1);
  EXPECT_EQ(j["hardware_revision"]["value"], 1);

  // The text form is one line per variable: name, value and unit. manu_sensor_type's 3 is printed
  // as its name, with no unit.
  auto lines = tool("read --link sim --device " + device + " manu_meas_value_pv manu_sensor_type");
  ASSERT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out, "manu_meas_value_pv 1.25 mg/l\nmanu_sensor_type VRC\n");
}

TEST_F(ReadCli, UsageErrorsAndFailingDevices) {
  struct Case {
    std::string args;
    int status;
    std::string mentions;
  };
  // Status 2 covers errors in the arguments or link syntax; status 1 covers a silent or refusing
  // device or line. An empty mention matches any message.
  const std::vector<Case> cases = {
      {"read no_such_variable", 2, "no_such_variable"},
      {"read", 2, ""},
      {"read tag --link hart-ip://", 2, "hart-ip://"},
      {"read tag --link tcp://127.0.0.1", 2, "tcp://127.0.0.1"},
      {"read tag --link hart-ip://127.0.0.1:70000", 2, "70000"},
      {"read response_code", 2, "response_code"},  // no command's reply carries it as data
      {"read tag --device " + file("s.json", R"({"silent": {"13": 1}})"), 1, "command 13"},
      {"read tag --device " + file("z.json", R"({"silent": {"0": 1}})"), 1, "no device answers at polling address 0"},
      {"read tag --device " + file("c.json", R"({"commStatus": {"13": [2]}})"), 1, "command 13"},
      {"read manu_sensor_type --device " + file("r.json", R"({"responseCodes": {"144": [7]}})"), 1,
       "command 144: refused with response code 7 (In write protect mode)"},
      // Parameter 69 of the default relay function is another setting: this
      // one is not valid in the device's configuration.
      {"read manu_relay_3Pstep_neutral_zone", 1, "manu_relay_3Pstep_neutral_zone: not valid in the device's configuration"},
      {"run meth_access_device --link serial:/dev/null", 1, "cannot configure '/dev/null'"},
      {"read tag --link hart-ip://127.0.0.1:1?timeout_ms=200", 1, "cannot connect to 127.0.0.1:1"},
      // Malformed settings are usage errors, like a malformed host or port.
      {"read tag --link hart-ip://127.0.0.1:1?foo=1", 2, "unknown setting 'foo'"},
      {"read tag --link hart-ip://127.0.0.1:1?timeout_ms=abc", 2, "timeout_ms=abc"},
      {"read tag --link serial:/dev/null?pace=2", 2, "pace=2"},
      // A well-formed IPv6 address the link cannot reach (HART-IP here is IPv4).
      {"read tag --link hart-ip://[::1]:1?timeout_ms=200", 1, "'::1'"},
      {"read tag --capture /nonexistent/dir/c.pcapng", 2, "--capture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    // The first newline must be the last character: exactly one line on standard error.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
  }
}

TEST(LinkUrl, TheFourForms) {
  using qxr::tool::LinkUrl;
  using qxr::tool::parseLinkUrl;
  struct Case {
    const char* url;
    LinkUrl::Kind kind;
    const char* host;
    int port;
    const char* path;
  };
  // A URL without a port gets 5094, as do sim and serial. An IPv6 host loses its brackets, and
  // serial keeps its path.
  const std::vector<Case> good = {
      {"sim", LinkUrl::Kind::Sim, "", 5094, ""},
      {"hart-ip://127.0.0.1", LinkUrl::Kind::HartIpTcp, "127.0.0.1", 5094, ""},
      {"hart-ip://gateway.local:20004", LinkUrl::Kind::HartIpTcp, "gateway.local", 20004, ""},
      {"hart-ip+udp://[::1]:5095", LinkUrl::Kind::HartIpUdp, "::1", 5095, ""},
      {"serial:/dev/pts/3", LinkUrl::Kind::Serial, "", 5094, "/dev/pts/3"},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.url);
    const LinkUrl u = parseLinkUrl(c.url);
    EXPECT_EQ(u.kind, c.kind);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.path, c.path);
  }
  // Each of these must throw UsageError: empty, wrong case, no host, empty or zero port, port
  // above 65535, non-numeric port, a user part, an unclosed bracket, an empty serial path, and
  // unknown schemes.
  for (const char* bad : {"", "SIM", "hart-ip://", "hart-ip://:5094", "hart-ip://host:", "hart-ip://host:0",
                          "hart-ip://host:65536", "hart-ip://host:5x", "hart-ip://us@host", "hart-ip://[::1",
                          "serial:", "udp://host", "hart-ip+tcp://host"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseLinkUrl(bad), qxr::tool::UsageError);
  }
}

// A value the device sends as NaN or an infinity: the words JSON and the
// text lines use for it, never null (the Null value) nor "nan".
TEST(ReadValues, NumbersJsonCannotHold) {
  using qxr::host::memory::Value;
  struct Case {
    double value;
    const char* word;
  };
  const std::vector<Case> cases = {{std::nan(""), "NaN"},
                                   {std::numeric_limits<double>::infinity(), "Infinity"},
                                   {-std::numeric_limits<double>::infinity(), "-Infinity"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // Dumps are compared, so a string "NaN" and a number never match each other.
    EXPECT_EQ(qxr::host::memory::toJson(Value(c.value)).dump(), json(c.word).dump());
    EXPECT_EQ(qxr::host::memory::nonFiniteName(c.value), c.word);
  }
  // A finite value stays a JSON number and has no non-finite name.
  EXPECT_EQ(qxr::host::memory::toJson(Value(1.5)).dump(), json(1.5).dump());
  EXPECT_EQ(qxr::host::memory::nonFiniteName(1.5), std::nullopt);
}

// The same through the tool, from a device whose replies to commands 1 and 2
// carry NaN and infinities.
TEST_F(ReadCli, NaNAndInfinitiesFromTheDevice) {
  const qxr::tool::ServedDevice served = qxr::tool::servedDevice("");
  // Each reply from the served device is decoded, bytes in the replies to commands 1 and 2 are
  // overwritten, and the frame is re-encoded. Replies that are missing or fail to decode pass
  // through unchanged.
  auto handler = [&served](std::span<const std::uint8_t> request) -> std::optional<qxr::wire::Bytes> {
    auto reply = served.answer(request);
    if (!reply) return reply;
    auto d = qxr::wire::decode(*reply);
    if (!d.ok()) return reply;
    auto& data = d.frame->data;
    // The four bytes at `at` are overwritten only if the reply's data has room for them; a shorter
    // reply is left as it was.
    auto put = [&data](std::size_t at, std::initializer_list<std::uint8_t> bits) {
      if (data.size() >= at + 4) std::copy(bits.begin(), bits.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    };
    if (d.frame->command == 1) put(1, {0x7F, 0x80, 0x00, 0x00});  // PV: +infinity
    if (d.frame->command == 2) {
      put(0, {0x7F, 0xA0, 0x00, 0x00});  // loop current: HART's NaN
      put(4, {0xFF, 0x80, 0x00, 0x00});  // percent of range: -infinity
    }
    return qxr::wire::encode(*d.frame);
  };
  qxr::wire::hartip::ServerOptions so;
  so.host = "127.0.0.1";
  so.port = 0;
  qxr::wire::hartip::Server server(handler, so);
  std::thread serving([&] { server.run(std::chrono::seconds(60)); });
  // The link URL uses the port the server actually chose.
  const std::string link = "--link hart-ip://127.0.0.1:" + std::to_string(server.tcpPort());
  auto r = tool("read --json " + link + " meas_analog_value meas_percent_range manu_meas_value_pv");
  auto lines = tool("read " + link + " meas_analog_value meas_percent_range manu_meas_value_pv");
  // The server is stopped and joined right after both runs, before any ASSERT can end the test
  // early.
  server.stop();
  serving.join();
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["meas_analog_value"]["value"], "NaN");
  EXPECT_EQ(j["meas_percent_range"]["value"], "-Infinity");
  EXPECT_EQ(j["manu_meas_value_pv"]["value"], "Infinity");
  ASSERT_EQ(lines.status, 0) << lines.err;
  // Text lines use the same words as JSON, followed by each variable's unit.
  EXPECT_EQ(lines.out, "meas_analog_value NaN mA\nmeas_percent_range -Infinity %\nmanu_meas_value_pv Infinity mg/l\n");
}

}  // namespace
