// Routing: the API under /api/ and the embedded page files.
#include "web/explorer.h"

#include "menus/menus.h"
#include "methods/methods.h"
#include "variables/variables.h"
#include "web/assets.h"

#include "web/explorer_support.h"

namespace qxr::web {

using namespace detail;
using host::memory::Answer;
using host::memory::MemVariableItem;
using host::memory::MemVariableType;

// "/" serves "/index.html", and a path with no embedded asset gets 404. The body is copied from
// the asset's bytes. "no-cache" makes the browser revalidate against the ETag before it reuses a
// copy.
Response Explorer::file(const std::string& path) {
  const Asset* a = findAsset(path == "/" ? "/index.html" : path);
  if (!a) return errorResponse(404, "no such page");
  Response r;
  r.contentType = std::string(a->type);
  r.body.assign(reinterpret_cast<const char*>(a->data), a->size);
  r.headers.emplace_back("ETag", std::string(a->etag));
  r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}

// Dispatches on the segment count and on p[1] while holding mu_ for the whole answer. An unmatched
// shape falls through to the final 404.
Response Explorer::apiGet(const std::vector<std::string>& p, const Request& r) {
  const std::string lang = langOf(r);
  std::unique_lock lk(mu_);
  // Set under the lock because variableView picks the pending edits it shows by viewer_.
  viewer_ = r.session;
  // Any depth under these two names is handed over together with the held lock.
  if (p.size() >= 2 && (p[1] == "configuration" || p[1] == "offline")) return configurationGet(lk, p, r);
  if (p.size() == 2 && p[1] == "session") return jsonResponse(sessionJson());
  if (p.size() == 2 && p[1] == "pending") return jsonResponse(pendingJson(r.session));
  if (p.size() == 2 && p[1] == "writes") return writeLog();
  if (p.size() == 2 && p[1] == "process") {
    // The process variables and the loop current as the device last gave
    // them, with the device's health.
    Json vars = Json::array();
    // Only valid variables are listed; true gives read-only entries.
    for (const auto& n : dynamic_)
      if (valid(n)) vars.push_back(variableView(n, lang, true));
    return jsonResponse(Json{{"health", healthJson()}, {"variables", vars}});
  }
  if (p.size() == 2 && p[1] == "tree") return jsonResponse(treeAll(lang));
  if (p.size() == 3 && p[1] == "print") {
    // The name is checked for form before it is looked up, and the error echoes it.
    if (!plausibleName(p[2]) || !menus::find(p[2])) return errorResponse(404, "unknown menu '" + p[2] + "'");
    return jsonResponse(printView(p[2], lang));
  }
  if (p.size() == 2 && p[1] == "methods") {
    // The methods a person starts: those the menus name, and the loop
    // test. The others the host runs where the description says.
    Json entries = Json::array();
    for (const auto& n : startable())
      if (valid(n)) entries.push_back(methodEntry(n, lang));
    return jsonResponse(Json{{"name", "methods"}, {"label", textIn(kMethodsLabel, lang)}, {"entries", entries}});
  }
  if (p.size() == 3 && p[1] == "menus") {
    if (!plausibleName(p[2]) || !menus::find(p[2])) return errorResponse(404, "unknown menu '" + p[2] + "'");
    return jsonResponse(menuView(p[2], lang));
  }
  if (p.size() == 3 && p[1] == "variables") {
    if (!plausibleName(p[2]) || !variables::find(p[2])) return errorResponse(404, "unknown variable '" + p[2] + "'");
    return jsonResponse(variableView(p[2], lang, false));
  }
  if (p.size() == 3 && p[1] == "runs" && p[2] == "current") {
    // No run yet answers JSON null, not 404.
    if (!run_) return jsonResponse(nullptr);
    Json j = runJson(*run_);
    j["yours"] = run_->session == r.session;  // whether this page's session may answer
    return jsonResponse(j);
  }
  // Only the current run's transcript can be fetched. A non-numeric id or any other id is 404.
  // Each record becomes one line; method "loop_test" with id 7 downloads as "loop_test-7.jsonl".
  if (p.size() == 4 && p[1] == "runs" && p[3] == "transcript") {
    const auto id = parseId(p[2]);
    if (!id || !run_ || run_->id != *id) return errorResponse(404, "no such run");
    Response out;
    out.contentType = "application/x-ndjson";
    for (auto& line : run_->transcript) out.body += line + "\n";
    out.headers.emplace_back("Content-Disposition",
                             "attachment; filename=\"" + run_->method + "-" + std::to_string(run_->id) + ".jsonl\"");
    return out;
  }
  return errorResponse(404, "no such resource");
}

Response Explorer::apiPost(const std::vector<std::string>& p, const Request& r) {
  // The size is checked before parsing. An empty body counts as {}, and parse's false argument
  // turns malformed JSON into a discarded value instead of an exception. Parsing happens before
  // the lock is taken.
  if (r.body.size() > kMaxBody) return errorResponse(413, "request body too large");
  const Json body = r.body.empty() ? Json::object() : Json::parse(r.body, nullptr, false);
  if (body.is_discarded()) return errorResponse(400, "malformed JSON body");
  std::unique_lock lk(mu_);
  viewer_ = r.session;
  if (p.size() >= 2 && (p[1] == "configuration" || p[1] == "offline")) return configurationPost(lk, p, r, body);
  if (p.size() == 2 && p[1] == "edits") return edit(body, r.session);
  if (p.size() == 2 && p[1] == "apply") return apply(lk, r.session, langOf(r), body);
  if (p.size() == 2 && p[1] == "revert") return revert(body, r.session);
  if (p.size() == 2 && p[1] == "refresh") {
    // The answer is the session header as it stands after the refresh.
    refreshLocked();
    return jsonResponse(sessionJson());
  }
  if (p.size() == 4 && p[1] == "methods" && p[3] == "runs") return startRun(p[2], r);
  // A non-numeric run id is 404. A fourth segment other than reply or abort falls through to the
  // final 404.
  if (p.size() == 4 && p[1] == "runs") {
    const auto id = parseId(p[2]);
    if (!id) return errorResponse(404, "no such run");
    if (p[3] == "reply") return reply(*id, body, r);
    if (p[3] == "abort") return abortRun(*id, r);
  }
  return errorResponse(404, "no such resource");
}

Response Explorer::route(const Request& r) {
  // rfind at position 0 is a prefix test. Outside /api/ only GET and HEAD are served, and only
  // from the embedded files.
  if (r.path.rfind("/api/", 0) != 0) {
    if (r.method != "GET" && r.method != "HEAD") return errorResponse(405, "method not allowed");
    return file(r.path);
  }
  const auto parts = splitPath(r.path);
  Response out;
  // HEAD is answered like GET.
  if (r.method == "GET" || r.method == "HEAD") out = apiGet(parts, r);
  else if (r.method == "POST") out = apiPost(parts, r);
  else out = errorResponse(405, "method not allowed");
  // Added after every API answer, errors included, so no API answer is cached.
  out.headers.emplace_back("Cache-Control", "no-store");
  return out;
}

// Any std::exception thrown while routing becomes a 500 that carries its message.
Response Explorer::handle(const Request& r) {
  try {
    return route(r);
  } catch (const std::exception& e) {
    return errorResponse(500, std::string("internal error: ") + e.what());
  }
}

}  // namespace qxr::web
