// Restoring a configuration onto a device: the plan (the file's values that
// differ from what the device holds, in the order the description's
// conditions allow, see order.h) and its writing, each step with its own
// writing command and read back, stopping at the first that the device does
// not confirm.
//
// A selector's choices (selectors.h) each compare with the device's values
// of the same choice. The plan writes first what no selector's group holds
// nor depends on; then, for each other choice of the file that differs, the
// selector at that choice and its group's values; last the selectors at the
// file's selected choices with the groups of "values" (and what depends on
// them): the device is left showing what the file shows.
//
// The device's write lock is handled as the description's access methods
// handle it: a write refused with "access restricted" unlocks the device by
// writing the access code (from the setting) to the enable-code variable,
// then is sent again, once; a device found locked is locked again at the
// end. The code is never part of a plan, a result line or a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "configuration/file.h"
#include "memory_host/session.h"
#include "online/session.h"
#include "online/writer.h"

namespace qxr::configuration {

// One exchange of a writing command: one variable, or several that one
// command carries together (tag, descriptor and date).
struct Step {
  std::vector<std::pair<std::string, host::Value>> values;
  std::vector<host::Value> was;  // the device's value of each, as read before (empty: none)
  // The selector and choice the values belong to, for a group of another
  // choice than the file's selected one.
  std::optional<std::pair<std::string, std::int32_t>> within;
  // Writing a selector: what the device was read to hold of the group at
  // the new choice, held by the session's host once the step is confirmed.
  std::vector<std::pair<std::string, host::Value>> then;
};

struct Plan {
  std::vector<Step> steps;
  // Differ from the device, but no command writes them: they stay as they are.
  std::vector<std::string> kept;
  std::vector<std::string> variables() const;  // of the steps, in order
};

// `device`: connected; `held`: its configuration as take() read it just
// before (the session's host holding its values); `fileHost`: holding the
// checked file's values (checkValues).
Plan makePlan(online::Session& device, host::memory::Session& fileHost, const Configuration& c,
              const Configuration& held);
// Reads the device's configuration first (take, of the choices the file
// holds). Throws online::DeviceFailure.
Plan makePlan(online::Session& device, host::memory::Session& fileHost, const Configuration& c);

struct Report {
  // One per variable of the plan, in plan order.
  std::vector<online::WriteResult> results;
  // What the person should know beside them (the device left unlocked, ...).
  std::vector<std::string> notes;
  bool complete() const;
};

Report execute(online::Session& device, const Plan& plan, std::int32_t accessCode, const std::string& language = "en");

}  // namespace qxr::configuration
