#include "configuration/backup.h"

namespace qxr::configuration {

Configuration take(online::Session& session) { return fromUpload(session, session.upload()); }

Configuration fromUpload(online::Session& session, const std::map<std::string, online::Reading>& values) {
  Configuration c;
  const auto& id = session.identity();
  c.identity = {id.manufacturer, id.deviceType, id.deviceRevision, id.deviceId, ""};
  for (const auto& name : session.query().readable()) {
    auto it = values.find(name);
    if (it == values.end() || excluded(name)) continue;
    const online::Reading& r = it->second;
    if (!r.valid || !r.failure.empty() || r.value.isEmpty() || r.value.isNull()) continue;
    c.values.emplace_back(name, r.value);
  }
  if (const auto* tag = c.find("tag")) c.identity.tag = tag->toString();
  return c;
}

}  // namespace qxr::configuration
