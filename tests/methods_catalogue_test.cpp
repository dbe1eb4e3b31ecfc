// The method catalogue: labels, helps and class flags of every method, and the
// validity the host keeps.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/memory/session.h"
#include "methods/methods.h"

namespace qxr {
namespace {

using host::Ptr;
using host::memory::MemMethodItem;
using host::memory::Session;

struct MethodCase {
  const char* name;
  std::optional<std::string> label;
  std::optional<std::string> helpStart;  // the default text (or first segment) of the help
  std::optional<int> flag;
};

const std::vector<MethodCase>& methodCases() {
  static const std::vector<MethodCase> cases = {
      {"loop_test", "Loop test|fr|Test boucle|de|Meßkreistest|kt|ru-putesuto",
       "Loop test- Allows the User to manually manipulate the Analog Output to a selected constant output value.|fr|", {}},
      {"leave_fixed_current_mode",
       "Leaving fixed crnt mode|fr|Stie mde courant cst|de|Ende Fest-Stromausgang|kt|kotei dennryuumo-dowo owarimasu",
       "Leaving Fixed Current Mode- Takes the Analog Output out of a mode where the output was a constant value, and "
       "returns the output to a mode where the output the tracks the input.|fr|",
       {}},
      {"return_to_normal",
       "Aborting return to normal|fr|Abandon retour norm|de|Abbruch Rückk. zu normal|kt|no-marumo-doni modosimasu", {}, {}},
      {"meth_access_device", "Write protect code|de|Verriegelungscode", {}, {}},
      {"meth_protect_device", "Write protect device|de|Geraet verriegeln", {}, {}},
      {"meth_manu_sensor_type_VRA", "VRA", {}, {}},
      {"meth_manu_sensor_type_VRB", "VRB", {}, {}},
      {"meth_manu_sensor_type_VRC", "VRC", {}, {}},
      {"meth_manu_sensor_type_VRD", "VRD", {}, {}},
      {"meth_manu_sensor_type_VRE", "VRE", {}, {}},
      {"meth_manu_sensor_type_VRF", "VRF", {}, {}},
      {"meth_manu_sensor_type_VRG", "VRG", {}, {}},
      {"meth_manu_mode", "Set oper.mode|de|Betriebsart einstellen", {}, {}},
      {"meth_read_manu_depend_vars", {}, {}, {}},
      {"meth_sensor_reset", "Sensor reset", {}, {}},
      {"meth_general_reset", "General reset", {}, {}},
      {"meth_abort_reset", "Access", {}, {}},
      {"reset_changed_flag", "Reset changed flag", {}, {}},
      {"master_reset_method", "Master reset", {}, {}},
      {"send_manu_control_stop", {}, {}, 1},
      {"send_manu_ph_compensation", {}, {}, 1},
      {"send_manu_temperature_process_entry", {}, {}, 1},
      {"send_manu_temperature_offset", {}, {}, 1},
      {"send_manu_output_select_output", {}, {}, 1},
      {"send_manu_output_select_meas_value", {}, {}, 1},
      {"send_manu_output_select_type", {}, {}, 1},
      {"send_manu_output_tab_option", {}, {}, 1},
      {"send_manu_output_tab_pair_count", {}, {}, 1},
      {"send_manu_output_tab_pair_select", {}, {}, 1},
      {"send_manu_relay_select_relay", {}, {}, 1},
      {"send_manu_relay_function", {}, {}, 1},
      {"send_manu_relay_PID_mode", {}, {}, 1},
      {"send_manu_current_control_stop", {}, {}, 1},
      {"send_manu_current_PID_influence", {}, {}, 1},
      {"send_manu_check_select", {}, {}, 1},
      {"send_manu_check_threshold_enabled", {}, {}, 1},
      {"send_manu_check_monitoring_enabled", {}, {}, 1},
      {"send_manu_alarm_delay_unit", {}, {}, 1},
      {"send_manu_alarm_error_code_select", {}, {}, 1},
      {"updateOP_Meas_Unit_mV", "Update Unit", {}, {}},
      {"updateOP_Meas_Unit_pH", "Update Unit", {}, {}},
      {"__DDC__ResetCCFMethod", "|en|Clear Configuration Changed Flag|de|Löschen des Konfigurationsmerkers",
       "|en|Clear the Configuration Changed Flag of the device. It has to be cleared manually.|de|", 9},
      {"GlobalBehavior_InvokeRefreshAfterReset", {}, {}, {}},
      {"GlobalBehavior_Reseting", {}, {}, {}},
      {"GlobalBehavior_Static_Refresh", {}, {}, {}},
      {"set__DDC__DTM_is_online", {}, {}, {}},
  };
  return cases;
}

// The language tags of a LocalizedText, in order ("a|fr|b|de|c" gives fr, de).
std::vector<std::string> tagsOf(const std::string& text) {
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    auto bar = text.find('|', from);
    parts.push_back(text.substr(from, bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  std::vector<std::string> tags;
  for (std::size_t i = 1; i < parts.size(); i += 2) tags.push_back(parts[i]);
  return tags;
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

TEST_F(MethodCatalogue, EveryMethodHasItsLabelHelpAndClassFlag) {
  const auto& cases = methodCases();
  ASSERT_EQ(cases.size(), methods::kCount);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const MethodCase& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(methods::name(i), c.name);
    // Flags set beforehand show which ones the server clears.
    auto m = method(c.name);
    std::fill(m->classFlags->flags.begin(), m->classFlags->flags.end(), true);
    compute(c.name);
    EXPECT_EQ(m->label, c.label);
    ASSERT_EQ(m->help.has_value(), c.helpStart.has_value());
    if (c.helpStart) {
      EXPECT_EQ(m->help->substr(0, c.helpStart->size()), *c.helpStart);
    }
    std::vector<bool> expected(11, true);
    if (c.flag) {
      expected.assign(11, false);
      expected[static_cast<std::size_t>(*c.flag)] = true;
    }
    EXPECT_EQ(m->classFlags->flags, expected);
  }
}

TEST_F(MethodCatalogue, HelpTextsCarryTheirLanguages) {
  struct Case {
    const char* method;
    std::vector<std::string> tags;
  } cases[] = {
      {"loop_test", {"fr", "de", "kt"}},
      {"leave_fixed_current_mode", {"fr", "de"}},
      {"__DDC__ResetCCFMethod", {"en", "de"}},
  };
  for (const Case& c : cases) {
    compute(c.method);
    const std::string help = *method(c.method)->help;
    EXPECT_EQ(tagsOf(help), c.tags) << help;
    EXPECT_EQ(help.find("||"), std::string::npos) << help;
    EXPECT_NE(help.back(), '|') << help;
  }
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
  for (const char* name : {"meth_read_manu_depend_vars", "GlobalBehavior_InvokeRefreshAfterReset", "GlobalBehavior_Reseting",
                           "GlobalBehavior_Static_Refresh", "set__DDC__DTM_is_online", "LOOP_TEST", "loop_test ", ""}) {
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

}  // namespace
}  // namespace qxr
