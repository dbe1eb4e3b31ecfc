// Host values by the platform's Variant rules: the text-to-number conversion,
// the comparisons every condition makes, the conversions a reader of a value
// uses, and whole host states held as strings through every attribute and
// validity request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host/model.h"
#include "qxr500/commands.h"

namespace qxr {
namespace {

using host::Value;

// What a conversion gave: the number, or the failure code.
struct Outcome {
  // The converted number on success, else 0; failure holds the HostError code, and 0 means
  // success. The defaulted == compares both fields, so a case fails if either the number or the
  // code differs.
  double number = 0;
  std::int32_t failure = 0;
  bool operator==(const Outcome&) const = default;
};
// A success always carries failure 0, so it never equals a failed outcome whose code is nonzero.
Outcome ok(double n) { return {n, 0}; }
// The number is fixed at 0, so two failures compare equal exactly when their codes match.
Outcome failed(std::int32_t code) { return {0, code}; }

template <class F>
Outcome outcomeOf(F convert) {
  try {
    return ok(static_cast<double>(convert()));
  } catch (const host::HostError& e) {
    return failed(e.code());
  }
}

// Quotes string values, so a failure message tells the text "2" apart from the number 2.
std::string show(const Value& v) { return v.isString() ? "\"" + v.toString() + "\"" : v.toString(); }

// Accepted: surrounding blanks including tab and CR LF, one optional sign, digits on either side
// of a point, and an exponent marked e, E, d or D with its own sign. 1e-400 underflows to Ok with
// 0, while a magnitude past double's range is TooLarge, not NoNumber. Inner blanks, units, hex,
// inf, nan, a comma decimal, a doubled sign or point, and an exponent without digits are all
// NoNumber.
TEST(VariantNumbers, TextHoldsANumberWithBlanksSignDecimalsAndExponent) {
  using P = host::ParsedNumber;
  struct Case {
    const char* text;
    P::Status status;
    double value;
  } cases[] = {
      {"2", P::Ok, 2},          {" 2 ", P::Ok, 2},          {"\t-2.5\r\n", P::Ok, -2.5}, {"+7", P::Ok, 7},
      {".5", P::Ok, 0.5},       {"5.", P::Ok, 5},           {"1e3", P::Ok, 1000},        {"1E+3", P::Ok, 1000},
      {"25e-1", P::Ok, 2.5},    {"1d2", P::Ok, 100},        {"1D-2", P::Ok, 0.01},       {"007", P::Ok, 7},
      {"1e-400", P::Ok, 0},     {"-0", P::Ok, 0},
      {"1e400", P::TooLarge, 0}, {"-1e309", P::TooLarge, 0},
      {"", P::NoNumber, 0},     {"   ", P::NoNumber, 0},    {".", P::NoNumber, 0},      {"-", P::NoNumber, 0},
      {"1e", P::NoNumber, 0},   {"1e+", P::NoNumber, 0},    {"e3", P::NoNumber, 0},     {"1 2", P::NoNumber, 0},
      {"2 mA", P::NoNumber, 0}, {"0x10", P::NoNumber, 0},   {"inf", P::NoNumber, 0},    {"nan", P::NoNumber, 0},
      {"1,5", P::NoNumber, 0},  {"--1", P::NoNumber, 0},    {"1.2.3", P::NoNumber, 0},  {"many", P::NoNumber, 0},
  };
  // The value is checked only when the status is Ok; for the other statuses the table's 0 is never
  // compared.
  for (const auto& c : cases) {
    const auto p = host::parseNumber(c.text);
    EXPECT_EQ(p.status, c.status) << '"' << c.text << '"';
    // EXPECT_DOUBLE_EQ allows a few ulps, so "1D-2" and "25e-1" need not be bit-exact with 0.01
    // and 2.5.
    if (p.status == P::Ok) EXPECT_DOUBLE_EQ(p.value, c.value) << '"' << c.text << '"';
  }
}

TEST(VariantNumbers, ReadersRoundHalfToEvenWithinTheTargetRange) {
  const std::int32_t null = host::kInvalidUseOfNull, mismatch = host::kTypeMismatch, overflow = host::kOverflow;
  struct Case {
    Value value;
    Outcome integer, whole, real;  // toInteger (16 bits), toLong (32 bits), toDouble
  } cases[] = {
      {Value(), ok(0), ok(0), ok(0)},
      {Value(true), ok(-1), ok(-1), ok(-1)},
      {Value(std::int16_t{-7}), ok(-7), ok(-7), ok(-7)},
      {Value(2.5), ok(2), ok(2), ok(2.5)},
      {Value(3.5), ok(4), ok(4), ok(3.5)},
      {Value(-2.5), ok(-2), ok(-2), ok(-2.5)},
      {Value(-3.5), ok(-4), ok(-4), ok(-3.5)},
      {Value(2.5000001), ok(3), ok(3), ok(2.5000001)},
      {Value(" 12.5 "), ok(12), ok(12), ok(12.5)},
      {Value("1.35e1"), ok(14), ok(14), ok(13.5)},
      {Value(std::int32_t{32767}), ok(32767), ok(32767), ok(32767)},
      {Value(32767.5), failed(overflow), ok(32768), ok(32767.5)},
      {Value(std::int32_t{-32768}), ok(-32768), ok(-32768), ok(-32768)},
      {Value(std::int32_t{-32769}), failed(overflow), ok(-32769), ok(-32769)},
      {Value(std::int32_t{70000}), failed(overflow), ok(70000), ok(70000)},
      {Value(2147483647.4), failed(overflow), ok(2147483647), ok(2147483647.4)},
      {Value(2147483647.5), failed(overflow), failed(overflow), ok(2147483647.5)},
      {Value(3e9), failed(overflow), failed(overflow), ok(3e9)},
      {Value(std::int64_t{-2147483648LL}), failed(overflow), ok(-2147483648.0), ok(-2147483648.0)},
      {Value(1e300), failed(overflow), failed(overflow), ok(1e300)},
      {Value(std::nan("")), failed(overflow), failed(overflow), ok(std::nan(""))},
      {Value(host::Null{}), failed(null), failed(null), failed(null)},
      {Value("abc"), failed(mismatch), failed(mismatch), failed(mismatch)},
      {Value(""), failed(mismatch), failed(mismatch), failed(mismatch)},
      {Value("1e400"), failed(overflow), failed(overflow), failed(overflow)},
  };
  for (const auto& c : cases) {
    // The bare call without a name is enough here; only the message check below passes one.
    EXPECT_EQ(outcomeOf([&] { return host::toInteger(c.value); }), c.integer) << show(c.value);
    EXPECT_EQ(outcomeOf([&] { return host::toLong(c.value); }), c.whole) << show(c.value);
    const auto real = outcomeOf([&] { return host::toDouble(c.value); });
    // NaN never equals itself, so the NaN row is checked with isnan, and its failure field is not
    // compared.
    if (std::isnan(c.real.number)) EXPECT_TRUE(std::isnan(real.number)) << show(c.value);
    else EXPECT_EQ(real, c.real) << show(c.value);
  }
  // The message names the value and the reason.
  try {
    // The second argument is the variable name the error message carries.
    host::toInteger(Value("many"), "manu_relay_number");
    FAIL();
  } catch (const host::HostError& e) {
    // The message pattern is name, the value quoted, "holds no number", then the reason after a
    // colon.
    EXPECT_STREQ(e.what(), "manu_relay_number (\"many\") holds no number: type mismatch");
  }
}

// Numbers and numeric text compare by value, so "2e0" and " +2.0 " equal 2. The int64 4294967298
// (2^32+2) compares greater, so it is not cut to 32 bits, which would give 2. Empty counts as 0
// and true as -1, so ne and le hold for both. Null and NaN make all four false, ne included, so ne
// is not the negation of eq.
TEST(VariantNumbers, ConditionsCompareByNumberAndNeverWithNull) {
  struct Case {
    Value value;
    bool eq2, ne2, le2, gt2;
  } cases[] = {
      {Value(std::int32_t{2}), true, false, true, false},
      {Value(2.0), true, false, true, false},
      {Value("2"), true, false, true, false},
      {Value(" +2.0 "), true, false, true, false},
      {Value("2e0"), true, false, true, false},
      {Value("2.5"), false, true, false, true},
      {Value(std::int64_t{4294967298}), false, true, false, true},
      {Value(), false, true, true, false},  // Empty is 0
      {Value(true), false, true, true, false},
      {Value(host::Null{}), false, false, false, false},
      {Value(std::nan("")), false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::eq(c.value, 2), c.eq2) << show(c.value);
    EXPECT_EQ(host::ne(c.value, 2), c.ne2) << show(c.value);
    EXPECT_EQ(host::le(c.value, 2), c.le2) << show(c.value);
    EXPECT_EQ(host::gt(c.value, 2), c.gt2) << show(c.value);
  }
  // Text with no number, the empty string included, throws a type mismatch naming the operand,
  // unlike an Empty value, which reads as 0.
  for (const char* text : {"", "two", "2 mA"}) {
    try {
      host::ne(Value(text), 2, "manu_mode");
      ADD_FAILURE() << text;
    } catch (const host::HostError& e) {
      EXPECT_EQ(e.code(), host::kTypeMismatch) << text;
      EXPECT_NE(std::string(e.what()).find("manu_mode"), std::string::npos) << e.what();
    }
  }
}

// ---- whole host states ----

// Every item as `dump` shows it after one full pass with these values.
tool::Json describe(const tool::Json& values) {
  // The process id keeps test processes that run at the same time from sharing one values file.
  const auto file = std::filesystem::temp_directory_path() / ("qxr_variant_" + std::to_string(::getpid()) + ".json");
  // The temporary stream flushes and closes at the end of the statement, before runDump reads the
  // file.
  std::ofstream(file, std::ios::binary) << values.dump();
  tool::DumpOptions options;
  options.valuesFile = file.string();
  std::ostringstream out;
  // A nonzero exit is recorded, but the test continues and parses whatever was written.
  EXPECT_EQ(tool::runDump(options, out), 0);
  std::filesystem::remove(file);
  // The result is an object keyed by item name, each entry holding what the dump computed for that
  // item.
  return tool::Json::parse(out.str())["items"];
}

// The same state with every number held as a string spelled by `spell`.
tool::Json asStrings(const tool::Json& values, const std::function<std::string(const tool::Json&)>& spell) {
  // Only top-level values for which is_number holds become strings; every other value is copied
  // unchanged.
  tool::Json out = tool::Json::object();
  for (auto it = values.begin(); it != values.end(); ++it)
    out[it.key()] = it->is_number() ? tool::Json(spell(*it)) : *it;
  return out;
}

// Each state is described once as given, then once per spelling with its numbers as text, and
// every item must come out identical, so numeric text must behave like its number in every
// attribute and validity request.
TEST(StringStates, NumericStringsGiveTheDescriptionOfTheirNumbers) {
  const tool::Json states[] = {
      tool::Json::parse(R"({"manu_pH_enabled": 1, "manu_mode": 2, "manu_meas_value_unit": 2, "manu_sensor_type": 4})"),
      tool::Json::parse(R"({"manu_relay_number": 2, "manu_relay_select_relay": 1, "manu_relay_function": 3,
                           "manu_relay_PID_mode": 1, "manu_contact_number": 1, "manu_output_select_output": 1,
                           "manu_output_select_meas_value": 0})"),
      tool::Json::parse(R"({"manu_meas_value_unit": 0, "manu_sensor_type": 6, "manu_pH_enabled": 1, "manu_mode": 1,
                           "manu_s_version_enabled": 1, "manu_contact_number": 2, "manu_output_select_type": 2,
                           "manu_output_tab_pair_count": 7, "manu_output_tab_option": 1, "manu_relay_number": 4,
                           "manu_relay_select_relay": 2, "manu_relay_function": 7, "manu_current_input_enabled": 1,
                           "manu_check_select": 1, "manu_cleaning_function_enabled": 1,
                           "variable_array_main_index": 16, "variable_array_index_2_tab": 36,
                           "variable_array_index_4_PID": 64})"),
  };
  // All state values are integers, so each spelling holds the same number: 7 becomes "7", " +7.0 "
  // and "70e-1", which is 7.0.
  const std::function<std::string(const tool::Json&)> spellings[] = {
      [](const tool::Json& n) { return n.dump(); },                      // "2"
      [](const tool::Json& n) { return " +" + n.dump() + ".0 "; },       // " +2.0 "
      [](const tool::Json& n) { return n.dump() + "0e-1"; },             // "20e-1"
  };
  for (const auto& state : states) {
    const auto numbers = describe(state);
    for (const auto& spell : spellings) {
      const auto strings = asStrings(state, spell);
      const auto described = describe(strings);
      // The walk follows the keys of the numeric description, so an item present only in the
      // string description is not checked.
      for (auto it = numbers.begin(); it != numbers.end(); ++it)
        EXPECT_EQ(described[it.key()], *it) << it.key() << " with " << strings.dump();
    }
  }
}

TEST(StringStates, ATextWithoutANumberFailsEveryRequestThatComparesIt) {
  // The description with no values at all is the reference for items that never read the operand.
  const auto empty = describe(tool::Json::object());
  const auto items = describe(tool::Json::parse(R"({"manu_relay_number": "two"})"));
  // The comparing form of the mismatch message adds "and cannot be compared with one".
  const std::string mismatch = "manu_relay_number (\"two\") holds no number and cannot be compared with one: type mismatch";
  std::size_t failed = 0;
  for (auto it = items.begin(); it != items.end(); ++it) {
    // Items without an error must match the empty state exactly, so the bad text may not leak into
    // any value or flag.
    if (!it->contains("error")) {
      // An item that never compares the operand is computed as without it.
      EXPECT_EQ(*it, empty[it.key()]) << it.key();
      continue;
    }
    ++failed;
    EXPECT_EQ((*it)["error"], mismatch) << it.key();
  }
  // The relay selection, every relay and controller variable, and the menu
  // that offers the relay group.
  EXPECT_EQ(failed, 44u);
  EXPECT_TRUE(items["manu_relay_select_relay"].contains("error"));
  EXPECT_TRUE(items["matrix_menu"].contains("error"));
  // What was set before the failure stays: the validity step starts with True.
  EXPECT_EQ(items["manu_relay_pv_switch_on"]["validity"], true);
}

}  // namespace
}  // namespace qxr
