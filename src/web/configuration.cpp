// The device's configuration as a file: saved, compared with a file, restored
// from one (checked whole first, the plan shown, written in the order the
// description's conditions allow, each write read back, then everything read
// again); and the offline dataset's routes.
#include "web/explorer.h"

#include <functional>
#include <map>
#include <set>

#include "configuration/backup.h"
#include "configuration/check.h"
#include "configuration/compare.h"
#include "configuration/file.h"
#include "configuration/restore.h"
#include "menus/menus.h"
#include "variables/variables.h"
#include "web/explorer_support.h"
#include "web/offline.h"
#include "web/write_outcomes.h"

namespace qxr::web {

using namespace detail;

namespace {

// Answered as a download: the Content-Disposition header asks the browser to save the JSON body
// under `filename` instead of showing it.
Response download(const std::string& text, const std::string& filename) {
  Response out;
  out.contentType = "application/json";
  out.body = text;
  out.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + filename + "\"");
  return out;
}

// The file a request carries: {"file": {...}}, read by the configuration
// reader (its checks of form and size apply).
std::optional<std::string> fileText(const Json& body) {
  // Anything but an object under "file" gives nothing, and callers answer with an error. The
  // object is dumped back to text so that configuration::parse applies the same checks to it as to
  // any file.
  if (!body.is_object() || !body.contains("file") || !body["file"].is_object()) return std::nullopt;
  return dumpJson(body["file"]);
}

// Where each variable shows in a tree: the labels of the menus from the
// root to the first menu naming it.
void menuPaths(host::memory::Session& s, const std::string& menu, std::vector<std::string>& trail, int depth,
               const std::function<std::string(const std::string&)>& label, std::map<std::string, std::string>& out) {
  // Returns without touching `trail` when the menu is unknown, has no entries, or lies deeper than
  // kMaxTreeDepth. The depth bound also ends cycles longer than a menu naming itself.
  auto m = s.host().findAs<host::memory::MemMenuItem>(menu, host::kMenu);
  if (!m || !m->entries || depth > kMaxTreeDepth) return;
  // Pushed here and popped at the end, so each branch's path holds only its own ancestors.
  trail.push_back(label(menu));
  for (auto& e : static_cast<host::memory::MemMenuEntryList*>(m->entries.get())->entries) {
    auto* me = static_cast<host::memory::MemMenuEntry*>(e.get());
    if (!me->item) continue;
    auto* ref = static_cast<host::memory::MemItemRef*>(me->item.get());
    // The first path found wins, in depth-first order. A variable reached through root › Setup and
    // later through a service menu keeps "Root › Setup".
    if (ref->kind == host::kVariable && !out.count(ref->name)) {
      std::string path;
      // The labels are joined with " › ", so the trail ["Root", "Setup"] gives "Root › Setup".
      for (const auto& t : trail) path += (path.empty() ? "" : " › ") + t;
      out[ref->name] = path;
    } else if (ref->kind == host::kMenu && ref->name != menu) {
      menuPaths(s, ref->name, trail, depth + 1, label, out);
    }
  }
  trail.pop_back();
}

// The plan's variable names, in plan order. The restore compares this array with the one the page
// confirmed, so order counts.
Json names(const configuration::Plan& plan) {
  Json j = Json::array();
  for (const auto& n : plan.variables()) j.push_back(n);
  return j;
}

}  // namespace

// Gives nothing and sets `why` when the device cannot be read now; callers answer 409 with that
// text.
std::optional<configuration::Configuration> Explorer::deviceConfiguration(std::unique_lock<std::mutex>& lk,
                                                                          std::string& why) {
  // Refused before waiting for the device, so a request during a method run fails at once.
  if (run_ && run_->active) {
    why = "a method is running; try again when it has ended";
    return std::nullopt;
  }
  if (!online_->connected()) {
    why = "the device is not connected: " + linkState_;
    return std::nullopt;
  }
  // A write or a reading in progress ends first; a method started meanwhile
  // keeps the device.
  if (!takeDevice(lk, Holder::Read, Json{{"kind", "reading"}}, [this] { return stopping_ || (run_ && run_->active); })) {
    // The predicate ended the wait for one of two reasons; the message says which.
    why = stopping_ ? "the explorer is stopping" : "a method is running; try again when it has ended";
    return std::nullopt;
  }
  std::optional<configuration::Configuration> c;
  DeviceHold hold{*this};
  try {
    // Every variable is read. noteReadings records for each one whether the value came from the
    // device, and why it did not.
    const auto readings = online_->upload();
    noteReadings(readings);
    c = configuration::fromUpload(*online_, readings);
    // The time of reading is stamped on the configuration before it is rendered or compared.
    c->taken = configuration::now();
    linkState_ = "connected";
  } catch (const std::exception& e) {
    // The failure text becomes the link state. `c` stays empty, so the caller gets nothing back.
    linkState_ = e.what();
    why = std::string("the device could not be read: ") + e.what();
  }
  // The device is given back before recompute and publish, so pages see the new session state once
  // the reading has ended.
  hold.release();
  recompute();
  publish("session", sessionJson());
  return c;
}

// A restore file, checked whole before anything is sent: its form, the
// device it was taken from, and every value in the configuration it
// describes (held by `fileHost`). The refusal names the variable by label.
std::optional<Json> Explorer::checkRestoreFile(const Json& body, host::memory::Session& fileHost,
                                               configuration::Configuration& c, const std::string& lang) {
  // Returns an error object for the caller to send as 422, or nothing when the file is accepted.
  // `c` is filled in as it goes.
  const auto text = fileText(body);
  if (!text) return Json{{"error", "expected {\"file\": CONFIGURATION}"}};
  try {
    c = configuration::parse(*text);
  } catch (const configuration::FileError& e) {
    return Json{{"error", std::string("not a configuration file: ") + e.what()}};
  }
  online::Query query(fileHost);
  // The identity is checked first against the description's expected identity, then against the
  // connected device. The first refusal stops the later checks.
  auto refusal = configuration::checkIdentity(c.identity, query.expectedIdentity());
  if (!refusal && online_->connected()) refusal = configuration::checkIdentity(c.identity, online_->identity());
  if (!refusal) refusal = configuration::checkValues(fileHost, c);
  if (!refusal) return std::nullopt;
  Json j{{"error", refusal->reason}};
  // A refusal about one variable leads with its label, e.g. label "Span" and reason "out of range"
  // give "Span: out of range".
  if (!refusal->variable.empty()) {
    j["variable"] = refusal->variable;
    j["label"] = query.label(refusal->variable, lang);
    j["error"] = j["label"].get<std::string>() + ": " + refusal->reason;
  }
  return j;
}

// p[1] chooses the resource: "configuration" downloads what the device holds now; "offline" serves
// the offline dataset's summary, file, menus and variables.
Response Explorer::configurationGet(std::unique_lock<std::mutex>& lk, const std::vector<std::string>& p,
                                    const Request& r) {
  const std::string lang = langOf(r);
  if (p.size() == 2 && p[1] == "configuration") {
    std::string why;
    const auto c = deviceConfiguration(lk, why);
    if (!c) return errorResponse(409, why);
    return download(configuration::render(*c), "configuration.json");
  }
  if (p[1] != "offline") return errorResponse(404, "no such resource");
  if (p.size() == 2) return jsonResponse(offline_->summary());
  if (p.size() == 3 && p[2] == "configuration")
    return download(configuration::render(offline_->configuration()), "offline-configuration.json");
  if (p.size() == 4 && p[2] == "menus") {
    // A menu is looked up only once its name passes plausibleName, and it must be a known menu to
    // be served.
    if (!plausibleName(p[3]) || !menus::find(p[3])) return errorResponse(404, "unknown menu '" + p[3] + "'");
    return jsonResponse(offline_->menuView(p[3], lang, [this](const std::string& m, const std::string& l) {
      return menuLabel(m, l);
    }));
  }
  if (p.size() == 4 && p[2] == "variables") {
    if (!plausibleName(p[3]) || !variables::find(p[3])) return errorResponse(404, "unknown variable '" + p[3] + "'");
    return jsonResponse(offline_->variableView(p[3], lang));
  }
  return errorResponse(404, "no such resource");
}

Response Explorer::configurationPost(std::unique_lock<std::mutex>& lk, const std::vector<std::string>& p,
                                     const Request& r, const Json& body) {
  const std::string lang = langOf(r);
  // An edit the offline dataset refuses is answered 422 with its own refusal; otherwise the
  // updated summary is returned.
  if (p.size() == 3 && p[1] == "offline" && p[2] == "edits") {
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || !body.contains("value"))
      return errorResponse(400, "expected {\"name\": VARIABLE, \"value\": VALUE}");
    if (auto refusal = offline_->edit(body["name"].get<std::string>(), body["value"])) return jsonResponse(*refusal, 422);
    return jsonResponse(offline_->summary());
  }
  if (p.size() == 3 && p[1] == "offline" && p[2] == "open") {
    const auto text = fileText(body);
    if (!text) return errorResponse(400, "expected {\"file\": CONFIGURATION, \"name\": TEXT}");
    std::string origin = body.contains("name") && body["name"].is_string() ? body["name"].get<std::string>() : "";
    // The name shown for the file's origin is cut to 128 bytes; without one it is "file".
    if (origin.size() > 128) origin.resize(128);
    if (auto refusal = offline_->open(*text, origin.empty() ? "file" : origin)) return jsonResponse(*refusal, 422);
    return jsonResponse(offline_->summary());
  }
  if (p.size() != 3 || p[1] != "configuration") return errorResponse(404, "no such resource");

  // The file is parsed before the device is read, so a bad file is refused without taking the
  // device.
  if (p[2] == "compare") {
    configuration::Configuration file;
    const auto text = fileText(body);
    if (!text) return errorResponse(400, "expected {\"file\": CONFIGURATION}");
    try {
      file = configuration::parse(*text);
    } catch (const configuration::FileError& e) {
      return jsonResponse(Json{{"error", std::string("not a configuration file: ") + e.what()}}, 422);
    }
    std::string why;
    const auto device = deviceConfiguration(lk, why);
    if (!device) return errorResponse(409, why);
    // Both sides become value maps keyed by variable name, in the form compare expects.
    configuration::ValueMap a, b;
    for (const auto& [n, v] : device->values) a.emplace(n, v);
    for (const auto& [n, v] : file.values) b.emplace(n, v);
    std::map<std::string, std::string> where;
    std::vector<std::string> trail;
    const auto label = [&](const std::string& m) { return menuLabel(m, lang); };
    // The online tree first; a variable it does not show, by the menu that names it.
    menuPaths(session_, "root_menu", trail, 0, label, where);
    // Each listed menu is walked as a root as well. Paths already found are kept, so only
    // variables missing from the online tree get these paths.
    for (std::size_t i = 0; i < menus::kCount; ++i) menuPaths(session_, std::string(menus::name(i)), trail, 0, label, where);
    Json rows = Json::array();
    // Only differences come back: no rows means "equal". where[] gives an empty path for a
    // variable that no menu names.
    for (const auto& d : configuration::compare(a, b, lang))
      rows.push_back(Json{{"name", d.variable}, {"label", d.label}, {"menu", where[d.variable]}, {"device", d.shownA},
                          {"file", d.shownB}});
    return jsonResponse(Json{{"equal", rows.empty()}, {"differences", rows}});
  }
  if (p[2] != "plan" && p[2] != "restore") return errorResponse(404, "no such resource");

  // Restoring writes the device: only the page holding the edit lease (or
  // any, while nobody holds it), and not while a method owns the device.
  if (run_ && run_->active) return errorResponse(409, "a method is running; restore when it has ended");
  // The lease is checked for a restore only. A plan may be shown to any page.
  if (p[2] == "restore" && !lease_.empty() && lease_ != r.session)
    return jsonResponse(Json{{"error", "another page is editing"}, {"lease", "other"}}, 409);
  if (!online_->connected()) return errorResponse(409, "the device is not connected: " + linkState_);
  // The file's values are checked in a session of their own, apart from session_, which holds the
  // online values.
  host::memory::Session fileHost;
  fileHost.init();
  fileHost.computeArraysAndCollections();
  configuration::Configuration c;
  // The whole file is checked before the device is taken; a refusal names the variable by label.
  if (auto refusal = checkRestoreFile(body, fileHost, c, lang)) return jsonResponse(*refusal, 422);
  // The device is this request's until the plan is made, or the restore and
  // the reading after it have ended; pages keep answering meanwhile.
  if (!takeDevice(lk, p[2] == "restore" ? Holder::Write : Holder::Read,
                  Json{{"kind", p[2] == "restore" ? "writing" : "reading"}},
                  [this] { return stopping_ || (run_ && run_->active); }))
    return errorResponse(stopping_ ? 503 : 409,
                         stopping_ ? "the explorer is stopping" : "a method is running; restore when it has ended");
  DeviceHold hold{*this};
  // Checked again: takeDevice is given the lock and may wait, so another page can take the lease
  // meanwhile.
  if (p[2] == "restore" && !lease_.empty() && lease_ != r.session)
    return jsonResponse(Json{{"error", "another page is editing"}, {"lease", "other"}}, 409);
  // The plan against what the device holds now.
  configuration::Plan plan;
  try {
    // Read again so that the plan compares the file with what the device holds at this moment.
    noteReadings(online_->upload());
    plan = configuration::makePlan(*online_, fileHost, c);
  } catch (const std::exception& e) {
    linkState_ = e.what();
    return errorResponse(409, std::string("the device could not be read: ") + e.what());
  }
  online::Query fileQuery(fileHost);
  auto& held = session_.host();
  // An empty value shows as "". Otherwise it is formatted for `lang`, and a non-empty unit is
  // appended, e.g. "12.5" and "mA" give "12.5 mA".
  auto shown = [&](online::Query& q, const std::string& name, const host::Value& v) -> std::string {
    if (v.isEmpty()) return "";
    std::string s = q.formatted(name, v, lang);
    if (auto unit = q.unit(name, lang); unit && !unit->empty()) s += " " + *unit;
    return s;
  };
  // A plan request lists each value to be written, with the device's and the file's values and
  // whether the write can cut the link, and the count of values kept. Nothing is written.
  if (p[2] == "plan") {
    Json steps = Json::array();
    for (const auto& step : plan.steps)
      for (const auto& [name, value] : step.values)
        steps.push_back(Json{{"name", name}, {"label", online_->query().label(name, lang)},
                             {"device", shown(online_->query(), name, held.value(name))},
                             {"file", shown(fileQuery, name, value)}, {"cutsLink", cutsLink(name)}});
    return jsonResponse(Json{{"steps", steps}, {"kept", plan.kept.size()}});
  }

  // The person confirmed the plan they were shown: a plan that changed since
  // (the device changed) is shown again, never written unseen.
  if (!body.contains("plan") || body["plan"] != names(plan))
    return jsonResponse(Json{{"error", "the plan differs from the one confirmed; look at it again"}, {"plan", names(plan)}},
                        409);
  // Any confirm entry that is not a string is ignored.
  std::set<std::string> confirmed;
  if (body.contains("confirm") && body["confirm"].is_array())
    for (const auto& x : body["confirm"])
      if (x.is_string()) confirmed.insert(x.get<std::string>());
  // Each write that can cut the link must be confirmed by name. One unconfirmed write stops the
  // whole restore before anything is sent.
  Json ask = Json::array();
  for (const auto& n : plan.variables())
    if (cutsLink(n) && !confirmed.count(n)) ask.push_back(Json{{"name", n}, {"label", online_->query().label(n, lang)}});
  if (!ask.empty())
    return jsonResponse(Json{{"error", "these writes can cut the link to the device; confirm them"}, {"confirm", ask}}, 409);

  // The values shown before writing, for the log's "old" column.
  std::map<std::string, std::string> before;
  for (const auto& n : plan.variables()) before[n] = shown(online_->query(), n, held.value(n));
  // With no lease held, this request takes it for the writes. It gives it back afterwards only if
  // the session has no edits of its own; a lease already held stays as it was.
  const bool leased = lease_.empty();
  if (leased) lease_ = r.session;
  // The plan's steps are written in order, and each write is read back. The report holds one
  // result per variable.
  const auto report = configuration::execute(*online_, plan, analyser_.accessCode(), lang);
  if (leased && editsOf(r.session).empty()) {
    editsBy_.erase(r.session);
    lease_.clear();
  }
  Json items = Json::array();
  for (const auto& x : report.results) {
    const bool written = x.outcome == online::WriteResult::Outcome::Written;
    Json item{{"name", x.variable}, {"label", online_->query().label(x.variable, lang)}, {"result", resultName(x.outcome)}};
    // A command number is reported only when it is not negative.
    if (x.command >= 0) item["command"] = x.command;
    if (written) item["shown"] = shown(online_->query(), x.variable, x.readBack);
    // With a successful write the reason is a warning; otherwise it is the error.
    if (!x.reason.empty()) item[written ? "warning" : "error"] = x.reason;
    if (x.outcome == online::WriteResult::Outcome::Refused) item["responseCode"] = x.responseCode;
    // A successful write clears the variable's earlier failure note; a failed one records its
    // result and error.
    if (written) writeNotes_.erase(x.variable);
    else writeNotes_[x.variable] = Json{{"result", item["result"]}, {"error", item.value("error", "")}};
    // Writes never sent are left out of the log, which stops growing at kMaxTranscript entries.
    if (x.outcome != online::WriteResult::Outcome::NotSent && writeLog_.size() < kMaxTranscript)
      writeLog_.push_back(Json{{"time", utcNow()}, {"variable", x.variable}, {"label", item["label"]},
                               {"old", before[x.variable]}, {"new", shown(online_->query(), x.variable, x.value)},
                               {"result", item["result"]}, {"reason", item.value("error", "")}});
    items.push_back(item);
  }
  // Everything read again: the rows show what the device holds now.
  uploadLocked();
  // The device is released only after the full reading, so no other request writes between the
  // restore and the check of its result.
  hold.release();
  recompute();
  publishPending();
  publish("session", sessionJson());
  // "complete" comes from the report and says whether the whole plan was carried out.
  return jsonResponse(Json{{"items", items}, {"complete", report.complete()}, {"notes", report.notes}});
}

}  // namespace qxr::web
