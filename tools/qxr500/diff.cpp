// qxr500 diff: two configurations compared, each a file or the device
// (`device`, read through --link). One line per variable that differs, each
// value formatted by its display format and unit in its own configuration.
#include <iostream>

#include "configuration/backup.h"
#include "configuration/compare.h"
#include "configuration/file.h"
#include "memory_host/memory_host.h"
#include "qxr500/commands.h"
#include "qxr500/connection.h"
#include "qxr500/online.h"

namespace qxr::tool {
namespace {

constexpr std::string_view kDevice = "device";

void fromFile(const std::string& path, configuration::Values& side) {
  try {
    for (auto& [n, v] : configuration::load(path).values) side.emplace(n, v);
  } catch (const configuration::FileError& e) {
    throw UsageError(path + ": " + e.what());
  }
}

// Throws the failure's line as a runtime_error (exit 1).
void fromDevice(const LinkOptions& link, configuration::Values& side) {
  Connection device(link);
  auto& session = device.session();
  try {
    device.connect();
    for (auto& [n, v] : configuration::take(session).values) side.emplace(n, v);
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
  configuration::Values a, b;
  // The files first: a malformed one is a usage error before any exchange.
  if (options.a != kDevice) fromFile(options.a, a);
  if (options.b != kDevice) fromFile(options.b, b);
  try {
    if (options.a == kDevice) fromDevice(options.link, a);
    if (options.b == kDevice) fromDevice(options.link, b);
  } catch (const std::runtime_error& e) {
    if (dynamic_cast<const UsageError*>(&e)) throw;
    std::cerr << "qxr500: " << e.what() << "\n";
    return 1;
  }

  const auto differing = configuration::compare(a, b);
  if (options.json) {
    host::memory::Json doc = host::memory::Json::object();
    auto value = [](const std::optional<host::Value>& v) {
      return v ? host::memory::toJson(*v) : host::memory::Json(nullptr);
    };
    for (const auto& d : differing) doc[d.variable] = {{"a", value(d.a)}, {"b", value(d.b)}};
    out << doc.dump(-1, ' ', false, host::memory::Json::error_handler_t::replace) << "\n";
  } else {
    for (const auto& d : differing) out << d.variable << " (" << d.label << "): " << d.shownA << " | " << d.shownB << "\n";
  }
  return differing.empty() ? 0 : 1;
}

}  // namespace qxr::tool
