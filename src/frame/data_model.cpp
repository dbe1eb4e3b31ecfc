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

// Registration of one item: new item object, new ItemRef with Init (name,
// kind), the family's reference list where it has one, SetRef, then the
// generic view into ComponentModel.ItemList.
template <class MakeItem>
void registerItem(host::Factory& f, const Ptr<host::ComponentModel>& model, std::string_view name, std::int32_t kind,
                  const Ptr<host::ItemRefList>& list, MakeItem makeItem) {
  auto item = makeItem();
  auto ref = f.NewItemRef();
  ref->Init(name, kind);
  if (list) list->Add(ref, 0, 0);
  item->SetRef(ref);
  model->ItemList()->Add(item->AsItem());
}

template <class Family, class MakeItem>
void registerAll(host::Factory& f, const Ptr<host::ComponentModel>& model, std::int32_t kind,
                 const Ptr<host::ItemRefList>& list, MakeItem makeItem) {
  for (std::size_t i = 0; i < Family::count; ++i) registerItem(f, model, Family::name(i), kind, list, makeItem);
}

struct Variables {
  static constexpr std::size_t count = variables::kCount;
  static std::string_view name(std::size_t i) { return variables::name(i); }
};
struct Menus {
  static constexpr std::size_t count = menus::kCount;
  static std::string_view name(std::size_t i) { return menus::name(i); }
};
struct Methods {
  static constexpr std::size_t count = methods::kCount;
  static std::string_view name(std::size_t i) { return methods::name(i); }
};
struct Arrays {
  static constexpr std::size_t count = containers::arrays::kCount;
  static std::string_view name(std::size_t i) { return containers::arrays::name(i); }
};
struct Collections {
  static constexpr std::size_t count = containers::collections::kCount;
  static std::string_view name(std::size_t i) { return containers::collections::name(i); }
};

static_assert(variables::kCount == 213 && commands::kCount == 26 && menus::kCount == 31 && methods::kCount == 46 &&
              containers::relations::kCount == 28 && containers::arrays::kCount == 24 && containers::collections::kCount == 3);

}  // namespace

void DDDataModel::InitVariables(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList>, Ptr<host::ItemRefList>) {
  registerAll<Variables>(factory_, model, host::kVariable, nullptr, [&] { return factory_.NewVariableItem(); });
}

void DDDataModel::InitCommands(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList> commandList, Ptr<host::ItemRefList>) {
  // The list is used only here; a null CommandList fails at its first Add.
  for (std::size_t i = 0; i < commands::kCount; ++i) {
    auto item = factory_.NewCommandItem();
    auto ref = factory_.NewItemRef();
    ref->Init(commands::name(i), host::kCommand);
    commandList->Add(ref, 0, 0);
    item->SetRef(ref);
    model->ItemList()->Add(item->AsItem());
  }
}

void DDDataModel::InitMenus(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList>, Ptr<host::ItemRefList>) {
  registerAll<Menus>(factory_, model, host::kMenu, nullptr, [&] { return factory_.NewMenuItem(); });
}

void DDDataModel::InitEditDisplays(Ptr<host::ComponentModel>, Ptr<host::ItemRefList>, Ptr<host::ItemRefList>) {}

void DDDataModel::InitMethods(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList>, Ptr<host::ItemRefList>) {
  registerAll<Methods>(factory_, model, host::kMethod, nullptr, [&] { return factory_.NewMethodItem(); });
}

void DDDataModel::InitRelations(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList>, Ptr<host::ItemRefList> relationList) {
  for (std::size_t i = 0; i < containers::relations::kCount; ++i) {
    auto ref = [&] {
      auto r = factory_.NewItemRef();
      r->Init(containers::relations::name(i), containers::relations::kind(i));
      relationList->Add(r, 0, 0);
      return r;
    };
    if (containers::relations::kind(i) == host::kUnitRelation) {
      auto item = factory_.NewUnitRelation();
      item->SetRef(ref());
      model->ItemList()->Add(item->AsItem());
    } else {
      auto item = factory_.NewRefreshRelation();
      item->SetRef(ref());
      model->ItemList()->Add(item->AsItem());
    }
  }
}

void DDDataModel::InitArrays(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList>, Ptr<host::ItemRefList>) {
  registerAll<Arrays>(factory_, model, host::kArray, nullptr, [&] { return factory_.NewArrayItem(); });
}

void DDDataModel::InitCollections(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList>, Ptr<host::ItemRefList>) {
  registerAll<Collections>(factory_, model, host::kCollection, nullptr, [&] { return factory_.NewCollectionItem(); });
}

// Dispatch: the name is copied and looked up exactly; an unknown name leaves
// Obj as it came.

Ptr<host::VariableItem> DDDataModel::ComputeVarAttrs(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model,
                                                     std::string_view name, Ptr<host::VariableItem>& obj) {
  const std::string copy(name);
  if (auto i = variables::find(copy)) variables::build(Request(factory_, kernel, model), *i, obj);
  return obj;
}

Ptr<host::VariableItem> DDDataModel::ComputeVarType(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model,
                                                    std::string_view name, Ptr<host::VariableItem>& obj) {
  return ComputeVarAttrs(std::move(kernel), std::move(model), name, obj);
}

bool DDDataModel::ComputeVarValidity(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name,
                                     Ptr<host::VariableItem>& obj) {
  const std::string copy(name);
  if (auto i = variables::find(copy)) variables::validity(Request(factory_, kernel, model), *i, obj);
  return obj->Validity();
}

Ptr<host::CommandItem> DDDataModel::ComputeCmdAttrs(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model,
                                                    std::string_view name, Ptr<host::CommandItem>& obj) {
  const std::string copy(name);
  if (auto i = commands::find(copy)) commands::build(Request(factory_, kernel, model), *i, obj);
  return obj;
}

Ptr<host::MenuItem> DDDataModel::ComputeMenuAttrs(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model,
                                                  std::string_view name, Ptr<host::MenuItem>& obj) {
  const std::string copy(name);
  if (auto i = menus::find(copy)) menus::build(Request(factory_, kernel, model), *i, obj);
  return obj;
}

Ptr<host::Object> DDDataModel::ComputeEditDisplayAttrs(Ptr<host::Kernel>, Ptr<host::ComponentModel>, std::string_view,
                                                       Ptr<host::Object>& obj) {
  return obj;
}

Ptr<host::MethodItem> DDDataModel::ComputeMethodAttrs(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model,
                                                      std::string_view name, Ptr<host::MethodItem>& obj) {
  const std::string copy(name);
  if (auto i = methods::find(copy)) methods::build(Request(factory_, kernel, model), *i, obj);
  return obj;
}

bool DDDataModel::ComputeMethodValidity(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name,
                                        Ptr<host::MethodItem>& obj) {
  const std::string copy(name);
  if (auto i = methods::find(copy)) methods::validity(Request(factory_, kernel, model), *i, obj);
  return obj->Validity();
}

Ptr<host::RefreshRelation> DDDataModel::ComputeRefreshSpecifier(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model,
                                                                std::string_view name, Ptr<host::RefreshRelation>& obj) {
  const std::string copy(name);
  if (auto i = containers::relations::findRefresh(copy)) containers::relations::buildRefresh(Request(factory_, kernel, model), *i, obj);
  return obj;
}

Ptr<host::UnitRelation> DDDataModel::ComputeUnitSpecifier(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model,
                                                          std::string_view name, Ptr<host::UnitRelation>& obj) {
  const std::string copy(name);
  if (auto i = containers::relations::findUnit(copy)) containers::relations::buildUnit(Request(factory_, kernel, model), *i, obj);
  return obj;
}

Ptr<host::Object> DDDataModel::ComputeWriteAsOneSpecifier(Ptr<host::Kernel>, Ptr<host::ComponentModel>, std::string_view,
                                                          Ptr<host::Object>& obj) {
  return obj;
}

Ptr<host::ArrayItem> DDDataModel::ComputeArrayAttrs(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model,
                                                    std::string_view name, Ptr<host::ArrayItem>& obj) {
  const std::string copy(name);
  if (auto i = containers::arrays::find(copy)) containers::arrays::build(Request(factory_, kernel, model), *i, obj);
  return obj;
}

Ptr<host::CollectionItem> DDDataModel::ComputeCollectionAttrs(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model,
                                                              std::string_view name, Ptr<host::CollectionItem>& obj) {
  const std::string copy(name);
  if (auto i = containers::collections::find(copy)) containers::collections::build(Request(factory_, kernel, model), *i, obj);
  return obj;
}

void DDDataModel::ExecuteMethodBody(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name,
                                    Ptr<host::MethodItem>& obj, host::Bool16& inAbort) {
  const std::string copy(name);
  if (auto i = methods::find(copy)) methods::run(Request(factory_, kernel, model), *i, name, obj, inAbort);
}

Ptr<host::Collection> DDDataModel::GetCompilerAttrs() { return factory_.NewCollection(); }

}  // namespace qxr::frame
