// Measurement, sensor, compensation and current-output variables: the
// attribute families, the conditional entries, limits, handling, actions and
// validity, computed by the in-memory host from the operand values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "memory_host/session.h"
#include "text/localized.h"
#include "variable_fixture.h"

namespace qxr {
namespace {

using host::Value;
using testing_support::Entries;
using testing_support::show;
using testing_support::Values;

// Limits are compared with i16 values, so the tests expect the host to hold them as 16-bit
// integers, while operand values use 32-bit ones.
Value n(std::int32_t i) { return Value(i); }
Value i16(std::int16_t i) { return Value(i); }
// kEmpty is a default Value and kNull holds host::Null; the tables treat them differently, e.g. an
// empty output type counts as linear, but a Null one makes the linear variables invalid.
const Value kEmpty{};
const Value kNull{host::Null{}};

class VariableFixture : public testing_support::VariableTest {
 protected:
  // Both ways of computing the validity must give `expected`, whatever the
  // object held before.
  void expectValidity(std::string_view name, const Values& values, bool expected) {
    // Each computation starts from the opposite of the expected validity, so one that leaves the
    // object's validity untouched fails instead of passing by chance.
    EXPECT_EQ(build(name, values, !expected)->validity, expected) << name << " built with " << show(values);
    EXPECT_EQ(validity(name, values, !expected), expected) << name << " validity with " << show(values);
  }

  // Returns nullopt when no list is installed, so tests can tell that from an installed empty
  // list; every reference must also be a method.
  static std::optional<std::vector<std::string>> methods(const host::Ptr<host::ItemRefList>& list) {
    if (!list) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& ref : static_cast<host::memory::MemItemRefList*>(list.get())->refs) {
      auto* r = static_cast<host::memory::MemItemRef*>(ref.get());
      EXPECT_EQ(r->kind, host::kMethod);
      out.push_back(r->name);
    }
    return out;
  }
};

using MeasurementVariables = VariableFixture;
using OutputVariables = VariableFixture;

// ---------------------------------------------------------------- families

TEST_F(MeasurementVariables, MainValueFamilyFollowsUnitAndSensor) {
  // In every row the display format and maximum move together: .0f with 5000 or 20000, .2f with
  // 20, .3f with 5.
  struct Case {
    Value unit, sensor;
    const char* display;
    std::int16_t max;
  } cases[] = {
      {n(2), n(2), ".0f", 5000},
      {n(2), n(3), ".0f", 20000},
      {n(2), n(4), ".0f", 5000},
      {n(0), n(6), ".2f", 20},
      {n(0), n(5), ".3f", 5},
      {n(1), n(4), ".3f", 5},
      {n(0), n(1), ".2f", 20},
      {n(1), n(2), ".3f", 5},
      {n(0), n(3), ".2f", 20},
      // Values outside the listed cases fall into the default branches.
      {n(0), n(7), ".2f", 20},
      {n(7), n(2), ".3f", 5},
      {kEmpty, kEmpty, ".2f", 20},
      {kNull, n(4), ".3f", 5},
      {n(2), kNull, ".0f", 20000},
      {n(0), Value("2"), ".3f", 5},       // a numeric string by its number
      {Value(" 2 "), Value("3e0"), ".0f", 20000},
      {Value(2.0), n(5), ".0f", 5000},
      {i16(1), Value(2.0), ".3f", 5},
      {Value(true), n(2), ".3f", 5},
  };
  // The four names share one family, so each row is checked on every member.
  for (const char* name : {"manu_meas_value_pv", "manu_output_lin_low_meas_pv", "manu_output_lin_high_meas_pv",
                           "manu_output_tab_val_meas_pv"}) {
    for (const auto& c : cases) {
      const Values values{{"manu_meas_value_unit", c.unit}, {"manu_sensor_type", c.sensor}};
      auto item = build(name, values);
      const auto& t = type(item);
      SCOPED_TRACE(std::string(name) + " with " + show(values));
      // Kind 0 without a size, as for the floating setup values in SetupValueRanges; the edit
      // format keeps "%G" while only the display format varies.
      EXPECT_EQ(t.kind, 0);
      EXPECT_FALSE(t.size);
      EXPECT_EQ(t.displayFormat, c.display);
      EXPECT_EQ(t.editFormat, "%G");
      EXPECT_EQ(t.minValues, (std::map<std::int32_t, Value>{{0, i16(0)}}));
      EXPECT_EQ(t.maxValues, (std::map<std::int32_t, Value>{{0, i16(c.max)}}));
      EXPECT_FALSE(item->constantUnit);  // the unit comes from the unit relation
    }
  }
}

TEST_F(MeasurementVariables, SecondValueFamilyIsOrpOnlyWhenEnabledAndModeIsOrp) {
  struct Case {
    Value enabled, mode;
    bool orp;
  } cases[] = {
      {n(1), n(2), true},   {n(1), Value(2.0), true},  {n(0), n(2), false},   {n(1), n(1), false},
      {n(1), n(0), false},  {n(1), n(3), false},       {kEmpty, n(2), false}, {n(1), kNull, false},
      {kNull, n(2), false}, {n(1), Value("2"), true},    {Value("1.0"), Value(" +2 "), true},
  };
  for (const char* name :
       {"manu_output_lin_low_meas_tv", "manu_output_lin_high_meas_tv", "manu_output_tab_val_meas_tv"}) {
    for (const auto& c : cases) {
      const Values values{{"manu_pH_enabled", c.enabled}, {"manu_mode", c.mode}};
      auto item = build(name, values);
      const auto& t = type(item);
      SCOPED_TRACE(std::string(name) + " with " + show(values));
      EXPECT_EQ(t.displayFormat, c.orp ? ".0f" : ".2f");
      EXPECT_EQ(t.editFormat, "%G");
      EXPECT_EQ(t.minValues.at(0), i16(c.orp ? 0 : 4));
      // The pH maximum here is the whole number 9, unlike the 9.5 of kPicked in the
      // chosen-attribute tests.
      EXPECT_EQ(t.maxValues.at(0), i16(c.orp ? 1500 : 9));
      EXPECT_FALSE(item->constantUnit);
    }
  }
}

TEST_F(MeasurementVariables, TemperatureFamilyCarriesItsUnitToEveryMember) {
  // The temperature members are all constant, so they need no operand values; the unit is fixed on
  // the object, unlike the two families above.
  for (const char* name : {"manu_temperature_process_entry", "manu_output_lin_low_temp", "manu_output_lin_high_temp",
                           "manu_output_tab_val_temp"}) {
    auto item = build(name, {});
    const auto& t = type(item);
    SCOPED_TRACE(name);
    EXPECT_EQ(item->constantUnit, std::string(text::kDegC));
    EXPECT_EQ(t.displayFormat, ".1f");
    EXPECT_EQ(t.editFormat, ".1f");
    EXPECT_EQ(t.minValues.at(0), i16(0));
    EXPECT_EQ(t.maxValues.at(0), i16(50));
  }
}

// Rebuilding a FLOAT variable installs a new type: nothing of the previous
// sensor's range survives on the object.
TEST_F(MeasurementVariables, RebuildingReplacesTheTypeObject) {
  // Built with unit 2 and sensor 2 (.0f, 5000), then recomputed on the same object with unit 0 and
  // sensor 1, which by the family table gives .2f and 20.
  auto item = build("manu_meas_value_pv", {{"manu_meas_value_unit", n(2)}, {"manu_sensor_type", n(2)}});
  auto before = item->type;
  host::Ptr<host::VariableItem> obj = item;
  setValues({{"manu_meas_value_unit", n(0)}, {"manu_sensor_type", n(1)}});
  s.model().ComputeVarAttrs(s.host().kernel(), s.host().componentModel(), "manu_meas_value_pv", obj);
  // Compares pointer identity: the type object must be a new one, not the old one changed in
  // place.
  EXPECT_FALSE(item->type == before);
  EXPECT_EQ(type(item).displayFormat, ".2f");
  EXPECT_EQ(type(item).maxValues.at(0), i16(20));
}

// ---------------------------------------------------------------- validity

TEST_F(MeasurementVariables, SecondInputCompensationAndControlStopValidity) {
  // Each row gives a variable, the operands set for it and whether it must be valid; operands not
  // listed are left unset.
  struct Case {
    const char* name;
    Values values;
    bool valid;
  } cases[] = {
      {"manu_mode", {{"manu_pH_enabled", n(1)}}, true},
      {"manu_mode", {{"manu_pH_enabled", n(0)}}, false},
      {"manu_mode", {{"manu_pH_enabled", kNull}}, false},
      {"manu_op_meas_value", {{"manu_pH_enabled", n(1)}, {"manu_mode", n(1)}}, true},
      {"manu_op_meas_value", {{"manu_pH_enabled", n(1)}, {"manu_mode", n(2)}}, true},
      {"manu_op_meas_value", {{"manu_pH_enabled", n(1)}, {"manu_mode", n(0)}}, false},
      {"manu_op_meas_value", {{"manu_pH_enabled", n(0)}, {"manu_mode", n(2)}}, false},
      {"manu_op_meas_value", {{"manu_pH_enabled", n(1)}}, false},
      // ORP on the second input excludes the compensation even for sensors 1 and 2.
      {"manu_ph_compensation", {{"manu_sensor_type", n(1)}, {"manu_pH_enabled", n(1)}, {"manu_mode", n(2)}}, false},
      {"manu_ph_compensation", {{"manu_sensor_type", n(2)}, {"manu_pH_enabled", n(1)}, {"manu_mode", n(1)}}, true},
      {"manu_ph_compensation", {{"manu_sensor_type", n(2)}, {"manu_pH_enabled", n(0)}, {"manu_mode", n(2)}}, true},
      {"manu_ph_compensation", {{"manu_sensor_type", n(3)}, {"manu_pH_enabled", n(0)}}, false},
      {"manu_ph_compensation", {{"manu_sensor_type", kNull}}, false},
      {"manu_ph_compensation", {}, true},
      // A Null operand makes both comparisons of the alternative false.
      {"manu_ph_compensation", {{"manu_sensor_type", n(1)}, {"manu_pH_enabled", kNull}, {"manu_mode", kNull}}, false},
      {"manu_ph_compensation_manual", {{"manu_sensor_type", n(1)}, {"manu_ph_compensation", n(1)}}, true},
      {"manu_ph_compensation_manual", {{"manu_sensor_type", n(1)}, {"manu_ph_compensation", n(2)}}, false},
      {"manu_ph_compensation_manual",
       {{"manu_sensor_type", n(1)}, {"manu_ph_compensation", n(1)}, {"manu_pH_enabled", n(1)}, {"manu_mode", n(2)}},
       false},
      {"manu_ph_compensation_manual", {{"manu_sensor_type", n(4)}, {"manu_ph_compensation", n(1)}}, false},
      {"manu_control_stop_switch_off_delay", {{"manu_control_stop", n(1)}}, true},
      {"manu_control_stop_switch_on_delay", {{"manu_control_stop", n(1)}}, true},
      {"manu_control_stop_switch_off_delay", {{"manu_control_stop", n(0)}}, false},
      {"manu_control_stop_switch_on_delay", {}, false},
  };
  // expectValidity checks both ComputeVarAttrs and ComputeVarValidity, each starting from the
  // opposite value.
  for (const auto& c : cases) expectValidity(c.name, c.values, c.valid);
}

// These variables have no validity rule, so both starting values must survive; expectValidity
// cannot show this because it always starts from the opposite value.
TEST_F(MeasurementVariables, UnconditionalVariablesLeaveValidityUntouched) {
  for (const char* name :
       {"manu_meas_value_pv", "manu_meas_value_sv", "manu_meas_value_temperature", "manu_sensor_type",
        "manu_meas_value_unit", "manu_control_stop", "manu_digital_input", "manu_damping_measure_value",
        "manu_temperature_process_entry", "manu_temperature_offset", "manu_output_select_type"}) {
    for (bool initial : {true, false}) {
      EXPECT_EQ(build(name, {}, initial)->validity, initial) << name;
      EXPECT_EQ(validity(name, {}, initial), initial) << name;
    }
  }
}

// For every output configuration at most one of the three variants of the
// low, high and table values is valid, and only for its output type.
TEST_F(OutputVariables, ValueVariantsFollowTheSelectedOutput) {
  // kNone is the case where output 2 carries measurement 2, so none of the three low, high or
  // table variants may be valid.
  enum Variant { kNone, kMain, kSecond, kTemperature };
  const char* linear[] = {"manu_output_lin_low_meas_pv",  "manu_output_lin_high_meas_pv", "manu_output_lin_low_meas_tv",
                          "manu_output_lin_high_meas_tv", "manu_output_lin_low_temp",     "manu_output_lin_high_temp"};
  const Variant linearVariant[] = {kMain, kMain, kSecond, kSecond, kTemperature, kTemperature};
  const char* table[] = {"manu_output_tab_val_meas_pv", "manu_output_tab_val_meas_tv", "manu_output_tab_val_temp"};
  const Variant tableVariant[] = {kMain, kSecond, kTemperature};
  const char* tableCommon[] = {"manu_output_tab_option", "manu_output_tab_pair_count", "manu_output_tab_pair_select",
                               "manu_output_tab_val_current", "manu_output_tab_status"};

  // Walks all 3 × 3 × 2 × 4 = 72 configurations and checks 18 variables in each, every one both
  // ways.
  for (int t : {0, 1, 2}) {
    for (int c : {0, 1, 2}) {
      for (int o : {0, 1}) {
        for (int m : {0, 1, 2, 3}) {
          const Values values{{"manu_output_select_type", n(t)},
                              {"manu_contact_number", n(c)},
                              {"manu_output_select_output", n(o)},
                              {"manu_output_select_meas_value", n(m)}};
          // Output 2 exists only with contact number 1; it carries what M selects.
          const bool outputTwo = c == 1 && o == 1;
          // Output 1 always shows the main value; output 2 shows what M selects. E.g. t 0, c 1, o
          // 1, m 3 gives kSecond, so only the two linear _tv variables are valid.
          const Variant shown = !outputTwo ? kMain : m == 1 ? kMain : m == 3 ? kSecond : m == 0 ? kTemperature : kNone;
          for (std::size_t i = 0; i < std::size(linear); ++i)
            expectValidity(linear[i], values, t == 0 && linearVariant[i] == shown);
          for (std::size_t i = 0; i < std::size(table); ++i)
            expectValidity(table[i], values, t == 2 && tableVariant[i] == shown);
          for (const char* name : tableCommon) expectValidity(name, values, t == 2);
          expectValidity("manu_output_lin_current_range", values, t == 0);
          expectValidity("manu_output_sim_value", values, t == 1);
          // Selecting the output needs contact number 1, and selecting its measurement needs
          // output 2 to be in use.
          expectValidity("manu_output_select_output", values, c == 1);
          expectValidity("manu_output_select_meas_value", values, outputTwo);
        }
      }
    }
  }
}

// Rows where an operand is unset, Null or a string, for which the plain table above has no case.
TEST_F(OutputVariables, ValidityWithUnreadableOperands) {
  struct Case {
    const char* name;
    Values values;
    bool valid;
  } cases[] = {
      // An output type that was never read counts as linear.
      {"manu_output_lin_low_meas_pv", {}, true},
      {"manu_output_lin_current_range", {}, true},
      {"manu_output_lin_low_meas_pv", {{"manu_output_select_type", kNull}}, false},
      {"manu_output_tab_status", {{"manu_output_select_type", kNull}}, false},
      {"manu_output_sim_value", {{"manu_output_select_type", Value("1")}}, true},  // a numeric string by its number
      {"manu_output_sim_value", {{"manu_output_select_type", Value("1.5")}}, false},
      // A Null contact number neither excludes output 2 nor selects it.
      {"manu_output_lin_low_meas_pv", {{"manu_contact_number", kNull}, {"manu_output_select_output", n(1)}}, false},
      {"manu_output_lin_low_meas_pv", {{"manu_contact_number", kNull}, {"manu_output_select_output", n(0)}}, true},
      {"manu_output_lin_low_temp", {{"manu_contact_number", kNull}, {"manu_output_select_output", n(1)}}, false},
      {"manu_output_select_meas_value",
       {{"manu_contact_number", Value(1.0)}, {"manu_output_select_output", i16(1)}},
       true},
  };
  for (const auto& c : cases) expectValidity(c.name, c.values, c.valid);
}

// ---------------------------------------------------------------- entries

TEST_F(OutputVariables, SelectMeasValueOffersTheMainValueInItsUnitAndTheActiveSecondInput) {
  // Entry 0 is always temperature and entry 2 always the controller text. Entry 1 follows the
  // unit: 0 or empty gives mg/l, 1 ppm, 2 ppb, and 3, Null or 2.5 none. Entry 3 needs the second
  // input enabled in mode 1 or 2.
  const std::string degC(text::kDegC);
  struct Case {
    Value unit, enabled, mode;
    Entries entries;
  } cases[] = {
      {n(0), n(0), n(0), {{0, degC}, {1, "mg/l"}, {2, "P-Regler"}}},
      {n(1), n(1), n(1), {{0, degC}, {1, "ppm"}, {2, "P-Regler"}, {3, "pH|kt|.b.pH.e."}}},
      {n(2), n(1), n(2), {{0, degC}, {1, "ppb"}, {2, "P-Regler"}, {3, "ORP mV|de|Redox"}}},
      {n(0), n(1), n(0), {{0, degC}, {1, "mg/l"}, {2, "P-Regler"}}},
      {n(0), n(0), n(2), {{0, degC}, {1, "mg/l"}, {2, "P-Regler"}}},
      {n(3), n(1), n(3), {{0, degC}, {2, "P-Regler"}}},
      {kNull, kEmpty, kEmpty, {{0, degC}, {2, "P-Regler"}}},
      {kEmpty, n(1), kNull, {{0, degC}, {1, "mg/l"}, {2, "P-Regler"}}},
      {Value("1"), n(1), Value(1.0), {{0, degC}, {1, "ppm"}, {2, "P-Regler"}, {3, "pH|kt|.b.pH.e."}}},
      {Value("2.5"), Value("1"), Value("2"), {{0, degC}, {2, "P-Regler"}, {3, "ORP mV|de|Redox"}}},
  };
  for (const auto& c : cases) {
    const Values values{{"manu_meas_value_unit", c.unit}, {"manu_pH_enabled", c.enabled}, {"manu_mode", c.mode}};
    auto item = build("manu_output_select_meas_value", values);
    EXPECT_EQ(entries(item), c.entries) << show(values);
    // The highest value stays 9 whichever entries exist, so it does not follow the entry count.
    EXPECT_EQ(type(item).highestValue, 9);
  }
}

TEST_F(OutputVariables, SelectTypeOffersTheTableOnlyWhereItCanBeUsed) {
  struct Case {
    Value sVersion, output, measValue;
    bool table;
  } cases[] = {
      {n(1), n(0), n(2), true},    {n(1), n(1), n(1), true},  {n(1), n(1), n(2), false}, {n(0), n(0), n(1), false},
      {kEmpty, n(0), n(0), false}, {kNull, n(0), n(0), true}, {n(1), kNull, n(2), true}, {n(2), n(1), n(3), true},
  };
  for (const auto& c : cases) {
    const Values values{{"manu_s_version_enabled", c.sVersion},
                        {"manu_output_select_output", c.output},
                        {"manu_output_select_meas_value", c.measValue}};
    Entries expected{{0, "Linear"}, {1, "Simul."}};
    if (c.table) expected.emplace_back(2, "Table|de|Tabelle");
    auto item = build("manu_output_select_type", values);
    EXPECT_EQ(entries(item), expected) << show(values);
    EXPECT_EQ(type(item).highestValue, 2);
  }
}

TEST_F(OutputVariables, PairSelectListsTheTableElementsThenReady) {
  const std::string ready = "Ready|de|Fertig";
  // Builds elements 1 .. count named by their numbers, then Ready at count + 1; e.g. count 3 gives
  // 1, 2, 3 and Ready at 4.
  auto elements = [&](int count) {
    Entries e;
    for (int k = 1; k <= count; ++k) e.emplace_back(k, std::to_string(k));
    e.emplace_back(count + 1, ready);
    return e;
  };
  struct Case {
    Value type, count;
    Entries entries;
  } cases[] = {
      {n(0), n(5), {{1, ready}}},
      {n(1), kEmpty, {{1, ready}}},
      {kEmpty, n(3), {{1, ready}}},
      {n(2), n(1), elements(1)},
      {n(2), n(3), elements(3)},
      {n(2), n(10), elements(10)},
      {n(2), Value(4.0), elements(4)},
      {n(2), n(0), {}},
      {n(2), n(11), {}},
      {n(2), n(-1), {}},
      {n(2), kEmpty, {}},
      {n(2), kNull, {}},
      {n(2), Value("3"), elements(3)},  // a numeric string by its number
      {Value(" 2 "), Value("1e1"), elements(10)},
      // Only a count that is exactly one of 1 .. 10 gives entries.
      {n(2), Value(1.5), {}},
      {n(2), Value(9.5), {}},
      {n(2), Value("9.5"), {}},
      {n(2), Value(10.000001), {}},
      // A type that compares with nothing takes the table branch.
      {kNull, n(2), elements(2)},
  };
  for (const auto& c : cases) {
    const Values values{{"manu_output_select_type", c.type}, {"manu_output_tab_pair_count", c.count}};
    auto item = build("manu_output_tab_pair_select", values);
    EXPECT_EQ(entries(item), c.entries) << show(values);
    // 11 is the ten possible elements plus Ready, fixed whatever the count.
    EXPECT_EQ(type(item).highestValue, 11);
  }
}

// Off and Manual are always offered; Automatic needs s-version 1 and the second input enabled, and
// a Null or empty operand gives neither.
TEST_F(MeasurementVariables, AutomaticCompensationNeedsSVersionAndSecondInput) {
  struct Case {
    Value sVersion, enabled;
    bool automatic;
  } cases[] = {
      {n(1), n(1), true}, {n(1), n(0), false}, {n(0), n(1), false}, {kEmpty, kEmpty, false}, {kNull, n(1), false},
  };
  for (const auto& c : cases) {
    const Values values{{"manu_s_version_enabled", c.sVersion}, {"manu_pH_enabled", c.enabled}};
    Entries expected{{0, std::string(text::kOff)}, {1, "Manual|de|Manuell"}};
    if (c.automatic) expected.emplace_back(2, "Automatic|de|Automatisch");
    auto item = build("manu_ph_compensation", values);
    EXPECT_EQ(entries(item), expected) << show(values);
    EXPECT_EQ(type(item).highestValue, 2);
  }
}

// ---------------------------------------------------------------- handling, actions, limits

TEST_F(OutputVariables, TableValuesAreWritableOnlyInEditMode) {
  struct Case {
    Value sVersion, type, option;
    bool writable;
  } cases[] = {
      {n(1), n(2), n(1), true},  {n(1), n(2), n(0), false},   {n(0), n(2), n(1), false},
      {n(1), n(0), n(1), false}, {kEmpty, n(2), n(1), false}, {n(1), n(2), kNull, false},
  };
  for (const char* name : {"manu_output_tab_pair_count", "manu_output_tab_val_meas_pv", "manu_output_tab_val_meas_tv",
                           "manu_output_tab_val_temp", "manu_output_tab_val_current"}) {
    for (const auto& c : cases) {
      const Values values{{"manu_s_version_enabled", c.sVersion},
                          {"manu_output_select_type", c.type},
                          {"manu_output_tab_option", c.option}};
      auto item = build(name, values);
      EXPECT_EQ(item->handlingRead, true) << name << " " << show(values);
      EXPECT_EQ(item->handlingWrite, c.writable) << name << " " << show(values);
    }
  }
}

// The second input is enabled in every case, so only the mode decides: 2 or 2.0 gives the mV
// method, 1 the pH method, and any other value an empty list.
TEST_F(MeasurementVariables, ModeRefreshActionsSetTheUnitOfTheActiveMode) {
  using List = std::vector<std::string>;
  struct Case {
    Value mode;
    List methods;
  } cases[] = {
      {n(2), {"updateOP_Meas_Unit_mV"}},
      {n(1), {"updateOP_Meas_Unit_pH"}},
      {n(0), {}},
      {n(3), {}},
      {kEmpty, {}},
      {kNull, {}},
      {Value(2.0), {"updateOP_Meas_Unit_mV"}},
  };
  for (const auto& c : cases) {
    auto item = build("manu_mode", {{"manu_pH_enabled", n(1)}, {"manu_mode", c.mode}});
    // An empty list must still be installed, so methods must return an empty vector rather than
    // nullopt; no post-edit list may appear.
    EXPECT_EQ(methods(item->refreshActions), c.methods) << c.mode.toString();  // installed even when empty
    EXPECT_FALSE(item->postEditActions);
  }
}

TEST_F(OutputVariables, SimulationCurrentRangeDependsOnTheOutput) {
  struct Case {
    Value output;
    std::int16_t min;
  } cases[] = {{n(0), 4}, {n(1), 0}, {kEmpty, 4}, {kNull, 0}};
  // The minimum is 4 for output 0 or an unset output and 0 for output 1 or Null; the maximum is
  // always 22 and the unit is fixed.
  for (const auto& c : cases) {
    auto item = build("manu_output_sim_value", {{"manu_output_select_output", c.output}});
    EXPECT_EQ(type(item).minValues.at(0), i16(c.min)) << c.output.toString();
    EXPECT_EQ(type(item).maxValues.at(0), i16(22));
    EXPECT_EQ(item->constantUnit, "mA|kt|.b.mA.e.");
  }
}

// Unsigned setup values get the numeric initialisation and their own range;
// signed limits reach the host as negative integers.
TEST_F(MeasurementVariables, SetupValueRanges) {
  // Kind 3 with size 1 formats as "2u" and size 2 as "4u"; kind 0 has no size and a decimal
  // format. Each row expects scaling 1, numericFlag false and the same display and edit formats.
  struct Case {
    const char* name;
    std::int32_t kind;
    std::optional<std::int16_t> size;
    const char* format;
    std::int16_t min, max;
  } cases[] = {
      {"manu_damping_measure_value", 3, 1, "2u", 1, 60},
      {"manu_control_stop_switch_off_delay", 3, 2, "4u", 0, 2000},
      {"manu_control_stop_switch_on_delay", 3, 2, "4u", 0, 2000},
      {"manu_temperature_offset", 0, std::nullopt, ".1f", -5, 5},
      {"manu_ph_compensation_manual", 0, std::nullopt, ".2f", 4, 9},
      {"manu_output_tab_pair_count", 3, 1, "2u", 1, 10},
  };
  for (const auto& c : cases) {
    auto item = build(c.name, {});
    const auto& t = type(item);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.size, c.size);
    EXPECT_EQ(t.scalingFactor, i16(1));
    EXPECT_EQ(t.numericFlag, false);
    EXPECT_EQ(t.displayFormat, c.format);
    EXPECT_EQ(t.editFormat, c.format);
    // Negative limits such as -5 must reach the host as negative 16-bit integers.
    EXPECT_EQ(t.minValues.at(0), i16(c.min));
    EXPECT_EQ(t.maxValues.at(0), i16(c.max));
  }
}

}  // namespace
}  // namespace qxr
