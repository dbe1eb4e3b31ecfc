// qxr500 diff: two configurations compared, each a file or the device
// (`device`, read through --link). One line per variable that differs, each
// value formatted by its display format and unit in its own configuration.
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "configuration/backup.h"
#include "configuration/file.h"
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
  std::map<std::string, host::Value> values;
  host::memory::Session host;
  Side() {
    host.init();
    host.computeArraysAndCollections();
  }
  void hold() {
    for (const auto& [n, v] : values) host.host().setValue(n, v);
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
    for (auto& [n, v] : configuration::load(path).values) side.values.emplace(n, v);
  } catch (const configuration::FileError& e) {
    throw UsageError(path + ": " + e.what());
  }
  side.hold();
}

// Throws the failure's line as a runtime_error (exit 1).
void fromDevice(const LinkOptions& link, Side& side) {
  Connection device(link);
  auto& session = device.session();
  try {
    device.connect();
    for (auto& [n, v] : configuration::take(session).values) side.values.emplace(n, v);
    endProgress();
  } catch (const online::ConnectError& e) {
    endProgress();
    throw std::runtime_error(e.what() + device.reasons());
  } catch (const online::DeviceFailure& e) {
    endProgress();
    throw std::runtime_error(e.what() + device.reasons());
  }
  side.hold();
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

  std::set<std::string> names;
  for (const auto& [n, v] : a->values) names.insert(n);
  for (const auto& [n, v] : b->values) names.insert(n);
  // In registration order, as the description lists them.
  std::vector<std::string> differing;
  for (const auto& n : names) {
    auto x = a->values.find(n);
    auto y = b->values.find(n);
    if (x != a->values.end() && y != b->values.end() && online::sameValue(x->second, y->second)) continue;
    differing.push_back(n);
  }
  std::sort(differing.begin(), differing.end(), [](const std::string& x, const std::string& y) {
    return variables::find(x).value_or(0) < variables::find(y).value_or(0);
  });
  if (options.json) {
    host::memory::Json doc = host::memory::Json::object();
    for (const auto& n : differing) {
      auto value = [&n](Side& s) {
        auto it = s.values.find(n);
        return it == s.values.end() ? host::memory::Json(nullptr) : host::memory::toJson(it->second);
      };
      doc[n] = {{"a", value(*a)}, {"b", value(*b)}};
    }
    out << doc.dump(-1, ' ', false, host::memory::Json::error_handler_t::replace) << "\n";
  } else {
    for (const auto& n : differing)
      out << n << " (" << a->label(n) << "): " << a->shown(n) << " | " << b->shown(n) << "\n";
  }
  return differing.empty() ? 0 : 1;
}

}  // namespace qxr::tool
