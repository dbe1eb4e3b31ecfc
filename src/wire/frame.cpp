/*
 * Builds and parses HART frames: a delimiter, a one- or five-byte address, up to three expansion
 * bytes, the command, the byte count, two status bytes in replies, the data and an XOR check byte.
 * encode validates a Frame and lays it out. decode checks the bytes in order (delimiter, header
 * length, byte count, check byte, status bytes). Once the header has been read, decode returns it
 * alongside the error so that a device can still answer the sender. decodeReply adds the checks
 * that a master makes against its own request.
 */
#include "wire/frame.h"

#include <stdexcept>

namespace qxr::wire {
namespace {

// Delimiter bits: bit 7 marks a long address, bits 6-5 count the expansion bytes, bits 4-3 give
// the physical layer and bits 2-0 the frame type.
constexpr std::uint8_t kLongAddressBit = 0x80;
constexpr std::uint8_t kExpansionMask = 0x60;
constexpr int kExpansionShift = 5;
constexpr std::uint8_t kPhysicalMask = 0x18;
constexpr int kPhysicalShift = 3;
constexpr std::uint8_t kTypeMask = 0x07;
// In the first address byte, bit 7 marks the primary master and bit 6 burst; the low six bits hold
// the polling address or the top of the device type.
constexpr std::uint8_t kMasterBit = 0x80;
constexpr std::uint8_t kBurstBit = 0x40;
constexpr std::uint8_t kDeviceBits = 0x3F;
constexpr std::size_t kStatusBytes = 2;

// Type codes 1, 2 and 6 are the only ones accepted; decode refuses any other with
// UnknownDelimiter.
std::optional<FrameType> frameType(std::uint8_t delimiter) {
  switch (delimiter & kTypeMask) {
    case 1: return FrameType::Back;
    case 2: return FrameType::Stx;
    case 6: return FrameType::Ack;
    default: return std::nullopt;
  }
}

// The result carries no header; only refuseRead in decode attaches one.
Decoded refuse(FrameError error, std::string particulars = {}) {
  std::string reason(describe(error));
  if (!particulars.empty()) reason += " (" + particulars + ")";
  return Decoded{std::nullopt, error, std::move(reason), std::nullopt};
}

// Always two upper-case digits; for example, 10 gives "0x0A".
std::string hex(std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[b >> 4] + kDigits[b & 0xF];
}

}  // namespace

Address Address::shortForm(std::uint8_t polling, bool primaryMaster) {
  Address a;
  a.polling = polling;
  a.primaryMaster = primaryMaster;
  return a;
}

Address Address::longForm(std::uint8_t typeHigh, std::uint8_t typeLow, std::uint32_t deviceId, bool primaryMaster) {
  Address a;
  a.unique = true;
  a.primaryMaster = primaryMaster;
  // Only the low six bits of typeHigh are kept, because on the wire that byte's top two bits carry
  // the master and burst flags.
  a.id = {static_cast<std::uint8_t>(typeHigh & kDeviceBits), typeLow, static_cast<std::uint8_t>(deviceId >> 16),
          static_cast<std::uint8_t>(deviceId >> 8), static_cast<std::uint8_t>(deviceId)};
  return a;
}

// A short address never matches a long one, and the master and burst flags are not compared.
bool Address::sameDevice(const Address& other) const {
  if (unique != other.unique) return false;
  if (!unique) return polling == other.polling;
  return id == other.id;
}

// The broadcast address is the long address whose five bytes are all zero.
bool Address::broadcast() const {
  if (!unique) return false;
  for (auto b : id)
    if (b != 0) return false;
  return true;
}

// For example, delimiter 0x82 gives 5 address bytes and no expansion, 0xA2 gives 5 and 1, and 0x02
// gives 1 and 0.
HeaderLayout headerLayout(std::uint8_t delimiter) {
  return HeaderLayout{(delimiter & kLongAddressBit) ? std::size_t{5} : std::size_t{1},
                      static_cast<std::size_t>((delimiter & kExpansionMask) >> kExpansionShift)};
}

// Reads only the delimiter and the byte at the command's position, with no other checks, so it
// works on damaged frames too.
std::optional<std::uint8_t> commandOf(std::span<const std::uint8_t> frame) {
  if (frame.empty()) return std::nullopt;
  const std::size_t at = headerLayout(frame[0]).commandAt();
  if (at >= frame.size()) return std::nullopt;
  return frame[at];
}

std::uint8_t checkByte(std::span<const std::uint8_t> bytes) {
  std::uint8_t x = 0;
  for (auto b : bytes) x ^= b;
  return x;
}

FrameBytes encode(const Frame& f) {
  if (f.expansion.size() > kMaxExpansion) throw std::invalid_argument("a frame has at most 3 expansion bytes");
  if (!f.address.unique && f.address.polling > kDeviceBits)
    throw std::invalid_argument("a polling address is 0 to 63");
  // A reply's byte count includes the two status bytes: a reply with 24 data bytes has byte count
  // 26.
  const std::size_t count = f.data.size() + (f.isReply() ? kStatusBytes : 0);
  if (count > kMaxByteCount) throw std::invalid_argument("the data do not fit the byte count");

  FrameBytes out;
  out.reserve(1 + f.address.size() + f.expansion.size() + 2 + count + 1);
  // The frame type's enum value becomes the low three bits, which decode maps back through
  // frameType.
  out.push_back(static_cast<std::uint8_t>((f.address.unique ? kLongAddressBit : 0) |
                                          (f.expansion.size() << kExpansionShift) |
                                          ((f.physicalLayer << kPhysicalShift) & kPhysicalMask) |
                                          static_cast<std::uint8_t>(f.type)));
  const auto flags = static_cast<std::uint8_t>((f.address.primaryMaster ? kMasterBit : 0) |
                                               (f.address.burst ? kBurstBit : 0));
  if (f.address.unique) {
    out.push_back(static_cast<std::uint8_t>(flags | (f.address.id[0] & kDeviceBits)));
    out.insert(out.end(), f.address.id.begin() + 1, f.address.id.end());
  } else {
    out.push_back(static_cast<std::uint8_t>(flags | f.address.polling));
  }
  out.insert(out.end(), f.expansion.begin(), f.expansion.end());
  out.push_back(f.command);
  out.push_back(static_cast<std::uint8_t>(count));
  if (f.isReply()) {
    out.push_back(f.status.first);
    out.push_back(f.status.second);
  }
  out.insert(out.end(), f.data.begin(), f.data.end());
  // XOR of every byte before it, the delimiter included.
  out.push_back(checkByte(out));
  return out;
}

std::string_view describe(FrameError error) {
  switch (error) {
    case FrameError::None: return "no error";
    case FrameError::Empty: return "empty frame";
    case FrameError::UnknownDelimiter: return "unknown delimiter";
    case FrameError::Truncated: return "frame ends before its byte count";
    case FrameError::ByteCountPastEnd: return "byte count reaches past the end of the frame";
    case FrameError::ShortReply: return "reply without its two status bytes";
    case FrameError::CheckByte: return "wrong check byte";
    case FrameError::TrailingBytes: return "bytes after the check byte";
    case FrameError::NotAReply: return "not a reply";
    case FrameError::OtherAddress: return "reply from another address";
    case FrameError::OtherCommand: return "reply to another command";
  }
  return "unknown error";
}

Decoded decode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return refuse(FrameError::Empty);
  const std::uint8_t delimiter = bytes[0];
  const auto type = frameType(delimiter);
  if (!type) return refuse(FrameError::UnknownDelimiter, hex(delimiter));

  Frame f;
  f.type = *type;
  f.physicalLayer = static_cast<std::uint8_t>((delimiter & kPhysicalMask) >> kPhysicalShift);
  f.address.unique = (delimiter & kLongAddressBit) != 0;
  const HeaderLayout layout = headerLayout(delimiter);
  const std::size_t expansion = layout.expansion;
  // The header reads below index bytes without further checks, up to and including the byte count,
  // so they rely on this length test.
  if (bytes.size() < layout.size()) return refuse(FrameError::Truncated, std::to_string(bytes.size()) + " bytes");

  std::size_t at = 1;
  const std::uint8_t first = bytes[at];
  f.address.primaryMaster = (first & kMasterBit) != 0;
  f.address.burst = (first & kBurstBit) != 0;
  if (f.address.unique) {
    f.address.id[0] = static_cast<std::uint8_t>(first & kDeviceBits);
    for (std::size_t i = 1; i < 5; ++i) f.address.id[i] = bytes[at + i];
  } else {
    f.address.polling = static_cast<std::uint8_t>(first & kDeviceBits);
  }
  at += f.address.size();
  f.expansion.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + expansion));
  at += expansion;
  f.command = bytes[at++];
  const std::size_t count = bytes[at++];

  // The byte count, then the check byte.
  const auto refuseRead = [&](FrameError error, std::string particulars) {
    Decoded d = refuse(error, std::move(particulars));
    d.header = f;
    return d;
  };
  // count + 1 covers the check byte. For example, with count 3: 3 bytes after the count give
  // ByteCountPastEnd, and 5 give TrailingBytes (1 byte).
  if (count + 1 > bytes.size() - at)
    return refuseRead(FrameError::ByteCountPastEnd,
                      "byte count " + std::to_string(count) + ", " + std::to_string(bytes.size() - at) + " bytes follow");
  if (count + 1 < bytes.size() - at)
    return refuseRead(FrameError::TrailingBytes, std::to_string(bytes.size() - at - count - 1) + " bytes");
  const std::size_t end = at + count;
  const std::uint8_t expected = checkByte(bytes.first(end));
  if (bytes[end] != expected)
    return refuseRead(FrameError::CheckByte, hex(bytes[end]) + ", expected " + hex(expected));
  if (f.isReply()) {
    // This error is returned without its header, unlike the byte-count and check-byte errors
    // above.
    if (count < kStatusBytes) return refuse(FrameError::ShortReply, "byte count " + std::to_string(count));
    f.status = {bytes[at], bytes[at + 1]};
    at += kStatusBytes;
  }
  f.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
  return Decoded{std::move(f), FrameError::None, {}, std::nullopt};
}

Decoded decodeReply(const Frame& request, std::span<const std::uint8_t> bytes) {
  Decoded d = decode(bytes);
  if (!d.ok()) return d;
  if (d.frame->type != FrameType::Ack) return refuse(FrameError::NotAReply, "frame type " + std::to_string(static_cast<int>(d.frame->type)));
  // A broadcast request accepts a reply from any address.
  if (!request.address.broadcast() && !d.frame->address.sameDevice(request.address))
    return refuse(FrameError::OtherAddress);
  if (d.frame->command != request.command)
    return refuse(FrameError::OtherCommand,
                  "command " + std::to_string(d.frame->command) + ", asked " + std::to_string(request.command));
  return d;
}

}  // namespace qxr::wire
