#include "replay.h"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace qxr::bench {
namespace {

using host::Ptr;
using host::memory::Json;

// ---- what a step function does with its slots ----

template <class T>
T* self(Replay& r, const Step& s) {
  return static_cast<T*>(r.slots[s.self].get());
}

template <class T>
Ptr<T> arg(Replay& r, const Step& s) {
  if (s.ref == Replay::kNone) return nullptr;
  return Ptr<T>(std::static_pointer_cast<T>(r.slots[s.ref]));
}

template <class T>
void put(Replay& r, const Step& s, const Ptr<T>& p) {
  if (r.compiling) r.lastResult = p ? dynamic_cast<const host::memory::MemObject*>(p.get()) : nullptr;
  if (s.out != Replay::kNone) r.slots[s.out] = std::shared_ptr<void>(p.shared());
}

// ---- the operations ----
//
// One row per host operation a full pass makes, from the list of host
// operations: the interface of the object called, the operation, the
// arguments' kinds in order (i 32-bit integer, h 16-bit integer, b Boolean,
// s text, v value, o object), the interface of the object argument and of the
// object returned, and the call.

struct Row {
  const char* iface;
  const char* op;
  const char* pattern;
  const char* argIface;
  const char* resultIface;
  Step::Fn fn;
};

template <class T>
constexpr bool kIsPtr = false;
template <class T>
constexpr bool kIsPtr<Ptr<T>> = true;

// Makes the call and keeps an object it returns.
template <class Call>
void perform(Replay& r, const Step& s, Call call) {
  using R = decltype(call());
  if constexpr (std::is_void_v<R>) call();
  else if constexpr (kIsPtr<R>) put(r, s, call());
  else (void)call();
}

// The list's result column agrees with what the operation returns.
template <class R>
constexpr bool resultIs(std::string_view named) {
  if constexpr (std::is_void_v<R>) return named == "none";
  else if constexpr (kIsPtr<R>) return named != "none" && named != "value";
  else return named == "value";
}

constexpr const char* named(const char* name) { return std::string_view(name) == "none" ? nullptr : name; }
constexpr const char* objectNamed(const char* name) {
  return std::string_view(name) == "none" || std::string_view(name) == "value" ? nullptr : name;
}

#define ARGS_none(A)
#define ARGS_si(A) r.texts[s.extra], s.a
#define ARGS_oii(A) arg<host::A>(r, s), s.a, s.b
#define ARGS_i(A) s.a
#define ARGS_o(A) arg<host::A>(r, s)
#define ARGS_s(A) r.texts[s.extra]
#define ARGS_hb(A) static_cast<std::int16_t>(s.a), s.flag
#define ARGS_h(A) static_cast<std::int16_t>(s.a)
#define ARGS_b(A) s.flag
#define ARGS_v(A) r.values[s.extra]
#define ARGS_iv(A) s.a, r.values[s.extra]
#define ARGS_io(A) s.a, arg<host::A>(r, s)
#define ARGS_oi(A) arg<host::A>(r, s), s.a
#define ARGS_os(A) arg<host::A>(r, s), r.texts[s.extra]

const Row kRows[] = {
#define ARGS_ov(A) arg<host::A>(r, s), r.values[s.extra]
#define HOST_OP(I, OP, ARGS, ARG, RESULT)                                                                     \
  Row{#I, #OP, std::string_view(#ARGS) == "none" ? "" : #ARGS, named(#ARG), objectNamed(#RESULT),            \
      [](Replay& r, const Step& s) {                                                                          \
        auto* o = self<host::I>(r, s);                                                                        \
        static_assert(resultIs<decltype(o->OP(ARGS_##ARGS(ARG)))>(#RESULT), #I "." #OP ": result column");     \
        perform(r, s, [&] { return o->OP(ARGS_##ARGS(ARG)); });                                               \
      }},
#define NEW_OP(T) Row{"Factory", #T, "", nullptr, #T, [](Replay& r, const Step& s) { put(r, s, r.host->New##T()); }},
#include "host/operations.def"
};

const Row& rowOf(std::string_view iface, std::string_view op) {
  for (const auto& row : kRows)
    if (iface == row.iface && op == row.op) return row;
  throw std::runtime_error("replay: no operation " + std::string(iface) + "." + std::string(op));
}

// ---- objects the recording does not obtain itself ----

struct Bound {
  std::shared_ptr<void> object;
  std::string iface;
};
using Roots = std::unordered_map<std::string, Bound>;

template <class T>
Bound bound(std::shared_ptr<T> p, const char* iface) {
  return Bound{std::shared_ptr<void>(std::move(p)), iface};
}

const char* familyInterface(std::int32_t kind) {
  switch (kind) {
    case host::kVariable: return "VariableItem";
    case host::kCommand: return "CommandItem";
    case host::kMenu: return "MenuItem";
    case host::kMethod: return "MethodItem";
    case host::kRefreshRelation: return "RefreshRelation";
    case host::kUnitRelation: return "UnitRelation";
    case host::kArray: return "ArrayItem";
    case host::kCollection: return "CollectionItem";
    default: return "?";
  }
}

std::shared_ptr<void> familyObject(const std::shared_ptr<host::Object>& target, std::int32_t kind) {
  switch (kind) {
    case host::kVariable: return std::dynamic_pointer_cast<host::VariableItem>(target);
    case host::kCommand: return std::dynamic_pointer_cast<host::CommandItem>(target);
    case host::kMenu: return std::dynamic_pointer_cast<host::MenuItem>(target);
    case host::kMethod: return std::dynamic_pointer_cast<host::MethodItem>(target);
    case host::kRefreshRelation: return std::dynamic_pointer_cast<host::RefreshRelation>(target);
    case host::kUnitRelation: return std::dynamic_pointer_cast<host::UnitRelation>(target);
    case host::kArray: return std::dynamic_pointer_cast<host::ArrayItem>(target);
    case host::kCollection: return std::dynamic_pointer_cast<host::CollectionItem>(target);
    default: return nullptr;
  }
}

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
    const auto kind = view->registered->familyKind;
    roots[view->registered->id()] = Bound{familyObject(view->target, kind), familyInterface(kind)};
  }
  return roots;
}

}  // namespace

Replay Replay::compile(const std::vector<host::memory::TraceRecord>& records, host::memory::MemoryHost& twin) {
  Replay rp;
  rp.host = &twin;
  rp.compiling = true;
  rp.slots.emplace_back();  // slot 0: where a step puts its result while compiling
  const Roots roots = rootsOf(twin);

  struct Known {
    std::uint32_t slot;
    std::string iface;
  };
  std::unordered_map<std::string, Known> known;

  auto fail = [](const host::memory::TraceRecord& rec, const std::string& why) {
    throw std::runtime_error("replay: " + rec.object + "." + rec.op + rec.args.dump() + ": " + why);
  };
  auto slotOf = [&](const std::string& id, const host::memory::TraceRecord& rec) -> const Known& {
    if (auto it = known.find(id); it != known.end()) return it->second;
    auto root = roots.find(id);
    if (root == roots.end()) fail(rec, "object " + id + " is neither obtained before nor the host's own");
    const auto slot = static_cast<std::uint32_t>(rp.slots.size());
    rp.slots.push_back(root->second.object);
    rp.roots_.push_back({slot, id});
    return known.emplace(id, Known{slot, root->second.iface}).first->second;
  };

  for (const auto& rec : records) {
    Step step;
    const Row* row;
    if (rec.op == "New") {
      row = &rowOf("Factory", std::string_view(rec.object).substr(0, rec.object.find('#')));
    } else {
      const auto& s = slotOf(rec.object, rec);
      row = &rowOf(s.iface, rec.op);
      step.self = s.slot;
    }
    step.fn = row->fn;
    step.ref = kNone;
    step.out = row->resultIface ? 0 : kNone;

    // The arguments, by the row's kinds.
    const std::string_view pattern = row->pattern;
    if (!rec.args.is_array() || rec.args.size() != pattern.size()) fail(rec, "arguments do not match the operation");
    int integers = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const Json& a = rec.args[i];
      switch (pattern[i]) {
        case 'i':
        case 'h': (integers++ == 0 ? step.a : step.b) = a.get<std::int32_t>(); break;
        case 'b': step.flag = a.get<bool>(); break;
        case 's':
          step.extra = static_cast<std::uint32_t>(rp.texts.size());
          rp.texts.push_back(a.get<std::string>());
          break;
        case 'v':
          step.extra = static_cast<std::uint32_t>(rp.values.size());
          rp.values.push_back(host::memory::fromJson(a));
          break;
        case 'o':
          if (!a.is_null()) {
            const auto& s = slotOf(a.get<std::string>(), rec);
            if (s.iface != row->argIface) fail(rec, "argument " + a.get<std::string>() + " is a " + s.iface);
            step.ref = s.slot;
          }
          break;
      }
    }

    rp.lastResult = nullptr;
    step.fn(rp, step);

    // What the operation returned gets the slot of its id.
    if (row->resultIface) {
      if (!rp.lastResult) {
        step.out = kNone;
      } else {
        const std::string& id = rp.lastResult->id();
        if (rec.op == "New" && id != rec.object) fail(rec, "the twin host created " + id + ": it is not the recording host's twin");
        auto it = known.find(id);
        if (it == known.end()) {
          it = known.emplace(id, Known{static_cast<std::uint32_t>(rp.slots.size()), row->resultIface}).first;
          rp.slots.emplace_back();
        } else if (it->second.iface != row->resultIface) {
          fail(rec, "returned " + id + " as a " + row->resultIface);
        }
        step.out = it->second.slot;
        rp.slots[step.out] = std::move(rp.slots[0]);
      }
    }
    rp.steps_.push_back(std::move(step));
  }
  rp.compiling = false;
  rp.lastResult = nullptr;

  // Lifetimes: walking back, a read of a slot that is not live is the last
  // use of what it holds; a write ends what came before.
  std::vector<bool> live(rp.slots.size(), false), root(rp.slots.size(), false);
  for (const auto& r : rp.roots_) root[r.slot] = true;
  for (auto it = rp.steps_.rbegin(); it != rp.steps_.rend(); ++it) {
    Step& step = *it;
    if (step.out != kNone) {
      step.dropOut = !root[step.out] && !live[step.out];
      live[step.out] = false;
    }
    const bool isNew = step.self == 0;  // the factory's steps call no object
    if (step.ref != kNone) {
      step.dropRef = !root[step.ref] && !live[step.ref];
      live[step.ref] = true;
    }
    if (!isNew) {
      step.dropSelf = !root[step.self] && !live[step.self] && step.self != step.ref;
      live[step.self] = true;
    }
  }
  for (auto& slot : rp.slots) slot.reset();
  return rp;
}

void Replay::bind(host::memory::MemoryHost& h) {
  const Roots roots = rootsOf(h);
  for (auto& slot : slots) slot.reset();  // nothing of the twin stays
  for (const auto& root : roots_) {
    auto it = roots.find(root.id);
    if (it == roots.end()) throw std::runtime_error("replay: the host has no object " + root.id);
    slots[root.slot] = it->second.object;
  }
  host = &h;
}

void Replay::run() {
  for (const auto& step : steps_) {
    step.fn(*this, step);
    if (step.dropSelf) slots[step.self].reset();
    if (step.dropRef) slots[step.ref].reset();
    if (step.dropOut) slots[step.out].reset();
  }
}

}  // namespace qxr::bench
