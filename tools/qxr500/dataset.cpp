/*
 * A root that is not an object, or has no "format" key, is read as plain values; otherwise the
 * file loads as a configuration whose values become a JSON object keyed by name, with load errors
 * rethrown as UsageError.
 */
#include "qxr500/dataset.h"

#include "configuration/file.h"
#include "memory_host/memory_host.h"
#include "qxr500/commands.h"

namespace qxr::tool {

Json readDatasetFile(const std::string& path) {
  const InputFile file = InputFile::read("values file", path);
  if (!file.root().is_object() || !file.root().contains("format")) return valuesFrom(file);
  configuration::Configuration c;
  try {
    c = configuration::load(path);
  } catch (const configuration::FileError& e) {
    throw UsageError(path + ": " + e.what());
  }
  Json values = Json::object();
  for (const auto& [name, value] : c.values) values[name] = host::memory::toJson(value);
  return values;
}

}  // namespace qxr::tool
