// DDDataModel: registration of every item into the host's containers and the
// by-name dispatch of each attribute, validity and method request. It keeps
// no state between calls besides the factory of the host's creatable classes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/builtins.h"
#include "host/model.h"

namespace qxr::frame {

using host::Ptr;

class DDDataModel {
 public:
  explicit DDDataModel(host::Factory& factory) : factory_(factory) {}

  // The requests of requests.def. Each object-returning operation fills Obj
  // (when the name is known) and returns it; Obj itself stays the object the
  // host passed.
#define INIT_REQUEST(Name, Registered) \
  void Name(Ptr<host::ComponentModel> model, Ptr<host::ItemRefList> commandList, Ptr<host::ItemRefList> relationList);
#define ATTRS_REQUEST(Name, Item, kind, inPass, family, find, build)                                         \
  Ptr<host::Item> Name(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, \
                       Ptr<host::Item>& obj);
#define VALIDITY_REQUEST(Name, Item, kind, family, find, validity) \
  bool Name(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::Item>& obj);
#define EMPTY_REQUEST(Name)                                                                                         \
  Ptr<host::Object> Name(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, \
                         Ptr<host::Object>& obj);
#define EXECUTE_REQUEST(Name)                                                                                  \
  void Name(Ptr<host::Kernel> kernel, Ptr<host::ComponentModel> model, std::string_view name, Ptr<host::MethodItem>& obj, \
            host::Bool16& inAbort);
#define COMPILER_REQUEST(Name) Ptr<host::Collection> Name();
#include "frame/requests.def"

 private:
  host::Factory& factory_;
};

// Every registered item with its kind, in the order a full pass computes them
// (and a dump lists them): arrays, collections, variables, commands, menus,
// methods, refresh relations, unit relations; each family in registration
// order.
std::vector<std::pair<std::string, std::int32_t>> registeredItems();

}  // namespace qxr::frame
