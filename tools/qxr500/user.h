// The users of `qxr500 run`: the person at the terminal, and the notes of a
// scripted run (the answers file itself is read in input.h).
#pragma once

#include <cstddef>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "memory_host/builtins.h"

namespace qxr::tool {

using host::memory::Answer;
using host::memory::Json;

// Writes a note to `out` for each scripted answer that does not fit its prompt.
host::memory::ScriptedUser::MisfitNote misfitNotes(std::ostream& out);

// The person at the terminal as the user of a method run: prompts and
// messages go to `out`, answers come from `in` line by line. "c" (or
// "cancel", or the end of the input) cancels a prompt. An entry that is not
// what the prompt asks for is answered with the reason and asked again.
class TerminalUser final : public host::memory::User {
 public:
  // With `inFd` given, a "c" line typed during a delay cancels it.
  TerminalUser(std::istream& in, std::ostream& out, int inFd = -1) : in_(in), out_(out), inFd_(inFd) {}

  Answer acknowledge(const std::string& text) override;
  Answer delay(std::int32_t seconds, const std::string& text) override;
  Answer select(const std::string& text, const std::vector<std::string>& options) override;
  Answer enter(const std::string& text, const std::string& current, bool integer) override;
  void show(const std::string& text) override;

  // Why `entry` is not an answer to a prompt for a number (`integer`: a
  // whole number) or to a list of `options` choices; nullopt when it is one.
  static std::optional<std::string> numberProblem(const std::string& entry, bool integer, double& value);
  static std::optional<std::string> choiceProblem(const std::string& entry, std::size_t options, std::size_t& choice);

 private:
  std::optional<std::string> line();      // typed ahead, or read now
  std::optional<std::string> readLine();  // read now
  std::istream& in_;
  std::deque<std::string> typedAhead_;  // lines typed during a delay, for the prompts after it
  std::ostream& out_;
  int inFd_;
};

}  // namespace qxr::tool
