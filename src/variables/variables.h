// The variable family as the frame sees it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "host/model.h"
#include "kit/description.h"
#include "kit/request.h"

namespace qxr::variables {

inline constexpr std::size_t kCount = kit::kDescription.variables;

std::string_view name(std::size_t index);                // registration order
std::optional<std::size_t> find(std::string_view name);  // exact, case-sensitive

// ComputeVarAttrs and the validity procedure of ComputeVarValidity.
void build(const kit::Request& rq, std::size_t index, const host::Ptr<host::VariableItem>& obj);
void validity(const kit::Request& rq, std::size_t index, const host::Ptr<host::VariableItem>& obj);

// Whether the variable has its definition row (every one does once complete).
bool defined(std::size_t index);

}  // namespace qxr::variables
