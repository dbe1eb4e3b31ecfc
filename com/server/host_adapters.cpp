#include "com/server/host_adapters.h"

#include "com/server/access_setting.h"
#include "com/server/adapter_blocks.h"
#include "com/common/operation_layers.h"
#include "com/server/module.h"
#include "com/server/text_arguments.h"
#include "host/access_code.h"
#include "host/operation_args.h"

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <utility>

namespace qxr::com {
namespace {

// The interface I of a host object for the length of a call, without a
// reference of its own: the pointer its adapter holds, where the object is
// the adapter of I; null otherwise.
template <class I, class H>
I* borrowed(const H* object);

// ---- one C++ argument as the COM parameter C, for the length of a call ----

template <class C>
struct In;

// A text passes as the module's reusable BSTR (com/server/text_arguments.h).
template <>
struct In<BSTR> : TextArgument {
  using TextArgument::TextArgument;
};

template <>
struct In<LONG> {
  explicit In(std::int32_t v) : value(v) {}
  LONG get() const { return value; }
  LONG value;
};

// SHORT and VARIANT_BOOL are one type: the C++ argument tells a 16-bit
// Integer from a Boolean (True -1, False 0).
template <>
struct In<SHORT> {
  explicit In(std::int16_t v) : value(v) {}
  explicit In(bool v) : value(toVariantBool(v)) {}
  SHORT get() const { return value; }
  SHORT value;
};

template <>
struct In<DOUBLE> {
  explicit In(double v) : value(v) {}
  DOUBLE get() const { return value; }
  DOUBLE value;
};

template <>
struct In<VARIANT> {
  explicit In(const host::Value& v) { toVariant(v, value); }
  ~In() { VariantClear(&value); }
  VARIANT get() const { return value; }
  VARIANT value;
};

template <>
struct In<SAFEARRAY*> {
  explicit In(std::span<const std::int32_t> ids) : value(newLongArray(ids)) {}
  ~In() { SafeArrayDestroy(value); }
  SAFEARRAY* get() const { return value; }
  SAFEARRAY* value;
};

// A Long passed by reference: the callee's value is written back.
template <>
struct In<LONG*> {
  explicit In(std::int32_t& v) : target(v), value(v) {}
  ~In() { target = static_cast<std::int32_t>(value); }
  LONG* get() { return &value; }
  std::int32_t& target;
  LONG value;
};

// Any object: a host object passes the pointer its adapter holds (an
// interface of the object, so an IUnknown of it), with no QueryInterface and
// no reference of its own; an object of the server's own passes as an
// opaque COM object made for the call.
template <>
struct In<IUnknown*> {
  explicit In(const host::Ptr<host::Object>& object) {
    if (!object) return;
    if (const auto* handle = handleOf(object.get())) {
      value = handle->unknown();
    } else {
      owned = comOfAny(object);
      value = owned.get();
    }
  }
  IUnknown* get() const { return value; }
  IUnknown* value = nullptr;
  ComPtr<IUnknown> owned;
};

template <class I>
struct In<I*> {
  template <class H>
  explicit In(const host::Ptr<H>& object) {
    if (!object) return;
    value = borrowed<I>(object.get());
    if (!value) {
      owned = comOf<I>(object.get());
      value = owned.get();
    }
  }
  I* get() const { return value; }
  I* value = nullptr;
  ComPtr<I> owned;
};

// ---- a COM out parameter C, converted back after the call ----

template <class C>
struct Out;

template <>
struct Out<BSTR*> : BstrResult {
  std::string take() const { return text(); }
};

template <>
struct Out<LONG*> {
  LONG* ptr() { return &value; }
  std::int32_t take() const { return static_cast<std::int32_t>(value); }
  LONG value = 0;
};

template <>
struct Out<VARIANT_BOOL*> {
  VARIANT_BOOL* ptr() { return &value; }
  bool take() const { return fromVariantBool(value); }
  VARIANT_BOOL value = VARIANT_FALSE;
};

template <>
struct Out<VARIANT*> {
  Out() { VariantInit(&value); }
  ~Out() { VariantClear(&value); }
  VARIANT* ptr() { return &value; }
  host::Value take() const { return fromVariant(value); }
  VARIANT value;
};

// An object result: its adapter takes over the reference the callee gave.
template <class I>
auto adopt(I* p);

template <class I>
struct Out<I**> {
  ~Out() {
    if (value) value->Release();
  }
  I** ptr() { return &value; }
  auto take() {
    if constexpr (std::is_same_v<I, IUnknown>) {
      return adapt(value);  // any object: the server's own comes back as itself
    } else {
      auto object = adopt(value);
      value = nullptr;
      return object;
    }
  }
  I* value = nullptr;
};

// ---- the common part of every adapter ----

struct Adopt {};

template <class I>
class Adapter : public Handle {
 public:
  explicit Adapter(I* p) : com_(ComPtr<I>::share(p)) {}
  Adapter(I* p, Adopt) : com_(ComPtr<I>::adopt(p)) {}
  IUnknown* unknown() const override { return com_.get(); }
  I* com() const { return com_.get(); }

 protected:
  // A host operation without a result.
  template <class... C, class... A>
  void call(HRESULT (STDMETHODCALLTYPE I::*op)(C...), A&&... args) {
    std::tuple<In<C>...> in(std::forward<A>(args)...);
    check(std::apply([&](auto&... a) { return (com_.get()->*op)(a.get()...); }, in));
  }

  // A host operation: with a result where the COM member has one parameter
  // more than the arguments (the result's).
  template <class... C, class... A>
  auto forward(HRESULT (STDMETHODCALLTYPE I::*op)(C...), A&&... args) {
    if constexpr (sizeof...(C) == sizeof...(A)) call(op, std::forward<A>(args)...);
    else return get(op, std::forward<A>(args)...);
  }

  // A host operation whose last parameter is its result.
  template <class... C, class... A>
  auto get(HRESULT (STDMETHODCALLTYPE I::*op)(C...), A&&... args) {
    using Params = std::tuple<C...>;
    using Result = std::tuple_element_t<sizeof...(C) - 1, Params>;
    return [&]<std::size_t... K>(std::index_sequence<K...>) {
      std::tuple<In<std::tuple_element_t<K, Params>>...> in(std::forward<A>(args)...);
      Out<Result> out;
      check((com_.get()->*op)(std::get<K>(in).get()..., out.ptr()));
      return out.take();
    }(std::make_index_sequence<sizeof...(C) - 1>{});
  }

 private:
  ComPtr<I> com_;
};

// ---- the adapter of each host class: its base, then one layer per operation ----

class UnknownAdapter final : public host::Object, public Adapter<IUnknown> {
 public:
  using Adapter::Adapter;
};

template <class H>
class AdapterBase : public H, public Adapter<ComOf_t<H>> {
 public:
  using Adapter<ComOf_t<H>>::Adapter;
};

// The builtins are also the source of the device access code: the host's own,
// where its builtins object answers IDeviceAccessCode with one, otherwise the
// module's setting.
template <>
class AdapterBase<host::BuiltinServices> : public host::BuiltinServices,
                                           public host::AccessCodeSource,
                                           public Adapter<IBuiltinServices> {
 public:
  using Adapter::Adapter;

  std::optional<std::int32_t> DeviceAccessCode() override {
    if (auto source = queryInterface<IDeviceAccessCode>(unknown())) {
      LONG code = 0;
      const HRESULT hr = source->DeviceAccessCode(&code);
      check(hr);
      if (hr == S_OK) {
        // A code the device could never hold is the host's fault, and its text
        // never repeats the code.
        if (!host::validAccessCode(code))
          throw host::HostError(E_INVALIDARG, "the host's device access code is not a whole number from 1 to 99");
        return static_cast<std::int32_t>(code);
      }
    }
    return configuredAccessCode();
  }
};

// Each operation forwarded to the COM member of the same name.
#define QXR_FORWARD(I, Op, Args, A, Result)                                                   \
  template <class Base>                                                                       \
  struct I##_##Op : Base {                                                                    \
    using Base::Base;                                                                         \
    host::ResultOf<&host::I::Op> Op(QXR_HOST_PARAMS(Args, A)) override {                      \
      return this->forward(&ComOf_t<host::I>::Op QXR_HOST_ARGS_##Args(QXR_HOST_ARG_NAME, A)); \
    }                                                                                         \
  };
#define HOST_OP QXR_FORWARD
#define METHOD_OP QXR_FORWARD
#define BUILTIN_OP(Op, Args, A, Result) QXR_FORWARD(BuiltinServices, Op, Args, A, Result)
#include "host/operations.def"
#undef QXR_FORWARD

#define HOST_OP QXR_LAYER_HOST_OP
#define METHOD_OP QXR_LAYER_HOST_OP
#define BUILTIN_OP QXR_LAYER_BUILTIN_OP
template <class H>
using AdapterOf = Stacked<H, AdapterBase<H>,
#include "host/operations.def"
                          NoLayer>;

// A new adapter, with its shared-pointer control block in one of the
// module's adapter blocks.
template <class A, class... Args>
std::shared_ptr<A> newAdapter(Args&&... args) {
  static_assert(sizeof(A) + 2 * sizeof(void*) <= kAdapterBlockSize, "an adapter and its control block fill a block");
  return std::allocate_shared<A>(AdapterAllocator<A>(), std::forward<Args>(args)...);
}

template <class I, class H>
I* borrowed(const H* object) {
  if constexpr (std::is_same_v<ComOf_t<H>, I>) {
    // The exact class only: the type_info objects of the module's own
    // classes are unique in it, so their addresses compare.
    if (&typeid(*object) == &typeid(AdapterOf<H>)) return static_cast<const AdapterOf<H>*>(object)->com();
  }
  return nullptr;
}

template <class I>
auto adopt(I* p) {
  using H = HostOf_t<I>;
  if (!p) return host::Ptr<H>();
  return host::Ptr<H>(newAdapter<AdapterOf<H>>(p, Adopt{}));
}


// An object of the server's own, passed to the host as an opaque object.
struct IServerObject : public IUnknown {
  virtual host::Ptr<host::Object> STDMETHODCALLTYPE object() = 0;
};

}  // namespace
}  // namespace qxr::com

__CRT_UUID_DECL(qxr::com::IServerObject, 0x3b8e2a71, 0x1c4d, 0x4e9a, 0xb2, 0x6f, 0x0d, 0x5a, 0x93, 0xe1, 0x7c, 0x48)

namespace qxr::com {
namespace {

class OpaqueObject final : public ComObject<IServerObject>, private ModuleObject {
 public:
  explicit OpaqueObject(host::Ptr<host::Object> object) : object_(std::move(object)) {}
  host::Ptr<host::Object> STDMETHODCALLTYPE object() override { return object_; }

 private:
  host::Ptr<host::Object> object_;
};

}  // namespace

const Handle* handleOf(const host::Object* object) {
  if (!object) return nullptr;
  const std::type_info* type = &typeid(*object);
#define QXR_HANDLE(Name) \
  if (type == &typeid(AdapterOf<host::Name>)) return static_cast<const AdapterOf<host::Name>*>(static_cast<const host::Name*>(object));
  QXR_HOST_INTERFACES(QXR_HANDLE)
#undef QXR_HANDLE
  if (type == &typeid(UnknownAdapter)) return static_cast<const UnknownAdapter*>(object);
  return dynamic_cast<const Handle*>(object);
}

ComPtr<IUnknown> comOfAny(const host::Ptr<host::Object>& object) {
  if (!object) return nullptr;
  if (handleOf(object.get())) return comOf<IUnknown>(object.get());
  return ComPtr<IUnknown>::adopt(static_cast<IServerObject*>(new OpaqueObject(object)));
}

#define QXR_ADAPT(Name)                                         \
  host::Ptr<host::Name> adapt(I##Name* p) {                     \
    if (!p) return nullptr;                                     \
    return host::Ptr<host::Name>(newAdapter<AdapterOf<host::Name>>(p)); \
  }
QXR_HOST_INTERFACES(QXR_ADAPT)
#undef QXR_ADAPT

host::Ptr<host::Object> adapt(IUnknown* p) {
  if (!p) return nullptr;
  if (auto own = queryInterface<IServerObject>(p)) return own->object();
  return host::Ptr<host::Object>(newAdapter<UnknownAdapter>(p));
}

IClassFactory* ComFactory::classObject(Class c, REFCLSID clsid) {
  auto& object = classes_[c];
  if (!object)
    check(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(object.out())));
  return object.get();
}

#define NEW_OP(Name)                                                                                                    \
  host::Ptr<host::Name> ComFactory::New##Name() {                                                                     \
    Out<I##Name**> out;                                                                                               \
    check(classObject(k##Name, CLSID_##Name)->CreateInstance(nullptr, __uuidof(I##Name), reinterpret_cast<void**>(out.ptr()))); \
    return out.take();                                                                                                \
  }
#include "host/operations.def"

}  // namespace qxr::com
