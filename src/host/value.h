// The value type of the host boundary: what the host hands the server when a
// variable's current value is read, and what the server passes where the host
// takes an automation value (scaling factor, limits, constants).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

  // The numeric value of a non-text value: Empty counts as 0, a Boolean as
  // -1 / 0; Null and strings have none. (Conditions read values through
  // numberOf and the comparisons below, which also take numeric strings.)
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

// ---- numbers by the platform's Variant rules ----
//
// A value read as a number: Empty is 0, a Boolean -1 or 0, a number itself,
// and a string the number it holds by the platform's string-to-number
// conversion (see parseNumber). Null has no number; a string that holds
// none is a type mismatch, one whose number exceeds a double an overflow.

// The failure codes of the platform's runtime for these cases (the HRESULTs
// of its errors 6, 13 and 94).
inline constexpr std::int32_t kOverflow = static_cast<std::int32_t>(0x800A0006);
inline constexpr std::int32_t kTypeMismatch = static_cast<std::int32_t>(0x800A000D);
inline constexpr std::int32_t kInvalidUseOfNull = static_cast<std::int32_t>(0x800A005E);

// The platform's conversion of a text to a number, as far as a text can
// hold one here: blanks (space, tab, line breaks) around it, an optional
// sign, digits with an optional decimal point (at least one digit), and an
// optional exponent (E or D, either case, optional sign, digits). Nothing
// else is a number: no thousands separators, currency signs, hexadecimal,
// "inf" or "nan".
struct ParsedNumber {
  enum Status { Ok, NoNumber, TooLarge } status = NoNumber;
  double value = 0;
};
ParsedNumber parseNumber(std::string_view text);

// What reading a value as a number gives, without failing.
struct Number {
  enum Status { Ok, IsNull, NoNumber, TooLarge } status = Ok;
  double value = 0;
  bool ok() const { return status == Ok; }
};
Number numberOf(const Value& v);

// The conversions a reader of a host value uses (the platform's CDbl, CLng,
// CInt): the number, rounded half to even for the integer types, in the
// target type's range. They fail with HostError: kInvalidUseOfNull for Null,
// kTypeMismatch for a string without a number, kOverflow for a number the
// type cannot hold. `what` names the value in the message.
double toDouble(const Value& v, std::string_view what = "the value");
std::int32_t toLong(const Value& v, std::string_view what = "the value");
std::int16_t toInteger(const Value& v, std::string_view what = "the value");

// Rounding half to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2), whatever the
// floating-point environment's rounding mode.
double roundHalfEven(double x);

// Comparisons of a value with an integer constant, as every condition of the
// description uses them: by the number read as above; any comparison with
// Null (or NaN) is false, including "not equal". A string without a number
// fails the comparison with a type mismatch (HostError kTypeMismatch), one
// with too large a number with kOverflow; `what` names the value in the
// message.
bool eq(const Value& v, std::int64_t c, std::string_view what = "the value");
bool ne(const Value& v, std::int64_t c, std::string_view what = "the value");
bool le(const Value& v, std::int64_t c, std::string_view what = "the value");
bool ge(const Value& v, std::int64_t c, std::string_view what = "the value");
bool lt(const Value& v, std::int64_t c, std::string_view what = "the value");
bool gt(const Value& v, std::int64_t c, std::string_view what = "the value");

}  // namespace qxr::host
