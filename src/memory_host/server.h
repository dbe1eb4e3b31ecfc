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

#define INIT_REQUEST(Name, Registered) virtual void Name(Model model, Refs commandList, Refs relationList) = 0;
#define ATTRS_REQUEST(Name, Item, kind, inPass, family, find, build) \
  virtual Ptr<host::Item> Name(Kernel k, Model m, std::string_view name, Ptr<host::Item>& obj) = 0;
#define VALIDITY_REQUEST(Name, Item, kind, family, find, validity) \
  virtual bool Name(Kernel k, Model m, std::string_view name, Ptr<host::Item>& obj) = 0;
#define EMPTY_REQUEST(Name) \
  virtual Ptr<host::Object> Name(Kernel k, Model m, std::string_view name, Ptr<host::Object>& obj) = 0;
#define EXECUTE_REQUEST(Name) \
  virtual void Name(Kernel k, Model m, std::string_view name, Ptr<host::MethodItem>& obj, host::Bool16& inAbort) = 0;
#define COMPILER_REQUEST(Name) virtual Ptr<host::Collection> Name() = 0;
#include "frame/requests.def"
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
