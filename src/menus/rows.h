// The shape of a menu row. The rows themselves, in registration order, stand
// in menus.cpp; rows() hands them to whoever walks the master list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "host/model.h"
#include "kit/request.h"
#include "text/localized.h"
#include "variables/operands.h"

namespace qxr::menus {

// A condition on current values: the entry is added only while it holds.
using Condition = bool (*)(const variables::Operands&);

// How an entry finds its item.
enum class Via : std::uint8_t {
  Direct,           // `name` and `kind` make the item reference; no look-up
  DynamicVariable,  // member `name` of the collection at dynamic_variables[element]
  DtmData,          // member `name` of the collection DTMData
};

// Position of a dynamic-variable reference in the description source.
struct At {
  int line = 0;
  int column = 0;
};

struct EntryDef {
  std::string_view name;
  std::int32_t kind = host::kVariable;
  Via via = Via::Direct;
  std::int32_t element = 0;  // DynamicVariable: the array element
  At at{};                   // DynamicVariable: where the reference stands
  bool displayValue = false;
  bool readOnly = false;
  Condition when = nullptr;  // nullptr: always present
};

struct MenuDef {
  std::string_view name;
  std::optional<text::LocalizedText> label{};
  std::span<const EntryDef> entries{};
};

// The master list, in registration order.
std::span<const MenuDef> rows();

}  // namespace qxr::menus
