// Writing to the device: one variable, or the variables one writing command
// carries together, through the online session, with the command the
// description gives for it (the transaction of the variable-array command
// whose array holds it, or the standard command whose request carries it).
// Every write is read back with the variable's reading command, and only
// what the device confirmed is reported as written.
//
//   online::Writer writer(session);            // session connected
//   auto r = writer.write("tag", host::Value(std::string("PUMP 3")));
//   if (r.outcome != online::WriteResult::Outcome::Written) ... r.reason ...
//   std::cout << writer.line(r) << "\n";       // "tag: written PUMP 3"
//
// The other fields of a request (the range values beside the range unit, the
// unit beside a parameter) are the host's values of their variables: the
// values last read from the device. A field whose variable the host does not
// hold is read from the device first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/value.h"
#include "online/session.h"

namespace qxr::online {

// What became of one variable a writer was asked to write.
struct WriteResult {
  enum class Outcome {
    Written,     // the device took the value and reads it back (readBack)
    Refused,     // the device refused (responseCode, reason: its response text); it keeps its value
    Differs,     // the device took the write and reads back another value (readBack)
    Unanswered,  // the write or its read-back got no answer or a communication error (reason):
                 // whether the device holds the value is not known
    NotSent,     // nothing was sent (reason)
    ReadOnly,    // no writing command of the description writes the variable; nothing was sent
  };
  std::string variable;
  Outcome outcome = Outcome::NotSent;
  host::Value value;         // the value asked for
  host::Value readBack;      // Written, Differs
  std::int32_t command = -1;  // the writing command; -1 for none
  std::int32_t responseCode = 0;  // Refused; a warning the device gave with Written or Differs
  std::string reason;
};

class Writer {
 public:
  // `language`: of the response texts in the results ("en", "de", ...).
  explicit Writer(Session& session, std::string language = "en");

  // Whether a writing command of the description writes the variable.
  bool writable(std::string_view variable);
  // The variables the writing command of `variable` carries (itself
  // included), in request order; empty for a read-only variable.
  std::vector<std::string> group(std::string_view variable);

  // Writes the values with one exchange of their writing command (all must
  // share it: std::invalid_argument otherwise), then reads each back. One
  // result per value, in the order given; a read-only variable is refused
  // before anything is sent.
  std::vector<WriteResult> write(const std::vector<std::pair<std::string, host::Value>>& values);
  WriteResult write(const std::string& variable, const host::Value& value);

  // One line for the person: "NAME: written VALUE", "NAME: refused by
  // command N: TEXT (response code C)", ... The device access code is never
  // shown.
  std::string line(const WriteResult& r);

 private:
  bool readInto(const Route& route, const std::string& variable, std::string& failure);
  std::string responseText(std::int32_t command, std::int32_t code);
  bool warning(std::int32_t command, std::int32_t code);

  Session& session_;
  std::string language_;
};

// Whether a value read back is the value written, as the device's field
// carries it (a float as a single-precision float, a text without the
// padding at its end).
bool sameValue(const host::Value& written, const host::Value& readBack);

}  // namespace qxr::online
