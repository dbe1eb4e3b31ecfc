/*
 * Drives one server inside the in-memory host through a Server that reaches a linked-in
 * DDDataModel and KernelInformation, either directly or through COM. init hands the host's
 * component model and two reference lists to the eight Init operations, and setValues loads
 * variable values from JSON into the host. computeAll passes each registered item, as held by the
 * host under its name and kind, to the matching Compute operation.
 */
#include "host/memory/session.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#endif

#include <stdexcept>

#include "commands/commands.h"
#include "containers/arrays.h"
#include "containers/collections.h"
#include "containers/relations.h"
#include "menus/menus.h"
#include "methods/methods.h"
#include "variables/catalogue.h"
#include "variables/variables.h"

namespace qxr::host::memory {

#ifdef _WIN32
std::string LinuxPlatform::ModuleFileName() {
  char path[MAX_PATH] = {};
  // A null module gives the path of the process's executable. n is the count of characters
  // written, so a failure (n of 0) yields an empty string.
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, n);
}
#else
std::string LinuxPlatform::ModuleFileName() {
  Dl_info info{};
  // dladdr on the address of frame::directoryOf names the shared library or executable that
  // contains that function.
  if (dladdr(reinterpret_cast<void*>(&frame::directoryOf), &info) && info.dli_fname) {
    char resolved[4096];
    // realpath gives an absolute path with symbolic links resolved. If it fails, the path dladdr
    // reported is returned as it is, and an empty string means dladdr found nothing.
    if (realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
  }
  return "";
}

#endif

namespace {

// Via::Core takes the direct path on every platform. host is used only by the COM path, and asking
// for Via::Com off Windows throws invalid_argument.
std::unique_ptr<Server> makeServer(Session::Via via, MemoryHost& host, frame::DDDataModel& model,
                                   frame::KernelInformation& kernel) {
  if (via == Session::Via::Core) return makeDirectServer(model, kernel);
#ifdef _WIN32
  return makeComServer(host);
#else
  throw std::invalid_argument("the module's COM classes exist on Windows only");
#endif
}

}  // namespace

// Members are built in declaration order (host_, platform_, model_, kernel_, server_), so model_
// and kernel_ receive constructed objects and server_ is made last. Destruction runs backwards, so
// server_ goes before the core objects it refers to.
Session::Session(Via via)
    : model_(host_), kernel_(platform_), server_(makeServer(via, host_, model_, kernel_)) {}

// The three arguments are fetched once, and the same handles go to every Init call.
void Session::init() {
  auto cm = host_.componentModel();
  auto cl = host_.commandList();
  auto rl = host_.relationList();
  server().InitVariables(cm, cl, rl);
  server().InitCommands(cm, cl, rl);
  server().InitMenus(cm, cl, rl);
  server().InitEditDisplays(cm, cl, rl);
  server().InitMethods(cm, cl, rl);
  server().InitRelations(cm, cl, rl);
  server().InitArrays(cm, cl, rl);
  server().InitCollections(cm, cl, rl);
}

host::Value Session::valueOf(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return host::Value(host::Null{});
    case Json::value_t::boolean:
      return host::Value(j.get<bool>());
    case Json::value_t::number_integer:
      return host::Value(j.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      // Unsigned values above INT64_MAX become double: 18446744073709551615 turns into about
      // 1.8446744e19 and loses its low digits, while 42 stays the integer 42.
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return host::Value(static_cast<double>(u));
      return host::Value(static_cast<std::int64_t>(u));
    }
    case Json::value_t::number_float:
      return host::Value(j.get<double>());
    case Json::value_t::string:
      return host::Value(j.get<std::string>());
    default:
      // Arrays and objects have no host value; they are held as their text.
      return host::Value(j.dump());
  }
}

void Session::setValues(const Json& values) {
  // Names are checked one at a time while setting. On an unknown name, the values before it are
  // already in the host and those after it are never set.
  if (!values.is_object()) throw std::invalid_argument("values file: expected a JSON object of variable names");
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (!variables::isVariable(it.key())) throw std::invalid_argument("values file: unknown variable '" + it.key() + "'");
    host_.setValue(it.key(), valueOf(it.value()));
  }
}

// Relations are scanned twice so that all refresh relations come before all unit relations, and
// relations of any other kind are left out. The family order matches computeAll.
std::vector<std::pair<std::string, std::int32_t>> registeredItems() {
  std::vector<std::pair<std::string, std::int32_t>> out;
  for (std::size_t i = 0; i < containers::arrays::kCount; ++i) out.emplace_back(containers::arrays::name(i), host::kArray);
  for (std::size_t i = 0; i < containers::collections::kCount; ++i) out.emplace_back(containers::collections::name(i), host::kCollection);
  for (std::size_t i = 0; i < variables::kCount; ++i) out.emplace_back(variables::name(i), host::kVariable);
  for (std::size_t i = 0; i < commands::kCount; ++i) out.emplace_back(commands::name(i), host::kCommand);
  for (std::size_t i = 0; i < menus::kCount; ++i) out.emplace_back(menus::name(i), host::kMenu);
  for (std::size_t i = 0; i < methods::kCount; ++i) out.emplace_back(methods::name(i), host::kMethod);
  for (std::size_t i = 0; i < containers::relations::kCount; ++i)
    if (containers::relations::kind(i) == host::kRefreshRelation) out.emplace_back(containers::relations::name(i), host::kRefreshRelation);
  for (std::size_t i = 0; i < containers::relations::kCount; ++i)
    if (containers::relations::kind(i) == host::kUnitRelation) out.emplace_back(containers::relations::name(i), host::kUnitRelation);
  return out;
}

// The Compute return values are discarded, so any result lands on obj, the host's own item looked
// up by name and kind.
void Session::computeArraysAndCollections() {
  auto k = host_.kernel();
  auto cm = host_.componentModel();
  for (std::size_t i = 0; i < containers::arrays::kCount; ++i) {
    host::Ptr<host::ArrayItem> obj = host_.findAs<MemArrayItem>(containers::arrays::name(i), host::kArray);
    server().ComputeArrayAttrs(k, cm, containers::arrays::name(i), obj);
  }
  for (std::size_t i = 0; i < containers::collections::kCount; ++i) {
    host::Ptr<host::CollectionItem> obj = host_.findAs<MemCollectionItem>(containers::collections::name(i), host::kCollection);
    server().ComputeCollectionAttrs(k, cm, containers::collections::name(i), obj);
  }
}

// k and cm are fetched once for the whole pass. Arrays and collections are computed before any
// variable, command or method.
void Session::computeAll() {
  auto k = host_.kernel();
  auto cm = host_.componentModel();
  computeArraysAndCollections();
  for (std::size_t i = 0; i < variables::kCount; ++i) {
    auto n = variables::name(i);
    host::Ptr<host::VariableItem> obj = host_.findAs<MemVariableItem>(n, host::kVariable);
    server().ComputeVarAttrs(k, cm, n, obj);
    // Variables and methods share validityResults, keyed by name, so a method named like a
    // variable overwrites its entry. Entries from earlier passes stay unless they are overwritten.
    validityResults[std::string(n)] = server().ComputeVarValidity(k, cm, n, obj);
  }
  for (std::size_t i = 0; i < commands::kCount; ++i) {
    host::Ptr<host::CommandItem> obj = host_.findAs<MemCommandItem>(commands::name(i), host::kCommand);
    server().ComputeCmdAttrs(k, cm, commands::name(i), obj);
  }
  for (std::size_t i = 0; i < menus::kCount; ++i) {
    host::Ptr<host::MenuItem> obj = host_.findAs<MemMenuItem>(menus::name(i), host::kMenu);
    server().ComputeMenuAttrs(k, cm, menus::name(i), obj);
  }
  for (std::size_t i = 0; i < methods::kCount; ++i) {
    auto n = methods::name(i);
    host::Ptr<host::MethodItem> obj = host_.findAs<MemMethodItem>(n, host::kMethod);
    server().ComputeMethodAttrs(k, cm, n, obj);
    validityResults[std::string(n)] = server().ComputeMethodValidity(k, cm, n, obj);
  }
  for (std::size_t i = 0; i < containers::relations::kCount; ++i) {
    if (containers::relations::kind(i) != host::kRefreshRelation) continue;
    host::Ptr<host::RefreshRelation> obj = host_.findAs<MemRefreshRelation>(containers::relations::name(i), host::kRefreshRelation);
    server().ComputeRefreshSpecifier(k, cm, containers::relations::name(i), obj);
  }
  for (std::size_t i = 0; i < containers::relations::kCount; ++i) {
    if (containers::relations::kind(i) != host::kUnitRelation) continue;
    host::Ptr<host::UnitRelation> obj = host_.findAs<MemUnitRelation>(containers::relations::name(i), host::kUnitRelation);
    server().ComputeUnitSpecifier(k, cm, containers::relations::name(i), obj);
  }
}

}  // namespace qxr::host::memory
