// Validity of all variables: what ComputeVarAttrs stores as its first step and
// what ComputeVarValidity answers must agree for every variable and every
// operand state, and both must follow the variable's rule. The rules are
// written here a second time, independently of the server's condition
// functions, as predicates over a map of operand values.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "memory_host/session.h"
#include "variables/catalogue.h"

namespace qxr {
namespace {

using host::Value;
using host::memory::Session;

// ---- Operand states: variable name -> host value; absent means Empty. ----

using State = std::map<std::string, Value, std::less<>>;

// An absent name yields a default-constructed Value, the Empty of the header. So a rule reads an
// operand that was never loaded the same way as one loaded as Value().
Value at(const State& s, std::string_view name) {
  auto it = s.find(name);
  return it == s.end() ? Value() : it->second;
}
// Each helper defers to the host's own comparison. For Null, strings, floats, Booleans and wide
// integers, the rules therefore get whatever host::eq and host::ne decide. isNot calls host::ne
// rather than negating is, so the two are not assumed to be complements.
bool is(const State& s, std::string_view n, int c) { return host::eq(at(s, n), c); }
bool isNot(const State& s, std::string_view n, int c) { return host::ne(at(s, n), c); }
// Ordered checks also go through the host, so a Null or string operand meets `at most` or `at
// least` only as host::le and host::ge decide.
bool atMost(const State& s, std::string_view n, int c) { return host::le(at(s, n), c); }
bool atLeast(const State& s, std::string_view n, int c) { return host::ge(at(s, n), c); }

// ---- The expected rules. ----

using Rule = bool (*)(const State&);

// The rules below restate the expected validity conditions, one predicate per condition, combined
// where variables share a condition.
bool secondInputOn(const State& s) { return is(s, "manu_pH_enabled", 1); }
// Needs pH enabled and a mode of at least 1. Mode 2 qualifies; mode 0 or an absent mode depends on
// host::ge against 1.
bool secondInputMeasuring(const State& s) { return is(s, "manu_pH_enabled", 1) && atLeast(s, "manu_mode", 1); }
// Valid only when the sensor type is at most 2 and the pair pH enabled 1 with mode 2 does not
// hold. In the fitted state (type 1, pH 1, mode 1) it is true; in the ORP group state (type 3,
// mode 2) both parts fail.
bool phCompensationOffered(const State& s) {
  return atMost(s, "manu_sensor_type", 2) && (isNot(s, "manu_pH_enabled", 1) || isNot(s, "manu_mode", 2));
}
// Manual compensation is only offered where compensation itself is offered, so it inherits both
// the sensor-type and the pH/mode conditions.
bool manualPhCompensation(const State& s) { return phCompensationOffered(s) && is(s, "manu_ph_compensation", 1); }
bool controlStopOn(const State& s) { return is(s, "manu_control_stop", 1); }

// The output rules all hang off the contact number being exactly 1.
bool oneContact(const State& s) { return is(s, "manu_contact_number", 1); }
bool secondOutputSelected(const State& s) { return oneContact(s) && is(s, "manu_output_select_output", 1); }
// True unless there is one contact, output 1 is selected and the measured value is not 1. Fitted:
// contact 1, output 1, meas 1 gives true through the last term. With meas 0 it is false, so
// linearMain turns off while linearTemperature turns on.
bool outputCarriesMain(const State& s) {
  return isNot(s, "manu_contact_number", 1) || is(s, "manu_output_select_output", 0) ||
         is(s, "manu_output_select_meas_value", 1);
}
// Code 3 on the measured-value selector means the second value and code 0 means temperature, as
// linearSecond/tableSecond and the temperature rules pass them.
bool outputCarries(const State& s, int m) { return secondOutputSelected(s) && is(s, "manu_output_select_meas_value", m); }
// The output type picks one of three families: 0 linear, 1 simulated, 2 table. Any other code
// leaves all of them invalid.
bool linear(const State& s) { return is(s, "manu_output_select_type", 0); }
bool linearMain(const State& s) { return linear(s) && outputCarriesMain(s); }
bool linearSecond(const State& s) { return linear(s) && outputCarries(s, 3); }
bool linearTemperature(const State& s) { return linear(s) && outputCarries(s, 0); }
bool simulated(const State& s) { return is(s, "manu_output_select_type", 1); }
bool table(const State& s) { return is(s, "manu_output_select_type", 2); }
bool tableMain(const State& s) { return table(s) && outputCarriesMain(s); }
bool tableSecond(const State& s) { return table(s) && outputCarries(s, 3); }
bool tableTemperature(const State& s) { return table(s) && outputCarries(s, 0); }

// Relays count as fitted for any relay number the host does not find equal to 0, so the answer for
// Null or Empty comes from host::ne.
bool relays(const State& s) { return isNot(s, "manu_relay_number", 0); }
// Every relay function rule requires relays first, so relay number 0 invalidates all of them
// whatever the function code is.
bool function(const State& s, int f) { return relays(s) && is(s, "manu_relay_function", f); }
bool limitMain(const State& s) { return function(s, 1); }
bool limitSecond(const State& s) { return function(s, 2); }
bool limitTemperature(const State& s) { return function(s, 3); }
// Delays cover function codes 0 through 3, so function 0 has delays but, unlike codes 1 to 3, no
// limit state.
bool limitDelays(const State& s) { return relays(s) && atMost(s, "manu_relay_function", 3); }
bool limitState(const State& s) { return function(s, 1) || function(s, 2) || function(s, 3); }
bool pidMain(const State& s) { return function(s, 4); }
bool pidPh(const State& s) { return function(s, 5); }
bool pid(const State& s) { return function(s, 4) || function(s, 5); }
// PID mode 0 selects pulse length and mode 1 pulse frequency. Any other mode, such as 2 in the
// current-output edge case, leaves both pulse groups invalid while the PID core stays valid.
bool pidPulseLength(const State& s) { return pid(s) && is(s, "manu_relay_PID_mode", 0); }
bool pidPulseFrequency(const State& s) { return pid(s) && is(s, "manu_relay_PID_mode", 1); }
bool timer(const State& s) { return function(s, 6); }
// Cleaning and three-point step both also need relay selector 2. With selector 1 the function code
// alone does not validate them.
bool cleaning(const State& s) { return function(s, 7) && is(s, "manu_relay_select_relay", 2); }
bool threePointStep(const State& s) { return function(s, 8) && is(s, "manu_relay_select_relay", 2); }

// The current-input stop and influence groups each need the input enabled plus their own switch.
bool currentInput(const State& s) { return is(s, "manu_current_input_enabled", 1); }
bool currentStop(const State& s) { return currentInput(s) && is(s, "manu_current_control_stop", 1); }
bool currentInfluence(const State& s) { return currentInput(s) && is(s, "manu_current_PID_influence", 1); }

// All check variables need the S version. Main or second then depends on check select 0 or 1.
bool sVersion(const State& s) { return is(s, "manu_s_version_enabled", 1); }
bool checkMain(const State& s) { return sVersion(s) && is(s, "manu_check_select", 0); }
bool checkSecond(const State& s) { return sVersion(s) && is(s, "manu_check_select", 1); }
// Alarm times are valid with the S version unless check select is 1 with a mode other than 1.
// Select 0 gives valid; select 1 with mode 1 gives valid; select 1 with mode 2 gives invalid.
bool checkAlarmTimes(const State& s) {
  return sVersion(s) && (isNot(s, "manu_check_select", 1) || is(s, "manu_mode", 1));
}
bool checkPhSetpoint(const State& s) { return checkSecond(s) && is(s, "manu_mode", 1); }

// Valid only with the cleaning function enabled and the selected error code equal, by host::eq, to
// one of the listed codes.
bool cleaningTrigger(const State& s) {
  if (!is(s, "manu_cleaning_function_enabled", 1)) return false;
  static const std::set<int> codes = {10,  38,  41,  42,  43,  44,  45,  55,  56,  57,  58,  59,  61,
                                      63,  64,  65,  66,  67,  68,  69,  70,  80,  81,  152, 153, 154,
                                      155, 156, 157, 158, 159, 160, 161, 162, 163, 170, 171};
  // Each listed code is compared through host::eq rather than by looking the value up in the set.
  // A Null, string, float or wide integer therefore matches exactly when the host's comparison
  // says it does.
  for (int c : codes)
    if (is(s, "manu_alarm_error_code_select", c)) return true;
  return false;
}

// One rule row pairs a registered variable name with the predicate its validity must follow.
struct RuleRow {
  const char* variable;
  Rule rule;
};

// Looked up by linear search in expectedValidity. NameRegisteredVariablesOnce checks that every
// name is registered, that none repeats, and that there are exactly 88 rows.
const RuleRow kRules[] = {
    {"manu_mode", secondInputOn},
    {"manu_op_meas_value", secondInputMeasuring},
    {"op_meas_value_units", secondInputMeasuring},
    {"manu_ph_compensation", phCompensationOffered},
    {"manu_ph_compensation_manual", manualPhCompensation},
    {"manu_control_stop_switch_off_delay", controlStopOn},
    {"manu_control_stop_switch_on_delay", controlStopOn},
    {"manu_output_select_output", oneContact},
    {"manu_output_select_meas_value", secondOutputSelected},
    {"manu_output_lin_current_range", linear},
    {"manu_output_lin_low_meas_pv", linearMain},
    {"manu_output_lin_high_meas_pv", linearMain},
    {"manu_output_lin_low_meas_tv", linearSecond},
    {"manu_output_lin_high_meas_tv", linearSecond},
    {"manu_output_lin_low_temp", linearTemperature},
    {"manu_output_lin_high_temp", linearTemperature},
    {"manu_output_sim_value", simulated},
    {"manu_output_tab_option", table},
    {"manu_output_tab_pair_count", table},
    {"manu_output_tab_pair_select", table},
    {"manu_output_tab_val_current", table},
    {"manu_output_tab_status", table},
    {"manu_output_tab_val_meas_pv", tableMain},
    {"manu_output_tab_val_meas_tv", tableSecond},
    {"manu_output_tab_val_temp", tableTemperature},
    {"manu_relay_select_relay", relays},
    {"manu_relay_function", relays},
    {"manu_relay_enabled", relays},
    {"manu_relay_pv_switch_on", limitMain},
    {"manu_relay_pv_switch_off", limitMain},
    {"manu_relay_pv_alarm_threshold", limitMain},
    {"manu_relay_tv_switch_on", limitSecond},
    {"manu_relay_tv_switch_off", limitSecond},
    {"manu_relay_tv_alarm_threshold", limitSecond},
    {"manu_relay_temp_switch_on", limitTemperature},
    {"manu_relay_temp_switch_off", limitTemperature},
    {"manu_relay_temp_alarm_threshold", limitTemperature},
    {"manu_relay_switch_on_delay", limitDelays},
    {"manu_relay_switch_off_delay", limitDelays},
    {"manu_relay_min_max", limitState},
    {"manu_relay_PID_nominal_value_pv", pidMain},
    {"manu_relay_PID_nominal_value_tv", pidPh},
    {"manu_relay_PID_Kp", pid},
    {"manu_relay_PID_Tn", pid},
    {"manu_relay_PID_Tv", pid},
    {"manu_relay_PID_charac", pid},
    {"manu_relay_PID_mode", pid},
    {"manu_relay_PID_basic_load", pid},
    {"manu_relay_PID_pulse_period", pidPulseLength},
    {"manu_relay_PID_switch_on_min", pidPulseLength},
    {"manu_relay_PID_pulse_freq", pidPulseFrequency},
    {"manu_relay_timer_clean_time", timer},
    {"manu_relay_timer_pause_time", timer},
    {"manu_relay_timer_pause_time_min", timer},
    {"manu_relay_clean_start_pulse", cleaning},
    {"manu_relay_clean_start_time", cleaning},
    {"manu_relay_clean_time", cleaning},
    {"manu_relay_clean_after_time", cleaning},
    {"manu_relay_clean_cycles", cleaning},
    {"manu_relay_clean_time_pause", cleaning},
    {"manu_relay_clean_time_pause_min", cleaning},
    {"manu_relay_clean_economy", cleaning},
    {"manu_relay_3Pstep_nominal_value", threePointStep},
    {"manu_relay_3Pstep_Kp", threePointStep},
    {"manu_relay_3Pstep_Tn", threePointStep},
    {"manu_relay_3Pstep_switch_on_min", threePointStep},
    {"manu_relay_3Pstep_motor_time", threePointStep},
    {"manu_relay_3Pstep_neutral_zone", threePointStep},
    {"manu_current_control_stop", currentInput},
    {"manu_current_PID_influence", currentInput},
    {"manu_current_switch_off_delay", currentStop},
    {"manu_current_switch_on_delay", currentStop},
    {"manu_current_switch_off_value", currentStop},
    {"manu_current_switch_off_direction", currentStop},
    {"manu_current_k_influence", currentInfluence},
    {"manu_check_select", sVersion},
    {"manu_check_threshold_enabled", sVersion},
    {"manu_check_error_delay", sVersion},
    {"manu_check_monitoring_enabled", sVersion},
    {"manu_check_threshold_low_pv", checkMain},
    {"manu_check_threshold_high_pv", checkMain},
    {"manu_check_limit_value_pv", checkMain},
    {"manu_check_threshold_low_tv", checkSecond},
    {"manu_check_threshold_high_tv", checkSecond},
    {"manu_check_low_alarm_time_max", checkAlarmTimes},
    {"manu_check_high_alarm_time_max", checkAlarmTimes},
    {"manu_check_limit_value_tv", checkPhSetpoint},
    {"manu_alarm_cleaning_trigger", cleaningTrigger},
};

// Variables whose validity must come out as a fixed value after any request, whatever the operands
// and the starting validity.
const char* const kSetValid[] = {"__DDC__FDTLogingLocation", "__DDC__INVOKEFUNCTIONID", "RESETING_LOCAL"};
const char* const kSetInvalid[] = {"parDisplayHidden"};

// What the validity of a variable must be after a request that found it at
// `start`: the rule's result, a constant, or `start` for a variable whose
// validity nothing touches.
bool expectedValidity(std::string_view variable, const State& s, bool start) {
  // Order matters only if a name sits in two tables, which the registration test rejects. A rule
  // wins, then a constant; an unnamed variable returns start, e.g. start true gives true.
  for (const auto& r : kRules)
    if (variable == r.variable) return r.rule(s);
  for (const char* n : kSetValid)
    if (variable == n) return true;
  for (const char* n : kSetInvalid)
    if (variable == n) return false;
  return start;
}

// ---- Operands and the values they are tried with. ----

Value i16(int v) { return Value(static_cast<std::int16_t>(v)); }

// Each operand any rule reads. baseStates fills all of them for the Null, string and huge-integer
// states, and RulesFollowEveryOperandValue varies each one in turn.
const char* const kOperands[] = {
    "manu_pH_enabled",           "manu_mode",
    "manu_sensor_type",          "manu_ph_compensation",
    "manu_control_stop",         "manu_contact_number",
    "manu_output_select_output", "manu_output_select_meas_value",
    "manu_output_select_type",   "manu_relay_number",
    "manu_relay_function",       "manu_relay_select_relay",
    "manu_relay_PID_mode",       "manu_current_input_enabled",
    "manu_current_control_stop", "manu_current_PID_influence",
    "manu_s_version_enabled",    "manu_check_select",
    "manu_cleaning_function_enabled", "manu_alarm_error_code_select",
};

// Values that must compare as the number they hold, as nothing, or as a
// different number: Empty (0), Null, a numeric string, integers that equal
// small codes only after truncation to 16 or 32 bits, floating and Boolean
// values.
std::vector<Value> valuesFor(std::string_view operand) {
  // 65537 is 2^16 + 1 and 4294967298 is 2^32 + 2, so they equal 1 and 2 only if truncated to 16 or
  // 32 bits. 1.0, true and "1" probe cross-kind equality, and 0.5 matches no code.
  std::vector<Value> pool = {Value(),
                             Value(host::Null{}),
                             Value("1"),
                             i16(0),
                             i16(1),
                             i16(2),
                             i16(3),
                             Value(true),
                             Value(std::int32_t{65537}),
                             Value(std::int64_t{4294967298}),
                             Value(1.0),
                             Value(0.5)};
  // Relay function codes 4 to 8 are added so that the PID, timer, cleaning and three-point rules,
  // which need codes above 3, are reached from each group state.
  if (operand == "manu_relay_function")
    for (int f : {4, 5, 6, 7, 8}) pool.push_back(i16(f));
  return pool;
}

// The name only labels failure messages.
struct NamedState {
  const char* name;
  State state;
};

// Operands chosen so that most rules hold at once: pH on with mode 1, one contact with the second
// output, linear output, four relays running PID on the main value with pulse length, current
// input with stop and influence, S version checking the main value, and cleaning with code 10.
State fittedState() {
  return {{"manu_pH_enabled", i16(1)},
          {"manu_mode", i16(1)},
          {"manu_sensor_type", i16(1)},
          {"manu_ph_compensation", i16(1)},
          {"manu_control_stop", i16(1)},
          {"manu_contact_number", i16(1)},
          {"manu_output_select_output", i16(1)},
          {"manu_output_select_meas_value", i16(1)},
          {"manu_output_select_type", i16(0)},
          {"manu_relay_number", i16(4)},
          {"manu_relay_function", i16(4)},
          {"manu_relay_select_relay", i16(2)},
          {"manu_relay_PID_mode", i16(0)},
          {"manu_current_input_enabled", i16(1)},
          {"manu_current_control_stop", i16(1)},
          {"manu_current_PID_influence", i16(1)},
          {"manu_s_version_enabled", i16(1)},
          {"manu_check_select", i16(0)},
          {"manu_cleaning_function_enabled", i16(1)},
          {"manu_alarm_error_code_select", i16(10)}};
}

// operator[] overwrites a fitted operand or adds a new entry, so a change may name anything. Later
// entries in the list win over earlier ones for the same name.
State fittedWith(std::initializer_list<std::pair<const char*, Value>> changes) {
  State s = fittedState();
  for (const auto& [n, v] : changes) s[n] = v;
  return s;
}

// States from which changing any one operand reaches every rule both ways.
std::vector<NamedState> groupStates() {
  // The second state turns off what the first turns on: mode 2 with sensor 3 drops compensation,
  // meas 3 with type 2 selects tableSecond, and function 2 gives limitSecond. Check select 1 with
  // mode 2 drops the alarm times. The third runs cleaning on selector 2 and temperature on the
  // output.
  return {
      {"everything fitted, PID on the main value", fittedState()},
      {"ORP input, second value everywhere",
       fittedWith({{"manu_mode", i16(2)},
                   {"manu_sensor_type", i16(3)},
                   {"manu_output_select_meas_value", i16(3)},
                   {"manu_output_select_type", i16(2)},
                   {"manu_relay_number", i16(2)},
                   {"manu_relay_function", i16(2)},
                   {"manu_relay_select_relay", i16(1)},
                   {"manu_relay_PID_mode", i16(1)},
                   {"manu_check_select", i16(1)},
                   {"manu_alarm_error_code_select", i16(171)}})},
      {"relay 3 cleans, temperature on output 2",
       fittedWith({{"manu_relay_function", i16(7)},
                   {"manu_output_select_meas_value", i16(0)},
                   {"manu_check_select", i16(1)},
                   {"manu_alarm_error_code_select", i16(38)}})},
  };
}

// The group states and the edge cases of the rules.
std::vector<NamedState> baseStates() {
  // 4294967297 is 2^32 + 1. It equals 1 only under 32-bit truncation, so every `== 1` rule shows
  // whether the server compares the full width.
  State allNull, allStrings, allHuge;
  for (const char* op : kOperands) {
    allNull[op] = Value(host::Null{});
    allStrings[op] = Value("1");
    allHuge[op] = Value(std::int64_t{4294967297});
  }
  // The group states come first, followed by edge cases that no single-operand change from a group
  // state reaches.
  std::vector<NamedState> states = groupStates();
  // The empty state leaves every operand absent, so every rule sees only Empty values.
  const std::vector<NamedState> edges = {
      {"nothing read yet", {}},
      {"relay 3 steps, table output",
       fittedWith({{"manu_relay_function", i16(8)},
                   {"manu_output_select_type", i16(2)},
                   {"manu_output_select_meas_value", i16(0)}})},
      {"PID on pH with pulse frequency, simulated output",
       fittedWith({{"manu_relay_function", i16(5)}, {"manu_relay_PID_mode", i16(1)}, {"manu_output_select_type", i16(1)}})},
      {"PID with current output", fittedWith({{"manu_relay_function", i16(4)}, {"manu_relay_PID_mode", i16(2)}})},
      {"timer", fittedWith({{"manu_relay_function", i16(6)}, {"manu_contact_number", i16(2)}})},
      {"temperature limit contact",
       fittedWith({{"manu_relay_function", i16(3)}, {"manu_output_select_meas_value", i16(2)}})},
      {"function 0 on two relays", fittedWith({{"manu_relay_function", i16(0)}, {"manu_relay_number", i16(2)}})},
      {"no relays fitted", fittedWith({{"manu_relay_number", i16(0)}})},
      {"every operand Null", allNull},
      {"every operand a string", allStrings},
      {"every operand a huge integer", allHuge},
  };
  // Appends the edges, so every test that uses baseStates covers both sets.
  states.insert(states.end(), edges.begin(), edges.end());
  return states;
}

// ---- The fixture: one server in the in-memory host. ----

class VariableValidity : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host is initialized and its arrays and collections computed before the model is asked
    // about any variable.
    s_.init();
    s_.computeArraysAndCollections();
    // Table variables first, so that the variables copying their entries
    // find them (registration order lists the tables first).
    for (auto name : variables::kVariableNames) {
      // Each registered variable is looked up once here and given its attributes while no operand
      // values have been loaded yet.
      auto obj = object(name);
      // Attributes are stored in registration order, which the comment above relies on for the
      // table variables.
      s_.model().ComputeVarAttrs(s_.host().kernel(), s_.host().componentModel(), name, obj);
    }
  }

  // Wraps the in-memory item in the host's pointer type. evaluate and the failure test cast it
  // back to MemVariableItem to set and read its validity field directly.
  host::Ptr<host::VariableItem> object(std::string_view name) {
    return host::Ptr<host::VariableItem>(s_.host().findAs<host::memory::MemVariableItem>(name, host::kVariable));
  }

  // Clearing first keeps operands of an earlier state from leaking into this one. Names left out
  // then read as Empty, matching `at`.
  void load(const State& state) {
    s_.host().clearValues();
    for (const auto& [n, v] : state) s_.host().setValue(n, v);
  }

  // Three observations of one request, kept apart so that a store and an answer that disagree can
  // each be reported.
  struct Outcome {
    bool afterAttrs;     // stored by ComputeVarAttrs
    bool afterValidity;  // stored by ComputeVarValidity
    bool returned;       // answered by ComputeVarValidity
  };

  // Validity is reset to `start` before each call. Each entry point is then judged from the same
  // starting point, and ComputeVarValidity cannot pass by leaving what ComputeVarAttrs stored.
  Outcome evaluate(std::string_view name, bool start) {
    auto obj = object(name);
    // The static_cast relies on object() having found the item as a MemVariableItem.
    auto* mem = static_cast<host::memory::MemVariableItem*>(obj.get());
    auto k = s_.host().kernel();
    auto cm = s_.host().componentModel();
    mem->validity = start;
    s_.model().ComputeVarAttrs(k, cm, name, obj);
    Outcome o{};
    o.afterAttrs = mem->validity;
    // Without this reset, a ComputeVarValidity that stores nothing would inherit the value
    // ComputeVarAttrs just wrote.
    mem->validity = start;
    o.returned = s_.model().ComputeVarValidity(k, cm, name, obj);
    o.afterValidity = mem->validity;
    return o;
  }

  // Checks one variable in the loaded state, from the given start.
  void check(std::string_view name, const State& state, bool start, const std::string& where) {
    // The expected value comes from the rule table in this file, never from the server, and falls
    // back to `start` for variables without a rule or constant.
    const bool want = expectedValidity(name, state, start);
    const Outcome o = evaluate(name, start);
    EXPECT_EQ(o.afterAttrs, want) << name << " by ComputeVarAttrs in " << where;
    EXPECT_EQ(o.afterValidity, want) << name << " by ComputeVarValidity in " << where;
    // The returned answer must match what was stored, whether or not both match the rule.
    EXPECT_EQ(o.returned, o.afterValidity) << name << " answer in " << where;
    (want ? seenValid_ : seenInvalid_).insert(std::string(name));
  }

  // One session per test. The seen sets collect, across every check in a test, which variables
  // were expected valid or invalid at least once.
  Session s_;
  std::set<std::string> seenValid_, seenInvalid_;
};

// Null is printed as Null and strings in quotes, so a string "1" is told apart from an integer 1
// in failure messages.
std::string describe(const State& s) {
  std::string out;
  for (const auto& [n, v] : s) out += n + "=" + (v.isNull() ? "Null" : v.isString() ? "\"" + v.toString() + "\"" : v.toString()) + " ";
  return out;
}

// Needs no server: it checks only the tables against the registered names.
TEST(VariableValidityRules, NameRegisteredVariablesOnce) {
  std::set<std::string_view> registered(variables::kVariableNames.begin(), variables::kVariableNames.end());
  std::set<std::string_view> named;
  // Flags a name that is not registered and a name repeated within or across the rule, valid and
  // invalid tables.
  auto note = [&](std::string_view n) {
    EXPECT_TRUE(registered.count(n)) << n;
    EXPECT_TRUE(named.insert(n).second) << n << " named twice";
  };
  for (const auto& r : kRules) note(r.variable);
  for (const char* n : kSetValid) note(n);
  for (const char* n : kSetInvalid) note(n);
  // Pins the rule count, so dropping or adding a row shows up here as well.
  EXPECT_EQ(std::size(kRules), 88u);
}

// Every variable, in every starting state, from both initial validities: the
// variables without a rule keep what they had, the constants store theirs.
TEST_F(VariableValidity, EveryVariableAgreesInEveryBaseState) {
  // Every base state by every registered variable by both starting validities. Variables with no
  // rule and no constant must come back with the start they were given.
  for (const auto& base : baseStates()) {
    load(base.state);
    for (auto name : variables::kVariableNames)
      for (bool start : {false, true}) check(name, base.state, start, base.name);
  }
}

// The variables with a rule, with one operand changed at a time over values
// of every kind. Each starts from the opposite of its expected validity, so a
// request that stores nothing cannot pass. Each rule is seen both ways.
TEST_F(VariableValidity, RulesFollowEveryOperandValue) {
  // Only the group states are varied, one operand at a time, over every value from valuesFor.
  for (const auto& base : groupStates()) {
    for (const char* op : kOperands) {
      for (const Value& v : valuesFor(op)) {
        // A fresh copy per value, so each run changes exactly one operand against its group state.
        State state = base.state;
        state[op] = v;
        load(state);
        const std::string where = std::string(base.name) + " with " + op + "=" + describe({{op, v}});
        // The start is the opposite of the rule's answer, so the expected result always differs
        // from `start` and a request that stores nothing fails.
        for (const auto& r : kRules) check(r.variable, state, !r.rule(state), where);
      }
    }
  }
  // Each rule must have been expected valid and invalid at least once across all of these states.
  // Otherwise its predicate was never exercised both ways.
  for (const auto& r : kRules) {
    EXPECT_TRUE(seenValid_.count(r.variable)) << r.variable << " never valid";
    EXPECT_TRUE(seenInvalid_.count(r.variable)) << r.variable << " never invalid";
  }
}

// The cleaning trigger over every error code a byte can carry and beyond.
TEST_F(VariableValidity, CleaningTriggerFollowsTheErrorCodeList) {
  // Codes -2 through 300 as 16-bit integers, then near misses of 10. 10.0 and "10" test cross-kind
  // equality, 10.25 is a non-integer, and 4294967306 (2^32 + 10) and 65546 (2^16 + 10) equal 10
  // only after truncation.
  std::vector<Value> codes;
  for (int c = -2; c <= 300; ++c) codes.push_back(i16(c));
  for (Value v : {Value(10.0), Value(10.25), Value("10"), Value(host::Null{}), Value(), Value(std::int64_t{4294967306}),
                  Value(std::int32_t{65546}), Value(true)})
    codes.push_back(v);
  // The enabled flag is also varied across kinds, so the trigger is checked with the function on,
  // off, absent, Null, 1.0 and "1".
  for (Value enabled : {i16(1), i16(0), Value(), Value(host::Null{}), Value(1.0), Value("1")}) {
    for (const Value& code : codes) {
      // Only the two operands of this rule are loaded; every other operand is absent.
      State state = {{"manu_cleaning_function_enabled", enabled}, {"manu_alarm_error_code_select", code}};
      load(state);
      const bool want = cleaningTrigger(state);
      // Starts from the opposite of the expected answer, as in the operand sweep, so a request
      // that stores nothing fails.
      check("manu_alarm_cleaning_trigger", state, !want, describe(state));
    }
  }
}

// The edge cases by name, so that a fault shared by the server and the rule
// table above still shows.
TEST_F(VariableValidity, NamedEdgeCases) {
  // Expectations are written out by hand per case, independent of kRules and expectedValidity.
  struct Case {
    const char* what;
    State state;
    std::vector<const char*> valid;
    std::vector<const char*> invalid;
  };
  // Each state sets only the operands its case is about; the rest are absent.
  const std::vector<Case> cases = {
      {"no relays: function, relay and PID mode do not matter",
       {{"manu_relay_number", i16(0)}, {"manu_relay_function", i16(7)}, {"manu_relay_select_relay", i16(2)},
        {"manu_relay_PID_mode", i16(0)}},
       {},
       {"manu_relay_select_relay", "manu_relay_function", "manu_relay_enabled", "manu_relay_clean_time",
        "manu_relay_switch_on_delay", "manu_relay_pv_switch_on"}},
      {"PID with current output: no pulse variable",
       {{"manu_relay_number", i16(2)}, {"manu_relay_function", i16(4)}, {"manu_relay_PID_mode", i16(2)}},
       {"manu_relay_PID_Kp", "manu_relay_PID_nominal_value_pv"},
       {"manu_relay_PID_pulse_period", "manu_relay_PID_switch_on_min", "manu_relay_PID_pulse_freq",
        "manu_relay_PID_nominal_value_tv"}},
      {"PID on pH reverses the setpoints",
       {{"manu_relay_number", i16(2)}, {"manu_relay_function", i16(5)}, {"manu_relay_PID_mode", i16(1)}},
       {"manu_relay_PID_nominal_value_tv", "manu_relay_PID_pulse_freq"},
       {"manu_relay_PID_nominal_value_pv", "manu_relay_PID_pulse_period"}},
      {"cleaning selected on relay 2",
       {{"manu_relay_number", i16(4)}, {"manu_relay_function", i16(7)}, {"manu_relay_select_relay", i16(1)}},
       {"manu_relay_select_relay"},
       {"manu_relay_clean_start_pulse", "manu_relay_clean_time", "manu_relay_clean_economy"}},
      {"function 0: delays but no limit state",
       {{"manu_relay_number", i16(4)}, {"manu_relay_function", i16(0)}},
       {"manu_relay_switch_on_delay", "manu_relay_switch_off_delay"},
       {"manu_relay_min_max"}},
      {"limit contact on temperature",
       {{"manu_relay_number", i16(4)}, {"manu_relay_function", i16(3)}},
       {"manu_relay_switch_on_delay", "manu_relay_min_max", "manu_relay_temp_switch_on"},
       {"manu_relay_pv_switch_on", "manu_relay_tv_switch_on"}},
      {"limit check on the main value",
       {{"manu_s_version_enabled", i16(1)}, {"manu_check_select", i16(0)}},
       {"manu_check_threshold_low_pv", "manu_check_limit_value_pv", "manu_check_low_alarm_time_max",
        "manu_check_high_alarm_time_max"},
       {"manu_check_threshold_low_tv", "manu_check_limit_value_tv"}},
      {"limit check on ORP",
       {{"manu_s_version_enabled", i16(1)}, {"manu_check_select", i16(1)}, {"manu_mode", i16(2)}},
       {"manu_check_threshold_low_tv", "manu_check_threshold_high_tv"},
       {"manu_check_limit_value_tv", "manu_check_low_alarm_time_max", "manu_check_high_alarm_time_max",
        "manu_check_limit_value_pv"}},
      {"limit check on pH",
       {{"manu_s_version_enabled", i16(1)}, {"manu_check_select", i16(1)}, {"manu_mode", i16(1)}},
       {"manu_check_limit_value_tv", "manu_check_low_alarm_time_max", "manu_check_threshold_high_tv"},
       {"manu_check_threshold_low_pv"}},
      {"no S version",
       {{"manu_s_version_enabled", i16(0)}, {"manu_check_select", i16(0)}},
       {},
       {"manu_check_select", "manu_check_threshold_enabled", "manu_check_error_delay", "manu_check_monitoring_enabled",
        "manu_check_threshold_low_pv", "manu_check_low_alarm_time_max"}},
      {"current input stops the controller",
       {{"manu_current_input_enabled", i16(1)}, {"manu_current_control_stop", i16(1)}},
       {"manu_current_control_stop", "manu_current_switch_off_value", "manu_current_PID_influence"},
       {"manu_current_k_influence"}},
      {"error code 10 triggers cleaning",
       {{"manu_cleaning_function_enabled", i16(1)}, {"manu_alarm_error_code_select", i16(10)}},
       {"manu_alarm_cleaning_trigger"},
       {}},
      {"error code 10 without the cleaning function",
       {{"manu_cleaning_function_enabled", i16(0)}, {"manu_alarm_error_code_select", i16(10)}},
       {},
       {"manu_alarm_cleaning_trigger"}},
      {"error code 10 beyond 32 bits",
       {{"manu_cleaning_function_enabled", i16(1)}, {"manu_alarm_error_code_select", Value(std::int64_t{4294967306})}},
       {},
       {"manu_alarm_cleaning_trigger"}},
      {"constants", {}, {"__DDC__FDTLogingLocation", "RESETING_LOCAL"}, {"parDisplayHidden"}},
  };
  // Valid names start from false and invalid names from true, so each must be actively stored.
  // Here only the stored values are checked, not the returned answer.
  for (const auto& c : cases) {
    load(c.state);
    for (const char* n : c.valid) {
      const Outcome o = evaluate(n, false);
      EXPECT_TRUE(o.afterAttrs && o.afterValidity) << n << ": " << c.what;
    }
    for (const char* n : c.invalid) {
      const Outcome o = evaluate(n, true);
      EXPECT_FALSE(o.afterAttrs || o.afterValidity) << n << ": " << c.what;
    }
  }
  // Every error code off the list, with the cleaning function.
  for (int code : {11, 37, 39, 40, 46, 60, 62, 164, 172}) {
    // Codes next to listed ones, with the cleaning function on, must leave the trigger invalid
    // when starting from valid.
    load({{"manu_cleaning_function_enabled", i16(1)}, {"manu_alarm_error_code_select", i16(code)}});
    EXPECT_FALSE(evaluate("manu_alarm_cleaning_trigger", true).afterValidity) << code;
  }
}

// The variable is marked valid before its operands are read: a host failure
// while reading leaves it valid and reaches the caller.
TEST_F(VariableValidity, FailedOperandReadLeavesTheVariableValid) {
  // One variable each from the cleaning, check and cleaning-trigger rules, each tried through both
  // entry points.
  for (const auto& r : {"manu_relay_clean_time", "manu_check_limit_value_tv", "manu_alarm_cleaning_trigger"}) {
    for (bool attrs : {false, true}) {
      auto obj = object(r);
      auto* mem = static_cast<host::memory::MemVariableItem*>(obj.get());
      // Starting from false makes the assertion below prove that validity was stored before the
      // failure.
      mem->validity = false;
      s_.host().failAtCall(2, -7);  // the call after the first store
      auto k = s_.host().kernel();
      auto cm = s_.host().componentModel();
      // Both entry points must let the host failure escape as host::HostError rather than swallow
      // it.
      if (attrs)
        EXPECT_THROW(s_.model().ComputeVarAttrs(k, cm, r, obj), host::HostError) << r;
      else
        EXPECT_THROW(s_.model().ComputeVarValidity(k, cm, r, obj), host::HostError) << r;
      // Validity reads true even though the operand read failed, because the store came before
      // that read.
      EXPECT_TRUE(mem->validity) << r << (attrs ? " by ComputeVarAttrs" : " by ComputeVarValidity");
    }
  }
}

}  // namespace
}  // namespace qxr
