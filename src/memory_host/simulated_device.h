// The simulated analyser as a HART device on a line: it takes request frames
// and gives reply frames. Its firmware's idea of each command's data is the
// server's description, computed into a host of its own with the device's
// values (so an index in a request selects the variable that follows it),
// laid out by the same encoder the master uses. Commands the description
// does not have are answered "command not implemented" (64); frames that
// are garbled or addressed to another device are not answered, nor is any
// command but 11 sent to the broadcast address.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "device/analyser.h"
#include "wire/frame.h"
#include "wire/link.h"

namespace qxr::host::memory {

class SimulatedDevice {
 public:
  explicit SimulatedDevice(device::Analyser& analyser);
  ~SimulatedDevice();
  SimulatedDevice(const SimulatedDevice&) = delete;
  SimulatedDevice& operator=(const SimulatedDevice&) = delete;

  std::optional<wire::Bytes> answer(std::span<const std::uint8_t> request);
  device::Analyser& analyser() { return analyser_; }

  // The device's long address, as the identity reply gives it.
  wire::Address uniqueAddress() const;
  // Whether a frame to `a` is for this device: its polling address, its long
  // address, or the broadcast address.
  bool addressed(const wire::Address& a) const;
  // Whether the description has the command and describes it as one that
  // reads the device (not a write, not a command that acts on the device).
  bool readsOnly(std::uint16_t command);

  // Off, every device makes its own description, as before descriptions
  // were handed on: for benchmarks that compare the two in one run.
  static void handOnDescriptions(bool on);

  // The device's copy of the description, made (or taken over) when the
  // first frame comes.
  struct Description;

 private:
  // The broadcast address is for command 11 alone.
  bool addressed(const wire::Address& a, std::uint8_t command) const;
  Description& description();
  device::Analyser& analyser_;
  std::unique_ptr<Description> description_;
};

// A frame handler for the analyser (it must outlive the handler).
wire::FrameHandler simulatedDevice(device::Analyser& analyser);

// The in-process link: each request frame goes to the handler as bytes and
// its reply frame comes back as bytes.
class DirectLink final : public wire::Link {
 public:
  explicit DirectLink(wire::FrameHandler handler, std::string name = "sim")
      : handler_(std::move(handler)), name_(std::move(name)) {}
  std::optional<wire::Bytes> exchange(std::span<const std::uint8_t> request) override { return handler_(request); }
  std::string name() const override { return name_; }

 private:
  wire::FrameHandler handler_;
  std::string name_;
};

}  // namespace qxr::host::memory
