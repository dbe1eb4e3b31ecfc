#include "wire/device_answer.h"

#include <stdexcept>

namespace qxr::wire {
namespace {

constexpr std::uint8_t kCommError = 0x80;
// The reply a HART-IP device gives a frame for another device: the
// communication-error bit and bit 2.
constexpr std::uint8_t kNotThisDevice = 0x84;

// An ACK to `request` carrying only the two status bytes.
Bytes statusReply(const Frame& request, std::uint8_t first) {
  Frame r;
  r.type = FrameType::Ack;
  r.address = request.address;
  r.address.burst = false;
  r.physicalLayer = request.physicalLayer;
  r.expansion = request.expansion;
  r.command = request.command;
  r.status = {first, 0};
  return encode(r);
}

}  // namespace

std::uint8_t commErrorStatus(FrameError error) {
  switch (error) {
    case FrameError::CheckByte: return kCommError | 0x08;  // longitudinal parity
    // The frame's length does not match its byte count: a framing error.
    case FrameError::ByteCountPastEnd:
    case FrameError::TrailingBytes: return kCommError | 0x10;
    default: return 0;
  }
}

DeviceAnswer answerRequest(std::span<const std::uint8_t> request, const FrameHandler& handler,
                           const AddressTest& addressed, ForeignFrames foreign) {
  if (!addressed) return {handler(request), {}};
  const Decoded d = decode(request);
  const std::optional<Frame>& read = d.ok() ? d.frame : d.header;
  if (!read) return {std::nullopt, "ignored a frame: " + d.reason};
  if (read->type != FrameType::Stx) return {std::nullopt, "ignored a frame that is not a request"};
  if (!addressed(read->address)) {
    if (foreign == ForeignFrames::Silent) return {};
    return {statusReply(*read, kNotThisDevice), "answered a frame for another device"};
  }
  if (!d.ok()) return {statusReply(*read, commErrorStatus(d.error)), "answered a frame with errors: " + d.reason};
  return {handler(request), {}};
}

}  // namespace qxr::wire
