// The command model: what one HART command's description holds. Every command
// is one constexpr CommandDef row with its transactions, data items and
// response codes; one generic builder (builder.cpp) turns a row into the host
// calls. Data items that name their variable through an array are resolved
// against the host's current arrays, collections and values on every call.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/model.h"
#include "kit/request.h"
#include "text/diagnostics.h"
#include "text/localized.h"

namespace qxr::commands {

using text::LocalizedText;
using text::SourcePos;

enum class Operation : std::int32_t { Read = 0, Write = 1, Command = 2 };

// Where the value of a data item comes from.
enum class Source : std::uint8_t {
  Variable,  // a variable named directly
  Constant,  // a constant (a 16-bit integer)
  Dynamic,   // member `member` of the collection that element `element` of dynamic_variables holds
  Element,   // the element of `array` whose index is the current value of `indexVariable`
};

// The array whose elements are the collections of the dynamic variables.
inline constexpr std::string_view kDynamicVariables = "dynamic_variables";

struct DataItemDef {
  Source source = Source::Variable;
  std::string_view variable{};       // Variable
  std::int16_t constant = 0;         // Constant
  std::int32_t element = 0;          // Dynamic
  std::string_view member{};         // Dynamic
  std::string_view array{};          // Element
  std::string_view indexVariable{};  // Element
  std::int32_t mask = 0;             // bits within a byte shared with the neighbouring item; 0: a field of its own
  bool info = false;
  bool index = false;
  SourcePos pos{};  // Dynamic, Element: where a reference that leads nowhere is reported
};

// A transaction; request and reply in frame order, first byte first.
struct TransactionDef {
  std::int32_t number = 0;
  std::span<const DataItemDef> request{};
  std::span<const DataItemDef> reply{};
};

struct ResponseCodeDef {
  std::int32_t value;
  std::int32_t type;  // 0 success, 1 and 2 warnings, 3 data-entry error, 4 mode error, 6 miscellaneous error
  LocalizedText description;
};

struct CommandDef {
  std::string_view name;
  std::int32_t number;
  Operation operation;
  std::span<const TransactionDef> transactions;
  std::span<const ResponseCodeDef> responseCodes;  // in ascending value
};

// Fills the command object: number, operation, the transactions appended to
// the object's transaction list, then a new response-code list.
void buildCommand(const kit::Request& rq, const CommandDef& def, const host::Ptr<host::CommandItem>& obj);

}  // namespace qxr::commands
