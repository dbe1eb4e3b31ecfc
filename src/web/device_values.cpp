// The device's values: upload on connecting, periodic refresh, health.
#include "web/explorer.h"


#include "web/explorer_support.h"

namespace qxr::web {

using namespace detail;
using host::memory::Answer;
using host::memory::MemVariableItem;
using host::memory::MemVariableType;

void Explorer::noteReadings(const std::map<std::string, online::Reading>& readings) {
  const std::string at = utcNow();
  for (const auto& [name, r] : readings) {
    if (r.valid && r.failure.empty()) sources_[name] = {"device", at, ""};
    else if (!r.valid) sources_[name] = {"not read", "", "not valid in the device's configuration (" + r.condition + ")"};
    else sources_[name] = {"not read", "", r.failure};
  }
}

void Explorer::uploadLocked() {
  if (!online_->connected()) return;
  std::size_t read = 0;
  const Json busy = busy_;
  // Pages show how far the reading has got ("reading N of M").
  online_->setProgress([this, &read](const std::string& what) {
    publish("progress", Json{{"read", ++read}, {"what", what}});
    setBusy(Json{{"kind", "reading"}, {"read", read}, {"what", what}});
  });
  try {
    noteReadings(online_->upload());
    linkState_ = "connected";
  } catch (const std::exception& e) {
    linkState_ = e.what();
  }
  online_->setProgress(nullptr);
  setBusy(busy);
  changedAtUpload_ = online_->deviceStatus().value_or(0) & online::kConfigurationChanged;
  publish("progress", Json{{"read", read}, {"done", true}});
}

void Explorer::refreshLocked() {
  // Whoever holds the device (a write, a method run, which also owns the
  // index variables until it ends) reads what it needs itself; a refresh
  // never waits behind it.
  if (!online_->connected() || holder_ != Holder::None || (run_ && run_->active) || stopping_) return;
  holder_ = Holder::Read;
  setBusy(Json{{"kind", "reading"}});
  {
    DeviceHold hold{*this};
    try {
      noteReadings(online_->read(dynamic_));
      linkState_ = "connected";
    } catch (const std::exception& e) {
      linkState_ = e.what();
    }
    // The device says its configuration changed, and did not say so at the
    // last upload: read everything again.
    const bool changedNow = online_->deviceStatus().value_or(0) & online::kConfigurationChanged;
    if (changedNow && !changedAtUpload_) uploadLocked();
    else changedAtUpload_ = changedNow;
  }
  recompute();
  publish("session", sessionJson());
}

void Explorer::refreshLoop() {
  std::unique_lock lk(mu_);
  const auto period = std::chrono::duration<double>(refreshSeconds_);
  while (!stopping_) {
    cv_.wait_for(lk, period, [this] { return stopping_; });
    if (stopping_) break;
    refreshLocked();
  }
}

Json Explorer::healthJson() {
  const auto status = online_->deviceStatus();
  if (!status) return nullptr;
  return Json{{"deviceStatus", *status},
              {"category", std::string(online::healthCategory(*status))},
              {"text", online::describeDeviceStatus(*status)}};
}

}  // namespace qxr::web
