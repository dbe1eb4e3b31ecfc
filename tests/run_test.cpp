// `qxr500 run` as scripts see it: the JSON-lines transcript with nested abort
// runs, the values kept after a run, the access code setting and its
// hiding, and the usage errors (status 2, nothing on standard output).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "memory_host/session.h"
#include "qxr500/commands.h"
#include "tool_test_support.h"

namespace {

using nlohmann::json;

constexpr int kCode = 58;

class RunCli : public qxr::tooltest::ToolTest {
 protected:
  RunCli() : ToolTest("QXR500_ACCESS_CODE=" + std::to_string(kCode)) {}
};

std::vector<std::string> events(const std::vector<json>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.contains("event") && l["event"] != "final")
      out.push_back(l["event"].get<std::string>() + " " + l["method"].get<std::string>() +
                    (l.value("inAbort", false) ? " (abort)" : ""));
  return out;
}

std::vector<json> calls(const std::vector<json>& lines, const std::string& builtin) {
  std::vector<json> out;
  for (const auto& l : lines)
    if (l.value("builtin", "") == builtin) out.push_back(l);
  return out;
}

bool holdsNumber(const json& j, int n) {
  if (j.is_number()) return j.get<double>() == n;
  if (j.is_structured())
    for (const auto& e : j)
      if (holdsNumber(e, n)) return true;
  return false;
}

TEST_F(RunCli, UnlockWritesTheCodeAndNeverShowsIt) {
  auto r = tool("run meth_access_device --json --answers " + file("a.json", R"([{"value": 58}])"));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = r.lines();
  EXPECT_EQ(events(lines), (std::vector<std::string>{"begin meth_access_device", "end meth_access_device"}));
  EXPECT_EQ(lines.front(), (json{{"event", "begin"}, {"method", "meth_access_device"}, {"inAbort", false}}));
  ASSERT_EQ(lines.back()["event"], "final");
  EXPECT_EQ(lines.back()["values"]["manu_alarm_enable_code"], "<redacted>");
  EXPECT_EQ(calls(lines, "send_trans").at(0)["args"], json::array({145, 1, "status"}));
  for (const auto& l : lines) EXPECT_FALSE(holdsNumber(l, kCode)) << l.dump();
  EXPECT_EQ(r.err.find(std::to_string(kCode)), std::string::npos);

  auto readable = tool("run meth_access_device --verbose --answers " + file("b.json", R"([{"value": 58}])"));
  ASSERT_EQ(readable.status, 0) << readable.err;
  EXPECT_NE(readable.out.find("begin meth_access_device"), std::string::npos) << readable.out;
  EXPECT_NE(readable.out.find("manu_alarm_enable_code = \"<redacted>\""), std::string::npos) << readable.out;
  EXPECT_EQ(readable.out.find(std::to_string(kCode)), std::string::npos) << readable.out;
}

TEST_F(RunCli, TheFactoryCodeAppliesWithoutTheSetting) {
  auto wrong = tool("run meth_access_device --json --answers " + file("a.json", R"([{"value": 58}, "ok"])"), "");
  ASSERT_EQ(wrong.status, 0) << wrong.err;
  const auto lines = wrong.lines();
  EXPECT_TRUE(calls(lines, "send_trans").empty());
  ASSERT_EQ(calls(lines, "acknowledge").size(), 1u);
  EXPECT_EQ(calls(lines, "acknowledge")[0]["args"][0], "Wrong access code!|de|Falscher Zugangscode!");
}

TEST_F(RunCli, AbortRunsAreReportedAndUnsavedAssignmentsDropped) {
  // Off -> pH: the mode is written, the device restarts, is unlocked by the
  // first abort method and re-read by the second; the body never saves.
  auto r = tool("run meth_manu_mode --json --answers " +
                file("a.json", R"([{"choice": 1}, "ok", {"value": 58}])"));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = r.lines();
  EXPECT_EQ(events(lines), (std::vector<std::string>{
                               "begin meth_manu_mode",
                               "begin meth_access_device (abort)",
                               "end meth_access_device",
                               "begin meth_read_manu_depend_vars (abort)",
                               "end meth_read_manu_depend_vars",
                               "end meth_manu_mode",
                           }));
  const auto& values = lines.back()["values"];
  EXPECT_EQ(values["manu_mode"], 1);                 // from the device's reply
  EXPECT_FALSE(values.contains("op_meas_value_units"));  // assigned, never saved
  EXPECT_EQ(values["manu_contact_number"], 1);
}

TEST_F(RunCli, SilentDeviceAndScriptedCodes) {
  // The device is identified before the method starts: one silent to its
  // identity request is not found, and the method never runs.
  auto silent = tool("run meth_manu_sensor_type_VRB --json --device " +
                     file("s.json", R"({"silent": {"0": 1}, "parameters": {"manu_sensor_type": 1}})") + " --answers " +
                     file("a.json", R"(["ok", "ok", {"value": 58}])"));
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.out, "");
  EXPECT_EQ(silent.err, "qxr500: no device answers at polling address 0 on sim\n");

  // Identified, the device answers the method's wait for it at once.
  auto r = tool("run meth_manu_sensor_type_VRB --json --device " +
                file("d.json", R"({"parameters": {"manu_sensor_type": 1}})") + " --answers " +
                file("a.json", R"(["ok", "ok", {"value": 58}])"));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = r.lines();
  std::vector<json> results;
  for (const auto& c : calls(lines, "LastCommResult")) results.push_back(c["result"]);
  EXPECT_EQ(results, (std::vector<json>{0}));
  EXPECT_EQ(lines.back()["values"]["manu_sensor_type"], 2);
  EXPECT_EQ(lines.back()["values"]["RESETING_LOCAL"], 3);

  auto refused = tool("run send_manu_output_tab_pair_count --json --values " +
                      file("v.json", R"({"manu_output_tab_pair_count": 7})") + " --device " +
                      file("e.json", R"({"responseCodes": {"145/8": [3]}})"));
  ASSERT_EQ(refused.status, 0) << refused.err;
  const auto rl = refused.lines();
  EXPECT_EQ(calls(rl, "send_command_trans").at(0)["args"], json::array({145, 8}));
  EXPECT_EQ(rl.back()["values"]["response_code"], 3);
  EXPECT_EQ(rl.back()["values"]["manu_output_tab_pair_count"], 7);
  EXPECT_FALSE(rl.back()["values"].contains("variable_array_index_2_tab"));  // assigned, not saved, not echoed
}

// A builtin reads a host value as a number by the platform's conversion: a
// numeric string reads as its number; a value without one fails the builtin,
// and with it the run (status 1, the reason on standard error).
TEST_F(RunCli, ABuiltinReadsNumbersAsThePlatformDoes) {
  auto numeric = tool("run GlobalBehavior_Reseting --json --values " + file("n.json", R"({"RESETING_LOCAL": " 2.0 "})"));
  ASSERT_EQ(numeric.status, 0) << numeric.err;
  EXPECT_EQ(calls(numeric.lines(), "lvar_value").at(0)["result"], 2);

  auto text = tool("run GlobalBehavior_Reseting --json --values " + file("t.json", R"({"RESETING_LOCAL": "two"})"));
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.err.find("lvar_value: RESETING_LOCAL (\"two\") holds no number: type mismatch"), std::string::npos)
      << text.err;
  const auto lines = text.lines();
  const auto failed = calls(lines, "lvar_value");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_FALSE(failed[0].contains("result"));
  EXPECT_EQ(failed[0]["args"], json::array({"RESETING_LOCAL"}));
  EXPECT_NE(failed[0]["error"].get<std::string>().find("type mismatch"), std::string::npos);
  EXPECT_EQ(lines.back()["event"], "final");
}

TEST_F(RunCli, UsageErrorsPrintOneLineAndNothingOnStandardOutput) {
  struct Case {
    std::string args;
    std::string env;
    std::string mentions;
  };
  const std::string ok = "QXR500_ACCESS_CODE=58";
  const std::vector<Case> cases = {
      {"run", ok, ""},
      {"run no_such_method", ok, "no_such_method"},
      {"run meth_access_device --bogus", ok, "--bogus"},
      {"walk meth_access_device", ok, ""},
      {"run meth_access_device --values " + file("v1.json", "{\"manu_mode\": 1,}"), ok, "v1.json"},
      {"run meth_access_device --values " + file("v2.json", R"({"manu_modus": 1})"), ok, "manu_modus"},
      {"run meth_access_device --device " + file("d1.json", R"({"parameters": {"no_param": 1}})"), ok, "no_param"},
      {"run meth_access_device --device " + file("d2.json", R"({"silence": {}})"), ok, "silence"},
      {"run meth_access_device --answers " + file("a1.json", R"(["ok", "yes"])"), ok, "element 1"},
      {"run meth_access_device --answers " + (dir_ / "missing.json").string(), ok, "missing.json"},
      {"run meth_access_device --json", "QXR500_ACCESS_CODE=100", "QXR500_ACCESS_CODE"},
      {"run meth_access_device --json", "QXR500_ACCESS_CODE=5x", "QXR500_ACCESS_CODE"},
      {"run meth_access_device --json", "QXR500_ACCESS_CODE=", "QXR500_ACCESS_CODE"},
      {"dump manu_mode", "QXR500_ACCESS_CODE=-7", "QXR500_ACCESS_CODE"},
      // numbers beyond a double and values that are no values, in every file
      {"dump manu_mode --values " + file("v3.json", R"({"manu_mode": 1E400})"), ok, "line 1, column 15"},
      {"run meth_access_device --values " + file("v4.json", R"({"manu_mode": [2]})"), ok, "v4.json"},
      {"run meth_access_device --answers " + file("a2.json", R"([{"value": 1E400}])"), ok, "1E400"},
      {"run meth_access_device --device " + file("d3.json", R"({"parameters": {"manu_mode": -1e999}})"), ok,
       "d3.json"},
      // a fraction where the body asks for a whole number: found only when the run meets it
      {"run meth_access_device --json --answers " + file("a3.json", R"([{"value": 58.5}])"), ok, "element 0"},
      {"run meth_access_device --lang xx", ok, "--lang"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " [" + c.env + "]");
    auto r = tool(c.args, c.env);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
  }
}

// A person at the terminal sees the prompts, the messages and the outcome in
// the language asked for; the builtin calls only with --verbose.
TEST_F(RunCli, ThePersonAtTheTerminal) {
  auto r = tool("run meth_manu_mode --lang de", "QXR500_ACCESS_CODE=58", "x\n7\n2\n\n58\n");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* shown : {"Betriebsart", "1) Aus", "\"x\" is not a number.", "Please choose a number from 1 to 3.",
                            "meth_manu_mode: "})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
  for (const char* hidden : {"select_from_list", "SetMethodLocals", "begin meth", "final values", "Select oper.mode"})
    EXPECT_EQ(r.out.find(hidden), std::string::npos) << hidden << "\n" << r.out;

  auto verbose = tool("run meth_access_device --verbose", "QXR500_ACCESS_CODE=58", "58\n");
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  for (const char* shown : {"begin meth_access_device", "get_local_var_value(", "final values:", "meth_access_device: done"})
    EXPECT_NE(verbose.out.find(shown), std::string::npos) << shown << "\n" << verbose.out;

  auto cancelled = tool("run meth_access_device", "QXR500_ACCESS_CODE=58", "c\n");
  ASSERT_EQ(cancelled.status, 0) << cancelled.err;
  EXPECT_NE(cancelled.out.find("meth_access_device: aborted"), std::string::npos) << cancelled.out;
}

TEST(AccessCodeSetting, OnlyAWholeNumberFromOneToNinetyNine) {
  using qxr::tool::accessCodeSetting;
  EXPECT_EQ(accessCodeSetting(nullptr), std::nullopt);
  const std::vector<std::pair<const char*, int>> good = {{"1", 1}, {"7", 7}, {"07", 7}, {"99", 99}};
  for (const auto& [text, code] : good) EXPECT_EQ(accessCodeSetting(text), code) << text;
  // 0 is the lock value meth_protect_device writes, never the code
  for (const char* text : {"", "0", "00", "100", "-1", "+5", " 5", "5 ", "4 2", "1.0", "0x1", "007", "abc", "٣"}) {
    try {
      accessCodeSetting(text);
      ADD_FAILURE() << text;
    } catch (const qxr::tool::UsageError& e) {
      // one fixed message: it never repeats what was set, which may be the code
      EXPECT_STREQ(e.what(), "QXR500_ACCESS_CODE is malformed: it must be a whole number from 1 to 99") << text;
    }
  }
}

}  // namespace
