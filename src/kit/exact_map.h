// Exact-match name lookup built at compile time from a family's master list:
// a sorted array of (name, position) searched by binary search. Comparison is
// ordinal and case-sensitive over the whole name.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace qxr::kit {

template <std::size_t N>
class ExactMap {
 public:
  struct Slot {
    std::string_view name;
    std::size_t position;
  };

  constexpr explicit ExactMap(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) slots_[i] = Slot{names[i], i};
    std::sort(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) { return a.name < b.name; });
  }

  // Position in the master list, or nullopt for an unknown name.
  constexpr std::optional<std::size_t> find(std::string_view name) const {
    auto it = std::lower_bound(slots_.begin(), slots_.end(), name,
                               [](const Slot& s, std::string_view n) { return s.name < n; });
    if (it == slots_.end() || it->name != name) return std::nullopt;
    return it->position;
  }

  constexpr bool unique() const {
    for (std::size_t i = 1; i < N; ++i)
      if (slots_[i - 1].name == slots_[i].name) return false;
    return true;
  }

 private:
  std::array<Slot, N> slots_{};
};

// Names of a master list of rows that each have a `.name`.
template <class Row, std::size_t N>
constexpr std::array<std::string_view, N> namesOf(const std::array<Row, N>& rows) {
  std::array<std::string_view, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = rows[i].name;
  return out;
}

}  // namespace qxr::kit
