// Who answers at the other end of the line: the identity reply (command 0)
// read in the layout its universal revision gives, and the verdict whether
// that device is the one the description is for.
//
// Universal revision 5: manufacturer in byte 1, device type in byte 2.
// Revision 6 and later: bytes 1-2 are the expanded device type (the device
// type is its low byte) and, from revision 7 on (22 bytes), the manufacturer
// is bytes 17-18. Device revision in byte 5, device id in bytes 9-11 for all.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "wire/frame.h"

namespace qxr::online {

struct Identity {
  std::uint8_t universalRevision = 0;
  std::uint16_t manufacturer = 0;
  std::uint16_t expandedType = 0;  // revision 6 and later; the manufacturer and type bytes in revision 5
  std::uint8_t deviceType = 0;
  std::uint8_t deviceRevision = 0;
  std::uint32_t deviceId = 0;
  // The long address the reply names.
  wire::Address address() const;
};

// The identity a reply's data carry; nothing, with the reason, when they are
// not an identity reply (too short, no 254 in byte 0, a revision 6 or later
// reply without the manufacturer).
struct ParsedIdentity {
  std::optional<Identity> identity;
  std::string problem;
};
ParsedIdentity parseIdentity(std::span<const std::uint8_t> data);

// What the description is for.
struct ExpectedIdentity {
  std::uint16_t manufacturer = 0;
  std::uint8_t deviceType = 0;
  std::uint8_t deviceRevision = 0;
};

enum class Match {
  Same,    // this device
  Newer,   // this device type at a higher device revision: used as this one
  Other,   // another manufacturer or device type
  Older,   // a lower device revision
};
Match match(const Identity& found, const ExpectedIdentity& expected);

// "manufacturer 0xF9, device type 0xFD" (with ", device revision N" when
// `revision`).
std::string describe(std::uint16_t manufacturer, std::uint8_t deviceType, std::optional<std::uint8_t> revision = {});

}  // namespace qxr::online
