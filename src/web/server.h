// The HTTP transport of the explorer: cpp-httplib behind this small
// interface, so the rest never sees the library. Every request passes the
// gate, then goes to the explorer; /api/events is the server-sent event
// stream.
#pragma once

#include <memory>
#include <string>

#include "web/explorer.h"
#include "web/gate.h"

namespace qxr::web {

class HttpServer {
 public:
  // Binds `host`:`port` (port 0: any free port). Throws std::runtime_error
  // when the address cannot be bound.
  HttpServer(Explorer& explorer, const std::string& host, int port, std::string token);
  ~HttpServer();

  int port() const;
  const Gate& gate() const;
  // Serves until stop(); call from one thread.
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qxr::web
