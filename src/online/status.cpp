/*
 * Turns a field device's status byte into text. describeDeviceStatus names each set bit in table
 * order, from 0x80 down to 0x01. healthCategory reduces the byte to its worst health category.
 * StatusWatch keeps the last byte it was given, so a reply's status is only reported when it is
 * worth a line.
 */
#include "online/status.h"

#include <cstdio>
#include <utility>

namespace qxr::online {
namespace {

constexpr std::pair<std::uint8_t, const char*> kBits[] = {
    {kMalfunction, "device malfunction"},
    {kConfigurationChanged, "configuration changed"},
    {kColdStart, "cold start"},
    {kMoreStatusAvailable, "more status available"},
    {kLoopCurrentFixed, "loop current fixed"},
    {kLoopCurrentSaturated, "loop current saturated"},
    {kNonPrimaryOutOfLimits, "non-primary variable out of limits"},
    {kPrimaryOutOfLimits, "primary variable out of limits"},
};

}  // namespace

std::string describeDeviceStatus(std::uint8_t status) {
  char head[32];
  std::snprintf(head, sizeof head, "device status 0x%02X: ", status);
  std::string names;
  for (const auto& [bit, name] : kBits)
    if (status & bit) names += (names.empty() ? "" : ", ") + std::string(name);
  // A byte with no known bit set reads "device status 0x00: no condition".
  return head + (names.empty() ? std::string("no condition") : names);
}

std::string_view healthCategory(std::uint8_t status) {
  // The order of the tests sets the priority: 0x88 gives "failure", not "function check". Cold
  // start or configuration changed alone still count as "good".
  if (status & kMalfunction) return "failure";
  if (status & kLoopCurrentFixed) return "function check";
  if (status & (kLoopCurrentSaturated | kNonPrimaryOutOfLimits | kPrimaryOutOfLimits)) return "out of limits";
  if (status & kMoreStatusAvailable) return "maintenance required";
  return "good";
}

std::optional<std::string> StatusWatch::seen(std::uint8_t status) {
  // The first byte is shown only if it is not 0; after that, any change is shown. For 0, 0x40,
  // 0x40, 0 this gives no line, a line, no line, then "no condition".
  const bool show = last_ ? *last_ != status : status != 0;
  last_ = status;
  if (!show) return std::nullopt;
  return describeDeviceStatus(status);
}

}  // namespace qxr::online
