/*
 * Keeps an offline dataset in a host session of its own and answers the page's views and edits of
 * it. Each new host goes through reset(), which computes all values, clears the diagnostics and
 * forgets the edit list. The constructor seeds the host from a values document; open() builds it
 * from a parsed configuration file once the identity and value checks pass. edit() checks one
 * value in place, then recomputes. The view methods read host values, validity results and the
 * edit list, and configuration() gathers the readable, valid, non-empty values into a file with an
 * identity.
 */
#include "web/offline.h"

#include "configuration/check.h"
#include "memory_host/builtins.h"
#include "memory_host/memory_host.h"
#include "online/query.h"
#include "online/writer.h"
#include "variables/variables.h"
#include "web/explorer_support.h"

namespace qxr::web {

using namespace detail;
using host::memory::MemVariableItem;
using host::memory::MemVariableType;

namespace {

std::unique_ptr<host::memory::Session> newHost() {
  auto h = std::make_unique<host::memory::Session>();
  // init() runs before any other use of the new session.
  h->init();
  return h;
}

}  // namespace

Offline::Offline(const Json& values, std::string origin) {
  auto h = newHost();
  h->setValues(values);
  reset(std::move(h), origin);
}

Offline::~Offline() = default;

void Offline::reset(std::unique_ptr<host::memory::Session> host, const std::string& origin) {
  // Computing before the host is installed means validityResults and derived values are current
  // for the first view. A new dataset starts with no edits.
  host->computeAll();
  host->host().diagnostics()->texts.clear();
  host_ = std::move(host);
  origin_ = origin;
  edited_.clear();
}

bool Offline::valid(const std::string& name) {
  auto it = host_->validityResults.find(name);
  // A name with no validity result counts as valid: only an explicit false hides or refuses it.
  return it == host_->validityResults.end() || it->second;
}

std::optional<Offline::Json> Offline::open(std::string_view text, const std::string& origin) {
  configuration::Configuration c;
  try {
    c = configuration::parse(text);
  } catch (const configuration::FileError& e) {
    return Json{{"error", std::string("not a configuration file: ") + e.what()}};
  }
  auto fresh = newHost();
  // The checks run on a fresh host, not the current dataset, so earlier edits cannot sway the
  // outcome. The value check runs only once the identity check has passed.
  fresh->computeArraysAndCollections();
  online::Query query(*fresh);
  auto refusal = configuration::checkIdentity(c.identity, query.expectedIdentity());
  if (!refusal) refusal = configuration::checkValues(*fresh, c);
  if (refusal) {
    Json j{{"error", refusal->line()}};
    if (!refusal->variable.empty()) {
      j["variable"] = refusal->variable;
      j["label"] = query.label(refusal->variable);
    }
    return j;
  }
  // Every refusal returns before this point, so host_ and identity_ stay as they were. The
  // constructor never sets identity_, so it is empty until a file is opened.
  reset(std::move(fresh), origin);
  identity_ = c.identity;
  return std::nullopt;
}

std::optional<Offline::Json> Offline::edit(const std::string& name, const Json& value) {
  auto refuse = [&](const std::string& why) { return Json{{"error", why}, {"name", name}}; };
  // The refusals come in a fixed order: unknown name, excluded from configurations, invalid here,
  // read-only, then a value that is neither a number nor a text. Only then do the description's
  // rules run.
  if (!plausibleName(name) || !variables::find(name)) return refuse("unknown variable '" + name + "'");
  if (configuration::excluded(name)) return refuse("'" + name + "' is no part of a configuration");
  if (!valid(name)) return refuse("'" + name + "' is not valid in this configuration");
  online::Query query(*host_);
  if (!online::handlesWrite(*host_, name) || !query.writeRoute(name)) return refuse("'" + name + "' is read-only");
  configuration::Configuration one;
  try {
    one.values.emplace_back(name, host::memory::Session::valueOf(value));
  } catch (const std::exception&) {
    return refuse("'" + name + "' takes a number or a text");
  }
  auto& h = host_->host();
  // The current value is taken before the check and put back on a refusal, so a refused edit
  // leaves the host as it was.
  const host::Value kept = h.value(name);
  if (auto refusal = configuration::checkValues(*host_, one)) {
    h.setValue(name, kept);
    return refuse(refusal->reason);
  }
  // The map serves as a set of edited names. Recomputing afterwards updates the values and
  // validity that depend on the edited one.
  edited_[name] = true;
  host_->computeAll();
  host_->host().diagnostics()->texts.clear();
  return std::nullopt;
}

Offline::Json Offline::variableView(const std::string& name, const std::string& lang) {
  auto v = host_->host().findAs<MemVariableItem>(name, host::kVariable);
  Json j{{"kind", "variable"}, {"name", name}};
  // An unknown name gets only its kind and name.
  if (!v) return j;
  const host::Ptr<host::VariableType> type = v->type;
  auto* t = static_cast<MemVariableType*>(type.get());
  online::Query query(*host_);
  const host::Value value = host_->host().value(name);
  // The code variable never shows its value, is always read-only, and is shown as the redaction
  // mark whenever it holds any value, Null included.
  const bool secret = name == host::memory::Redactor::kCodeVariable;
  j["label"] = textIn(v->label.value_or(name), lang);
  if (j["label"] == "") j["label"] = name;
  if (v->help) j["help"] = textIn(*v->help, lang);
  j["valid"] = valid(name);
  j["readOnly"] = secret || configuration::excluded(name) || !v->handlingWrite.value_or(false) ||
                  !online::handlesWrite(*host_, name) || !query.writeRoute(name);
  j["unit"] = query.unit(name, lang).value_or("");
  const bool empty = value.isEmpty() || value.isNull();
  j["value"] = secret || empty ? Json(nullptr) : pageValue(value);
  std::string shown;
  if (secret && !value.isEmpty()) shown = host::memory::Redactor::kRedacted;
  else if (empty) shown = "";
  else if (t && t->kind == kBitEnumerated) {
    // Every set mask contributes its text. With masks 1, 2 and 4 and the value 5, the texts of 1
    // and 4 are joined by ", ". A value that is not an integer counts as 0 and shows nothing.
    const auto n = value.asInteger().value_or(0);
    for (auto& [mask, e] : t->bitEntries)
      if ((n & mask) != 0)
        shown += (shown.empty() ? "" : ", ") + textIn(static_cast<host::memory::MemBitEnumValue*>(e.get())->description, lang);
  } else if (t && t->kind == kEnumerated) shown = query.enumText(name, value, lang).value_or("");
  else shown = formatValue(value, t && t->displayFormat ? *t->displayFormat : "");
  j["shown"] = shown;
  // Where the value comes from: the dataset's file or an edit.
  if (edited_.count(name)) j["source"] = Json{{"kind", "edited"}};
  else if (!empty) j["source"] = Json{{"kind", "file"}, {"from", origin_}};

  // A secret or empty value is never put in the edit field.
  j["edit"] = editControl(t, value, !secret && !empty, lang);
  return j;
}

Offline::Json Offline::menuView(const std::string& name, const std::string& lang, const MenuLabel& label) {
  auto m = host_->host().findAs<host::memory::MemMenuItem>(name, host::kMenu);
  Json j{{"name", name}, {"label", label(name, lang)}, {"offline", true}};
  Json entries = Json::array();
  if (m && m->entries)
    for (auto& e : static_cast<host::memory::MemMenuEntryList*>(m->entries.get())->entries) {
      auto* me = static_cast<host::memory::MemMenuEntry*>(e.get());
      // Entries without an item, invalid variables, and any item that is neither a variable nor a
      // menu are left out. A method, for instance, is dropped.
      if (!me->item) continue;
      auto* ref = static_cast<host::memory::MemItemRef*>(me->item.get());
      if (ref->kind == host::kVariable) {
        if (!valid(ref->name)) continue;
        Json x = variableView(ref->name, lang);
        // A menu entry can only add read-only, never lift it. Its displayValue is copied onto the
        // view.
        if (me->readOnly) x["readOnly"] = true;
        x["displayValue"] = me->displayValue;
        entries.push_back(x);
      } else if (ref->kind == host::kMenu) {
        entries.push_back(Json{{"kind", "menu"}, {"name", ref->name}, {"label", label(ref->name, lang)}});
      }
    }
  j["entries"] = entries;
  return j;
}

Offline::Json Offline::summary() const {
  Json names = Json::array();
  // The names come out in sorted map order.
  for (const auto& [n, e] : edited_) names.push_back(n);
  return Json{{"from", origin_}, {"edited", names}};
}

configuration::Configuration Offline::configuration() {
  online::Query query(*host_);
  auto& h = host_->host();
  configuration::Configuration c;
  for (const auto& name : query.readable()) {
    const host::Value v = h.value(name);
    // Excluded, invalid, empty and Null values are left out of the file.
    if (configuration::excluded(name) || !valid(name) || v.isEmpty() || v.isNull()) continue;
    c.values.emplace_back(name, v);
  }
  if (identity_) {
    c.identity = *identity_;
  } else {
    // The description's device, as far as the dataset does not say more.
    const auto expected = query.expectedIdentity();
    c.identity.manufacturer = expected.manufacturer;
    c.identity.deviceType = expected.deviceType;
    c.identity.deviceRevision = expected.deviceRevision;
    // The dataset's own transmitter_revision and device_id override the description's values, but
    // only when they read as integers.
    if (const auto* r = c.find("transmitter_revision"); r && r->asInteger()) c.identity.deviceRevision = *r->asInteger();
    if (const auto* d = c.find("device_id"); d && d->asInteger()) c.identity.deviceId = *d->asInteger();
  }
  // A tag in the values wins even over an opened file's identity.
  if (const auto* tag = c.find("tag")) c.identity.tag = tag->toString();
  c.taken = configuration::now();
  return c;
}

}  // namespace qxr::web
