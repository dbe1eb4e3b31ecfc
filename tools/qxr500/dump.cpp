#include <fstream>
#include <memory>

#include "qxr500/commands.h"
#include "qxr500/input.h"
#include "qxr500/session.h"

namespace qxr::tool {

int runDump(const DumpOptions& options, std::ostream& out) {
  Session s;
  const Json values = options.valuesFile.empty() ? Json::object() : readValuesFile(options.valuesFile);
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
  s.setValues(values);
  s.computeAll();
  out << s.dump(options.names).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  return 0;
}

}  // namespace qxr::tool
