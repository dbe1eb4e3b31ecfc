// The operands conditions read: `v("manu_mode") == 2`. An operand names a
// registered variable, checked when the condition is compiled.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/value.h"
#include "kit/request.h"
#include "variables/catalogue.h"

namespace qxr::variables {

// Compares by the host's Variant rules (numbers and numeric strings by value,
// Empty as 0, Null never equal); a string that holds no number fails the
// request with a type mismatch that names the variable.
struct Operand {
  host::Value value;
  std::string_view variable;
  friend bool operator==(const Operand& o, std::int64_t c) { return host::eq(o.value, c, o.variable); }
  friend bool operator!=(const Operand& o, std::int64_t c) { return host::ne(o.value, c, o.variable); }
  friend bool operator<=(const Operand& o, std::int64_t c) { return host::le(o.value, c, o.variable); }
  friend bool operator>=(const Operand& o, std::int64_t c) { return host::ge(o.value, c, o.variable); }
  friend bool operator<(const Operand& o, std::int64_t c) { return host::lt(o.value, c, o.variable); }
  friend bool operator>(const Operand& o, std::int64_t c) { return host::gt(o.value, c, o.variable); }
};

// The reader conditions get: `const Operands& v; v("manu_sensor_type") <= 2`.
// Every read resolves the variable anew (kit::Request::read).
class Operands {
 public:
  explicit Operands(const kit::Request& request) : request_(request) {}
  Operand operator()(VariableName variable) const { return Operand{request_.read(variable), variable}; }
  const kit::Request& request() const { return request_; }

 private:
  const kit::Request& request_;
};

}  // namespace qxr::variables
