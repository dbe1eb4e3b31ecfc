#include "wire/reply_check.h"

#include "wire/frame.h"

namespace qxr::wire {

// The codec's own reading of a reply: one rule for every master.
std::optional<std::string> replyProblem(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
  const Decoded asked = decode(request);
  if (!asked.ok()) return "the request is not a frame (" + asked.reason + ")";
  const Decoded answer = decodeReply(*asked.frame, reply);
  if (!answer.ok()) return answer.reason;
  return std::nullopt;
}

}  // namespace qxr::wire
