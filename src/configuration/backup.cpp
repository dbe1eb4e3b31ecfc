/*
 * Reads a connected device's configuration into a Configuration: its identity, every readable
 * value that survives the same acceptance test, and, for each selector, the values of its group
 * under the device's other choices. All three public entry points go through readDevice; they
 * differ only in where the readings come from and in whether a `like` file limits which choices
 * are visited. Visiting a choice means writing the selector, reading the group in rounds, and
 * finally writing the selector back to the device's own choice. After a successful write-back, the
 * host's group values are restored to their earlier state.
 */
#include "configuration/backup.h"

#include <algorithm>
#include <map>
#include <set>

#include "online/writer.h"

namespace qxr::configuration {
namespace {

// The description's validity rules of the group read a few variables deep.
constexpr int kRounds = 4;

// A reading is kept only when it is valid, carries no failure text, and has a value that is
// neither empty nor null; the same test applies at the top level and inside each choice's group.
bool keeps(const online::Reading& r) {
  return r.valid && r.failure.empty() && !r.value.isEmpty() && !r.value.isNull();
}

// The group's variables valid in the choice the device shows now: its
// decider first, then what that makes valid, round by round.
Values readGroup(online::Session& session, const Selector& s) {
  // Only group members that are not excluded and that have a read route can be asked for; the
  // decider is handled separately.
  auto& query = session.query();
  std::vector<std::string> readable;
  for (const auto& n : s.group)
    if (!excluded(n) && query.readRoute(n)) readable.push_back(n);
  std::map<std::string, online::Reading> got;
  std::set<std::string> asked;
  std::vector<std::string> next;
  // Each later round asks only for names that have not been asked yet and are now valid, so no
  // name is read twice. The rounds end when one finds nothing new, or after rounds 0 to kRounds,
  // which is five reads at most.
  if (query.readRoute(s.decider)) next.push_back(s.decider);
  for (int round = 0; round <= kRounds && !next.empty(); ++round) {
    for (auto& [n, r] : session.read(next)) got[n] = r;
    asked.insert(next.begin(), next.end());
    next.clear();
    for (const auto& n : readable)
      if (!asked.count(n) && query.validity(n).valid) next.push_back(n);
  }
  Values out;
  // Validity is checked again after the last round, so a value read early but made invalid by a
  // later one is dropped; the output keeps the group's own order.
  for (const auto& n : s.group) {
    auto it = got.find(n);
    if (it != got.end() && keeps(it->second) && query.validity(n).valid) out.emplace_back(n, it->second.value);
  }
  return out;
}

// Every other choice's group; the device's choice written back at the end.
// `only`: the choices to read; every one the device offers when absent.
std::optional<Selection> walk(online::Session& session, const Selector& s, std::int32_t current,
                              const std::optional<std::set<std::int32_t>>& only) {
  // Returns nullopt when the selector cannot be written, and readDevice then records no selection
  // for it.
  online::Writer writer(session);
  if (!writer.writable(s.variable)) return std::nullopt;
  Selection out{s.variable, {}};
  auto& h = session.host().host();
  std::vector<std::pair<std::string, host::Value>> before;
  // Snapshot of the host's group values, put back by back() so the host shows what it showed
  // before the walk.
  for (const auto& n : s.group) before.emplace_back(n, h.value(n));
  // Returns an empty string on success, otherwise the writer's text for the failure; the host
  // values are restored only after the selector is written back successfully.
  auto back = [&]() -> std::string {
    const auto r = writer.write(s.variable, host::Value(current));
    if (r.outcome != online::WriteResult::Outcome::Written) return writer.line(r);
    for (const auto& [n, v] : before) h.setValue(n, v);
    return "";
  };
  // Stays false when every offered choice is skipped; the device is then never written, and no
  // write-back is attempted.
  bool moved = false;
  try {
    for (const auto choice : offered(session.host(), s)) {
      if (choice == current || (only && !only->count(choice))) continue;
      moved = true;
      const auto r = writer.write(s.variable, host::Value(choice));
      if (r.outcome != online::WriteResult::Outcome::Written)
        throw online::DeviceFailure("choosing another " + s.variable + ": " + writer.line(r));
      out.choices.push_back(Choice{choice, readGroup(session, s)});
    }
  } catch (const online::DeviceFailure& e) {
    // Any DeviceFailure in the loop, including one from readGroup, first tries the write-back and
    // then rethrows with both messages joined.
    const std::string failed = moved ? back() : "";
    throw online::DeviceFailure(std::string(e.what()) +
                                (failed.empty() ? "" : "; setting it back failed too: " + failed));
  }
  // On the success path a failed write-back still throws, so the caller never receives a result
  // while the device is left on another choice.
  if (moved)
    if (const std::string failed = back(); !failed.empty())
      throw online::DeviceFailure("setting " + s.variable + " back to the device's choice: " + failed);
  return out;
}

Configuration readDevice(online::Session& session, const std::map<std::string, online::Reading>& values,
                         const Configuration* like) {
  Configuration c;
  const auto& id = session.identity();
  // The tag starts out empty and is filled from the "tag" value below, if one was kept.
  c.identity = {id.manufacturer, id.deviceType, id.deviceRevision, id.deviceId, ""};
  // The loop follows the description's readable names, so entries of `values` that are not
  // readable are ignored, and the order follows query.readable().
  for (const auto& name : session.query().readable()) {
    auto it = values.find(name);
    if (it == values.end() || excluded(name)) continue;
    const online::Reading& r = it->second;
    if (!keeps(r)) continue;
    c.values.emplace_back(name, r.value);
  }
  if (const auto* tag = c.find("tag")) c.identity.tag = tag->toString();
  for (const auto& s : selectors()) {
    // A selector is skipped when the kept values give no whole-number choice for it.
    const auto current = c.selected(s);
    if (!current) continue;
    std::optional<std::set<std::int32_t>> only;
    // With `like`, only the choices that `like` holds are visited; for example, if it holds 2 and
    // 5, only those are written. If it holds none for this selector, the selector is not walked at
    // all.
    if (like) {
      only.emplace();
      if (const Selection* wanted = like->selection(s.variable))
        for (const auto& ch : wanted->choices) only->insert(ch.value);
      if (only->empty()) continue;
    }
    auto sel = walk(session, s, *current, only);
    // A selection is recorded only if at least one choice was read.
    if (sel && !sel->choices.empty()) c.selections.push_back(std::move(*sel));
  }
  return c;
}

}  // namespace

// Makes a fresh upload and limits nothing.
Configuration take(online::Session& session) { return readDevice(session, session.upload(), nullptr); }

Configuration take(online::Session& session, const Configuration& like) {
  return readDevice(session, session.upload(), &like);
}

// Uses readings that were already uploaded; the other choices are still read from the device now.
Configuration fromUpload(online::Session& session, const std::map<std::string, online::Reading>& readings) {
  return readDevice(session, readings, nullptr);
}

}  // namespace qxr::configuration
