// The secured channel of HART-IP version 2: TLS 1.2 (over TCP) or DTLS 1.2
// (over UDP) with a pre-shared key, or TLS 1.2 with a password (SRP), no
// certificates, driven through memory
// buffers so the socket, the poll loop and the capture stay the caller's.
// Bytes from the wire go in with feed(); the records to send come out of
// takeOutput(); plaintext goes in with send() and comes out of drive().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/link.h"
#include "wire/psk.h"

namespace qxr::wire::tls {

enum class Kind { Stream, Datagram };  // TLS over TCP, DTLS over UDP

// What a device knows of a client identity: the key TLS is given (or none),
// the verifier of its password (or none) and the slot it came from. nullopt:
// an unknown identity.
struct Granted {
  psk::SecretBytes tlsKey;
  int slot = 0;
  srp::Verifier verifier;
};
using KeyLookup = std::function<std::optional<Granted>(const std::string& identity)>;

class Channel {
 public:
  enum class State { Handshaking, Open, Failed, Closed };

  // The master's side, presenting one credential: its key, or its password
  // (over TLS only).
  static std::unique_ptr<Channel> client(Kind kind, const psk::Credential& credential);
  // The device's side. `peer` ("address:port") binds the DTLS cookie to the
  // client's address; `cookieSecret` (32 bytes) is the device's own.
  static std::unique_ptr<Channel> server(Kind kind, KeyLookup lookup, const std::string& peer,
                                         std::span<const std::uint8_t> cookieSecret);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Bytes received from the peer (for DTLS: one whole datagram).
  void feed(std::span<const std::uint8_t> bytes);
  // Moves the handshake on and decrypts what was fed: the plaintext pieces
  // (for DTLS each is one datagram's message).
  std::vector<Bytes> drive();
  // Encrypts one message; false when the channel is not open.
  bool send(std::span<const std::uint8_t> plaintext);
  // Records to put on the wire, in order (for DTLS: one datagram each).
  std::vector<Bytes> takeOutput();
  // A close_notify alert (its records come out of takeOutput()).
  void close();

  State state() const { return state_; }
  // Why the handshake or the channel failed, for the user (never the key).
  const std::string& failure() const { return failure_; }
  // The device's side: the slot whose identity the client proved.
  std::optional<int> slot() const { return slot_; }
  std::string identity() const { return identity_; }
  std::string cipher() const;
  // DTLS: when the handshake's retransmission timer fires; onTimer() then.
  std::optional<std::chrono::steady_clock::time_point> timerDeadline() const;
  void onTimer();

  // Whether an alert the peer sent says it refused our key or identity.
  bool refusedCredentials() const { return refusedCredentials_; }

  struct Impl;

 private:
  explicit Channel(std::unique_ptr<Impl> impl);
  void fail(const std::string& why);
  void collectErrors(int ret);

  std::unique_ptr<Impl> impl_;
  State state_ = State::Handshaking;
  std::string failure_;
  std::optional<int> slot_;
  std::string identity_;
  bool refusedCredentials_ = false;
  friend struct Impl;
};

// The cipher suites both sides offer for a key, strongest first, and the one
// for a password (the device offers it over TLS beside the others).
inline constexpr const char* kCipherSuites = "PSK-AES128-GCM-SHA256:PSK-AES128-CBC-SHA256:PSK-AES128-CCM";
inline constexpr const char* kPasswordSuite = "SRP-AES-128-CBC-SHA";

}  // namespace qxr::wire::tls
