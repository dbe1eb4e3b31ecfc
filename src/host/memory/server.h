// The module as the host drives it: the operations of its two classes,
// DDDataModel and KernelInformation, with the host's objects as arguments.
// Implemented by the portable core linked in (direct) and, on Windows, by
// the module's classes created by class identifier through COM, with the
// in-memory host's objects passed as COM objects of the host library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/builtins.h"
#include "host/model.h"

namespace qxr::frame {
class DDDataModel;
class KernelInformation;
}  // namespace qxr::frame

namespace qxr::host::memory {

class MemoryHost;

using host::Ptr;

// IDDDataModel: the same operations and signatures as frame::DDDataModel.
class ServerModel {
 public:
  virtual ~ServerModel() = default;
  using Model = Ptr<host::ComponentModel>;
  using Refs = Ptr<host::ItemRefList>;
  using Kernel = Ptr<host::Kernel>;

  virtual void InitVariables(Model model, Refs commandList, Refs relationList) = 0;
  virtual void InitCommands(Model model, Refs commandList, Refs relationList) = 0;
  virtual void InitMenus(Model model, Refs commandList, Refs relationList) = 0;
  virtual void InitEditDisplays(Model model, Refs commandList, Refs relationList) = 0;
  virtual void InitMethods(Model model, Refs commandList, Refs relationList) = 0;
  virtual void InitRelations(Model model, Refs commandList, Refs relationList) = 0;
  virtual void InitArrays(Model model, Refs commandList, Refs relationList) = 0;
  virtual void InitCollections(Model model, Refs commandList, Refs relationList) = 0;

  virtual Ptr<host::VariableItem> ComputeVarAttrs(Kernel k, Model m, std::string_view name, Ptr<host::VariableItem>& obj) = 0;
  virtual Ptr<host::VariableItem> ComputeVarType(Kernel k, Model m, std::string_view name, Ptr<host::VariableItem>& obj) = 0;
  virtual bool ComputeVarValidity(Kernel k, Model m, std::string_view name, Ptr<host::VariableItem>& obj) = 0;
  virtual Ptr<host::CommandItem> ComputeCmdAttrs(Kernel k, Model m, std::string_view name, Ptr<host::CommandItem>& obj) = 0;
  virtual Ptr<host::MenuItem> ComputeMenuAttrs(Kernel k, Model m, std::string_view name, Ptr<host::MenuItem>& obj) = 0;
  virtual Ptr<host::Object> ComputeEditDisplayAttrs(Kernel k, Model m, std::string_view name, Ptr<host::Object>& obj) = 0;
  virtual Ptr<host::MethodItem> ComputeMethodAttrs(Kernel k, Model m, std::string_view name, Ptr<host::MethodItem>& obj) = 0;
  virtual bool ComputeMethodValidity(Kernel k, Model m, std::string_view name, Ptr<host::MethodItem>& obj) = 0;
  virtual Ptr<host::RefreshRelation> ComputeRefreshSpecifier(Kernel k, Model m, std::string_view name,
                                                             Ptr<host::RefreshRelation>& obj) = 0;
  virtual Ptr<host::UnitRelation> ComputeUnitSpecifier(Kernel k, Model m, std::string_view name,
                                                       Ptr<host::UnitRelation>& obj) = 0;
  virtual Ptr<host::Object> ComputeWriteAsOneSpecifier(Kernel k, Model m, std::string_view name, Ptr<host::Object>& obj) = 0;
  virtual Ptr<host::ArrayItem> ComputeArrayAttrs(Kernel k, Model m, std::string_view name, Ptr<host::ArrayItem>& obj) = 0;
  virtual Ptr<host::CollectionItem> ComputeCollectionAttrs(Kernel k, Model m, std::string_view name,
                                                           Ptr<host::CollectionItem>& obj) = 0;
  virtual void ExecuteMethodBody(Kernel k, Model m, std::string_view name, Ptr<host::MethodItem>& obj,
                                 host::Bool16& inAbort) = 0;
  virtual Ptr<host::Collection> GetCompilerAttrs() = 0;
};

// IKernelInformation: the same operations as frame::KernelInformation.
class ServerKernel {
 public:
  virtual ~ServerKernel() = default;
  virtual std::string DeviceName() = 0;
  virtual std::string DeviceDescription() = 0;
  virtual std::string ManufacturerName() = 0;
  virtual std::string ServerName() = 0;
  virtual std::string GetLocalVersion() = 0;
  virtual std::string ServerPath() = 0;
  virtual std::string ExternalHelpFile() = 0;
  // nullopt: no value assigned (a null string).
  virtual std::optional<std::string> StdMenuEntry(std::int32_t menuId) = 0;
  virtual std::optional<std::string> ExtMenuEntry(std::int32_t index) = 0;
  virtual void GetExtMenuDescription(std::int32_t index, std::int32_t& applicationId, std::string& name,
                                     std::string& description) = 0;
};

// The module's two objects, created for one host.
class Server {
 public:
  virtual ~Server() = default;
  virtual ServerModel& model() = 0;
  virtual ServerKernel& kernel() = 0;
};

// Forwards to the core objects (which outlive it).
std::unique_ptr<Server> makeDirectServer(frame::DDDataModel& model, frame::KernelInformation& kernel);
#ifdef _WIN32
// The module's classes through COM; the COM client library provides it.
std::unique_ptr<Server> makeComServer(MemoryHost& host);
#endif

}  // namespace qxr::host::memory
