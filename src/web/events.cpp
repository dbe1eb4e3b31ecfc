/*
 * Keeps the open event streams and fans each published record out to them, all under one mutex. A
 * new subscriber starts with `resync` set, so its first `next` begins with a snapshot. `publish`
 * stamps each record with a growing id and queues it per subscriber, and `close` ends every
 * stream.
 */
#include "web/events.h"

#include <algorithm>

namespace qxr::web {

std::shared_ptr<EventHub::Subscriber> EventHub::subscribe(const std::string& session) {
  std::lock_guard lk(mu_);
  if (closed_ || subs_.size() >= kMaxSubscribers) return nullptr;
  auto s = std::make_shared<Subscriber>();
  s->session = session;
  subs_.push_back(s);
  return s;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscriber>& s) {
  std::lock_guard lk(mu_);
  subs_.erase(std::remove(subs_.begin(), subs_.end(), s), subs_.end());
}

bool EventHub::connected(const std::string& session) const {
  std::lock_guard lk(mu_);
  return std::any_of(subs_.begin(), subs_.end(), [&](const auto& s) { return s->session == session; });
}

std::string EventHub::record(const std::string& event, const std::string& json) {
  // JSON dumped on one line never holds a raw newline.
  return "event: " + event + "\ndata: " + json + "\n\n";
}

void EventHub::publish(const std::string& event, const std::string& json) {
  std::lock_guard lk(mu_);
  // The id grows even when nobody listens.
  const std::string r = "id: " + std::to_string(nextId_++) + "\n" + record(event, json);
  for (auto& s : subs_) {
    // A subscriber awaiting a snapshot skips records, since the snapshot will replace its queue.
    if (s->resync) continue;
    // At 256 queued records the backlog, this record included, is dropped for a snapshot.
    if (s->queue.size() >= kMaxQueued) {
      s->queue.clear();
      s->resync = true;
    } else {
      s->queue.push_back(r);
    }
  }
  // Wakes every `next` waiting on the condition variable.
  cv_.notify_all();
}

void EventHub::close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  cv_.notify_all();
}

std::size_t EventHub::subscribers() const {
  std::lock_guard lk(mu_);
  return subs_.size();
}

}  // namespace qxr::web
