// What the description says about one variable, asked plainly: its label,
// unit text, enumeration text, value as its display format shows it, the
// command that reads it and the one that writes it, and whether it is valid
// with the values the host holds now (with the variables that decided it).
// Every answer is computed by the server on the host's registered objects;
// nothing here knows a variable, and each answer exists once, for the tool
// and the explorer alike.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory_host/kept_results.h"
#include "memory_host/session.h"
#include "online/identity.h"

namespace qxr::online {

// How one variable travels: the command and transaction, and, for the
// variable-array commands, the index variable of the request and the index
// (parameter number) that selects the variable.
struct Route {
  std::int32_t command = 0;
  std::int32_t transaction = 0;
  std::string indexVariable;  // empty: no index
  std::int32_t index = 0;
  bool operator==(const Route&) const = default;
};

struct Validity {
  bool valid = true;
  // The variables whose values the rule read, in the order it read them.
  std::vector<std::string> operands;
};

class Query {
 public:
  explicit Query(host::memory::Session& s);

  std::string label(std::string_view variable, std::string_view lang = "en");
  // The constant unit, or the text of the unit code its unit relation's unit
  // variable holds; nothing for a variable without a unit.
  std::optional<std::string> unit(std::string_view variable, std::string_view lang = "en");
  // For an enumeration: the text of the entry the value names, "unknown (N)"
  // for a value no entry describes; nothing for any other kind.
  std::optional<std::string> enumText(std::string_view variable, const host::Value& value, std::string_view lang = "en");
  // The value as the person sees it: an enumeration by its text, a number by
  // the display format when that is one plain numeric conversion, else as is.
  std::string formatted(std::string_view variable, const host::Value& value, std::string_view lang = "en");

  // The first reading (writing) command, in registration order, whose reply
  // (request) carries the variable; for an indexed transaction, through the
  // element of the array its index variable indexes.
  std::optional<Route> readRoute(std::string_view variable);
  std::optional<Route> writeRoute(std::string_view variable);
  // Every variable a reading command carries, in registration order.
  std::vector<std::string> readable();

  // The server's validity of the variable with the host's current values.
  Validity validity(std::string_view variable);

  // The identity the description is for: the manufacturer and device type
  // its identity variables enumerate, the lowest device revision it allows.
  ExpectedIdentity expectedIdentity();

 private:
  host::memory::MemVariableItem* computed(std::string_view variable);
  void buildRoutes();
  std::string computeFormatted(std::string_view variable, const host::Value& value, std::string_view lang);

  host::memory::Session& s_;
  // Kept with the values their computations read.
  host::memory::KeptResults<Validity> validities_;
  host::memory::KeptResults<std::string> shown_;
  bool built_ = false;
  std::map<std::string, Route, std::less<>> reads_, writes_;
};

}  // namespace qxr::online
