// Helpers the explorer's parts share: JSON answers, request paths, names,
// limits and value forms as the page sees them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "web/explorer.h"
#include "web/text.h"

namespace qxr::web::detail {


// A host value as the page shows it: no value (Empty) and Null are both
// "no value" there; the transcripts keep them apart.
inline Json pageValue(const host::Value& v) {
  return std::holds_alternative<host::Empty>(v.storage()) ? Json(nullptr) : host::memory::toJson(v);
}

inline constexpr std::int32_t kFloat = 0, kInteger = 2, kUnsigned = 3, kEnumerated = 4, kBitEnumerated = 5, kIndex = 6,
                       kAscii = 7, kPackedAscii = 8;
inline constexpr std::size_t kMaxTranscript = 100000;
inline constexpr int kMaxTreeDepth = 8;
inline constexpr int kHighestStdMenu = 13;
inline constexpr const char* kMethodsLabel = "Methods|fr|Méthodes|de|Methoden|kt|mesoddo";

inline std::string dumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

inline Response jsonResponse(const Json& j, int status = 200) {
  Response r;
  r.status = status;
  r.body = dumpJson(j);
  return r;
}

inline std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 1;
  while (at <= path.size()) {
    auto end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// Item names are the description's identifiers; anything else is not one.
inline bool plausibleName(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

inline std::optional<std::uint64_t> parseId(const std::string& s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

inline std::string langOf(const Request& r) {
  auto it = r.query.find("lang");
  return it != r.query.end() && isLanguage(it->second) ? it->second : "en";
}

inline Json allLanguages(const std::string& localized) {
  Json j = Json::object();
  for (auto l : kLanguages) j[std::string(l)] = textIn(localized, l);
  return j;
}

inline std::optional<double> limitOf(const std::map<std::int32_t, host::Value>& m) {
  auto it = m.find(0);
  if (it == m.end()) return std::nullopt;
  return it->second.numeric();
}

inline std::string number(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}


// Now as ISO-8601 UTC, to the second.
inline std::string utcNow() {
  const auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The edit control of a variable of type `t` (none: text): a choice, bits, a
// number with its limits and edit format, or text. `showValue`: the value
// may be put in the field (never a hidden one).
inline Json editControl(const host::memory::MemVariableType* t, const host::Value& value, bool showValue,
                        const std::string& lang) {
  Json edit = Json::object();
  const std::int32_t kind = t ? t->kind : kAscii;
  if (kind == kEnumerated) {
    edit["type"] = "select";
    Json opts = Json::array();
    for (auto& [val, e] : t->entries)
      opts.push_back(Json{{"value", val}, {"text", textIn(static_cast<host::memory::MemEnumValue*>(e.get())->description, lang)}});
    edit["options"] = opts;
  } else if (kind == kBitEnumerated) {
    edit["type"] = "bits";
    Json bits = Json::array();
    for (auto& [mask, e] : t->bitEntries)
      bits.push_back(Json{{"mask", mask}, {"text", textIn(static_cast<host::memory::MemBitEnumValue*>(e.get())->description, lang)}});
    edit["bits"] = bits;
  } else if (kind == kFloat || kind == kInteger || kind == kUnsigned || kind == kIndex) {
    edit["type"] = "number";
    edit["integer"] = kind != kFloat;
    if (auto mn = limitOf(t->minValues)) edit["min"] = *mn;
    else if (kind == kUnsigned) edit["min"] = 0;
    if (auto mx = limitOf(t->maxValues)) edit["max"] = *mx;
    if (t->editFormat) {
      edit["format"] = *t->editFormat;
      if (showValue) edit["edit"] = formatValue(value, *t->editFormat);
    }
  } else {
    edit["type"] = "text";
    if (t && t->size) edit["maxLength"] = *t->size;
  }
  return edit;
}

}  // namespace qxr::web::detail
