// The simulated analyser answering HART frames, configured by a --device file
// and the access code setting, kept alive as long as its functions are.
#include "qxr500/device_handler.h"

#include <cstdlib>
#include <memory>

#include "device/analyser.h"
#include "host/memory/simulated_device.h"
#include "qxr500/commands.h"
#include "qxr500/input.h"

namespace qxr::tool {

DeviceFrames deviceFrames(const std::string& deviceFile) {
  device::AnalyserConfig config = deviceFile.empty() ? device::AnalyserConfig{} : readDeviceFile(deviceFile);
  config.accessCode = accessCodeSetting(std::getenv("QXR500_ACCESS_CODE"));
  auto analyser = std::make_shared<device::Analyser>(std::move(config));
  auto simulated = std::make_shared<host::memory::SimulatedDevice>(*analyser);
  DeviceFrames frames;
  frames.answer = [analyser, simulated](std::span<const std::uint8_t> request) { return simulated->answer(request); };
  frames.addressed = [analyser, simulated](const wire::Address& a) { return simulated->addressed(a); };
  return frames;
}

}  // namespace qxr::tool
