// The bodies of the HART-IP version-2 messages: Direct PDU (message id 4),
// which carries commands to the device itself without an address, and Read
// Audit Log (id 5), the device's record of its sessions. Encoders and
// decoders only; decoders take any bytes and never read outside them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "wire/link.h"

namespace qxr::wire::hartip {

// One command of a Direct PDU: a 16-bit number and its data (in a response,
// the response code comes first).
struct DirectCommand {
  std::uint16_t number = 0;
  std::uint8_t responseCode = 0;  // responses only
  Bytes data;
};

struct DirectPdu {
  std::uint8_t deviceStatus = 0;
  std::uint8_t extendedStatus = 0;
  std::vector<DirectCommand> commands;
};

inline constexpr std::size_t kDirectPduMinRequest = 5;

Bytes encodeDirectRequest(const DirectPdu& pdu);
Bytes encodeDirectResponse(const DirectPdu& pdu);
// The reason text when the body is not a whole number of commands.
std::variant<DirectPdu, std::string> decodeDirectRequest(std::span<const std::uint8_t> body);
std::variant<DirectPdu, std::string> decodeDirectResponse(std::span<const std::uint8_t> body);

// Read Audit Log.
struct AuditRequest {
  std::uint8_t start = 0;
  std::uint8_t count = 0;
};

namespace audit_status {  // of one session
inline constexpr std::uint16_t WritesOccurred = 0x1;
inline constexpr std::uint16_t BadSessionInit = 0x2;
inline constexpr std::uint16_t Aborted = 0x4;
inline constexpr std::uint16_t Timeout = 0x8;
inline constexpr std::uint16_t Insecure = 0x10;
}  // namespace audit_status

inline constexpr std::uint64_t kStillConnected = ~std::uint64_t{0};
inline constexpr std::uint16_t kAuditRecordSize = 58;

struct AuditRecord {
  std::uint32_t clientIpv4 = 0;  // host order; written in network order
  std::array<std::uint8_t, 16> clientIpv6{};
  std::uint16_t clientPort = 0;
  std::uint16_t serverPort = 0;
  std::uint64_t connectTime = 0;  // Unix seconds
  std::uint64_t disconnectTime = kStillConnected;
  std::uint16_t status = 0;
  std::uint16_t startChangeCounter = 0;
  std::uint16_t endChangeCounter = 0;
  std::uint32_t publishCount = 0;
  std::uint32_t requestCount = 0;
  std::uint32_t responseCount = 0;
};

struct AuditLogResponse {
  std::uint8_t start = 0;
  std::uint64_t powerUpTime = 0;
  std::uint64_t lastSecurityChange = 0;
  std::uint16_t serverStatus = 0;
  std::vector<AuditRecord> records;
};

// The request is exactly 2 bytes; anything else is nullopt.
std::optional<AuditRequest> decodeAuditRequest(std::span<const std::uint8_t> body);
Bytes encodeAuditRequest(AuditRequest request);
Bytes encodeAuditResponse(const AuditLogResponse& response);
std::variant<AuditLogResponse, std::string> decodeAuditResponse(std::span<const std::uint8_t> body);

}  // namespace qxr::wire::hartip
