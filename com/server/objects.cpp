// The module's two classes: KernelInformation and DDDataModel over the
// portable core. Every method catches everything: a failure leaves as a
// failing HRESULT with error information, never as a C++ exception.
#include <string>
#include <string_view>
#include <vector>

#include "com/common/convert.h"
#include "com/server/host_adapters.h"
#include "com/server/module.h"
#include "frame/data_model.h"
#include "frame/kernel_information.h"

namespace qxr::com {
namespace {

using host::Ptr;

// COM class with a member-less dual default interface: IDispatch answers
// from the module's type library and knows no names.
template <class Host, class Default>
class ServerObject : public ComObject<Host, Default>, private ModuleObject {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ComPtr<ITypeLib> library;
    HRESULT hr = LoadTypeLibEx(modulePath().c_str(), REGKIND_NONE, library.out());
    if (SUCCEEDED(hr)) hr = library->GetTypeInfoOfGuid(__uuidof(Default), info);
    return hr;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    if (!ids) return E_POINTER;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

// Runs `body`; any exception becomes the failing HRESULT.
template <class Body>
HRESULT guarded(Body&& body) noexcept {
  try {
    body();
    return S_OK;
  } catch (...) {
    return currentFailure();
  }
}

// ---- KernelInformation ----

// The platform services on Windows: the module's own file and picture
// objects made from its icon resources.
class WindowsPlatform final : public frame::Platform {
 public:
  std::string ModuleFileName() override {
    const std::wstring path = modulePath();
    return narrow(path.data(), path.size());
  }
  Ptr<host::Object> LoadPicture(std::int32_t iconId) override {
    // Zero sizes: the icon's own size (32x32 or 48x48), not the system's.
    auto icon = static_cast<HICON>(LoadImageW(moduleHandle(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
    if (!icon) fail(HRESULT_FROM_WIN32(GetLastError()));
    PICTDESC description{};
    description.cbSizeofstruct = sizeof description;
    description.picType = PICTYPE_ICON;
    description.icon.hicon = icon;
    ComPtr<IPictureDisp> picture;
    const HRESULT hr = OleCreatePictureIndirect(&description, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(picture.out()));
    if (FAILED(hr)) {
      DestroyIcon(icon);
      fail(hr);
    }
    return adapt(static_cast<IUnknown*>(picture.get()));
  }
};

class KernelInformationObject final : public ServerObject<IKernelInformation, _KernelInformation> {
 public:
  STDMETHODIMP DeviceName(BSTR* out) override { return text(out, &frame::KernelInformation::DeviceName); }
  STDMETHODIMP DeviceDescription(BSTR* out) override { return text(out, &frame::KernelInformation::DeviceDescription); }
  STDMETHODIMP ManufacturerName(BSTR* out) override { return text(out, &frame::KernelInformation::ManufacturerName); }
  STDMETHODIMP ServerName(BSTR* out) override { return text(out, &frame::KernelInformation::ServerName); }
  STDMETHODIMP GetLocalVersion(BSTR* out) override { return text(out, &frame::KernelInformation::GetLocalVersion); }
  STDMETHODIMP ServerPath(BSTR* out) override { return text(out, &frame::KernelInformation::ServerPath); }
  STDMETHODIMP ExternalHelpFile(BSTR* out) override { return text(out, &frame::KernelInformation::ExternalHelpFile); }
  STDMETHODIMP DeviceIcon(IPictureDisp** out) override { return picture(out, &frame::KernelInformation::DeviceIcon); }
  STDMETHODIMP ManufacturerIcon(IPictureDisp** out) override {
    return picture(out, &frame::KernelInformation::ManufacturerIcon);
  }
  STDMETHODIMP StdMenuEntry(LONG menuId, BSTR* out) override {
    return optionalText(out, [&] { return info_.StdMenuEntry(menuId); });
  }
  STDMETHODIMP ExtMenuEntry(LONG index, BSTR* out) override {
    return optionalText(out, [&] { return info_.ExtMenuEntry(index); });
  }
  STDMETHODIMP GetExtMenuDescription(LONG index, LONG* applicationId, BSTR* name, BSTR* description) override {
    if (!applicationId || !name || !description) return reportFailure(E_POINTER, "null output parameter");
    return guarded([&] {
      std::int32_t id = *applicationId;
      std::string n = fromBstr(*name), d = fromBstr(*description);
      const std::int32_t id0 = id;
      const std::string n0 = n, d0 = d;
      info_.GetExtMenuDescription(index, id, n, d);
      // Only what the call changed is written back.
      if (id != id0) *applicationId = id;
      replace(name, n, n0);
      replace(description, d, d0);
    });
  }

 private:
  static HRESULT begin(void* out) { return out ? S_OK : reportFailure(E_POINTER, "null result parameter"); }

  HRESULT text(BSTR* out, std::string (frame::KernelInformation::*op)() const) {
    if (FAILED(begin(out))) return E_POINTER;
    *out = nullptr;
    return guarded([&] { *out = newBstr((info_.*op)()); });
  }
  template <class Op>
  HRESULT optionalText(BSTR* out, Op op) {
    if (FAILED(begin(out))) return E_POINTER;
    *out = nullptr;  // no value: a null string
    return guarded([&] {
      if (auto t = op()) *out = newBstr(*t);
    });
  }
  HRESULT picture(IPictureDisp** out, Ptr<host::Object> (frame::KernelInformation::*op)() const) {
    if (FAILED(begin(out))) return E_POINTER;
    *out = nullptr;
    return guarded([&] { *out = comOf<IPictureDisp>((info_.*op)().get()).detach(); });
  }
  static void replace(BSTR* target, const std::string& now, const std::string& before) {
    if (now == before) return;
    BSTR b = newBstr(now);
    SysFreeString(*target);
    *target = b;
  }

  WindowsPlatform platform_;
  frame::KernelInformation info_{platform_};
};

// ---- DDDataModel ----

// Obj as the host object the operation expects; an object of another kind
// fails the call.
template <class H>
Ptr<H> objectOf(IUnknown* obj) {
  if (!obj) return nullptr;
  if constexpr (std::is_same_v<H, host::Object>) {
    return adapt(obj);
  } else {
    auto typed = queryInterface<ComOf_t<H>>(obj);
    if (!typed) throw host::HostError(E_NOINTERFACE, "Obj is not an object of the kind the operation expects");
    return adapt(typed.get());
  }
}

// Obj after the operation: the object the item's procedure returned. Where
// that is the object passed in, Obj is left as the host passed it.
void storeObject(IUnknown** obj, const host::Object* object, const host::Object* passed) {
  if (object == passed) return;
  IUnknown* now = comOf<IUnknown>(object).detach();
  if (*obj) (*obj)->Release();
  *obj = now;
}

void setResult(IUnknown** out, const host::Object* object) { *out = comOf<IUnknown>(object).detach(); }
void setResult(VARIANT_BOOL* out, bool value) { *out = toVariantBool(value); }

// The adapter of the host object last passed in one parameter: a host
// passes the same kernel and component model with every request, and one
// adapter each does for all of them. It holds a reference, so the pointer
// cannot name another object while it is kept.
template <class I>
class LastAdapter {
 public:
  Ptr<HostOf_t<I>> of(I* object) {
    if (object != com_ || !adapter_) {
      adapter_ = adapt(object);
      com_ = object;
    }
    return adapter_;
  }

 private:
  I* com_ = nullptr;
  Ptr<HostOf_t<I>> adapter_;
};

class DataModelObject final : public ServerObject<IDDDataModel, _DDDataModel> {
 public:
  using Init = void (frame::DDDataModel::*)(Ptr<host::ComponentModel>, Ptr<host::ItemRefList>, Ptr<host::ItemRefList>);

#define INIT_REQUEST(Name, Registered)                                         \
  STDMETHODIMP Name(IComponentModel* m, IItemRefList* c, IItemRefList* r) override { \
    return init(&frame::DDDataModel::Name, m, c, r);                             \
  }
#define ATTRS_REQUEST(Name, Item, kind, inPass, family, find, build)                                   \
  STDMETHODIMP Name(IKernel* k, IComponentModel* m, BSTR* name, IUnknown** obj, IUnknown** out) override { \
    return compute(&frame::DDDataModel::Name, k, m, name, obj, out);                                 \
  }
#define VALIDITY_REQUEST(Name, Item, kind, family, find, validity)                                          \
  STDMETHODIMP Name(IKernel* k, IComponentModel* m, BSTR* name, IUnknown** obj, VARIANT_BOOL* out) override { \
    return compute(&frame::DDDataModel::Name, k, m, name, obj, out);                                      \
  }
#define EMPTY_REQUEST(Name)                                                                       \
  STDMETHODIMP Name(IKernel* k, IComponentModel* m, BSTR* name, IUnknown** obj, IUnknown** out) override { \
    return compute(&frame::DDDataModel::Name, k, m, name, obj, out);                                 \
  }
#include "frame/requests.def"

  STDMETHODIMP ExecuteMethodBody(IKernel* k, IComponentModel* m, BSTR* name, IUnknown** obj, VARIANT_BOOL* inAbort) override {
    if (!name || !obj || !inAbort) return reportFailure(E_POINTER, "null parameter");
    return guarded([&] {
      auto object = objectOf<host::MethodItem>(*obj);
      const host::Object* passed = object.get();
      const NarrowText n(*name);
      host::Bool16 abort = *inAbort;
      model_.ExecuteMethodBody(kernel_.of(k), components_.of(m), n.view(), object, abort);
      *inAbort = abort;
      storeObject(obj, object.get(), passed);
    });
  }

  STDMETHODIMP GetCompilerAttrs(ICollection** out) override {
    if (!out) return reportFailure(E_POINTER, "null result parameter");
    *out = nullptr;
    return guarded([&] { *out = comOf<ICollection>(model_.GetCompilerAttrs().get()).detach(); });
  }

 private:
  HRESULT init(Init op, IComponentModel* m, IItemRefList* c, IItemRefList* r) {
    return guarded([&] { (model_.*op)(adapt(m), adapt(c), adapt(r)); });
  }

  // One Compute operation: Name by reference (read only), Obj by reference
  // (the object the procedure returned is stored back), the result.
  template <class R, class H, class Out>
  HRESULT compute(R (frame::DDDataModel::*op)(Ptr<host::Kernel>, Ptr<host::ComponentModel>, std::string_view, Ptr<H>&),
                  IKernel* k, IComponentModel* m, BSTR* name, IUnknown** obj, Out* out) {
    if (!out) return reportFailure(E_POINTER, "null result parameter");
    *out = Out{};
    if (!name || !obj) return reportFailure(E_POINTER, "null Name or Obj parameter");
    return guarded([&] {
      auto object = objectOf<H>(*obj);
      const host::Object* passed = object.get();
      const NarrowText n(*name);
      R result = (model_.*op)(kernel_.of(k), components_.of(m), n.view(), object);
      storeObject(obj, object.get(), passed);
      if constexpr (std::is_same_v<R, bool>)
        setResult(out, result);
      else
        setResult(out, result.get());
    });
  }

  ComFactory factory_;
  frame::DDDataModel model_{factory_};
  LastAdapter<IKernel> kernel_;
  LastAdapter<IComponentModel> components_;
};

template <class T>
HRESULT create(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    auto object = newObject<T>();
    return object->QueryInterface(iid, out);
  } catch (...) {
    return currentFailure();
  }
}

}  // namespace

HRESULT createKernelInformation(REFIID iid, void** out) { return create<KernelInformationObject>(iid, out); }
HRESULT createDataModel(REFIID iid, void** out) { return create<DataModelObject>(iid, out); }

}  // namespace qxr::com
