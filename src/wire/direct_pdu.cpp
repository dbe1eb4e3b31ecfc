/*
 * Answers each command of a Direct PDU in order. The local handler is offered each command first;
 * otherwise the command goes in a HART frame to the device's own long address, learned beforehand
 * with command 0. A local answer that asks to close drops the whole reply. Each remaining command
 * gets an entry in the reply, and command 48 then supplies the device status and the extended
 * status.
 */
#include "wire/direct_pdu.h"

#include "wire/frame.h"

namespace qxr::wire::hartip {
namespace {

// Response codes of a command the device could not be asked.
constexpr std::uint8_t kTooFewDataBytes = 5;
constexpr std::uint8_t kNoAnswer = 0x81;  // communication error: the device stayed silent
constexpr std::uint8_t kExtendedCommand = 31;

// nullopt when the frame cannot be encoded, when the device gives no reply, or when decodeReply
// refuses the reply (wrong type, address or command, or a damaged frame).
std::optional<Frame> ask(const FrameHandler& device, const Frame& request) {
  FrameBytes bytes;
  try {
    bytes = encode(request);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
  const auto reply = device(bytes);
  if (!reply) return std::nullopt;
  Decoded d = decodeReply(request, *reply);
  return d.frame;
}

// The device's own long address, from command 0 at polling address 0.
std::optional<Address> selfAddress(const FrameHandler& device) {
  Frame identify;
  identify.address = Address::shortForm(0);
  identify.command = 0;
  const auto reply = ask(device, identify);
  if (!reply || reply->status.commError() || reply->data.size() < 12) return std::nullopt;
  const auto& d = reply->data;
  // Bytes 1 and 2 are the device type and bytes 9 to 11 the device id. For example 0x12,0x34 and
  // 0x00,0x01,0x02 give the long address 12 34 00 01 02.
  return Address::longForm(d[1], d[2], std::uint32_t{d[9]} << 16 | std::uint32_t{d[10]} << 8 | d[11]);
}

}  // namespace

DirectAnswer answerDirectPdu(const DirectPdu& request, const FrameHandler& device, const LocalCommands& local) {
  DirectPdu out;
  const std::optional<Address> self = selfAddress(device);
  for (const auto& c : request.commands) {
    if (local) {
      if (auto answer = local(c)) {
        if (answer->close) return {};
        out.commands.push_back(answer->reply);
        continue;
      }
    }
    DirectCommand r;
    r.number = c.number;
    Frame f;
    f.address = self.value_or(Address::shortForm(0));
    // Numbers 0 to 255 other than 31 go as they are. Command 31 itself and larger numbers go
    // through command 31, with the number as two leading big-endian bytes; for example, 1000
    // becomes 0x03,0xE8.
    if (c.number <= 255 && c.number != kExtendedCommand) {
      f.command = static_cast<std::uint8_t>(c.number);
      f.data = c.data;
    } else {
      f.command = kExtendedCommand;
      f.data = {static_cast<std::uint8_t>(c.number >> 8), static_cast<std::uint8_t>(c.number)};
      f.data.insert(f.data.end(), c.data.begin(), c.data.end());
    }
    // Checked here because encode would throw on these data; the command gets response code 5
    // without reaching the device.
    if (f.data.size() > kMaxByteCount) {
      r.responseCode = kTooFewDataBytes;
      out.commands.push_back(r);
      continue;
    }
    // With no self address nothing is sent, so each such command gets 0x81.
    const auto reply = self ? ask(device, f) : std::nullopt;
    if (!reply) {
      r.responseCode = kNoAnswer;
    } else {
      r.responseCode = reply->status.first;
      // Each answered command overwrites this, so the last one wins unless command 48 answers
      // below.
      out.deviceStatus = reply->status.second;
      r.data = reply->data;
      // Command 31's reply repeats the extended number first.
      if (f.command == kExtendedCommand && r.data.size() >= 2) r.data.erase(r.data.begin(), r.data.begin() + 2);
    }
    out.commands.push_back(std::move(r));
  }
  // The extended device status is byte 6 of command 48's reply.
  if (self) {
    Frame status;
    status.address = *self;
    status.command = 48;
    if (const auto reply = ask(device, status); reply && !reply->status.commError()) {
      out.deviceStatus = reply->status.second;
      if (reply->data.size() > 6) out.extendedStatus = reply->data[6];
    }
  }
  return {out};
}

}  // namespace qxr::wire::hartip
