// Reference diagnostics: where an item refers to another through an array
// element and a collection member and the reference does not lead to an item
// of the expected kind, the server reports the position of that reference in
// the description source and carries on.
#pragma once

#include <string>
#include <string_view>

namespace qxr::text {

// Source names (each separator is two backslash characters).
inline constexpr std::string_view kUniversalSource = "00\\\\02\\\\0501\\\\UNIV5";
inline constexpr std::string_view kCommonPracticeSource = "00\\\\03\\\\0701\\\\COMMON7";
inline constexpr std::string_view kMethodLibrarySource = "00\\\\03\\\\0702\\\\CMN7_2";
inline constexpr std::string_view kDeviceSource = "07\\\\73\\\\0203\\\\Tarnelo_QXR500";

// Messages, exactly (the last one ends with a space).
inline constexpr std::string_view kEvaluatesToNothing = "reference evaluates to Nothing";
inline constexpr std::string_view kMustBeVariable = "reference must evaluate to variable";
inline constexpr std::string_view kMustBeVariableMethod = "reference must evaluate to Variable";
inline constexpr std::string_view kMustBeCollections = "reference must evaluate to collections";
inline constexpr std::string_view kMustBeMenuItem =
    "reference must evaluate to variables, menus, edit displays, or methods ";

// One position of a reference in the description source.
struct SourcePos {
  std::string_view source;
  int line;
  int column;
};

// "SOURCE:LLLL,CCC: MESSAGE" with the line right-aligned in 4 characters and
// the column in 3 (wider numbers are not cut).
std::string formatDiagnostic(const SourcePos& pos, std::string_view message);

}  // namespace qxr::text
