// The `qxr500 dump` contract as scripts see it: exit status, standard output,
// the one-line message on standard error.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/description.h"

namespace {

namespace fs = std::filesystem;

// Outcome of one tool run: the exit status, or -1 when the tool did not exit normally, plus the
// full text it wrote to standard output and standard error.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string because the
// failed stream yields an empty range.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the tool through the shell with both streams redirected to files, then reads them back and
// deletes the directory. Each call gets its own directory: the pid separates concurrent test
// processes, and the counter separates calls within one process.
Result runTool(const std::string& args) {
  static int n = 0;
  const auto dir = fs::temp_directory_path() / ("qxr_cli_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
  fs::create_directories(dir);
  const auto out = dir / "out", err = dir / "err";
  const std::string cmd = std::string(QXR_TOOL) + " " + args + " >" + out.string() + " 2>" + err.string();
  const int raw = std::system(cmd.c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  fs::remove_all(dir);
  return r;
}

// The name carries the pid but no counter, so writing the same name twice overwrites the file;
// callers remove it themselves.
std::string writeTemp(const std::string& name, const std::string& content) {
  const auto p = fs::temp_directory_path() / ("qxr_cli_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

TEST(DumpCli, PrintsAllItemsAndTheKernel) {
  auto r = runTool("dump");
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["items"].size(), qxr::kit::kDescription.items());
  EXPECT_EQ(doc["kernel"]["localVersion"], " 1.4.188.39");
  // On a non-const json, operator[] inserts null for a missing key, so this passes whether entry
  // 13 is null or absent. Entry 7 must exist as an empty string.
  EXPECT_EQ(doc["kernel"]["stdMenuEntries"]["13"], nullptr);
  EXPECT_EQ(doc["kernel"]["stdMenuEntries"]["7"], "");
  EXPECT_TRUE(doc["diagnostics"].is_array());
}

// Diagnostics must match the full dump, so naming items narrows only the printed items, not what
// is computed.
TEST(DumpCli, NamedItemsOnlyButEverythingComputed) {
  auto all = nlohmann::json::parse(runTool("dump").out);
  auto r = runTool("dump manu_mode root_menu");
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["items"].size(), 2u);
  EXPECT_EQ(doc["items"]["manu_mode"], all["items"]["manu_mode"]);
  EXPECT_EQ(doc["diagnostics"], all["diagnostics"]);
}

// Arrays and objects are no values: refused with their position (input_test).
TEST(DumpCli, ValuesOfEveryScalarJsonTypeAreAccepted) {
  // One value per scalar JSON type, plus edge numbers: an integer above the 64-bit range, the
  // smallest int64, and 1e-400, which underflows a double.
  auto values = writeTemp("types.json", R"({"manu_mode": 2, "manu_pH_enabled": 1.0, "manu_sensor_type": "3",
    "manu_meas_value_unit": null, "manu_relay_number": true, "manu_relay_function": 99999999999999999999,
    "manu_output_select_type": -9223372036854775808, "manu_contact_number": 1e-400})");
  auto r = runTool("dump --values " + values);
  EXPECT_EQ(r.status, 0) << r.err;
  // Only checks that the output is well-formed JSON, not what the values turned into.
  EXPECT_TRUE(nlohmann::json::accept(r.out));
  fs::remove(values);
}

// A text that holds no number, compared with a number, fails that item's
// request with a type mismatch: the item shows the error, the dump goes on.
TEST(DumpCli, ATypeMismatchIsTheItemsErrorAndTheDumpGoesOn) {
  // " 2 " with spaces must still count as a number, since manu_mode and root_menu are expected
  // without errors.
  auto values = writeTemp("mismatch.json", R"({"manu_relay_number": "many", "manu_mode": " 2 "})");
  auto r = runTool("dump --values " + values + " manu_relay_select_relay manu_mode matrix_menu root_menu");
  ASSERT_EQ(r.status, 0) << r.err;
  // Item errors belong in the JSON output; nothing may reach standard error.
  EXPECT_TRUE(r.err.empty()) << r.err;
  auto items = nlohmann::json::parse(r.out)["items"];
  for (const char* failing : {"manu_relay_select_relay", "matrix_menu"}) {
    ASSERT_TRUE(items[failing].contains("error")) << failing;
    EXPECT_NE(items[failing]["error"].get<std::string>().find("type mismatch"), std::string::npos) << failing;
  }
  for (const char* fine : {"manu_mode", "root_menu"}) EXPECT_FALSE(items[fine].contains("error")) << fine;
  fs::remove(values);
}

// The second computation on the same objects shows what a fresh host shows
// for the later state, whatever the earlier state was; a variable that only
// the earlier state held is Empty in the later one.
TEST(DumpCli, BeforeShowsTheRecomputationAsAFreshHostDoes) {
  const auto ph = writeTemp("before_ph.json", R"({"manu_pH_enabled": 1, "manu_mode": 1, "manu_meas_value_unit": 2,
    "manu_output_select_type": 2, "manu_output_tab_pair_count": 10, "manu_contact_number": 3})");
  const auto orp = writeTemp("before_orp.json", R"({"manu_pH_enabled": 1, "manu_mode": 2, "manu_output_select_type": 2,
    "manu_output_tab_pair_count": 2})");
  const auto empty = writeTemp("before_empty.json", "{}");
  // Both orders of pH and ORP, plus the moves from a full state to the empty host and back.
  const std::pair<std::string, std::string> pairs[] = {{ph, orp}, {orp, ph}, {ph, empty}, {empty, ph}};
  for (const auto& [a, b] : pairs) {
    auto fresh = runTool("dump --values " + b);
    auto again = runTool("dump --before " + a + " --values " + b);
    ASSERT_EQ(again.status, 0) << again.err;
    // The diff is a JSON patch from the fresh run to the recomputed one; an empty patch means the
    // two outputs are identical.
    const auto diff = nlohmann::json::diff(nlohmann::json::parse(fresh.out), nlohmann::json::parse(again.out));
    EXPECT_TRUE(diff.empty()) << a << " then " << b << ": " << diff.dump().substr(0, 400);
  }
  // Without --values the later state is the empty host.
  EXPECT_EQ(runTool("dump --before " + ph).out, runTool("dump").out);
  // A missing --before file is a usage error like a missing --values file, and its message names
  // the path.
  auto bad = runTool("dump --before /nonexistent/before.json");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("/nonexistent/before.json"), std::string::npos) << bad.err;
  for (const auto& p : {ph, orp, empty}) fs::remove(p);
}

TEST(DumpCli, UsageErrorsExitTwoWithOneLineAndNoOutput) {
  struct Case {
    const char* what;
    std::string args;
    const char* mentions;
  };
  // The doubled comma makes this values file invalid JSON.
  const auto malformed = writeTemp("bad.json", "{\"manu_mode\": 1,,}");
  const auto unknownVar = writeTemp("unknown.json", R"({"manu_mode": 1, "no_such_variable": 2})");
  const auto notObject = writeTemp("array.json", "[1, 2]");
  const Case cases[] = {
      {"unknown item", "dump manu_mode no_such_item", "no_such_item"},
      {"item in the wrong case", "dump MANU_MODE", "MANU_MODE"},
      {"malformed values file", "dump --values " + malformed, "bad.json"},
      {"unknown variable in values", "dump --values " + unknownVar, "no_such_variable"},
      {"values file not an object", "dump --values " + notObject, "array.json"},
      {"unreadable values file", "dump --values /nonexistent/values.json", "/nonexistent/values.json"},
      {"unknown subcommand", "frobnicate", "frobnicate"},
      {"unknown flag", "dump --bogus", "--bogus"},
  };
  for (const auto& c : cases) {
    auto r = runTool(c.args);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_TRUE(r.out.empty()) << c.what << ": " << r.out.substr(0, 200);
    ASSERT_FALSE(r.err.empty()) << c.what;
    // The first newline must be the last character. For example, "x\n" has size 2 and its newline
    // is at 1; a two-line message has its first newline earlier and fails.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what << ": not one line: " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.what << ": " << r.err;
  }
  for (const auto& p : {malformed, unknownVar, notObject}) fs::remove(p);
}

TEST(DumpCli, TraceRecordsEveryHostCallAsJsonLines) {
  // Written by the tool itself rather than inside runTool's directory, so it survives the run and
  // is removed at the end.
  const auto trace = fs::temp_directory_path() / ("qxr_trace_" + std::to_string(::getpid()) + ".jsonl");
  auto r = runTool("dump --trace " + trace.string() + " manu_mode");
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(trace);
  std::string line;
  std::size_t lines = 0;
  bool sawSetLabel = false, sawEmptyValue = false;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line);
    ASSERT_TRUE(j.contains("object") && j.contains("op") && j["args"].is_array()) << line;
    sawSetLabel = sawSetLabel || j["op"] == "SetLabel";
    if (j["op"] == "Value") {
      // With no values file, every Value call must return the Empty marker.
      EXPECT_EQ(j["result"], (nlohmann::json{{"empty", true}})) << line;
      sawEmptyValue = true;
    }
    ++lines;
  }
  // More than a thousand calls for one named item, since the whole description is computed
  // regardless of which items are printed.
  EXPECT_GT(lines, 1000u);
  EXPECT_TRUE(sawSetLabel);
  EXPECT_TRUE(sawEmptyValue);  // no values file: every value read is Empty
  fs::remove(trace);
}

}  // namespace
