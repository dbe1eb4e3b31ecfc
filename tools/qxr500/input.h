// The tool's input files (values, answers, device) read through one reader:
// JSON parsed into a document that remembers where every key and value
// starts, so that every problem, from a malformed byte to a value of the
// wrong form, is a usage error naming the file, line and column. Numbers
// outside the range of a double, values nested too deeply and unreadable
// files end up here too, never as a crash.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "device/analyser.h"
#include "memory_host/builtins.h"
#include "qxr500/commands.h"

namespace qxr::tool {

// 1-based line and column (in bytes) of a place in a file.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

class InputFile {
 public:
  // The deepest nesting a file may have; none of the files needs more than 3.
  static constexpr std::size_t kMaxDepth = 32;

  // `what` names the kind of file in messages ("values file"); `path` is the
  // file as given. Both throw UsageError.
  static InputFile read(std::string what, const std::string& path);
  static InputFile parse(std::string what, std::string path, std::string_view text);

  const Json& root() const { return root_; }

  // Where the value at `pointer` (a JSON pointer, "" for the document) or
  // the key that names it starts; the start of the file when unknown.
  Position position(const std::string& pointer) const;
  Position keyPosition(const std::string& pointer) const;

  // A usage error about the value at `pointer` / the key naming it.
  UsageError error(const std::string& pointer, const std::string& message) const;
  UsageError keyError(const std::string& pointer, const std::string& message) const;

 private:
  friend class InputBuilder;
  UsageError errorAt(std::size_t offset, const std::string& message) const;
  Position at(std::size_t offset) const;

  std::string what_;
  std::string path_;
  std::string text_;
  Json root_;
  std::unordered_map<std::string, std::size_t> values_;  // JSON pointer -> offset of the value
  std::unordered_map<std::string, std::size_t> keys_;    // JSON pointer -> offset of its key
};

// The JSON pointer of a member or an element below `parent`.
std::string pointerTo(const std::string& parent, std::string_view key);
std::string pointerTo(const std::string& parent, std::size_t index);

// A text quoted as a JSON string: one line whatever it holds.
std::string quotedText(std::string_view text);

// A values file: an object of variable name -> integer, floating number,
// string, true/false or null. Returns the object.
Json valuesFrom(const InputFile& file);
Json readValuesFile(const std::string& path);

// A device file (the simulated analyser's configuration).
device::AnalyserConfig deviceFrom(const InputFile& file);
device::AnalyserConfig readDeviceFile(const std::string& path);

// An answers file: "ok", "cancel", {"choice": I}, {"value": N}. A number is
// taken by its value whatever its JSON form: 1.0 is the whole number 1. A
// choice that is not a whole number is refused here; a value whose fraction
// only matters for the prompt it meets is refused when it meets it
// (host::memory::ScriptedUser::refusal).
struct AnswersFile {
  InputFile file;
  std::vector<host::memory::Answer> answers;
  // The usage error for an answer the run refused.
  UsageError refused(const host::memory::ScriptedUser::Refusal& r) const;
};
std::vector<host::memory::Answer> answersFrom(const InputFile& file);
AnswersFile readAnswersFile(const std::string& path);

}  // namespace qxr::tool
