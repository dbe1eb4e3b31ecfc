// The files the tool reads.
#include "qxr500/commands.h"
#include "qxr500/input.h"

namespace qxr::tool {

Json readJsonFile(const std::string& path) { return InputFile::read("file", path).root(); }

}  // namespace qxr::tool
