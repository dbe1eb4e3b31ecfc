#include "host/value.h"

#include <cmath>
#include <cstdio>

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
          std::snprintf(buf, sizeof buf, "%.17g", x);
          return buf;
        } else {
          return std::to_string(x);
        }
      },
      v_);
}

namespace {
template <class Cmp>
bool compare(const Value& v, std::int64_t c, Cmp cmp) {
  auto n = v.numeric();
  if (!n) return false;
  if (std::isnan(*n)) return false;
  return cmp(*n, static_cast<double>(c));
}
}  // namespace

bool eq(const Value& v, std::int64_t c) { return compare(v, c, [](double a, double b) { return a == b; }); }
bool ne(const Value& v, std::int64_t c) { return compare(v, c, [](double a, double b) { return a != b; }); }
bool le(const Value& v, std::int64_t c) { return compare(v, c, [](double a, double b) { return a <= b; }); }
bool ge(const Value& v, std::int64_t c) { return compare(v, c, [](double a, double b) { return a >= b; }); }
bool lt(const Value& v, std::int64_t c) { return compare(v, c, [](double a, double b) { return a < b; }); }
bool gt(const Value& v, std::int64_t c) { return compare(v, c, [](double a, double b) { return a > b; }); }

}  // namespace qxr::host
