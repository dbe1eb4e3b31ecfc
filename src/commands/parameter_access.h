// The parameter-access pair: command 144 reads and command 145 writes one
// device parameter addressed by its parameter number. Each of the 13
// transactions works on one variable array (the value) and one unit source
// (a unit array with the same indices, or a fixed unit variable); the
// parameter number is the current value of the transaction's index variable.
// The transactions of both commands are drawn from the one table below.
#pragma once

#include <array>
#include <cstddef>

#include "commands/model.h"
#include "commands/response_codes.h"

namespace qxr::commands::access {

// A place in the device's description source.
struct Place {
  int line = 0;
  int column = 0;
};

// Where each element reference of a transaction stands: the unit and the
// value of the read reply, of the write request and of the write reply.
struct Places {
  Place readUnit{};
  Place readValue{};
  Place writeRequestUnit{};
  Place writeRequestValue{};
  Place writeReplyUnit{};
  Place writeReplyValue{};
};

struct AccessDef {
  std::int32_t number;
  std::string_view indexVariable;
  std::string_view variableArray;
  std::string_view unitArray{};  // "" where the unit is the fixed unit variable
  std::string_view fixedUnit{};
  Places at{};  // the unit places stay empty for a fixed unit
};

inline constexpr AccessDef kTransactions[] = {
    {.number = 1, .indexVariable = "variable_array_main_index", .variableArray = "variable_array_main",
     .unitArray = "unit_array_main",
     .at = {{3657, 40}, {3658, 44}, {3860, 40}, {3861, 44}, {3868, 40}, {3869, 44}}},
    {.number = 2, .indexVariable = "variable_array_index_pv", .variableArray = "variable_array_pv",
     .fixedUnit = "unit_manu_meas_value_unit",
     .at = {.readValue = {3673, 42}, .writeRequestValue = {3878, 42}, .writeReplyValue = {3886, 42}}},
    {.number = 3, .indexVariable = "variable_array_index_pv_1", .variableArray = "variable_array_pv_1",
     .fixedUnit = "unit_manu_meas_value_unit",
     .at = {.readValue = {3688, 44}, .writeRequestValue = {3895, 44}, .writeReplyValue = {3903, 44}}},
    {.number = 4, .indexVariable = "variable_array_index_tv", .variableArray = "variable_array_tv",
     .fixedUnit = "unit_op_meas_value_units",
     .at = {.readValue = {3703, 42}, .writeRequestValue = {3912, 42}, .writeReplyValue = {3920, 42}}},
    {.number = 5, .indexVariable = "variable_array_index_tv_1", .variableArray = "variable_array_tv_1",
     .fixedUnit = "unit_op_meas_value_units",
     .at = {.readValue = {3718, 44}, .writeRequestValue = {3929, 44}, .writeReplyValue = {3937, 44}}},
    {.number = 6, .indexVariable = "variable_array_index_2_lin", .variableArray = "variable_array_2_lin",
     .unitArray = "unit_array_2_lin",
     .at = {{3733, 41}, {3734, 45}, {3945, 41}, {3946, 45}, {3953, 41}, {3954, 45}}},
    {.number = 7, .indexVariable = "variable_array_index_2_sim", .variableArray = "variable_array_2_sim",
     .unitArray = "unit_array_2_sim",
     .at = {{3748, 41}, {3749, 45}, {3962, 41}, {3963, 45}, {3970, 41}, {3971, 45}}},
    {.number = 8, .indexVariable = "variable_array_index_2_tab", .variableArray = "variable_array_2_tab",
     .unitArray = "unit_array_2_tab",
     .at = {{3763, 41}, {3764, 45}, {3979, 41}, {3980, 45}, {3987, 41}, {3988, 45}}},
    {.number = 9, .indexVariable = "variable_array_index_4_pvtemp", .variableArray = "variable_array_4_pvtemp",
     .unitArray = "unit_array_4_pvtemp",
     .at = {{3778, 44}, {3779, 48}, {3996, 44}, {3997, 48}, {4004, 44}, {4005, 48}}},
    {.number = 10, .indexVariable = "variable_array_index_4_PID", .variableArray = "variable_array_4_PID",
     .unitArray = "unit_array_4_PID",
     .at = {{3793, 41}, {3794, 45}, {4013, 41}, {4014, 45}, {4021, 41}, {4022, 45}}},
    {.number = 11, .indexVariable = "variable_array_index_4_timer", .variableArray = "variable_array_4_timer",
     .unitArray = "unit_array_4_timer",
     .at = {{3808, 43}, {3809, 47}, {4031, 43}, {4032, 47}, {4039, 43}, {4040, 47}}},
    {.number = 12, .indexVariable = "variable_array_index_4_clean", .variableArray = "variable_array_4_clean",
     .unitArray = "unit_array_4_clean",
     .at = {{3823, 43}, {3824, 47}, {4048, 43}, {4049, 47}, {4056, 43}, {4057, 47}}},
    {.number = 13, .indexVariable = "variable_array_index_4_3Pstep", .variableArray = "variable_array_4_3Pstep",
     .unitArray = "unit_array_4_3Pstep",
     .at = {{3838, 44}, {3839, 48}, {4065, 44}, {4066, 48}, {4073, 44}, {4074, 48}}},
};
inline constexpr std::size_t kCount = std::size(kTransactions);

// ---- the data items of a transaction ----

inline constexpr DataItemDef kResponseCode = {.variable = "response_code"};
inline constexpr DataItemDef kDeviceStatus = {.variable = "device_status"};

constexpr SourcePos placed(Place p) { return {text::kDeviceSource, p.line, p.column}; }

// The index variable: qualified INFO and INDEX in a request, plain in a reply.
constexpr DataItemDef requestIndex(const AccessDef& t) {
  return {.variable = t.indexVariable, .info = true, .index = true};
}
constexpr DataItemDef replyIndex(const AccessDef& t) { return {.variable = t.indexVariable}; }

constexpr DataItemDef unit(const AccessDef& t, Place at) {
  if (t.unitArray.empty()) return {.variable = t.fixedUnit};
  return {.source = Source::Element, .array = t.unitArray, .indexVariable = t.indexVariable, .pos = placed(at)};
}
constexpr DataItemDef value(const AccessDef& t, Place at) {
  return {.source = Source::Element, .array = t.variableArray, .indexVariable = t.indexVariable, .pos = placed(at)};
}

constexpr std::array<DataItemDef, 1> readRequest(const AccessDef& t) { return {requestIndex(t)}; }
constexpr std::array<DataItemDef, 5> readReply(const AccessDef& t) {
  return {kResponseCode, kDeviceStatus, replyIndex(t), unit(t, t.at.readUnit), value(t, t.at.readValue)};
}
constexpr std::array<DataItemDef, 3> writeRequest(const AccessDef& t) {
  return {requestIndex(t), unit(t, t.at.writeRequestUnit), value(t, t.at.writeRequestValue)};
}
constexpr std::array<DataItemDef, 5> writeReply(const AccessDef& t) {
  return {kResponseCode, kDeviceStatus, replyIndex(t), unit(t, t.at.writeReplyUnit), value(t, t.at.writeReplyValue)};
}

// One list per transaction, made by `make` from the transaction's row.
template <class Make>
constexpr auto perTransaction(Make make) {
  std::array<decltype(make(kTransactions[0])), kCount> out{};
  for (std::size_t i = 0; i < kCount; ++i) out[i] = make(kTransactions[i]);
  return out;
}

inline constexpr auto kReadRequests = perTransaction(readRequest);
inline constexpr auto kReadReplies = perTransaction(readReply);
inline constexpr auto kWriteRequests = perTransaction(writeRequest);
inline constexpr auto kWriteReplies = perTransaction(writeReply);

template <std::size_t Request, std::size_t Reply>
constexpr std::array<TransactionDef, kCount> transactions(
    const std::array<std::array<DataItemDef, Request>, kCount>& requests,
    const std::array<std::array<DataItemDef, Reply>, kCount>& replies) {
  std::array<TransactionDef, kCount> out{};
  for (std::size_t i = 0; i < kCount; ++i)
    out[i] = {.number = kTransactions[i].number, .request = requests[i], .reply = replies[i]};
  return out;
}

inline constexpr auto kReadTransactions = transactions(kReadRequests, kReadReplies);
inline constexpr auto kWriteTransactions = transactions(kWriteRequests, kWriteReplies);

// Transactions 1 to 13, in this order; every fixed unit is named, every unit
// array has a place for each of its references.
constexpr bool wellFormed() {
  for (std::size_t i = 0; i < kCount; ++i) {
    const auto& t = kTransactions[i];
    if (t.number != static_cast<std::int32_t>(i + 1)) return false;
    if (t.unitArray.empty() == t.fixedUnit.empty()) return false;
    if (!t.unitArray.empty() && (t.at.readUnit.line == 0 || t.at.writeRequestUnit.line == 0 ||
                                 t.at.writeReplyUnit.line == 0))
      return false;
    if (t.at.readValue.line == 0 || t.at.writeRequestValue.line == 0 || t.at.writeReplyValue.line == 0) return false;
  }
  return true;
}
static_assert(wellFormed());

// ---- response codes ----

// The read command types its codes 2 and 7 as success.
inline constexpr ResponseCodeDef kReadCodes[] = {
    codes::kSuccess,
    {.value = 2, .type = 0, .description = "Option not available|de|Option nicht verfuegbar"},
    codes::kTooFewBytes,
    {.value = 7, .type = 0, .description = codes::kWriteProtected.description},
};

inline constexpr ResponseCodeDef kWriteCodes[] = {
    codes::kSuccess,
    codes::kInvalidSelection,
    codes::kTooHigh,
    codes::kTooLow,
    codes::kTooFewBytes,
    {.value = 6, .type = 3, .description = "INVALID VALUE SELECTION"},
    codes::kWriteProtected,
    codes::kSetToNearest,
    codes::kAccessRestricted,
};

}  // namespace qxr::commands::access
