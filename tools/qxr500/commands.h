// The subcommands of qxr500.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qxr::tool {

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

}  // namespace qxr::tool
