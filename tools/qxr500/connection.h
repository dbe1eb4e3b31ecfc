// The device behind a configuration command (backup, restore, diff): the
// link its options name, the host loaded with the server, and the online
// session on that link, not yet connected. What the link notices is kept
// and given as the reason on a failure's one line.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/analyser.h"
#include "memory_host/session.h"
#include "online/session.h"
#include "wire/link.h"

namespace qxr::tool {

struct LinkOptions {
  std::string deviceFile;  // the simulated analyser's configuration (--link sim)
  std::string link = "sim";
  std::string captureFile;
  std::string poll = "0";
  std::string pskFile;
  bool allowInsecure = false;
};

class Connection {
 public:
  // Throws UsageError for unusable options.
  explicit Connection(const LinkOptions& options);
  ~Connection();

  // Identifies the device and stores its identity; ConnectError.
  void connect();
  online::Session& session() { return *session_; }
  host::memory::Session& host() { return host_; }
  // The access code: the setting, or the analyser's factory code.
  std::int32_t accessCode() const { return accessCode_; }
  // " (what the link noticed; ...)", or "" when it noticed nothing; clears.
  std::string reasons();

 private:
  LinkOptions options_;
  std::vector<std::string> notes_;
  std::mutex notesMutex_;
  host::memory::Session host_;
  std::unique_ptr<device::Analyser> analyser_;
  std::unique_ptr<wire::Link> link_;
  std::unique_ptr<online::Session> session_;
  std::int32_t accessCode_ = device::Analyser::kFactoryAccessCode;
};

}  // namespace qxr::tool
