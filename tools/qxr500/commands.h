// The subcommands of qxr500.
#pragma once

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/memory/memory_host.h"

namespace qxr::tool {

using host::memory::Json;

// A usage error of the tool: exit status 2 with this one-line message.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and parses a JSON file; malformed input is a UsageError naming file
// and position.
Json readJsonFile(const std::string& path);

struct DumpOptions {
  std::string valuesFile;
  std::string traceFile;
  std::vector<std::string> names;
};

struct RunOptions {
  std::string method;
  std::string valuesFile;
  std::string deviceFile;
  std::string answersFile;
  std::string traceFile;
  bool json = false;
};

// Both return the exit status; usage errors are thrown as UsageError before
// anything is written to `out`.
int runDump(const DumpOptions& options, std::ostream& out);
int runMethod(const RunOptions& options, std::ostream& out);

// The device access code setting (the text of QXR500_ACCESS_CODE, or null
// when it is not set): a whole number from 0 to 99. Anything else is a
// UsageError whose message does not repeat the text.
std::optional<int> accessCodeSetting(const char* text);

}  // namespace qxr::tool
