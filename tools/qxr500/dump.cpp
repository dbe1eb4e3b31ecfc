#include <fstream>
#include <memory>
#include <optional>

#include "qxr500/commands.h"
#include "qxr500/session.h"

namespace qxr::tool {

namespace {

// A values file: an object whose every key names a variable.
Json readValues(const std::string& file) {
  if (file.empty()) return Json::object();
  Json values = readJsonFile(file);
  if (!values.is_object()) throw UsageError("values file '" + file + "': expected a JSON object");
  for (auto it = values.begin(); it != values.end(); ++it)
    if (!isVariable(it.key())) throw UsageError("values file '" + file + "': unknown variable '" + it.key() + "'");
  return values;
}

}  // namespace

int runDump(const DumpOptions& options, std::ostream& out) {
  Session s;
  const Json values = readValues(options.valuesFile);
  const std::optional<Json> before =
      options.beforeFile.empty() ? std::nullopt : std::optional<Json>(readValues(options.beforeFile));
  const auto all = registeredItems();
  for (const auto& n : options.names) {
    bool known = false;
    for (const auto& [name, kind] : all) known = known || name == n;
    if (!known) throw UsageError("unknown item '" + n + "'");
  }

  std::unique_ptr<std::ofstream> trace;
  if (!options.traceFile.empty()) {
    trace = std::make_unique<std::ofstream>(options.traceFile, std::ios::binary | std::ios::trunc);
    if (!*trace) throw UsageError("cannot write trace file '" + options.traceFile + "'");
    s.host().setTraceSink([&](const memory::TraceRecord& r) {
      Json j{{"object", r.object}, {"op", r.op}, {"args", r.args}};
      if (r.result) j["result"] = *r.result;
      *trace << j.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    });
  }
  s.init();
  if (before) {
    // The earlier state, then the change: the document shows the second
    // computation, as a host shows an item after a value change.
    s.setValues(*before);
    s.computeAll();
    s.replaceValues(values);
    s.recomputeAll();
  } else {
    s.setValues(values);
    s.computeAll();
  }
  out << s.dump(options.names).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  return 0;
}

}  // namespace qxr::tool
