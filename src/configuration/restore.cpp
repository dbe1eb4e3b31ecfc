#include "configuration/restore.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "configuration/backup.h"
#include "configuration/order.h"
#include "online/query.h"
#include "memory_host/builtins.h"

namespace qxr::configuration {
namespace {

using Outcome = online::WriteResult::Outcome;

// The device's answer to a write while it is locked.
constexpr std::int32_t kAccessRestricted = 16;
constexpr std::int32_t kLocked = 0;
const std::string kCodeVariable(host::memory::Redactor::kCodeVariable);

// Whether the device is locked now (its enable code differs from the code);
// nothing when it cannot be read.
std::optional<bool> lockState(online::Session& device, std::int32_t accessCode) {
  const auto route = device.query().readRoute(kCodeVariable);
  if (!route) return std::nullopt;
  auto& held = device.host().host();
  if (!route->indexVariable.empty()) held.setValue(route->indexVariable, host::Value(route->index));
  bool carried = false;
  const auto o = device.device().exchange(route->command, route->transaction,
                                          [&](const std::string& v) { carried = carried || v == kCodeVariable; });
  if (!o.answered || o.commStatus != 0 || o.responseCode != 0 || !carried) return std::nullopt;
  return !online::sameValue(host::Value(accessCode), held.value(kCodeVariable));
}

// A value the description lets be written only while one of its deciders
// holds another value (a table's values only in the table's edit mode): that
// decider and the entry of its enumeration that opens the value for writing
// (and keeps it valid); nothing when there is none.
std::optional<std::pair<std::string, host::Value>> opening(host::memory::Session& fileHost,
                                                           const std::vector<std::string>& decidedBy,
                                                           const std::string& name) {
  constexpr std::int32_t kEnumerated = 4;
  auto& h = fileHost.host();
  online::Query query(fileHost);
  for (const auto& d : decidedBy) {
    auto v = h.findAs<host::memory::MemVariableItem>(d, host::kVariable);
    if (!v) continue;
    host::Ptr<host::VariableItem> p(v);
    try {
      fileHost.server().ComputeVarAttrs(h.kernel(), h.componentModel(), d, p);
    } catch (const std::exception&) {
      continue;
    }
    auto* type = dynamic_cast<host::memory::MemVariableType*>(v->type.get());
    if (!type || type->kind != kEnumerated) continue;
    std::vector<std::int32_t> codes;
    for (const auto& [code, e] : type->entries) codes.push_back(code);
    const host::Value kept = h.value(d);
    for (const auto code : codes) {
      const host::Value other(code);
      if (online::sameValue(other, kept)) continue;
      h.setValue(d, other);
      const bool opens = online::handlesWrite(fileHost, name) && query.validity(name).valid;
      h.setValue(d, kept);
      if (opens) return std::make_pair(d, other);
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> Plan::variables() const {
  std::vector<std::string> out;
  for (const auto& s : steps)
    for (const auto& [n, v] : s.values) out.push_back(n);
  return out;
}

bool Report::complete() const {
  return std::all_of(results.begin(), results.end(), [](const auto& r) { return r.outcome == Outcome::Written; });
}

namespace {

using Base = std::function<host::Value(const std::string&)>;

// Plans the values that differ from the device's (`base`) onto the end of
// the plan, with `fileHost` holding the configuration they belong to.
void planSection(online::Session& device, host::memory::Session& fileHost, const Values& values, const Base& base,
                 const std::optional<std::pair<std::string, std::int32_t>>& within, Plan& plan) {
  auto& query = device.query();
  const std::size_t first = plan.steps.size();
  std::vector<std::string> differing, named;
  std::map<std::string, host::Value> wanted;
  for (const auto& [name, value] : values) named.push_back(name);
  std::map<std::string, std::vector<std::string>> decided;
  // Opened for writing by a decider's other value: (decider, value) -> variables.
  std::vector<std::pair<std::pair<std::string, host::Value>, std::vector<std::string>>> opened;
  for (const auto& [name, value] : values) {
    if (excluded(name) || online::sameValue(value, base(name))) continue;
    wanted.emplace(name, value);
    if (!query.writeRoute(name)) {
      plan.kept.push_back(name);
      continue;
    }
    // Writable in the configuration the file describes: its deciders are
    // written first, so it is by the time its turn comes.
    if (online::handlesWrite(fileHost, name)) {
      differing.push_back(name);
      continue;
    }
    if (decided.empty()) decided = deciders(fileHost, named);
    const auto open = opening(fileHost, decided[name], name);
    if (!open) {
      plan.kept.push_back(name);
      continue;
    }
    auto it = std::find_if(opened.begin(), opened.end(), [&](const auto& o) {
      return o.first.first == open->first && online::sameValue(o.first.second, open->second);
    });
    if (it == opened.end()) opened.push_back({*open, {name}});
    else it->second.push_back(name);
  }
  auto step = [&](const std::string& name, const host::Value& value) {
    return Step{{{name, value}}, {base(name)}, within, {}};
  };
  // Variables one standard command carries together go in one exchange, at
  // the place of the first of them.
  auto place = [&](const std::string& name, const host::Value& value) {
    const auto route = *query.writeRoute(name);
    auto together = std::find_if(plan.steps.begin() + static_cast<std::ptrdiff_t>(first), plan.steps.end(),
                                 [&](const Step& s) {
                                   return route.indexVariable.empty() && query.writeRoute(s.values.front().first) == route;
                                 });
    if (together == plan.steps.end()) {
      plan.steps.push_back(step(name, value));
    } else {
      together->values.emplace_back(name, value);
      together->was.push_back(base(name));
    }
  };
  auto order = writeOrder(fileHost, differing);
  // A selector goes before its group: the group's values are its choice's.
  for (const auto& sel : selectors()) {
    auto at = std::find(order.begin(), order.end(), sel.variable);
    if (at == order.end()) continue;
    auto member = std::find_if(order.begin(), at, [&](const std::string& n) { return sel.holds(n); });
    if (member != at) std::rotate(member, at, at + 1);
  }
  for (const auto& name : order) place(name, wanted[name]);
  // Then each opened group: the decider set to the value that opens it, the
  // group, and the decider back to the file's value.
  for (const auto& [open, names] : opened) {
    const auto& [decider, value] = open;
    const std::string& deciderName = decider;
    auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == deciderName; });
    const host::Value final = it != values.end() ? it->second : base(decider);
    plan.steps.push_back(step(decider, value));
    fileHost.host().setValue(decider, value);
    for (const auto& name : writeOrder(fileHost, names)) plan.steps.push_back(step(name, wanted[name]));
    fileHost.host().setValue(decider, final);
    plan.steps.push_back(step(decider, final));
  }
}

const host::Value* findIn(const Values& values, const std::string& name) {
  for (const auto& [n, v] : values)
    if (n == name) return &v;
  return nullptr;
}

// The group as a choice holds it, a variable it has no value of empty.
Values wholeGroup(const Selector& s, const Values& values) {
  Values out;
  for (const auto& n : s.group) {
    const host::Value* v = findIn(values, n);
    out.emplace_back(n, v ? *v : host::Value());
  }
  return out;
}

}  // namespace

Plan makePlan(online::Session& device, host::memory::Session& fileHost, const Configuration& c) {
  const Configuration held = take(device, c);
  return makePlan(device, fileHost, c, held);
}

Plan makePlan(online::Session& device, host::memory::Session& fileHost, const Configuration& c,
              const Configuration& held) {
  auto& shown = device.host().host();
  const auto deviceValue = [&](const std::string& n) {
    const host::Value* v = held.find(n);
    return v ? *v : shown.value(n);
  };
  // The selectors the file has a choice of, and the device's values of every choice.
  struct Selected {
    const Selector* selector;
    std::int32_t choice;
    std::map<std::int32_t, Values> device;
    std::optional<std::int32_t> current;  // the device's choice as the plan goes
  };
  std::vector<Selected> chosen;
  for (const auto& s : selectors()) {
    const auto choice = c.selected(s);
    if (!choice) continue;
    Selected x{&s, *choice, {}, held.selected(s)};
    for (auto& ch : held.everyChoice(s)) x.device.emplace(ch.value, std::move(ch.values));
    chosen.push_back(std::move(x));
  }
  auto inGroup = [&](const std::string& n) {
    return std::any_of(chosen.begin(), chosen.end(),
                       [&](const Selected& x) { return x.selector->variable == n || x.selector->holds(n); });
  };
  // What a group's variable decides goes with the group, after it.
  std::vector<std::string> names;
  for (const auto& [n, v] : c.values) names.push_back(n);
  const auto decided = deciders(fileHost, names);
  Values first, last;
  for (const auto& [n, v] : c.values) {
    bool follows = inGroup(n);
    if (auto it = decided.find(n); !follows && it != decided.end())
      follows = std::any_of(it->second.begin(), it->second.end(), inGroup);
    (follows ? last : first).emplace_back(n, v);
  }

  Plan plan;
  planSection(device, fileHost, first, deviceValue, std::nullopt, plan);
  for (auto& x : chosen) {
    const Selection* other = c.selection(x.selector->variable);
    if (!other) continue;
    for (const auto& ch : other->choices) {
      const Values& dev = x.device[ch.value];
      hold(fileHost, *x.selector, ch.value, ch.values);
      const std::size_t mark = plan.steps.size();
      planSection(
          device, fileHost, ch.values,
          [&](const std::string& n) {
            const host::Value* v = findIn(dev, n);
            return v ? *v : host::Value();
          },
          std::make_pair(x.selector->variable, ch.value), plan);
      if (plan.steps.size() == mark) continue;
      Step select{{{x.selector->variable, host::Value(ch.value)}},
                  {x.current ? host::Value(*x.current) : host::Value()},
                  std::nullopt,
                  wholeGroup(*x.selector, dev)};
      plan.steps.insert(plan.steps.begin() + static_cast<std::ptrdiff_t>(mark), std::move(select));
      x.current = ch.value;
    }
    Values mine;
    for (const auto& [n, v] : c.values)
      if (x.selector->holds(n)) mine.emplace_back(n, v);
    hold(fileHost, *x.selector, x.choice, mine);
  }
  // The selected choices last, each compared with the device's values of it.
  const std::size_t mark = plan.steps.size();
  planSection(
      device, fileHost, last,
      [&](const std::string& n) {
        for (auto& x : chosen) {
          if (x.selector->variable == n) return x.current ? host::Value(*x.current) : shown.value(n);
          if (x.selector->holds(n)) {
            const host::Value* v = findIn(x.device[x.choice], n);
            return v ? *v : host::Value();
          }
        }
        return deviceValue(n);
      },
      std::nullopt, plan);
  for (auto it = plan.steps.begin() + static_cast<std::ptrdiff_t>(mark); it != plan.steps.end(); ++it)
    for (auto& x : chosen)
      if (it->values.front().first == x.selector->variable) it->then = wholeGroup(*x.selector, x.device[x.choice]);
  return plan;
}

Report execute(online::Session& device, const Plan& plan, std::int32_t accessCode, const std::string& language) {
  online::Writer writer(device, language);
  auto& held = device.host().host();
  const host::Value found = held.value(kCodeVariable);
  const bool lockedAtStart = !found.isEmpty() && !online::sameValue(host::Value(accessCode), found);
  bool unlocked = false;
  Report report;
  std::string stoppedAt;
  for (const auto& step : plan.steps) {
    if (!stoppedAt.empty()) {
      for (const auto& [name, value] : step.values) {
        online::WriteResult r;
        r.variable = name;
        r.value = value;
        r.outcome = Outcome::NotSent;
        r.reason = "the restore stopped at " + stoppedAt;
        report.results.push_back(std::move(r));
      }
      continue;
    }
    auto results = writer.write(step.values);
    const auto restricted = [](const online::WriteResult& r) {
      return r.outcome == Outcome::Refused && r.responseCode == kAccessRestricted;
    };
    if (std::any_of(results.begin(), results.end(), restricted)) {
      // Locked (from the start, or again after a restart): unlock as the
      // access method does, then send the step again.
      const auto unlock = writer.write(kCodeVariable, host::Value(accessCode));
      if (unlock.outcome == Outcome::Written) {
        unlocked = true;
        results = writer.write(step.values);
      } else {
        for (auto& r : results) r.reason += "; unlocking failed: " + writer.line(unlock);
      }
    }
    bool confirmed = true;
    for (auto& r : results) {
      if (r.outcome != Outcome::Written && stoppedAt.empty()) stoppedAt = r.variable;
      confirmed = confirmed && r.outcome == Outcome::Written;
      report.results.push_back(std::move(r));
    }
    // Another choice shown: the host holds what the device was read to hold there.
    if (confirmed)
      for (const auto& [n, v] : step.then) held.setValue(n, v);
  }
  // Leave the lock as it was found (a new sensor type or mode restarts the
  // device, which locks it), unless the device stopped answering.
  const bool answering = std::none_of(report.results.begin(), report.results.end(),
                                      [](const auto& r) { return r.outcome == Outcome::Unanswered; });
  if (unlocked && answering && !found.isEmpty()) {
    const auto lockedNow = lockState(device, accessCode);
    if (!lockedNow) {
      report.notes.push_back("the device's lock could not be read: it may be left " +
                             std::string(lockedAtStart ? "unlocked" : "locked"));
    } else if (*lockedNow != lockedAtStart) {
      const auto r = writer.write(kCodeVariable, host::Value(lockedAtStart ? kLocked : accessCode));
      if (r.outcome != Outcome::Written)
        report.notes.push_back(std::string("the device could not be ") + (lockedAtStart ? "locked" : "unlocked") +
                               " again: " + writer.line(r));
    }
  } else if (unlocked && !answering) {
    report.notes.push_back("the device stopped answering while unlocked: it may still be unlocked");
  }
  return report;
}

}  // namespace qxr::configuration
