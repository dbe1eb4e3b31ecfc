#include "com/server/host_adapters.h"

#include "com/server/access_setting.h"
#include "com/server/module.h"
#include "host/access_code.h"

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace qxr::com {
namespace {

// ---- one C++ argument as the COM parameter C, for the length of a call ----

template <class C>
struct In;

template <>
struct In<BSTR> {
  explicit In(std::string_view text) : value(newBstr(text)) {}
  ~In() { SysFreeString(value); }
  BSTR get() const { return value; }
  BSTR value;
};

template <>
struct In<LONG> {
  explicit In(std::int32_t v) : value(v) {}
  LONG get() const { return value; }
  LONG value;
};

// SHORT and VARIANT_BOOL are one type: the C++ argument tells a 16-bit
// Integer from a Boolean (True -1, False 0).
template <>
struct In<SHORT> {
  explicit In(std::int16_t v) : value(v) {}
  explicit In(bool v) : value(toVariantBool(v)) {}
  SHORT get() const { return value; }
  SHORT value;
};

template <>
struct In<DOUBLE> {
  explicit In(double v) : value(v) {}
  DOUBLE get() const { return value; }
  DOUBLE value;
};

template <>
struct In<VARIANT> {
  explicit In(const host::Value& v) { toVariant(v, value); }
  ~In() { VariantClear(&value); }
  VARIANT get() const { return value; }
  VARIANT value;
};

template <>
struct In<SAFEARRAY*> {
  explicit In(std::span<const std::int32_t> ids) : value(newLongArray(ids)) {}
  ~In() { SafeArrayDestroy(value); }
  SAFEARRAY* get() const { return value; }
  SAFEARRAY* value;
};

// A Long passed by reference: the callee's value is written back.
template <>
struct In<LONG*> {
  explicit In(std::int32_t& v) : target(v), value(v) {}
  ~In() { target = static_cast<std::int32_t>(value); }
  LONG* get() { return &value; }
  std::int32_t& target;
  LONG value;
};

template <>
struct In<IUnknown*> {
  explicit In(const host::Ptr<host::Object>& object) : value(comOfAny(object)) {}
  IUnknown* get() const { return value.get(); }
  ComPtr<IUnknown> value;
};

template <class I>
struct In<I*> {
  template <class H>
  explicit In(const host::Ptr<H>& object) : value(comOf<I>(object.get())) {}
  I* get() const { return value.get(); }
  ComPtr<I> value;
};

// ---- a COM out parameter C, converted back after the call ----

template <class C>
struct Out;

template <>
struct Out<BSTR*> {
  ~Out() { SysFreeString(value); }
  BSTR* ptr() { return &value; }
  std::string take() const { return fromBstr(value); }
  BSTR value = nullptr;
};

template <>
struct Out<LONG*> {
  LONG* ptr() { return &value; }
  std::int32_t take() const { return static_cast<std::int32_t>(value); }
  LONG value = 0;
};

template <>
struct Out<VARIANT_BOOL*> {
  VARIANT_BOOL* ptr() { return &value; }
  bool take() const { return fromVariantBool(value); }
  VARIANT_BOOL value = VARIANT_FALSE;
};

template <>
struct Out<VARIANT*> {
  Out() { VariantInit(&value); }
  ~Out() { VariantClear(&value); }
  VARIANT* ptr() { return &value; }
  host::Value take() const { return fromVariant(value); }
  VARIANT value;
};

template <class I>
struct Out<I**> {
  ~Out() {
    if (value) value->Release();
  }
  I** ptr() { return &value; }
  auto take() const { return adapt(value); }
  I* value = nullptr;
};

// ---- the common part of every adapter ----

template <class I>
class Adapter : public Handle {
 public:
  explicit Adapter(I* p) : com_(ComPtr<I>::share(p)) {}
  IUnknown* unknown() const override { return com_.get(); }

 protected:
  // A host operation without a result.
  template <class... C, class... A>
  void call(HRESULT (STDMETHODCALLTYPE I::*op)(C...), A&&... args) {
    std::tuple<In<C>...> in(std::forward<A>(args)...);
    check(std::apply([&](auto&... a) { return (com_.get()->*op)(a.get()...); }, in));
  }

  // A host operation whose last parameter is its result.
  template <class... C, class... A>
  auto get(HRESULT (STDMETHODCALLTYPE I::*op)(C...), A&&... args) {
    using Params = std::tuple<C...>;
    using Result = std::tuple_element_t<sizeof...(C) - 1, Params>;
    return [&]<std::size_t... K>(std::index_sequence<K...>) {
      std::tuple<In<std::tuple_element_t<K, Params>>...> in(std::forward<A>(args)...);
      Out<Result> out;
      check((com_.get()->*op)(std::get<K>(in).get()..., out.ptr()));
      return out.take();
    }(std::make_index_sequence<sizeof...(C) - 1>{});
  }

 private:
  ComPtr<I> com_;
};

using host::Ptr;
using host::Value;
using std::int16_t;
using std::int32_t;
using std::string;
using std::string_view;

// ---- one adapter per host interface, members one to one ----

class UnknownAdapter final : public host::Object, public Adapter<IUnknown> {
 public:
  using Adapter::Adapter;
};

class ItemRefAdapter final : public host::ItemRef, public Adapter<IItemRef> {
 public:
  using Adapter::Adapter;
  void Init(string_view name, int32_t kind) override { call(&IItemRef::Init, name, kind); }
  string Name() override { return get(&IItemRef::Name); }
  int32_t Kind() override { return get(&IItemRef::Kind); }
};

class ItemRefListAdapter final : public host::ItemRefList, public Adapter<IItemRefList> {
 public:
  using Adapter::Adapter;
  void Add(Ptr<host::ItemRef> ref, int32_t a, int32_t b) override { call(&IItemRefList::Add, ref, a, b); }
  int32_t Count() override { return get(&IItemRefList::Count); }
  Ptr<host::ItemRef> Item(int32_t index) override { return get(&IItemRefList::Item, index); }
};

class ReferenceListAdapter final : public host::ReferenceList, public Adapter<IReferenceList> {
 public:
  using Adapter::Adapter;
  void Add(Ptr<host::ItemRef> ref) override { call(&IReferenceList::Add, ref); }
  int32_t Count() override { return get(&IReferenceList::Count); }
  Ptr<host::ItemRef> Item(int32_t index) override { return get(&IReferenceList::Item, index); }
};

class ItemAdapter final : public host::Item, public Adapter<IItem> {
 public:
  using Adapter::Adapter;
  Ptr<host::ItemRef> Ref() override { return get(&IItem::Ref); }
  Ptr<host::VariableItem> AsVariable() override { return get(&IItem::AsVariable); }
  Ptr<host::MethodItem> AsMethod() override { return get(&IItem::AsMethod); }
  Ptr<host::ArrayItem> AsArray() override { return get(&IItem::AsArray); }
  Ptr<host::CollectionItem> AsCollection() override { return get(&IItem::AsCollection); }
};

class ItemListAdapter final : public host::ItemList, public Adapter<IItemList> {
 public:
  using Adapter::Adapter;
  void Add(Ptr<host::Item> item) override { call(&IItemList::Add, item); }
  Ptr<host::Item> Find(Ptr<host::ItemRef> ref) override { return get(&IItemList::Find, ref); }
};

class DiagnosticSinkAdapter final : public host::DiagnosticSink, public Adapter<IDiagnosticSink> {
 public:
  using Adapter::Adapter;
  void Report(string_view text) override { call(&IDiagnosticSink::Report, text); }
};

class ClassFlagsAdapter final : public host::ClassFlags, public Adapter<IClassFlags> {
 public:
  using Adapter::Adapter;
  void SetFlag(int16_t index, bool flag) override { call(&IClassFlags::SetFlag, index, flag); }
};

class EnumValueAdapter final : public host::EnumValue, public Adapter<IEnumValue> {
 public:
  using Adapter::Adapter;
  void SetValue(int32_t value) override { call(&IEnumValue::SetValue, value); }
  void SetDescription(string_view text) override { call(&IEnumValue::SetDescription, text); }
  void SetHelp(string_view text) override { call(&IEnumValue::SetHelp, text); }
  string Description() override { return get(&IEnumValue::Description); }
};

class OutputClassAdapter final : public host::OutputClass, public Adapter<IOutputClass> {
 public:
  using Adapter::Adapter;
  void SetKind(int32_t kind) override { call(&IOutputClass::SetKind, kind); }
  void SetFlag(int16_t index, bool flag) override { call(&IOutputClass::SetFlag, index, flag); }
};

class OutputClassListAdapter final : public host::OutputClassList, public Adapter<IOutputClassList> {
 public:
  using Adapter::Adapter;
  void Add(Ptr<host::OutputClass> cls) override { call(&IOutputClassList::Add, cls); }
};

class StatusClassesAdapter final : public host::StatusClasses, public Adapter<IStatusClasses> {
 public:
  using Adapter::Adapter;
  void SetFlag(int16_t index, bool flag) override { call(&IStatusClasses::SetFlag, index, flag); }
  void SetOutputClasses(Ptr<host::OutputClassList> list) override { call(&IStatusClasses::SetOutputClasses, list); }
};

class BitEnumValueAdapter final : public host::BitEnumValue, public Adapter<IBitEnumValue> {
 public:
  using Adapter::Adapter;
  void SetValue(int32_t mask) override { call(&IBitEnumValue::SetValue, mask); }
  void SetDescription(string_view text) override { call(&IBitEnumValue::SetDescription, text); }
  void SetHelp(string_view text) override { call(&IBitEnumValue::SetHelp, text); }
  void SetAction(Ptr<host::Object> action) override { call(&IBitEnumValue::SetAction, action); }
  void SetFunctionalClass(Ptr<host::Object> cls) override { call(&IBitEnumValue::SetFunctionalClass, cls); }
  void SetStatusClasses(Ptr<host::StatusClasses> cls) override { call(&IBitEnumValue::SetStatusClasses, cls); }
};

class IndexValueListAdapter final : public host::IndexValueList, public Adapter<IIndexValueList> {
 public:
  using Adapter::Adapter;
  void Add(int16_t index) override { call(&IIndexValueList::Add, index); }
};

class VariableTypeAdapter final : public host::VariableType, public Adapter<IVariableType> {
 public:
  using Adapter::Adapter;
  void SetKind(int32_t kind) override { call(&IVariableType::SetKind, kind); }
  void SetSize(int16_t size) override { call(&IVariableType::SetSize, size); }
  void SetScalingFactor(const Value& factor) override { call(&IVariableType::SetScalingFactor, factor); }
  void SetNumericFlag(bool flag) override { call(&IVariableType::SetNumericFlag, flag); }
  void SetDisplayFormat(string_view format) override { call(&IVariableType::SetDisplayFormat, format); }
  void SetEditFormat(string_view format) override { call(&IVariableType::SetEditFormat, format); }
  void SetMinValue(int32_t n, const Value& value) override { call(&IVariableType::SetMinValue, n, value); }
  void SetMaxValue(int32_t n, const Value& value) override { call(&IVariableType::SetMaxValue, n, value); }
  void SetHighestValue(int32_t value) override { call(&IVariableType::SetHighestValue, value); }
  void SetHighestBit(int32_t mask) override { call(&IVariableType::SetHighestBit, mask); }
  void AddEntry(int32_t value, Ptr<host::EnumValue> entry) override { call(&IVariableType::AddEntry, value, entry); }
  Ptr<host::EnumValue> Entry(int32_t value) override { return get(&IVariableType::Entry, value); }
  void AddBitEntry(int32_t mask, Ptr<host::BitEnumValue> entry) override { call(&IVariableType::AddBitEntry, mask, entry); }
  void SetIndexedArray(Ptr<host::ArrayItem> array) override { call(&IVariableType::SetIndexedArray, array); }
  Ptr<host::ArrayItem> IndexedArray() override { return get(&IVariableType::IndexedArray); }
  void SetValidIndexes(Ptr<host::IndexValueList> list) override { call(&IVariableType::SetValidIndexes, list); }
  Ptr<host::IndexValueList> ValidIndexes() override { return get(&IVariableType::ValidIndexes); }
};

class VariableItemAdapter final : public host::VariableItem, public Adapter<IVariableItem> {
 public:
  using Adapter::Adapter;
  void SetRef(Ptr<host::ItemRef> ref) override { call(&IVariableItem::SetRef, ref); }
  Ptr<host::Item> AsItem() override { return get(&IVariableItem::AsItem); }
  void SetLabel(string_view text) override { call(&IVariableItem::SetLabel, text); }
  void SetHelp(string_view text) override { call(&IVariableItem::SetHelp, text); }
  void SetConstantUnit(string_view text) override { call(&IVariableItem::SetConstantUnit, text); }
  Ptr<host::ClassFlags> ClassFlags() override { return get(&IVariableItem::ClassFlags); }
  void SetHandlingFlag(int16_t index, bool flag) override { call(&IVariableItem::SetHandlingFlag, index, flag); }
  Ptr<host::VariableType> Type() override { return get(&IVariableItem::Type); }
  void SetType(Ptr<host::VariableType> type) override { call(&IVariableItem::SetType, type); }
  void SetValidity(bool valid) override { call(&IVariableItem::SetValidity, valid); }
  bool Validity() override { return get(&IVariableItem::Validity); }
  void SetPostEditActions(Ptr<host::ItemRefList> list) override { call(&IVariableItem::SetPostEditActions, list); }
  void SetRefreshActions(Ptr<host::ItemRefList> list) override { call(&IVariableItem::SetRefreshActions, list); }
  host::Value Value() override { return get(&IVariableItem::Value); }
};

class DataItemAdapter final : public host::DataItem, public Adapter<IDataItem> {
 public:
  using Adapter::Adapter;
  void SetKind(int32_t kind) override { call(&IDataItem::SetKind, kind); }
  void SetReference(Ptr<host::ItemRef> ref) override { call(&IDataItem::SetReference, ref); }
  void SetConstant(const Value& value) override { call(&IDataItem::SetConstant, value); }
  void SetMask(int32_t mask) override { call(&IDataItem::SetMask, mask); }
  void SetInfo(bool flag) override { call(&IDataItem::SetInfo, flag); }
  void SetIndex(bool flag) override { call(&IDataItem::SetIndex, flag); }
};

class DataItemListAdapter final : public host::DataItemList, public Adapter<IDataItemList> {
 public:
  using Adapter::Adapter;
  void Add(Ptr<host::DataItem> item, int32_t before, int32_t after) override {
    call(&IDataItemList::Add, item, before, after);
  }
};

class TransactionAdapter final : public host::Transaction, public Adapter<ITransaction> {
 public:
  using Adapter::Adapter;
  void SetNumber(int32_t number) override { call(&ITransaction::SetNumber, number); }
  void SetRequest(Ptr<host::DataItemList> list) override { call(&ITransaction::SetRequest, list); }
  Ptr<host::DataItemList> Request() override { return get(&ITransaction::Request); }
  void SetReply(Ptr<host::DataItemList> list) override { call(&ITransaction::SetReply, list); }
  Ptr<host::DataItemList> Reply() override { return get(&ITransaction::Reply); }
};

class TransactionListAdapter final : public host::TransactionList, public Adapter<ITransactionList> {
 public:
  using Adapter::Adapter;
  void Add(Ptr<host::Transaction> t) override { call(&ITransactionList::Add, t); }
};

class ResponseCodeAdapter final : public host::ResponseCode, public Adapter<IResponseCode> {
 public:
  using Adapter::Adapter;
  void SetValue(int32_t value) override { call(&IResponseCode::SetValue, value); }
  void SetType(int32_t type) override { call(&IResponseCode::SetType, type); }
  void SetDescription(string_view text) override { call(&IResponseCode::SetDescription, text); }
  void SetHelp(string_view text) override { call(&IResponseCode::SetHelp, text); }
};

class ResponseCodeListAdapter final : public host::ResponseCodeList, public Adapter<IResponseCodeList> {
 public:
  using Adapter::Adapter;
  void Add(Ptr<host::ResponseCode> code) override { call(&IResponseCodeList::Add, code); }
};

class CommandItemAdapter final : public host::CommandItem, public Adapter<ICommandItem> {
 public:
  using Adapter::Adapter;
  void SetRef(Ptr<host::ItemRef> ref) override { call(&ICommandItem::SetRef, ref); }
  Ptr<host::Item> AsItem() override { return get(&ICommandItem::AsItem); }
  void SetNumber(int32_t number) override { call(&ICommandItem::SetNumber, number); }
  void SetOperation(int32_t operation) override { call(&ICommandItem::SetOperation, operation); }
  Ptr<host::TransactionList> Transactions() override { return get(&ICommandItem::Transactions); }
  void SetResponseCodes(Ptr<host::ResponseCodeList> list) override { call(&ICommandItem::SetResponseCodes, list); }
  Ptr<host::ResponseCodeList> ResponseCodes() override { return get(&ICommandItem::ResponseCodes); }
};

class ArrayElementAdapter final : public host::ArrayElement, public Adapter<IArrayElement> {
 public:
  using Adapter::Adapter;
  void SetIndex(int32_t index) override { call(&IArrayElement::SetIndex, index); }
  void SetReference(Ptr<host::ItemRef> ref) override { call(&IArrayElement::SetReference, ref); }
  void SetDescription(string_view text) override { call(&IArrayElement::SetDescription, text); }
  void SetHelp(string_view text) override { call(&IArrayElement::SetHelp, text); }
  int32_t Index() override { return get(&IArrayElement::Index); }
};

class ElementListAdapter final : public host::ElementList, public Adapter<IElementList> {
 public:
  using Adapter::Adapter;
  void Add(Ptr<host::ArrayElement> element, int32_t before, int32_t after) override {
    call(&IElementList::Add, element, before, after);
  }
  int32_t Count() override { return get(&IElementList::Count); }
  Ptr<host::ArrayElement> Item(int32_t index) override { return get(&IElementList::Item, index); }
};

class ArrayItemAdapter final : public host::ArrayItem, public Adapter<IArrayItem> {
 public:
  using Adapter::Adapter;
  void SetRef(Ptr<host::ItemRef> ref) override { call(&IArrayItem::SetRef, ref); }
  Ptr<host::Item> AsItem() override { return get(&IArrayItem::AsItem); }
  void SetHelp(string_view text) override { call(&IArrayItem::SetHelp, text); }
  void SetElements(Ptr<host::ElementList> list) override { call(&IArrayItem::SetElements, list); }
  Ptr<host::ElementList> Elements() override { return get(&IArrayItem::Elements); }
};

class CollectionMemberAdapter final : public host::CollectionMember, public Adapter<ICollectionMember> {
 public:
  using Adapter::Adapter;
  void SetName(string_view name) override { call(&ICollectionMember::SetName, name); }
  void SetReference(Ptr<host::ItemRef> ref) override { call(&ICollectionMember::SetReference, ref); }
  void SetDescription(string_view text) override { call(&ICollectionMember::SetDescription, text); }
  void SetHelp(string_view text) override { call(&ICollectionMember::SetHelp, text); }
};

class MemberListAdapter final : public host::MemberList, public Adapter<IMemberList> {
 public:
  using Adapter::Adapter;
  void Add(Ptr<host::CollectionMember> member) override { call(&IMemberList::Add, member); }
};

class CollectionItemAdapter final : public host::CollectionItem, public Adapter<ICollectionItem> {
 public:
  using Adapter::Adapter;
  void SetRef(Ptr<host::ItemRef> ref) override { call(&ICollectionItem::SetRef, ref); }
  Ptr<host::Item> AsItem() override { return get(&ICollectionItem::AsItem); }
  void SetLabel(string_view text) override { call(&ICollectionItem::SetLabel, text); }
  void SetMembers(Ptr<host::MemberList> list) override { call(&ICollectionItem::SetMembers, list); }
  Ptr<host::MemberList> Members() override { return get(&ICollectionItem::Members); }
};

class RefreshRelationAdapter final : public host::RefreshRelation, public Adapter<IRefreshRelation> {
 public:
  using Adapter::Adapter;
  void SetRef(Ptr<host::ItemRef> ref) override { call(&IRefreshRelation::SetRef, ref); }
  Ptr<host::Item> AsItem() override { return get(&IRefreshRelation::AsItem); }
  void SetRefreshedItems(Ptr<host::ReferenceList> list) override { call(&IRefreshRelation::SetRefreshedItems, list); }
  Ptr<host::ReferenceList> RefreshedItems() override { return get(&IRefreshRelation::RefreshedItems); }
  void SetTriggerItems(Ptr<host::ReferenceList> list) override { call(&IRefreshRelation::SetTriggerItems, list); }
  Ptr<host::ReferenceList> TriggerItems() override { return get(&IRefreshRelation::TriggerItems); }
};

class UnitRelationAdapter final : public host::UnitRelation, public Adapter<IUnitRelation> {
 public:
  using Adapter::Adapter;
  void SetRef(Ptr<host::ItemRef> ref) override { call(&IUnitRelation::SetRef, ref); }
  Ptr<host::Item> AsItem() override { return get(&IUnitRelation::AsItem); }
  void SetUnitVariable(Ptr<host::ItemRef> ref) override { call(&IUnitRelation::SetUnitVariable, ref); }
  void SetDependents(Ptr<host::ReferenceList> list) override { call(&IUnitRelation::SetDependents, list); }
  Ptr<host::ReferenceList> Dependents() override { return get(&IUnitRelation::Dependents); }
};

class MenuEntryAdapter final : public host::MenuEntry, public Adapter<IMenuEntry> {
 public:
  using Adapter::Adapter;
  void SetItem(Ptr<host::ItemRef> ref) override { call(&IMenuEntry::SetItem, ref); }
  void SetQualifier(int16_t index, bool flag) override { call(&IMenuEntry::SetQualifier, index, flag); }
};

class MenuEntryListAdapter final : public host::MenuEntryList, public Adapter<IMenuEntryList> {
 public:
  using Adapter::Adapter;
  void Add(Ptr<host::MenuEntry> entry, int32_t a, int32_t b) override { call(&IMenuEntryList::Add, entry, a, b); }
};

class MenuItemAdapter final : public host::MenuItem, public Adapter<IMenuItem> {
 public:
  using Adapter::Adapter;
  void SetRef(Ptr<host::ItemRef> ref) override { call(&IMenuItem::SetRef, ref); }
  Ptr<host::Item> AsItem() override { return get(&IMenuItem::AsItem); }
  void SetLabel(string_view text) override { call(&IMenuItem::SetLabel, text); }
  void SetEntries(Ptr<host::MenuEntryList> list) override { call(&IMenuItem::SetEntries, list); }
  Ptr<host::MenuEntryList> Entries() override { return get(&IMenuItem::Entries); }
};

class MethodClassFlagsAdapter final : public host::MethodClassFlags, public Adapter<IMethodClassFlags> {
 public:
  using Adapter::Adapter;
  void SetFlag(int16_t index, bool flag) override { call(&IMethodClassFlags::SetFlag, index, flag); }
};

class MethodItemAdapter final : public host::MethodItem, public Adapter<IMethodItem> {
 public:
  using Adapter::Adapter;
  void SetRef(Ptr<host::ItemRef> ref) override { call(&IMethodItem::SetRef, ref); }
  Ptr<host::Item> AsItem() override { return get(&IMethodItem::AsItem); }
  void SetLabel(string_view text) override { call(&IMethodItem::SetLabel, text); }
  void SetHelp(string_view text) override { call(&IMethodItem::SetHelp, text); }
  Ptr<host::MethodClassFlags> ClassFlags() override { return get(&IMethodItem::ClassFlags); }
  bool Validity() override { return get(&IMethodItem::Validity); }
};

class MethodLocalAdapter final : public host::MethodLocal, public Adapter<IMethodLocal> {
 public:
  using Adapter::Adapter;
  void SetSize(int32_t size) override { call(&IMethodLocal::SetSize, size); }
  string Text() override { return get(&IMethodLocal::Text); }
  void SetText(string_view text) override { call(&IMethodLocal::SetText, text); }
  int32_t Byte(int32_t index) override { return get(&IMethodLocal::Byte, index); }
};

class CollectionAdapter final : public host::Collection, public Adapter<ICollection> {
 public:
  using Adapter::Adapter;
  void Add(Ptr<host::Object> item, string_view key) override { call(&ICollection::Add, item, key); }
  int32_t Count() override { return get(&ICollection::Count); }
  Ptr<host::Object> Item(string_view key) override { return get(&ICollection::Item, key); }
  string Key(int32_t index) override { return get(&ICollection::Key, index); }
};

// Also the source of the device access code: the host's own, where its
// builtins object answers IDeviceAccessCode with one, otherwise the module's
// setting.
class BuiltinServicesAdapter final : public host::BuiltinServices,
                                     public host::AccessCodeSource,
                                     public Adapter<IBuiltinServices> {
 public:
  using Adapter::Adapter;
  using Ids = std::span<const int32_t>;
  bool AbortRequested() override { return get(&IBuiltinServices::AbortRequested); }
  Ptr<host::ReferenceList> AbortMethods() override { return get(&IBuiltinServices::AbortMethods); }
  void add_abort_method(string_view method) override { call(&IBuiltinServices::add_abort_method, method); }
  void remove_abort_method(string_view method) override { call(&IBuiltinServices::remove_abort_method, method); }
  void process_abort() override { call(&IBuiltinServices::process_abort); }

  void SetCommStatusHandling(int32_t mask, int32_t action) override {
    call(&IBuiltinServices::SetCommStatusHandling, mask, action);
  }
  void SetDeviceStatusHandling(int32_t mask, int32_t action) override {
    call(&IBuiltinServices::SetDeviceStatusHandling, mask, action);
  }
  void SetResponseCodeHandling(int32_t action) override { call(&IBuiltinServices::SetResponseCodeHandling, action); }
  void SetNoDeviceHandling(int32_t action) override { call(&IBuiltinServices::SetNoDeviceHandling, action); }
  void SetXmtrCommStatusHandling(int32_t mask, int32_t action) override {
    call(&IBuiltinServices::SetXmtrCommStatusHandling, mask, action);
  }
  void SetXmtrDeviceStatusHandling(int32_t mask, int32_t action) override {
    call(&IBuiltinServices::SetXmtrDeviceStatusHandling, mask, action);
  }
  void SetXmtrResponseCodeHandling(int32_t action) override { call(&IBuiltinServices::SetXmtrResponseCodeHandling, action); }
  void SetXmtrNoDeviceHandling(int32_t action) override { call(&IBuiltinServices::SetXmtrNoDeviceHandling, action); }

  int32_t send(int32_t command, Ptr<host::MethodLocal> status) override {
    return get(&IBuiltinServices::send, command, status);
  }
  int32_t send_trans(int32_t command, int32_t transaction, Ptr<host::MethodLocal> status) override {
    return get(&IBuiltinServices::send_trans, command, transaction, status);
  }
  int32_t send_command(int32_t command) override { return get(&IBuiltinServices::send_command, command); }
  int32_t send_command_trans(int32_t command, int32_t transaction) override {
    return get(&IBuiltinServices::send_command_trans, command, transaction);
  }
  int32_t LastCommResult() override { return get(&IBuiltinServices::LastCommResult); }

  bool assign_float(string_view variable, double value) override {
    return get(&IBuiltinServices::assign_float, variable, value);
  }
  bool assign_int(string_view variable, int32_t value) override { return get(&IBuiltinServices::assign_int, variable, value); }
  bool iassign(string_view variable, int32_t value) override { return get(&IBuiltinServices::iassign, variable, value); }
  int32_t ivar_value(string_view variable) override { return get(&IBuiltinServices::ivar_value, variable); }
  int32_t lvar_value(string_view variable) override { return get(&IBuiltinServices::lvar_value, variable); }
  int32_t save_values() override { return get(&IBuiltinServices::save_values); }

  int32_t acknowledge(string_view prompt, Ids ids) override { return get(&IBuiltinServices::acknowledge, prompt, ids); }
  void delayfor(int32_t seconds, string_view prompt, Ids ids) override {
    call(&IBuiltinServices::delayfor, seconds, prompt, ids);
  }
  int32_t select_from_list(string_view prompt, Ids ids, string_view options) override {
    return get(&IBuiltinServices::select_from_list, prompt, ids, options);
  }
  int32_t get_local_var_value(string_view prompt, Ids ids, int32_t& value, string_view local) override {
    return get(&IBuiltinServices::get_local_var_value, prompt, ids, value, local);
  }
  int32_t get_dev_var_value(string_view prompt, Ids ids, string_view variable) override {
    return get(&IBuiltinServices::get_dev_var_value, prompt, ids, variable);
  }
  void display_response_status(int32_t command, int32_t code) override {
    call(&IBuiltinServices::display_response_status, command, code);
  }
  int32_t VariableId(string_view variable) override { return get(&IBuiltinServices::VariableId, variable); }
  string DictionaryString(string_view literal) override { return get(&IBuiltinServices::DictionaryString, literal); }
  void SetMethodLocals(Ptr<host::Collection> locals) override { call(&IBuiltinServices::SetMethodLocals, locals); }

  std::optional<int32_t> DeviceAccessCode() override {
    if (auto source = queryInterface<IDeviceAccessCode>(unknown())) {
      LONG code = 0;
      const HRESULT hr = source->DeviceAccessCode(&code);
      check(hr);
      if (hr == S_OK) {
        // A code the device could never hold is the host's fault, and its text
        // never repeats the code.
        if (!host::validAccessCode(code))
          throw host::HostError(E_INVALIDARG, "the host's device access code is not a whole number from 1 to 99");
        return static_cast<int32_t>(code);
      }
    }
    return configuredAccessCode();
  }
};

class ComponentModelAdapter final : public host::ComponentModel, public Adapter<IComponentModel> {
 public:
  using Adapter::Adapter;
  Ptr<host::ItemList> ItemList() override { return get(&IComponentModel::ItemList); }
  Ptr<host::DiagnosticSink> Diagnostics() override { return get(&IComponentModel::Diagnostics); }
  Ptr<host::BuiltinServices> GetBuiltinServices(Ptr<host::MethodItem> obj, string_view name) override {
    return get(&IComponentModel::GetBuiltinServices, obj, name);
  }
};

class KernelAdapter final : public host::Kernel, public Adapter<IKernel> {
 public:
  using Adapter::Adapter;
  Ptr<host::VariableItem> ResolveVariable(Ptr<host::ItemRef> ref) override { return get(&IKernel::ResolveVariable, ref); }
  Ptr<host::ArrayItem> ResolveArray(Ptr<host::ItemRef> ref) override { return get(&IKernel::ResolveArray, ref); }
  Ptr<host::CollectionItem> ResolveCollection(Ptr<host::ItemRef> ref) override {
    return get(&IKernel::ResolveCollection, ref);
  }
  Ptr<host::MethodItem> ResolveMethod(Ptr<host::ItemRef> ref) override { return get(&IKernel::ResolveMethod, ref); }
  Ptr<host::Item> ArrayElement(Ptr<host::ArrayItem> array, const Value& index) override {
    return get(&IKernel::ArrayElement, array, index);
  }
  Ptr<host::Item> CollectionMember(Ptr<host::CollectionItem> collection, string_view member) override {
    return get(&IKernel::CollectionMember, collection, member);
  }
};

template <class I>
ComPtr<I> create(REFCLSID clsid) {
  ComPtr<I> p;
  check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(p.out())));
  return p;
}

// An object of the server's own, passed to the host as an opaque object.
struct IServerObject : public IUnknown {
  virtual host::Ptr<host::Object> STDMETHODCALLTYPE object() = 0;
};

}  // namespace
}  // namespace qxr::com

__CRT_UUID_DECL(qxr::com::IServerObject, 0x3b8e2a71, 0x1c4d, 0x4e9a, 0xb2, 0x6f, 0x0d, 0x5a, 0x93, 0xe1, 0x7c, 0x48)

namespace qxr::com {
namespace {

class OpaqueObject final : public ComObject<IServerObject>, private ModuleObject {
 public:
  explicit OpaqueObject(host::Ptr<host::Object> object) : object_(std::move(object)) {}
  host::Ptr<host::Object> STDMETHODCALLTYPE object() override { return object_; }

 private:
  host::Ptr<host::Object> object_;
};

}  // namespace

ComPtr<IUnknown> comOfAny(const host::Ptr<host::Object>& object) {
  if (!object) return nullptr;
  if (dynamic_cast<const Handle*>(object.get())) return comOf<IUnknown>(object.get());
  return ComPtr<IUnknown>::adopt(static_cast<IServerObject*>(new OpaqueObject(object)));
}

#define QXR_ADAPT(Name)                                         \
  host::Ptr<host::Name> adapt(I##Name* p) {                     \
    if (!p) return nullptr;                                     \
    return host::Ptr<host::Name>(std::make_shared<Name##Adapter>(p)); \
  }
QXR_HOST_INTERFACES(QXR_ADAPT)
#undef QXR_ADAPT

host::Ptr<host::Object> adapt(IUnknown* p) {
  if (!p) return nullptr;
  if (auto own = queryInterface<IServerObject>(p)) return own->object();
  return host::Ptr<host::Object>(std::make_shared<UnknownAdapter>(p));
}

#define QXR_NEW(Name) \
  host::Ptr<host::Name> ComFactory::New##Name() { return adapt(create<I##Name>(CLSID_##Name).get()); }
QXR_HOST_COCLASSES(QXR_NEW)
#undef QXR_NEW

}  // namespace qxr::com
