// The host item model as the server sees it: one abstract class per host
// object, one member per host operation, with plain parameters. The portable
// core speaks only to these; the in-memory host (src/memory_host) and the COM
// adapters (com/) implement them one to one.
//
// Naming: members carry the host's operation names exactly (SetLabel, Init,
// ResolveVariable ...). Getters take no arguments. Texts go in as
// std::string_view and come out as std::string. A returned object may be
// "nothing" (an empty Ref); using it fails the request with HostError, just
// as the host runtime fails a call on an unset object.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include "host/value.h"

namespace qxr::host {

// A failed host call, or the use of an object that is nothing. Carries the
// failure code the host gave (an HRESULT on Windows). The server never catches
// it: the request ends and the failure reaches the host.
class HostError : public std::runtime_error {
 public:
  HostError(std::int32_t code, const std::string& message) : std::runtime_error(message), code_(code) {}
  std::int32_t code() const { return code_; }

 private:
  std::int32_t code_;
};

// "Object variable not set": the code of a call on an object that is nothing.
inline constexpr std::int32_t kObjectNotSet = static_cast<std::int32_t>(0x800A005B);

[[noreturn]] void failNothing(const char* type);

// Handle to a host object. Behaves like a shared pointer, except that using
// an empty handle raises HostError(kObjectNotSet) instead of crashing.
template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(std::nullptr_t) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(std::shared_ptr<U> p) : p_(std::move(p)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(const Ptr<U>& other) : p_(other.shared()) {}

  T* operator->() const {
    if (!p_) failNothing(typeid(T).name());
    return p_.get();
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return static_cast<bool>(p_); }
  T* get() const { return p_.get(); }
  const std::shared_ptr<T>& shared() const { return p_; }
  bool operator==(const Ptr& o) const { return p_ == o.p_; }

 private:
  std::shared_ptr<T> p_;
};

template <class T, class... A>
Ptr<T> make(A&&... a) {
  return Ptr<T>(std::make_shared<T>(std::forward<A>(a)...));
}

// Item kinds carried by an ItemRef.
enum ItemKind : std::int32_t {
  kVariable = 0,
  kCommand = 1,
  kMenu = 2,
  kEditDisplay = 3,
  kMethod = 4,
  kRefreshRelation = 5,
  kUnitRelation = 6,
  kArray = 8,
  kCollection = 9,
};

// Every host object derives from Object (IUnknown on Windows).
class Object {
 public:
  virtual ~Object() = default;
};

class Item;
class VariableItem;
class VariableType;
class ArrayItem;
class CollectionItem;
class MethodItem;
class BuiltinServices;

class ItemRef : public Object {
 public:
  virtual void Init(std::string_view name, std::int32_t kind) = 0;
  virtual std::string Name() = 0;
  virtual std::int32_t Kind() = 0;
};

// Reference list of registration (CommandList, RelationList) and of action
// lists: Add (ref, a, b); (0, 0) appends.
class ItemRefList : public Object {
 public:
  virtual void Add(Ptr<ItemRef> ref, std::int32_t a, std::int32_t b) = 0;
  virtual std::int32_t Count() = 0;
  virtual Ptr<ItemRef> Item(std::int32_t index) = 0;  // 0-based
};

// Reference list of the relations: Add appends.
class ReferenceList : public Object {
 public:
  virtual void Add(Ptr<ItemRef> ref) = 0;
  virtual std::int32_t Count() = 0;
  virtual Ptr<ItemRef> Item(std::int32_t index) = 0;  // 0-based
};

class Item : public Object {
 public:
  virtual Ptr<ItemRef> Ref() = 0;
  virtual Ptr<VariableItem> AsVariable() = 0;
  virtual Ptr<MethodItem> AsMethod() = 0;
  virtual Ptr<ArrayItem> AsArray() = 0;
  virtual Ptr<CollectionItem> AsCollection() = 0;
};

class ItemList : public Object {
 public:
  virtual void Add(Ptr<host::Item> item) = 0;
  virtual Ptr<host::Item> Find(Ptr<ItemRef> ref) = 0;
};

class DiagnosticSink : public Object {
 public:
  virtual void Report(std::string_view text) = 0;
};

class ClassFlags : public Object {
 public:
  virtual void SetFlag(std::int16_t index, bool flag) = 0;
};

class EnumValue : public Object {
 public:
  virtual void SetValue(std::int32_t value) = 0;
  virtual void SetDescription(std::string_view text) = 0;
  virtual void SetHelp(std::string_view text) = 0;
  virtual std::string Description() = 0;
};

class OutputClass : public Object {
 public:
  virtual void SetKind(std::int32_t kind) = 0;
  virtual void SetFlag(std::int16_t index, bool flag) = 0;  // 0 manual, 1 bad
};

class OutputClassList : public Object {
 public:
  virtual void Add(Ptr<OutputClass> cls) = 0;
};

class StatusClasses : public Object {
 public:
  virtual void SetFlag(std::int16_t index, bool flag) = 0;
  virtual void SetOutputClasses(Ptr<OutputClassList> list) = 0;
};

class BitEnumValue : public Object {
 public:
  virtual void SetValue(std::int32_t mask) = 0;
  virtual void SetDescription(std::string_view text) = 0;
  virtual void SetHelp(std::string_view text) = 0;
  virtual void SetAction(Ptr<Object> action) = 0;            // always nothing
  virtual void SetFunctionalClass(Ptr<Object> cls) = 0;      // always nothing
  virtual void SetStatusClasses(Ptr<StatusClasses> cls) = 0;  // nothing for device_flags
};

class IndexValueList : public Object {
 public:
  virtual void Add(std::int16_t index) = 0;
};

class VariableType : public Object {
 public:
  virtual void SetKind(std::int32_t kind) = 0;
  virtual void SetSize(std::int16_t size) = 0;
  virtual void SetScalingFactor(const Value& factor) = 0;
  virtual void SetNumericFlag(bool flag) = 0;
  virtual void SetDisplayFormat(std::string_view format) = 0;
  virtual void SetEditFormat(std::string_view format) = 0;
  virtual void SetMinValue(std::int32_t n, const Value& value) = 0;
  virtual void SetMaxValue(std::int32_t n, const Value& value) = 0;
  virtual void SetHighestValue(std::int32_t value) = 0;
  virtual void SetHighestBit(std::int32_t mask) = 0;
  virtual void AddEntry(std::int32_t value, Ptr<EnumValue> entry) = 0;
  virtual Ptr<EnumValue> Entry(std::int32_t value) = 0;
  virtual void AddBitEntry(std::int32_t mask, Ptr<BitEnumValue> entry) = 0;
  virtual void SetIndexedArray(Ptr<ArrayItem> array) = 0;
  virtual Ptr<ArrayItem> IndexedArray() = 0;
  virtual void SetValidIndexes(Ptr<IndexValueList> list) = 0;
  virtual Ptr<IndexValueList> ValidIndexes() = 0;
};

class VariableItem : public Object {
 public:
  virtual void SetRef(Ptr<ItemRef> ref) = 0;
  virtual Ptr<host::Item> AsItem() = 0;
  virtual void SetLabel(std::string_view text) = 0;
  virtual void SetHelp(std::string_view text) = 0;
  virtual void SetConstantUnit(std::string_view text) = 0;
  virtual Ptr<host::ClassFlags> ClassFlags() = 0;
  virtual void SetHandlingFlag(std::int16_t index, bool flag) = 0;  // 0 write, 1 read
  virtual Ptr<VariableType> Type() = 0;
  virtual void SetType(Ptr<VariableType> type) = 0;
  virtual void SetValidity(bool valid) = 0;
  virtual bool Validity() = 0;
  virtual void SetPostEditActions(Ptr<ItemRefList> list) = 0;
  virtual void SetRefreshActions(Ptr<ItemRefList> list) = 0;
  virtual host::Value Value() = 0;
};

// ---- commands ----

class DataItem : public Object {
 public:
  virtual void SetKind(std::int32_t kind) = 0;  // 1 reference, 0 constant
  virtual void SetReference(Ptr<ItemRef> ref) = 0;
  virtual void SetConstant(const Value& value) = 0;
  virtual void SetMask(std::int32_t mask) = 0;
  virtual void SetInfo(bool flag) = 0;
  virtual void SetIndex(bool flag) = 0;
};

// Add (item, before, after): with before = n > 0 the item goes in front of
// the n-th item (1: in front of the first), else after the after-th (0: at
// the end).
class DataItemList : public Object {
 public:
  virtual void Add(Ptr<DataItem> item, std::int32_t before, std::int32_t after) = 0;
};

class Transaction : public Object {
 public:
  virtual void SetNumber(std::int32_t number) = 0;
  virtual void SetRequest(Ptr<DataItemList> list) = 0;
  virtual Ptr<DataItemList> Request() = 0;
  virtual void SetReply(Ptr<DataItemList> list) = 0;
  virtual Ptr<DataItemList> Reply() = 0;
};

class TransactionList : public Object {
 public:
  virtual void Add(Ptr<Transaction> t) = 0;
};

class ResponseCode : public Object {
 public:
  virtual void SetValue(std::int32_t value) = 0;
  virtual void SetType(std::int32_t type) = 0;
  virtual void SetDescription(std::string_view text) = 0;
  virtual void SetHelp(std::string_view text) = 0;
};

class ResponseCodeList : public Object {
 public:
  virtual void Add(Ptr<ResponseCode> code) = 0;
};

class CommandItem : public Object {
 public:
  virtual void SetRef(Ptr<ItemRef> ref) = 0;
  virtual Ptr<host::Item> AsItem() = 0;
  virtual void SetNumber(std::int32_t number) = 0;
  virtual void SetOperation(std::int32_t operation) = 0;
  virtual Ptr<TransactionList> Transactions() = 0;
  virtual void SetResponseCodes(Ptr<ResponseCodeList> list) = 0;
  virtual Ptr<ResponseCodeList> ResponseCodes() = 0;
};

// ---- arrays and collections ----

class ArrayElement : public Object {
 public:
  virtual void SetIndex(std::int32_t index) = 0;
  virtual void SetReference(Ptr<ItemRef> ref) = 0;
  virtual void SetDescription(std::string_view text) = 0;
  virtual void SetHelp(std::string_view text) = 0;
  virtual std::int32_t Index() = 0;
};

class ElementList : public Object {
 public:
  virtual void Add(Ptr<ArrayElement> element, std::int32_t before, std::int32_t after) = 0;
  virtual std::int32_t Count() = 0;
  virtual Ptr<ArrayElement> Item(std::int32_t index) = 0;  // 0-based, in list order
};

class ArrayItem : public Object {
 public:
  virtual void SetRef(Ptr<ItemRef> ref) = 0;
  virtual Ptr<host::Item> AsItem() = 0;
  virtual void SetHelp(std::string_view text) = 0;
  virtual void SetElements(Ptr<ElementList> list) = 0;
  virtual Ptr<ElementList> Elements() = 0;
};

class CollectionMember : public Object {
 public:
  virtual void SetName(std::string_view name) = 0;
  virtual void SetReference(Ptr<ItemRef> ref) = 0;
  virtual void SetDescription(std::string_view text) = 0;
  virtual void SetHelp(std::string_view text) = 0;
};

class MemberList : public Object {
 public:
  virtual void Add(Ptr<CollectionMember> member) = 0;
};

class CollectionItem : public Object {
 public:
  virtual void SetRef(Ptr<ItemRef> ref) = 0;
  virtual Ptr<host::Item> AsItem() = 0;
  virtual void SetLabel(std::string_view text) = 0;
  virtual void SetMembers(Ptr<MemberList> list) = 0;
  virtual Ptr<MemberList> Members() = 0;
};

// ---- relations ----

class RefreshRelation : public Object {
 public:
  virtual void SetRef(Ptr<ItemRef> ref) = 0;
  virtual Ptr<host::Item> AsItem() = 0;
  virtual void SetRefreshedItems(Ptr<ReferenceList> list) = 0;
  virtual Ptr<ReferenceList> RefreshedItems() = 0;
  virtual void SetTriggerItems(Ptr<ReferenceList> list) = 0;
  virtual Ptr<ReferenceList> TriggerItems() = 0;
};

class UnitRelation : public Object {
 public:
  virtual void SetRef(Ptr<ItemRef> ref) = 0;
  virtual Ptr<host::Item> AsItem() = 0;
  virtual void SetUnitVariable(Ptr<ItemRef> ref) = 0;
  virtual void SetDependents(Ptr<ReferenceList> list) = 0;
  virtual Ptr<ReferenceList> Dependents() = 0;
};

// ---- menus ----

class MenuEntry : public Object {
 public:
  virtual void SetItem(Ptr<ItemRef> ref) = 0;
  virtual void SetQualifier(std::int16_t index, bool flag) = 0;  // 0 DISPLAY_VALUE, 1 READ_ONLY
};

class MenuEntryList : public Object {
 public:
  virtual void Add(Ptr<MenuEntry> entry, std::int32_t a, std::int32_t b) = 0;
};

class MenuItem : public Object {
 public:
  virtual void SetRef(Ptr<ItemRef> ref) = 0;
  virtual Ptr<host::Item> AsItem() = 0;
  virtual void SetLabel(std::string_view text) = 0;
  virtual void SetEntries(Ptr<MenuEntryList> list) = 0;
  virtual Ptr<MenuEntryList> Entries() = 0;
};

// ---- methods ----

class MethodClassFlags : public Object {
 public:
  virtual void SetFlag(std::int16_t index, bool flag) = 0;
};

class MethodItem : public Object {
 public:
  virtual void SetRef(Ptr<ItemRef> ref) = 0;
  virtual Ptr<host::Item> AsItem() = 0;
  virtual void SetLabel(std::string_view text) = 0;
  virtual void SetHelp(std::string_view text) = 0;
  virtual Ptr<MethodClassFlags> ClassFlags() = 0;
  virtual bool Validity() = 0;
};

// A string, byte or status local of a method run.
class MethodLocal : public Object {
 public:
  virtual void SetSize(std::int32_t size) = 0;
  virtual std::string Text() = 0;
  virtual void SetText(std::string_view text) = 0;
  virtual std::int32_t Byte(std::int32_t index) = 0;
};

// Keyed collection of the automation runtime: GetCompilerAttrs returns an
// empty one; SetMethodLocals receives one that maps local names to locals.
class Collection : public Object {
 public:
  virtual void Add(Ptr<Object> item, std::string_view key) = 0;
  virtual std::int32_t Count() = 0;
  virtual Ptr<Object> Item(std::string_view key) = 0;
  virtual std::string Key(std::int32_t index) = 0;  // 0-based, in order of addition
};

// ---- the entry objects the host passes ----

class ComponentModel : public Object {
 public:
  virtual Ptr<host::ItemList> ItemList() = 0;
  virtual Ptr<DiagnosticSink> Diagnostics() = 0;
  virtual Ptr<host::BuiltinServices> GetBuiltinServices(Ptr<MethodItem> obj, std::string_view name) = 0;
};

class Kernel : public Object {
 public:
  virtual Ptr<VariableItem> ResolveVariable(Ptr<ItemRef> ref) = 0;
  virtual Ptr<host::ArrayItem> ResolveArray(Ptr<ItemRef> ref) = 0;
  virtual Ptr<CollectionItem> ResolveCollection(Ptr<ItemRef> ref) = 0;
  virtual Ptr<MethodItem> ResolveMethod(Ptr<ItemRef> ref) = 0;
  // The element's or member's item, or nothing. The index is a Variant: the
  // host decides which element, if any, a value finds.
  virtual Ptr<Item> ArrayElement(Ptr<host::ArrayItem> array, const Value& index) = 0;
  virtual Ptr<Item> CollectionMember(Ptr<CollectionItem> collection, std::string_view member) = 0;
};

// What the server creates: the creatable classes of the host's library (and
// the runtime's keyed collection). On Windows each is a CoCreateInstance.
class Factory {
 public:
  virtual ~Factory() = default;
  virtual Ptr<ItemRef> NewItemRef() = 0;
  virtual Ptr<ItemRefList> NewItemRefList() = 0;
  virtual Ptr<ReferenceList> NewReferenceList() = 0;
  virtual Ptr<VariableItem> NewVariableItem() = 0;
  virtual Ptr<CommandItem> NewCommandItem() = 0;
  virtual Ptr<MenuItem> NewMenuItem() = 0;
  virtual Ptr<MethodItem> NewMethodItem() = 0;
  virtual Ptr<RefreshRelation> NewRefreshRelation() = 0;
  virtual Ptr<UnitRelation> NewUnitRelation() = 0;
  virtual Ptr<ArrayItem> NewArrayItem() = 0;
  virtual Ptr<CollectionItem> NewCollectionItem() = 0;
  virtual Ptr<VariableType> NewVariableType() = 0;
  virtual Ptr<EnumValue> NewEnumValue() = 0;
  virtual Ptr<BitEnumValue> NewBitEnumValue() = 0;
  virtual Ptr<StatusClasses> NewStatusClasses() = 0;
  virtual Ptr<OutputClassList> NewOutputClassList() = 0;
  virtual Ptr<OutputClass> NewOutputClass() = 0;
  virtual Ptr<IndexValueList> NewIndexValueList() = 0;
  virtual Ptr<Transaction> NewTransaction() = 0;
  virtual Ptr<DataItemList> NewDataItemList() = 0;
  virtual Ptr<DataItem> NewDataItem() = 0;
  virtual Ptr<ResponseCodeList> NewResponseCodeList() = 0;
  virtual Ptr<ResponseCode> NewResponseCode() = 0;
  virtual Ptr<ElementList> NewElementList() = 0;
  virtual Ptr<ArrayElement> NewArrayElement() = 0;
  virtual Ptr<MemberList> NewMemberList() = 0;
  virtual Ptr<CollectionMember> NewCollectionMember() = 0;
  virtual Ptr<MenuEntryList> NewMenuEntryList() = 0;
  virtual Ptr<MenuEntry> NewMenuEntry() = 0;
  virtual Ptr<MethodLocal> NewMethodLocal() = 0;
  virtual Ptr<host::Collection> NewCollection() = 0;
};

}  // namespace qxr::host
