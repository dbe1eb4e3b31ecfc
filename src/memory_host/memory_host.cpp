// In-memory host objects. Every operation counts as one host call (fault
// injection can fail it) and is recorded when a trace sink is set.
#include "memory_host/memory_host.h"

#include <algorithm>
#include <cmath>

namespace qxr::host::memory {

using host::HostError;

// `Empty` becomes `{"empty": true}`, so a trace tells it apart from `Null`, which becomes JSON
// null. NaN and the infinities become the strings `"NaN"`, `"Infinity"` and `"-Infinity"`, because
// JSON has no literal for them. Any other alternative converts to its own JSON value.
Json toJson(const Value& v) {
  return std::visit(
      [](const auto& x) -> Json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, host::Empty>) {
          return Json{{"empty", true}};
        } else if constexpr (std::is_same_v<T, host::Null>) {
          return nullptr;
        } else if constexpr (std::is_floating_point_v<T>) {
          if (auto name = nonFiniteName(x)) return *name;
          return x;
        } else {
          return x;
        }
      },
      v.storage());
}

// Gives a name only for a value that is not finite; a finite value, including -0, gets nothing.
std::optional<std::string> nonFiniteName(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  return std::nullopt;
}

// Integers become `int32` when they fit and `int64` otherwise. For example, 3000000000 read as
// unsigned is above `INT32_MAX` and so becomes an `int64`. Only unsigned values above `INT64_MAX`
// become a double. Arrays, objects and other kinds give a default `Value`. A string such as
// `"NaN"` stays a string.
Value fromJson(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return Value(host::Null{});
    case Json::value_t::boolean: return Value(j.get<bool>());
    case Json::value_t::number_integer: {
      const auto i = j.get<std::int64_t>();
      if (i >= INT32_MIN && i <= INT32_MAX) return Value(static_cast<std::int32_t>(i));
      return Value(i);
    }
    case Json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u <= INT32_MAX) return Value(static_cast<std::int32_t>(u));
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<std::int64_t>(u));
      return Value(static_cast<double>(u));
    }
    case Json::value_t::number_float: return Value(j.get<double>());
    case Json::value_t::string: return Value(j.get<std::string>());
    default: return Value();
  }
}

namespace {
// A null reference traces as JSON null and a reference of another implementation as `"?"`;
// otherwise the trace shows the in-memory object's id.
Json refJson(const Ptr<host::ItemRef>& r) {
  if (!r) return nullptr;
  auto* m = dynamic_cast<MemItemRef*>(r.get());
  if (!m) return "?";
  return m->id();
}
// Same rule as `refJson`, for any in-memory object.
template <class T>
Json objJson(const Ptr<T>& p) {
  if (!p) return nullptr;
  auto* m = dynamic_cast<MemObject*>(p.get());
  return m ? Json(m->id()) : Json("?");
}
}  // namespace

// OP: count the call, record it when tracing. Every use is in the member that
// implements the host operation, so the operation's name is the member's own.
#define OP(...)                                         \
  host_->countCall();                                   \
  if (host_->tracing()) trace(__func__, Json::array({__VA_ARGS__}))
// Like `OP`, but the trace also shows the result. Both macros count the call before anything else
// in the member, so an injected failure throws before the trace is recorded and before the member
// changes any state.
#define OPR(result, ...)                                \
  host_->countCall();                                   \
  if (host_->tracing()) trace(__func__, Json::array({__VA_ARGS__}), Json(result))

// Every trace record carries this object's id, so a trace can follow one object's calls.
void MemObject::trace(const char* op, Json args, std::optional<Json> result) const {
  host_->record(id_, op, std::move(args), std::move(result));
}
bool MemObject::tracing() const { return host_->tracing(); }

// Gives an empty name when nothing registered this item. The static cast relies on every ref set
// here being an in-memory one.
std::string MemRegistered::itemName() const {
  if (!ref) return "";
  return static_cast<MemItemRef*>(ref.get())->name;
}

// ---- references and lists ----

void MemItemRef::Init(std::string_view n, std::int32_t k) {
  OP(std::string(n), k);
  name = n;
  kind = k;
}
std::string MemItemRef::Name() {
  OPR(name);
  return name;
}
std::int32_t MemItemRef::Kind() {
  OPR(kind);
  return kind;
}

// `a` and `b` appear only in the trace; the reference is always appended at the end.
void MemItemRefList::Add(Ptr<host::ItemRef> ref, std::int32_t a, std::int32_t b) {
  OP(refJson(ref), a, b);
  refs.push_back(std::move(ref));
}
Ptr<host::ItemRef> MemItemRefList::Item(std::int32_t index) {
  OP(index);
  // The range check comes after `OP`, so a call with a bad index is still counted and traced
  // before it throws.
  if (index < 0 || index >= Count()) throw HostError(static_cast<std::int32_t>(0x8002000B), "index out of range");
  return refs[static_cast<std::size_t>(index)];
}

void MemReferenceList::Add(Ptr<host::ItemRef> ref) {
  OP(refJson(ref));
  refs.push_back(std::move(ref));
}
Ptr<host::ItemRef> MemReferenceList::Item(std::int32_t index) {
  OP(index);
  if (index < 0 || index >= Count()) throw HostError(static_cast<std::int32_t>(0x8002000B), "index out of range");
  return refs[static_cast<std::size_t>(index)];
}

void MemDiagnosticSink::Report(std::string_view text) {
  OP(std::string(text));
  texts.emplace_back(text);
}

// The valid range is the flag count fixed when the object was made: 13 for a variable, 11 for a
// method. So index 13 on a variable's flags throws.
void MemClassFlags::SetFlag(std::int16_t index, bool flag) {
  OP(index, flag);
  if (index < 0 || static_cast<std::size_t>(index) >= flags.size())
    throw HostError(static_cast<std::int32_t>(0x8002000B), "class flag index out of range");
  flags[static_cast<std::size_t>(index)] = flag;
}

// ---- enumerations ----

void MemEnumValue::SetValue(std::int32_t v) { OP(v); value = v; }
void MemEnumValue::SetDescription(std::string_view t) { OP(std::string(t)); description = t; }
void MemEnumValue::SetHelp(std::string_view t) { OP(std::string(t)); help = t; }
std::string MemEnumValue::Description() { OPR(description); return description; }

void MemOutputClass::SetKind(std::int32_t k) { OP(k); kind = k; }
// Index 0 sets `manual` and index 1 sets `bad`; any other index throws after the call is counted.
void MemOutputClass::SetFlag(std::int16_t index, bool flag) {
  OP(index, flag);
  if (index == 0) manual = flag;
  else if (index == 1) bad = flag;
  else throw HostError(static_cast<std::int32_t>(0x8002000B), "output class flag index out of range");
}
void MemOutputClassList::Add(Ptr<host::OutputClass> cls) { OP(objJson(cls)); classes.push_back(std::move(cls)); }

void MemStatusClasses::SetFlag(std::int16_t index, bool flag) { OP(index, flag); flags[index] = flag; }
void MemStatusClasses::SetOutputClasses(Ptr<host::OutputClassList> l) { OP(objJson(l)); outputs = std::move(l); }

void MemBitEnumValue::SetValue(std::int32_t m) { OP(m); mask = m; }
void MemBitEnumValue::SetDescription(std::string_view t) { OP(std::string(t)); description = t; }
void MemBitEnumValue::SetHelp(std::string_view t) { OP(std::string(t)); help = t; }
void MemBitEnumValue::SetAction(Ptr<host::Object> a) { OP(objJson(a)); }
void MemBitEnumValue::SetFunctionalClass(Ptr<host::Object> c) { OP(objJson(c)); }
void MemBitEnumValue::SetStatusClasses(Ptr<host::StatusClasses> c) { OP(objJson(c)); statusClasses = std::move(c); }

void MemIndexValueList::Add(std::int16_t index) { OP(index); indexes.push_back(index); }

// ---- variable types ----

// Declaring the kind starts the type's enumeration afresh: a builder that
// reuses the variable's type object then fills a new, empty entry list.
void MemVariableType::SetKind(std::int32_t k) {
  // Only the two entry lists are cleared. Size, formats, limits, the indexed array and the valid
  // indexes set earlier all stay as they were.
  OP(k);
  kind = k;
  entries.clear();
  bitEntries.clear();
}
void MemVariableType::SetSize(std::int16_t s) { OP(s); size = s; }
void MemVariableType::SetScalingFactor(const Value& f) { OP(toJson(f)); scalingFactor = f; }
void MemVariableType::SetNumericFlag(bool flag) { OP(flag); numericFlag = flag; }
void MemVariableType::SetDisplayFormat(std::string_view f) { OP(std::string(f)); displayFormat = std::string(f); }
void MemVariableType::SetEditFormat(std::string_view f) { OP(std::string(f)); editFormat = std::string(f); }
// Limits are keyed by `n`, so setting the same `n` again replaces that limit. Limits with other
// `n` stay.
void MemVariableType::SetMinValue(std::int32_t n, const Value& v) { OP(n, toJson(v)); minValues[n] = v; }
void MemVariableType::SetMaxValue(std::int32_t n, const Value& v) { OP(n, toJson(v)); maxValues[n] = v; }
void MemVariableType::SetHighestValue(std::int32_t v) { OP(v); highestValue = v; }
void MemVariableType::SetHighestBit(std::int32_t m) { OP(m); highestBit = m; }
// Entries are keyed by value: adding a value again replaces its entry in place.
void MemVariableType::AddEntry(std::int32_t v, Ptr<host::EnumValue> e) {
  OP(v, objJson(e));
  for (auto& [value, entry] : entries)
    if (value == v) {
      entry = std::move(e);
      return;
    }
  entries.emplace_back(v, std::move(e));
}
// A linear search in insertion order; it returns null when no entry has value `v`.
Ptr<host::EnumValue> MemVariableType::Entry(std::int32_t v) {
  OP(v);
  for (auto& [value, e] : entries)
    if (value == v) return e;
  return nullptr;
}
// Bit entries follow the same rule, keyed by mask. Adding mask 4 twice leaves one entry, at the
// first position, holding the second object.
void MemVariableType::AddBitEntry(std::int32_t m, Ptr<host::BitEnumValue> e) {
  OP(m, objJson(e));
  for (auto& [mask, entry] : bitEntries)
    if (mask == m) {
      entry = std::move(e);
      return;
    }
  bitEntries.emplace_back(m, std::move(e));
}
void MemVariableType::SetIndexedArray(Ptr<host::ArrayItem> a) { OP(objJson(a)); indexedArray = std::move(a); }
Ptr<host::ArrayItem> MemVariableType::IndexedArray() { OP(); return indexedArray; }
void MemVariableType::SetValidIndexes(Ptr<host::IndexValueList> l) { OP(objJson(l)); validIndexes = std::move(l); }
Ptr<host::IndexValueList> MemVariableType::ValidIndexes() { OP(); return validIndexes; }

// ---- registered items ----

namespace {
template <class Self>
Ptr<host::Item> itemViewOf(Self* self, MemoryHost* h) {
  auto view = self->itemView.lock();
  if (!view) {
    view = std::make_shared<MemItem>(h, self->id() + ".Item", self->shared_from_this(), self);
    self->itemView = view;
  }
  return Ptr<host::Item>(std::shared_ptr<host::Item>(view));
}
}  // namespace

#define REGISTERED_COMMON(Class)                                                      \
  void Class::SetRef(Ptr<host::ItemRef> r) {                                          \
    OP(refJson(r));                                                         \
    ref = std::move(r);                                                               \
  }                                                                                   \
  Ptr<host::Item> Class::AsItem() {                                                   \
    OP();                                                                     \
    return itemViewOf(this, host_);                                                   \
  }

// Each variable starts with 13 cleared class flags and its own type object. Both get ids derived
// from the variable's id, such as `<id>.Type`.
MemVariableItem::MemVariableItem(MemoryHost* h, std::string id)
    : MemRegistered(h, std::move(id), host::kVariable), classFlags(std::make_shared<MemClassFlags>(h, id_ + ".ClassFlags", 13)),
      type(std::make_shared<MemVariableType>(h, id_ + ".Type")) {}
REGISTERED_COMMON(MemVariableItem)
void MemVariableItem::SetLabel(std::string_view t) { OP(std::string(t)); label = std::string(t); }
void MemVariableItem::SetHelp(std::string_view t) { OP(std::string(t)); help = std::string(t); }
void MemVariableItem::SetConstantUnit(std::string_view t) { OP(std::string(t)); constantUnit = std::string(t); }
Ptr<host::ClassFlags> MemVariableItem::ClassFlags() { OP(); return Ptr<host::ClassFlags>(std::shared_ptr<host::ClassFlags>(classFlags)); }
// Index 0 sets the write handling flag and index 1 the read handling flag; any other index throws.
void MemVariableItem::SetHandlingFlag(std::int16_t index, bool flag) {
  OP(index, flag);
  if (index == 0) handlingWrite = flag;
  else if (index == 1) handlingRead = flag;
  else throw HostError(static_cast<std::int32_t>(0x8002000B), "handling flag index out of range");
}
Ptr<host::VariableType> MemVariableItem::Type() { OP(); return type; }
void MemVariableItem::SetType(Ptr<host::VariableType> t) { OP(objJson(t)); type = std::move(t); }
void MemVariableItem::SetValidity(bool v) { OP(v); validity = v; }
bool MemVariableItem::Validity() { OPR(validity); return validity; }
void MemVariableItem::SetPostEditActions(Ptr<host::ItemRefList> l) { OP(objJson(l)); postEditActions = std::move(l); }
void MemVariableItem::SetRefreshActions(Ptr<host::ItemRefList> l) { OP(objJson(l)); refreshActions = std::move(l); }
// Puts the variable back as it was before any computation. The class-flag object is cleared in
// place, so the pointer `ClassFlags()` handed out stays this variable's. The type, however, is a
// new object: anyone still holding the old type keeps its old contents. Validity goes back to
// true.
void MemVariableItem::clearComputed() {
  label.reset();
  help.reset();
  constantUnit.reset();
  classFlags->flags.assign(classFlags->flags.size(), false);
  handlingRead.reset();
  handlingWrite.reset();
  type = std::make_shared<MemVariableType>(host_, id_ + ".Type");
  validity = true;
  postEditActions = nullptr;
  refreshActions = nullptr;
}
// The value comes from the host by the registered name. It is logged as a read before the call is
// counted, so a call failed by injection still shows in the read log that kept results are keyed
// by.
host::Value MemVariableItem::Value() {
  const std::string name = itemName();
  auto v = host_->value(name);
  host_->noteRead(name, v);
  OPR(toJson(v));
  return v;
}

// ---- commands ----

void MemDataItem::SetKind(std::int32_t k) { OP(k); kind = k; }
void MemDataItem::SetReference(Ptr<host::ItemRef> r) { OP(refJson(r)); reference = std::move(r); }
void MemDataItem::SetConstant(const Value& v) { OP(toJson(v)); constant = v; }
void MemDataItem::SetMask(std::int32_t m) { OP(m); mask = m; }
void MemDataItem::SetInfo(bool f) { OP(f); info = f; }
void MemDataItem::SetIndex(bool f) { OP(f); index = f; }
// `before` (1-based) takes precedence, then `after`; with neither, the item is appended. Both are
// clamped to the end of the list. With 3 items, `before` = 2 gives `at` = 1, so the new item
// becomes the second. `after` = 5 gives `at` = 3, which appends it.
void MemDataItemList::Add(Ptr<host::DataItem> item, std::int32_t before, std::int32_t after) {
  OP(objJson(item), before, after);
  const auto count = static_cast<std::int32_t>(items.size());
  std::int32_t at = count;  // 0-based position of the new item
  if (before > 0) at = std::min(before - 1, count);
  else if (after > 0) at = std::min(after, count);
  items.insert(items.begin() + at, std::move(item));
}

void MemTransaction::SetNumber(std::int32_t n) { OP(n); number = n; }
void MemTransaction::SetRequest(Ptr<host::DataItemList> l) { OP(objJson(l)); request = std::move(l); }
Ptr<host::DataItemList> MemTransaction::Request() { OP(); return request; }
void MemTransaction::SetReply(Ptr<host::DataItemList> l) { OP(objJson(l)); reply = std::move(l); }
Ptr<host::DataItemList> MemTransaction::Reply() { OP(); return reply; }
void MemTransactionList::Add(Ptr<host::Transaction> t) { OP(objJson(t)); transactions.push_back(std::move(t)); }

void MemResponseCode::SetValue(std::int32_t v) { OP(v); value = v; }
void MemResponseCode::SetType(std::int32_t t) { OP(t); type = t; }
void MemResponseCode::SetDescription(std::string_view t) { OP(std::string(t)); description = t; }
void MemResponseCode::SetHelp(std::string_view t) { OP(std::string(t)); help = t; }
void MemResponseCodeList::Add(Ptr<host::ResponseCode> c) { OP(objJson(c)); codes.push_back(std::move(c)); }

// A command starts with an empty transaction list of its own, with id `<id>.Transactions`.
MemCommandItem::MemCommandItem(MemoryHost* h, std::string id)
    : MemRegistered(h, std::move(id), host::kCommand), transactions(std::make_shared<MemTransactionList>(h, id_ + ".Transactions")) {}
REGISTERED_COMMON(MemCommandItem)
void MemCommandItem::clearComputed() {
  number.reset();
  operation.reset();
  transactions = std::make_shared<MemTransactionList>(host_, id_ + ".Transactions");
  responseCodes = nullptr;
}
void MemCommandItem::SetNumber(std::int32_t n) { OP(n); number = n; }
void MemCommandItem::SetOperation(std::int32_t o) { OP(o); operation = o; }
// Returns the list object currently held; it changes whenever `clearComputed` runs.
Ptr<host::TransactionList> MemCommandItem::Transactions() { OP(); return Ptr<host::TransactionList>(std::shared_ptr<host::TransactionList>(transactions)); }
void MemCommandItem::SetResponseCodes(Ptr<host::ResponseCodeList> l) { OP(objJson(l)); responseCodes = std::move(l); }
Ptr<host::ResponseCodeList> MemCommandItem::ResponseCodes() { OP(); return responseCodes; }

// ---- arrays and collections ----

void MemArrayElement::SetIndex(std::int32_t i) { OP(i); index = i; }
void MemArrayElement::SetReference(Ptr<host::ItemRef> r) { OP(refJson(r)); reference = std::move(r); }
void MemArrayElement::SetDescription(std::string_view t) { OP(std::string(t)); description = t; }
void MemArrayElement::SetHelp(std::string_view t) { OP(std::string(t)); help = t; }
std::int32_t MemArrayElement::Index() { OPR(index); return index; }
// Unlike data item lists, `before` and `after` are only traced; the element is always appended.
void MemElementList::Add(Ptr<host::ArrayElement> e, std::int32_t before, std::int32_t after) {
  OP(objJson(e), before, after);
  elements.push_back(std::move(e));
}
Ptr<host::ArrayElement> MemElementList::Item(std::int32_t index) {
  OP(index);
  if (index < 0 || index >= Count()) throw HostError(static_cast<std::int32_t>(0x8002000B), "index out of range");
  return elements[static_cast<std::size_t>(index)];
}

MemArrayItem::MemArrayItem(MemoryHost* h, std::string id) : MemRegistered(h, std::move(id), host::kArray) {}
REGISTERED_COMMON(MemArrayItem)
void MemArrayItem::SetHelp(std::string_view t) { OP(std::string(t)); help = std::string(t); }
void MemArrayItem::SetElements(Ptr<host::ElementList> l) { OP(objJson(l)); elements = std::move(l); }
Ptr<host::ElementList> MemArrayItem::Elements() { OP(); return elements; }
// Tells the host its arrays and collections changed before the elements are dropped. `KeptResults`
// only reuses a result when the host's `containersGeneration` equals the one it was kept with.
void MemArrayItem::clearComputed() {
  host_->containersChanged();
  help.reset();
  elements = nullptr;
}

void MemCollectionMember::SetName(std::string_view n) { OP(std::string(n)); name = n; }
void MemCollectionMember::SetReference(Ptr<host::ItemRef> r) { OP(refJson(r)); reference = std::move(r); }
void MemCollectionMember::SetDescription(std::string_view t) { OP(std::string(t)); description = t; }
void MemCollectionMember::SetHelp(std::string_view t) { OP(std::string(t)); help = t; }
void MemMemberList::Add(Ptr<host::CollectionMember> m) { OP(objJson(m)); members.push_back(std::move(m)); }

MemCollectionItem::MemCollectionItem(MemoryHost* h, std::string id) : MemRegistered(h, std::move(id), host::kCollection) {}
REGISTERED_COMMON(MemCollectionItem)
void MemCollectionItem::SetLabel(std::string_view t) { OP(std::string(t)); label = std::string(t); }
void MemCollectionItem::SetMembers(Ptr<host::MemberList> l) { OP(objJson(l)); members = std::move(l); }
Ptr<host::MemberList> MemCollectionItem::Members() { OP(); return members; }
// Same as for arrays: recomputing a collection tells the host its containers changed, so results
// kept before are not reused.
void MemCollectionItem::clearComputed() {
  host_->containersChanged();
  label.reset();
  members = nullptr;
}

// ---- relations ----

MemRefreshRelation::MemRefreshRelation(MemoryHost* h, std::string id) : MemRegistered(h, std::move(id), host::kRefreshRelation) {}
REGISTERED_COMMON(MemRefreshRelation)
void MemRefreshRelation::SetRefreshedItems(Ptr<host::ReferenceList> l) { OP(objJson(l)); refreshed = std::move(l); }
Ptr<host::ReferenceList> MemRefreshRelation::RefreshedItems() { OP(); return refreshed; }
void MemRefreshRelation::SetTriggerItems(Ptr<host::ReferenceList> l) { OP(objJson(l)); triggers = std::move(l); }
Ptr<host::ReferenceList> MemRefreshRelation::TriggerItems() { OP(); return triggers; }
void MemRefreshRelation::clearComputed() {
  refreshed = nullptr;
  triggers = nullptr;
}

MemUnitRelation::MemUnitRelation(MemoryHost* h, std::string id) : MemRegistered(h, std::move(id), host::kUnitRelation) {}
REGISTERED_COMMON(MemUnitRelation)
void MemUnitRelation::SetUnitVariable(Ptr<host::ItemRef> r) { OP(refJson(r)); unitVariable = std::move(r); }
void MemUnitRelation::SetDependents(Ptr<host::ReferenceList> l) { OP(objJson(l)); dependents = std::move(l); }
Ptr<host::ReferenceList> MemUnitRelation::Dependents() { OP(); return dependents; }
void MemUnitRelation::clearComputed() {
  unitVariable = nullptr;
  dependents = nullptr;
}

// ---- menus ----

void MemMenuEntry::SetItem(Ptr<host::ItemRef> r) { OP(refJson(r)); item = std::move(r); }
// Index 0 sets `displayValue` and index 1 `readOnly`; any other index throws.
void MemMenuEntry::SetQualifier(std::int16_t index, bool flag) {
  OP(index, flag);
  if (index == 0) displayValue = flag;
  else if (index == 1) readOnly = flag;
  else throw HostError(static_cast<std::int32_t>(0x8002000B), "qualifier index out of range");
}
void MemMenuEntryList::Add(Ptr<host::MenuEntry> e, std::int32_t a, std::int32_t b) { OP(objJson(e), a, b); entries.push_back(std::move(e)); }

MemMenuItem::MemMenuItem(MemoryHost* h, std::string id) : MemRegistered(h, std::move(id), host::kMenu) {}
REGISTERED_COMMON(MemMenuItem)
void MemMenuItem::SetLabel(std::string_view t) { OP(std::string(t)); label = std::string(t); }
void MemMenuItem::SetEntries(Ptr<host::MenuEntryList> l) { OP(objJson(l)); entries = std::move(l); }
Ptr<host::MenuEntryList> MemMenuItem::Entries() { OP(); return entries; }
void MemMenuItem::clearComputed() {
  label.reset();
  entries = nullptr;
}

// ---- methods ----

MemMethodItem::MemMethodItem(MemoryHost* h, std::string id)
    : MemRegistered(h, std::move(id), host::kMethod), classFlags(std::make_shared<MemClassFlags>(h, id_ + ".ClassFlags", 11)) {}
REGISTERED_COMMON(MemMethodItem)
void MemMethodItem::SetLabel(std::string_view t) { OP(std::string(t)); label = std::string(t); }
void MemMethodItem::SetHelp(std::string_view t) { OP(std::string(t)); help = std::string(t); }
Ptr<host::MethodClassFlags> MemMethodItem::ClassFlags() { OP(); return Ptr<host::MethodClassFlags>(std::shared_ptr<host::MethodClassFlags>(classFlags)); }
bool MemMethodItem::Validity() { OPR(validity); return validity; }
// As for variables, the class flags are cleared in place, keeping the object `ClassFlags()` handed
// out, and validity returns to true.
void MemMethodItem::clearComputed() {
  label.reset();
  help.reset();
  classFlags->flags.assign(classFlags->flags.size(), false);
  validity = true;
}

void MemMethodLocal::SetSize(std::int32_t s) { OP(s); size = s; }
std::string MemMethodLocal::Text() { OPR(text); return text; }
void MemMethodLocal::SetText(std::string_view t) { OP(std::string(t)); text = t; }
// An index outside the bytes gives 0 instead of throwing. The byte is looked up first so that the
// trace can show it as the result.
std::int32_t MemMethodLocal::Byte(std::int32_t index) {
  std::int32_t b = (index >= 0 && static_cast<std::size_t>(index) < bytes.size()) ? bytes[static_cast<std::size_t>(index)] : 0;
  OPR(b, index);
  return b;
}

// Duplicate keys are all kept in order; `Item` finds only the first of them.
void MemCollection::Add(Ptr<host::Object> item, std::string_view key) {
  OP(objJson(item), std::string(key));
  items.emplace_back(std::string(key), std::move(item));
}
// Searches keys in insertion order; a key not found throws, with a code of its own rather than the
// index-range one.
Ptr<host::Object> MemCollection::Item(std::string_view key) {
  OP(std::string(key));
  for (auto& [k, v] : items)
    if (k == key) return v;
  throw HostError(static_cast<std::int32_t>(0x800A0005), "no such key in collection");
}
std::string MemCollection::Key(std::int32_t index) {
  OP(index);
  if (index < 0 || index >= Count()) throw HostError(static_cast<std::int32_t>(0x8002000B), "index out of range");
  return items[static_cast<std::size_t>(index)].first;
}

// ---- generic item view ----

Ptr<host::ItemRef> MemItem::Ref() { OP(); return registered->ref; }
// Each cast gives null when the viewed item is of another kind, so callers must test the result.
Ptr<host::VariableItem> MemItem::AsVariable() { OP(); return std::dynamic_pointer_cast<host::VariableItem>(target); }
Ptr<host::MethodItem> MemItem::AsMethod() { OP(); return std::dynamic_pointer_cast<host::MethodItem>(target); }
Ptr<host::ArrayItem> MemItem::AsArray() { OP(); return std::dynamic_pointer_cast<host::ArrayItem>(target); }
Ptr<host::CollectionItem> MemItem::AsCollection() { OP(); return std::dynamic_pointer_cast<host::CollectionItem>(target); }

// The item becomes findable by its registered `(name, kind)`. A later item with the same pair
// takes over `Find`, but both stay listed. An item without a ref is listed yet never found. The
// casts rely on every item here being an in-memory view.
void MemItemList::Add(Ptr<host::Item> item) {
  OP(objJson(item));
  auto* view = static_cast<MemItem*>(item.get());
  auto* ref = static_cast<MemItemRef*>(view->registered->ref.get());
  if (ref) byKey[{ref->name, ref->kind}] = item;
  items.push_back(std::move(item));
}
// The reference is cast without a check, so it must be a non-null in-memory reference. A pair
// nobody added gives null.
Ptr<host::Item> MemItemList::Find(Ptr<host::ItemRef> ref) {
  OP(refJson(ref));
  auto* r = static_cast<MemItemRef*>(ref.operator->());
  auto it = byKey.find({r->name, r->kind});
  return it == byKey.end() ? nullptr : it->second;
}

Ptr<host::ItemList> MemComponentModel::ItemList() { OP(); return Ptr<host::ItemList>(std::shared_ptr<host::ItemList>(host_->itemList())); }
Ptr<host::DiagnosticSink> MemComponentModel::Diagnostics() { OP(); return Ptr<host::DiagnosticSink>(std::shared_ptr<host::DiagnosticSink>(host_->diagnostics())); }
Ptr<host::BuiltinServices> MemComponentModel::GetBuiltinServices(Ptr<host::MethodItem> obj, std::string_view name) {
  OP(objJson(obj), std::string(name));
  return host_->builtinServices(std::move(obj), name);
}

// ---- kernel ----

namespace {
const MemItemRef& refOf(const Ptr<host::ItemRef>& ref) { return *static_cast<MemItemRef*>(ref.operator->()); }
}  // namespace

// A reference of any other kind is looked up with kind -1 instead of its own. The same rule holds
// for arrays, collections and methods below.
Ptr<host::VariableItem> MemKernel::ResolveVariable(Ptr<host::ItemRef> ref) {
  OP(refJson(ref));
  const auto& r = refOf(ref);
  return host_->findAs<MemVariableItem>(r.name, r.kind == host::kVariable ? host::kVariable : -1);
}
Ptr<host::ArrayItem> MemKernel::ResolveArray(Ptr<host::ItemRef> ref) {
  OP(refJson(ref));
  const auto& r = refOf(ref);
  return host_->findAs<MemArrayItem>(r.name, r.kind == host::kArray ? host::kArray : -1);
}
Ptr<host::CollectionItem> MemKernel::ResolveCollection(Ptr<host::ItemRef> ref) {
  OP(refJson(ref));
  const auto& r = refOf(ref);
  return host_->findAs<MemCollectionItem>(r.name, r.kind == host::kCollection ? host::kCollection : -1);
}
Ptr<host::MethodItem> MemKernel::ResolveMethod(Ptr<host::ItemRef> ref) {
  OP(refJson(ref));
  const auto& r = refOf(ref);
  return host_->findAs<MemMethodItem>(r.name, r.kind == host::kMethod ? host::kMethod : -1);
}
// The element whose index equals the value by the Variant rules: a number or
// a numeric string by its number (36.0 and " 36 " find 36, 36.5 finds
// nothing), Empty as 0, Null never; a string without a number fails the call
// with a type mismatch.
Ptr<host::Item> MemKernel::ArrayElement(Ptr<host::ArrayItem> array, const Value& index) {
  OP(objJson(array), toJson(index));
  // Null finds nothing; a value without a number fails whatever the array holds.
  if (index.isNull() || !host::ge(index, INT32_MIN, "the array index")) return nullptr;
  const double wanted = host::numberOf(index).value;
  auto* a = dynamic_cast<MemArrayItem*>(array.get());
  if (!a || !a->elements) return nullptr;
  // Elements are tried in list order and the first match wins. An element without a reference is
  // skipped even when its index matches, and the search goes on.
  for (auto& e : static_cast<MemElementList*>(a->elements.get())->elements) {
    auto* el = static_cast<MemArrayElement*>(e.get());
    if (el->reference && static_cast<double>(el->index) == wanted) {
      const auto& r = refOf(el->reference);
      // The element's target is looked up by its reference's name and kind, so one that is not
      // registered gives null.
      return host_->findItem(r.name, r.kind);
    }
  }
  return nullptr;
}
// Members are matched by exact, case-sensitive name, in list order, skipping members without a
// reference. An unknown name or a collection with no members gives null.
Ptr<host::Item> MemKernel::CollectionMember(Ptr<host::CollectionItem> collection, std::string_view member) {
  OP(objJson(collection), std::string(member));
  auto* c = dynamic_cast<MemCollectionItem*>(collection.get());
  if (!c || !c->members) return nullptr;
  for (auto& m : static_cast<MemMemberList*>(c->members.get())->members) {
    auto* mem = static_cast<MemCollectionMember*>(m.get());
    if (mem->name == member && mem->reference) {
      const auto& r = refOf(mem->reference);
      return host_->findItem(r.name, r.kind);
    }
  }
  return nullptr;
}

// ---- the host ----

MemoryHost::MemoryHost() {
  // Builds the host's fixed objects under plain names such as `"Kernel"`. Objects made later get
  // numbered ids from `nextId`.
  kernel_ = make<MemKernel>(this, "Kernel");
  model_ = make<MemComponentModel>(this, "ComponentModel");
  itemList_ = std::make_shared<MemItemList>(this, "ItemList");
  diagnostics_ = std::make_shared<MemDiagnosticSink>(this, "Diagnostics");
  commandList_ = make<MemItemRefList>(this, "CommandList");
  relationList_ = make<MemItemRefList>(this, "RelationList");
}

// One counter per type name, starting at 1: the first object of a type `T` gets `"T#1"`, the next
// `"T#2"`.
std::string MemoryHost::nextId(const char* type) {
  auto& n = counters_[type];
  return std::string(type) + "#" + std::to_string(++n);
}

// Each creatable class is the in-memory class of its name.
#define NEW_OP(Type)                                                    \
  Ptr<host::Type> MemoryHost::New##Type() {                             \
    countCall();                                                        \
    auto obj = std::make_shared<Mem##Type>(this, nextId(#Type));        \
    if (tracing()) record(obj->id(), "New", Json::array(), std::nullopt); \
    return Ptr<host::Type>(std::shared_ptr<host::Type>(obj));           \
  }
#include "host/operations.def"

// Needs the exact name and kind pair that `MemItemList::Add` stored; anything else gives null.
Ptr<host::Item> MemoryHost::findItem(std::string_view name, std::int32_t kind) const {
  auto it = itemList_->byKey.find({std::string(name), kind});
  return it == itemList_->byKey.end() ? nullptr : it->second;
}

// An unknown variable reads as a default `Value`, and no entry is made; `slot` does make one.
Value MemoryHost::value(std::string_view variable) const {
  auto it = values_.find(variable);
  return it == values_.end() ? Value() : it->second;
}
// An existing entry is assigned in place rather than replaced. A place handed out by `slot`
// therefore sees the new value, which `ReadSet::key` relies on.
void MemoryHost::setValue(std::string_view variable, Value v) {
  auto it = values_.find(variable);
  if (it == values_.end()) values_.emplace(std::string(variable), std::move(v));
  else it->second = std::move(v);
}

// Each value becomes the same default `Value` that `value()` gives for an unknown name.
void MemoryHost::clearValues() {
  // The entries stay: slot() hands out their places.
  for (auto& [name, v] : values_) v = Value();
}

// Creates the entry on first use so a `ReadSet` can hold its place before the variable has a
// value. `key()` later reads the current value through that place.
const Value& MemoryHost::slot(std::string_view variable) {
  auto it = values_.find(variable);
  if (it == values_.end()) it = values_.emplace(std::string(variable), Value()).first;
  return it->second;
}

// Reads are logged only while a log is set. `KeptResults::get` sets one around each computation
// and restores the earlier one afterwards.
void MemoryHost::noteRead(const std::string& variable, const Value& v) {
  if (readLog_) readLog_->emplace_back(variable, v);
}

Ptr<host::BuiltinServices> MemoryHost::builtinServices(Ptr<host::MethodItem> obj, std::string_view name) {
  if (!builtins_) return nullptr;
  return builtins_(std::move(obj), name);
}

// Without a trace sink nothing is recorded. The `OP` macros test `tracing()` first, so they do not
// even build the arguments.
void MemoryHost::record(const std::string& object, const char* op, Json args, std::optional<Json> result) {
  if (!traceSink_) return;
  traceSink_(TraceRecord{object, op, std::move(args), std::move(result)});
}

// `failAt_` of 0 means no injection. Otherwise exactly the `failAt_`-th call throws, and it then
// disarms itself. With `failAt_` = 5, the fifth call fails, is still counted, and the sixth
// succeeds.
void MemoryHost::countCall() {
  ++calls_;
  if (failAt_ != 0 && calls_ == failAt_) {
    failAt_ = 0;
    throw HostError(failCode_, "injected host failure");
  }
}

}  // namespace qxr::host::memory
