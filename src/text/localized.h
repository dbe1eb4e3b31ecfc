// Every human-readable text of the description is one LocalizedText string:
// a default text, then language segments "|tag|text" (fr, de, kt; en and it
// in three texts). The server stores them as constants and hands them to the
// host unchanged; it never splits, translates or checks them.
#pragma once

#include <string_view>

namespace qxr::text {

using LocalizedText = std::string_view;

// Texts shared by several items.
inline constexpr LocalizedText kDegC = "degC|fr|°C|de|°C|kt|.b.degC.e.";
inline constexpr LocalizedText kOff = "Off|fr|Arrêt|de|Aus|kt|.b.Off.e.";

}  // namespace qxr::text
