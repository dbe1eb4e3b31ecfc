// The simulated analyser answering HART frames, configured by a --device file
// and the access code setting, kept alive as long as the handler is.
#include "qxr500/device_handler.h"

#include <cstdlib>
#include <memory>

#include "device/analyser.h"
#include "host/memory/simulated_device.h"
#include "qxr500/commands.h"
#include "qxr500/input.h"

namespace qxr::tool {

wire::FrameHandler deviceFrameHandler(const std::string& deviceFile) {
  device::AnalyserConfig config = deviceFile.empty() ? device::AnalyserConfig{} : readDeviceFile(deviceFile);
  config.accessCode = accessCodeSetting(std::getenv("QXR500_ACCESS_CODE"));
  auto analyser = std::make_shared<device::Analyser>(std::move(config));
  auto simulated = std::make_shared<host::memory::SimulatedDevice>(*analyser);
  return [analyser, simulated](std::span<const std::uint8_t> request) { return simulated->answer(request); };
}

}  // namespace qxr::tool
