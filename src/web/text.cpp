#include "web/text.h"

#include <cmath>
#include <cstdio>
#include <variant>

namespace qxr::web {

bool isLanguage(std::string_view tag) {
  for (auto l : kLanguages)
    if (l == tag) return true;
  return false;
}

namespace {

std::optional<std::string_view> segment(std::string_view localized, std::string_view lang) {
  const auto bar = localized.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  std::string_view rest = localized.substr(bar + 1);
  while (!rest.empty()) {
    const auto tagEnd = rest.find('|');
    if (tagEnd == std::string_view::npos) break;
    const std::string_view tag = rest.substr(0, tagEnd);
    rest = rest.substr(tagEnd + 1);
    const auto textEnd = rest.find('|');
    const std::string_view text = rest.substr(0, textEnd);
    if (tag == lang) return text;
    rest = textEnd == std::string_view::npos ? std::string_view() : rest.substr(textEnd + 1);
  }
  return std::nullopt;
}

std::string withoutMarkers(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, 3) == ".b." || s.substr(i, 3) == ".e.") {
      i += 3;
      continue;
    }
    out += s[i++];
  }
  return out;
}

}  // namespace

std::string textIn(std::string_view localized, std::string_view lang) {
  if (lang != "en")
    if (auto s = segment(localized, lang)) return withoutMarkers(*s);
  if (auto s = segment(localized, "en")) return std::string(*s);
  return std::string(localized.substr(0, localized.find('|')));
}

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
  if (!conversion || !std::isfinite(*n)) {
    std::snprintf(buf, sizeof buf, "%g", *n);
    return buf;
  }
  const char conv = conversion->back();
  // Width and precision beyond what fits the buffer are cut by snprintf.
  if (std::string_view("diouxX").find(conv) != std::string_view::npos) {
    std::string ll = conversion->substr(0, conversion->size() - 1) + "ll" + conv;
    const double clamped = std::fmax(-9.2e18, std::fmin(9.2e18, std::round(*n)));
    if (conv == 'd' || conv == 'i')
      std::snprintf(buf, sizeof buf, ll.c_str(), static_cast<long long>(clamped));
    else
      std::snprintf(buf, sizeof buf, ll.c_str(), static_cast<unsigned long long>(static_cast<long long>(clamped)));
  } else {
    std::snprintf(buf, sizeof buf, conversion->c_str(), *n);
  }
  return buf;
}

}  // namespace qxr::web
