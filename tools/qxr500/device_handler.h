// The frame handler `qxr500 device` serves: the simulated analyser, configured
// by a --device file, answering HART frames.
#pragma once

#include <string>

#include "wire/link.h"

namespace qxr::tool {

wire::FrameHandler deviceFrameHandler(const std::string& deviceFile);

}  // namespace qxr::tool
