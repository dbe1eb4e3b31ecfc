/*
 * Thin POSIX wrappers for the links and devices: an owning descriptor, IPv4 lookup and printing,
 * sockets, a wake-up pipe, and waits and sends bounded by a deadline. Every socket made here is
 * close-on-exec and non-blocking, so callers pair it with waitReadable or sendAll and a deadline
 * from deadlineAfter. Failures become LinkError carrying the errno text. WakePipe's wake may run
 * in a signal handler or another thread while a loop polls the read end; woken looks without
 * consuming, and drain empties it.
 */
#include "wire/socket.h"

#include "wire/link_url.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qxr::wire::net {

Fd& Fd::operator=(Fd&& o) noexcept {
  // Without this check, self-assignment would close the descriptor in reset() before release()
  // could hand it back.
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

sockaddr_in resolve(const std::string& host, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1) return a;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    throw LinkError("cannot resolve host '" + host + "' to an IPv4 address");
  // When a name resolves to several addresses, only the first is used.
  a.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return a;
}

Endpoint toEndpoint(const sockaddr_in& a) { return Endpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

std::string toString(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

sockaddr_in localAddress(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw LinkError(std::string("cannot read a socket's own address: ") + std::strerror(errno));
  return a;
}

// Zero or a negative limit gives a deadline that has already come. A limit too large to add to now
// saturates at time_point::max instead of overflowing; for example, 500 ms gives now plus 500 ms.
Clock::time_point deadlineAfter(std::chrono::milliseconds limit) {
  const auto now = Clock::now();
  if (limit.count() <= 0) return now;
  // The room is truncated to whole milliseconds, so a limit equal to it also saturates rather than
  // landing past max.
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  return limit >= room ? Clock::time_point::max() : now + limit;
}

std::pair<std::string, std::uint16_t> splitHostPort(const std::string& text, std::uint16_t defaultPort) {
  try {
    const HostPort hp = parseHostPort(text);
    return {hp.host, hp.port.value_or(defaultPort)};
  } catch (const AddressError& e) {
    throw LinkError("malformed address '" + text + "' (expected HOST:PORT): " + e.what());
  }
}

void setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    throw LinkError(std::string("cannot make a descriptor non-blocking: ") + std::strerror(errno));
}

Fd connectTcp(const sockaddr_in& to, std::chrono::milliseconds timeout) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) throw LinkError(std::string("cannot create a TCP socket: ") + std::strerror(errno));
  setNonBlocking(fd.get());
  const std::string where = toString(to);
  // On a non-blocking socket, connect normally returns EINPROGRESS; any other error fails at once.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) throw LinkError("cannot connect to " + where + ": " + std::strerror(errno));
    const auto deadline = deadlineAfter(timeout);
    int ready;
    do {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd.get(), POLLOUT, 0};
      // Each wait is capped at 60 s so the milliseconds fit poll's int; the loop keeps waiting
      // until the deadline really passes.
      ready = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 60000)));
      // A signal only interrupts the wait: go on waiting for what is left.
    } while ((ready < 0 && errno == EINTR) || (ready == 0 && Clock::now() < deadline));
    if (ready < 0) throw LinkError("cannot connect to " + where + ": " + std::strerror(errno));
    if (ready == 0) throw LinkError("cannot connect to " + where + ": no answer within " +
                                    std::to_string(timeout.count()) + " ms");
    int err = 0;
    socklen_t len = sizeof err;
    // Writability only says the attempt ended; SO_ERROR holds whether it succeeded, such as
    // ECONNREFUSED.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) throw LinkError("cannot connect to " + where + ": " + std::strerror(err));
  }
  return fd;
}

Fd udpSocket() {
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) throw LinkError(std::string("cannot create a UDP socket: ") + std::strerror(errno));
  setNonBlocking(fd.get());
  return fd;
}

Fd listenTcp(const sockaddr_in& at, int backlog) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) throw LinkError(std::string("cannot create a TCP socket: ") + std::strerror(errno));
  // SO_REUSEADDR lets a restarted listener bind the port again while old connections still linger.
  int one = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    throw LinkError(std::string("cannot set up a TCP listener: ") + std::strerror(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd.get(), backlog) != 0)
    throw LinkError("cannot listen on TCP " + toString(at) + ": " + std::strerror(errno));
  setNonBlocking(fd.get());
  return fd;
}

Fd bindUdp(const sockaddr_in& at) {
  Fd fd = udpSocket();
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
    throw LinkError("cannot bind UDP " + toString(at) + ": " + std::strerror(errno));
  return fd;
}

WakePipe::WakePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    throw LinkError(std::string("cannot create a wake-up pipe: ") + std::strerror(errno));
  read_ = Fd(ends[0]);
  write_ = Fd(ends[1]);
}

void WakePipe::wake() const {
  // errno is saved and restored because this may interrupt code that is about to read errno.
  const int saved = errno;
  const char byte = 1;
  // A full pipe already wakes the loop.
  [[maybe_unused]] auto n = ::write(write_.get(), &byte, 1);
  errno = saved;
}

bool WakePipe::woken() const {
  // A zero timeout only looks; the byte stays in the pipe, so woken() stays true until drain().
  pollfd p{read_.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void WakePipe::drain() const {
  char bytes[64];
  // Stops once the non-blocking read returns 0 or fails with EAGAIN, at most 64 reads of 64 bytes.
  for (int i = 0; i < 64 && ::read(read_.get(), bytes, sizeof bytes) > 0; ++i) {
  }
}

bool waitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    // A deadline already past still polls once with a zero timeout, so data that is already
    // waiting counts.
    const int ready = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    // Any event counts, a hang-up too; the caller's read then sees the close.
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

bool sendAll(int fd, std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE failure instead of a SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    // EAGAIN, EINTR or a zero-byte send wait for room and try again; the poll result is not
    // checked, since the deadline test on the next pass ends the loop.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  return true;
}

}  // namespace qxr::wire::net
