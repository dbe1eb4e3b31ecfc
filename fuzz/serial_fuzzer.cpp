// Bytes from a serial line, fed in pieces whose sizes come from the input,
// with line gaps (resets) where the input says: the reader hunts preambles
// and delimiters and must never read past what it holds; every frame it
// gives has the length its byte count implies and a correct check byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "wire/serial_frames.h"

using namespace qxr::wire::serial;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = 1 + data[0] % 32;
  const std::uint8_t resetEvery = data[1];
  std::span<const std::uint8_t> bytes(data + 2, size - 2);
  FrameReader reader;
  std::size_t pieces = 0;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    if (resetEvery && ++pieces % resetEvery == 0) reader.reset();
    reader.feed(bytes.subspan(at, std::min(chunk, bytes.size() - at)));
    for (int i = 0; i < 4096; ++i) {
      auto next = reader.next();
      if (std::holds_alternative<std::monostate>(next)) break;
      if (auto* f = std::get_if<Frame>(&next)) {
        const auto& b = f->bytes;
        if (b.size() < 5 || !isDelimiter(b[0]) || f->preambles < 2) std::abort();
        std::uint8_t check = 0;
        for (std::size_t k = 0; k + 1 < b.size(); ++k) check ^= b[k];
        if (check != b.back()) std::abort();
      }
    }
  }
  return 0;
}
