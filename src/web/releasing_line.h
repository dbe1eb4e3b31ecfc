// The explorer's line to the device: every exchange happens with the page
// lock given up, so that pages keep answering while the device takes its
// time (over HART-IP one command can take many seconds of retries).
//
// The caller holds the page lock and the device (one holder at a time, see
// Explorer::takeDevice), so exchanges never overlap. Only the bare exchange
// runs without the page lock: the host's values are built into the request
// before it and taken from the reply after it, both under the lock.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "wire/link.h"

namespace qxr::web {

class ReleasingLine final : public wire::Link {
 public:
  // `cut`: asked with the page lock held before each exchange; true sends
  // nothing and answers as a silent device does (the explorer stopping).
  ReleasingLine(wire::Link& inner, std::mutex& pageLock, std::function<bool()> cut)
      : inner_(inner), pageLock_(pageLock), cut_(std::move(cut)) {}

  std::optional<wire::Bytes> exchange(std::span<const std::uint8_t> request) override {
    if (cut_ && cut_()) return std::nullopt;
    pageLock_.unlock();
    // Taken again however the exchange ends (a LinkError included).
    struct Relock {
      std::mutex& m;
      ~Relock() { m.lock(); }
    } relock{pageLock_};
    return inner_.exchange(request);
  }
  std::string name() const override { return inner_.name(); }

 private:
  wire::Link& inner_;
  std::mutex& pageLock_;
  std::function<bool()> cut_;
};

}  // namespace qxr::web
