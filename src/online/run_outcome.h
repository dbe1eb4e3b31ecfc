// What a person learns at the end of a method run, gathered from its
// transcript records as they come: whether the run went through its abort
// path, whether the device left a command unanswered, and which variables a
// save_values kept.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/builtins.h"

namespace qxr::online {

class RunOutcome {
 public:
  using Json = nlohmann::ordered_json;

  void operator()(const Json& r) {
    if (r.contains("builtin")) {
      const std::string b = r["builtin"].get<std::string>();
      if (b == "AbortRequested" && r["result"] == true) aborted_ = requested_ = true;
      // A command the device did not answer.
      if (r.contains("result") && r["result"] == host::kBiNoDevice &&
          (b.find("send") != std::string::npos || b.find("command") != std::string::npos))
        noAnswer_ = true;
      if (runs_.empty()) return;
      if (b == "assign_float" || b == "assign_int" || b == "iassign")
        runs_.back().insert(r["args"][0].get<std::string>());
      else if (b == "get_dev_var_value" && r["result"] == 0)
        runs_.back().insert(r["args"][2].get<std::string>());
      else if (b == "save_values")
        saved_.insert(runs_.back().begin(), runs_.back().end());
    } else if (r.value("event", "") == "begin") {
      if (r["inAbort"] == true) aborted_ = true;
      runs_.emplace_back();
    } else if (r.value("event", "") == "end" && !runs_.empty()) {
      runs_.pop_back();
    }
  }
  // Whether the run went through its abort path (the body's own way to end
  // included, as the loop test's).
  bool aborted() const { return aborted_; }
  // Whether a device's answer (or its silence) asked the run to abort.
  bool abortRequested() const { return requested_; }
  bool noAnswer() const { return noAnswer_; }
  const std::set<std::string>& saved() const { return saved_; }

 private:
  bool aborted_ = false;
  bool requested_ = false;
  bool noAnswer_ = false;
  std::vector<std::set<std::string>> runs_;  // assigned variables of each open run
  std::set<std::string> saved_;
};

}  // namespace qxr::online
