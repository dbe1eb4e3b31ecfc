// The in-memory host: keeps every object of the host item model in memory,
// registers items by (name, kind), resolves references, answers Value from a
// value store, collects diagnostics and, when asked, records every operation
// the server calls (the trace). It stands in for the host runtime on Linux and
// behind the COM client.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/builtins.h"
#include "host/model.h"

namespace qxr::host::memory {

using host::Ptr;
using host::Value;
using Json = nlohmann::ordered_json;

class MemoryHost;
// The command descriptions kept for reuse (memory_host/command_data.h): the
// host holds them so that every command book on the host shares them.
struct KeptDescriptions;

// JSON form of a host value wherever one is written (traces, transcripts,
// documents): Null is null, Empty is {"empty": true}, a NaN or an infinity
// (JSON has no number for them) the string "NaN", "Infinity" or "-Infinity",
// the rest as they are.
Json toJson(const Value& v);
// "NaN", "Infinity" or "-Infinity" for a number JSON cannot hold; nothing for
// a finite one. Text output uses the same words.
std::optional<std::string> nonFiniteName(double x);
// The host value of a JSON value of that form (an integer within the Long
// range as a Long); objects and arrays read as Empty.
Value fromJson(const Json& j);

// Base of every in-memory object: its host and its name in the trace.
class MemObject {
 public:
  // The host is held by a plain pointer and never owned here, so every call that reaches it
  // through host_ relies on the MemoryHost still being alive; id_ is fixed at construction and
  // never changes.
  MemObject(MemoryHost* host, std::string id) : host_(host), id_(std::move(id)) {}
  virtual ~MemObject() = default;
  const std::string& id() const { return id_; }
  MemoryHost* memHost() const { return host_; }

 protected:
  // The result argument defaults to none, which lines up with the optional result of TraceRecord,
  // so operations that return nothing can be traced without one.
  void trace(const char* op, Json args, std::optional<Json> result = std::nullopt) const;
  bool tracing() const;

  MemoryHost* host_;
  std::string id_;
};

// The public name and kind fields are the same pair that MemItemList::byKey is keyed on, so an
// item reference and a registered item meet through (name, kind).
class MemItemRef final : public host::ItemRef, public MemObject {
 public:
  using MemObject::MemObject;
  void Init(std::string_view name, std::int32_t kind) override;
  std::string Name() override;
  std::int32_t Kind() override;
  std::string name;
  std::int32_t kind = 0;
};

// Shared by ItemRefList and ReferenceList.
class MemItemRefList final : public host::ItemRefList, public MemObject {
 public:
  using MemObject::MemObject;
  void Add(Ptr<host::ItemRef> ref, std::int32_t a, std::int32_t b) override;
  // The size of the vector is narrowed to the host's 32-bit count type.
  std::int32_t Count() override { return static_cast<std::int32_t>(refs.size()); }
  Ptr<host::ItemRef> Item(std::int32_t index) override;
  std::vector<Ptr<host::ItemRef>> refs;
};

class MemReferenceList final : public host::ReferenceList, public MemObject {
 public:
  using MemObject::MemObject;
  void Add(Ptr<host::ItemRef> ref) override;
  std::int32_t Count() override { return static_cast<std::int32_t>(refs.size()); }
  Ptr<host::ItemRef> Item(std::int32_t index) override;
  std::vector<Ptr<host::ItemRef>> refs;
};

class MemDiagnosticSink final : public host::DiagnosticSink, public MemObject {
 public:
  using MemObject::MemObject;
  void Report(std::string_view text) override;
  // Every text handed to Report lands here, and the host exposes this same sink through
  // diagnostics().
  std::vector<std::string> texts;
};

// One class serves both flag interfaces, which is why the variable item and the method item below
// can both hold a std::shared_ptr<MemClassFlags> in their classFlags fields.
class MemClassFlags final : public host::ClassFlags, public host::MethodClassFlags, public MemObject {
 public:
  // The flag vector is sized once to count, with every entry false, so the number of flags is
  // settled when the object is built and not when flags are set.
  MemClassFlags(MemoryHost* h, std::string id, int count) : MemObject(h, std::move(id)), flags(count, false) {}
  void SetFlag(std::int16_t index, bool flag) override;
  std::vector<bool> flags;
};

class MemEnumValue final : public host::EnumValue, public MemObject {
 public:
  using MemObject::MemObject;
  void SetValue(std::int32_t v) override;
  void SetDescription(std::string_view text) override;
  void SetHelp(std::string_view text) override;
  std::string Description() override;
  std::int32_t value = 0;
  std::string description, help;
};

class MemOutputClass final : public host::OutputClass, public MemObject {
 public:
  using MemObject::MemObject;
  void SetKind(std::int32_t k) override;
  void SetFlag(std::int16_t index, bool flag) override;
  std::int32_t kind = 0;
  bool manual = false, bad = false;
};

class MemOutputClassList final : public host::OutputClassList, public MemObject {
 public:
  using MemObject::MemObject;
  void Add(Ptr<host::OutputClass> cls) override;
  std::vector<Ptr<host::OutputClass>> classes;
};

class MemStatusClasses final : public host::StatusClasses, public MemObject {
 public:
  using MemObject::MemObject;
  void SetFlag(std::int16_t index, bool flag) override;
  void SetOutputClasses(Ptr<host::OutputClassList> list) override;
  // Unlike MemClassFlags, this has no preset size: the map holds only the indexes put into it,
  // ordered by index.
  std::map<int, bool> flags;
  Ptr<host::OutputClassList> outputs;
};

class MemBitEnumValue final : public host::BitEnumValue, public MemObject {
 public:
  using MemObject::MemObject;
  void SetValue(std::int32_t mask) override;
  void SetDescription(std::string_view text) override;
  void SetHelp(std::string_view text) override;
  void SetAction(Ptr<host::Object> action) override;
  void SetFunctionalClass(Ptr<host::Object> cls) override;
  void SetStatusClasses(Ptr<host::StatusClasses> cls) override;
  std::int32_t mask = 0;
  std::string description, help;
  Ptr<host::StatusClasses> statusClasses;
};

class MemIndexValueList final : public host::IndexValueList, public MemObject {
 public:
  using MemObject::MemObject;
  void Add(std::int16_t index) override;
  std::vector<std::int16_t> indexes;
};

class MemArrayItem;

// Most fields below are std::optional, so a value the server never set can be told apart from one
// set to zero, false or an empty string.
class MemVariableType final : public host::VariableType, public MemObject {
 public:
  using MemObject::MemObject;
  void SetKind(std::int32_t k) override;
  void SetSize(std::int16_t s) override;
  void SetScalingFactor(const Value& f) override;
  void SetNumericFlag(bool flag) override;
  void SetDisplayFormat(std::string_view f) override;
  void SetEditFormat(std::string_view f) override;
  void SetMinValue(std::int32_t n, const Value& v) override;
  void SetMaxValue(std::int32_t n, const Value& v) override;
  void SetHighestValue(std::int32_t v) override;
  void SetHighestBit(std::int32_t m) override;
  void AddEntry(std::int32_t v, Ptr<host::EnumValue> e) override;
  Ptr<host::EnumValue> Entry(std::int32_t v) override;
  void AddBitEntry(std::int32_t m, Ptr<host::BitEnumValue> e) override;
  void SetIndexedArray(Ptr<host::ArrayItem> a) override;
  Ptr<host::ArrayItem> IndexedArray() override;
  void SetValidIndexes(Ptr<host::IndexValueList> l) override;
  Ptr<host::IndexValueList> ValidIndexes() override;

  std::int32_t kind = 0;
  std::optional<std::int16_t> size;
  std::optional<Value> scalingFactor;
  std::optional<bool> numericFlag;
  std::optional<std::string> displayFormat, editFormat;
  // Minimum and maximum values are keyed by their number n, so setting the same n again replaces
  // the earlier value instead of adding a second one.
  std::map<std::int32_t, Value> minValues, maxValues;
  std::optional<std::int32_t> highestValue, highestBit;
  // Enumeration entries are kept as a vector of pairs in the order they were added, not as a map,
  // so nothing in the container itself rejects two entries with the same value.
  std::vector<std::pair<std::int32_t, Ptr<host::EnumValue>>> entries;
  std::vector<std::pair<std::int32_t, Ptr<host::BitEnumValue>>> bitEntries;
  Ptr<host::ArrayItem> indexedArray;
  Ptr<host::IndexValueList> validIndexes;
};

class MemItem;

// Common part of the registered item objects.
class MemRegistered : public MemObject {
 public:
  // familyKind is fixed at construction, while ref stays empty until SetRef supplies the item
  // reference.
  MemRegistered(MemoryHost* h, std::string id, std::int32_t kind) : MemObject(h, std::move(id)), familyKind(kind) {}
  Ptr<host::ItemRef> ref;
  std::int32_t familyKind;
  // The generic view owns the item (the host's item list holds views);
  // the item only knows its view, so no ownership cycle forms.
  std::weak_ptr<MemItem> itemView;
  std::string itemName() const;
  // Back to what registration left: a recomputation starts from a clean
  // slate, so nothing an earlier state set on the object can survive it.
  virtual void clearComputed() = 0;
};

// enable_shared_from_this lets the item hand out shared pointers to itself, which only works once
// the object is already owned by a std::shared_ptr; the same holds for every registered item class
// below.
class MemVariableItem final : public host::VariableItem, public MemRegistered, public std::enable_shared_from_this<MemVariableItem> {
 public:
  MemVariableItem(MemoryHost* h, std::string id);
  void SetRef(Ptr<host::ItemRef> r) override;
  Ptr<host::Item> AsItem() override;
  void SetLabel(std::string_view t) override;
  void SetHelp(std::string_view t) override;
  void SetConstantUnit(std::string_view t) override;
  Ptr<host::ClassFlags> ClassFlags() override;
  void SetHandlingFlag(std::int16_t index, bool flag) override;
  Ptr<host::VariableType> Type() override;
  void SetType(Ptr<host::VariableType> t) override;
  void SetValidity(bool v) override;
  bool Validity() override;
  void SetPostEditActions(Ptr<host::ItemRefList> l) override;
  void SetRefreshActions(Ptr<host::ItemRefList> l) override;
  host::Value Value() override;
  void clearComputed() override;

  // These are left unset rather than empty, so "never given" stays distinct from "given as an
  // empty text".
  std::optional<std::string> label, help, constantUnit;
  // The concrete flag type is held here, so host-side code can read the flags vector directly
  // instead of going through the interface.
  std::shared_ptr<MemClassFlags> classFlags;
  std::optional<bool> handlingRead, handlingWrite;
  Ptr<host::VariableType> type;
  // A variable starts out valid; only a SetValidity call turns it off.
  bool validity = true;
  Ptr<host::ItemRefList> postEditActions, refreshActions;
};

class MemDataItem final : public host::DataItem, public MemObject {
 public:
  using MemObject::MemObject;
  void SetKind(std::int32_t k) override;
  void SetReference(Ptr<host::ItemRef> r) override;
  void SetConstant(const Value& v) override;
  void SetMask(std::int32_t m) override;
  void SetInfo(bool f) override;
  void SetIndex(bool f) override;
  std::int32_t kind = 0;
  Ptr<host::ItemRef> reference;
  // The constant and the mask are optional, so a data item that never got one can be told apart
  // from one set to zero.
  std::optional<Value> constant;
  std::optional<std::int32_t> mask;
  bool info = false, index = false;
};

class MemDataItemList final : public host::DataItemList, public MemObject {
 public:
  using MemObject::MemObject;
  void Add(Ptr<host::DataItem> item, std::int32_t before, std::int32_t after) override;
  std::vector<Ptr<host::DataItem>> items;  // frame order
};

class MemTransaction final : public host::Transaction, public MemObject {
 public:
  using MemObject::MemObject;
  void SetNumber(std::int32_t n) override;
  void SetRequest(Ptr<host::DataItemList> l) override;
  Ptr<host::DataItemList> Request() override;
  void SetReply(Ptr<host::DataItemList> l) override;
  Ptr<host::DataItemList> Reply() override;
  std::int32_t number = 0;
  Ptr<host::DataItemList> request, reply;
};

class MemTransactionList final : public host::TransactionList, public MemObject {
 public:
  using MemObject::MemObject;
  void Add(Ptr<host::Transaction> t) override;
  std::vector<Ptr<host::Transaction>> transactions;
};

class MemResponseCode final : public host::ResponseCode, public MemObject {
 public:
  using MemObject::MemObject;
  void SetValue(std::int32_t v) override;
  void SetType(std::int32_t t) override;
  void SetDescription(std::string_view t) override;
  void SetHelp(std::string_view t) override;
  std::int32_t value = 0, type = 0;
  std::string description, help;
};

class MemResponseCodeList final : public host::ResponseCodeList, public MemObject {
 public:
  using MemObject::MemObject;
  void Add(Ptr<host::ResponseCode> c) override;
  std::vector<Ptr<host::ResponseCode>> codes;
};

// A command item carries its number, operation, transaction list and response codes, all of which
// are dropped again by clearComputed.
class MemCommandItem final : public host::CommandItem, public MemRegistered, public std::enable_shared_from_this<MemCommandItem> {
 public:
  MemCommandItem(MemoryHost* h, std::string id);
  void SetRef(Ptr<host::ItemRef> r) override;
  Ptr<host::Item> AsItem() override;
  void SetNumber(std::int32_t n) override;
  void SetOperation(std::int32_t o) override;
  Ptr<host::TransactionList> Transactions() override;
  void SetResponseCodes(Ptr<host::ResponseCodeList> l) override;
  Ptr<host::ResponseCodeList> ResponseCodes() override;
  void clearComputed() override;
  std::optional<std::int32_t> number, operation;
  // The concrete transaction list type is held here, so the host can walk the transactions vector
  // directly, while Transactions() hands it out through the interface.
  std::shared_ptr<MemTransactionList> transactions;
  Ptr<host::ResponseCodeList> responseCodes;
};

class MemArrayElement final : public host::ArrayElement, public MemObject {
 public:
  using MemObject::MemObject;
  void SetIndex(std::int32_t i) override;
  void SetReference(Ptr<host::ItemRef> r) override;
  void SetDescription(std::string_view t) override;
  void SetHelp(std::string_view t) override;
  std::int32_t Index() override;
  std::int32_t index = 0;
  Ptr<host::ItemRef> reference;
  std::string description, help;
};

class MemElementList final : public host::ElementList, public MemObject {
 public:
  using MemObject::MemObject;
  void Add(Ptr<host::ArrayElement> e, std::int32_t before, std::int32_t after) override;
  std::int32_t Count() override { return static_cast<std::int32_t>(elements.size()); }
  Ptr<host::ArrayElement> Item(std::int32_t index) override;
  std::vector<Ptr<host::ArrayElement>> elements;
};

// The elements of an array live in an ElementList set through SetElements; per the comment on
// containersGeneration, dropping them for a recomputation should move that counter so that element
// look-ups are not trusted from before.
class MemArrayItem final : public host::ArrayItem, public MemRegistered, public std::enable_shared_from_this<MemArrayItem> {
 public:
  MemArrayItem(MemoryHost* h, std::string id);
  void SetRef(Ptr<host::ItemRef> r) override;
  Ptr<host::Item> AsItem() override;
  void SetHelp(std::string_view t) override;
  void SetElements(Ptr<host::ElementList> l) override;
  Ptr<host::ElementList> Elements() override;
  void clearComputed() override;
  std::optional<std::string> help;
  Ptr<host::ElementList> elements;
};

class MemCollectionMember final : public host::CollectionMember, public MemObject {
 public:
  using MemObject::MemObject;
  void SetName(std::string_view n) override;
  void SetReference(Ptr<host::ItemRef> r) override;
  void SetDescription(std::string_view t) override;
  void SetHelp(std::string_view t) override;
  std::string name;
  Ptr<host::ItemRef> reference;
  std::string description, help;
};

class MemMemberList final : public host::MemberList, public MemObject {
 public:
  using MemObject::MemObject;
  void Add(Ptr<host::CollectionMember> m) override;
  std::vector<Ptr<host::CollectionMember>> members;
};

class MemCollectionItem final : public host::CollectionItem, public MemRegistered, public std::enable_shared_from_this<MemCollectionItem> {
 public:
  MemCollectionItem(MemoryHost* h, std::string id);
  void SetRef(Ptr<host::ItemRef> r) override;
  Ptr<host::Item> AsItem() override;
  void SetLabel(std::string_view t) override;
  void SetMembers(Ptr<host::MemberList> l) override;
  Ptr<host::MemberList> Members() override;
  void clearComputed() override;
  std::optional<std::string> label;
  Ptr<host::MemberList> members;
};

// refreshed and triggers are two separate reference lists, one for the items that get refreshed
// and one for the items that trigger the refresh.
class MemRefreshRelation final : public host::RefreshRelation, public MemRegistered, public std::enable_shared_from_this<MemRefreshRelation> {
 public:
  MemRefreshRelation(MemoryHost* h, std::string id);
  void SetRef(Ptr<host::ItemRef> r) override;
  Ptr<host::Item> AsItem() override;
  void SetRefreshedItems(Ptr<host::ReferenceList> l) override;
  Ptr<host::ReferenceList> RefreshedItems() override;
  void SetTriggerItems(Ptr<host::ReferenceList> l) override;
  Ptr<host::ReferenceList> TriggerItems() override;
  void clearComputed() override;
  Ptr<host::ReferenceList> refreshed, triggers;
};

class MemUnitRelation final : public host::UnitRelation, public MemRegistered, public std::enable_shared_from_this<MemUnitRelation> {
 public:
  MemUnitRelation(MemoryHost* h, std::string id);
  void SetRef(Ptr<host::ItemRef> r) override;
  Ptr<host::Item> AsItem() override;
  void SetUnitVariable(Ptr<host::ItemRef> r) override;
  void SetDependents(Ptr<host::ReferenceList> l) override;
  Ptr<host::ReferenceList> Dependents() override;
  void clearComputed() override;
  // The unit variable is a single reference, while the items that depend on it are held as a
  // reference list.
  Ptr<host::ItemRef> unitVariable;
  Ptr<host::ReferenceList> dependents;
};

class MemMenuEntry final : public host::MenuEntry, public MemObject {
 public:
  using MemObject::MemObject;
  void SetItem(Ptr<host::ItemRef> r) override;
  void SetQualifier(std::int16_t index, bool flag) override;
  Ptr<host::ItemRef> item;
  bool displayValue = false, readOnly = false;
};

class MemMenuEntryList final : public host::MenuEntryList, public MemObject {
 public:
  using MemObject::MemObject;
  void Add(Ptr<host::MenuEntry> e, std::int32_t a, std::int32_t b) override;
  std::vector<Ptr<host::MenuEntry>> entries;
};

class MemMenuItem final : public host::MenuItem, public MemRegistered, public std::enable_shared_from_this<MemMenuItem> {
 public:
  MemMenuItem(MemoryHost* h, std::string id);
  void SetRef(Ptr<host::ItemRef> r) override;
  Ptr<host::Item> AsItem() override;
  void SetLabel(std::string_view t) override;
  void SetEntries(Ptr<host::MenuEntryList> l) override;
  Ptr<host::MenuEntryList> Entries() override;
  void clearComputed() override;
  std::optional<std::string> label;
  Ptr<host::MenuEntryList> entries;
};

// Unlike the variable item, this class declares no validity setter, so validity keeps its initial
// true unless host-side code writes the field directly.
class MemMethodItem final : public host::MethodItem, public MemRegistered, public std::enable_shared_from_this<MemMethodItem> {
 public:
  MemMethodItem(MemoryHost* h, std::string id);
  void SetRef(Ptr<host::ItemRef> r) override;
  Ptr<host::Item> AsItem() override;
  void SetLabel(std::string_view t) override;
  void SetHelp(std::string_view t) override;
  Ptr<host::MethodClassFlags> ClassFlags() override;
  bool Validity() override;
  void clearComputed() override;
  std::optional<std::string> label, help;
  std::shared_ptr<MemClassFlags> classFlags;
  bool validity = true;
};

class MemMethodLocal final : public host::MethodLocal, public MemObject {
 public:
  using MemObject::MemObject;
  void SetSize(std::int32_t s) override;
  std::string Text() override;
  void SetText(std::string_view t) override;
  std::int32_t Byte(std::int32_t index) override;
  std::int32_t size = 0;
  std::string text;
  std::vector<std::uint8_t> bytes;  // status bytes written by the host's send
};

// Items are kept as (key, object) pairs in the order they were added, so Key(index) can answer by
// position while Item(key) looks up by the key text.
class MemCollection final : public host::Collection, public MemObject {
 public:
  using MemObject::MemObject;
  void Add(Ptr<host::Object> item, std::string_view key) override;
  std::int32_t Count() override { return static_cast<std::int32_t>(items.size()); }
  Ptr<host::Object> Item(std::string_view key) override;
  std::string Key(std::int32_t index) override;
  std::vector<std::pair<std::string, Ptr<host::Object>>> items;
};

// The generic item view of a registered item.
class MemItem final : public host::Item, public MemObject {
 public:
  // The view shares ownership of target, while registered is a plain pointer that the view does
  // not own.
  MemItem(MemoryHost* h, std::string id, std::shared_ptr<host::Object> target, MemRegistered* reg)
      : MemObject(h, std::move(id)), target(std::move(target)), registered(reg) {}
  Ptr<host::ItemRef> Ref() override;
  Ptr<host::VariableItem> AsVariable() override;
  Ptr<host::MethodItem> AsMethod() override;
  Ptr<host::ArrayItem> AsArray() override;
  Ptr<host::CollectionItem> AsCollection() override;
  std::shared_ptr<host::Object> target;
  // findAs and the item look-ups reach registered objects through target; registered gives the
  // MemRegistered side without a cast.
  MemRegistered* registered;
};

class MemItemList final : public host::ItemList, public MemObject {
 public:
  using MemObject::MemObject;
  void Add(Ptr<host::Item> item) override;
  Ptr<host::Item> Find(Ptr<host::ItemRef> ref) override;
  std::vector<Ptr<host::Item>> items;                           // registration order
  // Two registrations with the same name but different kinds get distinct keys, so the same name
  // can be registered once for each kind.
  std::map<std::pair<std::string, std::int32_t>, Ptr<host::Item>> byKey;  // (name, kind)
};

class MemComponentModel final : public host::ComponentModel, public MemObject {
 public:
  using MemObject::MemObject;
  Ptr<host::ItemList> ItemList() override;
  Ptr<host::DiagnosticSink> Diagnostics() override;
  Ptr<host::BuiltinServices> GetBuiltinServices(Ptr<host::MethodItem> obj, std::string_view name) override;
};

class MemKernel final : public host::Kernel, public MemObject {
 public:
  using MemObject::MemObject;
  Ptr<host::VariableItem> ResolveVariable(Ptr<host::ItemRef> ref) override;
  Ptr<host::ArrayItem> ResolveArray(Ptr<host::ItemRef> ref) override;
  Ptr<host::CollectionItem> ResolveCollection(Ptr<host::ItemRef> ref) override;
  Ptr<host::MethodItem> ResolveMethod(Ptr<host::ItemRef> ref) override;
  Ptr<host::Item> ArrayElement(Ptr<host::ArrayItem> array, const Value& index) override;
  Ptr<host::Item> CollectionMember(Ptr<host::CollectionItem> collection, std::string_view member) override;
};

// One recorded host operation.
struct TraceRecord {
  // object is the trace name (the id) of the object the operation ran on, and op is the
  // operation's name.
  std::string object;
  std::string op;
  Json args;
  // The result is empty whenever the call site gave no result.
  std::optional<Json> result;
};

// Copying is deleted because every object the host makes keeps a plain pointer back to it; a copy
// would leave those objects pointing at the original host.
class MemoryHost final : public host::Factory {
 public:
  MemoryHost();
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  // ---- host::Factory ----
#define NEW_OP(Type) Ptr<host::Type> New##Type() override;
#include "host/operations.def"

  // ---- the host's own objects ----
  const Ptr<host::Kernel>& kernel() const { return kernel_; }
  // The kernel, the model, the item list, the diagnostics sink and the two reference lists are the
  // host's own objects, handed out by reference to the shared pointers the host keeps.
  const Ptr<host::ComponentModel>& componentModel() const { return model_; }
  const std::shared_ptr<MemItemList>& itemList() const { return itemList_; }
  const std::shared_ptr<MemDiagnosticSink>& diagnostics() const { return diagnostics_; }
  const Ptr<host::ItemRefList>& commandList() const { return commandList_; }
  const Ptr<host::ItemRefList>& relationList() const { return relationList_; }

  // The registered item of (name, kind), or nothing.
  Ptr<host::Item> findItem(std::string_view name, std::int32_t kind) const;
  template <class T>
  std::shared_ptr<T> findAs(std::string_view name, std::int32_t kind) const {
    // findItem answers by the (name, kind) key, so an unregistered pair yields nullptr here and no
    // cast is tried.
    auto item = findItem(name, kind);
    if (!item) return nullptr;
    // The static_cast counts on every entry of the item list being a MemItem view; the
    // dynamic_pointer_cast then returns null when the registered object is of another type, for
    // example when findAs<MemArrayItem> is asked for a name registered as a variable.
    return std::dynamic_pointer_cast<T>(static_cast<MemItem*>(item.get())->target);
  }
  // The registered object of (name, kind) made ready for a computation: the
  // host keeps the object and drops what earlier computations set on it.
  template <class T>
  std::shared_ptr<T> forComputation(std::string_view name, std::int32_t kind) const {
    // The object handed back is the registered one itself, not a copy.
    auto obj = findAs<T>(name, kind);
    // Clearing the registered object in place means every pointer already held to it elsewhere
    // sees the cleaned state too; when nothing is registered under (name, kind), nothing is
    // cleared and nullptr comes back.
    if (obj) obj->clearComputed();
    return obj;
  }

  // ---- the value store ----
  Value value(std::string_view variable) const;
  // setValue takes the value by value, so callers can move a value in.
  void setValue(std::string_view variable, Value v);
  // The transparent comparator std::less<> lets lookups use a std::string_view without building a
  // std::string.
  const std::map<std::string, Value, std::less<>>& values() const { return values_; }
  // Every value back to Empty.
  void clearValues();
  // Where the variable's value is stored (Empty until set): the same place
  // for the host's whole life, for those that look the same values up
  // again and again.
  const Value& slot(std::string_view variable);

  // ---- what a computation depended on ----
  // While a log is installed, every value the server reads through a
  // variable object is noted in it, in order.
  using ReadLog = std::vector<std::pair<std::string, Value>>;
  // std::exchange returns the log that was installed before, so a caller can install its own and
  // put the previous one back when done; the host never owns the log, which must outlive its
  // installation, and passing nullptr stops the logging.
  ReadLog* setReadLog(ReadLog* log) { return std::exchange(readLog_, log); }
  // Reads are appended as (variable, value) pairs, so the same variable read twice shows up twice,
  // in the order it was read.
  void noteRead(const std::string& variable, const Value& v);
  // Moves whenever an array's elements or a collection's members are
  // dropped for a recomputation: what the kernel's element and member
  // look-ups find may have changed.
  std::uint64_t containersGeneration() const { return containersGeneration_; }
  // The counter only ever goes up; users keep the generation they last saw and treat any change as
  // a sign that earlier element or member look-ups may be stale.
  void containersChanged() { ++containersGeneration_; }
  // This returns a reference to the host's own pointer, so a caller can install or replace the
  // kept descriptions that every command book on the host shares.
  std::shared_ptr<KeptDescriptions>& keptDescriptions() { return keptDescriptions_; }

  // ---- method services: who answers GetBuiltinServices ----
  using BuiltinsProvider = std::function<Ptr<host::BuiltinServices>(Ptr<host::MethodItem>, std::string_view)>;
  // The provider is stored as a std::function; setting an empty one leaves no provider at all.
  void setBuiltinsProvider(BuiltinsProvider p) { builtins_ = std::move(p); }
  const BuiltinsProvider& builtinsProvider() const { return builtins_; }
  Ptr<host::BuiltinServices> builtinServices(Ptr<host::MethodItem> obj, std::string_view name);

  // ---- fault injection: the Nth host call from now on fails ----
  void failAtCall(std::uint64_t n, std::int32_t code) {
    // The target is stored as an absolute call count: with 10 calls already counted and n = 3,
    // failAt_ becomes 13, and code is the failure code that countCall is to use.
    failAt_ = calls_ + n;
    failCode_ = code;
  }
  // This is the running count of host calls counted by countCall, the same counter failAtCall
  // measures from.
  std::uint64_t calls() const { return calls_; }

  // ---- the trace ----
  using TraceSink = std::function<void(const TraceRecord&)>;
  // Tracing is on exactly while a non-empty sink is set, so passing an empty function turns
  // tracing off.
  void setTraceSink(TraceSink sink) { traceSink_ = std::move(sink); }
  const TraceSink& traceSink() const { return traceSink_; }
  // A std::function converts to false when it is empty, which is what this test relies on.
  bool tracing() const { return static_cast<bool>(traceSink_); }
  // This builds one TraceRecord from the object name, the operation, its arguments and its result.
  void record(const std::string& object, const char* op, Json args, std::optional<Json> result);
  // Counts a host call (and fails it when fault injection says so).
  void countCall();

 private:
  std::string nextId(const char* type);

  // Like values_, this map uses a transparent comparator, so keys can be looked up by
  // std::string_view.
  std::map<std::string, std::uint64_t, std::less<>> counters_;
  // This is the value store behind value, setValue, values, slot and clearValues, keyed by
  // variable name.
  std::map<std::string, Value, std::less<>> values_;
  Ptr<host::Kernel> kernel_;
  Ptr<host::ComponentModel> model_;
  // The item list is held as its concrete type, so itemList() can expose the items and byKey
  // fields directly.
  std::shared_ptr<MemItemList> itemList_;
  std::shared_ptr<MemDiagnosticSink> diagnostics_;
  Ptr<host::ItemRefList> commandList_;
  Ptr<host::ItemRefList> relationList_;
  BuiltinsProvider builtins_;
  TraceSink traceSink_;
  // The read log is null until setReadLog installs one, and the host does not own it.
  ReadLog* readLog_ = nullptr;
  // The container generation starts at 0 and changes only through containersChanged.
  std::uint64_t containersGeneration_ = 0;
  std::shared_ptr<KeptDescriptions> keptDescriptions_;
  std::uint64_t calls_ = 0;
  // failAt_ and failCode_ are set together by failAtCall, and failAt_ is compared against calls_.
  std::uint64_t failAt_ = 0;
  std::int32_t failCode_ = 0;
};

}  // namespace qxr::host::memory
