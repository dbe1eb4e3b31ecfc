/*
 * Lists the variables whose values differ between two value maps, including those that only one
 * map holds. Names are gathered from both maps, equal pairs are dropped by online::sameValue, and
 * the rest are ordered by the description's registration index. Each map gets its own Side, a
 * memory-host session holding that map's values, so each value's display text, unit and label are
 * computed within its own configuration.
 */
#include "configuration/compare.h"

#include <algorithm>
#include <memory>
#include <set>

#include "memory_host/session.h"
#include "online/query.h"
#include "online/writer.h"
#include "variables/variables.h"

namespace qxr::configuration {
namespace {

// One side: a host holding its values, for the formatting.
class Side {
 public:
  // The host is initialised and its arrays and collections computed before the values are set.
  // values_ is only a reference, so the map must outlive the Side, which compare()'s parameters
  // do.
  explicit Side(const ValueMap& values) : values_(values) {
    host_.init();
    host_.computeArraysAndCollections();
    for (const auto& [n, v] : values) host_.host().setValue(n, v);
  }
  std::optional<host::Value> value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  // Returns "(none)" when this side holds no value; the unit is appended after a space only when
  // it is present and non-empty.
  std::string shown(const std::string& name, std::string_view lang) {
    auto it = values_.find(name);
    if (it == values_.end()) return "(none)";
    online::Query q(host_);
    std::string s = q.formatted(name, it->second, lang);
    if (auto unit = q.unit(name, lang); unit && !unit->empty()) s += " " + *unit;
    return s;
  }
  std::string label(const std::string& name, std::string_view lang) { return online::Query(host_).label(name, lang); }

 private:
  const ValueMap& values_;
  host::memory::Session host_;
};

}  // namespace

std::vector<Difference> compare(const ValueMap& a, const ValueMap& b, std::string_view lang) {
  std::set<std::string> names;
  for (const auto& [n, v] : a) names.insert(n);
  for (const auto& [n, v] : b) names.insert(n);
  std::vector<std::string> differing;
  for (const auto& n : names) {
    auto x = a.find(n);
    auto y = b.find(n);
    // A name present on only one side always counts as differing.
    if (x != a.end() && y != b.end() && online::sameValue(x->second, y->second)) continue;
    differing.push_back(n);
  }
  // In registration order, as the description lists them.
  std::sort(differing.begin(), differing.end(), [](const std::string& x, const std::string& y) {
    // Names that variables::find does not know sort at index 0. std::sort is not stable, so names
    // with equal indices have no fixed order.
    return variables::find(x).value_or(0) < variables::find(y).value_or(0);
  });
  std::vector<Difference> out;
  // Returning early avoids setting up two hosts when nothing differs.
  if (differing.empty()) return out;
  auto sideA = std::make_unique<Side>(a);
  auto sideB = std::make_unique<Side>(b);
  for (const auto& n : differing)
    out.push_back(Difference{n, sideA->label(n, lang), sideA->value(n), sideB->value(n), sideA->shown(n, lang),
                             sideB->shown(n, lang)});
  return out;
}

}  // namespace qxr::configuration
