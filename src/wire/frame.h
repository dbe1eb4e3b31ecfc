// The HART token-passing frame: delimiter, address, expansion bytes, command,
// byte count, the two status bytes of a reply, data and check byte. No
// preambles: links carry a frame from the delimiter through the check byte.
// Knows nothing of commands or of the description; depends on std only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qxr::wire {

using FrameBytes = std::vector<std::uint8_t>;

enum class FrameType : std::uint8_t {
  Back = 1,  // burst frame, device to master
  Stx = 2,   // master to device
  Ack = 6,   // device to master, the reply
};

// A device address. The short (polling) form is one byte; the long (unique)
// form is five bytes, of which the 38 bits below the master and burst bits
// name the device.
struct Address {
  bool unique = false;           // long form
  bool primaryMaster = true;     // bit 7 of the first byte
  bool burst = false;            // bit 6: set by a device that is bursting
  std::uint8_t polling = 0;      // short form: 0 to 63
  std::array<std::uint8_t, 5> id{};  // long form; the top two bits of id[0] are always 0

  static Address shortForm(std::uint8_t polling, bool primaryMaster = true);
  // First byte: manufacturer id (HART 5) or the high byte of the expanded
  // device type; then the low byte / device type; then the 24-bit device id.
  static Address longForm(std::uint8_t typeHigh, std::uint8_t typeLow, std::uint32_t deviceId,
                          bool primaryMaster = true);

  // Whether both name the same device (master and burst bits aside).
  bool sameDevice(const Address& other) const;
  // All 38 device bits zero: every device accepts it.
  bool broadcast() const;
  std::size_t size() const { return unique ? 5 : 1; }
};

// A reply's status: bit 7 of the first byte set is a communication error
// (the other bits say which); otherwise the first byte is the response code
// and the second the field-device status.
struct Status {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  bool commError() const { return (first & 0x80) != 0; }
  std::uint8_t commStatus() const { return commError() ? first : 0; }
  std::uint8_t responseCode() const { return commError() ? 0 : first; }
  std::uint8_t deviceStatus() const { return second; }
};

inline constexpr std::size_t kMaxExpansion = 3;
inline constexpr std::size_t kMaxByteCount = 255;

struct Frame {
  FrameType type = FrameType::Stx;
  Address address;
  std::uint8_t physicalLayer = 0;           // delimiter bits 4-3 (0: asynchronous FSK)
  std::vector<std::uint8_t> expansion;      // 0 to 3 bytes
  std::uint8_t command = 0;
  Status status;                            // ACK and BACK only
  std::vector<std::uint8_t> data;           // after the status bytes in a reply

  bool isReply() const { return type != FrameType::Stx; }
};

// XOR of every byte: the check byte of a frame is that of all bytes before it.
std::uint8_t checkByte(std::span<const std::uint8_t> bytes);

// Where the fixed part of a frame lies, read from its delimiter alone: the
// address (1 or 5 bytes) and 0 to 3 expansion bytes, then the command and the
// byte count. Every reader of frames (codec, serial receiver, HART-IP
// comments) takes its offsets from here.
struct HeaderLayout {
  std::size_t addressLength = 1;
  std::size_t expansion = 0;
  std::size_t commandAt() const { return 1 + addressLength + expansion; }
  std::size_t byteCountAt() const { return commandAt() + 1; }
  // Delimiter through byte count.
  std::size_t size() const { return commandAt() + 2; }
  // The whole frame, check byte included, for a byte count.
  std::size_t frameSize(std::uint8_t byteCount) const { return size() + byteCount + 1; }
};
HeaderLayout headerLayout(std::uint8_t delimiter);

// The command byte of a frame (delimiter through check byte), or nullopt when
// the frame is too short to hold one.
std::optional<std::uint8_t> commandOf(std::span<const std::uint8_t> frame);

// The bytes of a frame, check byte included. Throws std::invalid_argument for
// a frame that cannot be sent: more than 3 expansion bytes, a polling address
// over 63, data longer than the byte count allows (255 in a request, 253
// after the status bytes of a reply).
FrameBytes encode(const Frame& frame);

// Why a frame was refused.
enum class FrameError : std::uint8_t {
  None,
  Empty,             // no bytes at all
  UnknownDelimiter,  // frame type not STX, ACK or BACK
  Truncated,         // ends before the byte count
  ByteCountPastEnd,  // the byte count reaches past the bytes received
  ShortReply,        // a reply whose byte count leaves no room for the status bytes
  CheckByte,         // the check byte does not match
  TrailingBytes,     // bytes after the check byte
  NotAReply,         // a request (STX) where a reply was awaited, or the reverse
  OtherAddress,      // a reply from another device than the one asked
  OtherCommand,      // a reply to another command
};

std::string_view describe(FrameError error);

struct Decoded {
  std::optional<Frame> frame;
  FrameError error = FrameError::None;
  std::string reason;  // the error with the particulars, for the user
  // A frame refused for its byte count or check byte, as far as it was read
  // (type, address, expansion, command; no data): a device uses it to answer
  // the master that a frame for it arrived with errors.
  std::optional<Frame> header;
  bool ok() const { return frame.has_value(); }
};

// Reads one frame that fills `bytes` exactly. Never reads outside `bytes`.
Decoded decode(std::span<const std::uint8_t> bytes);

// Reads a device's answer to `request`: a well-formed ACK from the device
// the request addressed (any device answers a broadcast) to the same command.
Decoded decodeReply(const Frame& request, std::span<const std::uint8_t> bytes);

}  // namespace qxr::wire
