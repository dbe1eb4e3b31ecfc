// The server's view of the host: C++ objects implementing the abstract host
// classes over the host's COM objects, and the factory of the host's
// creatable classes. A failing host call raises host::HostError with the
// host's HRESULT; the core never sees COM.
#pragma once

#include "com/common/com_object.h"
#include "com/common/convert.h"
#include "com/common/interfaces.h"

namespace qxr::com {

// The COM object behind a host object of the server's view.
class Handle {
 public:
  virtual ~Handle() = default;
  virtual IUnknown* unknown() const = 0;
};

// Wraps a host COM object (adding a reference of its own); nothing for null.
#define QXR_ADAPT(Name) host::Ptr<host::Name> adapt(I##Name* p);
QXR_HOST_INTERFACES(QXR_ADAPT)
#undef QXR_ADAPT
// An IUnknown as a host object, or as the server's own object it carries.
host::Ptr<host::Object> adapt(IUnknown* p);

// The interface I of a host object of the server's view; null for nothing.
// An object that did not come from the host, or does not answer I, fails
// the call.
// The adapter of a host object; null for an object that is none (an object
// of the server's own). By the object's exact class where it is one of the
// adapters', without a search of the class hierarchy.
const Handle* handleOf(const host::Object* object);

template <class I>
ComPtr<I> comOf(const host::Object* object) {
  if (!object) return nullptr;
  const auto* handle = handleOf(object);
  if (!handle) fail(E_INVALIDARG);
  auto q = queryInterface<I>(handle->unknown());
  if (!q) fail(E_NOINTERFACE);
  return q;
}

// Any object as the host's IUnknown: a host object as itself; an object of
// the server's own (a method run's Long locals) as an opaque COM object that
// comes back as the same object through adapt(IUnknown*).
ComPtr<IUnknown> comOfAny(const host::Ptr<host::Object>& object);

// host::Factory over the host library's classes: each class object is asked
// for (CoGetClassObject) at the class's first creation and kept, so that a
// creation is one CreateInstance call on it, not a look-up of the class
// (under Wine a registry query through its server) every time.
class ComFactory final : public host::Factory {
 public:
#define NEW_OP(Name) host::Ptr<host::Name> New##Name() override;
#include "host/operations.def"

 private:
  enum Class {
#define NEW_OP(Name) k##Name,
#include "host/operations.def"
    kClasses
  };
  IClassFactory* classObject(Class c, REFCLSID clsid);
  ComPtr<IClassFactory> classes_[kClasses];
};

}  // namespace qxr::com
