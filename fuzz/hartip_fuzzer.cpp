// Bytes from a HART-IP peer: one datagram, and the same bytes as a TCP stream
// cut into pieces whose sizes come from the input. Neither reader may read
// past what it was given, and both must agree on the messages they find.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "wire/hartip.h"
#include "wire/pcapng.h"

using namespace qxr::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 16;
  std::span<const std::uint8_t> bytes(data + 1, size - 1);

  auto datagram = hartip::parseDatagram(bytes);
  if (auto* m = std::get_if<hartip::Message>(&datagram)) {
    if (hartip::encode(m->header, m->body) != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) std::abort();
    (void)hartip::decodeSessionInitiate(m->body);
  }
  (void)captureComment(bytes);

  hartip::StreamReader reader;
  std::size_t consumed = 0;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    reader.feed(bytes.subspan(at, std::min(chunk, bytes.size() - at)));
    for (int i = 0; i < 1000; ++i) {
      auto next = reader.next();
      auto* m = std::get_if<hartip::Message>(&next);
      if (!m) break;
      const auto again = hartip::encode(m->header, m->body);
      if (again.size() != m->header.byteCount || consumed + again.size() > bytes.size()) std::abort();
      if (!std::equal(again.begin(), again.end(), bytes.begin() + static_cast<std::ptrdiff_t>(consumed))) std::abort();
      consumed += again.size();
    }
  }
  return 0;
}
