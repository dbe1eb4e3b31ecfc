#include "online/format.h"

#include <cmath>
#include <cstdio>

namespace qxr::online {

std::optional<std::string> printfConversion(std::string_view format) {
  std::string_view f = format;
  if (!f.empty() && f.front() == '%') f.remove_prefix(1);
  if (f.empty() || f.size() > 12) return std::nullopt;
  std::size_t i = 0;
  while (i < f.size() && (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0')) ++i;
  // Widths and precisions stay small: a format is data, not a way to make huge strings.
  auto number = [&] {
    int n = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') n = n * 10 + (f[i++] - '0');
    return n;
  };
  if (number() > 40) return std::nullopt;
  if (i < f.size() && f[i] == '.') {
    ++i;
    if (number() > 20) return std::nullopt;
  }
  if (i + 1 != f.size()) return std::nullopt;
  if (std::string_view("diouxXfFeEgG").find(f[i]) == std::string_view::npos) return std::nullopt;
  return "%" + std::string(f);
}

std::string formatValue(const host::Value& v, std::string_view format) {
  if (v.isEmpty()) return "";
  if (v.isNull()) return "null";
  if (v.isString()) return std::get<std::string>(v.storage());
  const auto n = v.numeric();
  if (!n) return v.toString();
  const auto conversion = printfConversion(format);
  char buf[128];
  if (!conversion && v.isInteger()) return v.toString();
  if (!conversion || !std::isfinite(*n)) {
    std::snprintf(buf, sizeof buf, "%g", *n);
    return buf;
  }
  const char conv = conversion->back();
  // Width and precision beyond what fits the buffer are cut by snprintf.
  if (std::string_view("diouxX").find(conv) != std::string_view::npos) {
    std::string ll = conversion->substr(0, conversion->size() - 1) + "ll" + conv;
    const double clamped = std::fmax(-9.2e18, std::fmin(9.2e18, std::round(*n)));
    if (conv == 'd' || conv == 'i') {
      std::snprintf(buf, sizeof buf, ll.c_str(), static_cast<long long>(clamped));
    } else if (clamped < 0) {
      // A negative value in an unsigned conversion keeps its sign (-5, never
      // its two's complement): the magnitude, after a minus.
      buf[0] = '-';
      std::snprintf(buf + 1, sizeof buf - 1, ll.c_str(), static_cast<unsigned long long>(-static_cast<long long>(clamped)));
    } else {
      std::snprintf(buf, sizeof buf, ll.c_str(), static_cast<unsigned long long>(static_cast<long long>(clamped)));
    }
  } else {
    std::snprintf(buf, sizeof buf, conversion->c_str(), *n);
  }
  return buf;
}

}  // namespace qxr::online
