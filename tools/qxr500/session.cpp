/*
 * Drives one server through the in-memory host. The constructor picks the core or the COM path,
 * init runs the Init operations, setValues stores host values, and computeAll asks the server to
 * fill the attributes of every registered item on objects the host keeps. The dump then reads
 * those objects back out of the host and turns each family into JSON, along with the kernel
 * strings and the diagnostics. Validity results stored by computeAll feed itemJson, so a dump
 * after a pass shows computed validity, and before one the item's own validity field.
 */
#include "qxr500/session.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#endif

#include <fstream>
#include <sstream>

#include "commands/commands.h"
#include "containers/arrays.h"
#include "containers/collections.h"
#include "containers/relations.h"
#include "menus/menus.h"
#include "methods/methods.h"
#include "variables/variables.h"

namespace qxr::tool {

using memory::toJson;

#ifdef _WIN32
// On Windows this is the executable's own path: GetModuleFileNameA with a null module handle,
// where n is the count of characters written and so bounds the returned string.
std::string LinuxPlatform::ModuleFileName() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, n);
}
#else
std::string LinuxPlatform::ModuleFileName() {
  Dl_info info{};
  // dladdr on the address of frame::directoryOf finds the shared object or executable that holds
  // the core code, which need not be the main program. realpath resolves links and relative parts;
  // when it fails, the name as the loader recorded it is returned, and an empty string when no
  // object is found.
  if (dladdr(reinterpret_cast<void*>(&frame::directoryOf), &info) && info.dli_fname) {
    char resolved[4096];
    if (realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
  }
  return "";
}

#endif

namespace {

// Core wires the direct server to the model and kernel built beside it. Any other value means COM,
// which exists only in Windows builds, so elsewhere the Session constructor throws this
// UsageError.
std::unique_ptr<Server> makeServer(Session::Via via, memory::MemoryHost& host, frame::DDDataModel& model,
                                   frame::KernelInformation& kernel) {
  if (via == Session::Via::Core) return makeDirectServer(model, kernel);
#ifdef _WIN32
  return makeComServer(host);
#else
  throw UsageError("the module's COM classes exist on Windows only");
#endif
}

}  // namespace

// Members are initialised in declaration order (host_, platform_, model_, kernel_, server_), so
// the model and kernel already exist when makeServer hands them to the direct server, and server_,
// declared last, is destroyed first.
Session::Session(Via via)
    : model_(host_), kernel_(platform_), server_(makeServer(via, host_, model_, kernel_)) {}

// The three host lists are fetched once and handed to every Init call, so all eight register into
// the same component model, command list and relation list, in interface order.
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

// Maps one JSON value onto a host value. Unsigned integers that fit int64 stay integers; larger
// ones, e.g. 18446744073709551615, become doubles and lose exact digits.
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

// A name counts as a variable only when the variables table finds it; an item of another kind with
// that name does not.
bool isVariable(const std::string& name) { return variables::find(name).has_value(); }

// Each key is checked just before its value is set, so an unknown name stops with a UsageError
// after the earlier keys have already been stored in the host.
void Session::setValues(const Json& values) {
  if (!values.is_object()) throw UsageError("values file: expected a JSON object of variable names");
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (!isVariable(it.key())) throw UsageError("values file: unknown variable '" + it.key() + "'");
    host_.setValue(it.key(), valueOf(it.value()));
  }
}

// Clearing first leaves every variable not named in the object with no value.
void Session::replaceValues(const Json& values) {
  host_.clearValues();
  setValues(values);
}

// Diagnostics are emptied before the pass so that afterwards they hold only the texts of this
// pass.
void Session::recomputeAll() {
  host_.diagnostics()->texts.clear();
  computeAll();
}

// This order decides the order of items in a full dump. Refresh and unit relations share one
// table, so it is walked twice, once per kind, and relations of any other kind are left out.
std::vector<std::pair<std::string, std::int32_t>> registeredItems() {
  std::vector<std::pair<std::string, std::int32_t>> out;
  for (std::size_t i = 0; i < arrays::kCount; ++i) out.emplace_back(arrays::name(i), host::kArray);
  for (std::size_t i = 0; i < collections::kCount; ++i) out.emplace_back(collections::name(i), host::kCollection);
  for (std::size_t i = 0; i < variables::kCount; ++i) out.emplace_back(variables::name(i), host::kVariable);
  for (std::size_t i = 0; i < commands::kCount; ++i) out.emplace_back(commands::name(i), host::kCommand);
  for (std::size_t i = 0; i < menus::kCount; ++i) out.emplace_back(menus::name(i), host::kMenu);
  for (std::size_t i = 0; i < methods::kCount; ++i) out.emplace_back(methods::name(i), host::kMethod);
  for (std::size_t i = 0; i < relations::kCount; ++i)
    if (relations::kind(i) == host::kRefreshRelation) out.emplace_back(relations::name(i), host::kRefreshRelation);
  for (std::size_t i = 0; i < relations::kCount; ++i)
    if (relations::kind(i) == host::kUnitRelation) out.emplace_back(relations::name(i), host::kUnitRelation);
  return out;
}

// forComputation gives the host's object for the name and kind, and each Compute call fills its
// attributes on it; computeAll runs this first, before the other families.
void Session::computeArraysAndCollections() {
  auto k = host_.kernel();
  auto cm = host_.componentModel();
  for (std::size_t i = 0; i < arrays::kCount; ++i) {
    host::Ptr<host::ArrayItem> obj = host_.forComputation<memory::MemArrayItem>(arrays::name(i), host::kArray);
    server().ComputeArrayAttrs(k, cm, arrays::name(i), obj);
  }
  for (std::size_t i = 0; i < collections::kCount; ++i) {
    host::Ptr<host::CollectionItem> obj = host_.forComputation<memory::MemCollectionItem>(collections::name(i), host::kCollection);
    server().ComputeCollectionAttrs(k, cm, collections::name(i), obj);
  }
}

// Variables and methods also record their validity under the item name, replacing the entry of any
// earlier pass; in the relation table only the two relation kinds are computed.
void Session::computeAll() {
  auto k = host_.kernel();
  auto cm = host_.componentModel();
  computeArraysAndCollections();
  for (std::size_t i = 0; i < variables::kCount; ++i) {
    auto n = variables::name(i);
    host::Ptr<host::VariableItem> obj = host_.forComputation<memory::MemVariableItem>(n, host::kVariable);
    server().ComputeVarAttrs(k, cm, n, obj);
    validityResults[std::string(n)] = server().ComputeVarValidity(k, cm, n, obj);
  }
  for (std::size_t i = 0; i < commands::kCount; ++i) {
    host::Ptr<host::CommandItem> obj = host_.forComputation<memory::MemCommandItem>(commands::name(i), host::kCommand);
    server().ComputeCmdAttrs(k, cm, commands::name(i), obj);
  }
  for (std::size_t i = 0; i < menus::kCount; ++i) {
    host::Ptr<host::MenuItem> obj = host_.forComputation<memory::MemMenuItem>(menus::name(i), host::kMenu);
    server().ComputeMenuAttrs(k, cm, menus::name(i), obj);
  }
  for (std::size_t i = 0; i < methods::kCount; ++i) {
    auto n = methods::name(i);
    host::Ptr<host::MethodItem> obj = host_.forComputation<memory::MemMethodItem>(n, host::kMethod);
    server().ComputeMethodAttrs(k, cm, n, obj);
    validityResults[std::string(n)] = server().ComputeMethodValidity(k, cm, n, obj);
  }
  for (std::size_t i = 0; i < relations::kCount; ++i) {
    if (relations::kind(i) != host::kRefreshRelation) continue;
    host::Ptr<host::RefreshRelation> obj = host_.forComputation<memory::MemRefreshRelation>(relations::name(i), host::kRefreshRelation);
    server().ComputeRefreshSpecifier(k, cm, relations::name(i), obj);
  }
  for (std::size_t i = 0; i < relations::kCount; ++i) {
    if (relations::kind(i) != host::kUnitRelation) continue;
    host::Ptr<host::UnitRelation> obj = host_.forComputation<memory::MemUnitRelation>(relations::name(i), host::kUnitRelation);
    server().ComputeUnitSpecifier(k, cm, relations::name(i), obj);
  }
}

// Standard menu entries are asked for ids -1 through 13 and keyed by the id as text; an id the
// server has no entry for is stored as null, so every kernel document holds all fifteen keys.
Json Session::kernelJson() {
  Json k;
  k["deviceName"] = serverKernel().DeviceName();
  k["deviceDescription"] = serverKernel().DeviceDescription();
  k["manufacturerName"] = serverKernel().ManufacturerName();
  k["serverName"] = serverKernel().ServerName();
  k["localVersion"] = serverKernel().GetLocalVersion();
  k["externalHelpFile"] = serverKernel().ExternalHelpFile();
  Json menus = Json::object();
  for (int id = -1; id <= 13; ++id) {
    auto entry = serverKernel().StdMenuEntry(id);
    menus[std::to_string(id)] = entry ? Json(*entry) : Json(nullptr);
  }
  k["stdMenuEntries"] = menus;
  return k;
}

namespace {

// refJson, refName, refNames and actionNames static_cast the host interfaces to the in-memory
// classes, so they rely on the objects having come from the in-memory host. A null reference is
// JSON null here and an empty name in refName.
Json refJson(const host::Ptr<host::ItemRef>& r) {
  if (!r) return nullptr;
  auto* m = static_cast<memory::MemItemRef*>(r.get());
  return Json{{"name", m->name}, {"kind", m->kind}};
}

std::string refName(const host::Ptr<host::ItemRef>& r) { return r ? static_cast<memory::MemItemRef*>(r.get())->name : ""; }

// A null list gives an empty array; otherwise each reference becomes its name, with null
// references as empty strings.
template <class List>
Json refNames(const host::Ptr<List>& l) {
  Json out = Json::array();
  if (!l) return out;
  for (auto& r : static_cast<memory::MemReferenceList*>(l.get())->refs) out.push_back(refName(r));
  return out;
}

// Unlike refNames this dereferences the list without checking it; its callers in itemJson check
// the pointer first.
Json actionNames(const host::Ptr<host::ItemRefList>& l) {
  Json out = Json::array();
  for (auto& r : static_cast<memory::MemItemRefList*>(l.get())->refs) out.push_back(refName(r));
  return out;
}

// Each optional field of the type appears only when set, so an absent key means unset rather than
// zero. Min and max values are keyed by their number as text, e.g. a minimum numbered 0 is under
// "0".
Json typeJson(memory::MemVariableType& t) {
  Json j;
  j["kind"] = t.kind;
  if (t.size) j["size"] = *t.size;
  if (t.scalingFactor) j["scalingFactor"] = toJson(*t.scalingFactor);
  if (t.numericFlag) j["numericFlag"] = *t.numericFlag;
  if (t.displayFormat) j["displayFormat"] = *t.displayFormat;
  if (t.editFormat) j["editFormat"] = *t.editFormat;
  if (!t.minValues.empty()) {
    Json m;
    for (auto& [n, v] : t.minValues) m[std::to_string(n)] = toJson(v);
    j["min"] = m;
  }
  if (!t.maxValues.empty()) {
    Json m;
    for (auto& [n, v] : t.maxValues) m[std::to_string(n)] = toJson(v);
    j["max"] = m;
  }
  if (t.highestValue) j["highestValue"] = *t.highestValue;
  if (!t.entries.empty()) {
    Json e = Json::array();
    for (auto& [v, entry] : t.entries) {
      auto* ev = static_cast<memory::MemEnumValue*>(entry.get());
      e.push_back(Json{{"value", ev->value}, {"description", ev->description}, {"help", ev->help}});
    }
    j["entries"] = e;
  }
  if (t.highestBit) j["highestBit"] = *t.highestBit;
  if (!t.bitEntries.empty()) {
    Json e = Json::array();
    for (auto& [m, entry] : t.bitEntries) {
      auto* bv = static_cast<memory::MemBitEnumValue*>(entry.get());
      Json b{{"mask", bv->mask}, {"description", bv->description}, {"help", bv->help}};
      // A bit entry without status classes gets null for both class keys; with them, statusClasses
      // lists the indexes whose flag is set and outputClasses lists each output class, empty when
      // there is no output list.
      if (auto* sc = static_cast<memory::MemStatusClasses*>(bv->statusClasses.get())) {
        Json classes = Json::array();
        for (auto& [i, f] : sc->flags)
          if (f) classes.push_back(i);
        Json outputs = Json::array();
        if (auto* ol = static_cast<memory::MemOutputClassList*>(sc->outputs.get()))
          for (auto& c : ol->classes) {
            auto* oc = static_cast<memory::MemOutputClass*>(c.get());
            outputs.push_back(Json{{"kind", oc->kind}, {"manual", oc->manual}, {"bad", oc->bad}});
          }
        b["statusClasses"] = classes;
        b["outputClasses"] = outputs;
      } else {
        b["statusClasses"] = nullptr;
        b["outputClasses"] = nullptr;
      }
      e.push_back(b);
    }
    j["bitEntries"] = e;
  }
  if (t.indexedArray) {
    // A dynamic_cast here, unlike the static casts elsewhere: an indexed array that is not an
    // in-memory array item gives an empty name.
    auto* a = dynamic_cast<memory::MemArrayItem*>(t.indexedArray.get());
    j["indexedArray"] = a ? a->itemName() : "";
  }
  if (t.validIndexes) {
    Json v = Json::array();
    for (auto i : static_cast<memory::MemIndexValueList*>(t.validIndexes.get())->indexes) v.push_back(i);
    j["validIndexes"] = v;
  }
  return j;
}

// Each data item keeps its kind, info and index; ref is null when there is no reference, and
// constant and mask appear only when set.
Json dataItemsJson(const host::Ptr<host::DataItemList>& l) {
  Json out = Json::array();
  if (!l) return out;
  for (auto& d : static_cast<memory::MemDataItemList*>(l.get())->items) {
    auto* di = static_cast<memory::MemDataItem*>(d.get());
    Json j{{"kind", di->kind}, {"ref", di->reference ? Json(refName(di->reference)) : Json(nullptr)}};
    if (di->constant) j["constant"] = toJson(*di->constant);
    if (di->mask) j["mask"] = *di->mask;
    j["info"] = di->info;
    j["index"] = di->index;
    out.push_back(j);
  }
  return out;
}

}  // namespace

// findAs looks the item up by name and kind; each case writes a family key and the fields of that
// kind, and an unknown kind returns an empty JSON value.
Json Session::itemJson(const std::string& name, std::int32_t kind) {
  Json j;
  switch (kind) {
    case host::kVariable: {
      auto v = host_.findAs<memory::MemVariableItem>(name, kind);
      j["family"] = "variable";
      if (v->label) j["label"] = *v->label;
      if (v->help) j["help"] = *v->help;
      if (v->constantUnit) j["constantUnit"] = *v->constantUnit;
      Json flags = Json::array();
      // classFlags lists the positions of the set flags, e.g. flags true, false, true give [0, 2].
      for (std::size_t i = 0; i < v->classFlags->flags.size(); ++i)
        if (v->classFlags->flags[i]) flags.push_back(i);
      j["classFlags"] = flags;
      if (v->handlingRead || v->handlingWrite)
        j["handling"] = Json{{"read", v->handlingRead.value_or(false)}, {"write", v->handlingWrite.value_or(false)}};
      j["validity"] = v->validity;
      // validityResult falls back to the item's own validity when no pass has stored a result
      // under this name.
      j["validityResult"] = validityResults.count(name) ? validityResults[name] : v->validity;
      if (v->postEditActions) j["postEditActions"] = actionNames(v->postEditActions);
      if (v->refreshActions) j["refreshActions"] = actionNames(v->refreshActions);
      j["type"] = typeJson(*static_cast<memory::MemVariableType*>(v->type.get()));
      break;
    }
    case host::kCommand: {
      auto c = host_.findAs<memory::MemCommandItem>(name, kind);
      j["family"] = "command";
      // Number and operation are written as 0 when unset.
      j["number"] = c->number.value_or(0);
      j["operation"] = c->operation.value_or(0);
      Json ts = Json::array();
      for (auto& t : c->transactions->transactions) {
        auto* tr = static_cast<memory::MemTransaction*>(t.get());
        ts.push_back(Json{{"number", tr->number}, {"request", dataItemsJson(tr->request)}, {"reply", dataItemsJson(tr->reply)}});
      }
      j["transactions"] = ts;
      Json rcs = Json::array();
      if (c->responseCodes)
        for (auto& r : static_cast<memory::MemResponseCodeList*>(c->responseCodes.get())->codes) {
          auto* rc = static_cast<memory::MemResponseCode*>(r.get());
          rcs.push_back(Json{{"value", rc->value}, {"type", rc->type}, {"description", rc->description}, {"help", rc->help}});
        }
      j["responseCodes"] = rcs;
      break;
    }
    case host::kMenu: {
      auto m = host_.findAs<memory::MemMenuItem>(name, kind);
      j["family"] = "menu";
      if (m->label) j["label"] = *m->label;
      Json es = Json::array();
      if (m->entries)
        for (auto& e : static_cast<memory::MemMenuEntryList*>(m->entries.get())->entries) {
          auto* me = static_cast<memory::MemMenuEntry*>(e.get());
          es.push_back(Json{{"item", refJson(me->item)}, {"displayValue", me->displayValue}, {"readOnly", me->readOnly}});
        }
      j["entries"] = es;
      break;
    }
    case host::kMethod: {
      auto m = host_.findAs<memory::MemMethodItem>(name, kind);
      j["family"] = "method";
      if (m->label) j["label"] = *m->label;
      if (m->help) j["help"] = *m->help;
      Json flags = Json::array();
      for (std::size_t i = 0; i < m->classFlags->flags.size(); ++i)
        if (m->classFlags->flags[i]) flags.push_back(i);
      j["classFlags"] = flags;
      j["validity"] = m->validity;
      j["validityResult"] = validityResults.count(name) ? validityResults[name] : m->validity;
      break;
    }
    case host::kArray: {
      auto a = host_.findAs<memory::MemArrayItem>(name, kind);
      j["family"] = "array";
      if (a->help) j["help"] = *a->help;
      Json es = Json::array();
      if (a->elements)
        for (auto& e : static_cast<memory::MemElementList*>(a->elements.get())->elements) {
          auto* el = static_cast<memory::MemArrayElement*>(e.get());
          es.push_back(Json{{"index", el->index}, {"ref", refJson(el->reference)}, {"description", el->description}, {"help", el->help}});
        }
      j["elements"] = es;
      break;
    }
    case host::kCollection: {
      auto c = host_.findAs<memory::MemCollectionItem>(name, kind);
      j["family"] = "collection";
      if (c->label) j["label"] = *c->label;
      Json ms = Json::array();
      if (c->members)
        for (auto& m : static_cast<memory::MemMemberList*>(c->members.get())->members) {
          auto* mem = static_cast<memory::MemCollectionMember*>(m.get());
          ms.push_back(Json{{"name", mem->name}, {"ref", refJson(mem->reference)}, {"description", mem->description}, {"help", mem->help}});
        }
      j["members"] = ms;
      break;
    }
    case host::kRefreshRelation: {
      auto r = host_.findAs<memory::MemRefreshRelation>(name, kind);
      j["family"] = "refreshRelation";
      j["refreshed"] = refNames(r->refreshed);
      j["triggers"] = refNames(r->triggers);
      break;
    }
    case host::kUnitRelation: {
      auto r = host_.findAs<memory::MemUnitRelation>(name, kind);
      j["family"] = "unitRelation";
      j["unitVariable"] = r->unitVariable ? Json(refName(r->unitVariable)) : Json(nullptr);
      j["dependents"] = refNames(r->dependents);
      break;
    }
    default:
      break;
  }
  return j;
}

// With names given, each is looked up among the registered items in the order asked. A name that
// matches none is dropped, and a repeated name writes the same key again, which ordered_json keeps
// at its first position.
Json Session::dump(const std::vector<std::string>& names) {
  Json out;
  out["kernel"] = kernelJson();
  Json items = Json::object();
  const auto all = registeredItems();
  if (names.empty()) {
    for (auto& [n, k] : all) items[n] = itemJson(n, k);
  } else {
    for (auto& wanted : names)
      for (auto& [n, k] : all)
        if (n == wanted) items[n] = itemJson(n, k);
  }
  out["items"] = items;
  out["diagnostics"] = host_.diagnostics()->texts;
  return out;
}

// The whole file is read as bytes and parsed at once; a file that cannot be opened and a parse
// error both become a UsageError, the latter with the byte offset the parser reports.
Json readJsonFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read file '" + path + "'");
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    return Json::parse(ss.str());
  } catch (const Json::parse_error& e) {
    throw UsageError("malformed JSON in '" + path + "' at byte " + std::to_string(e.byte) + ": " + e.what());
  }
}

}  // namespace qxr::tool
