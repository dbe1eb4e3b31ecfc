// The explorer's set-up and shutdown.
#include "web/explorer.h"

#include "web/explorer_support.h"
#include "web/offline.h"
#include "web/releasing_line.h"

namespace qxr::web {

using namespace detail;
using host::memory::Answer;
using host::memory::MemVariableItem;
using host::memory::MemVariableType;

Explorer::Explorer(ExplorerOptions options)
    : analyser_(std::move(options.device)),
      deviceLine_(options.openLink ? options.openLink(analyser_)
                                   : std::make_unique<host::memory::DirectLink>(host::memory::simulatedDevice(analyser_))),
      redactor_(analyser_.accessCode()),
      link_(options.link) {
  redactor_.hideEveryValue();
  // Once the explorer stops, a write or reading still in progress sends
  // nothing more; a run's abort path still reaches the device.
  pageLine_ = std::make_unique<ReleasingLine>(*deviceLine_, mu_,
                                              [this] { return stopping_ && holder_ != Holder::Run; });
  online_ = std::make_unique<online::Session>(session_, *pageLine_, nullptr);
  writer_ = std::make_unique<online::Writer>(*online_);
  session_.init();
  // Online, the host holds only what the device sent; the values file is
  // the offline dataset's.
  if (!options.upload) session_.setValues(options.values);
  offline_ = std::make_unique<Offline>(options.values, options.valuesOrigin);
  std::lock_guard lk(mu_);
  session_.computeAll();
  // As a host does on connecting: identify the device (command 0), which
  // fills the identity and revisions the header shows. A device that is not
  // this one gets nothing more; the header says what was found.
  try {
    online_->connect(options.polling);
    online_->storeIdentity();
    linkState_ = "connected";
  } catch (const std::exception& e) {
    linkState_ = e.what();
  }
  refreshSeconds_ = options.refreshSeconds;
  abandonAfter_ = options.abandonAfterSeconds;
  if (options.upload) {
    // The values that change on their own: what commands 1, 2 and 3 carry
    // (the primary value, the loop current, the dynamic variables).
    for (const auto& n : online_->query().readable())
      if (auto r = online_->query().readRoute(n); r && r->command >= 1 && r->command <= 3) dynamic_.push_back(n);
    uploadLocked();
    if (refreshSeconds_ > 0) refresher_ = std::thread([this] { refreshLoop(); });
  }
  session_.computeAll();
  views_ = neutralViews();
  session_.host().diagnostics()->texts.clear();
  watcher_ = std::thread([this] { watchRuns(); });
}

Explorer::~Explorer() { shutdown(); }

void Explorer::shutdown() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    cv_.notify_all();
  }
  if (runThread_.joinable()) runThread_.join();
  if (refresher_.joinable()) refresher_.join();
  if (watcher_.joinable()) watcher_.join();
  events_.close();
}

bool Explorer::takeDevice(std::unique_lock<std::mutex>& lk, Holder who, Json busy,
                          const std::function<bool()>& giveUp) {
  cv_.wait(lk, [&] { return holder_ == Holder::None || giveUp(); });
  if (giveUp()) return false;
  holder_ = who;
  setBusy(std::move(busy));
  return true;
}

void Explorer::releaseDevice() {
  holder_ = Holder::None;
  writing_.clear();
  setBusy(nullptr);
  cv_.notify_all();
}

void Explorer::setBusy(Json busy) {
  if (busy == busy_) return;
  busy_ = std::move(busy);
  publish("busy", busy_);
}

void Explorer::publish(const std::string& event, const Json& j) { events_.publish(event, dumpJson(j)); }

bool Explorer::valid(const std::string& name) {
  auto it = session_.validityResults.find(name);
  return it == session_.validityResults.end() || it->second;
}

}  // namespace qxr::web
