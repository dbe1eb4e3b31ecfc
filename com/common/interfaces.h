// The host item model as COM interfaces: the generated declarations of the
// host's two type libraries and the one list that pairs each abstract host
// class (host/model.h, host/builtins.h) with its interface. Both sides of the
// boundary derive their conversions from this list.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include "hostcomponents.h"
#include "hosttypes.h"

#include "host/builtins.h"
#include "host/model.h"

// X(Name): host::Name <-> IName. Order matters only where an object answers
// several interfaces: the first match names it.
#define QXR_HOST_INTERFACES(X) \
  X(ItemRef)                   \
  X(ItemRefList)               \
  X(ReferenceList)             \
  X(Item)                      \
  X(ItemList)                  \
  X(DiagnosticSink)            \
  X(ClassFlags)                \
  X(EnumValue)                 \
  X(OutputClass)               \
  X(OutputClassList)           \
  X(StatusClasses)             \
  X(BitEnumValue)              \
  X(IndexValueList)            \
  X(VariableType)              \
  X(VariableItem)              \
  X(DataItem)                  \
  X(DataItemList)              \
  X(Transaction)               \
  X(TransactionList)           \
  X(ResponseCode)              \
  X(ResponseCodeList)          \
  X(CommandItem)               \
  X(ArrayElement)              \
  X(ElementList)               \
  X(ArrayItem)                 \
  X(CollectionMember)          \
  X(MemberList)                \
  X(CollectionItem)            \
  X(RefreshRelation)           \
  X(UnitRelation)              \
  X(MenuEntry)                 \
  X(MenuEntryList)             \
  X(MenuItem)                  \
  X(MethodClassFlags)          \
  X(MethodItem)                \
  X(MethodLocal)               \
  X(Collection)                \
  X(BuiltinServices)           \
  X(ComponentModel)            \
  X(Kernel)

namespace qxr::com {

// HostOf<IName>::type is host::Name; ComOf<host::Name>::type is IName.
template <class I>
struct HostOf;
template <class H>
struct ComOf;

#define QXR_PAIR(Name)                     \
  template <>                              \
  struct HostOf<I##Name> {                 \
    using type = ::qxr::host::Name;        \
  };                                       \
  template <>                              \
  struct ComOf<::qxr::host::Name> {        \
    using type = I##Name;                  \
  };
QXR_HOST_INTERFACES(QXR_PAIR)
#undef QXR_PAIR

template <>
struct HostOf<IUnknown> {
  using type = ::qxr::host::Object;
};
template <>
struct ComOf<::qxr::host::Object> {
  using type = IUnknown;
};

template <class I>
using HostOf_t = typename HostOf<I>::type;
template <class H>
using ComOf_t = typename ComOf<H>::type;

}  // namespace qxr::com
