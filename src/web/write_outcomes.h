// What the page is told about writes: which can cut the link (the page asks
// its person before they are sent) and the name of each write's outcome.
#pragma once

#include <algorithm>
#include <iterator>
#include <string_view>

#include "online/writer.h"

namespace qxr::web::detail {

// Writes that can cut the link or change how the device is reached (its
// polling address, the preambles, burst mode, write protection).
inline constexpr std::string_view kLinkVariables[] = {
    "polling_address",         "request_preambles", "response_preambles",   "burst_mode_control_code",
    "burst_mode_select",       "burst_command_number", "write_protect",     "write_protect_code",
};

inline bool cutsLink(std::string_view name) {
  return std::find(std::begin(kLinkVariables), std::end(kLinkVariables), name) != std::end(kLinkVariables);
}

// What the page shows for a write's outcome.
inline const char* resultName(online::WriteResult::Outcome o) {
  using O = online::WriteResult::Outcome;
  switch (o) {
    case O::Written: return "written";
    case O::Refused: return "refused";
    case O::Differs: return "differs";
    case O::Unanswered: return "not confirmed";
    case O::NotSent:
    case O::ReadOnly: return "not sent";
  }
  return "not sent";
}

}  // namespace qxr::web::detail
