/*
 * Helpers shared by the subcommands that talk to a device: --poll parsing that turns a parse
 * failure into a usage error, and standard-error sinks where an ordinary line first clears any
 * in-place progress line.
 */
#include "qxr500/online.h"

#include <iostream>
#include <memory>

#include "qxr500/commands.h"

namespace qxr::tool {
namespace {

// Set by the progress sink and cleared by endProgress, so every sink knows whether a progress line
// is still on screen.
bool progressShown = false;

}  // namespace

online::Polling pollingOption(const std::string& text) {
  try {
    return online::Polling::parse(text);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
}

online::Session::Sink stderrLines() {
  return [](const std::string& line) {
    endProgress();
    std::cerr << "qxr500: " << line << "\n";
  };
}

online::Session::Sink progressLine() {
  // The count lives on the heap, so every copy of the sink advances one number.
  auto count = std::make_shared<int>(0);
  return [count](const std::string& what) {
    std::cerr << "\rqxr500: reading " << ++*count << ": " << what << "\x1b[K" << std::flush;
    progressShown = true;
  };
}

void endProgress() {
  if (!progressShown) return;
  std::cerr << "\r\x1b[K" << std::flush;
  progressShown = false;
}

}  // namespace qxr::tool
