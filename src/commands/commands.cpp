// The HART commands of the device: the universal and common-practice commands
// with their single transaction, and the parameter-access pair 144/145 with
// its 13 transactions. One master list in registration order; one builder
// (builder.cpp) walks a row.
#include "commands/commands.h"

#include <algorithm>
#include <array>

#include "commands/model.h"
#include "commands/parameter_access.h"
#include "commands/response_codes.h"
#include "kit/exact_map.h"
#include "variables/catalogue.h"

namespace qxr::commands {
namespace {

using access::kDeviceStatus;
using access::kResponseCode;
using text::kCommonPracticeSource;
using text::kDeviceSource;
using text::kUniversalSource;

// ---- response-code sets ----

namespace c = codes;
// Used by commands 0 and 12 to 16, and also by command 42. The values 0, 6 and 16 stand in
// strictly ascending order, which the wellFormed check at the end of this namespace requires of
// every set.
constexpr ResponseCodeDef kReadCodes[] = {c::kSuccess, c::kDeviceSpecific, c::kAccessRestricted};
// Used by commands 1, 2 and 3. This is kReadCodes with update failure (8) placed between 6 and 16.
// That value 8 is a warning of type 2, so it does not count as an error.
constexpr ResponseCodeDef kReadUpdatingCodes[] = {c::kSuccess, c::kDeviceSpecific, c::kUpdateFailed,
                                                  c::kAccessRestricted};
// Used by command 11, whose request carries the tag. That is why too few data bytes (5) is
// possible here but not in kReadCodes.
constexpr ResponseCodeDef kIdentifyByTagCodes[] = {c::kSuccess, c::kTooFewBytes, c::kDeviceSpecific,
                                                   c::kAccessRestricted};
// Used by commands 17, 18 and 19, whose requests carry only text or number fields. That is why no
// range or selection codes appear.
constexpr ResponseCodeDef kWriteCodes[] = {c::kSuccess, c::kTooFewBytes, c::kDeviceSpecific, c::kWriteProtected,
                                           c::kAccessRestricted};
// Writes of a choice; the polling address and the burst-mode settings carry no
// code 16.
constexpr ResponseCodeDef kWriteChoiceCodes[] = {c::kSuccess,        c::kInvalidSelection, c::kTooFewBytes,
                                                 c::kDeviceSpecific, c::kWriteProtected,   c::kAccessRestricted};
// The same values as kWriteChoiceCodes without the trailing 16. The rows that use it are commands
// 6, 108 and 109.
constexpr ResponseCodeDef kWriteChoiceUnrestrictedCodes[] = {c::kSuccess, c::kInvalidSelection, c::kTooFewBytes,
                                                             c::kDeviceSpecific, c::kWriteProtected};
// Used by command 59, whose single number can be rejected as too high (3) or too low (4).
constexpr ResponseCodeDef kWriteNumberCodes[] = {c::kSuccess,         c::kTooHigh,        c::kTooLow,
                                                 c::kTooFewBytes,     c::kDeviceSpecific, c::kWriteProtected,
                                                 c::kAccessRestricted};
// Used by command 34. This is kWriteNumberCodes plus value 8 taken from kSetToNearest. It has to
// sit between 7 and 16 to keep the order ascending, and it is the only 8 this set may hold.
constexpr ResponseCodeDef kWriteDampingCodes[] = {c::kSuccess,      c::kTooHigh,         c::kTooLow,
                                                  c::kTooFewBytes,  c::kDeviceSpecific,  c::kWriteProtected,
                                                  c::kSetToNearest, c::kAccessRestricted};
// Used by command 35. In this set, 11 is kUpperRangeTooHigh, so kMultidrop, which also has value
// 11, could not be added without failing the strict-order check. Code 14 here is a warning of type
// 1, not an error.
constexpr ResponseCodeDef kWriteRangeCodes[] = {c::kSuccess,          c::kInvalidSelection,  c::kTooFewBytes,
                                                c::kDeviceSpecific,   c::kWriteProtected,    c::kLowerRangeTooHigh,
                                                c::kLowerRangeTooLow, c::kUpperRangeTooHigh, c::kUpperRangeTooLow,
                                                c::kRangeOutOfLimits, c::kSpanTooSmall,      c::kAccessRestricted};
// Used by command 38. Its request is empty, so there is no too-few-bytes code.
constexpr ResponseCodeDef kResetFlagCodes[] = {c::kSuccess, c::kDeviceSpecific, c::kWriteProtected,
                                               c::kAccessRestricted};
// Used by command 40. In this set, 11 is kMultidrop, a mode error, not the range error with the
// same value.
constexpr ResponseCodeDef kFixedCurrentCodes[] = {c::kSuccess,     c::kTooHigh,         c::kTooLow,
                                                  c::kTooFewBytes, c::kDeviceSpecific,  c::kWriteProtected,
                                                  c::kMultidrop,   c::kAccessRestricted};
// Used by command 48. In this set, 8 is kUpdateInProgress rather than kUpdateFailed. Both are type
// 2, but they have different descriptions.
constexpr ResponseCodeDef kStatusCodes[] = {c::kSuccess, c::kDeviceSpecific, c::kUpdateInProgress,
                                            c::kAccessRestricted};

// ---- data items ----

constexpr DataItemDef kTag = {.variable = "tag"};
// Each of these leaves source at its default, Variable, so it names a description variable
// directly. The wellFormed check verifies at compile time that each such name exists in
// variables::isVariable. It also leaves mask at 0, so each item is a field of its own.
constexpr DataItemDef kDescriptor = {.variable = "descriptor"};
constexpr DataItemDef kDate = {.variable = "date"};
constexpr DataItemDef kMessage = {.variable = "message"};
constexpr DataItemDef kPollingAddress = {.variable = "polling_address"};
constexpr DataItemDef kFinalAssemblyNumber = {.variable = "final_assembly_number"};
constexpr DataItemDef kResponsePreambles = {.variable = "response_preambles"};
constexpr DataItemDef kBurstCommandNumber = {.variable = "burst_command_number"};
constexpr DataItemDef kBurstModeSelect = {.variable = "burst_mode_select"};

// dynamic_variables[element].MEMBER, reported at the given place.
constexpr DataItemDef dynamic(std::int32_t element, std::string_view member, SourcePos at, bool info = false) {
  // Builds a Source::Dynamic item: member `member` of element `element` of dynamic_variables. The
  // position `at` is where an unresolved reference gets reported. For example, dynamic(1,
  // "DIGITAL_UNITS", {kUniversalSource, 668, 94}) reads member DIGITAL_UNITS of element 1.
  // Variable, array and indexVariable stay empty, and mask stays 0.
  return {.source = Source::Dynamic, .element = element, .member = member, .info = info, .pos = at};
}

// The minimal reply: just the two items the wellFormed check demands at the head of every reply.
// Commands 38 and 42 share it.
constexpr DataItemDef kStatusOnlyReply[] = {kResponseCode, kDeviceStatus};

// Identity: the byte 254, then the device's identification. Hardware revision
// and physical signalling code share one byte.
constexpr DataItemDef kIdentityReply[] = {
    kResponseCode,
    kDeviceStatus,
    {.source = Source::Constant, .constant = 254},
    {.variable = "manufacturer_id"},
    {.variable = "device_type"},
    {.variable = "request_preambles"},
    {.variable = "universal_revision"},
    {.variable = "transmitter_revision"},
    {.variable = "software_revision"},
    {.variable = "hardware_revision", .mask = 248},
    {.variable = "physical_signaling_code", .mask = 7},
    {.variable = "device_flags"},
    {.variable = "device_id"},
};

// Command 1: the units, then the value, of dynamic element 1. Each item keeps its own position in
// the universal source.
constexpr DataItemDef kReadPvReply[] = {
    kResponseCode,
    kDeviceStatus,
    dynamic(1, "DIGITAL_UNITS", {kUniversalSource, 668, 94}),
    dynamic(1, "DIGITAL_VALUE", {kUniversalSource, 668, 132}),
};
// Command 2: the analog value and the percent of range of dynamic element 1.
constexpr DataItemDef kReadCurrentReply[] = {
    kResponseCode,
    kDeviceStatus,
    dynamic(1, "ANALOG_VALUE", {kUniversalSource, 694, 94}),
    dynamic(1, "PERCENT_RANGE", {kUniversalSource, 694, 131}),
};
// Command 3: the analog value of element 1, then a units/value pair for element 1 and another for
// element 2. Unlike commands 1 and 2, these references are reported against the device source.
constexpr DataItemDef kReadDynamicReply[] = {
    kResponseCode,
    kDeviceStatus,
    dynamic(1, "ANALOG_VALUE", {kDeviceSource, 262, 64}),
    dynamic(1, "DIGITAL_UNITS", {kDeviceSource, 263, 64}),
    dynamic(1, "DIGITAL_VALUE", {kDeviceSource, 263, 102}),
    dynamic(2, "DIGITAL_UNITS", {kDeviceSource, 264, 64}),
    dynamic(2, "DIGITAL_VALUE", {kDeviceSource, 264, 102}),
};
// One item serves as both request list and reply payload. The write therefore echoes the polling
// address after the two status items.
constexpr DataItemDef kPollingAddressItems[] = {kPollingAddress};
constexpr DataItemDef kPollingAddressReply[] = {kResponseCode, kDeviceStatus, kPollingAddress};
// Command 11's request. The tag sent is the only data before the identity reply.
constexpr DataItemDef kTagItems[] = {kTag};
constexpr DataItemDef kMessageItems[] = {kMessage};
constexpr DataItemDef kMessageReply[] = {kResponseCode, kDeviceStatus, kMessage};
// The request order (tag, descriptor, date) matches the reply order after the two status items.
// Command 18 therefore echoes exactly what it received.
constexpr DataItemDef kTagDescriptorDateItems[] = {kTag, kDescriptor, kDate};
constexpr DataItemDef kTagDescriptorDateReply[] = {kResponseCode, kDeviceStatus, kTag, kDescriptor, kDate};
// Command 14: the serial number, units, upper and lower sensor limits, and minimum span of dynamic
// element 1.
constexpr DataItemDef kSensorInfoReply[] = {
    kResponseCode,
    kDeviceStatus,
    dynamic(1, "SENSOR_SERIAL_NUMBER", {kUniversalSource, 928, 64}),
    dynamic(1, "SENSOR_UNITS", {kUniversalSource, 928, 109}),
    dynamic(1, "UPPER_SENSOR_LIMIT", {kUniversalSource, 929, 64}),
    dynamic(1, "LOWER_SENSOR_LIMIT", {kUniversalSource, 929, 107}),
    dynamic(1, "MINIMUM_SPAN", {kUniversalSource, 930, 64}),
};
// Command 15: eight members of dynamic element 1, followed by two directly named variables. These
// two are checked by namesVariables, while the Dynamic items are not.
constexpr DataItemDef kOutputInfoReply[] = {
    kResponseCode,
    kDeviceStatus,
    dynamic(1, "ALARM_CODE", {kUniversalSource, 997, 64}),
    dynamic(1, "TRANSFER_FUNCTION", {kUniversalSource, 997, 99}),
    dynamic(1, "RANGE_UNITS", {kUniversalSource, 998, 64}),
    dynamic(1, "UPPER_RANGE_VALUE", {kUniversalSource, 998, 100}),
    dynamic(1, "LOWER_RANGE_VALUE", {kUniversalSource, 998, 142}),
    dynamic(1, "DAMPING_VALUE", {kUniversalSource, 999, 64}),
    {.variable = "write_protect"},
    {.variable = "private_label_distributor"},
};
constexpr DataItemDef kFinalAssemblyNumberItems[] = {kFinalAssemblyNumber};
constexpr DataItemDef kFinalAssemblyNumberReply[] = {kResponseCode, kDeviceStatus, kFinalAssemblyNumber};
// The request and reply of command 34 reference the same member. They carry different positions,
// so each reference is reported where it stands.
constexpr DataItemDef kDampingRequest[] = {dynamic(1, "DAMPING_VALUE", {kCommonPracticeSource, 130, 48})};
constexpr DataItemDef kDampingReply[] = {kResponseCode, kDeviceStatus,
                                         dynamic(1, "DAMPING_VALUE", {kCommonPracticeSource, 135, 78})};
// Only RANGE_UNITS sets info. The upper and lower range values leave it false.
constexpr DataItemDef kRangeRequest[] = {
    dynamic(1, "RANGE_UNITS", {kCommonPracticeSource, 162, 48}, true),
    dynamic(1, "UPPER_RANGE_VALUE", {kCommonPracticeSource, 162, 90}),
    dynamic(1, "LOWER_RANGE_VALUE", {kCommonPracticeSource, 162, 132}),
};
// The reply repeats the three request items in the same order and with the same info flag, each at
// its own reply position.
constexpr DataItemDef kRangeReply[] = {
    kResponseCode,
    kDeviceStatus,
    dynamic(1, "RANGE_UNITS", {kCommonPracticeSource, 168, 48}, true),
    dynamic(1, "UPPER_RANGE_VALUE", {kCommonPracticeSource, 168, 90}),
    dynamic(1, "LOWER_RANGE_VALUE", {kCommonPracticeSource, 168, 132}),
};
// Command 40 sends one analog value of element 1 and gets it echoed back after the status items.
constexpr DataItemDef kFixedCurrentRequest[] = {dynamic(1, "ANALOG_VALUE", {kCommonPracticeSource, 331, 48})};
constexpr DataItemDef kFixedCurrentReply[] = {kResponseCode, kDeviceStatus,
                                              dynamic(1, "ANALOG_VALUE", {kCommonPracticeSource, 335, 78})};
// Command 44 sends and echoes the digital units of element 1.
constexpr DataItemDef kUnitsRequest[] = {dynamic(1, "DIGITAL_UNITS", {kCommonPracticeSource, 440, 48})};
constexpr DataItemDef kUnitsReply[] = {kResponseCode, kDeviceStatus,
                                       dynamic(1, "DIGITAL_UNITS", {kCommonPracticeSource, 445, 78})};
// Command 48: four status bytes, each a directly named variable, after the two standard items.
constexpr DataItemDef kStatusReply[] = {
    kResponseCode,
    kDeviceStatus,
    {.variable = "xmtr_specific_status_0"},
    {.variable = "xmtr_specific_status_1"},
    {.variable = "xmtr_specific_status_2"},
    {.variable = "xmtr_specific_status_3"},
};
// The request list also serves as the one payload item of the reply.
constexpr DataItemDef kResponsePreamblesItems[] = {kResponsePreambles};
constexpr DataItemDef kResponsePreamblesReply[] = {kResponseCode, kDeviceStatus, kResponsePreambles};
// Commands 108 and 109 each send one variable and get it echoed back.
constexpr DataItemDef kBurstCommandItems[] = {kBurstCommandNumber};
constexpr DataItemDef kBurstCommandReply[] = {kResponseCode, kDeviceStatus, kBurstCommandNumber};
constexpr DataItemDef kBurstModeItems[] = {kBurstModeSelect};
constexpr DataItemDef kBurstModeReply[] = {kResponseCode, kDeviceStatus, kBurstModeSelect};

// ---- the single transaction (number 0) of each standard command; no request
// list means an empty one ----

constexpr TransactionDef kReadUniqueIdentifier[] = {{.reply = kIdentityReply}};
constexpr TransactionDef kReadPv[] = {{.reply = kReadPvReply}};
constexpr TransactionDef kReadCurrent[] = {{.reply = kReadCurrentReply}};
constexpr TransactionDef kReadDynamic[] = {{.reply = kReadDynamicReply}};
constexpr TransactionDef kWritePollingAddress[] = {{.request = kPollingAddressItems, .reply = kPollingAddressReply}};
// Command 11 reuses the identity reply of command 0. Only the request, the tag, differs.
constexpr TransactionDef kReadUniqueIdentifierWithTag[] = {{.request = kTagItems, .reply = kIdentityReply}};
constexpr TransactionDef kReadMessage[] = {{.reply = kMessageReply}};
constexpr TransactionDef kReadTagDescriptorDate[] = {{.reply = kTagDescriptorDateReply}};
constexpr TransactionDef kReadSensorInfo[] = {{.reply = kSensorInfoReply}};
constexpr TransactionDef kReadOutputInfo[] = {{.reply = kOutputInfoReply}};
constexpr TransactionDef kReadFinalAssemblyNumber[] = {{.reply = kFinalAssemblyNumberReply}};
constexpr TransactionDef kWriteMessage[] = {{.request = kMessageItems, .reply = kMessageReply}};
constexpr TransactionDef kWriteTagDescriptorDate[] = {
    {.request = kTagDescriptorDateItems, .reply = kTagDescriptorDateReply}};
constexpr TransactionDef kWriteFinalAssemblyNumber[] = {
    {.request = kFinalAssemblyNumberItems, .reply = kFinalAssemblyNumberReply}};
constexpr TransactionDef kWriteDamping[] = {{.request = kDampingRequest, .reply = kDampingReply}};
constexpr TransactionDef kWriteRange[] = {{.request = kRangeRequest, .reply = kRangeReply}};
// Commands 38 and 42 share kStatusOnlyReply and send nothing.
constexpr TransactionDef kResetFlag[] = {{.reply = kStatusOnlyReply}};
constexpr TransactionDef kFixedCurrent[] = {{.request = kFixedCurrentRequest, .reply = kFixedCurrentReply}};
constexpr TransactionDef kMasterReset[] = {{.reply = kStatusOnlyReply}};
constexpr TransactionDef kWriteUnits[] = {{.request = kUnitsRequest, .reply = kUnitsReply}};
constexpr TransactionDef kReadStatus[] = {{.reply = kStatusReply}};
constexpr TransactionDef kWriteResponsePreambles[] = {
    {.request = kResponsePreamblesItems, .reply = kResponsePreamblesReply}};
constexpr TransactionDef kWriteBurstCommand[] = {{.request = kBurstCommandItems, .reply = kBurstCommandReply}};
constexpr TransactionDef kBurstModeControl[] = {{.request = kBurstModeItems, .reply = kBurstModeReply}};

using enum Operation;

// Row order is the registration order. A row's position here is the index that name, find and
// build exchange. Only commands 144 and 145 bring several transactions, taken from the access
// tables and numbered 1 to 13. The command numbers themselves are not checked for uniqueness.
constexpr auto kRows = std::to_array<CommandDef>({
    {.name = "read_unique_identifier", .number = 0, .operation = Read,
     .transactions = kReadUniqueIdentifier, .responseCodes = kReadCodes},
    {.name = "read_pv", .number = 1, .operation = Read,
     .transactions = kReadPv, .responseCodes = kReadUpdatingCodes},
    {.name = "read_pv_current_and_percent_range", .number = 2, .operation = Read,
     .transactions = kReadCurrent, .responseCodes = kReadUpdatingCodes},
    {.name = "read_dynamic_variables_and_pv_current", .number = 3, .operation = Read,
     .transactions = kReadDynamic, .responseCodes = kReadUpdatingCodes},
    {.name = "write_polling_address", .number = 6, .operation = Write,
     .transactions = kWritePollingAddress, .responseCodes = kWriteChoiceUnrestrictedCodes},
    {.name = "read_unique_identifier_with_tag", .number = 11, .operation = Command,
     .transactions = kReadUniqueIdentifierWithTag, .responseCodes = kIdentifyByTagCodes},
    {.name = "read_message", .number = 12, .operation = Read,
     .transactions = kReadMessage, .responseCodes = kReadCodes},
    {.name = "read_tag_descriptor_date", .number = 13, .operation = Read,
     .transactions = kReadTagDescriptorDate, .responseCodes = kReadCodes},
    {.name = "read_pv_sensor_info", .number = 14, .operation = Read,
     .transactions = kReadSensorInfo, .responseCodes = kReadCodes},
    {.name = "read_pv_output_info", .number = 15, .operation = Read,
     .transactions = kReadOutputInfo, .responseCodes = kReadCodes},
    {.name = "read_final_assembly_number", .number = 16, .operation = Read,
     .transactions = kReadFinalAssemblyNumber, .responseCodes = kReadCodes},
    {.name = "write_message", .number = 17, .operation = Write,
     .transactions = kWriteMessage, .responseCodes = kWriteCodes},
    {.name = "write_tag_descriptor_date", .number = 18, .operation = Write,
     .transactions = kWriteTagDescriptorDate, .responseCodes = kWriteCodes},
    {.name = "write_final_assembly_number", .number = 19, .operation = Write,
     .transactions = kWriteFinalAssemblyNumber, .responseCodes = kWriteCodes},
    {.name = "write_pv_damping_value", .number = 34, .operation = Write,
     .transactions = kWriteDamping, .responseCodes = kWriteDampingCodes},
    {.name = "write_pv_range_values", .number = 35, .operation = Write,
     .transactions = kWriteRange, .responseCodes = kWriteRangeCodes},
    {.name = "reset_configuration_change_flag", .number = 38, .operation = Command,
     .transactions = kResetFlag, .responseCodes = kResetFlagCodes},
    {.name = "enter_exit_fixed_pv_current_mode", .number = 40, .operation = Command,
     .transactions = kFixedCurrent, .responseCodes = kFixedCurrentCodes},
    {.name = "perform_master_reset", .number = 42, .operation = Command,
     .transactions = kMasterReset, .responseCodes = kReadCodes},
    {.name = "write_pv_units", .number = 44, .operation = Write,
     .transactions = kWriteUnits, .responseCodes = kWriteChoiceCodes},
    {.name = "read_additional_transmitter_status", .number = 48, .operation = Read,
     .transactions = kReadStatus, .responseCodes = kStatusCodes},
    {.name = "write_number_of_response_preambles", .number = 59, .operation = Write,
     .transactions = kWriteResponsePreambles, .responseCodes = kWriteNumberCodes},
    {.name = "write_burst_command_number", .number = 108, .operation = Write,
     .transactions = kWriteBurstCommand, .responseCodes = kWriteChoiceUnrestrictedCodes},
    {.name = "burst_mode_control", .number = 109, .operation = Write,
     .transactions = kBurstModeControl, .responseCodes = kWriteChoiceUnrestrictedCodes},
    {.name = "read_member_of_variable_array", .number = 144, .operation = Read,
     .transactions = access::kReadTransactions, .responseCodes = access::kReadCodes},
    {.name = "write_member_of_variable_array", .number = 145, .operation = Write,
     .transactions = access::kWriteTransactions, .responseCodes = access::kWriteCodes},
});
// kCount comes from kit::kDescription.commands. Adding or removing a row without changing that
// count stops the build here.
static_assert(kRows.size() == kCount, "one row per item of the family");

// The map is built from the row names at compile time. A lookup yields the row's index in kRows.
constexpr kit::ExactMap<kCount> kMap(kit::namesOf(kRows));
// Two rows with the same name would make find ambiguous, so duplicates are rejected at compile
// time.
static_assert(kMap.unique(), "names are unique");

// Every reply starts with the response code and the device status; the
// variables named directly are variables of the description; response codes
// stand in ascending value.
constexpr bool namesVariables(const DataItemDef& d) {
  // Constant and Dynamic items pass unchecked. For Element items only indexVariable is checked,
  // not the array name.
  switch (d.source) {
    case Source::Variable:
      return variables::isVariable(d.variable);
    case Source::Element:
      return variables::isVariable(d.indexVariable);
    default:
      return true;
  }
}
// Rejects a row if any transaction breaks the reply-head or variable rules, if its codes are not
// strictly ascending, or if it has no transactions or no codes.
constexpr bool wellFormed(const CommandDef& c) {
  for (const auto& t : c.transactions) {
    // The head is matched by the .variable name. A Constant or Dynamic item in either of the first
    // two places has a different or empty name and fails.
    if (t.reply.size() < 2 || t.reply[0].variable != "response_code" || t.reply[1].variable != "device_status")
      return false;
    if (!std::all_of(t.request.begin(), t.request.end(), namesVariables) ||
        !std::all_of(t.reply.begin(), t.reply.end(), namesVariables))
      return false;
  }
  // This needs strictly increasing values. kWriteDampingCodes runs 0, 3, 4, 5, 6, 7, 8, 16 and
  // passes. Two codes of value 8, such as kUpdateFailed and kSetToNearest, would fail at the
  // second one.
  for (std::size_t i = 1; i < c.responseCodes.size(); ++i)
    if (c.responseCodes[i - 1].value >= c.responseCodes[i].value) return false;
  // A set with one code passes the loop trivially, so emptiness has to be tested separately.
  return !c.transactions.empty() && !c.responseCodes.empty();
}
// Any malformed row, including the 144/145 rows built from the access tables, stops compilation.
static_assert(std::all_of(kRows.begin(), kRows.end(), wellFormed));

}  // namespace

// index must be less than kCount.
std::string_view name(std::size_t index) { return kRows[index].name; }
// Returns nullopt for any name not in kRows; the match is exact.
std::optional<std::size_t> find(std::string_view n) { return kMap.find(n); }

// Hands the chosen row to buildCommand, which fills obj from the row's number, operation,
// transactions and codes. index must be less than kCount.
void build(const kit::Request& rq, std::size_t index, const host::Ptr<host::CommandItem>& obj) {
  buildCommand(rq, kRows[index], obj);
}

}  // namespace qxr::commands
