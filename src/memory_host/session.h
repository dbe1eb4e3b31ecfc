// One server loaded into the in-memory host: the two module objects, the
// eight Init operations, the values of the host, and the full evaluation pass
// over every registered item.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/data_model.h"
#include "frame/kernel_information.h"
#include "memory_host/memory_host.h"
#include "memory_host/server.h"

namespace qxr::host::memory {

// The platform services of the core linked into the process: the module file
// is the shared library or executable that holds the server's code; there are
// no picture objects.
class LinuxPlatform final : public frame::Platform {
 public:
  std::string ModuleFileName() override;
  host::Ptr<host::Object> LoadPicture(std::int32_t) override { return nullptr; }
};

class Session {
 public:
  enum class Via { Core, Com };
  // The core linked in on Linux and the module through COM on Windows.
#ifdef _WIN32
  static constexpr Via kDefaultVia = Via::Com;
#else
  static constexpr Via kDefaultVia = Via::Core;
#endif
  explicit Session(Via via = kDefaultVia);

  MemoryHost& host() { return host_; }
  // The core linked in, called directly.
  frame::DDDataModel& model() { return model_; }
  frame::KernelInformation& kernel() { return kernel_; }
  // The module's DDDataModel and KernelInformation as the session drives
  // them: the core above, or the module's COM classes.
  ServerModel& server() { return server_->model(); }
  ServerKernel& serverKernel() { return server_->kernel(); }

  // The eight Init operations, in interface order.
  void init();

  // Values of a values document (a JSON object of variable name -> value);
  // anything else, or an unknown name, is std::invalid_argument.
  void setValues(const Json& values);
  static host::Value valueOf(const Json& j);
  // The host's values become those of `values`: every other variable Empty.
  void replaceValues(const Json& values);

  // Computes every registered item once, families in the order arrays,
  // collections, variables, commands, menus, methods, refresh relations,
  // unit relations; each family in registration order. A request that fails
  // (a host failure, a type mismatch) leaves its item as the request left it
  // and is recorded in `errors`; the pass goes on.
  void computeAll();
  void computeArraysAndCollections();
  // A recomputation after a value change: every item again, on the same
  // objects, in the same order; the diagnostics are those of this pass.
  void recomputeAll();
  // The requests of a full pass for one registered item.
  void compute(std::string_view name, std::int32_t kind);

  // Validity results of the last full pass.
  std::map<std::string, bool> validityResults;
  // The failure message of each item whose request failed in the last full
  // pass (the first failure where both of an item's requests failed).
  std::map<std::string, std::string> errors;

 private:
  MemoryHost host_;
  LinuxPlatform platform_;
  frame::DDDataModel model_;
  frame::KernelInformation kernel_;
  std::unique_ptr<Server> server_;
};

using frame::registeredItems;

}  // namespace qxr::host::memory
