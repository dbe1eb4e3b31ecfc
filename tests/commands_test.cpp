// The command descriptions as the host receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "memory_host/session.h"
#include "text/diagnostics.h"

namespace qxr {
namespace {

using host::memory::MemArrayItem;
using host::memory::MemCollectionItem;
using host::memory::MemCollectionMember;
using host::memory::MemCommandItem;
using host::memory::MemDataItem;
using host::memory::MemDataItemList;
using host::memory::MemElementList;
using host::memory::MemItemRef;
using host::memory::MemMemberList;
using host::memory::MemResponseCode;
using host::memory::MemResponseCodeList;
using host::memory::MemTransaction;

// The cast assumes the reference is the memory host's MemItemRef.
std::string refName(const host::Ptr<host::ItemRef>& r) { return static_cast<MemItemRef*>(r.get())->name; }

// A data-item list as text: the variable's name ("-" without a reference),
// "/mask" for a non-zero mask, "+info" and "+index" for the qualifiers; a
// constant as its value. Anything set that does not belong shows as "?".
std::string render(const host::Ptr<host::DataItemList>& list) {
  std::string out;
  for (auto& p : static_cast<MemDataItemList*>(list.get())->items) {
    auto* d = static_cast<MemDataItem*>(p.get());
    if (!out.empty()) out += ' ';
    // Kind 0 is a constant. Only an int16 constant prints by value, such as the 254 that leads the
    // replies of commands 0 and 11. Any other constant shows as "?constant". A constant with a
    // reference, mask or qualifier also gets "?".
    if (d->kind == 0) {
      const bool int16 = d->constant && std::holds_alternative<std::int16_t>(d->constant->storage());
      out += int16 ? d->constant->toString() : "?constant";
      if (d->reference || d->mask || d->info || d->index) out += "?";
      continue;
    }
    out += d->reference ? refName(d->reference) : "-";
    // Every other kind is read as a variable. It must be kind 1, have a mask present (even a zero
    // one) and have no constant; otherwise "?" follows its name.
    if (d->kind != 1 || !d->mask || d->constant) out += "?";
    // A zero mask prints nothing, so "device_id" and "hardware_revision/248" differ only in the
    // mask's value.
    if (d->mask && *d->mask) out += "/" + std::to_string(*d->mask);
    if (d->info) out += "+info";
    if (d->index) out += "+index";
  }
  return out;
}

// "SOURCE: line,column" lines as the diagnostics read, sorted.
std::vector<std::string> at(std::string_view source, const std::vector<std::pair<int, int>>& places,
                            std::string_view message = text::kEvaluatesToNothing) {
  std::vector<std::string> out;
  for (auto [line, column] : places) out.push_back(text::formatDiagnostic({source, line, column}, message));
  std::sort(out.begin(), out.end());
  return out;
}

// Each test gets one session, initialised and with its arrays and collections computed before any
// command is. Every later computation in that test acts on this shared session.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    s.init();
    s.computeArraysAndCollections();
  }

  // Looks the command up, passes it to ComputeCmdAttrs through a base CommandItem pointer, and
  // returns the same object so the test can read what the computation filled in.
  std::shared_ptr<MemCommandItem> compute(const std::string& name) {
    auto c = s.host().findAs<MemCommandItem>(name, host::kCommand);
    host::Ptr<host::CommandItem> obj = c;
    s.model().ComputeCmdAttrs(s.host().kernel(), s.host().componentModel(), name, obj);
    return c;
  }
  // at() throws for an index past the last transaction, so a short list makes the test error out
  // instead of reading beyond it.
  static MemTransaction& transaction(const std::shared_ptr<MemCommandItem>& c, std::size_t i) {
    return *static_cast<MemTransaction*>(c->transactions->transactions.at(i).get());
  }
  std::vector<std::string> diagnostics() {
    // Diagnostic texts accumulate in the host until cleared, so the copy holds everything reported
    // since the last clear.
    auto d = s.host().diagnostics()->texts;
    std::sort(d.begin(), d.end());
    return d;
  }
  void set(const std::string& variable, host::Value v) { s.host().setValue(variable, std::move(v)); }

  host::memory::Session s;
};

// ---- standard commands ----

struct Code {
  // This short name is what the expected code strings use, for example "R8F".
  const char* key;
  int value;
  int type;
  const char* text;  // default text of the description
};
// Values 8 and 11 each appear more than once and are told apart by type. R8F and R8P share type 2
// as well and differ only by text.
const Code kCodes[] = {
    {"R0", 0, 0, "No specific error"},
    {"R2", 2, 3, "Invalid selection"},
    {"R3", 3, 3, "Value was too high"},
    {"R4", 4, 3, "Value was too low"},
    {"R5", 5, 6, "Too few data bytes received"},
    {"R6", 6, 6, "Field device specific error"},
    {"R7", 7, 4, "In write protect mode"},
    {"R8F", 8, 2, "Update fail"},
    {"R8P", 8, 2, "Update In progress"},
    {"R8N", 8, 1, "Set to nearest possible value"},
    {"R9", 9, 3, "Lower range value too high"},
    {"R10", 10, 3, "Lower range value too low"},
    {"R11U", 11, 3, "Upper range value too high"},
    {"R11M", 11, 4, "In multidrop mode"},
    {"R12", 12, 3, "Upper range value too low"},
    {"R13", 13, 3, "Lower range value and upper range value out of limits"},
    {"R14", 14, 1, "Span too small"},
    {"R16", 16, 4, "Access restricted"},
};

// Renders a response-code list as space-separated keys, such as "R0 R6 R16". A code that no entry
// matches shows as "?" plus its value, for example "?8", and a code with help text gets "?help".
std::string renderCodes(const host::Ptr<host::ResponseCodeList>& list) {
  std::string out;
  for (auto& p : static_cast<MemResponseCodeList*>(list.get())->codes) {
    auto* rc = static_cast<MemResponseCode*>(p.get());
    const auto* code = std::find_if(std::begin(kCodes), std::end(kCodes), [&](const Code& c) {
      // A description matches when it starts with the default text and then "|". "Update fail|..."
      // therefore finds R8F and never R8P.
      return c.value == rc->value && c.type == rc->type && rc->description.starts_with(std::string(c.text) + "|");
    });
    if (!out.empty()) out += ' ';
    out += code == std::end(kCodes) ? "?" + std::to_string(rc->value) : code->key;
    if (!rc->help.empty()) out += "?help";
  }
  return out;
}

// Request and reply after response_code and device_status, in frame order.
struct CommandCase {
  const char* name;
  int number;
  int operation;
  const char* request;
  const char* reply;
  const char* codes;
};
// Request and reply use render() notation: a variable by name, "/mask" for a non-zero mask, and a
// constant by its value.
const CommandCase kStandardCommands[] = {
    {"read_unique_identifier", 0, 0, "",
     "254 manufacturer_id device_type request_preambles universal_revision transmitter_revision software_revision hardware_revision/248 physical_signaling_code/7 device_flags device_id", "R0 R6 R16"},
    {"read_pv", 1, 0, "",
     "meas_value_units_pv manu_meas_value_pv", "R0 R6 R8F R16"},
    {"read_pv_current_and_percent_range", 2, 0, "",
     "meas_analog_value meas_percent_range", "R0 R6 R8F R16"},
    {"read_dynamic_variables_and_pv_current", 3, 0, "",
     "meas_analog_value meas_value_units_pv manu_meas_value_pv meas_value_units_sv manu_meas_value_sv", "R0 R6 R8F R16"},
    {"write_polling_address", 6, 1, "polling_address",
     "polling_address", "R0 R2 R5 R6 R7 R16"},
    {"read_unique_identifier_with_tag", 11, 2, "tag",
     "254 manufacturer_id device_type request_preambles universal_revision transmitter_revision software_revision hardware_revision/248 physical_signaling_code/7 device_flags device_id", "R0 R5 R6 R16"},
    {"read_message", 12, 0, "",
     "message", "R0 R6 R16"},
    {"read_tag_descriptor_date", 13, 0, "",
     "tag descriptor date", "R0 R6 R16"},
    {"read_pv_sensor_info", 14, 0, "",
     "meas_sensor_serial_number meas_sensor_units meas_upper_sensor_limit meas_lower_sensor_limit meas_minimum_span", "R0 R6 R16"},
    {"read_pv_output_info", 15, 0, "",
     "meas_alarm_select meas_transfer_function meas_value_units_pv meas_upper_range_value meas_lower_range_value meas_damping_value write_protect private_label_distributor", "R0 R6 R16"},
    {"read_final_assembly_number", 16, 0, "",
     "final_assembly_number", "R0 R6 R16"},
    {"write_message", 17, 1, "message",
     "message", "R0 R5 R6 R7 R16"},
    {"write_tag_descriptor_date", 18, 1, "tag descriptor date",
     "tag descriptor date", "R0 R5 R6 R7 R16"},
    {"write_final_assembly_number", 19, 1, "final_assembly_number",
     "final_assembly_number", "R0 R5 R6 R7 R16"},
    {"write_pv_damping_value", 34, 1, "meas_damping_value",
     "meas_damping_value", "R0 R3 R4 R5 R6 R7 R8N R16"},
    {"write_pv_range_values", 35, 1, "meas_value_units_pv+info meas_upper_range_value meas_lower_range_value",
     "meas_value_units_pv+info meas_upper_range_value meas_lower_range_value", "R0 R2 R5 R6 R7 R9 R10 R11U R12 R13 R14 R16"},
    {"reset_configuration_change_flag", 38, 2, "",
     "", "R0 R6 R7 R16"},
    {"enter_exit_fixed_pv_current_mode", 40, 2, "meas_analog_value",
     "meas_analog_value", "R0 R3 R4 R5 R6 R7 R11M R16"},
    {"perform_master_reset", 42, 2, "",
     "", "R0 R6 R16"},
    {"write_pv_units", 44, 1, "meas_value_units_pv",
     "meas_value_units_pv", "R0 R2 R5 R6 R7 R16"},
    {"read_additional_transmitter_status", 48, 0, "",
     "xmtr_specific_status_0 xmtr_specific_status_1 xmtr_specific_status_2 xmtr_specific_status_3", "R0 R6 R8P R16"},
    {"write_number_of_response_preambles", 59, 1, "response_preambles",
     "response_preambles", "R0 R3 R4 R5 R6 R7 R16"},
    {"write_burst_command_number", 108, 1, "burst_command_number",
     "burst_command_number", "R0 R2 R5 R6 R7 R16"},
    {"burst_mode_control", 109, 1, "burst_mode_select",
     "burst_mode_select", "R0 R2 R5 R6 R7 R16"},
};

// Each standard command must compute to exactly one transaction, numbered 0, whose items and
// response codes match the table, with no diagnostics at all.
TEST_F(Commands, StandardCommandsDescribeOneTransactionInFrameOrder) {
  // These three writes carry no response code 16 (write_pv_units does).
  const std::set<std::string> noAccessCode = {"write_polling_address", "write_burst_command_number",
                                              "burst_mode_control"};
  for (const auto& c : kStandardCommands) {
    SCOPED_TRACE(c.name);
    auto cmd = compute(c.name);
    EXPECT_EQ(cmd->number, c.number);
    EXPECT_EQ(cmd->operation, c.operation);
    ASSERT_EQ(cmd->transactions->transactions.size(), 1u);
    auto& t = transaction(cmd, 0);
    EXPECT_EQ(t.number, 0);
    EXPECT_EQ(render(t.request), c.request);
    // A space is added only when the table's reply is non-empty, so
    // reset_configuration_change_flag expects just "response_code device_status".
    EXPECT_EQ(render(t.reply), std::string("response_code device_status") + (*c.reply ? " " : "") + c.reply);
    std::string codes = c.codes;
    // rfind finds the last " R16" and erase drops it along with everything after it, turning "R0
    // R2 R5 R6 R7 R16" into "R0 R2 R5 R6 R7".
    if (noAccessCode.count(c.name)) codes.erase(codes.rfind(" R16"));
    EXPECT_EQ(renderCodes(cmd->ResponseCodes()), codes);
  }
  // Checked once after the loop: since diagnostics accumulate, this proves that no command in the
  // table reported anything.
  EXPECT_TRUE(diagnostics().empty());
}

// read_pv has one transaction and write_member_of_variable_array has thirteen, so after the second
// computation they hold 2 and 26. The appended copies keep their numbers rather than continuing
// the count.
TEST_F(Commands, ComputingTwiceAppendsTransactionsButReplacesTheResponseCodes) {
  for (const char* name : {"read_pv", "write_member_of_variable_array"}) {
    auto cmd = compute(name);
    const auto once = cmd->transactions->transactions.size();
    // The old pointer is kept to show that the second computation installs a different list, and
    // the renderings then show its content is the same.
    auto firstCodes = cmd->responseCodes;
    compute(name);
    EXPECT_EQ(cmd->transactions->transactions.size(), 2 * once) << name;
    EXPECT_EQ(transaction(cmd, once).number, transaction(cmd, 0).number) << name;
    EXPECT_NE(cmd->responseCodes, firstCodes) << name;
    EXPECT_EQ(renderCodes(cmd->responseCodes), renderCodes(firstCodes)) << name;
  }
}

// ---- references through dynamic_variables ----

void clearElements(host::memory::Session& s, const char* array) {
  static_cast<MemElementList*>(s.host().findAs<MemArrayItem>(array, host::kArray)->elements.get())->elements.clear();
}

TEST_F(Commands, EveryDynamicReferenceReportsAtItsOwnPlace) {
  // Without elements, each reference reports twice (the element, then its
  // member) and leaves its item without a reference.
  clearElements(s, "dynamic_variables");
  // Each place is a line and column in the universal, common-practice or device source. In
  // read_pv_output_info the last two items still resolve, so only six places report.
  const auto univ = text::kUniversalSource, common = text::kCommonPracticeSource, device = text::kDeviceSource;
  struct Case {
    const char* command;
    std::string_view source;
    std::vector<std::pair<int, int>> places;
    const char* request;
    const char* reply;
  } cases[] = {
      {"read_pv", univ, {{668, 94}, {668, 132}}, "", "- -"},
      {"read_pv_current_and_percent_range", univ, {{694, 94}, {694, 131}}, "", "- -"},
      {"read_dynamic_variables_and_pv_current", device, {{262, 64}, {263, 64}, {263, 102}, {264, 64}, {264, 102}},
       "", "- - - - -"},
      {"read_pv_sensor_info", univ, {{928, 64}, {928, 109}, {929, 64}, {929, 107}, {930, 64}}, "", "- - - - -"},
      {"read_pv_output_info", univ, {{997, 64}, {997, 99}, {998, 64}, {998, 100}, {998, 142}, {999, 64}}, "",
       "- - - - - - write_protect private_label_distributor"},
      {"write_pv_damping_value", common, {{130, 48}, {135, 78}}, "-", "-"},
      {"write_pv_range_values", common, {{162, 48}, {162, 90}, {162, 132}, {168, 48}, {168, 90}, {168, 132}},
       "-+info - -", "-+info - -"},
      {"enter_exit_fixed_pv_current_mode", common, {{331, 48}, {335, 78}}, "-", "-"},
      {"write_pv_units", common, {{440, 48}, {445, 78}}, "-", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Cleared before each command because the fixture's session keeps diagnostics from the earlier
    // cases.
    s.host().diagnostics()->texts.clear();
    auto cmd = compute(c.command);
    auto& t = transaction(cmd, 0);
    EXPECT_EQ(render(t.request), c.request);
    EXPECT_EQ(render(t.reply), std::string("response_code device_status ") + c.reply);
    // Since each reference reports twice, the list of places is doubled here instead of being
    // written out twice.
    auto twice = c.places;
    twice.insert(twice.end(), c.places.begin(), c.places.end());
    EXPECT_EQ(diagnostics(), at(c.source, twice));
  }
}

// Changes to the host's containers after they were computed.
void dropElement2(host::memory::Session& s) {
  auto& els = static_cast<MemElementList*>(
                  s.host().findAs<MemArrayItem>("dynamic_variables", host::kArray)->elements.get())->elements;
  els.pop_back();
}
// Searches the collection's members by name and returns one by reference so callers can change it
// in place. Throws std::runtime_error when no member has that name.
MemCollectionMember& memberOf(host::memory::Session& s, const char* collection, const char* name) {
  auto c = s.host().findAs<MemCollectionItem>(collection, host::kCollection);
  for (auto& m : static_cast<MemMemberList*>(c->members.get())->members) {
    auto* mem = static_cast<MemCollectionMember*>(m.get());
    if (mem->name == name) return *mem;
  }
  throw std::runtime_error("no member");
}
void dropDigitalUnits(host::memory::Session& s) { memberOf(s, "meas_var_pv", "DIGITAL_UNITS").name = "GONE"; }
// Points ANALOG_VALUE at a collection, so resolving that member yields an item that is not a
// variable.
void analogValueIsACollection(host::memory::Session& s) {
  auto ref = s.host().NewItemRef();
  ref->Init("DTMData", host::kCollection);
  memberOf(s, "meas_var_pv", "ANALOG_VALUE").reference = ref;
}

TEST_F(Commands, ReferencesThatLeadNowhereAreReportedAndTheCommandIsStillBuilt) {
  const auto univ = text::kUniversalSource, common = text::kCommonPracticeSource, device = text::kDeviceSource;
  struct Case {
    const char* what;
    void (*change)(host::memory::Session&);
    const char* command;
    const char* request;
    const char* reply;
    std::vector<std::string> diagnostics;
  } cases[] = {
      {"no element 2", dropElement2, "read_dynamic_variables_and_pv_current", "",
       "meas_analog_value meas_value_units_pv manu_meas_value_pv - -",
       at(device, {{264, 64}, {264, 64}, {264, 102}, {264, 102}})},
      {"no member DIGITAL_UNITS", dropDigitalUnits, "read_pv", "", "- manu_meas_value_pv", at(univ, {{668, 94}})},
      {"no member DIGITAL_UNITS", dropDigitalUnits, "write_pv_units", "-", "-", at(common, {{440, 48}, {445, 78}})},
      {"member not a variable", analogValueIsACollection, "read_pv_current_and_percent_range", "",
       "- meas_percent_range", at(univ, {{694, 94}}, text::kMustBeVariable)},
      {"member not a variable", analogValueIsACollection, "enter_exit_fixed_pv_current_mode", "-", "-",
       at(common, {{331, 48}, {335, 78}}, text::kMustBeVariable)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.command);
    // Each case changes a fresh session so that one case's change cannot reach the next.
    host::memory::Session fresh;
    fresh.init();
    fresh.computeArraysAndCollections();
    c.change(fresh);
    auto cmd = fresh.host().findAs<MemCommandItem>(c.command, host::kCommand);
    host::Ptr<host::CommandItem> obj = cmd;
    // The computation must finish despite the broken reference. It leaves "-" where a reference
    // failed, reports each failed place and still sets the response codes. A missing member
    // reports once per place, while a missing element reports twice.
    EXPECT_NO_THROW(fresh.model().ComputeCmdAttrs(fresh.host().kernel(), fresh.host().componentModel(), c.command, obj));
    auto& t = transaction(cmd, 0);
    EXPECT_EQ(render(t.request), c.request);
    EXPECT_EQ(render(t.reply), std::string("response_code device_status ") + c.reply);
    auto got = fresh.host().diagnostics()->texts;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.diagnostics);
    EXPECT_TRUE(cmd->responseCodes);
  }
}

// Erasing the array from the host's item list makes ComputeCmdAttrs throw HostError for a command
// that reaches into it. byKey is keyed by name and kind, so only the array's entry goes.
TEST_F(Commands, AnArrayTheHostDoesNotKnowFailsTheRequest) {
  for (auto [array, command] : {std::pair{"dynamic_variables", "read_pv"},
                                std::pair{"variable_array_main", "read_member_of_variable_array"}}) {
    SCOPED_TRACE(command);
    host::memory::Session fresh;
    fresh.init();
    fresh.host().itemList()->byKey.erase({array, host::kArray});
    auto cmd = fresh.host().findAs<MemCommandItem>(command, host::kCommand);
    host::Ptr<host::CommandItem> obj = cmd;
    EXPECT_THROW(fresh.model().ComputeCmdAttrs(fresh.host().kernel(), fresh.host().componentModel(), command, obj),
                 host::HostError);
    EXPECT_TRUE(cmd->number);  // what was set before stays set
    // The throw leaves neither transactions nor a response-code list behind.
    EXPECT_TRUE(cmd->transactions->transactions.empty());
    EXPECT_FALSE(cmd->responseCodes);
  }
}

// ---- parameter access: commands 144 and 145 ----

const char* const kIndexVariables[] = {
    "variable_array_main_index",   "variable_array_index_pv",      "variable_array_index_pv_1",
    "variable_array_index_tv",     "variable_array_index_tv_1",    "variable_array_index_2_lin",
    "variable_array_index_2_sim",  "variable_array_index_2_tab",   "variable_array_index_4_pvtemp",
    "variable_array_index_4_PID",  "variable_array_index_4_timer", "variable_array_index_4_clean",
    "variable_array_index_4_3Pstep"};

TEST_F(Commands, ParameterAccessFollowsTheCurrentIndexValue) {
  // Integer, whole double and numeric-string indexes select an element. 2.5, Null and 2^32 + 2
  // select none, so the last is not taken as 2. Each transaction's array covers its own range:
  // transaction 10 has nothing at 64.
  struct Case {
    int transaction;
    host::Value index;
    const char* unit;   // "-": no reference
    const char* value;
  } cases[] = {
      {1, host::Value(std::int32_t{2}), "op_meas_value_units", "manu_op_meas_value"},
      {1, host::Value(), "meas_value_units_pv", "manu_meas_value_pv"},  // Empty is parameter 0
      {1, host::Value(std::int64_t{169}), "unit_none", "manu_relay_number"},
      {1, host::Value(std::int16_t{114}), "unit_manu_alarm_delay", "manu_check_error_delay"},
      {1, host::Value(18.0), "unit_pH", "manu_ph_compensation_manual"},
      {1, host::Value(std::int32_t{35}), "-", "-"},  // reached only through transactions 6 to 8
      {1, host::Value(host::Null{}), "-", "-"},
      {1, host::Value(" 2 "), "op_meas_value_units", "manu_op_meas_value"},  // a numeric string by its number
      {1, host::Value(2.5), "-", "-"},
      {1, host::Value(std::int64_t{4294967296} + 2), "-", "-"},
      {2, host::Value(std::int32_t{64}), "unit_manu_meas_value_unit", "manu_relay_pv_switch_on"},
      {2, host::Value(std::int32_t{2}), "unit_manu_meas_value_unit", "-"},  // a fixed unit needs no look-up
      {3, host::Value(std::int32_t{64}), "unit_manu_meas_value_unit", "manu_relay_PID_nominal_value_pv"},
      {4, host::Value(std::int32_t{2}), "unit_op_meas_value_units", "manu_op_meas_value"},
      {4, host::Value(std::int32_t{115}), "unit_op_meas_value_units", "manu_check_threshold_low_tv"},
      {5, host::Value(std::int32_t{64}), "unit_op_meas_value_units", "manu_relay_PID_nominal_value_tv"},
      {5, host::Value(), "unit_op_meas_value_units", "-"},
      {6, host::Value(std::int32_t{36}), "unit_deg", "manu_output_lin_low_temp"},
      {7, host::Value(std::int32_t{35}), "unit_mA", "manu_output_sim_value"},
      {8, host::Value(std::int32_t{36}), "unit_none", "manu_output_tab_pair_count"},
      {8, host::Value(std::int32_t{39}), "unit_mA", "manu_output_tab_val_current"},
      {9, host::Value(std::int32_t{64}), "unit_deg", "manu_relay_temp_switch_on"},
      {10, host::Value(std::int32_t{64}), "-", "-"},  // the PID array starts at 65
      {10, host::Value(std::int32_t{73}), "unit_percent", "manu_relay_PID_basic_load"},
      {11, host::Value(std::int32_t{65}), "unit_min", "manu_relay_timer_pause_time"},
      {12, host::Value(std::int32_t{64}), "unit_none", "manu_relay_clean_start_pulse"},
      {13, host::Value(std::int32_t{64}), "meas_value_units_pv", "manu_relay_3Pstep_nominal_value"},
  };
  for (const auto& c : cases) {
    // Transaction numbers start at 1, so the table is indexed one below.
    const std::string index = kIndexVariables[c.transaction - 1];
    SCOPED_TRACE(index + " = " + c.index.toString());
    host::memory::Session fresh;
    fresh.init();
    fresh.computeArraysAndCollections();
    fresh.host().setValue(index, c.index);
    for (const char* name : {"read_member_of_variable_array", "write_member_of_variable_array"}) {
      auto cmd = fresh.host().findAs<MemCommandItem>(name, host::kCommand);
      host::Ptr<host::CommandItem> obj = cmd;
      fresh.model().ComputeCmdAttrs(fresh.host().kernel(), fresh.host().componentModel(), name, obj);
      // Both commands always build all 13 transactions, numbered 1 to 13, whatever the index
      // holds.
      ASSERT_EQ(cmd->transactions->transactions.size(), 13u);
      for (int n = 1; n <= 13; ++n) EXPECT_EQ(transaction(cmd, n - 1).number, n);
      auto& t = transaction(cmd, c.transaction - 1);
      const std::string items = std::string(c.unit) + " " + c.value;
      // Command 145 is the write. Its request carries the unit and value after the index, while
      // 144's request holds the index alone.
      const bool write = cmd->number == 145;
      // For transaction 1 with index 2, the write's request is
      // "variable_array_main_index+info+index op_meas_value_units manu_op_meas_value".
      EXPECT_EQ(render(t.request), index + "+info+index" + (write ? " " + items : ""));
      EXPECT_EQ(render(t.reply), "response_code device_status " + index + " " + items);
    }
  }
}

TEST_F(Commands, EveryElementReferenceReportsAtItsOwnPlace) {
  // Setting every index variable to 255 makes each element reference in both commands report once
  // at its own place.
  for (const char* index : kIndexVariables) set(index, host::Value(std::int32_t{255}));
  const std::vector<std::pair<int, int>> read = {
      {3657, 40}, {3658, 44}, {3673, 42}, {3688, 44}, {3703, 42}, {3718, 44}, {3733, 41}, {3734, 45},
      {3748, 41}, {3749, 45}, {3763, 41}, {3764, 45}, {3778, 44}, {3779, 48}, {3793, 41}, {3794, 45},
      {3808, 43}, {3809, 47}, {3823, 43}, {3824, 47}, {3838, 44}, {3839, 48}};
  const std::vector<std::pair<int, int>> write = {
      {3860, 40}, {3861, 44}, {3868, 40}, {3869, 44}, {3878, 42}, {3886, 42}, {3895, 44}, {3903, 44},
      {3912, 42}, {3920, 42}, {3929, 44}, {3937, 44}, {3945, 41}, {3946, 45}, {3953, 41}, {3954, 45},
      {3962, 41}, {3963, 45}, {3970, 41}, {3971, 45}, {3979, 41}, {3980, 45}, {3987, 41}, {3988, 45},
      {3996, 44}, {3997, 48}, {4004, 44}, {4005, 48}, {4013, 41}, {4014, 45}, {4021, 41}, {4022, 45},
      {4031, 43}, {4032, 47}, {4039, 43}, {4040, 47}, {4048, 43}, {4049, 47}, {4056, 43}, {4057, 47},
      {4065, 44}, {4066, 48}, {4073, 44}, {4074, 48}};
  compute("read_member_of_variable_array");
  EXPECT_EQ(diagnostics(), at(text::kDeviceSource, read));
  // Cleared between the two commands so the write command's diagnostics are compared on their own.
  s.host().diagnostics()->texts.clear();
  compute("write_member_of_variable_array");
  EXPECT_EQ(diagnostics(), at(text::kDeviceSource, write));
}

// Counts the "Value" trace records on one index variable while a single command is computed. The
// main index is read twice by the read command and four times by the write command.
TEST_F(Commands, TheIndexVariableIsReadForEveryElementReference) {
  struct Case {
    const char* command;
    const char* index;
    int reads;
  } cases[] = {
      {"read_member_of_variable_array", "variable_array_main_index", 2},
      {"read_member_of_variable_array", "variable_array_index_pv", 1},
      {"write_member_of_variable_array", "variable_array_main_index", 4},
      {"write_member_of_variable_array", "variable_array_index_tv_1", 2},
  };
  for (const auto& c : cases) {
    const auto id = s.host().findAs<host::memory::MemVariableItem>(c.index, host::kVariable)->id();
    int reads = 0;
    // The bool adds 1 per matching record. The lambda captures the loop-local count by reference.
    s.host().setTraceSink([&](const host::memory::TraceRecord& r) { reads += r.object == id && r.op == "Value"; });
    compute(c.command);
    // The sink is cleared before reads goes out of scope, so no later trace reaches a dead counter
    // and the next case counts only its own command.
    s.host().setTraceSink(nullptr);
    EXPECT_EQ(reads, c.reads) << c.command << " " << c.index;
  }
}

}  // namespace
}  // namespace qxr
