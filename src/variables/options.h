// The device's options as conditions read them: one predicate per option
// variable (the option bits of the analyser's parameter table), and the
// second input's operating mode. Every variable group and the menus ask
// these, never the option variables themselves.
//
// Each predicate compares the way the description does, and the Variant
// rules make a test and its negation differ: an unset option (Null) is
// neither `== 1` nor `!= 1`. Where the description tests an option the other
// way round, that reading has its own name here instead of a `!`.
#pragma once

#include "variables/operands.h"

namespace qxr::variables {

// --- Second input (pH or ORP): manu_pH_enabled, and its mode manu_mode
// (1 pH, 2 ORP). ---

inline bool hasSecondInput(const Operands& v) { return v("manu_pH_enabled") == 1; }
inline bool secondInputIsActive(const Operands& v) { return hasSecondInput(v) && v("manu_mode") >= 1; }
inline bool secondInputMeasuresPh(const Operands& v) { return hasSecondInput(v) && v("manu_mode") == 1; }
inline bool secondInputMeasuresOrp(const Operands& v) { return hasSecondInput(v) && v("manu_mode") == 2; }
// The input is off or measures something else than ORP.
inline bool secondInputNotOrp(const Operands& v) { return v("manu_pH_enabled") != 1 || v("manu_mode") != 2; }

// --- S version: limit check, output tables, automatic compensation
// (manu_s_version_enabled). ---

inline bool hasSVersion(const Operands& v) { return v("manu_s_version_enabled") == 1; }
inline bool sVersionIsOff(const Operands& v) { return v("manu_s_version_enabled") == 0; }

// --- Current input (manu_current_input_enabled). ---

inline bool hasCurrentInput(const Operands& v) { return v("manu_current_input_enabled") == 1; }

// --- Cleaning function of relay 3 (manu_cleaning_function_enabled). ---

inline bool hasCleaning(const Operands& v) { return v("manu_cleaning_function_enabled") == 1; }

// --- Relays: their number (0, 2 or 4) in manu_relay_number. ---

inline Operand relayCount(const Operands& v) { return v("manu_relay_number"); }
inline bool hasRelays(const Operands& v) { return relayCount(v) != 0; }

// --- Second current output (manu_contact_number 1). ---

inline bool hasTwoOutputs(const Operands& v) { return v("manu_contact_number") == 1; }
inline bool lacksTwoOutputs(const Operands& v) { return v("manu_contact_number") != 1; }

}  // namespace qxr::variables
