// The variable attribute model: what one variable's definition holds. Every
// variable is one constexpr VariableDef row; one generic builder (builder.cpp)
// turns a row into the host calls. What depends on current values is a small
// named condition or selection function next to the rows that use it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "host/value.h"
#include "text/localized.h"
#include "variables/operands.h"

namespace qxr::variables {

using text::LocalizedText;

// A condition on current values (validity rules, conditional entries).
using Condition = bool (*)(const Operands&);

enum class TypeKind : std::int32_t {
  Float = 0,
  Integer = 2,
  Unsigned = 3,
  Enumerated = 4,
  BitEnumerated = 5,
  Index = 6,
  Ascii = 7,
  PackedAscii = 8,
  Date = 11,
};

// Class flag set: classFlags(2, 9).
constexpr std::uint16_t classFlags(std::initializer_list<int> indices) {
  std::uint16_t bits = 0;
  for (int i : indices) bits = static_cast<std::uint16_t>(bits | (1u << i));
  return bits;
}
inline constexpr int kClassFlagCount = 13;

// A numeric constant as the description writes it: a whole number reaches the
// host as an Integer (a Long when outside 16 bits), a number with a fraction
// as a floating value.
struct Number {
  double value = 0;
  bool real = false;
  constexpr Number() = default;
  constexpr Number(int v) : value(v) {}
  constexpr Number(double v) : value(v), real(true) {}
  host::Value toValue() const;
};

// A display or edit format: constant, chosen from current values, or absent
// (the "%G" default of the numeric initialisation stays).
struct Format {
  using Pick = std::string_view (*)(const Operands&);
  std::string_view text{};
  Pick pick = nullptr;
  constexpr Format() = default;
  constexpr Format(const char* t) : text(t) {}
  constexpr Format(Pick p) : pick(p) {}
  constexpr bool present() const { return pick != nullptr || !text.empty(); }
};

// A minimum or maximum value (index 0): constant, chosen, or absent.
struct Limit {
  using Pick = Number (*)(const Operands&);
  Number number{};
  Pick pick = nullptr;
  bool present = false;
  constexpr Limit() = default;
  constexpr Limit(int v) : number(v), present(true) {}
  constexpr Limit(double v) : number(v), present(true) {}
  constexpr Limit(Pick p) : pick(p), present(true) {}
};

struct EnumEntry {
  std::int32_t value;
  LocalizedText description{};  // unused when the type copies its entries from a table variable
  LocalizedText help{};         // "" where the description has none
  Condition when = nullptr;     // added only while this holds; nullptr: always
};

struct OutputClassDef {
  std::int32_t kind;  // 0 dynamic variable, 2 analog output, 3 all outputs
  bool manual;
  bool bad;
};

struct BitEntry {
  std::int32_t mask;
  LocalizedText description{};  // unused when copied from a table variable
  std::span<const std::int16_t> statusClasses{};
  std::span<const OutputClassDef> outputClasses{};
};

struct TypeDef {
  TypeKind kind = TypeKind::Float;
  std::int16_t size = 0;  // not set for FLOAT
  Format display{};
  Format edit{};
  Limit min{};
  Limit max{};
  std::int32_t highest = 0;  // highest value (ENUMERATED) or highest bit (BIT_ENUMERATED)
  std::span<const EnumEntry> entries{};
  std::span<const BitEntry> bits{};
  // Table variable whose entry descriptions are copied (entries / bits then
  // give only the values); copied bit entries get no status classes.
  std::string_view copyFrom{};
  std::string_view indexedArray{};  // INDEX: the array whose element indices are valid
};

// An attribute family shared by several variables: type, formats, limits and
// (for the temperature family) the constant unit.
struct Family {
  TypeDef type;
  std::optional<LocalizedText> unit{};
};

enum class Handling : std::uint8_t { Untouched, Read, Write, ReadWrite };

struct HandlingDef {
  using Pick = Handling (*)(const Operands&);
  Handling fixed = Handling::Untouched;
  Pick pick = nullptr;
  constexpr HandlingDef() = default;
  constexpr HandlingDef(Handling h) : fixed(h) {}
  constexpr HandlingDef(Pick p) : pick(p) {}
};

struct Validity {
  enum class Kind : std::uint8_t { Untouched, Rule, Constant };
  Kind kind = Kind::Untouched;
  Condition rule = nullptr;
  bool constant = true;
  constexpr Validity() = default;
  constexpr Validity(Condition r) : kind(Kind::Rule), rule(r) {}
  static constexpr Validity always(bool valid) {
    Validity v;
    v.kind = Kind::Constant;
    v.constant = valid;
    return v;
  }
};

// Post-edit or refresh action list: fixed methods, methods chosen from current
// values, or no list at all. A present list is installed even when empty.
struct Actions {
  using Methods = std::span<const std::string_view>;
  using Pick = Methods (*)(const Operands&);
  Methods methods{};
  Pick pick = nullptr;
  bool present = false;
  constexpr Actions() = default;
  template <std::size_t N>
  constexpr Actions(const std::string_view (&m)[N]) : methods(m), present(true) {}
  constexpr Actions(Pick p) : pick(p), present(true) {}
};

struct VariableDef {
  std::string_view name;
  Validity validity{};
  std::optional<LocalizedText> label{};
  std::optional<LocalizedText> help{};
  std::optional<LocalizedText> unit{};  // constant unit
  std::uint16_t classes = 0;            // classFlags(...)
  const Family* family = nullptr;       // type and unit from a family, else `type`
  TypeDef type{};
  HandlingDef handling{};
  Actions postEdit{};
  Actions refresh{};
};

}  // namespace qxr::variables
