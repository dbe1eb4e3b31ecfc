// The field-device status byte of a reply (its second status byte): the
// names of its bits, and the watch that says when it changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qxr::online {

inline constexpr std::uint8_t kMalfunction = 0x80;
inline constexpr std::uint8_t kConfigurationChanged = 0x40;
inline constexpr std::uint8_t kColdStart = 0x20;
inline constexpr std::uint8_t kMoreStatusAvailable = 0x10;
inline constexpr std::uint8_t kLoopCurrentFixed = 0x08;
inline constexpr std::uint8_t kLoopCurrentSaturated = 0x04;
inline constexpr std::uint8_t kNonPrimaryOutOfLimits = 0x02;
inline constexpr std::uint8_t kPrimaryOutOfLimits = 0x01;

// "device status 0x50: configuration changed, more status available";
// "device status 0x00: no condition" for 0.
std::string describeDeviceStatus(std::uint8_t status);

// The health a status byte puts the device in, in the four categories of
// field-device diagnostics (and "good"): failure (malfunction), function
// check (loop current fixed), out of limits (saturated, a variable out
// of limits), maintenance required (more status available), the worst first.
std::string_view healthCategory(std::uint8_t status);

// Tells which replies' statuses deserve a line: the first that is not 0, and
// every one that differs from the one before.
class StatusWatch {
 public:
  // The line to show for this reply's status, if any.
  std::optional<std::string> seen(std::uint8_t status);
  std::optional<std::uint8_t> last() const { return last_; }

 private:
  std::optional<std::uint8_t> last_;
};

}  // namespace qxr::online
