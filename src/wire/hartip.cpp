/*
 * Encodes and decodes HART-IP messages and frames them out of datagrams or a byte stream. encode
 * writes the 8-byte header with a byte count taken from the body, and decodeHeader reads the same
 * fields back from the same offsets. parseDatagram checks one UDP datagram against the header
 * bounds and its exact length. StreamReader keeps a buffer with a read offset start_: feed appends
 * bytes after dropping what next already consumed, and next hands out whole messages until it hits
 * the first bad header, which it keeps in broken_ and repeats from then on. The name helpers turn
 * ids, statuses and NAK codes into log text.
 */
#include "wire/hartip.h"

#include <algorithm>

#include "wire/big_endian.h"
#include "wire/frame.h"

namespace qxr::wire::hartip {
namespace {

// Reads two bytes at offset `at` as one value; callers keep `at + 2` within `b`, since `subspan`
// past the end is undefined.
std::uint16_t getU16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(getBigEndian(b.subspan(at, 2)));
}

// What every message must satisfy whatever carries it.
std::optional<std::string> headerProblem(const Header& h) {
  // The byte count covers the header too, so anything under 8 cannot be a message; a count of 5 is
  // refused here.
  if (h.byteCount < kHeaderSize)
    return "byte count " + std::to_string(h.byteCount) + " is less than the 8-byte header";
  // The upper bound is what lets the stream reader tell a framing error from a message still
  // arriving; a count of 2000 is refused rather than waited for.
  if (h.byteCount > kMaxMessageSize)
    return "byte count " + std::to_string(h.byteCount) + " exceeds " + std::to_string(kMaxMessageSize);
  return std::nullopt;
}

}  // namespace

Bytes encode(Header header, std::span<const std::uint8_t> body) {
  Bytes out;
  out.reserve(kHeaderSize + body.size());
  // Whatever byte count the caller set is replaced: an empty body gives 8 and a 20-byte body gives
  // 28.
  header.byteCount = static_cast<std::uint16_t>(kHeaderSize + body.size());
  out.push_back(header.version);
  out.push_back(header.messageType);
  out.push_back(header.messageId);
  out.push_back(header.status);
  // Sequence and byte count take two bytes each, at offsets 4 and 6, which is where decodeHeader
  // reads them back.
  putU16(out, header.sequence);
  putU16(out, header.byteCount);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The version keeps the Header default, kVersion; callers needing another version build a Header
// and use the other overload.
Bytes encode(MessageType type, MessageId id, std::uint8_t status, std::uint16_t sequence,
             std::span<const std::uint8_t> body) {
  Header h;
  h.messageType = static_cast<std::uint8_t>(type);
  h.messageId = static_cast<std::uint8_t>(id);
  h.status = status;
  h.sequence = sequence;
  return encode(h, body);
}

// No bounds check: callers must pass at least kHeaderSize bytes, as parseDatagram and
// StreamReader::next ensure before calling.
Header decodeHeader(std::span<const std::uint8_t> b) {
  Header h;
  h.version = b[0];
  h.messageType = b[1];
  h.messageId = b[2];
  h.status = b[3];
  h.sequence = getU16(b, 4);
  h.byteCount = getU16(b, 6);
  return h;
}

// The body is five bytes: the master type, then the inactivity time in four bytes.
Bytes encodeSessionInitiate(SessionInitiate body) {
  Bytes out{body.masterType};
  putU32(out, body.inactivityMs);
  return out;
}

std::optional<SessionInitiate> decodeSessionInitiate(std::span<const std::uint8_t> body) {
  // A body shorter than 5 gives nullopt; bytes past the fifth are ignored.
  if (body.size() < 5) return std::nullopt;
  SessionInitiate s;
  s.masterType = body[0];
  s.inactivityMs = static_cast<std::uint32_t>(getBigEndian(body.subspan(1, 4)));
  return s;
}

std::variant<Message, Rejection> parseDatagram(std::span<const std::uint8_t> datagram) {
  // The length check has to come first, because decodeHeader indexes up to byte 7 without
  // checking.
  if (datagram.size() < kHeaderSize)
    return Rejection{"datagram of " + std::to_string(datagram.size()) + " bytes is shorter than the header"};
  Header h = decodeHeader(datagram);
  if (auto problem = headerProblem(h)) return Rejection{*problem};
  // A datagram carries exactly one message: a header claiming 20 bytes in a 24-byte datagram is
  // refused, not cut.
  if (h.byteCount != datagram.size())
    return Rejection{"byte count " + std::to_string(h.byteCount) + " differs from the datagram's " +
                     std::to_string(datagram.size()) + " bytes"};
  return Message{h, Bytes(datagram.begin() + kHeaderSize, datagram.end())};
}

void StreamReader::feed(std::span<const std::uint8_t> bytes) {
  // Once the stream is broken, further bytes are discarded, since no later message boundary can be
  // found.
  if (broken_) return;
  // Drop what was consumed before growing, so the buffer holds at most one
  // partial message plus what just arrived.
  if (start_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::variant<std::monostate, Message, Rejection> StreamReader::next() {
  if (broken_) return Rejection{*broken_};
  std::span<const std::uint8_t> rest(buffer_.data() + start_, buffer_.size() - start_);
  // Fewer than 8 unread bytes: the header is not complete yet, so wait.
  if (rest.size() < kHeaderSize) return std::monostate{};
  Header h = decodeHeader(rest);
  if (auto problem = headerProblem(h)) {
    // start_ is not advanced, so unread() still begins at the message that broke the stream.
    broken_ = *problem;
    return Rejection{*broken_};
  }
  // The header is good but the message is not all here: a byte count of 30 with 20 bytes pending
  // waits for more.
  if (rest.size() < h.byteCount) return std::monostate{};
  Message m{h, Bytes(rest.begin() + kHeaderSize, rest.begin() + h.byteCount)};
  // Consumed bytes stay in the buffer until the next feed, so several next calls can return
  // successive messages from one feed.
  start_ += h.byteCount;
  return m;
}

std::string messageIdName(std::uint8_t id) {
  switch (id) {
    case 0: return "session initiate";
    case 1: return "session close";
    case 2: return "keep-alive";
    case 3: return "token-passing PDU";
    case 4: return "direct PDU";
    case 5: return "read audit log";
    case 128: return "discovery";
    default: return "message id " + std::to_string(id);
  }
}

std::string sessionStatusText(std::uint8_t s) {
  switch (s) {
    case status::Success: return "success";
    case status::InvalidMasterType: return "invalid master type";
    case status::TooFewDataBytes: return "too few data bytes";
    case status::SetToNearest: return "inactivity timer set to nearest value";
    case status::SecurityNotInitialized: return "security not initialised";
    case status::VersionNotSupported: return "version not supported";
    case status::AllSessionsInUse: return "all sessions in use";
    case status::SessionAlreadyExists: return "session already exists";
    case 30: return "insecure session already exists";
    default: return "status " + std::to_string(s);
  }
}

std::string nakText(std::uint8_t code) {
  switch (code) {
    case nak::SessionClosed: return "session closed";
    case nak::PrimarySessionUnavailable: return "primary session unavailable";
    case nak::ServiceUnavailable: return "service unavailable";
    default: return "NAK code " + std::to_string(code);
  }
}

// Widens the command byte from commandOf; the offsets come from the frame's delimiter.
std::optional<unsigned> frameCommand(std::span<const std::uint8_t> frame) {
  if (auto command = commandOf(frame)) return *command;
  return std::nullopt;
}

}  // namespace qxr::wire::hartip
