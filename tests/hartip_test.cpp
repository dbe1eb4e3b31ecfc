// HART-IP end to end over loopback: the message codec, sessions on TCP and
// UDP, keep-alive and idle close, the session limit, malformed messages sent
// to the device, and a hostile device the master must survive. Every wait is
// bounded; every socket is on 127.0.0.1 with a free port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "wire/hartip.h"
#include "wire/hartip_client.h"
#include "wire/hartip_server.h"
#include "wire/socket.h"
#include "tool_test_support.h"
#include "wire_test_support.h"

namespace {

using namespace std::chrono_literals;
using qxr::wire::Bytes;
using qxr::wire::LinkError;
using qxr::wire::Transport;
namespace hip = qxr::wire::hartip;
namespace net = qxr::wire::net;
using qxr::wiretest::request;
using qxr::wiretest::testDevice;

// The device in a thread of its own, stopped and joined on destruction.
class RunningServer {
 public:
  // Host and port are forced to loopback and 0, so the OS picks a free port that tcpPort() and
  // udpPort() then report. Any host or port in the caller's options is ignored.
  explicit RunningServer(hip::ServerOptions o, qxr::wire::FrameHandler h = testDevice) {
    o.host = "127.0.0.1";
    o.port = 0;
    // The server thread calls the log sink while the test thread reads log_ through logged(), so
    // both sides take mutex_.
    o.log = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      log_.push_back(line);
    };
    server_ = std::make_unique<hip::Server>(std::move(h), std::move(o));
    // run blocks, so it gets a thread of its own. The destructor's stop() followed by join() is
    // what ends it.
    thread_ = std::thread([this] { server_->run(30s); });
  }
  // stop() must come before join(). Otherwise join would wait for run to return on its own.
  ~RunningServer() {
    server_->stop();
    thread_.join();
  }
  hip::Server& operator*() { return *server_; }
  hip::Server* operator->() { return server_.get(); }
  // Counts the log lines containing part as a substring. Each line counts once, however often part
  // occurs in it.
  std::size_t logged(const std::string& part) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (auto& l : log_) n += l.find(part) != std::string::npos;
    return n;
  }

 private:
  std::unique_ptr<hip::Server> server_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// The short timeout and two attempts keep a silent device's cost to a fraction of a second per
// exchange, which the 3 s bounds in the tests depend on.
hip::ClientOptions clientTo(std::uint16_t port, Transport t = Transport::Tcp) {
  hip::ClientOptions o;
  o.transport = t;
  o.host = "127.0.0.1";
  o.port = port;
  o.timeout = 300ms;
  o.attempts = 2;
  return o;
}

// Polls a condition for at most `limit`.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 3s) {
  // Polls every 10 ms. The final cond() after the deadline still catches a condition that turned
  // true during the last sleep.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

// A bare TCP peer for sending whatever bytes a test wants.
class RawTcp {
 public:
  explicit RawTcp(std::uint16_t port) : fd_(net::connectTcp(net::resolve("127.0.0.1", port), 1s)) {}
  void send(const Bytes& b) { net::sendAll(fd_.get(), b, net::Clock::now() + 1s); }
  // The next message, or nullopt when nothing came in time; `closed` tells
  // whether the device closed the connection.
  std::optional<hip::Message> read(std::chrono::milliseconds limit = 5s) {
    // Messages already buffered in reader_ are returned before any wait, since one recv may bring
    // in several messages. The loop is capped at 1000 rounds in addition to the time limit.
    const auto end = net::Clock::now() + limit;
    for (int i = 0; i < 1000; ++i) {
      auto next = reader_.next();
      if (auto* m = std::get_if<hip::Message>(&next)) return *m;
      if (!net::waitReadable(fd_.get(), end)) return std::nullopt;
      std::uint8_t buf[1024];
      const ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
      // Both an orderly close (0) and a receive error (-1) mark the connection closed.
      if (n <= 0) {
        closed = true;
        return std::nullopt;
      }
      reader_.feed(std::span(buf, static_cast<std::size_t>(n)));
    }
    return std::nullopt;
  }
  // Sends a session initiate with sequence 1 and the given inactivity time. The ASSERTs inside
  // this void helper return only from the helper, not from the calling test.
  void initiate(std::uint32_t ms = 60000) {
    send(hip::encode(hip::MessageType::Request, hip::MessageId::SessionInitiate, 0, 1,
                     hip::encodeSessionInitiate({1, ms})));
    auto m = read();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->header.status, 0);
  }
  bool closed = false;

 private:
  net::Fd fd_;
  hip::StreamReader reader_;
};

TEST(HartIpCodec, HeaderRoundTripAndDatagramChecks) {
  const Bytes body{1, 2, 3};
  const Bytes m = hip::encode(hip::MessageType::Response, hip::MessageId::TokenPassingPdu, 8, 0xBEEF, body);
  // The expected bytes show the layout: sequence 0xBEEF big-endian at bytes 4–5, and a byte count
  // of 11 (8-byte header plus 3-byte body) at bytes 6–7, ahead of the body.
  EXPECT_EQ(m, (Bytes{1, 1, 3, 8, 0xBE, 0xEF, 0, 11, 1, 2, 3}));
  auto parsed = hip::parseDatagram(m);
  ASSERT_TRUE(std::holds_alternative<hip::Message>(parsed));
  EXPECT_EQ(std::get<hip::Message>(parsed).header.sequence, 0xBEEF);
  EXPECT_EQ(std::get<hip::Message>(parsed).body, body);

  struct Case {
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {{1, 0, 3, 0, 0, 1, 0}, "shorter than the header"},
      {{1, 0, 3, 0, 0, 1, 0, 4}, "less than the 8-byte header"},
      {{1, 0, 3, 0, 0, 1, 0, 12, 1, 2}, "differs from the datagram"},
      {{1, 0, 3, 0, 0, 1, 0, 9, 1, 2}, "differs from the datagram"},
      {{1, 0, 3, 0, 0, 1, 0xFF, 0xFF}, "exceeds"},
  };
  for (const auto& c : cases) {
    auto r = hip::parseDatagram(c.bytes);
    ASSERT_TRUE(std::holds_alternative<hip::Rejection>(r)) << c.reason;
    EXPECT_NE(std::get<hip::Rejection>(r).reason.find(c.reason), std::string::npos) << std::get<hip::Rejection>(r).reason;
  }
  auto init = hip::decodeSessionInitiate(hip::encodeSessionInitiate({1, 600000}));
  ASSERT_TRUE(init);
  EXPECT_EQ(init->inactivityMs, 600000u);
  // A 3-byte body, shorter than an encoded initiate, decodes to nothing.
  EXPECT_FALSE(hip::decodeSessionInitiate(Bytes{1, 0, 0}));
}

TEST(HartIpCodec, StreamReaderSplitsAndJoinsSegments) {
  Bytes stream;
  for (std::uint16_t seq = 1; seq <= 3; ++seq) {
    // Each body is as long as its sequence number (1, 2 or 3 bytes), so the size check at 368 ties
    // every body to its own header.
    auto m = hip::encode(hip::MessageType::Request, hip::MessageId::TokenPassingPdu, 0, seq, Bytes(seq, 0xAA));
    stream.insert(stream.end(), m.begin(), m.end());
  }
  // Fed one byte at a time and all at once, the same three messages come out.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, stream.size()}) {
    hip::StreamReader r;
    std::vector<std::uint16_t> seqs;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      r.feed(std::span(stream).subspan(at, std::min(chunk, stream.size() - at)));
      for (int i = 0; i < 10; ++i) {
        auto n = r.next();
        if (!std::holds_alternative<hip::Message>(n)) break;
        seqs.push_back(std::get<hip::Message>(n).header.sequence);
        EXPECT_EQ(std::get<hip::Message>(n).body.size(), seqs.back());
      }
    }
    EXPECT_EQ(seqs, (std::vector<std::uint16_t>{1, 2, 3})) << "chunk " << chunk;
    EXPECT_EQ(r.pending(), 0u);
  }
  // A byte count below the header breaks the stream for good.
  hip::StreamReader bad;
  // A byte count of 2 is below the header size. After that rejection, even a well-formed
  // keep-alive fed later is rejected.
  bad.feed(Bytes{1, 0, 3, 0, 0, 1, 0, 2});
  EXPECT_TRUE(std::holds_alternative<hip::Rejection>(bad.next()));
  bad.feed(hip::encode(hip::MessageType::Request, hip::MessageId::KeepAlive, 0, 2));
  EXPECT_TRUE(std::holds_alternative<hip::Rejection>(bad.next()));
}

class HartIpSession : public ::testing::TestWithParam<Transport> {};

TEST_P(HartIpSession, ExchangesFramesAndClosesCleanly) {
  hip::ServerOptions so;
  so.udp = true;
  RunningServer server(so);
  // The test runs once per transport and picks the matching listener port.
  const std::uint16_t port = GetParam() == Transport::Tcp ? server->tcpPort() : server->udpPort();
  {
    hip::Client client(clientTo(port, GetParam()));
    // A session is counted right after construction, so the client constructor completes the
    // session initiate before returning.
    EXPECT_EQ(server->sessionCount(), 1u);
    for (std::uint8_t cmd : {0, 1, 12, 0}) {
      const Bytes req = request(cmd, cmd == 12 ? Bytes{} : Bytes{cmd});
      auto reply = client.exchange(req);
      ASSERT_TRUE(reply) << int(cmd);
      // The reply through the link must equal testDevice's direct answer byte for byte, so the
      // link neither adds to nor strips from the frame.
      EXPECT_EQ(*reply, *testDevice(req));
    }
    // A frame the device does not answer is a silent device, after the
    // bounded attempts, and the session goes on.
    const auto start = std::chrono::steady_clock::now();
    // testDevice gives no answer to command 99. exchange returns empty after its bounded attempts,
    // within 3 s, and a normal exchange afterwards still succeeds.
    EXPECT_FALSE(client.exchange(request(99)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(client.exchange(request(0)));
  }
  // Leaving the scope destroys the client, which ends the session. The count drops asynchronously,
  // hence eventually, and no "idle" line shows it was not closed by the inactivity timer.
  EXPECT_TRUE(eventually([&] { return server->sessionCount() == 0; }));
  EXPECT_EQ(server.logged("idle"), 0u);
}

TEST_P(HartIpSession, KeepAliveHoldsAnIdleSessionAndIdleSessionsClose) {
  hip::ServerOptions so;
  so.udp = true;
  // The device's minimum of 400 ms is below the 600 ms the client asks for, so the request is
  // granted unchanged.
  so.minInactivityMs = 400;
  RunningServer server(so);
  const std::uint16_t port = GetParam() == Transport::Tcp ? server->tcpPort() : server->udpPort();
  auto o = clientTo(port, GetParam());
  o.inactivityMs = 600;
  std::vector<std::string> notes;
  o.note = [&](const std::string& n) { notes.push_back(n); };
  {
    hip::Client client(o);
    EXPECT_EQ(client.inactivityMs(), 600u);
    // Idle for three inactivity times: the keep-alives hold the session.
    std::this_thread::sleep_for(1800ms);
    EXPECT_EQ(server.logged("idle"), 0u);
    EXPECT_EQ(server->sessionCount(), 1u);
    EXPECT_TRUE(client.exchange(request(0)));
  }
  EXPECT_TRUE(notes.empty()) << notes.front();

  // A master that asks for less than the device allows gets the nearest
  // value, and a silent master loses its session after it.
  if (GetParam() == Transport::Tcp) {
    // 50 ms is below the 400 ms minimum, so the device answers SetToNearest and grants 400 ms.
    // Sending nothing more for 2 s lets that time run out, and the connection is closed.
    RawTcp raw(server->tcpPort());
    raw.send(hip::encode(hip::MessageType::Request, hip::MessageId::SessionInitiate, 0, 1,
                         hip::encodeSessionInitiate({1, 50})));
    auto m = raw.read();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->header.status, hip::status::SetToNearest);
    EXPECT_EQ(hip::decodeSessionInitiate(m->body)->inactivityMs, 400u);
    EXPECT_FALSE(raw.read(2s));
    EXPECT_TRUE(raw.closed);
  } else {
    // UDP has no connection to close. The session only has to appear here, and the shared check
    // after the branch sees the idle close.
    net::Fd udp = net::udpSocket();
    const sockaddr_in to = net::resolve("127.0.0.1", server->udpPort());
    const Bytes init = hip::encode(hip::MessageType::Request, hip::MessageId::SessionInitiate, 0, 1,
                                   hip::encodeSessionInitiate({1, 50}));
    ::sendto(udp.get(), init.data(), init.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(net::waitReadable(udp.get(), net::Clock::now() + 1s));
    std::uint8_t buf[64];
    const ssize_t n = ::recv(udp.get(), buf, sizeof buf, 0);
    // A failed recv (-1) is clamped to 0, so the parser gets an empty span instead of a size cast
    // from a negative value.
    auto m = hip::parseDatagram(std::span(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))));
    ASSERT_TRUE(std::holds_alternative<hip::Message>(m));
    EXPECT_EQ(std::get<hip::Message>(m).header.status, hip::status::SetToNearest);
    EXPECT_TRUE(eventually([&] { return server->sessionCount() == 1; }));
  }
  EXPECT_TRUE(eventually([&] { return server.logged("idle") >= 1 && server->sessionCount() == 0; }));
}

TEST_P(HartIpSession, SessionLimitAnsweredAllSessionsInUse) {
  hip::ServerOptions so;
  so.udp = true;
  so.maxSessions = 2;
  RunningServer server(so);
  const std::uint16_t port = GetParam() == Transport::Tcp ? server->tcpPort() : server->udpPort();
  // The first client is held through a unique_ptr so the test can close its session in the middle,
  // with reset().
  auto a = std::make_unique<hip::Client>(clientTo(port, GetParam()));
  hip::Client b(clientTo(port, GetParam()));
  // With maxSessions 2, the third client's constructor must throw LinkError naming "all sessions
  // in use". Reaching FAIL means it was accepted.
  try {
    hip::Client c(clientTo(port, GetParam()));
    FAIL() << "a third session was accepted";
  } catch (const LinkError& e) {
    EXPECT_NE(std::string(e.what()).find("all sessions in use"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(b.exchange(request(0)));
  a.reset();  // closing one session frees its place
  // Only after the freed session is no longer counted can a new client be expected to get in.
  EXPECT_TRUE(eventually([&] { return server->sessionCount() == 1; }));
  hip::Client c(clientTo(port, GetParam()));
  EXPECT_TRUE(c.exchange(request(1)));
}

TEST_P(HartIpSession, InactivityTimeZeroIsNoCloseOnTcpAndTheDefaultOnUdp) {
  hip::ServerOptions so;
  so.udp = true;
  so.minInactivityMs = 300;
  so.udpDefaultInactivityMs = 700;
  RunningServer server(so);
  // On UDP an inactivity time of 0 is replaced by the device's UDP default of 700 ms, which the
  // client reports.
  if (GetParam() == Transport::Udp) {
    // 0 cannot mean "as long as the connection" without one: the device's
    // default, with "set to nearest".
    auto o = clientTo(server->udpPort(), Transport::Udp);
    o.inactivityMs = 0;
    hip::Client client(o);
    EXPECT_EQ(client.inactivityMs(), 700u);
    return;
  }
  // TCP: the session lasts as long as its connection, however quiet.
  RawTcp raw(server->tcpPort());
  // On TCP, 0 is granted with Success. The session then survives 1200 ms of silence, four times
  // the 300 ms minimum, and still answers a keep-alive.
  raw.send(hip::encode(hip::MessageType::Request, hip::MessageId::SessionInitiate, 0, 1,
                       hip::encodeSessionInitiate({1, 0})));
  auto m = raw.read();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.status, hip::status::Success);
  EXPECT_EQ(hip::decodeSessionInitiate(m->body)->inactivityMs, 0u);
  std::this_thread::sleep_for(1200ms);
  raw.send(hip::encode(hip::MessageType::Request, hip::MessageId::KeepAlive, 0, 2));
  auto k = raw.read();
  ASSERT_TRUE(k);
  EXPECT_EQ(k->header.messageId, 2);
  EXPECT_EQ(server.logged("idle"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, HartIpSession, ::testing::Values(Transport::Tcp, Transport::Udp),
                         [](const auto& info) { return info.param == Transport::Tcp ? "Tcp" : "Udp"; });

// Each case uses a fresh connection. A case with a status must get a reply of that status and
// type, and one without must get nothing within 300 ms. A closing case must then see the
// connection end, and every other case checks that the connection is still usable.
TEST(HartIpServer, AnswersOrDropsMalformedMessagesAndGoesOn) {
  hip::ServerOptions so;
  so.udp = true;
  RunningServer server(so);
  using T = hip::MessageType;
  using I = hip::MessageId;
  const Bytes keepAlive = hip::encode(T::Request, I::KeepAlive, 0, 9);
  struct Case {
    const char* what;
    bool initiateFirst;
    Bytes message;
    std::optional<std::uint8_t> status;  // the response's status, or none
    std::uint8_t type = 1;
    bool closes = false;
  } cases[] = {
      {"PDU before a session", false, hip::encode(T::Request, I::TokenPassingPdu, 0, 2, request(0)), {}, 1, true},
      {"byte count under the header", true, Bytes{1, 0, 3, 0, 0, 2, 0, 3}, {}, 1, true},
      {"unknown message id", true, hip::encode(T::Request, static_cast<I>(77), 0, 2), {}, 1, true},
      {"reserved type bits", true, Bytes{1, 0x10, 2, 0, 0, 2, 0, 8}, {}, 1, true},
      {"keep-alive with a body", true, hip::encode(T::Request, I::KeepAlive, 0, 2, Bytes{1}), {}, 1, true},
      {"initiate too short", false, hip::encode(T::Request, I::SessionInitiate, 0, 1, Bytes{1, 0}), 5},
      {"initiate secondary master", false,
       hip::encode(T::Request, I::SessionInitiate, 0, 1, hip::encodeSessionInitiate({0, 60000})), 2},
      // A device without credentials: version 2 is "security not initialised".
      {"initiate version 2", false, Bytes{2, 0, 0, 0, 0, 1, 0, 13, 1, 0, 0, 0xEA, 0x60}, 9, 1, true},
      {"initiate version 3", false, Bytes{3, 0, 0, 0, 0, 1, 0, 13, 1, 0, 0, 0xEA, 0x60}, 14, 1, true},
      {"initiate twice", true,
       hip::encode(T::Request, I::SessionInitiate, 0, 2, hip::encodeSessionInitiate({1, 60000})), 16},
      {"empty PDU", true, hip::encode(T::Request, I::TokenPassingPdu, 0, 2), 5},
      {"direct PDU", true, hip::encode(T::Request, I::DirectPdu, 0, 2, Bytes{0, 0}), 0, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawTcp raw(server->tcpPort());
    if (c.initiateFirst) raw.initiate();
    raw.send(c.message);
    // Cases with no expected reply wait only 300 ms, which keeps the test short but is enough to
    // catch an unwanted answer.
    auto m = raw.read(c.status ? 5s : 300ms);
    if (c.status) {
      ASSERT_TRUE(m);
      EXPECT_EQ(m->header.status, *c.status);
      EXPECT_EQ(m->header.messageType, c.type);
    } else {
      EXPECT_FALSE(m);
    }
    if (c.closes) {
      // One more read that yields nothing, with closed set, shows the device ended the connection
      // rather than going silent.
      EXPECT_FALSE(raw.read(1s));
      EXPECT_TRUE(raw.closed);
    } else if (c.initiateFirst) {
      raw.send(keepAlive);  // the session is still served
      auto k = raw.read();
      EXPECT_TRUE(k && k->header.messageId == 2);
    } else {
      // The case ran without a session, and the connection must still be able to initiate one.
      raw.initiate();  // the connection can still initiate a session
    }
  }
  // A response sent to the device is ignored; the session goes on.
  {
    RawTcp raw(server->tcpPort());
    raw.initiate();
    // A message of type Response sent to the device gets no answer within 200 ms, and the session
    // still answers the keep-alive that follows.
    raw.send(hip::encode(T::Response, I::TokenPassingPdu, 0, 5, request(0)));
    EXPECT_FALSE(raw.read(200ms));
    raw.send(keepAlive);
    EXPECT_TRUE(raw.read());
  }
  // Garbage datagrams are dropped; the UDP listener goes on.
  {
    net::Fd udp = net::udpSocket();
    const sockaddr_in to = net::resolve("127.0.0.1", server->udpPort());
    // The three junk datagrams are: too short for a header, a byte count of 99 in a 9-byte
    // datagram, and 600 bytes of 0xFF. A UDP session set up afterwards must still work.
    for (const Bytes& junk : {Bytes{1, 2, 3}, Bytes{1, 0, 0, 0, 0, 1, 0, 99, 1}, Bytes(600, 0xFF)})
      ::sendto(udp.get(), junk.data(), junk.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    hip::Client client(clientTo(server->udpPort(), Transport::Udp));
    EXPECT_TRUE(client.exchange(request(0)));
  }
  // Every RawTcp and the UDP client above were destroyed at the end of their scopes, so the count
  // must fall to 0. A fresh TCP client then shows the server is still serving.
  EXPECT_TRUE(eventually([&] { return server->sessionCount() == 0u; })) << "the sessions above are closed";
  EXPECT_GE(server.logged("malformed datagram"), 2u);
  EXPECT_EQ(server->sessionCount(), 0u);
  hip::Client client(clientTo(server->tcpPort()));
  EXPECT_TRUE(client.exchange(request(1)));
}

// The device's address in the tests below: polling address 0, or the long
// address 0x39 FD 00 00 02.
bool testAddress(const qxr::wire::Address& a) {
  // A short-form address matches only polling address 0. A long-form address is compared with
  // sameDevice against the long form given above.
  if (!a.unique) return a.polling == 0;
  return a.sameDevice(qxr::wire::Address::longForm(0x39, 0xFD, 2));
}

TEST(HartIpServer, FramesTheDeviceCannotTakeAreAnsweredAtOnce) {
  hip::ServerOptions so;
  // The addressed predicate lets the server tell frames for this device from frames for others,
  // and answer the latter itself.
  so.addressed = testAddress;
  RunningServer server(so);
  RawTcp raw(server->tcpPort());
  raw.initiate();
  const Bytes longAddress{0xB9, 0xFD, 0, 0, 2};
  // Overwrites the last byte, the check byte. plus, in contrast, appends bytes after it.
  const auto withCheck = [](Bytes f, std::uint8_t check) {
    f.back() = check;
    return f;
  };
  const auto plus = [](Bytes f, Bytes more) {
    f.insert(f.end(), more.begin(), more.end());
    return f;
  };
  struct Case {
    const char* what;
    Bytes pdu;
    std::optional<Bytes> reply;  // the frame the device answers, or none
  } cases[] = {
      // The device's own address: served.
      {"this device, short", request(0), testDevice(request(0))},
      {"this device, long", qxr::wiretest::frame(0x82, longAddress, 0, {}),
       testDevice(qxr::wiretest::frame(0x82, longAddress, 0, {}))},
      // Another device: "not this device" at once, as HART-IP devices answer.
      {"another polling address", qxr::wiretest::frame(0x02, {0x85}, 0, {}), Bytes{0x06, 0x85, 0, 2, 0x84, 0, 0x05}},
      {"another long address", qxr::wiretest::frame(0x82, {0xB9, 0xFD, 0, 0, 3}, 0, {}),
       Bytes{0x86, 0xB9, 0xFD, 0, 0, 3, 0, 2, 0x84, 0, 0x47}},
      {"another device, bad check byte", withCheck(qxr::wiretest::frame(0x02, {0x85}, 1, {}), 0),
       Bytes{0x06, 0x85, 1, 2, 0x84, 0, 0x04}},
      // This device, received with errors: the communication-error status.
      {"bad check byte", withCheck(request(1), 0x55), Bytes{0x06, 0x80, 1, 2, 0x88, 0, 0x0D}},
      {"byte count past the end", Bytes{0x02, 0x80, 3, 9, 0x88}, Bytes{0x06, 0x80, 3, 2, 0x90, 0, 0x17}},
      {"trailing bytes", plus(request(3), {0, 0}), Bytes{0x06, 0x80, 3, 2, 0x90, 0, 0x17}},
      // Nothing to tell whom it was for: no answer.
      {"unknown delimiter", Bytes{0x07, 0x80, 0, 0, 0x87}, std::nullopt},
      {"cut before the byte count", Bytes{0x02, 0x80}, std::nullopt},
      {"a reply, not a request", *testDevice(request(0)), std::nullopt},
  };
  // Sequences start at 11 and rise per case, so each reply's sequence can be matched to the
  // request that caused it.
  std::uint16_t seq = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    raw.send(hip::encode(hip::MessageType::Request, hip::MessageId::TokenPassingPdu, 0, ++seq, c.pdu));
    auto m = raw.read(c.reply ? 5s : 300ms);
    if (!c.reply) {
      EXPECT_FALSE(m);
      continue;
    }
    ASSERT_TRUE(m);
    // The HART-IP status stays 0 even when the frame inside reports an error, because the error is
    // carried in the reply frame.
    EXPECT_EQ(m->header.status, 0);
    EXPECT_EQ(m->header.sequence, seq);
    EXPECT_EQ(m->body, *c.reply);
  }
  // None of the malformed frames may end the connection.
  EXPECT_FALSE(raw.closed);
}

TEST(HartIpServer, IdleConnectionsYieldToAMasterThatInitiates) {
  hip::ServerOptions so;
  so.maxSessions = 2;
  RunningServer server(so);
  // A crowd holds the connections open without initiating a session.
  std::vector<std::unique_ptr<RawTcp>> crowd;
  // Twenty connections that never initiate leave the session count at 0, so an open connection is
  // not a session.
  for (int i = 0; i < 20; ++i) crowd.push_back(std::make_unique<RawTcp>(server->tcpPort()));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server->sessionCount(), 0u);
  // Masters still get their sessions, and once they are all in use, the
  // answer says so.
  hip::Client a(clientTo(server->tcpPort()));
  EXPECT_TRUE(a.exchange(request(0)));
  RawTcp b(server->tcpPort());
  b.initiate();
  // With both sessions taken by a and b, twenty more idle connections arrive before c asks for a
  // session and is refused with AllSessionsInUse.
  for (int i = 0; i < 20; ++i) crowd.push_back(std::make_unique<RawTcp>(server->tcpPort()));
  std::this_thread::sleep_for(200ms);
  RawTcp c(server->tcpPort());
  c.send(hip::encode(hip::MessageType::Request, hip::MessageId::SessionInitiate, 0, 1,
                     hip::encodeSessionInitiate({1, 60000})));
  auto m = c.read();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.status, hip::status::AllSessionsInUse);
  EXPECT_TRUE(a.exchange(request(1)));
  // The test requires at least 20 log lines containing "to make room", alongside a still working
  // for both exchanges.
  EXPECT_GE(server.logged("to make room"), 20u);
}

// Peers that pipeline requests and never read the replies, reconnecting
// when the device drops them, on a thread of their own until destroyed.
class Floods {
 public:
  Floods(std::uint16_t port, int peers) : port_(port), peers_(peers) {
    // The thread is started in the constructor body, after all members, stop_ included, are
    // initialised, since run reads them.
    thread_ = std::thread([this] { run(); });
  }
  ~Floods() {
    stop_ = true;
    thread_.join();
  }
  std::atomic<int> dropped{0};

 private:
  // Sends the session initiate but never reads its reply. That unread reply counts toward the
  // peer's filled buffer.
  net::Fd connect() {
    net::Fd fd = net::connectTcp(net::resolve("127.0.0.1", port_), 1s);
    const Bytes init = hip::encode(hip::MessageType::Request, hip::MessageId::SessionInitiate, 0, 1,
                                   hip::encodeSessionInitiate({1, 60000}));
    net::sendAll(fd.get(), init, net::Clock::now() + 1s);
    return fd;
  }
  void run() {
    // Requests whose replies are as long as they are.
    Bytes burst;
    for (int i = 0; i < 16; ++i) {
      const Bytes m = hip::encode(hip::MessageType::Request, hip::MessageId::TokenPassingPdu, 0, 2,
                                  request(7, Bytes(200, 0x5A)));
      burst.insert(burst.end(), m.begin(), m.end());
    }
    std::vector<net::Fd> fds;
    const auto end = net::Clock::now() + 60s;
    // Runs until stopped or for at most 60 s, so a test that never destroys the object cannot
    // hang.
    while (!stop_ && net::Clock::now() < end) {
      try {
        while (static_cast<int>(fds.size()) < peers_) fds.push_back(connect());
      } catch (const LinkError&) {
        std::this_thread::sleep_for(10ms);
      }
      bool sent = false;
      for (auto& fd : fds) {
        // Non-blocking send with MSG_NOSIGNAL, so a closed peer yields an error rather than
        // SIGPIPE. EAGAIN means a full buffer and the peer is kept. Any other error means the
        // device dropped it, and it is counted, removed at 730 and reconnected on the next round.
        const ssize_t n = ::send(fd.get(), burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent = true;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          fd.reset();
          ++dropped;
        }
      }
      std::erase_if(fds, [](const net::Fd& fd) { return !fd; });
      // Sleeps briefly while sends still succeed, and longer once every buffer is full.
      std::this_thread::sleep_for(sent ? 100us : 1ms);
    }
  }
  std::uint16_t port_;
  int peers_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

TEST(HartIpServer, PeersThatStopReadingDoNotDelayOthers) {
  hip::ServerOptions so;
  // The server gets a small socket buffer size, which the floods fill sooner.
  so.socketBufferBytes = 16384;  // the floods fill them sooner
  RunningServer server(so);
  auto o = clientTo(server->tcpPort());
  // One attempt with a 3 s timeout means a delayed reply shows up as its full wait instead of
  // being hidden by a retry.
  o.timeout = 3s;
  o.attempts = 1;
  hip::Client clean(o);
  const auto slowest = [&](int exchanges) {
    auto worst = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < exchanges; ++i) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_TRUE(clean.exchange(request(1)));
      worst = std::max(worst, std::chrono::steady_clock::now() - start);
    }
    return worst;
  };
  // A warm-up of 20 exchanges before the floods start.
  slowest(20);
  Floods floods(server->tcpPort(), 7);
  // Until the device has dropped peers whose replies piled up, and after.
  const auto start = std::chrono::steady_clock::now();
  auto worst = std::chrono::steady_clock::duration::zero();
  // Keeps measuring until at least 14 drops (twice the seven peers) and at least 40 rounds have
  // passed. The 20 s check caps the whole loop.
  for (int round = 0; round < 100000 && (floods.dropped < 14 || round < 40); ++round) {
    worst = std::max(worst, slowest(5));
    if (std::chrono::steady_clock::now() - start > 20s) break;
  }
  std::cout << "[ floods   ] " << floods.dropped << " peers dropped in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
            << " ms; slowest clean exchange " << std::chrono::duration_cast<std::chrono::microseconds>(worst).count()
            << " us\n";
  EXPECT_GE(floods.dropped, 7) << "the floods never filled their buffers";
  EXPECT_GE(server.logged("stopped reading"), 7u);
  // Generous for a loaded machine; a blocked write costs a second.
  EXPECT_LT(worst, 600ms) << std::chrono::duration_cast<std::chrono::milliseconds>(worst).count() << " ms";
}

// TCP may hold back the requests of a peer that stops reading before its
// replies reach the queue's bound. The device then closes the session once
// the peer has taken nothing for takeRepliesWithin, and never the session
// of a slow peer that still reads.
TEST(HartIpServer, APeerThatTakesNoReplyIsClosedAfterAWhileAndASlowReaderIsNot) {
  hip::ServerOptions so;
  so.socketBufferBytes = 4096;
  // 64 MiB of queued replies is never reached here, so only the takeRepliesWithin wait can close a
  // session.
  so.maxQueuedBytes = std::size_t{64} << 20;  // out of reach: only the wait closes
  so.takeRepliesWithin = 1s;
  RunningServer server(so);
  const auto pipelined = [&] {
    net::Fd fd = net::connectTcp(net::resolve("127.0.0.1", server->tcpPort()), 1s);
    // A 4096-byte receive buffer on the peer's side makes its unread replies back up quickly.
    const int small = 4096;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Bytes out = hip::encode(hip::MessageType::Request, hip::MessageId::SessionInitiate, 0, 1,
                            hip::encodeSessionInitiate({1, 60000}));
    // Replies as long as their requests: far more than the peer's buffer.
    for (std::uint16_t i = 0; i < 400; ++i) {
      const Bytes m = hip::encode(hip::MessageType::Request, hip::MessageId::TokenPassingPdu, 0,
                                  static_cast<std::uint16_t>(i + 2), request(7, Bytes(200, 0x5A)));
      out.insert(out.end(), m.begin(), m.end());
    }
    std::size_t at = 0;
    // Sends the initiate plus 400 requests without blocking, for at most 2 s. Whatever the kernel
    // does not take by then is never sent.
    for (const auto end = net::Clock::now() + 2s; at < out.size() && net::Clock::now() < end;) {
      const ssize_t n = ::send(fd.get(), out.data() + at, out.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) at += static_cast<std::size_t>(n);
      else std::this_thread::sleep_for(1ms);
    }
    return fd;
  };
  const auto portOf = [](const net::Fd& fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    // The trailing ")" ends the match right after the port, so one port number cannot match as the
    // prefix of a longer one.
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + ")";
  };
  // Both peers are built the same way. Only slow drains its socket, every 300 ms, while stalled
  // never reads.
  net::Fd stalled = pipelined();
  net::Fd slow = pipelined();
  std::size_t slowTook = 0;
  const auto start = std::chrono::steady_clock::now();
  auto closedAt = std::chrono::steady_clock::time_point::max();
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(300ms);
    std::uint8_t buf[4096];
    // Drains until recv would block, returning -1 under MSG_DONTWAIT, or the peer is closed.
    for (ssize_t n; (n = ::recv(slow.get(), buf, sizeof buf, MSG_DONTWAIT)) > 0;) slowTook += static_cast<std::size_t>(n);
    const auto now = std::chrono::steady_clock::now();
    // closedAt is the first round that sees the log line. The loop runs 1.5 s past it, so a later
    // close of the slow peer would still be logged, or at most 40 rounds.
    if (closedAt == std::chrono::steady_clock::time_point::max() && server.logged("stopped reading"))
      closedAt = now;
    if (now - closedAt > 1500ms) break;
  }
  // If nothing was ever closed, closedAt stays at max, and waited far exceeds the 6 s bound
  // checked below.
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(closedAt - start);
  EXPECT_EQ(server.logged("stopped reading"), 1u);
  EXPECT_EQ(server.logged(portOf(stalled)), 1u) << "the peer that took nothing is closed";
  EXPECT_EQ(server.logged(portOf(slow)), 0u) << "the slow reader is not";
  // The slow reader took more than 16384 bytes, so it kept receiving replies while the stalled
  // peer was closed.
  EXPECT_GT(slowTook, 16384u);
  // Generous for a loaded machine: 1 s without a byte taken, looked at
  // every quarter of a second.
  EXPECT_LT(waited, 6s) << waited.count() << " ms";
}

TEST(HartIpServer, APortInUseIsAClearErrorAndLeaksNothing) {
  RunningServer first(hip::ServerOptions{});
  const auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  // Counts the process's open descriptors through /proc/self/fd. The iterator's own descriptor is
  // present in both counts, so they stay comparable.
  const auto before = descriptors();
  for (int i = 0; i < 20; ++i) {
    hip::ServerOptions so;
    so.host = "127.0.0.1";
    so.port = first->tcpPort();
    // Each of the 20 constructions on the taken port must throw LinkError, and the unchanged
    // descriptor count shows none leaves a socket open.
    EXPECT_THROW(hip::Server(testDevice, so), LinkError);
  }
  EXPECT_EQ(descriptors(), before);
}

// Does nothing. Installing it with zero flags (no SA_RESTART) makes the signal interrupt a
// blocking call instead of ending the process.
extern "C" void ignoreSignal(int) {}

// A signal that arrives while a connection is being set up only interrupts
// the wait: the connect goes on for the time it was given.
TEST(Socket, ConnectWaitsOutASignal) {
  // A listener whose queue is full leaves the next connect pending.
  net::Fd listener = net::listenTcp(net::resolve("127.0.0.1", 0), 0);
  // With a backlog of 0, up to four 200 ms connects are made until one fails. The queue is then
  // full, and a further connect stays pending.
  const sockaddr_in at = net::localAddress(listener.get());
  std::vector<net::Fd> queued;
  for (int i = 0; i < 4; ++i) {
    try {
      queued.push_back(net::connectTcp(at, 200ms));
    } catch (const LinkError&) {
      break;
    }
  }
  struct sigaction sa {}, old {};
  sa.sa_handler = ignoreSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, &old);
  std::string error;
  std::chrono::steady_clock::duration took{};
  // The thread connects with 1500 ms to spare. The signal reaches it 200 ms in, and the connect
  // must still report the full 1500 ms and take at least 1400 ms.
  std::thread t([&] {
    const auto start = std::chrono::steady_clock::now();
    try {
      net::connectTcp(at, 1500ms);
    } catch (const LinkError& e) {
      error = e.what();
    }
    took = std::chrono::steady_clock::now() - start;
  });
  std::this_thread::sleep_for(200ms);
  ::pthread_kill(t.native_handle(), SIGUSR1);
  t.join();
  // Restores the previous SIGUSR1 handler so later tests see the process as before.
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_NE(error.find("no answer within 1500 ms"), std::string::npos) << error;
  EXPECT_GE(took, 1400ms);
}

TEST(HartIpClient, UnreachableDeviceIsAClearErrorAndNothingHangs) {
  std::uint16_t port;
  {
    // The listener is closed at the end of this scope, leaving a port nothing listens on. TCP
    // connects there are refused, and UDP initiates go unanswered.
    net::Fd l = net::listenTcp(net::resolve("127.0.0.1", 0), 1);
    port = ntohs(net::localAddress(l.get()).sin_port);
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(hip::Client{clientTo(port)}, LinkError);
  // UDP: nobody answers the session initiate.
  try {
    hip::Client c(clientTo(port, Transport::Udp));
    FAIL();
  } catch (const LinkError& e) {
    EXPECT_NE(std::string(e.what()).find("no answer to the session initiate"), std::string::npos) << e.what();
  }
  // Both failures together must take under 3 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // Port 99999 lies above the 16-bit port range and speed is not an accepted option, so both
  // throw. "sim" is not a hart-ip link and yields nullptr.
  EXPECT_THROW(hip::openLink("hart-ip://127.0.0.1:99999"), LinkError);
  EXPECT_THROW(hip::openLink("hart-ip://127.0.0.1?speed=9"), LinkError);
  EXPECT_EQ(hip::openLink("sim"), nullptr);
}

// A scripted device on TCP or UDP: it answers the session initiate, then
// runs `script` on each request with a function that sends raw bytes back.
class HostileDevice {
 public:
  using Send = std::function<void(const Bytes&)>;
  using Script = std::function<void(const hip::Message&, const Send&, int requestNumber)>;

  // closeAfter: TCP, the connection is closed after each scripted reply;
  // otherPort: UDP, every reply comes from a second port.
  HostileDevice(Transport t, Script script, bool closeAfter = false, bool otherPort = false)
      : closeAfter_(closeAfter), transport_(t), script_(std::move(script)) {
    // Port 0 gives a free port. The optional second UDP socket gets another free port of its own.
    const sockaddr_in at = net::resolve("127.0.0.1", 0);
    fd_ = t == Transport::Tcp ? net::listenTcp(at, 4) : net::bindUdp(at);
    if (otherPort) other = net::bindUdp(at);
    port = ntohs(net::localAddress(fd_.get()).sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~HostileDevice() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port = 0;

 private:
  // Runs for at most 20 s and waits 20 ms per round so stop_ is checked often. On TCP it serves
  // one accepted connection at a time.
  void serve() {
    const auto end = net::Clock::now() + 20s;
    net::Fd conn;
    hip::StreamReader reader;
    sockaddr_in peer{};
    int n = 0;
    while (!stop_ && net::Clock::now() < end) {
      int fd = transport_ == Transport::Tcp ? (conn ? conn.get() : fd_.get()) : fd_.get();
      if (!net::waitReadable(fd, net::Clock::now() + 20ms)) {
        // The second socket is only polled, with no wait, when the main one has nothing.
        if (other && net::waitReadable(other.get(), net::Clock::now())) fd = other.get();
        else continue;
      }
      std::optional<hip::Message> m;
      // On TCP, a readable listener means a pending connection. It is accepted, and the stream
      // reader is reset for the new peer.
      if (transport_ == Transport::Tcp && !conn) {
        conn = net::Fd(::accept(fd_.get(), nullptr, nullptr));
        reader = hip::StreamReader{};
        continue;
      }
      std::uint8_t buf[2048];
      if (transport_ == Transport::Tcp) {
        const ssize_t r = ::recv(conn.get(), buf, sizeof buf, 0);
        if (r <= 0) {
          conn.reset();
          continue;
        }
        reader.feed(std::span(buf, static_cast<std::size_t>(r)));
        auto next = reader.next();
        if (auto* mm = std::get_if<hip::Message>(&next)) m = *mm;
      } else {
        socklen_t len = sizeof peer;
        const ssize_t r = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &len);
        if (r <= 0) continue;
        auto p = hip::parseDatagram(std::span(buf, static_cast<std::size_t>(r)));
        if (auto* mm = std::get_if<hip::Message>(&p)) m = *mm;
      }
      if (!m) continue;
      // With a second port, requests with message id 3 that still reach the first port get no
      // answer, which is what makes the client move its session.
      if (other && fd == fd_.get() && m->header.messageId == 3) continue;
      const int replyFd = transport_ == Transport::Tcp ? conn.get() : (other ? other.get() : fd_.get());
      // send and close capture this round's locals by reference. They are valid only while the
      // script runs inside this iteration.
      Send send = [&](const Bytes& b) {
        if (transport_ == Transport::Tcp) net::sendAll(replyFd, b, net::Clock::now() + 1s);
        else ::sendto(replyFd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
      };
      // Sends, then drops the connection, so the next round accepts a new one.
      Send close = [&](const Bytes& b) {
        send(b);
        conn.reset();
      };
      // Messages other than PDUs are echoed with their own body, turned into a reply by setting
      // the message type to 1. An initiate is therefore granted exactly the inactivity time it
      // asked for.
      if (m->header.messageId != static_cast<std::uint8_t>(hip::MessageId::TokenPassingPdu)) {
        hip::Header h = m->header;
        h.messageType = 1;
        send(hip::encode(h, m->body));
        continue;
      }
      // n counts PDUs from 1 over the device's life, so a script can act on the attempt number.
      script_(*m, transport_ == Transport::Tcp && closeAfter_ ? close : send, ++n);
    }
  }
  bool closeAfter_;
  Transport transport_;
  Script script_;
  net::Fd fd_, other;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// The message argument is not used. The reply always carries status 0 and the given sequence.
Bytes respond(const hip::Message&, std::uint16_t seq, const Bytes& frame,
              hip::MessageId id = hip::MessageId::TokenPassingPdu) {
  return hip::encode(hip::MessageType::Response, id, 0, seq, frame);
}

// Each case gets a fresh device and a 150 ms timeout. answered decides whether exchange must
// return the good frame, and note, when set, must occur in one of the client's notes.
TEST(HartIpClient, HostileDeviceRepliesAreRejectedWithReasons) {
  const Bytes req = request(0);
  const Bytes good = *testDevice(req);
  const Bytes other = *testDevice(request(1));
  struct Case {
    const char* what;
    Transport transport;
    HostileDevice::Script script;
    bool answered;         // exchange returns the good frame
    const char* note;      // a note naming the reason
  } cases[] = {
      {"late reply for an earlier sequence, then the right one", Transport::Tcp,
       [&](auto& m, auto& send, int) {
         // The reply for the previous sequence is set aside with a note, and the one with the
         // right sequence that follows is accepted.
         send(respond(m, static_cast<std::uint16_t>(m.header.sequence - 1), other));
         send(respond(m, m.header.sequence, good));
       },
       true, "late or duplicated"},
      {"duplicated reply", Transport::Udp,
       [&](auto& m, auto& send, int) {
         send(respond(m, m.header.sequence, good));
         send(respond(m, m.header.sequence, good));
       },
       true, nullptr},
      {"reply with another message id", Transport::Tcp,
       [&](auto& m, auto& send, int) {
         send(respond(m, m.header.sequence, good, hip::MessageId::KeepAlive));
         send(respond(m, m.header.sequence, good));
       },
       true, "keep-alive response while waiting"},
      {"first attempt unanswered, second answered", Transport::Udp,
       [&](auto& m, auto& send, int n) {
         // n counts from 1, so the first attempt is dropped and the second is answered within the
         // client's two attempts.
         if (n % 2 == 0) send(respond(m, m.header.sequence, good));
       },
       true, nullptr},
      {"truncated datagram", Transport::Udp,
       [&](auto& m, auto& send, int) {
         Bytes b = respond(m, m.header.sequence, good);
         b.resize(b.size() - 3);
         send(b);
       },
       false, "malformed datagram"},
      {"header claims more than the datagram", Transport::Udp,
       [&](auto& m, auto& send, int) {
         Bytes b = respond(m, m.header.sequence, good);
         // Byte 7 is the low byte of the header's byte count, as the layout at 325 shows. Adding 4
         // claims four bytes the datagram lacks.
         b[7] = static_cast<std::uint8_t>(b[7] + 4);
         send(b);
       },
       false, "differs from the datagram"},
      {"a publish message instead of a response", Transport::Tcp,
       [&](auto& m, auto& send, int) {
         send(hip::encode(hip::MessageType::Publish, hip::MessageId::TokenPassingPdu, 0, m.header.sequence, good));
       },
       false, "type 2"},
      {"wrong check byte, then a good reply to the resend", Transport::Tcp,
       [&](auto& m, auto& send, int n) {
         Bytes f = good;
         // Only the first reply has its check byte flipped. The client's resend then gets the good
         // frame.
         if (n == 1) f.back() ^= 0x01;
         send(respond(m, m.header.sequence, f));
       },
       true, "wrong check byte"},
      {"truncated frame", Transport::Udp,
       [&](auto& m, auto& send, int) { send(respond(m, m.header.sequence, Bytes(good.begin(), good.end() - 4))); },
       false, "byte count reaches past the end of the frame"},
      {"byte count short of the frame", Transport::Tcp,
       [&](auto& m, auto& send, int) {
         Bytes f = good;
         // A byte count one short makes the frame end a byte early by its own reckoning, leaving a
         // byte after where the check byte should be.
         f[3] = static_cast<std::uint8_t>(f[3] - 1);
         send(respond(m, m.header.sequence, f));
       },
       false, "bytes after the check byte"},
      {"reply for another address", Transport::Udp,
       [&](auto& m, auto& send, int) {
         Bytes f = good;
         f[1] = 0x85;
         // The check byte is changed by the same XOR as the address byte, so the frame still
         // passes its check and only the address is wrong.
         f.back() ^= 0x80 ^ 0x85;
         send(respond(m, m.header.sequence, f));
       },
       false, "reply from another address"},
      {"reply to another command", Transport::Tcp,
       [&](auto& m, auto& send, int) { send(respond(m, m.header.sequence, other)); }, false,
       "reply to another command"},
      {"response status without a frame", Transport::Tcp,
       [&](auto& m, auto& send, int) {
         send(hip::encode(hip::MessageType::Response, hip::MessageId::TokenPassingPdu, 32, m.header.sequence));
       },
       false, "status 32 without a reply frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostileDevice dev(c.transport, c.script);
    auto o = clientTo(dev.port, c.transport);
    o.timeout = 150ms;
    std::vector<std::string> notes;
    o.note = [&](const std::string& n) { notes.push_back(n); };
    hip::Client client(o);
    auto reply = client.exchange(req);
    if (c.answered) {
      ASSERT_TRUE(reply);
      EXPECT_EQ(*reply, good);
    } else {
      EXPECT_FALSE(reply);
    }
    if (c.note) {
      bool found = false;
      for (auto& n : notes) found |= n.find(c.note) != std::string::npos;
      EXPECT_TRUE(found) << "no note with '" << c.note << "'";
    }
  }
}

TEST(HartIpClient, PeerClosingMidMessageEndsTheLinkWithAReason) {
  const Bytes good = *testDevice(request(0));
  HostileDevice dev(Transport::Tcp, [&](auto& m, auto& send, int) {
    Bytes b = respond(m, m.header.sequence, good);
    // Half a reply, followed by the close that closeAfter=true triggers. exchange must throw
    // instead of returning empty.
    b.resize(b.size() / 2);
    send(b);
  }, true);
  auto o = clientTo(dev.port);
  std::vector<std::string> notes;
  o.note = [&](const std::string& n) { notes.push_back(n); };
  hip::Client client(o);
  // The link renews the session once, meets the same fault, and gives up.
  try {
    client.exchange(request(0));
    FAIL() << "no error";
  } catch (const LinkError& e) {
    EXPECT_NE(std::string(e.what()).find("in the middle of a message"), std::string::npos) << e.what();
  }
}

TEST(HartIpClient, UdpRepliesFromAnotherPortMoveTheSession) {
  const Bytes good = *testDevice(request(0));
  // Every reply, the session initiate included, comes from a second port;
  // later requests must go there (the first port stays silent to them).
  HostileDevice dev(Transport::Udp, [&](auto& m, auto& send, int) { send(respond(m, m.header.sequence, good)); },
                    false, true);
  hip::Client client(clientTo(dev.port, Transport::Udp));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(client.exchange(request(0)));
}

// A datagram from another port of the device's address is no reason to move
// the session: only a valid response to a request of ours is. The device
// drops each first attempt; meanwhile junk comes from a second port (a
// response of another sequence, a request, a NAK of no request of ours).
TEST(HartIpClient, UdpJunkFromAnotherPortDoesNotMoveTheSession) {
  const sockaddr_in at = net::resolve("127.0.0.1", 0);
  // The device listens on main, and junk sends from a second port of the same address.
  net::Fd main = net::bindUdp(at), junk = net::bindUdp(at);
  const std::uint16_t port = ntohs(net::localAddress(main.get()).sin_port);
  std::atomic<int> pdus{0}, closes{0};
  std::atomic<bool> stop{false};
  std::thread device([&] {
    const auto end = net::Clock::now() + 20s;
    int kind = 0;
    while (!stop && net::Clock::now() < end) {
      if (!net::waitReadable(main.get(), net::Clock::now() + 20ms)) continue;
      std::uint8_t buf[2048];
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      const ssize_t n = ::recvfrom(main.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &len);
      if (n <= 0) continue;
      auto parsed = hip::parseDatagram(std::span(buf, static_cast<std::size_t>(n)));
      auto* m = std::get_if<hip::Message>(&parsed);
      if (!m) continue;
      auto sendFrom = [&](const net::Fd& fd, const Bytes& b) {
        ::sendto(fd.get(), b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
      };
      hip::Header h = m->header;
      h.messageType = 1;
      if (m->header.messageId == static_cast<std::uint8_t>(hip::MessageId::SessionClose)) ++closes;
      if (m->header.messageId != static_cast<std::uint8_t>(hip::MessageId::TokenPassingPdu)) {
        sendFrom(main, hip::encode(h, m->body));
        continue;
      }
      // Only even-numbered PDUs are answered from main. Each exchange therefore costs one
      // timed-out attempt plus one answered one, so three exchanges make six PDUs.
      const int number = ++pdus;
      const std::uint16_t seq = m->header.sequence;
      const Bytes junkMessages[] = {
          hip::encode(hip::MessageType::Response, hip::MessageId::TokenPassingPdu, 0,
                      static_cast<std::uint16_t>(seq + 100), *testDevice(request(0))),
          hip::encode(hip::MessageType::Request, hip::MessageId::TokenPassingPdu, 0, seq, request(0)),
          hip::encode(hip::MessageType::Nak, hip::MessageId::TokenPassingPdu, 0, static_cast<std::uint16_t>(seq + 100),
                      Bytes{0}),
      };
      // Each PDU also triggers one junk message, rotating over the three kinds, from the second
      // port.
      sendFrom(junk, junkMessages[kind++ % 3]);
      if (number % 2 == 0) sendFrom(main, hip::encode(h, *testDevice(Bytes(m->body))));
    }
  });
  {
    auto o = clientTo(port, Transport::Udp);
    o.timeout = 200ms;
    o.attempts = 2;
    std::vector<std::string> notes;
    o.note = [&](const std::string& n) { notes.push_back(n); };
    hip::Client client(o);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(client.exchange(request(0)));
    }
    // The explicit close sends one SessionClose, which is the single close counted below.
    client.close();
  }
  stop = true;
  device.join();
  // All six attempts arriving on main shows the junk never moved the session.
  EXPECT_EQ(pdus.load(), 6);  // every attempt reached the device's own port
  EXPECT_EQ(closes.load(), 1);
}

// What the link rejected is the reason on the tool's one failure line, not
// just "no answer".
using LinkReasons = qxr::tooltest::ToolTest;

TEST_F(LinkReasons, TheToolNamesWhyTheLinkHadNoAnswer) {
  struct Case {
    const char* what;
    HostileDevice::Script script;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"wrong check byte",
       [](auto& m, auto& send, int) {
         Bytes f = *testDevice(Bytes(m.body));
         f.back() ^= 0x01;
         send(respond(m, m.header.sequence, f));
       },
       "wrong check byte"},
      {"late sequence",
       [](auto& m, auto& send, int) {
         send(respond(m, static_cast<std::uint16_t>(m.header.sequence + 7), *testDevice(Bytes(m.body))));
       },
       "late or duplicated response"},
      {"status without a body",
       [](auto& m, auto& send, int) {
         send(hip::encode(hip::MessageType::Response, hip::MessageId::TokenPassingPdu, 32, m.header.sequence));
       },
       "status 32 without a reply frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostileDevice dev(Transport::Tcp, c.script);
    // One attempt and a 200 ms timeout keep each case short. The link's options are given in the
    // link URL.
    auto r = tool("read tag --link 'hart-ip://127.0.0.1:" + std::to_string(dev.port) + "?timeout_ms=200&attempts=1'");
    EXPECT_EQ(r.status, 1) << r.err;
    // The only newline is the last character, so the tool reports exactly one failure line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // The line must hold both the general no-answer text and the specific reason the link rejected
    // the reply.
    EXPECT_NE(r.err.find("no device answers at polling address 0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

}  // namespace
