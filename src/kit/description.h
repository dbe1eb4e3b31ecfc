// How many items of each family the description holds, stated once. Each
// family's count is taken from here, and each family checks its row table
// against it where the rows are defined, so a row added or lost fails the
// build in the family that changed.
#pragma once

#include <cstddef>

namespace qxr::kit {

struct DescriptionCounts {
  std::size_t variables;
  std::size_t commands;
  std::size_t menus;
  std::size_t methods;
  std::size_t relations;
  std::size_t arrays;
  std::size_t collections;

  constexpr std::size_t items() const {
    return variables + commands + menus + methods + relations + arrays + collections;
  }
};

inline constexpr DescriptionCounts kDescription = {
    .variables = 213, .commands = 26, .menus = 31, .methods = 46, .relations = 28, .arrays = 24, .collections = 3};

}  // namespace qxr::kit
