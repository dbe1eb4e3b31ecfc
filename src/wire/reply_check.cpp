#include "wire/reply_check.h"

namespace qxr::wire {
namespace {

std::size_t addressLength(std::uint8_t delimiter) { return (delimiter & 0x80) ? 5 : 1; }
std::size_t commandAt(std::uint8_t delimiter) { return 1 + addressLength(delimiter) + ((delimiter >> 5) & 0x03); }

}  // namespace

std::optional<std::string> replyProblem(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
  if (reply.empty()) return "empty frame";
  const std::uint8_t d = reply[0];
  if ((d & 0x07) != 6 || (d & 0x18) != 0) return "not a reply frame (delimiter " + std::to_string(d) + ")";
  const std::size_t header = commandAt(d) + 2;  // through the byte count
  if (reply.size() < header + 1) return "truncated frame (" + std::to_string(reply.size()) + " bytes)";
  const std::size_t count = reply[header - 1];
  if (reply.size() < header + count + 1)
    return "truncated frame (byte count " + std::to_string(count) + ", " + std::to_string(reply.size()) + " bytes)";
  if (reply.size() > header + count + 1)
    return "byte count " + std::to_string(count) + " does not match the frame's " + std::to_string(reply.size()) + " bytes";
  if (count < 2) return "reply without its two status bytes";
  std::uint8_t check = 0;
  for (std::size_t i = 0; i + 1 < reply.size(); ++i) check ^= reply[i];
  if (check != reply.back()) return "wrong check byte";
  if (request.empty() || (request[0] & 0x80) != (d & 0x80) || request.size() < commandAt(request[0]) + 1)
    return "reply from another address";
  if ((request[1] & 0x3F) != (reply[1] & 0x3F)) return "reply from another address";
  for (std::size_t i = 2; i < 1 + addressLength(d); ++i)
    if (request[i] != reply[i]) return "reply from another address";
  if (request[commandAt(request[0])] != reply[commandAt(d)]) return "reply to another command";
  return std::nullopt;
}

}  // namespace qxr::wire
