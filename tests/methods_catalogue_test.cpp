// The method catalogue: every row's label, help and class flag as the host
// receives them, and the validity the host keeps. What each method holds is
// pinned by the golden dumps; these tests check the engine over every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "memory_host/session.h"
#include "methods/catalogue.h"
#include "methods/methods.h"

namespace qxr {
namespace {

using host::Ptr;
using host::memory::MemMethodItem;
using host::memory::Session;

// Empty when a localized text reads as a default text followed by
// "|tag|text" segments, each tag two lower-case letters and each text
// non-empty; otherwise what is wrong.
std::string localizedFault(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const auto bar = text.find('|', from);
    parts.push_back(text.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  if (parts.size() % 2 == 0) return "a tag without its text";
  for (std::size_t i = 1; i < parts.size(); i += 2) {
    const auto tag = parts[i];
    if (tag.size() != 2 || !std::islower(static_cast<unsigned char>(tag[0])) ||
        !std::islower(static_cast<unsigned char>(tag[1])))
      return "the tag \"" + std::string(tag) + "\"";
    if (parts[i + 1].empty()) return "an empty text after |" + std::string(tag) + "|";
  }
  return "";
}

class MethodCatalogue : public ::testing::Test {
 protected:
  void SetUp() override { s.init(); }

  std::shared_ptr<MemMethodItem> method(const std::string& name) { return s.host().findAs<MemMethodItem>(name, host::kMethod); }
  Ptr<host::MethodItem> compute(const std::string& name) {
    Ptr<host::MethodItem> obj = method(name);
    auto back = s.model().ComputeMethodAttrs(s.host().kernel(), s.host().componentModel(), name, obj);
    EXPECT_EQ(back, obj);
    return obj;
  }
  bool validity(const std::string& name, Ptr<host::MethodItem> obj) {
    return s.model().ComputeMethodValidity(s.host().kernel(), s.host().componentModel(), name, obj);
  }

  Session s;
};

// Every row of the catalogue: its label and help as the row has them, well
// formed, and its class flag the only one left set (all eleven where the row
// has none: the server leaves them alone). The flags are all set beforehand
// to show which ones the server clears.
TEST_F(MethodCatalogue, EveryRowGivesItsLabelHelpAndClassFlag) {
  ASSERT_EQ(methods::kMethods.size(), methods::kCount);
  std::size_t checked = 0;
  for (std::size_t i = 0; i < methods::kMethods.size(); ++i) {
    const methods::MethodDef& row = methods::kMethods[i];
    const std::string name(row.name);
    SCOPED_TRACE(name);
    ASSERT_EQ(methods::name(i), row.name);
    ASSERT_EQ(methods::find(row.name), i);
    auto m = method(name);
    ASSERT_TRUE(m) << "not registered";
    std::fill(m->classFlags->flags.begin(), m->classFlags->flags.end(), true);
    compute(name);
    EXPECT_EQ(m->label, row.label ? std::optional<std::string>(*row.label) : std::nullopt);
    EXPECT_EQ(m->help, row.help ? std::optional<std::string>(*row.help) : std::nullopt);
    for (const auto& text : {row.label, row.help})
      if (text) EXPECT_EQ(localizedFault(*text), "") << *text;
    std::vector<bool> expected(methods::kClassFlagCount, true);
    if (row.classFlag) {
      expected.assign(methods::kClassFlagCount, false);
      expected[static_cast<std::size_t>(*row.classFlag)] = true;
    }
    EXPECT_EQ(m->classFlags->flags, expected);
    ++checked;
  }
  EXPECT_EQ(checked, methods::kCount);
}

TEST_F(MethodCatalogue, FlagsAreClearedInOrderBeforeTheOneIsSet) {
  std::vector<std::string> ops;
  s.host().setTraceSink([&](const host::memory::TraceRecord& r) {
    if (r.op == "SetFlag" || r.op == "SetLabel" || r.op == "SetHelp") ops.push_back(r.op + " " + r.args.dump());
  });
  compute("__DDC__ResetCCFMethod");
  compute("send_manu_relay_PID_mode");
  s.host().setTraceSink(nullptr);
  std::vector<std::string> expected;
  auto flagOps = [&](int set) {
    for (int i = 0; i < 11; ++i) expected.push_back("SetFlag [" + std::to_string(i) + ",false]");
    expected.push_back("SetFlag [" + std::to_string(set) + ",true]");
  };
  expected.push_back("SetLabel " + nlohmann::json::array({*method("__DDC__ResetCCFMethod")->label}).dump());
  expected.push_back("SetHelp " + nlohmann::json::array({*method("__DDC__ResetCCFMethod")->help}).dump());
  flagOps(9);
  flagOps(1);
  EXPECT_EQ(ops, expected);
}

TEST_F(MethodCatalogue, SecondComputeGivesTheSameResult) {
  auto m = method("send_manu_check_select");
  compute("send_manu_check_select");
  m->classFlags->SetFlag(4, true);
  compute("send_manu_check_select");
  std::vector<bool> expected(11, false);
  expected[1] = true;
  EXPECT_EQ(m->classFlags->flags, expected);
}

TEST_F(MethodCatalogue, MethodsWithoutAttributesAndUnknownNamesTouchNothing) {
  std::vector<std::string> names = {"LOOP_TEST", "loop_test ", ""};
  for (const auto& row : methods::kMethods)
    if (!row.label && !row.help && !row.classFlag) names.emplace_back(row.name);
  ASSERT_GT(names.size(), 3u);
  for (const auto& name : names) {
    Ptr<host::MethodItem> obj = method("loop_test");
    auto before = s.host().calls();
    EXPECT_EQ(s.model().ComputeMethodAttrs(s.host().kernel(), s.host().componentModel(), name, obj), obj);
    EXPECT_EQ(s.host().calls(), before) << name;
  }
  EXPECT_FALSE(method("loop_test")->label);
}

TEST_F(MethodCatalogue, ValidityIsWhatTheHostHolds) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < methods::kCount; ++i) names.emplace_back(methods::name(i));
  names.emplace_back("no_such_method");
  for (bool held : {false, true}) {
    for (const std::string& name : names) {
      auto m = method(name == "no_such_method" ? "loop_test" : name);
      m->validity = held;
      compute(name == "no_such_method" ? "loop_test" : name);
      auto before = s.host().calls();
      EXPECT_EQ(validity(name, m), held) << name;
      EXPECT_EQ(s.host().calls() - before, 1u) << name;  // only the Validity read
      EXPECT_EQ(m->validity, held) << name;
    }
  }
}

// The post-edit sends are the rows named "send_" and a variable, and only
// they run the send body, whose parameter and index the build checks.
TEST(MethodRows, ExactlyTheSendRowsRunTheSendBody) {
  std::size_t sends = 0;
  for (const auto& m : methods::kMethods) {
    SCOPED_TRACE(std::string(m.name));
    const bool named = m.name.starts_with("send_");
    EXPECT_EQ(m.body.is(methods::sendParameter), named);
    sends += named;
  }
  EXPECT_EQ(sends, 20u);
}

}  // namespace
}  // namespace qxr
