// A device's answer to a Direct PDU: each command in turn, addressed to the
// device itself through its frame handler (16-bit numbers above 255 through
// command 31), or to `local` for the commands the HART-IP side answers itself.
#pragma once

#include <functional>
#include <optional>

#include "wire/hartip_v2.h"
#include "wire/link.h"

namespace qxr::wire::hartip {

// A command the HART-IP side answers itself; nullopt: not one of those.
// `close` set in the answer ends the session without a reply.
struct LocalAnswer {
  DirectCommand reply;
  bool close = false;
};
using LocalCommands = std::function<std::optional<LocalAnswer>(const DirectCommand&)>;

struct DirectAnswer {
  std::optional<DirectPdu> reply;  // nullopt: the session ends
};

DirectAnswer answerDirectPdu(const DirectPdu& request, const FrameHandler& device, const LocalCommands& local);

}  // namespace qxr::wire::hartip
