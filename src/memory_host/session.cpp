/*
 * Drives one server loaded into the in-memory host. The constructor chooses how the module's two
 * objects are reached: the core called directly, or COM classes on Windows. init runs the Init
 * requests, and setValues and replaceValues load JSON values into the host. compute runs each
 * registered item's attributes request and then its validity request, recording failures in errors
 * instead of throwing. The request lists come from frame/requests.def through the macros each
 * method defines, so calls follow that file's order.
 */
#include "memory_host/session.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#endif

#include <stdexcept>

#include "variables/catalogue.h"

namespace qxr::host::memory {

#ifdef _WIN32
std::string LinuxPlatform::ModuleFileName() {
  char path[MAX_PATH] = {};
  // With a null module handle this is the executable's path; n is the number of characters copied,
  // so a failure (0) yields an empty string.
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, n);
}
#else
std::string LinuxPlatform::ModuleFileName() {
  Dl_info info{};
  // Finds the shared object that holds frame::directoryOf, i.e. the file containing the core. Its
  // path is made canonical when realpath succeeds, kept as the loader recorded it otherwise, and
  // empty if dladdr fails.
  if (dladdr(reinterpret_cast<void*>(&frame::directoryOf), &info) && info.dli_fname) {
    char resolved[4096];
    if (realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
  }
  return "";
}

#endif

namespace {

std::unique_ptr<Server> makeServer(Session::Via via, MemoryHost& host, frame::DDDataModel& model,
                                   frame::KernelInformation& kernel) {
  // Any Via other than Core means COM; off Windows the std::invalid_argument leaves the Session
  // constructor.
  if (via == Session::Via::Core) return makeDirectServer(model, kernel);
#ifdef _WIN32
  return makeComServer(host);
#else
  throw std::invalid_argument("the module's COM classes exist on Windows only");
#endif
}

}  // namespace

Session::Session(Via via)
    : model_(host_), kernel_(platform_), server_(makeServer(via, host_, model_, kernel_)) {}

void Session::init() {
  auto cm = host_.componentModel();
  auto cl = host_.commandList();
  auto rl = host_.relationList();
// Each INIT_REQUEST entry becomes one call with the same three host objects.
#define INIT_REQUEST(Name, Registered) server().Name(cm, cl, rl);
#include "frame/requests.def"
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
      // An unsigned value above INT64_MAX, such as 2^63, becomes a double rather than wrapping to
      // a negative integer.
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
  if (!values.is_object()) throw std::invalid_argument("values file: expected a JSON object of variable names");
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (!variables::isVariable(it.key())) throw std::invalid_argument("values file: unknown variable '" + it.key() + "'");
    host_.setValue(it.key(), valueOf(it.value()));
  }
}

namespace {

// Runs one request of the item `name`; a failure is recorded, not raised.
template <class F>
void attempt(std::map<std::string, std::string>& errors, std::string_view name, F request) {
  try {
    request();
  } catch (const host::HostError& e) {
    // Only host::HostError is caught; other exceptions end the pass. emplace does not overwrite,
    // so an item keeps its first failure message.
    errors.emplace(std::string(name), e.what());
  }
}

}  // namespace

void Session::compute(std::string_view name, std::int32_t kind) {
  const auto& k = host_.kernel();
  const auto& cm = host_.componentModel();
  // The object the attributes request left: the validity request gets it.
  host::Ptr<host::Object> computed;
// The item's previous result is cleared before recomputing. The object the request leaves is
// passed on to the validity request of the same kind.
#define ATTRS_REQUEST(Name, Item, itemKind, inPass, family, find, build)                    \
  if (inPass && kind == itemKind) {                                                        \
    if (auto reg = host_.findAs<MemRegistered>(name, kind)) reg->clearComputed();          \
    host::Ptr<host::Item> obj = host_.findAs<host::Item>(name, kind);                      \
    attempt(errors, name, [&] { server().Name(k, cm, name, obj); });                       \
    computed = obj;                                                                        \
  }
#define VALIDITY_REQUEST(Name, Item, itemKind, family, find, validity)                      \
  if (kind == itemKind) {                                                                  \
    host::Ptr<host::Item> obj(std::static_pointer_cast<host::Item>(computed.shared()));    \
    attempt(errors, name, [&] { validityResults[std::string(name)] = server().Name(k, cm, name, obj); }); \
  }
#include "frame/requests.def"
}

void Session::replaceValues(const Json& values) {
  // Clearing first leaves variables absent from the JSON Empty. If a later key is rejected, the
  // keys before it stay set.
  host_.clearValues();
  setValues(values);
}

void Session::recomputeAll() {
  // Only the diagnostics are cleared here; computeAll clears errors and validityResults itself.
  host_.diagnostics()->texts.clear();
  computeAll();
}

void Session::computeArraysAndCollections() {
  // Does not clear errors or validityResults, so entries from an earlier pass remain.
  for (const auto& [name, kind] : registeredItems())
    if (kind == host::kArray || kind == host::kCollection) compute(name, kind);
}

void Session::computeAll() {
  errors.clear();
  validityResults.clear();
  for (const auto& [name, kind] : registeredItems()) compute(name, kind);
}

}  // namespace qxr::host::memory
