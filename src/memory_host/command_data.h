// The data bytes of a HART command, laid out from the command's description
// as the server computed it into the in-memory host's objects: the data items
// of a transaction's request or reply, in frame order, and the types the
// server computes for the variables they name. One encoder for every command
// and transaction; nothing here knows a command.
//
// A field is one data item, or a run of masked items that share their bytes
// (the identity reply's revision byte). How a field travels follows its
// variable's type: floats as IEEE-754 single big-endian (NaN as 7F A0 00 00),
// integers, enumerations, bit-enumerations and indexes as 1 to 4 bytes most
// significant first, packed ASCII 4 characters in 3 bytes, Latin-1 text
// zero-padded, a date as day, month, year - 1900. A constant item is one byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "memory_host/memory_host.h"

namespace qxr::host::memory {

enum class Encoding : std::uint8_t { Unsigned, Signed, Float, PackedAscii, Latin1, Date };

struct WireType {
  Encoding encoding = Encoding::Unsigned;
  std::size_t bytes = 1;
  std::size_t chars = 0;  // text: the characters the type holds
};

// How a variable of this computed type travels; nothing for a kind that has
// no HART encoding or a size that does not fit one.
std::optional<WireType> wireType(const MemVariableType& type);

// One data item of a field.
struct FieldItem {
  std::string variable;           // empty for a constant
  std::optional<Value> constant;  // a constant item
  std::int32_t mask = 0;
  bool info = false;
  bool index = false;
};

struct Field {
  std::vector<FieldItem> items;
  WireType type;
};

struct Layout {
  std::vector<Field> fields;
  // Why the list cannot be laid out (a data item that leads nowhere, a
  // variable without a HART type); the fields before it stay usable.
  std::string problem;
  std::size_t bytes() const;
};

// The type a variable travels as, by name; nothing when it has none.
using TypeOf = std::function<std::optional<WireType>(const std::string& variable)>;

// The fields of a data item list from item `first` (a reply's first two
// items are the status bytes of the frame, not data).
Layout layout(const Ptr<host::DataItemList>& items, std::size_t first, const TypeOf& typeOf);

// Layouts of the data item lists of kept descriptions, each made once: a
// list is never changed once a computation has made it. Each cache belongs
// with one TypeCache (the types it lays out with), and holds a list only
// while someone else does.
class LayoutCache {
 public:
  std::shared_ptr<const Layout> operator()(const Ptr<host::DataItemList>& list, std::size_t first, const TypeOf& typeOf);

 private:
  struct Entry {
    std::weak_ptr<host::DataItemList> list;
    std::size_t items = 0;
    std::shared_ptr<const Layout> layout;
  };
  static constexpr std::size_t kPrune = 256;
  std::map<std::pair<const host::DataItemList*, std::size_t>, Entry> entries_;
};

// The field's value from its items' values (masked items are packed into
// one integer), and the items' values back out of a field's value.
using ItemValue = std::function<Value(const FieldItem&)>;
Value fieldValue(const Field& field, const ItemValue& itemValue);
std::vector<std::pair<std::string, Value>> itemValues(const Field& field, const Value& value);

// Fields in order, as far as they go. A value a field cannot carry (Null, a
// text in a number, a number out of the field's range) ends the data there:
// the receiver sees too few bytes rather than a value nobody gave.
struct EncodedData {
  std::vector<std::uint8_t> bytes;
  std::size_t fields = 0;  // fields encoded
  std::string stopped;     // why not all, when not all
};
EncodedData encodeFields(const Layout& layout, std::span<const Value> values);

// Fields as far as the bytes carry them; a field cut off counts as missing.
struct DecodedData {
  std::vector<Value> values;
  std::size_t missing = 0;  // fields the bytes did not carry
  std::size_t extra = 0;    // bytes after the last field, ignored
};
DecodedData decodeFields(const Layout& layout, std::span<const std::uint8_t> bytes);

// ---- the description as a host holds it ----

// Whether computations are kept for reuse now: not while the host records
// its trace (a trace shows every computation), nor when turned off.
bool keepsComputations(const MemoryHost& host);

// Appends a value to a key: its kind, then its bytes (a double by its bits,
// so -0 is not 0). Equal keys, equal values.
void appendKey(std::string& out, const Value& v);

// The variables a computation read, each once, in the order of their first
// read, with the places the host keeps their values in.
struct ReadSet {
  std::vector<std::string> variables;
  std::vector<const Value*> slots;
  ReadSet(MemoryHost& host, const MemoryHost::ReadLog& reads);
  // The values the slots hold now (appendKey).
  std::string key() const;
};

// The wire types of variables, computed once per variable by the server on
// the host's registered variable objects. A type computed with the same
// values read as one another cache on the host computed is taken from there.
class TypeCache {
 public:
  using Compute = std::function<void(const std::string& variable, Ptr<host::VariableItem>& obj)>;
  TypeCache(MemoryHost& host, Compute compute);
  std::optional<WireType> operator()(const std::string& variable);

 private:
  // `reads`: what the computation read (the read log in force).
  std::optional<WireType> compute(const std::string& variable, MemoryHost::ReadLog& reads);

  MemoryHost& host_;
  Compute compute_;
  std::map<std::string, std::optional<WireType>, std::less<>> types_;
  std::shared_ptr<KeptDescriptions> kept_;
  bool everyComputed_ = false;
};

// The computations of command descriptions kept for reuse, by command name.
struct KeptDescriptions {
  // One computation's result, with the diagnostics it reported (reported
  // again whenever it is reused).
  struct Kept {
    std::uint64_t containers = 0;
    std::vector<std::string> diagnostics;
    std::optional<std::int32_t> number, operation;
    std::shared_ptr<MemTransactionList> transactions;
    Ptr<host::ResponseCodeList> responseCodes;
  };
  // The computations that read the same variables in the same order, by
  // the values they read (the same values lead the computation along the
  // same path, so to the same reads).
  struct Shape {
    ReadSet reads;
    std::unordered_map<std::string, Kept> byValues;
  };
  struct Command {
    std::vector<Shape> shapes;
    std::size_t kept = 0;
  };
  std::map<std::string, Command, std::less<>> byCommand;

  // Wire types the same way, by variable name.
  struct KeptType {
    std::uint64_t containers = 0;
    std::optional<WireType> type;
  };
  struct TypeShape {
    ReadSet reads;
    std::unordered_map<std::string, KeptType> byValues;
  };
  std::map<std::string, std::vector<TypeShape>, std::less<>> byVariable;
};

// The registered commands by number, each described on its registered
// object as the server computes it with the host's current values.
//
// A computation depends only on the values the server reads while making it
// and on the arrays' and collections' computed contents. So each one is kept
// with the values it read (on the host, for every book on it): while the
// host holds those same values (and no array or collection was recomputed),
// the kept description is put back on the registered object instead of
// being computed again, and the diagnostics the computation reported are
// reported again. Nothing is kept or reused while the host records its
// trace, so a trace shows every computation as before.
class CommandBook {
 public:
  using Compute = std::function<void(const std::string& command, Ptr<host::CommandItem>& obj)>;
  CommandBook(MemoryHost& host, Compute compute);
  MemCommandItem* describe(std::int32_t number);
  // Transaction `number`; without one, transaction 0 or else the first.
  static MemTransaction* transaction(MemCommandItem& command, std::optional<std::int32_t> number);
  static std::vector<MemTransaction*> transactions(MemCommandItem& command);

  // Off, every book computes each description afresh, as it was before
  // descriptions were kept: for benchmarks that compare the two in one run.
  static void keepDescriptions(bool on);

  // For a host whose diagnostics nobody reads: a reused description does
  // not report its diagnostics again.
  void diagnosticsUnread() { diagnosticsUnread_ = true; }

  // Descriptions computed and reused by this book.
  std::size_t computations() const { return computations_; }
  std::size_t reuses() const { return reuses_; }

  // Kept descriptions per command: enough for every element an index of
  // the description selects.
  static constexpr std::size_t kKeptPerCommand = 512;
  // Ways through a command's computation (the variables it read) kept.
  static constexpr std::size_t kShapesPerCommand = 4;

 private:
  MemCommandItem* compute(const std::string& name);

  MemoryHost& host_;
  Compute compute_;
  std::map<std::int32_t, std::string> names_;  // command number -> command name, as computed
  std::shared_ptr<KeptDescriptions> kept_;
  std::size_t computations_ = 0;
  std::size_t reuses_ = 0;
  bool diagnosticsUnread_ = false;
};

// ---- the encodings, for tests and tools ----
void putFloat(std::vector<std::uint8_t>& out, float v);
float getFloat(std::span<const std::uint8_t> b);
std::vector<std::uint8_t> packAscii(const std::string& text, std::size_t chars);
std::string unpackAscii(std::span<const std::uint8_t> bytes, std::size_t chars);

}  // namespace qxr::host::memory
