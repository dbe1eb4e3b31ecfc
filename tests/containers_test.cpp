// Arrays, collections and relations as the host receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "containers/lookup.h"
#include "host/memory/session.h"
#include "kit/request.h"
#include "variables/catalogue.h"

namespace qxr {
namespace {

using host::memory::MemArrayElement;
using host::memory::MemArrayItem;
using host::memory::MemCollectionItem;
using host::memory::MemCollectionMember;
using host::memory::MemElementList;
using host::memory::MemItemRef;
using host::memory::MemMemberList;
using host::memory::MemReferenceList;
using host::memory::MemRefreshRelation;
using host::memory::MemUnitRelation;

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

MemItemRef& refOf(const host::Ptr<host::ItemRef>& r) { return *static_cast<MemItemRef*>(r.get()); }

std::vector<std::string> namesOf(const host::Ptr<host::ReferenceList>& list) {
  std::vector<std::string> out;
  for (auto& r : static_cast<MemReferenceList*>(list.get())->refs) {
    EXPECT_EQ(refOf(r).kind, host::kVariable) << refOf(r).name;
    out.push_back(refOf(r).name);
  }
  return out;
}

class Containers : public ::testing::Test {
 protected:
  void SetUp() override {
    s.init();
    s.computeArraysAndCollections();
  }

  std::shared_ptr<MemArrayItem> array(const std::string& name) { return s.host().findAs<MemArrayItem>(name, host::kArray); }
  std::vector<MemArrayElement*> elements(const std::string& name) {
    std::vector<MemArrayElement*> out;
    for (auto& e : static_cast<MemElementList*>(array(name)->elements.get())->elements)
      out.push_back(static_cast<MemArrayElement*>(e.get()));
    return out;
  }
  std::vector<MemCollectionMember*> members(const std::string& name) {
    std::vector<MemCollectionMember*> out;
    auto c = s.host().findAs<MemCollectionItem>(name, host::kCollection);
    for (auto& m : static_cast<MemMemberList*>(c->members.get())->members)
      out.push_back(static_cast<MemCollectionMember*>(m.get()));
    return out;
  }
  std::shared_ptr<MemRefreshRelation> refresh(const std::string& name) {
    auto r = s.host().findAs<MemRefreshRelation>(name, host::kRefreshRelation);
    host::Ptr<host::RefreshRelation> obj = r;
    s.model().ComputeRefreshSpecifier(s.host().kernel(), s.host().componentModel(), name, obj);
    return r;
  }
  std::shared_ptr<MemUnitRelation> units(const std::string& name) {
    auto r = s.host().findAs<MemUnitRelation>(name, host::kUnitRelation);
    host::Ptr<host::UnitRelation> obj = r;
    s.model().ComputeUnitSpecifier(s.host().kernel(), s.host().componentModel(), name, obj);
    return r;
  }

  host::memory::Session s;
};

// ---- arrays ----

// Elements as "index:item", in list order.
struct ArrayCase {
  const char* name;
  const char* elements;
};
const ArrayCase kArrays[] = {
    {"variable_array_main",
     "0:manu_meas_value_pv 1:manu_meas_value_temperature 2:manu_op_meas_value 3:manu_sensor_type "
     "4:manu_meas_value_unit 5:manu_control_stop 6:manu_control_stop_switch_off_delay "
     "7:manu_control_stop_switch_on_delay 8:manu_digital_input 9:manu_damping_measure_value 16:manu_mode "
     "17:manu_ph_compensation 18:manu_ph_compensation_manual 24:manu_temperature_process_entry "
     "25:manu_temperature_offset 32:manu_output_select_output 33:manu_output_select_meas_value "
     "34:manu_output_select_type 48:manu_relay_select_relay 49:manu_relay_function 50:manu_relay_enabled "
     "80:manu_current_control_stop 81:manu_current_switch_off_delay 82:manu_current_switch_on_delay "
     "83:manu_current_switch_off_value 84:manu_current_switch_off_direction 85:manu_current_PID_influence "
     "86:manu_current_k_influence 112:manu_check_select 113:manu_check_threshold_enabled "
     "114:manu_check_error_delay 117:manu_check_monitoring_enabled 118:manu_check_low_alarm_time_max "
     "119:manu_check_high_alarm_time_max 128:phys_actual_error_code 129:manu_alarm_contact_type "
     "130:manu_alarm_delay_unit 131:manu_alarm_delay 132:manu_alarm_error_code_select "
     "133:manu_alarm_error_state 134:manu_alarm_contact_enabled 135:manu_alarm_current_enabled "
     "136:manu_alarm_cleaning_trigger 137:manu_alarm_enable_code 144:manu_hold_configuration "
     "145:manu_hold_time 146:manu_s_version_enabled 147:manu_cleaning_function_enabled "
     "148:manu_reset_device 160:phys_tag_desc 161:phys_device_bus_address 162:manu_SW_version "
     "163:manu_Serial_No 166:manu_current_input_enabled 167:manu_pH_enabled 168:manu_contact_number "
     "169:manu_relay_number"},
    {"unit_array_main",
     "0:meas_value_units_pv 1:unit_deg 2:op_meas_value_units 3:unit_none 4:unit_none 5:unit_none "
     "6:unit_sec 7:unit_sec 8:unit_none 9:unit_none 16:unit_none 17:unit_none 18:unit_pH 24:unit_deg "
     "25:unit_deg 32:unit_none 33:unit_none 34:unit_none 48:unit_none 49:unit_none 50:unit_none "
     "80:unit_none 81:unit_sec 82:unit_sec 83:unit_percent 84:unit_none 85:unit_none 86:unit_percent "
     "112:unit_none 113:unit_none 114:unit_manu_alarm_delay 117:unit_none 118:unit_min 119:unit_min "
     "128:unit_none 129:unit_none 130:unit_none 131:unit_manu_alarm_delay 132:unit_none 133:unit_none "
     "134:unit_none 135:unit_none 136:unit_none 137:unit_none 144:unit_none 145:unit_sec 146:unit_none "
     "147:unit_none 148:unit_none 160:unit_none 161:unit_none 162:unit_none 163:unit_none 166:unit_none "
     "167:unit_none 168:unit_none 169:unit_none"},
    {"variable_array_pv",
     "36:manu_output_lin_low_meas_pv 37:manu_output_lin_high_meas_pv 38:manu_output_tab_val_meas_pv "
     "64:manu_relay_pv_switch_on 65:manu_relay_pv_switch_off 68:manu_relay_pv_alarm_threshold "
     "115:manu_check_threshold_low_pv 116:manu_check_threshold_high_pv 120:manu_check_limit_value_pv"},
    {"variable_array_pv_1",
     "64:manu_relay_PID_nominal_value_pv"},
    {"variable_array_tv",
     "2:manu_op_meas_value 36:manu_output_lin_low_meas_tv 37:manu_output_lin_high_meas_tv "
     "38:manu_output_tab_val_meas_tv 64:manu_relay_tv_switch_on 65:manu_relay_tv_switch_off "
     "68:manu_relay_tv_alarm_threshold 115:manu_check_threshold_low_tv 116:manu_check_threshold_high_tv "
     "120:manu_check_limit_value_tv"},
    {"variable_array_tv_1",
     "64:manu_relay_PID_nominal_value_tv"},
    {"variable_array_2_lin",
     "35:manu_output_lin_current_range 36:manu_output_lin_low_temp 37:manu_output_lin_high_temp"},
    {"unit_array_2_lin",
     "35:unit_none 36:unit_deg 37:unit_deg"},
    {"variable_array_2_sim",
     "35:manu_output_sim_value"},
    {"unit_array_2_sim",
     "35:unit_mA"},
    {"variable_array_2_tab",
     "35:manu_output_tab_option 36:manu_output_tab_pair_count 37:manu_output_tab_pair_select "
     "38:manu_output_tab_val_temp 39:manu_output_tab_val_current 40:manu_output_tab_status"},
    {"unit_array_2_tab",
     "35:unit_none 36:unit_none 37:unit_none 38:unit_deg 39:unit_mA 40:unit_none"},
    {"variable_array_4_pvtemp",
     "64:manu_relay_temp_switch_on 65:manu_relay_temp_switch_off 66:manu_relay_switch_on_delay "
     "67:manu_relay_switch_off_delay 68:manu_relay_temp_alarm_threshold 69:manu_relay_min_max"},
    {"unit_array_4_pvtemp",
     "64:unit_deg 65:unit_deg 66:unit_sec 67:unit_sec 68:unit_deg 69:unit_none"},
    {"variable_array_4_PID",
     "65:manu_relay_PID_Kp 66:manu_relay_PID_Tn 67:manu_relay_PID_Tv 68:manu_relay_PID_charac "
     "69:manu_relay_PID_mode 70:manu_relay_PID_pulse_period 71:manu_relay_PID_pulse_freq "
     "72:manu_relay_PID_switch_on_min 73:manu_relay_PID_basic_load"},
    {"unit_array_4_PID",
     "65:unit_none 66:unit_min 67:unit_min 68:unit_none 69:unit_none 70:unit_sec 71:unit_none 72:unit_sec "
     "73:unit_percent"},
    {"variable_array_4_timer",
     "64:manu_relay_timer_clean_time 65:manu_relay_timer_pause_time 66:manu_relay_timer_pause_time_min"},
    {"unit_array_4_timer",
     "64:unit_sec 65:unit_min 66:unit_min"},
    {"variable_array_4_clean",
     "64:manu_relay_clean_start_pulse 65:manu_relay_clean_start_time 66:manu_relay_clean_time "
     "67:manu_relay_clean_after_time 68:manu_relay_clean_cycles 69:manu_relay_clean_time_pause "
     "70:manu_relay_clean_time_pause_min 71:manu_relay_clean_economy"},
    {"unit_array_4_clean",
     "64:unit_none 65:unit_sec 66:unit_sec 67:unit_sec 68:unit_none 69:unit_min 70:unit_min 71:unit_none"},
    {"variable_array_4_3Pstep",
     "64:manu_relay_3Pstep_nominal_value 65:manu_relay_3Pstep_Kp 66:manu_relay_3Pstep_Tn "
     "67:manu_relay_3Pstep_switch_on_min 68:manu_relay_3Pstep_motor_time 69:manu_relay_3Pstep_neutral_zone"},
    {"unit_array_4_3Pstep",
     "64:meas_value_units_pv 65:unit_none 66:unit_min 67:unit_sec 68:unit_sec 69:unit_percent"},
    {"loop_warning_variables",
     "0:meas_upper_range_value 1:meas_lower_range_value 2:meas_damping_value 3:manu_output_select_type "
     "4:manu_output_lin_current_range 5:manu_output_lin_low_meas_pv 6:manu_output_lin_low_meas_tv "
     "7:manu_output_lin_low_temp 8:manu_output_lin_high_meas_pv 9:manu_output_lin_high_meas_tv "
     "10:manu_output_lin_high_temp 11:manu_output_sim_value"},
};

TEST_F(Containers, ParameterAndLoopWarningArraysHoldTheirElementsInAscendingIndex) {
  for (const auto& c : kArrays) {
    std::string got;
    for (auto* e : elements(c.name)) {
      if (!got.empty()) got += ' ';
      got += std::to_string(e->index) + ":" + refOf(e->reference).name;
      EXPECT_EQ(refOf(e->reference).kind, host::kVariable) << c.name << " " << e->index;
      EXPECT_EQ(e->description, "") << c.name << " " << e->index;
      EXPECT_EQ(e->help, "") << c.name << " " << e->index;
    }
    EXPECT_EQ(got, c.elements) << c.name;
    EXPECT_FALSE(array(c.name)->help) << c.name;
  }
  EXPECT_EQ(std::size(kArrays), 23u);  // every array but dynamic_variables
}

TEST_F(Containers, EveryUnitArrayHasTheIndicesOfItsVariableArray) {
  for (const char* pair : {"main", "2_lin", "2_sim", "2_tab", "4_pvtemp", "4_PID", "4_timer", "4_clean", "4_3Pstep"}) {
    std::vector<int> values, units;
    for (auto* e : elements(std::string("variable_array_") + pair)) values.push_back(e->index);
    for (auto* e : elements(std::string("unit_array_") + pair)) units.push_back(e->index);
    EXPECT_EQ(values, units) << pair;
  }
  for (const char* fixed : {"pv", "pv_1", "tv", "tv_1"})
    EXPECT_FALSE(s.host().findItem(std::string("unit_array_") + fixed, host::kArray)) << fixed;
}

TEST_F(Containers, LookUpByIndexFindsOnlyListedElements) {
  kit::Request rq(s.host(), s.host().kernel(), s.host().componentModel());
  const std::set<int> listed = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   16,  17,  18,  24,  25,
                                32,  33,  34,  48,  49,  50,  80,  81,  82,  83,  84,  85,  86,  112, 113,
                                114, 117, 118, 119, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 144,
                                145, 146, 147, 148, 160, 161, 162, 163, 166, 167, 168, 169};
  auto view = containers::arrayView(rq, "variable_array_main");
  for (int i = -1; i <= 256; ++i)
    EXPECT_EQ(static_cast<bool>(containers::element(rq, view, i)), listed.count(i) == 1) << i;

  struct Case {
    const char* array;
    int index;
    const char* item;  // nullptr: nothing
  } cases[] = {
      {"dynamic_variables", 0, nullptr},           {"dynamic_variables", 1, "meas_var_pv"},
      {"dynamic_variables", 2, "meas_var_sv"},     {"dynamic_variables", 3, nullptr},
      {"loop_warning_variables", 0, "meas_upper_range_value"},
      {"loop_warning_variables", 12, nullptr},    {"variable_array_4_PID", 64, nullptr},
      {"unit_array_4_3Pstep", 64, "meas_value_units_pv"},
  };
  for (const auto& c : cases) {
    auto item = containers::element(rq, containers::arrayView(rq, c.array), c.index);
    EXPECT_EQ(item ? refOf(item->Ref()).name : std::string("-"), c.item ? c.item : "-") << c.array << " " << c.index;
  }
}

TEST(ElementIndex, OnlyWholeNumbersInTheLongRangeSelectAnIndex) {
  struct Case {
    host::Value value;
    std::optional<std::int32_t> index;
  } cases[] = {
      {host::Value(), 0},  // Empty counts as 0
      {host::Value(std::int16_t{64}), 64},
      {host::Value(std::int32_t{169}), 169},
      {host::Value(std::int64_t{65}), 65},
      {host::Value(64.0), 64},
      {host::Value(false), 0},
      {host::Value(true), -1},
      {host::Value(std::int64_t{2147483647}), 2147483647},
      {host::Value(std::int64_t{-2147483647 - 1}), -2147483647 - 1},
      {host::Value(host::Null{}), std::nullopt},
      {host::Value("64"), std::nullopt},
      {host::Value(64.5), std::nullopt},
      {host::Value(std::nan("")), std::nullopt},
      {host::Value(std::int64_t{4294967296} + 64), std::nullopt},  // not 64 by wrap-around
      {host::Value(std::int64_t{2147483648}), std::nullopt},
      {host::Value(1e300), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(containers::elementIndex(c.value), c.index) << c.value.toString();
}

TEST_F(Containers, DynamicVariablesHoldTheTwoCollections) {
  auto a = array("dynamic_variables");
  ASSERT_TRUE(a->help);
  EXPECT_TRUE(a->help->starts_with(
      "Dynamic Variable- Digital measurement that changes with respect to time without user intervention.|fr|"));
  auto e = elements("dynamic_variables");
  ASSERT_EQ(e.size(), 2u);
  struct Case {
    int index;
    const char* collection;
    const char* description;
    const char* help;
  } cases[] = {
      {1, "meas_var_pv", "PV|fr|VP|de|PV|kt|.b.PV.e.",
       "Primary Variable- Digital representation that tracks the Analog Output(if it exists) Number 1, under normal "
       "operating modes."},
      {2, "meas_var_sv", "SV|fr|SV|de|SV|kt|.b.SV.e.",
       "Secondary Variable- Digital representation that tracks the Analog Output(if it exists) Number 2, under "
       "normal operating modes."},
  };
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(e[i]->index, cases[i].index);
    EXPECT_EQ(refOf(e[i]->reference).name, cases[i].collection);
    EXPECT_EQ(refOf(e[i]->reference).kind, host::kCollection);
    EXPECT_EQ(e[i]->description, cases[i].description);
    EXPECT_EQ(e[i]->help.substr(0, e[i]->help.find('|')), cases[i].help);
  }
}

// ---- collections ----

TEST_F(Containers, CollectionMembersInOrder) {
  // Member, variable, description, default text of the help and the tags of
  // its translations.
  struct Member {
    const char* name;
    const char* variable;
    const char* description;
    const char* help;
    const char* tags;
  };
  const Member pv[] = {
      {"DIGITAL_UNITS", "meas_value_units_pv", "Unit|fr|Unité phys|de|Phys.Einheit|kt|tanni",
       "Field Device Variable Unit- Engineering unit to be displayed with the Digital Value representation, Minimum "
       "Span, Upper Range Value, Lower Range Value, Lower Sensor Limit, and Upper Sensor Limit.", "fr de kt"},
      {"DIGITAL_VALUE", "manu_meas_value_pv", "",
       "Field Device Variable Value- Digital value that changes magnitude with respect to time with no user "
       "intervention.", "fr de kt"},
      {"ANALOG_VALUE", "meas_analog_value", "AO|fr|AO|de|Analogausgang|kt|.b.AO.e.",
       "Analog Output- Measurable physical output which changes with respect to time, without user intervention.",
       "fr de kt"},
      {"PERCENT_RANGE", "meas_percent_range", "% rnge|fr|% éch|de|% Meßspanne|kt|% rennzi",
       "Percent of Range- Variable that tracks the Digital Value representation with respect to the range defined by "
       "the Lower Range Value and Upper Range Value, for normal operating modes. The units of this variable are "
       "always in percent.", "fr de kt"},
      {"SENSOR_UNITS", "meas_sensor_units", "Snsr unit|fr|Unité capt|de|Sensoreinheit|kt|sennsa-rimiltuto",
       "Sensor Limit Units and Minimum Span Units- Engineering unit to be displayed with the Upper Sensor Limit, "
       "Lower Sensor Limit, and Minimum Span.", "fr de kt"},
      {"UPPER_SENSOR_LIMIT", "meas_upper_sensor_limit", "USL|fr|MaxG|de|Ob.Meßb.grenze|kt|.b.USL.e.",
       "Upper Sensor Limit Value- Defines the maximum usable value for the Upper Range Value.", "fr de kt"},
      {"LOWER_SENSOR_LIMIT", "meas_lower_sensor_limit", "LSL|fr|MinG|de|Unt.Meßb.grenze|kt|.b.LSL.e.",
       "Lower Sensor Limit Value- Defines the minimum usable value for the Lower Range Value.", "fr de kt"},
      {"MINIMUM_SPAN", "meas_minimum_span", "Min span|fr|EMR mini|de|Min.Meßspanne|kt|saisyou supann",
       "Minimum Span Value- Defines the smallest allowable difference between the Upper Range Value and the Lower "
       "Range Value.", "fr de kt"},
      {"SENSOR_SERIAL_NUMBER", "meas_sensor_serial_number",
       "Snsr s/n|fr|N° série capt|de|Sensor Seriennr.|kt|sennsa- .b.S/N.e.",
       "Sensor Serial Number- Uniquely identifies the sensor from which the Digital Value representation or Field "
       "Device variable is primarily derived.", "fr de"},
      {"ALARM_CODE", "meas_alarm_select", "AO Alrm typ|fr|Type al SA|de|An.ausg.Alarmtyp|kt|.b.AO .e.ara-mutaipu",
       "Analog Output Alarm Type- Defines how the Analog Output will respond when the Field Device detects that the "
       "Analog Output may not be tracking the associated Field Device Variable. NOTE- The Digital Value "
       "representation may not be determinate.", "fr de kt"},
      {"TRANSFER_FUNCTION", "meas_transfer_function", "Xfer fnctn|fr|Fonct tr|de|Uebertr.funkt.|kt|dennsou taipu",
       "Transfer Function- Defines the transformation function that will be applied from the Field Device Variable "
       "to the Analog Output, and Percent Range. The Transfer Function does not affect the Digital Value "
       "representation.", "fr de kt"},
      {"RANGE_UNITS", "meas_value_units_pv", "Rnge unit|fr|Unité échelle|de|Einheit|kt|rennzi tanni",
       "Range Unit- Engineering unit to be displayed with the Upper Range Value and Lower Range Value.", "fr de kt"},
      {"UPPER_RANGE_VALUE", "meas_upper_range_value", "URV|fr|VHE|de|Meßende|kt|.b.URV.e.",
       "Upper Range Value- Defines the operational endpoint from which the Analog Value, and the 100% point of the "
       "Percent Range are derived. In addition, the Upper Range Value defines an operational endpoint which the "
       "alarms associated with the Analog Value, and the alarms associated with the Digital Value representation "
       "are derived.", "fr de kt"},
      {"LOWER_RANGE_VALUE", "meas_lower_range_value", "LRV|fr|VBE|de|Meßanfang|kt|.b.LRV.e.",
       "Lower Range Value- Defines the operational endpoint from which the Analog Value, and the 0% point of the "
       "Percent Range are derived. In addition, the Lower Range Value defines an operational endpoint which the "
       "alarms associated with the Analog Value, and the alarms associated with the Digital Value representation "
       "are derived.", "fr de kt"},
      {"DAMPING_VALUE", "meas_damping_value", "Damp|fr|Amort|de|Dämpfung|kt|dannpinngu",
       "Damping Value- Damping time constant applied to both the Digital Value representation and Analog Value of "
       "the respective Analog Output. The units of this variable are always in seconds.", "fr de kt"},
  };
  const Member sv[] = {
      {"DIGITAL_UNITS", "meas_value_units_sv", "Unit|fr|Unité phys|de|Phys.Einheit|kt|tanni", pv[0].help, "fr de kt"},
      {"DIGITAL_VALUE", "manu_meas_value_sv", "", pv[1].help, "fr de kt"},
  };
  const Member dtm[] = {{"TAG", "tag", "", "", ""}, {"ADDRESSNr", "polling_address", "", "", ""}};
  struct Case {
    const char* collection;
    std::optional<std::string> label;
    std::span<const Member> members;
  } cases[] = {
      {"meas_var_pv", "PV|fr|VP|de|PV|kt|.b.PV.e.", pv},
      {"meas_var_sv", "SV|fr|SV|de|SV|kt|.b.SV.e.", sv},
      {"DTMData", std::nullopt, dtm},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.host().findAs<MemCollectionItem>(c.collection, host::kCollection)->label, c.label) << c.collection;
    auto got = members(c.collection);
    ASSERT_EQ(got.size(), c.members.size()) << c.collection;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const auto& want = c.members[i];
      SCOPED_TRACE(std::string(c.collection) + "." + want.name);
      EXPECT_EQ(got[i]->name, want.name);
      EXPECT_EQ(refOf(got[i]->reference).name, want.variable);
      EXPECT_EQ(refOf(got[i]->reference).kind, host::kVariable);
      EXPECT_EQ(got[i]->description, want.description);
      // Help: the default text, then "|tag|translation" per language.
      const auto segments = [&] {
        std::vector<std::string> parts;
        std::string h = got[i]->help;
        for (std::size_t at; (at = h.find('|')) != std::string::npos; h.erase(0, at + 1)) parts.push_back(h.substr(0, at));
        parts.push_back(h);
        return parts;
      }();
      EXPECT_EQ(segments[0], want.help);
      std::string tags;
      for (std::size_t k = 1; k < segments.size(); k += 2) tags += (tags.empty() ? "" : " ") + segments[k];
      EXPECT_EQ(tags, want.tags);
      EXPECT_EQ(segments.size() % 2, 1u);
    }
  }
}

TEST_F(Containers, ComputingAgainInstallsOneFreshList) {
  auto a = array("variable_array_2_tab");
  auto c = s.host().findAs<MemCollectionItem>("meas_var_pv", host::kCollection);
  auto firstElements = a->elements;
  auto firstMembers = c->members;
  s.computeArraysAndCollections();
  EXPECT_NE(a->elements, firstElements);
  EXPECT_NE(c->members, firstMembers);
  EXPECT_EQ(elements("variable_array_2_tab").size(), 6u);
  EXPECT_EQ(members("meas_var_pv").size(), 15u);
}

// ---- relations ----

struct RefreshCase {
  const char* name;
  const char* triggers;
  const char* reread;
};
const RefreshCase kRefreshRelations[] = {
    {"refresh_manu_mode", "manu_mode",
     "meas_value_units_pv manu_op_meas_value manu_meas_value_pv manu_output_lin_low_meas_pv "
     "manu_output_lin_high_meas_pv manu_output_tab_val_meas_pv manu_relay_pv_switch_on "
     "manu_relay_pv_switch_off manu_relay_pv_alarm_threshold manu_relay_PID_nominal_value_pv "
     "manu_check_threshold_low_pv manu_check_threshold_high_pv manu_check_limit_value_pv "
     "manu_output_lin_low_meas_tv manu_output_lin_high_meas_tv manu_output_tab_val_meas_tv "
     "manu_relay_tv_switch_on manu_relay_tv_switch_off manu_relay_tv_alarm_threshold "
     "manu_relay_PID_nominal_value_tv manu_check_threshold_low_tv manu_check_threshold_high_tv "
     "manu_check_limit_value_tv manu_relay_select_relay"},
    {"refresh_manu_sensor_type", "manu_sensor_type",
     "manu_check_select manu_relay_select_relay manu_meas_value_pv manu_output_lin_low_meas_pv "
     "manu_output_lin_high_meas_pv manu_output_tab_val_meas_pv manu_relay_pv_switch_on "
     "manu_relay_pv_switch_off manu_relay_pv_alarm_threshold manu_relay_PID_nominal_value_pv "
     "manu_check_threshold_low_pv manu_check_threshold_high_pv manu_check_limit_value_pv"},
    {"refresh_manu_meas_value_unit", "manu_meas_value_unit",
     "manu_check_select manu_relay_select_relay manu_meas_value_pv manu_output_lin_low_meas_pv "
     "manu_output_lin_high_meas_pv manu_output_tab_val_meas_pv manu_relay_pv_switch_on "
     "manu_relay_pv_switch_off manu_relay_pv_alarm_threshold manu_relay_PID_nominal_value_pv "
     "manu_check_threshold_low_pv manu_check_threshold_high_pv manu_check_limit_value_pv "
     "manu_output_select_meas_value manu_output_lin_current_range manu_output_lin_low_meas_pv "
     "manu_output_lin_low_meas_tv manu_output_lin_low_temp manu_output_lin_high_meas_pv "
     "manu_output_lin_high_meas_tv manu_output_lin_high_temp manu_output_sim_value manu_output_tab_option "
     "manu_output_tab_pair_count manu_output_tab_pair_select manu_output_tab_val_meas_pv "
     "manu_output_tab_val_meas_tv manu_output_tab_val_temp manu_output_tab_val_current "
     "manu_output_tab_status"},
    {"refresh_manu_temperature_process_entry", "manu_temperature_process_entry",
     "manu_temperature_offset"},
    {"refresh_manu_temperature_offset", "manu_temperature_offset",
     "manu_temperature_process_entry"},
    {"refresh_manu_output_select_output", "manu_output_select_output",
     "manu_output_select_type manu_output_lin_current_range manu_output_lin_low_meas_pv "
     "manu_output_lin_low_meas_tv manu_output_lin_low_temp manu_output_lin_high_meas_pv "
     "manu_output_lin_high_meas_tv manu_output_lin_high_temp manu_output_sim_value manu_output_tab_option "
     "manu_output_tab_pair_count manu_output_tab_pair_select manu_output_tab_val_meas_pv "
     "manu_output_tab_val_meas_tv manu_output_tab_val_temp manu_output_tab_val_current "
     "manu_output_tab_status"},
    {"refresh_manu_output_select_type", "manu_output_select_type",
     "manu_output_lin_current_range manu_output_lin_low_meas_pv manu_output_lin_low_meas_tv "
     "manu_output_lin_low_temp manu_output_lin_high_meas_pv manu_output_lin_high_meas_tv "
     "manu_output_lin_high_temp manu_output_sim_value manu_output_tab_option manu_output_tab_pair_count "
     "manu_output_tab_pair_select manu_output_tab_val_meas_pv manu_output_tab_val_meas_tv "
     "manu_output_tab_val_temp manu_output_tab_val_current manu_output_tab_status"},
    {"refresh_manu_output_tab_option", "manu_output_tab_option",
     "manu_output_tab_pair_select manu_output_tab_status"},
    {"refresh_manu_output_tab_pair_count", "manu_output_tab_pair_count",
     "manu_output_tab_pair_select manu_output_tab_val_meas_pv manu_output_tab_val_meas_tv "
     "manu_output_tab_val_temp manu_output_tab_val_current manu_output_tab_status"},
    {"refresh_manu_output_tab_pair_select", "manu_output_tab_pair_select",
     "manu_output_tab_option manu_output_tab_val_meas_pv manu_output_tab_val_meas_tv "
     "manu_output_tab_val_temp manu_output_tab_val_current manu_output_tab_status"},
    {"refresh_manu_output_tab_status", "manu_output_tab_val_meas_pv manu_output_tab_val_meas_tv manu_output_tab_val_temp manu_output_tab_val_current",
     "manu_output_tab_status"},
    {"refresh_manu_relay_select_relay", "manu_relay_select_relay",
     "manu_relay_function manu_relay_enabled manu_relay_pv_switch_on manu_relay_tv_switch_on "
     "manu_relay_temp_switch_on manu_relay_pv_switch_off manu_relay_tv_switch_off "
     "manu_relay_temp_switch_off manu_relay_switch_on_delay manu_relay_switch_off_delay "
     "manu_relay_pv_alarm_threshold manu_relay_tv_alarm_threshold manu_relay_temp_alarm_threshold "
     "manu_relay_min_max manu_relay_PID_nominal_value_pv manu_relay_PID_nominal_value_tv manu_relay_PID_Kp"
     " manu_relay_PID_Tn manu_relay_PID_Tv manu_relay_PID_charac manu_relay_PID_mode "
     "manu_relay_PID_pulse_period manu_relay_PID_pulse_freq manu_relay_PID_switch_on_min "
     "manu_relay_PID_basic_load manu_relay_timer_clean_time manu_relay_timer_pause_time "
     "manu_relay_timer_pause_time_min manu_relay_clean_start_pulse manu_relay_clean_start_time "
     "manu_relay_clean_time manu_relay_clean_after_time manu_relay_clean_cycles "
     "manu_relay_clean_time_pause manu_relay_clean_time_pause_min manu_relay_clean_economy "
     "manu_relay_3Pstep_nominal_value manu_relay_3Pstep_Kp manu_relay_3Pstep_Tn "
     "manu_relay_3Pstep_switch_on_min manu_relay_3Pstep_motor_time manu_relay_3Pstep_neutral_zone"},
    {"refresh_manu_relay_function", "manu_relay_function",
     "manu_relay_enabled manu_relay_pv_switch_on manu_relay_tv_switch_on manu_relay_temp_switch_on "
     "manu_relay_pv_switch_off manu_relay_tv_switch_off manu_relay_temp_switch_off "
     "manu_relay_switch_on_delay manu_relay_switch_off_delay manu_relay_pv_alarm_threshold "
     "manu_relay_tv_alarm_threshold manu_relay_temp_alarm_threshold manu_relay_min_max "
     "manu_relay_PID_nominal_value_pv manu_relay_PID_nominal_value_tv manu_relay_PID_Kp manu_relay_PID_Tn "
     "manu_relay_PID_Tv manu_relay_PID_charac manu_relay_PID_mode manu_relay_PID_pulse_period "
     "manu_relay_PID_pulse_freq manu_relay_PID_switch_on_min manu_relay_PID_basic_load "
     "manu_relay_timer_clean_time manu_relay_timer_pause_time manu_relay_timer_pause_time_min "
     "manu_relay_clean_start_pulse manu_relay_clean_start_time manu_relay_clean_time "
     "manu_relay_clean_after_time manu_relay_clean_cycles manu_relay_clean_time_pause "
     "manu_relay_clean_time_pause_min manu_relay_clean_economy manu_relay_3Pstep_nominal_value "
     "manu_relay_3Pstep_Kp manu_relay_3Pstep_Tn manu_relay_3Pstep_switch_on_min "
     "manu_relay_3Pstep_motor_time manu_relay_3Pstep_neutral_zone"},
    {"refresh_manu_relay_pv_switch_on", "manu_relay_pv_switch_on",
     "manu_relay_min_max"},
    {"refresh_manu_relay_pv_switch_off", "manu_relay_pv_switch_off",
     "manu_relay_min_max"},
    {"refresh_manu_relay_tv_switch_on", "manu_relay_tv_switch_on",
     "manu_relay_min_max"},
    {"refresh_manu_relay_tv_switch_off", "manu_relay_tv_switch_off",
     "manu_relay_min_max"},
    {"refresh_manu_relay_temp_switch_on", "manu_relay_temp_switch_on",
     "manu_relay_min_max"},
    {"refresh_manu_relay_temp_switch_off", "manu_relay_temp_switch_off",
     "manu_relay_min_max"},
    {"refresh_manu_check_select", "manu_check_select",
     "manu_check_threshold_enabled manu_check_error_delay manu_check_threshold_low_pv "
     "manu_check_threshold_low_tv manu_check_threshold_high_pv manu_check_threshold_high_tv "
     "manu_check_monitoring_enabled"},
    {"refresh_manu_check_monitoring_enabled", "manu_check_monitoring_enabled",
     "manu_check_low_alarm_time_max manu_check_high_alarm_time_max manu_check_limit_value_pv "
     "manu_check_limit_value_tv"},
    {"refresh_manu_alarm_error_code_select", "manu_alarm_error_code_select",
     "manu_alarm_error_state manu_alarm_contact_enabled manu_alarm_current_enabled "
     "manu_alarm_cleaning_trigger"},
};

TEST_F(Containers, RefreshRelationsListTheirVariablesInOrder) {
  for (const auto& c : kRefreshRelations) {
    auto r = refresh(c.name);
    EXPECT_EQ(namesOf(r->refreshed), words(c.reread)) << c.name;
    EXPECT_EQ(namesOf(r->triggers), words(c.triggers)) << c.name;
  }
  EXPECT_EQ(std::size(kRefreshRelations), 22u);  // every refresh relation but refresh_main
}

struct UnitCase {
  const char* name;
  const char* unit;
  const char* dependents;
};
const UnitCase kUnitRelations[] = {
    {"units_sensor_units", "meas_sensor_units",
     "meas_upper_sensor_limit meas_lower_sensor_limit meas_minimum_span"},
    {"units_meas_value_units_pv", "meas_value_units_pv",
     "manu_meas_value_pv manu_output_lin_low_meas_pv manu_output_lin_high_meas_pv "
     "manu_output_tab_val_meas_pv manu_relay_pv_switch_on manu_relay_pv_switch_off "
     "manu_relay_pv_alarm_threshold manu_relay_PID_nominal_value_pv manu_check_threshold_low_pv "
     "manu_check_threshold_high_pv manu_check_limit_value_pv"},
    {"units_meas_value_units_sv", "meas_value_units_sv",
     "manu_meas_value_sv"},
    {"units_op_meas_value_units", "op_meas_value_units",
     "manu_op_meas_value manu_output_lin_low_meas_tv manu_output_lin_high_meas_tv "
     "manu_output_tab_val_meas_tv manu_relay_tv_switch_on manu_relay_tv_switch_off "
     "manu_relay_tv_alarm_threshold manu_relay_PID_nominal_value_tv manu_check_threshold_low_tv "
     "manu_check_threshold_high_tv manu_check_limit_value_tv"},
    {"units_manu_alarm_delay", "manu_alarm_delay_unit",
     "manu_alarm_delay manu_check_error_delay"},
};

TEST_F(Containers, UnitRelationsNameTheirUnitAndDependents) {
  for (const auto& c : kUnitRelations) {
    auto r = units(c.name);
    ASSERT_TRUE(r->unitVariable) << c.name;
    EXPECT_EQ(refOf(r->unitVariable).name, c.unit);
    EXPECT_EQ(refOf(r->unitVariable).kind, host::kVariable);
    EXPECT_EQ(namesOf(r->dependents), words(c.dependents)) << c.name;
  }
}

TEST_F(Containers, RefreshMainRereadsEveryParameterThenFourRunsAgain) {
  auto main = namesOf(refresh("refresh_main")->refreshed);
  EXPECT_EQ(namesOf(refresh("refresh_main")->triggers),
            words("manu_alarm_enable_code manu_mode manu_sensor_type manu_reset_device"));
  ASSERT_EQ(main.size(), 242u);

  // Run 1: each device parameter once.
  const auto run1 = words(
    "physical_signaling_code device_type xmtr_specific_status_0 xmtr_specific_status_1 "
     "xmtr_specific_status_2 xmtr_specific_status_3 response_preambles burst_command_number "
     "burst_mode_select manu_meas_value_pv manu_meas_value_sv manu_meas_value_temperature "
     "manu_op_meas_value manu_meas_value_unit manu_control_stop manu_control_stop_switch_off_delay "
     "manu_control_stop_switch_on_delay manu_digital_input manu_damping_measure_value manu_ph_compensation"
     " manu_ph_compensation_manual manu_temperature_process_entry manu_temperature_offset "
     "manu_output_select_output manu_output_select_meas_value manu_output_select_type "
     "manu_output_lin_current_range manu_output_lin_low_meas_pv manu_output_lin_low_meas_tv "
     "manu_output_lin_low_temp manu_output_lin_high_meas_pv manu_output_lin_high_meas_tv "
     "manu_output_lin_high_temp manu_output_sim_value manu_output_tab_option manu_output_tab_pair_count "
     "manu_output_tab_pair_select manu_output_tab_val_meas_pv manu_output_tab_val_meas_tv "
     "manu_output_tab_val_temp manu_output_tab_val_current manu_output_tab_status manu_relay_select_relay "
     "manu_relay_function manu_relay_enabled manu_relay_pv_switch_on manu_relay_tv_switch_on "
     "manu_relay_temp_switch_on manu_relay_pv_switch_off manu_relay_tv_switch_off "
     "manu_relay_temp_switch_off manu_relay_switch_on_delay manu_relay_switch_off_delay "
     "manu_relay_pv_alarm_threshold manu_relay_tv_alarm_threshold manu_relay_temp_alarm_threshold "
     "manu_relay_min_max manu_relay_PID_nominal_value_pv manu_relay_PID_nominal_value_tv manu_relay_PID_Kp"
     " manu_relay_PID_Tn manu_relay_PID_Tv manu_relay_PID_charac manu_relay_PID_mode "
     "manu_relay_PID_pulse_period manu_relay_PID_pulse_freq manu_relay_PID_switch_on_min "
     "manu_relay_PID_basic_load manu_relay_timer_clean_time manu_relay_timer_pause_time "
     "manu_relay_timer_pause_time_min manu_relay_clean_start_pulse manu_relay_clean_start_time "
     "manu_relay_clean_time manu_relay_clean_after_time manu_relay_clean_cycles "
     "manu_relay_clean_time_pause manu_relay_clean_time_pause_min manu_relay_clean_economy "
     "manu_relay_3Pstep_nominal_value manu_relay_3Pstep_Kp manu_relay_3Pstep_Tn "
     "manu_relay_3Pstep_switch_on_min manu_relay_3Pstep_motor_time manu_relay_3Pstep_neutral_zone "
     "manu_current_control_stop manu_current_switch_off_delay manu_current_switch_on_delay "
     "manu_current_switch_off_value manu_current_switch_off_direction manu_current_PID_influence "
     "manu_current_k_influence manu_check_select manu_check_threshold_enabled manu_check_error_delay "
     "manu_check_threshold_low_pv manu_check_threshold_low_tv manu_check_threshold_high_pv "
     "manu_check_threshold_high_tv manu_check_monitoring_enabled manu_check_low_alarm_time_max "
     "manu_check_high_alarm_time_max manu_check_limit_value_pv manu_check_limit_value_tv "
     "phys_actual_error_code manu_alarm_contact_type manu_alarm_delay_unit manu_alarm_delay "
     "manu_alarm_error_code_select manu_alarm_error_state manu_alarm_contact_enabled "
     "manu_alarm_current_enabled manu_alarm_cleaning_trigger manu_hold_configuration manu_hold_time "
     "manu_s_version_enabled manu_cleaning_function_enabled phys_tag_desc phys_device_bus_address "
     "manu_SW_version manu_Serial_No manu_current_input_enabled manu_pH_enabled manu_contact_number "
     "manu_relay_number variable_array_main_index variable_array_index_pv variable_array_index_pv_1 "
     "unit_manu_meas_value_unit variable_array_index_tv variable_array_index_tv_1 unit_op_meas_value_units"
     " variable_array_index_2_lin variable_array_index_2_sim variable_array_index_2_tab "
     "variable_array_index_4_pvtemp variable_array_index_4_PID variable_array_index_4_timer "
     "variable_array_index_4_clean variable_array_index_4_3Pstep unit_manu_alarm_delay unit_none unit_deg "
     "unit_mA unit_sec unit_min unit_percent unit_mgl unit_pH op_meas_value_units meas_value_units_pv "
     "meas_value_units_sv meas_analog_value meas_percent_range meas_sensor_units meas_upper_sensor_limit "
     "meas_lower_sensor_limit meas_minimum_span meas_sensor_serial_number meas_alarm_select "
     "meas_transfer_function meas_upper_range_value meas_lower_range_value meas_damping_value");
  EXPECT_EQ(std::vector<std::string>(main.begin(), main.begin() + 164), run1);
  // Runs 2 to 5 repeat the lists of other relations.
  std::vector<std::string> again = namesOf(units("units_meas_value_units_pv")->dependents);
  auto tv = namesOf(units("units_op_meas_value_units")->dependents);
  again.insert(again.end(), tv.begin() + 1, tv.end());  // without manu_op_meas_value
  for (const char* r : {"refresh_manu_output_select_type", "refresh_manu_relay_function"}) {
    auto more = namesOf(refresh(r)->refreshed);
    again.insert(again.end(), more.begin(), more.end());
  }
  EXPECT_EQ(std::vector<std::string>(main.begin() + 164, main.end()), again);

  // 164 variables, 78 repeats; manu_meas_value_pv at positions 10 and 165.
  const std::set<std::string> distinct(main.begin(), main.end());
  EXPECT_EQ(distinct.size(), 164u);
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < main.size(); ++i)
    if (main[i] == "manu_meas_value_pv") at.push_back(i + 1);
  EXPECT_EQ(at, (std::vector<std::size_t>{10, 165}));

  // The variables it leaves out, with the list, make up all 213.
  const auto left = words(
    "unique_device_type_code rosemount_model_code rosemount_analytical_model_code kayray_model_code "
      "micro_motion_model_code units_code transfer_function_code material_code alarm_selection_code "
      "write_protect_code company_identification_code burst_mode_control_code physical_signaling_codes "
      "flag_assignment operating_mode_code analog_output_numbers_code response_code comm_status "
      "device_status manufacturer_id request_preambles universal_revision transmitter_revision "
      "software_revision hardware_revision device_flags device_id polling_address tag message descriptor "
      "date write_protect private_label_distributor final_assembly_number manu_sensor_type manu_mode "
      "manu_alarm_enable_code manu_reset_device __DDC__PatchRev __DDC__FDTLogingLocation "
      "__DDC__DynAvailTime __DDC__StaticAvailTime __DDC__RefreshOnConnect __DDC__InterfaceVersion "
      "__DDC__INVOKEFUNCTIONID RESETING_LOCAL parDisplayHidden __DDC__DTM_is_online");
  std::set<std::string> all(distinct);
  for (const auto& n : left) EXPECT_TRUE(all.insert(n).second) << n;
  EXPECT_EQ(all, std::set<std::string>(variables::kVariableNames.begin(), variables::kVariableNames.end()));
}

TEST_F(Containers, ComputingARelationAgainHoldsEachListOnce) {
  auto r = refresh("refresh_manu_meas_value_unit");
  auto first = r->refreshed;
  refresh("refresh_manu_meas_value_unit");
  EXPECT_NE(r->refreshed, first);
  const auto names = namesOf(r->refreshed);
  EXPECT_EQ(names.size(), 30u);
  // Entries are installed as given, repeats included.
  for (const char* twice : {"manu_output_lin_low_meas_pv", "manu_output_lin_high_meas_pv", "manu_output_tab_val_meas_pv"})
    EXPECT_EQ(std::count(names.begin(), names.end(), twice), 2) << twice;
  EXPECT_EQ(namesOf(r->triggers).size(), 1u);

  auto u = units("units_manu_alarm_delay");
  units("units_manu_alarm_delay");
  EXPECT_EQ(namesOf(u->dependents), words("manu_alarm_delay manu_check_error_delay"));
}

}  // namespace
}  // namespace qxr
