// Two configurations compared value by value: the variables whose values
// differ (or that only one side holds), in the order the description
// registers them, each value formatted by its display format and unit in its
// own configuration (a choice's text or a unit can depend on the others).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/value.h"

namespace qxr::configuration {

using ValueMap = std::map<std::string, host::Value>;

struct Difference {
  std::string variable;
  std::string label;                   // in side A's configuration
  std::optional<host::Value> a, b;     // nothing: the side holds no value
  std::string shownA, shownB;          // formatted, with the unit; "(none)"
};

std::vector<Difference> compare(const ValueMap& a, const ValueMap& b, std::string_view lang = "en");

}  // namespace qxr::configuration
