// Variables: current input, limit check, alarm, hold and service.
#pragma once

#include <array>

#include "variables/model.h"

namespace qxr::variables {

inline constexpr std::array<VariableDef, 0> kServiceVariables{};

}  // namespace qxr::variables
