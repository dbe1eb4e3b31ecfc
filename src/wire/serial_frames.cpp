#include "wire/serial_frames.h"

#include "wire/frame.h"

namespace qxr::wire::serial {
namespace {

// Where the next frame's preambles start and where its delimiter is, or
// npos. Needs at least two 0xFF right before the delimiter.
struct Start {
  std::size_t preamble = std::string::npos, delimiter = std::string::npos;
};

Start findStart(const Bytes& b) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (b[i] == 0xFF) {
      ++run;
      continue;
    }
    if (run >= 2 && isDelimiter(b[i])) return {i - run, i};
    run = 0;
  }
  return {};
}

}  // namespace

Bytes withPreambles(std::span<const std::uint8_t> frame, int preambles) {
  Bytes out(static_cast<std::size_t>(preambles), 0xFF);
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

bool isDelimiter(std::uint8_t b) {
  const std::uint8_t type = b & 0x07;
  return (b & 0x18) == 0 && (type == 1 || type == 2 || type == 6);
}

void FrameReader::feed(std::span<const std::uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }

void FrameReader::reset() { buffer_.clear(); }

bool FrameReader::inFrame() const { return findStart(buffer_).delimiter != std::string::npos; }

std::variant<std::monostate, Frame, BadFrame> FrameReader::next() {
  const Start s = findStart(buffer_);
  if (s.delimiter == std::string::npos) {
    // Keep only a trailing run of 0xFF: it may be the start of preambles.
    std::size_t keep = 0;
    while (keep < buffer_.size() && buffer_[buffer_.size() - 1 - keep] == 0xFF) ++keep;
    buffer_.erase(buffer_.begin(), buffer_.end() - static_cast<std::ptrdiff_t>(keep));
    return std::monostate{};
  }
  const std::uint8_t d = buffer_[s.delimiter];
  const HeaderLayout layout = headerLayout(d);
  if (buffer_.size() - s.delimiter < layout.size()) return std::monostate{};
  const std::size_t total = layout.frameSize(buffer_[s.delimiter + layout.byteCountAt()]);
  if (buffer_.size() - s.delimiter < total) return std::monostate{};

  Frame f;
  f.bytes.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(s.delimiter),
                 buffer_.begin() + static_cast<std::ptrdiff_t>(s.delimiter + total));
  f.preambles = s.delimiter - s.preamble;
  f.skipped = s.preamble;
  if (checkByte(std::span(f.bytes).first(f.bytes.size() - 1)) != f.bytes.back()) {
    // Hunt again right after this delimiter: the real frame may start
    // inside what looked like one.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(s.delimiter + 1));
    return BadFrame{"wrong check byte", std::move(f.bytes)};
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(s.delimiter + total));
  return f;
}

}  // namespace qxr::wire::serial
