/*
 * Decodes, checks and encodes the request data of the two credential-writing provisioning
 * commands, and blanks their secrets inside whole HART-IP messages. Both decoders walk a fixed
 * layout (slot byte, reserved byte, the command's secret field, then a 128-byte identity field),
 * and their checks run in a set order, so the first fault found picks the response code. The
 * encoders fill the same layout into zero-initialised buffers. withoutSecrets finds the extended
 * command number in either PDU form and hands the data to zero, which asks secretRange which bytes
 * to overwrite.
 */
#include "wire/provisioning.h"

#include <algorithm>

namespace qxr::wire::provisioning {
namespace {

// Where the secret lies in the request data of a provisioning command.
std::optional<std::pair<std::size_t, std::size_t>> secretRange(std::uint16_t command) {
  if (command == kWritePakePassword) return std::pair<std::size_t, std::size_t>{2, 64};
  if (command == kWritePreSharedKey) return std::pair<std::size_t, std::size_t>{3, kPskKeyField};
  return std::nullopt;
}

bool blank(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Zeroes the secret of `command` in request data that starts at `at`.
bool zero(Bytes& message, std::size_t at, std::size_t end, std::uint16_t command) {
  const auto range = secretRange(command);
  if (!range || at >= end) return false;
  const std::size_t from = std::min(end, at + range->first);
  const std::size_t to = std::min(end, at + range->first + range->second);
  std::fill(message.begin() + static_cast<std::ptrdiff_t>(from), message.begin() + static_cast<std::ptrdiff_t>(to), 0);
  return to > from;
}

}  // namespace

std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
  // Each byte enters the high end of the register and is shifted out most significant bit first.
  std::uint16_t crc = 0xFFFF;
  for (auto b : bytes) {
    crc ^= static_cast<std::uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

namespace {

// The options and slot of byte 0 and the reserved byte 1 of 541 and 542:
// the response code that refuses them, or 0.
std::uint8_t decodeSlot(std::span<const std::uint8_t> data, psk::Credential& c) {
  // Byte 0 carries options in its high nibble and the slot in its low one. Example: 0x83 gives
  // slot 3, read-only. Callers check the request size first, so bytes 0 and 1 exist.
  const std::uint8_t options = data[0] >> 4;
  if (options != 0 && options != kReadOnlyOption) return rc::InvalidSlot;
  if (data[1] != 0) return rc::NotZeroFilled;
  c.slot = data[0] & 0x0F;
  c.readOnly = options == kReadOnlyOption;
  // The security manager must be able to write: it cannot be made read-only.
  if (c.slot == psk::kSecurityManager && c.readOnly) return rc::InvalidSlot;
  return rc::Success;
}

// The client identifier field: the response code that refuses it, or 0.
std::uint8_t decodeIdentity(std::span<const std::uint8_t> idField, psk::Credential& c) {
  // The identity ends at its first zero byte, or fills the whole field if it has none. An empty
  // identity passes the zero-fill and character checks and is refused only as too short.
  const auto end = std::find(idField.begin(), idField.end(), std::uint8_t{0});
  const std::size_t idLength = static_cast<std::size_t>(end - idField.begin());
  if (!blank(idField.subspan(idLength))) return rc::NotZeroFilled;
  for (std::size_t i = 0; i < idLength; ++i) {
    const std::uint8_t ch = idField[i];
    // Latin-1 text without spaces or control characters.
    if (ch <= 0x20 || ch == 0x7F || (ch >= 0x80 && ch <= 0xA0)) return rc::InvalidClientId;
  }
  if (idLength < kMinIdentity) return rc::ClientIdTooShort;
  c.identity = psk::fromLatin1(std::string(idField.begin(), idField.begin() + static_cast<std::ptrdiff_t>(idLength)));
  return rc::Success;
}

void encodeSlot(const psk::Credential& credential, Bytes& data) {
  data[0] = static_cast<std::uint8_t>((credential.readOnly ? kReadOnlyOption << 4 : 0) | (credential.slot & 0x0F));
}

void encodeIdentity(const psk::Credential& credential, Bytes& data, std::size_t at) {
  std::string latin1;
  psk::toLatin1(credential.identity, latin1);
  std::copy_n(latin1.begin(), std::min(latin1.size(), kIdentityField), data.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

// The 197 bytes hold the slot byte, the reserved byte, the key length, a 66-byte field with the
// key followed by its CRC (high byte first), then the identity. The checks follow that order, so a
// bad length wins over a bad CRC. The CRC covers the key only.
std::variant<psk::Credential, std::uint8_t> decodeWritePsk(std::span<const std::uint8_t> data) {
  if (data.size() < kPskRequestSize) return rc::TooFewDataBytes;
  psk::Credential c;
  if (const auto code = decodeSlot(data, c)) return code;
  const std::size_t length = data[2];
  // A 128-bit key and its CRC; the field could hold longer keys, this device
  // takes the key size TLS is given.
  if (length != psk::kKeyBytes + 2) return rc::InvalidKeyLength;
  const auto field = data.subspan(3, kPskKeyField);
  if (!blank(field.subspan(length))) return rc::NotZeroFilled;
  const auto key = field.first(psk::kKeyBytes);
  const std::uint16_t sent = static_cast<std::uint16_t>(field[psk::kKeyBytes] << 8 | field[psk::kKeyBytes + 1]);
  if (crc16(key) != sent) return rc::CrcMismatch;
  if (const auto code = decodeIdentity(data.subspan(3 + kPskKeyField, kIdentityField), c)) return code;
  c.key = psk::SecretBytes(Bytes(key.begin(), key.end()));
  return c;
}

// The 194 bytes hold the slot byte, the reserved byte, a 64-byte zero-terminated password field,
// then the identity. The password bytes reach checkPassword as Latin-1, without conversion.
std::variant<psk::Credential, std::uint8_t> decodeWritePassword(std::span<const std::uint8_t> data) {
  if (data.size() < kPasswordRequestSize) return rc::TooFewDataBytes;
  psk::Credential c;
  if (const auto code = decodeSlot(data, c)) return code;
  const auto field = data.subspan(2, kPasswordField);
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  const std::size_t length = static_cast<std::size_t>(end - field.begin());
  // 63 characters at most: the field always ends in a zero.
  if (length == kPasswordField) return rc::InvalidPassword;
  if (!blank(field.subspan(length))) return rc::NotZeroFilled;
  const std::string_view text(reinterpret_cast<const char*>(field.data()), length);
  switch (psk::checkPassword(text)) {
    case psk::PasswordFault::TooShort:
      return rc::PasswordTooShort;
    case psk::PasswordFault::Invalid:
      return rc::InvalidPassword;
    case psk::PasswordFault::None:
      break;
  }
  if (const auto code = decodeIdentity(data.subspan(2 + kPasswordField, kIdentityField), c)) return code;
  c.password = psk::SecretBytes(Bytes(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(length)));
  return c;
}

Bytes encodeWritePassword(const psk::Credential& credential) {
  Bytes data(kPasswordRequestSize, 0);
  encodeSlot(credential, data);
  const Bytes& password = credential.password.bytes();
  std::copy_n(password.begin(), std::min(password.size(), kPasswordField), data.begin() + 2);
  encodeIdentity(credential, data, 2 + kPasswordField);
  return data;
}

Bytes encodeWritePsk(const psk::Credential& credential) {
  Bytes data(kPskRequestSize, 0);
  encodeSlot(credential, data);
  const Bytes& key = credential.key.bytes();
  // The length byte counts the key and its two CRC bytes. The CRC follows the key directly, high
  // byte first, where decodeWritePsk reads it.
  data[2] = static_cast<std::uint8_t>(key.size() + 2);
  std::copy(key.begin(), key.end(), data.begin() + 3);
  const std::uint16_t crc = crc16(key);
  data[3 + key.size()] = static_cast<std::uint8_t>(crc >> 8);
  data[4 + key.size()] = static_cast<std::uint8_t>(crc);
  encodeIdentity(credential, data, 3 + kPskKeyField);
  return data;
}

// Bit 7 of the delimiter chooses a 5-byte address over a 1-byte one, bits 5 and 6 count expansion
// bytes, and the command byte follows. After the command come the byte count and, when the
// delimiter's low bits are 6 or 1, two status bytes. Example: delimiter 0x02 puts the command at 2
// and the number at 4 and 5, while 0x82 puts them at 6 and at 8 and 9.
std::optional<std::uint16_t> extendedCommand(std::span<const std::uint8_t> frame) {
  if (frame.empty()) return std::nullopt;
  const std::uint8_t delimiter = frame[0];
  const std::size_t command = 1 + ((delimiter & 0x80) ? 5 : 1) + ((delimiter >> 5) & 0x03);
  const bool reply = (delimiter & 0x07) == 6 || (delimiter & 0x07) == 1;
  const std::size_t data = command + 2 + (reply ? 2 : 0);
  if (frame.size() < data + 2 || frame[command] != kExtendedCommand) return std::nullopt;
  return static_cast<std::uint16_t>(frame[data] << 8 | frame[data + 1]);
}

Bytes withoutSecrets(std::span<const std::uint8_t> message, bool* redacted) {
  Bytes out(message.begin(), message.end());
  bool any = false;
  if (out.size() > 8 && out[2] == 3) {  // token-passing PDU
    const std::span<const std::uint8_t> frame(out.data() + 8, out.size() - 8);
    if (auto number = extendedCommand(frame)) {
      const std::uint8_t delimiter = frame[0];
      // The same offsets as in extendedCommand locate the data within `out`. Byte 2 of the 8-byte
      // header picked the PDU form; messages of any other form come back as an unchanged copy.
      const std::size_t command = 1 + ((delimiter & 0x80) ? 5 : 1) + ((delimiter >> 5) & 0x03);
      const bool reply = (delimiter & 0x07) == 6 || (delimiter & 0x07) == 1;
      // Request data after the extended number; the check byte stays.
      any = zero(out, 8 + command + 2 + (reply ? 2 : 0) + 2, out.size() - 1, *number);
    }
  } else if (out.size() > 8 && out[2] == 4) {  // Direct PDU
    // A low nibble of 1 in byte 1 marks a response. In a response, each command's data begins with
    // one extra byte, which the secret offsets do not count.
    const bool response = (out[1] & 0x0F) == 1;
    std::size_t at = 8 + 2;
    // Each command is a 2-byte number, a count byte and `count` data bytes. Example: a 542 request
    // with count 197 at offset 10 has its data at 13, its key field zeroed from 16 to 81, and the
    // next command sought at 210. The loop ends when fewer than three bytes remain.
    while (at + 3 <= out.size()) {
      const std::uint16_t number = static_cast<std::uint16_t>(out[at] << 8 | out[at + 1]);
      const std::size_t count = out[at + 2];
      const std::size_t data = at + 3 + (response ? 1 : 0);
      const std::size_t end = std::min(out.size(), at + 3 + count);
      any |= zero(out, data, end, number);
      at += 3 + count;
    }
  }
  if (redacted) *redacted = any;
  return out;
}

}  // namespace qxr::wire::provisioning
