// Look-ups through the containers at request time: an array's element by
// index and a collection's member by name, both answered by the host from the
// element and member lists it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/model.h"
#include "kit/request.h"

namespace qxr::containers {

// Kernel.ResolveArray (name, array kind), then the array view the element
// look-up takes (ArrayItem.AsItem, Item.AsArray). An array the host does not
// know fails the request at AsItem.
host::Ptr<host::ArrayItem> arrayView(const kit::Request& rq, std::string_view array);

// The element index a value selects: a whole number within the Long range
// (Empty counts as 0, a Boolean as -1 or 0). Null, text, fractions, NaN and
// numbers beyond the Long range select no index.
std::optional<std::int32_t> elementIndex(const host::Value& value);

// Kernel.ArrayElement: the element's item, or nothing. A value that selects no
// index finds nothing without asking the host.
host::Ptr<host::Item> element(const kit::Request& rq, const host::Ptr<host::ArrayItem>& view, std::int32_t index);
host::Ptr<host::Item> element(const kit::Request& rq, const host::Ptr<host::ArrayItem>& view,
                              const host::Value& index);

// Kernel.CollectionMember on the item's collection view: the member's item,
// or nothing.
host::Ptr<host::Item> member(const kit::Request& rq, const host::Ptr<host::Item>& item, std::string_view name);

}  // namespace qxr::containers
