// Edits, reverts and apply.
#include "web/explorer.h"

#include <iterator>
#include <set>
#include <string_view>

#include "variables/variables.h"

#include "web/explorer_support.h"
#include "web/write_outcomes.h"

namespace qxr::web {

using namespace detail;
using host::memory::Answer;
using host::memory::MemVariableItem;
using host::memory::MemVariableType;

std::optional<Explorer::Refusal> Explorer::checkEdit(const std::string& name, const Json& value, host::Value& out) {
  auto v = session_.host().findAs<MemVariableItem>(name, host::kVariable);
  if (!v) return Refusal{"unknown variable '" + name + "'"};
  if (!valid(name)) return Refusal{"'" + name + "' is not valid in the current configuration"};
  if (!v->handlingWrite.value_or(false)) return Refusal{"'" + name + "' is read-only"};
  // A variable no command of the description writes stays as the device has it.
  if (!writer_->writable(name)) return Refusal{"'" + name + "' is read-only: no command of the description writes it"};
  auto* t = static_cast<MemVariableType*>(v->type.get());
  const std::int32_t kind = t ? t->kind : kAscii;
  if (kind == kAscii || kind == kPackedAscii || kind == 11) {
    if (!value.is_string()) return Refusal{"'" + name + "' takes a text"};
    const auto text = value.get<std::string>();
    if (t && t->size && text.size() > static_cast<std::size_t>(*t->size))
      return Refusal{"at most " + std::to_string(*t->size) + " characters", Json{{"maxLength", *t->size}}};
    out = host::Value(text);
    return std::nullopt;
  }
  if (!value.is_number()) return Refusal{"'" + name + "' takes a number"};
  const double d = value.get<double>();
  if (!std::isfinite(d)) return Refusal{"not a finite number"};
  const bool integer = kind != kFloat;
  if (integer && d != std::trunc(d)) return Refusal{"'" + name + "' takes a whole number"};
  if (integer && std::abs(d) > 2147483647.0) return Refusal{"outside the range of a whole number"};
  if (kind == kEnumerated) {
    bool found = false;
    for (auto& [val, e] : t->entries) found = found || val == d;
    if (!found) return Refusal{"not one of the choices of '" + name + "'"};
  } else if (kind == kBitEnumerated) {
    std::int64_t all = 0;
    for (auto& [mask, e] : t->bitEntries) all |= mask;
    if ((static_cast<std::int64_t>(d) & ~all) != 0 || d < 0) return Refusal{"bits outside the choices of '" + name + "'"};
  } else {
    const auto mn = limitOf(t->minValues), mx = limitOf(t->maxValues);
    if (mn && d < *mn) return Refusal{"below the minimum " + number(*mn), Json{{"min", *mn}}};
    if (mx && d > *mx) return Refusal{"above the maximum " + number(*mx), Json{{"max", *mx}}};
    if (kind == kUnsigned && d < 0) return Refusal{"below the minimum 0", Json{{"min", 0}}};
  }
  out = integer ? host::Value(static_cast<std::int32_t>(d)) : host::Value(d);
  return std::nullopt;
}

Json Explorer::pendingJson(const std::string& session) {
  Json names = Json::array();
  if (auto it = editsBy_.find(session); it != editsBy_.end())
    for (auto& [n, pv] : it->second) names.push_back(n);
  const std::string lease = lease_.empty() ? "free" : lease_ == session ? "yours" : "other";
  return Json{{"pending", names}, {"lease", lease}};
}

void Explorer::publishPending() {
  // Who holds the lease is not said; each page asks for its own edits.
  publish("pending", Json{{"editing", !lease_.empty()}});
}

Response Explorer::edit(const Json& body, const std::string& session) {
  if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || !body.contains("value"))
    return errorResponse(400, "expected {\"name\": VARIABLE, \"value\": VALUE}");
  const std::string name = body["name"].get<std::string>();
  if (!plausibleName(name) || !variables::find(name)) return errorResponse(404, "unknown variable '" + name + "'");
  if (holder_ == Holder::Write) return writeInProgress();
  host::Value v;
  if (auto refusal = checkEdit(name, body["value"], v)) {
    Json j{{"error", refusal->message}, {"name", name}};
    if (!refusal->limit.is_null()) j["limit"] = refusal->limit;
    return jsonResponse(j, 422);
  }
  // One page edits at a time: another takes the lease over only when it
  // says so (the page asks its person first); the edits of the page that
  // held it are dropped, never applied by someone who did not see them.
  if (!lease_.empty() && lease_ != session) {
    if (!(body.contains("takeOver") && body["takeOver"] == true))
      return jsonResponse(Json{{"error", "another page is editing; take over to edit here"}, {"lease", "other"}}, 409);
    editsBy_.erase(lease_);
  }
  lease_ = session;
  auto& pending = editsOf(session);
  auto it = std::find_if(pending.begin(), pending.end(), [&](auto& p) { return p.first == name; });
  if (it != pending.end()) it->second = v;
  else pending.emplace_back(name, v);
  publishPending();
  return jsonResponse(pendingJson(session));
}

Response Explorer::revert(const Json& body, const std::string& session) {
  if (holder_ == Holder::Write) return writeInProgress();
  auto& pending = editsOf(session);
  if (body.is_object() && body.contains("name")) {
    if (!body["name"].is_string()) return errorResponse(400, "expected {\"name\": VARIABLE} or {}");
    const std::string name = body["name"].get<std::string>();
    auto it = std::find_if(pending.begin(), pending.end(), [&](auto& p) { return p.first == name; });
    if (it == pending.end()) return errorResponse(404, "no edit of '" + name + "' is pending");
    pending.erase(it);
  } else if (body.is_object()) {
    pending.clear();
  } else {
    return errorResponse(400, "expected {\"name\": VARIABLE} or {}");
  }
  // Nothing left to apply: the lease is free again.
  if (pending.empty()) {
    editsBy_.erase(session);
    if (lease_ == session) lease_.clear();
  }
  publishPending();
  return jsonResponse(pendingJson(session));
}

namespace {

std::string csvField(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  // A field that a spreadsheet would take for a formula is kept as text.
  if (!s.empty() && std::string_view("=+-@").find(s.front()) != std::string_view::npos) out.insert(1, "'");
  return out + "\"";
}

}  // namespace

std::optional<Response> Explorer::applyRefusal(const std::string& session, const std::string& lang, const Json& body) {
  if (run_ && run_->active) return errorResponse(409, "a method is running; apply when it has ended");
  auto& pending = editsOf(session);
  if (pending.empty())
    return jsonResponse(Json{{"items", Json::array()}, {"applied", Json::array()}, {"refused", Json::array()}});
  // Only the page holding the lease applies, and only its own edits.
  if (lease_ != session) return jsonResponse(Json{{"error", "another page is editing"}, {"lease", "other"}}, 409);
  // The writes that can cut the link go only with the person's confirmation.
  std::set<std::string> confirmed;
  if (body.is_object() && body.contains("confirm") && body["confirm"].is_array())
    for (const auto& c : body["confirm"])
      if (c.is_string()) confirmed.insert(c.get<std::string>());
  Json ask = Json::array();
  for (const auto& [name, value] : pending)
    if (cutsLink(name) && !confirmed.count(name))
      ask.push_back(Json{{"name", name}, {"label", variableView(name, lang, true).value("label", name)}});
  if (!ask.empty())
    return jsonResponse(Json{{"error", "these writes can cut the link to the device; confirm them"}, {"confirm", ask}}, 409);
  return std::nullopt;
}

Response Explorer::apply(std::unique_lock<std::mutex>& lk, const std::string& session, const std::string& lang,
                         const Json& body) {
  if (auto refusal = applyRefusal(session, lang, body)) return *refusal;
  // The device may be busy with a reading: wait for it (pages keep
  // answering meanwhile), then look again at what is pending.
  Json names = Json::array();
  for (const auto& [name, value] : editsOf(session)) names.push_back(name);
  if (!takeDevice(lk, Holder::Write, Json{{"kind", "writing"}, {"names", names}, {"done", 0}},
                  [this] { return stopping_ || (run_ && run_->active); }))
    return errorResponse(stopping_ ? 503 : 409, stopping_ ? "the explorer is stopping" : "a method is running; apply when it has ended");
  DeviceHold hold{*this};
  viewer_ = session;
  if (auto refusal = applyRefusal(session, lang, body)) return *refusal;

  online::Writer writer(*online_, lang);
  Json items = Json::array(), applied = Json::array(), refused = Json::array();
  // Edits and reverts wait until the write has ended (writeInProgress), so
  // the batch is what the page saw when it applied.
  auto edits = std::move(editsOf(session));
  editsOf(session).clear();
  names = Json::array();
  for (const auto& [name, value] : edits) {
    names.push_back(name);
    writing_[name] = std::nullopt;
  }
  std::size_t done = 0;
  setBusy(Json{{"kind", "writing"}, {"names", names}, {"done", done}});
  for (auto& [name, value] : edits) {
    viewer_ = session;  // other pages' requests ran while the device answered
    const Json before = variableView(name, lang, true);
    Json item{{"name", name}, {"label", before.value("label", name)}};
    Json log{{"time", utcNow()}, {"variable", name}, {"label", item["label"]}, {"old", before.value("shown", "")}};
    // The limits may have moved since the edit was made (another edit of
    // the same batch): check again; a refusal here sends nothing.
    host::Value checked;
    if (auto refusal = checkEdit(name, pageValue(value), checked)) {
      item["result"] = "refused";
      item["error"] = refusal->message;
      if (!refusal->limit.is_null()) item["limit"] = refusal->limit;
      editsOf(session).emplace_back(name, value);
    } else if (stopping_) {
      item["result"] = "not sent";
      item["error"] = "the explorer is stopping";
    } else {
      // Until the device confirms, the row shows what it held before.
      writing_[name] = session_.host().value(name);
      const online::WriteResult r = writer.write(name, checked);
      viewer_ = session;
      item["result"] = resultName(r.outcome);
      if (r.command >= 0) item["command"] = r.command;
      if (!r.reason.empty()) item[r.outcome == online::WriteResult::Outcome::Written ? "warning" : "error"] = r.reason;
      if (r.outcome == online::WriteResult::Outcome::Refused) item["responseCode"] = r.responseCode;
    }
    writing_.erase(name);
    const bool written = item["result"] == "written";
    // The row shows what the device holds now: the value read back, or the
    // device's value kept after a refusal.
    if (written) writeNotes_.erase(name);
    else writeNotes_[name] = Json{{"result", item["result"]}, {"error", item.value("error", "")}};
    const Json after = variableView(name, lang, true);
    item["shown"] = after.value("shown", "");
    // The access code's variable keeps what it holds to itself, here too.
    if (name == host::memory::Redactor::kCodeVariable) log["new"] = log["old"] = std::string(host::memory::Redactor::kRedacted);
    else log["new"] = online_->query().formatted(name, value, lang);
    log["result"] = item["result"];
    if (item.contains("error")) log["reason"] = item["error"];
    if (writeLog_.size() < kMaxTranscript) writeLog_.push_back(log);
    items.push_back(item);
    (written ? applied : refused).push_back(item);
    setBusy(Json{{"kind", "writing"}, {"names", names}, {"done", ++done}});
  }
  if (editsOf(session).empty()) {
    editsBy_.erase(session);
    lease_.clear();
  }
  hold.release();
  recompute();
  publishPending();
  publish("session", sessionJson());
  return jsonResponse(Json{{"items", items}, {"applied", applied}, {"refused", refused}});
}

Response Explorer::writeInProgress() {
  return jsonResponse(Json{{"error", "the device is being written; edit when the write has ended"}, {"busy", busy_}}, 409);
}

Response Explorer::writeLog() {
  Response out;
  out.contentType = "text/csv; charset=utf-8";
  out.body = "time,variable,label,old,new,result,reason\r\n";
  for (const auto& e : writeLog_) {
    for (const char* k : {"time", "variable", "label", "old", "new", "result", "reason"})
      out.body += csvField(e.value(k, "")) + (std::string_view(k) == "reason" ? "\r\n" : ",");
  }
  out.headers.emplace_back("Content-Disposition", "attachment; filename=\"writes.csv\"");
  return out;
}

}  // namespace qxr::web
