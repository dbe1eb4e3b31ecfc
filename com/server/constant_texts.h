// BSTRs of the module's constant texts. A text the core passes to the host
// that lies in a read-only section of the module's image (an item's name,
// label or help, any literal of the description) is converted once and its
// BSTR kept for as long as the module is loaded; every other text is
// converted for its call.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string_view>

namespace qxr::com {

// The module's BSTR of `text` (owned by the module: the caller passes it as
// an [in] argument and never frees it), or null when `text` is not a
// constant of the module.
BSTR constantBstr(std::string_view text);

}  // namespace qxr::com
