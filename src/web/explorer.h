// The device explorer behind `qxr500 serve`: one in-memory host session with
// the device behind it, the page's API over it (menu views, edits, apply,
// method runs), and the events the page receives. Transport-free: requests
// come in as web::Request after the gate; the HTTP adapter (server.h) and the
// tests call handle() the same way.
//
// Threads: every request, the method run and the refresh share one short
// lock over the session (the page lock). The device has one holder at a
// time (a write, a run, a reading), which exchanges frames with the page
// lock given up (web/releasing_line.h): pages keep reading while the device
// takes its time, and are told what is in progress. A method run has its own
// thread; while its body waits for the person (a prompt, a delay) it gives
// the page lock up as well.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "configuration/file.h"
#include "device/analyser.h"
#include "memory_host/builtins.h"
#include "memory_host/simulated_device.h"
#include "memory_host/session.h"
#include "online/session.h"
#include "online/writer.h"
#include "web/events.h"
#include "web/gate.h"

namespace qxr::web {

using Json = nlohmann::ordered_json;
class Offline;

struct ExplorerOptions {
  device::AnalyserConfig device;  // the simulated analyser
  // The values file: the offline dataset at start (and, without `upload`,
  // the host's values); `valuesOrigin` names it in the page.
  Json values = Json::object();
  std::string valuesOrigin = "values file";
  std::string link = "sim";
  // Opens the link to the device named by `link`; without it the simulated
  // analyser answers in process.
  std::function<std::unique_ptr<wire::Link>(device::Analyser&)> openLink;
  online::Polling polling;  // where the device is looked for
  // Online: on connecting, every variable a reading command carries is read
  // from the device; afterwards the dynamic values every `refreshSeconds`
  // (0: only on demand, POST /api/refresh), and everything again when the
  // device reports that its configuration changed.
  bool upload = false;
  double refreshSeconds = 0;
  // A method run whose browser session has had no page connected (no event
  // stream) for this long ends through its abort path.
  double abandonAfterSeconds = 60;
};

class Explorer {
 public:
  explicit Explorer(ExplorerOptions options);
  ~Explorer();
  Explorer(const Explorer&) = delete;
  Explorer& operator=(const Explorer&) = delete;

  // Answers a request that passed the gate: the API under /api/ and the
  // embedded page files. Never throws; a bad request gets a 4xx.
  Response handle(const Request& r);

  EventHub& events() { return events_; }
  // The full state a page of `session` needs after (re)connecting.
  std::string snapshot(const std::string& session = "");

  // Cancels a method run in progress and waits for it; closes the events.
  void shutdown();


 private:
  struct Step {
    std::uint64_t id = 0;
    std::string kind;  // acknowledge, delay, select, enter
    Json json;         // what the page shows
    std::optional<double> min, max;
    bool integer = false;
    std::size_t options = 0;
  };
  struct Run {
    std::uint64_t id = 0;
    std::uint64_t version = 0;  // grows with every change the page is told of
    std::string method;
    std::string label;
    std::string lang;     // of the page that started it: the run's texts
    std::string session;  // the browser session that started it; only its pages answer
    bool active = true;
    std::optional<Step> step;
    std::optional<host::memory::Answer> answer;
    std::vector<std::string> transcript;  // JSON lines of `qxr500 run --json`
    std::vector<std::string> messages;    // shown texts
    bool cancelled = false;               // the person cancelled a step or aborted the run
    std::string abandoned;                // why the run was ended without its person
    bool leftCancelled = false;           // the prompt after the person went was cancelled
    std::chrono::steady_clock::time_point seen;  // a page of its session was last connected
    std::string outcome;  // done, cancelled, aborted, no answer, failed
    std::string reason;   // what the outcome needs said
    Json saved = Json::array();  // the values save_values kept, as the page shows them
    Json finalValues = Json::object();
  };
  class WebUser;

  Response route(const Request& r);
  Response apiGet(const std::vector<std::string>& parts, const Request& r);
  Response apiPost(const std::vector<std::string>& parts, const Request& r);
  Response file(const std::string& path);
  // The configuration as a file, and the offline dataset (configuration.cpp).
  Response configurationGet(std::unique_lock<std::mutex>& lk, const std::vector<std::string>& parts, const Request& r);
  Response configurationPost(std::unique_lock<std::mutex>& lk, const std::vector<std::string>& parts, const Request& r,
                            const Json& body);
  // Reads the whole device (the device taken as a reading).
  std::optional<configuration::Configuration> deviceConfiguration(std::unique_lock<std::mutex>& lk, std::string& why);
  std::optional<Json> checkRestoreFile(const Json& body, host::memory::Session& fileHost,
                                       configuration::Configuration& c, const std::string& lang);
  // What the offline tree shows and edits; never the device's values.
  std::unique_ptr<Offline> offline_;

  // Views (lock held).
  Json sessionJson();
  Json menuView(const std::string& name, const std::string& lang);
  Json treeJson(const std::string& name, const std::string& lang, int depth, std::vector<std::string>& path);
  Json variableView(const std::string& name, const std::string& lang, bool readOnlyEntry);
  Json methodEntry(const std::string& name, const std::string& lang);
  // A menu's label: its own, or for the module's standard entries without
  // one, what the entry is for; never its name where either exists.
  std::string menuLabel(const std::string& name, const std::string& lang);
  bool printMenu(const std::string& name);
  Json treeAll(const std::string& lang);
  // Every value a print menu names (through its submenus), for the page to print.
  Json printView(const std::string& name, const std::string& lang);
  Json runJson(const Run& run) const;
  // The methods a person starts: those the menus name, and the loop test.
  std::set<std::string> startable();
  void publishRun(Run& run);
  std::string unitOf(const std::string& variable, const std::string& lang);

  // Editing (lock held). A refusal is the message and the limit it broke.
  struct Refusal {
    std::string message;
    Json limit = nullptr;
  };
  std::optional<Refusal> checkEdit(const std::string& name, const Json& value, host::Value& out);
  Response edit(const Json& body, const std::string& session);
  Response apply(std::unique_lock<std::mutex>& lk, const std::string& session, const std::string& lang, const Json& body);
  // Why an apply cannot go now (nothing pending, another page's lease, writes
  // to confirm), or nothing.
  std::optional<Response> applyRefusal(const std::string& session, const std::string& lang, const Json& body);
  Response revert(const Json& body, const std::string& session);

  // Method runs.
  Response startRun(const std::string& method, const Request& r);
  Response reply(std::uint64_t run, const Json& body, const Request& r);
  Response abortRun(std::uint64_t run, const Request& r);
  void runThread(std::shared_ptr<Run> run);
  // Ends a run whose session has had no page for too long.
  void watchRuns();
  double abandonAfter_ = 60;
  std::thread watcher_;

  // Recomputes every item and publishes what changed (lock held).
  void recompute();

  // The device's one holder at a time. A holder exchanges with the page lock
  // given up; `busy_` says what is in progress ({"kind": "writing", "names":
  // [...]}, "running", "reading"), null when the device is free.
  enum class Holder { None, Write, Run, Read };
  Holder holder_ = Holder::None;
  Json busy_ = nullptr;
  // The variables of the write in progress; the one on the line keeps
  // showing the device's value it had before, until the device confirms.
  std::map<std::string, std::optional<host::Value>> writing_;
  // Waits (page lock given up) until the device is free and takes it; false
  // when `giveUp` turns true first.
  bool takeDevice(std::unique_lock<std::mutex>& lk, Holder who, Json busy, const std::function<bool()>& giveUp);
  void releaseDevice();
  void setBusy(Json busy);
  // Gives the device up when it goes (page lock held).
  struct DeviceHold {
    Explorer& ex;
    bool held = true;
    void release() {
      if (std::exchange(held, false)) ex.releaseDevice();
    }
    ~DeviceHold() { release(); }
  };

  // The device's values (lock held): every readable variable, or the dynamic
  // ones; each shown value remembers where it comes from.
  void uploadLocked();
  void refreshLocked();
  void refreshLoop();
  void noteReadings(const std::map<std::string, online::Reading>& readings);
  Json healthJson();
  struct Source {
    std::string kind;  // "device" or "not read"
    std::string at;    // when read, ISO-8601 UTC
    std::string why;   // why not read
  };
  std::map<std::string, Source> sources_;
  std::vector<std::string> dynamic_;  // the process variables and the loop current
  double refreshSeconds_ = 0;
  bool changedAtUpload_ = false;  // the device's "configuration changed" as the last upload saw it
  std::thread refresher_;
  std::map<std::string, std::string> neutralViews();
  void publish(const std::string& event, const Json& j);
  bool valid(const std::string& name);

  std::mutex mu_;
  std::condition_variable cv_;
  host::memory::Session session_;
  device::Analyser analyser_;
  // The line to the device: the simulated analyser in process (every
  // exchange as HART frames) unless the options open another link.
  std::unique_ptr<wire::Link> deviceLine_;
  // The same line, exchanging with the page lock given up.
  std::unique_ptr<wire::Link> pageLine_;
  // The one way to the device: identifies it, then reads and writes it.
  std::unique_ptr<online::Session> online_;
  host::memory::Redactor redactor_;
  // Writes each variable with the command the description gives for it and
  // reads it back; also says which variables a command writes at all.
  std::unique_ptr<online::Writer> writer_;
  // The last write of a variable that did not go through: its row says why.
  std::map<std::string, Json> writeNotes_;
  // Every write tried: time, variable, old and new value, result.
  std::vector<Json> writeLog_;
  Response writeLog();
  Response writeInProgress();
  std::string link_;
  std::string linkState_ = "connected";
  // Pending edits belong to the browser session that made them; one session
  // at a time holds the edit lease (may edit and apply).
  using Edits = std::vector<std::pair<std::string, host::Value>>;
  std::map<std::string, Edits> editsBy_;
  std::string lease_;   // the session holding the edit lease; empty: nobody
  std::string viewer_;  // the session of the request being answered: views show its edits
  Edits& editsOf(const std::string& session) { return editsBy_[session]; }
  Json pendingJson(const std::string& session);
  void publishPending();
  std::map<std::string, std::string> views_;  // language-free item views of the last pass
  std::shared_ptr<Run> run_;
  std::uint64_t nextRun_ = 1;
  std::uint64_t nextStep_ = 1;
  std::thread runThread_;
  bool stopping_ = false;
  EventHub events_;
};

}  // namespace qxr::web
