/*
 * Forwards array, element and member look-ups to the request's kernel and combines them in
 * resolve. viewOf picks between two paths: a strict one, where arrayView's chained calls let a
 * missing array fail the request, and one that checks each step for nothing. resolve then takes
 * the element, the member if one is named, and checks the final item's kind. It reports through
 * the request at the positions it was given.
 */
#include "kit/lookup.h"

namespace qxr::kit {

host::Ptr<host::ArrayItem> arrayView(const Request& rq, std::string_view array) {
  return rq.kernel()->ResolveArray(rq.ref(array, host::kArray))->AsItem()->AsArray();
}

host::Ptr<host::Item> element(const Request& rq, const host::Ptr<host::ArrayItem>& view,
                              const host::Value& index) {
  return rq.kernel()->ArrayElement(view, index);
}

host::Ptr<host::Item> member(const Request& rq, const host::Ptr<host::Item>& item, std::string_view name) {
  return rq.kernel()->CollectionMember(item->AsCollection(), name);
}

namespace {

// The array view, or nothing where the rules let a missing array pass.
host::Ptr<host::ArrayItem> viewOf(const Request& rq, std::string_view array, const ReferenceRules& rules) {
  if (!rules.quietWhenMissing) return arrayView(rq, array);
  auto resolved = rq.kernel()->ResolveArray(rq.ref(array, host::kArray));
  if (!resolved) return nullptr;
  auto item = resolved->AsItem();
  if (!item) return nullptr;
  return item->AsArray();
}

}  // namespace

host::Ptr<host::ItemRef> resolve(const Request& rq, const Reference& ref, const ReferenceRules& rules,
                                 const ReferencePositions& at) {
  const auto view = viewOf(rq, ref.array, rules);
  if (!view) return nullptr;
  // An empty indexVariable means the constant index is passed to the host as it is.
  const auto found = element(rq, view, ref.indexVariable.empty() ? ref.index : rq.read(ref.indexVariable));
  if (!found) {
    if (rules.quietWhenMissing) return nullptr;
    rq.report(at.element, text::kEvaluatesToNothing);
  }

  host::Ptr<host::Item> target = found;
  if (!ref.member.empty()) {
    target = nullptr;
    if (found) {
      // The element's own kind is checked only when the rules give a message for it. A failed
      // check ends the reference without a member report.
      if (!rules.elementNotCollection.empty() && found->Ref()->Kind() != host::kCollection) {
        rq.report(at.element, rules.elementNotCollection);
        return nullptr;
      }
      auto collection = found->AsCollection();
      if (!collection && rules.quietWhenMissing) return nullptr;
      target = rq.kernel()->CollectionMember(collection, ref.member);
    }
    // A missing element leaves the member step with nothing too.
    if (!target) rq.report(at.member, text::kEvaluatesToNothing);
  }
  if (!target) return nullptr;

  auto result = target->Ref();
  // A null accepts lets any kind through. Otherwise a refused kind is reported at the member
  // position, even for a reference without a member.
  if (rules.accepts && !rules.accepts(result->Kind())) {
    rq.report(at.member, rules.wrongKind);
    return nullptr;
  }
  return result;
}

}  // namespace qxr::kit
