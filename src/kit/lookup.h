// Look-ups through arrays and collections at request time: an array's element by
// index and a collection's member by name, both answered by the host from the
// element and member lists it holds; and the one resolver of references
// through them (array[index] and array[index].MEMBER) that command data
// items, menu entries and method bodies share, each with its own checks.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/model.h"
#include "kit/request.h"
#include "text/diagnostics.h"

namespace qxr::kit {

// Kernel.ResolveArray (name, array kind), then the array view the element
// look-up takes (ArrayItem.AsItem, Item.AsArray). An array the host does not
// know fails the request at AsItem.
host::Ptr<host::ArrayItem> arrayView(const Request& rq, std::string_view array);

// Kernel.ArrayElement: the element's item, or nothing. The index goes to the
// host as the value it is (an index variable's value, or an Integer
// constant): the host decides which element, if any, a value finds.
host::Ptr<host::Item> element(const Request& rq, const host::Ptr<host::ArrayItem>& view,
                              const host::Value& index);

// Kernel.CollectionMember on the item's collection view: the member's item,
// or nothing.
host::Ptr<host::Item> member(const Request& rq, const host::Ptr<host::Item>& item, std::string_view name);

// ---- references through an array element (and a collection member) ----

// The array of the device's dynamic variables (element 1: PV, 2: SV).
inline constexpr std::string_view kDynamicVariables = "dynamic_variables";

// What one consumer checks along the way and reports when the reference
// leads nowhere.
struct ReferenceRules {
  // A missing array, array view or element is Nothing without a report
  // (method bodies). Otherwise the array is not checked (a missing one fails
  // the request) and a missing element is reported, and reported again by
  // the member step that then finds nothing.
  bool quietWhenMissing = false;
  // Not empty: the element must be a collection (kind 9); otherwise this is
  // reported at the element's position and the reference is Nothing.
  std::string_view elementNotCollection{};
  // The kinds accepted for the member's item (nullptr: any), and what is
  // reported at the member's position for another kind.
  bool (*accepts)(std::int32_t kind) = nullptr;
  std::string_view wrongKind{};
};

// Where the reference stands in the description source: the element's and
// the member's positions (the same position where the source has one).
struct ReferencePositions {
  text::SourcePos element;
  text::SourcePos member;
};

// array[index].MEMBER, or array[index] alone when `member` is empty. The
// index is a constant, or the current value of an index variable (read after
// the array view is taken, and passed on as it is).
struct Reference {
  std::string_view array;
  host::Value index{};
  std::string_view indexVariable{};
  std::string_view member{};
};

inline bool isVariableKind(std::int32_t kind) { return kind == host::kVariable; }
inline bool isMenuEntryKind(std::int32_t kind) {
  return kind == host::kVariable || kind == host::kMenu || kind == host::kEditDisplay || kind == host::kMethod;
}

// The consumers: command data items through dynamic_variables, command data
// items through a parameter array (element only, kind not checked), menu
// entries, and the variable references of method bodies.
inline constexpr ReferenceRules kCommandDataItem{.accepts = isVariableKind, .wrongKind = text::kMustBeVariable};
inline constexpr ReferenceRules kParameterElement{};
inline constexpr ReferenceRules kMenuEntry{.accepts = isMenuEntryKind, .wrongKind = text::kMustBeMenuItem};
inline constexpr ReferenceRules kMethodVariable{.quietWhenMissing = true,
                                                .elementNotCollection = text::kMustBeCollections,
                                                .accepts = isVariableKind,
                                                .wrongKind = text::kMustBeVariableMethod};

// Resolves the reference with the host's look-ups, in this order:
// Kernel.ResolveArray, ArrayItem.AsItem, Item.AsArray, the index variable's
// value where the index is one (Request::read), Kernel.ArrayElement;
// for a member, Item.AsCollection and Kernel.CollectionMember; then Item.Ref
// and, where the kind is checked, ItemRef.Kind. Gives the item reference the
// reference leads to, or nothing after the reports the rules ask for.
host::Ptr<host::ItemRef> resolve(const Request& rq, const Reference& ref, const ReferenceRules& rules,
                                 const ReferencePositions& at);

}  // namespace qxr::kit
