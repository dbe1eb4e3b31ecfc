/*
 * Wraps each host object in a reference-counted COM object whose members convert their COM
 * arguments, call the host operation of the same name, and write its result to the last COM
 * parameter, turning any exception into a failing HRESULT. The COM class of a host class is
 * Wrapper plus one generated layer per operation of the list. Wrapper also answers IHeldObject, so
 * a COM object handed back unwraps to the host object it holds. Interfaces the held object has
 * beyond its own are answered by new tear-off objects. Creatable classes are registered through
 * class objects that build instances with the host's Factory.
 */
#include "com/client/host_objects.h"

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "DDCKRV_H07730204.h"
#include "com/common/convert.h"
#include "com/common/operation_layers.h"
#include "host/access_code.h"
#include "host/operation_args.h"

namespace qxr::com {

// Answers the host object behind a COM object of this process.
struct IHeldObject : public IUnknown {
  // Gives the shared host object behind any wrapper, whatever its interface; heldObject uses it to
  // unwrap objects of this process.
  virtual std::shared_ptr<host::Object> STDMETHODCALLTYPE held() = 0;
  // A pointer to the host::Ptr of the object's own class where `iid` is the
  // object's own interface, otherwise null.
  virtual const void* STDMETHODCALLTYPE heldAs(REFIID iid) = 0;
};

}  // namespace qxr::com

// Gives IHeldObject the identifier that __uuidof and queryInterface use. Wrapper answers it, so
// heldObject and heldPtr take a successful query as the mark of an object of this process.
__CRT_UUID_DECL(qxr::com::IHeldObject, 0x5d0c0e58, 0x7b1e, 0x4f4e, 0x9a, 0x3f, 0x61, 0x2c, 0x8e, 0x0d, 0x42, 0x97)

namespace qxr::com {
namespace {

using host::Ptr;
using host::Value;
using std::int16_t;
using std::int32_t;

// An object the server passed that is none of the host's: kept, not used.
class OpaqueObject final : public host::Object {
 public:
  // The reference is kept so the server's object lives while the host holds it; anyToCom hands
  // back this same pointer.
  explicit OpaqueObject(ComPtr<IUnknown> object) : object(std::move(object)) {}
  ComPtr<IUnknown> object;
};

// ---- one COM argument as the host operation's parameter P ----

template <class P>
struct Arg;

// The BSTR is copied into an owned string, so the view given to the operation stays valid until
// the argument tuple is destroyed after the call; a null BSTR gives an empty text.
template <>
struct Arg<std::string_view> {
  explicit Arg(BSTR text) : value(fromBstr(text)) {}
  std::string_view get() const { return value; }
  std::string value;
};

template <>
struct Arg<int32_t> {
  explicit Arg(LONG v) : value(static_cast<int32_t>(v)) {}
  int32_t get() const { return value; }
  int32_t value;
};

template <>
struct Arg<int16_t> {
  explicit Arg(SHORT v) : value(v) {}
  int16_t get() const { return value; }
  int16_t value;
};

template <>
struct Arg<bool> {
  explicit Arg(VARIANT_BOOL v) : value(fromVariantBool(v)) {}
  bool get() const { return value; }
  bool value;
};

template <>
struct Arg<double> {
  explicit Arg(DOUBLE v) : value(v) {}
  double get() const { return value; }
  double value;
};

template <>
struct Arg<const Value&> {
  // The converted Value is owned here, so the reference the operation receives stays valid for the
  // whole call.
  explicit Arg(VARIANT v) : value(fromVariant(v)) {}
  const Value& get() const { return value; }
  Value value;
};

template <>
struct Arg<std::span<const int32_t>> {
  // A null array gives an empty list; anything but a one-dimensional VT_I4 array fails with
  // E_INVALIDARG before the operation runs.
  explicit Arg(SAFEARRAY* ids) : value(fromLongArray(ids)) {}
  std::span<const int32_t> get() const { return value; }
  std::vector<int32_t> value;
};

// A Long by reference: the operation's value is written back.
template <>
struct Arg<int32_t&> {
  // A null pointer fails before the operation is called; otherwise the caller's value is read in
  // as the starting value.
  explicit Arg(LONG* v) : target(v) {
    if (!v) throw host::HostError(E_POINTER, "null reference parameter");
    value = static_cast<int32_t>(*v);
  }
  // The write-back happens when the argument tuple is destroyed, after the operation returns and
  // also during unwinding when the operation throws.
  ~Arg() { *target = value; }
  int32_t& get() { return value; }
  LONG* target;
  int32_t value = 0;
};

template <class H>
struct Arg<Ptr<H>> {
  // Null gives a null Ptr; a foreign object or one of another kind throws HostError, which call
  // and get turn into the HRESULT.
  explicit Arg(IUnknown* object) : value(fromCom<H>(object)) {}
  Ptr<H> get() const { return value; }
  Ptr<H> value;
};

// ---- an operation's result into the COM out parameter ----

void store(BSTR* out, const std::string& v) { *out = newBstr(v); }
void store(LONG* out, int32_t v) { *out = v; }
void store(VARIANT_BOOL* out, bool v) { *out = toVariantBool(v); }
void store(VARIANT* out, const Value& v) { toVariant(v, *out); }
// Any object goes by its own kind through anyToCom, and an opaque one comes back as the server's
// own pointer; detach gives the reference to the caller.
void store(IUnknown** out, const Ptr<host::Object>& v) { *out = anyToCom(v).detach(); }
template <class I, class H>
void store(I** out, const Ptr<H>& v) {
  *out = toCom(v).detach();
}

template <class T>
void clear(T* out) {
  // The out parameter is cleared before the operation, so a failing call leaves null, zero or
  // VT_EMPTY; a VARIANT needs VariantInit to get VT_EMPTY.
  if constexpr (std::is_same_v<T, VARIANT>)
    VariantInit(out);
  else
    *out = T{};
}

// Declared ahead so Wrapper::tearOff can reach it; its body needs ObjectOf, which is only complete
// after the layers are generated.
void* tearOff(const std::shared_ptr<host::Object>& object, REFIID iid);

// One counter shared by every Wrapper instantiation, changed only by interlocked operations.
LONG& liveCount() {
  static LONG count = 0;
  return count;
}

// ---- the common part of every host object ----

template <class I>
class Wrapper : public ComObject<I, IHeldObject> {
 public:
  using H = HostOf_t<I>;
  // Counted from construction to destruction, so liveHostObjects gives wrappers made minus
  // wrappers destroyed.
  explicit Wrapper(Ptr<H> object) : object_(std::move(object)) { InterlockedIncrement(&liveCount()); }
  ~Wrapper() override { InterlockedDecrement(&liveCount()); }
  Wrapper(const Wrapper&) = delete;
  Wrapper& operator=(const Wrapper&) = delete;
  std::shared_ptr<host::Object> STDMETHODCALLTYPE held() override { return object_.shared(); }
  // Only the wrapper's own interface gives the address of object_, letting fromCom<H> copy the
  // Ptr<H> without a dynamic cast; any other identifier gives null and fromCom falls back to
  // heldObject.
  const void* STDMETHODCALLTYPE heldAs(REFIID iid) override { return iid == __uuidof(I) ? &object_ : nullptr; }

 protected:
  // Hands the shared host object to the free tearOff, which answers further interfaces with new
  // objects.
  void* tearOff(REFIID iid) override { return ::qxr::com::tearOff(object_.shared(), iid); }

  // An operation without a result.
  template <class... P, class... C>
  HRESULT call(void (H::*op)(P...), C... args) noexcept {
    // The arguments are converted inside the try, so a failed conversion becomes an HRESULT too;
    // noexcept keeps exceptions from crossing the COM boundary.
    try {
      std::tuple<Arg<P>...> in(args...);
      std::apply([&](auto&... a) { ((*object_).*op)(a.get()...); }, in);
      return S_OK;
    } catch (...) {
      return currentFailure();
    }
  }

  // An operation: its result, if any, goes to the last COM parameter.
  template <class R, class... P, class... C>
  HRESULT forward(R (H::*op)(P...), C... args) noexcept {
    // Chosen at compile time: a void operation has no out parameter, so call converts every COM
    // argument.
    if constexpr (std::is_void_v<R>) return call(op, args...);
    else return get(op, args...);
  }

  // An operation whose result goes to the last COM parameter.
  template <class R, class... P, class... C>
  HRESULT get(R (H::*op)(P...), C... args) noexcept {
    // The out parameter is the last COM argument and the first sizeof...(P) are the operation's.
    // For op(string_view, int32_t) with COM arguments (BSTR, LONG, BSTR*), K runs over 0 and 1 and
    // out is element 2.
    auto all = std::forward_as_tuple(args...);
    auto* out = std::get<sizeof...(C) - 1>(all);
    // Checked and cleared before anything is converted, so every failing return leaves a cleared
    // result.
    if (!out) return reportFailure(E_POINTER, "null result parameter");
    clear(out);
    try {
      [&]<std::size_t... K>(std::index_sequence<K...>) {
        std::tuple<Arg<P>...> in(std::get<K>(all)...);
        auto result = std::apply([&](auto&... a) { return ((*object_).*op)(a.get()...); }, in);
        // The store overload is picked by the type of out, and runs only once the operation has
        // returned.
        store(out, result);
      }(std::make_index_sequence<sizeof...(P)>{});
      return S_OK;
    } catch (...) {
      return currentFailure();
    }
  }

  // Keeps the host object alive for as long as any COM reference to the wrapper is held.
  Ptr<H> object_;
};

// ---- the COM object of each host class: Wrapper, then one layer per operation ----

// The COM out parameter of an operation's result R.
template <class R>
struct ComResult;
// Each result type maps to its COM out type, and ComResultOf is a pointer to it: an operation
// returning std::string gets a BSTR* out parameter.
template <>
struct ComResult<std::string> {
  using type = BSTR;
};
template <>
struct ComResult<int32_t> {
  using type = LONG;
};
template <>
struct ComResult<bool> {
  using type = VARIANT_BOOL;
};
template <>
struct ComResult<Value> {
  using type = VARIANT;
};
template <class H>
struct ComResult<Ptr<H>> {
  using type = ComOf_t<H>*;
};
template <auto Op>
using ComResultOf = typename ComResult<host::ResultOf<Op>>::type*;

// The COM parameter type of each argument kind of the list.
#define QXR_COM_TYPE_i(A) LONG
#define QXR_COM_TYPE_h(A) SHORT
#define QXR_COM_TYPE_b(A) VARIANT_BOOL
#define QXR_COM_TYPE_d(A) DOUBLE
#define QXR_COM_TYPE_s(A) BSTR
#define QXR_COM_TYPE_v(A) VARIANT
#define QXR_COM_TYPE_l(A) SAFEARRAY*
#define QXR_COM_TYPE_r(A) LONG*
#define QXR_COM_TYPE_o(A) ComOf_t<host::A>*
#define QXR_COM_PARAM(k, A, n) , QXR_COM_TYPE_##k(A) a##n

// An operation with a result (any Result column but `none`) has the COM out
// parameter `out` last.
#define QXR_PROBE_none ~, 1
#define QXR_SECOND(a, b, ...) b
#define QXR_IS_NONE(x) QXR_IS_NONE_(QXR_PROBE_##x)
#define QXR_IS_NONE_(...) QXR_SECOND(__VA_ARGS__, 0, ~)
// The extra level lets QXR_IS_NONE expand to 0 or 1 before pasting; a 0 adds the out parameter and
// argument, a 1 adds nothing.
#define QXR_CAT(a, b) QXR_CAT_(a, b)
#define QXR_CAT_(a, b) a##b
#define QXR_OUT_PARAM_0(I, Op) , ComResultOf<&host::I::Op> out
#define QXR_OUT_PARAM_1(I, Op)
#define QXR_OUT_ARG_0 , out
#define QXR_OUT_ARG_1
#define QXR_OUT_PARAM(I, Op, Result) QXR_CAT(QXR_OUT_PARAM_, QXR_IS_NONE(Result))(I, Op)
#define QXR_OUT_ARG(Result) QXR_CAT(QXR_OUT_ARG_, QXR_IS_NONE(Result))

// Each COM member forwarded to the host operation of the same name.
#define QXR_FORWARD(I, Op, Args, A, Result)                                                              \
  template <class Base>                                                                                  \
  struct I##_##Op : Base {                                                                               \
    using Base::Base;                                                                                    \
    STDMETHODIMP Op(QXR_HOST_LIST(QXR_HOST_ARGS_##Args(QXR_COM_PARAM, A) QXR_OUT_PARAM(I, Op, Result)))  \
        override {                                                                                       \
      return this->forward(&host::I::Op QXR_HOST_ARGS_##Args(QXR_HOST_ARG_NAME, A) QXR_OUT_ARG(Result)); \
    }                                                                                                    \
  };
// Host and method operations both make forwarding layers; builtin operations are forwarded to
// BuiltinServices. Each layer inherits its base's constructors, so layers stack.
#define HOST_OP QXR_FORWARD
#define METHOD_OP QXR_FORWARD
#define BUILTIN_OP(Op, Args, A, Result) QXR_FORWARD(BuiltinServices, Op, Args, A, Result)
#include "host/operations.def"
#undef QXR_FORWARD

// The list is read a second time, now to name its layers for Stacked; ObjectOf<H> is the COM class
// of host class H, built from Wrapper<ComOf_t<H>> and those layers.
#define HOST_OP QXR_LAYER_HOST_OP
#define METHOD_OP QXR_LAYER_HOST_OP
#define BUILTIN_OP QXR_LAYER_BUILTIN_OP
template <class H>
using ObjectOf = Stacked<H, Wrapper<ComOf_t<H>>,
#include "host/operations.def"
                         NoLayer>;

// The module's optional access-code interface, answered by a host whose
// builtins also supply the code.
class DeviceAccessCodeObject final : public ComObject<IDeviceAccessCode> {
 public:
  explicit DeviceAccessCodeObject(std::shared_ptr<host::AccessCodeSource> source) : source_(std::move(source)) {}
  STDMETHODIMP DeviceAccessCode(LONG* out) override {
    if (!out) return reportFailure(E_POINTER, "null result parameter");
    *out = 0;
    try {
      const auto code = source_->DeviceAccessCode();
      // No code gives S_FALSE, a success that the caller tells apart from a code.
      if (!code) return S_FALSE;
      *out = *code;
      return S_OK;
    } catch (...) {
      return currentFailure();
    }
  }

 private:
  std::shared_ptr<host::AccessCodeSource> source_;
};

// IDeviceAccessCode is answered only by a host object that is also an AccessCodeSource; each host
// interface only by an object whose class is that host class. Each new object starts with one
// reference, which QueryInterface passes to its caller without another AddRef; null becomes
// E_NOINTERFACE.
void* tearOff(const std::shared_ptr<host::Object>& object, REFIID iid) {
  if (iid == __uuidof(IDeviceAccessCode))
    if (auto source = std::dynamic_pointer_cast<host::AccessCodeSource>(object))
      return static_cast<IDeviceAccessCode*>(new DeviceAccessCodeObject(std::move(source)));
#define QXR_TEAR_OFF(Name)                                                       \
  if (iid == __uuidof(I##Name))                                                  \
    if (auto typed = std::dynamic_pointer_cast<host::Name>(object))              \
      return static_cast<I##Name*>(new ObjectOf<host::Name>(Ptr<host::Name>(std::move(typed))));
  QXR_HOST_INTERFACES(QXR_TEAR_OFF)
#undef QXR_TEAR_OFF
  return nullptr;
}

// ---- the creatable classes ----

using Make = ComPtr<IUnknown> (*)(host::Factory&);

template <class H, Ptr<H> (host::Factory::*New)()>
ComPtr<IUnknown> make(host::Factory& factory) {
  // detach and adopt move the new reference from the typed pointer to the IUnknown one without a
  // count change.
  return ComPtr<IUnknown>::adopt(toCom((factory.*New)()).detach());
}

struct CreatableClass {
  const CLSID* clsid;
  Make make;
};

// One entry per creatable class of the list, pairing its class identifier with the factory method
// that makes it.
constexpr CreatableClass kCreatable[] = {
#define NEW_OP(Name) {&CLSID_##Name, &make<host::Name, &host::Factory::New##Name>},
#include "host/operations.def"
};

class ClassObject final : public ComObject<IClassFactory> {
 public:
  ClassObject(host::Factory& factory, Make make) : factory_(factory), make_(make) {}
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Aggregation is refused, and out stays null.
    if (outer) return CLASS_E_NOAGGREGATION;
    try {
      auto object = make_(factory_);
      if (!object) return E_UNEXPECTED;
      // The new object's own reference is released when object leaves scope and QueryInterface
      // adds the caller's, so an unsupported interface destroys the new object.
      return object->QueryInterface(iid, out);
    } catch (...) {
      return currentFailure();
    }
  }
  // Nothing is counted: the classes stay registered as long as the HostClassRegistration lives.
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  host::Factory& factory_;
  Make make_;
};

}  // namespace

// Each call makes a new wrapper, so two calls for the same host object give two COM objects of
// equal content but different pointers.
#define QXR_TO_COM(Name)                                                                   \
  ComPtr<I##Name> toCom(const host::Ptr<host::Name>& object) {                             \
    if (!object) return nullptr;                                                           \
    return ComPtr<I##Name>::adopt(static_cast<I##Name*>(new ObjectOf<host::Name>(object)));       \
  }
QXR_HOST_INTERFACES(QXR_TO_COM)
#undef QXR_TO_COM

ComPtr<IUnknown> anyToCom(const host::Ptr<host::Object>& object) {
  if (!object) return nullptr;
  // An object the server passed in earlier goes back as the server's own pointer, not as a
  // wrapper.
  if (auto* opaque = dynamic_cast<OpaqueObject*>(object.get())) return opaque->object;
#define QXR_ANY(Name)                                                          \
  if (auto typed = std::dynamic_pointer_cast<host::Name>(object.shared()))     \
    return ComPtr<IUnknown>::adopt(toCom(Ptr<host::Name>(std::move(typed))).detach());
  // The first interface of the list whose cast succeeds decides, so an object of several kinds
  // goes as the earliest of them.
  QXR_HOST_INTERFACES(QXR_ANY)
#undef QXR_ANY
  throw host::HostError(E_NOINTERFACE, "host object of no known kind");
}

// Compare-exchange of 0 with 0 reads the counter atomically and changes it only when it is already
// 0.
long liveHostObjects() { return InterlockedCompareExchange(&liveCount(), 0, 0); }

std::shared_ptr<host::Object> heldObject(IUnknown* object, bool anyObject) {
  if (!object) return nullptr;
  if (auto held = queryInterface<IHeldObject>(object)) return held->held();
  if (!anyObject) throw host::HostError(E_INVALIDARG, "not an object of this host");
  // Only where any object is allowed is a foreign object kept, with a reference of its own, in an
  // OpaqueObject.
  return std::make_shared<OpaqueObject>(ComPtr<IUnknown>::share(object));
}

const void* heldPtr(IUnknown* object, REFIID iid) {
  if (!object) return nullptr;
  // The pointer points into the wrapper, so it is valid only as long as object is.
  auto held = queryInterface<IHeldObject>(object);
  return held ? held->heldAs(iid) : nullptr;
}

HostClassRegistration::HostClassRegistration(host::Factory& factory) {
  for (const auto& c : kCreatable) {
    auto object = newObject<ClassObject>(factory, c.make);
    DWORD cookie = 0;
    // REGCLS_MULTIPLEUSE lets one class object make every instance of its class; COM holds its own
    // reference, so the local one can go at the end of each pass.
    const HRESULT hr = CoRegisterClassObject(*c.clsid, static_cast<IClassFactory*>(object.get()), CLSCTX_INPROC_SERVER,
                                             REGCLS_MULTIPLEUSE, &cookie);
    // A throwing constructor runs no destructor, so the classes registered so far are revoked here
    // before fail throws HostError.
    if (FAILED(hr)) {
      for (DWORD done : cookies_) CoRevokeClassObject(done);
      cookies_.clear();
      fail(hr);
    }
    cookies_.push_back(cookie);
  }
}

HostClassRegistration::~HostClassRegistration() {
  // After this, COM no longer makes these classes through the factory.
  for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
  cookies_.clear();
}

}  // namespace qxr::com
