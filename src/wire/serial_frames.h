// HART frames on a serial line (an FSK modem or a pseudo-terminal): the
// line's timing at 1200 bit/s, preambles, and a reader that finds frames in
// the received bytes the way a HART receiver does: two or more 0xFF, then a
// valid delimiter, then exactly the bytes the frame's byte count implies.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "wire/link.h"

namespace qxr::wire::serial {

// 11 bits a character (start, 8 data, odd parity, stop) at 1200 bit/s.
inline constexpr std::chrono::microseconds kCharTime{9167};
inline constexpr std::chrono::microseconds chars(int n) { return kCharTime * n; }
// Slave time-out: a device starts its reply within 28 character times.
inline constexpr std::chrono::microseconds kSlaveTimeout = chars(28);
// Preambles a master sends before each request.
inline constexpr int kPreambles = 5;
// A primary master sends a request at most this many times in all.
inline constexpr int kAttempts = 4;

// The frame preceded by `preambles` 0xFF bytes.
Bytes withPreambles(std::span<const std::uint8_t> frame, int preambles = kPreambles);

// True for the delimiters of asynchronous (FSK) frames: STX, ACK, BACK in
// short or long form, with any number of expansion bytes.
bool isDelimiter(std::uint8_t b);

struct Frame {
  Bytes bytes;  // delimiter through check byte
  std::size_t preambles = 0;
  std::size_t skipped = 0;  // noise before the preambles
};
struct BadFrame {
  std::string reason;
  Bytes bytes;  // delimiter through check byte, as received
};

class FrameReader {
 public:
  void feed(std::span<const std::uint8_t> bytes);
  // A frame, a frame that was found but must be ignored (with the reason),
  // or nothing yet.
  std::variant<std::monostate, Frame, BadFrame> next();
  // The line went quiet for longer than a character gap: a frame in
  // progress is abandoned.
  void reset();
  bool inFrame() const;

 private:
  Bytes buffer_;
};

}  // namespace qxr::wire::serial
