// Variables: measured values, sensor, mode and compensation.
#pragma once

#include <array>

#include "variables/model.h"

namespace qxr::variables {

inline constexpr std::array<VariableDef, 0> kMeasurementVariables{};

}  // namespace qxr::variables
