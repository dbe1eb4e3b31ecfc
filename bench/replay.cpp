/*
 * Compiles a recorded trace of host calls into a flat list of steps and replays them against a
 * host without the server that made them. compile walks the records on a twin host: it picks each
 * record's row from the operation table by interface and operation name, stores the arguments in
 * the step, runs the step once so that its result gets a slot named by its id, and then marks,
 * walking back, where each slot can be let go. bind puts another host's own objects into the slots
 * the recording took from the host directly, and run calls the steps in order, releasing slots as
 * marked.
 */
#include "replay.h"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace qxr::bench {
namespace {

using host::Ptr;
using host::memory::Json;

// ---- what a step function does with its slots ----

template <class T>
T* self(Replay& r, const Step& s) {
  // The slot is cast without a check: compile chose this row by the interface the slot was given
  // when its object was first named, so the object is taken to be of that interface.
  return static_cast<T*>(r.slots[s.self].get());
}

template <class T>
Ptr<T> arg(Replay& r, const Step& s) {
  // A null object argument in the record leaves ref at kNone, so the call receives a null pointer
  // rather than any slot's content.
  if (s.ref == Replay::kNone) return nullptr;
  // compile has already compared the slot's interface with the row's argument interface, and this
  // static cast relies on that comparison.
  return Ptr<T>(std::static_pointer_cast<T>(r.slots[s.ref]));
}

template <class T>
void put(Replay& r, const Step& s, const Ptr<T>& p) {
  // Only while compiling does the result's id matter: compile reads it from lastResult to give the
  // returned object a slot, and a null result stays null. When running, this line does nothing.
  if (r.compiling) r.lastResult = p ? dynamic_cast<const host::memory::MemObject*>(p.get()) : nullptr;
  // While compiling, out is slot 0, a scratch place compile then moves into the slot of the
  // result's id; when running it is that slot itself, or kNone when the twin returned null, and
  // then the result is not kept.
  if (s.out != Replay::kNone) r.slots[s.out] = std::shared_ptr<void>(p.shared());
}

// ---- the operations ----
//
// One row per host operation: the interface of the object called, the
// operation, the arguments' kinds in order (i 32-bit integer, h 16-bit
// integer, b Boolean, s text, v value, o object), the interface of the
// object argument and of the object returned, and the call.

struct Row {
  const char* iface;
  // The operation's name as the trace records it; together with iface it is the key rowOf looks
  // up.
  const char* op;
  // One letter per argument in the record's order; compile rejects a record whose argument count
  // differs from this length.
  const char* pattern;
  // The interface an object argument must have, compared by text with the interface of the
  // argument's slot.
  const char* argIface;
  // Null for operations whose result is not kept; otherwise the interface given to the slot of
  // what they return, checked again whenever the same id comes back.
  const char* resultIface;
  Step::Fn fn;
};

// Each row's function fetches the called object from the self slot as the named interface and runs
// the call given as the remaining macro arguments, which read integers from a and b, a Boolean
// from flag and a text or value from texts or values at extra.
#define CALL(I, OP, PATTERN, ARG, RESULT, ...) \
  Row { #I, #OP, PATTERN, ARG, RESULT, [](Replay& r, const Step& s) { [[maybe_unused]] auto* o = self<host::I>(r, s); __VA_ARGS__; } }
// Factory rows call no object: the operation name is the type made, matched against the record's
// object id, and the new object is always put for a slot.
#define NEW(T) \
  Row { "Factory", #T, "", nullptr, #T, [](Replay& r, const Step& s) { put(r, s, r.host->New##T()); } }
// Every registered family gets the same two rows, binding its reference and viewing it as a
// generic Item.
#define REGISTERED(I)                                                          \
  CALL(I, SetRef, "o", "ItemRef", nullptr, o->SetRef(arg<host::ItemRef>(r, s))), \
  CALL(I, AsItem, "", nullptr, "Item", put(r, s, o->AsItem()))

// The table is searched by text only while compiling; running a step calls its stored function
// directly, so the table's length costs nothing in the measured replay.
const Row kRows[] = {
    CALL(ItemRef, Init, "si", nullptr, nullptr, o->Init(r.texts[s.extra], s.a)),
    CALL(ItemRef, Name, "", nullptr, nullptr, (void)o->Name()),
    CALL(ItemRef, Kind, "", nullptr, nullptr, (void)o->Kind()),
    CALL(ItemRefList, Add, "oii", "ItemRef", nullptr, o->Add(arg<host::ItemRef>(r, s), s.a, s.b)),
    CALL(ItemRefList, Count, "", nullptr, nullptr, (void)o->Count()),
    CALL(ItemRefList, Item, "i", nullptr, "ItemRef", put(r, s, o->Item(s.a))),
    CALL(ReferenceList, Add, "o", "ItemRef", nullptr, o->Add(arg<host::ItemRef>(r, s))),
    CALL(ReferenceList, Count, "", nullptr, nullptr, (void)o->Count()),
    CALL(ReferenceList, Item, "i", nullptr, "ItemRef", put(r, s, o->Item(s.a))),
    CALL(Item, Ref, "", nullptr, "ItemRef", put(r, s, o->Ref())),
    CALL(Item, AsVariable, "", nullptr, "VariableItem", put(r, s, o->AsVariable())),
    CALL(Item, AsMethod, "", nullptr, "MethodItem", put(r, s, o->AsMethod())),
    CALL(Item, AsArray, "", nullptr, "ArrayItem", put(r, s, o->AsArray())),
    CALL(Item, AsCollection, "", nullptr, "CollectionItem", put(r, s, o->AsCollection())),
    CALL(ItemList, Add, "o", "Item", nullptr, o->Add(arg<host::Item>(r, s))),
    CALL(ItemList, Find, "o", "ItemRef", "Item", put(r, s, o->Find(arg<host::ItemRef>(r, s)))),
    CALL(DiagnosticSink, Report, "s", nullptr, nullptr, o->Report(r.texts[s.extra])),
    CALL(ClassFlags, SetFlag, "hb", nullptr, nullptr, o->SetFlag(static_cast<std::int16_t>(s.a), s.flag)),
    CALL(MethodClassFlags, SetFlag, "hb", nullptr, nullptr, o->SetFlag(static_cast<std::int16_t>(s.a), s.flag)),
    CALL(EnumValue, SetValue, "i", nullptr, nullptr, o->SetValue(s.a)),
    CALL(EnumValue, SetDescription, "s", nullptr, nullptr, o->SetDescription(r.texts[s.extra])),
    CALL(EnumValue, SetHelp, "s", nullptr, nullptr, o->SetHelp(r.texts[s.extra])),
    CALL(EnumValue, Description, "", nullptr, nullptr, (void)o->Description()),
    CALL(OutputClass, SetKind, "i", nullptr, nullptr, o->SetKind(s.a)),
    CALL(OutputClass, SetFlag, "hb", nullptr, nullptr, o->SetFlag(static_cast<std::int16_t>(s.a), s.flag)),
    CALL(OutputClassList, Add, "o", "OutputClass", nullptr, o->Add(arg<host::OutputClass>(r, s))),
    CALL(StatusClasses, SetFlag, "hb", nullptr, nullptr, o->SetFlag(static_cast<std::int16_t>(s.a), s.flag)),
    CALL(StatusClasses, SetOutputClasses, "o", "OutputClassList", nullptr, o->SetOutputClasses(arg<host::OutputClassList>(r, s))),
    CALL(BitEnumValue, SetValue, "i", nullptr, nullptr, o->SetValue(s.a)),
    CALL(BitEnumValue, SetDescription, "s", nullptr, nullptr, o->SetDescription(r.texts[s.extra])),
    CALL(BitEnumValue, SetHelp, "s", nullptr, nullptr, o->SetHelp(r.texts[s.extra])),
    CALL(BitEnumValue, SetAction, "o", "Object", nullptr, o->SetAction(arg<host::Object>(r, s))),
    CALL(BitEnumValue, SetFunctionalClass, "o", "Object", nullptr, o->SetFunctionalClass(arg<host::Object>(r, s))),
    CALL(BitEnumValue, SetStatusClasses, "o", "StatusClasses", nullptr, o->SetStatusClasses(arg<host::StatusClasses>(r, s))),
    CALL(IndexValueList, Add, "h", nullptr, nullptr, o->Add(static_cast<std::int16_t>(s.a))),
    CALL(VariableType, SetKind, "i", nullptr, nullptr, o->SetKind(s.a)),
    CALL(VariableType, SetSize, "h", nullptr, nullptr, o->SetSize(static_cast<std::int16_t>(s.a))),
    CALL(VariableType, SetScalingFactor, "v", nullptr, nullptr, o->SetScalingFactor(r.values[s.extra])),
    CALL(VariableType, SetNumericFlag, "b", nullptr, nullptr, o->SetNumericFlag(s.flag)),
    CALL(VariableType, SetDisplayFormat, "s", nullptr, nullptr, o->SetDisplayFormat(r.texts[s.extra])),
    CALL(VariableType, SetEditFormat, "s", nullptr, nullptr, o->SetEditFormat(r.texts[s.extra])),
    CALL(VariableType, SetMinValue, "iv", nullptr, nullptr, o->SetMinValue(s.a, r.values[s.extra])),
    CALL(VariableType, SetMaxValue, "iv", nullptr, nullptr, o->SetMaxValue(s.a, r.values[s.extra])),
    CALL(VariableType, SetHighestValue, "i", nullptr, nullptr, o->SetHighestValue(s.a)),
    CALL(VariableType, SetHighestBit, "i", nullptr, nullptr, o->SetHighestBit(s.a)),
    CALL(VariableType, AddEntry, "io", "EnumValue", nullptr, o->AddEntry(s.a, arg<host::EnumValue>(r, s))),
    CALL(VariableType, Entry, "i", nullptr, "EnumValue", put(r, s, o->Entry(s.a))),
    CALL(VariableType, AddBitEntry, "io", "BitEnumValue", nullptr, o->AddBitEntry(s.a, arg<host::BitEnumValue>(r, s))),
    CALL(VariableType, SetIndexedArray, "o", "ArrayItem", nullptr, o->SetIndexedArray(arg<host::ArrayItem>(r, s))),
    CALL(VariableType, IndexedArray, "", nullptr, "ArrayItem", put(r, s, o->IndexedArray())),
    CALL(VariableType, SetValidIndexes, "o", "IndexValueList", nullptr, o->SetValidIndexes(arg<host::IndexValueList>(r, s))),
    CALL(VariableType, ValidIndexes, "", nullptr, "IndexValueList", put(r, s, o->ValidIndexes())),
    REGISTERED(VariableItem),
    CALL(VariableItem, SetLabel, "s", nullptr, nullptr, o->SetLabel(r.texts[s.extra])),
    CALL(VariableItem, SetHelp, "s", nullptr, nullptr, o->SetHelp(r.texts[s.extra])),
    CALL(VariableItem, SetConstantUnit, "s", nullptr, nullptr, o->SetConstantUnit(r.texts[s.extra])),
    CALL(VariableItem, ClassFlags, "", nullptr, "ClassFlags", put(r, s, o->ClassFlags())),
    CALL(VariableItem, SetHandlingFlag, "hb", nullptr, nullptr, o->SetHandlingFlag(static_cast<std::int16_t>(s.a), s.flag)),
    CALL(VariableItem, Type, "", nullptr, "VariableType", put(r, s, o->Type())),
    CALL(VariableItem, SetType, "o", "VariableType", nullptr, o->SetType(arg<host::VariableType>(r, s))),
    CALL(VariableItem, SetValidity, "b", nullptr, nullptr, o->SetValidity(s.flag)),
    CALL(VariableItem, Validity, "", nullptr, nullptr, (void)o->Validity()),
    CALL(VariableItem, SetPostEditActions, "o", "ItemRefList", nullptr, o->SetPostEditActions(arg<host::ItemRefList>(r, s))),
    CALL(VariableItem, SetRefreshActions, "o", "ItemRefList", nullptr, o->SetRefreshActions(arg<host::ItemRefList>(r, s))),
    CALL(VariableItem, Value, "", nullptr, nullptr, (void)o->Value()),
    CALL(DataItem, SetKind, "i", nullptr, nullptr, o->SetKind(s.a)),
    CALL(DataItem, SetReference, "o", "ItemRef", nullptr, o->SetReference(arg<host::ItemRef>(r, s))),
    CALL(DataItem, SetConstant, "v", nullptr, nullptr, o->SetConstant(r.values[s.extra])),
    CALL(DataItem, SetMask, "i", nullptr, nullptr, o->SetMask(s.a)),
    CALL(DataItem, SetInfo, "b", nullptr, nullptr, o->SetInfo(s.flag)),
    CALL(DataItem, SetIndex, "b", nullptr, nullptr, o->SetIndex(s.flag)),
    CALL(DataItemList, Add, "o", "DataItem", nullptr, o->Add(arg<host::DataItem>(r, s))),
    CALL(Transaction, SetNumber, "i", nullptr, nullptr, o->SetNumber(s.a)),
    CALL(Transaction, SetRequest, "o", "DataItemList", nullptr, o->SetRequest(arg<host::DataItemList>(r, s))),
    CALL(Transaction, Request, "", nullptr, "DataItemList", put(r, s, o->Request())),
    CALL(Transaction, SetReply, "o", "DataItemList", nullptr, o->SetReply(arg<host::DataItemList>(r, s))),
    CALL(Transaction, Reply, "", nullptr, "DataItemList", put(r, s, o->Reply())),
    CALL(TransactionList, Add, "o", "Transaction", nullptr, o->Add(arg<host::Transaction>(r, s))),
    CALL(ResponseCode, SetValue, "i", nullptr, nullptr, o->SetValue(s.a)),
    CALL(ResponseCode, SetType, "i", nullptr, nullptr, o->SetType(s.a)),
    CALL(ResponseCode, SetDescription, "s", nullptr, nullptr, o->SetDescription(r.texts[s.extra])),
    CALL(ResponseCode, SetHelp, "s", nullptr, nullptr, o->SetHelp(r.texts[s.extra])),
    CALL(ResponseCodeList, Add, "o", "ResponseCode", nullptr, o->Add(arg<host::ResponseCode>(r, s))),
    REGISTERED(CommandItem),
    CALL(CommandItem, SetNumber, "i", nullptr, nullptr, o->SetNumber(s.a)),
    CALL(CommandItem, SetOperation, "i", nullptr, nullptr, o->SetOperation(s.a)),
    CALL(CommandItem, Transactions, "", nullptr, "TransactionList", put(r, s, o->Transactions())),
    CALL(CommandItem, SetResponseCodes, "o", "ResponseCodeList", nullptr, o->SetResponseCodes(arg<host::ResponseCodeList>(r, s))),
    CALL(CommandItem, ResponseCodes, "", nullptr, "ResponseCodeList", put(r, s, o->ResponseCodes())),
    CALL(ArrayElement, SetIndex, "i", nullptr, nullptr, o->SetIndex(s.a)),
    CALL(ArrayElement, SetReference, "o", "ItemRef", nullptr, o->SetReference(arg<host::ItemRef>(r, s))),
    CALL(ArrayElement, SetDescription, "s", nullptr, nullptr, o->SetDescription(r.texts[s.extra])),
    CALL(ArrayElement, SetHelp, "s", nullptr, nullptr, o->SetHelp(r.texts[s.extra])),
    CALL(ArrayElement, Index, "", nullptr, nullptr, (void)o->Index()),
    CALL(ElementList, Add, "oii", "ArrayElement", nullptr, o->Add(arg<host::ArrayElement>(r, s), s.a, s.b)),
    CALL(ElementList, Count, "", nullptr, nullptr, (void)o->Count()),
    CALL(ElementList, Item, "i", nullptr, "ArrayElement", put(r, s, o->Item(s.a))),
    REGISTERED(ArrayItem),
    CALL(ArrayItem, SetHelp, "s", nullptr, nullptr, o->SetHelp(r.texts[s.extra])),
    CALL(ArrayItem, SetElements, "o", "ElementList", nullptr, o->SetElements(arg<host::ElementList>(r, s))),
    CALL(ArrayItem, Elements, "", nullptr, "ElementList", put(r, s, o->Elements())),
    CALL(CollectionMember, SetName, "s", nullptr, nullptr, o->SetName(r.texts[s.extra])),
    CALL(CollectionMember, SetReference, "o", "ItemRef", nullptr, o->SetReference(arg<host::ItemRef>(r, s))),
    CALL(CollectionMember, SetDescription, "s", nullptr, nullptr, o->SetDescription(r.texts[s.extra])),
    CALL(CollectionMember, SetHelp, "s", nullptr, nullptr, o->SetHelp(r.texts[s.extra])),
    CALL(MemberList, Add, "o", "CollectionMember", nullptr, o->Add(arg<host::CollectionMember>(r, s))),
    REGISTERED(CollectionItem),
    CALL(CollectionItem, SetLabel, "s", nullptr, nullptr, o->SetLabel(r.texts[s.extra])),
    CALL(CollectionItem, SetMembers, "o", "MemberList", nullptr, o->SetMembers(arg<host::MemberList>(r, s))),
    CALL(CollectionItem, Members, "", nullptr, "MemberList", put(r, s, o->Members())),
    REGISTERED(RefreshRelation),
    CALL(RefreshRelation, SetRefreshedItems, "o", "ReferenceList", nullptr, o->SetRefreshedItems(arg<host::ReferenceList>(r, s))),
    CALL(RefreshRelation, RefreshedItems, "", nullptr, "ReferenceList", put(r, s, o->RefreshedItems())),
    CALL(RefreshRelation, SetTriggerItems, "o", "ReferenceList", nullptr, o->SetTriggerItems(arg<host::ReferenceList>(r, s))),
    CALL(RefreshRelation, TriggerItems, "", nullptr, "ReferenceList", put(r, s, o->TriggerItems())),
    REGISTERED(UnitRelation),
    CALL(UnitRelation, SetUnitVariable, "o", "ItemRef", nullptr, o->SetUnitVariable(arg<host::ItemRef>(r, s))),
    CALL(UnitRelation, SetDependents, "o", "ReferenceList", nullptr, o->SetDependents(arg<host::ReferenceList>(r, s))),
    CALL(UnitRelation, Dependents, "", nullptr, "ReferenceList", put(r, s, o->Dependents())),
    CALL(MenuEntry, SetItem, "o", "ItemRef", nullptr, o->SetItem(arg<host::ItemRef>(r, s))),
    CALL(MenuEntry, SetQualifier, "hb", nullptr, nullptr, o->SetQualifier(static_cast<std::int16_t>(s.a), s.flag)),
    CALL(MenuEntryList, Add, "oii", "MenuEntry", nullptr, o->Add(arg<host::MenuEntry>(r, s), s.a, s.b)),
    REGISTERED(MenuItem),
    CALL(MenuItem, SetLabel, "s", nullptr, nullptr, o->SetLabel(r.texts[s.extra])),
    CALL(MenuItem, SetEntries, "o", "MenuEntryList", nullptr, o->SetEntries(arg<host::MenuEntryList>(r, s))),
    CALL(MenuItem, Entries, "", nullptr, "MenuEntryList", put(r, s, o->Entries())),
    REGISTERED(MethodItem),
    CALL(MethodItem, SetLabel, "s", nullptr, nullptr, o->SetLabel(r.texts[s.extra])),
    CALL(MethodItem, SetHelp, "s", nullptr, nullptr, o->SetHelp(r.texts[s.extra])),
    CALL(MethodItem, ClassFlags, "", nullptr, "MethodClassFlags", put(r, s, o->ClassFlags())),
    CALL(MethodItem, Validity, "", nullptr, nullptr, (void)o->Validity()),
    CALL(ComponentModel, ItemList, "", nullptr, "ItemList", put(r, s, o->ItemList())),
    CALL(ComponentModel, Diagnostics, "", nullptr, "DiagnosticSink", put(r, s, o->Diagnostics())),
    CALL(Kernel, ResolveVariable, "o", "ItemRef", "VariableItem", put(r, s, o->ResolveVariable(arg<host::ItemRef>(r, s)))),
    CALL(Kernel, ResolveArray, "o", "ItemRef", "ArrayItem", put(r, s, o->ResolveArray(arg<host::ItemRef>(r, s)))),
    CALL(Kernel, ResolveCollection, "o", "ItemRef", "CollectionItem", put(r, s, o->ResolveCollection(arg<host::ItemRef>(r, s)))),
    CALL(Kernel, ResolveMethod, "o", "ItemRef", "MethodItem", put(r, s, o->ResolveMethod(arg<host::ItemRef>(r, s)))),
    CALL(Kernel, ArrayElement, "oi", "ArrayItem", "Item", put(r, s, o->ArrayElement(arg<host::ArrayItem>(r, s), s.a))),
    CALL(Kernel, CollectionMember, "os", "CollectionItem", "Item", put(r, s, o->CollectionMember(arg<host::CollectionItem>(r, s), r.texts[s.extra]))),
    NEW(ItemRef), NEW(ItemRefList), NEW(ReferenceList), NEW(VariableItem), NEW(CommandItem), NEW(MenuItem),
    NEW(MethodItem), NEW(RefreshRelation), NEW(UnitRelation), NEW(ArrayItem), NEW(CollectionItem),
    NEW(VariableType), NEW(EnumValue), NEW(BitEnumValue), NEW(StatusClasses), NEW(OutputClassList),
    NEW(OutputClass), NEW(IndexValueList), NEW(Transaction), NEW(DataItemList), NEW(DataItem),
    NEW(ResponseCodeList), NEW(ResponseCode), NEW(ElementList), NEW(ArrayElement), NEW(MemberList),
    NEW(CollectionMember), NEW(MenuEntryList), NEW(MenuEntry), NEW(MethodLocal), NEW(Collection),
};

#undef CALL
#undef NEW
#undef REGISTERED

// A linear search that returns the first row with both names equal and throws when none matches,
// so a trace holding an operation this table lacks fails at compile rather than at run.
const Row& rowOf(std::string_view iface, std::string_view op) {
  for (const auto& row : kRows)
    if (iface == row.iface && op == row.op) return row;
  throw std::runtime_error("replay: no operation " + std::string(iface) + "." + std::string(op));
}

// ---- objects the recording does not obtain itself ----

struct Bound {
  // The object type-erased exactly as it will sit in a slot.
  std::shared_ptr<void> object;
  // The interface name its slot gets, which decides the rows that may call it.
  std::string iface;
};
using Roots = std::unordered_map<std::string, Bound>;

template <class T>
Bound bound(std::shared_ptr<T> p, const char* iface) {
  return Bound{std::shared_ptr<void>(std::move(p)), iface};
}

// Names the interface under which a registered object's family view is bound; an unknown kind
// gives "?", which matches no row, so any call on such an object fails to compile.
const char* familyInterface(std::int32_t kind) {
  switch (kind) {
    case host::kVariable: return "VariableItem";
    case host::kCommand: return "CommandItem";
    case host::kMenu: return "MenuItem";
    case host::kMethod: return "MethodItem";
    case host::kRefreshRelation: return "RefreshRelation";
    case host::kUnitRelation: return "UnitRelation";
    case host::kArray: return "ArrayItem";
    case host::kCollection: return "CollectionItem";
    default: return "?";
  }
}

// Casts the registered target to the interface of its kind; the cast yields null when the target
// is not of that interface, and an unknown kind gives null as well.
std::shared_ptr<void> familyObject(const std::shared_ptr<host::Object>& target, std::int32_t kind) {
  switch (kind) {
    case host::kVariable: return std::dynamic_pointer_cast<host::VariableItem>(target);
    case host::kCommand: return std::dynamic_pointer_cast<host::CommandItem>(target);
    case host::kMenu: return std::dynamic_pointer_cast<host::MenuItem>(target);
    case host::kMethod: return std::dynamic_pointer_cast<host::MethodItem>(target);
    case host::kRefreshRelation: return std::dynamic_pointer_cast<host::RefreshRelation>(target);
    case host::kUnitRelation: return std::dynamic_pointer_cast<host::UnitRelation>(target);
    case host::kArray: return std::dynamic_pointer_cast<host::ArrayItem>(target);
    case host::kCollection: return std::dynamic_pointer_cast<host::CollectionItem>(target);
    default: return nullptr;
  }
}

// The objects a recording may call without having obtained them from an earlier call: the fixed
// parts of the host under fixed names, and for every item both the item under its id and its
// family object under the registered id. compile and bind both build this map, so the two hosts
// must have the same items under the same ids.
Roots rootsOf(host::memory::MemoryHost& h) {
  Roots roots;
  roots["Kernel"] = bound(h.kernel().shared(), "Kernel");
  roots["ComponentModel"] = bound(h.componentModel().shared(), "ComponentModel");
  roots["ItemList"] = bound(std::shared_ptr<host::ItemList>(h.itemList()), "ItemList");
  roots["Diagnostics"] = bound(std::shared_ptr<host::DiagnosticSink>(h.diagnostics()), "DiagnosticSink");
  roots["CommandList"] = bound(h.commandList().shared(), "ItemRefList");
  roots["RelationList"] = bound(h.relationList().shared(), "ItemRefList");
  for (const auto& item : h.itemList()->items) {
    auto* view = static_cast<host::memory::MemItem*>(item.get());
    roots[view->id()] = bound(item.shared(), "Item");
    const auto kind = view->registered->familyKind;
    roots[view->registered->id()] = Bound{familyObject(view->target, kind), familyInterface(kind)};
  }
  return roots;
}

// Turns a recorded value back into a host value; an integer that fits 32 bits becomes a 32-bit
// value, so 70000 stays 32-bit while 5000000000 becomes 64-bit, and null, arrays and objects give
// an empty value.
host::Value valueOf(const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean: return host::Value(j.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      const auto i = j.get<std::int64_t>();
      if (i >= INT32_MIN && i <= INT32_MAX) return host::Value(static_cast<std::int32_t>(i));
      return host::Value(i);
    }
    case Json::value_t::number_float: return host::Value(j.get<double>());
    case Json::value_t::string: return host::Value(j.get<std::string>());
    default: return host::Value();
  }
}

}  // namespace

// Records must come in the order the calls were made, and the twin must stand where the recording
// host stood before them, since every step is run on it once to learn the ids of the results.
Replay Replay::compile(const std::vector<host::memory::TraceRecord>& records, host::memory::MemoryHost& twin) {
  Replay rp;
  rp.host = &twin;
  rp.compiling = true;
  rp.slots.emplace_back();  // slot 0: where a step puts its result while compiling
  const Roots roots = rootsOf(twin);

  struct Known {
    std::uint32_t slot;
    std::string iface;
  };
  // Every id met so far, with its slot and the interface it was first seen as; an id keeps one
  // slot for the whole recording.
  std::unordered_map<std::string, Known> known;

  auto fail = [](const host::memory::TraceRecord& rec, const std::string& why) {
    throw std::runtime_error("replay: " + rec.object + "." + rec.op + rec.args.dump() + ": " + why);
  };
  // An object met for the first time must be one of the host's own; it then gets the next free
  // slot, and roots_ keeps slot and id so that bind can put the other host's object of that id
  // there. If the first record calls the kernel, for example, "Kernel" gets slot 1.
  auto slotOf = [&](const std::string& id, const host::memory::TraceRecord& rec) -> const Known& {
    if (auto it = known.find(id); it != known.end()) return it->second;
    auto root = roots.find(id);
    if (root == roots.end()) fail(rec, "object " + id + " is neither obtained before nor the host's own");
    const auto slot = static_cast<std::uint32_t>(rp.slots.size());
    rp.slots.push_back(root->second.object);
    rp.roots_.push_back({slot, id});
    return known.emplace(id, Known{slot, root->second.iface}).first->second;
  };

  for (const auto& rec : records) {
    Step step;
    const Row* row;
    // A factory record names the object it created; the part of that id before any '#' is the
    // type, which picks the Factory row.
    if (rec.op == "New") {
      row = &rowOf("Factory", std::string_view(rec.object).substr(0, rec.object.find('#')));
    } else {
      const auto& s = slotOf(rec.object, rec);
      row = &rowOf(s.iface, rec.op);
      step.self = s.slot;
    }
    step.fn = row->fn;
    step.ref = kNone;
    // A result-bearing step first writes into scratch slot 0, since the result's own slot is known
    // only after the step has run.
    step.out = row->resultIface ? 0 : kNone;

    // The arguments, by the row's kinds.
    const std::string_view pattern = row->pattern;
    // The record's arguments must be an array with exactly as many entries as the pattern has
    // letters.
    if (!rec.args.is_array() || rec.args.size() != pattern.size()) fail(rec, "arguments do not match the operation");
    int integers = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const Json& a = rec.args[i];
      switch (pattern[i]) {
        case 'i':
        // The first integer goes to a and the second to b, 16-bit ones included: for
        // ItemRefList.Add with pattern oii, the object goes to ref and the two integers to a and b
        // in turn.
        case 'h': (integers++ == 0 ? step.a : step.b) = a.get<std::int32_t>(); break;
        case 'b': step.flag = a.get<bool>(); break;
        // Texts and values are kept beside the steps and reached by index in extra; no row's
        // pattern holds more than one text or value, so one index suffices.
        case 's':
          step.extra = static_cast<std::uint32_t>(rp.texts.size());
          rp.texts.push_back(a.get<std::string>());
          break;
        case 'v':
          step.extra = static_cast<std::uint32_t>(rp.values.size());
          rp.values.push_back(valueOf(a));
          break;
        case 'o':
          if (!a.is_null()) {
            const auto& s = slotOf(a.get<std::string>(), rec);
            // The object argument must have been met under exactly the interface the row expects,
            // which is what the static cast in arg holds to when replaying.
            if (s.iface != row->argIface) fail(rec, "argument " + a.get<std::string>() + " is a " + s.iface);
            step.ref = s.slot;
          }
          break;
      }
    }

    // Cleared so that a step returning null is not credited with the previous step's result.
    rp.lastResult = nullptr;
    // Running on the twin changes it as the recording host was changed, so later records find it
    // in the state they were made in.
    step.fn(rp, step);

    // What the operation returned gets the slot of its id.
    if (row->resultIface) {
      // A null result gets no slot, and the replayed step will not keep what it returns.
      if (!rp.lastResult) {
        step.out = kNone;
      } else {
        const std::string& id = rp.lastResult->id();
        // The twin's factory must hand out the same ids as the recording host did; a different id
        // means the two hosts had not made the same objects before this record.
        if (rec.op == "New" && id != rec.object) fail(rec, "the twin host created " + id + ": it is not the recording host's twin");
        auto it = known.find(id);
        // A new id takes the next slot; an id seen before, such as an object returned a second
        // time, reuses its slot, provided the interface agrees.
        if (it == known.end()) {
          it = known.emplace(id, Known{static_cast<std::uint32_t>(rp.slots.size()), row->resultIface}).first;
          rp.slots.emplace_back();
        } else if (it->second.iface != row->resultIface) {
          fail(rec, "returned " + id + " as a " + row->resultIface);
        }
        step.out = it->second.slot;
        // Moves the result out of the scratch slot, leaving slot 0 empty for the next step.
        rp.slots[step.out] = std::move(rp.slots[0]);
      }
    }
    rp.steps_.push_back(std::move(step));
  }
  rp.compiling = false;
  rp.lastResult = nullptr;

  // Lifetimes: walking back, a read of a slot that is not live is the last
  // use of what it holds; a write ends what came before.
  std::vector<bool> live(rp.slots.size(), false), root(rp.slots.size(), false);
  // Root slots are never dropped: bind fills them once and every run needs them again.
  for (const auto& r : rp.roots_) root[r.slot] = true;
  // Walking from the last step back, live says whether a later step still reads the slot. Say a
  // made ItemRef takes slot 7 at step 3 and is read as an argument at steps 5 and 9: at 9 the slot
  // is not yet live, so step 9 drops it after its call and marks it live; step 5 sees it live and
  // keeps it; step 3 writes it, keeps it, and clears live so an earlier write to slot 7 ends
  // there.
  for (auto it = rp.steps_.rbegin(); it != rp.steps_.rend(); ++it) {
    Step& step = *it;
    if (step.out != kNone) {
      // A result no later step reads is let go right after the step that made it.
      step.dropOut = !root[step.out] && !live[step.out];
      live[step.out] = false;
    }
    const bool isNew = step.self == 0;  // the factory's steps call no object
    if (step.ref != kNone) {
      step.dropRef = !root[step.ref] && !live[step.ref];
      live[step.ref] = true;
    }
    if (!isNew) {
      // ref is handled first and marks the slot live, so a slot used both as the called object and
      // as the argument is dropped once, through ref.
      step.dropSelf = !root[step.self] && !live[step.self] && step.self != step.ref;
      live[step.self] = true;
    }
  }
  // The twin's objects are released here; bind must come before run, since the roots stay empty
  // until then.
  for (auto& slot : rp.slots) slot.reset();
  return rp;
}

// Looks up each root by its id in the new host and throws when one is missing; every other slot
// starts empty, because each object not a root is made or returned by the steps themselves.
void Replay::bind(host::memory::MemoryHost& h) {
  const Roots roots = rootsOf(h);
  for (auto& slot : slots) slot.reset();  // nothing of the twin stays
  for (const auto& root : roots_) {
    auto it = roots.find(root.id);
    if (it == roots.end()) throw std::runtime_error("replay: the host has no object " + root.id);
    slots[root.slot] = it->second.object;
  }
  // Factory steps create their objects through host, so it must point at the host the roots came
  // from.
  host = &h;
}

// Each run replays the whole recording once; the drops after each call release objects at their
// last use, so after a full run only the roots hold objects and the next run starts as the first
// did.
void Replay::run() {
  for (const auto& step : steps_) {
    step.fn(*this, step);
    // Drops come after the call, so a slot read by its own last step is still filled for it.
    if (step.dropSelf) slots[step.self].reset();
    if (step.dropRef) slots[step.ref].reset();
    if (step.dropOut) slots[step.out].reset();
  }
}

}  // namespace qxr::bench
