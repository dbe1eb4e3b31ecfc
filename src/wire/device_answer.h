// How a device on a link takes a request frame before its firmware sees it:
// a frame for another device, and a frame for this device that arrived with
// errors, are settled here; every other frame goes to the device's handler.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "wire/frame.h"
#include "wire/link.h"

namespace qxr::wire {

// Whether an address names this device (broadcast included, if it takes it).
using AddressTest = std::function<bool(const Address&)>;

// What a device does with a frame for another device: on a shared line it
// keeps silent; a HART-IP device answers at once that the frame is not for
// it (status 0x84), so the master does not wait out its retries.
enum class ForeignFrames { Silent, AnswerNotThisDevice };

// The first status byte of the answer to a frame of this device that arrived
// with `error`: the communication-error bit and the bit naming the error, or
// 0 for a frame no device can answer (no address or command read).
std::uint8_t commErrorStatus(FrameError error);

struct DeviceAnswer {
  std::optional<Bytes> reply;
  // One line for the device's log when the frame was not the handler's.
  std::string note;
};

// Without `addressed` every frame goes to the handler unchanged.
DeviceAnswer answerRequest(std::span<const std::uint8_t> request, const FrameHandler& handler,
                           const AddressTest& addressed, ForeignFrames foreign);

}  // namespace qxr::wire
