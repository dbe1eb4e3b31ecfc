// Method runs: the person answering prompts in the page, the run's thread,
// and the end of a run whose person has gone.
#include "web/explorer.h"

#include "menus/menus.h"
#include "methods/methods.h"
#include "online/run_outcome.h"
#include "variables/variables.h"
#include "web/explorer_support.h"

namespace qxr::web {

using namespace detail;
using host::memory::Answer;
using host::memory::MemVariableItem;
using host::memory::MemVariableType;

// ---- the person answering a run's prompts in the page ----

// The texts come from the method runtime in the language of the page that
// started the run (the same texts `qxr500 run --lang` shows).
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
    s.json["options"] = options;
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
    run_->messages.push_back(text);
    ex_.publishRun(*run_);
  }
  void entering(std::string_view variable) override { variable_ = std::string(variable); }

 private:
  Step step(const std::string& kind, const std::string& text) {
    Step s;
    s.id = ex_.nextStep_++;
    s.kind = kind;
    s.json = Json{{"id", s.id}, {"kind", kind}, {"text", text}};
    return s;
  }

  // Waits for the page's answer with the lock given up. A run whose person
  // has gone, or an explorer that stops, is cancelled at its next prompt:
  // the method then takes its abort path, whose notes and delays go on
  // without waiting and whose questions are cancelled, so that it reaches
  // the device (the loop test releases the output).
  Answer ask(Step s, std::optional<std::chrono::seconds> delay = std::nullopt) {
    const auto gone = [&] { return ex_.stopping_ || !run_->abandoned.empty(); };
    const bool goesOn = s.kind == "acknowledge" || s.kind == "delay";
    const auto leave = [&]() -> Answer {
      if (!run_->leftCancelled) {
        run_->leftCancelled = true;
        return {Answer::Kind::Cancel, 0};
      }
      return goesOn ? Answer{Answer::Kind::Ok, 0} : Answer{Answer::Kind::Cancel, 0};
    };
    if (gone()) return leave();
    run_->answer.reset();
    run_->step = std::move(s);
    ex_.publishRun(*run_);
    const auto done = [&] { return gone() || run_->answer.has_value(); };
    if (delay) ex_.cv_.wait_for(lock_, *delay, done);
    else ex_.cv_.wait(lock_, done);
    Answer a{Answer::Kind::Ok, 0};
    if (run_->answer) a = *run_->answer;
    else if (gone()) a = leave();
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

// ---- method runs ----

std::set<std::string> Explorer::startable() {
  std::set<std::string> out{"loop_test"};
  for (std::size_t i = 0; i < menus::kCount; ++i) {
    auto m = session_.host().findAs<host::memory::MemMenuItem>(std::string(menus::name(i)), host::kMenu);
    if (!m || !m->entries) continue;
    for (auto& e : static_cast<host::memory::MemMenuEntryList*>(m->entries.get())->entries) {
      auto* me = static_cast<host::memory::MemMenuEntry*>(e.get());
      if (!me->item) continue;
      auto* ref = static_cast<host::memory::MemItemRef*>(me->item.get());
      if (ref->kind == host::kMethod) out.insert(ref->name);
    }
  }
  return out;
}

Response Explorer::startRun(const std::string& method, const Request& r) {
  if (!plausibleName(method) || !methods::find(method)) return errorResponse(404, "unknown method '" + method + "'");
  if (!startable().count(method))
    return errorResponse(403, "'" + method + "' is run by the host where the description says, not started by a person");
  if (!valid(method)) return errorResponse(409, "'" + method + "' is not available in the current configuration");
  if (stopping_) return errorResponse(503, "the explorer is stopping");
  if (!online_->connected()) return errorResponse(409, "the device is not identified: " + linkState_);
  if (run_ && run_->active) return errorResponse(409, "another method is running");
  if (holder_ == Holder::Write) return errorResponse(409, "the device is being written; start the method when the write has ended");
  if (runThread_.joinable()) runThread_.join();  // the previous run has ended
  auto run = std::make_shared<Run>();
  run->id = nextRun_++;
  run->method = method;
  run->lang = langOf(r);
  run->label = methodEntry(method, run->lang).value("label", method);
  run->session = r.session;
  run->seen = std::chrono::steady_clock::now();
  run_ = run;
  publishRun(*run);
  runThread_ = std::thread([this, run] { runThread(run); });
  Json j = runJson(*run);
  j["yours"] = true;
  return jsonResponse(j, 202);
}

void Explorer::runThread(std::shared_ptr<Run> run) {
  std::unique_lock lk(mu_);
  // The run holds the device from its start to its end (a reading in
  // progress ends first; a stopping explorer cuts it short). Its body then
  // exchanges with the page lock given up.
  takeDevice(lk, Holder::Run, Json{{"kind", "running"}, {"method", run->method}, {"label", run->label}},
             [] { return false; });
  DeviceHold hold{*this};
  WebUser user(*this, run, lk);
  online::RunOutcome outcome;
  std::string failure;
  {
    host::memory::MethodRuns runs(session_.host(), session_.server(), online_->line(), user, analyser_.accessCode());
    runs.deviceLink().setAddress(online_->address());
    runs.setLanguage(run->lang);
    // Transcripts and prompts reach other pages: the code's variable shows
    // the same whatever it holds.
    runs.hideEveryCodeValue();
    runs.setTranscript([&](const Json& record) {
      outcome(record);
      if (run->transcript.size() < kMaxTranscript) run->transcript.push_back(dumpJson(record));
    });
    try {
      runs.run(run->method);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  // How it ended, truthfully: a failure of the run, a command the device
  // did not answer, the person gone or the explorer stopping, the person's
  // cancel, or done (a body that ends through its abort method on its own,
  // as the loop test's "End" does, is done).
  if (!failure.empty()) {
    run->outcome = "failed";
    run->reason = failure;
  } else if (outcome.noAnswer()) {
    run->outcome = "no answer";
  } else if (!run->abandoned.empty()) {
    run->outcome = "aborted";
    run->reason = run->abandoned;
  } else if (stopping_ && run->leftCancelled) {
    run->outcome = "aborted";
    run->reason = "the explorer stopped";
  } else if (run->cancelled) {
    run->outcome = "cancelled";
  } else {
    run->outcome = "done";
  }
  try {
    Json final = host::memory::heldValues(session_.host(), redactor_);
    // The access code's variable says nothing about what it holds.
    if (final.contains(host::memory::Redactor::kCodeVariable))
      final[std::string(host::memory::Redactor::kCodeVariable)] = std::string(host::memory::Redactor::kRedacted);
    run->transcript.push_back(dumpJson(Json{{"event", "final"}, {"values", final}}));
    run->finalValues = final;
    viewer_ = run->session;
    for (const auto& name : outcome.saved()) {
      if (!variables::find(name)) continue;
      const Json v = variableView(name, run->lang, true);
      run->saved.push_back(Json{{"name", name}, {"label", v.value("label", name)}, {"shown", v.value("shown", "")},
                                {"unit", v.value("unit", "")}});
    }
  } catch (const std::exception& e) {
    run->reason += (run->reason.empty() ? "" : "; ") + std::string("the final values could not be read: ") + e.what();
  }
  run->active = false;
  run->step.reset();
  hold.release();
  publishRun(*run);
  // What the run changed is shown; a failure here is told, never the end of
  // the process.
  try {
    recompute();
    publish("session", sessionJson());
  } catch (const std::exception& e) {
    publish("notice", Json{{"error", std::string("recomputation after the run failed: ") + e.what()}});
  }
}

void Explorer::watchRuns() {
  std::unique_lock lk(mu_);
  const auto limit = std::chrono::duration<double>(abandonAfter_);
  while (!stopping_) {
    cv_.wait_for(lk, std::chrono::milliseconds(250), [this] { return stopping_; });
    if (stopping_ || !run_ || !run_->active || !run_->abandoned.empty()) continue;
    const auto now = std::chrono::steady_clock::now();
    if (events_.connected(run_->session)) run_->seen = now;
    else if (now - run_->seen >= limit) {
      run_->abandoned = "no page of its session was open";
      cv_.notify_all();
    }
  }
}

Response Explorer::reply(std::uint64_t id, const Json& body, const Request& r) {
  if (!run_ || run_->id != id) return errorResponse(404, "no such run");
  if (!run_->active) return errorResponse(409, "the run has ended");
  if (run_->session != r.session) return errorResponse(403, "the run belongs to another browser session");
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
  if (answer.kind == Answer::Kind::Cancel) run_->cancelled = true;
  run_->answer = answer;
  cv_.notify_all();
  return jsonResponse(Json{{"accepted", true}});
}

Response Explorer::abortRun(std::uint64_t id, const Request& r) {
  if (!run_ || run_->id != id) return errorResponse(404, "no such run");
  if (!run_->active) return errorResponse(409, "the run has ended");
  if (run_->session != r.session) return errorResponse(403, "the run belongs to another browser session");
  run_->cancelled = true;
  if (run_->step && !run_->answer) {
    run_->answer = Answer{Answer::Kind::Cancel, 0};
    cv_.notify_all();
  }
  return jsonResponse(Json{{"accepted", true}});
}

}  // namespace qxr::web
