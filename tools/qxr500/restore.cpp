// qxr500 restore: a configuration file written to the device. Everything is
// checked before anything is sent (the file's form, its identity, every value
// against the description in the configuration the file describes); then the
// device is identified and read, and the values that differ are written in
// the order the description's conditions allow, each read back. The first
// write the device does not confirm ends the restore.
#include <unistd.h>

#include <iostream>
#include <string>

#include "configuration/backup.h"
#include "configuration/check.h"
#include "configuration/file.h"
#include "configuration/restore.h"
#include "online/writer.h"
#include "qxr500/commands.h"
#include "qxr500/connection.h"
#include "qxr500/online.h"

namespace qxr::tool {
namespace {

std::string shown(online::Query& q, const std::string& name, const host::Value& v) {
  if (v.isEmpty()) return "(none)";
  std::string s = q.formatted(name, v);
  if (auto unit = q.unit(name); unit && !unit->empty()) s += " " + *unit;
  return s;
}

}  // namespace

// The file and its values checked against the description; a UsageError
// names the file and the variable.
configuration::Configuration checkedFile(const std::string& path, host::memory::Session& fileHost) {
  configuration::Configuration c;
  try {
    c = configuration::load(path);
  } catch (const configuration::FileError& e) {
    throw UsageError(path + ": " + e.what());
  }
  online::Query query(fileHost);
  if (auto refusal = configuration::checkIdentity(c.identity, query.expectedIdentity()))
    throw UsageError(path + ": " + refusal->line());
  if (auto refusal = configuration::checkValues(fileHost, c)) throw UsageError(path + ": " + refusal->line());
  return c;
}

int restoreConfiguration(const RestoreOptions& options, std::ostream& out) {
  if (options.file.empty()) throw UsageError("restore: name the configuration file");
  host::memory::Session fileHost;
  fileHost.init();
  fileHost.computeArraysAndCollections();
  configuration::Configuration c = checkedFile(options.file, fileHost);

  Connection device(options.link);
  auto& session = device.session();
  configuration::Plan plan;
  const bool asking = options.dryRun || (!options.yes && isatty(STDIN_FILENO));
  try {
    device.connect();
    if (auto refusal = configuration::checkIdentity(c.identity, session.identity()))
      throw UsageError(options.file + ": " + refusal->line());
    // Reading another relay means choosing it, a write: a plan only shown
    // (--dry-run, or before asking) compares with the relay the device
    // shows only, and another relay's values count as differing.
    const configuration::Configuration shownOnly{c.identity, c.taken, c.values, {}};
    plan = configuration::makePlan(session, fileHost, c, configuration::take(session, asking ? shownOnly : c));
    endProgress();
  } catch (const online::ConnectError& e) {
    endProgress();
    std::cerr << "qxr500: " << e.what() << device.reasons() << "\n";
    return 1;
  } catch (const online::DeviceFailure& e) {
    endProgress();
    std::cerr << "qxr500: " << e.what() << device.reasons() << "\n";
    return 1;
  }

  auto& query = session.query();
  // Measured values, the identity, the options fitted: what the device has
  // and no command sets.
  if (!plan.kept.empty())
    std::cerr << "qxr500: " << plan.kept.size() << " values of the file differ from the device's and are only read"
              << " (measured values, the identity, the options fitted): they are kept\n";
  const auto names = plan.variables();
  if (names.empty()) {
    std::cerr << "qxr500: nothing to write: the device holds the file's values\n";
    return 0;
  }
  if (asking) {
    std::ostream& shownTo = options.dryRun ? out : std::cerr;
    // Each side by its own configuration (a choice's text can depend on it).
    online::Query fileQuery(fileHost);
    for (const auto& step : plan.steps) {
      const auto* selector = step.within ? configuration::findSelector(step.within->first) : nullptr;
      const configuration::Selection* other = selector ? c.selection(selector->variable) : nullptr;
      std::string where;
      if (selector && other)
        for (const auto& choice : other->choices)
          if (choice.value == step.within->second) {
            configuration::hold(fileHost, *selector, choice.value, choice.values);
            where = " [" + fileQuery.formatted(selector->variable, host::Value(choice.value)) + "]";
          }
      for (std::size_t i = 0; i < step.values.size(); ++i) {
        const auto& [name, value] = step.values[i];
        const host::Value was = i < step.was.size() ? step.was[i] : host::Value();
        shownTo << name << where << ": " << shown(query, name, was) << " -> " << shown(fileQuery, name, value) << "\n";
      }
      if (!where.empty()) {
        configuration::Values mine;
        for (const auto& [n, v] : c.values)
          if (selector->holds(n)) mine.emplace_back(n, v);
        configuration::hold(fileHost, *selector, *c.selected(*selector), mine);
      }
    }
    if (options.dryRun) return 0;
    std::cerr << "Write these " << names.size() << " values to the device? [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    if (answer != "y" && answer != "yes") {
      std::cerr << "qxr500: nothing written\n";
      return 1;
    }
    // Now the other relays are read (chosen in turn), to write only what differs.
    if (!c.selections.empty()) {
      try {
        plan = configuration::makePlan(session, fileHost, c);
        endProgress();
      } catch (const online::DeviceFailure& e) {
        endProgress();
        std::cerr << "qxr500: " << e.what() << device.reasons() << "\n";
        return 1;
      }
    }
  }

  const auto report = configuration::execute(session, plan, device.accessCode());
  online::Writer writer(session);
  // A line of another choice's group names the choice.
  std::size_t at = 0;
  for (const auto& step : plan.steps)
    for (std::size_t i = 0; i < step.values.size() && at < report.results.size(); ++i, ++at) {
      if (!step.within) {
        out << writer.line(report.results[at]) << "\n";
        continue;
      }
      // Formatted as the device shows that choice (a function's text can depend on the relay).
      auto& held = session.host().host();
      const auto& [selector, choice] = *step.within;
      const host::Value shownChoice = held.value(selector);
      held.setValue(selector, host::Value(choice));
      std::string line = writer.line(report.results[at]);
      const std::string name = report.results[at].variable;
      line.insert(name.size(), " [" + query.formatted(selector, host::Value(choice)) + "]");
      held.setValue(selector, shownChoice);
      out << line << "\n";
    }
  for (const auto& n : report.notes) std::cerr << "qxr500: " << n << "\n";
  const std::string why = device.reasons();
  if (!why.empty()) std::cerr << "qxr500: the link noticed" << why << "\n";
  return report.complete() ? 0 : 1;
}

}  // namespace qxr::tool
