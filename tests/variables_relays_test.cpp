// Relay, controller, current input, limit check, alarm and service variables:
// the entries, handling, formats, limits, units, classes and actions that
// follow the operand values at each request.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "memory_host/session.h"
#include "variable_fixture.h"

namespace qxr {
namespace {

using host::Value;
using testing_support::Entries;
using testing_support::show;
using testing_support::Values;

// Wraps a 16-bit integer as a host Value, the plain form of an operand in these cases; Value(4.0),
// Value("4") and a 64-bit value are used instead where conversion is under test.
Value i16(std::int16_t i) { return Value(i); }
const Value kEmpty{};
// A host value of kind Null, passed as an operand to see each variable's fallback, e.g. relay
// selection back to "Rel 1" alone and manu_check_select to the dioxide text.
const Value kNull{host::Null{}};

// Extends the shared variable fixture, whose build, type and entries helpers the tests use, with a
// reader for post-edit action lists.
class RelayVariables : public testing_support::VariableTest {
 protected:
  // Returns the names of the list's references in list order, so the order of actions is compared
  // too; each reference must be a method, checked without stopping so the name is still collected.
  static std::vector<std::string> actions(const host::Ptr<host::ItemRefList>& list) {
    std::vector<std::string> out;
    // The list is read through the memory host's own list class to reach its refs vector.
    for (const auto& r : static_cast<host::memory::MemItemRefList*>(list.get())->refs) {
      auto* ref = static_cast<host::memory::MemItemRef*>(r.get());
      EXPECT_EQ(ref->kind, host::kMethod);
      out.push_back(ref->name);
    }
    return out;
  }
};

// Entry texts hold several language parts split by '|' and are compared whole, every language part
// included.
const Entries kRelays12 = {{0, "Rel 1|de|Rel 1"}, {1, "Rel 2|de|Rel 2"}};
const Entries kRelays1234 = {{0, "Rel 1|de|Rel 1"}, {1, "Rel 2|de|Rel 2"}, {2, "Rel 3|de|Rel 3"}, {3, "Rel 4|de|Rel 4"}};
// kLcPh and kLcOrp share value 2, and only one of them is offered, chosen by manu_mode. kStep (8)
// is presented before kClean (7), so presentation order is not numeric order.
const std::pair<std::int32_t, std::string> kLcPv{1, "LC PV|de|GW PW"}, kLcPh{2, "LC pH|de|GW pH"},
    kLcOrp{2, "LC Redox|de|GW Redox"}, kLcTemp{3, "LC deg.C|de|GW Grd.C"}, kPidPv{4, "PID PV|de|PID PW"},
    kPidPh{5, "PID pH|de|PID pH"}, kTimer{6, "Timer"}, kStep{8, "3P stp|de|3-P-Sch."}, kClean{7, "Clean|de|Rein."};
const std::string kOff = "Off|fr|Arrêt|de|Aus|kt|.b.Off.e.";
const Entries kOnOff = {{0, kOff}, {1, "On|fr|Marche|de|Ein|kt|.b.On.e."}};
const Entries kOnOffBasic = {{0, kOff}, {1, "On|fr|Marche|de|Ein|kt|.b.On.e."}, {2, "Basic"}, {3, "Basic + PID"}};
// Values 0 and 1 each have two texts; which one appears depends on manu_sensor_type and on the pH
// and mode operands.
const std::pair<std::int32_t, std::string> kChlorine{0, "Chlorine|de|Chlor"}, kDioxide{0, "Chlordioxid|de|Chlorine Diox"},
    kCheckOrp{1, "ORP mV|de|Redox"}, kCheckPh{1, "pH|kt|.b.pH.e."};
// The main threshold set has no value 4 ("Low and off"), which the second set adds;
// manu_check_select 0 or null gives this one.
const Entries kThresholdsMain = {{0, kOff},
                                 {1, "Just low|de|Nur unten"},
                                 {2, "Just high|de|Nur oben"},
                                 {3, "Low and high|de|Unten und oben"},
                                 {5, "High and off|de|Nur oben + Absc"},
                                 {6, "Low + high + off|de|Unten + oben + Absc"}};
const Entries kThresholdsSecond = {{0, kOff},
                                   {1, "Just low|de|Nur unten"},
                                   {2, "Just high|de|Nur oben"},
                                   {3, "Low and high|de|Unten und oben"},
                                   {4, "Low and off|de|Nur unten + Absc"},
                                   {5, "High and off|de|Nur oben + Absc"},
                                   {6, "Low + high + off|de|Unten + oben + Absc"}};
// Alarm-only monitoring stops at value 2; the full set adds the CC values 3 to 6 and is offered
// unless pH enabled 1, mode 2 and selection 1 hold together.
const Entries kAlarmMonitoring = {{0, kOff}, {1, "AC"}, {2, "AC + off"}};
const Entries kFullMonitoring = {{0, kOff}, {1, "AC"}, {2, "AC + off"}, {3, "CC"}, {4, "CC + off"}, {5, "AC + CC"}, {6, "AC + CC + off"}};

// Conditional entries in their order of presentation, and the highest value
// passed with them.
TEST_F(RelayVariables, EntriesFollowTheOperands) {
  // One request: the variable, the operand values the host holds while it is built, the expected
  // highest value and the expected entries in order of presentation.
  struct Case {
    const char* variable;
    Values values;
    std::int32_t highest;
    Entries entries;
  };
  // Relay selection offers "Rel 1" alone unless manu_relay_number reads as exactly 2 or 4.
  // Integers, 4.0, "4" and " 2.0 " qualify, while 3, null, "2.5" and 4294967300 (beyond 32 bits)
  // do not; highest stays 4 either way. The function list adds the pH entry under manu_mode 1 and
  // Redox under mode 2, but only with manu_pH_enabled 1. The 3P step entry needs relay number 4
  // with relay 2 selected, and Clean also needs cleaning enabled. An absent manu_sensor_type gives
  // Chlorine and a null one Chlordioxid.
  const Case cases[] = {
      {"manu_relay_select_relay", {}, 4, {{0, "Rel 1|de|Rel 1"}}},
      {"manu_relay_select_relay", {{"manu_relay_number", i16(2)}}, 4, kRelays12},
      {"manu_relay_select_relay", {{"manu_relay_number", i16(4)}}, 4, kRelays1234},
      {"manu_relay_select_relay", {{"manu_relay_number", Value(4.0)}}, 4, kRelays1234},
      {"manu_relay_select_relay", {{"manu_relay_number", i16(3)}}, 4, {{0, "Rel 1|de|Rel 1"}}},
      {"manu_relay_select_relay", {{"manu_relay_number", kNull}}, 4, {{0, "Rel 1|de|Rel 1"}}},
      {"manu_relay_select_relay", {{"manu_relay_number", Value("4")}}, 4, kRelays1234},  // a numeric string by its number
      {"manu_relay_select_relay", {{"manu_relay_number", Value(" 2.0 ")}}, 4, kRelays12},
      {"manu_relay_select_relay", {{"manu_relay_number", Value("2.5")}}, 4, {{0, "Rel 1|de|Rel 1"}}},
      {"manu_relay_select_relay", {{"manu_relay_number", Value(std::int64_t{4294967300})}}, 4, {{0, "Rel 1|de|Rel 1"}}},

      {"manu_relay_function", {}, 24, {kLcPv, kLcTemp, kPidPv, kTimer}},
      {"manu_relay_function", {{"manu_pH_enabled", i16(1)}, {"manu_mode", i16(1)}}, 24,
       {kLcPv, kLcPh, kLcTemp, kPidPv, kPidPh, kTimer}},
      {"manu_relay_function", {{"manu_pH_enabled", i16(1)}, {"manu_mode", i16(2)}}, 24,
       {kLcPv, kLcOrp, kLcTemp, kPidPv, kTimer}},
      {"manu_relay_function", {{"manu_pH_enabled", i16(1)}, {"manu_mode", i16(0)}}, 24, {kLcPv, kLcTemp, kPidPv, kTimer}},
      {"manu_relay_function", {{"manu_pH_enabled", i16(0)}, {"manu_mode", i16(1)}}, 24, {kLcPv, kLcTemp, kPidPv, kTimer}},
      {"manu_relay_function",
       {{"manu_relay_number", i16(4)}, {"manu_relay_select_relay", i16(2)}, {"manu_cleaning_function_enabled", i16(1)}},
       24,
       {kLcPv, kLcTemp, kPidPv, kTimer, kStep, kClean}},
      {"manu_relay_function",
       {{"manu_relay_number", i16(4)}, {"manu_relay_select_relay", i16(2)}, {"manu_cleaning_function_enabled", i16(0)}},
       24,
       {kLcPv, kLcTemp, kPidPv, kTimer, kStep}},
      {"manu_relay_function",
       {{"manu_relay_number", i16(0)}, {"manu_relay_select_relay", i16(2)}, {"manu_cleaning_function_enabled", i16(1)}},
       24,
       {kLcPv, kLcTemp, kPidPv, kTimer}},
      {"manu_relay_function",
       {{"manu_relay_number", i16(2)}, {"manu_relay_select_relay", i16(1)}, {"manu_cleaning_function_enabled", i16(1)}},
       24,
       {kLcPv, kLcTemp, kPidPv, kTimer}},
      {"manu_relay_function",
       {{"manu_relay_number", kNull}, {"manu_relay_select_relay", i16(2)}, {"manu_cleaning_function_enabled", i16(1)}},
       24,
       {kLcPv, kLcTemp, kPidPv, kTimer}},

      {"manu_relay_enabled", {{"manu_relay_function", i16(4)}}, 3, kOnOffBasic},
      {"manu_relay_enabled", {{"manu_relay_function", i16(5)}}, 3, kOnOffBasic},
      {"manu_relay_enabled", {{"manu_relay_function", i16(6)}}, 3, kOnOff},
      {"manu_relay_enabled", {}, 3, kOnOff},
      {"manu_relay_enabled", {{"manu_relay_function", kNull}}, 3, kOnOff},
      {"manu_relay_min_max", {}, 11, {{10, "Min"}, {11, "Max"}}},

      {"manu_check_select", {}, 2, {kChlorine}},
      {"manu_check_select", {{"manu_sensor_type", i16(2)}, {"manu_pH_enabled", i16(1)}, {"manu_mode", i16(1)}}, 2,
       {kChlorine, kCheckPh}},
      {"manu_check_select", {{"manu_sensor_type", i16(3)}, {"manu_pH_enabled", i16(1)}, {"manu_mode", i16(2)}}, 2,
       {kDioxide, kCheckOrp}},
      {"manu_check_select", {{"manu_sensor_type", i16(6)}, {"manu_pH_enabled", i16(0)}, {"manu_mode", i16(2)}}, 2,
       {kDioxide}},
      {"manu_check_select", {{"manu_sensor_type", kNull}}, 2, {kDioxide}},
      {"manu_check_select", {{"manu_sensor_type", i16(1)}}, 2, {kChlorine}},
      {"manu_check_select", {{"manu_sensor_type", Value("1")}}, 2, {kChlorine}},

      {"manu_check_threshold_enabled", {{"manu_check_select", i16(0)}}, 10, kThresholdsMain},
      {"manu_check_threshold_enabled", {{"manu_check_select", i16(1)}}, 10, kThresholdsSecond},
      {"manu_check_threshold_enabled", {{"manu_check_select", kNull}}, 10, kThresholdsMain},

      {"manu_check_monitoring_enabled",
       {{"manu_pH_enabled", i16(1)}, {"manu_mode", i16(2)}, {"manu_check_select", i16(1)}}, 6, kAlarmMonitoring},
      {"manu_check_monitoring_enabled",
       {{"manu_pH_enabled", i16(1)}, {"manu_mode", i16(2)}, {"manu_check_select", i16(0)}}, 6, kFullMonitoring},
      {"manu_check_monitoring_enabled",
       {{"manu_pH_enabled", i16(1)}, {"manu_mode", i16(1)}, {"manu_check_select", i16(1)}}, 6, kFullMonitoring},
      {"manu_check_monitoring_enabled",
       {{"manu_pH_enabled", i16(0)}, {"manu_mode", i16(2)}, {"manu_check_select", i16(1)}}, 6, kFullMonitoring},
      {"manu_check_monitoring_enabled", {}, 6, kFullMonitoring},
      // Nothing to compare: none of the three tests that offer CC holds.
      {"manu_check_monitoring_enabled",
       {{"manu_pH_enabled", kNull}, {"manu_mode", kNull}, {"manu_check_select", kNull}}, 6, kAlarmMonitoring},

      {"manu_reset_device", {}, 2, {{0, "No reset|de|Kein Reset"}, {1, "Sensor reset"}, {2, "General reset"}}},
      {"manu_alarm_cleaning_trigger", {}, 1, {{0, "No|fr|Non|de|Nein|kt|.b.No.e."}, {1, "Yes|fr|Oui|de|Ja|kt|.b.Yes.e."}}},
  };
  // Each case builds the variable anew with only its own operand values, so a value from an
  // earlier case cannot leak in.
  for (const auto& c : cases) {
    auto item = build(c.variable, c.values);
    // Every variable here is of kind 4 with size 1. Its highest value is fixed per variable and
    // does not shrink with the offered entries, e.g. relay selection keeps 4 when only "Rel 1" is
    // listed.
    EXPECT_EQ(type(item).kind, 4) << c.variable;
    EXPECT_EQ(type(item).size, std::optional<std::int16_t>(1)) << c.variable;
    EXPECT_EQ(type(item).highestValue, std::optional<std::int32_t>(c.highest)) << c.variable;
    // The same variable recurs with different operands, so the operands are printed to tell
    // failing cases apart.
    EXPECT_EQ(entries(item), c.entries) << c.variable << " with " << show(c.values);
  }
}

// Read and write handling per variable. manu_check_select is writable only when manu_pH_enabled is
// 1 and manu_mode is present and nonzero (1, 2, 7.5 or "1"). Mode 0, a missing mode, or pH enabled
// 0, null or "0" leave it read-only.
TEST_F(RelayVariables, HandlingFollowsTheOperands) {
  struct Case {
    const char* variable;
    Values values;
    bool read;
    bool write;
  };
  // manu_reset_device is the one write-only case; the rest have fixed handling whatever the
  // operands.
  const Case cases[] = {
      {"manu_check_select", {{"manu_pH_enabled", i16(1)}, {"manu_mode", i16(1)}}, true, true},
      {"manu_check_select", {{"manu_pH_enabled", i16(1)}, {"manu_mode", i16(2)}}, true, true},
      {"manu_check_select", {{"manu_pH_enabled", i16(1)}, {"manu_mode", Value(7.5)}}, true, true},
      {"manu_check_select", {{"manu_pH_enabled", i16(1)}, {"manu_mode", i16(0)}}, true, false},
      {"manu_check_select", {{"manu_pH_enabled", i16(1)}}, true, false},
      {"manu_check_select", {{"manu_pH_enabled", i16(0)}, {"manu_mode", i16(2)}}, true, false},
      {"manu_check_select", {{"manu_pH_enabled", kNull}, {"manu_mode", i16(1)}}, true, false},
      {"manu_check_select", {{"manu_pH_enabled", i16(1)}, {"manu_mode", Value("1")}}, true, true},
      {"manu_check_select", {{"manu_pH_enabled", Value("0")}, {"manu_mode", i16(1)}}, true, false},
      {"manu_reset_device", {}, false, true},
      {"manu_s_version_enabled", {}, true, false},
      {"manu_cleaning_function_enabled", {}, true, false},
      {"manu_alarm_error_state", {}, true, false},
      {"manu_relay_min_max", {}, true, false},
      {"manu_relay_pv_switch_on", {}, true, true},
      {"manu_hold_time", {}, true, true},
  };
  for (const auto& c : cases) {
    auto item = build(c.variable, c.values);
    // Both flags are compared with an engaged optional, so a handling left unset fails as surely
    // as a wrong one.
    EXPECT_EQ(item->handlingRead, std::optional<bool>(c.read)) << c.variable << " with " << show(c.values);
    EXPECT_EQ(item->handlingWrite, std::optional<bool>(c.write)) << c.variable << " with " << show(c.values);
  }
}

// Formats, limits and units, from the families where a variable belongs to one.
TEST_F(RelayVariables, NumericAttributes) {
  // One variable's expected kind, display and edit formats, lowest-keyed limits (nullopt when none
  // is set) and constant unit.
  struct Case {
    const char* variable;
    Values values;
    std::int32_t kind;
    const char* display;
    const char* edit;
    std::optional<Value> min;
    std::optional<Value> max;
    std::optional<std::string> unit;
  };
  // Unit texts are compared whole, language parts included, like the entry texts.
  const std::string kSec = "s|kt|.b.s.e.", kMin = "min|de|Min.|kt|.b.min.e.", kPct = "%|kt|%";
  const std::string kDegC = "degC|fr|°C|de|°C|kt|.b.degC.e.";
  // Kind 3 cases use width-and-'u' formats and kind 0 cases precision-and-'f' formats. The
  // measured-value variables take a format and range from unit and sensor type, e.g. unit 2 with
  // sensor 2 gives ".0f" and 0 to 5000, unit 0 with sensor 4 gives ".3f" and 0 to 5.
  // manu_alarm_enable_code keeps "%G" and has no limits.
  const Case cases[] = {
      {"manu_relay_timer_pause_time_min", {}, 3, "4u", "4u", i16(1), i16(3600), kMin},
      {"manu_relay_clean_time_pause_min", {}, 3, "4u", "4u", i16(1), i16(7200), kMin},
      {"manu_relay_pv_switch_on", {{"manu_meas_value_unit", i16(2)}, {"manu_sensor_type", i16(2)}}, 0, ".0f", "%G",
       i16(0), i16(5000), std::nullopt},
      {"manu_relay_PID_nominal_value_pv", {{"manu_meas_value_unit", i16(0)}, {"manu_sensor_type", i16(4)}}, 0, ".3f",
       "%G", i16(0), i16(5), std::nullopt},
      {"manu_relay_3Pstep_nominal_value", {{"manu_meas_value_unit", i16(2)}, {"manu_sensor_type", i16(6)}}, 0, ".0f",
       "%G", i16(0), i16(20000), std::nullopt},
      {"manu_check_limit_value_pv", {{"manu_sensor_type", i16(3)}}, 0, ".2f", "%G", i16(0), i16(20), std::nullopt},
      {"manu_relay_tv_switch_on", {{"manu_pH_enabled", i16(1)}, {"manu_mode", i16(2)}}, 0, ".0f", "%G", i16(0),
       i16(1500), std::nullopt},
      {"manu_check_threshold_high_tv", {{"manu_pH_enabled", i16(0)}, {"manu_mode", i16(2)}}, 0, ".2f", "%G", i16(4),
       i16(9), std::nullopt},
      {"manu_relay_temp_alarm_threshold", {}, 0, ".1f", ".1f", i16(0), i16(50), kDegC},
      {"manu_relay_switch_off_delay", {}, 3, "4u", "4u", i16(0), i16(2000), kSec},
      {"manu_relay_PID_Kp", {}, 0, ".2f", ".2f", Value(0.01), i16(20), std::nullopt},
      {"manu_relay_PID_Tv", {}, 0, ".1f", ".1f", i16(0), Value(999.9), kMin},
      {"manu_relay_PID_pulse_period", {}, 0, ".1f", ".1f", Value(0.5), Value(999.9), kSec},
      {"manu_relay_PID_pulse_freq", {}, 3, "3u", "3u", i16(60), i16(180), "1/min"},
      {"manu_relay_3Pstep_switch_on_min", {}, 0, ".1f", ".1f", Value(0.1), i16(5), kSec},
      {"manu_relay_3Pstep_neutral_zone", {}, 3, "2u", "2u", i16(0), i16(40), kPct},
      {"manu_current_k_influence", {}, 3, "3u", "3u", i16(0), i16(100), kPct},
      {"manu_check_error_delay", {}, 3, "4u", "4u", i16(0), i16(2000), std::nullopt},
      {"manu_check_high_alarm_time_max", {}, 3, "4u", "4u", i16(0), i16(2000), kMin},
      {"manu_alarm_error_code_select", {}, 3, "3u", "3u", std::nullopt, std::nullopt, std::nullopt},
      {"manu_alarm_enable_code", {}, 3, "%G", "%G", std::nullopt, std::nullopt, std::nullopt},
      {"manu_hold_time", {}, 3, "3u", "3u", i16(0), i16(999), kSec},
      {"phys_device_bus_address", {}, 3, "2u", "2u", i16(0), i16(15), std::nullopt},
  };
  for (const auto& c : cases) {
    auto item = build(c.variable, c.values);
    auto& t = type(item);
    const std::string what = std::string(c.variable) + " with " + show(c.values);
    EXPECT_EQ(t.kind, c.kind) << what;
    EXPECT_EQ(t.displayFormat, std::optional<std::string>(c.display)) << what;
    EXPECT_EQ(t.editFormat, std::optional<std::string>(c.edit)) << what;
    // The scaling factor is the 16-bit value 1 in every case.
    EXPECT_EQ(t.scalingFactor, std::optional<Value>(i16(1))) << what;
    // Takes the value at the lowest key of a limit map, or nullopt when the map is empty; entries
    // under further keys are not checked.
    auto limit = [](const std::map<std::int32_t, Value>& m) {
      return m.empty() ? std::nullopt : std::optional<Value>(m.begin()->second);
    };
    EXPECT_EQ(limit(t.minValues), c.min) << what;
    EXPECT_EQ(limit(t.maxValues), c.max) << what;
    EXPECT_EQ(item->constantUnit, c.unit) << what;
    // None of these variables installs help.
    EXPECT_FALSE(item->help) << what;
  }
}

// Class flags, labels that differ from their neighbours, and post-edit lists.
TEST_F(RelayVariables, ClassesLabelsAndActions) {
  // One variable's expected set class flags, label and post-edit method names.
  struct Case {
    const char* variable;
    std::vector<int> classes;
    const char* label;
    std::vector<std::string> postEdit;  // empty: no list installed
  };
  // Each post-edit list here holds one method, named "send_" followed by the variable name.
  const Case cases[] = {
      {"manu_relay_select_relay", {2}, "Sel.relay|de|Rel.Auswahl", {"send_manu_relay_select_relay"}},
      {"manu_relay_function", {2}, "Rel.func.|de|Kont.Funk", {"send_manu_relay_function"}},
      {"manu_relay_enabled", {6}, "Function|de|Funktion", {}},
      {"manu_relay_PID_mode", {6}, "Mode|de|Betr.Art", {"send_manu_relay_PID_mode"}},
      {"manu_relay_3Pstep_switch_on_min", {6}, "Start pulse width|de|Impulsbreite min.", {}},
      {"manu_relay_clean_start_time", {6}, "Pre rinse time|de|Vorspülzeit", {}},
      {"manu_current_switch_on_delay", {2}, "Switch on delay|de|Einschaltverzögerung", {}},
      {"manu_current_control_stop", {2}, "Control stop|de|Reglerabschaltung", {"send_manu_current_control_stop"}},
      {"manu_current_PID_influence", {2}, "PID influence|de|Störaufschaltung", {"send_manu_current_PID_influence"}},
      {"manu_check_select", {2}, "Selection|de|Auswahl", {"send_manu_check_select"}},
      {"manu_check_threshold_enabled", {2}, "Alarm threshold|de|Alarmschwelle", {"send_manu_check_threshold_enabled"}},
      {"manu_check_monitoring_enabled", {2}, "Proc.monit.|de|Proz.Monit.", {"send_manu_check_monitoring_enabled"}},
      {"manu_alarm_delay_unit", {2}, "Time unit|de|Zeiteinheit", {"send_manu_alarm_delay_unit"}},
      {"manu_alarm_error_code_select", {2}, "Sel.error|de|Fehler Auswahl", {"send_manu_alarm_error_code_select"}},
      {"manu_alarm_cleaning_trigger", {2}, "Clean.trigger|de|Rein.Start", {}},
      {"manu_hold_configuration", {6}, "Hold function|de|Hold-Funktion", {}},
      {"manu_s_version_enabled", {8}, "With S-Version|de|Mit S-Ausführ.", {}},
      {"manu_reset_device", {8}, "Default values|de|Werkswerte", {}},
      {"phys_device_bus_address", {7}, "Dev.address|de|Geräteadr.", {}},
  };
  for (const auto& c : cases) {
    auto item = build(c.variable, {});
    // Collects the indices of the flags that are set; comparing the whole vector demands exactly
    // these classes and no others.
    std::vector<int> set;
    for (std::size_t i = 0; i < item->classFlags->flags.size(); ++i)
      if (item->classFlags->flags[i]) set.push_back(static_cast<int>(i));
    EXPECT_EQ(set, c.classes) << c.variable;
    EXPECT_EQ(item->label, std::optional<std::string>(c.label)) << c.variable;
    // An empty expectation requires that no list object exists at all, not an empty list.
    if (c.postEdit.empty())
      EXPECT_FALSE(item->postEditActions) << c.variable;
    else
      EXPECT_EQ(actions(item->postEditActions), c.postEdit) << c.variable;
    // No variable here installs refresh actions.
    EXPECT_FALSE(item->refreshActions) << c.variable;
  }
}

}  // namespace
}  // namespace qxr
