// The item arrays: dispatch over the rows of containers/array_rows.h, their
// checks, and the one builder that walks a row's elements.
#include "containers/arrays.h"
#include "containers/rows.h"

#include <algorithm>
#include <array>
#include <optional>

#include "containers/array_rows.h"
#include "kit/exact_map.h"
#include "variables/catalogue.h"

namespace qxr::containers::arrays {
namespace {

static_assert(kRows.size() == kCount, "one row per item of the family");

constexpr kit::ExactMap<kCount> kMap(kit::namesOf(kRows));
static_assert(kMap.unique(), "names are unique");

// Elements stand in ascending index, each index once; the elements of a
// variable array name variables of the description.
constexpr bool wellFormed(const ArrayDef& a) {
  for (std::size_t i = 1; i < a.elements.size(); ++i)
    if (a.elements[i - 1].index >= a.elements[i].index) return false;
  if (a.elementKind != host::kVariable) return true;
  return std::all_of(a.elements.begin(), a.elements.end(),
                     [](const ElementDef& e) { return variables::isVariable(e.item); });
}
static_assert(std::all_of(kRows.begin(), kRows.end(), wellFormed));

// The parameter-access commands address 120 (array, parameter number) pairs.
constexpr std::size_t parameterPairs() {
  std::size_t n = 0;
  for (const auto& r : kRows)
    if (r.name.starts_with("variable_array_")) n += r.elements.size();
  return n;
}
static_assert(kVariableArrayMain.size() == 57 && parameterPairs() == 120);

}  // namespace

std::span<const ArrayDef> rows() { return kRows; }
std::string_view name(std::size_t index) { return kRows[index].name; }
std::optional<std::size_t> find(std::string_view n) { return kMap.find(n); }

void build(const kit::Request& rq, std::size_t index, const host::Ptr<host::ArrayItem>& obj) {
  const auto& row = kRows[index];
  if (row.help) obj->SetHelp(*row.help);
  obj->SetElements(rq.factory().NewElementList());
  auto list = obj->Elements();
  for (const auto& e : row.elements) {
    auto element = rq.factory().NewArrayElement();
    element->SetIndex(e.index);
    element->SetReference(rq.ref(e.item, row.elementKind));
    element->SetDescription(e.description);
    element->SetHelp(e.help);
    list->Add(element, 0, 0);
  }
}

}  // namespace qxr::containers::arrays
