// Texts and values as the explorer shows them: the language segment of a
// localized text, and a value formatted by a variable's display format.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "host/value.h"
#include "online/format.h"

namespace qxr::web {

// The languages the page offers, in menu order.
inline constexpr std::array<std::string_view, 4> kLanguages{"en", "fr", "de", "kt"};
bool isLanguage(std::string_view tag);

// The segment of `localized` for `lang` ("en": its en segment, otherwise the
// default text; another language: its segment, otherwise the English text).
// The begin/end markers of the romanised texts are left out.
std::string textIn(std::string_view localized, std::string_view lang);

// Values are formatted as the online session's queries format them.
using online::formatValue;
using online::printfConversion;

}  // namespace qxr::web
