/*
 * Reads the data of an identity reply into an Identity, using the byte layout its universal
 * revision selects. It then compares that identity with the one the description expects and
 * formats readable identity strings.
 */
#include "online/identity.h"

#include <cstdio>

namespace qxr::online {
namespace {

constexpr std::size_t kHart5Bytes = 12;
// The manufacturer occupies bytes 17 and 18, so the reply must hold at least 19 bytes.
constexpr std::size_t kManufacturerAt = 17;  // revision 7: bytes 17-18
constexpr std::uint8_t kExpansionMark = 254;
constexpr std::uint8_t kExpandedTypeRevision = 6;

std::string hex(unsigned v, int digits) {
  char buf[16];
  // Uppercase hex padded to at least `digits`: hex(0xF9, 2) gives "0xF9", and a wider value such
  // as 0x1234 is not cut.
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

}  // namespace

wire::Address Identity::address() const {
  return wire::Address::longForm(static_cast<std::uint8_t>(expandedType >> 8),
                                 static_cast<std::uint8_t>(expandedType & 0xFF), deviceId);
}

ParsedIdentity parseIdentity(std::span<const std::uint8_t> d) {
  if (d.size() < kHart5Bytes)
    return {std::nullopt, "identity reply of " + std::to_string(d.size()) + " bytes, at least 12 expected"};
  if (d[0] != kExpansionMark) return {std::nullopt, "identity reply without 254 in its first byte"};
  Identity id;
  id.universalRevision = d[4];
  id.deviceRevision = d[5];
  // A 24-bit id, most significant byte first: bytes 0x12 0x34 0x56 give 0x123456.
  id.deviceId = (std::uint32_t{d[9]} << 16) | (std::uint32_t{d[10]} << 8) | d[11];
  // Bytes 1-2 are stored as expandedType for every revision, so address() works for revision 5
  // replies too.
  id.expandedType = static_cast<std::uint16_t>((d[1] << 8) | d[2]);
  id.deviceType = d[2];
  if (id.universalRevision < kExpandedTypeRevision) {
    id.manufacturer = d[1];
  } else {
    if (d.size() < kManufacturerAt + 2)
      return {std::nullopt, "identity reply of universal revision " + std::to_string(id.universalRevision) +
                                " without the manufacturer (bytes 17-18)"};
    id.manufacturer = static_cast<std::uint16_t>((d[kManufacturerAt] << 8) | d[kManufacturerAt + 1]);
  }
  return {id, ""};
}

Match match(const Identity& found, const ExpectedIdentity& expected) {
  // A different manufacturer or device type gives Other before device revisions are compared.
  if (found.manufacturer != expected.manufacturer || found.deviceType != expected.deviceType) return Match::Other;
  if (found.deviceRevision < expected.deviceRevision) return Match::Older;
  if (found.deviceRevision > expected.deviceRevision) return Match::Newer;
  return Match::Same;
}

std::string describe(std::uint16_t manufacturer, std::uint8_t deviceType, std::optional<std::uint8_t> revision) {
  std::string s = "manufacturer " + hex(manufacturer, 2) + ", device type " + hex(deviceType, 2);
  if (revision) s += ", device revision " + std::to_string(*revision);
  return s;
}

}  // namespace qxr::online
