/*
 * Converts between host values and the byte fields of HART request and reply data, and keeps
 * computed variable types and command descriptions for reuse. layout() groups a data item list
 * into fields, where masked items share bytes, and gives each field a wire type from wireType()
 * through a TypeOf look-up. encodeFields() and decodeFields() walk those fields in order, and
 * fieldValue() and itemValues() pack and split the masked items. LayoutCache, TypeCache and
 * CommandBook cache results per list, variable and command. TypeCache and CommandBook also store
 * results in the host's shared KeptDescriptions, keyed by the values of the variables the
 * computation read, and a stored result counts only while the host's containers generation is
 * unchanged.
 */
#include "memory_host/command_data.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "wire/big_endian.h"

namespace qxr::host::memory {
namespace {

// Type kinds as the server sets them.
constexpr std::int32_t kFloat = 0;
constexpr std::int32_t kInteger = 2;
constexpr std::int32_t kUnsigned = 3;
constexpr std::int32_t kEnumerated = 4;
constexpr std::int32_t kBitEnumerated = 5;
constexpr std::int32_t kIndex = 6;
constexpr std::int32_t kAscii = 7;
constexpr std::int32_t kPackedAscii = 8;
constexpr std::int32_t kDate = 11;

constexpr std::uint32_t kNotANumber = 0x7FA00000;  // the NaN pattern HART devices send
constexpr int kYearBase = 1900;

// The static_cast does no check, so every item handed in must really be a MemDataItem.
const MemDataItem& dataItem(const Ptr<host::DataItem>& p) { return *static_cast<MemDataItem*>(p.get()); }

// An item without a reference gives the empty name, which layout() reports as naming no variable.
std::string referenceName(const MemDataItem& d) {
  return d.reference ? static_cast<MemItemRef*>(d.reference.get())->name : std::string();
}

// The position of the mask's lowest set bit: mask 0x30 gives 4.
int shiftOf(std::int32_t mask) { return std::countr_zero(static_cast<std::uint32_t>(mask)); }

// A whole number in range for the field, or nothing.
std::optional<std::int64_t> wholeNumber(const Value& v, const WireType& t, std::string& why) {
  const auto n = v.numeric();
  if (!n || !std::isfinite(*n)) {
    why = "no number";
    return std::nullopt;
  }
  // llround rounds halves away from zero, so 2.5 becomes 3; a fraction is rounded here, not
  // refused.
  const auto whole = static_cast<std::int64_t>(std::llround(*n));
  const int bits = static_cast<int>(8 * t.bytes);
  // For 2 signed bytes the range is -32768..32767; for 1 unsigned byte it is 0..255.
  const std::int64_t lo = t.encoding == Encoding::Signed ? -(std::int64_t{1} << (bits - 1)) : 0;
  const std::int64_t hi = t.encoding == Encoding::Signed ? (std::int64_t{1} << (bits - 1)) - 1
                                                         : (std::int64_t{1} << bits) - 1;
  if (whole < lo || whole > hi) {
    why = "out of range for " + std::to_string(t.bytes) + " bytes";
    return std::nullopt;
  }
  return whole;
}

// Text of a value for a text field: a string as it is, Empty as nothing.
std::optional<std::string> textOf(const Value& v) {
  // Empty encodes as empty text, which the field's padding then fills out.
  if (v.isEmpty()) return std::string();
  if (v.isString()) return std::get<std::string>(v.storage());
  return std::nullopt;
}

// UTF-8 to Latin-1; nothing when a character has no Latin-1 form.
std::optional<std::string> latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The inverse of latin1(): 0xE9 becomes C3 A9.
std::string utf8(std::span<const std::uint8_t> latin) {
  std::string out;
  for (auto c : latin) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// "YYYY-MM-DD".
std::optional<std::array<std::uint8_t, 3>> dateOf(const std::string& s) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // Text after the day fills `tail`, so sscanf returns 4 and the string is refused.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
  // Each part is checked only against its own range; the year must fit one byte as an offset from
  // kYearBase.
  if (y < kYearBase || y > kYearBase + 255 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  // Bytes are day, month, year offset, the order decodeField() reads back.
  return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(m),
                                     static_cast<std::uint8_t>(y - kYearBase)};
}

// A float as the double of its shortest decimal form: 0.35f reads as 0.35,
// the number the device meant, not 0.3499999940395355.
double widen(float f) {
  // Infinities and NaN skip the decimal round trip.
  if (!std::isfinite(f)) return static_cast<double>(f);
  char buf[32];
  // With no precision given, to_chars writes the shortest text that reads back as the same float,
  // and from_chars then reads that text as a double.
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

// Appends one field's bytes to `out`. Every failure path returns before appending, so on false
// `out` is unchanged and `why` holds the reason.
bool encodeField(const Field& f, const Value& v, std::vector<std::uint8_t>& out, std::string& why) {
  const WireType& t = f.type;
  switch (t.encoding) {
    case Encoding::Unsigned:
    case Encoding::Signed: {
      const auto n = wholeNumber(v, t, why);
      if (!n) return false;
      wire::putBigEndian(out, static_cast<std::uint64_t>(*n), t.bytes);
      return true;
    }
    case Encoding::Float: {
      const auto n = v.numeric();
      if (!n) {
        why = "no number";
        return false;
      }
      // There is no range check here; a NaN is passed on to putFloat(), which sends the fixed NaN
      // pattern.
      putFloat(out, static_cast<float>(*n));
      return true;
    }
    case Encoding::PackedAscii:
    case Encoding::Latin1: {
      auto text = textOf(v);
      // Latin-1 text is converted first, so its length counts characters ("é" counts as one).
      // Packed text is not converted, so its length counts UTF-8 bytes.
      if (text && t.encoding == Encoding::Latin1) text = latin1(*text);
      if (!text) {
        why = "no text";
        return false;
      }
      if (text->size() > t.chars) {
        why = "text longer than " + std::to_string(t.chars) + " characters";
        return false;
      }
      if (t.encoding == Encoding::PackedAscii) {
        // packAscii() fills the remaining characters with spaces.
        const auto packed = packAscii(*text, t.chars);
        out.insert(out.end(), packed.begin(), packed.end());
      } else {
        out.insert(out.end(), text->begin(), text->end());
        // Latin-1 text is padded with zero bytes to the field's width.
        out.insert(out.end(), t.bytes - text->size(), 0);
      }
      return true;
    }
    case Encoding::Date: {
      const auto text = textOf(v);
      const auto date = text ? dateOf(*text) : std::nullopt;
      if (!date) {
        why = "no date (YYYY-MM-DD)";
        return false;
      }
      out.insert(out.end(), date->begin(), date->end());
      return true;
    }
  }
  return false;
}

// `b` holds exactly the field's bytes, as decodeFields() slices them.
Value decodeField(const WireType& t, std::span<const std::uint8_t> b) {
  switch (t.encoding) {
    case Encoding::Unsigned:
    case Encoding::Signed: {
      const std::uint64_t u = wire::getBigEndian(b);
      std::int64_t n = static_cast<std::int64_t>(u);
      // Sign extension: a signed 1-byte 0xFF gives 255 - 256 = -1.
      if (t.encoding == Encoding::Signed && t.bytes < 8 && (u >> (8 * t.bytes - 1)) != 0)
        n -= std::int64_t{1} << (8 * t.bytes);
      // Values that fit become int32. Others, such as an unsigned 4-byte 0xFFFFFFFF, stay 64-bit.
      if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
        return Value(static_cast<std::int32_t>(n));
      return Value(n);
    }
    case Encoding::Float: return Value(widen(getFloat(b)));
    case Encoding::PackedAscii: {
      std::string s = unpackAscii(b, t.chars);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return Value(std::move(s));
    }
    case Encoding::Latin1: {
      std::size_t n = b.size();
      while (n > 0 && b[n - 1] == 0) --n;
      return Value(utf8(b.first(n)));
    }
    case Encoding::Date: {
      char buf[16];
      // b[0] is the day, b[1] the month and b[2] the years after kYearBase. Even at 255 for every
      // byte, the text fits the 16-byte buffer.
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", kYearBase + b[2], b[1], b[0]);
      return Value(std::string(buf));
    }
  }
  return Value();
}

}  // namespace

std::optional<WireType> wireType(const MemVariableType& type) {
  // An absent size counts as 0.
  const int size = type.size.value_or(0);
  switch (type.kind) {
    case kFloat: return WireType{Encoding::Float, 4};
    case kInteger:
    case kUnsigned:
    case kEnumerated:
    case kBitEnumerated:
    case kIndex: {
      // A size of 0 means one byte. Only kInteger is signed; the other kinds in this group are
      // unsigned.
      const int bytes = size == 0 ? 1 : size;
      if (bytes < 1 || bytes > 4) return std::nullopt;
      return WireType{type.kind == kInteger ? Encoding::Signed : Encoding::Unsigned, static_cast<std::size_t>(bytes)};
    }
    case kPackedAscii:
      if (size < 1 || size > 252) return std::nullopt;
      // Four characters pack into three bytes: a size of 5 rounds up to 8 characters, which take 6
      // bytes.
      return WireType{Encoding::PackedAscii, static_cast<std::size_t>((size + 3) / 4 * 3), static_cast<std::size_t>(size)};
    case kAscii:
      if (size < 1 || size > 253) return std::nullopt;
      return WireType{Encoding::Latin1, static_cast<std::size_t>(size), static_cast<std::size_t>(size)};
    case kDate: return WireType{Encoding::Date, 3};
    // Any other kind, including the numbers between the listed ones, has no encoding, and a field
    // of that variable cannot be laid out.
    default: return std::nullopt;
  }
}

std::size_t Layout::bytes() const {
  std::size_t n = 0;
  for (const auto& f : fields) n += f.type.bytes;
  return n;
}

// Walks the items from `first`. On a problem it returns the fields laid out so far together with
// `problem`, which callers must check.
Layout layout(const Ptr<host::DataItemList>& list, std::size_t first, const TypeOf& typeOf) {
  Layout out;
  if (!list) return out;
  const auto& items = static_cast<MemDataItemList*>(list.get())->items;
  std::size_t i = first;
  while (i < items.size()) {
    Field field;
    // A masked item shares its bytes with the masked items after it whose
    // masks do not overlap; any other item is a field of its own.
    std::int32_t used = 0;
    std::size_t end = i;
    do {
      const MemDataItem& d = dataItem(items[end]);
      const std::int32_t mask = d.mask.value_or(0);
      // Example: masks 0x0F and then 0xF0 share one field. A following 0x08 overlaps the used bits
      // 0xFF and so starts the next field.
      if (end > i && (mask == 0 || (mask & used) != 0)) break;
      used |= mask;
      // An item of kind 0 carries a constant instead of a variable reference.
      FieldItem item{.variable = d.kind == 0 ? std::string() : referenceName(d), .constant = {}, .mask = mask,
                     .info = d.info, .index = d.index};
      if (d.kind == 0) item.constant = d.constant.value_or(Value());
      field.items.push_back(std::move(item));
      ++end;
    } while (end < items.size() && used != 0);

    const FieldItem& lead = field.items.front();
    // A field led by a constant is one unsigned byte, whatever items follow it in the field.
    if (lead.constant) {
      field.type = WireType{Encoding::Unsigned, 1};
    } else if (lead.variable.empty()) {
      // `i` is the item's index in the whole list, not an index counted from `first`.
      out.problem = "data item " + std::to_string(i) + " names no variable";
      return out;
    } else if (auto t = typeOf(lead.variable)) {
      field.type = *t;
    } else {
      out.problem = "variable '" + lead.variable + "' has no HART encoding";
      return out;
    }
    out.fields.push_back(std::move(field));
    i = end;
  }
  return out;
}

std::shared_ptr<const Layout> LayoutCache::operator()(const Ptr<host::DataItemList>& list, std::size_t first,
                                                     const TypeOf& typeOf) {
  // A null list gets a fresh empty layout that is not cached.
  if (!list) return std::make_shared<const Layout>();
  const std::size_t items = static_cast<MemDataItemList*>(list.get())->items.size();
  const auto key = std::make_pair(static_cast<const host::DataItemList*>(list.get()), first);
  auto it = entries_.find(key);
  // The same address may be a new list once the old one is gone.
  if (it != entries_.end() && (it->second.list.lock() != list.shared() || it->second.items != items)) {
    entries_.erase(it);
    it = entries_.end();
  }
  if (it != entries_.end()) return it->second.layout;
  // Pruning removes only entries whose lists have expired; if none have, the cache grows past
  // kPrune.
  if (entries_.size() >= kPrune)
    std::erase_if(entries_, [](const auto& e) { return e.second.list.expired(); });
  // Layouts with a problem are cached too.
  auto made = std::make_shared<const Layout>(layout(list, first, typeOf));
  entries_.emplace(key, Entry{list.shared(), items, made});
  return made;
}

Value fieldValue(const Field& field, const ItemValue& itemValue) {
  // A lone unmasked item passes its value through unchanged, of any type.
  if (field.items.size() == 1 && field.items[0].mask == 0) return itemValue(field.items[0]);
  std::int64_t packed = 0;
  for (const auto& item : field.items)
    packed |= (itemValue(item).asInteger().value_or(0) << shiftOf(item.mask)) & item.mask;
  return Value(static_cast<std::int32_t>(packed));
}

// The inverse of fieldValue(): 0x23 gives 3 for mask 0x0F and 2 for mask 0xF0. Constant items get
// nothing, and a lone unmasked item gets the whole value.
std::vector<std::pair<std::string, Value>> itemValues(const Field& field, const Value& value) {
  std::vector<std::pair<std::string, Value>> out;
  for (const auto& item : field.items) {
    if (item.variable.empty()) continue;
    if (item.mask == 0) {
      out.emplace_back(item.variable, value);
    } else {
      const auto n = value.asInteger().value_or(0);
      out.emplace_back(item.variable, Value(static_cast<std::int32_t>((n & item.mask) >> shiftOf(item.mask))));
    }
  }
  return out;
}

// Takes one value per field, in field order. The first missing or unencodable value stops the run;
// `fields` counts the fields encoded, and `bytes` holds only theirs.
EncodedData encodeFields(const Layout& layout, std::span<const Value> values) {
  EncodedData out;
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    if (i >= values.size()) {
      out.stopped = "no value for field " + std::to_string(i);
      break;
    }
    std::string why;
    if (!encodeField(layout.fields[i], values[i], out.bytes, why)) {
      const auto& lead = layout.fields[i].items.front();
      out.stopped = (lead.variable.empty() ? "constant" : "'" + lead.variable + "'") + ": " + why;
      break;
    }
    ++out.fields;
  }
  return out;
}

// Example, with fields of 1 and 4 bytes: a 3-byte reply gives one value, missing 1 and extra 0. A
// 7-byte reply gives two values, missing 0 and extra 2.
DecodedData decodeFields(const Layout& layout, std::span<const std::uint8_t> bytes) {
  DecodedData out;
  std::size_t at = 0;
  for (const auto& f : layout.fields) {
    // `at` never passes `bytes.size()`, so this subtraction cannot wrap.
    if (bytes.size() - at < f.type.bytes) break;
    out.values.push_back(decodeField(f.type, bytes.subspan(at, f.type.bytes)));
    at += f.type.bytes;
  }
  out.missing = layout.fields.size() - out.values.size();
  // Extra bytes are counted only when every field was decoded.
  out.extra = out.missing == 0 ? bytes.size() - at : 0;
  return out;
}

namespace {
// A single process-wide switch for every host, set through CommandBook::keepDescriptions.
std::atomic<bool> g_keepDescriptions{true};
// Kept types per variable: one for each way through its computation.
constexpr std::size_t kTypeShapes = 4;
// Above this count a shape's value map is emptied as a whole.
constexpr std::size_t kTypesPerShape = 64;

// An enclosing read log sees the reads of a computation made inside it too.
struct ForwardReads {
  MemoryHost& host;
  MemoryHost::ReadLog& reads;
  MemoryHost::ReadLog* before;
  // Installs `r` as the host's read log and remembers the log it replaces. The destructor restores
  // that log and then passes each recorded read to noteRead().
  ForwardReads(MemoryHost& h, MemoryHost::ReadLog& r) : host(h), reads(r), before(h.setReadLog(&r)) {}
  ForwardReads(const ForwardReads&) = delete;
  ForwardReads& operator=(const ForwardReads&) = delete;
  ~ForwardReads() {
    host.setReadLog(before);
    for (const auto& [variable, v] : reads) host.noteRead(variable, v);
  }
};

}  // namespace

bool keepsComputations(const MemoryHost& host) {
  // Kept descriptions are neither read nor stored while the host is tracing.
  return !host.tracing() && g_keepDescriptions.load(std::memory_order_relaxed);
}

// Keeps each variable once, in the order of its first read. The slots let key() read the current
// values directly.
ReadSet::ReadSet(MemoryHost& host, const MemoryHost::ReadLog& reads) {
  std::unordered_set<std::string_view> seen;
  for (const auto& [variable, v] : reads)
    if (seen.insert(variable).second) variables.push_back(variable);
  for (const auto& v : variables) slots.push_back(&host.slot(v));
}

// Appends a byte for the type index and then the raw bytes of the value. Strings get a length
// prefix, so "ab","c" and "a","bc" give different keys. Alternatives that are neither strings nor
// arithmetic add only the index byte.
void appendKey(std::string& out, const Value& v) {
  const auto& storage = v.storage();
  out.push_back(static_cast<char>(storage.index()));
  std::visit(
      [&out](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          const auto n = static_cast<std::uint32_t>(x.size());
          out.append(reinterpret_cast<const char*>(&n), sizeof n);
          out += x;
        } else if constexpr (std::is_arithmetic_v<T>) {
          out.append(reinterpret_cast<const char*>(&x), sizeof x);
        }
      },
      storage);
}

// Keys are compared only within one shape, whose variable list is fixed, so equal keys mean equal
// current values.
std::string ReadSet::key() const {
  std::string out;
  for (const Value* v : slots) appendKey(out, *v);
  return out;
}

TypeCache::TypeCache(MemoryHost& host, Compute compute) : host_(host), compute_(std::move(compute)) {
  // The first cache built for a host creates the shared store, and TypeCache and CommandBook then
  // use the same one.
  if (!host_.keptDescriptions()) host_.keptDescriptions() = std::make_shared<KeptDescriptions>();
  kept_ = host_.keptDescriptions();
}

std::optional<WireType> TypeCache::operator()(const std::string& variable) {
  // types_ is never cleared, so each variable is computed at most once in this cache's lifetime.
  if (auto it = types_.find(variable); it != types_.end()) return it->second;
  const bool keep = keepsComputations(host_);
  if (keep) {
    if (auto shapes = kept_->byVariable.find(variable); shapes != kept_->byVariable.end())
      for (const auto& shape : shapes->second) {
        // Each shape is tried with the current values of the variables it read. A match counts
        // only if the containers generation is unchanged.
        auto it = shape.byValues.find(shape.reads.key());
        if (it == shape.byValues.end() || it->second.containers != host_.containersGeneration()) continue;
        types_.emplace(variable, it->second.type);
        return it->second.type;
      }
  }
  MemoryHost::ReadLog reads;
  const std::uint64_t containers = host_.containersGeneration();
  std::optional<WireType> t;
  {
    ForwardReads log(host_, reads);
    t = compute(variable, reads);
  }
  types_.emplace(variable, t);
  // A result is kept only if the containers generation did not change during its computation.
  if (keep && containers == host_.containersGeneration()) {
    ReadSet read(host_, reads);
    auto& shapes = kept_->byVariable[variable];
    auto shape = std::find_if(shapes.begin(), shapes.end(),
                              [&](const KeptDescriptions::TypeShape& s) { return s.reads.variables == read.variables; });
    if (shape == shapes.end()) {
      // With four shapes already kept, the oldest shape is dropped.
      if (shapes.size() >= kTypeShapes) shapes.erase(shapes.begin());
      shape = shapes.insert(shapes.end(), KeptDescriptions::TypeShape{std::move(read), {}});
    }
    if (shape->byValues.size() >= kTypesPerShape) shape->byValues.clear();
    shape->byValues.insert_or_assign(shape->reads.key(), KeptDescriptions::KeptType{containers, t});
  }
  return t;
}

// Gives nothing when the variable is not found, its type is not a MemVariableType, or wireType()
// has no encoding for it.
std::optional<WireType> TypeCache::compute(const std::string& variable, MemoryHost::ReadLog& reads) {
  std::optional<WireType> t;
  if (auto obj = host_.findAs<MemVariableItem>(variable, host::kVariable)) {
    Ptr<host::VariableItem> p(obj);
    // Some types copy their entries from a table variable the host has
    // computed before: until then the copy finds nothing there (an object
    // not set). Compute every variable once, as a host does after loading,
    // and try again. Any other failure is the host's and ends the exchange.
    const auto nothingThereYet = [](const host::HostError& e) { return e.code() == host::kObjectNotSet; };
    try {
      compute_(variable, p);
    } catch (const host::HostError& e) {
      // The compute-everything retry happens once per TypeCache; a later not-set error is
      // rethrown.
      if (!nothingThereYet(e) || everyComputed_) throw;
      everyComputed_ = true;
      for (const auto& item : host_.itemList()->items) {
        auto* view = static_cast<MemItem*>(item.get());
        if (view->registered->familyKind != host::kVariable) continue;
        const std::string name = view->registered->itemName();
        Ptr<host::VariableItem> other(std::dynamic_pointer_cast<MemVariableItem>(view->target));
        try {
          compute_(name, other);
        } catch (const host::HostError& inner) {
          if (!nothingThereYet(inner)) throw;
        }
      }
      // The type depends on what this computation reads, not on the others.
      reads.clear();
      compute_(variable, p);
    }
    if (auto* type = dynamic_cast<MemVariableType*>(obj->type.get())) t = wireType(*type);
  }
  return t;
}

void CommandBook::keepDescriptions(bool on) { g_keepDescriptions = on; }

CommandBook::CommandBook(MemoryHost& host, Compute compute) : host_(host), compute_(std::move(compute)) {
  if (!host_.keptDescriptions()) host_.keptDescriptions() = std::make_shared<KeptDescriptions>();
  kept_ = host_.keptDescriptions();
}

MemCommandItem* CommandBook::compute(const std::string& name) {
  auto obj = host_.findAs<MemCommandItem>(name, host::kCommand);
  if (!obj) return nullptr;
  const bool keep = keepsComputations(host_);
  // The per-command record is created on the first look-up, even when nothing is kept.
  KeptDescriptions::Command& kind = kept_->byCommand[name];
  if (keep) {
    for (auto& shape : kind.shapes) {
      auto it = shape.byValues.find(shape.reads.key());
      if (it == shape.byValues.end() || it->second.containers != host_.containersGeneration()) continue;
      // The lists a computation made are never changed afterwards: a new
      // computation starts on new ones.
      const KeptDescriptions::Kept& k = it->second;
      obj->number = k.number;
      obj->operation = k.operation;
      obj->transactions = k.transactions;
      obj->responseCodes = k.responseCodes;
      // A reused description re-adds the diagnostics its computation produced, unless
      // diagnosticsUnread_ is set.
      if (!diagnosticsUnread_) {
        auto& texts = host_.diagnostics()->texts;
        texts.insert(texts.end(), k.diagnostics.begin(), k.diagnostics.end());
      }
      ++reuses_;
      if (obj->number) names_[*obj->number] = name;
      return obj.get();
    }
  }
  // The description is computed afresh, on a clean slate, with the current
  // values of the index variables.
  obj->clearComputed();
  Ptr<host::CommandItem> p(obj);
  MemoryHost::ReadLog reads;
  // The count marks where this computation's diagnostics start, so exactly those texts can be kept
  // with it.
  const std::size_t diagnostics = host_.diagnostics()->texts.size();
  const std::uint64_t containers = host_.containersGeneration();
  {
    ForwardReads log(host_, reads);
    compute_(name, p);
  }
  ++computations_;
  const auto& texts = host_.diagnostics()->texts;
  // If the texts shrank during the computation, the slice from `diagnostics` would be invalid, so
  // nothing is kept.
  if (keep && diagnostics <= texts.size() && containers == host_.containersGeneration()) {
    ReadSet read(host_, reads);
    auto shape = std::find_if(kind.shapes.begin(), kind.shapes.end(),
                              [&](const KeptDescriptions::Shape& s) { return s.reads.variables == read.variables; });
    // Once kKeptPerCommand entries are reached, the command's whole record is reset.
    if (kind.kept >= kKeptPerCommand) {
      kind = KeptDescriptions::Command{};
      shape = kind.shapes.end();
    }
    if (shape == kind.shapes.end()) {
      // Each shape costs a look-up on every description of the command: a
      // new one pushes out the oldest beyond a few.
      if (kind.shapes.size() >= kShapesPerCommand) {
        // The evicted shape's entries leave the command's total.
        kind.kept -= kind.shapes.front().byValues.size();
        kind.shapes.erase(kind.shapes.begin());
      }
      shape = kind.shapes.insert(kind.shapes.end(), KeptDescriptions::Shape{std::move(read), {}});
    }
    // insert_or_assign reports true only for a new key, so replacing an entry leaves the count
    // unchanged.
    const bool added = shape->byValues
                           .insert_or_assign(shape->reads.key(),
                                             KeptDescriptions::Kept{containers,
                                                  {texts.begin() + static_cast<std::ptrdiff_t>(diagnostics), texts.end()},
                                                  obj->number, obj->operation, obj->transactions, obj->responseCodes})
                           .second;
    if (added) ++kind.kept;
  }
  // Recording the number lets describe() go straight to this name next time.
  if (obj->number) names_[*obj->number] = name;
  return obj.get();
}

MemCommandItem* CommandBook::describe(std::int32_t number) {
  // Otherwise computes each listed command not yet in names_ until one has the number. Each
  // command computed on the way is recorded, so later searches skip it. Gives null when no command
  // matches.
  if (auto it = names_.find(number); it != names_.end()) return compute(it->second);
  auto* list = static_cast<MemItemRefList*>(host_.commandList().get());
  for (const auto& r : list->refs) {
    const std::string name = static_cast<MemItemRef*>(r.get())->name;
    const bool known = std::any_of(names_.begin(), names_.end(), [&](const auto& e) { return e.second == name; });
    if (known) continue;
    MemCommandItem* c = compute(name);
    if (c && c->number == number) return c;
  }
  return nullptr;
}

std::vector<MemTransaction*> CommandBook::transactions(MemCommandItem& command) {
  std::vector<MemTransaction*> out;
  for (const auto& p : command.transactions->transactions) out.push_back(static_cast<MemTransaction*>(p.get()));
  return out;
}

MemTransaction* CommandBook::transaction(MemCommandItem& command, std::optional<std::int32_t> number) {
  const auto all = transactions(command);
  // An absent number first looks for transaction 0. Failing that, it takes the first transaction:
  // with transactions 1 and 2 it gives 1. A number that matches nothing gives null.
  for (auto* t : all)
    if (t->number == number.value_or(0)) return t;
  if (!number && !all.empty()) return all.front();
  return nullptr;
}

void putFloat(std::vector<std::uint8_t>& out, float v) {
  // Every NaN goes out as the same pattern; other values go out as their own bits.
  const std::uint32_t bits = std::isnan(v) ? kNotANumber : std::bit_cast<std::uint32_t>(v);
  wire::putU32(out, bits);
}

float getFloat(std::span<const std::uint8_t> b) {
  // Reads at most the first four bytes.
  return std::bit_cast<float>(static_cast<std::uint32_t>(wire::getBigEndian(b.first(std::min<std::size_t>(4, b.size())))));
}

// Lowercase letters are uppercased, and each character keeps its low six bits. Four characters
// fill 24 bits, which make three bytes. Example: "AB" with 4 characters gives 0x01, 0x02, 0x20,
// 0x20, packed as 0x04 0x28 0x20.
std::vector<std::uint8_t> packAscii(const std::string& text, std::size_t chars) {
  std::vector<std::uint8_t> out;
  const std::size_t groups = (chars + 3) / 4;
  for (std::size_t g = 0; g < groups; ++g) {
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t i = 4 * g + k;
      char c = i < text.size() ? text[i] : ' ';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      bits = (bits << 6) | (static_cast<std::uint8_t>(c) & 0x3F);
    }
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
    out.push_back(static_cast<std::uint8_t>(bits));
  }
  return out;
}

std::string unpackAscii(std::span<const std::uint8_t> bytes, std::size_t chars) {
  std::string out;
  // A trailing group shorter than three bytes is ignored.
  for (std::size_t g = 0; g + 3 <= bytes.size(); g += 3) {
    const std::uint32_t bits = (std::uint32_t{bytes[g]} << 16) | (std::uint32_t{bytes[g + 1]} << 8) | bytes[g + 2];
    for (int k = 3; k >= 0; --k) {
      auto c = static_cast<std::uint8_t>((bits >> (6 * k)) & 0x3F);
      // Bit 6 is the complement of bit 5.
      if ((c & 0x20) == 0) c |= 0x40;
      out.push_back(static_cast<char>(c));
    }
  }
  // The last group may hold up to three padding characters beyond `chars`; these are cut off here.
  if (out.size() > chars) out.resize(chars);
  return out;
}

}  // namespace qxr::host::memory
