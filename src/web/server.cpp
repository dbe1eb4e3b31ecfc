#include "web/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>

namespace qxr::web {

namespace {

constexpr int kThreads = 24;  // each open event stream and keep-alive connection holds one
constexpr auto kHeartbeat = std::chrono::seconds(15);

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
  httplib::Server server;
  std::unique_ptr<Gate> gate;
  int port = 0;

  explicit Impl(Explorer& e) : explorer(e) {}

  void handle(const httplib::Request& in, httplib::Response& out) {
    const Request r = toRequest(in);
    if (auto refusal = gate->refuse(r)) return write(*refusal, out);
    if (auto cookie = gate->exchange(r)) return write(*cookie, out);
    if (r.path == "/api/events" && r.method == "GET") return events(out);
    write(explorer.handle(r), out);
  }

  void events(httplib::Response& out) {
    auto sub = explorer.events().subscribe();
    if (!sub) return write(errorResponse(503, "too many open pages"), out);
    for (auto& [k, v] : securityHeaders()) out.set_header(k, v);
    out.set_header("Cache-Control", "no-store");
    Explorer* ex = &explorer;
    auto first = std::make_shared<bool>(true);
    out.set_chunked_content_provider(
        "text/event-stream",
        [ex, sub, first](std::size_t, httplib::DataSink& sink) {
          std::string chunk;
          if (*first) {
            *first = false;
            chunk = "retry: 2000\n\n";
          }
          auto next = ex->events().next(sub, kHeartbeat, [ex] { return ex->snapshot(); });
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
  s.set_read_timeout(5, 0);
  s.set_write_timeout(5, 0);
  s.set_keep_alive_timeout(2);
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
