#pragma once

#include "host/model.h"
#include "variables/model.h"

namespace qxr::variables {

// ComputeVarAttrs of one variable: every attribute its row defines.
void build(const kit::Request& rq, const VariableDef& def, const host::Ptr<host::VariableItem>& obj);

// The validity step, shared by the builder (its first step) and
// ComputeVarValidity: one definition, two callers.
void applyValidity(const kit::Request& rq, const VariableDef& def, const host::Ptr<host::VariableItem>& obj);

}  // namespace qxr::variables
