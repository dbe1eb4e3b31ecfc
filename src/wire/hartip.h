// HART-IP messages: the 8-byte header, the bodies of the messages this
// project speaks, and a reader that frames messages out of a TCP byte stream
// or checks one UDP datagram. Nothing here touches a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "wire/link.h"

namespace qxr::wire::hartip {

inline constexpr std::uint16_t kDefaultPort = 5094;
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::uint8_t kVersion = 1;
// Version 2: the session initiate in clear, everything after it inside TLS
// (TCP) or DTLS (UDP) with a pre-shared key.
inline constexpr std::uint8_t kSecuredVersion = 2;
// A token-passing PDU is at most 1 + 5 + 3 + 1 + 1 + 255 + 1 bytes; the
// largest body of any message we take is well under this. A header that
// claims more is not HART-IP and is treated as a framing error.
inline constexpr std::size_t kMaxMessageSize = 1024;

enum class MessageType : std::uint8_t { Request = 0, Response = 1, Publish = 2, Nak = 15 };

enum class MessageId : std::uint8_t {
  SessionInitiate = 0,
  SessionClose = 1,
  KeepAlive = 2,
  TokenPassingPdu = 3,
  DirectPdu = 4,
  ReadAuditLog = 5,
  Discovery = 128,
};

// Status byte of a response.
namespace status {
inline constexpr std::uint8_t Success = 0;
inline constexpr std::uint8_t InvalidMasterType = 2;
inline constexpr std::uint8_t TooFewDataBytes = 5;
inline constexpr std::uint8_t SetToNearest = 8;
inline constexpr std::uint8_t SecurityNotInitialized = 9;
inline constexpr std::uint8_t VersionNotSupported = 14;
inline constexpr std::uint8_t AllSessionsInUse = 15;
inline constexpr std::uint8_t SessionAlreadyExists = 16;
}  // namespace status

// The one error byte of a NAK body.
namespace nak {
inline constexpr std::uint8_t SessionClosed = 0;
inline constexpr std::uint8_t PrimarySessionUnavailable = 1;
inline constexpr std::uint8_t ServiceUnavailable = 2;
}  // namespace nak

inline constexpr std::uint8_t kPrimaryMaster = 1;

struct Header {
  std::uint8_t version = kVersion;
  std::uint8_t messageType = 0;  // whole byte: the high nibble is reserved
  std::uint8_t messageId = 0;
  std::uint8_t status = 0;
  std::uint16_t sequence = 0;
  std::uint16_t byteCount = kHeaderSize;  // the whole message, header included

  MessageType type() const { return static_cast<MessageType>(messageType & 0x0F); }
  bool reservedBitsSet() const { return (messageType & 0xF0) != 0; }
};

struct Message {
  Header header;
  Bytes body;
};

// Header and body as bytes; byteCount is computed from the body.
Bytes encode(Header header, std::span<const std::uint8_t> body = {});
Bytes encode(MessageType type, MessageId id, std::uint8_t status, std::uint16_t sequence,
             std::span<const std::uint8_t> body = {});

// The header at the start of `bytes` (at least kHeaderSize of them).
Header decodeHeader(std::span<const std::uint8_t> bytes);

// Session initiate body: master type, inactivity close time in ms.
struct SessionInitiate {
  std::uint8_t masterType = kPrimaryMaster;
  std::uint32_t inactivityMs = 0;
};
Bytes encodeSessionInitiate(SessionInitiate body);
std::optional<SessionInitiate> decodeSessionInitiate(std::span<const std::uint8_t> body);

// Why a byte sequence is not a usable message. Text fit for a log line.
struct Rejection {
  std::string reason;
};

// One whole datagram (UDP): exactly one message, its byte count equal to the
// datagram's length.
std::variant<Message, Rejection> parseDatagram(std::span<const std::uint8_t> datagram);

// Frames messages out of a byte stream (TCP). Feed what arrives, then take
// messages until none is complete. A header whose byte count cannot be right
// poisons the stream: there is no way to find the next message after it.
class StreamReader {
 public:
  void feed(std::span<const std::uint8_t> bytes);
  // A complete message, nothing (wait for more bytes), or the reason the
  // stream is broken (from then on every call gives it again).
  std::variant<std::monostate, Message, Rejection> next();
  // Bytes received but not yet part of a complete message.
  std::size_t pending() const { return buffer_.size() - start_; }
  // Those bytes (after a rejection, the message that broke the stream and
  // what followed it).
  std::span<const std::uint8_t> unread() const { return {buffer_.data() + start_, buffer_.size() - start_}; }

 private:
  Bytes buffer_;
  std::size_t start_ = 0;
  std::optional<std::string> broken_;
};

// Names for logs and capture comments.
std::string messageIdName(std::uint8_t id);
std::string sessionStatusText(std::uint8_t status);
std::string nakText(std::uint8_t code);

// The command number of a HART frame (delimiter through check byte), or
// nullopt when the frame is too short to hold one. Used for comments only.
std::optional<unsigned> frameCommand(std::span<const std::uint8_t> frame);

}  // namespace qxr::wire::hartip
