// DDDataModel: registration of every item into the host's containers and the
// by-name dispatch of each attribute, validity and method request. It keeps
// no state between calls besides the factory of the host's creatable classes.
#pragma once

#include <string_view>

#include "host/builtins.h"
#include "host/model.h"

namespace qxr::frame {

using host::Ptr;

class DDDataModel {
 public:
  explicit DDDataModel(host::Factory& factory) : factory_(factory) {}

  void InitVariables(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList> commandList, Ptr<host::ItemRefList> relationList);
  void InitCommands(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList> commandList, Ptr<host::ItemRefList> relationList);
  void InitMenus(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList> commandList, Ptr<host::ItemRefList> relationList);
  void InitEditDisplays(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList> commandList, Ptr<host::ItemRefList> relationList);
  void InitMethods(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList> commandList, Ptr<host::ItemRefList> relationList);
  void InitRelations(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList> commandList, Ptr<host::ItemRefList> relationList);
  void InitArrays(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList> commandList, Ptr<host::ItemRefList> relationList);
  void InitCollections(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList> commandList, Ptr<host::ItemRefList> relationList);

  // Each object-returning operation fills Obj (when the name is known) and
  // returns it; Obj itself stays the object the host passed.
  Ptr<host::VariableItem> ComputeVarAttrs(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::VariableItem>& obj);
  Ptr<host::VariableItem> ComputeVarType(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::VariableItem>& obj);
  bool ComputeVarValidity(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::VariableItem>& obj);
  Ptr<host::CommandItem> ComputeCmdAttrs(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::CommandItem>& obj);
  Ptr<host::MenuItem> ComputeMenuAttrs(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::MenuItem>& obj);
  Ptr<host::Object> ComputeEditDisplayAttrs(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::Object>& obj);
  Ptr<host::MethodItem> ComputeMethodAttrs(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::MethodItem>& obj);
  bool ComputeMethodValidity(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::MethodItem>& obj);
  Ptr<host::RefreshRelation> ComputeRefreshSpecifier(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::RefreshRelation>& obj);
  Ptr<host::UnitRelation> ComputeUnitSpecifier(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::UnitRelation>& obj);
  Ptr<host::Object> ComputeWriteAsOneSpecifier(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::Object>& obj);
  Ptr<host::ArrayItem> ComputeArrayAttrs(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::ArrayItem>& obj);
  Ptr<host::CollectionItem> ComputeCollectionAttrs(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::CollectionItem>& obj);
  void ExecuteMethodBody(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::MethodItem>& obj, host::Bool16& inAbort);
  Ptr<host::Collection> GetCompilerAttrs();

 private:
  host::Factory& factory_;
};

}  // namespace qxr::frame
