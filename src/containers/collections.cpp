// The master list of the collections: dynamic-variable properties and DTMData: one row per item, in registration order.
#include "containers/collections.h"

#include <array>

#include "frame/exact_map.h"

namespace qxr::collections {
namespace {

struct CollectionDef {
  std::string_view name;
};

constexpr std::array<CollectionDef, kCount> kRows = {{
    {.name = "meas_var_pv"},
    {.name = "meas_var_sv"},
    {.name = "DTMData"},
}};

constexpr frame::ExactMap<kCount> kMap(frame::namesOf(kRows));
static_assert(kMap.unique(), "names are unique");

}  // namespace

std::string_view name(std::size_t index) { return kRows[index].name; }
std::optional<std::size_t> find(std::string_view n) { return kMap.find(n); }

void build(const frame::Request&, std::size_t, const host::Ptr<host::CollectionItem>&) {}

}  // namespace qxr::collections
