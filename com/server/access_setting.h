// The module's own device access code setting, for hosts that supply none:
// the registry value DeviceAccessCode under the key
// HKEY_LOCAL_MACHINE\SOFTWARE\<maker>\<module> (in the module's own
// registry view; written by the installer or an administrator), then the
// environment variable QXR500_ACCESS_CODE. Read anew at every use, never
// cached or shown.
#pragma once

#include <cstdint>
#include <optional>

#include "frame/identity.h"

#define QXR_SETTINGS_KEY "SOFTWARE\\" QXR_MANUFACTURER_NAME "\\" QXR_MODULE_NAME
#define QXR_ACCESS_CODE_VALUE "DeviceAccessCode"
#define QXR_ACCESS_CODE_VARIABLE "QXR500_ACCESS_CODE"

namespace qxr::com {

// The code of the first setting present: nothing when that setting is
// malformed (not 1 to 99; a REG_DWORD, or a REG_SZ of one or two digits) or
// when neither is present.
std::optional<std::int32_t> configuredAccessCode();

}  // namespace qxr::com
