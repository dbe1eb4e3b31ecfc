// The data bytes of every command laid out from the description: every
// transaction of every command round-trips through the encoder, the
// encodings match known bytes, short and long data are told apart, and the
// simulated analyser answers every described command through frames and
// every other command with "command not implemented".
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "device/analyser.h"
#include "memory_host/builtins.h"
#include "memory_host/command_data.h"
#include "memory_host/kept_results.h"
#include "memory_host/simulated_device.h"
#include "memory_host/session.h"
#include "wire/frame.h"

namespace qxr {
namespace {

using host::Value;
using host::memory::Encoding;
using Bytes = std::vector<std::uint8_t>;

// Members are set up in declaration order, so `s` exists before the cache and book that capture
// `this`. Their lambdas call the server only when used, which happens after init() in the
// constructor body.
struct Fixture {
  host::memory::Session s;
  host::memory::TypeCache types{s.host(), [this](const std::string& n, host::Ptr<host::VariableItem>& o) {
                            s.server().ComputeVarType(s.host().kernel(), s.host().componentModel(), n, o);
                          }};
  host::memory::CommandBook book{s.host(), [this](const std::string& n, host::Ptr<host::CommandItem>& o) {
                             s.server().ComputeCmdAttrs(s.host().kernel(), s.host().componentModel(), n, o);
                           }};
  // Forwards to the same cache, so the layout calls and the tests share cached types.
  host::memory::TypeOf typeOf = [this](const std::string& v) { return types(v); };
  // Both steps run before any command is described. The indexed layouts depend on the computed
  // arrays and collections.
  Fixture() {
    s.init();
    s.computeArraysAndCollections();
  }
};

// A value every field of the type can carry and gives back unchanged.
Value sample(const host::memory::WireType& t, std::size_t i) {
  // Each sample is chosen to survive encoding unchanged for the field's wire type.
  switch (t.encoding) {
    // (i*37+1) % 200 stays within 0..199, so it fits a single unsigned byte. For example, i=3
    // gives 112.
    case Encoding::Unsigned: return Value(static_cast<std::int32_t>((i * 37 + 1) % 200));
    // Always negative: -(i+1), so i=0 gives -1. This exercises the sign of every signed field.
    case Encoding::Signed: return Value(static_cast<std::int32_t>(-static_cast<int>(i) - 1));
    // Multiples of 0.25 are exact in binary floating point, so they survive a four-byte float. For
    // example, i=1 gives 0.5.
    case Encoding::Float: return Value(0.25 * static_cast<double>(i + 1));
    // "AB " followed by the index, cut to the field's character count. For example, i=12 with 4
    // chars gives "AB 1".
    case Encoding::PackedAscii: return Value(std::string("AB ").append(std::to_string(i)).substr(0, t.chars));
    // Cut to the field's character count, so the text never exceeds the field.
    case Encoding::Latin1: return Value(std::string("x\xC3\xA9").substr(0, t.chars));
    // One fixed date serves for every date field.
    case Encoding::Date: return Value("2024-06-17");
  }
  // Reached only for an encoding the switch does not list; this returns an empty Value.
  return Value();
}

// The element indexes of the array an index variable indexes.
std::vector<std::int32_t> elementIndexes(Fixture& f, const std::string& index) {
  // The index's type is computed first so that its indexed array is attached. If the type is not a
  // memory type or indexes no array, the result is empty.
  std::vector<std::int32_t> out;
  f.types(index);
  auto v = f.s.host().findAs<host::memory::MemVariableItem>(index, host::kVariable);
  auto* type = dynamic_cast<host::memory::MemVariableType*>(v->type.get());
  auto* array = type ? dynamic_cast<host::memory::MemArrayItem*>(type->indexedArray.get()) : nullptr;
  if (!array) return out;
  // Collects each element's index number, in the array's element order.
  for (const auto& e : static_cast<host::memory::MemElementList*>(array->elements.get())->elements)
    out.push_back(static_cast<host::memory::MemArrayElement*>(e.get())->index);
  return out;
}

// The first request item that is both an index and a reference names the index variable. With
// none, the transaction is treated as not indexed.
std::optional<std::string> indexVariable(host::memory::MemTransaction& t) {
  for (const auto& p : static_cast<host::memory::MemDataItemList*>(t.request.get())->items) {
    auto* d = static_cast<host::memory::MemDataItem*>(p.get());
    if (d->index && d->reference) return static_cast<host::memory::MemItemRef*>(d->reference.get())->name;
  }
  return std::nullopt;
}

// Request data is laid out from offset 0 and reply data from offset 2. The size limits below
// differ by those two bytes: 255 against 253.
void roundTrip(Fixture& f, host::memory::MemTransaction& t) {
  for (const auto& [list, first] : {std::pair{t.request, std::size_t{0}}, std::pair{t.reply, std::size_t{2}}}) {
    const host::memory::Layout l = host::memory::layout(list, first, f.typeOf);
    EXPECT_EQ(l.problem, "");
    std::vector<Value> values;
    for (std::size_t i = 0; i < l.fields.size(); ++i)
      values.push_back(l.fields[i].items.front().constant ? *l.fields[i].items.front().constant
                                                          : sample(l.fields[i].type, i));
    const auto encoded = host::memory::encodeFields(l, values);
    EXPECT_EQ(encoded.stopped, "");
    EXPECT_EQ(encoded.bytes.size(), l.bytes());
    EXPECT_LE(encoded.bytes.size(), first == 0 ? 255u : 253u);
    const auto decoded = host::memory::decodeFields(l, encoded.bytes);
    EXPECT_EQ(decoded.missing, 0u);
    EXPECT_EQ(decoded.extra, 0u);
    ASSERT_EQ(decoded.values.size(), values.size());
    // Integer fields compare only by number through asInteger, so the decoded Value's integer kind
    // does not matter. Other fields must be equal as Values.
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (l.fields[i].type.encoding == Encoding::Unsigned || l.fields[i].type.encoding == Encoding::Signed)
        EXPECT_EQ(decoded.values[i].asInteger(), values[i].asInteger()) << i;
      else
        EXPECT_EQ(decoded.values[i], values[i]) << i;
    }
  }
}

// Every transaction of every command, and for the indexed ones every element
// of the array their index selects from.
TEST(CommandData, EveryTransactionOfEveryCommandRoundTrips) {
  // For each indexed transaction, every element of its array is tried as the index, since the
  // layout can change with the index.
  Fixture f;
  std::size_t transactions = 0, layouts = 0;
  for (std::size_t k = 0; k < commands::kCount; ++k) {
    const auto name = std::string(commands::name(k));
    auto c = f.s.host().findAs<host::memory::MemCommandItem>(name, host::kCommand);
    ASSERT_TRUE(c);
    // The transactions are cleared and the command attributes computed again, so the list below
    // comes fresh from the server.
    c->transactions->transactions.clear();
    host::Ptr<host::CommandItem> p(c);
    f.s.server().ComputeCmdAttrs(f.s.host().kernel(), f.s.host().componentModel(), name, p);
    ASSERT_TRUE(c->number);
    const auto number = *c->number;
    std::vector<std::int32_t> numbers;
    // The numbers are copied first. The transaction itself is looked up again after each index is
    // set, because the book's description follows the index's value.
    for (auto* t : host::memory::CommandBook::transactions(*c)) numbers.push_back(t->number);
    for (auto tn : numbers) {
      ++transactions;
      auto* t = host::memory::CommandBook::transaction(*f.book.describe(number), tn);
      const auto index = indexVariable(*t);
      // A transaction with no index runs once, under a single dummy element 0.
      const auto indexes = index ? elementIndexes(f, *index) : std::vector<std::int32_t>{0};
      if (index) {
        EXPECT_FALSE(indexes.empty());
      }
      for (auto n : indexes) {
        SCOPED_TRACE(name + " transaction " + std::to_string(tn) + " index " + std::to_string(n));
        if (index) f.s.host().setValue(*index, Value(n));
        roundTrip(f, *host::memory::CommandBook::transaction(*f.book.describe(number), tn));
        ++layouts;
      }
    }
  }
  // Fifty transactions in all, with the two 13-transaction commands listed apart. There are 264
  // layouts, because the indexed transactions run once per element.
  EXPECT_EQ(transactions, 24u + 13u + 13u);
  EXPECT_EQ(layouts, 24u + 2 * 120u);  // every (transaction, parameter number) pair of both commands
}

// A kept description is put back only while the host holds the values its
// computation read: the layouts the book gives follow every change of an
// index or a configuration value, and match those of a book on a second host
// that computes everything afresh.
TEST(CommandData, KeptDescriptionsFollowTheValuesTheyWereComputedWith) {
  // Two separate hosts: one keeps descriptions, and the other has its kept descriptions cleared
  // before every comparison.
  Fixture kept;
  Fixture fresh;
  // Lists each reply field as "transaction:variable", with "|" after each transaction. A change in
  // which fields appear, or in their order, shows as a different vector; a command with no
  // description gives an empty one.
  const auto fields = [](Fixture& f, std::int32_t command) {
    std::vector<std::string> out;
    auto* c = f.book.describe(command);
    if (!c) return out;
    for (auto* t : host::memory::CommandBook::transactions(*c)) {
      for (const auto& field : host::memory::layout(t->reply, 2, f.typeOf).fields)
        out.push_back(std::to_string(t->number) + ":" + field.items.front().variable);
      out.push_back("|");
    }
    return out;
  };
  // The values repeat (1, 2, 1, then 69 twice) so that a return to an earlier value can reuse a
  // kept description. The last step clears the index.
  struct Step {
    const char* variable;
    Value value;
  } steps[] = {
      {"variable_array_main_index", Value(std::int32_t{1})},  {"variable_array_main_index", Value(std::int32_t{2})},
      {"variable_array_main_index", Value(std::int32_t{1})},  {"manu_relay_function", Value(std::int32_t{2})},
      {"variable_array_main_index", Value(std::int32_t{69})}, {"manu_relay_function", Value(std::int32_t{0})},
      {"variable_array_main_index", Value(std::int32_t{69})}, {"variable_array_main_index", Value()},
  };
  // Keeping is switched on through the class itself before any step runs.
  host::memory::CommandBook::keepDescriptions(true);
  std::set<std::vector<std::string>> seen;  // the layouts of 144: the steps lead to different ones
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.variable) + " = " + step.value.toString());
    kept.s.host().setValue(step.variable, step.value);
    fresh.s.host().setValue(step.variable, step.value);
    for (std::int32_t command : {144, 145, 1}) {
      // The kept book's answer must equal a fresh computation, and asking the kept book twice must
      // give the same answer.
      const auto once = fields(kept, command);
      fresh.s.host().keptDescriptions()->byCommand.clear();  // the second host keeps nothing
      EXPECT_EQ(once, fields(fresh, command)) << "command " << command;
      EXPECT_EQ(fields(kept, command), once) << "command " << command << " again";
      if (command == 144) seen.insert(once);
    }
  }
  // More than one distinct layout of 144 shows the steps really change it. A nonzero reuse count
  // shows the kept path was taken.
  EXPECT_GT(seen.size(), 1u);
  EXPECT_GT(kept.book.reuses(), 0u);
}

TEST(CommandData, KnownLayoutsAndBytes) {
  Fixture f;
  // Identity reply: 254, ids, revisions, the shared revision byte, flags, a 3-byte id.
  auto* c = f.book.describe(0);
  ASSERT_TRUE(c);
  const auto identity = host::memory::layout(host::memory::CommandBook::transaction(*c, 0)->reply, 2, f.typeOf);
  // Ten fields fill 12 bytes, because field 7 packs two items into one byte.
  EXPECT_EQ(identity.bytes(), 12u);
  ASSERT_EQ(identity.fields.size(), 10u);
  EXPECT_EQ(identity.fields[7].items.size(), 2u);  // hardware revision and signalling code
  // fieldValue asks the callback for each item and packs the results: 21 << 3 | 6 = 168 + 6 = 174.
  // itemValues splits the 174 back into 21 and 6.
  const Value packed = host::memory::fieldValue(identity.fields[7], [](const host::memory::FieldItem& i) {
    return i.variable == "hardware_revision" ? Value(std::int32_t{21}) : Value(std::int32_t{6});
  });
  EXPECT_EQ(packed.asInteger(), (21 << 3) | 6);
  const auto back = host::memory::itemValues(identity.fields[7], packed);
  EXPECT_EQ(back[0].second.asInteger(), 21);
  EXPECT_EQ(back[1].second.asInteger(), 6);

  // Tag, descriptor, date: 6 + 12 + 3 bytes.
  c = f.book.describe(13);
  const auto tdd = host::memory::layout(host::memory::CommandBook::transaction(*c, 0)->reply, 2, f.typeOf);
  EXPECT_EQ(tdd.bytes(), 21u);
  // Only the last three bytes are checked; they are the date field's encoding.
  const std::vector<Value> v = {Value("CL2-ANA1"), Value("CHLORINE ANALYSR"), Value("2024-06-17")};
  const auto bytes = host::memory::encodeFields(tdd, v).bytes;
  EXPECT_EQ(Bytes(bytes.end() - 3, bytes.end()), (Bytes{0x11, 0x06, 0x7C}));

  // putFloat appends four bytes per value, most significant first, as the 1.25 bytes show. The NaN
  // bytes are compared exactly.
  Bytes out;
  host::memory::putFloat(out, 1.25f);
  host::memory::putFloat(out, std::nanf(""));
  EXPECT_EQ(out, (Bytes{0x3F, 0xA0, 0, 0, 0x7F, 0xA0, 0, 0}));
  // Four characters pack into three bytes. Lower-case input comes back in upper case after packing
  // and unpacking.
  EXPECT_EQ(host::memory::packAscii("", 4), (Bytes{0x82, 0x08, 0x20}));
  EXPECT_EQ(host::memory::unpackAscii(host::memory::packAscii("cl2-ana1", 8), 8), "CL2-ANA1");
}

TEST(CommandData, ShortLongAndUnsendableData) {
  Fixture f;
  auto* c = f.book.describe(13);
  const auto l = host::memory::layout(host::memory::CommandBook::transaction(*c, 0)->reply, 2, f.typeOf);
  const auto full = host::memory::encodeFields(l, std::vector<Value>{Value("A"), Value("B"), Value("2000-01-01")}).bytes;

  // Ten bytes hold the six-byte tag and only part of the descriptor. One value decodes, and the
  // descriptor and the date count as missing.
  const auto cut = host::memory::decodeFields(l, std::span(full).first(10));  // tag and part of the descriptor
  EXPECT_EQ(cut.values.size(), 1u);
  EXPECT_EQ(cut.missing, 2u);
  Bytes longer = full;
  // Two bytes past the layout decode every field and are counted as extra.
  longer.insert(longer.end(), {1, 2});
  const auto extra = host::memory::decodeFields(l, longer);
  EXPECT_EQ(extra.missing, 0u);
  EXPECT_EQ(extra.extra, 2u);

  // `fields` counts the fields encoded before encoding stopped, and only a full three leaves
  // `stopped` empty. "NINECHARS" is nine characters, so it overflows the tag.
  struct Case {
    const char* label;
    std::vector<Value> values;
    std::size_t fields;
  };
  const std::vector<Case> cases = {
      {"tag too long", {Value("NINECHARS"), Value(""), Value("2000-01-01")}, 0},
      {"a number for a tag", {Value(std::int32_t{5}), Value(""), Value("2000-01-01")}, 0},
      {"no date", {Value("A"), Value("B"), Value("17 June")}, 2},
      {"Empty counts as blank", {Value(), Value(), Value("2000-01-01")}, 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    const auto e = host::memory::encodeFields(l, k.values);
    EXPECT_EQ(e.fields, k.fields);
    EXPECT_EQ(e.stopped.empty(), k.fields == 3);
  }
}

// Every command of the description answered through frames, every other number refused with 64.
TEST(SimulatedDevice, AnswersEveryDescribedCommandAndNoOther) {
  Fixture f;
  device::Analyser analyser;
  host::memory::DirectLink link(host::memory::simulatedDevice(analyser));
  host::memory::DeviceLink master(f.s.host(), f.s.server(), link);
  std::set<std::int32_t> described;
  // Every number from 0 through 253 is asked of the book, and 26 have a description.
  for (std::int32_t n = 0; n <= 253; ++n)
    if (f.book.describe(n)) described.insert(n);
  EXPECT_EQ(described.size(), 26u);
  f.s.host().setValue("tag", Value("QXR500"));
  for (auto n : described) {
    SCOPED_TRACE(n);
    std::vector<std::int32_t> numbers;
    for (auto* t : host::memory::CommandBook::transactions(*f.book.describe(n))) numbers.push_back(t->number);
    for (auto number : numbers) {
      // The index is reset before every transaction, so each indexed exchange uses the same
      // element.
      f.s.host().setValue("variable_array_main_index", Value(std::int32_t{1}));
      const auto o = master.exchange(n, number, nullptr);
      EXPECT_TRUE(o.answered) << "transaction " << number;
      EXPECT_NE(o.responseCode, device::rc::kNotImplemented) << "transaction " << number;
    }
  }
  // Raw frames for the numbers the description lacks.
  for (std::uint8_t n : {4, 5, 20, 77, 146, 200, 253}) {
    wire::Frame rq;
    rq.command = n;
    const auto answer = link.exchange(wire::encode(rq));
    ASSERT_TRUE(answer) << int(n);
    const auto reply = wire::decodeReply(rq, *answer);
    ASSERT_TRUE(reply.ok()) << reply.reason;
    EXPECT_EQ(reply.frame->status.responseCode(), device::rc::kNotImplemented);
  }
}

TEST(SimulatedDevice, IgnoresFramesNotForItAndGarbledOnes) {
  device::Analyser analyser;
  host::memory::SimulatedDevice device(analyser);
  wire::Frame rq;
  rq.command = 0;
  const Bytes good = wire::encode(rq);
  // The device answers a good frame. With its last byte flipped, or addressed to another device,
  // the frame goes unanswered; the device's own unique address is answered again.
  ASSERT_TRUE(device.answer(good));
  Bytes bad = good;
  bad.back() ^= 0xFF;
  EXPECT_FALSE(device.answer(bad));
  rq.address = wire::Address::shortForm(5);
  EXPECT_FALSE(device.answer(wire::encode(rq)));
  rq.address = wire::Address::longForm(1, 2, 3);
  EXPECT_FALSE(device.answer(wire::encode(rq)));
  rq.address = device.uniqueAddress();
  EXPECT_TRUE(device.answer(wire::encode(rq)));
  // Command 11 only when the tag is the device's, at its polling address or
  // the broadcast address; the broadcast address is for command 11 alone.
  for (const auto& address : {wire::Address::shortForm(0), wire::Address::longForm(0, 0, 0)}) {
    wire::Frame byTag;
    byTag.address = address;
    byTag.command = 11;
    byTag.data = host::memory::packAscii("OTHER", 8);
    EXPECT_FALSE(device.answer(wire::encode(byTag)));
    byTag.data = host::memory::packAscii("QXR500", 8);
    EXPECT_TRUE(device.answer(wire::encode(byTag)));
  }
  // At the broadcast address, each of these commands goes unanswered, including a command 6 frame
  // with one data byte.
  rq.address = wire::Address::longForm(0, 0, 0);
  for (std::uint8_t command : {0, 1, 6, 13, 38, 42}) {
    SCOPED_TRACE(int(command));
    rq.command = command;
    rq.data = command == 6 ? Bytes{3} : Bytes{};
    EXPECT_FALSE(device.answer(wire::encode(rq)));
  }
  // The polling address is still 0, so the ignored command 6 frame changed nothing.
  EXPECT_EQ(analyser.parameter("polling_address"), Value(std::int32_t{0}));
}

// A reply that is not for the request is no answer: the run sees a silent device.
TEST(DeviceLink, RefusedRepliesCountAsNoAnswer) {
  // The test link hands back whatever bytes are stored in `reply`, ignoring the request.
  Fixture f;
  struct Hostile final : wire::Link {
    Bytes reply;
    std::optional<wire::Bytes> exchange(std::span<const std::uint8_t>) override { return reply; }
    std::string name() const override { return "hostile"; }
  } link;
  host::memory::DeviceLink master(f.s.host(), f.s.server(), link);
  std::vector<std::string> notes;
  master.setNotes([&](const std::string& n) { notes.push_back(n); });
  wire::Frame good;
  good.type = wire::FrameType::Ack;
  good.command = 38;
  const Bytes ok = wire::encode(good);
  wire::Frame other = good;
  other.command = 48;
  Bytes badCheck = ok;
  badCheck.back() ^= 1;
  wire::Frame fromElsewhere = good;
  fromElsewhere.address = wire::Address::shortForm(3);
  // A bad check byte, another command, another address and an empty reply: each is sent, none
  // counts as answered, and each adds one note.
  for (const Bytes& b : {badCheck, wire::encode(other), wire::encode(fromElsewhere), Bytes{}}) {
    link.reply = b;
    const auto o = master.exchange(38, std::nullopt, nullptr);
    EXPECT_TRUE(o.sent);
    EXPECT_FALSE(o.answered);
  }
  EXPECT_EQ(notes.size(), 4u);
  link.reply = ok;
  // The same exchange with a matching reply is answered, so the refusals came from the replies and
  // not from the link.
  EXPECT_TRUE(master.exchange(38, std::nullopt, nullptr).answered);
}

// A kept result is given again only while every value its computation read
// is the same; a changed value, a recomputed array or collection, or a
// trace being recorded makes it computed again.
TEST(CommandData, KeptResultsFollowTheValuesTheyRead) {
  Fixture f;
  auto& host = f.s.host();
  host::memory::KeptResults<bool> kept(host);
  int computed = 0;
  std::string firstRead;  // the first variable the rule read
  const std::string variable = "manu_relay_PID_mode";
  // Computes validity straight from the server, with no keeping, as the reference answer.
  const auto fresh = [&] {
    auto v = host.findAs<host::memory::MemVariableItem>(variable, host::kVariable);
    host::Ptr<host::VariableItem> p(v);
    return static_cast<bool>(f.s.server().ComputeVarValidity(host.kernel(), host.componentModel(), variable, p));
  };
  const auto judge = [&] {
    // The rule counts each computation and records the first variable the computation read, taken
    // from the read log.
    return kept.get(variable, "", [&](host::memory::MemoryHost::ReadLog& reads, bool&) {
      ++computed;
      const bool valid = fresh();
      if (!reads.empty()) firstRead = reads.front().first;
      return valid;
    });
  };
  // The closure holds firstRead by reference. It therefore writes whichever variable the first
  // computation read, which is known only after the first step.
  const auto set = [&](Value v) { return [&host, &firstRead, v] { host.setValue(firstRead, v); }; };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool computedAgain;
  } steps[] = {
      {"first", [] {}, true},
      {"nothing changed", [] {}, false},
      {"a value it read changed", set(Value(std::int32_t{2})), true},
      {"the same value again", set(Value(std::int32_t{2})), false},
      {"a value of another kind", set(Value(std::int16_t{2})), true},
      {"back to the first value", set(Value()), false},
      {"containers recomputed", [&] { host.containersChanged(); }, true},
  };
  // An int16 2 differs in kind from an int32 2 and forces a new computation. Returning to the
  // empty value the first computation saw gives its kept result again.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const int before = computed;
    const bool valid = judge();
    EXPECT_EQ(valid, fresh());
    EXPECT_EQ(computed - before, step.computedAgain ? 1 : 0);
    // The rule must read some variable, or set() would write to an empty name.
    ASSERT_FALSE(firstRead.empty());
  }
  // While a trace is recorded every result is computed, and none kept.
  host.setTraceSink([](const host::memory::TraceRecord&) {});
  // With a trace sink set, two calls in a row compute twice and keep nothing.
  const int before = computed;
  judge();
  judge();
  EXPECT_EQ(computed - before, 2);
  host.setTraceSink(nullptr);
}

// A value's place stays the same while values are set and cleared.
TEST(CommandData, ValueSlotsStayPut) {
  // The reference to the slot is held across fifty other sets and a clearValues. Its address must
  // not change, and clearing empties it.
  Fixture f;
  auto& host = f.s.host();
  const Value& slot = host.slot("manu_relay_function");
  EXPECT_TRUE(slot.isEmpty());
  host.setValue("manu_relay_function", Value(std::int32_t{3}));
  for (int i = 0; i < 50; ++i) host.setValue("other_" + std::to_string(i), Value(i));
  EXPECT_EQ(&host.slot("manu_relay_function"), &slot);
  EXPECT_EQ(slot.asInteger(), 3);
  host.clearValues();
  EXPECT_EQ(&host.slot("manu_relay_function"), &slot);
  EXPECT_TRUE(slot.isEmpty());
  EXPECT_TRUE(host.value("other_7").isEmpty());
}

// A second type cache on the same host (a method run's new device link)
// takes the types the first one computed with the same values instead of
// computing them again; a trace sees every computation.
TEST(CommandData, TypesAreKeptOnTheHost) {
  Fixture f;
  int computed = 0;
  const auto cache = [&] {
    return host::memory::TypeCache(f.s.host(), [&](const std::string& n, host::Ptr<host::VariableItem>& o) {
      ++computed;
      f.s.server().ComputeVarType(f.s.host().kernel(), f.s.host().componentModel(), n, o);
    });
  };
  const std::vector<std::string> names = {"manu_relay_function", "tag", "manu_alarm_delay_unit", "device_id"};
  auto first = cache();
  std::vector<std::optional<host::memory::WireType>> types;
  // The first cache computes at least once per name, since a computation may set off others.
  for (const auto& n : names) types.push_back(first(n));
  const int once = computed;
  EXPECT_GE(once, static_cast<int>(names.size()));
  // A second cache on the same host computes nothing new and gives the same byte sizes.
  auto second = cache();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto t = second(names[i]);
    ASSERT_EQ(t.has_value(), types[i].has_value()) << names[i];
    if (t) EXPECT_EQ(t->bytes, types[i]->bytes) << names[i];
  }
  EXPECT_EQ(computed, once);
  // With a trace sink, a third cache computes each name exactly once.
  f.s.host().setTraceSink([](const host::memory::TraceRecord&) {});
  auto traced = cache();
  for (const auto& n : names) traced(n);
  EXPECT_EQ(computed, once + static_cast<int>(names.size()));
  f.s.host().setTraceSink(nullptr);
}

}  // namespace
}  // namespace qxr
