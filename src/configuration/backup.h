// Taking a device's configuration: everything the description's reading
// commands carry, read through the session's upload (one exchange per
// distinct request). A variable that is not valid in the device's
// configuration, or that the device did not send, has no value to keep; the
// access code and the reset request are never kept (file.h).
#pragma once

#include <map>
#include <string>

#include "configuration/file.h"
#include "online/session.h"

namespace qxr::configuration {

// `session`: connected. Throws online::DeviceFailure. `taken` is left empty.
Configuration take(online::Session& session);
// The same from an upload already made (`readings`: session.upload()).
Configuration fromUpload(online::Session& session, const std::map<std::string, online::Reading>& readings);

}  // namespace qxr::configuration
