// Golden dumps of the whole evaluated description at a few host value states.
// Each tests/golden/<state>.values.json is loaded into the host, every item
// is computed once (the order of `qxr500 dump`), and the document must equal
// tests/golden/<state>.dump.json. Set QXR_UPDATE_GOLDEN=1 to rewrite them
// after an intended change, then review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "memory_host/session.h"
#include "qxr500/commands.h"

namespace qxr {
namespace {

namespace fs = std::filesystem;

fs::path goldenDir() { return fs::path(QXR_SOURCE_DIR) / "tests" / "golden"; }

std::vector<std::string> states() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(goldenDir())) {
    auto name = e.path().filename().string();
    const std::string suffix = ".values.json";
    if (name.size() > suffix.size() && name.ends_with(suffix)) out.push_back(name.substr(0, name.size() - suffix.size()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

class GoldenDump : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenDump, MatchesTheStoredDocument) {
  const auto state = GetParam();
  tool::DumpOptions options;
  options.valuesFile = (goldenDir() / (state + ".values.json")).string();
  std::ostringstream out;
  ASSERT_EQ(tool::runDump(options, out), 0);
  const auto goldenPath = goldenDir() / (state + ".dump.json");
  if (const char* update = std::getenv("QXR_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(goldenPath, std::ios::binary) << out.str();
    GTEST_SKIP() << "rewrote " << goldenPath;
  }
  std::ifstream in(goldenPath, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << goldenPath << " (run with QXR_UPDATE_GOLDEN=1)";
  std::stringstream expected;
  expected << in.rdbuf();
  const auto got = tool::Json::parse(out.str());
  const auto want = tool::Json::parse(expected.str());
  if (got != want) {
    // Name the first items that differ rather than printing two huge documents.
    std::ostringstream diff;
    int shown = 0;
    for (auto it = want["items"].begin(); it != want["items"].end() && shown < 5; ++it) {
      if (!got["items"].contains(it.key()) || got["items"][it.key()] != it.value()) {
        diff << "\n  item " << it.key() << ":\n    want " << it.value().dump() << "\n    got  "
             << (got["items"].contains(it.key()) ? got["items"][it.key()].dump() : "(absent)");
        ++shown;
      }
    }
    if (got["diagnostics"] != want["diagnostics"]) diff << "\n  diagnostics differ";
    if (got["kernel"] != want["kernel"]) diff << "\n  kernel differs";
    FAIL() << "dump of state '" << state << "' differs from " << goldenPath << diff.str();
  }
}

INSTANTIATE_TEST_SUITE_P(States, GoldenDump, ::testing::ValuesIn(states()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qxr
