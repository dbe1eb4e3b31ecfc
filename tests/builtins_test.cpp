// The in-memory host's method services: status handling on every exchange,
// the keeping and dropping of a run's assignments, scripted and terminal
// answers, the exchanges built from the command descriptions, the simulated
// analyser's answers and the hiding of the device access code.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "device/analyser.h"
#include "memory_host/builtins.h"
#include "memory_host/session.h"
#include "qxr500/input.h"
#include "qxr500/user.h"
#include "variables/standard.h"

namespace qxr {
namespace {

using host::Ptr;
using host::Value;
using host::memory::Answer;
using host::memory::Json;

// The access code that both the analyser's configuration and the method runs receive; the
// access-code tests look for this number in every output.
constexpr int kCode = 58;

// The answers of an answers file holding `doc`.
std::vector<Answer> answers(const std::string& doc) {
  // Parses the document as if it came from an answers file named a.json; malformed elements throw
  // UsageError, as the ScriptedAnswers tests show.
  return tool::answersFrom(tool::InputFile::parse("answers file", "a.json", doc));
}

// Builds the analyser configuration from JSON and then overrides its access code, so every test
// analyser unlocks with kCode unless a test passes another.
device::AnalyserConfig deviceConfig(const char* json, int code = kCode) {
  auto c = device::configFromJson(Json::parse(json));
  c.accessCode = code;
  return c;
}

// The server on the in-memory host with the analyser behind it; builtins are
// obtained as a body obtains them.
struct Bench {
  // Members are built in declaration order (session, analyser, script, transcript, runs), so runs
  // is made after everything it refers to. The person given is the user, or else the scripted
  // answers. Every transcript record is collected before the session is initialised.
  explicit Bench(const char* device = "{}", std::vector<Answer> answers = {}, host::memory::User* person = nullptr)
      : analyser(deviceConfig(device)), script(std::move(answers)),
        runs(s.host(), s.server(), analyser, person ? *person : static_cast<host::memory::User&>(script), kCode) {
    runs.setTranscript([this](const Json& r) { transcript.push_back(r); });
    s.init();
    s.computeArraysAndCollections();
  }
  // The run name keys the run; asking under another name starts a nested run, as the Runs tests
  // show.
  Ptr<host::BuiltinServices> builtins(std::string_view run = "test_run") {
    return s.host().builtinServices(nullptr, run);
  }
  // A three-byte method local that send fills with the response code (or communication status),
  // the device status and the communication status.
  Ptr<host::MethodLocal> status() {
    auto l = s.host().NewMethodLocal();
    l->SetSize(3);
    return l;
  }
  Value value(std::string_view v) { return s.host().value(v); }
  // Records of one builtin, in the order they were written.
  std::vector<Json> records(std::string_view builtin) const {
    std::vector<Json> out;
    for (const auto& r : transcript)
      if (r.value("builtin", "") == builtin) out.push_back(r);
    return out;
  }

  host::memory::Session s;
  device::Analyser analyser;
  host::memory::ScriptedUser script;
  std::vector<Json> transcript;
  host::memory::MethodRuns runs;
};

// ---- status handling ----

enum class Setting { Comm, Device, Code, NoDevice, XmtrComm, XmtrDevice, XmtrCode, XmtrNoDevice };

// One handling setting to apply. For the response-code and no-device settings only `action` is
// used.
struct Step {
  Setting setting;
  std::int32_t mask;
  std::int32_t action;
};

void apply(host::BuiltinServices& b, const Step& s) {
  switch (s.setting) {
    case Setting::Comm: b.SetCommStatusHandling(s.mask, s.action); break;
    case Setting::Device: b.SetDeviceStatusHandling(s.mask, s.action); break;
    case Setting::Code: b.SetResponseCodeHandling(s.action); break;
    case Setting::NoDevice: b.SetNoDeviceHandling(s.action); break;
    case Setting::XmtrComm: b.SetXmtrCommStatusHandling(s.mask, s.action); break;
    case Setting::XmtrDevice: b.SetXmtrDeviceStatusHandling(s.mask, s.action); break;
    case Setting::XmtrCode: b.SetXmtrResponseCodeHandling(s.action); break;
    case Setting::XmtrNoDevice: b.SetXmtrNoDeviceHandling(s.action); break;
  }
}

// Outcomes of a send of command 38.
constexpr const char* kClean = "{}";
// The outcome constants are analyser configurations that script what command 38 gets back.
constexpr const char* kCommError = R"({"commStatus": {"38": [2]}})";
constexpr const char* kCode6 = R"({"responseCodes": {"38": [6]}})";
constexpr const char* kMalfunction = R"({"parameters": {"device_status": 128}})";
constexpr const char* kSilent = R"({"silent": {"38": 1}})";
constexpr const char* kMoreStatus = R"({"parameters": {"xmtr_specific_status_0": 1}})";
// These variants set a transmitter-specific status, which makes the send also issue command 48,
// and they script command 48's own outcome.
constexpr const char* kMoreStatusCode6 =
    R"({"parameters": {"xmtr_specific_status_0": 1}, "responseCodes": {"48": [6]}})";
constexpr const char* kMoreStatusSilent = R"({"parameters": {"xmtr_specific_status_0": 1}, "silent": {"48": 1}})";
constexpr const char* kMoreStatusCommError =
    R"({"parameters": {"xmtr_specific_status_0": 1}, "commStatus": {"48": [2]}})";

// A mask of 255 with action 0 ignores every device status bit.
constexpr Step kIgnoreDevice{Setting::Device, 255, 0};
constexpr Step kIgnoreXmtrDevice{Setting::XmtrDevice, 255, 0};

struct HandlingCase {
  const char* label;
  const char* device;
  std::vector<Step> steps;
  bool aborts;
  std::int32_t result;  // of send and LastCommResult
};

// Each case gets a fresh bench, applies its settings, then sends command 38. `result` must be both
// send's return and LastCommResult. Response codes and device status abort while still returning
// success, because the result reports only communication. With defaults an unanswered send does
// not abort, but the no-device setting can make it abort. The "more status" cases ignore command
// 38's device status and still abort through command 48's defaults until the transmitter settings
// ignore them too.
TEST(StatusHandling, EachSettingAgainstEachOutcome) {
  const std::vector<HandlingCase> cases = {
      {"defaults, clean answer", kClean, {}, false, host::memory::kBiSuccess},
      {"defaults, communication error", kCommError, {}, true, host::memory::kBiCommError},
      {"defaults, response code", kCode6, {}, true, host::memory::kBiSuccess},
      {"defaults, device status", kMalfunction, {}, true, host::memory::kBiSuccess},
      {"defaults, no answer", kSilent, {}, false, host::memory::kBiNoDevice},
      {"seven status bits ignored, error bit still aborts", kCommError, {{Setting::Comm, 127, 0}}, true,
       host::memory::kBiCommError},
      {"all communication bits ignored", kCommError, {{Setting::Comm, 255, 0}}, false, host::memory::kBiCommError},
      {"one bit aborts again", kCommError, {{Setting::Comm, 255, 0}, {Setting::Comm, 2, 1}}, true,
       host::memory::kBiCommError},
      {"response codes ignored", kCode6, {{Setting::Code, 0, 0}}, false, host::memory::kBiSuccess},
      {"response codes ignored, device status still aborts", kMalfunction, {{Setting::Code, 0, 0}}, true,
       host::memory::kBiSuccess},
      {"device status ignored", kMalfunction, {kIgnoreDevice}, false, host::memory::kBiSuccess},
      {"other device bits ignored", kMalfunction, {{Setting::Device, 0x7F, 0}}, true, host::memory::kBiSuccess},
      {"device status ignored, response code still aborts", kCode6, {kIgnoreDevice}, true, host::memory::kBiSuccess},
      {"no answer aborts", kSilent, {{Setting::NoDevice, 0, 1}}, true, host::memory::kBiNoDevice},
      {"transmitter settings leave the command's own outcome", kCode6, {{Setting::XmtrCode, 0, 0}}, true,
       host::memory::kBiSuccess},
      {"more status: command 48 by the transmitter defaults", kMoreStatus, {kIgnoreDevice}, true, host::memory::kBiSuccess},
      {"more status, transmitter device status ignored", kMoreStatus, {kIgnoreDevice, kIgnoreXmtrDevice}, false,
       host::memory::kBiSuccess},
      {"command 48 response code", kMoreStatusCode6, {kIgnoreDevice, kIgnoreXmtrDevice}, true, host::memory::kBiSuccess},
      {"command 48 response code ignored", kMoreStatusCode6,
       {kIgnoreDevice, kIgnoreXmtrDevice, {Setting::XmtrCode, 0, 0}}, false, host::memory::kBiSuccess},
      {"command 48 unanswered", kMoreStatusSilent, {kIgnoreDevice, kIgnoreXmtrDevice}, false, host::memory::kBiSuccess},
      {"command 48 unanswered aborts", kMoreStatusSilent,
       {kIgnoreDevice, kIgnoreXmtrDevice, {Setting::XmtrNoDevice, 0, 1}}, true, host::memory::kBiSuccess},
      {"command 48 communication error", kMoreStatusCommError, {kIgnoreDevice, kIgnoreXmtrDevice}, true,
       host::memory::kBiSuccess},
      {"command 48 communication error ignored", kMoreStatusCommError,
       {kIgnoreDevice, kIgnoreXmtrDevice, {Setting::XmtrComm, 255, 0}}, false, host::memory::kBiSuccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bench bench(c.device);
    auto b = bench.builtins();
    for (const auto& s : c.steps) apply(*b, s);
    EXPECT_FALSE(b->AbortRequested());
    EXPECT_EQ(b->send(38, bench.status()), c.result);
    EXPECT_EQ(b->LastCommResult(), c.result);
    EXPECT_EQ(b->AbortRequested(), c.aborts);
  }
}

// A response code lands in the first byte and device status in the second. A communication error
// puts the same byte first and third. An unanswered send leaves all three zero.
TEST(StatusHandling, StatusBytesOfTheExchange) {
  struct Case {
    const char* device;
    std::vector<int> bytes;  // response code (or communication status), device status, communication status
  };
  const std::vector<Case> cases = {
      {kCode6, {6, 0, 0}},
      {kMalfunction, {0, 128, 0}},
      {kCommError, {0x82, 0, 0x82}},
      {kSilent, {0, 0, 0}},  // nothing came back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    Bench bench(c.device);
    auto status = bench.status();
    bench.builtins()->send(38, status);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(status->Byte(i), c.bytes[static_cast<std::size_t>(i)]) << i;
  }
}

// Commands without a description (77, and 144 with transaction 14) fail with kBiError before
// anything is sent, and request no abort.
TEST(StatusHandling, AnUndescribedCommandIsNotSent) {
  Bench bench;
  auto b = bench.builtins();
  EXPECT_EQ(b->send(77, bench.status()), host::memory::kBiError);
  EXPECT_EQ(b->send_trans(144, 14, bench.status()), host::memory::kBiError);
  EXPECT_FALSE(b->AbortRequested());
}

// ---- the run's assignments ----

TEST(SaveValues, UnsavedAssignmentsAreDroppedWhenTheRunEnds) {
  struct Case {
    const char* label;
    bool saveBetween;  // save_values after the first assignment
    bool saveAtEnd;
    Value expected;
  };
  // The run assigns 2 and then 3, and finish() drops whatever was not saved. Never saved leaves
  // the host's earlier 1; saved at the end keeps 3; saved after the first assignment keeps 2,
  // because the later 3 is dropped.
  const std::vector<Case> cases = {
      {"never saved", false, false, Value(std::int32_t{1})},  // the value the host held before
      {"saved", false, true, Value(std::int32_t{3})},
      {"saved, then assigned again", true, false, Value(std::int32_t{2})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bench bench;
    bench.s.host().setValue("manu_mode", Value(std::int32_t{1}));
    auto b = bench.builtins();
    EXPECT_TRUE(b->assign_int("manu_mode", 2));
    if (c.saveBetween) b->save_values();
    EXPECT_TRUE(b->iassign("manu_mode", 3));
    EXPECT_EQ(b->ivar_value("manu_mode"), 3);  // the run sees its own assignment
    if (c.saveAtEnd) b->save_values();
    bench.runs.finish();
    EXPECT_EQ(bench.value("manu_mode"), c.expected);
  }
}

// Values a device reply brings in are kept without save_values. The reply's sensor type 4 replaces
// the run's own 6, the echoed index stays 3, and unit_none is filled with 251. Response-code
// handling is set to 0 so a code does not abort the run.
TEST(SaveValues, ValuesFromTheDeviceAreKept) {
  Bench bench(R"({"parameters": {"manu_sensor_type": 4}})");
  auto b = bench.builtins();
  b->SetResponseCodeHandling(0);
  b->iassign("variable_array_main_index", 3);
  b->assign_int("manu_sensor_type", 6);
  EXPECT_EQ(b->send_trans(144, 1, bench.status()), host::memory::kBiSuccess);
  bench.runs.finish();
  EXPECT_EQ(bench.value("manu_sensor_type").asInteger(), 4);
  EXPECT_EQ(bench.value("variable_array_main_index").asInteger(), 3);  // echoed by the device
  EXPECT_EQ(bench.value("unit_none").asInteger(), 251);
}

// Unknown names, including one a letter off a real name, are refused and read as 0.
TEST(SaveValues, UnknownVariablesAreNotAssigned) {
  Bench bench;
  auto b = bench.builtins();
  EXPECT_FALSE(b->assign_float("!Nothing!", 4));
  EXPECT_FALSE(b->assign_int("manu_modes", 1));
  EXPECT_EQ(b->ivar_value("!Nothing!"), 0);
}

// The parent registers "cleanup", and asking for builtins under that name starts it as a nested
// run. Calling back into the parent ends it: its saved values (7 and 2) stay and its later unsaved
// 9 is dropped. The transcript shows the nesting order, and its record at index 2 is the cleanup's
// begin, flagged inAbort.
TEST(Runs, AnAbortRunEndsWhenItsParentGoesOnAndDropsItsOwnAssignments) {
  Bench bench;
  auto parent = bench.builtins("parent");
  parent->add_abort_method("cleanup");
  auto nested = bench.builtins("cleanup");
  nested->assign_int("RESETING_LOCAL", 7);
  nested->assign_int("manu_mode", 2);
  nested->save_values();
  nested->assign_int("RESETING_LOCAL", 9);
  auto list = parent->AbortMethods();  // control is back in the parent
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->Item(0)->Name(), "cleanup");
  EXPECT_EQ(bench.value("RESETING_LOCAL").asInteger(), 7);
  EXPECT_EQ(bench.value("manu_mode").asInteger(), 2);
  bench.runs.finish();

  std::vector<std::string> events;
  for (const auto& r : bench.transcript)
    if (r.contains("event")) events.push_back(r["event"].get<std::string>() + " " + r["method"].get<std::string>());
  EXPECT_EQ(events, (std::vector<std::string>{"begin parent", "begin cleanup", "end cleanup", "end parent"}));
  EXPECT_EQ(bench.transcript[2], (Json{{"event", "begin"}, {"method", "cleanup"}, {"inAbort", true}}));
}

// Duplicates are kept in order. Removing a name takes only its first entry, and removing an
// unknown name changes nothing, so a, b, a, c becomes b, a, c. process_abort is what sets
// AbortRequested.
TEST(Runs, AbortListKeepsOrderAndRemovesOneEntry) {
  Bench bench;
  auto b = bench.builtins();
  for (auto m : {"a", "b", "a", "c"}) b->add_abort_method(m);
  b->remove_abort_method("a");
  b->remove_abort_method("zzz");
  auto list = b->AbortMethods();
  std::vector<std::string> names;
  for (int i = 0; i < list->Count(); ++i) names.push_back(list->Item(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_FALSE(b->AbortRequested());
  b->process_abort();
  EXPECT_TRUE(b->AbortRequested());
}

// ---- the user ----

TEST(ScriptedAnswers, MalformedElementsAreRefused) {
  // Each document is refused: not an array, a bare word that is not an answer, a fractional
  // choice, a string value, both keys at once, a bare number, a null. The last, well-formed
  // document yields four answers.
  for (const char* doc : {R"({"ok": 1})", R"(["yes"])", R"([{"choice": 1.5}])", R"([{"value": "3"}])",
                          R"([{"choice": 1, "value": 2}])", R"([3])", R"(["ok", null])"}) {
    EXPECT_THROW(answers(doc), tool::UsageError) << doc;
  }
  EXPECT_EQ(answers(R"(["ok", {"choice": 0}, {"value": -2.5}, "cancel"])").size(), 4u);
}

// Answers are consumed in prompt order: acknowledge takes "ok", select takes choice 2, the entry
// takes 42, and delayfor takes the final "ok". With none left, the next prompt is cancelled and
// requests an abort, so four are counted as used.
TEST(ScriptedAnswers, ConsumedInOrderThenCancel) {
  Bench bench(kClean, answers(R"(["ok", {"choice": 2}, {"value": 42}, "ok"])"));
  auto b = bench.builtins();
  const std::vector<std::int32_t> none;
  EXPECT_EQ(b->acknowledge("Reset changed flag ?", none), host::memory::kBiSuccess);
  EXPECT_EQ(b->select_from_list("Select oper.mode|de|Betriebsart", none, "Off;pH;ORP mV|de|Aus;pH;Redox"), 2);
  std::int32_t code = 0;
  EXPECT_EQ(b->get_local_var_value("Please enter device access code!", none, code, "iCode"), host::memory::kBiSuccess);
  EXPECT_EQ(code, 42);
  b->delayfor(2, "Please wait|de|Bitte warten", none);
  EXPECT_FALSE(b->AbortRequested());
  // used up: every further prompt is cancelled
  EXPECT_EQ(b->acknowledge("OK", none), host::memory::kBiAbort);
  EXPECT_TRUE(b->AbortRequested());
  EXPECT_EQ(bench.script.used(), 4u);
}

TEST(ScriptedAnswers, AnAnswerThatDoesNotFitItsPromptIsACancel) {
  struct Case {
    const char* answer;
    int prompt;  // 0 acknowledge, 1 select of three, 2 whole number, 3 any number
  };
  // Misfits include a choice or value for an acknowledge, choices 3 and -1 for a three-item list
  // (valid choices are 0 to 2), "ok" for a list, and a choice for a number entry. Each is
  // cancelled with a note.
  const std::vector<Case> cases = {
      {R"({"choice": 0})", 0}, {R"({"value": 1})", 0}, {R"({"choice": 3})", 1}, {R"({"choice": -1})", 1},
      {R"("ok")", 1},          {R"({"choice": 1})", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    std::ostringstream notes;
    host::memory::ScriptedUser user(answers(std::string("[") + c.answer + "]"), tool::misfitNotes(notes));
    Answer a;
    switch (c.prompt) {
      case 0: a = user.acknowledge("x"); break;
      case 1: a = user.select("x", {"a", "b", "c"}); break;
      case 2: a = user.enter("x", "", true); break;
      default: a = user.enter("x", "", false); break;
    }
    EXPECT_EQ(a.kind, Answer::Kind::Cancel);
    EXPECT_NE(notes.str().find("taken as cancel"), std::string::npos);
  }
}

TEST(ScriptedAnswers, DeviceVariableEntryIsAnAssignmentOfTheRun) {
  // The entered value is an assignment of the run. An unknown variable fails with kBiError before
  // any prompt, so only one answer is used; finish() then drops the unsaved 12.5, leaving the
  // variable empty.
  Bench bench(kClean, answers(R"([{"value": 12.5}, {"value": 9}])"));
  auto b = bench.builtins();
  EXPECT_EQ(b->get_dev_var_value("Output", {}, "meas_analog_value"), host::memory::kBiSuccess);
  EXPECT_EQ(bench.value("meas_analog_value"), Value(12.5));
  EXPECT_EQ(b->get_dev_var_value("Output", {}, "!Nothing!"), host::memory::kBiError);  // no prompt
  EXPECT_EQ(bench.script.used(), 1u);
  bench.runs.finish();
  EXPECT_TRUE(bench.value("meas_analog_value").isEmpty());
}

TEST(Texts, EnglishTextOfALocalizedText) {
  // The English text is what comes before the first language marker; a leading "|en|" marker is
  // skipped, and a trailing marker with nothing after it still leaves the text before it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Please wait|de|Bitte warten", "Please wait"},
      {"|en|Clear Configuration Changed Flag|de|Löschen des Konfigurationsmerkers",
       "Clear Configuration Changed Flag"},
      {"4mA;20mA;Other;End|fr|4mA;20mA;Autre;Fin", "4mA;20mA;Other;End"},
      {"OK", "OK"},
      {"", ""},
      {"Tag|de", "Tag"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(host::memory::englishText(in), out) << in;
}

TEST(Terminal, PromptsShowTheValueOfTheFirstIdAndOfferTheOptions) {
  // An empty line acknowledges, and "3" picks the third option, which select reports as 2. The
  // prompt's %0 shows the first id's value, 20. When the input runs out, the next prompt is
  // cancelled and requests an abort.
  std::istringstream in("\n3\n");
  std::ostringstream out;
  tool::TerminalUser person(in, out);
  Bench bench(kClean, {}, &person);
  bench.s.host().setValue("meas_analog_value", Value(20.0));
  auto b = bench.builtins();
  const std::int32_t id = b->VariableId("meas_analog_value");
  EXPECT_GT(id, 0);
  EXPECT_EQ(b->VariableId("no_such_variable"), 0);
  const std::vector<std::int32_t> ids{id};
  EXPECT_EQ(b->acknowledge("Fld dev output is fixed at %0 mA|de|Ausgang fest auf %0 mA", ids), host::memory::kBiSuccess);
  EXPECT_EQ(b->select_from_list("Choose", {}, "4mA;20mA;Other;End|de|4mA;20mA;Anderer Wert;Ende"), 2);
  EXPECT_NE(out.str().find("Fld dev output is fixed at 20 mA"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("3) Other"), std::string::npos) << out.str();
  // end of input cancels
  EXPECT_EQ(b->acknowledge("again", {}), host::memory::kBiAbort);
  EXPECT_TRUE(b->AbortRequested());
}

// ---- host values read as numbers ----

// ivar_value (Integer), lvar_value (Long) and the %0 of a prompt (Double) read
// a host value with the platform's Variant conversion: round half to even,
// the target type's range; a value without a number, or one that does not
// fit, fails the builtin with the reason.
TEST(Reads, OneConversionForEveryNumberABuiltinReads) {
  const std::int32_t null = host::kInvalidUseOfNull, mismatch = host::kTypeMismatch, overflow = host::kOverflow;
  struct Outcome {
    std::int32_t value;  // when code is 0
    std::int32_t code;
  };
  // Traced cases: 3.5 rounds to 4 and " 2.5 " to 2 (half to even, spaces ignored); "-1.5e1" gives
  // -15; 70000 is beyond ivar_value's range but within lvar_value's; 3e9 and 1e300 overflow both.
  // An empty value reads 0. Null and "abc" fail both reads and the prompt.
  struct Case {
    Value held;
    Outcome ivar, lvar;
    const char* shown;  // in the prompt; nullptr: the prompt fails
  } cases[] = {
      {Value(), {0, 0}, {0, 0}, "0"},
      {Value(std::int32_t{7}), {7, 0}, {7, 0}, "7"},
      {Value("2"), {2, 0}, {2, 0}, "2"},
      {Value(" 2.5 "), {2, 0}, {2, 0}, "2.5"},
      {Value(3.5), {4, 0}, {4, 0}, "3.5"},
      {Value("-1.5e1"), {-15, 0}, {-15, 0}, "-15"},
      {Value(std::int32_t{70000}), {0, overflow}, {70000, 0}, "70000"},
      {Value(3e9), {0, overflow}, {0, overflow}, "3000000000"},
      {Value(1e300), {0, overflow}, {0, overflow}, "1e+300"},
      {Value(host::Null{}), {0, null}, {0, null}, nullptr},
      {Value("abc"), {0, mismatch}, {0, mismatch}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held.toString());
    std::istringstream in("\n");
    std::ostringstream out;
    tool::TerminalUser person(in, out);
    Bench bench(kClean, {}, &person);
    bench.s.host().setValue("manu_alarm_delay", c.held);
    auto b = bench.builtins();
    // A read either returns its value, and the transcript records it as the result, or throws
    // HostError whose message begins with the builtin and variable name. The record's error text
    // is that message without the builtin's name and the ": " after it.
    for (auto [builtin, want] : {std::pair{"ivar_value", c.ivar}, std::pair{"lvar_value", c.lvar}}) {
      try {
        const auto got = std::string(builtin) == "ivar_value" ? b->ivar_value("manu_alarm_delay")
                                                              : b->lvar_value("manu_alarm_delay");
        EXPECT_EQ(want.code, 0) << builtin << " gave " << got;
        EXPECT_EQ(got, want.value) << builtin;
        EXPECT_EQ(bench.records(builtin).back()["result"], want.value) << builtin;
      } catch (const host::HostError& e) {
        EXPECT_EQ(e.code(), want.code) << builtin << ": " << e.what();
        EXPECT_TRUE(std::string(e.what()).starts_with(std::string(builtin) + ": manu_alarm_delay")) << e.what();
        EXPECT_EQ(bench.records(builtin).back()["error"], std::string(e.what()).substr(std::string(builtin).size() + 2));
      }
    }
    // The prompt shows the value as a Double, so numbers beyond the integer ranges still display.
    const std::vector<std::int32_t> ids{b->VariableId("manu_alarm_delay")};
    try {
      b->acknowledge("Delay %0 s", ids);
      ASSERT_NE(c.shown, nullptr) << out.str();
      EXPECT_NE(out.str().find(std::string("Delay ") + c.shown + " s"), std::string::npos) << out.str();
    } catch (const host::HostError& e) {
      EXPECT_EQ(c.shown, nullptr) << e.what();
      EXPECT_TRUE(bench.records("acknowledge").back().contains("error"));
    }
  }
}

// ---- the device access code ----

bool holdsNumber(const Json& j, int n) {
  // Searches numbers nested anywhere inside arrays and objects, so the code cannot hide inside a
  // record's arguments.
  if (j.is_number()) return j.get<double>() == n;
  if (j.is_structured())
    for (const auto& e : j)
      if (holdsNumber(e, n)) return true;
  return false;
}

// The code must appear nowhere: the DeviceAccessCode result, the assignment and the read of the
// code are all redacted, the terminal shows "<redacted>", and no transcript record holds the
// number. Assigning 0 is shown as 0.
TEST(AccessCode, NeverShownInClear) {
  std::istringstream in("\n");
  std::ostringstream out;
  tool::TerminalUser person(in, out);
  Bench bench(kClean, {}, &person);
  auto b = bench.builtins();
  EXPECT_EQ(host::deviceAccessCode(*b), kCode);
  b->assign_int("manu_alarm_enable_code", kCode);
  EXPECT_EQ(b->ivar_value("manu_alarm_enable_code"), kCode);
  const std::vector<std::int32_t> ids{b->VariableId("manu_alarm_enable_code")};
  b->acknowledge("Code %0", ids);
  b->assign_int("manu_alarm_enable_code", 0);  // the locked state is no secret

  EXPECT_EQ(bench.records("DeviceAccessCode")[0]["result"], "<redacted>");
  const auto assigns = bench.records("assign_int");
  EXPECT_EQ(assigns[0]["args"], Json::array({"manu_alarm_enable_code", "<redacted>"}));
  EXPECT_EQ(assigns[1]["args"], Json::array({"manu_alarm_enable_code", 0}));
  EXPECT_EQ(bench.records("ivar_value")[0]["result"], "<redacted>");
  EXPECT_EQ(out.str().find(std::to_string(kCode)), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Code <redacted>"), std::string::npos);
  for (const auto& r : bench.transcript) EXPECT_FALSE(holdsNumber(r, kCode)) << r.dump();
}

// For views others see, the code's variable looks the same whatever it
// holds: hidden whether or not the value is the code.
TEST(AccessCode, HiddenForEveryValueWhereOthersSee) {
  // The own view hides the code variable only while it holds the code. The shared view hides any
  // non-empty value of that variable. An empty value is never hidden, and other variables are not
  // hidden even when they hold the code's number.
  host::memory::Redactor own(kCode), shared(kCode);
  shared.hideEveryValue();
  const std::string code(host::memory::Redactor::kCodeVariable);
  struct Case {
    std::string variable;
    host::Value value;
    bool ownHides, sharedHides;
  } cases[] = {
      {code, host::Value(std::int64_t{kCode}), true, true},
      {code, host::Value(std::int64_t{kCode + 1}), false, true},
      {code, host::Value(std::int64_t{0}), false, true},
      {code, host::Value(), false, false},
      {"manu_relay_number", host::Value(std::int64_t{kCode}), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(own.hides(c.variable, c.value), c.ownHides) << c.variable << " " << c.value.toString();
    EXPECT_EQ(shared.hides(c.variable, c.value), c.sharedHides) << c.variable << " " << c.value.toString();
  }
}

// ---- exchanges built from the command descriptions ----

TEST(Exchange, MaskedReplyItemsShareOneByte) {
  // Command 0's reply packs the hardware revision and the physical signaling code into one byte
  // under masks; both must come back whole.
  Bench bench(R"({"parameters": {"hardware_revision": 21, "physical_signaling_code": 6, "device_id": 4660}})");
  auto b = bench.builtins();
  EXPECT_EQ(b->send(0, bench.status()), host::memory::kBiSuccess);
  EXPECT_EQ(bench.value("hardware_revision").asInteger(), 21);
  EXPECT_EQ(bench.value("physical_signaling_code").asInteger(), 6);
  // the analyser is the device the description describes
  EXPECT_EQ(bench.value("manufacturer_id").asInteger(), variables::kManufacturerCode);
  EXPECT_EQ(bench.value("device_type").asInteger(), variables::kDeviceTypeCode);
  EXPECT_EQ(bench.value("device_id").asInteger(), 4660);
}

// The index variable picks the parameter number, and send_trans 145 with that transaction writes
// the variable's value 2 into the analyser.
TEST(Exchange, WriteTakesTheTransactionAndIndexOfTheRequest) {
  struct Case {
    const char* index;
    int parameter;
    int transaction;
    const char* variable;
  };
  const std::vector<Case> cases = {
      {"variable_array_index_2_tab", 36, 8, "manu_output_tab_pair_count"},
      {"variable_array_index_4_PID", 69, 10, "manu_relay_PID_mode"},
      {"variable_array_main_index", 5, 1, "manu_control_stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    Bench bench;
    auto b = bench.builtins();
    b->SetResponseCodeHandling(0);
    bench.s.host().setValue(c.variable, Value(std::int32_t{2}));
    b->iassign(c.index, c.parameter);
    auto status = bench.status();
    EXPECT_EQ(b->send_trans(145, c.transaction, status), host::memory::kBiSuccess);
    EXPECT_EQ(status->Byte(0), 0);
    EXPECT_EQ(bench.analyser.parameter(c.variable).asInteger(), 2);
  }
}

// A code the command describes is shown with its text; an undescribed code falls back to its
// number.
TEST(Exchange, ResponseTextOfTheCommand) {
  std::istringstream in;
  std::ostringstream out;
  tool::TerminalUser person(in, out);
  Bench bench(kClean, {}, &person);
  auto b = bench.builtins();
  b->display_response_status(40, 3);
  b->display_response_status(38, 99);
  EXPECT_NE(out.str().find("Command 40: Value was too high"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Command 38: response code 99"), std::string::npos) << out.str();
}

// ---- the simulated analyser ----

device::Request req(int command, int transaction, std::vector<Value> data) {
  // A request straight to the analyser, without frames.
  return device::Request{.command = command, .transaction = transaction, .data = std::move(data)};
}
Value i(std::int32_t v) { return Value(v); }

// Codes come from the analyser alone. A write needs the parameter number, a second field and a
// value; a missing value or fewer fields gives 5. A relay or option that is absent, or a number
// outside the transaction's list, gives 2.
TEST(Analyser, ResponseCodes) {
  struct Case {
    const char* label;
    const char* config;
    device::Request request;
    int code;
  };
  const std::vector<Case> cases = {
      {"fixed current in range", "{}", req(40, 0, {Value(12.0)}), 0},
      {"fixed current at the top", "{}", req(40, 0, {Value(22.0)}), 0},
      {"fixed current too high", "{}", req(40, 0, {Value(22.5)}), 3},
      {"fixed current too low", "{}", req(40, 0, {Value(3.9)}), 4},
      {"negative current", "{}", req(40, 0, {Value(-1.0)}), 4},
      {"leaving fixed current", "{}", req(40, 0, {Value(0.0)}), 0},
      {"no current sent", "{}", req(40, 0, {Value()}), 5},
      {"multidrop", R"({"parameters": {"polling_address": 3}})", req(40, 0, {Value(12.0)}), 11},
      {"read a parameter", "{}", req(144, 1, {i(3)}), 0},
      {"read a number not in the list", "{}", req(144, 1, {i(10)}), 2},
      {"read a number of another transaction", "{}", req(144, 1, {i(36)}), 2},
      {"read without the pH option", R"({"parameters": {"manu_pH_enabled": 0}})", req(144, 1, {i(16)}), 2},
      {"read without the S version", R"({"parameters": {"manu_s_version_enabled": 0}})", req(144, 8, {i(36)}), 2},
      {"read without current input", "{}", req(144, 1, {i(80)}), 2},
      {"read with current input", R"({"parameters": {"manu_current_input_enabled": 1}})", req(144, 1, {i(80)}), 0},
      {"read without cleaning function", "{}", req(144, 12, {i(64)}), 2},
      {"read without relays", R"({"parameters": {"manu_relay_number": 0}})", req(144, 10, {i(69)}), 2},
      {"write a parameter", "{}", req(145, 1, {i(5), i(251), i(1)}), 0},
      {"write without its option", R"({"parameters": {"manu_pH_enabled": 0}})", req(145, 1, {i(16), i(251), i(1)}),
       2},
      {"write a number not in the list", "{}", req(145, 10, {i(64), i(251), i(1)}), 2},
      {"write without a value", "{}", req(145, 1, {i(5), i(251), Value()}), 5},
      {"write with too few fields", "{}", req(145, 1, {i(5)}), 5},
      {"write a read-only parameter", "{}", req(145, 1, {i(167), i(251), i(0)}), 2},
      {"write while locked", R"({"parameters": {"manu_alarm_enable_code": 0}})", req(145, 1, {i(5), i(251), i(1)}),
       16},
      {"unlock while locked", R"({"parameters": {"manu_alarm_enable_code": 0}})",
       req(145, 1, {i(137), i(251), i(kCode)}), 0},
      {"write protected", R"({"parameters": {"write_protect": 1}})", req(145, 1, {i(5), i(251), i(1)}), 7},
      {"an unknown reset request", "{}", req(145, 1, {i(148), i(251), i(3)}), 2},
      {"reset of the changed flag", "{}", req(38, 0, {}), 0},
      {"a command the analyser lacks", "{}", req(1, 0, {}), 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    device::Analyser a(deviceConfig(c.config));
    auto reply = a.exchange(c.request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->responseCode(), c.code);
    // an error carries no data
    if (c.code != 0) {
      EXPECT_EQ(reply->data.size(), 2u);
    }
  }
}

// The reply echoes the fixed current in its data, the status bit appears on the next command 0, a
// refused 25 mA keeps the mode, and 0 leaves it.
TEST(Analyser, FixedCurrentModeAndItsStatusBit) {
  device::Analyser a(deviceConfig("{}"));
  EXPECT_EQ(a.exchange(req(40, 0, {Value(20.0)}))->data[2], Value(20.0));
  EXPECT_TRUE(a.fixedCurrent());
  EXPECT_EQ(a.exchange(req(0, 0, {}))->deviceStatus() & device::kFixedCurrent, device::kFixedCurrent);
  EXPECT_EQ(a.exchange(req(40, 0, {Value(25.0)}))->responseCode(), 3);
  EXPECT_TRUE(a.fixedCurrent());  // a refused value changes nothing
  a.exchange(req(40, 0, {Value(0.0)}));
  EXPECT_FALSE(a.fixedCurrent());
}

// A transaction's own script list ("145/8") is used before the command's ("145"). A scripted 0
// gives the device's own answer. Once a list is used up, the device answers for itself. Silent for
// "0": 2 leaves the first two sends of command 0 unanswered. Neither refused write changed the
// table count, which stays 2.
TEST(Analyser, ScriptedCodesAndSilence) {
  device::Analyser a(deviceConfig(R"({"responseCodes": {"145/8": [3], "145": [6, 0, 7]}, "silent": {"0": 2}})"));
  auto code = [&](int command, int transaction, std::vector<Value> data) {
    auto r = a.exchange(req(command, transaction, std::move(data)));
    return r ? r->responseCode() : -1;
  };
  EXPECT_EQ(code(145, 8, {i(36), i(251), i(4)}), 3);  // the transaction's own list first
  EXPECT_EQ(code(145, 8, {i(36), i(251), i(4)}), 6);  // then the command's
  EXPECT_EQ(code(145, 1, {i(5), i(251), i(1)}), 0);   // a scripted 0: the device's own answer
  EXPECT_EQ(code(145, 1, {i(137), i(251), i(kCode)}), 7);
  EXPECT_EQ(code(145, 1, {i(5), i(251), i(1)}), 0);  // list used up
  EXPECT_EQ(code(0, 0, {}), -1);
  EXPECT_EQ(code(0, 0, {}), -1);
  EXPECT_EQ(code(0, 0, {}), 0);
  EXPECT_EQ(a.parameter("manu_output_tab_pair_count").asInteger(), 2);  // refused writes changed nothing
}

TEST(Analyser, SilentAfterAnswersTheFirstSendsOfItsKeyOnly) {
  struct Case {
    const char* config;
    std::vector<std::pair<int, int>> sends;  // command, transaction
    std::vector<bool> answered;
  };
  // silentAfter answers the first N sends of its key and then stays silent; the key is "*" for
  // every send, a command, or a command/transaction pair. In the last case the first send is
  // silent but still counts, so the third send is the first beyond two.
  const std::vector<Case> cases = {
      {R"({"silentAfter": {"*": 2}})", {{0, 0}, {145, 1}, {0, 0}, {38, 0}}, {true, true, false, false}},
      {R"({"silentAfter": {"*": 0}})", {{0, 0}, {48, 0}}, {false, false}},
      {R"({"silentAfter": {"0": 1}})", {{0, 0}, {38, 0}, {0, 0}, {38, 0}}, {true, true, false, true}},
      {R"({"silentAfter": {"144/8": 1}})", {{144, 8}, {144, 1}, {144, 8}, {144, 1}}, {true, true, false, true}},
      // sends left unanswered from the first count as sends
      {R"({"silent": {"0": 1}, "silentAfter": {"0": 2}})", {{0, 0}, {0, 0}, {0, 0}}, {false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    device::Analyser a(deviceConfig(c.config));
    std::vector<bool> answered;
    for (const auto& [command, transaction] : c.sends)
      answered.push_back(a.exchange(req(command, transaction, {i(0)})).has_value());
    EXPECT_EQ(answered, c.answered);
    // Every call counts as an exchange, answered or not.
    EXPECT_EQ(a.exchanges(), c.sends.size());
  }
}

// Writing the sensor type the device already has restarts nothing. A new type is echoed in the
// reply and locks the device. Cold start shows only on the next command 0 and clears after it, and
// the locked device then refuses a write with 16.
TEST(Analyser, RestartAfterANewSensorTypeLocksAndReportsColdStart) {
  device::Analyser a(deviceConfig("{}"));
  EXPECT_FALSE(a.locked());
  auto same = a.exchange(req(145, 1, {i(3), i(251), i(1)}));  // the type it has: no restart
  EXPECT_FALSE(a.locked());
  auto changed = a.exchange(req(145, 1, {i(3), i(251), i(4)}));
  EXPECT_EQ(changed->data[4], i(4));
  EXPECT_EQ(changed->deviceStatus() & device::kColdStart, 0);
  EXPECT_TRUE(a.locked());
  EXPECT_EQ(a.exchange(req(0, 0, {}))->deviceStatus() & device::kColdStart, device::kColdStart);
  EXPECT_EQ(a.exchange(req(0, 0, {}))->deviceStatus() & device::kColdStart, 0);
  EXPECT_EQ(a.exchange(req(145, 1, {i(5), i(251), i(1)}))->responseCode(), 16);
}

// Configured values return to their factory values, a hardware option keeps its value, and the
// device ends locked.
TEST(Analyser, GeneralResetRestoresTheFactorySettings) {
  device::Analyser a(deviceConfig(R"({"parameters": {"manu_meas_value_unit": 2, "manu_mode": 1}})"));
  EXPECT_EQ(a.exchange(req(145, 1, {i(148), i(251), i(2)}))->responseCode(), 0);
  EXPECT_EQ(a.parameter("manu_meas_value_unit").asInteger(), 0);
  EXPECT_EQ(a.parameter("manu_mode").asInteger(), 0);
  EXPECT_EQ(a.parameter("manu_pH_enabled").asInteger(), 1);  // hardware options stay
  EXPECT_TRUE(a.locked());
}

// Each relay keeps its own settings: commands 144 and 145 read and write the
// relay manu_relay_select_relay (number 48) selects; each leaves the factory
// with a function of its own. Selecting changes no setting, so it is taken
// while the device is locked; a relay that is not fitted is refused.
TEST(Analyser, EachRelayKeepsItsOwnSettings) {
  constexpr int kSelect = 48, kFunction = 49;
  const auto select = [](int relay) { return req(145, 1, {i(kSelect), i(251), i(relay)}); };
  const auto function = req(144, 1, {i(kFunction)});
  device::Analyser a(deviceConfig("{}"));
  std::vector<std::int64_t> functions;
  // Relays 0 to 3 leave the factory with functions 1, 3, 6 and 1; relays 0 and 3 share a function
  // but differ in their switch-on value.
  for (int relay = 0; relay < 4; ++relay) {
    ASSERT_EQ(a.exchange(select(relay))->responseCode(), 0);
    functions.push_back(*a.exchange(function)->data[4].asInteger());
  }
  EXPECT_EQ(functions, (std::vector<std::int64_t>{1, 3, 6, 1}));
  EXPECT_NE(a.relayParameter(3, "manu_relay_pv_switch_on").numeric(), a.relayParameter(0, "manu_relay_pv_switch_on").numeric());

  // Relay 3 becomes a three-point step controller; relay 1 keeps its function.
  ASSERT_EQ(a.exchange(select(2))->responseCode(), 0);
  ASSERT_EQ(a.exchange(req(145, 1, {i(kFunction), i(251), i(8)}))->responseCode(), 0);
  // Transaction 13, number 65, writes to the relay that is selected at that moment, relay
  // selection 2.
  ASSERT_EQ(a.exchange(req(145, 13, {i(65), i(251), Value(3.5)}))->responseCode(), 0);
  ASSERT_EQ(a.exchange(select(0))->responseCode(), 0);
  EXPECT_EQ(a.exchange(function)->data[4], i(1));
  EXPECT_EQ(a.relayParameter(2, "manu_relay_function"), i(8));
  EXPECT_EQ(a.relayParameter(2, "manu_relay_3Pstep_Kp").numeric(), 3.5);
  EXPECT_EQ(a.relayParameter(0, "manu_relay_3Pstep_Kp").numeric(), 1.0);
  ASSERT_EQ(a.exchange(select(2))->responseCode(), 0);
  EXPECT_EQ(a.exchange(function)->data[4], i(8));

  struct Case {
    const char* config;
    int relay;
    int code;
  };
  // Selections 4 and -1 are out of range. With two relays fitted, only 0 and 1 are accepted; with
  // none, even 0 is refused. A refused select leaves the selection at 0.
  const std::vector<Case> cases = {
      {"{}", 4, 2},
      {"{}", -1, 2},
      {R"({"parameters": {"manu_relay_number": 2}})", 2, 2},
      {R"({"parameters": {"manu_relay_number": 2}})", 1, 0},
      {R"({"parameters": {"manu_relay_number": 0}})", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.config) + " relay " + std::to_string(c.relay));
    device::Analyser b(deviceConfig(c.config));
    EXPECT_EQ(b.exchange(select(c.relay))->responseCode(), c.code);
    EXPECT_EQ(b.parameter("manu_relay_select_relay"), i(c.code == 0 ? c.relay : 0));
  }

  // Locked: another relay can be shown, not changed.
  device::Analyser locked(deviceConfig(R"({"parameters": {"manu_alarm_enable_code": 0}})"));
  ASSERT_TRUE(locked.locked());
  EXPECT_EQ(locked.exchange(select(1))->responseCode(), 0);
  EXPECT_EQ(locked.exchange(function)->data[4], i(3));
  EXPECT_EQ(locked.exchange(req(145, 1, {i(kFunction), i(251), i(6)}))->responseCode(), 16);

  // The device's configuration sets any relay; a general reset puts every one back.
  device::Analyser configured(deviceConfig(R"({"parameters": {"manu_relay_select_relay": 1, "manu_relay_PID_Kp": 4.0},
    "relays": {"3": {"manu_relay_function": 6}, "1": {"manu_relay_function": 4}}})"));
  EXPECT_EQ(configured.parameter("manu_relay_function"), i(4));
  EXPECT_EQ(configured.relayParameter(1, "manu_relay_PID_Kp").numeric(), 4.0);
  EXPECT_EQ(configured.relayParameter(3, "manu_relay_function"), i(6));
  ASSERT_EQ(configured.exchange(req(145, 1, {i(148), i(251), i(2)}))->responseCode(), 0);
  EXPECT_EQ(configured.parameter("manu_relay_select_relay"), i(0));
  EXPECT_EQ(configured.relayParameter(3, "manu_relay_function"), i(1));
  EXPECT_EQ(configured.relayParameter(1, "manu_relay_function"), i(3));
}

TEST(Analyser, UnitCodesFollowTheConfiguration) {
  struct Case {
    const char* config;
    int transaction;
    int number;
    int unit;
  };
  // The unit code in the reply's data follows the configured unit or mode, so the same parameter
  // number reads back a different unit under another configuration.
  const std::vector<Case> cases = {
      {R"({"parameters": {"manu_meas_value_unit": 2}})", 1, 0, 213},
      {R"({"parameters": {"manu_meas_value_unit": 1}})", 2, 64, 206},
      {R"({"parameters": {"manu_mode": 2}})", 4, 2, 36},
      {R"({"parameters": {"manu_mode": 1}})", 1, 2, 59},
      {R"({"parameters": {"manu_alarm_delay_unit": 1}})", 1, 131, 50},
      {"{}", 1, 131, 51},
      {"{}", 9, 64, 32},
      {"{}", 7, 35, 39},
  };
  for (const auto& c : cases) {
    device::Analyser a(deviceConfig(c.config));
    auto r = a.exchange(req(144, c.transaction, {i(c.number)}));
    ASSERT_EQ(r->responseCode(), 0) << c.config;
    EXPECT_EQ(r->data[3], i(c.unit)) << c.config << " " << c.number;
  }
}

TEST(Analyser, ConfigurationErrorsNameTheKey) {
  struct Case {
    const char* doc;
    const char* mentions;
  };
  const std::vector<Case> cases = {
      {R"([])", "object"},
      {R"({"parameter": {}})", "\"parameter\""},
      {R"({"parameters": {"manu_modus": 1}})", "manu_modus"},
      {R"({"parameters": {"RESETING_LOCAL": 1}})", "RESETING_LOCAL"},
      {R"({"parameters": {"manu_mode": "pH"}})", "manu_mode"},
      {R"({"responseCodes": {"145/x": [1]}})", "145/x"},
      {R"({"responseCodes": {"145": 3}})", "145"},
      {R"({"responseCodes": {"145": [300]}})", "145"},
      {R"({"silent": {"0": -1}})", "\"silent\""},
      {R"({"silentAfter": {"all": 1}})", "all"},
      {R"({"relays": {"4": {}}})", "'4' is not a relay's selection"},
      {R"({"relays": {"1": {"tag": "X"}}})", "'tag' is no relay setting"},
      {R"({"relays": {"1": {"manu_relay_select_relay": 2}}})", "'manu_relay_select_relay' is no relay setting"},
      {R"({"relays": {"1": {"manu_relay_function": "PID"}}})", "'manu_relay_function' cannot take"},
      {R"({"relays": []})", "\"relays\" must be an object"},
  };
  // A configuration that loads is itself a failure; otherwise the error text must name the
  // offending key.
  for (const auto& c : cases) {
    try {
      device::configFromJson(Json::parse(c.doc));
      ADD_FAILURE() << c.doc;
    } catch (const device::ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qxr
