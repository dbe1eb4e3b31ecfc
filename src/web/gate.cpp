/*
 * Admits or refuses each HTTP request before the explorer sees it, and makes the random token that
 * guards a run. refuse() checks, in order, the Host header, the method, any Origin, the marks and
 * content type a POST needs, and last the token, which may come as a ?token= on a GET, the access
 * cookie or a Bearer header. exchange() turns a valid ?token= GET into that cookie and a redirect.
 * session() names the browser session from its own cookie, or "script" for a bearer caller. Every
 * check compares against the names of the one listen address and port the Gate holds.
 */
#include "web/gate.h"

#include <sys/random.h>

#include <algorithm>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace qxr::web {

Response errorResponse(int status, const std::string& message) {
  Response r;
  r.status = status;
  // The replace handler puts a replacement character in place of invalid UTF-8 in the message, so
  // dumping the body does not throw.
  r.body = nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

std::vector<std::pair<std::string, std::string>> securityHeaders() {
  return {
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
       "base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
  };
}

// 32 bytes are 256 bits. The loop emits 42 characters of 6 bits each (252 bits), and 4 bits are
// left over for a 43rd character. That makes the 43-character ids plausibleSession accepts.
std::string newToken() {
  unsigned char bytes[32];
  std::size_t got = 0;
  // Bounded: getrandom only returns short on a signal.
  for (int tries = 0; got < sizeof bytes && tries < 16; ++tries) {
    // Flags 0 read the system's random source. A failed call (n of -1) only uses up one of the 16
    // tries.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  if (got < sizeof bytes) throw std::runtime_error("no random bytes for the access token");
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    // Only the low `bits` bits of acc are still unsent. Older bits shift out of the top or are
    // masked off by the & 63.
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  // The 4 leftover bits are shifted up by 2, so the last character carries them followed by two
  // zero bits.
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  return out;
}

Gate::Gate(std::string token, std::string listenHost, int port)
    : token_(std::move(token)), listenHost_(std::move(listenHost)), port_(port) {}

std::string Gate::hostPort(const std::string& host) const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port_);
}

bool Gate::hostAllowed(const std::string& host) const {
  // Only the names of this address: a page on another name that resolves
  // here (DNS rebinding) is refused.
  return host == hostPort("127.0.0.1") || host == hostPort("localhost") || host == hostPort("::1") ||
         host == hostPort(listenHost_);
}

bool Gate::originAllowed(const std::string& origin) const {
  // The page's own origin under any of the names of this address: localhost
  // and 127.0.0.1 are one origin.
  for (const std::string& h : {std::string("127.0.0.1"), std::string("localhost"), std::string("::1"), listenHost_})
    if (origin == "http://" + hostPort(h)) return true;
  return false;
}

bool Gate::tokenMatches(const std::string& candidate) const {
  // After the length check, every byte is compared and the differences are ORed together, so the
  // loop runs the full length whatever the first mismatch.
  if (candidate.size() != token_.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token_.size(); ++i) diff |= static_cast<unsigned char>(candidate[i] ^ token_[i]);
  return diff == 0;
}

namespace {

// The header is split at ';' and leading spaces are dropped, and the first part reading name=
// wins. For "a=1; qxr500_8080=XYZ" it gives "XYZ". The '=' test keeps qxr500_80801 from matching
// qxr500_8080. "name=" gives an empty value.
std::optional<std::string> cookieValue(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    auto end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(at, end - at);
    const auto first = part.find_first_not_of(' ');
    if (first != std::string::npos) part = part.substr(first);
    if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=')
      return part.substr(name.size() + 1);
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

bool Gate::bearer(const Request& r) const {
  const std::string auth = r.header("authorization");
  // The prefix match is case-sensitive, and the token starts after its 7 characters.
  return auth.rfind("Bearer ", 0) == 0 && tokenMatches(auth.substr(7));
}

bool Gate::authorised(const Request& r) const {
  // The access cookie is tried first. A request without it, or with a wrong one, can still pass
  // with a bearer header.
  if (auto c = cookieValue(r.header("cookie"), cookieName()); c && tokenMatches(*c)) return true;
  return bearer(r);
}

namespace {

// A session id as newToken() makes them.
bool plausibleSession(const std::string& s) {
  return s.size() == 43 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

}  // namespace

std::string Gate::session(const Request& r) const {
  // A session cookie that is not shaped like a token is ignored. It is not an error; the request
  // simply falls through to the bearer case or to no session.
  if (auto c = cookieValue(r.header("cookie"), sessionCookieName()); c && plausibleSession(*c)) return *c;
  if (bearer(r)) return "script";
  return "";
}

std::string Gate::sessionCookie(const std::string& id) const {
  // HttpOnly keeps page scripts from reading the id. SameSite=Strict keeps other sites' requests
  // from carrying it.
  return sessionCookieName() + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
}

std::optional<Response> Gate::refuse(const Request& r) const {
  if (!hostAllowed(r.header("host"))) return errorResponse(421, "this server answers only to " + hostPort(listenHost_));
  if (r.method != "GET" && r.method != "HEAD" && r.method != "POST")
    return errorResponse(405, "method not allowed");
  const std::string origin = r.header("origin");
  if (!origin.empty() && !originAllowed(origin)) return errorResponse(403, "requests from another origin are refused");
  if (r.method == "POST") {
    // A state change must say it comes from this page: its Origin, or the
    // browser's own same-origin mark; a script shows the token itself. Any
    // other header (an Authorization that does not hold the token) counts
    // for nothing.
    if (origin.empty() && r.header("sec-fetch-site") != "same-origin" && !bearer(r))
      return errorResponse(403, "a state-changing request must come from this page");
    const std::string type = r.header("content-type");
    if (type.rfind("application/json", 0) != 0) return errorResponse(415, "request bodies must be application/json");
  }
  if (r.method == "GET") {
    auto t = r.query.find("token");
    // This is the only way in without the cookie or a bearer header: a GET with the right ?token=.
    // exchange() then answers it.
    if (t != r.query.end() && tokenMatches(t->second)) return std::nullopt;
  }
  if (!authorised(r)) return errorResponse(401, "open the address with its token that qxr500 serve printed");
  return std::nullopt;
}

std::optional<Response> Gate::exchange(const Request& r) const {
  if (r.method != "GET") return std::nullopt;
  auto t = r.query.find("token");
  if (t == r.query.end() || !tokenMatches(t->second)) return std::nullopt;
  Response out;
  // A 303 makes the browser follow with a GET of "/", so the token leaves the address.
  out.status = 303;
  out.contentType = "text/plain";
  out.body = "see /";
  out.headers.emplace_back("Location", "/");
  out.headers.emplace_back("Set-Cookie", cookieName() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
  // Each exchange starts a browser session of its own (method runs and
  // edits belong to it).
  if (session(r).empty() || session(r) == "script") out.headers.emplace_back("Set-Cookie", sessionCookie(newToken()));
  return out;
}

}  // namespace qxr::web
