/*
 * Writes pcapng capture files and builds synthetic network traffic to put in them. Writer emits
 * the section header when constructed, then interface and packet blocks in little-endian order,
 * flushing each block. Capture, guarded by one mutex, wraps each payload in IPv4 and UDP or TCP
 * headers with valid checksums and keeps per-flow TCP sequence numbers, so a protocol analyser can
 * dissect the file; record writes nothing for a flow that openFlow has not opened or closeFlow has
 * closed. CapturingLink wraps another link and records each request and reply as HART-IP messages
 * on a loopback UDP flow.
 */
#include "wire/pcapng.h"

#include <chrono>
#include <limits>

#include "wire/big_endian.h"
#include "wire/hartip.h"

namespace qxr::wire {
namespace pcapng {
namespace {

// The byte-order magic in the section header tells readers that these fields are little-endian.
void u16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void pad4(Bytes& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}
// Layout is code, unpadded length, value, then zero padding to 4 bytes: a 6-byte value takes 2+2+6
// = 10 bytes, padded to 12. The padding is measured from the body start, which is correct because
// a block body begins 8 bytes into a 4-aligned block.
void option(Bytes& b, std::uint16_t code, std::span<const std::uint8_t> value) {
  u16(b, code);
  u16(b, static_cast<std::uint16_t>(value.size()));
  b.insert(b.end(), value.begin(), value.end());
  pad4(b);
}
void option(Bytes& b, std::uint16_t code, const std::string& text) {
  option(b, code, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
void endOfOptions(Bytes& b) { u32(b, 0); }

constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 1;
constexpr std::uint32_t kEnhancedPacket = 6;
constexpr std::uint16_t kOptComment = 1;
constexpr std::uint16_t kOptUserApplication = 4;
constexpr std::uint16_t kOptIfName = 2;
constexpr std::uint16_t kOptEpbFlags = 2;

}  // namespace

Writer::Writer(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc), path_(path) {
  if (!out_) throw LinkError("cannot create capture file '" + path + "'");
  Bytes body;
  u32(body, 0x1A2B3C4D);  // byte-order magic: the reader learns our endianness from it
  // Format version 1.0.
  u16(body, 1);
  u16(body, 0);
  u32(body, 0xFFFFFFFF);  // section length not known in advance
  u32(body, 0xFFFFFFFF);
  option(body, kOptUserApplication, std::string("qxr500"));
  endOfOptions(body);
  block(kSectionHeader, body);
}

std::uint32_t Writer::addInterface(const std::string& name, std::uint16_t linkType) {
  Bytes body;
  u16(body, linkType);
  u16(body, 0);
  u32(body, 0);  // no snap length limit
  option(body, kOptIfName, name);
  endOfOptions(body);
  block(kInterfaceDescription, body);
  // Interface ids follow the order of interface blocks in the section, starting at 0, and the
  // post-increment returns exactly that id.
  return interfaces_++;
}

void Writer::packet(std::uint32_t interface, Direction direction, std::span<const std::uint8_t> data,
                    const std::string& comment, std::uint64_t timestampMicros) {
  Bytes body;
  u32(body, interface);
  // The 64-bit microsecond timestamp is written high word first. With no resolution option
  // written, readers use the format's default of microseconds.
  u32(body, static_cast<std::uint32_t>(timestampMicros >> 32));
  u32(body, static_cast<std::uint32_t>(timestampMicros));
  u32(body, static_cast<std::uint32_t>(data.size()));
  // Captured and original lengths are equal because packets are never truncated.
  u32(body, static_cast<std::uint32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  pad4(body);
  if (!comment.empty()) option(body, kOptComment, comment);
  Bytes flags;
  u32(flags, static_cast<std::uint32_t>(direction));
  option(body, kOptEpbFlags, flags);
  endOfOptions(body);
  block(kEnhancedPacket, body);
}

void Writer::block(std::uint32_t type, const Bytes& body) {
  Bytes b;
  // Type, both length words and the body: a 16-byte body gives 28. The length is repeated at the
  // end so readers can walk the file backwards.
  const auto total = static_cast<std::uint32_t>(12 + body.size());
  u32(b, type);
  u32(b, total);
  b.insert(b.end(), body.begin(), body.end());
  u32(b, total);
  out_.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  // Flushed per block so a run that ends abruptly still leaves a readable file.
  out_.flush();
  if (!out_) throw LinkError("cannot write capture file '" + path_ + "'");
}

}  // namespace pcapng

namespace {

void be16(Bytes& b, std::uint16_t v) { putU16(b, v); }
void be32(Bytes& b, std::uint32_t v) { putU32(b, v); }

std::uint32_t sumWords(std::span<const std::uint8_t> b, std::uint32_t sum = 0) {
  // This is the ones' complement sum of big-endian 16-bit words; an odd last byte counts as the
  // high byte of a word padded with zero.
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) sum += static_cast<std::uint32_t>((b[i] << 8) | b[i + 1]);
  if (b.size() % 2) sum += static_cast<std::uint32_t>(b.back() << 8);
  return sum;
}
std::uint16_t fold(std::uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// IPv4 header + transport header + payload, with correct checksums.
Bytes ipPacket(Endpoint src, Endpoint dst, std::uint8_t protocol, Bytes transport, std::uint16_t ident) {
  // Pseudo-header checksum over the transport segment.
  Bytes pseudo;
  be32(pseudo, src.address);
  be32(pseudo, dst.address);
  pseudo.push_back(0);
  pseudo.push_back(protocol);
  be16(pseudo, static_cast<std::uint16_t>(transport.size()));
  // The transport's checksum field, at offset 6 for UDP or 16 for TCP, is still zero from segment,
  // so summing the pseudo-header and the whole segment gives the correct checksum.
  const std::size_t checksumAt = protocol == 17 ? 6 : 16;
  std::uint16_t c = fold(sumWords(transport, sumWords(pseudo)));
  // In UDP a zero checksum means none was computed, so a computed zero is sent as 0xFFFF.
  if (protocol == 17 && c == 0) c = 0xFFFF;
  transport[checksumAt] = static_cast<std::uint8_t>(c >> 8);
  transport[checksumAt + 1] = static_cast<std::uint8_t>(c);

  Bytes ip;
  // Version 4 with a 20-byte header and no options. The checksum is zeroed, summed over the
  // header, then stored at bytes 10 and 11.
  ip.push_back(0x45);
  ip.push_back(0);
  be16(ip, static_cast<std::uint16_t>(20 + transport.size()));
  be16(ip, ident);
  be16(ip, 0x4000);  // don't fragment
  ip.push_back(64);
  ip.push_back(protocol);
  be16(ip, 0);
  be32(ip, src.address);
  be32(ip, dst.address);
  const std::uint16_t h = fold(sumWords(ip));
  ip[10] = static_cast<std::uint8_t>(h >> 8);
  ip[11] = static_cast<std::uint8_t>(h);
  ip.insert(ip.end(), transport.begin(), transport.end());
  return ip;
}

std::uint64_t nowMicros() {
  // Wall-clock microseconds since the Unix epoch, the timestamp base that pcapng readers expect.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

constexpr std::uint8_t kFin = 0x01, kSyn = 0x02, kPsh = 0x08, kAck = 0x10;

}  // namespace

Capture::Capture(const std::string& path) : writer_(path) {}

int Capture::openFlow(const std::string& interfaceName, Transport transport, Endpoint local, Endpoint peer,
                      bool localIsClient) {
  std::lock_guard lock(mutex_);
  auto it = interfaces_.find(interfaceName);
  // Each interface name gets one interface block, written on first use and shared by later flows.
  if (it == interfaces_.end()) it = interfaces_.emplace(interfaceName, writer_.addInterface(interfaceName)).first;
  Flow f;
  f.interface = it->second;
  f.transport = transport;
  f.local = local;
  f.peer = peer;
  // Numbers are not reused while the process could still hold an old one.
  const int id = nextFlow_;
  nextFlow_ = nextFlow_ == std::numeric_limits<int>::max() ? 0 : nextFlow_ + 1;
  Flow& flow = flows_.insert_or_assign(id, f).first->second;
  // Synthesises the three-way handshake so analysers see a full connection: the client sends SYN,
  // the server SYN-ACK, and the client ACK.
  if (transport == Transport::Tcp) {
    // The handshake carries no data; the sequence numbers start after it.
    segment(flow, localIsClient, kSyn, {}, "");
    segment(flow, !localIsClient, kSyn | kAck, {}, "");
    segment(flow, localIsClient, kAck, {}, "");
  }
  return id;
}

void Capture::record(int flow, pcapng::Direction direction, std::span<const std::uint8_t> payload,
                     const std::string& comment) {
  std::lock_guard lock(mutex_);
  const auto it = flows_.find(flow);
  // An unknown or already closed flow id is ignored, so recording after closeFlow writes nothing.
  if (it == flows_.end()) return;
  // Each payload becomes one PSH-ACK segment; the flags are unused for UDP.
  segment(it->second, direction == pcapng::Direction::Outbound, kPsh | kAck, payload, comment);
}

void Capture::closeFlow(int flow, Closer closer) {
  std::lock_guard lock(mutex_);
  const auto it = flows_.find(flow);
  if (it == flows_.end()) return;
  // Forgotten even when writing the segments fails.
  Flow f = it->second;
  flows_.erase(it);
  if (f.transport == Transport::Tcp) {
    // The closer sends the first FIN-ACK, the other side answers with its own, and the closer's
    // ACK ends the flow. UDP flows write nothing on close.
    const bool local = closer == Closer::Local;
    segment(f, local, kFin | kAck, {}, "");
    segment(f, !local, kFin | kAck, {}, "");
    segment(f, local, kAck, {}, "");
  }
}

std::size_t Capture::openFlows() {
  std::lock_guard lock(mutex_);
  return flows_.size();
}

// Every caller here holds mutex_, which matters because this method advances the flow's sequence
// numbers and the shared ipIdent_.
void Capture::segment(Flow& f, bool fromLocal, std::uint8_t tcpFlags, std::span<const std::uint8_t> payload,
                      const std::string& comment) {
  const Endpoint src = fromLocal ? f.local : f.peer;
  const Endpoint dst = fromLocal ? f.peer : f.local;
  Bytes t;
  be16(t, src.port);
  be16(t, dst.port);
  std::uint8_t protocol;
  if (f.transport == Transport::Udp) {
    protocol = 17;
    // The UDP length covers the 8-byte header plus the payload; the checksum is left zero for
    // ipPacket to fill.
    be16(t, static_cast<std::uint16_t>(8 + payload.size()));
    be16(t, 0);
  } else {
    protocol = 6;
    std::uint32_t& seq = fromLocal ? f.localSeq : f.peerSeq;
    const std::uint32_t ack = fromLocal ? f.peerSeq : f.localSeq;
    be32(t, seq);
    // The acknowledgement is the other side's next sequence number, written only when ACK is set,
    // so the first SYN carries zero.
    be32(t, (tcpFlags & kAck) ? ack : 0);
    // A data offset of 5 words means a 20-byte header with no options. After it come a window of
    // 65535 and a zero checksum and urgent pointer.
    t.push_back(5 << 4);
    t.push_back(tcpFlags);
    be16(t, 65535);
    be16(t, 0);
    be16(t, 0);
    // SYN and FIN each take one sequence number.
    seq += static_cast<std::uint32_t>(payload.size()) + ((tcpFlags & (kSyn | kFin)) ? 1 : 0);
  }
  t.insert(t.end(), payload.begin(), payload.end());
  // ipIdent_ counts packets across all flows, so each IP header carries the next identification.
  const Bytes packet = ipPacket(src, dst, protocol, std::move(t), ipIdent_++);
  writer_.packet(f.interface, fromLocal ? pcapng::Direction::Outbound : pcapng::Direction::Inbound, packet,
                 comment, nowMicros());
}

std::string captureComment(std::span<const std::uint8_t> message) {
  // Too short for a HART-IP header, so a fixed text is returned and no fields are read.
  if (message.size() < hartip::kHeaderSize) return "truncated HART-IP message";
  const hartip::Header h = hartip::decodeHeader(message);
  std::string what;
  // Token-passing PDUs are named by their HART command when frameCommand finds one, giving, for
  // example, command 3 response, sequence 7; other messages use their message-id name.
  if (h.messageId == static_cast<std::uint8_t>(hartip::MessageId::TokenPassingPdu)) {
    auto cmd = hartip::frameCommand(message.subspan(hartip::kHeaderSize));
    what = cmd ? "command " + std::to_string(*cmd) : std::string("token-passing PDU");
  } else {
    what = hartip::messageIdName(h.messageId);
  }
  switch (h.type()) {
    case hartip::MessageType::Request: what += " request"; break;
    case hartip::MessageType::Response: what += " response"; break;
    case hartip::MessageType::Publish: what += " publish"; break;
    case hartip::MessageType::Nak: what += " NAK"; break;
    default: what += " type " + std::to_string(h.messageType); break;
  }
  what += ", sequence " + std::to_string(h.sequence);
  // Status is added only for responses, and only when it is nonzero.
  if (h.type() == hartip::MessageType::Response && h.status != 0) what += ", status " + std::to_string(h.status);
  return what;
}

CapturingLink::CapturingLink(std::unique_ptr<Link> inner, std::shared_ptr<Capture> capture,
                             const std::string& interfaceName)
    : inner_(std::move(inner)), capture_(std::move(capture)) {
  // The master's side is written; the device appears at the HART-IP port so
  // readers pick the right dissector.
  flow_ = capture_->openFlow(interfaceName, Transport::Udp, Endpoint{0x7F000001, 49152},
                             Endpoint{0x7F000001, hartip::kDefaultPort}, true);
}

std::optional<Bytes> CapturingLink::exchange(std::span<const std::uint8_t> request) {
  // The request and its reply share this one sequence number, so readers can pair them.
  const std::uint16_t seq = ++sequence_;
  const Bytes req = hartip::encode(hartip::MessageType::Request, hartip::MessageId::TokenPassingPdu, 0, seq, request);
  // The request is recorded before the inner exchange, so a silent device still shows the request.
  // A failed capture write throws LinkError here, before the device is asked.
  capture_->record(flow_, pcapng::Direction::Outbound, req, captureComment(req));
  auto reply = inner_->exchange(request);
  // When the device stayed silent there is no inbound record. The reply is returned unchanged
  // either way, so capturing does not alter what the master sees.
  if (reply) {
    const Bytes rsp =
        hartip::encode(hartip::MessageType::Response, hartip::MessageId::TokenPassingPdu, 0, seq, *reply);
    capture_->record(flow_, pcapng::Direction::Inbound, rsp, captureComment(rsp));
  }
  return reply;
}

}  // namespace qxr::wire
