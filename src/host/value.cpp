#include "host/value.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "host/model.h"

namespace qxr::host {

std::optional<double> Value::numeric() const {
  return std::visit(
      [](const auto& x) -> std::optional<double> {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Empty>) {
          return 0.0;
        } else if constexpr (std::is_same_v<T, Null> || std::is_same_v<T, std::string>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, bool>) {
          // A True Boolean reads as -1, the same number the host's 16-bit True holds.
          return x ? -1.0 : 0.0;
        } else {
          return static_cast<double>(x);
        }
      },
      v_);
}

std::optional<std::int64_t> Value::asInteger() const {
  return std::visit(
      [](const auto& x) -> std::optional<std::int64_t> {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Empty>) {
          return 0;
        } else if constexpr (std::is_same_v<T, Null> || std::is_same_v<T, std::string>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? -1 : 0;
        } else if constexpr (std::is_same_v<T, double>) {
          // The bounds keep the cast inside the int64 range, whose limit is about 9.22e18, so an
          // infinite, NaN or larger double gives nullopt rather than an undefined conversion.
          // nearbyint rounds by the current rounding mode, which is half to even by default.
          if (!std::isfinite(x) || x > 9.2e18 || x < -9.2e18) return std::nullopt;
          return static_cast<std::int64_t>(std::nearbyint(x));
        } else {
          return static_cast<std::int64_t>(x);
        }
      },
      v_);
}

std::string Value::toString() const {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Empty>) {
          return "";
        } else if constexpr (std::is_same_v<T, Null>) {
          return "Null";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return x;
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? "True" : "False";
        } else if constexpr (std::is_same_v<T, double>) {
          char buf[64];
          // %.17g prints enough significant digits to read the same double back, so 0.1 shows as
          // 0.10000000000000001.
          std::snprintf(buf, sizeof buf, "%.17g", x);
          return buf;
        } else {
          return std::to_string(x);
        }
      },
      v_);
}

// ---- numbers by the platform's Variant rules ----

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A value for a message: texts quoted, Empty and Null by name.
std::string shown(const Value& v) {
  // Quoting tells the text "5" apart from the number 5 in a message. Empty is named because its
  // toString gives no text.
  if (v.isString()) return "\"" + v.toString() + "\"";
  if (v.isEmpty()) return "Empty";
  return v.toString();
}

[[noreturn]] void fail(std::int32_t code, std::string_view what, const Value& v, std::string_view why) {
  throw HostError(code, std::string(what) + " (" + shown(v) + ") " + std::string(why));
}

}  // namespace

ParsedNumber parseNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  // Only accepted characters are copied, and a D exponent marker is rewritten as e further down,
  // so strtod never sees a spelling it would read differently.
  std::string plain;  // sign, digits, point and exponent in the C locale's spelling
  if (i < n && (text[i] == '+' || text[i] == '-')) plain += text[i++];
  std::size_t digits = 0;
  while (i < n && isDigit(text[i])) plain += text[i++], ++digits;
  if (i < n && text[i] == '.') {
    plain += text[i++];
    while (i < n && isDigit(text[i])) plain += text[i++], ++digits;
  }
  // Digits before and after the point count together, so ".5" and "5." are numbers, while a lone
  // point or sign is NoNumber.
  if (digits == 0) return {};
  if (i < n && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    plain += 'e';
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    std::size_t exponentDigits = 0;
    while (i < n && isDigit(text[i])) plain += text[i++], ++exponentDigits;
    // An exponent marker without digits, as in "1e+", makes the whole text NoNumber.
    if (exponentDigits == 0) return {};
  }
  while (i < n && isBlank(text[i])) ++i;
  // Anything left after the trailing blanks, such as "12abc" or "1,000", means the text holds no
  // number.
  if (i != n) return {};
  errno = 0;
  const double value = std::strtod(plain.c_str(), nullptr);
  // On overflow strtod gives an infinite result and sets ERANGE, which becomes TooLarge. ERANGE
  // from underflow leaves a magnitude of at most 1 and is accepted.
  if (!std::isfinite(value) || (errno == ERANGE && std::abs(value) > 1.0)) return {ParsedNumber::TooLarge, 0};
  // A number below the smallest double reads as 0 (or the nearest subnormal).
  return {ParsedNumber::Ok, value};
}

Number numberOf(const Value& v) {
  return std::visit(
      [](const auto& x) -> Number {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Empty>) {
          return {Number::Ok, 0.0};
        } else if constexpr (std::is_same_v<T, Null>) {
          return {Number::IsNull, 0.0};
        } else if constexpr (std::is_same_v<T, std::string>) {
          const auto p = parseNumber(x);
          if (p.status == ParsedNumber::NoNumber) return {Number::NoNumber, 0.0};
          if (p.status == ParsedNumber::TooLarge) return {Number::TooLarge, 0.0};
          return {Number::Ok, p.value};
        } else if constexpr (std::is_same_v<T, bool>) {
          return {Number::Ok, x ? -1.0 : 0.0};
        } else {
          return {Number::Ok, static_cast<double>(x)};
        }
      },
      v.storage());
}

// Works on the fraction above the floor, so negatives need no extra case: -2.5 has floor -3 and
// fraction 0.5, and since -3 is odd the result is -2.
double roundHalfEven(double x) {
  if (!std::isfinite(x)) return x;
  const double below = std::floor(x);
  const double fraction = x - below;
  if (fraction < 0.5) return below;
  if (fraction > 0.5) return below + 1;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

double toDouble(const Value& v, std::string_view what) {
  const Number n = numberOf(v);
  // fail never returns, so no case falls through into the next.
  switch (n.status) {
    case Number::IsNull: fail(kInvalidUseOfNull, what, v, "is Null: invalid use of Null");
    case Number::NoNumber: fail(kTypeMismatch, what, v, "holds no number: type mismatch");
    case Number::TooLarge: fail(kOverflow, what, v, "is too large for a Double: overflow");
    case Number::Ok: break;
  }
  return n.value;
}

namespace {
template <class Int>
Int toWhole(const Value& v, std::string_view what, const char* type) {
  const double x = roundHalfEven(toDouble(v, what));
  // The NaN test catches a NaN double, which numberOf passes on as Ok. Example: toInteger of
  // 32767.5 rounds to 32768 because 32767 is odd, and so overflows, while 32766.5 rounds to 32766
  // and fits.
  if (std::isnan(x) || x < static_cast<double>(std::numeric_limits<Int>::min()) ||
      x > static_cast<double>(std::numeric_limits<Int>::max()))
    fail(kOverflow, what, v,
         std::string("does not fit an ") + type + " (" + std::to_string(std::numeric_limits<Int>::min()) + " to " +
             std::to_string(std::numeric_limits<Int>::max()) + "): overflow");
  return static_cast<Int>(x);
}
}  // namespace

std::int32_t toLong(const Value& v, std::string_view what) { return toWhole<std::int32_t>(v, what, "Long"); }
std::int16_t toInteger(const Value& v, std::string_view what) { return toWhole<std::int16_t>(v, what, "Integer"); }

namespace {
template <class Cmp>
bool compare(const Value& v, std::int64_t c, std::string_view what, Cmp cmp) {
  const Number n = numberOf(v);
  switch (n.status) {
    // Null makes every comparison false, ne included, so neither eq nor ne holds for a Null value.
    case Number::IsNull: return false;
    case Number::NoNumber: fail(kTypeMismatch, what, v, "holds no number and cannot be compared with one: type mismatch");
    case Number::TooLarge: fail(kOverflow, what, v, "is too large for a Double: overflow");
    case Number::Ok: break;
  }
  if (std::isnan(n.value)) return false;
  // The constant is compared as a double, so eq(Value(2.0), 2) and eq(Value("2"), 2) both hold.
  return cmp(n.value, static_cast<double>(c));
}
}  // namespace

bool eq(const Value& v, std::int64_t c, std::string_view w) { return compare(v, c, w, [](double a, double b) { return a == b; }); }
bool ne(const Value& v, std::int64_t c, std::string_view w) { return compare(v, c, w, [](double a, double b) { return a != b; }); }
bool le(const Value& v, std::int64_t c, std::string_view w) { return compare(v, c, w, [](double a, double b) { return a <= b; }); }
bool ge(const Value& v, std::int64_t c, std::string_view w) { return compare(v, c, w, [](double a, double b) { return a >= b; }); }
bool lt(const Value& v, std::int64_t c, std::string_view w) { return compare(v, c, w, [](double a, double b) { return a < b; }); }
bool gt(const Value& v, std::int64_t c, std::string_view w) { return compare(v, c, w, [](double a, double b) { return a > b; }); }

}  // namespace qxr::host
