// The portable core linked into the process: each operation goes straight to
// frame::DDDataModel and frame::KernelInformation.
#include "frame/data_model.h"
#include "frame/kernel_information.h"
#include "host/memory/server.h"

namespace qxr::host::memory {
namespace {

// Implements all three interfaces in one object, so model() and kernel() hand back this same
// object in its ServerModel and ServerKernel roles. No call adds checks, conversions or state of
// its own.
class DirectServer final : public Server, public ServerModel, public ServerKernel {
 public:
  // Stores references only, so the core objects must outlive this wrapper, which neither owns nor
  // copies them.
  DirectServer(frame::DDDataModel& model, frame::KernelInformation& kernel) : model_(model), kernel_(kernel) {}

  ServerModel& model() override { return *this; }
  ServerKernel& kernel() override { return *this; }

  // Each Init passes the host's component model and its two reference lists through unchanged. The
  // order of Init calls is left to the caller.
  void InitVariables(Model m, Refs c, Refs r) override { model_.InitVariables(m, c, r); }
  void InitCommands(Model m, Refs c, Refs r) override { model_.InitCommands(m, c, r); }
  void InitMenus(Model m, Refs c, Refs r) override { model_.InitMenus(m, c, r); }
  void InitEditDisplays(Model m, Refs c, Refs r) override { model_.InitEditDisplays(m, c, r); }
  void InitMethods(Model m, Refs c, Refs r) override { model_.InitMethods(m, c, r); }
  void InitRelations(Model m, Refs c, Refs r) override { model_.InitRelations(m, c, r); }
  void InitArrays(Model m, Refs c, Refs r) override { model_.InitArrays(m, c, r); }
  void InitCollections(Model m, Refs c, Refs r) override { model_.InitCollections(m, c, r); }

  // Each Compute passes the item handle by reference, so if the core replaces obj the caller's
  // handle sees it. The returned handle comes straight from the core.
  Ptr<host::VariableItem> ComputeVarAttrs(Kernel k, Model m, std::string_view n, Ptr<host::VariableItem>& o) override {
    return model_.ComputeVarAttrs(k, m, n, o);
  }
  Ptr<host::VariableItem> ComputeVarType(Kernel k, Model m, std::string_view n, Ptr<host::VariableItem>& o) override {
    return model_.ComputeVarType(k, m, n, o);
  }
  // Validity is the core's answer as a plain bool, with no caching here.
  bool ComputeVarValidity(Kernel k, Model m, std::string_view n, Ptr<host::VariableItem>& o) override {
    return model_.ComputeVarValidity(k, m, n, o);
  }
  Ptr<host::CommandItem> ComputeCmdAttrs(Kernel k, Model m, std::string_view n, Ptr<host::CommandItem>& o) override {
    return model_.ComputeCmdAttrs(k, m, n, o);
  }
  Ptr<host::MenuItem> ComputeMenuAttrs(Kernel k, Model m, std::string_view n, Ptr<host::MenuItem>& o) override {
    return model_.ComputeMenuAttrs(k, m, n, o);
  }
  Ptr<host::Object> ComputeEditDisplayAttrs(Kernel k, Model m, std::string_view n, Ptr<host::Object>& o) override {
    return model_.ComputeEditDisplayAttrs(k, m, n, o);
  }
  Ptr<host::MethodItem> ComputeMethodAttrs(Kernel k, Model m, std::string_view n, Ptr<host::MethodItem>& o) override {
    return model_.ComputeMethodAttrs(k, m, n, o);
  }
  bool ComputeMethodValidity(Kernel k, Model m, std::string_view n, Ptr<host::MethodItem>& o) override {
    return model_.ComputeMethodValidity(k, m, n, o);
  }
  Ptr<host::RefreshRelation> ComputeRefreshSpecifier(Kernel k, Model m, std::string_view n,
                                                     Ptr<host::RefreshRelation>& o) override {
    return model_.ComputeRefreshSpecifier(k, m, n, o);
  }
  Ptr<host::UnitRelation> ComputeUnitSpecifier(Kernel k, Model m, std::string_view n, Ptr<host::UnitRelation>& o) override {
    return model_.ComputeUnitSpecifier(k, m, n, o);
  }
  Ptr<host::Object> ComputeWriteAsOneSpecifier(Kernel k, Model m, std::string_view n, Ptr<host::Object>& o) override {
    return model_.ComputeWriteAsOneSpecifier(k, m, n, o);
  }
  Ptr<host::ArrayItem> ComputeArrayAttrs(Kernel k, Model m, std::string_view n, Ptr<host::ArrayItem>& o) override {
    return model_.ComputeArrayAttrs(k, m, n, o);
  }
  Ptr<host::CollectionItem> ComputeCollectionAttrs(Kernel k, Model m, std::string_view n,
                                                   Ptr<host::CollectionItem>& o) override {
    return model_.ComputeCollectionAttrs(k, m, n, o);
  }
  // inAbort is forwarded by reference, so the core reads and writes the flag the caller holds.
  void ExecuteMethodBody(Kernel k, Model m, std::string_view n, Ptr<host::MethodItem>& o, host::Bool16& inAbort) override {
    model_.ExecuteMethodBody(k, m, n, o, inAbort);
  }
  // Takes no host objects; the collection comes from the core as it is.
  Ptr<host::Collection> GetCompilerAttrs() override { return model_.GetCompilerAttrs(); }

  // The kernel-information getters each return the core's string by value, with nothing added or
  // trimmed.
  std::string DeviceName() override { return kernel_.DeviceName(); }
  std::string DeviceDescription() override { return kernel_.DeviceDescription(); }
  std::string ManufacturerName() override { return kernel_.ManufacturerName(); }
  std::string ServerName() override { return kernel_.ServerName(); }
  std::string GetLocalVersion() override { return kernel_.GetLocalVersion(); }
  std::string ServerPath() override { return kernel_.ServerPath(); }
  std::string ExternalHelpFile() override { return kernel_.ExternalHelpFile(); }
  // The optional passes through unchanged, so a missing entry stays distinct from an empty string.
  std::optional<std::string> StdMenuEntry(std::int32_t id) override { return kernel_.StdMenuEntry(id); }
  std::optional<std::string> ExtMenuEntry(std::int32_t index) override { return kernel_.ExtMenuEntry(index); }
  // Results arrive only through the three out-parameters written by the core; this wrapper does
  // not reset them first.
  void GetExtMenuDescription(std::int32_t index, std::int32_t& app, std::string& name, std::string& description) override {
    kernel_.GetExtMenuDescription(index, app, name, description);
  }

 private:
  // Bound at construction and never reseated; their lifetime rests with whoever created the core
  // objects.
  frame::DDDataModel& model_;
  frame::KernelInformation& kernel_;
};

}  // namespace

// The only way to build a DirectServer, since the class sits in an anonymous namespace. The caller
// owns the wrapper but not model or kernel.
std::unique_ptr<Server> makeDirectServer(frame::DDDataModel& model, frame::KernelInformation& kernel) {
  return std::make_unique<DirectServer>(model, kernel);
}

}  // namespace qxr::host::memory
