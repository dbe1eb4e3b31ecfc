// What the subcommands that talk to a device share about the online session:
// the --poll option, the lines the session has for the person (on standard
// error, "qxr500: " first), and the progress line while reading.
#pragma once

#include <string>

#include "online/session.h"

namespace qxr::tool {

// "N" or "find"; a UsageError otherwise.
online::Polling pollingOption(const std::string& text);
// Each line on standard error.
online::Session::Sink stderrLines();
// One line on standard error, rewritten in place ("reading 3: command 144").
online::Session::Sink progressLine();
// Clears the progress line, if one was shown.
void endProgress();

}  // namespace qxr::tool
