// The one reader of the addresses a person gives the links: HOST[:PORT]
// (an IPv6 address in brackets) and the link URLs
//   sim
//   hart-ip://HOST[:PORT][?SETTINGS]      HART-IP over TCP (port 5094 by default)
//   hart-ip+udp://HOST[:PORT][?SETTINGS]  the same over UDP
//   hart-ips://HOST[:PORT][?SETTINGS]     HART-IP version 2: TLS with a pre-shared key
//   hart-ips+udp://HOST[:PORT][?SETTINGS] the same over UDP with DTLS
//   serial:PATH[?pace=0|1]                a HART modem on a serial port
// HART-IP settings: timeout_ms, attempts, inactivity_ms, each a whole
// number, joined by '&'. Every malformed address is an AddressError with a
// one-line reason; nothing here opens anything.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qxr::wire {

class AddressError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct HostPort {
  std::string host;  // without brackets
  std::optional<std::uint16_t> port;
};

// "HOST", "HOST:PORT", "[V6]" or "[V6]:PORT"; a port is 0 to 65535.
HostPort parseHostPort(std::string_view text);

struct LinkUrl {
  enum class Kind { Sim, HartIpTcp, HartIpUdp, Serial, HartIpsTcp, HartIpsUdp };
  Kind kind = Kind::Sim;
  // HART-IP
  std::string host;
  std::uint16_t port = 5094;
  std::optional<std::uint32_t> timeoutMs;     // 1 or more
  std::optional<std::uint32_t> attempts;      // 1 to 10
  std::optional<std::uint32_t> inactivityMs;
  // serial
  std::string path;
  bool pace = true;
};

LinkUrl parseLinkUrl(std::string_view url);

// A HART-IP link of either version; a version-2 (secured) one.
bool isHartIp(LinkUrl::Kind kind);
bool isSecured(LinkUrl::Kind kind);

}  // namespace qxr::wire
