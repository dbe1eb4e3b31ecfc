// The device's provisioning commands of HART-IP version 2 (extended command
// numbers 538-547, sent through command 31 or in a Direct PDU): the layout
// and checks of 541 Write Client PAKE Password and 542 Write Client
// Pre-Shared Key, and the hiding of secrets
// before a message is shown or recorded anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "wire/link.h"
#include "wire/psk.h"

namespace qxr::wire::provisioning {

inline constexpr std::uint16_t kFirst = 538;
inline constexpr std::uint16_t kLast = 547;
inline constexpr std::uint16_t kWritePakePassword = 541;
inline constexpr std::uint16_t kWritePreSharedKey = 542;
inline constexpr std::uint8_t kExtendedCommand = 31;

// Response codes of 541 and 542.
namespace rc {
inline constexpr std::uint8_t Success = 0;
inline constexpr std::uint8_t LockedToVersion1 = 2;
inline constexpr std::uint8_t TooFewDataBytes = 5;
inline constexpr std::uint8_t DeviceSpecificError = 6;
inline constexpr std::uint8_t InvalidPassword = 9;
inline constexpr std::uint8_t PasswordTooShort = 10;
inline constexpr std::uint8_t InvalidKeyLength = 10;
inline constexpr std::uint8_t NotZeroFilled = 11;
inline constexpr std::uint8_t InvalidSlot = 12;
inline constexpr std::uint8_t DuplicateClientId = 13;
inline constexpr std::uint8_t NotImplemented = 64;
inline constexpr std::uint8_t CrcMismatch = 65;
inline constexpr std::uint8_t InvalidClientId = 66;
inline constexpr std::uint8_t ClientIdTooShort = 67;
}  // namespace rc

inline constexpr std::size_t kPasswordRequestSize = 194;
inline constexpr std::size_t kPasswordField = 64;  // Latin-1, zero-filled
inline constexpr std::size_t kPskRequestSize = 197;
inline constexpr std::size_t kPskKeyField = 66;   // key then CRC, zero-filled
inline constexpr std::size_t kIdentityField = 128;
inline constexpr std::size_t kMinIdentity = 8;
inline constexpr std::uint8_t kReadOnlyOption = 0x8;

// CRC-16/CCITT: polynomial 0x1021, initial value 0xFFFF, no reflection.
std::uint16_t crc16(std::span<const std::uint8_t> bytes);

// A 542 request: the slot's new credential (form left Raw; the device keeps
// the slot's own), or the response code that refuses it. The duplicate-identity
// check needs the other slots and is the caller's.
std::variant<psk::Credential, std::uint8_t> decodeWritePsk(std::span<const std::uint8_t> data);
// The request bytes of 542 for a credential (a 16-byte key).
Bytes encodeWritePsk(const psk::Credential& credential);

// A 541 request: the slot, its identity and password (Latin-1 bytes in
// `password`; no key), or the response code that refuses it. The
// duplicate-identity check is the caller's, as for 542.
std::variant<psk::Credential, std::uint8_t> decodeWritePassword(std::span<const std::uint8_t> data);
// The request bytes of 541 for a credential with a password.
Bytes encodeWritePassword(const psk::Credential& credential);

// The extended command number a token-passing frame carries (command 31
// with the number in its first two data bytes, request or reply), if any.
std::optional<std::uint16_t> extendedCommand(std::span<const std::uint8_t> frame);

// A HART-IP message with every key and password of a provisioning command
// (in a token-passing or Direct PDU, request or response) overwritten with
// zeros; other messages come back unchanged. `redacted` says whether any was.
Bytes withoutSecrets(std::span<const std::uint8_t> message, bool* redacted = nullptr);

}  // namespace qxr::wire::provisioning
