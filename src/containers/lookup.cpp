/*
 * Wraps the request's kernel: arrayView resolves a named array to its array view, element turns a
 * host value into an int32 index before asking for that element, and member looks a name up in an
 * item's collection view.
 */
#include "containers/lookup.h"

#include <cmath>
#include <limits>

namespace qxr::containers {

host::Ptr<host::ArrayItem> arrayView(const kit::Request& rq, std::string_view array) {
  return rq.kernel()->ResolveArray(rq.ref(array, host::kArray))->AsItem()->AsArray();
}

std::optional<std::int32_t> elementIndex(const host::Value& value) {
  const auto n = value.numeric();
  // A value with no numeric reading, NaN, an infinity or a fraction such as 2.5 gives no index;
  // 3.0 passes as 3.
  if (!n || !std::isfinite(*n) || std::trunc(*n) != *n) return std::nullopt;
  // Checked before the cast, since converting a double outside the int32 range is undefined
  // behaviour.
  if (*n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*n);
}

host::Ptr<host::Item> element(const kit::Request& rq, const host::Ptr<host::ArrayItem>& view, std::int32_t index) {
  return rq.kernel()->ArrayElement(view, index);
}

host::Ptr<host::Item> element(const kit::Request& rq, const host::Ptr<host::ArrayItem>& view,
                              const host::Value& index) {
  const auto i = elementIndex(index);
  if (!i) return nullptr;
  return element(rq, view, *i);
}

host::Ptr<host::Item> member(const kit::Request& rq, const host::Ptr<host::Item>& item, std::string_view name) {
  return rq.kernel()->CollectionMember(item->AsCollection(), name);
}

}  // namespace qxr::containers
