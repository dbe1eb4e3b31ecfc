// The device behind the in-memory host, chosen by a --link URL:
//   sim                       the simulated analyser in this process (frames as bytes)
//   hart-ip://HOST[:PORT]     a HART-IP device or gateway over TCP (port 5094 by default)
//   hart-ip+udp://HOST[:PORT] the same over UDP
//   serial:PATH               a HART modem on a serial port or pseudo-terminal
//   hart-ips://HOST[:PORT]    a HART-IP version 2 device: TLS with a pre-shared key
//   hart-ips+udp://HOST[:PORT] the same over UDP with DTLS
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/analyser.h"
#include "wire/link.h"

namespace qxr::tool {

struct LinkUrl {
  enum class Kind { Sim, HartIpTcp, HartIpUdp, Serial, HartIpsTcp, HartIpsUdp };
  Kind kind = Kind::Sim;
  std::string host;          // HART-IP
  std::uint16_t port = 5094;  // HART-IP
  std::string path;          // serial
};

inline constexpr std::uint16_t kHartIpPort = 5094;

// Throws UsageError naming the URL when it is none of the forms above.
LinkUrl parseLinkUrl(const std::string& url);

// What a secured link needs: the credentials file (--psk-file), and whether
// a device without version-2 security may be used in version 1
// (--allow-insecure).
struct LinkSecurity {
  std::string pskFile;
  bool allowInsecure = false;
};

// Checks the URL and its security options together, reading the credentials
// file: a UsageError when a secured link has none, the file is not its
// owner's alone or is malformed, or the options go with no secured link.
void checkLink(const std::string& url, const LinkSecurity& security);

// The link a URL names. `simulated` is the analyser behind "sim"; it must
// outlive the link. Throws UsageError for a malformed URL, unusable
// credentials or a link this build cannot open.
std::unique_ptr<wire::Link> openLink(const std::string& url, device::Analyser& simulated,
                                     const LinkSecurity& security = {});

}  // namespace qxr::tool
