// Captures of HART traffic as pcap-ng files a standard reader (Wireshark,
// tshark, capinfos) opens: a writer of the three block types a capture needs
// (section header, interface description, enhanced packet), and a capture
// that wraps each HART-IP message in synthetic IPv4 + UDP or TCP headers so
// the reader's HART-IP dissector decodes it.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/link.h"

namespace qxr::wire {

namespace pcapng {

// Link type whose packets begin with an IPv4 or IPv6 header.
inline constexpr std::uint16_t kLinkTypeRaw = 101;

// Seen from the side that writes the capture.
enum class Direction : std::uint32_t { Inbound = 1, Outbound = 2 };

class Writer {
 public:
  // Creates (truncates) the file and writes the section header. A file that
  // cannot be created is a LinkError naming it.
  explicit Writer(const std::string& path);
  std::uint32_t addInterface(const std::string& name, std::uint16_t linkType = kLinkTypeRaw);
  void packet(std::uint32_t interface, Direction direction, std::span<const std::uint8_t> data,
              const std::string& comment, std::uint64_t timestampMicros);

 private:
  void block(std::uint32_t type, const Bytes& body);
  std::ofstream out_;
  std::string path_;
  std::uint32_t interfaces_ = 0;
};

}  // namespace pcapng

// An IPv4 address (host byte order) and port.
struct Endpoint {
  std::uint32_t address = 0x7F000001;
  std::uint16_t port = 0;
};

enum class Transport { Udp, Tcp };

// A capture file shared by every link and listener of a run. Each
// conversation (a HART-IP session, or the frames of a link that carries no
// HART-IP) is a flow between two endpoints on a named interface; messages are
// recorded in the direction they travelled. Thread-safe.
class Capture {
 public:
  explicit Capture(const std::string& path);

  // `local` is the side that writes the capture. For TCP the handshake is
  // recorded first (from the client's side), so readers reassemble the stream.
  int openFlow(const std::string& interfaceName, Transport transport, Endpoint local, Endpoint peer,
               bool localIsClient);
  void record(int flow, pcapng::Direction direction, std::span<const std::uint8_t> payload,
              const std::string& comment);
  // TCP: records the closing segments, the first FIN from the side that
  // closed. The flow is forgotten: later records on it are dropped, and a
  // capture holds only the flows still open.
  enum class Closer { Local, Peer };
  void closeFlow(int flow, Closer closer = Closer::Local);
  // Flows opened and not yet closed.
  std::size_t openFlows();

 private:
  struct Flow {
    std::uint32_t interface = 0;
    Transport transport = Transport::Udp;
    Endpoint local, peer;
    std::uint32_t localSeq = 1000, peerSeq = 5000;
  };
  void segment(Flow& f, bool fromLocal, std::uint8_t tcpFlags, std::span<const std::uint8_t> payload,
               const std::string& comment);

  std::mutex mutex_;
  pcapng::Writer writer_;
  std::map<std::string, std::uint32_t> interfaces_;
  std::map<int, Flow> flows_;
  int nextFlow_ = 0;
  // IPv4 identification of the synthetic packets.
  std::uint16_t ipIdent_ = 0;
};

// Records every exchange of a link that carries no HART-IP of its own (the
// in-process device, a serial line) as HART-IP token-passing messages over
// UDP, one request and its reply (or none) per exchange.
class CapturingLink : public Link {
 public:
  CapturingLink(std::unique_ptr<Link> inner, std::shared_ptr<Capture> capture,
                const std::string& interfaceName = "hart0");
  std::optional<Bytes> exchange(std::span<const std::uint8_t> request) override;
  std::string name() const override { return inner_->name(); }

 private:
  std::unique_ptr<Link> inner_;
  std::shared_ptr<Capture> capture_;
  int flow_;
  std::uint16_t sequence_ = 0;
};

// The comment recorded with a HART-IP message ("session initiate request",
// "command 3 response", ...).
std::string captureComment(std::span<const std::uint8_t> message);

}  // namespace qxr::wire
