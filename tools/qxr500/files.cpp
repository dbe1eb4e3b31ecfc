// The files the tool reads.
#include <fstream>
#include <sstream>

#include "qxr500/commands.h"

namespace qxr::tool {

Json readJsonFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read file '" + path + "'");
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    return Json::parse(ss.str());
  } catch (const Json::parse_error& e) {
    throw UsageError("malformed JSON in '" + path + "' at byte " + std::to_string(e.byte) + ": " + e.what());
  }
}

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
