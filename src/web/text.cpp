/*
 * Picks the part of a localized text for a page language. The text has the form
 * "default|tag|text|tag|text…", and any language falls back to English and then to the default.
 * Only a non-English segment has its ".b." and ".e." markers removed.
 */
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

// Skips the default before the first bar, then reads tag/text pairs. For
// "Print|fr|Imprimer|de|Drucken" and "de": "fr" does not match, then "de" matches and "Drucken"
// runs to the end. A text with no bar, or with no matching tag, gives nullopt.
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

// An English segment, or the part before the first bar, is returned as it stands.
std::string textIn(std::string_view localized, std::string_view lang) {
  if (lang != "en")
    if (auto s = segment(localized, lang)) return withoutMarkers(*s);
  if (auto s = segment(localized, "en")) return std::string(*s);
  return std::string(localized.substr(0, localized.find('|')));
}

}  // namespace qxr::web
