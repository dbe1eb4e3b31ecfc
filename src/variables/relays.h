// Variables: relays and controllers.
#pragma once

#include <array>

#include "variables/model.h"

namespace qxr::variables {

inline constexpr std::array<VariableDef, 0> kRelayVariables{};

}  // namespace qxr::variables
