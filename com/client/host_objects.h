// The in-memory host behind COM: each host object of the process is passed
// to the module as a COM object of the host library, the module's objects
// come back as the host objects they wrap, and the host library's creatable
// classes are registered for the process, made by the host's Factory.
#pragma once

#include <memory>
#include <type_traits>
#include <vector>

#include "com/common/com_object.h"
#include "com/common/interfaces.h"

namespace qxr::com {

// The COM object of a host object (a new reference; null for nothing).
#define QXR_TO_COM(Name) ComPtr<I##Name> toCom(const host::Ptr<host::Name>& object);
QXR_HOST_INTERFACES(QXR_TO_COM)
#undef QXR_TO_COM
// By the object's own kind: the first interface of the list it answers.
ComPtr<IUnknown> anyToCom(const host::Ptr<host::Object>& object);

// The host object behind a COM object of this process; nothing for null.
// Where any object goes (host::Object), an object of the server's own is
// kept as an opaque object and given back as itself. Otherwise a foreign
// object fails with E_INVALIDARG, one of another kind with E_NOINTERFACE
// (as host::HostError).
std::shared_ptr<host::Object> heldObject(IUnknown* object, bool anyObject);
// Where `object` is this process's COM object of interface `iid` (the one
// of the host class H), its host::Ptr<H>, valid while `object` is;
// otherwise null.
const void* heldPtr(IUnknown* object, REFIID iid);
template <class H>
host::Ptr<H> fromCom(IUnknown* object) {
  if constexpr (!std::is_same_v<H, host::Object>) {
    // The object of its own kind: no search of the class hierarchy.
    if (auto* typed = static_cast<const host::Ptr<H>*>(heldPtr(object, __uuidof(ComOf_t<H>)))) return *typed;
  }
  auto held = heldObject(object, std::is_same_v<H, host::Object>);
  if (!held) return nullptr;
  auto typed = std::dynamic_pointer_cast<H>(held);
  if (!typed) throw host::HostError(E_NOINTERFACE, "host object of another kind");
  return host::Ptr<H>(std::move(typed));
}

// The COM objects of host objects alive in this process: made minus
// destroyed. Back at its earlier figure once every reference the module and
// the host took has been released.
long liveHostObjects();

// The host library's creatable classes, registered with COM for as long as
// this object lives; each instance is made by `factory`.
class HostClassRegistration {
 public:
  explicit HostClassRegistration(host::Factory& factory);
  ~HostClassRegistration();
  HostClassRegistration(const HostClassRegistration&) = delete;
  HostClassRegistration& operator=(const HostClassRegistration&) = delete;

 private:
  std::vector<DWORD> cookies_;
};

}  // namespace qxr::com
