// The device's side of HART-IP version 2: the secured channel of a session,
// the messages only version 2 has (Direct PDU, Read Audit Log) and the
// provisioning commands, which the HART-IP side answers itself.
#include <arpa/inet.h>
#include <sys/socket.h>

#include "wire/direct_pdu.h"
#include "wire/frame.h"
#include "wire/hartip_server.h"
#include "wire/hartip_v2.h"
#include "wire/provisioning.h"

namespace qxr::wire::hartip {

using net::Clock;

namespace {

// True for the whole range from provisioning::kFirst to provisioning::kLast, both ends included.
// These commands are answered by the HART-IP side itself rather than by the frame handler.
bool isProvisioning(std::uint16_t command) {
  return command >= provisioning::kFirst && command <= provisioning::kLast;
}

// The provisioning commands that only read: the server ports (538) and the
// syslog settings (543).
constexpr std::uint16_t kReadSyslogSettings = 543;

}  // namespace

// A session with no channel (version 1), no known slot, or a slot that is not read-only may send
// anything. A read-only slot may still read the server ports (kFirst) and the syslog settings
// (543). It is refused every other provisioning command, and any other command passes only if
// options_.readsOnly is set and returns true. For example, with readsOnly unset, command 1 from a
// read-only slot gives false.
bool Server::mayRequest(const Session& s, std::uint16_t command) const {
  const auto slot = s.channel ? s.channel->slot() : std::nullopt;
  // options_.security is reached only when a slot exists, and a slot needs a channel, which
  // startSecured makes from options_.security.
  if (!slot || !options_.security->readOnly(*slot)) return true;
  if (command == provisioning::kFirst || command == kReadSyslogSettings) return true;
  return !isProvisioning(command) && options_.readsOnly && options_.readsOnly(command);
}

// Gives the session its channel, a capture flow for the decrypted messages, and an audit record.
// The record is keyed by the peer's address and port and by the local listener's port, all
// converted to host byte order.
void Server::startSecured(Session& s) {
  s.channel = options_.security->channel(s.transport, net::toString(s.peer));
  const sockaddr_in& at = s.transport == Transport::Tcp ? tcpAt_ : udpAt_;
  if (options_.capture)
    s.plainFlow = options_.capture->openFlow("hartip0-decrypted", Transport::Udp, net::toEndpoint(at),
                                             net::toEndpoint(s.peer), false);
  s.audit = options_.security->audit().open(ntohl(s.peer.sin_addr.s_addr), ntohs(s.peer.sin_port),
                                            ntohs(at.sin_port), 0);
  // The handshake has the time a connection has to initiate; the session's
  // own inactivity time starts when it is done.
  s.deadline = std::min(s.deadline, Clock::now() + options_.initiateWithin);
}

// Sends nothing for a session without a channel or one already closing. Each chunk the channel
// produced is captured outbound on the ciphertext flow. On TCP the chunk is queued, and the loop
// stops at once if enqueue closed the session. On UDP each chunk goes out as its own datagram with
// MSG_DONTWAIT.
void Server::flushChannel(Session& s) {
  if (!s.channel || s.closing) return;
  const bool tcp = s.transport == Transport::Tcp;
  for (auto& chunk : s.channel->takeOutput()) {
    if (options_.capture && s.flow >= 0)
      options_.capture->record(s.flow, pcapng::Direction::Outbound, chunk, tcp ? "TLS records" : "DTLS records");
    if (tcp) {
      // Into the session's queue, like every reply: the loop sends it as the
      // peer takes it.
      if (!enqueue(s, chunk)) return;
    } else {
      ::sendto(udpSocket_.get(), chunk.data(), chunk.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&s.peer),
               sizeof s.peer);
    }
  }
  // Reached only when every chunk was queued; flush sends as much as the peer will take now.
  if (tcp) flush(s);
}

// Captures the ciphertext, feeds it to the channel and puts the messages it decrypted into
// `plain`. It then sends whatever records the channel produced before checking the state. Returns
// true while the session stays open, and false when it was closed here or inside flushChannel.
bool Server::secureReceived(Session& s, std::span<const std::uint8_t> bytes, std::vector<Bytes>& plain) {
  const bool tcp = s.transport == Transport::Tcp;
  if (options_.capture && s.flow >= 0)
    options_.capture->record(s.flow, pcapng::Direction::Inbound, bytes, tcp ? "TLS records" : "DTLS records");
  // Taken before feeding so that a state change caused by this input can be seen. Failed during
  // the handshake flags the audit record as a bad session initiate. Open reached now marks the
  // handshake's end.
  const bool handshaking = s.channel->state() == tls::Channel::State::Handshaking;
  s.channel->feed(bytes);
  plain = s.channel->drive();
  flushChannel(s);
  if (s.closing) return false;
  switch (s.channel->state()) {
    case tls::Channel::State::Failed:
      if (handshaking) options_.security->audit().flag(s.audit, audit_status::BadSessionInit);
      closeSession(s, "closed a secured session: " + s.channel->failure());
      return false;
    case tls::Channel::State::Closed:
      closeSession(s, "the master closed the secured channel");
      return false;
    case tls::Channel::State::Open:
      if (handshaking) {
        log("secured session from " + net::toString(s.peer) + " with slot " + std::to_string(s.channel->slot().value_or(-1)) +
            " (" + s.channel->cipher() + ")");
        // Once the handshake completes, the deadline bounded by initiateWithin in startSecured
        // gives way to the session's own inactivity time. An inactivityMs of 0 means no inactivity
        // close, so the deadline becomes time_point::max().
        s.deadline = s.inactivityMs == 0 ? Clock::time_point::max()
                                         : Clock::now() + std::chrono::milliseconds(s.inactivityMs);
      }
      return true;
    case tls::Channel::State::Handshaking:
      return true;
  }
  // Reached only if state() returns a value outside the four handled cases.
  return true;
}

// Answers 538 from the listeners themselves. Every other command goes to DeviceSecurity with the
// session's slot, which decides both the answer and whether the session must close.
DeviceSecurity::Answer Server::provisioningCommand(Session& s, std::uint16_t command,
                                                   std::span<const std::uint8_t> data) {
  // 538 Read HART-IP Server Ports: the listeners' own, UDP first.
  if (command == provisioning::kFirst) {
    // A listener that is off reports port 0. The data is four bytes, each port big-endian: UDP on
    // 5094 with TCP off gives 0x13 0xE6 0x00 0x00.
    const std::uint16_t udp = udpSocket_ ? udpPort() : 0, tcp = tcpListen_ ? tcpPort() : 0;
    return {provisioning::rc::Success,
            {static_cast<std::uint8_t>(udp >> 8), static_cast<std::uint8_t>(udp), static_cast<std::uint8_t>(tcp >> 8),
             static_cast<std::uint8_t>(tcp)},
            false};
  }
  return options_.security->provision(command, data, s.channel->slot());
}

// A frame that fails to decode, is itself a reply, or has fewer than two data bytes gets no
// answer, with close left false. The first two data bytes are the command number and the rest is
// its request data.
std::optional<Bytes> Server::provisioning(Session& s, std::span<const std::uint8_t> bytes, bool& close) {
  Decoded d = decode(bytes);
  if (!d.ok() || d.frame->isReply() || d.frame->data.size() < 2) return std::nullopt;
  const Frame& request = *d.frame;
  // Big-endian: data bytes 0x02 0x1A give command 538.
  const std::uint16_t command = static_cast<std::uint16_t>(request.data[0] << 8 | request.data[1]);
  const auto answer = provisioningCommand(s, command, std::span(request.data).subspan(2));
  // The security side asked for the session to end, so there is no reply and the caller is told to
  // close.
  if (answer.closeSession) {
    close = true;
    return std::nullopt;
  }
  // A successful command other than 538 marks the audit record as having had writes.
  if (answer.responseCode == provisioning::rc::Success && command != provisioning::kFirst)
    options_.security->audit().flag(s.audit, audit_status::WritesOccurred);
  // An acknowledge to the request's address with burst cleared, keeping the expansion and command.
  // The status is the response code and 0. The data repeats the two command bytes, followed by the
  // answer's data.
  Frame reply;
  reply.type = FrameType::Ack;
  reply.address = request.address;
  reply.address.burst = false;
  reply.expansion = request.expansion;
  reply.command = request.command;
  reply.status = {answer.responseCode, 0};
  reply.data = {request.data[0], request.data[1]};
  reply.data.insert(reply.data.end(), answer.data.begin(), answer.data.end());
  return encode(reply);
}

// Answers one decrypted version-2 message. An Action with no reply and close false sends nothing;
// close true asks the caller to end the session without a reply.
Server::Action Server::handleSecured(Session& s, const Message& m) {
  const Header& h = m.header;
  const std::string from = net::toString(s.peer);
  const auto respond = [&](std::uint8_t status, std::span<const std::uint8_t> body) {
    return respondTo(h, kSecuredVersion, status, body);
  };
  if (auto a = sessionMessage(s, m, kSecuredVersion)) return *a;
  AuditLog& audit = options_.security->audit();
  switch (static_cast<MessageId>(h.messageId)) {
    case MessageId::TokenPassingPdu: {
      // Every request is counted, but a response only when one is sent.
      audit.countRequest(s.audit);
      if (m.body.empty()) {
        audit.countResponse(s.audit);
        return {respond(status::TooFewDataBytes, {}), false};
      }
      std::optional<Bytes> frame;
      // A read-only client that asks for a write loses its session; a frame
      // that is not a request (or not one) is settled as before.
      if (const Decoded d = decode(m.body); d.ok() && !d.frame->isReply()) {
        const std::uint16_t command = provisioning::extendedCommand(m.body).value_or(d.frame->command);
        if (!mayRequest(s, command)) {
          log("closed the session: command " + std::to_string(command) + " from " + from +
              ", whose slot may only read");
          return {std::nullopt, true};
        }
      }
      // Provisioning commands are this device's own: a frame for another
      // address or one with errors is settled like any other.
      const auto ownCommand = [&]() -> std::optional<std::uint16_t> {
        if (options_.addressed) {
          const Decoded d = decode(m.body);
          if (!d.ok() || !options_.addressed(d.frame->address)) return std::nullopt;
        }
        auto command = provisioning::extendedCommand(m.body);
        return command && isProvisioning(*command) ? command : std::nullopt;
      }();
      if (ownCommand) {
        bool close = false;
        frame = provisioning(s, m.body, close);
        if (close) {
          log("closed the session: provisioning command " + std::to_string(*ownCommand) + " from " + from +
              ", which is not the security manager");
          return {std::nullopt, true};
        }
      } else {
        frame = answerFrame(m.body, from);
      }
      // No frame from the device or from provisioning means no HART-IP reply at all.
      if (!frame) return {};
      audit.countResponse(s.audit);
      return {respond(status::Success, *frame), false};
    }
    case MessageId::DirectPdu: {
      audit.countRequest(s.audit);
      auto request = decodeDirectRequest(m.body);
      if (auto* why = std::get_if<std::string>(&request)) {
        log("refused a direct PDU from " + from + ": " + *why);
        audit.countResponse(s.audit);
        return {respond(status::TooFewDataBytes, {}), false};
      }
      // Every command is checked before any runs, so a read-only client's write closes the session
      // with none of the PDU's commands executed.
      for (const auto& c : std::get<DirectPdu>(request).commands)
        if (!mayRequest(s, c.number)) {
          log("closed the session: command " + std::to_string(c.number) + " in a direct PDU from " + from +
              ", whose slot may only read");
          return {std::nullopt, true};
        }
      bool wrote = false;
      // Answers provisioning commands inside the PDU; returning nullopt leaves a command to the
      // handler. `wrote` records whether any successful command other than 538 ran.
      const LocalCommands local = [&](const DirectCommand& c) -> std::optional<LocalAnswer> {
        if (!isProvisioning(c.number)) return std::nullopt;
        const auto answer = provisioningCommand(s, c.number, c.data);
        if (answer.closeSession) return LocalAnswer{{}, true};
        wrote |= answer.responseCode == provisioning::rc::Success && c.number != provisioning::kFirst;
        return LocalAnswer{DirectCommand{c.number, answer.responseCode, answer.data}, false};
      };
      DirectAnswer answer;
      // An exception thrown while answering is logged, and the PDU gets no reply while the session
      // stays open.
      try {
        answer = answerDirectPdu(std::get<DirectPdu>(request), handler_, local);
      } catch (const std::exception& e) {
        log(std::string("the device failed on a direct PDU: ") + e.what());
        return {};
      }
      // A missing reply is read as a provisioning command that asked to close the session.
      if (!answer.reply) {
        log("closed the session: provisioning in a direct PDU from " + from + ", which is not the security manager");
        return {std::nullopt, true};
      }
      if (wrote) audit.flag(s.audit, audit_status::WritesOccurred);
      audit.countResponse(s.audit);
      return {respond(status::Success, encodeDirectResponse(*answer.reply)), false};
    }
    // Neither requests nor responses are counted here. An undecodable body closes the session, and
    // an incomplete read is answered SetToNearest.
    case MessageId::ReadAuditLog: {
      const auto request = decodeAuditRequest(m.body);
      if (!request) {
        log("closed the session: a read audit log request of " + std::to_string(m.body.size()) + " bytes from " + from);
        return {std::nullopt, true};
      }
      bool complete = false;
      // This local `log` hides the member function log() for the rest of this case.
      const AuditLogResponse log = audit.read(*request, &complete);
      return {respond(complete ? status::Success : status::SetToNearest, encodeAuditResponse(log)), false};
    }
    // Any other message id closes the session.
    default:
      log("closed the session: unknown message id " + std::to_string(h.messageId) + " from " + from);
      return {std::nullopt, true};
  }
}

}  // namespace qxr::wire::hartip
