// The way an applied value reaches the device.
#pragma once

#include <memory>
#include <string>

#include "memory_host/session.h"
#include "online/session.h"

namespace qxr::web {

// Carries an applied value to the device. The simulated analyser's writer
// sends the write command the description gives for the variable; a wire
// link plugs in its own.
class DeviceWriter {
 public:
  virtual ~DeviceWriter() = default;
  struct Result {
    bool ok = false;
    std::string message;  // for the person, when not ok
  };
  virtual Result write(const std::string& variable) = 0;
};

// The writer through the online session (see device_writer.cpp).
std::unique_ptr<DeviceWriter> sessionWriter(online::Session& online, host::memory::Session& s, std::string& linkState);

}  // namespace qxr::web
