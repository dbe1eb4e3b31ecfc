/*
 * Builds one diagnostic line, "SOURCE:LLLL,CCC: MESSAGE", in a single string reserved up front.
 */
#include "text/diagnostics.h"

#include <cstdio>

namespace qxr::text {

std::string formatDiagnostic(const SourcePos& pos, std::string_view message) {
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, ":%4d,%3d: ", pos.line, pos.column);
  std::string out;
  out.reserve(pos.source.size() + 12 + message.size());
  out.append(pos.source);
  out.append(numbers);
  out.append(message);
  return out;
}

}  // namespace qxr::text
