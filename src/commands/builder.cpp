// The one command builder: walks a CommandDef and makes the host objects.

#include "commands/model.h"
#include "containers/lookup.h"
#include "text/diagnostics.h"

namespace qxr::commands {
namespace {

// dynamic_variables[i].MEMBER: the member's reference when it is a variable,
// otherwise nothing, with a diagnostic at the item's position (a missing
// element reports "evaluates to Nothing" for the element and again for the
// member it then cannot have).
host::Ptr<host::ItemRef> dynamicReference(const kit::Request& rq, const DataItemDef& item) {
  const auto view = containers::arrayView(rq, kDynamicVariables);
  const auto element = containers::element(rq, view, item.element);
  host::Ptr<host::Item> member;
  if (element)
    member = containers::member(rq, element, item.member);
  else
    rq.report(item.pos, text::kEvaluatesToNothing);
  if (!member) {
    rq.report(item.pos, text::kEvaluatesToNothing);
    return nullptr;
  }
  auto ref = member->Ref();
  if (ref->Kind() != host::kVariable) {
    rq.report(item.pos, text::kMustBeVariable);
    return nullptr;
  }
  return ref;
}

// array[indexVariable]: the element the index variable's current value
// selects, read anew for every item; nothing, with a diagnostic, when the
// array has no such element. The kind of the element is taken as it comes.
host::Ptr<host::ItemRef> elementReference(const kit::Request& rq, const DataItemDef& item) {
  const auto view = containers::arrayView(rq, item.array);
  const auto element = containers::element(rq, view, rq.read(item.indexVariable));
  if (!element) {
    rq.report(item.pos, text::kEvaluatesToNothing);
    return nullptr;
  }
  return element->Ref();
}

host::Ptr<host::ItemRef> reference(const kit::Request& rq, const DataItemDef& item) {
  switch (item.source) {
    case Source::Dynamic:
      return dynamicReference(rq, item);
    case Source::Element:
      return elementReference(rq, item);
    default:
      return rq.ref(item.variable, host::kVariable);
  }
}

host::Ptr<host::DataItem> newDataItem(const kit::Request& rq, const DataItemDef& item) {
  if (item.source == Source::Constant) {
    auto d = rq.factory().NewDataItem();
    d->SetKind(0);
    d->SetConstant(host::Value::integer16(item.constant));
    return d;
  }
  const auto ref = reference(rq, item);
  auto d = rq.factory().NewDataItem();
  d->SetKind(1);
  d->SetReference(ref);
  d->SetMask(item.mask);
  if (item.info) d->SetInfo(true);
  if (item.index) d->SetIndex(true);
  return d;
}

// DataItemList.Add inserts in front: adding from the last frame position to
// the first leaves the list in frame order.
void fill(const kit::Request& rq, const host::Ptr<host::DataItemList>& list, std::span<const DataItemDef> items) {
  for (auto it = items.rbegin(); it != items.rend(); ++it) list->Add(newDataItem(rq, *it));
}

host::Ptr<host::Transaction> newTransaction(const kit::Request& rq, const TransactionDef& def) {
  auto t = rq.factory().NewTransaction();
  t->SetNumber(def.number);
  t->SetRequest(rq.factory().NewDataItemList());
  fill(rq, t->Request(), def.request);
  t->SetReply(rq.factory().NewDataItemList());
  fill(rq, t->Reply(), def.reply);
  return t;
}

}  // namespace

void buildCommand(const kit::Request& rq, const CommandDef& def, const host::Ptr<host::CommandItem>& obj) {
  obj->SetNumber(def.number);
  obj->SetOperation(static_cast<std::int32_t>(def.operation));
  // Appended to whatever list the object holds; the list is never replaced.
  for (const auto& transaction : def.transactions) {
    const auto t = newTransaction(rq, transaction);
    obj->Transactions()->Add(t);
  }
  obj->SetResponseCodes(rq.factory().NewResponseCodeList());
  const auto codes = obj->ResponseCodes();
  for (const auto& c : def.responseCodes) {
    auto code = rq.factory().NewResponseCode();
    code->SetValue(c.value);
    code->SetType(c.type);
    code->SetDescription(c.description);
    code->SetHelp("");
    codes->Add(code);
  }
}

}  // namespace qxr::commands
