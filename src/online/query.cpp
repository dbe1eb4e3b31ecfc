/*
 * Answers an online session's questions about the loaded description: labels, units, enumeration
 * texts, formatted values, the command that reads or writes a variable, validity with the
 * variables it depends on, and the expected device identity. Every lookup of a variable first has
 * the server compute its attributes, then reads them. Formatted texts and validities are cached in
 * shown_ and validities_. Routes are built once from the command list on first use.
 */
#include "online/query.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <algorithm>

#include "containers/relations.h"
#include "online/format.h"
#include "memory_host/builtins.h"
#include "memory_host/memory_host.h"
#include "variables/variables.h"

namespace qxr::online {
namespace {

using host::memory::MemArrayElement;
using host::memory::MemArrayItem;
using host::memory::MemCommandItem;
using host::memory::MemDataItem;
using host::memory::MemDataItemList;
using host::memory::MemElementList;
using host::memory::MemItemRef;
using host::memory::MemTransaction;
using host::memory::MemVariableItem;
using host::memory::MemVariableType;

constexpr std::int32_t kReadOperation = 0;
constexpr std::int32_t kWriteOperation = 1;
// These two leading reply items are skipped when collecting the variables a read command carries.
constexpr std::size_t kStatusItems = 2;  // response code and device status open every reply
// The type kind code of an enumerated variable.
constexpr std::int32_t kEnumerated = 4;

// A null reference yields an empty name, which the callers treat as no variable.
std::string refName(const host::Ptr<host::ItemRef>& r) { return r ? static_cast<MemItemRef*>(r.get())->name : ""; }

const std::vector<host::Ptr<host::DataItem>>& itemsOf(const host::Ptr<host::DataItemList>& list) {
  static const std::vector<host::Ptr<host::DataItem>> kNone;
  // A null list yields a shared empty vector, so callers can iterate without a check.
  return list ? static_cast<MemDataItemList*>(list.get())->items : kNone;
}

}  // namespace

Query::Query(host::memory::Session& s) : s_(s), validities_(s.host()), shown_(s.host()) {}

// Returns null only when the variable is unknown; a failed ComputeVarAttrs still returns the item
// with whatever attributes it reached.
MemVariableItem* Query::computed(std::string_view variable) {
  auto v = s_.host().findAs<MemVariableItem>(variable, host::kVariable);
  if (!v) return nullptr;
  host::Ptr<host::VariableItem> p(v);
  try {
    s_.server().ComputeVarAttrs(s_.host().kernel(), s_.host().componentModel(), variable, p);
  } catch (const std::exception&) {
    // What the computation set before it failed stays; the caller shows that.
  }
  return v.get();
}

std::string Query::label(std::string_view variable, std::string_view lang) {
  auto* v = computed(variable);
  const std::string text = v && v->label ? host::memory::localizedText(*v->label, lang) : "";
  // An empty or absent label falls back to the variable's own name.
  return text.empty() ? std::string(variable) : text;
}

std::optional<std::string> Query::unit(std::string_view variable, std::string_view lang) {
  auto* v = computed(variable);
  if (!v) return std::nullopt;
  // A non-empty constant unit wins over any unit relation.
  if (v->constantUnit && !v->constantUnit->empty()) return host::memory::localizedText(*v->constantUnit, lang);
  for (std::size_t i = 0; i < containers::relations::kCount; ++i) {
    if (containers::relations::kind(i) != host::kUnitRelation) continue;
    const std::string name(containers::relations::name(i));
    auto r = s_.host().findAs<host::memory::MemUnitRelation>(name, host::kUnitRelation);
    if (!r) continue;
    host::Ptr<host::UnitRelation> p(r);
    s_.server().ComputeUnitSpecifier(s_.host().kernel(), s_.host().componentModel(), name, p);
    bool depends = false;
    if (auto* deps = dynamic_cast<host::memory::MemReferenceList*>(r->dependents.get()))
      for (const auto& d : deps->refs) depends = depends || refName(d) == variable;
    // The first unit relation that lists this variable as a dependent and has a unit variable
    // decides the unit; its current code is shown as that unit variable's enumeration text.
    if (!depends || !r->unitVariable) continue;
    const std::string unitName = refName(r->unitVariable);
    const host::Value code = s_.host().value(unitName);
    // An empty unit value ends the search with no unit rather than trying the next relation.
    if (code.isEmpty()) return std::nullopt;
    return enumText(unitName, code, lang);
  }
  return std::nullopt;
}

std::optional<std::string> Query::enumText(std::string_view variable, const host::Value& value, std::string_view lang) {
  auto* v = computed(variable);
  auto* type = v ? dynamic_cast<MemVariableType*>(v->type.get()) : nullptr;
  // Only enumerated types have entry texts; any other type gives nothing, so computeFormatted
  // falls through to numeric formatting.
  if (!type || type->kind != kEnumerated) return std::nullopt;
  for (const auto& [code, entry] : type->entries) {
    bool same = false;
    try {
      same = host::eq(value, code);
    } catch (const std::exception&) {
      // A text that holds no number names no entry.
    }
    // Entries are tried in order and the first equal code wins.
    if (same)
      return host::memory::localizedText(static_cast<host::memory::MemEnumValue*>(entry.get())->description, lang);
  }
  const auto n = value.asInteger();
  // A value matching no entry shows as "unknown (7)" for 7, or as its text form when it is not an
  // integer.
  return "unknown (" + (n ? std::to_string(*n) : value.toString()) + ")";
}

std::string Query::formatted(std::string_view variable, const host::Value& v, std::string_view lang) {
  // The cache key is the language, a NUL separator, then the value's key, so each language and
  // value pair is cached separately for the variable.
  std::string extra(lang);
  extra.push_back('\0');
  host::memory::appendKey(extra, v);
  return shown_.get(variable, extra, [&](host::memory::MemoryHost::ReadLog&, bool&) {
    return computeFormatted(variable, v, lang);
  });
}

std::string Query::computeFormatted(std::string_view variable, const host::Value& v, std::string_view lang) {
  // Order of choice: enumeration text, then a non-finite word, then the type's display format.
  if (auto text = enumText(variable, v, lang)) return *text;
  // A value the device sent as NaN or an infinity: the words JSON uses too.
  if (v.isDouble())
    if (auto word = host::memory::nonFiniteName(std::get<double>(v.storage()))) return *word;
  auto* var = computed(variable);
  auto* type = var ? dynamic_cast<MemVariableType*>(var->type.get()) : nullptr;
  // With no type or no display format the empty format makes formatValue show the value plainly.
  return formatValue(v, type && type->displayFormat ? *type->displayFormat : "");
}

void Query::buildRoutes() {
  // Built once; later changes in the command list are not reflected.
  if (built_) return;
  built_ = true;
  auto& host = s_.host();
  auto* list = static_cast<host::memory::MemItemRefList*>(host.commandList().get());
  for (const auto& r : list->refs) {
    const std::string name = static_cast<MemItemRef*>(r.get())->name;
    auto c = host.forComputation<MemCommandItem>(name, host::kCommand);
    if (!c) continue;
    host::Ptr<host::CommandItem> p(c);
    try {
      s_.server().ComputeCmdAttrs(host.kernel(), host.componentModel(), name, p);
    } catch (const std::exception&) {
      continue;
    }
    // A missing operation becomes -1 and, like any code other than read or write, skips the
    // command.
    const auto operation = c->operation.value_or(-1);
    if (!c->number || (operation != kReadOperation && operation != kWriteOperation)) continue;
    // try_emplace keeps the first route registered for a variable, so command list order decides
    // between several commands carrying it.
    auto& routes = operation == kReadOperation ? reads_ : writes_;
    for (auto* t : host::memory::CommandBook::transactions(*c)) {
      // A transaction with an index carries the variables of the array its
      // index variable indexes, each at its element's index.
      std::string index;
      for (const auto& item : itemsOf(t->request)) {
        auto* d = static_cast<MemDataItem*>(item.get());
        // If several request items are indexed, the last one's reference is the index variable.
        if (d->index && d->reference) index = refName(d->reference);
      }
      if (!index.empty()) {
        auto* iv = computed(index);
        auto* type = iv ? dynamic_cast<MemVariableType*>(iv->type.get()) : nullptr;
        auto* array = type ? dynamic_cast<MemArrayItem*>(type->indexedArray.get()) : nullptr;
        // An index variable with no indexed array or no elements drops the whole transaction.
        if (!array || !array->elements) continue;
        for (const auto& e : static_cast<MemElementList*>(array->elements.get())->elements) {
          auto* el = static_cast<MemArrayElement*>(e.get());
          // Each array element's variable gets a route naming the index variable and that
          // element's index.
          routes.try_emplace(refName(el->reference), Route{*c->number, t->number, index, el->index});
        }
        continue;
      }
      const auto& items = operation == kReadOperation ? itemsOf(t->reply) : itemsOf(t->request);
      // A read takes its variables from the reply after the status items; a write takes them from
      // every request item.
      for (std::size_t i = operation == kReadOperation ? kStatusItems : 0; i < items.size(); ++i) {
        const std::string carried = refName(static_cast<MemDataItem*>(items[i].get())->reference);
        if (!carried.empty()) routes.try_emplace(carried, Route{*c->number, t->number, "", 0});
      }
    }
  }
}

std::optional<Route> Query::readRoute(std::string_view variable) {
  buildRoutes();
  auto it = reads_.find(variable);
  if (it == reads_.end()) return std::nullopt;
  return it->second;
}

std::optional<Route> Query::writeRoute(std::string_view variable) {
  buildRoutes();
  auto it = writes_.find(variable);
  if (it == writes_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Query::readable() {
  buildRoutes();
  std::vector<std::string> out;
  // The list follows the order of the variables table, not the order of the routes.
  for (std::size_t i = 0; i < variables::kCount; ++i)
    if (reads_.count(variables::name(i))) out.emplace_back(variables::name(i));
  return out;
}

Validity Query::validity(std::string_view variable) {
  auto& host = s_.host();
  auto v = host.findAs<MemVariableItem>(variable, host::kVariable);
  // An unknown variable gets a default Validity without touching the cache.
  if (!v) return Validity{};
  // The rule's operands are the variables whose values it asks the host for.
  return validities_.get(variable, "", [&](host::memory::MemoryHost::ReadLog& reads, bool& keep) -> Validity {
    // The session's own questions are not the host's trace.
    struct Restore {
      host::memory::MemoryHost& host;
      host::memory::MemoryHost::TraceSink sink;
      // The destructor restores the saved trace sink even when the computation throws.
      ~Restore() { host.setTraceSink(std::move(sink)); }
    } restore{host, host.traceSink()};
    host.setTraceSink(nullptr);
    Validity out;
    host::Ptr<host::VariableItem> p(v);
    try {
      out.valid = s_.server().ComputeVarValidity(host.kernel(), host.componentModel(), variable, p);
    } catch (const std::exception&) {
      // A rule that cannot be computed with these values does not hide the variable.
      out.valid = true;
      // Failed computations are not cached, so the rule is tried again next time.
      keep = false;
    }
    // Every variable the rule read from the host becomes an operand once, excluding the variable
    // itself.
    for (const auto& [name, value] : reads) {
      if (name == variable) continue;
      if (std::find(out.operands.begin(), out.operands.end(), name) == out.operands.end()) out.operands.push_back(name);
    }
    return out;
  });
}

ExpectedIdentity Query::expectedIdentity() {
  // The session's own questions are not the host's trace.
  auto& host = s_.host();
  const host::memory::MemoryHost::TraceSink before = host.traceSink();
  host.setTraceSink(nullptr);
  struct Restore {
    host::memory::MemoryHost& host;
    const host::memory::MemoryHost::TraceSink& sink;
    ~Restore() { host.setTraceSink(sink); }
  } restore{host, before};
  auto only = [this](std::string_view variable) -> std::int64_t {
    auto* v = computed(variable);
    auto* type = v ? dynamic_cast<MemVariableType*>(v->type.get()) : nullptr;
    if (!type) return 0;
    // A single-entry enumeration gives that entry's code; otherwise the highest value, or 0.
    if (type->entries.size() == 1) return type->entries.front().first;
    return type->highestValue.value_or(0);
  };
  auto lowest = [this](std::string_view variable) -> std::int64_t {
    auto* v = computed(variable);
    auto* type = v ? dynamic_cast<MemVariableType*>(v->type.get()) : nullptr;
    if (!type || type->minValues.empty()) return 0;
    std::int64_t low = INT64_MAX;
    // The smallest of the minimum values, a non-integer counting as 0: minimums 3 and 5 give 3.
    for (const auto& [n, value] : type->minValues) low = std::min(low, value.asInteger().value_or(0));
    return low;
  };
  // The values are narrowed by casts, so a manufacturer above 0xFFFF or a type or revision above
  // 0xFF is truncated.
  return {static_cast<std::uint16_t>(only("manufacturer_id")), static_cast<std::uint8_t>(only("device_type")),
          static_cast<std::uint8_t>(lowest("transmitter_revision"))};
}

}  // namespace qxr::online
