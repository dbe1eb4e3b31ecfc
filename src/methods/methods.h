// The methods as the frame sees them: catalogue attributes, the (empty)
// validity step and the bodies.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "host/model.h"
#include "kit/description.h"
#include "kit/request.h"

namespace qxr::methods {

inline constexpr std::size_t kCount = kit::kDescription.methods;

std::string_view name(std::size_t index);                // registration order
std::optional<std::size_t> find(std::string_view name);  // exact, case-sensitive

void build(const kit::Request& rq, std::size_t index, const host::Ptr<host::MethodItem>& obj);
void validity(const kit::Request& rq, std::size_t index, const host::Ptr<host::MethodItem>& obj);

// ExecuteMethodBody: runs the body with the caller's Name and Obj unchanged.
void run(const kit::Request& rq, std::size_t index, std::string_view name, const host::Ptr<host::MethodItem>& obj,
         host::Bool16& inAbort);

}  // namespace qxr::methods
