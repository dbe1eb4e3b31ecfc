/*
 * Runs a HART-IP master session with one device over TCP or UDP, secured by TLS or DTLS through a
 * tls::Channel when a pre-shared credential is given. The constructor opens the session (session
 * initiate, then the handshake when secured) and starts a keep-alive thread; exchange, call and
 * keepAlive each take mutex_ and go through transact, which sends numbered requests with retries
 * and filters what receive returns until a matching response arrives. receive reads the socket,
 * passes records through the channel when there is one, and frames messages with reader_ on TCP or
 * parseDatagram on UDP. shutdownSession resets the shared socket, channel, capture flows and
 * reader, and any later exchange or call opens a new session.
 */
#include "wire/hartip_client.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "wire/provisioning.h"
#include "wire/reply_check.h"

namespace qxr::wire::hartip {

using net::Clock;

// Clamps options: 0 attempts become 1 and a zero timeout becomes 1 ms, so transact always sends at
// least once and waits.
Client::Client(ClientOptions options) : options_(std::move(options)) {
  if (options_.attempts < 1) options_.attempts = 1;
  if (options_.timeout.count() < 1) options_.timeout = std::chrono::milliseconds(1);
  // Resolved once; every later reopen uses the same server_ address.
  server_ = net::resolve(options_.host, options_.port);
  // open runs under mutex_ like every other session path; the thread started below cannot take
  // that lock until the constructor returns, so it never sees a half-opened session.
  std::lock_guard lock(mutex_);
  open();
  keepAliveThread_ = std::thread([this] { keepAliveLoop(); });
}

Client::~Client() {
  {
    // stopping_ is set under stopMutex_ and then notified, so a wait_for in keepAliveLoop wakes at
    // once instead of sleeping out its interval.
    std::lock_guard sl(stopMutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  // Joined before close, so no keep-alive transaction can run while the session is torn down.
  if (keepAliveThread_.joinable()) keepAliveThread_.join();
  try {
    close();
  } catch (...) {
    // A capture that cannot be written must not escape a destructor.
  }
}

std::string Client::name() const {
  // A credential marks the link as secured; the scheme mirrors the URL forms openLink accepts.
  const bool secured = options_.credential != nullptr;
  return std::string(options_.transport == Transport::Tcp ? (secured ? "hart-ips://" : "hart-ip://")
                                                          : (secured ? "hart-ips+udp://" : "hart-ip+udp://")) +
         options_.host + ":" + std::to_string(options_.port);
}

void Client::noteReject(const std::string& why) {
  if (options_.note) options_.note(name() + ": " + why);
}

namespace {

// The handshake got no answer in time: over UDP the whole session is tried
// again on a new socket.
class HandshakeTimeout : public LinkError {
 public:
  using LinkError::LinkError;
};

// What a refused handshake tells the user: whose credentials, and the other
// key form to try. Never the key.
std::string refusal(const psk::Credential& c, const std::string& reason = "") {
  // An empty reason adds nothing, so the text carries no empty parentheses.
  const std::string why = reason.empty() ? "" : " (" + reason + ")";
  if (c.hasPassword())
    return "refused the password or the identity '" + c.identity + "'" + why + "; check the credentials file";
  // Suggests whichever key form is not in use: raw keys point to ascii-hex, and the reverse.
  const char* other = c.form == psk::KeyForm::Raw ? "ascii-hex" : "raw";
  return "refused the key or the identity '" + c.identity + "'" + why +
         "; check the credentials file, or set \"keyForm\": \"" + other + "\" if the device expects the other key form";
}

}  // namespace

void Client::open() {
  // Only a secured UDP link gets a second round, because a DTLS handshake timeout there may be a
  // lost session; the second timeout becomes a plain LinkError for the caller.
  const int rounds = options_.credential && options_.transport == Transport::Udp ? 2 : 1;
  for (int round = 1;; ++round) {
    try {
      openOnce();
      return;
    } catch (const HandshakeTimeout& e) {
      if (round >= rounds) throw LinkError(e.what());
      noteReject("no answer to the DTLS handshake; trying a new session");
    }
  }
}

void Client::openOnce() {
  // Drops any earlier session without sending a session close, so reopening starts from a fresh
  // socket.
  shutdownSession(false);
  if (options_.transport == Transport::Tcp) {
    fd_ = net::connectTcp(server_, options_.timeout);
  } else {
    fd_ = net::udpSocket();
    // Connecting a datagram socket picks the local address the capture shows;
    // dissolving it again lets replies come from any port of the device.
    ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
  }
  // Taken while the UDP socket is still connected, so the capture shows the local address actually
  // used toward the device.
  const sockaddr_in local = net::localAddress(fd_.get());
  if (options_.transport == Transport::Udp) {
    // Connecting to AF_UNSPEC dissolves the association; from here UDP sends go to replyTo_ by
    // sendto.
    sockaddr unspec{};
    unspec.sa_family = AF_UNSPEC;
    ::connect(fd_.get(), &unspec, sizeof unspec);
  }
  // Both ports start at the resolved server port; only followReplyPort moves them later.
  replyTo_ = server_;
  lastFrom_ = server_;
  // A fresh reader, so bytes left from an earlier session cannot be taken for part of this one.
  reader_ = StreamReader{};
  if (options_.capture)
    flow_ = options_.capture->openFlow("hartip0", options_.transport, net::toEndpoint(local),
                                       net::toEndpoint(server_), true);
  // A credential asks for version 2; initiate may fall back to version 1 under allowInsecure, and
  // then version_ is kVersion and no handshake runs.
  initiate(options_.credential ? kSecuredVersion : kVersion);
  if (version_ == kSecuredVersion) handshake();
  // Set only after initiate and any handshake succeed; an exception on the way leaves it false.
  sessionOpen_ = true;
}

void Client::initiate(std::uint8_t version) {
  // Set first because transact stamps version_ into the header of every request, the initiate
  // included.
  version_ = version;
  const Bytes body = encodeSessionInitiate({kPrimaryMaster, options_.inactivityMs});
  Outcome out = transact(MessageId::SessionInitiate, body, options_.attempts, options_.timeout);
  if (std::holds_alternative<Timeout>(out)) {
    // Each failed outcome shuts the socket before throwing, so nothing more is sent on a refused
    // session.
    shutdownSession(false);
    throw LinkError(name() + ": no answer to the session initiate");
  }
  if (auto* c = std::get_if<Closed>(&out)) {
    const std::string reason = c->reason;
    shutdownSession(false);
    throw LinkError(name() + ": " + reason);
  }
  const Message& m = std::get<Message>(out);
  if (m.header.type() == MessageType::Nak) {
    shutdownSession(false);
    // A NAK with no body is reported as code 0.
    throw LinkError(name() + ": session refused (" + nakText(m.body.empty() ? 0 : m.body[0]) + ")");
  }
  // SetToNearest also counts as acceptance; the device's chosen inactivity time is read from the
  // body below.
  const bool accepted = m.header.status == status::Success || m.header.status == status::SetToNearest;
  // Falls back only when version 2 was asked and the device reports uninitialised security,
  // reports the version unsupported, or accepts while answering in version 1.
  if (version == kSecuredVersion &&
      (m.header.status == status::SecurityNotInitialized || m.header.status == status::VersionNotSupported ||
       (accepted && m.header.version != kSecuredVersion))) {
    const std::string why = m.header.status == status::SecurityNotInitialized
                                ? "the device answered that its security is not initialised"
                                : "the device does not speak HART-IP version 2";
    shutdownSession(false);
    // Without allowInsecure the link fails here, after nothing but the session initiate went out.
    if (!options_.allowInsecure)
      throw LinkError(name() + ": " + why + "; nothing else was sent. Only --allow-insecure uses it in version 1, "
                                            "unencrypted and unauthenticated");
    const std::string going = name() + ": " + why + "; going on in version 1, unencrypted (--allow-insecure)";
    if (options_.warning) options_.warning(going);
    if (options_.note) options_.note(going);
    // shutdownSession closed the socket and the capture flows, so a new TCP connection or a new
    // unconnected UDP socket and flow are made before asking again. The retry uses version 1, so
    // this branch cannot be reached a second time.
    if (options_.transport == Transport::Tcp) fd_ = net::connectTcp(server_, options_.timeout);
    else fd_ = net::udpSocket();
    if (options_.capture)
      flow_ = options_.capture->openFlow("hartip0", options_.transport, net::toEndpoint(net::localAddress(fd_.get())),
                                         net::toEndpoint(server_), true);
    replyTo_ = server_;
    initiate(kVersion);
    return;
  }
  if (!accepted) {
    shutdownSession(false);
    throw LinkError(name() + ": session refused (" + sessionStatusText(m.header.status) + ")");
  }
  const auto agreed = decodeSessionInitiate(m.body);
  // Uses the device's agreed inactivity time, or the requested one when the body is too short;
  // keepAliveLoop paces itself by it.
  agreedInactivityMs_ = agreed ? agreed->inactivityMs : options_.inactivityMs;
}

void Client::handshake() {
  const bool tcp = options_.transport == Transport::Tcp;
  // TLS over TCP, DTLS over UDP, both built from the same credential.
  channel_ = tls::Channel::client(tcp ? tls::Kind::Stream : tls::Kind::Datagram, *options_.credential);
  if (options_.capture)
    plainFlow_ = options_.capture->openFlow("hartip0-decrypted", Transport::Udp,
                                            net::toEndpoint(net::localAddress(fd_.get())), net::toEndpoint(replyTo_),
                                            true);
  // One overall deadline for the handshake: a 2000 ms timeout with 3 attempts gives 6000 ms.
  const auto bound = options_.timeout * options_.attempts;
  const auto deadline = Clock::now() + bound;
  const std::string what = tcp ? "TLS" : "DTLS";
  std::string lost;
  // The first drive produces the opening handshake records, which flushChannel sends before
  // anything is awaited.
  channel_->drive();
  if (!flushChannel()) lost = "cannot send to the device (connection lost)";
  std::uint8_t buf[2048];
  while (lost.empty() && channel_->state() == tls::Channel::State::Handshaking) {
    auto wake = deadline;
    // Wakes at whichever comes first, the overall deadline or the channel's own timer, so DTLS
    // retransmits happen on time.
    if (auto timer = channel_->timerDeadline()) wake = std::min(wake, *timer);
    if (Clock::now() >= deadline) {
      // DTLS drops a record it cannot authenticate without an alert, so a
      // wrong key looks like silence there.
      const std::string why = tcp ? "" : "; the device may have " + refusal(*options_.credential);
      shutdownSession(false);
      throw HandshakeTimeout(name() + ": no answer to the " + what + " handshake within " +
                             std::to_string(bound.count()) + " ms" + why);
    }
    // A wait that timed out lets the channel act on its timer and flushes what it queued; the
    // deadline is checked on the next pass.
    if (!net::waitReadable(fd_.get(), wake)) {
      channel_->onTimer();
      if (!flushChannel()) lost = "cannot send to the device (connection lost)";
      continue;
    }
    ssize_t n;
    if (tcp) {
      n = ::recv(fd_.get(), buf, sizeof buf, 0);
      if (n == 0) {
        lost = "the device closed the connection during the TLS handshake";
        break;
      }
    } else {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      n = ::recvfrom(fd_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      // During the handshake only datagrams from the address and port in replyTo_ are fed to the
      // channel; others are logged and skipped.
      if (n > 0 && (from.sin_addr.s_addr != replyTo_.sin_addr.s_addr || from.sin_port != replyTo_.sin_port)) {
        noteReject("ignored a datagram from " + net::toString(from) + " during the handshake");
        continue;
      }
    }
    // Receive errors are ignored and the loop waits on until the deadline.
    if (n < 0) continue;
    const std::span<const std::uint8_t> got(buf, static_cast<std::size_t>(n));
    if (options_.capture) options_.capture->record(flow_, pcapng::Direction::Inbound, got, what + " records");
    channel_->feed(got);
    // Application data decrypted with the last handshake records is queued, so receive returns it
    // before reading the socket again.
    for (auto& plain : channel_->drive()) {
      if (tcp) reader_.feed(plain);
      else plainDatagrams_.push_back(std::move(plain));
    }
    if (!flushChannel()) lost = "cannot send to the device (connection lost)";
  }
  if (channel_->state() == tls::Channel::State::Open) return;
  const std::string reason = lost.empty() ? channel_->failure() : lost;
  // A lost connection during the handshake is reported as a refusal, like a channel that reports
  // refused credentials; any other failure gets the channel's own reason.
  const bool refused = channel_->refusedCredentials() || !lost.empty();
  // Nothing more goes to the device, least of all in clear.
  shutdownSession(false);
  if (!refused) throw LinkError(name() + ": " + what + " " + reason);
  throw LinkError(name() + ": the device " + refusal(*options_.credential, reason));
}

bool Client::flushChannel() {
  // Without a channel there is nothing queued to send, which counts as success.
  if (!channel_) return true;
  const std::string what = options_.transport == Transport::Tcp ? "TLS records" : "DTLS records";
  for (auto& chunk : channel_->takeOutput()) {
    // The socket can already be gone, as when shutdownSession flushes after fd_ was reset on an
    // earlier path.
    if (!fd_) return false;
    bool ok;
    if (options_.transport == Transport::Tcp) {
      ok = net::sendAll(fd_.get(), chunk, Clock::now() + options_.timeout);
    } else {
      // Each record goes out as one datagram to replyTo_; a short send counts as failure.
      ok = ::sendto(fd_.get(), chunk.data(), chunk.size(), 0, reinterpret_cast<const sockaddr*>(&replyTo_),
                    sizeof replyTo_) == static_cast<ssize_t>(chunk.size());
    }
    if (!ok) return false;
    if (options_.capture) options_.capture->record(flow_, pcapng::Direction::Outbound, chunk, what);
  }
  return true;
}

void Client::recordPlain(pcapng::Direction direction, std::span<const std::uint8_t> message) {
  // Only a secured session has plainFlow_; messages are stripped of secrets by
  // provisioning::withoutSecrets before being recorded.
  if (options_.capture && plainFlow_ >= 0)
    options_.capture->record(plainFlow_, direction, provisioning::withoutSecrets(message),
                             "decrypted: " + captureComment(message));
}

void Client::shutdownSession(bool sendClose) {
  // The session close goes out only on an open session with a socket: one attempt, waiting at most
  // 500 ms or the timeout if shorter.
  if (sendClose && sessionOpen_ && fd_)
    transact(MessageId::SessionClose, {}, 1, std::min(options_.timeout, std::chrono::milliseconds(500)));
  // The channel is closed and its last records flushed before the socket is reset, so they can
  // still reach the device.
  if (channel_) {
    channel_->close();
    flushChannel();
    channel_.reset();
  }
  plainDatagrams_.clear();
  if (options_.capture && plainFlow_ >= 0) options_.capture->closeFlow(plainFlow_);
  plainFlow_ = -1;
  if (options_.capture && flow_ >= 0) options_.capture->closeFlow(flow_);
  flow_ = -1;
  // After this every send fails and receive reports a timeout until open makes a new socket.
  fd_.reset();
  sessionOpen_ = false;
  reader_ = StreamReader{};
}

void Client::close() {
  std::lock_guard lock(mutex_);
  shutdownSession(true);
}

bool Client::sendMessage(const Bytes& message) {
  if (!fd_) return false;
  if (channel_) {
    // With a channel, the plain message is recorded before encryption and the encrypted records
    // are recorded by flushChannel.
    recordPlain(pcapng::Direction::Outbound, message);
    if (!channel_->send(message) || !flushChannel()) return false;
    // lastSent_ marks activity, so keepAliveLoop skips a keep-alive while requests are going out.
    lastSent_ = Clock::now();
    return true;
  }
  bool ok;
  if (options_.transport == Transport::Tcp) {
    ok = net::sendAll(fd_.get(), message, Clock::now() + options_.timeout);
  } else {
    // UDP requests go to replyTo_, which may be a port the device moved the session to.
    ok = ::sendto(fd_.get(), message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&replyTo_),
                  sizeof replyTo_) == static_cast<ssize_t>(message.size());
  }
  if (ok) {
    lastSent_ = Clock::now();
    if (options_.capture) options_.capture->record(flow_, pcapng::Direction::Outbound, message, captureComment(message));
  }
  return ok;
}

Client::Received Client::receive(Clock::time_point deadline) {
  std::uint8_t buf[2048];
  if (options_.transport == Transport::Tcp) {
    for (;;) {
      // Messages already framed, such as those decrypted during the handshake, are returned before
      // the socket is read again.
      auto next = reader_.next();
      if (auto* m = std::get_if<Message>(&next)) {
        if (channel_) recordPlain(pcapng::Direction::Inbound, encode(m->header, m->body));
        else if (options_.capture)
          options_.capture->record(flow_, pcapng::Direction::Inbound, encode(m->header, m->body), captureComment(encode(m->header, m->body)));
        return std::move(*m);
      }
      // A framing error poisons the stream, so it ends the session instead of being skipped.
      if (auto* r = std::get_if<Rejection>(&next)) return Closed{"malformed message from the device: " + r->reason};
      if (!fd_ || !net::waitReadable(fd_.get(), deadline)) return Timeout{};
      const ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
      if (n == 0)
        return Closed{reader_.pending() ? "the device closed the connection in the middle of a message"
                                        : "the device closed the connection"};
      if (n < 0) {
        // Interruptions and spurious wakeups retry; any other error ends the session.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return Closed{std::string("connection lost: ") + std::strerror(errno)};
      }
      const std::span<const std::uint8_t> got(buf, static_cast<std::size_t>(n));
      // Without a channel the bytes are the HART-IP stream itself.
      if (!channel_) {
        reader_.feed(got);
        continue;
      }
      if (options_.capture) options_.capture->record(flow_, pcapng::Direction::Inbound, got, "TLS records");
      channel_->feed(got);
      for (auto& plain : channel_->drive()) reader_.feed(plain);
      flushChannel();
      if (channel_->state() == tls::Channel::State::Failed) return Closed{"the TLS channel failed: " + channel_->failure()};
      // A closed channel ends the session only once no unread bytes remain in the reader.
      if (channel_->state() == tls::Channel::State::Closed && !reader_.pending())
        return Closed{"the device closed the TLS channel"};
    }
  }
  for (;;) {
    // Decrypted datagrams queued earlier come first; a malformed one is logged and skipped, not
    // treated as session loss.
    if (!plainDatagrams_.empty()) {
      const Bytes plain = std::move(plainDatagrams_.front());
      plainDatagrams_.pop_front();
      recordPlain(pcapng::Direction::Inbound, plain);
      auto parsed = parseDatagram(plain);
      if (auto* r = std::get_if<Rejection>(&parsed)) {
        noteReject("ignored a malformed message: " + r->reason);
        continue;
      }
      return std::move(std::get<Message>(parsed));
    }
    // A DTLS channel that has failed or closed ends the session instead of waiting out the
    // deadline.
    if (channel_ && channel_->state() != tls::Channel::State::Open)
      return Closed{channel_->state() == tls::Channel::State::Failed ? "the DTLS channel failed: " + channel_->failure()
                                                                     : "the device closed the DTLS channel"};
    if (!fd_ || !net::waitReadable(fd_.get(), deadline)) return Timeout{};
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) continue;  // ICMP errors and interruptions: wait on until the deadline
    // Only the device's address is checked here; an unsecured session takes replies from any of
    // its ports.
    if (from.sin_addr.s_addr != server_.sin_addr.s_addr) {
      noteReject("ignored a datagram from " + net::toString(from));
      continue;
    }
    if (channel_) {
      // The secured session stays with the port that answered its initiate.
      if (from.sin_port != replyTo_.sin_port) {
        noteReject("ignored a datagram from " + net::toString(from));
        continue;
      }
      const std::span<const std::uint8_t> got(buf, static_cast<std::size_t>(n));
      if (options_.capture) options_.capture->record(flow_, pcapng::Direction::Inbound, got, "DTLS records");
      channel_->feed(got);
      for (auto& plain : channel_->drive()) plainDatagrams_.push_back(std::move(plain));
      flushChannel();
      continue;
    }
    auto parsed = parseDatagram(std::span(buf, static_cast<std::size_t>(n)));
    if (auto* r = std::get_if<Rejection>(&parsed)) {
      noteReject("ignored a malformed datagram: " + r->reason);
      continue;
    }
    Message& m = std::get<Message>(parsed);
    // The sender is remembered so transact and followReplyPort can judge the port once the message
    // is checked.
    lastFrom_ = from;
    if (options_.capture) {
      const std::span<const std::uint8_t> datagram(buf, static_cast<std::size_t>(n));
      // A datagram from replyTo_'s port goes to the session's flow; one from another port gets a
      // one-message flow of its own.
      if (from.sin_port == replyTo_.sin_port) {
        options_.capture->record(flow_, pcapng::Direction::Inbound, datagram, captureComment(datagram));
      } else {
        // Shown as it came, from its own port; the session follows that port
        // only once the message proves to be the awaited reply.
        const int other = options_.capture->openFlow("hartip0", Transport::Udp,
                                                     net::toEndpoint(net::localAddress(fd_.get())),
                                                     net::toEndpoint(from), true);
        options_.capture->record(other, pcapng::Direction::Inbound, datagram, captureComment(datagram));
        options_.capture->closeFlow(other);
      }
    }
    return std::move(m);
  }
}

// UDP: the device may answer a session from a port of its own. The session
// moves there only on a valid response to a request it sent, never on the
// say-so of whatever datagram arrives from the device's address.
void Client::followReplyPort() {
  // TCP has no ports to follow, and nothing changes when the reply came from the current port.
  if (options_.transport != Transport::Udp || lastFrom_.sin_port == replyTo_.sin_port) return;
  replyTo_ = lastFrom_;
  if (options_.capture) {
    // The capture flow is reopened so later packets show the new port.
    options_.capture->closeFlow(flow_);
    flow_ = options_.capture->openFlow("hartip0", Transport::Udp, net::toEndpoint(net::localAddress(fd_.get())),
                                       net::toEndpoint(replyTo_), true);
  }
}

Client::Outcome Client::transact(MessageId id, std::span<const std::uint8_t> body, int attempts,
                                 std::chrono::milliseconds timeout) {
  // Every sequence sent in this call counts as ours, so a late answer to the first attempt is
  // still accepted during the second.
  std::set<std::uint16_t> mine;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Each attempt takes a new sequence number.
    const std::uint16_t seq = ++sequence_;
    mine.insert(seq);
    Header h;
    h.version = version_;
    h.messageType = static_cast<std::uint8_t>(MessageType::Request);
    h.messageId = static_cast<std::uint8_t>(id);
    h.sequence = seq;
    if (!sendMessage(encode(h, body)))
      return Closed{"cannot send to the device (connection lost)"};
    // Each attempt gets its own deadline; a timeout moves on to the next attempt.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      Received r = receive(deadline);
      if (std::holds_alternative<Timeout>(r)) break;
      if (auto* c = std::get_if<Closed>(&r)) return *c;
      Message& m = std::get<Message>(r);
      if (m.header.type() == MessageType::Nak) {
        // A NAK ends the session: from another port, only one that answers
        // a request of ours.
        if (options_.transport == Transport::Udp && lastFrom_.sin_port != replyTo_.sin_port &&
            !mine.count(m.header.sequence)) {
          noteReject("ignored a NAK from another port (" + net::toString(lastFrom_) + ")");
          continue;
        }
        return std::move(m);
      }
      // Requests, publishes and types with reserved bits set are skipped while waiting.
      if (m.header.type() != MessageType::Response || m.header.reservedBitsSet()) {
        noteReject("ignored a message of type " + std::to_string(m.header.messageType));
        continue;
      }
      if (m.header.messageId != static_cast<std::uint8_t>(id)) {
        noteReject("ignored a " + messageIdName(m.header.messageId) + " response while waiting for a " +
                   messageIdName(static_cast<std::uint8_t>(id)) + " response");
        continue;
      }
      if (!mine.count(m.header.sequence)) {
        noteReject("ignored a late or duplicated response (sequence " + std::to_string(m.header.sequence) +
                   ", expected " + std::to_string(seq) + ")");
        continue;
      }
      // A token-passing reply is checked against the request frame by replyProblem; an empty body
      // is passed on for exchange to judge by the status.
      if (id == MessageId::TokenPassingPdu && !m.body.empty()) {
        // A damaged or misdirected reply is no answer: wait on, then ask again.
        if (auto problem = replyProblem(body, m.body)) {
          noteReject("rejected a reply frame: " + *problem);
          continue;
        }
      }
      // The port moves only here, after a response has passed every check.
      followReplyPort();
      return std::move(m);
    }
  }
  // Every attempt timed out; the session is left as it is.
  return Timeout{};
}

std::optional<Bytes> Client::exchange(std::span<const std::uint8_t> request) {
  std::lock_guard lock(mutex_);
  // One new session is tried when the device closed the old one; a second
  // loss in the same exchange ends the link.
  for (int round = 0; round < 2; ++round) {
    if (!sessionOpen_) open();
    Outcome out = transact(MessageId::TokenPassingPdu, request, options_.attempts, options_.timeout);
    // A timeout returns nullopt but keeps the session open.
    if (std::holds_alternative<Timeout>(out)) {
      noteReject("no response after " + std::to_string(options_.attempts) + " attempts of " +
                 std::to_string(options_.timeout.count()) + " ms");
      return std::nullopt;
    }
    std::string lost;
    if (auto* c = std::get_if<Closed>(&out)) {
      lost = c->reason;
    } else {
      Message& m = std::get<Message>(out);
      if (m.header.type() == MessageType::Nak) {
        // A NAK with no body counts as session closed, which is retried on a new session; any
        // other code ends the link at once.
        const std::uint8_t code = m.body.empty() ? nak::SessionClosed : m.body[0];
        if (code != nak::SessionClosed) {
          shutdownSession(false);
          throw LinkError(name() + ": " + nakText(code));
        }
        lost = nakText(code);
      } else if (m.header.status != status::Success && m.body.empty()) {
        noteReject("response status " + std::to_string(m.header.status) + " without a reply frame");
        return std::nullopt;
      } else {
        return std::move(m.body);
      }
    }
    noteReject(lost);
    shutdownSession(false);
    if (round == 1) throw LinkError(name() + ": " + lost);
  }
  return std::nullopt;
}

// Returns any message transact accepted, a NAK included; a lost session is shut, while a timeout
// leaves it open.
std::optional<Message> Client::call(MessageId id, std::span<const std::uint8_t> body) {
  std::lock_guard lock(mutex_);
  if (!sessionOpen_) open();
  Outcome out = transact(id, body, options_.attempts, options_.timeout);
  if (auto* m = std::get_if<Message>(&out)) return std::move(*m);
  if (auto* c = std::get_if<Closed>(&out)) {
    noteReject(c->reason);
    shutdownSession(false);
  }
  return std::nullopt;
}

bool Client::keepAlive() {
  std::lock_guard lock(mutex_);
  if (!sessionOpen_) return false;
  // A single attempt; a NAK, a failed status, a timeout or a loss all shut the session, which the
  // next exchange or call reopens.
  Outcome out = transact(MessageId::KeepAlive, {}, 1, options_.timeout);
  auto* m = std::get_if<Message>(&out);
  if (m && m->header.type() == MessageType::Response && m->header.status == status::Success) return true;
  noteReject("keep-alive not answered; the session is renewed at the next exchange");
  shutdownSession(false);
  return false;
}

void Client::keepAliveLoop() {
  // stopMutex_ is held except while waiting and while a keep-alive runs, so the destructor can
  // always set stopping_.
  std::unique_lock sl(stopMutex_);
  while (!stopping_) {
    std::uint32_t agreed;
    {
      std::lock_guard lock(mutex_);
      // agreedInactivityMs_ is read under mutex_ together with sessionOpen_, so a closed session
      // reads as 0.
      agreed = sessionOpen_ ? agreedInactivityMs_.load() : 0;
    }
    // A third of the agreed time leaves room for a slow answer and a resend
    // before the device gives the session up.
    const auto interval = std::chrono::milliseconds(agreed ? std::max<std::uint32_t>(agreed / 3, 10) : 1000);
    stopCv_.wait_for(sl, interval, [this] { return stopping_; });
    // With no session open there is nothing to keep alive.
    if (stopping_ || !agreed) continue;
    // Released so the destructor is not held up while a keep-alive waits on the network.
    sl.unlock();
    bool due;
    {
      std::lock_guard lock(mutex_);
      // Due only when nothing was sent for a whole interval; ordinary exchanges count as activity.
      due = sessionOpen_ && Clock::now() - lastSent_ >= interval;
    }
    try {
      if (due) keepAlive();
    } catch (...) {
      // A capture write failure: the next exchange reports the link's state.
    }
    sl.lock();
  }
}

std::unique_ptr<Link> openLink(const LinkUrl& url, std::shared_ptr<Capture> capture,
                               std::function<void(const std::string&)> note, Security security) {
  // nullptr for a link that is not HART-IP, so the caller can try other kinds.
  if (!isHartIp(url.kind)) return nullptr;
  ClientOptions o;
  o.transport = url.kind == LinkUrl::Kind::HartIpTcp || url.kind == LinkUrl::Kind::HartIpsTcp ? Transport::Tcp
                                                                                              : Transport::Udp;
  o.host = url.host;
  o.port = url.port;
  // Values from the URL override the option defaults only when present.
  if (url.timeoutMs) o.timeout = std::chrono::milliseconds(*url.timeoutMs);
  if (url.attempts) o.attempts = static_cast<int>(*url.attempts);
  if (url.inactivityMs) o.inactivityMs = *url.inactivityMs;
  if (isSecured(url.kind)) {
    // A secured link without a credential fails here, before any socket is made.
    if (!security.credential) throw LinkError("a hart-ips link needs credentials (--psk-file FILE)");
    o.credential = std::move(security.credential);
  }
  o.allowInsecure = security.allowInsecure;
  o.warning = std::move(security.warning);
  o.capture = std::move(capture);
  o.note = std::move(note);
  return std::make_unique<Client>(std::move(o));
}

std::unique_ptr<Link> openLink(const std::string& url, std::shared_ptr<Capture> capture,
                               std::function<void(const std::string&)> note, Security security) {
  // Other schemes give nullptr before parsing, so their syntax errors are not reported as HART-IP
  // ones.
  if (!url.starts_with("hart-ip://") && !url.starts_with("hart-ip+udp://") && !url.starts_with("hart-ips://") &&
      !url.starts_with("hart-ips+udp://"))
    return nullptr;
  LinkUrl parsed;
  try {
    parsed = parseLinkUrl(url);
  } catch (const AddressError& e) {
    // Address errors are rethrown as LinkError with the link's text, matching the other failures
    // of opening a link.
    throw LinkError("malformed link '" + url + "': " + e.what());
  }
  return openLink(parsed, std::move(capture), std::move(note), std::move(security));
}

}  // namespace qxr::wire::hartip
