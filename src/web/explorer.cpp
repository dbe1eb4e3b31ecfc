#include "web/explorer.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <set>

#include "commands/commands.h"
#include "containers/relations.h"
#include "menus/menus.h"
#include "methods/methods.h"
#include "variables/variables.h"
#include "web/assets.h"
#include "web/text.h"

namespace qxr::web {

using host::memory::Answer;
using host::memory::MemVariableItem;
using host::memory::MemVariableType;

namespace {

// A host value as the page shows it: no value (Empty) and Null are both
// "no value" there; the transcripts keep them apart.
Json pageValue(const host::Value& v) {
  return std::holds_alternative<host::Empty>(v.storage()) ? Json(nullptr) : host::memory::toJson(v);
}

constexpr std::int32_t kFloat = 0, kInteger = 2, kUnsigned = 3, kEnumerated = 4, kBitEnumerated = 5, kIndex = 6,
                       kAscii = 7, kPackedAscii = 8;
constexpr std::size_t kMaxTranscript = 100000;
constexpr int kMaxTreeDepth = 8;
constexpr int kHighestStdMenu = 13;
constexpr const char* kMethodsLabel = "Methods|fr|Méthodes|de|Methoden|kt|mesoddo";

std::string dumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Response jsonResponse(const Json& j, int status = 200) {
  Response r;
  r.status = status;
  r.body = dumpJson(j);
  return r;
}

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 1;
  while (at <= path.size()) {
    auto end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// Item names are the description's identifiers; anything else is not one.
bool plausibleName(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::optional<std::uint64_t> parseId(const std::string& s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

std::string langOf(const Request& r) {
  auto it = r.query.find("lang");
  return it != r.query.end() && isLanguage(it->second) ? it->second : "en";
}

Json allLanguages(const std::string& localized) {
  Json j = Json::object();
  for (auto l : kLanguages) j[std::string(l)] = textIn(localized, l);
  return j;
}

std::optional<double> limitOf(const std::map<std::int32_t, host::Value>& m) {
  auto it = m.find(0);
  if (it == m.end()) return std::nullopt;
  return it->second.numeric();
}

std::string number(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

}  // namespace

// ---- the writer of the simulated analyser ----

namespace {

// Writes a variable with the write command the description gives for it
// (for the variable-array command, the parameter number set in the
// transaction's index variable), the request built by the host from the
// server's description of the command, through the online session: nothing
// goes to a device the session has not identified.
class SimWriter final : public DeviceWriter {
 public:
  SimWriter(online::Session& online, host::memory::Session& s, std::string& linkState)
      : online_(online), s_(s), linkState_(linkState) {}

  Result write(const std::string& variable) override {
    const auto route = online_.query().writeRoute(variable);
    // Host-side settings and values no command writes stay in the host.
    if (!route) return {true, ""};
    if (!online_.connected()) return {false, "the device is not identified: nothing is written"};
    if (!route->indexVariable.empty()) s_.host().setValue(route->indexVariable, host::Value(route->index));
    const auto number = route->command;
    auto& link = online_.device();
    const host::memory::Outcome o = link.exchange(number, route->transaction, nullptr);
    if (!o.sent) return {false, "the write command could not be built"};
    if (!o.answered) {
      linkState_ = "no answer";
      return {false, "command " + std::to_string(number) + ": the device did not answer"};
    }
    linkState_ = "connected";
    if (o.commStatus != 0) return {false, "command " + std::to_string(number) + ": communication error"};
    if (o.responseCode != 0) {
      auto text = link.responseText(number, o.responseCode);
      return {false, "command " + std::to_string(number) + " refused: " +
                         (text ? *text : "response code " + std::to_string(o.responseCode))};
    }
    return {true, ""};
  }

 private:
  online::Session& online_;
  host::memory::Session& s_;
  std::string& linkState_;
};

}  // namespace

// ---- the person answering a run's prompts in the page ----

class Explorer::WebUser final : public host::memory::User {
 public:
  WebUser(Explorer& ex, std::shared_ptr<Run> run, std::unique_lock<std::mutex>& lock)
      : ex_(ex), run_(std::move(run)), lock_(lock) {}

  Answer acknowledge(const std::string& text) override { return ask(step("acknowledge", text)); }
  Answer delay(std::int32_t seconds, const std::string& text) override {
    Step s = step("delay", text);
    s.json["seconds"] = seconds;
    return ask(std::move(s), std::chrono::seconds(std::max(0, seconds)));
  }
  Answer select(const std::string& text, const std::vector<std::string>& options) override {
    Step s = step("select", text);
    s.options = options.size();
    Json opts = Json::object();
    const std::string* literal = lookup(join(options));
    for (auto l : kLanguages) {
      Json list = Json::array();
      if (literal) {
        const std::string t = textIn(*literal, l);
        std::size_t at = 0;
        for (std::size_t i = 0; i < options.size(); ++i) {
          auto semi = t.find(';', at);
          list.push_back(t.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
          at = semi == std::string::npos ? t.size() : semi + 1;
        }
      } else {
        for (auto& o : options) list.push_back(o);
      }
      opts[std::string(l)] = list;
    }
    s.json["options"] = opts;
    return ask(std::move(s));
  }
  Answer enter(const std::string& text, const std::string& current, bool integer) override {
    Step s = step("enter", text);
    s.json["current"] = current;
    s.integer = integer;
    if (!variable_.empty()) {
      s.json["variable"] = variable_;
      if (auto v = ex_.session_.host().findAs<MemVariableItem>(variable_, host::kVariable)) {
        if (auto* t = static_cast<MemVariableType*>(v->type.get())) {
          s.min = limitOf(t->minValues);
          s.max = limitOf(t->maxValues);
          s.integer = s.integer || t->kind == kInteger || t->kind == kUnsigned;
        }
      }
    }
    variable_.clear();
    if (s.min) s.json["min"] = *s.min;
    if (s.max) s.json["max"] = *s.max;
    s.json["integer"] = s.integer;
    return ask(std::move(s));
  }
  void show(const std::string& text) override {
    run_->messages.push_back(translations(text));
    ex_.publishRun(*run_);
  }
  void entering(std::string_view variable) override { variable_ = std::string(variable); }

  // Every DictionaryString of the run: the texts the prompts are made of.
  void note(const Json& record) {
    if (record.value("builtin", "") == "DictionaryString" && record.contains("result") &&
        record["args"].is_array() && !record["args"].empty() && record["args"][0].is_string() &&
        record["result"].is_string())
      run_->dictionary[record["result"].get<std::string>()] = record["args"][0].get<std::string>();
  }

 private:
  static std::string join(const std::vector<std::string>& options) {
    std::string s;
    for (std::size_t i = 0; i < options.size(); ++i) s += (i ? ";" : "") + options[i];
    return s;
  }

  const std::string* lookup(const std::string& english) const {
    auto it = run_->dictionary.find(english);
    return it == run_->dictionary.end() ? nullptr : &it->second;
  }

  // The prompt in every language: the body's literal it was made from, with
  // the value the host put in place of "%0".
  Json translations(const std::string& text) const {
    if (const std::string* literal = lookup(text)) return allLanguages(*literal);
    for (const auto& [english, literal] : run_->dictionary) {
      const auto at = english.find("%0");
      if (at == std::string::npos) continue;
      const std::string prefix = english.substr(0, at), suffix = english.substr(at + 2);
      if (text.size() < prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
          text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const std::string value = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
      Json j = Json::object();
      for (auto l : kLanguages) {
        std::string t = textIn(literal, l);
        for (auto p = t.find("%0"); p != std::string::npos; p = t.find("%0", p + value.size())) t.replace(p, 2, value);
        j[std::string(l)] = t;
      }
      return j;
    }
    Json j = Json::object();
    for (auto l : kLanguages) j[std::string(l)] = text;
    return j;
  }

  Step step(const std::string& kind, const std::string& text) {
    Step s;
    s.id = ex_.nextStep_++;
    s.kind = kind;
    s.json = Json{{"id", s.id}, {"kind", kind}, {"text", translations(text)}};
    return s;
  }

  Answer ask(Step s, std::optional<std::chrono::seconds> delay = std::nullopt) {
    if (ex_.stopping_) return {Answer::Kind::Cancel, 0};
    run_->answer.reset();
    run_->step = std::move(s);
    ex_.publishRun(*run_);
    const auto done = [&] { return ex_.stopping_ || run_->answer.has_value(); };
    if (delay) ex_.cv_.wait_for(lock_, *delay, done);
    else ex_.cv_.wait(lock_, done);
    Answer a{Answer::Kind::Ok, 0};
    if (run_->answer) a = *run_->answer;
    else if (ex_.stopping_) a = {Answer::Kind::Cancel, 0};
    run_->answer.reset();
    run_->step.reset();
    ex_.publishRun(*run_);
    return a;
  }

  Explorer& ex_;
  std::shared_ptr<Run> run_;
  std::unique_lock<std::mutex>& lock_;
  std::string variable_;
};

// ---- set-up ----

Explorer::Explorer(ExplorerOptions options)
    : analyser_(std::move(options.device)),
      deviceLine_(options.openLink ? options.openLink(analyser_)
                                   : std::make_unique<host::memory::DirectLink>(host::memory::simulatedDevice(analyser_))),
      redactor_(analyser_.accessCode()),
      link_(options.link) {
  online_ = std::make_unique<online::Session>(session_, *deviceLine_, nullptr);
  writer_ = std::make_unique<SimWriter>(*online_, session_, linkState_);
  session_.init();
  session_.setValues(options.values);
  std::lock_guard lk(mu_);
  session_.computeAll();
  // As a host does on connecting: identify the device (command 0), which
  // fills the identity and revisions the header shows. A device that is not
  // this one gets nothing more; the header says what was found.
  try {
    online_->connect(options.polling);
    online_->storeIdentity();
    linkState_ = "connected";
  } catch (const std::exception& e) {
    linkState_ = e.what();
  }
  refreshSeconds_ = options.refreshSeconds;
  if (options.upload) {
    // The values that change on their own: what commands 1, 2 and 3 carry
    // (the primary value, the loop current, the dynamic variables).
    for (const auto& n : online_->query().readable())
      if (auto r = online_->query().readRoute(n); r && r->command >= 1 && r->command <= 3) dynamic_.push_back(n);
    uploadLocked();
    if (refreshSeconds_ > 0) refresher_ = std::thread([this] { refreshLoop(); });
  }
  session_.computeAll();
  views_ = neutralViews();
  session_.host().diagnostics()->texts.clear();
}

Explorer::~Explorer() { shutdown(); }

void Explorer::setWriter(std::unique_ptr<DeviceWriter> w) {
  std::lock_guard lk(mu_);
  writer_ = std::move(w);
}

void Explorer::shutdown() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    cv_.notify_all();
  }
  if (runThread_.joinable()) runThread_.join();
  if (refresher_.joinable()) refresher_.join();
  events_.close();
}

// ---- the device's values ----

namespace {

std::string utcNow() {
  const auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

void Explorer::noteReadings(const std::map<std::string, online::Reading>& readings) {
  const std::string at = utcNow();
  for (const auto& [name, r] : readings) {
    if (r.valid && r.failure.empty()) sources_[name] = {"device", at, ""};
    else if (!r.valid) sources_[name] = {"not read", "", "not valid in the device's configuration (" + r.condition + ")"};
    else sources_[name] = {"not read", "", r.failure};
  }
}

void Explorer::uploadLocked() {
  if (!online_->connected()) return;
  std::size_t read = 0;
  online_->setProgress([this, &read](const std::string& what) {
    publish("progress", Json{{"read", ++read}, {"what", what}});
  });
  try {
    noteReadings(online_->upload());
    linkState_ = "connected";
  } catch (const std::exception& e) {
    linkState_ = e.what();
  }
  online_->setProgress(nullptr);
  changedAtUpload_ = online_->deviceStatus().value_or(0) & online::kConfigurationChanged;
  publish("progress", Json{{"read", read}, {"done", true}});
}

void Explorer::refreshLocked() {
  // A method run owns the device (and the index variables) until it ends.
  if (!online_->connected() || (run_ && run_->active)) return;
  try {
    noteReadings(online_->read(dynamic_));
    linkState_ = "connected";
  } catch (const std::exception& e) {
    linkState_ = e.what();
  }
  // The device says its configuration changed, and did not say so at the
  // last upload: read everything again.
  const bool changedNow = online_->deviceStatus().value_or(0) & online::kConfigurationChanged;
  if (changedNow && !changedAtUpload_) uploadLocked();
  else changedAtUpload_ = changedNow;
  recompute();
  publish("session", sessionJson());
}

void Explorer::refreshLoop() {
  std::unique_lock lk(mu_);
  const auto period = std::chrono::duration<double>(refreshSeconds_);
  while (!stopping_) {
    cv_.wait_for(lk, period, [this] { return stopping_; });
    if (stopping_) break;
    refreshLocked();
  }
}

Json Explorer::healthJson() {
  const auto status = online_->deviceStatus();
  if (!status) return nullptr;
  return Json{{"deviceStatus", *status},
              {"category", std::string(online::healthCategory(*status))},
              {"text", online::describeDeviceStatus(*status)}};
}

void Explorer::publish(const std::string& event, const Json& j) { events_.publish(event, dumpJson(j)); }

bool Explorer::valid(const std::string& name) {
  auto it = session_.validityResults.find(name);
  return it == session_.validityResults.end() || it->second;
}

// ---- views ----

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
         {"languages", Json::array()},
         {"roots", Json::array({"root_menu", "offline_root_menu"})}};
  for (auto l : kLanguages) j["languages"].push_back(std::string(l));
  return j;
}

std::string Explorer::unitOf(const std::string& variable, const std::string& lang) {
  return online_->query().unit(variable, lang).value_or("");
}

Json Explorer::variableView(const std::string& name, const std::string& lang, bool readOnlyEntry) {
  auto v = session_.host().findAs<MemVariableItem>(name, host::kVariable);
  Json j{{"kind", "variable"}, {"name", name}};
  if (!v) return j;
  // The queries below compute the variable again; this view keeps the type
  // it started with.
  const host::Ptr<host::VariableType> type = v->type;
  auto* t = static_cast<MemVariableType*>(type.get());
  const host::Value value = session_.host().value(name);
  const bool hidden = redactor_.hides(name, value);
  j["label"] = textIn(v->label.value_or(name), lang);
  if (j["label"] == "") j["label"] = name;
  if (v->help) j["help"] = textIn(*v->help, lang);
  j["valid"] = valid(name);
  const bool writable = v->handlingWrite.value_or(false);
  j["readOnly"] = readOnlyEntry || !writable;
  j["unit"] = unitOf(name, lang);

  auto shown = [&](const host::Value& x) -> std::string {
    if (redactor_.hides(name, x)) return std::string(host::memory::Redactor::kRedacted);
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
  for (const auto& [n, pv] : pending_)
    if (n == name) j["source"] = Json{{"kind", "edited"}};
  j["shown"] = shown(value);

  Json edit = Json::object();
  const std::int32_t kind = t ? t->kind : kAscii;
  if (kind == kEnumerated) {
    edit["type"] = "select";
    Json opts = Json::array();
    for (auto& [val, e] : t->entries)
      opts.push_back(Json{{"value", val}, {"text", textIn(static_cast<host::memory::MemEnumValue*>(e.get())->description, lang)}});
    edit["options"] = opts;
  } else if (kind == kBitEnumerated) {
    edit["type"] = "bits";
    Json bits = Json::array();
    for (auto& [mask, e] : t->bitEntries)
      bits.push_back(Json{{"mask", mask}, {"text", textIn(static_cast<host::memory::MemBitEnumValue*>(e.get())->description, lang)}});
    edit["bits"] = bits;
  } else if (kind == kFloat || kind == kInteger || kind == kUnsigned || kind == kIndex) {
    edit["type"] = "number";
    edit["integer"] = kind != kFloat;
    if (auto mn = limitOf(t->minValues)) edit["min"] = *mn;
    else if (kind == kUnsigned) edit["min"] = 0;
    if (auto mx = limitOf(t->maxValues)) edit["max"] = *mx;
    if (t->editFormat) {
      edit["format"] = *t->editFormat;
      if (!hidden) edit["edit"] = formatValue(value, *t->editFormat);
    }
  } else {
    edit["type"] = "text";
    if (t && t->size) edit["maxLength"] = *t->size;
  }
  j["edit"] = edit;
  for (auto& [n, pv] : pending_)
    if (n == name) j["pending"] = Json{{"value", redactor_.value(name, pv)}, {"shown", shown(pv)}};
  return j;
}

Json Explorer::methodEntry(const std::string& name, const std::string& lang) {
  auto m = session_.host().findAs<host::memory::MemMethodItem>(name, host::kMethod);
  Json j{{"kind", "method"}, {"name", name}, {"valid", valid(name)}};
  j["label"] = m && m->label ? textIn(*m->label, lang) : name;
  if (m && m->help) j["help"] = textIn(*m->help, lang);
  return j;
}

Json Explorer::menuView(const std::string& name, const std::string& lang) {
  auto m = session_.host().findAs<host::memory::MemMenuItem>(name, host::kMenu);
  Json j{{"name", name}};
  j["label"] = m && m->label && !m->label->empty() ? textIn(*m->label, lang) : name;
  Json entries = Json::array();
  if (m && m->entries)
    for (auto& e : static_cast<host::memory::MemMenuEntryList*>(m->entries.get())->entries) {
      auto* me = static_cast<host::memory::MemMenuEntry*>(e.get());
      if (!me->item) continue;  // an entry whose reference came to nothing
      auto* ref = static_cast<host::memory::MemItemRef*>(me->item.get());
      Json x;
      switch (ref->kind) {
        case host::kVariable:
          if (!valid(ref->name)) continue;
          x = variableView(ref->name, lang, me->readOnly);
          x["displayValue"] = me->displayValue;
          break;
        case host::kMethod:
          if (!valid(ref->name)) continue;
          x = methodEntry(ref->name, lang);
          break;
        case host::kMenu: {
          auto sub = session_.host().findAs<host::memory::MemMenuItem>(ref->name, host::kMenu);
          x = Json{{"kind", "menu"}, {"name", ref->name},
                   {"label", sub && sub->label && !sub->label->empty() ? textIn(*sub->label, lang) : ref->name}};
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

Json Explorer::treeJson(const std::string& name, const std::string& lang, int depth, std::vector<std::string>& path) {
  auto m = session_.host().findAs<host::memory::MemMenuItem>(name, host::kMenu);
  Json j{{"name", name},
         {"label", m && m->label && !m->label->empty() ? textIn(*m->label, lang) : name},
         {"children", Json::array()}};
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
  Json j{{"id", run.id}, {"version", run.version}, {"method", run.method}, {"owner", run.owner}, {"active", run.active}};
  j["step"] = run.step ? run.step->json : Json(nullptr);
  j["messages"] = run.messages;
  if (!run.active) {
    j["outcome"] = run.outcome;
    j["final"] = run.finalValues;
  }
  return j;
}

void Explorer::publishRun(Run& run) {
  ++run.version;
  publish("run", runJson(run));
}

std::string Explorer::snapshot() {
  std::lock_guard lk(mu_);
  Json pending = Json::array();
  for (auto& [n, v] : pending_) pending.push_back(n);
  return dumpJson(Json{{"session", sessionJson()}, {"pending", pending}, {"run", run_ ? runJson(*run_) : Json(nullptr)}});
}

// ---- recomputation ----

std::map<std::string, std::string> Explorer::neutralViews() {
  // What the page can show of each item, in one language: a change in any
  // attribute of an item shows up as a change of its view.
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

// ---- editing ----

std::optional<Explorer::Refusal> Explorer::checkEdit(const std::string& name, const Json& value, host::Value& out) {
  auto v = session_.host().findAs<MemVariableItem>(name, host::kVariable);
  if (!v) return Refusal{"unknown variable '" + name + "'"};
  if (!valid(name)) return Refusal{"'" + name + "' is not valid in the current configuration"};
  if (!v->handlingWrite.value_or(false)) return Refusal{"'" + name + "' is read-only"};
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

Response Explorer::edit(const Json& body) {
  if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || !body.contains("value"))
    return errorResponse(400, "expected {\"name\": VARIABLE, \"value\": VALUE}");
  const std::string name = body["name"].get<std::string>();
  if (!plausibleName(name) || !variables::find(name)) return errorResponse(404, "unknown variable '" + name + "'");
  host::Value v;
  if (auto refusal = checkEdit(name, body["value"], v)) {
    Json j{{"error", refusal->message}, {"name", name}};
    if (!refusal->limit.is_null()) j["limit"] = refusal->limit;
    return jsonResponse(j, 422);
  }
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](auto& p) { return p.first == name; });
  if (it != pending_.end()) it->second = v;
  else pending_.emplace_back(name, v);
  Json names = Json::array();
  for (auto& [n, pv] : pending_) names.push_back(n);
  publish("pending", Json{{"pending", names}});
  return jsonResponse(Json{{"pending", names}});
}

Response Explorer::revert(const Json& body) {
  if (body.is_object() && body.contains("name")) {
    if (!body["name"].is_string()) return errorResponse(400, "expected {\"name\": VARIABLE} or {}");
    const std::string name = body["name"].get<std::string>();
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](auto& p) { return p.first == name; });
    if (it == pending_.end()) return errorResponse(404, "no edit of '" + name + "' is pending");
    pending_.erase(it);
  } else if (body.is_object()) {
    pending_.clear();
  } else {
    return errorResponse(400, "expected {\"name\": VARIABLE} or {}");
  }
  Json names = Json::array();
  for (auto& [n, pv] : pending_) names.push_back(n);
  publish("pending", Json{{"pending", names}});
  return jsonResponse(Json{{"pending", names}});
}

void Explorer::runActions(const std::vector<std::string>& names) {
  host::memory::ScriptedUser nobody({});
  if (!online_->connected()) return;
  host::memory::MethodRuns runs(session_.host(), session_.server(), online_->line(), nobody, analyser_.accessCode());
  runs.deviceLink().setAddress(online_->address());
  for (auto& m : names) {
    try {
      runs.run(m);
    } catch (const std::exception&) {
      // The action's failure leaves the applied value in the host.
    }
  }
}

Response Explorer::apply() {
  if (run_ && run_->active) return errorResponse(409, "a method is running; apply when it has ended");
  if (pending_.empty()) return jsonResponse(Json{{"applied", Json::array()}, {"refused", Json::array()}});
  Json applied = Json::array(), refused = Json::array();
  auto edits = std::move(pending_);
  pending_.clear();
  std::vector<std::string> written;
  for (auto& [name, value] : edits) {
    // The limits may have moved since the edit was made (another edit of
    // the same batch): check again.
    host::Value checked;
    if (auto refusal = checkEdit(name, pageValue(value), checked)) {
      Json j{{"name", name}, {"error", refusal->message}};
      if (!refusal->limit.is_null()) j["limit"] = refusal->limit;
      refused.push_back(j);
      pending_.emplace_back(name, value);
      continue;
    }
    session_.host().setValue(name, checked);
    written.push_back(name);
  }
  session_.computeAll();
  for (auto& name : written) {
    auto v = session_.host().findAs<MemVariableItem>(name, host::kVariable);
    std::vector<std::string> actions;
    auto names = [&](const host::Ptr<host::ItemRefList>& l) {
      if (!l) return;
      for (auto& r : static_cast<host::memory::MemItemRefList*>(l.get())->refs)
        actions.push_back(static_cast<host::memory::MemItemRef*>(r.get())->name);
    };
    names(v->postEditActions);
    Json entry{{"name", name}};
    if (actions.empty()) {
      // No post-edit method writes it: the host writes it with the command
      // the description gives.
      const auto r = writer_->write(name);
      if (!r.ok) entry["device"] = r.message;
    } else {
      entry["actions"] = actions;
    }
    names(v->refreshActions);
    runActions(actions);
    applied.push_back(entry);
  }
  recompute();
  Json names = Json::array();
  for (auto& [n, pv] : pending_) names.push_back(n);
  publish("pending", Json{{"pending", names}});
  publish("session", sessionJson());
  return jsonResponse(Json{{"applied", applied}, {"refused", refused}});
}

// ---- method runs ----

Response Explorer::startRun(const std::string& method, const Request& r) {
  if (!plausibleName(method) || !methods::find(method)) return errorResponse(404, "unknown method '" + method + "'");
  if (!valid(method)) return errorResponse(409, "'" + method + "' is not available in the current configuration");
  if (stopping_) return errorResponse(503, "the explorer is stopping");
  if (!online_->connected()) return errorResponse(409, "the device is not identified: " + linkState_);
  if (run_ && run_->active) return errorResponse(409, "another method is running");
  if (runThread_.joinable()) runThread_.join();  // the previous run has ended
  auto run = std::make_shared<Run>();
  run->id = nextRun_++;
  run->method = method;
  run->owner = r.header("x-client");
  run_ = run;
  publishRun(*run);
  runThread_ = std::thread([this, run] { runThread(run); });
  return jsonResponse(runJson(*run), 202);
}

void Explorer::runThread(std::shared_ptr<Run> run) {
  std::unique_lock lk(mu_);
  WebUser user(*this, run, lk);
  std::string outcome = "ended";
  {
    host::memory::MethodRuns runs(session_.host(), session_.server(), online_->line(), user, analyser_.accessCode());
    runs.deviceLink().setAddress(online_->address());
    runs.setTranscript([&](const Json& record) {
      user.note(record);
      if (run->transcript.size() < kMaxTranscript) run->transcript.push_back(dumpJson(record));
    });
    try {
      runs.run(run->method);
    } catch (const std::exception& e) {
      outcome = std::string("failed: ") + e.what();
    }
  }
  const Json final = host::memory::heldValues(session_.host(), redactor_);
  run->transcript.push_back(dumpJson(Json{{"event", "final"}, {"values", final}}));
  run->finalValues = final;
  run->outcome = outcome;
  run->active = false;
  run->step.reset();
  publishRun(*run);
  recompute();
  publish("session", sessionJson());
}

Response Explorer::reply(std::uint64_t id, const Json& body, const Request& r) {
  if (!run_ || run_->id != id) return errorResponse(404, "no such run");
  if (!run_->active) return errorResponse(409, "the run has ended");
  if (run_->owner != r.header("x-client")) return errorResponse(403, "the run belongs to another window");
  if (!body.is_object() || !body.contains("step") || !body["step"].is_number_unsigned() || !body.contains("answer"))
    return errorResponse(400, "expected {\"step\": ID, \"answer\": ANSWER}");
  if (!run_->step || run_->step->id != body["step"].get<std::uint64_t>() || run_->answer)
    return errorResponse(409, "that step is no longer current");
  const Step& s = *run_->step;
  const Json& a = body["answer"];
  Answer answer;
  if (a == "cancel") {
    answer = {Answer::Kind::Cancel, 0};
  } else if (a == "ok" && (s.kind == "acknowledge" || s.kind == "delay")) {
    answer = {Answer::Kind::Ok, 0};
  } else if (s.kind == "select" && a.is_object() && a.contains("choice") && a["choice"].is_number_integer()) {
    const auto c = a["choice"].get<std::int64_t>();
    if (c < 0 || static_cast<std::size_t>(c) >= s.options)
      return errorResponse(422, "choose one of the " + std::to_string(s.options) + " entries");
    answer = {Answer::Kind::Choice, static_cast<double>(c)};
  } else if (s.kind == "enter" && a.is_object() && a.contains("value") && a["value"].is_number()) {
    const double d = a["value"].get<double>();
    if (!std::isfinite(d)) return errorResponse(422, "not a finite number");
    if (s.integer && d != std::trunc(d)) return errorResponse(422, "a whole number is needed");
    if (s.min && d < *s.min)
      return jsonResponse(Json{{"error", "below the minimum " + number(*s.min)}, {"limit", {{"min", *s.min}}}}, 422);
    if (s.max && d > *s.max)
      return jsonResponse(Json{{"error", "above the maximum " + number(*s.max)}, {"limit", {{"max", *s.max}}}}, 422);
    answer = {Answer::Kind::Value, d};
  } else {
    return errorResponse(400, "that answer does not fit a " + s.kind + " step");
  }
  run_->answer = answer;
  cv_.notify_all();
  return jsonResponse(Json{{"accepted", true}});
}

Response Explorer::abortRun(std::uint64_t id, const Request& r) {
  if (!run_ || run_->id != id) return errorResponse(404, "no such run");
  if (!run_->active) return errorResponse(409, "the run has ended");
  if (run_->owner != r.header("x-client")) return errorResponse(403, "the run belongs to another window");
  if (run_->step && !run_->answer) {
    run_->answer = Answer{Answer::Kind::Cancel, 0};
    cv_.notify_all();
  }
  return jsonResponse(Json{{"accepted", true}});
}

// ---- routing ----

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

Response Explorer::apiGet(const std::vector<std::string>& p, const Request& r) {
  const std::string lang = langOf(r);
  std::lock_guard lk(mu_);
  if (p.size() == 2 && p[1] == "session") return jsonResponse(sessionJson());
  if (p.size() == 2 && p[1] == "process") {
    // The process variables and the loop current as the device last gave
    // them, with the device's health.
    Json vars = Json::array();
    for (const auto& n : dynamic_)
      if (valid(n)) vars.push_back(variableView(n, lang, true));
    return jsonResponse(Json{{"health", healthJson()}, {"variables", vars}});
  }
  if (p.size() == 2 && p[1] == "tree") {
    std::vector<std::string> path;
    // The menus the module offers as standard entries (simulation, upload,
    // printing, communication) come after the two trees.
    Json more = Json::array();
    std::vector<std::string> seen{"root_menu", "offline_root_menu"};
    for (int id = -1; id <= kHighestStdMenu; ++id) {
      const auto entry = session_.serverKernel().StdMenuEntry(id);
      if (!entry || !menus::find(*entry) || std::find(seen.begin(), seen.end(), *entry) != seen.end()) continue;
      seen.push_back(*entry);
      more.push_back(treeJson(*entry, lang, kMaxTreeDepth - 1, path));  // one level: they lead into the trees above
    }
    return jsonResponse(Json{{"online", treeJson("root_menu", lang, 0, path)},
                             {"offline", treeJson("offline_root_menu", lang, 0, path)},
                             {"more", more}});
  }
  if (p.size() == 2 && p[1] == "methods") {
    // Every method the host may start, also those no menu names (loop test).
    Json entries = Json::array();
    for (std::size_t i = 0; i < methods::kCount; ++i) {
      const std::string n(methods::name(i));
      if (valid(n)) entries.push_back(methodEntry(n, lang));
    }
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
  if (p.size() == 3 && p[1] == "runs" && p[2] == "current") return jsonResponse(run_ ? runJson(*run_) : Json(nullptr));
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
  if (r.body.size() > kMaxBody) return errorResponse(413, "request body too large");
  const Json body = r.body.empty() ? Json::object() : Json::parse(r.body, nullptr, false);
  if (body.is_discarded()) return errorResponse(400, "malformed JSON body");
  std::lock_guard lk(mu_);
  if (p.size() == 2 && p[1] == "edits") return edit(body);
  if (p.size() == 2 && p[1] == "apply") return apply();
  if (p.size() == 2 && p[1] == "revert") return revert(body);
  if (p.size() == 2 && p[1] == "refresh") {
    refreshLocked();
    return jsonResponse(sessionJson());
  }
  if (p.size() == 4 && p[1] == "methods" && p[3] == "runs") return startRun(p[2], r);
  if (p.size() == 4 && p[1] == "runs") {
    const auto id = parseId(p[2]);
    if (!id) return errorResponse(404, "no such run");
    if (p[3] == "reply") return reply(*id, body, r);
    if (p[3] == "abort") return abortRun(*id, r);
  }
  return errorResponse(404, "no such resource");
}

Response Explorer::route(const Request& r) {
  if (r.path.rfind("/api/", 0) != 0) {
    if (r.method != "GET" && r.method != "HEAD") return errorResponse(405, "method not allowed");
    return file(r.path);
  }
  const auto parts = splitPath(r.path);
  Response out;
  if (r.method == "GET" || r.method == "HEAD") out = apiGet(parts, r);
  else if (r.method == "POST") out = apiPost(parts, r);
  else out = errorResponse(405, "method not allowed");
  out.headers.emplace_back("Cache-Control", "no-store");
  return out;
}

Response Explorer::handle(const Request& r) {
  try {
    return route(r);
  } catch (const std::exception& e) {
    return errorResponse(500, std::string("internal error: ") + e.what());
  }
}

}  // namespace qxr::web
