// A value as a display or edit format of the description shows it (".2f",
// "4u", "%G", "x"). A format that is not one plain printf conversion (flags,
// a small width and precision, one conversion and nothing else) shows the
// value plainly: a format is data, never a way to make huge strings or to
// read what was not passed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/value.h"

namespace qxr::online {

std::string formatValue(const host::Value& v, std::string_view format);

// The printf conversion of a format, or nothing when it is not a plain one.
std::optional<std::string> printfConversion(std::string_view format);

}  // namespace qxr::online
