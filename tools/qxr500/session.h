// One server loaded into the in-memory host: the two module objects, the
// eight Init operations, the values of the host, and the full evaluation pass
// that `qxr500 dump` prints.
#pragma once

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/data_model.h"
#include "frame/kernel_information.h"
#include "host/memory/memory_host.h"
#include "qxr500/server.h"

namespace qxr::tool {

using Json = nlohmann::ordered_json;

// A usage error of the tool: exit status 2 with this one-line message.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The platform services of the core linked into the tool: the module file is
// the shared library or executable that holds the server's code; there are
// no picture objects.
class LinuxPlatform final : public frame::Platform {
 public:
  std::string ModuleFileName() override;
  host::Ptr<host::Object> LoadPicture(std::int32_t) override { return nullptr; }
};

class Session {
 public:
  enum class Via { Core, Com };
  // The tool drives the core linked in on Linux and the module through COM
  // on Windows.
#ifdef _WIN32
  static constexpr Via kDefaultVia = Via::Com;
#else
  static constexpr Via kDefaultVia = Via::Core;
#endif
  explicit Session(Via via = kDefaultVia);

  memory::MemoryHost& host() { return host_; }
  // The core linked into the tool, called directly.
  frame::DDDataModel& model() { return model_; }
  frame::KernelInformation& kernel() { return kernel_; }
  // The module's DDDataModel and KernelInformation as the tool drives them:
  // the core above, or the module's COM classes.
  ServerModel& server() { return server_->model(); }
  ServerKernel& serverKernel() { return server_->kernel(); }

  // The eight Init operations, in interface order.
  void init();

  // Values of a values file (a JSON object of variable name -> value).
  void setValues(const Json& values);
  static host::Value valueOf(const Json& j);
  // The host's values become those of `values`: every other variable Empty.
  void replaceValues(const Json& values);

  // Computes every registered item once, families in the order arrays,
  // collections, variables, commands, menus, methods, refresh relations,
  // unit relations; each family in registration order.
  void computeAll();
  void computeArraysAndCollections();
  // A recomputation after a value change: every item again, on the same
  // objects, in the same order; the diagnostics are those of this pass.
  void recomputeAll();

  // The dump document: kernel, items (all, or the named ones), diagnostics.
  Json dump(const std::vector<std::string>& names);
  Json kernelJson();
  Json itemJson(const std::string& name, std::int32_t kind);

  // Validity results of the last full pass.
  std::map<std::string, bool> validityResults;

 private:
  memory::MemoryHost host_;
  LinuxPlatform platform_;
  frame::DDDataModel model_;
  frame::KernelInformation kernel_;
  std::unique_ptr<Server> server_;
};

// Reads and parses a JSON file; malformed input is a UsageError naming file
// and position.
Json readJsonFile(const std::string& path);

// Every registered item name with its kind, in registration order.
std::vector<std::pair<std::string, std::int32_t>> registeredItems();
bool isVariable(const std::string& name);

}  // namespace qxr::tool
