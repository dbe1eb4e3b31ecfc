/*
 * Serves HART-IP as a device: one poll loop, run on the caller's thread, takes TCP connections and
 * UDP datagrams and keeps one Session per connection or per peer address and port. Each message
 * goes through handle(), which checks the version, header and session state, agrees the inactivity
 * time on the initiate and passes token-passing PDUs to the frame handler; once a secured session
 * has its channel, its messages go to handleSecured. Replies leave through reply(): inside the
 * session's channel, by sendto for UDP, or through a per-session TCP queue drained by flush().
 * closeSession() only marks a session closing, and run() erases marked sessions at the end of each
 * round, so sessions stay in place while a round works on them. Connections, sessions, bytes not
 * yet served and replies the peer does not take are each bounded.
 */
#include "wire/hartip_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "wire/provisioning.h"

namespace qxr::wire::hartip {

using net::Clock;

namespace {

// Caps on each round, so that a burst of connections or datagrams cannot hold up the TCP sessions
// served later in the same round; anything left waiting makes poll report ready again in the next
// round.
constexpr std::size_t kAcceptsPerRound = 16;
constexpr std::size_t kDatagramsPerRound = 16;
// Messages a TCP session is served in one turn of the loop: what one peer
// can make the others wait for.
constexpr std::size_t kMessagesPerTurn = 4;
// Bytes a session may have received and not yet been served before the
// device stops reading from it (TCP then slows the peer down).
constexpr std::size_t kMaxUnserved = 4096;
// How long the last reply of a session that ends may take to leave.
constexpr std::chrono::seconds kCloseLinger{1};
// How often the sessions' untaken replies are looked at.
constexpr std::chrono::milliseconds kStallCheckEvery{250};
// TCP keep-alive of sessions without an inactivity close time: probes after
// a minute of silence, then every 10 s, 3 of them.
constexpr int kKeepIdleS = 60, kKeepIntervalS = 10, kKeepProbes = 3;

// The only message-type values handle() accepts; any other value closes the session.
bool knownType(std::uint8_t t) { return t == 0 || t == 1 || t == 2 || t == 3 || t == 15; }

// Turns on TCP keep-alive probes using the constants above. Return values are ignored, so an
// option the kernel refuses leaves the socket without probes. It is used only for TCP sessions
// that asked for no inactivity close time.
void keepAlive(int fd) {
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepProbes, sizeof kKeepProbes);
}

}  // namespace

// Binds before anything is served. With port 0 the kernel picks the TCP port, and localAddress
// reads back the number it chose.
Server::Server(FrameHandler handler, ServerOptions options) : handler_(std::move(handler)), options_(std::move(options)) {
  const sockaddr_in at = net::resolve(options_.host, options_.port);
  if (options_.tcp) {
    tcpListen_ = net::listenTcp(at, 64);
    tcpAt_ = net::localAddress(tcpListen_.get());
  }
  if (options_.udp) {
    sockaddr_in udpAt = at;
    // With a free TCP port chosen, serve UDP on the same number when we can.
    if (options_.tcp && options_.port == 0) udpAt.sin_port = tcpAt_.sin_port;
    // Trying the TCP port number for UDP can fail when another socket holds it. If port 0 was
    // asked for, any free UDP port will do; an explicit port makes the error propagate.
    try {
      udpSocket_ = net::bindUdp(udpAt);
    } catch (const LinkError&) {
      if (options_.port != 0) throw;
      udpAt.sin_port = 0;
      udpSocket_ = net::bindUdp(udpAt);
    }
    udpAt_ = net::localAddress(udpSocket_.get());
  }
  // Keeps at least one connection slot above the session limit. Initiated TCP sessions are capped
  // at maxSessions, so a full connection table then always holds a connection without a session
  // that accept() can drop. For example, maxSessions 2 and maxConnections 2 becomes 3.
  if (options_.maxConnections <= options_.maxSessions) options_.maxConnections = options_.maxSessions + 1;
}

Server::~Server() = default;

// Ports come back in host byte order; a transport that is not served reads as port 0 and its
// listener string is empty.
std::uint16_t Server::tcpPort() const { return ntohs(tcpAt_.sin_port); }
std::uint16_t Server::udpPort() const { return ntohs(udpAt_.sin_port); }
std::string Server::tcpListener() const { return tcpListen_ ? "hart-ip tcp " + net::toString(tcpAt_) : ""; }
std::string Server::udpListener() const { return udpSocket_ ? "hart-ip udp " + net::toString(udpAt_) : ""; }

// Makes the wake descriptor readable. run() sees this in fds[0] and leaves its loop at the next
// poll.
void Server::stop() { wake_.wake(); }

void Server::log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

// Each round builds the poll list in a fixed order (wake, TCP listener, UDP socket, then TCP
// sessions in vector order) and later reads revents by the same positions. It then accepts, reads
// datagrams, serves TCP sessions, checks stalls, DTLS timers and deadlines, and finally erases
// closed sessions.
void Server::run(std::optional<std::chrono::milliseconds> limit) {
  const auto end = limit ? net::deadlineAfter(*limit) : Clock::time_point::max();
  bool more = false;  // a session has messages left for its next turn
  std::vector<pollfd> fds;
  while (Clock::now() < end) {
    fds.clear();
    fds.push_back({wake_.fd(), POLLIN, 0});
    if (tcpListen_) fds.push_back({tcpListen_.get(), POLLIN, 0});
    if (udpSocket_) fds.push_back({udpSocket_.get(), POLLIN, 0});
    // TCP session i has its pollfd at firstSession + i. This only holds for the first `polled`
    // sessions, because accept() appends new ones during the round.
    const std::size_t firstSession = fds.size();
    auto nextDeadline = end;
    for (auto& s : tcpSessions_) {
      short events = 0;
      // Reading stops while a session lingers to close, or while it holds kMaxUnserved bytes it
      // has not been served. The peer's data then stays in kernel buffers, and TCP flow control
      // slows the peer.
      if (!s->closeWhenSent && s->reader.pending() < kMaxUnserved) events |= POLLIN;
      // POLLOUT is requested only while queued bytes remain. A writable socket would otherwise
      // wake poll at once in every round.
      if (s->sent < s->queue.size()) events |= POLLOUT;
      fds.push_back({s->fd.get(), events, 0});
      // The poll wait must end by the earliest session deadline, so that timeouts fire on time;
      // UDP sessions add their DTLS retransmission timers.
      nextDeadline = std::min(nextDeadline, s->deadline);
    }
    const std::size_t polled = tcpSessions_.size();
    for (auto& [key, s] : udpSessions_) {
      nextDeadline = std::min(nextDeadline, s->deadline);
      if (s->channel)
        if (auto t = s->channel->timerDeadline()) nextDeadline = std::min(nextDeadline, *t);
    }
    // A session with messages left gets a zero wait, so it is served again at once. Otherwise the
    // wait runs until the next deadline plus 1 ms, because the cast truncates: a deadline 250.4 ms
    // away becomes 250, +1 gives 251, and the deadline has passed by the time poll returns. The
    // wait is capped at 1000 ms and floored at 0.
    long long wait = 0;
    if (!more) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextDeadline - Clock::now());
      wait = std::clamp<long long>(left.count() + 1, 0, 1000);
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait));
    if (ready < 0 && errno != EINTR) {
      log(std::string("stopped serving: ") + std::strerror(errno));
      break;
    }
    // A stop request ends the loop before any other ready descriptor is handled.
    if (fds[0].revents & POLLIN) break;
    std::size_t at = 1;
    if (tcpListen_) {
      if (fds[at].revents & POLLIN) accept();
      ++at;
    }
    if (udpSocket_) {
      if (fds[at].revents & POLLIN) {
        // MSG_TRUNC makes recvfrom return the datagram's full length even when it was cut to fit
        // buf. A datagram over 2048 bytes is therefore detected and dropped rather than served
        // truncated. The loop ends at the first recvfrom that fails.
        std::uint8_t buf[2048];
        for (std::size_t i = 0; i < kDatagramsPerRound; ++i) {
          sockaddr_in from{};
          socklen_t len = sizeof from;
          const ssize_t n =
              ::recvfrom(udpSocket_.get(), buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
          if (n < 0) break;
          if (static_cast<std::size_t>(n) > sizeof buf) {
            log("dropped an oversized datagram from " + net::toString(from));
            continue;
          }
          serveDatagram(from, std::span(buf, static_cast<std::size_t>(n)));
        }
      }
      ++at;
    }
    // Set again below only by a session that stopped at its per-turn message cap.
    more = false;
    for (std::size_t i = 0; i < tcpSessions_.size(); ++i) {
      Session& s = *tcpSessions_[i];
      if (s.closing) continue;
      // Sessions accepted in this round have no pollfd, so they get no events here.
      const short revents = i < polled ? fds[firstSession + i].revents : 0;
      // Flushing first frees queue space before new requests add replies to it. readTcp also
      // handles POLLHUP and POLLERR, because recv then reports the close or the error.
      if (revents & POLLOUT) flush(s);
      if (!s.closing && (revents & (POLLIN | POLLHUP | POLLERR))) readTcp(s);
      if (!s.closing && serveTcp(s)) more = true;
    }

    const auto now = Clock::now();
    // Done every kStallCheckEvery rather than every round, since each check costs an ioctl per
    // session.
    if (now >= nextStallCheck_) {
      closeStalled(now);
      nextStallCheck_ = now + kStallCheckEvery;
    }
    // DTLS handshake flights lost on the way are sent again when their timer expires.
    for (auto& [key, s] : udpSessions_) {
      // DTLS handshake flights lost on the way are sent again.
      if (auto t = s->channel ? s->channel->timerDeadline() : std::nullopt; t && now >= *t) {
        s->channel->onTimer();
        flushChannel(*s);
      }
    }
    // A passed deadline means different things. For a lingering close it is the end of
    // kCloseLinger. For an initiated session it is the inactivity time. Otherwise it is the
    // initiateWithin wait. Only the lingering case is not audited as a timeout, because its master
    // asked for the close.
    for (auto& s : tcpSessions_)
      if (!s->closing && now >= s->deadline) {
        if (!s->closeWhenSent) s->auditEnd = audit_status::Timeout;
        closeSession(*s, s->closeWhenSent ? "closed the session; its last reply was not taken"
                         : s->initiated   ? "closed an idle session"
                                          : "closed a connection that did not initiate a session");
      }
    for (auto& [key, s] : udpSessions_)
      if (!s->closing && now >= s->deadline) {
        s->auditEnd = audit_status::Timeout;
        closeSession(*s, "closed an idle session");
      }
    // Erasing happens only here, after every use of the sessions in this round; closeSession()
    // itself removes nothing.
    std::erase_if(tcpSessions_, [](const auto& s) { return s->closing; });
    std::erase_if(udpSessions_, [](const auto& kv) { return kv.second->closing; });
  }
  // Every session left is closed when the loop ends. Draining the wake descriptor lets a later
  // run() start without stopping at once.
  for (auto& s : tcpSessions_) closeSession(*s, "closed the session: the device stops");
  for (auto& [key, s] : udpSessions_) closeSession(*s, "closed the session: the device stops");
  tcpSessions_.clear();
  udpSessions_.clear();
  wake_.drain();
}

// Takes up to kAcceptsPerRound pending connections; a failing accept4 (nothing more pending, or an
// error) ends the loop.
void Server::accept() {
  for (std::size_t i = 0; i < kAcceptsPerRound; ++i) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd =
        ::accept4(tcpListen_.get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    // Owning the descriptor at once means a refused connection is closed when the loop continues.
    net::Fd owned(fd);
    if (options_.socketBufferBytes > 0) {
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &options_.socketBufferBytes, sizeof options_.socketBufferBytes);
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options_.socketBufferBytes, sizeof options_.socketBufferBytes);
    }
    // Connections are bounded, so a crowd of them cannot exhaust
    // descriptors; but a connection that has not initiated a session yields
    // its place, the one that waited longest first, so that such a crowd
    // cannot keep a master from its session.
    std::size_t open = 0;
    // Sessions already closing still sit in the vector until the round ends, but no longer count
    // against the limit.
    for (auto& s : tcpSessions_) open += !s->closing;
    if (open >= options_.maxConnections) {
      // tcpSessions_ is in accept order, so the first match is the connection that has waited
      // longest.
      auto idle = std::find_if(tcpSessions_.begin(), tcpSessions_.end(),
                               [](const auto& s) { return !s->closing && !s->initiated; });
      if (idle == tcpSessions_.end()) {
        log("refused a connection from " + net::toString(peer) + ": too many connections");
        continue;
      }
      closeSession(**idle, "dropped the oldest connection that had not initiated a session, to make room");
    }
    auto s = std::make_unique<Session>();
    s->transport = Transport::Tcp;
    s->fd = std::move(owned);
    s->peer = peer;
    // A new connection has initiateWithin to send its initiate. takenAt starts the stall clock
    // now.
    s->deadline = Clock::now() + options_.initiateWithin;
    s->takenAt = Clock::now();
    if (options_.capture)
      s->flow = options_.capture->openFlow("hartip0", Transport::Tcp, net::toEndpoint(tcpAt_), net::toEndpoint(peer),
                                           false);
    tcpSessions_.push_back(std::move(s));
  }
}

// Idempotent: a second call returns at once, so several paths may close the same session in one
// round. The session count drops only for initiated sessions. The audit records the session's end
// status and adds BadSessionInit when the secured handshake never finished.
void Server::closeSession(Session& s, const std::string& why, Capture::Closer closer) {
  if (s.closing) return;
  s.closing = true;
  if (s.initiated) --sessionCount_;
  log(why + " (" + net::toString(s.peer) + ")");
  if (options_.security && s.audit) {
    const bool unfinished = s.channel && s.channel->state() == tls::Channel::State::Handshaking;
    options_.security->audit().close(s.audit, s.auditEnd | (unfinished ? audit_status::BadSessionInit : 0));
  }
  if (s.channel) {
    // The close_notify goes out if the peer takes it at once; the session
    // does not wait for it.
    s.channel->close();
    for (auto& chunk : s.channel->takeOutput()) {
      if (options_.capture && s.flow >= 0)
        options_.capture->record(s.flow, pcapng::Direction::Outbound, chunk,
                                 s.transport == Transport::Tcp ? "TLS records" : "DTLS records");
      if (s.transport == Transport::Udp)
        ::sendto(udpSocket_.get(), chunk.data(), chunk.size(), MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&s.peer), sizeof s.peer);
      else if (s.fd && s.sent == s.queue.size())
        (void)::send(s.fd.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (options_.capture && s.plainFlow >= 0) options_.capture->closeFlow(s.plainFlow, closer);
  }
  // UDP sessions have no descriptor of their own; their datagrams share udpSocket_.
  s.fd.reset();
  if (options_.capture && s.flow >= 0) options_.capture->closeFlow(s.flow, closer);
}

// A secured session whose channel is open has its replies encrypted, and the capture records the
// plaintext, with secrets removed, on the plain flow. A channel that is still handshaking is
// answered in clear, as the initiate answer is. UDP replies are sent without waiting, so a full
// socket buffer drops them; TCP replies are queued and flushed.
void Server::reply(Session& s, const Bytes& message) {
  if (s.closing) return;
  if (s.channel && s.channel->state() == tls::Channel::State::Open) {
    if (options_.capture && s.plainFlow >= 0)
      options_.capture->record(s.plainFlow, pcapng::Direction::Outbound, provisioning::withoutSecrets(message),
                               "decrypted: " + captureComment(message));
    if (s.channel->send(message)) flushChannel(s);
    return;
  }
  if (options_.capture && s.flow >= 0)
    options_.capture->record(s.flow, pcapng::Direction::Outbound, message, captureComment(message));
  if (s.transport == Transport::Udp) {
    ::sendto(udpSocket_.get(), message.data(), message.size(), MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&s.peer), sizeof s.peer);
    return;
  }
  if (enqueue(s, message)) flush(s);
}

// Returns false when the session is closing or was just closed for holding too many untaken reply
// bytes. A fully sent queue is emptied first so it does not grow without end.
bool Server::enqueue(Session& s, std::span<const std::uint8_t> bytes) {
  if (s.closing) return false;
  if (s.sent == s.queue.size()) {
    s.queue.clear();
    s.sent = 0;
  }
  s.queue.insert(s.queue.end(), bytes.begin(), bytes.end());
  if (const std::size_t untaken = untakenBytes(s); untaken > options_.maxQueuedBytes) {
    closeSession(s, "closed a session whose peer stopped reading (" + std::to_string(untaken) +
                        " bytes of replies not taken)");
    return false;
  }
  return true;
}

// For example, 100 queued bytes with 40 sent, and 500 bytes unacknowledged in the kernel, give
// 560.
std::size_t Server::untakenBytes(const Session& s) const {
  // What the session's queue still holds, and what the kernel holds that
  // the peer has not acknowledged: a peer that stops reading and stops
  // sending leaves its replies there, out of the queue's sight.
  return s.queue.size() - s.sent + kernelHeld(s);
}

// SIOCOUTQ gives the bytes in the socket's send queue that the peer has not yet acknowledged. A
// missing descriptor or a failing ioctl counts as 0.
std::size_t Server::kernelHeld(const Session& s) {
  int kernel = 0;
  return s.fd && ::ioctl(s.fd.get(), SIOCOUTQ, &kernel) == 0 && kernel > 0 ? static_cast<std::size_t>(kernel) : 0;
}

// `taken` is what the peer has acknowledged: everything handed to the kernel minus what the kernel
// still holds. For example, handedOver 10000 and kernel 3000 give 7000. The clock restarts when
// nothing is owed or `taken` moved since the last check. A session that owes bytes and makes no
// progress for takeRepliesWithin is closed. Lingering sessions are skipped, because their own
// deadline already ends them.
void Server::closeStalled(Clock::time_point now) {
  for (auto& s : tcpSessions_) {
    if (s->closing || s->closeWhenSent || !s->fd) continue;
    const std::size_t kernel = kernelHeld(*s);
    const std::uint64_t taken = s->handedOver - kernel;
    const std::size_t untaken = s->queue.size() - s->sent + kernel;
    if (untaken == 0 || taken != s->taken) {
      s->taken = taken;
      s->takenAt = now;
    } else if (now - s->takenAt >= options_.takeRepliesWithin) {
      closeSession(*s, "closed a session whose peer stopped reading (" + std::to_string(untaken) +
                           " bytes of replies not taken for " +
                           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - s->takenAt).count()) +
                           " ms)");
    }
  }
}

// Sends until the queue is empty or the socket would block. EINTR retries, and any other failure
// closes the session as lost by the peer. A queue fully sent is reset, and a session waiting to
// close after its last reply closes here.
void Server::flush(Session& s) {
  while (!s.closing && s.sent < s.queue.size()) {
    const ssize_t n = ::send(s.fd.get(), s.queue.data() + s.sent, s.queue.size() - s.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      s.sent += static_cast<std::size_t>(n);
      s.handedOver += static_cast<std::uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;  // the rest when the peer takes it
    } else {
      closeSession(s, std::string("connection lost: ") + std::strerror(errno), Capture::Closer::Peer);
      return;
    }
  }
  if (s.closing) return;
  s.queue.clear();
  s.sent = 0;
  if (s.closeWhenSent) closeSession(s, "closed the session");
}

// Reads at most one buffer per round, so one busy peer cannot hold up the loop. recv returning 0
// means the master closed the connection.
void Server::readTcp(Session& s) {
  std::uint8_t buf[2048];
  const ssize_t n = ::recv(s.fd.get(), buf, sizeof buf, MSG_DONTWAIT);
  if (n == 0) {
    // What came of a message cut short is recorded as it came.
    if (options_.capture && s.flow >= 0 && s.reader.pending())
      options_.capture->record(s.flow, pcapng::Direction::Inbound, s.reader.unread(), "incomplete HART-IP message");
    closeSession(s, s.reader.pending() ? "the master closed the connection in the middle of a message"
                                       : "the master closed the connection",
                 Capture::Closer::Peer);
    return;
  }
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      closeSession(s, std::string("connection lost: ") + std::strerror(errno), Capture::Closer::Peer);
    return;
  }
  // On a secured session the bytes are TLS records. Only the plaintext that secureReceived yields
  // reaches the message reader; when it returns false, nothing of this read is fed.
  if (s.channel) {
    std::vector<Bytes> plain;
    if (!secureReceived(s, std::span(buf, static_cast<std::size_t>(n)), plain)) return;
    for (const auto& p : plain) s.reader.feed(p);
  } else {
    s.reader.feed(std::span(buf, static_cast<std::size_t>(n)));
  }
}

// Serves at most kMessagesPerTurn complete messages. It returns true only when it stopped at that
// cap with the session still open, which makes run() poll without waiting. Incomplete bytes stay
// in the reader until more arrive.
bool Server::serveTcp(Session& s) {
  for (std::size_t i = 0; i < kMessagesPerTurn; ++i) {
    if (s.closing || s.closeWhenSent) return false;
    auto next = s.reader.next();
    if (std::holds_alternative<std::monostate>(next)) return false;
    // A framing error ends a TCP session: once one header is bad, the stream gives no way to find
    // where the next message starts.
    if (auto* r = std::get_if<Rejection>(&next)) {
      // No way to find the next message in the stream: the session ends,
      // and what ended it is recorded as it came.
      if (options_.capture && s.flow >= 0)
        options_.capture->record(s.flow, pcapng::Direction::Inbound, s.reader.unread(), "malformed HART-IP message");
      closeSession(s, "closed a session on a malformed message: " + r->reason);
      return false;
    }
    const Message& m = std::get<Message>(next);
    if (options_.capture && s.flow >= 0) {
      // The capture records the parsed message re-encoded, and records it on the plain flow when
      // the session is secured.
      const Bytes raw = encode(m.header, m.body);
      if (s.channel)
        options_.capture->record(s.plainFlow, pcapng::Direction::Inbound, provisioning::withoutSecrets(raw),
                                 "decrypted: " + captureComment(raw));
      else
        options_.capture->record(s.flow, pcapng::Direction::Inbound, raw, captureComment(raw));
    }
    // Detects the initiate that starts a secured session in this very call: handle() creates the
    // channel while answering it.
    const bool wasSecured = s.channel != nullptr;
    Action a = handle(s, m);
    if (a.reply) reply(s, *a.reply);
    // A close that has nothing queued happens at once. Otherwise the session stops reading and
    // serving and keeps up to kCloseLinger for its queued reply to leave.
    if (a.close && !s.closing) {
      if (s.sent == s.queue.size()) {
        closeSession(s, "closed the session");
      } else {
        s.closeWhenSent = true;
        s.deadline = Clock::now() + kCloseLinger;
      }
    }
    // Serving stops here even when more clear messages were already buffered, because they must
    // not be handled as if they came through the channel.
    if (!wasSecured && s.channel && !s.closing) {
      // After a version-2 initiate only TLS may follow: the bytes read
      // after it are the master's in clear.
      if (s.reader.pending()) {
        if (options_.capture && s.flow >= 0)
          options_.capture->record(s.flow, pcapng::Direction::Inbound, s.reader.unread(), "clear bytes after a secured initiate");
        closeSession(s, "closed a secured session whose master sent clear bytes after the initiate");
      }
      return false;
    }
  }
  return !s.closing && !s.closeWhenSent;
}

// UDP sessions are keyed by the peer's address and port, so each datagram finds its session or
// starts one.
void Server::serveDatagram(const sockaddr_in& from, std::span<const std::uint8_t> bytes) {
  const auto key = std::make_pair(from.sin_addr.s_addr, from.sin_port);
  auto it = udpSessions_.find(key);
  if (it != udpSessions_.end() && it->second->channel) {
    Session& secured = *it->second;
    // During the handshake, a first byte below 20 (which is no DTLS record content type) marks a
    // clear datagram. Only a repeated initiate is answered, with the stored first answer; anything
    // else is ignored.
    if (secured.channel->state() == tls::Channel::State::Handshaking && !bytes.empty() &&
        bytes[0] != 0 && bytes[0] < 20) {
      // Not a DTLS record: an initiate sent again is answered again, in clear.
      auto again = parseDatagram(bytes);
      if (auto* m = std::get_if<Message>(&again);
          m && m->header.messageId == static_cast<std::uint8_t>(MessageId::SessionInitiate))
        reply(secured, secured.initiateAnswer);
      return;
    }
    std::vector<Bytes> plain;
    if (!secureReceived(secured, bytes, plain)) return;
    // Each decrypted datagram carries one HART-IP message. A malformed one is dropped without
    // ending the session, since datagram boundaries keep the next message findable.
    for (const auto& p : plain) {
      auto message = parseDatagram(p);
      if (auto* r = std::get_if<Rejection>(&message)) {
        log("dropped a malformed message from " + net::toString(from) + ": " + r->reason);
        continue;
      }
      const Message& m = std::get<Message>(message);
      if (options_.capture && secured.plainFlow >= 0)
        options_.capture->record(secured.plainFlow, pcapng::Direction::Inbound, provisioning::withoutSecrets(p),
                                 "decrypted: " + captureComment(p));
      Action a = handle(secured, m);
      if (a.reply && !secured.closing) reply(secured, *a.reply);
      if (a.close) closeSession(secured, "closed the session");
      // Once the session closes, the rest of the decrypted messages are ignored.
      if (secured.closing) break;
    }
    return;
  }
  auto parsed = parseDatagram(bytes);
  if (auto* r = std::get_if<Rejection>(&parsed)) {
    // A DTLS record of a session already closed (its close_notify) is no
    // HART-IP message either way.
    const bool dtls = bytes.size() >= 3 && bytes[0] >= 20 && bytes[0] <= 23 && bytes[1] == 0xFE;
    log(dtls ? "dropped a DTLS record from " + net::toString(from) + " outside a secured session"
             : "dropped a malformed datagram from " + net::toString(from) + ": " + r->reason);
    // Only a peer that already has a session gets its malformed datagram recorded, on that
    // session's flow.
    if (it != udpSessions_.end() && options_.capture && it->second->flow >= 0)
      options_.capture->record(it->second->flow, pcapng::Direction::Inbound, bytes, "malformed HART-IP message");
    return;
  }
  const Message& m = std::get<Message>(parsed);
  Session* s;
  std::unique_ptr<Session> fresh;
  if (it != udpSessions_.end()) {
    s = it->second.get();
  } else {
    // An unknown peer gets a session only through an initiate.
    if (m.header.messageId != static_cast<std::uint8_t>(MessageId::SessionInitiate)) {
      log("dropped a " + messageIdName(m.header.messageId) + " from " + net::toString(from) + " without a session");
      return;
    }
    // A new session enters the map only if handle() initiated it. A refused initiate, for example
    // all sessions in use or a wrong version, leaves no state behind apart from its capture flow,
    // which is closed.
    fresh = std::make_unique<Session>();
    fresh->transport = Transport::Udp;
    fresh->peer = from;
    s = fresh.get();
  }
  if (options_.capture) {
    if (s->flow < 0)
      s->flow = options_.capture->openFlow("hartip0", Transport::Udp, net::toEndpoint(udpAt_), net::toEndpoint(from),
                                           false);
    options_.capture->record(s->flow, pcapng::Direction::Inbound, bytes, captureComment(bytes));
  }
  Action a = handle(*s, m);
  if (a.reply) reply(*s, *a.reply);
  // Kept so that an initiate the master sends again during the DTLS handshake gets the same
  // answer.
  if (fresh && fresh->channel && a.reply) fresh->initiateAnswer = *a.reply;
  if (fresh) {
    if (fresh->initiated) {
      udpSessions_.emplace(key, std::move(fresh));
    } else if (options_.capture && fresh->flow >= 0) {
      options_.capture->closeFlow(fresh->flow);
    }
  } else if (a.close) {
    closeSession(*s, "closed the session");
  }
}

// Copies the request header, so the message id and sequence number are echoed; only version,
// message type and status are replaced.
Bytes Server::respondTo(const Header& request, std::uint8_t version, std::uint8_t status,
                        std::span<const std::uint8_t> body, MessageType type) {
  Header r = request;
  r.version = version;
  r.messageType = static_cast<std::uint8_t>(type);
  r.status = status;
  return encode(r, body);
}

// Handles session close, keep-alive and discovery, which need no device frame handling; nullopt
// leaves every other message id to the caller. A close or keep-alive with a body or a nonzero
// status ends the session without an answer.
std::optional<Server::Action> Server::sessionMessage(Session& s, const Message& m, std::uint8_t version) {
  const Header& h = m.header;
  switch (static_cast<MessageId>(h.messageId)) {
    case MessageId::SessionClose:
      if (!m.body.empty() || h.status != 0) return Action{std::nullopt, true};
      // An audit end status of 0 records a close asked for by the master, not a timeout.
      s.auditEnd = 0;  // closed by its master
      return Action{respondTo(h, version, status::Success, {}), true};
    case MessageId::KeepAlive:
      if (!m.body.empty() || h.status != 0) {
        log("closed the session: malformed keep-alive from " + net::toString(s.peer));
        return Action{std::nullopt, true};
      }
      return Action{respondTo(h, version, status::Success, {}), false};
    case MessageId::Discovery:
      return Action{respondTo(h, version, status::Success, {}), false};
    default:
      return std::nullopt;
  }
}

// The handler may throw: the error is logged, and the frame then gets no reply, as a frame the
// device does not answer.
std::optional<Bytes> Server::answerFrame(std::span<const std::uint8_t> frame, const std::string& from) {
  DeviceAnswer answer;
  try {
    answer = answerRequest(frame, handler_, options_.addressed, ForeignFrames::AnswerNotThisDevice);
  } catch (const std::exception& e) {
    log(std::string("the device failed on a frame: ") + e.what());
  }
  if (!answer.note.empty()) log(answer.note + " (" + from + ")");
  return std::move(answer.reply);
}

// The checks run in a fixed order: the version gate first, then header validity, then the request
// type, then session state. Each returned Action says what to send, if anything, and whether the
// session ends.
Server::Action Server::handle(Session& s, const Message& m) {
  const Header& h = m.header;
  const std::uint8_t ours = options_.security ? kSecuredVersion : kVersion;
  const auto respond = [&](std::uint8_t status, std::span<const std::uint8_t> body, MessageType type = MessageType::Response) {
    return respondTo(h, ours, status, body, type);
  };
  const bool initiate = h.messageId == static_cast<std::uint8_t>(MessageId::SessionInitiate);
  const std::string from = net::toString(s.peer);

  // Only a well-formed request that starts a session can use the version fallbacks below.
  const bool firstInitiate = initiate && !s.initiated && h.type() == MessageType::Request && !h.reservedBitsSet();
  if (firstInitiate && options_.security && h.version < kSecuredVersion) {
    // A device that serves version 2 answers nothing in clear.
    log("ignored a version-" + std::to_string(h.version) + " session initiate from " + from +
        ": this device serves secured sessions only");
    // The audit records this refused clear initiate as a record opened and closed at once, marked
    // as a bad and insecure session start.
    options_.security->audit().close(
        options_.security->audit().open(ntohl(s.peer.sin_addr.s_addr), ntohs(s.peer.sin_port),
                                        s.transport == Transport::Tcp ? tcpPort() : udpPort(),
                                        audit_status::BadSessionInit | audit_status::Insecure),
        0);
    return {std::nullopt, true};
  }
  if (firstInitiate && !options_.security && h.version == kSecuredVersion) {
    log("refused a secured session from " + from + ": this device has no credentials (security not initialised)");
    // The master's body is echoed in the refusal, which is sent in version 2, and the session
    // ends.
    return {respondTo(h, kSecuredVersion, status::SecurityNotInitialized, m.body), true};
  }
  // Above version 2 a secured device answers in its own version with a
  // warning, and the session goes on in version 2.
  const bool newerVersion = firstInitiate && options_.security && h.version > kSecuredVersion;
  // Any other version mismatch: an initiate request is refused with VersionNotSupported, closing
  // only when no session exists yet. Every other message ends the session without an answer.
  if (h.version != ours && !newerVersion) {
    if (initiate && h.type() == MessageType::Request && !h.reservedBitsSet()) {
      log("refused a session of HART-IP version " + std::to_string(h.version) + " from " + from);
      return {respond(status::VersionNotSupported, m.body), !s.initiated};
    }
    log("closed the session: HART-IP version " + std::to_string(h.version) + " from " + from);
    return {std::nullopt, true};
  }
  if (h.reservedBitsSet() || !knownType(h.messageType)) {
    log("closed the session: message type " + std::to_string(h.messageType) + " from " + from);
    return {std::nullopt, true};
  }
  // Responses and other non-request types are ignored: nothing is sent and the session goes on.
  if (h.type() != MessageType::Request) {
    log("ignored a message of type " + std::to_string(h.messageType) + " from " + from);
    return {};
  }
  // Every request restarts the inactivity timer (a session without one
  // lasts as long as its connection).
  const auto restartTimer = [&] {
    s.deadline = s.inactivityMs == 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(s.inactivityMs);
  };
  // Before a session exists, the deadline stays the initiateWithin wait set when the session
  // began.
  if (s.initiated) restartTimer();

  if (initiate) {
    if (s.initiated) return {respond(status::SessionAlreadyExists, m.body), false};
    auto body = decodeSessionInitiate(m.body);
    if (!body) return {respond(status::TooFewDataBytes, {}), false};
    if (body->masterType != kPrimaryMaster) return {respond(status::InvalidMasterType, m.body), false};
    // sessionCount_ counts initiated sessions over TCP and UDP together.
    if (sessionCount_.load() >= options_.maxSessions) {
      log("refused a session from " + from + ": all sessions in use");
      return {respond(status::AllSessionsInUse, m.body), true};
    }
    std::uint8_t st = status::Success;
    std::uint32_t ms = body->inactivityMs;
    // Inactivity time 0 is kept on TCP, with keep-alive probes and a deadline that never passes.
    // On UDP, 0 becomes the configured default. A value out of range is clamped; for example, with
    // a range of 1000 to 600000, a request of 100 becomes 1000. Both changes answer SetToNearest.
    if (ms == 0 && s.transport == Transport::Tcp) {
      // No inactivity close: TCP keep-alive finds a master that is gone.
      keepAlive(s.fd.get());
    } else if (ms == 0) {
      ms = options_.udpDefaultInactivityMs;
      st = status::SetToNearest;
    } else if (ms < options_.minInactivityMs || ms > options_.maxInactivityMs) {
      ms = std::clamp(ms, options_.minInactivityMs, options_.maxInactivityMs);
      st = status::SetToNearest;
    }
    s.initiated = true;
    s.inactivityMs = ms;
    restartTimer();
    ++sessionCount_;
    // The channel is created after the session is counted. This answer still leaves in clear,
    // because the channel has not finished its handshake.
    if (options_.security) startSecured(s);
    // The answer carries the agreed time. A newer-version initiate is answered VersionNotSupported
    // even though its session was opened in version 2.
    return {respond(newerVersion ? status::VersionNotSupported : st, encodeSessionInitiate({body->masterType, ms})),
            false};
  }
  // Any message before the initiate ends the connection.
  if (!s.initiated) {
    log("closed a connection that sent a " + messageIdName(h.messageId) + " before initiating a session (" + from + ")");
    return {std::nullopt, true};
  }
  // From here on, a secured session's messages are handled only by handleSecured.
  if (s.channel) return handleSecured(s, m);
  if (auto a = sessionMessage(s, m, ours)) return *a;
  switch (static_cast<MessageId>(h.messageId)) {
    case MessageId::TokenPassingPdu: {
      if (m.body.empty()) return {respond(status::TooFewDataBytes, {}), false};
      // Credentials are written only inside a secured session: asking for
      // it in clear ends the session.
      if (const auto command = provisioning::extendedCommand(m.body);
          command == provisioning::kWritePakePassword || command == provisioning::kWritePreSharedKey) {
        log("closed the session: provisioning command " + std::to_string(*command) + " from " + from +
            " in a version-1 session");
        return {std::nullopt, true};
      }
      const auto reply = answerFrame(m.body, from);
      // A device that does not answer a frame sends nothing at all.
      if (!reply) return {};
      return {respond(status::Success, *reply), false};
    }
    case MessageId::DirectPdu:
    case MessageId::ReadAuditLog: {
      // In a clear session these message ids get a Nak with the ServiceUnavailable code.
      const std::uint8_t code[] = {nak::ServiceUnavailable};
      return {respond(0, code, MessageType::Nak), false};
    }
    default:
      log("closed the session: unknown message id " + std::to_string(h.messageId) + " from " + from);
      return {std::nullopt, true};
  }
}

}  // namespace qxr::wire::hartip
