// Compile-time checks that the names the containers and commands refer to
// are registered variables, so a misspelt name fails the build instead of
// reaching the host as a reference to nothing.
#pragma once

#include <span>
#include <string_view>

#include "variables/catalogue.h"

namespace qxr::containers {

constexpr bool isVariable(std::string_view name) {
  for (auto v : variables::kVariableNames)
    if (v == name) return true;
  return false;
}

constexpr bool allVariables(std::span<const std::string_view> names) {
  for (auto n : names)
    if (!isVariable(n)) return false;
  return true;
}

}  // namespace qxr::containers
