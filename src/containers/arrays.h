// The item arrays: parameter-number maps, dynamic variables, as the frame sees them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "host/model.h"
#include "kit/description.h"
#include "kit/request.h"

namespace qxr::containers::arrays {

inline constexpr std::size_t kCount = kit::kDescription.arrays;

std::string_view name(std::size_t index);                // registration order
std::optional<std::size_t> find(std::string_view name);  // exact, case-sensitive

void build(const kit::Request& rq, std::size_t index, const host::Ptr<host::ArrayItem>& obj);

}  // namespace qxr::containers::arrays
