// The operands conditions read: `v("manu_mode") == 2`.
#pragma once

#include "kit/request.h"

namespace qxr::variables {

using kit::Operand;
using kit::Operands;

}  // namespace qxr::variables
