/*
 * Reads and writes configuration files as JSON. parse() checks size, nesting depth, format and
 * version, then reads the identity, the taken text, "values", and the optional "selections", which
 * need "values" first to know the selected choice. render() writes the same layout. save() writes
 * to a temporary file beside the target, syncs it, and renames it over the target. load() reads
 * the whole file and parses it. The Configuration lookups scan their vectors linearly, and
 * excluded() names the two variables that a file never holds.
 */
#include "configuration/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "memory_host/memory_host.h"
#include "variables/variables.h"

namespace qxr::configuration {
namespace {

using host::memory::Json;

// The document is four levels deep (selections, selector, choice, value);
// anything deeper is not one.
constexpr int kMaxDepth = 5;
// Far more than the description has variables, far less than memory allows.
constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

// A name as a message shows it: printable, and short.
std::string shown(std::string_view name) {
  // Cuts the name to 64 characters, shows non-printable bytes as '?', and adds "..." when the name
  // was cut.
  constexpr std::size_t kLongest = 64;
  std::string out;
  for (char c : name.substr(0, kLongest)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (name.size() > kLongest) out += "...";
  return out;
}

// `where` prefixes the message; for example, "identity: " with the key "tag" gives `identity:
// "tag" is missing`.
const Json& member(const Json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) throw FileError(where + "\"" + key + "\" is missing");
  return *it;
}

std::int64_t wholeNumber(const Json& object, const char* key, const std::string& where) {
  const Json& j = member(object, key, where);
  // A JSON float such as 3.0 is not an integer here and is refused.
  if (!j.is_number_integer()) throw FileError(where + "\"" + key + "\" is not a whole number");
  return j.get<std::int64_t>();
}

std::string text(const Json& object, const char* key, const std::string& where) {
  const Json& j = member(object, key, where);
  if (!j.is_string()) throw FileError(where + "\"" + key + "\" is not a text");
  return j.get<std::string>();
}

// Reads errno when called, so callers build the message before close(), which could change errno.
std::string systemError(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}

// Linear search returning the first match; readValue refuses duplicates, so there is only one.
const host::Value* findIn(const Values& values, std::string_view variable) {
  for (const auto& [name, value] : values)
    if (name == variable) return &value;
  return nullptr;
}

// A choice as the file names it: a whole number written in decimal.
std::optional<std::int32_t> choiceKey(const std::string& key) {
  // Only up to three decimal digits are accepted, so the range is 0 to 999. There is no sign and
  // no leading zero: "0" passes, while "07" and "1000" are refused.
  constexpr std::size_t kLongest = 3;
  if (key.empty() || key.size() > kLongest) return std::nullopt;
  std::int32_t n = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (key.size() > 1 && key[0] == '0') return std::nullopt;
  return n;
}

// One variable's value of "values" or of a choice.
void readValue(Values& into, const std::string& name, const Json& j, const std::string& where) {
  // The checks run in order: a known variable, not excluded, not already given, and a number or
  // text.
  if (!variables::find(name)) throw FileError(where + " is not a variable of the description");
  if (excluded(name)) throw FileError(where + " is no part of a configuration");
  if (findIn(into, name)) throw FileError(where + " is given twice");
  if (!j.is_number() && !j.is_string()) throw FileError(where + " is neither a number nor a text");
  into.emplace_back(name, host::memory::fromJson(j));
}

// `c` must already hold "values", because each selector's selected choice is read from it.
std::vector<Selection> readSelections(const Json& all, const Configuration& c) {
  if (!all.is_object()) throw FileError("\"selections\" is not an object");
  std::vector<Selection> out;
  for (const auto& [name, choices] : all.items()) {
    const std::string where = "selections: \"" + shown(name) + "\"";
    const Selector* s = findSelector(name);
    if (!s) throw FileError(where + " is not a variable that selects a group of settings");
    if (!choices.is_object()) throw FileError(where + " is not an object");
    const auto selected = c.selected(*s);
    if (!selected) throw FileError(where + ": \"values\" does not say which choice is selected");
    Selection sel{name, {}};
    for (const auto& [key, values] : choices.items()) {
      const std::string at = where + " \"" + shown(key) + "\"";
      const auto choice = choiceKey(key);
      if (!choice) throw FileError(at + " is not a choice (a whole number)");
      // The selected choice's values belong only in "values", so naming that choice here is
      // refused.
      if (*choice == *selected) throw FileError(at + " is the selected choice, whose values are in \"values\"");
      if (!values.is_object()) throw FileError(at + " is not an object");
      Choice one{*choice, {}};
      for (const auto& [variable, j] : values.items()) {
        const std::string place = at + ": \"" + shown(variable) + "\"";
        // Names the description does not know pass this test and are then refused by readValue.
        if (variables::find(variable) && !s->holds(variable))
          throw FileError(place + " is not one of the settings " + name + " selects");
        readValue(one.values, variable, j, place);
      }
      sel.choices.push_back(std::move(one));
    }
    std::sort(sel.choices.begin(), sel.choices.end(), [](const Choice& a, const Choice& b) { return a.value < b.value; });
    for (std::size_t i = 1; i < sel.choices.size(); ++i)
      if (sel.choices[i].value == sel.choices[i - 1].value)
        throw FileError(where + " \"" + std::to_string(sel.choices[i].value) + "\" is given twice");
    out.push_back(std::move(sel));
  }
  // In the selectors' order.
  std::vector<Selection> ordered;
  // Reorders the selections to follow selectors(), whatever order the file gave.
  for (const auto& s : selectors())
    for (auto& sel : out)
      if (sel.selector == s.variable) ordered.push_back(std::move(sel));
  return ordered;
}

}  // namespace

const host::Value* Configuration::find(std::string_view variable) const { return findIn(values, variable); }

const host::Value* Choice::find(std::string_view variable) const { return findIn(values, variable); }

const Selection* Configuration::selection(std::string_view selector) const {
  for (const auto& s : selections)
    if (s.selector == selector) return &s;
  return nullptr;
}

// Yields nullopt unless the value is a whole number; for example, 2.0 gives 2 and 2.5 gives
// nothing.
std::optional<std::int32_t> Configuration::selected(const Selector& s) const {
  const host::Value* v = find(s.variable);
  if (!v) return std::nullopt;
  const auto n = v->numeric();
  if (!n || *n != static_cast<double>(static_cast<std::int32_t>(*n))) return std::nullopt;
  return static_cast<std::int32_t>(*n);
}

// The selected choice is built from the group's entries in "values" and the file's other choices
// are added, all sorted by value. The sort is stable, so on equal values the entry built from
// "values" stays first.
std::vector<Choice> Configuration::everyChoice(const Selector& s) const {
  std::vector<Choice> out;
  if (const auto chosen = selected(s)) {
    Choice mine{*chosen, {}};
    for (const auto& [name, value] : values)
      if (s.holds(name)) mine.values.emplace_back(name, value);
    out.push_back(std::move(mine));
  }
  if (const Selection* other = selection(s.variable))
    for (const auto& c : other->choices) out.push_back(c);
  std::stable_sort(out.begin(), out.end(), [](const Choice& a, const Choice& b) { return a.value < b.value; });
  return out;
}

bool excluded(std::string_view variable) {
  return variable == "manu_alarm_enable_code" || variable == "manu_reset_device";
}

Configuration parse(std::string_view input) {
  // The size is checked before parsing, and the depth callback refuses deeper documents while
  // parsing.
  if (input.size() > kMaxBytes) throw FileError("the file is larger than a configuration can be");
  Json doc;
  try {
    doc = Json::parse(input, [](int depth, Json::parse_event_t, Json&) {
      if (depth > kMaxDepth) throw FileError("the document is nested deeper than a configuration is");
      return true;
    });
  } catch (const Json::exception& e) {
    throw FileError(std::string("not JSON: ") + e.what());
  }
  if (!doc.is_object()) throw FileError("the document is not a JSON object");
  // Format and version are checked before anything else is read, so an unknown layout fails with
  // that message.
  const std::string format = text(doc, "format", "");
  if (format != kFormat) throw FileError("\"format\" is not \"" + std::string(kFormat) + "\"");
  const std::int64_t version = wholeNumber(doc, "version", "");
  if (version != kVersion)
    throw FileError("format version " + std::to_string(version) + " is not known (this tool reads version " +
                    std::to_string(kVersion) + ")");

  Configuration c;
  const Json& id = member(doc, "identity", "");
  if (!id.is_object()) throw FileError("\"identity\" is not an object");
  c.identity.manufacturer = wholeNumber(id, "manufacturer_id", "identity: ");
  c.identity.deviceType = wholeNumber(id, "device_type", "identity: ");
  c.identity.deviceRevision = wholeNumber(id, "transmitter_revision", "identity: ");
  c.identity.deviceId = wholeNumber(id, "device_id", "identity: ");
  c.identity.tag = text(id, "tag", "identity: ");
  c.taken = text(doc, "taken", "");

  const Json& values = member(doc, "values", "");
  if (!values.is_object()) throw FileError("\"values\" is not an object");
  for (const auto& [name, j] : values.items()) readValue(c.values, name, j, "values: \"" + shown(name) + "\"");
  // "selections" is optional and is read after "values", on which it depends.
  if (auto it = doc.find("selections"); it != doc.end()) c.selections = readSelections(*it, c);
  return c;
}

std::string render(const Configuration& c) {
  Json values = Json::object();
  for (const auto& [name, v] : c.values) values[name] = host::memory::toJson(v);
  Json doc = {
      {"format", kFormat},
      {"version", kVersion},
      {"identity",
       {{"manufacturer_id", c.identity.manufacturer},
        {"device_type", c.identity.deviceType},
        {"transmitter_revision", c.identity.deviceRevision},
        {"device_id", c.identity.deviceId},
        {"tag", c.identity.tag}}},
      {"taken", c.taken},
      {"values", values},
  };
  // The "selections" key is written only when there is at least one selection; parse accepts its
  // absence.
  if (!c.selections.empty()) {
    Json all = Json::object();
    for (const auto& sel : c.selections) {
      Json choices = Json::object();
      for (const auto& choice : sel.choices) {
        Json one = Json::object();
        for (const auto& [name, v] : choice.values) one[name] = host::memory::toJson(v);
        choices[std::to_string(choice.value)] = one;
      }
      all[sel.selector] = choices;
    }
    doc["selections"] = all;
  }
  // Two-space indent; invalid UTF-8 is replaced instead of throwing, and the output ends with a
  // newline.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void save(const std::string& path, const Configuration& c) {
  const std::string text = render(c);
  const auto slash = path.rfind('/');
  // For example, "a/b.json" gives "a", "/x" gives "/", and "x" gives ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // mkstemp fills in the XXXXXX in place; the temporary file sits beside the target so the rename
  // stays within one directory.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error(systemError("cannot write beside", path));
  // Removes the temporary file on any early exit; keep is set only once the rename has succeeded.
  struct Cleanup {
    const std::string& temp;
    bool keep = false;
    ~Cleanup() {
      if (!keep) unlink(temp.c_str());
    }
  } cleanup{temp};
  std::size_t done = 0;
  // Retries after EINTR and continues after partial writes; an error or a zero-byte write throws.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const auto message = systemError("cannot write", temp);
      close(fd);
      throw std::runtime_error(message);
    }
    done += static_cast<std::size_t>(n);
  }
  // Syncing before the rename makes the renamed file's contents durable.
  if (fsync(fd) != 0) {
    const auto message = systemError("cannot sync", temp);
    close(fd);
    throw std::runtime_error(message);
  }
  // mkstemp makes the file readable by its owner only; a configuration
  // holds no secret and is read as any other file of the user's.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  if (close(fd) != 0) throw std::runtime_error(systemError("cannot write", temp));
  // rename replaces an existing file at `path` in one step.
  if (rename(temp.c_str(), path.c_str()) != 0) throw std::runtime_error(systemError("cannot replace", path));
  cleanup.keep = true;
  // Syncing the folder makes the rename itself durable; failures here are ignored, because the
  // file is already in place.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

Configuration load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The message gives only the system reason, not the path.
  if (!in) throw FileError("cannot read: " + std::string(std::strerror(errno)));
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

std::string now() {
  // UTC in the form YYYY-MM-DDTHH:MM:SSZ, via gmtime_r.
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

}  // namespace qxr::configuration
