// `qxr500 read` and --link as scripts see them: values with unit and label,
// the JSON form, usage errors (status 2, nothing on standard output), and a
// silent or refusing device (status 1, one line naming the command).
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "qxr500/links.h"
#include "host/memory/session.h"
#include "qxr500/commands.h"
#include "tool_test_support.h"

namespace {

using nlohmann::json;

using ReadCli = qxr::tooltest::ToolTest;

TEST_F(ReadCli, ValuesWithUnitAndLabel) {
  const auto device = file("d.json", R"({"parameters": {"manu_meas_value_pv": 1.25, "tag": "CL2-ANA1",
                                          "manu_sensor_type": 3, "manu_Serial_No": "QX1",
                                          "manu_mode": 1}})");
  auto r = tool("read --json --device " + device +
                " manu_meas_value_pv tag manu_sensor_type manu_Serial_No manu_op_meas_value hardware_revision");
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["manu_meas_value_pv"], (json{{"value", 1.25}, {"unit", "mg/l"}, {"label", "Meas.value"}, {"deviceStatus", 0}}));
  EXPECT_EQ(j["tag"]["value"], "CL2-ANA1");
  EXPECT_EQ(j["tag"]["unit"], nullptr);
  EXPECT_EQ(j["manu_sensor_type"]["value"], 3);
  EXPECT_EQ(j["manu_Serial_No"]["value"], "QX1");
  EXPECT_EQ(j["manu_op_meas_value"]["value"], 7.1);
  EXPECT_EQ(j["hardware_revision"]["value"], 1);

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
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
  for (const char* bad : {"", "SIM", "hart-ip://", "hart-ip://:5094", "hart-ip://host:", "hart-ip://host:0",
                          "hart-ip://host:65536", "hart-ip://host:5x", "hart-ip://us@host", "hart-ip://[::1",
                          "serial:", "udp://host", "hart-ip+tcp://host"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseLinkUrl(bad), qxr::tool::UsageError);
  }
}

}  // namespace
