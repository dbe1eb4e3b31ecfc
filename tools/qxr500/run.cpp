#include "qxr500/commands.h"
#include "qxr500/session.h"

namespace qxr::tool {

int runMethod(const RunOptions& options, std::ostream&) {
  throw UsageError("run: not available yet");
}

}  // namespace qxr::tool
