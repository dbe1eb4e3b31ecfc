#include "web/server.h"

#include <httplib.h>

#include "web/connection_reaper.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>

#include <sys/socket.h>

namespace qxr::web {

namespace {

// Each connection holds a thread while it is open (an event stream for as
// long as its page is open): enough that slow or idle connections, which the
// read timeout closes after a second without a byte and the reaper after a
// second without a whole request, leave threads for the page's own requests.
constexpr int kThreads = 96;
// A connection sends its request within this of opening, or of its last
// answer plus the keep-alive wait; otherwise it is closed.
constexpr auto kRequestDeadline = std::chrono::seconds(1);
constexpr auto kKeepAlive = std::chrono::seconds(2);
// A comment line this often on every event stream: a page that went away is
// noticed by the failed write, and its slot freed, within about a second.
constexpr auto kHeartbeat = std::chrono::seconds(1);

// The listening socket may reuse a port in TIME_WAIT, never share one with
// another listener (no SO_REUSEPORT): a second server on a taken port fails
// to bind.
void exclusiveSocket(int sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

Request toRequest(const httplib::Request& in) {
  Request r;
  r.method = in.method;
  r.path = in.path;
  for (auto& [k, v] : in.params) r.query.emplace(k, v);
  for (auto& [k, v] : in.headers) {
    std::string lower = k;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    r.headers.emplace(lower, v);
  }
  r.body = in.body;
  return r;
}

void write(const Response& from, httplib::Response& to) {
  to.status = from.status;
  for (auto& [k, v] : securityHeaders()) to.set_header(k, v);
  for (auto& [k, v] : from.headers) to.set_header(k, v);
  to.set_content(from.body, from.contentType);
}

}  // namespace

struct HttpServer::Impl {
  Explorer& explorer;
  // Outlives the server, whose threads tell it of requests and answers.
  std::unique_ptr<ConnectionReaper> reaper;
  httplib::Server server;
  std::unique_ptr<Gate> gate;
  int port = 0;

  explicit Impl(Explorer& e) : explorer(e) {}

  void handle(const httplib::Request& in, httplib::Response& out) {
    reaper->received(in.remote_addr, in.remote_port);
    Request r = toRequest(in);
    if (auto refusal = gate->refuse(r)) return write(*refusal, out);
    if (auto cookie = gate->exchange(r)) return write(*cookie, out);
    // A browser that has no session yet gets one with this answer.
    r.session = gate->session(r);
    std::string fresh;
    if (r.session.empty()) r.session = fresh = newToken();
    if (r.path == "/api/events" && r.method == "GET") events(r.session, out);
    else write(explorer.handle(r), out);
    if (!fresh.empty()) out.set_header("Set-Cookie", gate->sessionCookie(fresh));
  }

  void events(const std::string& sessionId, httplib::Response& out) {
    auto sub = explorer.events().subscribe(sessionId);
    if (!sub) return write(errorResponse(503, "too many open pages"), out);
    for (auto& [k, v] : securityHeaders()) out.set_header(k, v);
    out.set_header("Cache-Control", "no-store");
    Explorer* ex = &explorer;
    auto first = std::make_shared<bool>(true);
    auto session = std::make_shared<std::string>(sessionId);
    out.set_chunked_content_provider(
        "text/event-stream",
        [ex, sub, first, session](std::size_t, httplib::DataSink& sink) {
          std::string chunk;
          if (*first) {
            *first = false;
            chunk = "retry: 2000\n\n";
          }
          auto next = ex->events().next(sub, kHeartbeat, [ex, session] { return ex->snapshot(*session); });
          if (!next) {
            sink.done();
            return false;
          }
          chunk += *next;
          // A failed write (the page went away) ends the stream and frees the thread.
          return sink.write(chunk.data(), chunk.size());
        },
        [ex, sub](bool) { ex->events().unsubscribe(sub); });
  }
};

HttpServer::HttpServer(Explorer& explorer, const std::string& host, int port, std::string token)
    : impl_(std::make_unique<Impl>(explorer)) {
  auto& s = impl_->server;
  s.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  s.set_payload_max_length(kMaxBody);
  s.set_socket_options(exclusiveSocket);
  // A client that sends nothing for a second is closed.
  s.set_read_timeout(1, 0);
  s.set_write_timeout(5, 0);
  s.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(kKeepAlive).count());
  s.set_tcp_nodelay(true);  // small answers must not wait for the delayed ACK
  s.set_keep_alive_max_count(100);
  auto h = [this](const httplib::Request& in, httplib::Response& out) { impl_->handle(in, out); };
  s.Get(R"(/.*)", h);
  s.Post(R"(/.*)", h);
  s.Put(R"(/.*)", h);
  s.Delete(R"(/.*)", h);
  s.Options(R"(/.*)", h);
  s.Patch(R"(/.*)", h);
  s.set_exception_handler([](const httplib::Request&, httplib::Response& out, std::exception_ptr) {
    write(errorResponse(500, "internal error"), out);
  });
  s.set_error_handler([](const httplib::Request&, httplib::Response& out) {
    if (out.body.empty()) {
      const int status = out.status;
      write(errorResponse(status, status == 413 ? "request body too large" : "bad request"), out);
    }
  });
  int bound = port == 0 ? s.bind_to_any_port(host) : (s.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  impl_->port = bound;
  impl_->gate = std::make_unique<Gate>(std::move(token), host, bound);
  impl_->reaper = std::make_unique<ConnectionReaper>(bound, kRequestDeadline, kKeepAlive);
  // Called once an answer is out (the library's access log).
  s.set_logger([this](const httplib::Request& in, const httplib::Response&) {
    impl_->reaper->answered(in.remote_addr, in.remote_port);
  });
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::port() const { return impl_->port; }
const Gate& HttpServer::gate() const { return *impl_->gate; }
void HttpServer::run() { impl_->server.listen_after_bind(); }
void HttpServer::stop() {
  impl_->explorer.events().close();
  impl_->server.stop();
}

}  // namespace qxr::web
