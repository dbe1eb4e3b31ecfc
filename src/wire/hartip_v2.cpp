/*
 * Encodes and decodes the bodies of the Direct PDU and Read Audit Log messages, with every
 * multi-byte field big-endian through put and get. Requests and responses of a Direct PDU share
 * one encoder and one decoder, which differ only in whether each command carries a leading
 * response code. An audit response is a 22-byte header followed by records, and the decoder checks
 * the record size stated in the body against the bytes present before reading any record.
 */
#include "wire/hartip_v2.h"

#include <array>

namespace qxr::wire::hartip {
namespace {

// Big-endian fields.
void put(Bytes& out, std::uint64_t v, int bytes) {
  // Writes the low `bytes` bytes of v, most significant first: put(out, 0x1234, 2) appends 0x12
  // then 0x34, and any higher bits are dropped.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Has no bounds check, so every caller must first prove that at + bytes lies inside b.
std::uint64_t get(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Commands after the two status bytes; a response's byte count includes the
// response code.
std::variant<DirectPdu, std::string> decodeDirect(std::span<const std::uint8_t> body, bool response) {
  // Five bytes are the two status bytes plus one three-byte command header, and responses get the
  // same floor, so a body with status bytes but no command is rejected.
  if (body.size() < kDirectPduMinRequest)
    return "a direct PDU of " + std::to_string(body.size()) + " bytes holds no command";
  DirectPdu pdu;
  pdu.deviceStatus = body[0];
  pdu.extendedStatus = body[1];
  std::size_t at = 2;
  while (at < body.size()) {
    if (body.size() - at < 3) return "a command header is cut short at byte " + std::to_string(at);
    DirectCommand c;
    c.number = static_cast<std::uint16_t>(get(body, at, 2));
    const std::size_t count = body[at + 2];
    at += 3;
    if (body.size() - at < count)
      return "command " + std::to_string(c.number) + " claims " + std::to_string(count) + " bytes, " +
             std::to_string(body.size() - at) + " remain";
    // In a response the count includes the response code: count 3 over 00 AA BB gives response
    // code 0 and data AA BB, and count 0 is refused because the code must be present.
    if (response) {
      if (count < 1) return "command " + std::to_string(c.number) + " has no response code";
      c.responseCode = body[at];
      c.data.assign(body.begin() + static_cast<std::ptrdiff_t>(at + 1),
                    body.begin() + static_cast<std::ptrdiff_t>(at + count));
    } else {
      c.data.assign(body.begin() + static_cast<std::ptrdiff_t>(at), body.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    at += count;
    pdu.commands.push_back(std::move(c));
  }
  return pdu;
}

Bytes encodeDirect(const DirectPdu& pdu, bool response) {
  Bytes out{pdu.deviceStatus, pdu.extendedStatus};
  for (const auto& c : pdu.commands) {
    put(out, c.number, 2);
    // The count byte must hold the data length, plus one for the response code in a response, so
    // data is clipped: a 300-byte response payload is written as count 255 with its first 254
    // bytes, and the rest is dropped.
    const std::size_t room = response ? 254 : 255;
    const std::size_t n = std::min(c.data.size(), room);
    out.push_back(static_cast<std::uint8_t>(n + (response ? 1 : 0)));
    if (response) out.push_back(c.responseCode);
    out.insert(out.end(), c.data.begin(), c.data.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

// Start, record count, power-up time, last security change, server status and record size, in that
// order.
constexpr std::size_t kAuditHeader = 1 + 1 + 8 + 8 + 2 + 2;

}  // namespace

Bytes encodeDirectRequest(const DirectPdu& pdu) { return encodeDirect(pdu, false); }
Bytes encodeDirectResponse(const DirectPdu& pdu) { return encodeDirect(pdu, true); }
std::variant<DirectPdu, std::string> decodeDirectRequest(std::span<const std::uint8_t> body) {
  return decodeDirect(body, false);
}
std::variant<DirectPdu, std::string> decodeDirectResponse(std::span<const std::uint8_t> body) {
  return decodeDirect(body, true);
}

std::optional<AuditRequest> decodeAuditRequest(std::span<const std::uint8_t> body) {
  if (body.size() != 2) return std::nullopt;
  return AuditRequest{body[0], body[1]};
}

Bytes encodeAuditRequest(AuditRequest request) { return {request.start, request.count}; }

Bytes encodeAuditResponse(const AuditLogResponse& r) {
  // The count is one byte, so at most 255 records are written, and the loop below stops at the
  // same limit.
  Bytes out{r.start, static_cast<std::uint8_t>(std::min<std::size_t>(r.records.size(), 255))};
  put(out, r.powerUpTime, 8);
  put(out, r.lastSecurityChange, 8);
  put(out, r.serverStatus, 2);
  // The record size is written so that a reader can step over records laid out longer than it
  // knows; the fields below add up to exactly 58 bytes.
  put(out, kAuditRecordSize, 2);
  for (std::size_t i = 0; i < r.records.size() && i < 255; ++i) {
    const AuditRecord& a = r.records[i];
    put(out, a.clientIpv4, 4);  // network order, as the address is written everywhere else
    out.insert(out.end(), a.clientIpv6.begin(), a.clientIpv6.end());
    put(out, a.clientPort, 2);
    put(out, a.serverPort, 2);
    put(out, a.connectTime, 8);
    put(out, a.disconnectTime, 8);
    put(out, a.status, 2);
    put(out, a.startChangeCounter, 2);
    put(out, a.endChangeCounter, 2);
    put(out, a.publishCount, 4);
    put(out, a.requestCount, 4);
    put(out, a.responseCount, 4);
  }
  return out;
}

std::variant<AuditLogResponse, std::string> decodeAuditResponse(std::span<const std::uint8_t> body) {
  if (body.size() < kAuditHeader) return "an audit log response of " + std::to_string(body.size()) + " bytes";
  AuditLogResponse r;
  r.start = body[0];
  const std::size_t count = body[1];
  r.powerUpTime = get(body, 2, 8);
  r.lastSecurityChange = get(body, 10, 8);
  r.serverStatus = static_cast<std::uint16_t>(get(body, 18, 2));
  const std::size_t size = get(body, 20, 2);
  // Any smaller size could not hold the fields read below, and this check also keeps zero out of
  // the division that follows.
  if (size < kAuditRecordSize) return "audit records of " + std::to_string(size) + " bytes";
  // Dividing instead of multiplying count by size cannot overflow: 138 bytes with size 58 leave
  // 116 / 58 = 2 records of room, so a count of 3 is refused. Bytes after the last record are
  // ignored.
  if ((body.size() - kAuditHeader) / size < count)
    return std::to_string(count) + " audit records do not fit in " + std::to_string(body.size()) + " bytes";
  for (std::size_t i = 0; i < count; ++i) {
    // Records are stepped by the stated size, so with a larger size only the first 58 bytes of
    // each record are read.
    const std::size_t at = kAuditHeader + i * size;
    AuditRecord a;
    a.clientIpv4 = static_cast<std::uint32_t>(get(body, at, 4));
    std::copy(body.begin() + static_cast<std::ptrdiff_t>(at + 4), body.begin() + static_cast<std::ptrdiff_t>(at + 20),
              a.clientIpv6.begin());
    a.clientPort = static_cast<std::uint16_t>(get(body, at + 20, 2));
    a.serverPort = static_cast<std::uint16_t>(get(body, at + 22, 2));
    a.connectTime = get(body, at + 24, 8);
    a.disconnectTime = get(body, at + 32, 8);
    a.status = static_cast<std::uint16_t>(get(body, at + 40, 2));
    a.startChangeCounter = static_cast<std::uint16_t>(get(body, at + 42, 2));
    a.endChangeCounter = static_cast<std::uint16_t>(get(body, at + 44, 2));
    a.publishCount = static_cast<std::uint32_t>(get(body, at + 46, 4));
    a.requestCount = static_cast<std::uint32_t>(get(body, at + 50, 4));
    a.responseCount = static_cast<std::uint32_t>(get(body, at + 54, 4));
    r.records.push_back(a);
  }
  return r;
}

}  // namespace qxr::wire::hartip
