// Variables: current outputs.
#pragma once

#include <array>

#include "variables/model.h"

namespace qxr::variables {

inline constexpr std::array<VariableDef, 0> kOutputVariables{};

}  // namespace qxr::variables
