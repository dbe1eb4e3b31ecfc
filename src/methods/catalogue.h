// The method catalogue: every method in registration order with the
// attributes the host shows (label, help, class flag).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/registered_name.h"
#include "text/localized.h"

namespace qxr::methods {

inline constexpr int kClassFlagCount = 11;

// A method's attributes: label and help where it has them, and at most one
// class flag, set after all eleven were cleared.
struct MethodDef {
  std::string_view name;
  std::optional<text::LocalizedText> label{};
  std::optional<text::LocalizedText> help{};
  std::optional<std::int16_t> classFlag{};
};

// The class of the post-edit send methods and of the host-side reset of the
// configuration-changed flag.
inline constexpr std::int16_t kSendClass = 1;
inline constexpr std::int16_t kResetChangedFlagClass = 9;

inline constexpr text::LocalizedText kUpdateUnitLabel = "Update Unit";

inline constexpr std::array<MethodDef, 46> kMethods = {{
    {.name = "loop_test",
     .label = "Loop test|fr|Test boucle|de|Meßkreistest|kt|ru-putesuto",
     .help = "Loop test- Allows the User to manually manipulate the Analog Output to a selected constant output value."
         "|fr|Test boucle- Permet à l'utilisateur de forcer manuellement la sortie analogique à une valeur de sortie constante choisie."
         "|de|Meßkreistest- Erlaubt dem Benutzer, den Analogausgang von Hand auf einen gewählten konstanten Ausgangswert zu setzen."
         "|kt|ru-putesuto- yu-za-ga anarogu syuturyokuwo sentakusita teisuutini syudoude settei dekimasu."},
    {.name = "leave_fixed_current_mode",
     .label = "Leaving fixed crnt mode|fr|Stie mde courant cst|de|Ende Fest-Stromausgang|kt|kotei dennryuumo-dowo owarimasu",
     .help = "Leaving Fixed Current Mode- Takes the Analog Output out of a mode where the output was a constant value, and returns the output to a mode where the output the tracks the input."
         "|fr|Sortie du mode courant constant- Fait sortir la sortie analogique du mode à valeur constante et la ramène au mode où elle suit l'entrée."
         "|de|Ende Fest-Stromausgang- Beendet den konstanten Wert am Analogausgang und schaltet den Ausgang in den Betrieb zurück, in dem er dem Eingang folgt."},
    {.name = "return_to_normal", .label = "Aborting return to normal|fr|Abandon retour norm|de|Abbruch Rückk. zu normal|kt|no-marumo-doni modosimasu"},
    {.name = "meth_access_device", .label = "Write protect code|de|Verriegelungscode"},
    {.name = "meth_protect_device", .label = "Write protect device|de|Geraet verriegeln"},
    {.name = "meth_manu_sensor_type_VRA", .label = "VRA"},
    {.name = "meth_manu_sensor_type_VRB", .label = "VRB"},
    {.name = "meth_manu_sensor_type_VRC", .label = "VRC"},
    {.name = "meth_manu_sensor_type_VRD", .label = "VRD"},
    {.name = "meth_manu_sensor_type_VRE", .label = "VRE"},
    {.name = "meth_manu_sensor_type_VRF", .label = "VRF"},
    {.name = "meth_manu_sensor_type_VRG", .label = "VRG"},
    {.name = "meth_manu_mode", .label = "Set oper.mode|de|Betriebsart einstellen"},
    {.name = "meth_read_manu_depend_vars"},
    {.name = "meth_sensor_reset", .label = "Sensor reset"},
    {.name = "meth_general_reset", .label = "General reset"},
    {.name = "meth_abort_reset", .label = "Access"},
    {.name = "reset_changed_flag", .label = "Reset changed flag"},
    {.name = "master_reset_method", .label = "Master reset"},
    {.name = "send_manu_control_stop", .classFlag = kSendClass},
    {.name = "send_manu_ph_compensation", .classFlag = kSendClass},
    {.name = "send_manu_temperature_process_entry", .classFlag = kSendClass},
    {.name = "send_manu_temperature_offset", .classFlag = kSendClass},
    {.name = "send_manu_output_select_output", .classFlag = kSendClass},
    {.name = "send_manu_output_select_meas_value", .classFlag = kSendClass},
    {.name = "send_manu_output_select_type", .classFlag = kSendClass},
    {.name = "send_manu_output_tab_option", .classFlag = kSendClass},
    {.name = "send_manu_output_tab_pair_count", .classFlag = kSendClass},
    {.name = "send_manu_output_tab_pair_select", .classFlag = kSendClass},
    {.name = "send_manu_relay_select_relay", .classFlag = kSendClass},
    {.name = "send_manu_relay_function", .classFlag = kSendClass},
    {.name = "send_manu_relay_PID_mode", .classFlag = kSendClass},
    {.name = "send_manu_current_control_stop", .classFlag = kSendClass},
    {.name = "send_manu_current_PID_influence", .classFlag = kSendClass},
    {.name = "send_manu_check_select", .classFlag = kSendClass},
    {.name = "send_manu_check_threshold_enabled", .classFlag = kSendClass},
    {.name = "send_manu_check_monitoring_enabled", .classFlag = kSendClass},
    {.name = "send_manu_alarm_delay_unit", .classFlag = kSendClass},
    {.name = "send_manu_alarm_error_code_select", .classFlag = kSendClass},
    {.name = "updateOP_Meas_Unit_mV", .label = kUpdateUnitLabel},
    {.name = "updateOP_Meas_Unit_pH", .label = kUpdateUnitLabel},
    {.name = "__DDC__ResetCCFMethod",
     .label = "|en|Clear Configuration Changed Flag|de|Löschen des Konfigurationsmerkers",
     .help = "|en|Clear the Configuration Changed Flag of the device. It has to be cleared manually."
             "|de|Löscht den Konfigurationsmerker des Geräts. Er muss manuell gelöscht werden.",
     .classFlag = kResetChangedFlagClass},
    {.name = "GlobalBehavior_InvokeRefreshAfterReset"},
    {.name = "GlobalBehavior_Reseting"},
    {.name = "GlobalBehavior_Static_Refresh"},
    {.name = "set__DDC__DTM_is_online"},
}};

// A method's name, checked where it is written: action lists, menu entries.
using MethodName = kit::RegisteredName<kMethods>;

constexpr bool classFlagsInRange() {
  for (const MethodDef& m : kMethods)
    if (m.classFlag && (*m.classFlag < 0 || *m.classFlag >= kClassFlagCount)) return false;
  return true;
}
static_assert(classFlagsInRange(), "a method's class flag is one of the eleven");

}  // namespace qxr::methods
