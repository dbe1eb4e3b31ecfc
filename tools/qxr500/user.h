// The users of `qxr500 run`: the person at the terminal, and the answers
// file of a scripted run.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "host/memory/builtins.h"

namespace qxr::tool {

using host::memory::Answer;
using host::memory::Json;

// The answers of an answers file, a JSON array, in order: "ok",
// {"choice": I}, {"value": N}, "cancel". Throws std::invalid_argument naming
// the element that is not an answer.
std::vector<Answer> parseAnswers(const Json& document);

// Writes a note to `out` for each scripted answer that does not fit its prompt.
host::memory::ScriptedUser::MisfitNote misfitNotes(std::ostream& out);

// The person at the terminal: prompts go to `out`, answers come from `in`
// line by line ("c" cancels; end of input cancels). A delay really waits;
// with `inFd` given, a "c" line typed during it cancels it.
class TerminalUser final : public host::memory::User {
 public:
  TerminalUser(std::istream& in, std::ostream& out, int inFd = -1) : in_(in), out_(out), inFd_(inFd) {}
  Answer acknowledge(const std::string& text) override;
  Answer delay(std::int32_t seconds, const std::string& text) override;
  Answer select(const std::string& text, const std::vector<std::string>& options) override;
  Answer enter(const std::string& text, const std::string& current, bool integer) override;
  void show(const std::string& text) override;

 private:
  std::optional<std::string> line();
  std::istream& in_;
  std::ostream& out_;
  int inFd_;
};

}  // namespace qxr::tool
