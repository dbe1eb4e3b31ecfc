// The variable attribute model: what one variable's definition holds. Every
// variable is one constexpr VariableDef row; one generic builder (builder.cpp)
// turns a row into the host calls. What depends on current values is a small
// named condition or selection function next to the rows that use it.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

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

// An attribute of a row: absent, a constant, or chosen from current values
// by a named function beside the rows. Any attribute becomes conditional by
// naming the function in place of the constant:
//   .label = "Setpoint"   or   .label = setpointLabel
// The builder sets a present attribute to value(v) and leaves an absent one
// untouched.
template <class T>
struct Chosen {
  using Pick = T (*)(const Operands&);
  T constant{};
  Pick pick = nullptr;
  bool present = false;

  constexpr Chosen() = default;
  template <class U>
    requires std::convertible_to<U, T>
  constexpr Chosen(U&& c) : constant(std::forward<U>(c)), present(true) {}
  constexpr Chosen(Pick p) : pick(p), present(true) {}

  T value(const Operands& v) const { return pick ? pick(v) : constant; }
};

// A display or edit format; absent, the "%G" of the numeric initialisation
// stays.
using Format = Chosen<std::string_view>;
// A minimum or maximum value (index 0).
using Limit = Chosen<Number>;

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
  VariableName copyFrom{};
  std::string_view indexedArray{};  // INDEX: the array whose element indices are valid
};

// An attribute family shared by several variables: type, formats, limits and
// (for the temperature family) the constant unit.
struct Family {
  TypeDef type;
  Chosen<LocalizedText> unit{};
};

enum class Handling : std::uint8_t { Untouched, Read, Write, ReadWrite };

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

// Post-edit or refresh action list: the methods, in order. A present list is
// installed even when empty.
using Methods = std::span<const std::string_view>;

struct VariableDef {
  std::string_view name;
  Validity validity{};
  Chosen<LocalizedText> label{};
  Chosen<LocalizedText> help{};
  Chosen<LocalizedText> unit{};    // constant unit
  std::uint16_t classes = 0;       // classFlags(...)
  const Family* family = nullptr;  // type and unit from a family, else `type`
  TypeDef type{};
  Chosen<Handling> handling{};
  Chosen<Methods> postEdit{};
  Chosen<Methods> refresh{};
};

}  // namespace qxr::variables
