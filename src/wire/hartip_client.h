// The master's side of HART-IP: a link to a HART-IP device or gateway over
// TCP or UDP. It opens a session (asking for an inactivity close time),
// keeps it alive while the master is idle, pairs every response with its
// request by sequence number, waits a bounded time for each and resends a
// bounded number of times. A device that stops answering is a silent device
// (nullopt); a link that cannot be (re)established is a LinkError.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include "wire/hartip.h"
#include "wire/link.h"
#include "wire/link_url.h"
#include "wire/pcapng.h"
#include "wire/psk.h"
#include "wire/socket.h"
#include "wire/tls.h"

namespace qxr::wire::hartip {

struct ClientOptions {
  Transport transport = Transport::Tcp;
  std::string host = "127.0.0.1";
  std::uint16_t port = kDefaultPort;
  // Wait for each response, and how many times a request is sent in all.
  std::chrono::milliseconds timeout{3000};
  int attempts = 3;
  // Asked for in the session initiate; the device may answer another value
  // (status "set to nearest"), which is then kept.
  std::uint32_t inactivityMs = 60000;
  std::shared_ptr<Capture> capture;
  // Every message the link ignores or rejects, with the reason.
  std::function<void(const std::string&)> note;
  // HART-IP version 2: the session initiate in clear, then TLS (TCP) or DTLS
  // (UDP) with this pre-shared key; every later message travels inside it.
  std::shared_ptr<const psk::Credential> credential;
  // A device that answers the version-2 initiate "security not initialised"
  // (or "version not supported") is then used in version 1, in clear, with a
  // note; without it that is a LinkError.
  bool allowInsecure = false;
  // Told once when the link goes on in version 1 that way.
  std::function<void(const std::string&)> warning;
};

class Client : public Link {
 public:
  // Connects and initiates the session; LinkError when that fails.
  explicit Client(ClientOptions options);
  ~Client() override;

  std::optional<Bytes> exchange(std::span<const std::uint8_t> request) override;
  std::string name() const override;

  // The inactivity close time the device agreed to.
  std::uint32_t inactivityMs() const { return agreedInactivityMs_; }
  // Sends a keep-alive now; false when the device did not answer it.
  bool keepAlive();
  // Closes the session (session close message) and the connection.
  void close();
  // One request of any message id in the open session (Direct PDU and Read
  // Audit Log in version 2), with the link's waits and resends; nullopt when
  // nothing answered.
  std::optional<Message> call(MessageId id, std::span<const std::uint8_t> body);

 private:
  struct Closed {
    std::string reason;
  };
  struct Timeout {};
  using Received = std::variant<Message, Timeout, Closed>;
  using Outcome = std::variant<Message, Timeout, Closed>;

  void open();
  void openOnce();
  void initiate(std::uint8_t version);
  void handshake();
  void sendRaw(std::span<const std::uint8_t> bytes, const std::string& comment);
  bool flushChannel();
  void recordPlain(pcapng::Direction direction, std::span<const std::uint8_t> message);
  void shutdownSession(bool sendClose);
  bool sendMessage(const Bytes& message);
  Received receive(net::Clock::time_point deadline);
  Outcome transact(MessageId id, std::span<const std::uint8_t> body, int attempts, std::chrono::milliseconds timeout);
  void noteReject(const std::string& why);
  void followReplyPort();
  void keepAliveLoop();

  ClientOptions options_;
  sockaddr_in server_{};
  sockaddr_in replyTo_{};   // UDP: where the device answers from
  sockaddr_in lastFrom_{};  // UDP: where the message just received came from
  net::Fd fd_;
  StreamReader reader_;
  std::uint16_t sequence_ = 0;
  bool sessionOpen_ = false;
  // Read by inactivityMs() without the lock while a reconnect may set it.
  std::atomic<std::uint32_t> agreedInactivityMs_{0};
  net::Clock::time_point lastSent_{};
  int flow_ = -1;
  // Version 2: the secured channel once the handshake began, and the capture
  // flow its decrypted messages are recorded on.
  std::uint8_t version_ = kVersion;
  std::unique_ptr<tls::Channel> channel_;
  std::deque<Bytes> plainDatagrams_;
  int plainFlow_ = -1;

  std::mutex mutex_;  // the socket and the session: exchange and keep-alive
  std::mutex stopMutex_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::thread keepAliveThread_;
};

// What a version-2 link needs beyond its URL.
struct Security {
  std::shared_ptr<const psk::Credential> credential;
  bool allowInsecure = false;
  std::function<void(const std::string&)> warning;
};

// A link for `hart-ip://HOST[:PORT]` (TCP) or `hart-ip+udp://HOST[:PORT]`,
// and their secured forms `hart-ips://` and `hart-ips+udp://` (which need
// `security.credential`), with optional query settings `timeout_ms`,
// `attempts`, `inactivity_ms` (e.g. `hart-ip://127.0.0.1?timeout_ms=500`),
// read by parseLinkUrl. nullptr when the URL names another kind of link;
// LinkError when it is malformed or the link cannot be opened.
std::unique_ptr<Link> openLink(const LinkUrl& url, std::shared_ptr<Capture> capture = nullptr,
                               std::function<void(const std::string&)> note = nullptr, Security security = {});
std::unique_ptr<Link> openLink(const std::string& url, std::shared_ptr<Capture> capture = nullptr,
                               std::function<void(const std::string&)> note = nullptr, Security security = {});

}  // namespace qxr::wire::hartip
