/*
 * Keeps a bounded, mutex-guarded deque of session records keyed by ids that open hands out. flag,
 * countRequest, countResponse and close look a record up by id and change it only while it is
 * still kept, so calls for an evicted id do nothing. read copies records by position under the
 * same lock, along with the power-up time and the time of the last security change.
 */
#include "wire/audit_log.h"

namespace qxr::wire::hartip {
namespace {

// Whole seconds since the Unix epoch, from the system clock; used for the power-up, connect,
// disconnect and security-change times.
std::uint64_t unixNow() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace

AuditLog::AuditLog() : powerUp_(unixNow()) {}

// A linear search, with no lock of its own: every caller already holds mutex_.
AuditRecord* AuditLog::find(std::uint64_t id) {
  for (auto& e : entries_)
    if (e.id == id) return &e.record;
  return nullptr;
}

std::uint64_t AuditLog::open(std::uint32_t clientIpv4, std::uint16_t clientPort, std::uint16_t serverPort,
                             std::uint16_t status) {
  std::lock_guard lock(mutex_);
  AuditRecord r;
  r.clientIpv4 = clientIpv4;
  r.clientPort = clientPort;
  r.serverPort = serverPort;
  r.connectTime = unixNow();
  r.status = status;
  // Once 64 entries are kept, the oldest is dropped before the new one is appended. Ids stay
  // stable, but the positions that read uses shift down by one.
  if (entries_.size() >= kCapacity) entries_.pop_front();
  entries_.push_back({nextId_, r});
  return nextId_++;
}

void AuditLog::flag(std::uint64_t id, std::uint16_t status) {
  std::lock_guard lock(mutex_);
  if (auto* r = find(id)) r->status |= status;
}

void AuditLog::countRequest(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (auto* r = find(id)) ++r->requestCount;
}

void AuditLog::countResponse(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (auto* r = find(id)) ++r->responseCount;
}

void AuditLog::close(std::uint64_t id, std::uint16_t status) {
  std::lock_guard lock(mutex_);
  // Only the first close of a session stamps it and adds status bits; later closes change nothing.
  if (auto* r = find(id); r && r->disconnectTime == kStillConnected) {
    r->status |= status;
    r->disconnectTime = unixNow();
  }
}

void AuditLog::securityChanged() {
  std::lock_guard lock(mutex_);
  lastSecurityChange_ = unixNow();
}

AuditLogResponse AuditLog::read(AuditRequest request, bool* complete) const {
  std::lock_guard lock(mutex_);
  AuditLogResponse out;
  out.start = request.start;
  out.powerUpTime = powerUp_;
  out.lastSecurityChange = lastSecurityChange_;
  // start counts positions in the deque, not ids. A start past the end gives no records, so
  // complete is false unless count is 0.
  for (std::size_t i = request.start; i < entries_.size() && out.records.size() < request.count; ++i)
    out.records.push_back(entries_[i].record);
  if (complete) *complete = out.records.size() == request.count;
  return out;
}

}  // namespace qxr::wire::hartip
