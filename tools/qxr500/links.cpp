#include "qxr500/links.h"

#include <iostream>

#include "host/memory/simulated_device.h"
#include "host/memory/session.h"
#include "qxr500/commands.h"
// The Windows tool drives the module through COM with the simulated analyser
// in process; the network and serial links are the Linux tool's.
#ifndef _WIN32
#include "wire/hartip_client.h"
#include "wire/psk.h"
#include "wire/serial.h"
#endif

namespace qxr::tool {
namespace {

constexpr std::string_view kSim = "sim";
constexpr std::string_view kTcp = "hart-ip://";
constexpr std::string_view kUdp = "hart-ip+udp://";
constexpr std::string_view kSerial = "serial:";
constexpr std::string_view kSecuredTcp = "hart-ips://";
constexpr std::string_view kSecuredUdp = "hart-ips+udp://";

UsageError malformed(const std::string& url, const std::string& why) {
  return UsageError("--link '" + url + "': " + why +
                    " (expected sim, hart-ip://HOST[:PORT], hart-ip+udp://HOST[:PORT], hart-ips://HOST[:PORT], "
                    "hart-ips+udp://HOST[:PORT] or serial:PATH)");
}

// HOST[:PORT]; an IPv6 address in brackets.
void hostAndPort(const std::string& url, std::string_view rest, LinkUrl& out) {
  std::string_view host = rest;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) throw malformed(url, "unclosed '['");
    host = rest.substr(1, close - 1);
    const auto after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw malformed(url, "junk after the address");
      port = after.substr(1);
      if (port.empty()) throw malformed(url, "empty port");
    }
  } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (port.empty()) throw malformed(url, "empty port");
  }
  if (host.empty()) throw malformed(url, "no host");
  for (char c : host)
    if (c == '/' || c == '@' || c == ' ' || c == '?' || c == '#') throw malformed(url, "not a host name");
  if (!port.empty()) {
    unsigned long n = 0;
    for (char c : port) {
      if (c < '0' || c > '9' || n > 65535) throw malformed(url, "port is not a number from 1 to 65535");
      n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n == 0 || n > 65535) throw malformed(url, "port is not a number from 1 to 65535");
    out.port = static_cast<std::uint16_t>(n);
  }
  out.host = std::string(host);
}

}  // namespace

LinkUrl parseLinkUrl(const std::string& url) {
  LinkUrl out;
  const std::string_view u = url;
  if (u == kSim) return out;
  for (const auto& [scheme, kind] : {std::pair{kTcp, LinkUrl::Kind::HartIpTcp}, std::pair{kUdp, LinkUrl::Kind::HartIpUdp},
                                      std::pair{kSecuredTcp, LinkUrl::Kind::HartIpsTcp},
                                      std::pair{kSecuredUdp, LinkUrl::Kind::HartIpsUdp}}) {
    if (!u.starts_with(scheme)) continue;
    out.kind = kind;
    // Settings after '?' (timeout_ms, attempts, inactivity_ms) are the link's.
    const auto rest = u.substr(scheme.size());
    hostAndPort(url, rest.substr(0, rest.find('?')), out);
    return out;
  }
  if (u.starts_with(kSerial)) {
    out.kind = LinkUrl::Kind::Serial;
    out.path = std::string(u.substr(kSerial.size()));
    if (out.path.empty()) throw malformed(url, "no device path");
    return out;
  }
  throw malformed(url, "unknown link");
}

namespace {

bool secured(LinkUrl::Kind kind) { return kind == LinkUrl::Kind::HartIpsTcp || kind == LinkUrl::Kind::HartIpsUdp; }

}  // namespace

void checkLink(const std::string& url, const LinkSecurity& security) {
  const LinkUrl parsed = parseLinkUrl(url);
  if (!secured(parsed.kind)) {
    if (!security.pskFile.empty()) throw UsageError("--psk-file goes with a hart-ips:// or hart-ips+udp:// link");
    if (security.allowInsecure) throw UsageError("--allow-insecure goes with a hart-ips:// or hart-ips+udp:// link");
    return;
  }
  if (security.pskFile.empty()) throw UsageError("--link '" + url + "' needs --psk-file FILE (the identity and key)");
#ifndef _WIN32
  try {
    wire::psk::loadClient(security.pskFile);
  } catch (const wire::psk::CredentialError& e) {
    throw UsageError(std::string("--psk-file ") + e.what());
  }
#endif
}

std::unique_ptr<wire::Link> openLink(const std::string& url, device::Analyser& simulated,
                                     const LinkSecurity& security) {
  checkLink(url, security);
  const LinkUrl parsed = parseLinkUrl(url);
  switch (parsed.kind) {
    case LinkUrl::Kind::Sim: return std::make_unique<host::memory::DirectLink>(host::memory::simulatedDevice(simulated));
#ifndef _WIN32
    case LinkUrl::Kind::HartIpTcp:
    case LinkUrl::Kind::HartIpUdp: return wire::hartip::openLink(url);
    case LinkUrl::Kind::HartIpsTcp:
    case LinkUrl::Kind::HartIpsUdp: {
      wire::hartip::Security s;
      try {
        s.credential = std::make_shared<const wire::psk::Credential>(wire::psk::loadClient(security.pskFile));
      } catch (const wire::psk::CredentialError& e) {
        throw UsageError(std::string("--psk-file ") + e.what());
      }
      s.allowInsecure = security.allowInsecure;
      s.warning = [](const std::string& line) { std::cerr << "qxr500: " << line << "\n"; };
      return wire::hartip::openLink(url, nullptr, nullptr, std::move(s));
    }
    case LinkUrl::Kind::Serial: return wire::serial::openLink(url);
#else
    default: break;
#endif
  }
  throw UsageError("--link '" + url + "': not supported in this build");
}

}  // namespace qxr::tool
