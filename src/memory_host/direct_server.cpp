// The portable core linked into the process: each operation goes straight to
// frame::DDDataModel and frame::KernelInformation.
#include "frame/data_model.h"
#include "frame/kernel_information.h"
#include "memory_host/server.h"

namespace qxr::host::memory {
namespace {

// Implements `Server` together with the model and kernel interfaces it hands out, so `model()` and
// `kernel()` both return this same object. It holds only references, so the `DDDataModel` and
// `KernelInformation` passed in must outlive it.
class DirectServer final : public Server, public ServerModel, public ServerKernel {
 public:
  DirectServer(frame::DDDataModel& model, frame::KernelInformation& kernel) : model_(model), kernel_(kernel) {}

  ServerModel& model() override { return *this; }
  ServerKernel& kernel() override { return *this; }

// `requests.def` expands these macros once per request it lists. Each expansion becomes an
// override that passes its arguments unchanged to the `DDDataModel` member of the same name and
// returns that member's result. The parameters a macro's body ignores are there because the `.def`
// file supplies them to every expansion.
#define INIT_REQUEST(Name, Registered) \
  void Name(Model m, Refs c, Refs r) override { model_.Name(m, c, r); }
#define ATTRS_REQUEST(Name, Item, kind, inPass, family, find, build)                      \
  Ptr<host::Item> Name(Kernel k, Model m, std::string_view n, Ptr<host::Item>& o) override { \
    return model_.Name(k, m, n, o);                                                       \
  }
#define VALIDITY_REQUEST(Name, Item, kind, family, find, validity)                  \
  bool Name(Kernel k, Model m, std::string_view n, Ptr<host::Item>& o) override { \
    return model_.Name(k, m, n, o);                                                 \
  }
#define EMPTY_REQUEST(Name)                                                                     \
  Ptr<host::Object> Name(Kernel k, Model m, std::string_view n, Ptr<host::Object>& o) override { \
    return model_.Name(k, m, n, o);                                                             \
  }
// `inAbort` is passed by reference, so whatever the model sets in it reaches the caller.
#define EXECUTE_REQUEST(Name)                                                                                     \
  void Name(Kernel k, Model m, std::string_view n, Ptr<host::MethodItem>& o, host::Bool16& inAbort) override { \
    model_.Name(k, m, n, o, inAbort);                                                                             \
  }
#define COMPILER_REQUEST(Name) \
  Ptr<host::Collection> Name() override { return model_.Name(); }
#include "frame/requests.def"

  // Each kernel query forwards to `KernelInformation` and returns its answer as is.
  std::string DeviceName() override { return kernel_.DeviceName(); }
  std::string DeviceDescription() override { return kernel_.DeviceDescription(); }
  std::string ManufacturerName() override { return kernel_.ManufacturerName(); }
  std::string ServerName() override { return kernel_.ServerName(); }
  std::string GetLocalVersion() override { return kernel_.GetLocalVersion(); }
  std::string ServerPath() override { return kernel_.ServerPath(); }
  std::string ExternalHelpFile() override { return kernel_.ExternalHelpFile(); }
  std::optional<std::string> StdMenuEntry(std::int32_t id) override { return kernel_.StdMenuEntry(id); }
  std::optional<std::string> ExtMenuEntry(std::int32_t index) override { return kernel_.ExtMenuEntry(index); }
  // The results come back only through `app`, `name` and `description`, filled by the kernel.
  void GetExtMenuDescription(std::int32_t index, std::int32_t& app, std::string& name, std::string& description) override {
    kernel_.GetExtMenuDescription(index, app, name, description);
  }

 private:
  frame::DDDataModel& model_;
  frame::KernelInformation& kernel_;
};

}  // namespace

// The returned server owns nothing but the `DirectServer`; the model and kernel stay with the
// caller.
std::unique_ptr<Server> makeDirectServer(frame::DDDataModel& model, frame::KernelInformation& kernel) {
  return std::make_unique<DirectServer>(model, kernel);
}

}  // namespace qxr::host::memory
