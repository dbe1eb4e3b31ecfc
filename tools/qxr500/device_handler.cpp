// Stand-in until the analyser answers through the frame codec: every
// well-formed request to polling address 0 is answered "command not
// implemented"; anything else gets no answer, as a device ignores it.
#include "qxr500/device_handler.h"

#include "qxr500/commands.h"

#include <cstdint>
#include <optional>
#include <span>


namespace qxr::tool {

wire::FrameHandler deviceFrameHandler(const std::string& deviceFile) {
  if (!deviceFile.empty()) (void)readJsonFile(deviceFile);  // still refuse a malformed file
  return [](std::span<const std::uint8_t> req) -> std::optional<wire::Bytes> {
    if (req.size() < 5 || req[0] != 0x02 || (req[1] & 0x3F) != 0) return std::nullopt;
    if (req.size() != std::size_t{4} + req[3] + 1) return std::nullopt;
    std::uint8_t check = 0;
    for (std::size_t i = 0; i + 1 < req.size(); ++i) check ^= req[i];
    if (check != req.back()) return std::nullopt;
    wire::Bytes reply{0x06, req[1], req[2], 2, 64, 0};
    std::uint8_t c = 0;
    for (auto b : reply) c ^= b;
    reply.push_back(c);
    return reply;
  };
}

}  // namespace qxr::tool
