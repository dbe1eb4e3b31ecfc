// Runs the built qxr500 tool as a script does: from the shell, with the
// arguments, environment and standard input given, in a scratch folder of its
// own per test; collects the exit status and both outputs. The caller's
// QXR500_ACCESS_CODE never reaches the tool.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qxr::tooltest {

struct Result {
  int status;
  std::string out;
  std::string err;
  // Standard output as JSON lines.
  std::vector<nlohmann::json> lines() const {
    std::vector<nlohmann::json> parsed;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) parsed.push_back(nlohmann::json::parse(l));
    return parsed;
  }
};

class ToolTest : public ::testing::Test {
 protected:
  // `env` goes in front of every command that names none, e.g.
  // "QXR500_ACCESS_CODE=58".
  explicit ToolTest(std::string env = "") : env_(std::move(env)) {}

  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("qxr_" + std::string(test->test_suite_name()) + "_" + std::to_string(::getpid()) + "_" + test->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& content) {
    const auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  Result tool(const std::string& args) { return tool(args, env_); }
  // `input` is what the person types.
  Result tool(const std::string& args, const std::string& env, const std::string& input = "") {
    const auto out = dir_ / "out", err = dir_ / "err";
    const std::string cmd = "env -u QXR500_ACCESS_CODE " + env + " " + std::string(QXR_TOOL) + " " + args + " <" +
                            file("stdin", input) + " >" + out.string() + " 2>" + err.string();
    const int raw = std::system(cmd.c_str());
    return Result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  }

  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;

 private:
  std::string env_;
};

}  // namespace qxr::tooltest
