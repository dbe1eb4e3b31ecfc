// The value type of the host boundary: what the host hands the server when a
// variable's current value is read, and what the server passes where the host
// takes an automation value (scaling factor, limits, constants).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace qxr::host {

struct Empty {
  bool operator==(const Empty&) const = default;
};
struct Null {
  bool operator==(const Null&) const = default;
};

// 16-bit Boolean of the host boundary: True is -1, False is 0.
using Bool16 = std::int16_t;
inline constexpr Bool16 kTrue = -1;
inline constexpr Bool16 kFalse = 0;
constexpr Bool16 toBool16(bool b) { return b ? kTrue : kFalse; }
constexpr bool fromBool16(Bool16 b) { return b != 0; }

// Integer widths are kept apart because the host boundary distinguishes a
// 16-bit Integer from a 32-bit Long; a value read from the host may also be a
// 64-bit integer.
class Value {
 public:
  using Storage = std::variant<Empty, Null, bool, std::int16_t, std::int32_t, std::int64_t, double, std::string>;

  Value() = default;
  Value(Empty) {}
  Value(Null n) : v_(n) {}
  Value(bool b) : v_(b) {}
  Value(std::int16_t i) : v_(i) {}
  Value(std::int32_t i) : v_(i) {}
  Value(std::int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}

  static Value integer16(std::int16_t i) { return Value(i); }
  static Value long32(std::int32_t i) { return Value(i); }

  const Storage& storage() const { return v_; }
  bool isEmpty() const { return std::holds_alternative<Empty>(v_); }
  bool isNull() const { return std::holds_alternative<Null>(v_); }
  bool isString() const { return std::holds_alternative<std::string>(v_); }
  bool isBool() const { return std::holds_alternative<bool>(v_); }
  bool isDouble() const { return std::holds_alternative<double>(v_); }
  bool isInteger() const {
    return std::holds_alternative<std::int16_t>(v_) || std::holds_alternative<std::int32_t>(v_) ||
           std::holds_alternative<std::int64_t>(v_);
  }

  // The numeric value used in comparisons: Empty counts as 0, a Boolean as
  // -1 / 0; Null and strings have none (every comparison with them is false).
  std::optional<double> numeric() const;

  // Integer view for the places where the server needs a whole number
  // (an index value, a choice). Non-numeric values give nullopt.
  std::optional<std::int64_t> asInteger() const;

  // Text view for messages and transcripts.
  std::string toString() const;

  bool operator==(const Value& other) const = default;

 private:
  Storage v_;
};

// Comparisons of a value with an integer constant, as every condition of the
// description uses them: numbers by numeric value whatever their stored type,
// Empty as 0, and any comparison with Null (or a non-numeric value) is false,
// including "not equal".
bool eq(const Value& v, std::int64_t c);
bool ne(const Value& v, std::int64_t c);
bool le(const Value& v, std::int64_t c);
bool ge(const Value& v, std::int64_t c);
bool lt(const Value& v, std::int64_t c);
bool gt(const Value& v, std::int64_t c);

}  // namespace qxr::host
