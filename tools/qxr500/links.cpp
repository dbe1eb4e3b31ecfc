/*
 * Turns a --link URL and its security options into an open wire::Link for the in-memory host. URLs
 * are read by wire::parseLinkUrl, and its errors are rethrown as usage errors listing the accepted
 * forms. checkLink matches options to the link kind; openLink runs it, then builds a direct link
 * to the simulated analyser or a HART-IP or serial link, passing on the capture and note
 * callbacks. The Windows build supports only "sim" and refuses captures.
 */
#include "qxr500/links.h"

#include <iostream>

#include "memory_host/simulated_device.h"
#include "memory_host/session.h"
#include "qxr500/commands.h"
// The Windows tool drives the module through COM with the simulated analyser
// in process; the network and serial links, and captures, are the Linux tool's.
#ifndef _WIN32
#include "wire/hartip_client.h"
#include "wire/pcapng.h"
#include "wire/psk.h"
#include "wire/serial.h"
#endif

namespace qxr::tool {

LinkUrl parseLinkUrl(const std::string& url) {
  try {
    return wire::parseLinkUrl(url);
  } catch (const wire::AddressError& e) {
    // Rewraps the address error with every accepted URL form so the user sees what to type.
    throw UsageError("--link '" + url + "': " + e.what() +
                     " (expected sim, hart-ip://HOST[:PORT], hart-ip+udp://HOST[:PORT], hart-ips://HOST[:PORT], "
                     "hart-ips+udp://HOST[:PORT] or serial:PATH)");
  }
}

std::shared_ptr<wire::Capture> openCapture(const std::string& path) {
  // An empty path means no capture; in a Windows build any other path is refused.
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

void checkLink(const std::string& url, const LinkSecurity& security) {
  const LinkUrl parsed = parseLinkUrl(url);
  // Unsecured kinds accept neither --psk-file nor --allow-insecure.
  if (!wire::isSecured(parsed.kind)) {
    if (!security.pskFile.empty()) throw UsageError("--psk-file goes with a hart-ips:// or hart-ips+udp:// link");
    if (security.allowInsecure) throw UsageError("--allow-insecure goes with a hart-ips:// or hart-ips+udp:// link");
    return;
  }
  if (security.pskFile.empty())
    throw UsageError("--link '" + url + "' needs --psk-file FILE (the identity and key or password)");
#ifndef _WIN32
  bool password = false;
  try {
    // Loads the credentials now, so a missing or malformed file fails before any link is opened.
    password = wire::psk::loadClient(security.pskFile).hasPassword();
  } catch (const wire::psk::CredentialError& e) {
    throw UsageError(std::string("--psk-file ") + e.what());
  }
  if (password && parsed.kind != LinkUrl::Kind::HartIpsTcp)
    throw UsageError("--psk-file " + security.pskFile + ": a password works over TLS only (hart-ips://), not over DTLS");
#endif
}

// checkLink runs before the switch, so the secured cases below load the credentials a second time
// after they have already been checked.
std::unique_ptr<wire::Link> openLink(const std::string& url, device::Analyser& simulated, LinkSetup setup) {
  checkLink(url, setup.security);
  const LinkUrl parsed = parseLinkUrl(url);
  switch (parsed.kind) {
    case LinkUrl::Kind::Sim: {
      std::unique_ptr<wire::Link> direct =
          std::make_unique<host::memory::DirectLink>(host::memory::simulatedDevice(simulated));
#ifndef _WIN32
      // The capturing link wraps the direct one, so every frame to and from the simulated analyser
      // is recorded.
      if (setup.capture) return std::make_unique<wire::CapturingLink>(std::move(direct), setup.capture);
#endif
      return direct;
    }
#ifndef _WIN32
    case LinkUrl::Kind::HartIpTcp:
    case LinkUrl::Kind::HartIpUdp: return wire::hartip::openLink(parsed, setup.capture, setup.note);
    case LinkUrl::Kind::HartIpsTcp:
    case LinkUrl::Kind::HartIpsUdp: {
      wire::hartip::Security s;
      try {
        s.credential = std::make_shared<const wire::psk::Credential>(wire::psk::loadClient(setup.security.pskFile));
      } catch (const wire::psk::CredentialError& e) {
        throw UsageError(std::string("--psk-file ") + e.what());
      }
      s.allowInsecure = setup.security.allowInsecure;
      // Without a caller-given sink, the insecure-fallback warning goes to standard error with the
      // tool's prefix.
      s.warning = setup.warning ? setup.warning : [](const std::string& line) { std::cerr << "qxr500: " << line << "\n"; };
      return wire::hartip::openLink(parsed, setup.capture, setup.note, std::move(s));
    }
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
  // Reached by any kind this build has no case for.
  throw UsageError("--link '" + url + "': not supported in this build");
}

}  // namespace qxr::tool
