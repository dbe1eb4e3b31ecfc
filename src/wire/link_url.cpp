/*
 * Turns the address text a user gives into a HostPort or a LinkUrl, and throws AddressError with a
 * short reason at the first problem. parseLinkUrl accepts the exact word sim, then each HART-IP
 * scheme prefix, then the serial prefix. For HART-IP it splits off the query at the first '?',
 * passes the rest to parseHostPort and folds each setting into optional fields. For serial it
 * keeps the path text unchanged.
 */
#include "wire/link_url.h"

#include <utility>
#include <vector>

namespace qxr::wire {
namespace {

constexpr std::string_view kSim = "sim";
constexpr std::string_view kTcp = "hart-ip://";
constexpr std::string_view kUdp = "hart-ip+udp://";
constexpr std::string_view kSerial = "serial:";
constexpr std::string_view kSecuredTcp = "hart-ips://";
constexpr std::string_view kSecuredUdp = "hart-ips+udp://";
constexpr std::uint16_t kHartIpPort = 5094;
constexpr std::uint32_t kMaxAttempts = 10;

// A whole number of at most `digits` digits, or nullopt.
std::optional<std::uint64_t> wholeNumber(std::string_view text, std::size_t digits) {
  // The digit cap keeps n from overflowing: nine digits stay below 10^9 and fit a uint32_t, and
  // five digits are range-checked as a port afterwards. Empty text, signs and spaces are rejected.
  if (text.empty() || text.size() > digits) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

bool hostCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Rejects space, control bytes, DEL and the characters that separate URL parts. Bytes above 0x7F
  // and ':' pass, so a bracketed IPv6 host is accepted.
  return u > 0x20 && u != 0x7F && c != '/' && c != '@' && c != '?' && c != '#' && c != '[' && c != ']' && c != '\\';
}

// An empty query gives no settings, so a bare trailing '?' is accepted. Otherwise each
// '&'-separated piece must be key=value, and an empty piece from '&&' or a trailing '&' throws.
// The returned views point into the caller's text.
std::vector<std::pair<std::string_view, std::string_view>> settings(std::string_view query) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  if (query.empty()) return out;
  for (;;) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    if (pair.empty()) throw AddressError("empty setting");
    if (eq == std::string_view::npos) throw AddressError("setting '" + std::string(pair) + "' has no value");
    out.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    if (amp == std::string_view::npos) return out;
    query = query.substr(amp + 1);
  }
}

std::uint32_t settingNumber(std::string_view key, std::string_view value, std::uint32_t lowest,
                            std::uint32_t highest) {
  // An empty value such as timeout_ms= fails here as well.
  const auto n = wholeNumber(value, 9);
  if (!n || *n < lowest || *n > highest)
    throw AddressError("setting '" + std::string(key) + "=" + std::string(value) + "' is not a whole number from " +
                       std::to_string(lowest) + " to " + std::to_string(highest));
  return static_cast<std::uint32_t>(*n);
}

}  // namespace

HostPort parseHostPort(std::string_view text) {
  HostPort out;
  std::string_view host = text;
  std::optional<std::string_view> port;
  // Text after ']' must be empty or ':PORT', so [::1]:5094 gives host ::1 and port 5094, while
  // [::1]: leaves an empty port that is refused below.
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) throw AddressError("unclosed '['");
    host = text.substr(1, close - 1);
    const auto after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw AddressError("junk after the address");
      port = after.substr(1);
    }
    if (host.find(':') == std::string_view::npos) throw AddressError("only an IPv6 address goes in brackets");
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) throw AddressError("an IPv6 address goes in brackets");
  }
  if (host.empty()) throw AddressError("no host");
  for (char c : host)
    if (!hostCharacter(c)) throw AddressError("not a host name");
  if (port) {
    const auto n = wholeNumber(*port, 5);
    // Port 0 passes here, and parseLinkUrl refuses it for HART-IP.
    if (!n || *n > 65535) throw AddressError("port is not a number from 0 to 65535");
    out.port = static_cast<std::uint16_t>(*n);
  }
  out.host = std::string(host);
  return out;
}

LinkUrl parseLinkUrl(std::string_view url) {
  LinkUrl out;
  if (url == kSim) return out;
  // No scheme is a prefix of another, so the order of this list does not change which one matches.
  for (const auto& [scheme, kind] :
       {std::pair{kTcp, LinkUrl::Kind::HartIpTcp}, std::pair{kUdp, LinkUrl::Kind::HartIpUdp},
        std::pair{kSecuredTcp, LinkUrl::Kind::HartIpsTcp}, std::pair{kSecuredUdp, LinkUrl::Kind::HartIpsUdp}}) {
    if (!url.starts_with(scheme)) continue;
    out.kind = kind;
    std::string_view rest = url.substr(scheme.size());
    std::string_view query;
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
      query = rest.substr(q + 1);
      rest = rest.substr(0, q);
    }
    if (rest.ends_with('/')) rest.remove_suffix(1);
    const HostPort hp = parseHostPort(rest);
    if (hp.port && *hp.port == 0) throw AddressError("port is not a number from 1 to 65535");
    out.host = hp.host;
    out.port = hp.port.value_or(kHartIpPort);
    // A repeated key overwrites its earlier value.
    for (const auto& [key, value] : settings(query)) {
      if (key == "timeout_ms") out.timeoutMs = settingNumber(key, value, 1, 999999999);
      else if (key == "attempts") out.attempts = settingNumber(key, value, 1, kMaxAttempts);
      else if (key == "inactivity_ms") out.inactivityMs = settingNumber(key, value, 0, 999999999);
      else throw AddressError("unknown setting '" + std::string(key) + "'");
    }
    return out;
  }
  if (url.starts_with(kSerial)) {
    out.kind = LinkUrl::Kind::Serial;
    std::string_view path = url.substr(kSerial.size());
    std::string_view query;
    if (const auto q = path.find('?'); q != std::string_view::npos) {
      query = path.substr(q + 1);
      path = path.substr(0, q);
    }
    // The path is only checked for being non-empty, and pace is the only setting, which must be
    // exactly 0 or 1.
    if (path.empty()) throw AddressError("no device path");
    out.path = std::string(path);
    for (const auto& [key, value] : settings(query)) {
      if (key != "pace") throw AddressError("unknown setting '" + std::string(key) + "'");
      if (value != "0" && value != "1") throw AddressError("setting 'pace=" + std::string(value) + "' is not 0 or 1");
      out.pace = value == "1";
    }
    return out;
  }
  throw AddressError("unknown link");
}

bool isHartIp(LinkUrl::Kind kind) {
  return kind == LinkUrl::Kind::HartIpTcp || kind == LinkUrl::Kind::HartIpUdp || isSecured(kind);
}

bool isSecured(LinkUrl::Kind kind) { return kind == LinkUrl::Kind::HartIpsTcp || kind == LinkUrl::Kind::HartIpsUdp; }

}  // namespace qxr::wire
