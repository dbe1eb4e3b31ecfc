/*
 * Works out which variables decide which others, and from that the order to write them. deciders()
 * swaps in its own trace sink on the file host, asks the server for each name's attributes and
 * validity, and records every value read of another listed name against the name being asked. It
 * then restores the earlier sink and adds unit-relation edges from each unit variable to its
 * dependents. writeOrder() sorts along those edges, breaking ties and cycles by registration
 * order.
 */
#include "configuration/order.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "containers/relations.h"
#include "memory_host/memory_host.h"
#include "variables/variables.h"

namespace qxr::configuration {
namespace {

using host::memory::MemVariableItem;

// Yields "" for a null reference. Otherwise it assumes the reference is a MemItemRef.
std::string refName(const host::Ptr<host::ItemRef>& r) {
  return r ? static_cast<host::memory::MemItemRef*>(r.get())->name : "";
}

// Unregistered names get kCount, so they sort after every registered one and then by name.
std::size_t registered(const std::string& name) { return variables::find(name).value_or(variables::kCount); }

}  // namespace

std::map<std::string, std::vector<std::string>> deciders(host::memory::Session& fileHost,
                                                         const std::vector<std::string>& names) {
  auto& h = fileHost.host();
  const std::set<std::string> wanted(names.begin(), names.end());
  // Object ids of the variables, to name what the server reads.
  std::unordered_map<std::string, std::string> byId;
  for (const auto& n : names)
    if (auto v = h.findAs<MemVariableItem>(n, host::kVariable)) byId.emplace(v->id(), n);

  std::map<std::string, std::vector<std::string>> out;
  const auto before = h.traceSink();
  std::string asked;
  // Reads of a name by itself, and repeated reads, add nothing. For example, asking X, which reads
  // Y twice, gives out["X"] = {"Y"}.
  h.setTraceSink([&](const host::memory::TraceRecord& r) {
    if (r.op != "Value") return;
    auto it = byId.find(r.object);
    if (it == byId.end() || it->second == asked) return;
    auto& list = out[asked];
    if (std::find(list.begin(), list.end(), it->second) == list.end()) list.push_back(it->second);
  });
  // Puts the earlier sink back even if something escapes the loop.
  struct Restore {
    host::memory::MemoryHost& h;
    const host::memory::MemoryHost::TraceSink& sink;
    ~Restore() { h.setTraceSink(sink); }
  } restore{h, before};
  for (const auto& n : names) {
    asked = n;
    // Every name gets an entry, even one the host lacks or one that reads nothing.
    out[n];
    auto v = h.findAs<MemVariableItem>(n, host::kVariable);
    if (!v) continue;
    host::Ptr<host::VariableItem> p(v);
    try {
      fileHost.server().ComputeVarAttrs(h.kernel(), h.componentModel(), n, p);
    } catch (const std::exception&) {
      // What it read before it failed still decides.
    }
    try {
      fileHost.server().ComputeVarValidity(h.kernel(), h.componentModel(), n, p);
    } catch (const std::exception&) {
    }
  }
  // Restored before the unit pass, so reads made while computing unit specifiers are not charged
  // to the last name asked.
  h.setTraceSink(before);

  // A unit relation's unit variable decides the meaning of its dependents.
  for (std::size_t i = 0; i < containers::relations::kCount; ++i) {
    if (containers::relations::kind(i) != host::kUnitRelation) continue;
    const std::string name(containers::relations::name(i));
    auto r = h.findAs<host::memory::MemUnitRelation>(name, host::kUnitRelation);
    if (!r) continue;
    host::Ptr<host::UnitRelation> p(r);
    try {
      fileHost.server().ComputeUnitSpecifier(h.kernel(), h.componentModel(), name, p);
    } catch (const std::exception&) {
      continue;
    }
    const std::string unit = refName(r->unitVariable);
    auto* deps = dynamic_cast<host::memory::MemReferenceList*>(r->dependents.get());
    // The edge is kept only when the unit variable and the dependent are both among `names`.
    if (unit.empty() || !wanted.count(unit) || !deps) continue;
    for (const auto& d : deps->refs) {
      const std::string dependent = refName(d);
      if (!wanted.count(dependent) || dependent == unit) continue;
      auto& list = out[dependent];
      if (std::find(list.begin(), list.end(), unit) == list.end()) list.push_back(unit);
    }
  }
  return out;
}

std::vector<std::string> writeOrder(host::memory::Session& fileHost, const std::vector<std::string>& names) {
  const auto decided = deciders(fileHost, names);
  // Only deciders among `names` count, and never the variable itself.
  std::map<std::string, std::set<std::string>> waiting;  // variable -> deciders not yet placed
  for (const auto& n : names) waiting[n];
  for (const auto& [n, list] : decided)
    for (const auto& d : list)
      if (waiting.count(d) && d != n) waiting[n].insert(d);
  auto earlier = [](const std::string& a, const std::string& b) {
    const auto ra = registered(a), rb = registered(b);
    return ra != rb ? ra < rb : a < b;
  };
  std::vector<std::string> out;
  // For example, A is registered 2nd, B 1st and C not at all, and A decides B. A and C are free,
  // and A goes first since 2 < kCount. Then B (1) goes before C.
  while (!waiting.empty()) {
    const std::string* next = nullptr;
    for (const auto& [n, deps] : waiting)
      if (deps.empty() && (!next || earlier(n, *next))) next = &n;
    // A cycle: the variable registered first among those left goes first.
    if (!next)
      for (const auto& [n, deps] : waiting)
        if (!next || earlier(n, *next)) next = &n;
    const std::string chosen = *next;
    out.push_back(chosen);
    waiting.erase(chosen);
    // Placing the chosen variable frees what it decided.
    for (auto& [n, deps] : waiting) deps.erase(chosen);
  }
  return out;
}

}  // namespace qxr::configuration
