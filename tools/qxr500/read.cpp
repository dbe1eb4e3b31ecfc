// qxr500 read: variables read from the device through the read commands whose
// replies carry them, as the server describes those commands; for the
// variable-array commands the parameter number comes from the arrays.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "containers/relations.h"
#include "variables/catalogue.h"
#include "host/memory/builtins.h"
#include "qxr500/commands.h"
#include "qxr500/input.h"
#include "qxr500/links.h"
#include "host/memory/session.h"

namespace qxr::tool {
namespace {

using host::memory::MemArrayElement;
using host::memory::MemArrayItem;
using host::memory::MemCommandItem;
using host::memory::MemDataItem;
using host::memory::MemDataItemList;
using host::memory::MemElementList;
using host::memory::MemItemRef;
using host::memory::MemTransaction;
using host::memory::MemVariableItem;
using host::memory::MemVariableType;
using host::memory::Session;

constexpr std::int32_t kReadOperation = 0;
constexpr std::size_t kStatusItems = 2;

// A way to read one variable: a command, its transaction and the values its
// index variables must hold.
struct Route {
  std::int32_t command = 0;
  std::int32_t transaction = 0;
  std::vector<std::pair<std::string, std::int32_t>> indexes;
};

std::string refName(const host::Ptr<host::ItemRef>& r) { return r ? static_cast<MemItemRef*>(r.get())->name : ""; }

const std::vector<host::Ptr<host::DataItem>>& itemsOf(const host::Ptr<host::DataItemList>& list) {
  static const std::vector<host::Ptr<host::DataItem>> kNone;
  return list ? static_cast<MemDataItemList*>(list.get())->items : kNone;
}

bool replyCarries(MemTransaction& t, const std::string& variable) {
  const auto& items = itemsOf(t.reply);
  for (std::size_t i = kStatusItems; i < items.size(); ++i)
    if (refName(static_cast<MemDataItem*>(items[i].get())->reference) == variable) return true;
  return false;
}

class Reader {
 public:
  Reader(Session& s, host::memory::DeviceLink& link) : s_(s), link_(link) {}

  // The first read command, in registration order, whose reply carries the
  // variable; for a transaction with an index, the index of the array
  // element that is the variable.
  std::optional<Route> route(const std::string& variable) {
    for (const auto& command : readCommands())
      for (const auto& t : command.transactions) {
        if (t.carried.count(variable)) return Route{command.number, t.number, {}};
        for (const auto& index : t.indexes)
          for (auto n : elementIndexes(index, variable)) {
            // Confirm with the index in place: the description decides.
            const host::memory::Value before = s_.host().value(index);
            s_.host().setValue(index, host::memory::Value(n));
            MemCommandItem* c = link_.describe(command.number);
            MemTransaction* again = c ? host::memory::CommandBook::transaction(*c, t.number) : nullptr;
            const bool carries = again && replyCarries(*again, variable);
            s_.host().setValue(index, before);
            if (carries) return Route{command.number, t.number, {{index, n}}};
          }
      }
    return std::nullopt;
  }

 private:
  std::vector<std::pair<std::int32_t, std::string>> commandNumbers() {
    if (numbers_.empty()) {
      auto* list = static_cast<host::memory::MemItemRefList*>(s_.host().commandList().get());
      for (const auto& r : list->refs) {
        const std::string name = static_cast<MemItemRef*>(r.get())->name;
        auto c = s_.host().findAs<MemCommandItem>(name, host::kCommand);
        host::Ptr<host::CommandItem> p(c);
        c->transactions->transactions.clear();
        s_.server().ComputeCmdAttrs(s_.host().kernel(), s_.host().componentModel(), name, p);
        if (c->number) numbers_.emplace_back(*c->number, name);
      }
    }
    return numbers_;
  }

  // What a transaction of a read command says: the variables its reply
  // carries and the index variables of its request.
  struct TransactionView {
    std::int32_t number = 0;
    std::set<std::string, std::less<>> carried;
    std::vector<std::string> indexes;
  };
  struct CommandView {
    std::int32_t number = 0;
    std::vector<TransactionView> transactions;
  };

  // The read commands in registration order, each described once with the
  // host's current values; only a look-up with an index in place describes a
  // command again.
  const std::vector<CommandView>& readCommands() {
    if (views_) return *views_;
    views_.emplace();
    for (const auto& command : commandNumbers()) {
      MemCommandItem* c = link_.describe(command.first);
      if (!c || c->operation.value_or(-1) != kReadOperation) continue;
      CommandView view{command.first, {}};
      for (auto* t : host::memory::CommandBook::transactions(*c)) {
        TransactionView tv{t->number, {}, indexItems(*t)};
        const auto& items = itemsOf(t->reply);
        for (std::size_t i = kStatusItems; i < items.size(); ++i)
          tv.carried.insert(refName(static_cast<MemDataItem*>(items[i].get())->reference));
        view.transactions.push_back(std::move(tv));
      }
      views_->push_back(std::move(view));
    }
    return *views_;
  }

  static std::vector<std::string> indexItems(MemTransaction& t) {
    std::vector<std::string> out;
    for (const auto& p : itemsOf(t.request)) {
      auto* d = static_cast<MemDataItem*>(p.get());
      if (d->index && d->reference) out.push_back(refName(d->reference));
    }
    return out;
  }

  // Indexes of the elements of the array the index variable indexes that
  // name the variable.
  std::vector<std::int32_t> elementIndexes(const std::string& index, const std::string& variable) {
    std::vector<std::int32_t> out;
    auto v = s_.host().findAs<MemVariableItem>(index, host::kVariable);
    if (!v) return out;
    host::Ptr<host::VariableItem> p(v);
    s_.server().ComputeVarAttrs(s_.host().kernel(), s_.host().componentModel(), index, p);
    auto* type = dynamic_cast<MemVariableType*>(v->type.get());
    auto* array = type ? dynamic_cast<MemArrayItem*>(type->indexedArray.get()) : nullptr;
    if (!array || !array->elements) return out;
    for (const auto& e : static_cast<MemElementList*>(array->elements.get())->elements) {
      auto* el = static_cast<MemArrayElement*>(e.get());
      if (refName(el->reference) == variable) out.push_back(el->index);
    }
    return out;
  }

  Session& s_;
  host::memory::DeviceLink& link_;
  std::vector<std::pair<std::int32_t, std::string>> numbers_;
  std::optional<std::vector<CommandView>> views_;
};

// The conversion of a display format that is one printf conversion of a
// number with plain text around it ('f' for a floating, 'd' for a whole
// number); nothing for anything else, which is then not used.
std::optional<char> conversionOf(const std::string& f) {
  std::optional<char> conv;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (i + 1 < f.size() && f[i + 1] == '%') {
      ++i;
      continue;
    }
    if (conv) return std::nullopt;
    std::size_t j = i + 1;
    while (j < f.size() && std::string_view("-+ #0").find(f[j]) != std::string_view::npos) ++j;
    for (int k = 0; k < 2 && j < f.size() && std::isdigit(static_cast<unsigned char>(f[j])); ++k) ++j;
    if (j < f.size() && f[j] == '.') {
      ++j;
      for (int k = 0; k < 2 && j < f.size() && std::isdigit(static_cast<unsigned char>(f[j])); ++k) ++j;
    }
    if (j >= f.size()) return std::nullopt;
    const char c = f[j];
    if (std::string_view("eEfFgG").find(c) != std::string_view::npos) conv = 'f';
    else if (std::string_view("diuxXo").find(c) != std::string_view::npos) conv = 'd';
    else return std::nullopt;
    i = j;
  }
  return conv;
}

// The variable's value as its display format shows it; an enumeration by
// its entry's text.
std::string shown(MemVariableType* type, const host::memory::Value& v) {
  if (const auto n = v.numeric(); n && !v.isString())
    if (auto name = host::memory::nonFiniteName(*n)) return *name;
  if (type) {
    for (const auto& [value, entry] : type->entries)
      if (host::eq(v, value)) return host::memory::englishText(static_cast<host::memory::MemEnumValue*>(entry.get())->description);
    if (type->displayFormat && v.numeric() && !v.isString()) {
      // The description writes formats without the '%'.
      const std::string f = type->displayFormat->starts_with("%") ? *type->displayFormat : "%" + *type->displayFormat;
      char buf[128];
      const auto conv = conversionOf(f);
      if (conv == 'f') {
        std::snprintf(buf, sizeof buf, f.c_str(), *v.numeric());
        return buf;
      }
      if (conv == 'd') {
        std::snprintf(buf, sizeof buf, f.c_str(), static_cast<int>(v.asInteger().value_or(0)));
        return buf;
      }
    }
  }
  if (v.isDouble()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", std::get<double>(v.storage()));
    return buf;
  }
  return v.toString();
}

// The variable's unit: its constant unit, or the text of the unit code its
// unit relation's unit variable holds.
std::optional<std::string> unitOf(Session& s, const std::string& variable, MemVariableItem& v) {
  if (v.constantUnit && !v.constantUnit->empty()) return host::memory::englishText(*v.constantUnit);
  for (std::size_t i = 0; i < containers::relations::kCount; ++i) {
    if (containers::relations::kind(i) != host::kUnitRelation) continue;
    const std::string name(containers::relations::name(i));
    auto r = s.host().findAs<host::memory::MemUnitRelation>(name, host::kUnitRelation);
    if (!r) continue;
    host::Ptr<host::UnitRelation> p(r);
    s.server().ComputeUnitSpecifier(s.host().kernel(), s.host().componentModel(), name, p);
    bool depends = false;
    if (auto* deps = dynamic_cast<host::memory::MemReferenceList*>(r->dependents.get()))
      for (const auto& d : deps->refs) depends = depends || refName(d) == variable;
    if (!depends || !r->unitVariable) continue;
    const std::string unitName = refName(r->unitVariable);
    auto u = s.host().findAs<MemVariableItem>(unitName, host::kVariable);
    if (!u) continue;
    host::Ptr<host::VariableItem> up(u);
    s.server().ComputeVarAttrs(s.host().kernel(), s.host().componentModel(), unitName, up);
    const host::memory::Value code = s.host().value(unitName);
    if (code.isEmpty()) continue;
    if (auto* type = dynamic_cast<MemVariableType*>(u->type.get()))
      for (const auto& [value, entry] : type->entries)
        if (host::eq(code, value)) return host::memory::englishText(static_cast<host::memory::MemEnumValue*>(entry.get())->description);
  }
  return std::nullopt;
}

class DeviceFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One exchange; a silent or refusing device ends the read.
void send(host::memory::DeviceLink& link, std::int32_t command, std::optional<std::int32_t> transaction,
          const host::memory::DeviceLink::StoreHook& stored) {
  const std::string what = "command " + std::to_string(command);
  const auto o = link.exchange(command, transaction, stored);
  if (!o.sent) throw DeviceFailure(what + ": the request cannot be built from the description");
  if (!o.answered) throw DeviceFailure(what + ": no answer from the device on " + link.link().name());
  if (o.commStatus != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", o.commStatus);
    throw DeviceFailure(what + ": communication error " + buf);
  }
}

}  // namespace

int readVariables(const ReadOptions& options, std::ostream& out) {
  accessCodeSetting(std::getenv("QXR500_ACCESS_CODE"));
  for (const auto& n : options.names)
    if (!variables::isVariable(n)) throw UsageError("'" + n + "' is not a variable");
  device::AnalyserConfig config = options.deviceFile.empty() ? device::AnalyserConfig{} : readDeviceFile(options.deviceFile);
  config.accessCode = accessCodeSetting(std::getenv("QXR500_ACCESS_CODE"));

  // What the link and the exchange layer notice (a rejected reply frame, a
  // short reply, an ignored message) is shown after the read it belongs to,
  // or, when that read fails, as the reason on the failure's one line.
  // The link's keep-alive thread may note too.
  std::vector<std::string> notes;
  std::mutex notesMutex;
  auto keep = [&notes, &notesMutex](const std::string& note) {
    std::lock_guard lock(notesMutex);
    if (notes.empty() || notes.back() != note) notes.push_back(note);
  };
  Session s;
  device::Analyser analyser(std::move(config));
  const auto link = openLink(options.link, analyser,
                             {.note = keep,
                              .capture = openCapture(options.captureFile),
                              .security = {options.pskFile, options.allowInsecure}});
  s.init();
  s.computeArraysAndCollections();
  host::memory::DeviceLink device(s.host(), s.server(), *link);
  device.setNotes(keep);
  auto flushNotes = [&notes, &notesMutex] {
    std::lock_guard lock(notesMutex);
    for (const auto& n : notes) std::cerr << "qxr500: " << n << "\n";
    notes.clear();
  };
  Reader reader(s, device);

  std::vector<Route> routes;
  for (const auto& n : options.names) {
    auto r = reader.route(n);
    if (!r) throw UsageError("no command of the description reads '" + n + "'");
    routes.push_back(*r);
  }

  host::memory::Redactor redactor(analyser.accessCode());
  Json doc = Json::object();
  std::vector<std::string> lines;
  try {
    // The identity first: it names the device's long address.
    send(device, 0, std::nullopt, nullptr);
    flushNotes();
    for (std::size_t i = 0; i < options.names.size(); ++i) {
      const std::string& name = options.names[i];
      const Route& r = routes[i];
      for (const auto& [index, n] : r.indexes) s.host().setValue(index, host::memory::Value(n));
      bool stored = false;
      s.host().setValue(name, host::memory::Value());
      send(device, r.command, r.transaction, [&](const std::string& v) { stored = stored || v == name; });
      if (!stored) {
        const std::string what = "command " + std::to_string(r.command);
        const auto code = s.host().value("response_code").asInteger().value_or(0);
        // Answered without an error, yet the value is not in the reply: in
        // the device's present configuration that address holds another
        // parameter (or none), as a relay setting of another relay function.
        if (code == 0) throw DeviceFailure(what + ": the reply does not carry " + name);
        const auto text = device.responseText(r.command, static_cast<std::int32_t>(code));
        throw DeviceFailure(what + ": refused with response code " + std::to_string(code) +
                            (text ? " (" + host::memory::englishText(*text) + ")" : ""));
      }
      flushNotes();
    }
  } catch (const DeviceFailure& e) {
    std::string reasons;
    std::lock_guard lock(notesMutex);
    for (const auto& n : notes) reasons += (reasons.empty() ? "" : "; ") + n;
    std::cerr << "qxr500: " << e.what() << (reasons.empty() ? "" : " (" + reasons + ")") << "\n";
    return 1;
  }

  for (const auto& name : options.names) {
    auto v = s.host().findAs<MemVariableItem>(name, host::kVariable);
    host::Ptr<host::VariableItem> p(v);
    s.server().ComputeVarAttrs(s.host().kernel(), s.host().componentModel(), name, p);
    const host::memory::Value value = s.host().value(name);
    auto* type = dynamic_cast<MemVariableType*>(v->type.get());
    const auto unit = unitOf(s, name, *v);
    const std::string label = v->label ? host::memory::englishText(*v->label) : name;
    if (options.json) {
      doc[name] = Json{{"value", redactor.value(name, value)}, {"unit", unit ? Json(*unit) : Json(nullptr)}, {"label", label}};
    } else {
      std::string line = name + " " + redactor.text(name, value, shown(type, value));
      if (unit) line += " " + *unit;
      lines.push_back(line);
    }
  }
  if (options.json) out << doc.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  for (const auto& l : lines) out << l << '\n';
  return 0;
}

}  // namespace qxr::tool
