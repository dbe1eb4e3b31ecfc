// The files the tool reads.
#include "qxr500/commands.h"
#include "qxr500/input.h"

namespace qxr::tool {

Json readJsonFile(const std::string& path) { return InputFile::read("file", path).root(); }

TraceFile::TraceFile(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {
  if (!out_) throw UsageError("cannot write trace file '" + path + "'");
}

Json TraceFile::line(const host::memory::TraceRecord& record) {
  Json j{{"object", record.object}, {"op", record.op}, {"args", record.args}};
  if (record.result) j["result"] = *record.result;
  return j;
}

void TraceFile::write(const Json& line) {
  out_ << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
}

}  // namespace qxr::tool
