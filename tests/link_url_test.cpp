// The one reader of link addresses: HOST[:PORT] with IPv6 in brackets, and
// the link URLs with their settings. Good forms read as meant; every
// malformed one is refused with its reason, in the tool as a usage error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qxr500/commands.h"
#include "qxr500/links.h"
#include "wire/link_url.h"
#include "wire/socket.h"

namespace {

using qxr::wire::AddressError;
using qxr::wire::LinkUrl;

// A port is optional, and 0 through 65535 are accepted. An IPv6 address must be bracketed, and its
// zone suffix after % is kept in the host.
TEST(LinkAddress, HostAndPortForms) {
  struct Case {
    const char* text;
    const char* host;
    int port;  // -1: none given
  };
  const std::vector<Case> good = {
      {"127.0.0.1", "127.0.0.1", -1},   {"127.0.0.1:5094", "127.0.0.1", 5094}, {"gateway.local:0", "gateway.local", 0},
      {"[::1]", "::1", -1},             {"[::1]:8500", "::1", 8500},            {"h:65535", "h", 65535},
      {"[fe80::1%eth0]:1", "fe80::1%eth0", 1},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    const auto hp = qxr::wire::parseHostPort(c.text);
    EXPECT_EQ(hp.host, c.host);
    EXPECT_EQ(hp.port ? *hp.port : -1, c.port);
  }
  // These cover an empty host or port, a port above 65535, a sign, digits mixed with letters or
  // spaces, an unbracketed IPv6 address, a broken or non-IPv6 bracket, user, path and whitespace
  // characters, and a port with leading zeros.
  for (const char* bad : {"", ":5094", "host:", "host:65536", "host:5x", "host:-1", "host: 1", "::1", "::1:80",
                          "[::1", "[::1]x", "[::1]:", "[host]:1", "us@host", "a/b", "a b:1", "h\t:1",
                          "host:0000001"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(qxr::wire::parseHostPort(bad), AddressError);
  }
  // The device's --hart-ip takes the same forms, its default port when none.
  EXPECT_EQ(qxr::wire::net::splitHostPort("[::1]", 5094), std::make_pair(std::string("::1"), std::uint16_t{5094}));
  // The device side reports the same unbracketed form as a LinkError rather than an AddressError.
  EXPECT_THROW(qxr::wire::net::splitHostPort("::1:80", 5094), qxr::wire::LinkError);
}

TEST(LinkAddress, SettingsAreReadOrRefused) {
  // inactivity_ms=0 is accepted here, while timeout_ms=0 is refused below; the two settings have
  // different lower bounds.
  const LinkUrl u = qxr::wire::parseLinkUrl("hart-ip+udp://[::1]:5095/?timeout_ms=500&attempts=2&inactivity_ms=0");
  EXPECT_EQ(u.kind, LinkUrl::Kind::HartIpUdp);
  EXPECT_EQ(u.host, "::1");
  EXPECT_EQ(u.port, 5095);
  EXPECT_EQ(u.timeoutMs, 500u);
  EXPECT_EQ(u.attempts, 2u);
  EXPECT_EQ(u.inactivityMs, 0u);
  // Pacing is on for a serial link unless pace=0 is given.
  EXPECT_FALSE(qxr::wire::parseLinkUrl("serial:/dev/ttyS0?pace=0").pace);
  EXPECT_TRUE(qxr::wire::parseLinkUrl("serial:/dev/ttyS0").pace);

  // These cover an unknown key, a missing, empty, non-numeric or zero timeout, attempts above 10,
  // an empty parameter left by a stray &, pacing on a network link or with a value other than 0, a
  // timeout on a serial link, a serial link without a device, an unbracketed IPv6 host, and port
  // 0. Port 0 is accepted by parseHostPort but refused in a URL.
  for (const char* bad : {"hart-ip://host:1?foo=1", "hart-ip://host?timeout_ms=abc", "hart-ip://host?timeout_ms=0",
                          "hart-ip://host?timeout_ms=", "hart-ip://host?timeout_ms", "hart-ip://host?attempts=11",
                          "hart-ip://host?attempts=1&", "hart-ip://host?&attempts=1",
                          "hart-ip://host?pace=1", "serial:/dev/null?pace=2",
                          "serial:/dev/null?timeout_ms=5", "serial:?pace=1", "hart-ip://::1", "hart-ip://[::1]:0"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(qxr::wire::parseLinkUrl(bad), AddressError);
    // The tool's reader must refuse every one as a usage error.
    EXPECT_THROW(qxr::tool::parseLinkUrl(bad), qxr::tool::UsageError);
  }
}

// The secured schemes are read by the same reader, with the same host, port
// and settings rules as their version-1 forms.
TEST(LinkAddress, SecuredSchemesFollowTheSameRules) {
  struct Case {
    const char* url;
    LinkUrl::Kind kind;
    const char* host;
    int port;
  };
  // A secured TCP URL without a port gets 5094, the same default the device side applies above.
  for (const Case& c : std::vector<Case>{
           {"hart-ips://127.0.0.5", LinkUrl::Kind::HartIpsTcp, "127.0.0.5", 5094},
           {"hart-ips+udp://[::1]:5095/?timeout_ms=500", LinkUrl::Kind::HartIpsUdp, "::1", 5095},
           {"hart-ip://gateway.local:20004", LinkUrl::Kind::HartIpTcp, "gateway.local", 20004},
       }) {
    SCOPED_TRACE(c.url);
    const LinkUrl u = qxr::wire::parseLinkUrl(c.url);
    EXPECT_EQ(u.kind, c.kind);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_TRUE(qxr::wire::isHartIp(u.kind));
    // Only the hart-ips schemes count as secured; both secured and plain HART-IP kinds count as
    // HART-IP.
    EXPECT_EQ(qxr::wire::isSecured(u.kind), std::string(c.url).starts_with("hart-ips"));
  }
  EXPECT_FALSE(qxr::wire::isHartIp(LinkUrl::Kind::Serial));
  for (const char* bad : {"hart-ips://", "hart-ips://host:0", "hart-ips+udp://host?attempts=11", "hart-ips://::1",
                          "hart-ips://host?foo=1", "hart-ipss://host", "hart-ips:host"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(qxr::wire::parseLinkUrl(bad), AddressError);
    EXPECT_THROW(qxr::tool::parseLinkUrl(bad), qxr::tool::UsageError);
  }
}

}  // namespace
