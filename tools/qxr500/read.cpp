// qxr500 read: variables read from the device through the online session:
// the device identified first, one exchange for each distinct request, each
// value judged by the server's validity with the values the device gave.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "memory_host/builtins.h"
#include "memory_host/session.h"
#include "online/session.h"
#include "qxr500/commands.h"
#include "qxr500/input.h"
#include "qxr500/links.h"
#include "qxr500/online.h"
#include "variables/catalogue.h"

namespace qxr::tool {
namespace {

// A value as JSON; a floating value the device sent as NaN or an infinity is
// the text JSON has for it, never null (which is the Null value).
Json jsonValue(const host::memory::Redactor& redactor, const std::string& name, const host::Value& v) {
  if (v.isDouble()) {
    const double d = std::get<double>(v.storage());
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  }
  return redactor.value(name, v);
}

}  // namespace

int readVariables(const ReadOptions& options, std::ostream& out) {
  accessCodeSetting(std::getenv("QXR500_ACCESS_CODE"));
  for (const auto& n : options.names)
    if (!variables::isVariable(n)) throw UsageError("'" + n + "' is not a variable");
  const online::Polling polling = pollingOption(options.poll);
  device::AnalyserConfig config = options.deviceFile.empty() ? device::AnalyserConfig{} : readDeviceFile(options.deviceFile);
  config.accessCode = accessCodeSetting(std::getenv("QXR500_ACCESS_CODE"));

  // What the link notices (a rejected reply frame, a late sequence number, an
  // ignored message) is shown after the read, or, when the read fails, as the
  // reason on the failure's one line. The link's keep-alive thread may note too.
  std::vector<std::string> notes;
  std::mutex notesMutex;
  auto keep = [&notes, &notesMutex](const std::string& note) {
    std::lock_guard lock(notesMutex);
    if (notes.empty() || notes.back() != note) notes.push_back(note);
  };
  auto reasons = [&notes, &notesMutex] {
    std::lock_guard lock(notesMutex);
    std::string all;
    for (const auto& n : notes) all += (all.empty() ? "" : "; ") + n;
    notes.clear();
    return all.empty() ? all : " (" + all + ")";
  };
  host::memory::Session s;
  device::Analyser analyser(std::move(config));
  // The warning that a secured link went on unencrypted is one of those
  // notes: on the failure's line when the read fails, after it otherwise.
  std::unique_ptr<wire::Link> link;
  try {
    link = openLink(options.link, analyser,
                    {.note = keep,
                     .capture = openCapture(options.captureFile),
                     .security = {options.pskFile, options.allowInsecure},
                     .warning = keep});
  } catch (const wire::LinkError& e) {
    std::cerr << "qxr500: " << e.what() << reasons() << "\n";
    return 1;
  }
  s.init();
  s.computeArraysAndCollections();
  online::Session session(s, *link, stderrLines());
  for (const auto& n : options.names)
    if (!session.query().readRoute(n)) throw UsageError("no command of the description reads '" + n + "'");
  if (isatty(STDERR_FILENO)) session.setProgress(progressLine());

  std::map<std::string, online::Reading> read;
  try {
    session.connect(polling);
    read = session.read(options.names);
    if (auto more = session.moreStatus()) std::cerr << "qxr500: " << *more << "\n";
    endProgress();
  } catch (const online::ConnectError& e) {
    endProgress();
    std::cerr << "qxr500: " << e.what() << reasons() << "\n";
    return 1;
  } catch (const online::DeviceFailure& e) {
    endProgress();
    std::cerr << "qxr500: " << e.what() << reasons() << "\n";
    return 1;
  } catch (const wire::LinkError& e) {
    endProgress();
    std::cerr << "qxr500: " << e.what() << reasons() << "\n";
    return 1;
  }
  {
    std::lock_guard lock(notesMutex);
    for (const auto& n : notes) std::cerr << "qxr500: " << n << "\n";
    notes.clear();
  }

  host::memory::Redactor redactor(analyser.accessCode());
  auto& query = session.query();
  Json doc = Json::object();
  std::vector<std::string> lines;
  int status = 0;
  for (const auto& name : options.names) {
    const online::Reading& r = read[name];
    if (!r.valid) {
      // The device holds no such value in its configuration.
      std::cerr << "qxr500: " << name << ": not valid in the device's configuration ("
                << (r.condition.empty() ? "by its own state" : r.condition) << ")\n";
      status = 1;
      continue;
    }
    const auto unit = query.unit(name);
    if (options.json) {
      doc[name] = Json{{"value", jsonValue(redactor, name, r.value)},
                       {"unit", unit ? Json(*unit) : Json(nullptr)},
                       {"label", query.label(name)},
                       {"deviceStatus", r.deviceStatus}};
    } else {
      std::string line = name + " " + redactor.text(name, r.value, query.formatted(name, r.value));
      if (unit) line += " " + *unit;
      lines.push_back(line);
    }
  }
  if (options.json) out << doc.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  for (const auto& l : lines) out << l << '\n';
  return status;
}

}  // namespace qxr::tool
