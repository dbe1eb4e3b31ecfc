#include "qxr500/links.h"

#include "host/memory/simulated_device.h"
#include "host/memory/session.h"
#include "qxr500/commands.h"
// The Windows tool drives the module through COM with the simulated analyser
// in process; the network and serial links, and captures, are the Linux tool's.
#ifndef _WIN32
#include "wire/hartip_client.h"
#include "wire/pcapng.h"
#include "wire/serial.h"
#endif

namespace qxr::tool {

LinkUrl parseLinkUrl(const std::string& url) {
  try {
    return wire::parseLinkUrl(url);
  } catch (const wire::AddressError& e) {
    throw UsageError("--link '" + url + "': " + e.what() +
                     " (expected sim, hart-ip://HOST[:PORT], hart-ip+udp://HOST[:PORT] or serial:PATH)");
  }
}

std::shared_ptr<wire::Capture> openCapture(const std::string& path) {
  if (path.empty()) return nullptr;
#ifndef _WIN32
  try {
    return std::make_shared<wire::Capture>(path);
  } catch (const wire::LinkError& e) {
    throw UsageError(std::string("--capture: ") + e.what());
  }
#else
  throw UsageError("--capture: not supported in this build");
#endif
}

std::unique_ptr<wire::Link> openLink(const std::string& url, device::Analyser& simulated, LinkSetup setup) {
  const LinkUrl parsed = parseLinkUrl(url);
  switch (parsed.kind) {
    case LinkUrl::Kind::Sim: {
      std::unique_ptr<wire::Link> direct =
          std::make_unique<host::memory::DirectLink>(host::memory::simulatedDevice(simulated));
#ifndef _WIN32
      if (setup.capture) return std::make_unique<wire::CapturingLink>(std::move(direct), setup.capture);
#endif
      return direct;
    }
#ifndef _WIN32
    case LinkUrl::Kind::HartIpTcp:
    case LinkUrl::Kind::HartIpUdp: return wire::hartip::openLink(parsed, setup.capture, setup.note);
    case LinkUrl::Kind::Serial: {
      wire::serial::LinkOptions o;
      o.path = parsed.path;
      o.pace = parsed.pace;
      o.capture = setup.capture;
      o.note = setup.note;
      return std::make_unique<wire::serial::Link>(std::move(o));
    }
#else
    default: break;
#endif
  }
  throw UsageError("--link '" + url + "': not supported in this build");
}

}  // namespace qxr::tool
