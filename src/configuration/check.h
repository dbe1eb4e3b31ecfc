// The check of a configuration file against the description, before anything
// is sent to a device: the identity it was taken from, and every value, with
// the server's own attribute and validity computations on the configuration
// the file describes (its values set into a host of their own).
//
// A value a writing command writes is checked fully: its form (number or
// text), whole numbers, the range, the enumeration or the bits, the length
// of a text, and its validity. A value no command writes is never sent; it
// is checked for its form only.
#pragma once

#include <optional>
#include <string>

#include "configuration/file.h"
#include "memory_host/session.h"
#include "online/identity.h"

namespace qxr::configuration {

struct Refusal {
  std::string variable;  // empty for the identity
  std::string reason;
  std::string line() const { return variable.empty() ? reason : variable + ": " + reason; }
};

// The file was taken from a device of the description's manufacturer and
// device type.
std::optional<Refusal> checkIdentity(const FileIdentity& file, const online::ExpectedIdentity& described);
// The device is of the file's manufacturer and device type, at a device
// revision not lower than the file's.
std::optional<Refusal> checkIdentity(const FileIdentity& file, const online::Identity& device);

// Sets the file's values into `fileHost` (an initialised session of its
// own) and checks each; the values are made the kind their variables hold
// (a whole number of a floating variable as a float, and so on). Each other
// choice of a selector is checked likewise in its own configuration (the
// selector at that choice, the group at its values; the refusal names the
// variable "NAME (SELECTOR CHOICE)"); `fileHost` is left holding "values".
// The first refusal, or nothing.
std::optional<Refusal> checkValues(host::memory::Session& fileHost, Configuration& c);

}  // namespace qxr::configuration
