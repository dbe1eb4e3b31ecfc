// The device `qxr500 device` serves: the simulated analyser, configured by a
// --device file, answering HART frames.
#pragma once

#include <functional>
#include <string>

#include "wire/device_answer.h"
#include "wire/link.h"

namespace qxr::tool {

// All three share the analyser; `answer` and `addressed` are called one at a
// time.
struct ServedDevice {
  wire::FrameHandler answer;
  // Whether an address is the analyser's (it may change with its polling
  // address).
  wire::AddressTest addressed;
  // The preambles the device is set to send before each reply on a serial
  // line, as of the last frame it answered; safe to call from any thread.
  std::function<int()> replyPreambles;
  // Whether the description describes the command as one that only reads
  // the device; called one at a time with `answer`.
  std::function<bool(std::uint16_t command)> readsOnly;
};

ServedDevice servedDevice(const std::string& deviceFile);
wire::FrameHandler deviceFrameHandler(const std::string& deviceFile);

}  // namespace qxr::tool
