// The device's side of HART-IP: listens on TCP (and UDP), keeps sessions,
// and answers token-passing PDUs with a FrameHandler. One thread serves every
// session from one poll loop; the handler is called on it, one frame at a
// time. No socket operation blocks: replies wait in a queue of their session
// until the peer takes them, and each session is served a few messages a
// turn, so a peer that floods requests or stops reading delays the others by
// no more than its turn.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wire/device_answer.h"
#include "wire/device_security.h"
#include "wire/hartip.h"
#include "wire/link.h"
#include "wire/pcapng.h"
#include "wire/socket.h"

namespace qxr::wire::hartip {

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = kDefaultPort;  // 0: a free port, see tcpPort()/udpPort()
  bool tcp = true;
  bool udp = false;
  // Sessions at once, TCP and UDP together; one more initiate is answered
  // "all sessions in use".
  std::size_t maxSessions = 8;
  // Inactivity close times asked for below or above these are set to the
  // nearest (status "set to nearest value"). 0 on TCP asks for no
  // inactivity close: the session lasts as long as its connection, which
  // TCP keep-alive probes. 0 on UDP, where nothing else would end the
  // session, is answered "set to nearest" with udpDefaultInactivityMs.
  std::uint32_t minInactivityMs = 1000;
  std::uint32_t maxInactivityMs = 3600000;
  std::uint32_t udpDefaultInactivityMs = 90000;
  // A TCP connection that does not initiate a session within this is closed.
  std::chrono::milliseconds initiateWithin{10000};
  // TCP connections at once, sessions or not. When a new one comes and they
  // are all taken, the connection that has waited longest without
  // initiating a session is dropped to make room.
  std::size_t maxConnections = 20;
  // Replies a peer has not taken, in bytes, before its session is closed:
  // those in the session's queue and those the kernel still holds for it.
  std::size_t maxQueuedBytes = 64 * 1024;
  // A peer that takes not one byte of its waiting replies for this long has
  // its session closed too. A peer that stops reading may get no further:
  // TCP can hold back its requests as well, with the bound above not yet
  // reached.
  std::chrono::milliseconds takeRepliesWithin{10000};
  // The kernel's send and receive buffers of each TCP connection (0: the
  // system's, which on loopback may hold megabytes a peer never reads).
  int socketBufferBytes = 0;
  // With this, a token-passing PDU for another device is answered at once
  // (status 0x84), and one for this device that arrived with errors gets the
  // communication-error status; without it every PDU goes to the handler.
  AddressTest addressed;
  std::shared_ptr<Capture> capture;
  // What the server did with unusual messages, one line each.
  std::function<void(const std::string&)> log;
  // Version 2 only: a version-2 initiate opens a session secured with TLS
  // (TCP) or DTLS (UDP); a version-1 initiate gets no answer. Without it,
  // version 1 only: a version-2 initiate is answered "security not
  // initialised".
  std::shared_ptr<DeviceSecurity> security;
  // The commands that only read the device. A client whose slot is
  // read-only has its session closed at any other command (in a
  // token-passing PDU or a Direct PDU). Without it, no command counts as
  // reading only; 538 and 543, which read the HART-IP side's settings,
  // always do.
  std::function<bool(std::uint16_t command)> readsOnly;
};

class Server {
 public:
  // Binds the listeners; LinkError when an address cannot be used.
  Server(FrameHandler handler, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t tcpPort() const;
  std::uint16_t udpPort() const;
  // "hart-ip tcp 127.0.0.1:5094" / "hart-ip udp 127.0.0.1:5094" (empty when
  // that listener is off).
  std::string tcpListener() const;
  std::string udpListener() const;

  // Serves until stop() or, with a limit, until that much time has passed;
  // then closes every session.
  void run(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Safe from a signal handler and from another thread.
  void stop();
  // Sessions initiated and not yet closed.
  std::size_t sessionCount() const { return sessionCount_.load(); }

 private:
  struct Session {
    Transport transport = Transport::Tcp;
    net::Fd fd;  // TCP only
    sockaddr_in peer{};
    StreamReader reader;
    bool initiated = false;
    std::uint32_t inactivityMs = 0;
    net::Clock::time_point deadline{};
    int flow = -1;
    bool closing = false;
    // TCP: replies not yet taken by the peer, from `sent` on.
    Bytes queue;
    std::size_t sent = 0;
    // Bytes handed to the kernel so far; how many of them the peer had
    // taken at the last look, and since when it has taken no more.
    std::uint64_t handedOver = 0;
    std::uint64_t taken = 0;
    net::Clock::time_point takenAt{};
    // Closed once the queue is out (the answer to a session close).
    bool closeWhenSent = false;
    // Version 2: the secured channel from the initiate's answer on, the
    // capture flow of its decrypted messages, the audit record, and how the
    // record ends unless the master closes the session.
    std::unique_ptr<tls::Channel> channel;
    int plainFlow = -1;
    std::uint64_t audit = 0;
    std::uint16_t auditEnd = audit_status::Aborted;
    // UDP: the answer to the initiate, sent again when the initiate comes
    // again before the handshake (the first answer was lost).
    Bytes initiateAnswer;
  };
  struct Action {
    std::optional<Bytes> reply;
    bool close = false;
  };

  void accept();
  Action handle(Session& s, const Message& m);
  void readTcp(Session& s);
  // Serves at most a turn's worth of the messages read; true when more wait.
  bool serveTcp(Session& s);
  void flush(Session& s);
  void serveDatagram(const sockaddr_in& from, std::span<const std::uint8_t> bytes);
  void reply(Session& s, const Bytes& message);
  // Version 2: ciphertext in (feeds the session's messages), records out
  // (into the session's queue on TCP, never waiting for the peer).
  bool secureReceived(Session& s, std::span<const std::uint8_t> bytes, std::vector<Bytes>& plain);
  void flushChannel(Session& s);
  void startSecured(Session& s);
  Action handleSecured(Session& s, const Message& m);
  // A response to `request`'s header in `version`.
  static Bytes respondTo(const Header& request, std::uint8_t version, std::uint8_t status,
                         std::span<const std::uint8_t> body, MessageType type = MessageType::Response);
  // Session close, keep-alive and discovery, alike in both versions;
  // nullopt for any other message.
  std::optional<Action> sessionMessage(Session& s, const Message& m, std::uint8_t version);
  // The device's answer to a token-passing PDU's frame; nullopt when it
  // sends none.
  std::optional<Bytes> answerFrame(std::span<const std::uint8_t> frame, const std::string& from);
  // Whether the session's client may send the command: any, unless its
  // slot is read-only and the command writes.
  bool mayRequest(const Session& s, std::uint16_t command) const;
  std::optional<Bytes> provisioning(Session& s, std::span<const std::uint8_t> frame, bool& close);
  DeviceSecurity::Answer provisioningCommand(Session& s, std::uint16_t command, std::span<const std::uint8_t> data);
  // TCP: bytes to send after those already queued; false when the session
  // was closed because its peer leaves too much untaken.
  bool enqueue(Session& s, std::span<const std::uint8_t> bytes);
  // TCP: the bytes sent to the peer that it has not taken, queued or in the
  // kernel's send buffer.
  std::size_t untakenBytes(const Session& s) const;
  // The bytes the kernel holds for the peer, sent or not, unacknowledged.
  static std::size_t kernelHeld(const Session& s);
  // Closes the sessions whose peers took none of their waiting replies
  // within takeRepliesWithin.
  void closeStalled(net::Clock::time_point now);
  void closeSession(Session& s, const std::string& why, Capture::Closer closer = Capture::Closer::Local);
  void log(const std::string& line) const;

  FrameHandler handler_;
  ServerOptions options_;
  net::WakePipe wake_;
  net::Fd tcpListen_, udpSocket_;
  sockaddr_in tcpAt_{}, udpAt_{};
  std::vector<std::unique_ptr<Session>> tcpSessions_;
  std::map<std::pair<std::uint32_t, std::uint16_t>, std::unique_ptr<Session>> udpSessions_;
  std::atomic<std::size_t> sessionCount_{0};
  net::Clock::time_point nextStallCheck_{};
};

}  // namespace qxr::wire::hartip
