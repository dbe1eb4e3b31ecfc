// The shapes of the rows of arrays, collections and relations. The rows
// themselves, in registration order, stand in arrays.cpp, collections.cpp and
// relations.cpp; each rows() hands them to whoever walks the master list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "host/model.h"
#include "text/localized.h"

namespace qxr::containers {

namespace arrays {

// One element: its index, the item it holds and, in the dynamic variables
// only, a description and a help.
struct ElementDef {
  std::int32_t index;
  std::string_view item;
  text::LocalizedText description{};
  text::LocalizedText help{};
};

struct ArrayDef {
  std::string_view name;
  std::span<const ElementDef> elements;
  std::int32_t elementKind = host::kVariable;  // the kind of every element's reference
  std::optional<text::LocalizedText> help{};
};

std::span<const ArrayDef> rows();

}  // namespace arrays

namespace collections {

struct MemberDef {
  std::string_view name;  // the name references address the member by
  std::string_view variable;
  text::LocalizedText description{};
  text::LocalizedText help{};
};

struct CollectionDef {
  std::string_view name;
  std::span<const MemberDef> members;
  std::optional<text::LocalizedText> label{};
};

std::span<const CollectionDef> rows();

}  // namespace collections

namespace relations {

using Names = std::span<const std::string_view>;

struct RelationDef {
  std::string_view name;
  std::int32_t kind;
  // Refresh relation: the variables to read again and the variables whose
  // change calls for it.
  Names reread{};
  Names triggers{};
  // Unit relation: the variable holding the unit code and the variables shown
  // in that unit.
  std::string_view unit{};
  Names dependents{};
};

std::span<const RelationDef> rows();

}  // namespace relations

}  // namespace qxr::containers
