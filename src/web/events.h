// The event bus behind the page's server-sent events: every subscriber (one
// per open page) has a bounded queue; a subscriber that falls behind loses
// its queue and gets a fresh snapshot instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qxr::web {

class EventHub {
 public:
  static constexpr std::size_t kMaxSubscribers = 8;
  static constexpr std::size_t kMaxQueued = 256;

  struct Subscriber {
    std::deque<std::string> queue;  // formatted event-stream records
    bool resync = true;             // the next read starts with a snapshot
    std::string session;            // the browser session of the page
  };

  // Null when the subscriber limit is reached.
  std::shared_ptr<Subscriber> subscribe(const std::string& session = "");
  void unsubscribe(const std::shared_ptr<Subscriber>& s);
  // Whether a page of `session` holds a stream now.
  bool connected(const std::string& session) const;

  void publish(const std::string& event, const std::string& json);

  // What the stream writes next: waits up to `wait` for records. `snapshot`
  // is called (without the hub's lock) when the subscriber needs one.
  // Returns nothing once the hub is closed.
  template <class Snapshot>
  std::optional<std::string> next(const std::shared_ptr<Subscriber>& s, std::chrono::milliseconds wait,
                                  Snapshot&& snapshot) {
    bool needSnapshot = false;
    std::string out;
    {
      std::unique_lock lk(mu_);
      cv_.wait_for(lk, wait, [&] { return closed_ || s->resync || !s->queue.empty(); });
      if (closed_) return std::nullopt;
      if (s->resync) {
        s->resync = false;
        s->queue.clear();
        needSnapshot = true;
      }
      while (!s->queue.empty()) {
        out += s->queue.front();
        s->queue.pop_front();
      }
    }
    if (needSnapshot) out = record("snapshot", snapshot()) + out;
    if (out.empty()) out = ": keep-alive\n\n";
    return out;
  }

  void close();
  std::size_t subscribers() const;

  static std::string record(const std::string& event, const std::string& json);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<Subscriber>> subs_;
  std::uint64_t nextId_ = 1;
  bool closed_ = false;
};

}  // namespace qxr::web
