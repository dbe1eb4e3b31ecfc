// A method run as `qxr500 run` runs it: through the in-memory host's method
// services against the simulated analyser, by a user who agrees to every
// prompt but one chosen to cancel, with bounds that end a run that would not
// end on its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/analyser.h"
#include "memory_host/builtins.h"
#include "memory_host/session.h"

namespace qxr::methodtest {

using host::memory::Answer;
using host::memory::Json;
using host::memory::Session;

// A run that would not end on its own.
struct Runaway : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The number of prompts, and of transcript records, beyond which a run counts
// as never ending.
inline constexpr std::size_t kRunawayPrompts = 2000;
inline constexpr std::size_t kRunawayRecords = 200000;

// A user who agrees (the first list's second option, the last option of
// every later list, so that loops end; the device's code when a number is
// asked; the shown value when a variable is edited), cancels the prompt
// `cancelAt` (1-based, 0 for none) and, once past `patience` prompts, every
// prompt.
class AgreeingUser final : public host::memory::User {
 public:
  AgreeingUser(std::int32_t accessCode, std::size_t patience, std::size_t cancelAt)
      : accessCode_(accessCode), patience_(patience), cancelAt_(cancelAt) {}

  Answer acknowledge(const std::string&) override { return next({Answer::Kind::Ok, 0}); }
  Answer delay(std::int32_t, const std::string&) override { return next({Answer::Kind::Ok, 0}); }
  Answer select(const std::string&, const std::vector<std::string>& options) override {
    const std::size_t last = options.empty() ? 0 : options.size() - 1;
    return next({Answer::Kind::Choice, static_cast<double>(selects_++ == 0 ? std::min<std::size_t>(1, last) : last)});
  }
  Answer enter(const std::string&, const std::string& current, bool integer) override {
    return next({Answer::Kind::Value, integer ? accessCode_ : std::strtod(current.c_str(), nullptr)});
  }
  void show(const std::string&) override {}

  std::size_t prompts() const { return prompts_; }

 private:
  Answer next(Answer agree) {
    if (++prompts_ > kRunawayPrompts) throw Runaway("more than " + std::to_string(kRunawayPrompts) + " prompts");
    if (prompts_ == cancelAt_ || prompts_ > patience_) return {Answer::Kind::Cancel, 0};
    return agree;
  }
  std::int32_t accessCode_;
  std::size_t patience_, cancelAt_;
  std::size_t prompts_ = 0, selects_ = 0;
};

// A configured analyser's values in the host, so that the conditional steps
// of the bodies run: second input present, one contact with the second
// output selected, S version.
inline void configure(host::memory::MemoryHost& h) {
  h.clearValues();
  for (const char* v : {"manu_pH_enabled", "manu_contact_number", "manu_output_select_output", "manu_s_version_enabled"})
    h.setValue(v, std::int32_t{1});
}

struct Outcome {
  std::optional<std::string> failure;  // what escaped the run
  std::vector<Json> transcript;
  std::size_t prompts = 0;
  std::size_t exchanges = 0;  // requests the device received
};

// Runs `method` in `s` on the configured values against an analyser set up
// by `config`.
inline Outcome runMethod(Session& s, std::string_view method, device::AnalyserConfig config, std::size_t patience,
                         std::size_t cancelAt = 0) {
  configure(s.host());
  device::Analyser analyser(std::move(config));
  AgreeingUser user(analyser.accessCode(), patience, cancelAt);
  host::memory::MethodRuns runs(s.host(), s.server(), analyser, user, analyser.accessCode());
  Outcome out;
  bool runaway = false;
  runs.setTranscript([&](const Json& r) {
    out.transcript.push_back(r);
    if (out.transcript.size() > kRunawayRecords && !runaway) {
      runaway = true;
      throw Runaway("more than " + std::to_string(kRunawayRecords) + " transcript records");
    }
  });
  try {
    runs.run(method);
  } catch (const std::exception& e) {
    out.failure = e.what();
  }
  out.prompts = user.prompts();
  out.exchanges = analyser.exchanges();
  return out;
}

inline bool isSend(const std::string& b) {
  return b == "send" || b == "send_trans" || b == "send_command" || b == "send_command_trans";
}

inline std::set<std::int32_t> commandsSent(const std::vector<Json>& transcript) {
  std::set<std::int32_t> out;
  for (const auto& r : transcript)
    if (r.contains("builtin") && isSend(r["builtin"].get<std::string>())) out.insert(r["args"][0].get<std::int32_t>());
  return out;
}

}  // namespace qxr::methodtest
