/*
 * Derives the selectors once from the refresh relations. A relation R with the single trigger S is
 * a selector when another single-trigger relation F, with trigger D, is re-read by R and does not
 * re-read S. R's re-read set must equal F's plus D. A third single-trigger relation must also
 * re-read S. The group is R's re-read list without repeats, and D is the decider. offered() and
 * hold() apply a selector to a memory session.
 */
#include "configuration/selectors.h"

#include <algorithm>

#include "containers/rows.h"
#include "host/model.h"
#include "memory_host/memory_host.h"

namespace qxr::configuration {
namespace {

using containers::relations::RelationDef;

bool contains(std::span<const std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::vector<Selector> derive() {
  const auto rows = containers::relations::rows();
  std::vector<Selector> out;
  for (const RelationDef& r : rows) {
    if (r.kind != host::kRefreshRelation || r.triggers.size() != 1) continue;
    const std::string_view s = r.triggers.front();
    std::string_view found;
    // `found` is overwritten by candidates that fail. any_of stops at the first match, so its
    // final value is that match's trigger.
    const bool selects = std::any_of(rows.begin(), rows.end(), [&](const RelationDef& f) {
      if (f.kind != host::kRefreshRelation || f.triggers.size() != 1 || f.triggers.front() == s) return false;
      const std::string_view decider = f.triggers.front();
      if (!contains(r.reread, decider) || contains(f.reread, s)) return false;
      found = decider;
      // The same set both ways: F and what F re-reads, nothing else.
      return std::all_of(f.reread.begin(), f.reread.end(), [&](std::string_view n) { return contains(r.reread, n); }) &&
             std::all_of(r.reread.begin(), r.reread.end(),
                         [&](std::string_view n) { return n == decider || contains(f.reread, n); });
    });
    // And the choice outlives a change of the measurement: a relation of
    // another single trigger (a new sensor type, another mode) re-reads S,
    // the instance shown, beside the settings it changes.
    const bool kept = std::any_of(rows.begin(), rows.end(), [&](const RelationDef& o) {
      return o.kind == host::kRefreshRelation && o.triggers.size() == 1 && o.triggers.front() != s &&
             contains(o.reread, s);
    });
    if (!selects || !kept) continue;
    Selector sel{std::string(s), {}, {}};
    // The group keeps R's order, drops repeats, and includes the decider D.
    for (auto n : r.reread)
      if (!sel.holds(n)) sel.group.emplace_back(n);
    sel.decider = std::string(found);
    out.push_back(std::move(sel));
  }
  return out;
}

}  // namespace

bool Selector::holds(std::string_view name) const {
  return std::find(group.begin(), group.end(), name) != group.end();
}

std::span<const Selector> selectors() {
  // Built on the first call. The same vector is returned afterwards.
  static const std::vector<Selector> derived = derive();
  return derived;
}

// Matches group members, returning the first selector whose group holds the name. findSelector
// matches the selector variable itself.
const Selector* selectorOf(std::string_view variable) {
  for (const auto& s : selectors())
    if (s.holds(variable)) return &s;
  return nullptr;
}

const Selector* findSelector(std::string_view variable) {
  for (const auto& s : selectors())
    if (s.variable == variable) return &s;
  return nullptr;
}

}  // namespace qxr::configuration

namespace qxr::configuration {

// Gives the codes of the selector's enumerated type as the server computes them from the values
// the session holds now. It is empty if the variable is missing, the computation throws, or the
// type is not enumerated.
std::vector<std::int32_t> offered(host::memory::Session& s, const Selector& sel) {
  constexpr std::int32_t kEnumerated = 4;
  auto v = s.host().findAs<host::memory::MemVariableItem>(sel.variable, host::kVariable);
  if (!v) return {};
  host::Ptr<host::VariableItem> p(v);
  try {
    s.server().ComputeVarAttrs(s.host().kernel(), s.host().componentModel(), sel.variable, p);
  } catch (const std::exception&) {
    return {};
  }
  auto* type = dynamic_cast<host::memory::MemVariableType*>(v->type.get());
  std::vector<std::int32_t> out;
  if (!type || type->kind != kEnumerated) return out;
  for (const auto& [code, e] : type->entries) out.push_back(code);
  return out;
}

// A group variable absent from `values` is set empty, so no value from another choice stays held.
void hold(host::memory::Session& s, const Selector& sel, std::int32_t choice, const Values& values) {
  auto& h = s.host();
  h.setValue(sel.variable, host::Value(choice));
  for (const auto& n : sel.group) {
    auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == n; });
    h.setValue(n, it == values.end() ? host::Value() : it->second);
  }
}

}  // namespace qxr::configuration
