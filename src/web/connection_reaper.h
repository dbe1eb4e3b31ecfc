// Bounds how long a connection to the explorer's HTTP server may take to
// send a request. The HTTP library only bounds each read (a client that
// trickles a byte a second keeps its connection, and a server thread, for as
// long as it likes); the reaper closes a connection whose request has not
// arrived within `head` of its opening, or within `idle` + `head` of its
// last answer (a kept-alive connection waiting for the next request).
//
// It finds the server's connections itself: every socket of the process
// whose local port is the server's and which is not the listener. The
// server tells it, by the peer's address and port, when a request has
// arrived (no deadline while it is answered) and when the answer is out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace qxr::web {

class ConnectionReaper {
 public:
  using Clock = std::chrono::steady_clock;

  ConnectionReaper(int port, Clock::duration head, Clock::duration idle);
  ~ConnectionReaper();
  ConnectionReaper(const ConnectionReaper&) = delete;
  ConnectionReaper& operator=(const ConnectionReaper&) = delete;

  // The connection from `address`:`port` (numeric, as the peer is named
  // by getnameinfo) has sent a whole request: no deadline while it is answered.
  void received(const std::string& address, int port);
  // Its answer is out: the next request is due within idle + head.
  void answered(const std::string& address, int port);

 private:
  using Peer = std::pair<std::string, int>;
  void run();
  void scan();

  const int port_;
  const Clock::duration head_, idle_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::map<Peer, Clock::time_point> deadlines_;  // time_point::max(): being answered
  std::thread thread_;
};

}  // namespace qxr::web
