// The simulated analyser answering HART frames, configured by a --device file
// and the access code setting, kept alive as long as its functions are.
#include "qxr500/device_handler.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "device/analyser.h"
#include "memory_host/simulated_device.h"
#include "qxr500/commands.h"
#include "qxr500/input.h"

namespace qxr::tool {

ServedDevice servedDevice(const std::string& deviceFile) {
  device::AnalyserConfig config = deviceFile.empty() ? device::AnalyserConfig{} : readDeviceFile(deviceFile);
  config.accessCode = accessCodeSetting(std::getenv("QXR500_ACCESS_CODE"));
  auto analyser = std::make_shared<device::Analyser>(std::move(config));
  auto simulated = std::make_shared<host::memory::SimulatedDevice>(*analyser);
  // Read by the line's thread while another link's frame may be answered.
  auto preambles = std::make_shared<std::atomic<int>>(analyser->responsePreambles());
  ServedDevice served;
  served.answer = [analyser, simulated, preambles](std::span<const std::uint8_t> request) {
    auto reply = simulated->answer(request);
    preambles->store(analyser->responsePreambles());
    return reply;
  };
  served.addressed = [analyser, simulated](const wire::Address& a) { return simulated->addressed(a); };
  served.replyPreambles = [preambles] { return preambles->load(); };
  served.readsOnly = [analyser, simulated](std::uint16_t command) { return simulated->readsOnly(command); };
  return served;
}

wire::FrameHandler deviceFrameHandler(const std::string& deviceFile) { return servedDevice(deviceFile).answer; }

}  // namespace qxr::tool
