// The explorer's offline dataset as `serve --values` names it: a values
// file, or a configuration file (`backup`'s format, read by its reader).
// The Linux tool's, as the configuration commands are.
#pragma once

#include <string>

#include "qxr500/input.h"

namespace qxr::tool {

// The dataset as a values object. Throws UsageError naming the file.
Json readDatasetFile(const std::string& path);

}  // namespace qxr::tool
