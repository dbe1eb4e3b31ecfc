// Credentials files and the pre-shared-key channel, without sockets: the two
// sides of TLS and DTLS are pumped into each other in memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "wire/psk.h"
#include "wire/tls.h"
#include "wire_test_support.h"

namespace {

using namespace qxr::wire;
namespace fs = std::filesystem;

constexpr const char* kKeyHex = "00112233445566778899aabbccddeeff";

psk::Credential credential(const std::string& identity, const std::string& hex = kKeyHex,
                           psk::KeyForm form = psk::KeyForm::Raw) {
  return psk::parseClient(R"({"identity": ")" + identity + R"(", "key": ")" + hex + R"(", "keyForm": ")" +
                              std::string(psk::keyFormName(form)) + "\"}",
                          "test");
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const psk::CredentialError& e) {
    return e.what();
  }
  return "";
}

TEST(CredentialsFile, MalformedClientFilesAreRefusedWithoutShowingTheKey) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {R"({"key": "00112233445566778899aabbccddeeff"})", "\"identity\" is missing"},
      {R"({"identity": "", "key": "00112233445566778899aabbccddeeff"})", "\"identity\" is empty"},
      {R"({"identity": 7, "key": "00112233445566778899aabbccddeeff"})", "\"identity\" must be a string"},
      {R"({"identity": "HART-IPClient\u0001", "key": "00112233445566778899aabbccddeeff"})", "control character"},
      {R"({"identity": "\u0101bc", "key": "00112233445566778899aabbccddeeff"})", "outside Latin-1"},
      {R"({"identity": "client-one"})", "\"key\" is missing"},
      {R"({"identity": "client-one", "key": "00112233445566778899aabbccddee"})", "exactly 32 hex digits"},
      {R"({"identity": "client-one", "key": "00112233445566778899aabbccddeeff00"})", "exactly 32 hex digits"},
      {R"({"identity": "client-one", "key": "0011223344556677889xaabbccddeeff"})", "not a hex digit (at position 20)"},
      {R"({"identity": "client-one", "key": "00112233-44556677-8899aabb-ccdde"})", "not a hex digit (at position 9)"},
      {R"({"identity": "client-one", "key": 12})", "must be a string"},
      {R"({"identity": "client-one", "key": "00112233445566778899aabbccddeeff", "keyForm": "hex"})",
       "\"raw\" or \"ascii-hex\""},
      {R"({"identity": "client-one", "key": "00112233445566778899aabbccddeeff", "slot": 0})", "unknown field"},
      {R"({"identity": "client-one", "key": "00112233445566778899aabbccddeeff")", "not valid JSON"},
      {R"(["client-one", "00112233445566778899aabbccddeeff"])", "expected a JSON object"},
      // Found by the fuzzer: a number the parser cannot hold.
      {R"({"identity": 8551e5555555, "key": "00112233445566778899aabbccddeeff"})", "not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message = errorOf([&] { psk::parseClient(c.text, "creds.json"); });
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(message.rfind("creds.json: ", 0), 0u) << message;
    for (const char* part : {"00112233", "8899aabb", "ccddee"}) EXPECT_EQ(message.find(part), std::string::npos) << message;
  }
}

TEST(CredentialsFile, DeviceSlotsAreCheckedAsAWhole) {
  const auto slots = psk::parseDevice(
      R"({"slots": [{"slot": 0, "identity": "manager-01", "key": "00112233445566778899aabbccddeeff"},
                    {"slot": 3, "identity": "reader-03", "key": "ffeeddccbbaa99887766554433221100",
                     "keyForm": "ascii-hex", "readOnly": true}]})",
      "dev.json");
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[1].slot, 3);
  EXPECT_TRUE(slots[1].readOnly);
  EXPECT_EQ(slots[1].form, psk::KeyForm::AsciiHex);
  // The client's form is slot 0.
  EXPECT_EQ(psk::parseDevice(R"({"identity": "manager-01", "key": "00112233445566778899aabbccddeeff"})", "d")[0].slot, 0);
  // The state file's text reads back the same.
  const auto again = psk::parseDevice(psk::encodeDevice(slots), "state");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].key, slots[1].key);
  EXPECT_EQ(again[1].identity, "reader-03");

  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {R"({"slots": []})", "non-empty array"},
      {R"({"slots": [{"slot": 16, "identity": "a", "key": "00112233445566778899aabbccddeeff"}]})", "from 0 to 15"},
      {R"({"slots": [{"identity": "a", "key": "00112233445566778899aabbccddeeff"}]})", "\"slot\" must be"},
      {R"({"slots": [{"slot": 1, "identity": "a", "key": "00112233445566778899aabbccddeeff"},
                     {"slot": 1, "identity": "b", "key": "00112233445566778899aabbccddeeff"}]})", "given twice"},
      {R"({"slots": [{"slot": 1, "identity": "a", "key": "00112233445566778899aabbccddeeff"},
                     {"slot": 2, "identity": "a", "key": "00112233445566778899aabbccddeeff"}]})", "identity another slot has"},
      {R"({"slots": [{"slot": 1, "identity": "a", "key": "00112233445566778899aabbccddeeff", "readOnly": 1}]})",
       "true or false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message = errorOf([&] { psk::parseDevice(c.text, "dev.json"); });
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

TEST(CredentialsFile, KeyFormsGiveTlsTheRawBytesOrTheHexTextAndANul) {
  const auto raw = credential("client-one", "7777772E68617274636F6D6D2E6F7267");
  EXPECT_EQ(raw.tlsKey().bytes(), Bytes({0x77, 0x77, 0x77, 0x2e, 0x68, 0x61, 0x72, 0x74, 0x63, 0x6f, 0x6d, 0x6d, 0x2e,
                                         0x6f, 0x72, 0x67}));
  const auto text = credential("client-one", "7777772E68617274636F6D6D2E6F7267", psk::KeyForm::AsciiHex);
  const std::string expected = "7777772e68617274636f6d6d2e6f7267";
  Bytes want(expected.begin(), expected.end());
  want.push_back(0);
  EXPECT_EQ(text.tlsKey().bytes(), want);
}

TEST(CredentialsFile, OnlyAFileItsOwnerAloneMayReadIsUsed) {
  const auto path = qxr::wiretest::tempFile("creds.json");
  {
    std::ofstream(path) << R"({"identity": "client-one", "key": "00112233445566778899aabbccddeeff"})";
  }
  struct Case {
    fs::perms mode;
    bool accepted;
  } cases[] = {
      {fs::perms::owner_read | fs::perms::owner_write, true},
      {fs::perms::owner_read, true},
      {fs::perms::owner_read | fs::perms::group_read, false},
      {fs::perms::owner_read | fs::perms::others_read, false},
      {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write, false},
  };
  for (const auto& c : cases) {
    fs::permissions(path, c.mode);
    const std::string message = errorOf([&] { psk::loadClient(path.string()); });
    EXPECT_EQ(message.empty(), c.accepted) << message;
    if (!c.accepted) {
      EXPECT_NE(message.find("chmod 600"), std::string::npos) << message;
    }
  }
  // A link to it is not followed, a folder is not a file, a missing file is named.
  const auto link = qxr::wiretest::tempFile("creds-link.json");
  fs::remove(link);
  fs::create_symlink(path, link);
  EXPECT_NE(errorOf([&] { psk::loadClient(link.string()); }).find("cannot open"), std::string::npos);
  EXPECT_NE(errorOf([&] { psk::loadClient(fs::temp_directory_path().string()); }).find("not a regular file"),
            std::string::npos);
  EXPECT_NE(errorOf([&] { psk::loadClient(path.string() + ".absent"); }).find("cannot open"), std::string::npos);
  fs::remove(link);
  fs::remove(path);
}

TEST(CredentialsFile, StateIsReplacedWholeAndReadableByItsOwnerOnly) {
  const auto folder = qxr::wiretest::tempFile("state-dir");
  fs::remove_all(folder);
  fs::create_directory(folder);
  const auto path = folder / "state.json";
  psk::writePrivateFileAtomically(path.string(), "first\n");
  psk::writePrivateFileAtomically(path.string(), "second\n");
  EXPECT_EQ(psk::readPrivateFile(path.string()), "second\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "a temporary file stayed";
  // A folder that cannot be written to leaves the old file as it was.
  if (::geteuid() != 0) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_NE(errorOf([&] { psk::writePrivateFileAtomically(path.string(), "third\n"); }).find("unchanged"),
              std::string::npos);
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(psk::readPrivateFile(path.string()), "second\n");
  }
  fs::remove_all(folder);
}

// Pumps records between the two sides until both settle (bounded).
void pump(tls::Channel& a, tls::Channel& b, std::vector<Bytes>* toA = nullptr, std::vector<Bytes>* toB = nullptr) {
  for (int round = 0; round < 20; ++round) {
    bool moved = false;
    for (auto& chunk : a.takeOutput()) {
      b.feed(chunk);
      moved = true;
      for (auto& p : b.drive())
        if (toB) toB->push_back(p);
    }
    for (auto& chunk : b.takeOutput()) {
      a.feed(chunk);
      moved = true;
      for (auto& p : a.drive())
        if (toA) toA->push_back(p);
    }
    if (!moved) {
      a.drive();
      b.drive();
      if (a.takeOutput().empty() && b.takeOutput().empty()) return;
    }
  }
}

const std::uint8_t kCookieSecret[32] = {1, 2, 3};

tls::KeyLookup slots(std::vector<psk::Credential> known) {
  return [known](const std::string& identity) -> std::optional<tls::Granted> {
    for (const auto& c : known)
      if (c.identity == identity) return tls::Granted{c.tlsKey(), c.slot};
    return std::nullopt;
  };
}

TEST(SecureChannel, HandshakesAndCarriesMessagesOverTlsAndDtls) {
  for (auto kind : {tls::Kind::Stream, tls::Kind::Datagram}) {
    SCOPED_TRACE(kind == tls::Kind::Stream ? "TLS" : "DTLS");
    for (auto form : {psk::KeyForm::Raw, psk::KeyForm::AsciiHex}) {
      auto manager = credential("manager-01", kKeyHex, form);
      auto server = tls::Channel::server(kind, slots({manager}), "127.0.0.1:40000", kCookieSecret);
      auto client = tls::Channel::client(kind, manager);
      client->drive();  // the first flight
      pump(*client, *server);
      ASSERT_EQ(client->state(), tls::Channel::State::Open) << client->failure();
      ASSERT_EQ(server->state(), tls::Channel::State::Open) << server->failure();
      EXPECT_EQ(server->slot(), 0);
      EXPECT_EQ(server->identity(), "manager-01");
      EXPECT_EQ(client->cipher(), "PSK-AES128-GCM-SHA256");

      std::vector<Bytes> atServer, atClient;
      ASSERT_TRUE(client->send(Bytes{1, 2, 3}));
      ASSERT_TRUE(client->send(Bytes{4, 5}));
      pump(*client, *server, &atClient, &atServer);
      ASSERT_TRUE(server->send(Bytes{9}));
      pump(*client, *server, &atClient, &atServer);
      if (kind == tls::Kind::Datagram) {
        EXPECT_EQ(atServer, (std::vector<Bytes>{{1, 2, 3}, {4, 5}}));  // one record, one message
      } else {
        Bytes joined;
        for (auto& p : atServer) joined.insert(joined.end(), p.begin(), p.end());
        EXPECT_EQ(joined, (Bytes{1, 2, 3, 4, 5}));
      }
      EXPECT_EQ(atClient, (std::vector<Bytes>{{9}}));
      client->close();
      pump(*client, *server);
      EXPECT_EQ(server->state(), tls::Channel::State::Closed);
    }
  }
}

TEST(SecureChannel, AWrongKeyAnUnknownIdentityOrTheOtherKeyFormIsRefused) {
  const auto manager = credential("manager-01");
  // An unknown identity gets an alert on both; a wrong key too over TLS, but
  // DTLS drops a record it cannot authenticate without a word, so there the
  // handshake just never ends (the link's time bound ends it).
  struct Case {
    const char* what;
    psk::Credential presented;
    bool alertOverDtls;
  } cases[] = {
      {"wrong key", credential("manager-01", "ffeeddccbbaa99887766554433221100"), false},
      {"unknown identity", credential("stranger-9"), true},
      {"other key form", credential("manager-01", kKeyHex, psk::KeyForm::AsciiHex), false},
  };
  for (auto kind : {tls::Kind::Stream, tls::Kind::Datagram}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (kind == tls::Kind::Stream ? " TLS" : " DTLS"));
      auto server = tls::Channel::server(kind, slots({manager}), "127.0.0.1:40000", kCookieSecret);
      auto client = tls::Channel::client(kind, c.presented);
      client->drive();
      pump(*client, *server);
      const bool alert = kind == tls::Kind::Stream || c.alertOverDtls;
      const auto expected = alert ? tls::Channel::State::Failed : tls::Channel::State::Handshaking;
      EXPECT_EQ(client->state(), expected);
      EXPECT_EQ(server->state(), expected);
      EXPECT_EQ(client->refusedCredentials(), alert) << client->failure();
      EXPECT_FALSE(client->send(Bytes{1})) << "nothing is sent after a failed handshake";
      EXPECT_EQ(server->slot(), std::nullopt);
    }
  }
}

TEST(SecureChannel, ADtlsServerAsksForACookieBoundToTheClientsAddress) {
  const auto manager = credential("manager-01");
  auto server = tls::Channel::server(tls::Kind::Datagram, slots({manager}), "127.0.0.1:40000", kCookieSecret);
  auto client = tls::Channel::client(tls::Kind::Datagram, manager);
  client->drive();
  auto hello = client->takeOutput();
  ASSERT_EQ(hello.size(), 1u);
  server->feed(hello[0]);
  server->drive();
  auto verify = server->takeOutput();
  ASSERT_EQ(verify.size(), 1u);
  // Record type handshake (22), DTLS 1.0 record version, message type 3 (HelloVerifyRequest).
  ASSERT_GT(verify[0].size(), 13u);
  EXPECT_EQ(verify[0][0], 22);
  EXPECT_EQ(verify[0][13], 3);
  EXPECT_LT(verify[0].size(), hello[0].size()) << "the cookie request must not amplify";
  // The retransmission timer runs on the client while it waits.
  EXPECT_TRUE(client->timerDeadline().has_value());
}

}  // namespace
