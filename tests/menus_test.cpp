// The menus: labels and entries of every menu, the conditional function
// groups, and the entries reached through dynamic_variables and DTMData.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host/memory/session.h"
#include "menus/menus.h"

namespace qxr {
namespace {

using host::Ptr;
using host::memory::MemMenuEntry;
using host::memory::MemMenuEntryList;
using host::memory::MemMenuItem;
using host::memory::Session;

struct Member {
  const char* member;
  const char* item;
  std::int32_t kind;
};

// The dynamic variables and DTMData as the host holds them once computed:
// element 1 and 2 of dynamic_variables hold the two measurement collections.
constexpr Member kPvMembers[] = {
    {"DIGITAL_VALUE", "manu_meas_value_pv", host::kVariable},
    {"ANALOG_VALUE", "meas_analog_value", host::kVariable},
    {"PERCENT_RANGE", "meas_percent_range", host::kVariable},
    {"UPPER_RANGE_VALUE", "meas_upper_range_value", host::kVariable},
    {"LOWER_RANGE_VALUE", "meas_lower_range_value", host::kVariable},
};
constexpr Member kSvMembers[] = {
    {"DIGITAL_VALUE", "manu_meas_value_sv", host::kVariable},
};
constexpr Member kDtmMembers[] = {
    {"TAG", "tag", host::kVariable},
    {"ADDRESSNr", "polling_address", host::kVariable},
};

class MenuFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    s.init();
    setMembers("meas_var_pv", kPvMembers);
    setMembers("meas_var_sv", kSvMembers);
    setMembers("DTMData", kDtmMembers);
    setElements({{1, "meas_var_pv"}, {2, "meas_var_sv"}});
    operands(1, 1, 2);
  }

  void operands(host::Value currentInput, host::Value sVersion, host::Value relays) {
    s.host().setValue("manu_current_input_enabled", currentInput);
    s.host().setValue("manu_s_version_enabled", sVersion);
    s.host().setValue("manu_relay_number", relays);
  }

  template <std::size_t N>
  void setMembers(const char* collection, const Member (&members)[N]) {
    std::vector<Member> v(members, members + N);
    setMembers(collection, v);
  }
  void setMembers(const char* collection, const std::vector<Member>& members) {
    auto& h = s.host();
    auto c = h.findAs<host::memory::MemCollectionItem>(collection, host::kCollection);
    auto list = h.NewMemberList();
    c->SetMembers(list);
    for (const Member& m : members) {
      auto member = h.NewCollectionMember();
      member->SetName(m.member);
      auto ref = h.NewItemRef();
      ref->Init(m.item, m.kind);
      member->SetReference(ref);
      list->Add(member);
    }
  }
  void setElements(const std::vector<std::pair<int, const char*>>& elements) {
    auto& h = s.host();
    auto a = h.findAs<host::memory::MemArrayItem>("dynamic_variables", host::kArray);
    auto list = h.NewElementList();
    a->SetElements(list);
    for (const auto& [index, collection] : elements) {
      auto e = h.NewArrayElement();
      e->SetIndex(index);
      auto ref = h.NewItemRef();
      ref->Init(collection, host::kCollection);
      e->SetReference(ref);
      list->Add(e, 0, 0);
    }
  }

  std::shared_ptr<MemMenuItem> compute(const std::string& name) {
    auto m = s.host().findAs<MemMenuItem>(name, host::kMenu);
    Ptr<host::MenuItem> obj = m;
    auto back = s.model().ComputeMenuAttrs(s.host().kernel(), s.host().componentModel(), name, obj);
    EXPECT_EQ(back, obj);
    return m;
  }

  // One entry as "name", "menu:name", "method:name", with " [D]", " [R]" or
  // " [DR]" for the qualifiers; "-" for an entry without item.
  static std::string describe(const Ptr<host::MenuEntry>& e) {
    auto* me = static_cast<MemMenuEntry*>(e.get());
    std::string out;
    if (!me->item) {
      out = "-";
    } else {
      auto* r = static_cast<host::memory::MemItemRef*>(me->item.get());
      if (r->kind == host::kMenu) out = "menu:";
      else if (r->kind == host::kMethod) out = "method:";
      else if (r->kind != host::kVariable) out = "kind" + std::to_string(r->kind) + ":";
      out += r->name;
    }
    if (me->displayValue || me->readOnly)
      out += std::string(" [") + (me->displayValue ? "D" : "") + (me->readOnly ? "R" : "") + "]";
    return out;
  }
  std::vector<std::string> entries(const std::string& name) {
    auto m = compute(name);
    std::vector<std::string> out;
    if (!m->entries) return out;
    for (auto& e : static_cast<MemMenuEntryList*>(m->entries.get())->entries) out.push_back(describe(e));
    return out;
  }
  std::vector<std::string> diagnostics() { return s.host().diagnostics()->texts; }

  Session s;
};

struct MenuCase {
  const char* name;
  std::optional<std::string> label;
  std::vector<std::string> entries;
};

const std::vector<MenuCase>& menuCases() {
  static const std::vector<MenuCase> cases = {
      {"root_menu",
       "Online|fr|Exploitation|de|Online|kt|onnrainn",
       {"menu:matrix_menu", "menu:device_data", "menu:hart_output", "manu_meas_value_pv [D]", "manu_meas_value_sv [D]",
        "meas_analog_value [D]", "method:meth_access_device", "method:meth_protect_device"}},
      {"hart_output",
       "HART output|fr|Sortie HART|de|HART Ausgang|kt|.b.HART .e.syuturyoku",
       {"polling_address [D]", "response_preambles", "burst_mode_select [D]", "burst_command_number [D]"}},
      {"offline_root_menu",
       "Offline",
       {"menu:matrix_menu", "menu:device_data", "menu:hart_output", "manu_meas_value_pv [D]", "manu_meas_value_sv [D]",
        "meas_analog_value [D]"}},
      {"device_data",
       "Device data|de|Geraetedaten",
       {"tag [D]", "descriptor", "message", "date [D]", "device_id [DR]", "final_assembly_number", "write_protect [D]",
        "universal_revision [D]", "transmitter_revision [D]"}},
      {"menu_status_display",
       "Status|fr|Etat|de|Zustand|kt|sute-tasu",
       {"xmtr_specific_status_0 [D]", "xmtr_specific_status_1 [D]", "xmtr_specific_status_2 [D]",
        "xmtr_specific_status_3 [D]"}},
      {"menu_pv_ranges",
       "Limits|de|Grenzwerte",
       {"meas_upper_range_value", "meas_lower_range_value", "meas_percent_range"}},
      {"matrix_menu",
       "Matrix group sel.|de|Matixgruppenwahl",
       {"menu:group_setup1_menu", "menu:group_setup2_menu", "menu:group_cur_input_menu", "menu:group_output_menu",
        "menu:group_alarm_menu", "menu:group_check_menu", "menu:group_contact_menu", "menu:group_service_menu",
        "menu:group_user_info_menu", "method:meth_access_device", "method:meth_protect_device"}},
      {"matrix_menu_offline",
       "Matrix group sel.|de|Matixgruppenwahl",
       {"menu:group_setup1_menu", "menu:group_setup2_menu", "menu:group_cur_input_menu", "menu:group_output_menu",
        "menu:group_alarm_menu", "menu:group_check_menu", "menu:group_service_menu", "menu:group_user_info_menu"}},
      {"group_setup1_menu",
       "Setup 1|de|Setup 1",
       {"manu_meas_value_pv [D]", "manu_meas_value_temperature [D]", "manu_op_meas_value [D]", "manu_sensor_type [R]",
        "menu:menu_manu_sensor_type", "manu_meas_value_unit", "manu_control_stop", "manu_control_stop_switch_off_delay",
        "manu_control_stop_switch_on_delay", "manu_digital_input", "manu_damping_measure_value"}},
      {"menu_manu_sensor_type",
       "Set type of sensor|de|Sensortyp einstellen",
       {"method:meth_manu_sensor_type_VRA", "method:meth_manu_sensor_type_VRB", "method:meth_manu_sensor_type_VRC",
        "method:meth_manu_sensor_type_VRD", "method:meth_manu_sensor_type_VRF", "method:meth_manu_sensor_type_VRG"}},
      {"group_setup2_menu",
       "Setup 2|de|Setup 2",
       {"manu_mode [R]", "method:meth_manu_mode", "manu_ph_compensation", "manu_ph_compensation_manual",
        "manu_temperature_process_entry [D]", "manu_temperature_offset [D]"}},
      {"group_output_menu",
       "Analog output|de|Stromausgang",
       {"manu_output_select_output [D]", "manu_output_select_meas_value", "manu_output_select_type [D]",
        "manu_output_lin_current_range", "manu_output_lin_low_meas_pv", "manu_output_lin_low_meas_tv",
        "manu_output_lin_low_temp", "manu_output_lin_high_meas_pv", "manu_output_lin_high_meas_tv",
        "manu_output_lin_high_temp", "manu_output_sim_value", "manu_output_tab_option [D]",
        "manu_output_tab_pair_count [D]", "manu_output_tab_pair_select [D]", "manu_output_tab_val_meas_pv",
        "manu_output_tab_val_meas_tv", "manu_output_tab_val_temp", "manu_output_tab_val_current",
        "manu_output_tab_status [D]"}},
      {"group_contact_menu",
       "Contact|de|Kontakt",
       {"manu_relay_select_relay [D]", "manu_relay_function [D]", "manu_relay_enabled [D]", "manu_relay_pv_switch_on",
        "manu_relay_tv_switch_on", "manu_relay_temp_switch_on", "manu_relay_pv_switch_off", "manu_relay_tv_switch_off",
        "manu_relay_temp_switch_off", "manu_relay_switch_on_delay", "manu_relay_switch_off_delay",
        "manu_relay_pv_alarm_threshold", "manu_relay_tv_alarm_threshold", "manu_relay_temp_alarm_threshold",
        "manu_relay_min_max", "manu_relay_PID_nominal_value_pv", "manu_relay_PID_nominal_value_tv", "manu_relay_PID_Kp",
        "manu_relay_PID_Tn", "manu_relay_PID_Tv", "manu_relay_PID_charac", "manu_relay_PID_mode",
        "manu_relay_PID_pulse_period", "manu_relay_PID_pulse_freq", "manu_relay_PID_switch_on_min",
        "manu_relay_PID_basic_load", "manu_relay_timer_clean_time", "manu_relay_timer_pause_time",
        "manu_relay_timer_pause_time_min", "manu_relay_clean_start_pulse", "manu_relay_clean_start_time",
        "manu_relay_clean_time", "manu_relay_clean_after_time", "manu_relay_clean_cycles", "manu_relay_clean_time_pause",
        "manu_relay_clean_time_pause_min", "manu_relay_clean_economy", "manu_relay_3Pstep_nominal_value",
        "manu_relay_3Pstep_Kp", "manu_relay_3Pstep_Tn", "manu_relay_3Pstep_switch_on_min", "manu_relay_3Pstep_motor_time",
        "manu_relay_3Pstep_neutral_zone"}},
      {"group_cur_input_menu",
       "Current input|de|Stromeingang",
       {"manu_current_control_stop", "manu_current_switch_off_delay", "manu_current_switch_on_delay",
        "manu_current_switch_off_value", "manu_current_switch_off_direction", "manu_current_PID_influence",
        "manu_current_k_influence"}},
      {"group_check_menu",
       "Check",
       {"manu_check_select", "manu_check_threshold_enabled", "manu_check_error_delay", "manu_check_threshold_low_pv",
        "manu_check_threshold_low_tv", "manu_check_threshold_high_pv", "manu_check_threshold_high_tv",
        "manu_check_monitoring_enabled", "manu_check_low_alarm_time_max", "manu_check_high_alarm_time_max",
        "manu_check_limit_value_pv", "manu_check_limit_value_tv"}},
      {"group_alarm_menu",
       "Alarm",
       {"phys_actual_error_code [D]", "manu_alarm_contact_type", "manu_alarm_delay_unit [D]", "manu_alarm_delay",
        "manu_alarm_error_code_select [D]", "manu_alarm_error_state [D]", "manu_alarm_contact_enabled [D]",
        "manu_alarm_current_enabled [D]", "manu_alarm_cleaning_trigger [D]"}},
      {"group_service_menu",
       "Service",
       {"manu_hold_configuration", "manu_hold_time", "manu_s_version_enabled [D]", "manu_cleaning_function_enabled [D]",
        "manu_Serial_No [D]", "menu:menu_reset_device"}},
      {"menu_reset_device", "Default values|de|Werkswerte", {"method:meth_sensor_reset", "method:meth_general_reset"}},
      {"group_user_info_menu",
       "User information|de|Benutzerinformation",
       {"phys_tag_desc [D]", "phys_device_bus_address [D]", "manu_SW_version [D]", "manu_Serial_No [D]"}},
      {"hot_key",
       "Hot key|fr|Touche rapide|de|Blitztaste|kt|holtutoki-",
       {"method:meth_access_device", "manu_meas_value_pv [DR]", "manu_meas_value_sv [DR]", "meas_analog_value [DR]",
        "meas_percent_range [DR]", "write_protect [DR]", "manu_alarm_enable_code"}},
      {"upload_variables", "Write variables|de|Variablen", {"manu_alarm_enable_code"}},
      {"UPLOAD_MENU_DTM", "Offline", {"tag", "descriptor", "message", "date"}},
      {"__DDC__connection_menu",
       "Communication|de|Kommunikation",
       {"tag", "polling_address [R]", "__DDC__DynAvailTime", "__DDC__StaticAvailTime", "__DDC__RefreshOnConnect"}},
      {"menu_Observe", "Observe", {"meas_analog_value", "manu_meas_value_pv", "manu_meas_value_sv"}},
      {"menu_Diagnosis",
       "Diagnosis",
       {"method:__DDC__ResetCCFMethod", "device_status", "xmtr_specific_status_0", "xmtr_specific_status_1",
        "xmtr_specific_status_2", "xmtr_specific_status_3"}},
      {"menu_Header",
       "Header",
       {"device_type", "software_revision", "tag", "manu_meas_value_pv", "meas_analog_value", "phys_actual_error_code",
        "write_protect"}},
      {"menu_Print_Online", std::nullopt, {"menu:matrix_menu", "menu:device_data"}},
      {"menu_Print_Offline", std::nullopt, {"menu:UPLOAD_MENU_DTM"}},
      {"menu_Reset",
       "Reset",
       {"manu_reset_device", "method:meth_sensor_reset", "method:meth_general_reset", "method:master_reset_method"}},
      {"menu_Lock",
       "|en|UN-/LOCKING|de|ENT/VERRIEGELUNG|fr|VER/DEVEROUIL.|it|BLOCCO/SBLOCCO",
       {"method:meth_access_device", "method:meth_protect_device"}},
      {"menu_Simulation", "Simulation", {"manu_output_select_type [D]", "manu_output_sim_value"}},
  };
  return cases;
}

// ---- every menu ----

TEST_F(MenuFixture, EveryMenuHasItsLabelAndEntriesInRegistrationOrder) {
  const auto& cases = menuCases();
  ASSERT_EQ(cases.size(), menus::kCount);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const MenuCase& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(menus::name(i), c.name);
    EXPECT_EQ(entries(c.name), c.entries);
    EXPECT_EQ(s.host().findAs<MemMenuItem>(c.name, host::kMenu)->label, c.label);
  }
  EXPECT_TRUE(diagnostics().empty());
}

TEST_F(MenuFixture, RecomputingReplacesTheEntryList) {
  for (const MenuCase& c : menuCases()) {
    auto first = compute(c.name)->entries;
    EXPECT_EQ(entries(c.name), c.entries) << c.name;
    EXPECT_NE(compute(c.name)->entries, first) << c.name;
  }
}

TEST_F(MenuFixture, UnknownNameLeavesTheMenuUntouched) {
  auto m = s.host().findAs<MemMenuItem>("root_menu", host::kMenu);
  Ptr<host::MenuItem> obj = m;
  for (const char* name : {"Root_menu", "root_menu ", "", "menu_lock", "meth_access_device"}) {
    auto before = s.host().calls();
    EXPECT_EQ(s.model().ComputeMenuAttrs(s.host().kernel(), s.host().componentModel(), name, obj), obj);
    EXPECT_EQ(s.host().calls(), before) << name;
  }
  EXPECT_FALSE(m->label);
  EXPECT_FALSE(m->entries);
}

// ---- the conditional function groups ----

TEST_F(MenuFixture, FunctionGroupsFollowTheOperandsOnEveryCall) {
  const host::Value empty{}, null{host::Null{}};
  struct Case {
    host::Value currentInput, sVersion, relays;
    bool curInput, check, contact;
  } cases[] = {
      {0, 0, 0, false, false, false},
      {1, 1, 4, true, true, true},
      {1, 0, 0, true, false, false},
      {0, 1, 1, false, true, true},
      {2, 2, -1, false, false, true},
      {std::int32_t{1}, 1.0, std::int32_t{2}, true, true, true},
      {empty, empty, empty, false, false, false},
      {null, null, null, false, false, false},
      {"1", "1", "1", false, false, false},
  };
  const std::vector<std::string> online = {"menu:group_setup1_menu", "menu:group_setup2_menu", "menu:group_cur_input_menu",
                                           "menu:group_output_menu", "menu:group_alarm_menu",   "menu:group_check_menu",
                                           "menu:group_contact_menu", "menu:group_service_menu", "menu:group_user_info_menu",
                                           "method:meth_access_device", "method:meth_protect_device"};
  for (const Case& c : cases) {
    operands(c.currentInput, c.sVersion, c.relays);
    SCOPED_TRACE(c.currentInput.toString() + "/" + c.sVersion.toString() + "/" + c.relays.toString());
    std::vector<std::string> expected, expectedOffline;
    for (const std::string& e : online) {
      if (e == "menu:group_cur_input_menu" && !c.curInput) continue;
      if (e == "menu:group_check_menu" && !c.check) continue;
      if (e == "menu:group_contact_menu" && !c.contact) continue;
      expected.push_back(e);
      if (e != "menu:group_contact_menu" && e.rfind("method:", 0) != 0) expectedOffline.push_back(e);
    }
    EXPECT_EQ(entries("matrix_menu"), expected);
    EXPECT_EQ(entries("matrix_menu_offline"), expectedOffline);
  }
}

TEST_F(MenuFixture, NoOperandsGiveTheEightFixedGroups) {
  s.host().clearValues();
  EXPECT_EQ(entries("matrix_menu"),
            (std::vector<std::string>{"menu:group_setup1_menu", "menu:group_setup2_menu", "menu:group_output_menu",
                                      "menu:group_alarm_menu", "menu:group_service_menu", "menu:group_user_info_menu",
                                      "method:meth_access_device", "method:meth_protect_device"}));
}

// ---- references through dynamic_variables ----

constexpr const char* kNothing4110 = "07\\\\73\\\\0203\\\\Tarnelo_QXR500:4110, 56: reference evaluates to Nothing";

TEST_F(MenuFixture, MissingElementIsReportedTwiceAndTheEntryStays) {
  setElements({{1, "meas_var_pv"}});
  EXPECT_EQ(entries("root_menu"),
            (std::vector<std::string>{"menu:matrix_menu", "menu:device_data", "menu:hart_output", "manu_meas_value_pv [D]",
                                      "- [D]", "meas_analog_value [D]", "method:meth_access_device",
                                      "method:meth_protect_device"}));
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{kNothing4110, kNothing4110}));
}

TEST_F(MenuFixture, EveryDynamicEntryReportsAtItsOwnPosition) {
  setElements({});
  struct Case {
    const char* menu;
    std::vector<std::string> positions;
  } cases[] = {
      {"root_menu", {"4109, 56", "4110, 56", "4111, 56"}},
      {"offline_root_menu", {"4137, 40", "4138, 40", "4139, 40"}},
      {"menu_pv_ranges", {"4177, 40", "4178, 40", "4179, 40"}},
      {"hot_key", {"4449, 40", "4450, 40", "4451, 40", "4452, 40"}},
  };
  for (const Case& c : cases) {
    s.host().diagnostics()->texts.clear();
    entries(c.menu);
    std::vector<std::string> expected;
    for (const std::string& p : c.positions)
      for (int twice = 0; twice < 2; ++twice)
        expected.push_back("07\\\\73\\\\0203\\\\Tarnelo_QXR500:" + p + ": reference evaluates to Nothing");
    EXPECT_EQ(diagnostics(), expected) << c.menu;
  }
  auto hot = entries("hot_key");
  EXPECT_EQ(hot[1], "- [DR]");
  EXPECT_EQ(hot[4], "- [DR]");
}

TEST_F(MenuFixture, MissingMemberIsReportedOnce) {
  setMembers("meas_var_pv", std::vector<Member>{{"ANALOG_VALUE", "meas_analog_value", host::kVariable}});
  EXPECT_EQ(entries("menu_pv_ranges"), (std::vector<std::string>{"-", "-", "-"}));
  const std::string prefix = "07\\\\73\\\\0203\\\\Tarnelo_QXR500:";
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{prefix + "4177, 40: reference evaluates to Nothing",
                                                     prefix + "4178, 40: reference evaluates to Nothing",
                                                     prefix + "4179, 40: reference evaluates to Nothing"}));
}

TEST_F(MenuFixture, ElementThatIsNoCollectionFindsNoMember) {
  auto a = s.host().findAs<host::memory::MemArrayItem>("dynamic_variables", host::kArray);
  setElements({{1, "meas_var_pv"}});
  auto e = s.host().NewArrayElement();
  e->SetIndex(2);
  auto ref = s.host().NewItemRef();
  ref->Init("manu_meas_value_sv", host::kVariable);
  e->SetReference(ref);
  a->Elements()->Add(e, 0, 0);
  EXPECT_EQ(entries("root_menu")[4], "- [D]");
  EXPECT_EQ(diagnostics(),
            (std::vector<std::string>{"07\\\\73\\\\0203\\\\Tarnelo_QXR500:4110, 56: reference evaluates to Nothing"}));
}

TEST_F(MenuFixture, MemberKindsAcceptedInMenus) {
  // An edit display is not registered by this description; the host may still hold one.
  auto edit = s.host().NewMenuItem();
  auto editRef = s.host().NewItemRef();
  editRef->Init("some_edit_display", host::kEditDisplay);
  edit->SetRef(editRef);
  s.host().itemList()->Add(edit->AsItem());

  const std::string bad =
      "07\\\\73\\\\0203\\\\Tarnelo_QXR500:4178, 40: reference must evaluate to variables, menus, edit displays, or methods ";
  struct Case {
    const char* item;
    std::int32_t kind;
    const char* entry;  // the second entry of menu_pv_ranges
    bool reported;
  } cases[] = {
      {"meas_lower_range_value", host::kVariable, "meas_lower_range_value", false},
      {"device_data", host::kMenu, "menu:device_data", false},
      {"some_edit_display", host::kEditDisplay, "kind3:some_edit_display", false},
      {"loop_test", host::kMethod, "method:loop_test", false},
      {"read_pv", host::kCommand, "-", true},
      {"refresh_main", host::kRefreshRelation, "-", true},
      {"dynamic_variables", host::kArray, "-", true},
      {"DTMData", host::kCollection, "-", true},
  };
  for (const Case& c : cases) {
    std::vector<Member> members(std::begin(kPvMembers), std::end(kPvMembers));
    for (Member& m : members)
      if (std::string(m.member) == "LOWER_RANGE_VALUE") m = {m.member, c.item, c.kind};
    setMembers("meas_var_pv", members);
    s.host().diagnostics()->texts.clear();
    EXPECT_EQ(entries("menu_pv_ranges"),
              (std::vector<std::string>{"meas_upper_range_value", c.entry, "meas_percent_range"}))
        << c.item;
    EXPECT_EQ(diagnostics(), c.reported ? std::vector<std::string>{bad} : std::vector<std::string>{}) << c.item;
  }
}

TEST_F(MenuFixture, DynamicEntriesFollowTheArrayOnEveryCall) {
  EXPECT_EQ(entries("root_menu")[4], "manu_meas_value_sv [D]");
  setElements({{1, "meas_var_sv"}, {2, "meas_var_pv"}});
  auto swapped = entries("root_menu");
  EXPECT_EQ(swapped[3], "manu_meas_value_sv [D]");
  EXPECT_EQ(swapped[4], "manu_meas_value_pv [D]");
  EXPECT_EQ(swapped[5], "- [D]");
  EXPECT_EQ(diagnostics(),
            (std::vector<std::string>{"07\\\\73\\\\0203\\\\Tarnelo_QXR500:4111, 56: reference evaluates to Nothing"}));
}

// The same menus with the arrays and collections the description itself
// computes in place of the fixture's.
class MenusOverComputedContainers : public MenuFixture {
 protected:
  void SetUp() override {
    s.init();
    s.computeArraysAndCollections();
    operands(1, 1, 2);
  }
};

TEST_F(MenusOverComputedContainers, LookedUpEntriesResolveAsListed) {
  for (const MenuCase& c : menuCases()) EXPECT_EQ(entries(c.name), c.entries) << c.name;
  EXPECT_TRUE(diagnostics().empty());
}

}  // namespace
}  // namespace qxr
