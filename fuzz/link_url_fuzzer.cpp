// libFuzzer target over the reader of link addresses (--link, --hart-ip,
// --listen): any text is read or refused with an AddressError, never more;
// what is read names a host without brackets and a port in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wire/link_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto hp = qxr::wire::parseHostPort(text);
    if (hp.host.empty() || hp.host.find_first_of("[]/@ ") != std::string::npos) std::abort();
  } catch (const qxr::wire::AddressError&) {
  }
  try {
    const auto url = qxr::wire::parseLinkUrl(text);
    const bool hartIp = url.kind == qxr::wire::LinkUrl::Kind::HartIpTcp || url.kind == qxr::wire::LinkUrl::Kind::HartIpUdp;
    if (hartIp && (url.host.empty() || url.port == 0)) std::abort();
    if (url.kind == qxr::wire::LinkUrl::Kind::Serial && url.path.empty()) std::abort();
    if (url.attempts && (*url.attempts < 1 || *url.attempts > 10)) std::abort();
  } catch (const qxr::wire::AddressError&) {
  }
  return 0;
}
