// Selectors: a variable whose choice decides which of several like sets of
// settings (one per relay) the device shows and writes, all under the same
// variable names. Derived from the description's refresh relations: a
// variable S is a selector when it alone triggers a relation whose re-read
// list is exactly a variable F and what F's own relation re-reads (F alone
// triggering it): choosing another S re-reads F and the whole set F decides,
// as for another relay (its function, then that function's parameters) or
// another output (its type, then that type's settings), and S is itself
// re-read by a relation of another single trigger (a new sensor type or mode
// re-reads which relay is shown): the choice is an instance kept across a
// change of the measurement. The set S selects (its group) is that re-read
// list. The relations yield the relay's selection; the output's selection
// fails the second fact (the second output's settings also depend on its
// measured value, outside the group).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/value.h"
#include "memory_host/session.h"

namespace qxr::configuration {

struct Selector {
  std::string variable;
  std::string decider;             // F: the first of the group
  std::vector<std::string> group;  // in the relation's order
  bool holds(std::string_view name) const;
};

using Values = std::vector<std::pair<std::string, host::Value>>;

// In the relations' registration order.
std::span<const Selector> selectors();
// The selector whose group holds `variable`; nullptr for none.
const Selector* selectorOf(std::string_view variable);
const Selector* findSelector(std::string_view variable);

// The choices the selector offers with the values `host` holds (its
// enumeration as the server computes it there), in the description's order.
std::vector<std::int32_t> offered(host::memory::Session& host, const Selector& s);

// Makes `host` hold the configuration of one choice: the selector's value
// and the group's values, a variable of the group not among them empty.
void hold(host::memory::Session& host, const Selector& s, std::int32_t choice, const Values& values);

}  // namespace qxr::configuration
