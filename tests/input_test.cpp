// The tool's input files through their one reader: every bad file is a usage
// error naming the file, line and column (never a crash), and one rule for
// the numbers of an answers file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "qxr500/dataset.h"
#include "qxr500/input.h"
#include "qxr500/user.h"

namespace qxr {
namespace {

using host::memory::Answer;
using tool::InputFile;
using tool::UsageError;

enum class Reader { Values, Answers, Device };

// Parses `doc` as the named file kind and hands it to one reader; the result is discarded, because
// the cases only care whether and how the reader throws. The file names passed here are the ones
// the error messages must quote.
void readAs(Reader r, const std::string& doc) {
  switch (r) {
    case Reader::Values: tool::valuesFrom(InputFile::parse("values file", "v.json", doc)); break;
    case Reader::Answers: tool::answersFrom(InputFile::parse("answers file", "a.json", doc)); break;
    case Reader::Device: tool::deviceFrom(InputFile::parse("device file", "d.json", doc)); break;
  }
}

// Each case must end in a UsageError whose message holds both `where` and `mentions` and fits on
// one line. Positions are 1-based and point at the start of the offending token: in {"manu_mode":
// 1E400} the brace is column 1, the key spans 2–12, the colon is 13, the space 14, so the number
// starts at column 15.
TEST(InputFiles, EveryBadFileIsAUsageErrorWithItsPosition) {
  struct Case {
    Reader reader;
    std::string doc;
    std::string where;     // "line L, column C"
    std::string mentions;  // in the message as well
  };
  // Forty arrays nested as the value of manu_mode. The prefix is 14 characters, so the first
  // bracket is column 15. The case expects the refusal at column 46, the 32nd bracket, before any
  // closing bracket is read.
  const std::string deep = R"({"manu_mode": )" + std::string(40, '[') + std::string(40, ']') + "}";
  // A 1 followed by 400 zeros, written without an exponent, so it is beyond a double's range. The
  // case expects the message to give the reason rather than quote the 401-digit text.
  const std::string digits = R"({"manu_mode": 1)" + std::string(400, '0') + "}";
  const std::vector<Case> cases = {
      // numbers beyond the range of a double, in every file
      {Reader::Values, R"({"manu_mode": 1E400})", "line 1, column 15", "1E400"},
      {Reader::Values, "{\n  \"manu_mode\": -1e400\n}", "line 2, column 16", "-1e400"},
      {Reader::Values, digits, "line 1, column 15", "out of the range of a double"},
      {Reader::Answers, R"([{"value": 1E400}])", "line 1, column 12", "1E400"},
      {Reader::Answers, R"(["ok", {"choice": -2e308}])", "line 1, column 19", "-2e308"},
      {Reader::Device, R"({"parameters": {"manu_mode": 1E400}})", "line 1, column 30", "1E400"},
      {Reader::Device, R"({"silent": {"0": 9e999}})", "line 1, column 18", "9e999"},
      // arrays and objects are no values
      {Reader::Values, R"({"manu_mode": [1, 2]})", "line 1, column 15", "an array"},
      {Reader::Values, R"({"manu_mode": 1, "manu_sensor_type": {"a": 1}})", "line 1, column 38", "an object"},
      {Reader::Device, R"({"parameters": {"manu_mode": [1]}})", "line 1, column 30", "manu_mode"},
      {Reader::Answers, R"([{"value": [1]}])", "line 1, column 2", "element 0"},
      // names, forms and syntax
      {Reader::Values, R"({"manu_mode": 1, "manu_modus": 2})", "line 1, column 18", "manu_modus"},
      {Reader::Values, "{\"manu\\nmode\": 1}", "line 1, column 2", "\"manu\\nmode\""},
      {Reader::Values, R"([1])", "line 1, column 1", "object"},
      {Reader::Values, R"({"manu_mode": 1,})", "line 1, column 17", "malformed JSON"},
      {Reader::Values, "", "line 1, column 1", "malformed JSON"},
      {Reader::Values, "{\"manu_mode\": \"\xff\"}", "line 1, column", "malformed JSON"},
      {Reader::Values, deep, "line 1, column 46", "nested"},
      {Reader::Answers, R"(["ok", "yes"])", "line 1, column 8", "element 1"},
      {Reader::Answers, R"(["ok", {"choice": 1.5}])", "line 1, column 19", "element 1"},
      {Reader::Answers, R"({"value": 1})", "line 1, column 1", "array"},
      {Reader::Device, R"({"responseCodes": {"145/8": [3, 300]}})", "line 1, column 33", "145/8"},
      {Reader::Device, R"({"silence": {}})", "line 1, column 13", "silence"},
      // parameter values the device's commands could not carry
      {Reader::Device, R"({"parameters": {"tag": true}})", "line 1, column 24", "'tag' cannot take the value true"},
      {Reader::Device, R"({"parameters": {"manu_sensor_type": 300}})", "line 1, column 37", "manu_sensor_type"},
      {Reader::Device, R"({"parameters": {"response_preambles": -1}})", "line 1, column 39", "response_preambles"},
      {Reader::Device, R"({"parameters": {"manu_sensor_type": 2.5}})", "line 1, column 37", "the value 2.5"},
      {Reader::Device, R"({"parameters": {"device_id": 16777216}})", "line 1, column 30", "device_id"},
  };
  // Any exception other than UsageError escapes the try and fails the whole test. No exception at
  // all is reported as "accepted".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    try {
      readAs(c.reader, c.doc);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(c.where), std::string::npos) << m;
      EXPECT_NE(m.find(c.mentions), std::string::npos) << m;
      // The message must be a single line, even when the document itself spans lines.
      EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    }
  }
}

TEST(InputFiles, GoodFilesKeepTheirValues) {
  // The values reader keeps each value's JSON form: an integer stays an integer, a fraction stays
  // a double, and null stays null. A number too small for a double, such as 1e-400, becomes 0.
  const auto values = tool::valuesFrom(InputFile::parse(
      "values file", "v.json",
      R"({"manu_mode": 2, "manu_pH_enabled": true, "manu_sensor_type": 2.5, "tag": "A~/B", "manu_relay_number": null,
          "manu_contact_number": 1e-400})"));
  EXPECT_EQ(values["manu_mode"], 2);
  // Equality with 2 would also hold for 2.0, so the integer kind is checked separately.
  EXPECT_TRUE(values["manu_mode"].is_number_integer());
  EXPECT_EQ(values["manu_sensor_type"], 2.5);
  EXPECT_EQ(values["tag"], "A~/B");
  EXPECT_TRUE(values["manu_relay_number"].is_null());
  EXPECT_EQ(values["manu_contact_number"], 0.0);  // below the smallest double: 0, not an error

  // The response codes and silent maps are keyed by the strings exactly as written in the file.
  const auto config = tool::deviceFrom(InputFile::parse(
      "device file", "d.json", R"({"responseCodes": {"145/8": [3]}, "silent": {"38": 1}})"));
  EXPECT_EQ(config.responseCodes.at("145/8"), std::vector<int>{3});
  EXPECT_EQ(config.silent.at("38"), 1);

  // true and false are 1 and 0; a whole-number float is that number.
  const auto device = tool::deviceFrom(InputFile::parse(
      "device file", "d.json",
      R"({"parameters": {"manu_pH_enabled": true, "manu_cleaning_function_enabled": false, "manu_sensor_type": 2.0,
                         "device_id": 16777215, "manu_meas_value_pv": 2.5}})"));
  // The device reader turns every parameter into a host::Value. Booleans become int32 1 or 0, a
  // whole-number float such as 2.0 becomes int32 2, and a fraction stays a double. 16777215 is
  // accepted here, while 16777216 is refused in the bad-file cases.
  EXPECT_EQ(device.parameters.at("manu_pH_enabled"), host::Value(std::int32_t{1}));
  EXPECT_EQ(device.parameters.at("manu_cleaning_function_enabled"), host::Value(std::int32_t{0}));
  EXPECT_EQ(device.parameters.at("manu_sensor_type"), host::Value(std::int32_t{2}));
  EXPECT_EQ(device.parameters.at("device_id"), host::Value(std::int32_t{16777215}));
  EXPECT_EQ(device.parameters.at("manu_meas_value_pv"), host::Value(2.5));
}

// The explorer's offline dataset: a values file as it is, a configuration
// file by its values; a configuration file the reader refuses is a usage
// error naming the file.
TEST(InputFiles, TheDatasetIsAValuesOrAConfigurationFile) {
  // VERSION is a placeholder, so the same document can be written with an accepted and an
  // unaccepted version number.
  const std::string config = R"({"format": "qxr500-configuration", "version": VERSION,
    "identity": {"manufacturer_id": 107, "device_type": 140, "transmitter_revision": 2, "device_id": 1, "tag": "T"},
    "taken": "2026-12-13T14:00:00Z", "values": {"tag": "FROM FILE", "meas_damping_value": 12.5}})";
  // Copies the template and replaces the seven characters of "VERSION" with the given text;
  // with("2") yields "version": 2.
  auto with = [&](const char* version) {
    std::string s = config;
    return s.replace(s.find("VERSION"), 7, version);
  };
  struct Case {
    const char* what;
    std::string text;
    const char* tag;  // nullptr: refused
  };
  const std::vector<Case> cases = {
      {"a values file", R"({"tag": "FROM VALUES"})", "FROM VALUES"},
      {"a configuration file", with("1"), "FROM FILE"},
      {"a configuration file of an unknown version", with("2"), nullptr},
  };
  // One temporary file is rewritten for each case and removed at the end.
  const std::string path = ::testing::TempDir() + "dataset.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The inner scope closes the stream, so the text is on disk before readDatasetFile opens the
      // path.
      std::ofstream out(path);
      out << c.text;
    }
    if (!c.tag) {
      EXPECT_THROW(tool::readDatasetFile(path), UsageError);
      continue;
    }
    // A values file comes back as it is. A configuration file comes back as its "values" object
    // only, which is why its "format" key never appears and the tag is the one inside "values".
    const auto values = tool::readDatasetFile(path);
    EXPECT_EQ(values["tag"], c.tag);
    EXPECT_FALSE(values.contains("format"));
  }
  std::remove(path.c_str());
}

// One rule for the numbers of an answers file: a number is taken by its
// value, so a whole-number float is that whole number; a fraction where a
// whole number is asked is refused, naming the answer.
TEST(InputFiles, OneRuleForTheNumbersOfAnswers) {
  // Select asks for one of three options; Whole asks for an integer entry; Any asks for an entry
  // of any number.
  enum Prompt { Select, Whole, Any };
  // Taken means the answer is used. Cancelled means the answer did not fit the prompt and comes
  // back as a cancel. Refused means the answer fit the prompt's kind but not its number, so the
  // scripted user records a refusal. BadFile means answersFrom throws while reading.
  enum Outcome { Taken, Cancelled, Refused, BadFile };
  struct Case {
    const char* answer;
    Prompt prompt;
    Outcome outcome;
    double number = 0;
  };
  const std::vector<Case> cases = {
      {R"({"choice": 1})", Select, Taken, 1},
      {R"({"choice": 1.0})", Select, Taken, 1},
      {R"({"choice": 1e0})", Select, Taken, 1},
      {R"({"choice": 1.5})", Select, BadFile},
      {R"({"choice": 3.0})", Select, Cancelled},  // beyond the three options
      {R"({"value": 42})", Whole, Taken, 42},
      {R"({"value": 42.0})", Whole, Taken, 42},
      {R"({"value": 4.2e1})", Whole, Taken, 42},
      {R"({"value": -0.0})", Whole, Taken, 0},
      {R"({"value": 42.5})", Whole, Refused},
      {R"({"value": 3e9})", Whole, Refused},
      {R"({"value": 42.5})", Any, Taken, 42.5},
      {R"({"value": 42.0})", Any, Taken, 42},
      {R"({"value": 1})", Select, Cancelled},  // an answer of another kind
      {R"({"choice": 1})", Whole, Cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " prompt " + std::to_string(c.prompt));
    // The answer under test is element 0, followed by a later "ok". This lets the refusal cases
    // show that later prompts are cancelled even though answers remain.
    const std::string doc = std::string("[") + c.answer + ", \"ok\"]";
    std::vector<Answer> answers;
    try {
      answers = tool::answersFrom(InputFile::parse("answers file", "a.json", doc));
    } catch (const UsageError& e) {
      // A file the reader throws on must name element 0, the answer under test.
      EXPECT_EQ(c.outcome, BadFile) << e.what();
      EXPECT_NE(std::string(e.what()).find("element 0"), std::string::npos) << e.what();
      continue;
    }
    ASSERT_NE(c.outcome, BadFile);
    host::memory::ScriptedUser user(answers);
    // enter's third argument asks for a whole number. 3e9 is refused there because it is above
    // 2147483647, the limit the terminal messages name.
    const Answer a = c.prompt == Select ? user.select("Pick", {"a", "b", "c"}) : user.enter("Enter", "", c.prompt == Whole);
    // Every outcome other than Taken yields a cancel, so a refused answer is never passed on as a
    // value.
    EXPECT_EQ(a.kind == Answer::Kind::Cancel, c.outcome != Taken);
    if (c.outcome == Taken) {
      EXPECT_EQ(a.number, c.number);
    }
    // Only a refusal is recorded; a cancel of another kind leaves refusal() empty.
    EXPECT_EQ(user.refusal().has_value(), c.outcome == Refused);
    if (c.outcome == Refused) {
      EXPECT_EQ(user.refusal()->index, 0u);
      // the run winds down: every later prompt is cancelled
      EXPECT_EQ(user.acknowledge("next").kind, Answer::Kind::Cancel);
      // AnswersFile pairs the parsed text with the answers read from it, so refused() can place
      // element 0 in the file. In [{"value": 42.5}] the value starts at column 12.
      const tool::AnswersFile file{InputFile::parse("answers file", "a.json", doc), answers};
      const std::string m = file.refused(*user.refusal()).what();
      EXPECT_NE(m.find("a.json"), std::string::npos) << m;
      EXPECT_NE(m.find("line 1, column 12"), std::string::npos) << m;
      // The message quotes the element as it is dumped after reparsing, without spaces, for
      // example {"value":42.5}, followed by the prompt text in quotes.
      EXPECT_NE(m.find("element 0 " + nlohmann::ordered_json::parse(c.answer).dump()), std::string::npos) << m;
      EXPECT_NE(m.find("\"Enter\""), std::string::npos) << m;
    }
  }
}

// An entry the person types that is not what the prompt asks for is
// answered with the reason, then asked again.
TEST(TerminalEntry, ReasonsForEntriesThatAreNotAnswers) {
  struct Case {
    const char* entry;
    bool integer;
    const char* reason;  // nullptr: taken
    double value = 0;
  };
  const std::vector<Case> cases = {
      {"42", true, nullptr, 42},      {" -7 ", true, nullptr, -7},  {"+3", true, nullptr, 3},
      {"2.50", false, nullptr, 2.5},  {"1e3", true, nullptr, 1000},  {"abc", true, "\"abc\" is not a number."},
      {"12abc", false, "\"12abc\" is not a number."},               {"nan", false, "is not a number"},
      {"inf", false, "is not a number"}, {"2.5", true, "A whole number is needed here."},
      {"3e9", true, "between -2147483648 and 2147483647"},          {"1e400", false, "out of range"},
      {"", true, "Please type a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // The entry under test is followed by "7". An entry that is not taken is answered with a
    // reason and asked again, and the 7 is read then. A taken entry leaves the 7 unread.
    std::istringstream in(std::string(c.entry) + "\n7\n");
    std::ostringstream out;
    tool::TerminalUser person(in, out);
    const Answer a = person.enter("Value?", "", c.integer);
    // The kind is always Value: either the entry was taken or the retry read 7.
    ASSERT_EQ(a.kind, Answer::Kind::Value);
    if (!c.reason) {
      EXPECT_EQ(a.number, c.value);
      continue;
    }
    EXPECT_EQ(a.number, 7);  // asked again
    EXPECT_NE(out.str().find(c.reason), std::string::npos) << out.str();
    // find and rfind agree only when "Value?" occurs once, so a retry prints the reason without
    // printing the prompt again.
    EXPECT_EQ(out.str().find("Value?"), out.str().rfind("Value?")) << "the prompt text is not repeated";
  }

  // Typing 0 is out of range and "four" is not a number, so both are answered with a reason. The
  // third entry, 2, is taken and comes back as number 1: select returns the typed position less
  // one.
  std::istringstream in("0\nfour\n2\n");
  std::ostringstream out;
  tool::TerminalUser person(in, out);
  const Answer a = person.select("Pick", {"a", "b", "c"});
  EXPECT_EQ(a.number, 1);
  EXPECT_NE(out.str().find("Please choose a number from 1 to 3."), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\"four\" is not a number."), std::string::npos) << out.str();
}

// Texts are a leading default segment followed by tag|text pairs. A tag that is absent falls back
// to the default: "fr" in the "Please wait" case, "de" in a text without pairs. The lock text has
// an empty default, and its "kt" request returns the "en" segment. For unit under "kt" the case
// expects the default rather than that tag's segment.
TEST(Texts, TheSegmentOfTheLanguage) {
  const std::string loop = "Output|fr|Sortie|de|Ausgang|kt|syuturyoku";
  const std::string unit = "degC|fr|°C|de|°C|kt|.b.degC.e.";
  const std::string lock = "|en|UN-/LOCKING|de|ENT/VERRIEGELUNG|fr|VER/DEVEROUIL.|it|BLOCCO/SBLOCCO";
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {loop, "en", "Output"},          {loop, "fr", "Sortie"},       {loop, "de", "Ausgang"},
      {loop, "kt", "syuturyoku"},      {unit, "kt", "degC"},         {lock, "en", "UN-/LOCKING"},
      {lock, "fr", "VER/DEVEROUIL."},  {lock, "kt", "UN-/LOCKING"},  {"Please wait|de|Bitte warten", "fr", "Please wait"},
      {"Patch Rev.", "de", "Patch Rev."}, {"", "de", ""},
  };
  // The cases are triples of source text, requested tag and the text expected back.
  for (const auto& [text, tag, shown] : cases) EXPECT_EQ(host::memory::localizedText(text, tag), shown) << text << " " << tag;
}

}  // namespace
}  // namespace qxr
