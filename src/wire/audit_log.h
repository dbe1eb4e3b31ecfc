// The device's audit log of HART-IP sessions, read with Read Audit Log: who
// connected from where and when, how the session ended, how many PDUs it
// carried. Volatile (lost at restart) and bounded; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

#include "wire/hartip_v2.h"

namespace qxr::wire::hartip {

class AuditLog {
 public:
  static constexpr std::size_t kCapacity = 64;  // the oldest records go first

  AuditLog();
  // A new session's record; its id for the calls below.
  std::uint64_t open(std::uint32_t clientIpv4, std::uint16_t clientPort, std::uint16_t serverPort, std::uint16_t status);
  void flag(std::uint64_t id, std::uint16_t status);
  void countRequest(std::uint64_t id);
  void countResponse(std::uint64_t id);
  void close(std::uint64_t id, std::uint16_t status);
  void securityChanged();

  // Records from `start` (0 = the oldest kept), at most `count`; `complete`
  // is false when fewer exist than were asked for.
  AuditLogResponse read(AuditRequest request, bool* complete) const;

 private:
  struct Entry {
    std::uint64_t id;
    AuditRecord record;
  };
  AuditRecord* find(std::uint64_t id);

  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
  std::uint64_t nextId_ = 1;
  std::uint64_t powerUp_;
  std::uint64_t lastSecurityChange_ = 0;
};

}  // namespace qxr::wire::hartip
