// The check a master's link makes on a reply frame before handing it on, so
// that it can ask again when the reply is damaged or not for this request.
// It is the frame codec's decodeReply, read from bytes.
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
