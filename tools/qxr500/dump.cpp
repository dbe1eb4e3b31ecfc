// qxr500 dump: every registered item computed once, printed with the kernel
// block and the reported diagnostics as one JSON document.
#include <memory>
#include <optional>

#include "memory_host/session.h"
#include "qxr500/commands.h"
#include "qxr500/input.h"

namespace qxr::tool {
namespace {

using host::memory::registeredItems;
using host::memory::Session;
using host::memory::toJson;

// Kernel block: the server kernel's names and version, plus the standard menu entry for each id
// from -1 to 13, keyed by the id's decimal text ("-1" to "13") and null where the kernel returns
// no entry.
Json kernelJson(Session& s) {
  Json k;
  k["deviceName"] = s.serverKernel().DeviceName();
  k["deviceDescription"] = s.serverKernel().DeviceDescription();
  k["manufacturerName"] = s.serverKernel().ManufacturerName();
  k["serverName"] = s.serverKernel().ServerName();
  k["localVersion"] = s.serverKernel().GetLocalVersion();
  k["externalHelpFile"] = s.serverKernel().ExternalHelpFile();
  Json menus = Json::object();
  for (int id = -1; id <= 13; ++id) {
    auto entry = s.serverKernel().StdMenuEntry(id);
    menus[std::to_string(id)] = entry ? Json(*entry) : Json(nullptr);
  }
  k["stdMenuEntries"] = menus;
  return k;
}

// A reference as {name, kind}, or JSON null for an empty pointer; the cast takes every ItemRef
// here to be the memory host's MemItemRef.
Json refJson(const host::Ptr<host::ItemRef>& r) {
  if (!r) return nullptr;
  auto* m = static_cast<host::memory::MemItemRef*>(r.get());
  return Json{{"name", m->name}, {"kind", m->kind}};
}

// Just the referenced name; an empty pointer yields the empty string, so lists keep one element
// per slot.
std::string refName(const host::Ptr<host::ItemRef>& r) { return r ? static_cast<host::memory::MemItemRef*>(r.get())->name : ""; }

// Names of a reference list in list order; a null list gives [], so the key is always present.
// Templated over the list type, each list being cast to MemReferenceList.
template <class List>
Json refNames(const host::Ptr<List>& l) {
  Json out = Json::array();
  if (!l) return out;
  for (auto& r : static_cast<host::memory::MemReferenceList*>(l.get())->refs) out.push_back(refName(r));
  return out;
}

// Like refNames for action lists, but without a null check: itemJson calls it only after testing
// the list pointer.
Json actionNames(const host::Ptr<host::ItemRefList>& l) {
  Json out = Json::array();
  for (auto& r : static_cast<host::memory::MemItemRefList*>(l.get())->refs) out.push_back(refName(r));
  return out;
}

// The variable's type as JSON; each optional attribute becomes a key only when set, so an absent
// key means unset rather than zero.
Json typeJson(host::memory::MemVariableType& t) {
  Json j;
  j["kind"] = t.kind;
  if (t.size) j["size"] = *t.size;
  if (t.scalingFactor) j["scalingFactor"] = toJson(*t.scalingFactor);
  if (t.numericFlag) j["numericFlag"] = *t.numericFlag;
  if (t.displayFormat) j["displayFormat"] = *t.displayFormat;
  if (t.editFormat) j["editFormat"] = *t.editFormat;
  if (!t.minValues.empty()) {
    Json m;
    // Limits are keyed by their index as text: minValues {0: v} becomes "min": {"0": v}.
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
      auto* ev = static_cast<host::memory::MemEnumValue*>(entry.get());
      e.push_back(Json{{"value", ev->value}, {"description", ev->description}, {"help", ev->help}});
    }
    j["entries"] = e;
  }
  if (t.highestBit) j["highestBit"] = *t.highestBit;
  if (!t.bitEntries.empty()) {
    Json e = Json::array();
    for (auto& [m, entry] : t.bitEntries) {
      auto* bv = static_cast<host::memory::MemBitEnumValue*>(entry.get());
      Json b{{"mask", bv->mask}, {"description", bv->description}, {"help", bv->help}};
      // A bit entry without status classes gets null for both lists, which tells it apart from one
      // whose lists are empty ([]).
      if (auto* sc = static_cast<host::memory::MemStatusClasses*>(bv->statusClasses.get())) {
        Json classes = Json::array();
        // Only the indexes whose flag is true are listed: flags {1: true, 3: false} give [1].
        for (auto& [i, f] : sc->flags)
          if (f) classes.push_back(i);
        Json outputs = Json::array();
        if (auto* ol = static_cast<host::memory::MemOutputClassList*>(sc->outputs.get()))
          for (auto& c : ol->classes) {
            auto* oc = static_cast<host::memory::MemOutputClass*>(c.get());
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
    // An indexed array that is not a MemArrayItem is written as the empty name instead of failing.
    auto* a = dynamic_cast<host::memory::MemArrayItem*>(t.indexedArray.get());
    j["indexedArray"] = a ? a->itemName() : "";
  }
  if (t.validIndexes) {
    Json v = Json::array();
    for (auto i : static_cast<host::memory::MemIndexValueList*>(t.validIndexes.get())->indexes) v.push_back(i);
    j["validIndexes"] = v;
  }
  return j;
}

// Each data item of a request or reply; ref is null when the item has no reference, and constant
// and mask appear only when set.
Json dataItemsJson(const host::Ptr<host::DataItemList>& l) {
  Json out = Json::array();
  if (!l) return out;
  for (auto& d : static_cast<host::memory::MemDataItemList*>(l.get())->items) {
    auto* di = static_cast<host::memory::MemDataItem*>(d.get());
    Json j{{"kind", di->kind}, {"ref", di->reference ? Json(refName(di->reference)) : Json(nullptr)}};
    if (di->constant) j["constant"] = toJson(*di->constant);
    if (di->mask) j["mask"] = *di->mask;
    j["info"] = di->info;
    j["index"] = di->index;
    out.push_back(j);
  }
  return out;
}

// One item as JSON by its kind; the kind from registeredItems picks the memory host class findAs
// returns. An unknown kind yields null, or an object holding only the error when one is recorded.
Json itemJson(Session& s, const std::string& name, std::int32_t kind) {
  Json j;
  switch (kind) {
    case host::kVariable: {
      auto v = s.host().findAs<host::memory::MemVariableItem>(name, kind);
      j["family"] = "variable";
      if (v->label) j["label"] = *v->label;
      if (v->help) j["help"] = *v->help;
      if (v->constantUnit) j["constantUnit"] = *v->constantUnit;
      Json flags = Json::array();
      // Class flags are listed as the positions set: flags [false, true, true] give [1, 2].
      for (std::size_t i = 0; i < v->classFlags->flags.size(); ++i)
        if (v->classFlags->flags[i]) flags.push_back(i);
      j["classFlags"] = flags;
      // handling is present only when either direction is set; the unset direction then reads as
      // false.
      if (v->handlingRead || v->handlingWrite)
        j["handling"] = Json{{"read", v->handlingRead.value_or(false)}, {"write", v->handlingWrite.value_or(false)}};
      j["validity"] = v->validity;
      // The computed validity when one is recorded for this name, else the static validity; the
      // count check keeps operator[] from being reached for a missing name.
      j["validityResult"] = s.validityResults.count(name) ? s.validityResults[name] : v->validity;
      if (v->postEditActions) j["postEditActions"] = actionNames(v->postEditActions);
      if (v->refreshActions) j["refreshActions"] = actionNames(v->refreshActions);
      j["type"] = typeJson(*static_cast<host::memory::MemVariableType*>(v->type.get()));
      break;
    }
    case host::kCommand: {
      auto c = s.host().findAs<host::memory::MemCommandItem>(name, kind);
      j["family"] = "command";
      // Number and operation read as 0 when the command does not set them.
      j["number"] = c->number.value_or(0);
      j["operation"] = c->operation.value_or(0);
      Json ts = Json::array();
      for (auto& t : c->transactions->transactions) {
        auto* tr = static_cast<host::memory::MemTransaction*>(t.get());
        ts.push_back(Json{{"number", tr->number}, {"request", dataItemsJson(tr->request)}, {"reply", dataItemsJson(tr->reply)}});
      }
      j["transactions"] = ts;
      Json rcs = Json::array();
      if (c->responseCodes)
        for (auto& r : static_cast<host::memory::MemResponseCodeList*>(c->responseCodes.get())->codes) {
          auto* rc = static_cast<host::memory::MemResponseCode*>(r.get());
          rcs.push_back(Json{{"value", rc->value}, {"type", rc->type}, {"description", rc->description}, {"help", rc->help}});
        }
      j["responseCodes"] = rcs;
      break;
    }
    case host::kMenu: {
      auto m = s.host().findAs<host::memory::MemMenuItem>(name, kind);
      j["family"] = "menu";
      if (m->label) j["label"] = *m->label;
      Json es = Json::array();
      if (m->entries)
        for (auto& e : static_cast<host::memory::MemMenuEntryList*>(m->entries.get())->entries) {
          auto* me = static_cast<host::memory::MemMenuEntry*>(e.get());
          es.push_back(Json{{"item", refJson(me->item)}, {"displayValue", me->displayValue}, {"readOnly", me->readOnly}});
        }
      j["entries"] = es;
      break;
    }
    case host::kMethod: {
      auto m = s.host().findAs<host::memory::MemMethodItem>(name, kind);
      j["family"] = "method";
      if (m->label) j["label"] = *m->label;
      if (m->help) j["help"] = *m->help;
      Json flags = Json::array();
      for (std::size_t i = 0; i < m->classFlags->flags.size(); ++i)
        if (m->classFlags->flags[i]) flags.push_back(i);
      j["classFlags"] = flags;
      j["validity"] = m->validity;
      j["validityResult"] = s.validityResults.count(name) ? s.validityResults[name] : m->validity;
      break;
    }
    case host::kArray: {
      auto a = s.host().findAs<host::memory::MemArrayItem>(name, kind);
      j["family"] = "array";
      if (a->help) j["help"] = *a->help;
      Json es = Json::array();
      if (a->elements)
        for (auto& e : static_cast<host::memory::MemElementList*>(a->elements.get())->elements) {
          auto* el = static_cast<host::memory::MemArrayElement*>(e.get());
          es.push_back(Json{{"index", el->index}, {"ref", refJson(el->reference)}, {"description", el->description}, {"help", el->help}});
        }
      j["elements"] = es;
      break;
    }
    case host::kCollection: {
      auto c = s.host().findAs<host::memory::MemCollectionItem>(name, kind);
      j["family"] = "collection";
      if (c->label) j["label"] = *c->label;
      Json ms = Json::array();
      if (c->members)
        for (auto& m : static_cast<host::memory::MemMemberList*>(c->members.get())->members) {
          auto* mem = static_cast<host::memory::MemCollectionMember*>(m.get());
          ms.push_back(Json{{"name", mem->name}, {"ref", refJson(mem->reference)}, {"description", mem->description}, {"help", mem->help}});
        }
      j["members"] = ms;
      break;
    }
    case host::kRefreshRelation: {
      auto r = s.host().findAs<host::memory::MemRefreshRelation>(name, kind);
      j["family"] = "refreshRelation";
      j["refreshed"] = refNames(r->refreshed);
      j["triggers"] = refNames(r->triggers);
      break;
    }
    case host::kUnitRelation: {
      auto r = s.host().findAs<host::memory::MemUnitRelation>(name, kind);
      j["family"] = "unitRelation";
      j["unitVariable"] = r->unitVariable ? Json(refName(r->unitVariable)) : Json(nullptr);
      j["dependents"] = refNames(r->dependents);
      break;
    }
    default:
      break;
  }
  // An error recorded for the item during computation is added whatever family the item has.
  if (auto e = s.errors.find(name); e != s.errors.end()) j["error"] = e->second;
  return j;
}

}  // namespace

// Kernel, items and diagnostics of the session as it stands; nothing is computed here, so runDump
// computes before calling it.
Json dumpDocument(Session& s, const std::vector<std::string>& names) {
  Json out;
  out["kernel"] = kernelJson(s);
  Json items = Json::object();
  const auto all = registeredItems();
  // With no names every registered item is written; otherwise only the named ones, in the order
  // given, each matched against the whole registry, so a repeated name rewrites the same key and
  // an unregistered one is skipped.
  if (names.empty()) {
    for (auto& [n, k] : all) items[n] = itemJson(s, n, k);
  } else {
    for (auto& wanted : names)
      for (auto& [n, k] : all)
        if (n == wanted) items[n] = itemJson(s, n, k);
  }
  out["items"] = items;
  out["diagnostics"] = s.host().diagnostics()->texts;
  return out;
}

// Computes every item once, or twice with a before file, and writes the dump document to out; it
// returns 0 whenever it returns.
int runDump(const DumpOptions& options, std::ostream& out) {
  Session s;
  const Json values = options.valuesFile.empty() ? Json::object() : readValuesFile(options.valuesFile);
  const std::optional<Json> before =
      options.beforeFile.empty() ? std::nullopt : std::optional<Json>(readValuesFile(options.beforeFile));
  const auto all = registeredItems();
  // Names are checked before the trace file is opened or anything is computed, so an unknown name
  // writes nothing to out or the trace.
  for (const auto& n : options.names) {
    bool known = false;
    for (const auto& [name, kind] : all) known = known || name == n;
    if (!known) throw UsageError("unknown item '" + n + "'");
  }

  std::unique_ptr<TraceFile> trace;
  if (!options.traceFile.empty()) {
    trace = std::make_unique<TraceFile>(options.traceFile);
    // The sink is installed before init, so host operations made during init are traced too; each
    // record becomes one JSON line, written as it happens.
    s.host().setTraceSink([&](const host::memory::TraceRecord& r) { trace->write(TraceFile::line(r)); });
  }
  s.init();
  if (before) {
    // The earlier state, then the change: the document shows the second
    // computation, as a host shows an item after a value change.
    s.setValues(*before);
    s.computeAll();
    s.replaceValues(values);
    s.recomputeAll();
  } else {
    s.setValues(values);
    s.computeAll();
  }
  // Indent of two spaces; the replace handler substitutes invalid UTF-8 in strings instead of
  // throwing during the dump.
  out << dumpDocument(s, options.names).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  return 0;
}

}  // namespace qxr::tool
