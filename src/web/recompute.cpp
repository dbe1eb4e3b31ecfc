// Recomputation after a change, and the list of items whose view changed.
#include "web/explorer.h"

#include <set>
#include <utility>

#include "containers/relations.h"
#include "menus/menus.h"
#include "methods/methods.h"
#include "variables/variables.h"

#include "web/explorer_support.h"

namespace qxr::web {

using namespace detail;
using host::memory::Answer;
using host::memory::MemVariableItem;
using host::memory::MemVariableType;

std::map<std::string, std::string> Explorer::neutralViews() {
  // What the page can show of each item, in one language: a change in any
  // attribute of an item shows up as a change of its view.
  // Nobody's pending edits are part of it.
  const std::string viewer = std::exchange(viewer_, std::string());
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < variables::kCount; ++i) {
    const std::string n(variables::name(i));
    out[n] = dumpJson(variableView(n, "en", false));
  }
  for (std::size_t i = 0; i < menus::kCount; ++i) {
    const std::string n(menus::name(i));
    auto m = session_.host().findAs<host::memory::MemMenuItem>(n, host::kMenu);
    Json j{{"label", m && m->label ? *m->label : ""}, {"entries", Json::array()}};
    if (m && m->entries)
      for (auto& e : static_cast<host::memory::MemMenuEntryList*>(m->entries.get())->entries) {
        auto* me = static_cast<host::memory::MemMenuEntry*>(e.get());
        j["entries"].push_back(Json{{"item", me->item ? static_cast<host::memory::MemItemRef*>(me->item.get())->name : ""},
                                    {"displayValue", me->displayValue}, {"readOnly", me->readOnly}});
      }
    out[n] = dumpJson(j);
  }
  for (std::size_t i = 0; i < methods::kCount; ++i) {
    const std::string n(methods::name(i));
    out[n] = dumpJson(methodEntry(n, "en"));
  }
  viewer_ = viewer;
  return out;
}

namespace {

std::vector<std::string> refNames(const host::Ptr<host::ReferenceList>& l) {
  std::vector<std::string> out;
  if (!l) return out;
  for (auto& r : static_cast<host::memory::MemReferenceList*>(l.get())->refs)
    out.push_back(static_cast<host::memory::MemItemRef*>(r.get())->name);
  return out;
}

}  // namespace

void Explorer::recompute() {
  const auto before = views_;
  session_.computeAll();
  // Each pass reports its diagnostics afresh; keep only the last pass's.
  session_.host().diagnostics()->texts.clear();
  views_ = neutralViews();
  std::set<std::string> changed;
  for (auto& [n, v] : views_) {
    auto it = before.find(n);
    if (it == before.end() || it->second != v) changed.insert(n);
  }
  // The refreshed items of every relation whose trigger changed, and the
  // dependents of a changed unit variable, are recomputed whatever the diff.
  for (std::size_t i = 0; i < containers::relations::kCount; ++i) {
    const std::string rn(containers::relations::name(i));
    if (containers::relations::kind(i) == host::kRefreshRelation) {
      auto r = session_.host().findAs<host::memory::MemRefreshRelation>(rn, host::kRefreshRelation);
      if (!r) continue;
      bool hit = false;
      for (auto& t : refNames(r->triggers)) hit = hit || changed.count(t);
      if (hit)
        for (auto& x : refNames(r->refreshed)) changed.insert(x);
    } else {
      auto r = session_.host().findAs<host::memory::MemUnitRelation>(rn, host::kUnitRelation);
      if (!r || !r->unitVariable) continue;
      if (changed.count(static_cast<host::memory::MemItemRef*>(r->unitVariable.get())->name))
        for (auto& x : refNames(r->dependents)) changed.insert(x);
    }
  }
  Json vars = Json::array(), menusJ = Json::array(), meths = Json::array();
  for (auto& n : changed) {
    if (variables::find(n)) vars.push_back(n);
    else if (methods::find(n)) meths.push_back(n);
    else menusJ.push_back(n);
  }
  if (!changed.empty()) publish("changed", Json{{"variables", vars}, {"menus", menusJ}, {"methods", meths}});
}

}  // namespace qxr::web
