/*
 * Turns a recorded pass of host calls into steps that make the same calls through the host
 * library's COM interfaces, and replays them. A row table, built from host/operations.def, gives
 * each operation a function that unpacks a step's stored arguments into the COM call. compile runs
 * every record once on a twin host, learns the id of each returned object and gives each id a
 * slot, then walks the steps backwards to mark where each slot's reference can be released. bind
 * fills the slots of objects the recording never obtained from the host a run goes against, and
 * run replays the steps against them.
 */
#include "com/bench/com_replay.h"

#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "com/client/host_objects.h"
#include "com/common/convert.h"
#include "com/common/interfaces.h"
#include "host/operation_args.h"

namespace qxr::com::bench {
namespace {

using host::Ptr;
using host::memory::Json;

// ---- the COM arguments of a step ----

template <class I>
I* self(ComReplay& r, const ComStep& s) {
  // The slot holds the called interface's own pointer stored as IUnknown*, so a static_cast gives
  // it back without QueryInterface; compile checks the recorded interface name against the row
  // before a step exists.
  return static_cast<I*>(r.slots[s.self]);
}

template <class I>
I* arg(ComReplay& r, const ComStep& s) {
  // A recorded null object argument leaves ref at kNone, so the call gets nullptr.
  return s.ref == ComReplay::kNone ? nullptr : static_cast<I*>(r.slots[s.ref]);
}

// ---- a result out parameter, released or kept after the call ----

template <class R>
struct Out;
template <>
struct Out<std::string> {
  // A text result is freed when the call's Out goes out of scope, so no text result outlives its
  // step.
  ~Out() { SysFreeString(value); }
  BSTR* ptr() { return &value; }
  BSTR value = nullptr;
};
template <>
struct Out<std::int32_t> {
  LONG* ptr() { return &value; }
  LONG value = 0;
};
template <>
struct Out<bool> {
  VARIANT_BOOL* ptr() { return &value; }
  VARIANT_BOOL value = VARIANT_FALSE;
};
template <>
struct Out<host::Value> {
  // Initialised before the call so VariantClear is valid even when the call leaves the VARIANT
  // untouched.
  Out() { VariantInit(&value); }
  ~Out() { VariantClear(&value); }
  VARIANT* ptr() { return &value; }
  VARIANT value;
};
// No destructor: perform takes over the returned reference and either keeps it in a slot or
// releases it.
template <class H>
struct Out<Ptr<H>> {
  using I = ComOf_t<H>;
  I** ptr() { return &value; }
  I* value = nullptr;
};

// Makes the call through `call(out...)` and keeps an object it returns.
template <class R, class Call>
void perform(ComReplay& r, const ComStep& s, Call call) {
  // Operations without a result are called with no out parameter.
  if constexpr (std::is_void_v<R>) {
    check(call());
  } else {
    Out<R> out;
    check(call(out.ptr()));
    // Only object results have I, so only they keep a reference; texts, integers, flags and values
    // are dropped.
    if constexpr (requires { typename Out<R>::I; }) {
      IUnknown* object = out.value;
      // While compiling, compile reads the returned pointer to learn its id.
      if (r.compiling) r.lastResult = object;
      // put takes the reference into the step's slot (slot 0 while compiling); a result with no
      // slot is released here.
      if (s.out != ComReplay::kNone) r.put(s.out, object);
      else if (object) object->Release();
    }
  }
}

// pattern spells one letter per argument kind; argIface is the interface an object argument must
// have; resultIface names the returned object's interface, or is null when nothing object-like
// comes back.
struct Row {
  const char* iface;
  const char* op;
  const char* pattern;
  const char* argIface;
  const char* resultIface;
  ComStep::Fn fn;
};

constexpr const char* named(const char* name) { return std::string_view(name) == "none" ? nullptr : name; }
// Mapping "value" as well means operations returning a VARIANT get no result interface and so no
// result slot.
constexpr const char* objectNamed(const char* name) {
  return std::string_view(name) == "none" || std::string_view(name) == "value" ? nullptr : name;
}

// The arguments of each pattern as the COM parameters, each with its leading
// comma; QXR_HOST_LIST drops the first.
#define CARGS_none(A)
// The letters run in the pattern's order, and the first integer comes from a, the second from b,
// as compile fills them.
#define CARGS_si(A) , r.texts[s.extra], s.a
#define CARGS_oii(A) , arg<ComOf_t<host::A>>(r, s), s.a, s.b
#define CARGS_i(A) , s.a
#define CARGS_o(A) , arg<ComOf_t<host::A>>(r, s)
#define CARGS_s(A) , r.texts[s.extra]
#define CARGS_hb(A) , static_cast<SHORT>(s.a), toVariantBool(s.flag)
#define CARGS_h(A) , static_cast<SHORT>(s.a)
#define CARGS_b(A) , toVariantBool(s.flag)
#define CARGS_v(A) , r.values[s.extra]
#define CARGS_iv(A) , s.a, r.values[s.extra]
#define CARGS_io(A) , s.a, arg<ComOf_t<host::A>>(r, s)
#define CARGS_oi(A) , arg<ComOf_t<host::A>>(r, s), s.a
#define CARGS_os(A) , arg<ComOf_t<host::A>>(r, s), r.texts[s.extra]
#define CARGS_ov(A) , arg<ComOf_t<host::A>>(r, s), r.values[s.extra]

// Each HOST_OP row casts the step's object to its interface and calls the operation with the
// pattern's arguments followed by the out parameters; each NEW_OP row makes the object from the
// twin while compiling and from the class's class object during a run.
const Row kRows[] = {
#define HOST_OP(I, OP, ARGS, ARG, RESULT)                                                              \
  Row{#I, #OP, std::string_view(#ARGS) == "none" ? "" : #ARGS, named(#ARG), objectNamed(#RESULT),     \
      [](ComReplay& r, const ComStep& s) {                                                             \
        auto* o = self<ComOf_t<host::I>>(r, s);                                                        \
        perform<host::ResultOf<&host::I::OP>>(                                                         \
            r, s, [&](auto*... out) { return o->OP(QXR_HOST_LIST(CARGS_##ARGS(ARG), out...)); });      \
      }},
// The module's factory: an instance of the host library's class, from its
// class object.
#define NEW_OP(T)                                                                                       \
  Row{"Factory", #T, "", nullptr, #T, [](ComReplay& r, const ComStep& s) {                             \
        perform<Ptr<host::T>>(r, s, [&](I##T** out) {                                                  \
          if (r.twin) {                                                                                 \
            *out = toCom(r.twin->New##T()).detach();                                                    \
            return S_OK;                                                                                \
          }                                                                                             \
          return r.classObject(CLSID_##T)->CreateInstance(nullptr, __uuidof(I##T),                      \
                                                           reinterpret_cast<void**>(out));              \
        });                                                                                             \
      }},
#include "host/operations.def"
};

// A linear search, made only while compiling: steps keep the function pointer, so run does no
// lookup.
const Row& rowOf(std::string_view iface, std::string_view op) {
  for (const auto& row : kRows)
    if (iface == row.iface && op == row.op) return row;
  throw std::runtime_error("replay: no operation " + std::string(iface) + "." + std::string(op));
}

// ---- objects the recording does not obtain itself ----

struct Bound {
  ComPtr<IUnknown> object;  // the interface's own pointer
  std::string iface;
};
using Roots = std::unordered_map<std::string, Bound>;

// The COM object's reference is detached and adopted, so Bound holds exactly one reference.
template <class H>
Bound bound(std::shared_ptr<H> p, const char* iface) {
  auto com = toCom(Ptr<H>(std::move(p)));
  return Bound{ComPtr<IUnknown>::adopt(com.detach()), iface};
}

// dynamic_pointer_cast gives null when the target is not of the kind's type; an unknown kind gives
// a null object named "?".
Bound familyObject(const std::shared_ptr<host::Object>& target, std::int32_t kind) {
  switch (kind) {
    case host::kVariable: return bound(std::dynamic_pointer_cast<host::VariableItem>(target), "VariableItem");
    case host::kCommand: return bound(std::dynamic_pointer_cast<host::CommandItem>(target), "CommandItem");
    case host::kMenu: return bound(std::dynamic_pointer_cast<host::MenuItem>(target), "MenuItem");
    case host::kMethod: return bound(std::dynamic_pointer_cast<host::MethodItem>(target), "MethodItem");
    case host::kRefreshRelation:
      return bound(std::dynamic_pointer_cast<host::RefreshRelation>(target), "RefreshRelation");
    case host::kUnitRelation: return bound(std::dynamic_pointer_cast<host::UnitRelation>(target), "UnitRelation");
    case host::kArray: return bound(std::dynamic_pointer_cast<host::ArrayItem>(target), "ArrayItem");
    case host::kCollection: return bound(std::dynamic_pointer_cast<host::CollectionItem>(target), "CollectionItem");
    default: return Bound{nullptr, "?"};
  }
}

// Built the same way for the twin and for the run's host, so a root's id names the matching object
// on both; each item contributes its view and its registered object, under separate ids.
Roots rootsOf(host::memory::MemoryHost& h) {
  Roots roots;
  roots["Kernel"] = bound(h.kernel().shared(), "Kernel");
  roots["ComponentModel"] = bound(h.componentModel().shared(), "ComponentModel");
  roots["ItemList"] = bound(std::shared_ptr<host::ItemList>(h.itemList()), "ItemList");
  roots["Diagnostics"] = bound(std::shared_ptr<host::DiagnosticSink>(h.diagnostics()), "DiagnosticSink");
  roots["CommandList"] = bound(h.commandList().shared(), "ItemRefList");
  roots["RelationList"] = bound(h.relationList().shared(), "ItemRefList");
  for (const auto& item : h.itemList()->items) {
    auto* view = static_cast<host::memory::MemItem*>(item.get());
    roots[view->id()] = bound(item.shared(), "Item");
    roots[view->registered->id()] = familyObject(view->target, view->registered->familyKind);
  }
  return roots;
}

// The recorded id of an object the host returned through COM.
std::string idOf(IUnknown* object) {
  // Throws when the returned object is not one of the memory host's own objects.
  auto held = heldObject(object, false);
  auto* mem = dynamic_cast<const host::memory::MemObject*>(held.get());
  if (!mem) throw std::runtime_error("replay: the host returned an object that is none of its own");
  return mem->id();
}

}  // namespace

// Cached by the CLSID's address, not its value; each NEW_OP row passes its own constant, so one
// fetch per class.
IClassFactory* ComReplay::classObject(REFCLSID clsid) {
  for (const auto& [id, factory] : classes_)
    if (id == &clsid) return factory.get();
  ComPtr<IClassFactory> factory;
  check(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                         reinterpret_cast<void**>(factory.out())));
  classes_.emplace_back(&clsid, factory);
  return factory.get();
}

// Releases what the slots still hold and the texts and values made once at compile.
ComReplay::~ComReplay() {
  clearSlots();
  for (BSTR t : texts) SysFreeString(t);
  for (auto& v : values) VariantClear(&v);
}

void ComReplay::clearSlots() {
  for (auto*& slot : slots)
    if (slot) std::exchange(slot, nullptr)->Release();
}

// Releases what the slot held before; put(slot, nullptr) is how a step drops a reference.
void ComReplay::put(std::uint32_t slot, IUnknown* object) {
  if (IUnknown* before = std::exchange(slots[slot], object)) before->Release();
}

void ComReplay::compile(const std::vector<host::memory::TraceRecord>& records, host::memory::MemoryHost& twin) {
  compiling = true;
  this->twin = &twin;
  // Slot 0 is never a real object's slot, which is why a step with self 0 is taken for a New step
  // below.
  slots.assign(1, nullptr);  // slot 0: where a step puts its result while compiling
  const Roots roots = rootsOf(twin);

  struct Known {
    std::uint32_t slot;
    std::string iface;
  };
  std::unordered_map<std::string, Known> known;

  auto fail = [](const host::memory::TraceRecord& rec, const std::string& why) {
    throw std::runtime_error("replay: " + rec.object + "." + rec.op + rec.args.dump() + ": " + why);
  };
  // The first mention of an id must be a root; it gets a new slot holding its own reference and is
  // remembered in roots_ for bind.
  auto slotOf = [&](const std::string& id, const host::memory::TraceRecord& rec) -> const Known& {
    if (auto it = known.find(id); it != known.end()) return it->second;
    auto root = roots.find(id);
    if (root == roots.end()) fail(rec, "object " + id + " is neither obtained before nor the host's own");
    const auto slot = static_cast<std::uint32_t>(slots.size());
    slots.push_back(ComPtr<IUnknown>(root->second.object).detach());
    roots_.push_back({slot, id});
    return known.emplace(id, Known{slot, root->second.iface}).first->second;
  };

  for (const auto& rec : records) {
    ComStep step;
    const Row* row;
    if (rec.op == "New") {
      // The class name is the recorded id up to its first '#'; with no '#', find gives npos and
      // substr takes the whole id.
      row = &rowOf("Factory", std::string_view(rec.object).substr(0, rec.object.find('#')));
    } else {
      const auto& s = slotOf(rec.object, rec);
      row = &rowOf(s.iface, rec.op);
      step.self = s.slot;
    }
    step.fn = row->fn;
    step.ref = kNone;
    // Result-returning rows send their object to slot 0 while compiling; what happens to it is
    // settled after the call.
    step.out = row->resultIface ? 0 : kNone;

    const std::string_view pattern = row->pattern;
    // Each recorded argument must match one letter of the row's pattern, in count and kind.
    if (!rec.args.is_array() || rec.args.size() != pattern.size()) fail(rec, "arguments do not match the operation");
    int integers = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const Json& a = rec.args[i];
      switch (pattern[i]) {
        case 'i':
        case 'h': (integers++ == 0 ? step.a : step.b) = a.get<std::int32_t>(); break;
        case 'b': step.flag = a.get<bool>(); break;
        case 's':
          step.extra = static_cast<std::uint32_t>(texts.size());
          // Texts become BSTRs once, here; a step keeps only their index, so a run pays for no
          // conversion.
          texts.push_back(newBstr(a.get<std::string>()));
          break;
        case 'v':
          step.extra = static_cast<std::uint32_t>(values.size());
          values.emplace_back();
          toVariant(host::memory::fromJson(a), values.back());
          break;
        case 'o':
          if (!a.is_null()) {
            const auto& s = slotOf(a.get<std::string>(), rec);
            if (s.iface != row->argIface) fail(rec, "argument " + a.get<std::string>() + " is a " + s.iface);
            step.ref = s.slot;
          }
          break;
        default: fail(rec, "an argument kind a full pass does not use");
      }
    }

    // The step is made now, on the twin, so its result can be identified.
    lastResult = nullptr;
    step.fn(*this, step);

    if (row->resultIface) {
      // A null result gets no slot, so during a run perform releases whatever the call returns.
      if (!lastResult) {
        step.out = kNone;
      } else {
        const std::string id = idOf(lastResult);
        // A New that creates another id shows the twin does not stand where the recording host
        // stood.
        if (rec.op == "New" && id != rec.object) fail(rec, "the twin host created " + id + ": it is not the recording host's twin");
        auto it = known.find(id);
        if (it == known.end()) {
          // A new id gets a fresh slot; a known id keeps its slot, and its interface must match
          // the row's.
          it = known.emplace(id, Known{static_cast<std::uint32_t>(slots.size()), row->resultIface}).first;
          slots.push_back(nullptr);
        } else if (it->second.iface != row->resultIface) {
          fail(rec, "returned " + id + " as a " + row->resultIface);
        }
        step.out = it->second.slot;
        // Moves the reference from slot 0 into the object's slot, releasing what that slot held.
        put(step.out, std::exchange(slots[0], nullptr));
      }
    }
    steps_.push_back(step);
  }
  compiling = false;
  this->twin = nullptr;
  lastResult = nullptr;

  // Lifetimes: walking back, a read of a slot that is not live is the last
  // use of what it holds; a write ends what came before.
  std::vector<bool> live(slots.size(), false), root(slots.size(), false);
  for (const auto& r : roots_) root[r.slot] = true;
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    ComStep& step = *it;
    if (step.out != kNone) {
      // Walking backwards, a write whose slot is not read again before the next write drops at
      // once. Example: step 3 writes slot 5 and step 7 last reads it as self; step 7 gets dropSelf
      // and marks 5 live, so step 3 keeps it and clears live.
      step.dropOut = !root[step.out] && !live[step.out];
      live[step.out] = false;
    }
    const bool isNew = step.self == 0;
    if (step.ref != kNone) {
      step.dropRef = !root[step.ref] && !live[step.ref];
      live[step.ref] = true;
    }
    if (!isNew) {
      // When self and ref are one slot, only dropRef releases it, so it is not released twice.
      step.dropSelf = !root[step.self] && !live[step.self] && step.self != step.ref;
      live[step.self] = true;
    }
  }
  // The twin's objects are released; slots keeps its size for bind and run.
  clearSlots();
}

void ComReplay::bind(host::memory::MemoryHost& h) {
  const Roots roots = rootsOf(h);
  // Only root slots are filled; every other slot stays null until a step writes it.
  clearSlots();
  for (const auto& root : roots_) {
    auto it = roots.find(root.id);
    if (it == roots.end()) throw std::runtime_error("replay: the host has no object " + root.id);
    slots[root.slot] = ComPtr<IUnknown>(it->second.object).detach();
  }
}

void ComReplay::run() {
  for (const auto& step : steps_) {
    step.fn(*this, step);
    // Drops come after the call, releasing each object at its last use; root slots are never
    // dropped, so they stay held between runs.
    if (step.dropSelf) put(step.self, nullptr);
    if (step.dropRef) put(step.ref, nullptr);
    if (step.dropOut) put(step.out, nullptr);
  }
}

}  // namespace qxr::com::bench
