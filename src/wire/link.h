// The seam between a HART master and whatever carries its frames. A link
// takes one request frame (delimiter through check byte, no preambles) to a
// device and brings back the device's reply frame. The frame codec, HART-IP
// and the serial modem all meet here, so this header depends on nothing of
// ours.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qxr::wire {

using Bytes = std::vector<std::uint8_t>;

// The link cannot be used at all (cannot connect, the peer closed, the port
// cannot be configured). The message is fit to show the user.
class LinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Link {
 public:
  virtual ~Link() = default;
  // One exchange, with the link's own bounded wait and retries. nullopt when
  // no answer came: to the master that is a silent device.
  virtual std::optional<Bytes> exchange(std::span<const std::uint8_t> request) = 0;
  // What the link reaches, for messages and captures ("sim",
  // "hart-ip://127.0.0.1:5094", "serial:/dev/pts/3").
  virtual std::string name() const = 0;
};

// The device side of a link: answers one request frame with one reply frame,
// or with nothing (a device ignores frames not addressed to it).
using FrameHandler = std::function<std::optional<Bytes>(std::span<const std::uint8_t> request)>;

}  // namespace qxr::wire
