// The device `qxr500 device` serves: the simulated analyser, configured by a
// --device file, answering HART frames.
#pragma once

#include <string>

#include "wire/device_answer.h"
#include "wire/link.h"

namespace qxr::tool {

struct DeviceFrames {
  wire::FrameHandler answer;
  // Whether an address is the analyser's (it may change with its polling
  // address).
  wire::AddressTest addressed;
};

// Both share the analyser and are called one at a time.
DeviceFrames deviceFrames(const std::string& deviceFile);

}  // namespace qxr::tool
