/*
 * Registers each item family of the server into the host's component model, and routes by-name
 * attribute, validity and method requests to the family that knows the name. Every family type has
 * the same static interface (count, name, kind, make, list), so registerAll can walk any family
 * the same way. The request methods are generated by expanding requests.def under the macros
 * defined just before each include. registeredItems reuses the same families to list names and
 * kinds without a host.
 */
#include "frame/data_model.h"

#include <string>

#include "commands/commands.h"
#include "containers/arrays.h"
#include "containers/collections.h"
#include "containers/relations.h"
#include "kit/request.h"
#include "menus/menus.h"
#include "methods/methods.h"
#include "variables/variables.h"

namespace qxr::frame {

using kit::Request;

namespace {

// The families as registration walks them: count, name and kind of the i-th
// item, the host's object for it, and the reference list it joins.
enum class List { None, Commands, Relations };

// Adapts a family whose items all share one kind. Name(i) gives the i-th item's name, and make
// calls the Factory member pointer New and hands the new object to the callback. L selects which
// reference list, if any, receives the item's ref.
template <std::size_t Count, std::string_view (*Name)(std::size_t), std::int32_t Kind, auto New, List L = List::None>
struct Family {
  static constexpr std::size_t count = Count;
  static constexpr List list = L;
  static std::string_view name(std::size_t i) { return Name(i); }
  static std::int32_t kind(std::size_t) { return Kind; }
  template <class With>
  static void make(host::Factory& f, std::int32_t, With&& with) { with((f.*New)()); }
};

using Variables = Family<variables::kCount, variables::name, host::kVariable, &host::Factory::NewVariableItem>;
using Commands = Family<commands::kCount, commands::name, host::kCommand, &host::Factory::NewCommandItem, List::Commands>;
using Menus = Family<menus::kCount, menus::name, host::kMenu, &host::Factory::NewMenuItem>;
using Methods = Family<methods::kCount, methods::name, host::kMethod, &host::Factory::NewMethodItem>;
using Arrays = Family<containers::arrays::kCount, containers::arrays::name, host::kArray, &host::Factory::NewArrayItem>;
using Collections = Family<containers::collections::kCount, containers::collections::name, host::kCollection,
                           &host::Factory::NewCollectionItem>;

// Edit displays: none in this description.
struct EditDisplays {
  // With count 0 the registerAll loop never runs, so make and name are never called; they exist
  // only so the type fits the family interface.
  static constexpr std::size_t count = 0;
  static constexpr List list = List::None;
  static std::string_view name(std::size_t) { return {}; }
  static std::int32_t kind(std::size_t) { return host::kEditDisplay; }
  template <class With>
  static void make(host::Factory&, std::int32_t, With&&) {}
};

// Refresh and unit relations share one master list and the RelationList.
struct Relations {
  static constexpr std::size_t count = containers::relations::kCount;
  static constexpr List list = List::Relations;
  static std::string_view name(std::size_t i) { return containers::relations::name(i); }
  // Unlike Family, the kind varies per item, so one master list holds both relation kinds.
  static std::int32_t kind(std::size_t i) { return containers::relations::kind(i); }
  template <class With>
  static void make(host::Factory& f, std::int32_t kind, With&& with) {
    // Any kind other than kUnitRelation builds a refresh relation.
    if (kind == host::kUnitRelation) with(f.NewUnitRelation());
    else with(f.NewRefreshRelation());
  }
};

// Registration of every item of a family: new item object, new ItemRef with
// Init (name, kind), the family's reference list where it has one (a null
// list fails at its first Add), SetRef, then the generic view into
// ComponentModel.ItemList.
template <class F>
void registerAll(host::Factory& f, const Ptr<host::ComponentModel>& model, const Ptr<host::ItemRefList>& commandList,
                 const Ptr<host::ItemRefList>& relationList) {
  // The kind is computed before make, so Relations can choose its factory method from it and Init
  // receives the same value.
  for (std::size_t i = 0; i < F::count; ++i) {
    const std::int32_t kind = F::kind(i);
    F::make(f, kind, [&](auto item) {
      auto ref = f.NewItemRef();
      ref->Init(F::name(i), kind);
      // if constexpr removes the unused branch, so families without a list never touch commandList
      // or relationList.
      if constexpr (F::list == List::Commands) commandList->Add(ref, 0, 0);
      if constexpr (F::list == List::Relations) relationList->Add(ref, 0, 0);
      // The ref is added to its list before it is attached to the item, and the item enters
      // ItemList through its generic Item view.
      item->SetRef(ref);
      model->ItemList()->Add(item->AsItem());
    });
  }
}

}  // namespace

// Each INIT_REQUEST entry becomes a method that registers the family type Registered; the list
// parameters pass straight through.
#define INIT_REQUEST(Name, Registered)                                                                    \
  void DDDataModel::Name(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList> commandList,            \
                         Ptr<host::ItemRefList> relationList) {                                           \
    registerAll<Registered>(factory_, model, commandList, relationList);                                  \
  }
#include "frame/requests.def"

// Dispatch: the name is copied and looked up exactly; an unknown name leaves
// Obj as it came.
#define ATTRS_REQUEST(Name, Item, kind, inPass, family, find, build)                                    \
  Ptr<host::Item> DDDataModel::Name(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model,      \
                                    std::string_view name, Ptr<host::Item>& obj) {                  \
    const std::string copy(name);                                                                   \
    if (auto i = family::find(copy)) family::build(Request(factory_, kernel, model), *i, obj);     \
    return obj;                                                                                     \
  }
// The result is read from obj whether or not the name was found, so an unknown name reports obj's
// existing validity.
#define VALIDITY_REQUEST(Name, Item, kind, family, find, validity)                                       \
  bool DDDataModel::Name(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, \
                         Ptr<host::Item>& obj) {                                                          \
    const std::string copy(name);                                                                         \
    if (auto i = family::find(copy)) family::validity(Request(factory_, kernel, model), *i, obj);        \
    return obj->Validity();                                                                               \
  }
// Requests declared empty do nothing and hand back the object they were given.
#define EMPTY_REQUEST(Name)                                                                                       \
  Ptr<host::Object> DDDataModel::Name(Ptr<host::Kernel>, Ptr<host::ComponentModel>, std::string_view, \
                                      Ptr<host::Object>& obj) {                                            \
    return obj;                                                                                            \
  }
#include "frame/requests.def"

// An unknown method name runs nothing; methods::run receives the original string_view, not the
// copy.
void DDDataModel::ExecuteMethodBody(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name,
                                    Ptr<host::MethodItem>& obj, host::Bool16& inAbort) {
  const std::string copy(name);
  if (auto i = methods::find(copy)) methods::run(Request(factory_, kernel, model), *i, name, obj, inAbort);
}

Ptr<host::Collection> DDDataModel::GetCompilerAttrs() { return factory_.NewCollection(); }

std::vector<std::pair<std::string, std::int32_t>> registeredItems() {
  std::vector<std::pair<std::string, std::int32_t>> out;
  // The family is passed by value only so that its type can be deduced; an item is kept only when
  // its kind equals the requested one.
  auto add = [&out]<class F>(F, std::int32_t kind) {
    for (std::size_t i = 0; i < F::count; ++i)
      if (F::kind(i) == kind) out.emplace_back(F::name(i), kind);
  };
  add(Arrays{}, host::kArray);
  add(Collections{}, host::kCollection);
  add(Variables{}, host::kVariable);
  add(Commands{}, host::kCommand);
  add(Menus{}, host::kMenu);
  add(Methods{}, host::kMethod);
  // Relations is walked twice, first keeping only refresh relations and then only unit relations.
  // A master list ordered unit, refresh, unit therefore yields the refresh relation first, and
  // each pass keeps registration order.
  add(Relations{}, host::kRefreshRelation);
  add(Relations{}, host::kUnitRelation);
  return out;
}

}  // namespace qxr::frame
