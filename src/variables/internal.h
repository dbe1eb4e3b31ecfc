// Variables: internal, index and unit variables; host-side settings.
#pragma once

#include <array>

#include "variables/model.h"

namespace qxr::variables {

inline constexpr std::array<VariableDef, 0> kInternalVariables{};

}  // namespace qxr::variables
