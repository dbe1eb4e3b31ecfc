#include "web/connection_reaper.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

namespace qxr::web {

namespace {

constexpr auto kScanPeriod = std::chrono::milliseconds(100);

int portOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// The peer of an accepted connection of the server on `port`, or nothing
// (another socket, the listener, not a socket at all).
std::optional<std::pair<std::string, int>> serverPeer(int fd, int port) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  int listening = 0;
  socklen_t len = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || listening) return std::nullopt;
  sockaddr_storage local{}, peer{};
  socklen_t localLen = sizeof local, peerLen = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 || portOf(local) != port) return std::nullopt;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) return std::nullopt;
  char host[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), peerLen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
    return std::nullopt;
  return std::pair<std::string, int>(host, portOf(peer));
}

}  // namespace

ConnectionReaper::ConnectionReaper(int port, Clock::duration head, Clock::duration idle)
    : port_(port), head_(head), idle_(idle), thread_([this] { run(); }) {}

ConnectionReaper::~ConnectionReaper() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void ConnectionReaper::received(const std::string& address, int port) {
  std::lock_guard lk(mu_);
  deadlines_[{address, port}] = Clock::time_point::max();
}

void ConnectionReaper::answered(const std::string& address, int port) {
  std::lock_guard lk(mu_);
  deadlines_[{address, port}] = Clock::now() + idle_ + head_;
}

void ConnectionReaper::run() {
  std::unique_lock lk(mu_);
  while (!stopping_) {
    cv_.wait_for(lk, kScanPeriod, [this] { return stopping_; });
    if (stopping_) break;
    lk.unlock();
    scan();
    lk.lock();
  }
}

void ConnectionReaper::scan() {
  std::error_code ec;
  std::set<Peer> seen;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    char* end = nullptr;
    const std::string name = entry.path().filename();
    const long n = std::strtol(name.c_str(), &end, 10);
    if (end == name.c_str() || *end) continue;
    // Only sockets are copied (closing a copy of a file's descriptor would
    // drop the process's record locks on it).
    struct stat st {};
    if (::fstat(static_cast<int>(n), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    // A copy of the descriptor: the socket it names stays the one examined
    // even if the server closes its own descriptor meanwhile (and the
    // number goes to a new connection).
    const int fd = ::dup(static_cast<int>(n));
    if (fd < 0) continue;
    if (const auto peer = serverPeer(fd, port_)) {
      seen.insert(*peer);
      std::lock_guard lk(mu_);
      const auto now = Clock::now();
      auto [it, fresh] = deadlines_.try_emplace(*peer, now + head_);
      if (!fresh && it->second <= now) {
        // Too slow: the server's read fails at once and it closes the
        // connection, freeing its thread.
        ::shutdown(fd, SHUT_RDWR);
        it->second = Clock::time_point::max();
      }
    }
    ::close(fd);
  }
  // Connections that are gone.
  std::lock_guard lk(mu_);
  std::erase_if(deadlines_, [&](const auto& d) { return !seen.count(d.first); });
}

}  // namespace qxr::web
