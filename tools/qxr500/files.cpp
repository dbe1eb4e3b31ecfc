// The files the tool reads.
#include <fstream>
#include <sstream>

#include "qxr500/commands.h"

namespace qxr::tool {

// Reads the whole file as bytes and parses it in one go, so an unopenable file and malformed JSON
// both end as a UsageError naming the path.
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

}  // namespace qxr::tool
