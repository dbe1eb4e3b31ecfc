// What a HART-IP device needs to serve version 2: its credential slots
// (slot 0 the security manager), the secured channel for a new session, the
// provisioning commands that change the slots (kept in a state file written
// whole or not at all) and the audit log of sessions. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/audit_log.h"
#include "wire/link.h"
#include "wire/pcapng.h"
#include "wire/psk.h"
#include "wire/tls.h"

namespace qxr::wire::hartip {

class DeviceSecurity {
 public:
  // `slots` come from the credentials file; a state file that exists holds
  // the slots as provisioning left them and is used instead. CredentialError
  // when either cannot be used or slot 0 is missing.
  DeviceSecurity(std::vector<psk::Credential> slots, std::string stateFile,
                 std::function<void(const std::string&)> log = nullptr);

  // The device's side of a new secured session with the client at `peer`.
  std::unique_ptr<tls::Channel> channel(Transport transport, const std::string& peer) const;
  bool readOnly(int slot) const;

  struct Answer {
    std::uint8_t responseCode = 0;
    Bytes data;                 // after the response code
    bool closeSession = false;  // no answer: the session ends
  };
  // A provisioning command (538-547) with its request data, from a session
  // authenticated with `slot` (nullopt: a version-1 session).
  Answer provision(std::uint16_t command, std::span<const std::uint8_t> data, std::optional<int> slot);

  AuditLog& audit() { return audit_; }

  // The state file used when none is named: beside the credentials file.
  static std::string defaultStateFile(const std::string& credentialsFile);

 private:
  mutable std::mutex mutex_;
  std::vector<psk::Credential> slots_;
  std::string stateFile_;
  std::array<std::uint8_t, 32> cookieSecret_{};
  std::function<void(const std::string&)> log_;
  AuditLog audit_;
};

}  // namespace qxr::wire::hartip
