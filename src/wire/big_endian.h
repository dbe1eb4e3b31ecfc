// Unsigned numbers most significant byte first, as HART data, HART-IP
// headers and IP headers all carry them. The one writer and reader of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qxr::wire {

// Appends the low `bytes` bytes of `value` (1 to 8), most significant first.
inline void putBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void putU16(std::vector<std::uint8_t>& out, std::uint16_t value) { putBigEndian(out, value, 2); }
inline void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) { putBigEndian(out, value, 4); }

// The number the bytes (at most 8) hold, most significant first.
inline std::uint64_t getBigEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  for (auto b : bytes) v = (v << 8) | b;
  return v;
}

}  // namespace qxr::wire
