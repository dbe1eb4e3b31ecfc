// The device behind the in-memory host, chosen by a --link URL:
//   sim                       the simulated analyser in this process (frames as bytes)
//   hart-ip://HOST[:PORT]     a HART-IP device or gateway over TCP (port 5094 by default)
//   hart-ip+udp://HOST[:PORT] the same over UDP
//   serial:PATH               a HART modem on a serial port or pseudo-terminal
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/analyser.h"
#include "wire/link.h"

namespace qxr::tool {

struct LinkUrl {
  enum class Kind { Sim, HartIpTcp, HartIpUdp, Serial };
  Kind kind = Kind::Sim;
  std::string host;          // HART-IP
  std::uint16_t port = 5094;  // HART-IP
  std::string path;          // serial
};

inline constexpr std::uint16_t kHartIpPort = 5094;

// Throws UsageError naming the URL when it is none of the forms above.
LinkUrl parseLinkUrl(const std::string& url);

// The link a URL names. `simulated` is the analyser behind "sim"; it must
// outlive the link. Throws UsageError for a malformed URL or a link this
// build cannot open.
std::unique_ptr<wire::Link> openLink(const std::string& url, device::Analyser& simulated);

}  // namespace qxr::tool
