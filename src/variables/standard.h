// Variables: HART universal and common-practice variables: code tables, status bytes, identity.
#pragma once

#include <array>

#include "variables/model.h"

namespace qxr::variables {

inline constexpr std::array<VariableDef, 0> kStandardVariables{};

}  // namespace qxr::variables
