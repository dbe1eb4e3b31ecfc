// The server of the in-memory host on Windows: the module's two classes created by class
// identifier through COM (the module registered by regsvr32), driven with the
// in-memory host's objects as COM objects of the host library. A failing call
// raises host::HostError with the module's HRESULT, as the core would.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <optional>
#include <string>
#include <utility>

#include "DDCKRV_H07730204.h"
#include "com/client/host_objects.h"
#include "com/common/convert.h"
#include "memory_host/memory_host.h"
#include "memory_host/server.h"

namespace qxr::com {
namespace {

using host::Ptr;
using host::memory::Server;
using host::memory::ServerKernel;
using host::memory::ServerModel;

// Puts this thread in a single-threaded apartment for the rest of the
// process: host objects may hold objects of the module (a run's locals)
// after the server is gone, so COM is not left (nor the module unloaded)
// before the process ends.
class Apartment {
 public:
  Apartment() { check(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
};

// The tool writes the same bytes as on Linux: standard output and error in
// binary mode, no CR before each LF.
__attribute__((constructor)) void binaryStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// The COM object of the host object last passed in one parameter: a host
// passes the same kernel and component model with every request, and one
// COM object each does for all of them.
template <class H>
class LastObject {
 public:
  ComOf_t<H>* of(const Ptr<H>& object) {
    if (object.get() != host_.get() || !com_) {
      com_ = toCom(object);
      host_ = object;
    }
    return com_.get();
  }

 private:
  Ptr<H> host_;
  ComPtr<ComOf_t<H>> com_;
};

template <class I>
ComPtr<I> createServerObject(REFCLSID clsid) {
  ComPtr<I> object;
  check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(object.out())));
  return object;
}

class ComServer final : public Server, public ServerModel, public ServerKernel {
 public:
  explicit ComServer(host::memory::MemoryHost& host)
      : classes_(host),
        model_(createServerObject<IDDDataModel>(CLSID_DDDataModel)),
        kernel_(createServerObject<IKernelInformation>(CLSID_KernelInformation)) {}

  ServerModel& model() override { return *this; }
  ServerKernel& kernel() override { return *this; }

#define INIT_REQUEST(Name, Registered) \
  void Name(Model m, Refs c, Refs r) override { init(&IDDDataModel::Name, m, c, r); }
#define ATTRS_REQUEST(Name, Item, kind, inPass, family, find, build)                      \
  Ptr<host::Item> Name(Kernel k, Model m, std::string_view n, Ptr<host::Item>& o) override { \
    return computeObject(&IDDDataModel::Name, k, m, n, o);                                \
  }
#define VALIDITY_REQUEST(Name, Item, kind, family, find, validity)                  \
  bool Name(Kernel k, Model m, std::string_view n, Ptr<host::Item>& o) override { \
    return computeValidity(&IDDDataModel::Name, k, m, n, o);                        \
  }
#define EMPTY_REQUEST(Name)                                                                     \
  Ptr<host::Object> Name(Kernel k, Model m, std::string_view n, Ptr<host::Object>& o) override { \
    return computeObject(&IDDDataModel::Name, k, m, n, o);                                      \
  }
#include "frame/requests.def"

  void ExecuteMethodBody(Kernel k, Model m, std::string_view n, Ptr<host::MethodItem>& o, host::Bool16& inAbort) override {
    BstrText name(n);
    auto obj = objectToCom(o);
    VARIANT_BOOL abort = inAbort;
    const ComPtr<IUnknown> passed = obj;  // held: a replacement cannot take its address
    check(model_->ExecuteMethodBody(kernelObject_.of(k), modelObject_.of(m), name.ptr(), obj.inOut(), &abort));
    inAbort = abort;
    if (obj.get() != passed.get()) o = fromCom<host::MethodItem>(obj.get());
  }
  Ptr<host::Collection> GetCompilerAttrs() override {
    ComPtr<ICollection> out;
    check(model_->GetCompilerAttrs(out.out()));
    return fromCom<host::Collection>(out.get());
  }

  std::string DeviceName() override { return text(&IKernelInformation::DeviceName); }
  std::string DeviceDescription() override { return text(&IKernelInformation::DeviceDescription); }
  std::string ManufacturerName() override { return text(&IKernelInformation::ManufacturerName); }
  std::string ServerName() override { return text(&IKernelInformation::ServerName); }
  std::string GetLocalVersion() override { return text(&IKernelInformation::GetLocalVersion); }
  std::string ServerPath() override { return text(&IKernelInformation::ServerPath); }
  std::string ExternalHelpFile() override { return text(&IKernelInformation::ExternalHelpFile); }
  std::optional<std::string> StdMenuEntry(std::int32_t id) override {
    return optionalText(&IKernelInformation::StdMenuEntry, id);
  }
  std::optional<std::string> ExtMenuEntry(std::int32_t index) override {
    return optionalText(&IKernelInformation::ExtMenuEntry, index);
  }
  void GetExtMenuDescription(std::int32_t index, std::int32_t& app, std::string& name, std::string& description) override {
    LONG a = app;
    BstrText n(name), d(description);
    check(kernel_->GetExtMenuDescription(index, &a, n.ptr(), d.ptr()));
    app = a;
    name = fromBstr(*n.ptr());
    description = fromBstr(*d.ptr());
  }

 private:
  using InitOp = HRESULT (STDMETHODCALLTYPE IDDDataModel::*)(IComponentModel*, IItemRefList*, IItemRefList*);
  template <class Out>
  using ComputeOp = HRESULT (STDMETHODCALLTYPE IDDDataModel::*)(IKernel*, IComponentModel*, BSTR*, IUnknown**, Out*);

  // Obj as passed by reference: a reference of the caller's own.
  template <class H>
  static ComPtr<IUnknown> objectToCom(const Ptr<H>& object) {
    if constexpr (std::is_same_v<H, host::Object>)
      return anyToCom(object);
    else
      return ComPtr<IUnknown>::adopt(toCom(object).detach());
  }

  void init(InitOp op, const Model& m, const Refs& c, const Refs& r) {
    check((model_.get()->*op)(toCom(m).get(), toCom(c).get(), toCom(r).get()));
  }

  template <class H>
  Ptr<H> computeObject(ComputeOp<IUnknown*> op, const Kernel& k, const Model& m, std::string_view n, Ptr<H>& o) {
    BstrText name(n);
    auto obj = objectToCom(o);
    ComPtr<IUnknown> result;
    const ComPtr<IUnknown> passed = obj;  // held: a replacement cannot take its address
    check((model_.get()->*op)(kernelObject_.of(k), modelObject_.of(m), name.ptr(), obj.inOut(), result.out()));
    if (obj.get() != passed.get()) o = fromCom<H>(obj.get());  // the module stored another object
    return fromCom<H>(result.get());
  }

  template <class H>
  bool computeValidity(ComputeOp<VARIANT_BOOL> op, const Kernel& k, const Model& m, std::string_view n, Ptr<H>& o) {
    BstrText name(n);
    auto obj = objectToCom(o);
    VARIANT_BOOL result = VARIANT_FALSE;
    const ComPtr<IUnknown> passed = obj;  // held: a replacement cannot take its address
    check((model_.get()->*op)(kernelObject_.of(k), modelObject_.of(m), name.ptr(), obj.inOut(), &result));
    if (obj.get() != passed.get()) o = fromCom<H>(obj.get());  // the module stored another object
    return fromVariantBool(result);
  }

  std::string text(HRESULT (STDMETHODCALLTYPE IKernelInformation::*op)(BSTR*)) {
    BstrResult out;
    check((kernel_.get()->*op)(out.ptr()));
    return out.text();
  }

  std::optional<std::string> optionalText(HRESULT (STDMETHODCALLTYPE IKernelInformation::*op)(LONG, BSTR*), LONG arg) {
    BstrResult out;
    check((kernel_.get()->*op)(arg, out.ptr()));
    if (out.null()) return std::nullopt;  // no value assigned
    return out.text();
  }

  Apartment apartment_;
  HostClassRegistration classes_;
  ComPtr<IDDDataModel> model_;
  ComPtr<IKernelInformation> kernel_;
  LastObject<host::Kernel> kernelObject_;
  LastObject<host::ComponentModel> modelObject_;
};

}  // namespace
}  // namespace qxr::com

std::unique_ptr<qxr::host::memory::Server> qxr::host::memory::makeComServer(MemoryHost& host) {
  return std::make_unique<qxr::com::ComServer>(host);
}
