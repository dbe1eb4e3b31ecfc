// The analyser configured far from the factory's, and the factory's, as the
// configuration tests restore one onto the other.
#pragma once

namespace qxr::configtest {

// Far from the factory's: the second input in ORP; four relays with other
// functions than the factory's (relay 1 a PID controller on the main value,
// relay 2 a limit contact on the ORP, relay 3 a three-point step controller,
// relay 4 a timer); the output on a table; the current input; the limit
// check of the S version; a small-range sensor; another tag and descriptor.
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
}, "relays": {
  "1": {"manu_relay_function": 2, "manu_relay_tv_switch_on": 650.0, "manu_relay_tv_switch_off": 600.0,
        "manu_relay_switch_on_delay": 30},
  "2": {"manu_relay_function": 8, "manu_relay_3Pstep_Kp": 3.5, "manu_relay_3Pstep_motor_time": 90,
        "manu_relay_3Pstep_neutral_zone": 8},
  "3": {"manu_relay_function": 6, "manu_relay_timer_clean_time": 120, "manu_relay_timer_pause_time": 60}
}})";
// The factory's analyser with the same options fitted.
inline constexpr const char* kFactory = R"({"parameters": {"manu_current_input_enabled": 1}})";

}  // namespace qxr::configtest
