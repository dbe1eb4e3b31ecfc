// The HART commands: number, operation, transactions and response codes, as the frame sees them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "host/model.h"
#include "kit/description.h"
#include "kit/request.h"

namespace qxr::commands {

inline constexpr std::size_t kCount = kit::kDescription.commands;

std::string_view name(std::size_t index);                // registration order
std::optional<std::size_t> find(std::string_view name);  // exact, case-sensitive

void build(const kit::Request& rq, std::size_t index, const host::Ptr<host::CommandItem>& obj);

}  // namespace qxr::commands
