// The subcommands of qxr500.
#pragma once

#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory_host/memory_host.h"
#include "device/analyser.h"
#include "qxr500/connection.h"

namespace qxr::host::memory {
class Session;
}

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

// The dump document of the items as the host holds them now: kernel, items
// (all, or the named ones), diagnostics.
Json dumpDocument(host::memory::Session& s, const std::vector<std::string>& names);

// The file of --trace: every host operation the server calls, one JSON object
// a line: {"object", "op", "args"} and "result" where there is one.
class TraceFile {
 public:
  // A UsageError when the file cannot be written.
  explicit TraceFile(const std::string& path);
  static Json line(const host::memory::TraceRecord& record);
  void write(const Json& line);

 private:
  std::ofstream out_;
};

struct DumpOptions {
  std::string valuesFile;
  std::string beforeFile;  // values of an earlier computation on the same objects
  std::string traceFile;
  std::vector<std::string> names;
};

struct RunOptions {
  std::string method;
  std::string valuesFile;
  std::string deviceFile;
  std::string answersFile;
  std::string traceFile;
  std::string link = "sim";
  std::string captureFile;      // every frame or message on the link, as pcap-ng
  std::string poll = "0";       // a polling address, or "find"
  std::string pskFile;      // credentials of a hart-ips link
  bool allowInsecure = false;  // a device without version-2 security may be used in version 1
  std::string language = "en";  // of the prompts and messages
  bool json = false;
  bool verbose = false;  // the readable transcript of every builtin call
};

struct ReadOptions {
  std::vector<std::string> names;
  std::string deviceFile;
  std::string link = "sim";
  std::string captureFile;
  std::string poll = "0";  // a polling address, or "find"
  std::string pskFile;      // credentials of a hart-ips link
  bool allowInsecure = false;  // a device without version-2 security may be used in version 1
  bool json = false;
};

struct ServeOptions {
  std::string link = "sim";
  std::string captureFile;
  std::string poll = "0";  // a polling address, or "find"
  std::string pskFile;      // credentials of a hart-ips link
  bool allowInsecure = false;  // a device without version-2 security may be used in version 1
  std::string deviceFile;
  std::string valuesFile;
  std::string listen;
  double refresh = 2;  // seconds between reads of the dynamic values; 0: on demand
  double abandonAfter = 60;  // seconds without an open page of its session before a method run is aborted
  bool noBrowser = false;
};

struct DeviceOptions {
  std::string deviceFile;
  std::string hartIp = "127.0.0.1:5094";
  bool udp = false;
  bool serial = false;
  std::string captureFile;
  std::optional<double> forSeconds;
  // Version 2 only, with the credential slots of the file; provisioning
  // keeps its changes in the state file (default: beside the credentials).
  bool secure = false;
  std::string pskFile;
  std::string stateFile;
};

struct BackupOptions {
  LinkOptions link;
  std::string file;
};

struct RestoreOptions {
  LinkOptions link;
  std::string file;
  bool dryRun = false;  // print the plan, write nothing
  bool yes = false;     // do not ask on a terminal
};

struct DiffOptions {
  LinkOptions link;  // for a side given as "device"
  std::string a, b;  // a configuration file, or "device"
  bool json = false;
};

// All return the exit status; usage errors are thrown as UsageError before
// anything is written to `out`.
int runDump(const DumpOptions& options, std::ostream& out);
int runMethod(const RunOptions& options, std::ostream& out);
int readVariables(const ReadOptions& options, std::ostream& out);
int backupConfiguration(const BackupOptions& options);
int restoreConfiguration(const RestoreOptions& options, std::ostream& out);
int diffConfigurations(const DiffOptions& options, std::ostream& out);
// Serves until a stop signal or the time given; the listeners are named on
// `out` first, one a line, and what happens to sessions is logged on `err`.
int runDevice(const DeviceOptions& options, std::ostream& out, std::ostream& err);
// Serves the explorer until SIGINT or SIGTERM; the first line on `out` is
// the address to open.
int runServe(const ServeOptions& options, std::ostream& out);

// The device access code setting (the text of QXR500_ACCESS_CODE, or null
// when it is not set): a whole number from 0 to 99. Anything else is a
// UsageError whose message does not repeat the text.
std::optional<int> accessCodeSetting(const char* text);

}  // namespace qxr::tool
