// HART-IP version 2 over loopback: secured sessions on TCP (TLS) and UDP
// (DTLS) between our client and our device, refusals (wrong key, unknown
// identity, version 1 to a secured device, version 2 to a device without
// security, TLS first), no downgrade either way, provisioning of keys with
// 542 and its state file, Direct PDU and the audit log. Every wait is
// bounded; every socket is on 127.0.0.1 with a free port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "wire/device_security.h"
#include "wire/frame.h"
#include "wire/hartip.h"
#include "wire/hartip_client.h"
#include "wire/hartip_server.h"
#include "wire/hartip_v2.h"
#include "wire/pcapng.h"
#include "wire/provisioning.h"
#include "wire/psk.h"
#include "wire/socket.h"
#include "wire/tls.h"
#include "wire_test_support.h"

namespace {

using namespace std::chrono_literals;
using qxr::wire::Bytes;
using qxr::wire::LinkError;
using qxr::wire::Transport;
namespace hip = qxr::wire::hartip;
namespace net = qxr::wire::net;
namespace psk = qxr::wire::psk;
namespace fs = std::filesystem;
using qxr::wiretest::request;
using qxr::wiretest::testDevice;

constexpr const char* kManagerKey = "00112233445566778899aabbccddeeff";
constexpr const char* kReaderKey = "0f0e0d0c0b0a09080706050403020100";

psk::Credential credential(const std::string& identity, const std::string& hex,
                           psk::KeyForm form = psk::KeyForm::Raw) {
  return psk::parseClient(R"({"identity": ")" + identity + R"(", "key": ")" + hex + R"(", "keyForm": ")" +
                              std::string(psk::keyFormName(form)) + "\"}",
                          "test");
}

std::vector<psk::Credential> deviceSlots() {
  return psk::parseDevice(std::string(R"({"slots": [{"slot": 0, "identity": "manager-01", "key": ")") + kManagerKey +
                              R"("}, {"slot": 1, "identity": "reader-001", "key": ")" + kReaderKey + R"("}]})",
                          "slots");
}

// A folder of its own for the state file, removed at the end.
struct StateFolder {
  fs::path path = qxr::wiretest::tempFile("secure-state");
  StateFolder() {
    fs::remove_all(path);
    fs::create_directory(path);
  }
  ~StateFolder() { fs::remove_all(path); }
  std::string file() const { return (path / "state.json").string(); }
};

class RunningServer {
 public:
  explicit RunningServer(std::shared_ptr<hip::DeviceSecurity> security, qxr::wire::FrameHandler h = testDevice,
                         std::chrono::milliseconds initiateWithin = 10s,
                         const std::function<void(hip::ServerOptions&)>& tune = nullptr) {
    hip::ServerOptions o;
    o.host = "127.0.0.1";
    o.port = 0;
    o.udp = true;
    o.security = std::move(security);
    o.initiateWithin = initiateWithin;
    if (tune) tune(o);
    o.log = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      log_.push_back(line);
    };
    server_ = std::make_unique<hip::Server>(std::move(h), std::move(o));
    thread_ = std::thread([this] { server_->run(60s); });
  }
  ~RunningServer() {
    server_->stop();
    thread_.join();
  }
  hip::Server* operator->() { return server_.get(); }
  std::uint16_t port(Transport t) const { return t == Transport::Tcp ? server_->tcpPort() : server_->udpPort(); }
  std::string log() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (auto& l : log_) all += l + "\n";
    return all;
  }

 private:
  std::unique_ptr<hip::Server> server_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

std::shared_ptr<hip::DeviceSecurity> security(const std::string& stateFile = "") {
  return std::make_shared<hip::DeviceSecurity>(deviceSlots(), stateFile);
}

hip::ClientOptions clientTo(RunningServer& server, Transport t, std::optional<psk::Credential> c) {
  hip::ClientOptions o;
  o.transport = t;
  o.host = "127.0.0.1";
  o.port = server.port(t);
  o.timeout = 400ms;
  o.attempts = 2;
  if (c) o.credential = std::make_shared<const psk::Credential>(*c);
  return o;
}

std::string linkError(const std::function<void()>& f) {
  try {
    f();
  } catch (const LinkError& e) {
    return e.what();
  }
  return "";
}

const char* name(Transport t) { return t == Transport::Tcp ? "TCP" : "UDP"; }

// Command 31 carrying extended command 542 to polling address 0.
Bytes writeKeyFrame(const psk::Credential& c) {
  return qxr::wiretest::extendedRequest(qxr::wire::provisioning::kWritePreSharedKey,
                                        qxr::wire::provisioning::encodeWritePsk(c));
}

// Whether the device answered what `send` sent: a session the device
// closed may also end in a link error.
bool answered(const std::function<bool()>& send) {
  try {
    return send();
  } catch (const LinkError&) {
    return false;
  }
}

constexpr const char* kOperatorPassword = "Op3rator:Pass-word";

psk::Credential withPassword(const std::string& identity, const std::string& password, int slot = 0) {
  auto c = psk::parseClient(R"({"identity": ")" + identity + R"(", "password": ")" + password + "\"}", "test");
  c.slot = slot;
  return c;
}

// Command 31 carrying extended command 541 to polling address 0.
Bytes writePasswordFrame(const Bytes& body) {
  return qxr::wiretest::extendedRequest(qxr::wire::provisioning::kWritePakePassword, body);
}

// The response code and data of the device's answer to command 31.
std::pair<std::uint8_t, Bytes> provisioningAnswer(const Bytes& reply) {
  qxr::wire::Frame asked;
  asked.address = qxr::wire::Address::shortForm(0);
  asked.command = 31;
  const auto decoded = qxr::wire::decodeReply(asked, reply);
  if (!decoded.ok()) return {0xFF, {}};
  return {decoded.frame->status.first, decoded.frame->data};
}

TEST(SecureLink, ReadsTheSameOverTlsAndDtlsAsInVersion1) {
  RunningServer secured(security());
  for (Transport t : {Transport::Tcp, Transport::Udp}) {
    SCOPED_TRACE(name(t));
    for (auto form : {psk::KeyForm::Raw}) {
      hip::Client client(clientTo(secured, t, credential("manager-01", kManagerKey, form)));
      for (std::uint8_t command : {0, 1, 7}) {
        const auto reply = client.exchange(request(command, {1, 2, 3}));
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, *testDevice(request(command, {1, 2, 3})));
      }
      EXPECT_TRUE(client.keepAlive());
      EXPECT_EQ(client.name().rfind(t == Transport::Tcp ? "hart-ips://" : "hart-ips+udp://", 0), 0u);
    }
  }
  // The slots' own key forms: a device that hands TLS the hex text.
  auto slots = psk::parseDevice(std::string(R"({"identity": "manager-01", "key": ")") + kManagerKey +
                                    R"(", "keyForm": "ascii-hex"})",
                                "slots");
  RunningServer textual(std::make_shared<hip::DeviceSecurity>(slots, ""));
  for (Transport t : {Transport::Tcp, Transport::Udp}) {
    hip::Client client(clientTo(textual, t, credential("manager-01", kManagerKey, psk::KeyForm::AsciiHex)));
    EXPECT_TRUE(client.exchange(request(1)).has_value()) << name(t);
  }
}

TEST(SecureLink, RefusedCredentialsFailWithOneLineWithinTheLinksTime) {
  RunningServer secured(security(), testDevice, 1s);
  struct Case {
    const char* what;
    psk::Credential presented;
    const char* says;
  } cases[] = {
      {"wrong key", credential("manager-01", kReaderKey), "refused the key or the identity 'manager-01'"},
      {"unknown identity", credential("stranger-99", kManagerKey), "refused the key or the identity 'stranger-99'"},
      {"other key form", credential("manager-01", kManagerKey, psk::KeyForm::AsciiHex), "\"keyForm\": \"raw\""},
  };
  for (Transport t : {Transport::Tcp, Transport::Udp}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + name(t));
      const auto started = std::chrono::steady_clock::now();
      const std::string message = linkError([&] { hip::Client client(clientTo(secured, t, c.presented)); });
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos);
      for (const char* key : {kManagerKey, kReaderKey}) EXPECT_EQ(message.find(key), std::string::npos);
      EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
  }
  // A handshake left unfinished (DTLS drops what it cannot authenticate) ends
  // with the time to initiate.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (secured->sessionCount() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(secured->sessionCount(), 0u);
}

TEST(SecureLink, NoVersion1DataEitherWay) {
  RunningServer secured(security());
  // A version-1 master gets nothing from a secured device: no answer, no session.
  for (Transport t : {Transport::Tcp, Transport::Udp}) {
    SCOPED_TRACE(name(t));
    const auto started = std::chrono::steady_clock::now();
    const std::string message = linkError([&] { hip::Client client(clientTo(secured, t, std::nullopt)); });
    EXPECT_FALSE(message.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  }
  // Nor to a token-passing PDU sent right after the initiate in clear.
  {
    net::Fd fd = net::udpSocket();
    const sockaddr_in to = net::resolve("127.0.0.1", secured.port(Transport::Udp));
    for (const Bytes& m : {hip::encode(hip::MessageType::Request, hip::MessageId::SessionInitiate, 0, 1,
                                       hip::encodeSessionInitiate({1, 60000})),
                           hip::encode(hip::MessageType::Request, hip::MessageId::TokenPassingPdu, 0, 2, request(0))})
      ::sendto(fd.get(), m.data(), m.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    EXPECT_FALSE(net::waitReadable(fd.get(), net::Clock::now() + 700ms)) << "a secured device answered in clear";
  }
  EXPECT_NE(secured.log().find("serves secured sessions only"), std::string::npos);
  EXPECT_EQ(secured->sessionCount(), 0u);

  // A device without security answers a version-2 initiate "security not
  // initialised"; the client says so and goes on in version 1 only when allowed.
  RunningServer plain(nullptr);
  for (Transport t : {Transport::Tcp, Transport::Udp}) {
    SCOPED_TRACE(name(t));
    const std::string message =
        linkError([&] { hip::Client client(clientTo(plain, t, credential("manager-01", kManagerKey))); });
    EXPECT_NE(message.find("security is not initialised"), std::string::npos) << message;
    EXPECT_NE(message.find("--allow-insecure"), std::string::npos) << message;
    auto o = clientTo(plain, t, credential("manager-01", kManagerKey));
    o.allowInsecure = true;
    std::vector<std::string> notes;
    o.note = [&notes](const std::string& n) { notes.push_back(n); };
    hip::Client client(o);
    EXPECT_TRUE(client.exchange(request(1)).has_value());
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes[0].find("unencrypted"), std::string::npos);
  }
}

TEST(SecureLink, TlsFirstGetsNoAnswer) {
  RunningServer secured(security(), testDevice, 800ms);
  net::Fd fd = net::connectTcp(net::resolve("127.0.0.1", secured.port(Transport::Tcp)), 2s);
  auto channel = qxr::wire::tls::Channel::client(qxr::wire::tls::Kind::Stream, credential("manager-01", kManagerKey));
  channel->drive();
  for (auto& hello : channel->takeOutput()) ASSERT_TRUE(net::sendAll(fd.get(), hello, net::Clock::now() + 1s));
  // The device reads the hello as a HART-IP header and answers nothing; the
  // connection is closed at the latest when its time to initiate is up.
  const auto deadline = net::Clock::now() + 5s;
  std::uint8_t buf[512];
  ssize_t n = -1;
  while (net::Clock::now() < deadline && net::waitReadable(fd.get(), deadline)) {
    n = ::recv(fd.get(), buf, sizeof buf, 0);
    if (n <= 0) break;
  }
  EXPECT_EQ(n, 0) << "the device answered a TLS hello sent before the initiate";
}

// A device that answers the version-2 initiate and then refuses the handshake
// with garbage: the client must send nothing after its handshake records.
TEST(SecureLink, AFailedHandshakeSendsNothingInClear) {
  net::Fd listener = net::listenTcp(net::resolve("127.0.0.1", 0), 1);
  const std::uint16_t port = ntohs(net::localAddress(listener.get()).sin_port);
  Bytes received;
  std::thread fake([&] {
    if (!net::waitReadable(listener.get(), net::Clock::now() + 5s)) return;
    net::Fd peer(::accept(listener.get(), nullptr, nullptr));
    hip::StreamReader reader;
    std::uint8_t buf[2048];
    const auto deadline = net::Clock::now() + 5s;
    bool answered = false;
    while (net::Clock::now() < deadline && net::waitReadable(peer.get(), deadline)) {
      const ssize_t n = ::recv(peer.get(), buf, sizeof buf, 0);
      if (n <= 0) break;
      if (!answered) {
        reader.feed(std::span(buf, static_cast<std::size_t>(n)));
        auto next = reader.next();
        if (auto* m = std::get_if<hip::Message>(&next)) {
          hip::Header h = m->header;
          h.messageType = 1;
          const Bytes reply = hip::encode(h, m->body);
          net::sendAll(peer.get(), reply, net::Clock::now() + 1s);
          answered = true;
        }
        continue;
      }
      received.insert(received.end(), buf, buf + n);
      // A fatal handshake_failure alert.
      const Bytes junk{0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};
      net::sendAll(peer.get(), junk, net::Clock::now() + 1s);
    }
  });
  hip::ClientOptions o;
  o.port = port;
  o.timeout = 400ms;
  o.attempts = 2;
  o.credential = std::make_shared<const psk::Credential>(credential("manager-01", kManagerKey));
  const std::string message = linkError([&] {
    hip::Client client(o);
    client.exchange(request(1));
  });
  fake.join();
  EXPECT_NE(message.find("refused the key or the identity"), std::string::npos) << message;
  // Everything after the initiate is TLS records: handshake (22) or alert (21).
  std::size_t at = 0;
  while (at + 5 <= received.size()) {
    EXPECT_TRUE(received[at] == 22 || received[at] == 21) << "byte " << at << " is " << int(received[at]);
    at += 5 + (std::size_t{received[at + 3]} << 8 | received[at + 4]);
  }
  EXPECT_EQ(at, received.size());
}

TEST(SecureLink, TheSecurityManagerChangesAKeyThatSurvivesARestart) {
  StateFolder folder;
  const auto newManager = credential("manager-01", "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  for (Transport t : {Transport::Tcp, Transport::Udp}) {
    SCOPED_TRACE(name(t));
    fs::remove(folder.file());
    {
      RunningServer secured(security(folder.file()));
      {
        hip::Client client(clientTo(secured, t, credential("manager-01", kManagerKey)));
        const auto reply = client.exchange(writeKeyFrame(newManager));
        ASSERT_TRUE(reply.has_value());
        qxr::wire::Frame asked;
        asked.address = qxr::wire::Address::shortForm(0);
        asked.command = 31;
        const auto decoded = qxr::wire::decodeReply(asked, *reply);
        ASSERT_TRUE(decoded.ok()) << decoded.reason;
        EXPECT_EQ(decoded.frame->status.first, 0) << "response code";
        EXPECT_EQ(decoded.frame->data.size(), 2u + qxr::wire::provisioning::kPskRequestSize) << "the echo";
      }
      EXPECT_NE(linkError([&] { hip::Client client(clientTo(secured, t, credential("manager-01", kManagerKey))); })
                    .find("refused"),
                std::string::npos);
      hip::Client client(clientTo(secured, t, newManager));
      EXPECT_TRUE(client.exchange(request(1)).has_value());
    }
    EXPECT_EQ(fs::status(folder.file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string state = psk::readPrivateFile(folder.file());
    EXPECT_NE(state.find("a0a1a2a3"), std::string::npos);
    // The device started again reads its slots from the state file.
    RunningServer again(security(folder.file()));
    hip::Client client(clientTo(again, t, newManager));
    EXPECT_TRUE(client.exchange(request(1)).has_value());
    EXPECT_FALSE(linkError([&] { hip::Client c(clientTo(again, t, credential("manager-01", kManagerKey))); }).empty());
  }
}

TEST(SecureLink, OnlyTheSecurityManagerProvisions) {
  StateFolder folder;
  RunningServer secured(security(folder.file()));
  const auto takeover = credential("manager-01", "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  for (Transport t : {Transport::Tcp, Transport::Udp}) {
    SCOPED_TRACE(name(t));
    hip::Client reader(clientTo(secured, t, credential("reader-001", kReaderKey)));
    EXPECT_TRUE(reader.exchange(request(1)).has_value());
    // The session ends without an answer (over TCP the link's one new
    // session ends the same way, and the link gives up).
    EXPECT_FALSE(answered([&] { return reader.exchange(writeKeyFrame(takeover)).has_value(); }));
    EXPECT_FALSE(fs::exists(folder.file()));
    hip::Client manager(clientTo(secured, t, credential("manager-01", kManagerKey)));
    EXPECT_TRUE(manager.exchange(request(1)).has_value());
  }
  EXPECT_NE(secured.log().find("which is not the security manager"), std::string::npos);

  // Refusals with a response code keep the old key.
  hip::Client manager(clientTo(secured, Transport::Tcp, credential("manager-01", kManagerKey)));
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    std::uint8_t code;
  } cases[] = {
      {"CRC", [](Bytes& d) { d[3 + 16] ^= 1; }, 65},
      {"key length", [](Bytes& d) { d[2] = 20; }, 10},
      {"identity too short", [](Bytes& d) { std::fill(d.begin() + 69 + 5, d.end(), 0); }, 67},
      {"identity with a space", [](Bytes& d) { d[69 + 3] = ' '; }, 66},
      {"identity of slot 1", [](Bytes& d) {
         const std::string id = "reader-001";
         std::fill(d.begin() + 69, d.end(), 0);
         std::copy(id.begin(), id.end(), d.begin() + 69);
       }, 13},
      {"not zero-filled", [](Bytes& d) { d[3 + 40] = 1; }, 11},
      {"read-only manager", [](Bytes& d) { d[0] = 0x80; }, 12},
      {"too short", [](Bytes& d) { d.resize(100); }, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data = qxr::wire::provisioning::encodeWritePsk(takeover);
    c.spoil(data);
    const auto reply = manager.exchange(qxr::wiretest::extendedRequest(qxr::wire::provisioning::kWritePreSharedKey, data));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)[3], 2 + 2) << "no echo";
    EXPECT_EQ((*reply)[4], c.code);
  }
  EXPECT_FALSE(fs::exists(folder.file()));
}

// 541 from the security manager gives a slot a password: the device keeps
// its verifier (never the password), offers the password suite to that
// identity beside the key, and keeps it across a restart.
TEST(SecureLink, TheSecurityManagerSetsAPasswordThatWorksAfterARestart) {
  StateFolder folder;
  const auto operatorSlot = withPassword("operator-02", kOperatorPassword, 2);
  const auto managerPassword = withPassword("manager-01", "Manag3r!Passw0rd", 0);
  {
    RunningServer secured(security(folder.file()));
    {
      hip::Client manager(clientTo(secured, Transport::Tcp, credential("manager-01", kManagerKey)));
      for (const auto& c : {operatorSlot, managerPassword}) {
        SCOPED_TRACE(c.identity);
        const auto reply = manager.exchange(writePasswordFrame(qxr::wire::provisioning::encodeWritePassword(c)));
        ASSERT_TRUE(reply.has_value());
        const auto [code, data] = provisioningAnswer(*reply);
        EXPECT_EQ(code, 0);
        ASSERT_EQ(data.size(), 2u + qxr::wire::provisioning::kPasswordRequestSize) << "the echo";
        // The echo gives back the request without its password.
        EXPECT_TRUE(std::all_of(data.begin() + 4, data.begin() + 4 + 64, [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(data[2], c.slot);
      }
    }
    EXPECT_EQ(secured.log().find(kOperatorPassword), std::string::npos);
  }
  const std::string state = psk::readPrivateFile(folder.file());
  EXPECT_EQ(state.find(kOperatorPassword), std::string::npos);
  EXPECT_EQ(state.find("Manag3r"), std::string::npos);
  EXPECT_NE(state.find("srpVerifier"), std::string::npos);

  // The device started again reads the verifiers from its state file.
  RunningServer again(security(folder.file()));
  struct Case {
    const char* what;
    psk::Credential presented;
    const char* refusal;  // nullptr: the session opens
  } cases[] = {
      {"the new password", operatorSlot, nullptr},
      {"the manager's password", managerPassword, nullptr},
      {"the manager's key, kept beside its password", credential("manager-01", kManagerKey), nullptr},
      {"a wrong password", withPassword("operator-02", "Op3rator:Pass-worD"), "refused the password or the identity 'operator-02'"},
      {"a password for a slot with a key only", withPassword("reader-001", kOperatorPassword),
       "refused the password or the identity 'reader-001'"},
      {"an unknown identity", withPassword("stranger-99", kOperatorPassword), "refused the password or the identity 'stranger-99'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.refusal) {
      hip::Client client(clientTo(again, Transport::Tcp, c.presented));
      const auto reply = client.exchange(request(1));
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(*reply, *testDevice(request(1)));
      continue;
    }
    const auto started = std::chrono::steady_clock::now();
    const std::string message = linkError([&] { hip::Client client(clientTo(again, Transport::Tcp, c.presented)); });
    EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_EQ(message.find("keyForm"), std::string::npos) << "a password has no key form: " << message;
    EXPECT_EQ(message.find("Op3rator"), std::string::npos) << message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  }
  EXPECT_NE(again.log().find("SRP-AES-128-CBC-SHA"), std::string::npos) << again.log();
}

// 541 is the security manager's, in a secured session: from another slot it
// ends the session, in a version-1 session too; a malformed request is
// refused with its response code and changes nothing.
TEST(SecureLink, APasswordIsWrittenOnlyByTheSecurityManagerAndOnlyWhenValid) {
  StateFolder folder;
  RunningServer secured(security(folder.file()));
  const Bytes body = qxr::wire::provisioning::encodeWritePassword(withPassword("operator-02", kOperatorPassword, 2));
  {
    hip::Client reader(clientTo(secured, Transport::Tcp, credential("reader-001", kReaderKey)));
    EXPECT_FALSE(answered([&] { return reader.exchange(writePasswordFrame(body)).has_value(); }));
    EXPECT_NE(secured.log().find("provisioning command 541"), std::string::npos) << secured.log();
  }
  {
    RunningServer plain(nullptr);
    hip::ClientOptions o = clientTo(plain, Transport::Tcp, std::nullopt);
    hip::Client v1(o);
    EXPECT_FALSE(answered([&] { return v1.exchange(writePasswordFrame(body)).has_value(); }));
    EXPECT_NE(plain.log().find("in a version-1 session"), std::string::npos) << plain.log();
  }
  EXPECT_FALSE(fs::exists(folder.file()));

  hip::Client manager(clientTo(secured, Transport::Tcp, credential("manager-01", kManagerKey)));
  const auto setPassword = [](Bytes& d, const std::string& text) {
    std::fill(d.begin() + 2, d.begin() + 66, 0);
    std::copy(text.begin(), text.end(), d.begin() + 2);
  };
  const auto setIdentity = [](Bytes& d, const std::string& text) {
    std::fill(d.begin() + 66, d.end(), 0);
    std::copy(text.begin(), text.end(), d.begin() + 66);
  };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    std::uint8_t code;
  } cases[] = {
      {"too short", [](Bytes& d) { d.resize(193); }, 5},
      {"slot options 0x4", [](Bytes& d) { d[0] = 0x42; }, 12},
      {"read-only manager", [](Bytes& d) { d[0] = 0x80; }, 12},
      {"reserved byte", [](Bytes& d) { d[1] = 1; }, 11},
      {"password of 11 characters", [&](Bytes& d) { setPassword(d, "Sh0rt:Passw"); }, 10},
      {"password without a digit", [&](Bytes& d) { setPassword(d, "No-Digits-Here"); }, 9},
      {"password without punctuation", [&](Bytes& d) { setPassword(d, "NoPunctuat10n"); }, 9},
      {"password with a space", [&](Bytes& d) { setPassword(d, "With Space-1a"); }, 9},
      {"password of 64 characters", [&](Bytes& d) { setPassword(d, "Aa1-" + std::string(60, 'x')); }, 9},
      {"password not zero-filled", [](Bytes& d) { d[2 + 40] = 'x'; }, 11},
      {"identity not zero-filled", [](Bytes& d) { d[66 + 100] = 'x'; }, 11},
      {"identity too short", [&](Bytes& d) { setIdentity(d, "op-02"); }, 67},
      {"identity with a space", [&](Bytes& d) { setIdentity(d, "operator 02"); }, 66},
      {"identity of slot 1", [&](Bytes& d) { setIdentity(d, "reader-001"); }, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data = body;
    c.spoil(data);
    const auto reply = manager.exchange(writePasswordFrame(data));
    ASSERT_TRUE(reply.has_value());
    const auto [code, echo] = provisioningAnswer(*reply);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(echo.size(), 2u) << "no echo";
  }
  EXPECT_FALSE(fs::exists(folder.file()));
  EXPECT_NE(linkError([&] { hip::Client c(clientTo(secured, Transport::Tcp, withPassword("operator-02", kOperatorPassword))); })
                .find("refused the password"),
            std::string::npos);
}

TEST(SecureLink, DirectPduAndAuditLog) {
  RunningServer secured(security());
  hip::Client client(clientTo(secured, Transport::Tcp, credential("manager-01", kManagerKey)));
  ASSERT_TRUE(client.exchange(request(1)).has_value());
  hip::DirectPdu pdu;
  pdu.commands = {{0, 0, {}}, {1, 0, {}}, {99, 0, {}}, {600, 0, {5}}, {538, 0, {}}, {541, 0, {}}};
  const auto answer = client.call(hip::MessageId::DirectPdu, hip::encodeDirectRequest(pdu));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->header.version, hip::kSecuredVersion);
  auto decoded = hip::decodeDirectResponse(answer->body);
  ASSERT_TRUE(std::holds_alternative<hip::DirectPdu>(decoded)) << std::get<std::string>(decoded);
  const auto& r = std::get<hip::DirectPdu>(decoded);
  ASSERT_EQ(r.commands.size(), 6u);
  EXPECT_EQ(r.commands[0].data, Bytes({254, 0x37, 0x42, 5, 5, 1, 3, 1, 0, 0x00, 0x12, 0x34}));
  EXPECT_EQ(r.commands[1].data, Bytes({139, 0x3F, 0xA0, 0x00, 0x00}));
  EXPECT_EQ(r.commands[2].responseCode, 0x81) << "the device did not answer";
  EXPECT_EQ(r.commands[3].number, 600);
  EXPECT_EQ(r.commands[3].data, Bytes({5})) << "a 16-bit command goes through command 31";
  const std::uint16_t udp = secured.port(Transport::Udp), tcp = secured.port(Transport::Tcp);
  EXPECT_EQ(r.commands[4].data, Bytes({static_cast<std::uint8_t>(udp >> 8), static_cast<std::uint8_t>(udp),
                                       static_cast<std::uint8_t>(tcp >> 8), static_cast<std::uint8_t>(tcp)}))
      << "538: the server's ports";
  EXPECT_EQ(r.commands[5].responseCode, 5) << "541 without its data: too few data bytes";
  // A malformed body is refused with a status, not answered.
  const auto bad = client.call(hip::MessageId::DirectPdu, Bytes{0, 0, 0, 1});
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->header.status, hip::status::TooFewDataBytes);

  // The log: a refused attempt and this session, still open, with its counts.
  EXPECT_FALSE(linkError([&] { hip::Client c(clientTo(secured, Transport::Tcp, credential("manager-01", kReaderKey))); })
                   .empty());
  const auto log = client.call(hip::MessageId::ReadAuditLog, hip::encodeAuditRequest({0, 10}));
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ(log->header.status, hip::status::SetToNearest) << "fewer records than asked";
  auto read = hip::decodeAuditResponse(log->body);
  ASSERT_TRUE(std::holds_alternative<hip::AuditLogResponse>(read)) << std::get<std::string>(read);
  const auto& records = std::get<hip::AuditLogResponse>(read).records;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].clientIpv4, 0x7F000001u);
  EXPECT_EQ(records[0].disconnectTime, hip::kStillConnected);
  EXPECT_EQ(records[0].requestCount, 3u);
  EXPECT_EQ(records[0].responseCount, 3u);
  EXPECT_EQ(records[0].serverPort, secured.port(Transport::Tcp));
  EXPECT_NE(records[1].status & hip::audit_status::BadSessionInit, 0);
  EXPECT_NE(records[1].disconnectTime, hip::kStillConnected);
  // A request of another length ends the session.
  EXPECT_FALSE(client.call(hip::MessageId::ReadAuditLog, Bytes{0}).has_value());
}

// A read-only slot's client may read and nothing else: any command that is
// not a read (the device says which are) closes its session unanswered, in a
// token-passing PDU or a Direct PDU, over TCP and UDP; the manager's slot
// sends the same commands and is answered.
TEST(SecureLink, AReadOnlySlotsSessionIsClosedAtAnyWrite) {
  const auto slots = std::make_shared<hip::DeviceSecurity>(
      psk::parseDevice(std::string(R"({"slots": [{"slot": 0, "identity": "manager-01", "key": ")") + kManagerKey +
                           R"("}, {"slot": 1, "identity": "reader-001", "key": ")" + kReaderKey +
                           R"(", "readOnly": true}]})",
                       "slots"),
      "");
  // Commands 0 to 3 read; 6 writes, 38 acts on the device.
  RunningServer secured(slots, testDevice, 10s,
                        [](hip::ServerOptions& o) { o.readsOnly = [](std::uint16_t c) { return c <= 3; }; });
  const auto direct = [](std::vector<std::uint16_t> commands) {
    hip::DirectPdu pdu;
    for (auto c : commands) pdu.commands.push_back({c, 0, {}});
    return hip::encodeDirectRequest(pdu);
  };
  struct Case {
    const char* what;
    std::function<bool(hip::Client&)> send;  // answered
    bool readerAnswered;
  } cases[] = {
      {"command 1", [](hip::Client& c) { return c.exchange(request(1)).has_value(); }, true},
      {"538, the server's ports",
       [](hip::Client& c) { return c.exchange(request(31, {0x02, 0x1A})).has_value(); }, true},
      {"direct PDU of reads", [&](hip::Client& c) { return c.call(hip::MessageId::DirectPdu, direct({0, 1})).has_value(); },
       true},
      {"command 6", [](hip::Client& c) { return c.exchange(request(6, {3})).has_value(); }, false},
      {"command 38", [](hip::Client& c) { return c.exchange(request(38)).has_value(); }, false},
      {"544 through command 31", [](hip::Client& c) { return c.exchange(request(31, {0x02, 0x20, 0, 1})).has_value(); },
       false},
      {"direct PDU with a write after a read",
       [&](hip::Client& c) { return c.call(hip::MessageId::DirectPdu, direct({1, 6})).has_value(); }, false},
  };
  const auto closedForWriting = [&] {
    const std::string log = secured.log();
    std::size_t n = 0;
    for (auto at = log.find("whose slot may only read"); at != std::string::npos;
         at = log.find("whose slot may only read", at + 1))
      ++n;
    return n;
  };
  for (Transport transport : {Transport::Tcp, Transport::Udp}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (transport == Transport::Tcp ? " over TCP" : " over UDP"));
      hip::Client manager(clientTo(secured, transport, credential("manager-01", kManagerKey)));
      EXPECT_TRUE(answered([&] { return c.send(manager); }));
      const auto closedBefore = closedForWriting();
      hip::Client reader(clientTo(secured, transport, credential("reader-001", kReaderKey)));
      EXPECT_EQ(answered([&] { return c.send(reader); }), c.readerAnswered);
      // The device says why it closed the session (the client renews a
      // lost session once, and is refused again).
      EXPECT_EQ(closedForWriting() > closedBefore, !c.readerAnswered) << secured.log();
    }
  }
}

TEST(SecureLink, CapturesHoldNoKeyEvenWhenOneIsProvisioned) {
  StateFolder folder;
  const auto capturePath = folder.path / "provision.pcapng";
  auto capture = std::make_shared<qxr::wire::Capture>(capturePath.string());
  const auto fresh = credential("manager-01", "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  {
    hip::ServerOptions o;
    o.host = "127.0.0.1";
    o.port = 0;
    o.udp = true;
    o.security = security(folder.file());
    o.capture = capture;
    hip::Server server(testDevice, o);
    std::thread t([&] { server.run(30s); });
    for (Transport transport : {Transport::Tcp, Transport::Udp}) {
      hip::ClientOptions co;
      co.transport = transport;
      co.port = transport == Transport::Tcp ? server.tcpPort() : server.udpPort();
      co.timeout = 400ms;
      co.capture = capture;  // the client's side in the same file
      co.credential = std::make_shared<const psk::Credential>(
          credential("manager-01", transport == Transport::Tcp ? kManagerKey : "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"));
      hip::Client client(co);
      // 542 and 541 by token-passing PDU over TCP, in a Direct PDU over UDP.
      if (transport == Transport::Tcp) {
        ASSERT_TRUE(client.exchange(writeKeyFrame(fresh)).has_value());
        const auto reply = client.exchange(writePasswordFrame(
            qxr::wire::provisioning::encodeWritePassword(withPassword("operator-02", kOperatorPassword, 2))));
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(provisioningAnswer(*reply).first, 0);
      } else {
        hip::DirectPdu pdu;
        pdu.commands = {{qxr::wire::provisioning::kWritePreSharedKey, 0, qxr::wire::provisioning::encodeWritePsk(fresh)},
                        {qxr::wire::provisioning::kWritePakePassword, 0,
                         qxr::wire::provisioning::encodeWritePassword(withPassword("operator-03", kOperatorPassword, 3))}};
        const auto answer = client.call(hip::MessageId::DirectPdu, hip::encodeDirectRequest(pdu));
        ASSERT_TRUE(answer.has_value());
        auto decoded = hip::decodeDirectResponse(answer->body);
        ASSERT_TRUE(std::holds_alternative<hip::DirectPdu>(decoded));
        EXPECT_EQ(std::get<hip::DirectPdu>(decoded).commands.at(0).responseCode, 0);
        EXPECT_EQ(std::get<hip::DirectPdu>(decoded).commands.at(1).responseCode, 0);
      }
    }
    server.stop();
    t.join();
  }
  capture.reset();
  std::ifstream in(capturePath, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(bytes.find("decrypted: "), std::string::npos);
  for (const auto& key : {fresh.key.bytes(), credential("m", kManagerKey).key.bytes()}) {
    EXPECT_EQ(bytes.find(std::string(key.begin(), key.end())), std::string::npos);
    EXPECT_EQ(bytes.find(std::string(key.begin(), key.begin() + 6)), std::string::npos);
  }
  EXPECT_EQ(bytes.find("a0a1a2a3"), std::string::npos);
  EXPECT_EQ(bytes.find(kManagerKey), std::string::npos);
  EXPECT_EQ(bytes.find(std::string(kOperatorPassword).substr(0, 6)), std::string::npos) << "a password in the capture";
  EXPECT_NE(bytes.find("operator-03"), std::string::npos) << "the 541 requests are in the capture";
}

// A UDP relay between the client and the device that drops the device's
// DTLS records (first byte 20 to 23) while `dropping` says so.
class LossyRelay {
 public:
  LossyRelay(std::uint16_t devicePort, std::function<bool(int dropped)> dropping)
      : device_(net::resolve("127.0.0.1", devicePort)), dropping_(std::move(dropping)) {
    front_ = net::bindUdp(net::resolve("127.0.0.1", 0));
    thread_ = std::thread([this] { run(); });
  }
  ~LossyRelay() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return ntohs(net::localAddress(front_.get()).sin_port); }
  int dropped() const { return dropped_; }

 private:
  void run() {
    std::vector<std::pair<sockaddr_in, net::Fd>> clients;  // one upstream socket each
    const auto end = net::Clock::now() + 20s;
    std::uint8_t buf[2048];
    while (!stop_ && net::Clock::now() < end) {
      std::vector<pollfd> fds{{front_.get(), POLLIN, 0}};
      for (auto& c : clients) fds.push_back({c.second.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(front_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n > 0) {
          auto it = std::find_if(clients.begin(), clients.end(), [&](auto& c) { return c.first.sin_port == from.sin_port; });
          if (it == clients.end()) {
            clients.emplace_back(from, net::udpSocket());
            it = clients.end() - 1;
          }
          ::sendto(it->second.get(), buf, static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&device_),
                   sizeof device_);
        }
      }
      // Only the clients polled this turn: one just added has no entry yet.
      for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
        if (!(fds[i + 1].revents & POLLIN)) continue;
        const ssize_t n = ::recv(clients[i].second.get(), buf, sizeof buf, 0);
        if (n <= 0) continue;
        if (buf[0] >= 20 && buf[0] <= 23 && dropping_(dropped_)) {
          ++dropped_;
          continue;
        }
        ::sendto(front_.get(), buf, static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&clients[i].first),
                 sizeof clients[i].first);
      }
    }
  }

  sockaddr_in device_;
  std::function<bool(int)> dropping_;
  net::Fd front_;
  std::atomic<bool> stop_{false};
  std::atomic<int> dropped_{0};
  std::thread thread_;
};

TEST(SecureLink, DtlsResendsLostFlightsAndRetriesTheWholeSessionOnce) {
  RunningServer secured(security());
  const auto manager = credential("manager-01", kManagerKey);
  {
    // The device's first flight is lost: the timers send it again.
    LossyRelay relay(secured.port(Transport::Udp), [](int dropped) { return dropped < 1; });
    auto o = clientTo(secured, Transport::Udp, manager);
    o.port = relay.port();
    o.timeout = 1500ms;
    const auto started = std::chrono::steady_clock::now();
    hip::Client client(o);
    EXPECT_TRUE(client.exchange(request(1)).has_value());
    EXPECT_EQ(relay.dropped(), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms) << "answered before any retransmission";
  }
  {
    // Everything the device sends in the first 3.5 s is lost: the first
    // session's handshake runs out of its 3 s, a second one gets through.
    const auto until = std::chrono::steady_clock::now() + 3500ms;
    LossyRelay relay(secured.port(Transport::Udp), [until](int) { return std::chrono::steady_clock::now() < until; });
    auto o = clientTo(secured, Transport::Udp, manager);
    o.port = relay.port();
    o.timeout = 1500ms;
    std::vector<std::string> notes;
    o.note = [&notes](const std::string& n) { notes.push_back(n); };
    hip::Client client(o);
    EXPECT_TRUE(client.exchange(request(1)).has_value());
    EXPECT_GT(relay.dropped(), 1);
    bool retried = false;
    for (const auto& n : notes) retried |= n.find("trying a new session") != std::string::npos;
    EXPECT_TRUE(retried);
  }
}

TEST(SecureLink, TheStateFileSurvivesAKillDuringAWrite) {
  StateFolder folder;
  const std::string a(40000, 'a'), b(60000, 'b');
  psk::writePrivateFileAtomically(folder.file(), a);
  for (int round = 0; round < 8; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < 100000; ++i) psk::writePrivateFileAtomically(folder.file(), i % 2 ? a : b);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + 5 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = psk::readPrivateFile(folder.file());
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace

namespace {

// A secured TCP master driven by hand, to do what hip::Client never does.
struct HandMadeMaster {
  net::Fd fd;
  std::unique_ptr<qxr::wire::tls::Channel> channel;
  std::uint16_t sequence = 1;

  HandMadeMaster(std::uint16_t port, std::uint32_t inactivityMs) {
    fd = net::connectTcp(net::resolve("127.0.0.1", port), 2s);
    hip::Header h;
    h.version = hip::kSecuredVersion;
    h.messageId = static_cast<std::uint8_t>(hip::MessageId::SessionInitiate);
    h.sequence = sequence++;
    EXPECT_TRUE(net::sendAll(fd.get(), hip::encode(h, hip::encodeSessionInitiate({1, inactivityMs})),
                             net::Clock::now() + 1s));
    hip::StreamReader reader;
    std::uint8_t buf[2048];
    const auto deadline = net::Clock::now() + 5s;
    bool answered = false;
    while (!answered && net::waitReadable(fd.get(), deadline)) {
      const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
      if (n <= 0) break;
      reader.feed(std::span(buf, static_cast<std::size_t>(n)));
      answered = std::holds_alternative<hip::Message>(reader.next());
    }
    EXPECT_TRUE(answered) << "no answer to the version-2 initiate";
    channel = qxr::wire::tls::Channel::client(qxr::wire::tls::Kind::Stream, credential("manager-01", kManagerKey));
    channel->drive();
    flushOut();
    while (channel->state() == qxr::wire::tls::Channel::State::Handshaking && net::waitReadable(fd.get(), deadline)) {
      const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
      if (n <= 0) break;
      channel->feed(std::span(buf, static_cast<std::size_t>(n)));
      channel->drive();
      flushOut();
    }
    EXPECT_EQ(channel->state(), qxr::wire::tls::Channel::State::Open);
  }
  bool flushOut(std::chrono::milliseconds within = 1s) {
    for (auto& chunk : channel->takeOutput())
      if (!net::sendAll(fd.get(), chunk, net::Clock::now() + within)) return false;
    return true;
  }
  bool send(hip::MessageId id, const Bytes& body, std::chrono::milliseconds within = 1s) {
    hip::Header h;
    h.version = hip::kSecuredVersion;
    h.messageId = static_cast<std::uint8_t>(id);
    h.sequence = sequence++;
    return channel->send(hip::encode(h, body)) && flushOut(within);
  }
  // The next decrypted message, within `limit`.
  std::optional<hip::Message> receive(std::chrono::milliseconds limit) {
    const auto deadline = net::Clock::now() + limit;
    std::uint8_t buf[2048];
    for (int i = 0; i < 1000; ++i) {
      auto next = reader.next();
      if (auto* m = std::get_if<hip::Message>(&next)) return *m;
      if (!net::waitReadable(fd.get(), deadline)) return std::nullopt;
      const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      channel->feed(std::span(buf, static_cast<std::size_t>(n)));
      for (auto& plain : channel->drive()) reader.feed(plain);
    }
    return std::nullopt;
  }
  hip::StreamReader reader;
};

}  // namespace

// Inactivity time 0 over TCP asks for no inactivity close: the secured
// session lasts past its handshake as long as its connection.
TEST(SecureLink, ATcpSessionWithoutInactivityTimeOutlivesItsHandshake) {
  RunningServer secured(security());
  HandMadeMaster master(secured.port(Transport::Tcp), 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(master.send(hip::MessageId::KeepAlive, {}));
  const auto answer = master.receive(3s);
  ASSERT_TRUE(answer.has_value()) << secured.log();
  EXPECT_EQ(answer->header.messageId, static_cast<std::uint8_t>(hip::MessageId::KeepAlive));
  EXPECT_EQ(answer->header.status, 0);
  EXPECT_EQ(secured->sessionCount(), 1u);
}

// The device queues a secured session's records like any reply: a master
// that sends and never reads is closed at its queue's bound, and meanwhile
// another secured session is answered without waiting on it.
void floodFromAMasterThatNeverReads(bool requireClose) {
  RunningServer secured(security(), testDevice, 10s, [](hip::ServerOptions& o) {
    o.socketBufferBytes = 4096;
    o.maxQueuedBytes = 16 * 1024;
    o.takeRepliesWithin = 2s;
  });
  HandMadeMaster stalled(secured.port(Transport::Tcp), 60000);
  const int small = 4096;
  ::setsockopt(stalled.fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::atomic<bool> flooding = true;
  std::atomic<int> sent = 0;
  std::thread flood([&] {
    for (int i = 0; i < 20000 && flooding; ++i, ++sent)
      if (!stalled.send(hip::MessageId::TokenPassingPdu, request(0), 2s)) break;
    flooding = false;
  });
  hip::Client other(clientTo(secured, Transport::Tcp, credential("manager-01", kManagerKey)));
  auto slowest = std::chrono::steady_clock::duration::zero();
  const auto until = std::chrono::steady_clock::now() + 10s;
  // Exchanges go on until the device has closed the stalled session.
  const auto stalledClosed = [&] { return secured.log().find("stopped reading") != std::string::npos; };
  for (int i = 0; i < 100000 && (!stalledClosed() || i < 20) && std::chrono::steady_clock::now() < until; ++i) {
    const auto started = std::chrono::steady_clock::now();
    const auto reply = other.exchange(request(1));
    ASSERT_TRUE(reply.has_value());
    slowest = std::max(slowest, std::chrono::steady_clock::now() - started);
  }
  flooding = false;
  flood.join();
  for (int i = 0; i < 500 && !stalledClosed(); ++i) std::this_thread::sleep_for(10ms);
  // Generous for a busy machine; a device that waited on the stalled peer's
  // socket would take a second or more.
  EXPECT_LT(slowest, 900ms);
  ::testing::Test::RecordProperty("slowest_exchange_us",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()));
  const std::string log = secured.log();
  if (requireClose) {
    EXPECT_NE(log.find("stopped reading"), std::string::npos) << log << sent << " requests sent";
  }
}

TEST(SecureLink, AMasterThatStopsReadingHoldsUpNoOtherSecuredSession) { floodFromAMasterThatNeverReads(false); }

// A master that stops reading may stop sending too, its requests held back
// by TCP: its replies then sit in the kernel's send buffer rather than the
// session's queue, and count toward the bound all the same. TCP may even
// hold its requests back before the bound is reached; the session is then
// closed once the master has taken nothing for a while.
TEST(SecureLink, AMasterThatStopsReadingIsClosed) {
  floodFromAMasterThatNeverReads(true);
}
