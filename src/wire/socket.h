// The few POSIX socket operations HART-IP needs, each bounded in time.
// IPv4 only: HART-IP gateways are addressed by IPv4 and captures carry IPv4.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "wire/link.h"
#include "wire/pcapng.h"

namespace qxr::wire::net {

using Clock = std::chrono::steady_clock;

// Owns a file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset();

 private:
  int fd_ = -1;
};

// HOST (a dotted IPv4 address or a name) and port; LinkError when the name
// does not resolve to an IPv4 address.
sockaddr_in resolve(const std::string& host, std::uint16_t port);
Endpoint toEndpoint(const sockaddr_in& a);
std::string toString(const sockaddr_in& a);
sockaddr_in localAddress(int fd);

// Splits "HOST[:PORT]"; LinkError on a malformed port.
std::pair<std::string, std::uint16_t> splitHostPort(const std::string& text, std::uint16_t defaultPort);

// Saturating: a limit too far away for the clock is "never".
Clock::time_point deadlineAfter(std::chrono::milliseconds limit);

Fd connectTcp(const sockaddr_in& to, std::chrono::milliseconds timeout);
Fd udpSocket();
Fd listenTcp(const sockaddr_in& at, int backlog);
Fd bindUdp(const sockaddr_in& at);
void setNonBlocking(int fd);

// The way a serving loop is told to stop from another thread or a signal
// handler: wake() writes a byte to a pipe the loop polls with its sockets.
// LinkError when the pipe cannot be made.
class WakePipe {
 public:
  WakePipe();
  // Async-signal-safe.
  void wake() const;
  // Polled for POLLIN.
  int fd() const { return read_.get(); }
  bool woken() const;
  // Empties the pipe so the loop can run again.
  void drain() const;

 private:
  Fd read_, write_;
};

// Waits until fd is readable or the deadline passes; true when readable.
bool waitReadable(int fd, Clock::time_point deadline);
// Writes all bytes before the deadline; false when the peer is gone or the
// time ran out.
bool sendAll(int fd, std::span<const std::uint8_t> bytes, Clock::time_point deadline);

}  // namespace qxr::wire::net
