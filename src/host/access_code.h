// The device access code of this installation: a service of the module's own
// that a host may offer beside a run's builtins, not one of the host's
// builtins. The core asks the builtins object of a run whether it also is an
// AccessCodeSource; a host without one leaves the unlock methods without a
// code, and they tell the user so.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/builtins.h"

namespace qxr::host {

// The lowest and highest device access code; 0 is the lock value, never a code.
inline constexpr std::int32_t kLowestAccessCode = 1;
inline constexpr std::int32_t kHighestAccessCode = 99;

constexpr bool validAccessCode(std::int64_t code) { return code >= kLowestAccessCode && code <= kHighestAccessCode; }

// The code a setting's text gives: one or two decimal digits, 1 to 99;
// nothing for any other text.
constexpr std::optional<std::int32_t> accessCodeFromText(std::string_view text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  std::int32_t code = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    code = code * 10 + (c - '0');
  }
  if (!validAccessCode(code)) return std::nullopt;
  return code;
}

class AccessCodeSource {
 public:
  virtual ~AccessCodeSource() = default;
  // The configured code (kLowestAccessCode to kHighestAccessCode), or nothing
  // when none is configured. A secret: never shown, logged or traced in clear.
  virtual std::optional<std::int32_t> DeviceAccessCode() = 0;
};

// The code the builtins' host supplies; nothing where the host has no source
// or no code.
inline std::optional<std::int32_t> deviceAccessCode(BuiltinServices& builtins) {
  auto* source = dynamic_cast<AccessCodeSource*>(&builtins);
  if (!source) return std::nullopt;
  return source->DeviceAccessCode();
}

}  // namespace qxr::host
