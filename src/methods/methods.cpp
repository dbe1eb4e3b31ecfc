// Dispatch of the method family: the master list is the catalogue.
#include "methods/methods.h"

#include "kit/exact_map.h"
#include "methods/catalogue.h"

namespace qxr::methods {
namespace {

constexpr kit::ExactMap<kCount> kMap(kit::namesOf(kMethods));
static_assert(kMethods.size() == kCount, "one row per method of the description");
static_assert(kMap.unique(), "method names are unique");

}  // namespace

std::string_view name(std::size_t index) { return kMethods[index].name; }
std::optional<std::size_t> find(std::string_view n) { return kMap.find(n); }

}  // namespace qxr::methods
