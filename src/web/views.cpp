// What the page shows: the session header, menus, the tree, variables, runs.
#include "web/explorer.h"

#include <functional>
#include <set>

#include "menus/menus.h"

#include "web/explorer_support.h"

namespace qxr::web {

using namespace detail;
using host::memory::Answer;
using host::memory::MemVariableItem;
using host::memory::MemVariableType;

// The identity comes from the server kernel, while the tag and revisions come from host values
// passed through pageValue. The mode is "simulated" only when link_ is exactly "sim". The
// languages are appended in kLanguages order.
Json Explorer::sessionJson() {
  auto& k = session_.serverKernel();
  auto value = [&](const char* n) { return pageValue(session_.host().value(n)); };
  Json j{{"deviceName", k.DeviceName()},
         {"model", k.DeviceDescription()},
         {"manufacturer", k.ManufacturerName()},
         {"version", k.GetLocalVersion()},
         {"tag", value("tag")},
         {"revisions",
          {{"universal", value("universal_revision")},
           {"transmitter", value("transmitter_revision")},
           {"software", value("software_revision")},
           {"hardware", value("hardware_revision")}}},
         {"mode", link_ == "sim" ? "simulated" : "live"},
         {"link", {{"url", link_}, {"state", linkState_}}},
         {"health", healthJson()},
         {"busy", busy_},
         {"languages", Json::array()},
         {"roots", Json::array({"root_menu", "offline_root_menu"})}};
  for (auto l : kLanguages) j["languages"].push_back(std::string(l));
  return j;
}

std::string Explorer::unitOf(const std::string& variable, const std::string& lang) {
  return online_->query().unit(variable, lang).value_or("");
}

// An unknown name answers only kind and name. readOnlyEntry forces readOnly whatever the
// description allows.
Json Explorer::variableView(const std::string& name, const std::string& lang, bool readOnlyEntry) {
  auto v = session_.host().findAs<MemVariableItem>(name, host::kVariable);
  Json j{{"kind", "variable"}, {"name", name}};
  if (!v) return j;
  // The queries below compute the variable again; this view keeps the type
  // it started with.
  const host::Ptr<host::VariableType> type = v->type;
  auto* t = static_cast<MemVariableType*>(type.get());
  // A variable being written shows the device's value until the device
  // confirms the new one.
  const auto writing = writing_.find(name);
  // An entry in writing_ that holds a value supplies that value. An entry without one falls back
  // to the host's value. Any entry marks the view busy.
  const host::Value value =
      writing != writing_.end() && writing->second ? *writing->second : session_.host().value(name);
  if (writing != writing_.end()) j["busy"] = "writing";
  // The variable that can hold the access code never shows a value, whatever
  // it holds: whether it is hidden says nothing about the value.
  const bool secret = name == host::memory::Redactor::kCodeVariable;
  // When the secret variable is empty, hidden stays false and the empty value shows.
  const bool hidden = secret && !value.isEmpty();
  j["label"] = textIn(v->label.value_or(name), lang);
  // A label that comes out empty falls back to the variable's name.
  if (j["label"] == "") j["label"] = name;
  if (v->help) j["help"] = textIn(*v->help, lang);
  j["valid"] = valid(name);
  const bool writable = v->handlingWrite.value_or(false);
  // Read-only as well: a variable no command of the description writes.
  j["readOnly"] = readOnlyEntry || !writable || !writer_->writable(name);
  if (auto it = writeNotes_.find(name); it != writeNotes_.end()) j["write"] = it->second;
  j["unit"] = unitOf(name, lang);

  // Without a type the value is formatted with an empty format. For a bit-enumerated type, value 5
  // with entries for masks 1 and 4 gives both descriptions joined by ", ", in bitEntries order. A
  // value with no set bit gives "".
  auto shown = [&](const host::Value& x) -> std::string {
    if (secret && !x.isEmpty()) return std::string(host::memory::Redactor::kRedacted);
    if (!t) return formatValue(x, "");
    if (t->kind == kEnumerated) return online_->query().enumText(name, x, lang).value_or("");
    if (t->kind == kBitEnumerated) {
      const auto n = x.asInteger().value_or(0);
      std::string s;
      for (auto& [mask, e] : t->bitEntries)
        if ((n & mask) != 0) s += (s.empty() ? "" : ", ") + textIn(static_cast<host::memory::MemBitEnumValue*>(e.get())->description, lang);
      return s;
    }
    return formatValue(x, t->displayFormat.value_or(""));
  };
  j["value"] = hidden ? Json(nullptr) : pageValue(value);
  if (auto it = sources_.find(name); it != sources_.end()) {
    Json src{{"kind", it->second.kind}};
    if (!it->second.at.empty()) src["at"] = it->second.at;
    if (!it->second.why.empty()) src["why"] = it->second.why;
    j["source"] = src;
  }
  // The edits are those of viewer_, so every caller sets viewer_ first. Any pending edit of this
  // name overrides the source with "edited".
  const auto mine = editsBy_.find(viewer_);
  const Edits none;
  const Edits& edits = mine == editsBy_.end() ? none : mine->second;
  for (const auto& [n, pv] : edits)
    if (n == name) j["source"] = Json{{"kind", "edited"}};
  j["shown"] = shown(value);

  // The edit control is told whether the value may be shown.
  j["edit"] = editControl(t, value, !hidden, lang);
  for (auto& [n, pv] : edits)
    if (n == name) j["pending"] = Json{{"value", secret ? Json(std::string(host::memory::Redactor::kRedacted)) : pageValue(pv)}, {"shown", shown(pv)}};
  return j;
}

Json Explorer::methodEntry(const std::string& name, const std::string& lang) {
  auto m = session_.host().findAs<host::memory::MemMethodItem>(name, host::kMethod);
  Json j{{"kind", "method"}, {"name", name}, {"valid", valid(name)}};
  // Without a method item or label, the label is the name.
  j["label"] = m && m->label ? textIn(*m->label, lang) : name;
  if (m && m->help) j["help"] = textIn(*m->help, lang);
  return j;
}

namespace {

// What the module's standard menu entries are for (their identifiers), for
// those the description gives no label.
constexpr std::pair<int, const char*> kStdMenuRoles[] = {
    {1, "Upload|fr|Transfert vers l'hôte|de|Hochladen"},
    {2, "Print (offline)|fr|Imprimer (hors ligne)|de|Drucken (offline)"},
    {3, "Print (online)|fr|Imprimer (en ligne)|de|Drucken (online)"},
    {11, "Simulation|fr|Simulation|de|Simulation"},
    {12, "Communication|fr|Communication|de|Kommunikation"},
};

}  // namespace

// The description's label wins, except on the upload entry. Next comes the role text of the first
// standard id whose entry is this name, and last the label or the name. An upload menu with its
// own label therefore still shows "Upload".
std::string Explorer::menuLabel(const std::string& name, const std::string& lang) {
  auto m = session_.host().findAs<host::memory::MemMenuItem>(name, host::kMenu);
  // The upload entry's own label repeats the offline tree's: its role says more.
  const auto upload = session_.serverKernel().StdMenuEntry(1);
  if (m && m->label && !m->label->empty() && !(upload && *upload == name)) return textIn(*m->label, lang);
  for (const auto& [id, role] : kStdMenuRoles)
    if (session_.serverKernel().StdMenuEntry(id) == name) return textIn(role, lang);
  return m && m->label && !m->label->empty() ? textIn(*m->label, lang) : name;
}

bool Explorer::printMenu(const std::string& name) {
  // The print menus are standard entries 2 and 3.
  return session_.serverKernel().StdMenuEntry(2) == name || session_.serverKernel().StdMenuEntry(3) == name;
}

Json Explorer::treeAll(const std::string& lang) {
  std::vector<std::string> path;
  // path can be shared because treeJson pops what it pushes.
  Json online = treeJson("root_menu", lang, 0, path), offline = treeJson("offline_root_menu", lang, 0, path);
  // Every menu the trees reach.
  std::set<std::string> reached;
  std::function<void(const Json&)> note = [&](const Json& n) {
    reached.insert(n["name"].get<std::string>());
    for (const auto& c : n["children"]) note(c);
  };
  note(online);
  note(offline);
  // The module's standard entries (upload, printing, simulation,
  // communication), then every menu the trees do not reach and no other
  // such menu names: each reachable from here or from the menu naming it.
  Json more = Json::array();
  std::vector<std::string> roots;
  // Standard entries from id -1 to kHighestStdMenu come first, each once, and only when they exist
  // as menus the trees do not reach.
  for (int id = -1; id <= kHighestStdMenu; ++id) {
    const auto entry = session_.serverKernel().StdMenuEntry(id);
    if (entry && menus::find(*entry) && !reached.count(*entry) &&
        std::find(roots.begin(), roots.end(), *entry) == roots.end())
      roots.push_back(*entry);
  }
  // A menu naming itself is not counted.
  std::set<std::string> named;  // menus some menu outside the trees names
  for (std::size_t i = 0; i < menus::kCount; ++i) {
    const std::string n(menus::name(i));
    if (reached.count(n)) continue;
    auto m = session_.host().findAs<host::memory::MemMenuItem>(n, host::kMenu);
    if (!m || !m->entries) continue;
    for (auto& e : static_cast<host::memory::MemMenuEntryList*>(m->entries.get())->entries) {
      auto* me = static_cast<host::memory::MemMenuEntry*>(e.get());
      if (!me->item) continue;
      auto* ref = static_cast<host::memory::MemItemRef*>(me->item.get());
      if (ref->kind == host::kMenu && ref->name != n) named.insert(ref->name);
    }
  }
  // The unreached menus that no unreached menu names become roots. If A is unreached and names B,
  // A is a root and B shows under it, unless B is a standard entry.
  for (std::size_t i = 0; i < menus::kCount; ++i) {
    const std::string n(menus::name(i));
    if (!reached.count(n) && !named.count(n) && std::find(roots.begin(), roots.end(), n) == roots.end())
      roots.push_back(n);
  }
  for (const auto& r : roots) {
    Json node = treeJson(r, lang, 0, path);
    // A menu the trees show already appears there, not again here.
    std::function<void(Json&)> prune = [&](Json& x) {
      Json kept = Json::array();
      for (auto& c : x["children"])
        if (!reached.count(c["name"].get<std::string>())) {
          prune(c);
          kept.push_back(c);
        }
      x["children"] = kept;
    };
    // A print menu gets no children and a print flag instead.
    if (printMenu(r)) node["children"] = Json::array();  // a print view, not a menu to walk
    else prune(node);
    if (printMenu(r)) node["print"] = true;
    more.push_back(node);
  }
  return Json{{"online", online}, {"offline", offline}, {"more", more}};
}

// Depth-first from the menu, down to kMaxTreeDepth. Each menu is walked once, and each valid
// variable is listed once, where it is first met, with the label of the menu it was found in. The
// values are read-only views.
Json Explorer::printView(const std::string& name, const std::string& lang) {
  Json rows = Json::array();
  std::set<std::string> seen, menusSeen;
  std::function<void(const std::string&, int)> walk = [&](const std::string& menu, int depth) {
    if (depth > kMaxTreeDepth || !menusSeen.insert(menu).second) return;
    auto m = session_.host().findAs<host::memory::MemMenuItem>(menu, host::kMenu);
    if (!m || !m->entries) return;
    for (auto& e : static_cast<host::memory::MemMenuEntryList*>(m->entries.get())->entries) {
      auto* me = static_cast<host::memory::MemMenuEntry*>(e.get());
      if (!me->item) continue;
      auto* ref = static_cast<host::memory::MemItemRef*>(me->item.get());
      if (ref->kind == host::kMenu) {
        walk(ref->name, depth + 1);
      } else if (ref->kind == host::kVariable && valid(ref->name) && seen.insert(ref->name).second) {
        const Json v = variableView(ref->name, lang, true);
        rows.push_back(Json{{"name", ref->name}, {"label", v.value("label", ref->name)}, {"shown", v.value("shown", "")},
                            {"unit", v.value("unit", "")}, {"menu", menuLabel(menu, lang)}});
      }
    }
  };
  walk(name, 0);
  return Json{{"name", name}, {"label", menuLabel(name, lang)}, {"rows", rows}};
}

Json Explorer::menuView(const std::string& name, const std::string& lang) {
  auto m = session_.host().findAs<host::memory::MemMenuItem>(name, host::kMenu);
  Json j{{"name", name}};
  j["label"] = menuLabel(name, lang);
  Json entries = Json::array();
  // Entries keep the description's order. Invalid variables and methods, and kinds other than
  // variable, method and menu, are left out.
  if (m && m->entries)
    for (auto& e : static_cast<host::memory::MemMenuEntryList*>(m->entries.get())->entries) {
      auto* me = static_cast<host::memory::MemMenuEntry*>(e.get());
      if (!me->item) continue;  // an entry whose reference came to nothing
      auto* ref = static_cast<host::memory::MemItemRef*>(me->item.get());
      Json x;
      switch (ref->kind) {
        case host::kVariable:
          if (!valid(ref->name)) continue;
          // The entry's own read-only flag decides whether the variable may be edited here.
          x = variableView(ref->name, lang, me->readOnly);
          x["displayValue"] = me->displayValue;
          break;
        case host::kMethod:
          if (!valid(ref->name)) continue;
          x = methodEntry(ref->name, lang);
          break;
        case host::kMenu: {
          x = Json{{"kind", "menu"}, {"name", ref->name}, {"label", menuLabel(ref->name, lang)}};
          if (printMenu(ref->name)) x["print"] = true;
          break;
        }
        default:
          continue;
      }
      entries.push_back(x);
    }
  j["entries"] = entries;
  return j;
}

// Only menu entries become children. path holds the ancestors, so a menu already on the current
// branch is skipped, yet the same menu can appear under separate branches. At kMaxTreeDepth a node
// is returned with no children.
Json Explorer::treeJson(const std::string& name, const std::string& lang, int depth, std::vector<std::string>& path) {
  auto m = session_.host().findAs<host::memory::MemMenuItem>(name, host::kMenu);
  Json j{{"name", name}, {"label", menuLabel(name, lang)}, {"children", Json::array()}};
  if (!m || !m->entries || depth >= kMaxTreeDepth) return j;
  path.push_back(name);
  for (auto& e : static_cast<host::memory::MemMenuEntryList*>(m->entries.get())->entries) {
    auto* me = static_cast<host::memory::MemMenuEntry*>(e.get());
    if (!me->item) continue;
    auto* ref = static_cast<host::memory::MemItemRef*>(me->item.get());
    if (ref->kind != host::kMenu || std::find(path.begin(), path.end(), ref->name) != path.end()) continue;
    j["children"].push_back(treeJson(ref->name, lang, depth + 1, path));
  }
  path.pop_back();
  return j;
}

Json Explorer::runJson(const Run& run) const {
  // Nothing says who started the run: a page learns whether it is its own
  // from GET /api/runs/current.
  Json j{{"id", run.id}, {"version", run.version}, {"method", run.method}, {"label", run.label},
         {"lang", run.lang}, {"active", run.active}};
  j["step"] = run.step ? run.step->json : Json(nullptr);
  j["messages"] = run.messages;
  // Outcome, reason and saved values appear only once the run has ended.
  if (!run.active) {
    j["outcome"] = run.outcome;
    if (!run.reason.empty()) j["reason"] = run.reason;
    j["saved"] = run.saved;
  }
  return j;
}

void Explorer::publishRun(Run& run) {
  // The version is raised before publishing, so successive publications of one run carry
  // increasing versions.
  ++run.version;
  publish("run", runJson(run));
}

std::string Explorer::snapshot(const std::string& session) {
  // Takes mu_ itself, and mu_ is a plain std::mutex, so a caller must not already hold it. The
  // pending and lease fields come from this session's pendingJson.
  std::lock_guard lk(mu_);
  Json run = nullptr;
  if (run_) {
    run = runJson(*run_);
    run["yours"] = run_->session == session;
  }
  const Json pending = pendingJson(session);
  return dumpJson(Json{{"session", sessionJson()}, {"pending", pending["pending"]}, {"lease", pending["lease"]}, {"run", run}});
}

}  // namespace qxr::web
