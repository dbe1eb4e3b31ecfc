/*
 * Checks a configuration file against the description before anything is sent. checkIdentity
 * compares manufacturer and device type, and, against a device, also the revision. checkValues
 * puts the file's values into a separate memory host and runs checkSet on them. checkSet first
 * brings every value to the kind its computed type wants and sets it, and only then runs the
 * range, enumeration, length and validity checks on the variables that have a write route. The
 * validity rules therefore see the whole configuration. Each selector choice is then checked in
 * turn, with hold() switching the host to that choice, and the group's values from "values" are
 * held again at the end.
 */
#include "configuration/check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "memory_host/memory_host.h"
#include "online/query.h"

namespace qxr::configuration {
namespace {

using host::memory::MemVariableItem;
using host::memory::MemVariableType;

// Kinds of the computed variable types.
constexpr std::int32_t kFloat = 0, kDouble = 1, kUnsigned = 3, kEnumerated = 4, kBitEnumerated = 5, kAscii = 7,
                       kPackedAscii = 8, kDate = 11;

// Uppercase hexadecimal with a 0x prefix, printed from the bits as unsigned; for example, 10 gives
// "0xA".
std::string hex(std::int64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

// At most nine significant digits, so 0.1 prints as "0.1" and 1e10 as "1e+10".
std::string number(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", d);
  return buf;
}

// Returns nullptr when the name is not a memory-host variable or its type is not a
// MemVariableType. The attributes are recomputed from the host's current values, so ranges,
// entries and sizes follow the file's configuration.
MemVariableType* computedType(host::memory::Session& s, const std::string& name) {
  auto v = s.host().findAs<MemVariableItem>(name, host::kVariable);
  if (!v) return nullptr;
  host::Ptr<host::VariableItem> p(v);
  try {
    s.server().ComputeVarAttrs(s.host().kernel(), s.host().componentModel(), name, p);
  } catch (const std::exception&) {
    // What the computation set before it failed is what there is to check.
  }
  return dynamic_cast<MemVariableType*>(v->type.get());
}

bool isText(std::int32_t kind) { return kind == kAscii || kind == kPackedAscii || kind == kDate; }

// The value as its variable holds it, or the reason it cannot be one.
std::optional<std::string> normalise(const MemVariableType& t, host::Value& v) {
  // A text kind accepts a string as it stands; a number given for it is refused.
  if (isText(t.kind)) {
    if (!v.isString()) return "takes a text, the file gives a number";
    return std::nullopt;
  }
  double d = 0;
  // A string is accepted for a numeric kind only if the kind is float or double and the string is
  // one of three spellings; for example, "Infinity" becomes +inf.
  if (v.isString()) {
    const std::string s = v.toString();
    if (t.kind != kFloat && t.kind != kDouble) return "takes a number, the file gives a text";
    if (s == "NaN") d = std::numeric_limits<double>::quiet_NaN();
    else if (s == "Infinity") d = std::numeric_limits<double>::infinity();
    else if (s == "-Infinity") d = -std::numeric_limits<double>::infinity();
    else return "takes a number, the file gives a text";
  } else {
    const auto n = v.numeric();
    if (!n) return "takes a number";
    d = *n;
  }
  // Float and double kinds accept any double here, NaN included; fits() refuses values that are
  // not finite.
  if (t.kind == kFloat || t.kind == kDouble) {
    v = host::Value(d);
    return std::nullopt;
  }
  // Whole-number kinds refuse fractions; for example, 2.5 gives "takes a whole number, the file
  // gives 2.5".
  if (!std::isfinite(d) || d != std::trunc(d)) return "takes a whole number, the file gives " + number(d);
  // The accepted range runs from the int32 minimum up to 4294967295. Values up to the int32
  // maximum are stored as int32 and larger ones as int64; for example, 3000000000 becomes an
  // int64.
  if (d < std::numeric_limits<std::int32_t>::min() || d > 4294967295.0) return "is outside the whole numbers it can take";
  if (d <= std::numeric_limits<std::int32_t>::max()) v = host::Value(static_cast<std::int32_t>(d));
  else v = host::Value(static_cast<std::int64_t>(d));
  return std::nullopt;
}

// Whether a value a writing command sends fits the type as computed in the
// file's configuration.
std::optional<std::string> fits(const MemVariableType& t, const host::Value& v) {
  if (isText(t.kind)) {
    const std::string s = v.toString();
    // Only an absent size means no limit, and dates are never length-checked.
    if (t.size && t.kind != kDate && s.size() > static_cast<std::size_t>(*t.size))
      return "takes at most " + std::to_string(*t.size) + " characters, the file gives " + std::to_string(s.size());
    return std::nullopt;
  }
  // Values arrive here already normalised by checkSet, so numeric() has a value.
  const double d = v.numeric().value_or(0);
  if (t.kind == kEnumerated) {
    // A value must equal one entry code exactly; with codes 0, 1 and 2, the value 3 is refused.
    for (const auto& [code, e] : t.entries)
      if (code == d) return std::nullopt;
    return "the description lists no choice " + number(d);
  }
  if (t.kind == kBitEnumerated) {
    // All listed masks are ORed together, and any bit outside them is refused. For example, masks
    // 0x1 and 0x4 with the value 6 report 0x2; negative values are refused as well.
    std::int64_t all = 0;
    for (const auto& [mask, e] : t.bitEntries) all |= mask;
    const auto bits = static_cast<std::int64_t>(d);
    if (d < 0 || (bits & ~all) != 0) return "sets bits the description does not list (" + hex(bits & ~all) + ")";
    return std::nullopt;
  }
  if (t.kind == kUnsigned && d < 0) return "takes no value below 0, the file gives " + number(d);
  if ((t.kind == kFloat || t.kind == kDouble) && !std::isfinite(d)) return "takes a finite number, the file gives " + number(d);
  // Within one of the ranges the description gives (min[n] to max[n]).
  if (t.minValues.empty() && t.maxValues.empty()) return std::nullopt;
  // The range indices come from both maps, and a missing or non-numeric bound leaves that side
  // open. Passing any one range accepts the value; otherwise the first range that failed is named.
  // For example, ranges 0–10 and 20–30 with 15 give "15 is outside 0 to 10".
  std::string why;
  std::set<std::int32_t> ranges;
  for (const auto& [n, v] : t.minValues) ranges.insert(n);
  for (const auto& [n, v] : t.maxValues) ranges.insert(n);
  for (const auto n : ranges) {
    const auto lo = t.minValues.find(n);
    const auto hi = t.maxValues.find(n);
    const bool hasLow = lo != t.minValues.end() && lo->second.numeric().has_value();
    const bool hasHigh = hi != t.maxValues.end() && hi->second.numeric().has_value();
    const double low = hasLow ? *lo->second.numeric() : 0;
    const double high = hasHigh ? *hi->second.numeric() : 0;
    if ((!hasLow || d >= low) && (!hasHigh || d <= high)) return std::nullopt;
    if (why.empty())
      why = number(d) + " is outside " + (hasLow ? number(low) : std::string("-")) + " to " +
            (hasHigh ? number(high) : std::string("-"));
  }
  return why.empty() ? std::nullopt : std::optional<std::string>(why);
}

}  // namespace

// Only manufacturer and device type are compared; revision and device id are not.
std::optional<Refusal> checkIdentity(const FileIdentity& file, const online::ExpectedIdentity& described) {
  if (file.manufacturer != described.manufacturer || file.deviceType != described.deviceType)
    return Refusal{"", "the file was taken from another device: " +
                           online::describe(static_cast<std::uint16_t>(file.manufacturer),
                                            static_cast<std::uint8_t>(file.deviceType)) +
                           ", this tool is for " + online::describe(described.manufacturer, described.deviceType)};
  return std::nullopt;
}

// The device's revision may be higher than the file's but not lower; for example, file 3 with
// device 2 is refused, while device 4 passes.
std::optional<Refusal> checkIdentity(const FileIdentity& file, const online::Identity& device) {
  if (file.manufacturer != device.manufacturer || file.deviceType != device.deviceType)
    return Refusal{"", "the device is not the kind the file was taken from: found " +
                           online::describe(device.manufacturer, device.deviceType) + ", the file's " +
                           online::describe(static_cast<std::uint16_t>(file.manufacturer),
                                            static_cast<std::uint8_t>(file.deviceType))};
  if (device.deviceRevision < file.deviceRevision)
    return Refusal{"", "the device's revision " + std::to_string(device.deviceRevision) +
                           " is lower than the revision " + std::to_string(file.deviceRevision) +
                           " the file was taken from"};
  return std::nullopt;
}

namespace {

// The values of one configuration (the file's, or one choice's of it) in
// the host: their form first, as the rules compute with them, then each.
std::optional<Refusal> checkSet(host::memory::Session& fileHost, Values& values, const std::string& where) {
  // Every value is normalised and set before any is checked, because the computed types and
  // validity depend on the other values; the first refusal stops the pass. Names without a
  // computed type are neither set nor checked.
  auto& h = fileHost.host();
  online::Query query(fileHost);
  for (auto& [name, value] : values) {
    const MemVariableType* t = computedType(fileHost, name);
    if (!t) continue;
    if (auto why = normalise(*t, value)) return Refusal{name + where, *why};
    h.setValue(name, value);
  }
  for (const auto& [name, value] : values) {
    // Only variables that a writing command sends go on to the full checks; for the rest, the
    // normalisation above is the whole check.
    if (!query.writeRoute(name)) continue;
    const MemVariableType* t = computedType(fileHost, name);
    if (!t) continue;
    if (auto why = fits(*t, value)) return Refusal{name + where, *why};
    const online::Validity v = query.validity(name);
    // The reason lists each validity operand with its current host value, formatted, so the
    // refusal shows which settings made the variable invalid.
    if (!v.valid) {
      std::string because;
      for (const auto& op : v.operands)
        because += (because.empty() ? "" : ", ") + op + " = " + query.formatted(op, h.value(op));
      return Refusal{name + where, "is not valid in the configuration the file describes" +
                                       (because.empty() ? std::string() : " (" + because + ")")};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Refusal> checkValues(host::memory::Session& fileHost, Configuration& c) {
  // The top-level values are checked first, which leaves them set in the host before any choice
  // is.
  if (auto refusal = checkSet(fileHost, c.values, "")) return refusal;
  for (auto& sel : c.selections) {
    const Selector* s = findSelector(sel.selector);
    if (!s) return Refusal{sel.selector, "selects no group of settings"};
    const auto selected = c.selected(*s);
    if (!selected) return Refusal{sel.selector, "the file does not say which choice is selected"};
    const auto offers = offered(fileHost, *s);
    // The group's values from "values", held again after the choices so that fileHost ends holding
    // the file's own configuration.
    Values shown;
    for (const auto& [n, v] : c.values)
      if (s->holds(n)) shown.emplace_back(n, v);
    std::optional<Refusal> refusal;
    // A failure only breaks out of the loop, so the hold at the end still runs before the refusal
    // is returned.
    for (auto& choice : sel.choices) {
      const std::string where = " (" + s->variable + " " + std::to_string(choice.value) + ")";
      // The offered choices come from the host while it holds "values", so a choice is accepted
      // only if the file's configuration offers it.
      if (std::find(offers.begin(), offers.end(), choice.value) == offers.end()) {
        refusal = Refusal{s->variable + where, "the description offers no such choice in the configuration the file describes"};
        break;
      }
      hold(fileHost, *s, choice.value, choice.values);
      if ((refusal = checkSet(fileHost, choice.values, where))) break;
    }
    hold(fileHost, *s, *selected, shown);
    if (refusal) return refusal;
  }
  return std::nullopt;
}

}  // namespace qxr::configuration
