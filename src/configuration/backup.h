// Taking a device's configuration: everything the description's reading
// commands carry, read through the session's upload (one exchange per
// distinct request). A variable that is not valid in the device's
// configuration, or that the device did not send, has no value to keep; the
// access code and the reset request are never kept (file.h).
//
// Then, for each selector (selectors.h) the device offers more than one
// choice of, every other choice in turn: the selector is written to it, the
// group's variables valid there are read, and at the end the selector is
// written back to the choice the device had, also when a step failed. The
// session's host holds the device's values as it showed them before.
#pragma once

#include <map>
#include <string>

#include "configuration/file.h"
#include "online/session.h"

namespace qxr::configuration {

// `session`: connected. Throws online::DeviceFailure (the message says
// whether the selection was put back). `taken` is left empty.
Configuration take(online::Session& session);
// As take(), but of the selectors' other choices only those `like` holds
// (none for a file without "selections"): what a restore of `like`
// compares with.
Configuration take(online::Session& session, const Configuration& like);
// As take(), from an upload already made (`readings`: session.upload()); the
// selectors' other choices are read now.
Configuration fromUpload(online::Session& session, const std::map<std::string, online::Reading>& readings);

}  // namespace qxr::configuration
