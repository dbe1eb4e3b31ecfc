// HTTP requests as the explorer sees them, independent of the transport, and
// the gate every request passes first: the Host allow-list, the Origin check
// of state-changing requests, and the run's token (or the cookie it is
// exchanged for, or a bearer header from a script).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qxr::web {

struct Request {
  std::string method;  // GET, POST, ...
  // The browser session the request belongs to (its session cookie; "script"
  // for a bearer token), filled in by the transport after the gate.
  std::string session;
  std::string path;    // without the query
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Response {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A JSON error body {"error": message}.
Response errorResponse(int status, const std::string& message);

// The headers every answer carries (content-security policy and friends).
std::vector<std::pair<std::string, std::string>> securityHeaders();

// Bodies larger than this are refused before they are parsed.
inline constexpr std::size_t kMaxBody = 64 * 1024;

class Gate {
 public:
  // `listenHost` is the address the server listens on (127.0.0.1 by default).
  Gate(std::string token, std::string listenHost, int port);

  // The refusal of a request that may not pass, or nothing. A GET of any
  // path with the right ?token= passes and is answered by exchange().
  std::optional<Response> refuse(const Request& r) const;
  // A valid ?token= on a GET: the cookie, and a redirect that drops the
  // token from the address bar and history.
  std::optional<Response> exchange(const Request& r) const;

  // The browser session of an admitted request: its session cookie, or
  // "script" for a bearer token; empty when the browser has none yet.
  std::string session(const Request& r) const;
  // The cookie that starts a new browser session.
  std::string sessionCookie(const std::string& id) const;

  const std::string& token() const { return token_; }
  std::string cookieName() const { return "qxr500_" + std::to_string(port_); }
  std::string sessionCookieName() const { return "qxr500s_" + std::to_string(port_); }
  std::string origin() const { return "http://" + hostPort(listenHost_); }
  int port() const { return port_; }

 private:
  std::string hostPort(const std::string& host) const;
  bool hostAllowed(const std::string& host) const;
  bool originAllowed(const std::string& origin) const;
  bool bearer(const Request& r) const;
  bool tokenMatches(const std::string& candidate) const;
  bool authorised(const Request& r) const;

  std::string token_;
  std::string listenHost_;
  int port_;
};

// 32 random bytes from the system, base64url without padding.
std::string newToken();

}  // namespace qxr::web
