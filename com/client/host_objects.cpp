#include "com/client/host_objects.h"

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "DDCKRV_H07730204.h"
#include "com/common/convert.h"
#include "host/access_code.h"

namespace qxr::com {

// Answers the host object behind a COM object of this process.
struct IHeldObject : public IUnknown {
  virtual std::shared_ptr<host::Object> STDMETHODCALLTYPE held() = 0;
};

}  // namespace qxr::com

__CRT_UUID_DECL(qxr::com::IHeldObject, 0x5d0c0e58, 0x7b1e, 0x4f4e, 0x9a, 0x3f, 0x61, 0x2c, 0x8e, 0x0d, 0x42, 0x97)

namespace qxr::com {
namespace {

using host::Ptr;
using host::Value;
using std::int16_t;
using std::int32_t;

// An object the server passed that is none of the host's: kept, not used.
class OpaqueObject final : public host::Object {
 public:
  explicit OpaqueObject(ComPtr<IUnknown> object) : object(std::move(object)) {}
  ComPtr<IUnknown> object;
};

// ---- one COM argument as the host operation's parameter P ----

template <class P>
struct Arg;

template <>
struct Arg<std::string_view> {
  explicit Arg(BSTR text) : value(fromBstr(text)) {}
  std::string_view get() const { return value; }
  std::string value;
};

template <>
struct Arg<int32_t> {
  explicit Arg(LONG v) : value(static_cast<int32_t>(v)) {}
  int32_t get() const { return value; }
  int32_t value;
};

template <>
struct Arg<int16_t> {
  explicit Arg(SHORT v) : value(v) {}
  int16_t get() const { return value; }
  int16_t value;
};

template <>
struct Arg<bool> {
  explicit Arg(VARIANT_BOOL v) : value(fromVariantBool(v)) {}
  bool get() const { return value; }
  bool value;
};

template <>
struct Arg<double> {
  explicit Arg(DOUBLE v) : value(v) {}
  double get() const { return value; }
  double value;
};

template <>
struct Arg<const Value&> {
  explicit Arg(VARIANT v) : value(fromVariant(v)) {}
  const Value& get() const { return value; }
  Value value;
};

template <>
struct Arg<std::span<const int32_t>> {
  explicit Arg(SAFEARRAY* ids) : value(fromLongArray(ids)) {}
  std::span<const int32_t> get() const { return value; }
  std::vector<int32_t> value;
};

// A Long by reference: the operation's value is written back.
template <>
struct Arg<int32_t&> {
  explicit Arg(LONG* v) : target(v) {
    if (!v) throw host::HostError(E_POINTER, "null reference parameter");
    value = static_cast<int32_t>(*v);
  }
  ~Arg() { *target = value; }
  int32_t& get() { return value; }
  LONG* target;
  int32_t value = 0;
};

template <class H>
struct Arg<Ptr<H>> {
  explicit Arg(IUnknown* object) : value(fromCom<H>(object)) {}
  Ptr<H> get() const { return value; }
  Ptr<H> value;
};

// ---- an operation's result into the COM out parameter ----

void store(BSTR* out, const std::string& v) { *out = newBstr(v); }
void store(LONG* out, int32_t v) { *out = v; }
void store(VARIANT_BOOL* out, bool v) { *out = toVariantBool(v); }
void store(VARIANT* out, const Value& v) { toVariant(v, *out); }
void store(IUnknown** out, const Ptr<host::Object>& v) { *out = anyToCom(v).detach(); }
template <class I, class H>
void store(I** out, const Ptr<H>& v) {
  *out = toCom(v).detach();
}

template <class T>
void clear(T* out) {
  if constexpr (std::is_same_v<T, VARIANT>)
    VariantInit(out);
  else
    *out = T{};
}

void* tearOff(const std::shared_ptr<host::Object>& object, REFIID iid);

LONG& liveCount() {
  static LONG count = 0;
  return count;
}

// ---- the common part of every host object ----

template <class I>
class Wrapper : public ComObject<I, IHeldObject> {
 public:
  using H = HostOf_t<I>;
  explicit Wrapper(Ptr<H> object) : object_(std::move(object)) { InterlockedIncrement(&liveCount()); }
  ~Wrapper() override { InterlockedDecrement(&liveCount()); }
  Wrapper(const Wrapper&) = delete;
  Wrapper& operator=(const Wrapper&) = delete;
  std::shared_ptr<host::Object> STDMETHODCALLTYPE held() override { return object_.shared(); }

 protected:
  void* tearOff(REFIID iid) override { return ::qxr::com::tearOff(object_.shared(), iid); }

  // An operation without a result.
  template <class... P, class... C>
  HRESULT call(void (H::*op)(P...), C... args) noexcept {
    try {
      std::tuple<Arg<P>...> in(args...);
      std::apply([&](auto&... a) { ((*object_).*op)(a.get()...); }, in);
      return S_OK;
    } catch (...) {
      return currentFailure();
    }
  }

  // An operation whose result goes to the last COM parameter.
  template <class R, class... P, class... C>
  HRESULT get(R (H::*op)(P...), C... args) noexcept {
    auto all = std::forward_as_tuple(args...);
    auto* out = std::get<sizeof...(C) - 1>(all);
    if (!out) return reportFailure(E_POINTER, "null result parameter");
    clear(out);
    try {
      [&]<std::size_t... K>(std::index_sequence<K...>) {
        std::tuple<Arg<P>...> in(std::get<K>(all)...);
        auto result = std::apply([&](auto&... a) { return ((*object_).*op)(a.get()...); }, in);
        store(out, result);
      }(std::make_index_sequence<sizeof...(P)>{});
      return S_OK;
    } catch (...) {
      return currentFailure();
    }
  }

  Ptr<H> object_;
};

// ---- one COM object per host interface, members one to one ----

class ItemRefObject final : public Wrapper<IItemRef> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Init(BSTR name, LONG kind) override { return call(&H::Init, name, kind); }
  STDMETHODIMP Name(BSTR* out) override { return get(&H::Name, out); }
  STDMETHODIMP Kind(LONG* out) override { return get(&H::Kind, out); }
};

class ItemRefListObject final : public Wrapper<IItemRefList> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Add(IItemRef* ref, LONG a, LONG b) override { return call(&H::Add, ref, a, b); }
  STDMETHODIMP Count(LONG* out) override { return get(&H::Count, out); }
  STDMETHODIMP Item(LONG index, IItemRef** out) override { return get(&H::Item, index, out); }
};

class ReferenceListObject final : public Wrapper<IReferenceList> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Add(IItemRef* ref) override { return call(&H::Add, ref); }
  STDMETHODIMP Count(LONG* out) override { return get(&H::Count, out); }
  STDMETHODIMP Item(LONG index, IItemRef** out) override { return get(&H::Item, index, out); }
};

class ItemObject final : public Wrapper<IItem> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Ref(IItemRef** out) override { return get(&H::Ref, out); }
  STDMETHODIMP AsVariable(IVariableItem** out) override { return get(&H::AsVariable, out); }
  STDMETHODIMP AsMethod(IMethodItem** out) override { return get(&H::AsMethod, out); }
  STDMETHODIMP AsArray(IArrayItem** out) override { return get(&H::AsArray, out); }
  STDMETHODIMP AsCollection(ICollectionItem** out) override { return get(&H::AsCollection, out); }
};

class ItemListObject final : public Wrapper<IItemList> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Add(IItem* item) override { return call(&H::Add, item); }
  STDMETHODIMP Find(IItemRef* ref, IItem** out) override { return get(&H::Find, ref, out); }
};

class DiagnosticSinkObject final : public Wrapper<IDiagnosticSink> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Report(BSTR text) override { return call(&H::Report, text); }
};

class ClassFlagsObject final : public Wrapper<IClassFlags> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetFlag(SHORT index, VARIANT_BOOL flag) override { return call(&H::SetFlag, index, flag); }
};

class EnumValueObject final : public Wrapper<IEnumValue> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetValue(LONG value) override { return call(&H::SetValue, value); }
  STDMETHODIMP SetDescription(BSTR text) override { return call(&H::SetDescription, text); }
  STDMETHODIMP SetHelp(BSTR text) override { return call(&H::SetHelp, text); }
  STDMETHODIMP Description(BSTR* out) override { return get(&H::Description, out); }
};

class OutputClassObject final : public Wrapper<IOutputClass> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetKind(LONG kind) override { return call(&H::SetKind, kind); }
  STDMETHODIMP SetFlag(SHORT index, VARIANT_BOOL flag) override { return call(&H::SetFlag, index, flag); }
};

class OutputClassListObject final : public Wrapper<IOutputClassList> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Add(IOutputClass* cls) override { return call(&H::Add, cls); }
};

class StatusClassesObject final : public Wrapper<IStatusClasses> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetFlag(SHORT index, VARIANT_BOOL flag) override { return call(&H::SetFlag, index, flag); }
  STDMETHODIMP SetOutputClasses(IOutputClassList* list) override { return call(&H::SetOutputClasses, list); }
};

class BitEnumValueObject final : public Wrapper<IBitEnumValue> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetValue(LONG mask) override { return call(&H::SetValue, mask); }
  STDMETHODIMP SetDescription(BSTR text) override { return call(&H::SetDescription, text); }
  STDMETHODIMP SetHelp(BSTR text) override { return call(&H::SetHelp, text); }
  STDMETHODIMP SetAction(IUnknown* action) override { return call(&H::SetAction, action); }
  STDMETHODIMP SetFunctionalClass(IUnknown* cls) override { return call(&H::SetFunctionalClass, cls); }
  STDMETHODIMP SetStatusClasses(IStatusClasses* classes) override { return call(&H::SetStatusClasses, classes); }
};

class IndexValueListObject final : public Wrapper<IIndexValueList> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Add(SHORT index) override { return call(&H::Add, index); }
};

class VariableTypeObject final : public Wrapper<IVariableType> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetKind(LONG kind) override { return call(&H::SetKind, kind); }
  STDMETHODIMP SetSize(SHORT size) override { return call(&H::SetSize, size); }
  STDMETHODIMP SetScalingFactor(VARIANT factor) override { return call(&H::SetScalingFactor, factor); }
  STDMETHODIMP SetNumericFlag(VARIANT_BOOL flag) override { return call(&H::SetNumericFlag, flag); }
  STDMETHODIMP SetDisplayFormat(BSTR format) override { return call(&H::SetDisplayFormat, format); }
  STDMETHODIMP SetEditFormat(BSTR format) override { return call(&H::SetEditFormat, format); }
  STDMETHODIMP SetMinValue(LONG n, VARIANT value) override { return call(&H::SetMinValue, n, value); }
  STDMETHODIMP SetMaxValue(LONG n, VARIANT value) override { return call(&H::SetMaxValue, n, value); }
  STDMETHODIMP SetHighestValue(LONG value) override { return call(&H::SetHighestValue, value); }
  STDMETHODIMP SetHighestBit(LONG mask) override { return call(&H::SetHighestBit, mask); }
  STDMETHODIMP AddEntry(LONG value, IEnumValue* entry) override { return call(&H::AddEntry, value, entry); }
  STDMETHODIMP Entry(LONG value, IEnumValue** out) override { return get(&H::Entry, value, out); }
  STDMETHODIMP AddBitEntry(LONG mask, IBitEnumValue* entry) override { return call(&H::AddBitEntry, mask, entry); }
  STDMETHODIMP SetIndexedArray(IArrayItem* array) override { return call(&H::SetIndexedArray, array); }
  STDMETHODIMP IndexedArray(IArrayItem** out) override { return get(&H::IndexedArray, out); }
  STDMETHODIMP SetValidIndexes(IIndexValueList* list) override { return call(&H::SetValidIndexes, list); }
  STDMETHODIMP ValidIndexes(IIndexValueList** out) override { return get(&H::ValidIndexes, out); }
};

class VariableItemObject final : public Wrapper<IVariableItem> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetRef(IItemRef* ref) override { return call(&H::SetRef, ref); }
  STDMETHODIMP AsItem(IItem** out) override { return get(&H::AsItem, out); }
  STDMETHODIMP SetLabel(BSTR text) override { return call(&H::SetLabel, text); }
  STDMETHODIMP SetHelp(BSTR text) override { return call(&H::SetHelp, text); }
  STDMETHODIMP SetConstantUnit(BSTR text) override { return call(&H::SetConstantUnit, text); }
  STDMETHODIMP ClassFlags(IClassFlags** out) override { return get(&H::ClassFlags, out); }
  STDMETHODIMP SetHandlingFlag(SHORT index, VARIANT_BOOL flag) override { return call(&H::SetHandlingFlag, index, flag); }
  STDMETHODIMP Type(IVariableType** out) override { return get(&H::Type, out); }
  STDMETHODIMP SetType(IVariableType* type) override { return call(&H::SetType, type); }
  STDMETHODIMP SetValidity(VARIANT_BOOL valid) override { return call(&H::SetValidity, valid); }
  STDMETHODIMP Validity(VARIANT_BOOL* out) override { return get(&H::Validity, out); }
  STDMETHODIMP SetPostEditActions(IItemRefList* list) override { return call(&H::SetPostEditActions, list); }
  STDMETHODIMP SetRefreshActions(IItemRefList* list) override { return call(&H::SetRefreshActions, list); }
  STDMETHODIMP Value(VARIANT* out) override { return get(&H::Value, out); }
};

class DataItemObject final : public Wrapper<IDataItem> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetKind(LONG kind) override { return call(&H::SetKind, kind); }
  STDMETHODIMP SetReference(IItemRef* ref) override { return call(&H::SetReference, ref); }
  STDMETHODIMP SetConstant(VARIANT value) override { return call(&H::SetConstant, value); }
  STDMETHODIMP SetMask(LONG mask) override { return call(&H::SetMask, mask); }
  STDMETHODIMP SetInfo(VARIANT_BOOL flag) override { return call(&H::SetInfo, flag); }
  STDMETHODIMP SetIndex(VARIANT_BOOL flag) override { return call(&H::SetIndex, flag); }
};

class DataItemListObject final : public Wrapper<IDataItemList> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Add(IDataItem* item, LONG before, LONG after) override { return call(&H::Add, item, before, after); }
};

class TransactionObject final : public Wrapper<ITransaction> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetNumber(LONG number) override { return call(&H::SetNumber, number); }
  STDMETHODIMP SetRequest(IDataItemList* list) override { return call(&H::SetRequest, list); }
  STDMETHODIMP Request(IDataItemList** out) override { return get(&H::Request, out); }
  STDMETHODIMP SetReply(IDataItemList* list) override { return call(&H::SetReply, list); }
  STDMETHODIMP Reply(IDataItemList** out) override { return get(&H::Reply, out); }
};

class TransactionListObject final : public Wrapper<ITransactionList> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Add(ITransaction* t) override { return call(&H::Add, t); }
};

class ResponseCodeObject final : public Wrapper<IResponseCode> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetValue(LONG value) override { return call(&H::SetValue, value); }
  STDMETHODIMP SetType(LONG type) override { return call(&H::SetType, type); }
  STDMETHODIMP SetDescription(BSTR text) override { return call(&H::SetDescription, text); }
  STDMETHODIMP SetHelp(BSTR text) override { return call(&H::SetHelp, text); }
};

class ResponseCodeListObject final : public Wrapper<IResponseCodeList> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Add(IResponseCode* code) override { return call(&H::Add, code); }
};

class CommandItemObject final : public Wrapper<ICommandItem> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetRef(IItemRef* ref) override { return call(&H::SetRef, ref); }
  STDMETHODIMP AsItem(IItem** out) override { return get(&H::AsItem, out); }
  STDMETHODIMP SetNumber(LONG number) override { return call(&H::SetNumber, number); }
  STDMETHODIMP SetOperation(LONG operation) override { return call(&H::SetOperation, operation); }
  STDMETHODIMP Transactions(ITransactionList** out) override { return get(&H::Transactions, out); }
  STDMETHODIMP SetResponseCodes(IResponseCodeList* list) override { return call(&H::SetResponseCodes, list); }
  STDMETHODIMP ResponseCodes(IResponseCodeList** out) override { return get(&H::ResponseCodes, out); }
};

class ArrayElementObject final : public Wrapper<IArrayElement> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetIndex(LONG index) override { return call(&H::SetIndex, index); }
  STDMETHODIMP SetReference(IItemRef* ref) override { return call(&H::SetReference, ref); }
  STDMETHODIMP SetDescription(BSTR text) override { return call(&H::SetDescription, text); }
  STDMETHODIMP SetHelp(BSTR text) override { return call(&H::SetHelp, text); }
  STDMETHODIMP Index(LONG* out) override { return get(&H::Index, out); }
};

class ElementListObject final : public Wrapper<IElementList> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Add(IArrayElement* element, LONG before, LONG after) override {
    return call(&H::Add, element, before, after);
  }
  STDMETHODIMP Count(LONG* out) override { return get(&H::Count, out); }
  STDMETHODIMP Item(LONG index, IArrayElement** out) override { return get(&H::Item, index, out); }
};

class ArrayItemObject final : public Wrapper<IArrayItem> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetRef(IItemRef* ref) override { return call(&H::SetRef, ref); }
  STDMETHODIMP AsItem(IItem** out) override { return get(&H::AsItem, out); }
  STDMETHODIMP SetHelp(BSTR text) override { return call(&H::SetHelp, text); }
  STDMETHODIMP SetElements(IElementList* list) override { return call(&H::SetElements, list); }
  STDMETHODIMP Elements(IElementList** out) override { return get(&H::Elements, out); }
};

class CollectionMemberObject final : public Wrapper<ICollectionMember> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetName(BSTR name) override { return call(&H::SetName, name); }
  STDMETHODIMP SetReference(IItemRef* ref) override { return call(&H::SetReference, ref); }
  STDMETHODIMP SetDescription(BSTR text) override { return call(&H::SetDescription, text); }
  STDMETHODIMP SetHelp(BSTR text) override { return call(&H::SetHelp, text); }
};

class MemberListObject final : public Wrapper<IMemberList> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Add(ICollectionMember* member) override { return call(&H::Add, member); }
};

class CollectionItemObject final : public Wrapper<ICollectionItem> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetRef(IItemRef* ref) override { return call(&H::SetRef, ref); }
  STDMETHODIMP AsItem(IItem** out) override { return get(&H::AsItem, out); }
  STDMETHODIMP SetLabel(BSTR text) override { return call(&H::SetLabel, text); }
  STDMETHODIMP SetMembers(IMemberList* list) override { return call(&H::SetMembers, list); }
  STDMETHODIMP Members(IMemberList** out) override { return get(&H::Members, out); }
};

class RefreshRelationObject final : public Wrapper<IRefreshRelation> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetRef(IItemRef* ref) override { return call(&H::SetRef, ref); }
  STDMETHODIMP AsItem(IItem** out) override { return get(&H::AsItem, out); }
  STDMETHODIMP SetRefreshedItems(IReferenceList* list) override { return call(&H::SetRefreshedItems, list); }
  STDMETHODIMP RefreshedItems(IReferenceList** out) override { return get(&H::RefreshedItems, out); }
  STDMETHODIMP SetTriggerItems(IReferenceList* list) override { return call(&H::SetTriggerItems, list); }
  STDMETHODIMP TriggerItems(IReferenceList** out) override { return get(&H::TriggerItems, out); }
};

class UnitRelationObject final : public Wrapper<IUnitRelation> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetRef(IItemRef* ref) override { return call(&H::SetRef, ref); }
  STDMETHODIMP AsItem(IItem** out) override { return get(&H::AsItem, out); }
  STDMETHODIMP SetUnitVariable(IItemRef* ref) override { return call(&H::SetUnitVariable, ref); }
  STDMETHODIMP SetDependents(IReferenceList* list) override { return call(&H::SetDependents, list); }
  STDMETHODIMP Dependents(IReferenceList** out) override { return get(&H::Dependents, out); }
};

class MenuEntryObject final : public Wrapper<IMenuEntry> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetItem(IItemRef* ref) override { return call(&H::SetItem, ref); }
  STDMETHODIMP SetQualifier(SHORT index, VARIANT_BOOL flag) override { return call(&H::SetQualifier, index, flag); }
};

class MenuEntryListObject final : public Wrapper<IMenuEntryList> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Add(IMenuEntry* entry, LONG a, LONG b) override { return call(&H::Add, entry, a, b); }
};

class MenuItemObject final : public Wrapper<IMenuItem> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetRef(IItemRef* ref) override { return call(&H::SetRef, ref); }
  STDMETHODIMP AsItem(IItem** out) override { return get(&H::AsItem, out); }
  STDMETHODIMP SetLabel(BSTR text) override { return call(&H::SetLabel, text); }
  STDMETHODIMP SetEntries(IMenuEntryList* list) override { return call(&H::SetEntries, list); }
  STDMETHODIMP Entries(IMenuEntryList** out) override { return get(&H::Entries, out); }
};

class MethodClassFlagsObject final : public Wrapper<IMethodClassFlags> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetFlag(SHORT index, VARIANT_BOOL flag) override { return call(&H::SetFlag, index, flag); }
};

class MethodItemObject final : public Wrapper<IMethodItem> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetRef(IItemRef* ref) override { return call(&H::SetRef, ref); }
  STDMETHODIMP AsItem(IItem** out) override { return get(&H::AsItem, out); }
  STDMETHODIMP SetLabel(BSTR text) override { return call(&H::SetLabel, text); }
  STDMETHODIMP SetHelp(BSTR text) override { return call(&H::SetHelp, text); }
  STDMETHODIMP ClassFlags(IMethodClassFlags** out) override { return get(&H::ClassFlags, out); }
  STDMETHODIMP Validity(VARIANT_BOOL* out) override { return get(&H::Validity, out); }
};

class MethodLocalObject final : public Wrapper<IMethodLocal> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP SetSize(LONG size) override { return call(&H::SetSize, size); }
  STDMETHODIMP Text(BSTR* out) override { return get(&H::Text, out); }
  STDMETHODIMP SetText(BSTR text) override { return call(&H::SetText, text); }
  STDMETHODIMP Byte(LONG index, LONG* out) override { return get(&H::Byte, index, out); }
};

class CollectionObject final : public Wrapper<ICollection> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP Add(IUnknown* item, BSTR key) override { return call(&H::Add, item, key); }
  STDMETHODIMP Count(LONG* out) override { return get(&H::Count, out); }
  STDMETHODIMP Item(BSTR key, IUnknown** out) override { return get(&H::Item, key, out); }
  STDMETHODIMP Key(LONG index, BSTR* out) override { return get(&H::Key, index, out); }
};

class BuiltinServicesObject final : public Wrapper<IBuiltinServices> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP AbortRequested(VARIANT_BOOL* out) override { return get(&H::AbortRequested, out); }
  STDMETHODIMP AbortMethods(IReferenceList** out) override { return get(&H::AbortMethods, out); }
  STDMETHODIMP add_abort_method(BSTR method) override { return call(&H::add_abort_method, method); }
  STDMETHODIMP remove_abort_method(BSTR method) override { return call(&H::remove_abort_method, method); }
  STDMETHODIMP process_abort() override { return call(&H::process_abort); }

  STDMETHODIMP SetCommStatusHandling(LONG mask, LONG action) override { return call(&H::SetCommStatusHandling, mask, action); }
  STDMETHODIMP SetDeviceStatusHandling(LONG mask, LONG action) override {
    return call(&H::SetDeviceStatusHandling, mask, action);
  }
  STDMETHODIMP SetResponseCodeHandling(LONG action) override { return call(&H::SetResponseCodeHandling, action); }
  STDMETHODIMP SetNoDeviceHandling(LONG action) override { return call(&H::SetNoDeviceHandling, action); }
  STDMETHODIMP SetXmtrCommStatusHandling(LONG mask, LONG action) override {
    return call(&H::SetXmtrCommStatusHandling, mask, action);
  }
  STDMETHODIMP SetXmtrDeviceStatusHandling(LONG mask, LONG action) override {
    return call(&H::SetXmtrDeviceStatusHandling, mask, action);
  }
  STDMETHODIMP SetXmtrResponseCodeHandling(LONG action) override { return call(&H::SetXmtrResponseCodeHandling, action); }
  STDMETHODIMP SetXmtrNoDeviceHandling(LONG action) override { return call(&H::SetXmtrNoDeviceHandling, action); }

  STDMETHODIMP send(LONG command, IMethodLocal* status, LONG* out) override { return get(&H::send, command, status, out); }
  STDMETHODIMP send_trans(LONG command, LONG transaction, IMethodLocal* status, LONG* out) override {
    return get(&H::send_trans, command, transaction, status, out);
  }
  STDMETHODIMP send_command(LONG command, LONG* out) override { return get(&H::send_command, command, out); }
  STDMETHODIMP send_command_trans(LONG command, LONG transaction, LONG* out) override {
    return get(&H::send_command_trans, command, transaction, out);
  }
  STDMETHODIMP LastCommResult(LONG* out) override { return get(&H::LastCommResult, out); }

  STDMETHODIMP assign_float(BSTR variable, DOUBLE value, VARIANT_BOOL* out) override {
    return get(&H::assign_float, variable, value, out);
  }
  STDMETHODIMP assign_int(BSTR variable, LONG value, VARIANT_BOOL* out) override {
    return get(&H::assign_int, variable, value, out);
  }
  STDMETHODIMP iassign(BSTR variable, LONG value, VARIANT_BOOL* out) override {
    return get(&H::iassign, variable, value, out);
  }
  STDMETHODIMP ivar_value(BSTR variable, LONG* out) override { return get(&H::ivar_value, variable, out); }
  STDMETHODIMP lvar_value(BSTR variable, LONG* out) override { return get(&H::lvar_value, variable, out); }
  STDMETHODIMP save_values(LONG* out) override { return get(&H::save_values, out); }

  STDMETHODIMP acknowledge(BSTR prompt, SAFEARRAY* ids, LONG* out) override {
    return get(&H::acknowledge, prompt, ids, out);
  }
  STDMETHODIMP delayfor(LONG seconds, BSTR prompt, SAFEARRAY* ids) override {
    return call(&H::delayfor, seconds, prompt, ids);
  }
  STDMETHODIMP select_from_list(BSTR prompt, SAFEARRAY* ids, BSTR options, LONG* out) override {
    return get(&H::select_from_list, prompt, ids, options, out);
  }
  STDMETHODIMP get_local_var_value(BSTR prompt, SAFEARRAY* ids, LONG* value, BSTR local, LONG* out) override {
    return get(&H::get_local_var_value, prompt, ids, value, local, out);
  }
  STDMETHODIMP get_dev_var_value(BSTR prompt, SAFEARRAY* ids, BSTR variable, LONG* out) override {
    return get(&H::get_dev_var_value, prompt, ids, variable, out);
  }
  STDMETHODIMP display_response_status(LONG command, LONG code) override {
    return call(&H::display_response_status, command, code);
  }
  STDMETHODIMP VariableId(BSTR variable, LONG* out) override { return get(&H::VariableId, variable, out); }
  STDMETHODIMP DictionaryString(BSTR literal, BSTR* out) override { return get(&H::DictionaryString, literal, out); }
  STDMETHODIMP SetMethodLocals(ICollection* locals) override { return call(&H::SetMethodLocals, locals); }
};

class ComponentModelObject final : public Wrapper<IComponentModel> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP ItemList(IItemList** out) override { return get(&H::ItemList, out); }
  STDMETHODIMP Diagnostics(IDiagnosticSink** out) override { return get(&H::Diagnostics, out); }
  STDMETHODIMP GetBuiltinServices(IMethodItem* obj, BSTR name, IBuiltinServices** out) override {
    return get(&H::GetBuiltinServices, obj, name, out);
  }
};

class KernelObject final : public Wrapper<IKernel> {
 public:
  using Wrapper::Wrapper;
  STDMETHODIMP ResolveVariable(IItemRef* ref, IVariableItem** out) override { return get(&H::ResolveVariable, ref, out); }
  STDMETHODIMP ResolveArray(IItemRef* ref, IArrayItem** out) override { return get(&H::ResolveArray, ref, out); }
  STDMETHODIMP ResolveCollection(IItemRef* ref, ICollectionItem** out) override {
    return get(&H::ResolveCollection, ref, out);
  }
  STDMETHODIMP ResolveMethod(IItemRef* ref, IMethodItem** out) override { return get(&H::ResolveMethod, ref, out); }
  STDMETHODIMP ArrayElement(IArrayItem* array, VARIANT index, IItem** out) override {
    return get(&H::ArrayElement, array, index, out);
  }
  STDMETHODIMP CollectionMember(ICollectionItem* collection, BSTR member, IItem** out) override {
    return get(&H::CollectionMember, collection, member, out);
  }
};

// The module's optional access-code interface, answered by a host whose
// builtins also supply the code.
class DeviceAccessCodeObject final : public ComObject<IDeviceAccessCode> {
 public:
  explicit DeviceAccessCodeObject(std::shared_ptr<host::AccessCodeSource> source) : source_(std::move(source)) {}
  STDMETHODIMP DeviceAccessCode(LONG* out) override {
    if (!out) return reportFailure(E_POINTER, "null result parameter");
    *out = 0;
    try {
      const auto code = source_->DeviceAccessCode();
      if (!code) return S_FALSE;
      *out = *code;
      return S_OK;
    } catch (...) {
      return currentFailure();
    }
  }

 private:
  std::shared_ptr<host::AccessCodeSource> source_;
};

void* tearOff(const std::shared_ptr<host::Object>& object, REFIID iid) {
  if (iid == __uuidof(IDeviceAccessCode))
    if (auto source = std::dynamic_pointer_cast<host::AccessCodeSource>(object))
      return static_cast<IDeviceAccessCode*>(new DeviceAccessCodeObject(std::move(source)));
#define QXR_TEAR_OFF(Name)                                                       \
  if (iid == __uuidof(I##Name))                                                  \
    if (auto typed = std::dynamic_pointer_cast<host::Name>(object))              \
      return static_cast<I##Name*>(new Name##Object(Ptr<host::Name>(std::move(typed))));
  QXR_HOST_INTERFACES(QXR_TEAR_OFF)
#undef QXR_TEAR_OFF
  return nullptr;
}

// ---- the creatable classes ----

using Make = ComPtr<IUnknown> (*)(host::Factory&);

template <class H, Ptr<H> (host::Factory::*New)()>
ComPtr<IUnknown> make(host::Factory& factory) {
  return ComPtr<IUnknown>::adopt(toCom((factory.*New)()).detach());
}

struct CreatableClass {
  const CLSID* clsid;
  Make make;
};

constexpr CreatableClass kCreatable[] = {
#define QXR_CREATABLE(Name) {&CLSID_##Name, &make<host::Name, &host::Factory::New##Name>},
    QXR_HOST_COCLASSES(QXR_CREATABLE)
#undef QXR_CREATABLE
};

class ClassObject final : public ComObject<IClassFactory> {
 public:
  ClassObject(host::Factory& factory, Make make) : factory_(factory), make_(make) {}
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    try {
      auto object = make_(factory_);
      if (!object) return E_UNEXPECTED;
      return object->QueryInterface(iid, out);
    } catch (...) {
      return currentFailure();
    }
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  host::Factory& factory_;
  Make make_;
};

}  // namespace

#define QXR_TO_COM(Name)                                                                   \
  ComPtr<I##Name> toCom(const host::Ptr<host::Name>& object) {                             \
    if (!object) return nullptr;                                                           \
    return ComPtr<I##Name>::adopt(static_cast<I##Name*>(new Name##Object(object)));       \
  }
QXR_HOST_INTERFACES(QXR_TO_COM)
#undef QXR_TO_COM

ComPtr<IUnknown> anyToCom(const host::Ptr<host::Object>& object) {
  if (!object) return nullptr;
  if (auto* opaque = dynamic_cast<OpaqueObject*>(object.get())) return opaque->object;
#define QXR_ANY(Name)                                                          \
  if (auto typed = std::dynamic_pointer_cast<host::Name>(object.shared()))     \
    return ComPtr<IUnknown>::adopt(toCom(Ptr<host::Name>(std::move(typed))).detach());
  QXR_HOST_INTERFACES(QXR_ANY)
#undef QXR_ANY
  throw host::HostError(E_NOINTERFACE, "host object of no known kind");
}

long liveHostObjects() { return InterlockedCompareExchange(&liveCount(), 0, 0); }

std::shared_ptr<host::Object> heldObject(IUnknown* object, bool anyObject) {
  if (!object) return nullptr;
  if (auto held = queryInterface<IHeldObject>(object)) return held->held();
  if (!anyObject) throw host::HostError(E_INVALIDARG, "not an object of this host");
  return std::make_shared<OpaqueObject>(ComPtr<IUnknown>::share(object));
}

HostClassRegistration::HostClassRegistration(host::Factory& factory) {
  for (const auto& c : kCreatable) {
    auto object = newObject<ClassObject>(factory, c.make);
    DWORD cookie = 0;
    const HRESULT hr = CoRegisterClassObject(*c.clsid, static_cast<IClassFactory*>(object.get()), CLSCTX_INPROC_SERVER,
                                             REGCLS_MULTIPLEUSE, &cookie);
    if (FAILED(hr)) {
      for (DWORD done : cookies_) CoRevokeClassObject(done);
      cookies_.clear();
      fail(hr);
    }
    cookies_.push_back(cookie);
  }
}

HostClassRegistration::~HostClassRegistration() {
  for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
  cookies_.clear();
}

}  // namespace qxr::com
