// qxr500 diff: two configurations compared, each a file or the device
// (`device`, read through --link). One line per variable that differs, each
// value formatted by its display format and unit in its own configuration.
// The values as the sides show them first (the selected relay's settings
// among them); then a selector's other choices (another relay's settings)
// choice by choice, each line naming the choice.
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "configuration/backup.h"
#include "configuration/file.h"
#include "configuration/selectors.h"
#include "memory_host/memory_host.h"
#include "online/query.h"
#include "online/writer.h"
#include "qxr500/commands.h"
#include "qxr500/connection.h"
#include "qxr500/online.h"
#include "variables/variables.h"

namespace qxr::tool {
namespace {

constexpr std::string_view kDevice = "device";

// One side: its values, and a host holding them for the formatting.
struct Side {
  configuration::Configuration config;
  std::map<std::string, host::Value> values;  // of the configuration the host holds now
  host::memory::Session host;
  Side() {
    host.init();
    host.computeArraysAndCollections();
  }
  void hold() {
    values.clear();
    for (const auto& [n, v] : config.values) {
      values.emplace(n, v);
      host.host().setValue(n, v);
    }
  }
  // Holds one choice of the selector: its group's values, none when the side has not that choice.
  void hold(const configuration::Selector& s, std::int32_t choice) {
    hold();
    configuration::Values group;
    for (const auto& ch : config.everyChoice(s))
      if (ch.value == choice) group = ch.values;
    configuration::hold(host, s, choice, group);
    for (const auto& n : s.group) values.erase(n);
    for (const auto& [n, v] : group) values[n] = v;
  }
  std::string shown(const std::string& name) {
    auto it = values.find(name);
    if (it == values.end()) return "(none)";
    online::Query q(host);
    std::string s = q.formatted(name, it->second);
    if (auto unit = q.unit(name); unit && !unit->empty()) s += " " + *unit;
    return s;
  }
  std::string label(const std::string& name) { return online::Query(host).label(name); }
};

void fromFile(const std::string& path, Side& side) {
  try {
    side.config = configuration::load(path);
  } catch (const configuration::FileError& e) {
    throw UsageError(path + ": " + e.what());
  }
}

// Throws the failure's line as a runtime_error (exit 1).
void fromDevice(const LinkOptions& link, Side& side) {
  Connection device(link);
  auto& session = device.session();
  try {
    device.connect();
    side.config = configuration::take(session);
    endProgress();
  } catch (const online::ConnectError& e) {
    endProgress();
    throw std::runtime_error(e.what() + device.reasons());
  } catch (const online::DeviceFailure& e) {
    endProgress();
    throw std::runtime_error(e.what() + device.reasons());
  }
}

}  // namespace

int diffConfigurations(const DiffOptions& options, std::ostream& out) {
  if (options.a == kDevice && options.b == kDevice) throw UsageError("diff: at most one side can be the device");
  auto a = std::make_unique<Side>();
  auto b = std::make_unique<Side>();
  // The files first: a malformed one is a usage error before any exchange.
  if (options.a != kDevice) fromFile(options.a, *a);
  if (options.b != kDevice) fromFile(options.b, *b);
  try {
    if (options.a == kDevice) fromDevice(options.link, *a);
    if (options.b == kDevice) fromDevice(options.link, *b);
  } catch (const std::runtime_error& e) {
    if (dynamic_cast<const UsageError*>(&e)) throw;
    std::cerr << "qxr500: " << e.what() << "\n";
    return 1;
  }

  // One comparison: the variables of `names` that differ between the values the sides hold now.
  auto compare = [&](const std::set<std::string>& names) {
    std::vector<std::string> differing;
    for (const auto& n : names) {
      auto x = a->values.find(n);
      auto y = b->values.find(n);
      if (x != a->values.end() && y != b->values.end() && online::sameValue(x->second, y->second)) continue;
      if (x == a->values.end() && y == b->values.end()) continue;
      differing.push_back(n);
    }
    // In registration order, as the description lists them.
    std::sort(differing.begin(), differing.end(), [](const std::string& x, const std::string& y) {
      return variables::find(x).value_or(0) < variables::find(y).value_or(0);
    });
    return differing;
  };
  auto value = [](Side& s, const std::string& n) {
    auto it = s.values.find(n);
    return it == s.values.end() ? host::memory::Json(nullptr) : host::memory::toJson(it->second);
  };
  host::memory::Json doc = host::memory::Json::object();
  std::size_t count = 0;

  // The values as the sides show them, the selected relay's included.
  a->hold();
  b->hold();
  std::set<std::string> names;
  for (const auto& [n, v] : a->values) names.insert(n);
  for (const auto& [n, v] : b->values) names.insert(n);
  for (const auto& n : compare(names)) {
    ++count;
    if (options.json) doc[n] = {{"a", value(*a, n)}, {"b", value(*b, n)}};
    else out << n << " (" << a->label(n) << "): " << a->shown(n) << " | " << b->shown(n) << "\n";
  }
  // Each group choice by choice.
  for (const auto& s : configuration::selectors()) {
    std::set<std::int32_t> choices;
    for (Side* side : {a.get(), b.get()})
      for (const auto& ch : side->config.everyChoice(s)) choices.insert(ch.value);
    for (const auto choice : choices) {
      // Both sides' selected choice: compared above.
      if (a->config.selected(s) == choice && b->config.selected(s) == choice) continue;
      a->hold(s, choice);
      b->hold(s, choice);
      const std::set<std::string> group(s.group.begin(), s.group.end());
      const std::string key = std::to_string(choice);
      const std::string shownChoice = online::Query(a->host).formatted(s.variable, host::Value(choice));
      for (const auto& n : compare(group)) {
        ++count;
        if (options.json) doc["selections"][s.variable][key][n] = {{"a", value(*a, n)}, {"b", value(*b, n)}};
        else
          out << n << " [" << shownChoice << "] (" << a->label(n) << "): " << a->shown(n) << " | " << b->shown(n)
              << "\n";
      }
    }
  }
  if (options.json) out << doc.dump(-1, ' ', false, host::memory::Json::error_handler_t::replace) << "\n";
  return count == 0 ? 0 : 1;
}

}  // namespace qxr::tool
