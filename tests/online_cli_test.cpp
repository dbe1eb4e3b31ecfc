// The online session as scripts see it through `qxr500 read` and `run`: a
// device that is not this one, the polling address, the device status of
// every reply, and a variable the device's configuration does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool_test_support.h"

namespace {

using nlohmann::json;
using OnlineCli = qxr::tooltest::ToolTest;

// One line on standard error, nothing on standard output.
void expectOneLine(const qxr::tooltest::Result& r, const std::string& mentions) {
  // Nothing may reach standard output, so a refused or rejected command prints no partial result
  // before failing.
  EXPECT_EQ(r.out, "");
  ASSERT_FALSE(r.err.empty());
  // The first newline must be the last character, so standard error holds exactly one line; the
  // assertion above rules out an empty string, so size() - 1 cannot wrap.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(mentions), std::string::npos) << r.err;
}

// Each refusal exits with status 1 and one line naming what was found and what was expected; the
// decimal 249 and 253 of the device file appear in the message as 0xF9 and 0xFD.
TEST_F(OnlineCli, ADeviceThatIsNotThisOneIsRefused) {
  const auto other = file("other.json", R"({"parameters": {"manufacturer_id": 249, "device_type": 253}})");
  // Revision 1 is below the "2 or later" in the message, so this device is refused on its revision
  // alone.
  const auto older = file("older.json", R"({"parameters": {"transmitter_revision": 1}})");
  struct Case {
    std::string args;
    std::string mentions;
  };
  // The refusal comes from run as well as read, with or without --json, and an empty answers file
  // is enough to reach it.
  const std::vector<Case> cases = {
      {"read tag --device " + other,
       "found manufacturer 0xF9, device type 0xFD, expected manufacturer 0x6B, device type 0x8C"},
      {"read tag --device " + older, "device revision 1, expected manufacturer 0x6B, device type 0x8C, device revision 2 or later"},
      {"run meth_access_device --answers " + file("a.json", "[]") + " --device " + other, "found manufacturer 0xF9"},
      {"run meth_access_device --json --answers " + file("b.json", "[]") + " --device " + other, "found manufacturer 0xF9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = tool(c.args);
    EXPECT_EQ(r.status, 1);
    expectOneLine(r, c.mentions);
  }
  // A newer revision of this device is used, with one note.
  const auto newer = tool("read tag --device " + file("newer.json", R"({"parameters": {"transmitter_revision": 3}})"));
  // Revision 3 is above the description's 2, so the read goes ahead with status 0 and a single
  // note on standard error instead of a refusal.
  EXPECT_EQ(newer.status, 0) << newer.err;
  EXPECT_EQ(newer.out, "tag QXR500\n");
  EXPECT_EQ(newer.err, "qxr500: the device's revision 3 is newer than the description's 2; it is used as revision 2\n");
}

TEST_F(OnlineCli, ThePollingAddress) {
  // This simulated device answers only at address 3, so the default address 0 and an explicit 2
  // both fail, while 3 and find succeed.
  const auto at3 = file("at3.json", R"({"parameters": {"polling_address": 3}})");
  struct Case {
    std::string args;
    int status;
    std::string err;  // all of it, "" for none
  };
  // In the mute case command 0 stays silent for 99 exchanges, so find gets no answer at any
  // address and its error names the whole range from 0 to 15.
  const std::vector<Case> cases = {
      {"read tag --device " + at3, 1, "qxr500: no device answers at polling address 0 on sim\n"},
      {"read tag --poll 3 --device " + at3, 0, ""},
      {"read tag --poll find --device " + at3, 0, ""},
      {"read tag --poll 2 --device " + at3, 1, "qxr500: no device answers at polling address 2 on sim\n"},
      {"read tag --poll find --device " + file("mute.json", R"({"silent": {"0": 99}})"), 1,
       "qxr500: no device answers at polling addresses 0 to 15 on sim\n"},
      {"run meth_access_device --answers " + file("a.json", "[]") + " --poll find --device " + at3, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    // Only the read cases print the tag; the output of the run case is not checked.
    if (c.status == 0 && c.args.starts_with("read")) {
      EXPECT_EQ(r.out, "tag QXR500\n");
    }
  }
  // 16 lies just past the 0 to 15 range that find scans, and x and -1 are no address at all, so
  // each is a usage error with status 2 and one line naming --poll.
  for (const char* bad : {"16", "x", "-1"}) {
    const auto r = tool(std::string("read tag --poll ") + bad);
    EXPECT_EQ(r.status, 2) << bad;
    expectOneLine(r, "--poll");
  }
}

TEST_F(OnlineCli, DeviceStatusOfEveryReply) {
  struct Case {
    const char* parameters;
    int status;        // the byte read --json gives
    std::string err;   // what standard error shows
  };
  // Each byte is given in decimal and named in hex, 64 as 0x40, 129 as 0x81 and 12 as 0x0C, and a
  // byte with two bits set names two conditions.
  const std::vector<Case> cases = {
      {R"({})", 0, ""},
      {R"({"device_status": 64})", 64, "qxr500: device status 0x40: configuration changed\n"},
      {R"({"device_status": 129})", 129, "qxr500: device status 0x81: device malfunction, primary variable out of limits\n"},
      {R"({"device_status": 12})", 12, "qxr500: device status 0x0C: loop current fixed, loop current saturated\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    const auto device = file("d.json", std::string(R"({"parameters": )") + c.parameters + "}");
    const auto r = tool("read --json tag manu_meas_value_pv --device " + device);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    const json j = json::parse(r.out);
    // Both variables must carry the same byte, since every reply reports the device status.
    EXPECT_EQ(j["tag"]["deviceStatus"], c.status);
    EXPECT_EQ(j["manu_meas_value_pv"]["deviceStatus"], c.status);
  }
  // More status: command 48 read once, its conditions named.
  const auto more = tool("read tag --device " + file("m.json", R"({"parameters": {"xmtr_specific_status_0": 1}})"));
  ASSERT_EQ(more.status, 0) << more.err;
  // Only the prefix is checked: the more-status line must follow the 0x10 status line, but the
  // conditions it names are left open.
  EXPECT_NE(more.err.find("qxr500: device status 0x10: more status available\nqxr500: more status: "), std::string::npos)
      << more.err;
}

TEST_F(OnlineCli, AVariableTheConfigurationDoesNotHaveIsNotShownAsAnother) {
  // The default relay function keeps another setting at parameter 69.
  const auto r = tool("read manu_relay_PID_mode tag");
  // Status 1 with the tag still printed: the variable that is not valid fails alone, and the valid
  // one is still shown.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "tag QXR500\n");
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  // rfind at position 0 tests for a prefix, so the reason in parentheses is left unchecked.
  EXPECT_EQ(r.err.rfind("qxr500: manu_relay_PID_mode: not valid in the device's configuration (", 0), 0u) << r.err;
}

}  // namespace
