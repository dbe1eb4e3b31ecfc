// The master list of the menus: label and entries, one row per menu in
// registration order, and the one builder that turns a row into host calls.
#include "menus/menus.h"
#include "menus/rows.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "kit/lookup.h"
#include "kit/exact_map.h"
#include "kit/registered_name.h"
#include "methods/catalogue.h"
#include "text/diagnostics.h"
#include "text/localized.h"
#include "variables/catalogue.h"
#include "variables/options.h"

namespace qxr::menus {
namespace {

using variables::Operands;
using host::Ptr;
using text::LocalizedText;

// Short local names for the host's item kinds and the dynamic-variable route; an entry that gives
// no .kind stays a host::kVariable and one that gives no .via stays Via::Direct, as EntryDef
// defaults them.
constexpr std::int32_t kMenu = host::kMenu;
constexpr std::int32_t kMethod = host::kMethod;
constexpr Via kDyn = Via::DynamicVariable;

// The function-group menus follow the device's options.
using variables::hasCurrentInput;
using variables::hasRelays;
using variables::hasSVersion;

// ---- entries ----

constexpr EntryDef kRootMenu[] = {
    {.name = "matrix_menu", .kind = kMenu},
    {.name = "device_data", .kind = kMenu},
    {.name = "hart_output", .kind = kMenu},
    {.name = "DIGITAL_VALUE", .via = kDyn, .element = 1, .at = {4109, 56}, .displayValue = true},
    {.name = "DIGITAL_VALUE", .via = kDyn, .element = 2, .at = {4110, 56}, .displayValue = true},
    {.name = "ANALOG_VALUE", .via = kDyn, .element = 1, .at = {4111, 56}, .displayValue = true},
    {.name = "meth_access_device", .kind = kMethod},
    {.name = "meth_protect_device", .kind = kMethod},
};

// Only polling_address and the two burst entries show their value; response_preambles gets no
// qualifier from build.
constexpr EntryDef kHartOutput[] = {
    {.name = "polling_address", .displayValue = true},
    {.name = "response_preambles"},
    {.name = "burst_mode_select", .displayValue = true},
    {.name = "burst_command_number", .displayValue = true},
};

constexpr EntryDef kOfflineRootMenu[] = {
    {.name = "matrix_menu", .kind = kMenu},
    {.name = "device_data", .kind = kMenu},
    {.name = "hart_output", .kind = kMenu},
    {.name = "DIGITAL_VALUE", .via = kDyn, .element = 1, .at = {4137, 40}, .displayValue = true},
    {.name = "DIGITAL_VALUE", .via = kDyn, .element = 2, .at = {4138, 40}, .displayValue = true},
    {.name = "ANALOG_VALUE", .via = kDyn, .element = 1, .at = {4139, 40}, .displayValue = true},
};

// device_id is the one entry here marked read-only, which build turns into qualifier 1 on that
// entry.
constexpr EntryDef kDeviceData[] = {
    {.name = "tag", .displayValue = true},
    {.name = "descriptor"},
    {.name = "message"},
    {.name = "date", .displayValue = true},
    {.name = "device_id", .displayValue = true, .readOnly = true},
    {.name = "final_assembly_number"},
    {.name = "write_protect", .displayValue = true},
    {.name = "universal_revision", .displayValue = true},
    {.name = "transmitter_revision", .displayValue = true},
};

// Four status variables, each shown with its value.
constexpr EntryDef kStatusDisplay[] = {
    {.name = "xmtr_specific_status_0", .displayValue = true},
    {.name = "xmtr_specific_status_1", .displayValue = true},
    {.name = "xmtr_specific_status_2", .displayValue = true},
    {.name = "xmtr_specific_status_3", .displayValue = true},
};

// All three entries are members of dynamic_variables[1]; none shows its value.
constexpr EntryDef kPvRanges[] = {
    {.name = "UPPER_RANGE_VALUE", .via = kDyn, .element = 1, .at = {4177, 40}},
    {.name = "LOWER_RANGE_VALUE", .via = kDyn, .element = 1, .at = {4178, 40}},
    {.name = "PERCENT_RANGE", .via = kDyn, .element = 1, .at = {4179, 40}},
};

// Three entries carry a Condition, and build skips each one whose Condition is false for the
// device's current Operands, so the host sees this menu with 8 to 11 entries.
constexpr EntryDef kMatrixMenu[] = {
    {.name = "group_setup1_menu", .kind = kMenu},
    {.name = "group_setup2_menu", .kind = kMenu},
    {.name = "group_cur_input_menu", .kind = kMenu, .when = hasCurrentInput},
    {.name = "group_output_menu", .kind = kMenu},
    {.name = "group_alarm_menu", .kind = kMenu},
    {.name = "group_check_menu", .kind = kMenu, .when = hasSVersion},
    {.name = "group_contact_menu", .kind = kMenu, .when = hasRelays},
    {.name = "group_service_menu", .kind = kMenu},
    {.name = "group_user_info_menu", .kind = kMenu},
    {.name = "meth_access_device", .kind = kMethod},
    {.name = "meth_protect_device", .kind = kMethod},
};

// The online matrix menu without the contact group and the two methods; two entries are
// conditional, so the built menu has 6 to 8 entries.
constexpr EntryDef kMatrixMenuOffline[] = {
    {.name = "group_setup1_menu", .kind = kMenu},
    {.name = "group_setup2_menu", .kind = kMenu},
    {.name = "group_cur_input_menu", .kind = kMenu, .when = hasCurrentInput},
    {.name = "group_output_menu", .kind = kMenu},
    {.name = "group_alarm_menu", .kind = kMenu},
    {.name = "group_check_menu", .kind = kMenu, .when = hasSVersion},
    {.name = "group_service_menu", .kind = kMenu},
    {.name = "group_user_info_menu", .kind = kMenu},
};

// manu_sensor_type is read-only here; the menu entry after it, menu_manu_sensor_type, is the row
// whose entries are the sensor-type methods.
constexpr EntryDef kSetup1[] = {
    {.name = "manu_meas_value_pv", .displayValue = true},
    {.name = "manu_meas_value_temperature", .displayValue = true},
    {.name = "manu_op_meas_value", .displayValue = true},
    {.name = "manu_sensor_type", .readOnly = true},
    {.name = "menu_manu_sensor_type", .kind = kMenu},
    {.name = "manu_meas_value_unit"},
    {.name = "manu_control_stop"},
    {.name = "manu_control_stop_switch_off_delay"},
    {.name = "manu_control_stop_switch_on_delay"},
    {.name = "manu_digital_input"},
    {.name = "manu_damping_measure_value"},
};

// The sensor type VRE is set by its method but offered by no menu.
constexpr EntryDef kSensorType[] = {
    {.name = "meth_manu_sensor_type_VRA", .kind = kMethod},
    {.name = "meth_manu_sensor_type_VRB", .kind = kMethod},
    {.name = "meth_manu_sensor_type_VRC", .kind = kMethod},
    {.name = "meth_manu_sensor_type_VRD", .kind = kMethod},
    {.name = "meth_manu_sensor_type_VRF", .kind = kMethod},
    {.name = "meth_manu_sensor_type_VRG", .kind = kMethod},
};

// manu_mode is read-only and is followed by the method meth_manu_mode.
constexpr EntryDef kSetup2[] = {
    {.name = "manu_mode", .readOnly = true},
    {.name = "meth_manu_mode", .kind = kMethod},
    {.name = "manu_ph_compensation"},
    {.name = "manu_ph_compensation_manual"},
    {.name = "manu_temperature_process_entry", .displayValue = true},
    {.name = "manu_temperature_offset", .displayValue = true},
};

// No entry here carries a Condition: all 19 are added whatever output type is selected.
constexpr EntryDef kOutput[] = {
    {.name = "manu_output_select_output", .displayValue = true},
    {.name = "manu_output_select_meas_value"},
    {.name = "manu_output_select_type", .displayValue = true},
    {.name = "manu_output_lin_current_range"},
    {.name = "manu_output_lin_low_meas_pv"},
    {.name = "manu_output_lin_low_meas_tv"},
    {.name = "manu_output_lin_low_temp"},
    {.name = "manu_output_lin_high_meas_pv"},
    {.name = "manu_output_lin_high_meas_tv"},
    {.name = "manu_output_lin_high_temp"},
    {.name = "manu_output_sim_value"},
    {.name = "manu_output_tab_option", .displayValue = true},
    {.name = "manu_output_tab_pair_count", .displayValue = true},
    {.name = "manu_output_tab_pair_select", .displayValue = true},
    {.name = "manu_output_tab_val_meas_pv"},
    {.name = "manu_output_tab_val_meas_tv"},
    {.name = "manu_output_tab_val_temp"},
    {.name = "manu_output_tab_val_current"},
    {.name = "manu_output_tab_status", .displayValue = true},
};

// The entries carry no conditions; the whole menu is left out of the matrix menu when hasRelays is
// false.
constexpr EntryDef kContact[] = {
    {.name = "manu_relay_select_relay", .displayValue = true},
    {.name = "manu_relay_function", .displayValue = true},
    {.name = "manu_relay_enabled", .displayValue = true},
    {.name = "manu_relay_pv_switch_on"},
    {.name = "manu_relay_tv_switch_on"},
    {.name = "manu_relay_temp_switch_on"},
    {.name = "manu_relay_pv_switch_off"},
    {.name = "manu_relay_tv_switch_off"},
    {.name = "manu_relay_temp_switch_off"},
    {.name = "manu_relay_switch_on_delay"},
    {.name = "manu_relay_switch_off_delay"},
    {.name = "manu_relay_pv_alarm_threshold"},
    {.name = "manu_relay_tv_alarm_threshold"},
    {.name = "manu_relay_temp_alarm_threshold"},
    {.name = "manu_relay_min_max"},
    {.name = "manu_relay_PID_nominal_value_pv"},
    {.name = "manu_relay_PID_nominal_value_tv"},
    {.name = "manu_relay_PID_Kp"},
    {.name = "manu_relay_PID_Tn"},
    {.name = "manu_relay_PID_Tv"},
    {.name = "manu_relay_PID_charac"},
    {.name = "manu_relay_PID_mode"},
    {.name = "manu_relay_PID_pulse_period"},
    {.name = "manu_relay_PID_pulse_freq"},
    {.name = "manu_relay_PID_switch_on_min"},
    {.name = "manu_relay_PID_basic_load"},
    {.name = "manu_relay_timer_clean_time"},
    {.name = "manu_relay_timer_pause_time"},
    {.name = "manu_relay_timer_pause_time_min"},
    {.name = "manu_relay_clean_start_pulse"},
    {.name = "manu_relay_clean_start_time"},
    {.name = "manu_relay_clean_time"},
    {.name = "manu_relay_clean_after_time"},
    {.name = "manu_relay_clean_cycles"},
    {.name = "manu_relay_clean_time_pause"},
    {.name = "manu_relay_clean_time_pause_min"},
    {.name = "manu_relay_clean_economy"},
    {.name = "manu_relay_3Pstep_nominal_value"},
    {.name = "manu_relay_3Pstep_Kp"},
    {.name = "manu_relay_3Pstep_Tn"},
    {.name = "manu_relay_3Pstep_switch_on_min"},
    {.name = "manu_relay_3Pstep_motor_time"},
    {.name = "manu_relay_3Pstep_neutral_zone"},
};

// Reached only through group_cur_input_menu, which the matrix menus add only while hasCurrentInput
// holds.
constexpr EntryDef kCurrentInput[] = {
    {.name = "manu_current_control_stop"},
    {.name = "manu_current_switch_off_delay"},
    {.name = "manu_current_switch_on_delay"},
    {.name = "manu_current_switch_off_value"},
    {.name = "manu_current_switch_off_direction"},
    {.name = "manu_current_PID_influence"},
    {.name = "manu_current_k_influence"},
};

// Reached only through group_check_menu, which the matrix menus add only while hasSVersion holds.
constexpr EntryDef kCheck[] = {
    {.name = "manu_check_select"},
    {.name = "manu_check_threshold_enabled"},
    {.name = "manu_check_error_delay"},
    {.name = "manu_check_threshold_low_pv"},
    {.name = "manu_check_threshold_low_tv"},
    {.name = "manu_check_threshold_high_pv"},
    {.name = "manu_check_threshold_high_tv"},
    {.name = "manu_check_monitoring_enabled"},
    {.name = "manu_check_low_alarm_time_max"},
    {.name = "manu_check_high_alarm_time_max"},
    {.name = "manu_check_limit_value_pv"},
    {.name = "manu_check_limit_value_tv"},
};

// phys_actual_error_code and most alarm settings show their value; contact type and delay do not.
constexpr EntryDef kAlarm[] = {
    {.name = "phys_actual_error_code", .displayValue = true},
    {.name = "manu_alarm_contact_type"},
    {.name = "manu_alarm_delay_unit", .displayValue = true},
    {.name = "manu_alarm_delay"},
    {.name = "manu_alarm_error_code_select", .displayValue = true},
    {.name = "manu_alarm_error_state", .displayValue = true},
    {.name = "manu_alarm_contact_enabled", .displayValue = true},
    {.name = "manu_alarm_current_enabled", .displayValue = true},
    {.name = "manu_alarm_cleaning_trigger", .displayValue = true},
};

// menu_reset_device is a menu entry, so the check at 513 requires a row of that name in this list.
constexpr EntryDef kService[] = {
    {.name = "manu_hold_configuration"},
    {.name = "manu_hold_time"},
    {.name = "manu_s_version_enabled", .displayValue = true},
    {.name = "manu_cleaning_function_enabled", .displayValue = true},
    {.name = "manu_Serial_No", .displayValue = true},
    {.name = "menu_reset_device", .kind = kMenu},
};

// Two methods and nothing else; this row is reached from the service menu.
constexpr EntryDef kResetDevice[] = {
    {.name = "meth_sensor_reset", .kind = kMethod},
    {.name = "meth_general_reset", .kind = kMethod},
};

// manu_Serial_No also stands in the service menu; one item may be an entry of several menus.
constexpr EntryDef kUserInfo[] = {
    {.name = "phys_tag_desc", .displayValue = true},
    {.name = "phys_device_bus_address", .displayValue = true},
    {.name = "manu_SW_version", .displayValue = true},
    {.name = "manu_Serial_No", .displayValue = true},
};

// The dynamic entries here set both displayValue and readOnly, so build gives each of them
// qualifier 0 and qualifier 1.
constexpr EntryDef kHotKey[] = {
    {.name = "meth_access_device", .kind = kMethod},
    {.name = "DIGITAL_VALUE", .via = kDyn, .element = 1, .at = {4449, 40}, .displayValue = true, .readOnly = true},
    {.name = "DIGITAL_VALUE", .via = kDyn, .element = 2, .at = {4450, 40}, .displayValue = true, .readOnly = true},
    {.name = "ANALOG_VALUE", .via = kDyn, .element = 1, .at = {4451, 40}, .displayValue = true, .readOnly = true},
    {.name = "PERCENT_RANGE", .via = kDyn, .element = 1, .at = {4452, 40}, .displayValue = true, .readOnly = true},
    {.name = "write_protect", .displayValue = true, .readOnly = true},
    {.name = "manu_alarm_enable_code"},
};

// A single variable, with no qualifiers.
constexpr EntryDef kUploadVariables[] = {
    {.name = "manu_alarm_enable_code"},
};

// Four device-data variables, listed with no qualifiers.
constexpr EntryDef kUploadMenuDtm[] = {
    {.name = "tag"},
    {.name = "descriptor"},
    {.name = "message"},
    {.name = "date"},
};

// TAG and ADDRESSNr resolve as members of the DTMData collection at build time; the three __DDC__
// entries are direct, so they must be listed in variables::kVariableNames for the check at 513 to
// pass.
constexpr EntryDef kConnection[] = {
    {.name = "TAG", .via = Via::DtmData},
    {.name = "ADDRESSNr", .via = Via::DtmData, .readOnly = true},
    {.name = "__DDC__DynAvailTime"},
    {.name = "__DDC__StaticAvailTime"},
    {.name = "__DDC__RefreshOnConnect"},
};

// Three measurement variables, with no qualifiers.
constexpr EntryDef kObserve[] = {
    {.name = "meas_analog_value"},
    {.name = "manu_meas_value_pv"},
    {.name = "manu_meas_value_sv"},
};

// The first entry is a method; the rest are status variables without qualifiers.
constexpr EntryDef kDiagnosis[] = {
    {.name = "__DDC__ResetCCFMethod", .kind = kMethod},
    {.name = "device_status"},
    {.name = "xmtr_specific_status_0"},
    {.name = "xmtr_specific_status_1"},
    {.name = "xmtr_specific_status_2"},
    {.name = "xmtr_specific_status_3"},
};

// Seven variables, all looked up directly by name.
constexpr EntryDef kHeader[] = {
    {.name = "device_type"},
    {.name = "software_revision"},
    {.name = "tag"},
    {.name = "manu_meas_value_pv"},
    {.name = "meas_analog_value"},
    {.name = "phys_actual_error_code"},
    {.name = "write_protect"},
};

// Only menu entries, each naming a row of this list.
constexpr EntryDef kPrintOnline[] = {
    {.name = "matrix_menu", .kind = kMenu},
    {.name = "device_data", .kind = kMenu},
};

// Names the UPLOAD_MENU_DTM row, which must stand in this list.
constexpr EntryDef kPrintOffline[] = {
    {.name = "UPLOAD_MENU_DTM", .kind = kMenu},
};

// One variable followed by three methods.
constexpr EntryDef kReset[] = {
    {.name = "manu_reset_device"},
    {.name = "meth_sensor_reset", .kind = kMethod},
    {.name = "meth_general_reset", .kind = kMethod},
    {.name = "master_reset_method", .kind = kMethod},
};

// The same two methods that end the online root menu.
constexpr EntryDef kLock[] = {
    {.name = "meth_access_device", .kind = kMethod},
    {.name = "meth_protect_device", .kind = kMethod},
};

// The output type shown with its value, then the simulation value.
constexpr EntryDef kSimulation[] = {
    {.name = "manu_output_select_type", .displayValue = true},
    {.name = "manu_output_sim_value"},
};

// ---- the master list ----

constexpr LocalizedText kMatrixLabel = "Matrix group sel.|de|Matixgruppenwahl";
// Shared by offline_root_menu and UPLOAD_MENU_DTM.
constexpr LocalizedText kOfflineLabel = "Offline";

// Row order is the index order: name(), find() and build() all index this array, so inserting or
// reordering rows changes which index means which menu. The two print rows have no label, and
// build then leaves the label unset.
constexpr auto kRows = std::to_array<MenuDef>({
    {.name = "root_menu", .label = "Online|fr|Exploitation|de|Online|kt|onnrainn", .entries = kRootMenu},
    {.name = "hart_output", .label = "HART output|fr|Sortie HART|de|HART Ausgang|kt|.b.HART .e.syuturyoku", .entries = kHartOutput},
    {.name = "offline_root_menu", .label = kOfflineLabel, .entries = kOfflineRootMenu},
    {.name = "device_data", .label = "Device data|de|Geraetedaten", .entries = kDeviceData},
    {.name = "menu_status_display", .label = "Status|fr|Etat|de|Zustand|kt|sute-tasu", .entries = kStatusDisplay},
    {.name = "menu_pv_ranges", .label = "Limits|de|Grenzwerte", .entries = kPvRanges},
    {.name = "matrix_menu", .label = kMatrixLabel, .entries = kMatrixMenu},
    {.name = "matrix_menu_offline", .label = kMatrixLabel, .entries = kMatrixMenuOffline},
    {.name = "group_setup1_menu", .label = "Setup 1|de|Setup 1", .entries = kSetup1},
    {.name = "menu_manu_sensor_type", .label = "Set type of sensor|de|Sensortyp einstellen", .entries = kSensorType},
    {.name = "group_setup2_menu", .label = "Setup 2|de|Setup 2", .entries = kSetup2},
    {.name = "group_output_menu", .label = "Analog output|de|Stromausgang", .entries = kOutput},
    {.name = "group_contact_menu", .label = "Contact|de|Kontakt", .entries = kContact},
    {.name = "group_cur_input_menu", .label = "Current input|de|Stromeingang", .entries = kCurrentInput},
    {.name = "group_check_menu", .label = "Check", .entries = kCheck},
    {.name = "group_alarm_menu", .label = "Alarm", .entries = kAlarm},
    {.name = "group_service_menu", .label = "Service", .entries = kService},
    {.name = "menu_reset_device", .label = "Default values|de|Werkswerte", .entries = kResetDevice},
    {.name = "group_user_info_menu", .label = "User information|de|Benutzerinformation", .entries = kUserInfo},
    {.name = "hot_key", .label = "Hot key|fr|Touche rapide|de|Blitztaste|kt|holtutoki-", .entries = kHotKey},
    {.name = "upload_variables", .label = "Write variables|de|Variablen", .entries = kUploadVariables},
    {.name = "UPLOAD_MENU_DTM", .label = kOfflineLabel, .entries = kUploadMenuDtm},
    {.name = "__DDC__connection_menu", .label = "Communication|de|Kommunikation", .entries = kConnection},
    {.name = "menu_Observe", .label = "Observe", .entries = kObserve},
    {.name = "menu_Diagnosis", .label = "Diagnosis", .entries = kDiagnosis},
    {.name = "menu_Header", .label = "Header", .entries = kHeader},
    {.name = "menu_Print_Online", .entries = kPrintOnline},
    {.name = "menu_Print_Offline", .entries = kPrintOffline},
    {.name = "menu_Reset", .label = "Reset", .entries = kReset},
    {.name = "menu_Lock", .label = "|en|UN-/LOCKING|de|ENT/VERRIEGELUNG|fr|VER/DEVEROUIL.|it|BLOCCO/SBLOCCO", .entries = kLock},
    {.name = "menu_Simulation", .label = "Simulation", .entries = kSimulation},
});
// Adding a menu means adding both its row here and its item in the family that kCount counts; a
// mismatch fails to compile.
static_assert(kRows.size() == kCount, "one row per item of the family");

// Maps each row's name to its index in kRows, which is what find() returns and build() takes.
constexpr kit::ExactMap<kCount> kMap(kit::namesOf(kRows));
// A repeated name would leave one of the two rows unreachable by find(), so duplicates fail to
// compile.
static_assert(kMap.unique(), "menu names are unique");

// Every entry names something; only dynamic-variable entries carry an element
// (1 or 2) and a source position; a direct entry names a variable, menu or method.
constexpr bool wellFormed(const EntryDef& e) {
  // An empty name can reference nothing, so it is rejected for every route.
  if (e.name.empty()) return false;
  // Each Via has its own rule; the return after the switch is reached only by a value outside the
  // enum.
  switch (e.via) {
    case Via::Direct:
      // A direct entry carries no element and no source position, and its kind must be a variable,
      // a menu or a method.
      return e.element == 0 && e.at.line == 0 &&
             (e.kind == host::kVariable || e.kind == host::kMenu || e.kind == host::kMethod);
    case Via::DynamicVariable:
      // The element is the dynamic_variables index and must be 1 or 2, with a positive line and
      // column, for example {4109, 56} in the root menu.
      return (e.element == 1 || e.element == 2) && e.at.line > 0 && e.at.column > 0;
    case Via::DtmData:
      // A DTMData entry carries no element or position; its kind is not checked, since
      // resolveDtmData does not use it.
      return e.element == 0 && e.at.line == 0;
  }
  return false;
}
constexpr bool allWellFormed() {
  for (const MenuDef& m : kRows) {
    // A row with no entries (the default for MenuDef::entries) is rejected, so every built menu
    // has at least one candidate entry, though conditions may still skip some.
    if (m.entries.empty()) return false;
    for (const EntryDef& e : m.entries)
      if (!wellFormed(e)) return false;
  }
  return true;
}
// Evaluated at compile time, so a malformed table never builds.
static_assert(allWellFormed(), "every menu has entries and every entry is well formed");

// A direct entry names a registered item of its kind: a variable, a method or
// a menu of this list. (Members reached through a collection are the host's
// to find, and reported when missing.)
consteval std::string_view firstUnregisteredEntry() {
  // Walks every row in order and stops at the first direct entry whose name is not registered for
  // its kind.
  for (const MenuDef& m : kRows) {
    for (const EntryDef& e : m.entries) {
      // Dynamic and DTMData entries are found by the host at build time and reported there, so
      // only direct entries are checked here.
      if (e.via != Via::Direct) continue;
      // A menu entry must name a row of this list, a method entry a name in methods::kMethods, and
      // any other entry a name in variables::kVariableNames.
      const bool registered = e.kind == kMenu     ? kMap.find(e.name).has_value()
                              : e.kind == kMethod ? kit::listed(methods::kMethods, e.name)
                                                  : kit::listed(variables::kVariableNames, e.name);
      if (!registered) return e.name;
    }
  }
  return {};
}
// Checked at compile time, so a misspelt direct entry name fails the build.
static_assert(kit::allRegistered(firstUnregisteredEntry()), "every direct menu entry names a registered item");

// ---- the builder ----

// dynamic_variables[element].member: the member's reference, or nothing after
// reporting where the reference stands.
Ptr<host::ItemRef> resolveDynamic(const kit::Request& rq, const EntryDef& e) {
  // The reference spans a single point: start and end are the entry's own line and column in the
  // device source.
  const text::SourcePos pos{text::kDeviceSource, e.at.line, e.at.column};
  // The index is a 16-bit integer value made from element, which wellFormed limits to 1 or 2.
  const kit::Reference ref{.array = kit::kDynamicVariables,
                                  .index = host::Value::integer16(static_cast<std::int16_t>(e.element)),
                                  .member = e.name};
  // kit::resolve does the look-up and the reporting; the entry's item is whatever reference it
  // hands back.
  return kit::resolve(rq, ref, kit::kMenuEntry, {pos, pos});
}

// DTMData.member: part of this description, taken as it resolves.
Ptr<host::ItemRef> resolveDtmData(const kit::Request& rq, const EntryDef& e) {
  const auto& kernel = rq.kernel();
  // Resolves the DTMData collection by name and kind, then takes the collection view of its item.
  auto collection = kernel->ResolveCollection(rq.ref("DTMData", host::kCollection))->AsItem()->AsCollection();
  // The entry's item is the reference of the collection member named by the entry.
  return kernel->CollectionMember(collection, e.name)->Ref();
}

// Chooses the look-up by the entry's route.
Ptr<host::ItemRef> itemOf(const kit::Request& rq, const EntryDef& e) {
  switch (e.via) {
    case Via::DynamicVariable:
      return resolveDynamic(rq, e);
    case Via::DtmData:
      return resolveDtmData(rq, e);
    case Via::Direct:
      break;
  }
  // A direct entry becomes a plain reference from its name and kind, with no look-up.
  return rq.ref(e.name, e.kind);
}

}  // namespace

// The whole master list, in registration order.
std::span<const MenuDef> rows() { return kRows; }
// index must be below kCount; no range check is made.
std::string_view name(std::size_t index) { return kRows[index].name; }
// Yields the row index for a menu name, or nothing for a name not in the list.
std::optional<std::size_t> find(std::string_view n) { return kMap.find(n); }

// Fills obj from row index, which must be a valid row index such as find() returns.
void build(const kit::Request& rq, std::size_t index, const Ptr<host::MenuItem>& obj) {
  const MenuDef& menu = kRows[index];
  // Built once per call from the request; every entry's Condition reads these same values.
  const Operands v(rq);
  // Rows without a label leave the object's label unchanged.
  if (menu.label) obj->SetLabel(*menu.label);
  // A new entry list is set on every call, so entries from an earlier build are not carried over.
  obj->SetEntries(rq.factory().NewMenuEntryList());
  for (const EntryDef& e : menu.entries) {
    // An entry with no Condition is always added; one whose Condition is false is left out, and
    // the entries after it move up.
    if (e.when && !e.when(v)) continue;
    auto entry = rq.factory().NewMenuEntry();
    entry->SetItem(itemOf(rq, e));
    // Qualifier 0 marks an entry that shows its value and qualifier 1 one that is read-only; the
    // hot key's dynamic entries set both.
    if (e.displayValue) entry->SetQualifier(0, true);
    if (e.readOnly) entry->SetQualifier(1, true);
    // Entries are appended in table order, so the built menu keeps the row's order less any
    // skipped entries.
    obj->Entries()->Add(entry, 0, 0);
  }
}

}  // namespace qxr::menus
