// One server loaded into the in-memory host: the two module objects, the
// eight Init operations, the values of the host, and the full evaluation pass
// over every registered item.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/data_model.h"
#include "frame/kernel_information.h"
#include "host/memory/memory_host.h"
#include "host/memory/server.h"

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

  // Computes every registered item once, families in the order arrays,
  // collections, variables, commands, menus, methods, refresh relations,
  // unit relations; each family in registration order.
  void computeAll();
  void computeArraysAndCollections();

  // Validity results of the last full pass.
  std::map<std::string, bool> validityResults;

 private:
  MemoryHost host_;
  LinuxPlatform platform_;
  frame::DDDataModel model_;
  frame::KernelInformation kernel_;
  std::unique_ptr<Server> server_;
};

// Every registered item name with its kind, in registration order.
std::vector<std::pair<std::string, std::int32_t>> registeredItems();

}  // namespace qxr::host::memory
