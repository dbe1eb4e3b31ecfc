// The checks a master's link makes on a reply frame before handing it on:
// enough for the link to know the reply is not for this request and to ask
// again (the frame codec checks the content).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qxr::wire {

// Why `reply` cannot be the answer to `request` (both delimiter through
// check byte), or nullopt when it can.
std::optional<std::string> replyProblem(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply);

}  // namespace qxr::wire
