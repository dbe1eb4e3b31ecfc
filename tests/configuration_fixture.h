// The analyser configured far from the factory's, and the factory's, as the
// configuration tests restore one onto the other.
#pragma once

namespace qxr::configtest {

// Far from the factory's: the second input in ORP, a PID controller on the
// relay, the output on a table, the current input, the limit check of the S
// version, a small-range sensor, another tag and descriptor.
inline constexpr const char* kConfigured = R"({"parameters": {
  "manu_current_input_enabled": 1,
  "manu_sensor_type": 2, "manu_mode": 2,
  "manu_relay_function": 4, "manu_relay_PID_Kp": 2.5, "manu_relay_PID_Tn": 12.0, "manu_relay_PID_mode": 1,
  "manu_relay_PID_pulse_freq": 90,
  "manu_output_select_type": 2, "manu_output_tab_pair_count": 3, "manu_output_tab_val_current": 8.0,
  "manu_current_control_stop": 1, "manu_current_switch_off_value": 30,
  "manu_check_select": 1, "manu_check_threshold_low_pv": 0.2,
  "tag": "BASIN 4", "descriptor": "NORTH INLET", "message": "REPLACED 2026",
  "meas_damping_value": 12.5
}})";
// The factory's analyser with the same options fitted.
inline constexpr const char* kFactory = R"({"parameters": {"manu_current_input_enabled": 1}})";

}  // namespace qxr::configtest
