// The order in which a configuration is written, derived from the
// description's conditions. A variable Y decides X when the server, asked
// for X's validity or attributes (type, limits, format, the parameter its
// element stands for) in the configuration the file describes, reads Y's
// value, or when Y is the unit variable of a unit relation X depends on.
// Every decider is written before what it decides: the variables are sorted
// topologically along the edges "Y decides X"; among those free to go next
// the one registered first goes first, so the order is the same every time.
// A cycle (two variables each reading the other) is broken at the variable
// registered first among those left.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "memory_host/session.h"

namespace qxr::configuration {

// For each of `names`, the variables among `names` its conditions read, with
// the values `fileHost` holds now.
std::map<std::string, std::vector<std::string>> deciders(host::memory::Session& fileHost,
                                                         const std::vector<std::string>& names);

// `names` in an order that writes each decider before what it decides.
std::vector<std::string> writeOrder(host::memory::Session& fileHost, const std::vector<std::string>& names);

}  // namespace qxr::configuration
