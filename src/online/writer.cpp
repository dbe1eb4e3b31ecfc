/*
 * Writes variables to the device with one exchange of their shared writing command, and reports
 * what the device confirmed. write finds each variable's route through the session query. Before
 * sending, it reads from the device the operands of each validity rule and the request's neighbour
 * fields that the host lacks. It then puts the new values into the host, exchanges once, and on
 * any failure restores the host's earlier values. Finally it reads each variable back and compares
 * with sameValue. readInto serves both the reads made first and the read-back. warning sorts
 * response codes by their type in the description. line renders one result.
 */
#include "online/writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include "memory_host/builtins.h"
#include "memory_host/command_data.h"

namespace qxr::online {
namespace {

using Outcome = WriteResult::Outcome;
using host::memory::CommandBook;
using host::memory::MemResponseCode;
using host::memory::MemResponseCodeList;

// Response-code types the device uses for a warning: the write was taken.
constexpr std::int32_t kFirstWarningType = 1;
// Types 1 through 2 inclusive mean the write was taken. Any other nonzero response code counts as
// a refusal.
constexpr std::int32_t kLastWarningType = 2;
// Reading the variables a validity rule reads can reveal further ones; the
// description's rules are a few deep.
constexpr int kValidityRounds = 4;

// Pads to at least two hex digits: 5 gives "0x05".
std::string hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

std::string command(std::int32_t n) { return "command " + std::to_string(n); }

// A fixed-width text field comes back padded at its end. Trimming spaces and NULs lets "PUMP 3"
// match "PUMP 3  ".
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

}  // namespace

// A text equals only a text, after trimming. Empty or null values equal when both flags agree. If
// either value is a double, both are narrowed to float, and NaN equals NaN. Other numbers compare
// exactly. Values with no numeric form compare as text.
bool sameValue(const host::Value& written, const host::Value& readBack) {
  if (written.isString() || readBack.isString())
    return written.isString() && readBack.isString() && trimmed(written.toString()) == trimmed(readBack.toString());
  if (written.isEmpty() || readBack.isEmpty() || written.isNull() || readBack.isNull())
    return written.isEmpty() == readBack.isEmpty() && written.isNull() == readBack.isNull();
  const auto a = written.numeric();
  const auto b = readBack.numeric();
  if (!a || !b) return written.toString() == readBack.toString();
  // Written 0.1 as a double and read back as the float 0.1f both narrow to the same float, so they
  // count as equal.
  if (written.isDouble() || readBack.isDouble()) {
    const float x = static_cast<float>(*a);
    const float y = static_cast<float>(*b);
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  return *a == *b;
}

Writer::Writer(Session& session, std::string language) : session_(session), language_(std::move(language)) {}

bool Writer::writable(std::string_view variable) { return session_.query().writeRoute(variable).has_value(); }

// Returns just the variable when its command or transaction cannot be found. Otherwise returns
// every named, non-index field of the request, each once and in request order, with the variable
// appended if the request does not name it.
std::vector<std::string> Writer::group(std::string_view variable) {
  const auto route = session_.query().writeRoute(variable);
  if (!route) return {};
  auto& h = session_.host().host();
  // The route's index goes into the host before the request is laid out, as every exchange here
  // does.
  if (!route->indexVariable.empty()) h.setValue(route->indexVariable, host::Value(route->index));
  auto* c = session_.device().describe(route->command);
  auto* t = c ? CommandBook::transaction(*c, route->transaction) : nullptr;
  if (!t) return {std::string(variable)};
  // Any type will do: only the names of the fields are asked for.
  const auto names = host::memory::layout(t->request, 0, [](const std::string&) {
    return std::optional<host::memory::WireType>(host::memory::WireType{});
  });
  std::vector<std::string> out;
  for (const auto& f : names.fields)
    for (const auto& item : f.items)
      if (!item.index && !item.variable.empty() &&
          std::find(out.begin(), out.end(), item.variable) == out.end())
        out.push_back(item.variable);
  if (std::find(out.begin(), out.end(), variable) == out.end()) out.emplace_back(variable);
  return out;
}

// Falls back to "response code 5" when the description has no text for the code.
std::string Writer::responseText(std::int32_t cmd, std::int32_t code) {
  const auto text = session_.device().responseText(cmd, code);
  return text ? host::memory::localizedText(*text, language_) : "response code " + std::to_string(code);
}

// The first entry in the command's list with this value decides. An unknown command, a command
// without a list, or an unlisted code all count as a refusal.
bool Writer::warning(std::int32_t cmd, std::int32_t code) {
  auto* c = session_.device().describe(cmd);
  if (!c || !c->responseCodes) return false;
  for (const auto& p : static_cast<MemResponseCodeList*>(c->responseCodes.get())->codes) {
    auto* r = static_cast<MemResponseCode*>(p.get());
    if (r->value == code) return r->type >= kFirstWarningType && r->type <= kLastWarningType;
  }
  return false;
}

// One exchange of the route; its callback notes whether the reply carries the variable. Success
// needs a built request, an answer, communication status 0, a response code that is 0 or a
// warning, and the variable carried. The checks run in that order, and the first one failing sets
// `failure`, which is left alone on success.
bool Writer::readInto(const Route& route, const std::string& variable, std::string& failure) {
  auto& h = session_.host().host();
  if (!route.indexVariable.empty()) h.setValue(route.indexVariable, host::Value(route.index));
  bool carried = false;
  const auto o = session_.device().exchange(route.command, route.transaction,
                                            [&](const std::string& v) { carried = carried || v == variable; });
  if (!o.sent) failure = command(route.command) + ": the request cannot be built from the description";
  else if (!o.answered) failure = command(route.command) + ": no answer from the device";
  else if (o.commStatus != 0) failure = command(route.command) + ": communication error " + hex2(o.commStatus);
  else if (o.responseCode != 0 && !warning(route.command, o.responseCode))
    failure = command(route.command) + ": refused: " + responseText(route.command, o.responseCode) +
              " (response code " + std::to_string(o.responseCode) + ")";
  else if (!carried) failure = command(route.command) + ": the reply does not carry " + variable;
  else return true;
  return false;
}

WriteResult Writer::write(const std::string& variable, const host::Value& value) {
  // One value gives exactly one result, so front() is always there.
  return write(std::vector<std::pair<std::string, host::Value>>{{variable, value}}).front();
}

std::vector<WriteResult> Writer::write(const std::vector<std::pair<std::string, host::Value>>& values) {
  auto& query = session_.query();
  auto& h = session_.host().host();
  std::vector<WriteResult> out(values.size());
  std::optional<Route> route;
  std::vector<std::size_t> sending;
  // Read-only entries get their result at once and are left out of `sending`. A second, different
  // route throws before anything is sent, naming the first variable that will be sent.
  for (std::size_t i = 0; i < values.size(); ++i) {
    out[i].variable = values[i].first;
    out[i].value = values[i].second;
    const auto r = query.writeRoute(values[i].first);
    if (!r) {
      out[i].outcome = Outcome::ReadOnly;
      out[i].reason = "no command of the description writes it";
      continue;
    }
    if (route && !(*route == *r))
      throw std::invalid_argument("'" + values[i].first + "' is written by another command than '" +
                                  values[sending.front()].first + "'");
    route = r;
    out[i].command = r->command;
    sending.push_back(i);
  }
  // Gives every sent entry the same outcome and reason and returns a copy of the results.
  // Read-only results stay as they are.
  auto all = [&](Outcome o, const std::string& reason) {
    for (auto i : sending) {
      out[i].outcome = o;
      out[i].reason = reason;
    }
    return out;
  };
  // Empty input, or only read-only variables: nothing to send.
  if (sending.empty()) return out;
  if (!session_.connected()) return all(Outcome::NotSent, "the device is not identified");
  // A variable not valid in the device's configuration is not there to be
  // written: its parameter number may stand for another parameter. The
  // variables its rule reads are read first where the host holds none.
  for (auto i : sending) {
    const std::string& name = values[i].first;
    Validity v = query.validity(name);
    // Reading an operand can change which operands the rule reads, so validity is evaluated again
    // after any read. The loop stops after a round that read nothing, or after kValidityRounds
    // rounds. Operands with no reading command stay empty. One failed read stops the whole write.
    for (int round = 0; round < kValidityRounds; ++round) {
      bool read = false;
      for (const auto& op : v.operands) {
        if (!h.value(op).isEmpty()) continue;
        const auto r = query.readRoute(op);
        std::string failure;
        if (!r) continue;
        if (!readInto(*r, op, failure)) return all(Outcome::NotSent, "reading " + op + " first: " + failure);
        read = true;
      }
      if (!read) break;
      v = query.validity(name);
    }
    // One invalid variable stops the whole batch. Its reason lists each operand with its formatted
    // value, such as "(x = 3)".
    if (!v.valid) {
      std::string because;
      for (const auto& op : v.operands)
        because += (because.empty() ? "" : ", ") + op + " = " + query.formatted(op, h.value(op), language_);
      out[i].outcome = Outcome::NotSent;
      out[i].reason = "not valid in the device's configuration" + (because.empty() ? "" : " (" + because + ")");
      return all(Outcome::NotSent, out[i].reason);
    }
  }
  // The variables being written need no present device value.
  const auto isTarget = [&](const std::string& n) {
    return std::any_of(sending.begin(), sending.end(), [&](std::size_t i) { return values[i].first == n; });
  };

  // The request's other fields: the device's values, read first where the
  // host holds none (the variable's own reply carries its neighbours).
  const auto fields = group(values[sending.front()].first);
  auto missing = [&] {
    std::vector<std::string> m;
    for (const auto& f : fields)
      if (!isTarget(f) && h.value(f).isEmpty()) m.push_back(f);
    return m;
  };
  // The first variable's own read comes first, since its reply may fill several neighbours.
  // missing() is then computed again, and only what is still absent is read one by one.
  if (!missing().empty()) {
    std::string failure;
    const std::string& first = values[sending.front()].first;
    if (auto own = query.readRoute(first); own && !readInto(*own, first, failure))
      return all(Outcome::NotSent, "the device's present values of its request could not be read: " + failure);
    for (const auto& m : missing()) {
      const auto r = query.readRoute(m);
      if (!r) return all(Outcome::NotSent, "the request needs " + m + ", which the host does not hold and no command reads");
      if (!readInto(*r, m, failure)) return all(Outcome::NotSent, "reading " + m + " first: " + failure);
    }
  }

  // Keeps the host's present values so that every failure path below can put them back. The new
  // values must be in the host before the exchange, which builds its request from host values.
  std::map<std::string, host::Value> before;
  for (auto i : sending) {
    before.emplace(values[i].first, h.value(values[i].first));
    h.setValue(values[i].first, values[i].second);
  }
  const auto keepBefore = [&] {
    for (const auto& [n, v] : before) h.setValue(n, v);
  };
  // The reads above may have set the index variable to another element, so it is set again.
  if (!route->indexVariable.empty()) h.setValue(route->indexVariable, host::Value(route->index));
  const std::int32_t cmd = route->command;
  const auto o = session_.device().exchange(cmd, route->transaction, nullptr);
  if (!o.sent) {
    keepBefore();
    return all(Outcome::NotSent, command(cmd) + ": the request cannot be built from the description");
  }
  // No answer or a communication error gives Unanswered, not NotSent: the request may have reached
  // the device.
  if (!o.answered) {
    keepBefore();
    return all(Outcome::Unanswered, command(cmd) + ": no answer from the device");
  }
  if (o.commStatus != 0) {
    keepBefore();
    return all(Outcome::Unanswered, command(cmd) + ": communication error " + hex2(o.commStatus));
  }
  // With a warning, the write still counts as taken; its code and text are stored on each result
  // below.
  const bool warned = o.responseCode != 0 && warning(cmd, o.responseCode);
  if (o.responseCode != 0 && !warned) {
    keepBefore();
    for (auto i : sending) out[i].responseCode = o.responseCode;
    return all(Outcome::Refused, responseText(cmd, o.responseCode));
  }

  // Read back, one exchange per distinct reading request.
  std::set<std::pair<std::int32_t, std::int32_t>> readRoutes;
  // Once one read-back fails, the rest are marked Unanswered with the same text and are not read.
  std::string failure;
  for (auto i : sending) {
    WriteResult& r = out[i];
    if (warned) {
      r.responseCode = o.responseCode;
      r.reason = responseText(cmd, o.responseCode);
    }
    if (!failure.empty()) {
      r.outcome = Outcome::Unanswered;
      r.reason = failure;
      continue;
    }
    const auto back = query.readRoute(r.variable);
    // A variable no command reads: the write reply's echo is the device's word.
    if (back && (back->indexVariable.empty() ? readRoutes.insert({back->command, back->transaction}).second : true) &&
        !readInto(*back, r.variable, failure)) {
      failure = command(cmd) + " was answered, but reading back failed: " + failure;
      r.outcome = Outcome::Unanswered;
      r.reason = failure;
      continue;
    }
    r.readBack = h.value(r.variable);
    // The comparison is against the host value after the exchanges, so Differs means the device
    // holds another value.
    r.outcome = sameValue(r.value, r.readBack) ? Outcome::Written : Outcome::Differs;
  }
  return out;
}

// The access-code variable always shows the redaction text. Other values are formatted in the
// writer's language, with a unit when one is non-empty.
std::string Writer::line(const WriteResult& r) {
  auto& query = session_.query();
  auto shown = [&](const host::Value& v) {
    if (r.variable == host::memory::Redactor::kCodeVariable) return std::string(host::memory::Redactor::kRedacted);
    std::string s = query.formatted(r.variable, v, language_);
    if (auto unit = query.unit(r.variable, language_); unit && !unit->empty()) s += " " + *unit;
    return s;
  };
  // On Written and Differs, a nonzero response code means a warning, and reason holds its text.
  const std::string warned = r.responseCode != 0 && (r.outcome == Outcome::Written || r.outcome == Outcome::Differs)
                                 ? " (the device warns: " + r.reason + ")"
                                 : "";
  switch (r.outcome) {
    case Outcome::Written: return r.variable + ": written " + shown(r.readBack) + warned;
    case Outcome::Refused:
      return r.variable + ": refused by " + command(r.command) + ": " + r.reason + " (response code " +
             std::to_string(r.responseCode) + ")";
    case Outcome::Differs:
      return r.variable + ": written " + shown(r.value) + ", but the device reads back " + shown(r.readBack) + warned;
    case Outcome::Unanswered: return r.variable + ": not confirmed: " + r.reason;
    case Outcome::NotSent: return r.variable + ": not sent: " + r.reason;
    case Outcome::ReadOnly: return r.variable + ": read-only: " + r.reason;
  }
  // Reached only for a value outside the enum's named outcomes.
  return r.variable;
}

}  // namespace qxr::online
