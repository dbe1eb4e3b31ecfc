// The configuration file: what `backup` writes and `restore` and `diff`
// read. One JSON object:
//
//   {"format": "qxr500-configuration", "version": 1,
//    "identity": {"manufacturer_id": N, "device_type": N, "transmitter_revision": N,
//                 "device_id": N, "tag": TEXT},
//    "taken": "2026-12-13T14:05:00Z",
//    "values": {VARIABLE: value, ...},
//    "selections": {SELECTOR: {"CHOICE": {VARIABLE: value, ...}, ...}, ...}}
//
// "values" holds the device's values as it showed them: of each selector's
// (selectors.h) group, those of the choice it had selected. "selections"
// holds the groups of the selector's other choices (a relay's settings by
// its selection), the choice as its whole number; it is absent where the
// device has none, and a file without it is read as before. A value is a
// JSON number or text; a floating value that is not a number is the text
// "NaN", "Infinity" or "-Infinity". The reader checks the form and the
// names; what a value may be is checked against the description by the
// restore (check.h). The file is written whole or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "configuration/selectors.h"
#include "host/value.h"

namespace qxr::configuration {

inline constexpr std::string_view kFormat = "qxr500-configuration";
inline constexpr int kVersion = 1;

// The file is not a configuration this reader knows. The message names the
// place (a key or "JSON at byte N") and never repeats more of the file.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FileIdentity {
  std::int64_t manufacturer = 0;
  std::int64_t deviceType = 0;
  std::int64_t deviceRevision = 0;
  std::int64_t deviceId = 0;
  std::string tag;
  bool operator==(const FileIdentity&) const = default;
};

// One choice of a selector and its group's values there.
struct Choice {
  std::int32_t value = 0;
  Values values;  // of the selector's group, in file order; each name once
  const host::Value* find(std::string_view variable) const;
};

// A selector's choices other than the selected one, ascending.
struct Selection {
  std::string selector;
  std::vector<Choice> choices;
};

struct Configuration {
  FileIdentity identity;
  std::string taken;  // ISO-8601, UTC
  Values values;  // in file order; each name once
  std::vector<Selection> selections;  // in the selectors' order; none for a selector without other choices
  // The value of the variable; nullptr when the file holds none.
  const host::Value* find(std::string_view variable) const;
  const Selection* selection(std::string_view selector) const;
  // The selected choice, if "values" holds the selector.
  std::optional<std::int32_t> selected(const Selector& s) const;
  // Every choice of the selector: the selected one (its group's values from
  // "values") and the others, ascending.
  std::vector<Choice> everyChoice(const Selector& s) const;
};

// Variables that are no part of a configuration: the device access code (a
// secret: it never goes into a file) and the reset request (an action, not a
// setting).
bool excluded(std::string_view variable);

// Throws FileError.
Configuration parse(std::string_view text);
std::string render(const Configuration& c);

// Writes the file whole or not at all: a temporary file in the same folder,
// synced, renamed over `path`, and the folder synced. Throws
// std::runtime_error naming the path and the reason.
void save(const std::string& path, const Configuration& c);
// Reads and parses the file; FileError also for a file that cannot be read.
Configuration load(const std::string& path);

// The current time as the file states it.
std::string now();

}  // namespace qxr::configuration
