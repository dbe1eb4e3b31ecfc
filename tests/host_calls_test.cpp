// The host calls the server makes, as the trace records them: the index
// value of commands 144/145 goes to Kernel.ArrayElement as it is, references
// through dynamic_variables make the same look-ups for commands, menus and
// method bodies, every operation carries all its arguments, and Empty and
// Null are told apart.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "device/analyser.h"
#include "memory_host/builtins.h"
#include "memory_host/session.h"

namespace qxr {
namespace {

using host::Value;
using host::memory::Json;
using host::memory::TraceRecord;
using host::memory::Session;

// Records every host call of a session; ItemRef ids are named by their Init.
struct Recorder {
  explicit Recorder(Session& s) : session(s) {
    s.host().setTraceSink([this](const TraceRecord& r) {
      if (r.op == "Init") refNames[r.object] = r.args[0].get<std::string>();
      records.push_back(r);
    });
  }
  ~Recorder() { session.host().setTraceSink(nullptr); }

  // The operations from the first ResolveArray of `array` up to (without) the
  // first record `stop` accepts, without the creation and naming of item
  // references.
  template <class Stop>
  std::vector<std::string> lookUp(std::string_view array, Stop stop) const {
    std::vector<std::string> ops;
    bool started = false;
    for (const auto& r : records) {
      if (!started) {
        started = r.op == "ResolveArray" && refNames.at(r.args[0].get<std::string>()) == array;
        if (!started) continue;
      } else if (stop(r)) {
        break;
      }
      if (r.op != "New" && r.op != "Init") ops.push_back(r.op);
    }
    return ops;
  }

  Session& session;
  std::vector<TraceRecord> records;
  std::map<std::string, std::string> refNames;
};

void computeCommand(Session& s, const char* name) {
  host::Ptr<host::CommandItem> obj = s.host().findAs<host::memory::MemCommandItem>(name, host::kCommand);
  s.model().ComputeCmdAttrs(s.host().kernel(), s.host().componentModel(), name, obj);
}

constexpr const char* kIndex = "variable_array_index_2_lin";  // transaction 6: parameters 35, 36, 37

TEST(ParameterAccess, TheIndexValueGoesToTheHostAsItIs) {
  struct Case {
    Value value;
    Json traced;  // the value as Value returns it and ArrayElement receives it
    bool found;
  } cases[] = {
      {Value(std::int32_t{36}), 36, true},
      {Value(36.0), 36.0, true},
      {Value(" 36 "), " 36 ", true},
      {Value(), Json{{"empty", true}}, false},
      {Value(host::Null{}), nullptr, false},
      {Value(36.5), 36.5, false},
      {Value(1e300), 1e300, false},
      {Value(std::int64_t{4294967296} + 36), 4294967332LL, false},
      {Value(true), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.traced.dump());
    Session s;
    s.init();
    s.computeArraysAndCollections();
    s.host().setValue(kIndex, c.value);
    const std::string variable = s.host().findAs<host::memory::MemVariableItem>(kIndex, host::kVariable)->id();
    Recorder rec(s);
    computeCommand(s, "read_member_of_variable_array");
    computeCommand(s, "write_member_of_variable_array");

    // Each element reference: the array and its view, then the index
    // variable's value, then the look-up with that value.
    std::size_t lookUps = 0;
    for (std::size_t i = 0; i < rec.records.size(); ++i) {
      const auto& r = rec.records[i];
      if (r.op != "Value" || r.object != variable) continue;
      EXPECT_EQ(r.result, c.traced);
      std::vector<std::string> around;
      for (std::size_t k = i - 6; k <= i + 1; ++k)
        if (rec.records[k].op != "New" && rec.records[k].op != "Init") around.push_back(rec.records[k].op);
      EXPECT_EQ(around, (std::vector<std::string>{"ResolveArray", "AsItem", "AsArray", "ResolveVariable", "Value",
                                                  "ArrayElement"}));
      EXPECT_EQ(rec.records[i + 1].args[1], c.traced);
      ++lookUps;
    }
    EXPECT_EQ(lookUps, 6u);  // unit and value in 144; unit and value in request and reply of 145
    // Transaction 6's element references (unit, value of 144; of the request
    // and the reply of 145).
    std::size_t reported = 0;
    for (const auto& d : s.host().diagnostics()->texts)
      for (const char* at : {"3733, 41", "3734, 45", "3945, 41", "3946, 45", "3953, 41", "3954, 45"})
        reported += d.find(at) != std::string::npos ? 1 : 0;
    EXPECT_EQ(reported, c.found ? 0u : 6u);
  }
}

TEST(ParameterAccess, AnIndexTextWithoutANumberFailsTheRequestAtTheLookUp) {
  Session s;
  s.init();
  s.computeArraysAndCollections();
  s.host().setValue(kIndex, Value("thirty-six"));
  Recorder rec(s);
  try {
    computeCommand(s, "read_member_of_variable_array");
    FAIL() << "the request did not fail";
  } catch (const host::HostError& e) {
    EXPECT_EQ(e.code(), host::kTypeMismatch);
  }
  ASSERT_FALSE(rec.records.empty());
  EXPECT_EQ(rec.records.back().op, "ArrayElement");
  EXPECT_EQ(rec.records.back().args[1], "thirty-six");
}

TEST(Trace, EveryDataItemListAddCarriesItsPosition) {
  Session s;
  s.init();
  s.computeArraysAndCollections();
  Recorder rec(s);
  computeCommand(s, "write_member_of_variable_array");
  std::size_t adds = 0;
  for (const auto& r : rec.records) {
    if (r.op != "Add" || !r.object.starts_with("DataItemList#")) continue;
    ASSERT_EQ(r.args.size(), 3u) << r.args.dump();
    EXPECT_TRUE(r.args[0].get<std::string>().starts_with("DataItem#"));
    EXPECT_EQ(r.args[1], 1);  // before the first item
    EXPECT_EQ(r.args[2], 0);
    ++adds;
  }
  EXPECT_EQ(adds, 13u * 8u);  // 3 request and 5 reply items in each of 13 transactions
}

TEST(Trace, EmptyAndNullAreToldApart) {
  EXPECT_EQ(host::memory::toJson(Value()), (Json{{"empty", true}}));
  EXPECT_EQ(host::memory::toJson(Value(host::Null{})), Json(nullptr));
  for (const Value& v : {Value(), Value(host::Null{}), Value(std::int32_t{7}), Value(2.5), Value("x"), Value(false)})
    EXPECT_EQ(host::memory::fromJson(host::memory::toJson(v)), v) << host::memory::toJson(v).dump();
}

// dynamic_variables[1].ANALOG_VALUE through the one resolver: commands and
// menus check the member's kind; a method body also checks that the element
// is a collection and then takes the member's name.
TEST(DynamicReference, MethodsMakeTheLookUpsOfCommandsAndMenus) {
  const std::vector<std::string> common = {"ResolveArray", "AsItem", "AsArray", "ArrayElement",
                                           "AsCollection", "CollectionMember", "Ref", "Kind"};
  {
    Session s;
    s.init();
    s.computeArraysAndCollections();
    Recorder rec(s);
    computeCommand(s, "enter_exit_fixed_pv_current_mode");
    EXPECT_EQ(rec.lookUp("dynamic_variables", [](const TraceRecord& r) { return r.object.starts_with("DataItem#"); }),
              common);
  }
  {
    Session s;
    s.init();
    s.computeArraysAndCollections();
    Recorder rec(s);
    host::Ptr<host::MenuItem> obj = s.host().findAs<host::memory::MemMenuItem>("root_menu", host::kMenu);
    s.model().ComputeMenuAttrs(s.host().kernel(), s.host().componentModel(), "root_menu", obj);
    EXPECT_EQ(rec.lookUp("dynamic_variables", [](const TraceRecord& r) { return r.op == "SetItem"; }), common);
  }
  {
    Session s;
    s.init();
    s.computeArraysAndCollections();
    device::Analyser analyser(device::AnalyserConfig{});
    host::memory::ScriptedUser user(std::vector<host::memory::Answer>{});
    host::memory::MethodRuns runs(s.host(), s.server(), analyser, user, analyser.accessCode());
    Recorder rec(s);
    runs.run("leave_fixed_current_mode");
    const auto ops = rec.lookUp("dynamic_variables", [](const TraceRecord&) { return false; });
    ASSERT_GE(ops.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 11),
              (std::vector<std::string>{"ResolveArray", "AsItem", "AsArray", "ArrayElement", "Ref", "Kind",
                                        "AsCollection", "CollectionMember", "Ref", "Kind", "Name"}));
    for (const auto& r : rec.records)
      if (r.op == "ArrayElement") EXPECT_EQ(r.args[1], 1);
  }
}

}  // namespace
}  // namespace qxr
