// The device behind the in-memory host, chosen by a --link URL:
//   sim                       the simulated analyser in this process (frames as bytes)
//   hart-ip://HOST[:PORT]     a HART-IP device or gateway over TCP (port 5094 by default)
//   hart-ip+udp://HOST[:PORT] the same over UDP
//   serial:PATH               a HART modem on a serial port or pseudo-terminal
//   hart-ips://HOST[:PORT]    a HART-IP version 2 device: TLS with a pre-shared key
//   hart-ips+udp://HOST[:PORT] the same over UDP with DTLS
// The URL is read by wire::parseLinkUrl, the one reader of link addresses.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/analyser.h"
#include "wire/link.h"
#include "wire/link_url.h"

namespace qxr::wire {
class Capture;
}

namespace qxr::tool {

using wire::LinkUrl;

// Throws UsageError naming the URL and what is wrong with it.
LinkUrl parseLinkUrl(const std::string& url);

// The capture file of --capture (nullptr for ""); UsageError when it cannot
// be written.
std::shared_ptr<wire::Capture> openCapture(const std::string& path);

// What a secured link needs: the credentials file (--psk-file), and whether
// a device without version-2 security may be used in version 1
// (--allow-insecure).
struct LinkSecurity {
  std::string pskFile;
  bool allowInsecure = false;
};

struct LinkSetup {
  // What the link notices on its own (a reply frame it rejected, a message
  // it ignored, a status without a reply): the reason a failure gives.
  std::function<void(const std::string&)> note;
  // Every frame or HART-IP message the master sends and receives.
  std::shared_ptr<wire::Capture> capture;
  LinkSecurity security;
  // Where the warning goes that a secured link went on in version 1
  // (--allow-insecure); standard error at once when not given.
  std::function<void(const std::string&)> warning = nullptr;
};

// Checks the URL and its security options together, reading the credentials
// file: a UsageError when a secured link has none, the file is not its
// owner's alone or is malformed, or the options go with no secured link.
void checkLink(const std::string& url, const LinkSecurity& security);

// The link a URL names. `simulated` is the analyser behind "sim"; it must
// outlive the link. Throws UsageError for a malformed URL, unusable
// credentials or a link this build cannot open, wire::LinkError for a link
// that cannot be opened.
std::unique_ptr<wire::Link> openLink(const std::string& url, device::Analyser& simulated, LinkSetup setup = {});

}  // namespace qxr::tool
