// Credentials files and the pre-shared-key channel, without sockets: the two
// sides of TLS and DTLS are pumped into each other in memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "wire/psk.h"
#include "wire/srp.h"
#include "wire/tls.h"
#include "wire_test_support.h"

namespace {

using namespace qxr::wire;
namespace fs = std::filesystem;

// Sixteen key bytes written as the 32 hex digits parseClient requires. The servers below hold it,
// so a test changes only what the client presents.
constexpr const char* kKeyHex = "00112233445566778899aabbccddeeff";

// Builds a client credential by writing the JSON a credentials file would hold and parsing it, so
// test credentials pass the same checks as a real file. The identity and hex are spliced in
// unescaped, so they must not contain a quote or a backslash.
psk::Credential credential(const std::string& identity, const std::string& hex = kKeyHex,
                           psk::KeyForm form = psk::KeyForm::Raw) {
  return psk::parseClient(R"({"identity": ")" + identity + R"(", "key": ")" + hex + R"(", "keyForm": ")" +
                              std::string(psk::keyFormName(form)) + "\"}",
                          "test");
}

// Runs f and returns the text of the psk::CredentialError it throws, or an empty string if f
// returns normally. Any other exception escapes and fails the test, so an empty result means the
// input was accepted.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const psk::CredentialError& e) {
    return e.what();
  }
  return "";
}

TEST(CredentialsFile, MalformedClientFilesAreRefusedWithoutShowingTheKey) {
  // Positions in these messages count from 1: in "...889x..." the x is at index 19 and reported at
  // position 20, and the dash in "00112233-..." is the ninth character.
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
    // The file name passed here must come back at the very start of every message.
    const std::string message = errorOf([&] { psk::parseClient(c.text, "creds.json"); });
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    // rfind with a start position of 0 can only match at the beginning, so this checks that the
    // message starts with "creds.json: ".
    EXPECT_EQ(message.rfind("creds.json: ", 0), 0u) << message;
    // The three slices cover the start, middle and end of the key, so a message quoting any part
    // of it fails. "ccddee" also covers the truncated 30-digit key.
    for (const char* part : {"00112233", "8899aabb", "ccddee"}) EXPECT_EQ(message.find(part), std::string::npos) << message;
  }
}

// A device file is judged as a whole: slot numbers run from 0 to 15, and no slot number or
// identity may appear twice. A file with a single object and no "slots" array becomes slot 0, and
// encodeDevice's text must parse back to equal slots.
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
  // The ascii-hex slot comes back with the same key bytes, so the form survives the round trip.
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
  // Only the phrase is checked here; the key-hiding checks are made on client files above.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message = errorOf([&] { psk::parseDevice(c.text, "dev.json"); });
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

// The raw form turns the 32 hex digits into their 16 bytes, whatever the letter case. The
// ascii-hex form gives TLS the hex text, lower-cased, plus a trailing NUL, which makes 33 bytes
// here. The same digits in the two forms therefore give different TLS keys.
TEST(CredentialsFile, KeyFormsGiveTlsTheRawBytesOrTheHexTextAndANul) {
  const auto raw = credential("client-one", "77DEE625AB593F21457E8D8917681ECD");
  EXPECT_EQ(raw.tlsKey().bytes(), Bytes({0x77, 0x77, 0x77, 0x2e, 0x68, 0x61, 0x72, 0x74, 0x63, 0x6f, 0x6d, 0x6d, 0x2e,
                                         0x6f, 0x72, 0x67}));
  const auto text = credential("client-one", "77DEE625AB593F21457E8D8917681ECD", psk::KeyForm::AsciiHex);
  // Lower case, although the file gave the digits in upper case.
  const std::string expected = "7777772e68617274636f6d6d2e6f7267";
  Bytes want(expected.begin(), expected.end());
  want.push_back(0);
  EXPECT_EQ(text.tlsKey().bytes(), want);
}

// loadClient accepts the file only when group and others have no permission bits at all; owner
// write is optional. Every refusal tells the user to run chmod 600.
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
    // One file is reused, and only its mode changes from case to case.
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
  // The target still has group write from the last case, yet the link is expected to fail with
  // "cannot open" rather than a mode complaint. The link is therefore refused when it is opened.
  fs::create_symlink(path, link);
  EXPECT_NE(errorOf([&] { psk::loadClient(link.string()); }).find("cannot open"), std::string::npos);
  EXPECT_NE(errorOf([&] { psk::loadClient(fs::temp_directory_path().string()); }).find("not a regular file"),
            std::string::npos);
  EXPECT_NE(errorOf([&] { psk::loadClient(path.string() + ".absent"); }).find("cannot open"), std::string::npos);
  fs::remove(link);
  fs::remove(path);
}

// Two writes in a row check that the file is replaced whole, has mode 0600 and leaves only itself
// in the folder.
TEST(CredentialsFile, StateIsReplacedWholeAndReadableByItsOwnerOnly) {
  const auto folder = qxr::wiretest::tempFile("state-dir");
  fs::remove_all(folder);
  fs::create_directory(folder);
  const auto path = folder / "state.json";
  psk::writePrivateFileAtomically(path.string(), "first\n");
  psk::writePrivateFileAtomically(path.string(), "second\n");
  EXPECT_EQ(psk::readPrivateFile(path.string()), "second\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Exactly one entry shows that the temporary file used for the replacement did not stay beside
  // the result.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "a temporary file stayed";
  // A folder that cannot be written to leaves the old file as it was.
  if (::geteuid() != 0) {
    // With read and execute only, no new file can be created in the folder, so the write must fail
    // and say the old file is unchanged.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_NE(errorOf([&] { psk::writePrivateFileAtomically(path.string(), "third\n"); }).find("unchanged"),
              std::string::npos);
    // Write permission is restored so that remove_all can clear the folder.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(psk::readPrivateFile(path.string()), "second\n");
  }
  fs::remove_all(folder);
}

// Pumps records between the two sides until both settle (bounded).
void pump(tls::Channel& a, tls::Channel& b, std::vector<Bytes>* toA = nullptr, std::vector<Bytes>* toB = nullptr) {
  // The loop is capped at 20 rounds, so a handshake that never ends returns instead of hanging the
  // test. An example is DTLS with a wrong key.
  for (int round = 0; round < 20; ++round) {
    bool moved = false;
    // takeOutput drains a's queued records. Each record is fed to b and b is driven at once, so
    // b's replies are waiting for the second half of the same round.
    for (auto& chunk : a.takeOutput()) {
      b.feed(chunk);
      moved = true;
      // drive returns the application messages it decrypted. They are kept only when the caller
      // passed a vector for that side.
      for (auto& p : b.drive())
        if (toB) toB->push_back(p);
    }
    for (auto& chunk : b.takeOutput()) {
      a.feed(chunk);
      moved = true;
      for (auto& p : a.drive())
        if (toA) toA->push_back(p);
    }
    // When no record crossed in a whole round, both sides are driven once more so pending work can
    // show up. pump returns only if that still produces no output.
    if (!moved) {
      a.drive();
      b.drive();
      if (a.takeOutput().empty() && b.takeOutput().empty()) return;
    }
  }
}

// A 32-byte array in which every element after the first three is zero. Every server in these
// tests gets this same secret.
const std::uint8_t kCookieSecret[32] = {1, 2, 3};

// The server's key lookup. The lambda captures the credentials by value, so it outlives the
// argument. The first credential with a matching identity yields its TLS key and slot, with no
// verifier. An unknown identity yields nullopt, which the tests below see as a refusal.
tls::KeyLookup slots(std::vector<psk::Credential> known) {
  return [known](const std::string& identity) -> std::optional<tls::Granted> {
    for (const auto& c : known)
      if (c.identity == identity) return tls::Granted{c.tlsKey(), c.slot, {}};
    return std::nullopt;
  };
}

TEST(SecureChannel, HandshakesAndCarriesMessagesOverTlsAndDtls) {
  // Two kinds times two key forms make four handshakes. Client and server share one credential
  // each time, so both forms must open.
  for (auto kind : {tls::Kind::Stream, tls::Kind::Datagram}) {
    SCOPED_TRACE(kind == tls::Kind::Stream ? "TLS" : "DTLS");
    for (auto form : {psk::KeyForm::Raw, psk::KeyForm::AsciiHex}) {
      auto manager = credential("manager-01", kKeyHex, form);
      auto server = tls::Channel::server(kind, slots({manager}), "127.0.0.1:40000", kCookieSecret);
      auto client = tls::Channel::client(kind, manager);
      // pump starts by taking the client's output, so the client must produce its first flight
      // before pump is called.
      client->drive();  // the first flight
      pump(*client, *server);
      ASSERT_EQ(client->state(), tls::Channel::State::Open) << client->failure();
      ASSERT_EQ(server->state(), tls::Channel::State::Open) << server->failure();
      // The slot reported by the server is the one the lookup returned with the key.
      EXPECT_EQ(server->slot(), 0);
      EXPECT_EQ(server->identity(), "manager-01");
      EXPECT_EQ(client->cipher(), "PSK-AES128-GCM-SHA256");

      std::vector<Bytes> atServer, atClient;
      ASSERT_TRUE(client->send(Bytes{1, 2, 3}));
      ASSERT_TRUE(client->send(Bytes{4, 5}));
      pump(*client, *server, &atClient, &atServer);
      ASSERT_TRUE(server->send(Bytes{9}));
      pump(*client, *server, &atClient, &atServer);
      // DTLS hands each send over as its own message. TLS is a byte stream that may merge or split
      // records, so only the joined bytes are compared.
      if (kind == tls::Kind::Datagram) {
        EXPECT_EQ(atServer, (std::vector<Bytes>{{1, 2, 3}, {4, 5}}));  // one record, one message
      } else {
        Bytes joined;
        for (auto& p : atServer) joined.insert(joined.end(), p.begin(), p.end());
        EXPECT_EQ(joined, (Bytes{1, 2, 3, 4, 5}));
      }
      EXPECT_EQ(atClient, (std::vector<Bytes>{{9}}));
      // One pump after close carries the close to the server, which must then reach Closed.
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
    // The "other key form" presents the same hex as ascii-hex, a 33-byte text key that cannot
    // match the server's 16 raw bytes. It therefore behaves like a wrong key.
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
      // Over TLS every case alerts; over DTLS only the unknown identity does. For example, a wrong
      // key over DTLS gives alert false, so both sides stay Handshaking and refusedCredentials is
      // false.
      const bool alert = kind == tls::Kind::Stream || c.alertOverDtls;
      const auto expected = alert ? tls::Channel::State::Failed : tls::Channel::State::Handshaking;
      EXPECT_EQ(client->state(), expected);
      EXPECT_EQ(server->state(), expected);
      EXPECT_EQ(client->refusedCredentials(), alert) << client->failure();
      EXPECT_FALSE(client->send(Bytes{1})) << "nothing is sent after a failed handshake";
      // No slot is reported by a server whose handshake did not open, whether it failed or is
      // still running.
      EXPECT_EQ(server->slot(), std::nullopt);
    }
  }
}

TEST(SecureChannel, ADtlsServerAsksForACookieBoundToTheClientsAddress) {
  const auto manager = credential("manager-01");
  auto server = tls::Channel::server(tls::Kind::Datagram, slots({manager}), "127.0.0.1:40000", kCookieSecret);
  auto client = tls::Channel::client(tls::Kind::Datagram, manager);
  client->drive();
  // The client's first flight is a single ClientHello record.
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

// Meets every password rule tested below: 15 characters, with digits, a hyphen, an upper-case
// letter and lower-case letters.
constexpr const char* kPassword = "Tr1cky-Passw0rd";

// Same unescaped splicing as credential(). A password must not contain a quote or a backslash.
psk::Credential withPassword(const std::string& identity, const std::string& password) {
  return psk::parseClient(R"({"identity": ")" + identity + R"(", "password": ")" + password + "\"}", "test");
}

TEST(CredentialsFile, APasswordIsCheckedWithoutBeingShown) {
  const auto good = withPassword("client-one", kPassword);
  EXPECT_TRUE(good.hasPassword());
  EXPECT_FALSE(good.hasKey());
  // An ASCII password reaches TLS byte for byte.
  EXPECT_EQ(good.password.bytes(), Bytes(kPassword, kPassword + std::strlen(kPassword)));
  // Latin-1 beyond ASCII is TLS's as Latin-1 bytes, as 541 carries it.
  EXPECT_EQ(withPassword("client-one", "Gr\u00fc\u00dfe-Sa1nt\u00e9").password.bytes().size(), 12u);

  // The lengths are counted: "Secret-Pa5w" has 11 characters, and "Secret-Pa55" plus 53 x's has
  // 64, one over the 63 that the message names.
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"key and password", R"({"identity": "client-one", "key": "00112233445566778899aabbccddeeff", "password": "Secret-Pa55word"})",
       "both a \"key\" and a \"password\""},
      {"key form", R"({"identity": "client-one", "password": "Secret-Pa55word", "keyForm": "raw"})", "belongs to a key"},
      {"11 characters", R"({"identity": "client-one", "password": "Secret-Pa5w"})", "12 to 63 characters"},
      {"64 characters", R"({"identity": "client-one", "password": "Secret-Pa55)" + std::string(53, 'x') + "\"}",
       "no spaces"},
      {"no digit", R"({"identity": "client-one", "password": "Secret-Password"})", "one digit"},
      {"no punctuation", R"({"identity": "client-one", "password": "SecretPa55word"})", "one punctuation mark"},
      {"no upper case", R"({"identity": "client-one", "password": "secret-pa55word"})", "one upper-case letter"},
      {"no lower case", R"({"identity": "client-one", "password": "SECRET-PA55WORD"})", "one lower-case letter"},
      {"a space", R"({"identity": "client-one", "password": "Secret Pa55word!"})", "no spaces"},
      {"outside Latin-1", R"({"identity": "client-one", "password": "Secret-Pa55word\u0101"})", "outside Latin-1"},
      {"not text", R"({"identity": "client-one", "password": 12345678901234})", "\"password\" must be a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = errorOf([&] { psk::parseClient(c.text, "creds.json"); });
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    // The fragments cover all the case passwords, including the upper-case one, so no message may
    // echo any of them.
    for (const char* part : {"Secret", "ecret", "Pa55", "SECRET"}) EXPECT_EQ(message.find(part), std::string::npos) << message;
  }
  // A device's own file holds no password: it keeps verifiers of passwords
  // the security manager writes.
  EXPECT_NE(errorOf([&] { psk::parseDevice(R"({"identity": "manager-01", "password": "Secret-Pa55word"})", "d"); })
                .find("written by the security manager"),
            std::string::npos);
}

TEST(CredentialsFile, ASlotKeepsItsPasswordsVerifierAndNeverThePassword) {
  auto slots = psk::parseDevice(R"({"slots": [{"slot": 0, "identity": "manager-01", "key": "00112233445566778899aabbccddeeff"}]})",
                                "dev.json");
  // Built by hand, because a device file refuses a password and holds only a verifier made by
  // srp::makeVerifier.
  psk::Credential operatorSlot;
  operatorSlot.slot = 2;
  operatorSlot.identity = "operator-02";
  operatorSlot.verifier = srp::makeVerifier("operator-02", kPassword);
  ASSERT_FALSE(operatorSlot.verifier.empty());
  // A fresh salt each time: the same password gives another verifier.
  EXPECT_NE(srp::makeVerifier("operator-02", kPassword), operatorSlot.verifier);
  EXPECT_EQ(operatorSlot.verifier.verifier.size(), 256u);
  slots.push_back(operatorSlot);
  const std::string state = psk::encodeDevice(slots);
  // The state text holds the slot's verifier but never the password it came from.
  EXPECT_EQ(state.find(kPassword), std::string::npos);
  const auto again = psk::parseDevice(state, "state");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_FALSE(again[1].hasKey());
  EXPECT_EQ(again[1].verifier, operatorSlot.verifier);
  // Slot 0 had only a key, so it comes back with an empty verifier.
  EXPECT_TRUE(again[0].verifier.empty());

  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {R"({"slots": [{"slot": 0, "identity": "manager-01", "srpSalt": "0a0b"}]})", "go together"},
      {R"({"slots": [{"slot": 0, "identity": "manager-01", "srpSalt": "0a0b", "srpVerifier": "0x12"}]})", "not a hex digit"},
      {R"({"slots": [{"slot": 0, "identity": "manager-01", "srpSalt": "0a0", "srpVerifier": "12"}]})", "even number"},
      {R"({"slots": [{"slot": 0, "identity": "manager-01"}]})", "\"key\" is missing"},
      {R"({"slots": [{"slot": 0, "identity": "manager-01", "password": "Secret-Pa55word"}]})", "unknown field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NE(errorOf([&] { psk::parseDevice(c.text, "dev.json"); }).find(c.says), std::string::npos);
  }
}

// A password-only slot has no key, so the lookup grants an empty key with its verifier. A key slot
// grants its key with its empty verifier, and the server can use whichever is present.
tls::KeyLookup slotsWithVerifiers(std::vector<psk::Credential> known) {
  return [known](const std::string& identity) -> std::optional<tls::Granted> {
    for (const auto& c : known)
      if (c.identity == identity) return tls::Granted{c.hasKey() ? c.tlsKey() : psk::SecretBytes(), c.slot, c.verifier};
    return std::nullopt;
  };
}

TEST(SecureChannel, APasswordOpensTlsWithItsSlotAndAWrongOneIsRefused) {
  psk::Credential manager = credential("manager-01");
  psk::Credential operatorSlot;
  operatorSlot.slot = 2;
  operatorSlot.identity = "operator-02";
  operatorSlot.verifier = srp::makeVerifier("operator-02", kPassword);
  // The wrong password differs from kPassword only in the case of its last letter. manager-01
  // holds only a key, so a password for it is refused.
  struct Case {
    const char* what;
    psk::Credential presented;
    std::optional<int> slot;  // nullopt: refused with an alert
  } cases[] = {
      {"the password", withPassword("operator-02", kPassword), 2},
      {"a wrong password", withPassword("operator-02", "Tr1cky-Passw0rD"), std::nullopt},
      {"an unknown identity", withPassword("stranger-99", kPassword), std::nullopt},
      {"a password for a slot with a key only", withPassword("manager-01", kPassword), std::nullopt},
      {"the key beside it", manager, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = tls::Channel::server(tls::Kind::Stream, slotsWithVerifiers({manager, operatorSlot}), "127.0.0.1:40000",
                                       kCookieSecret);
    auto client = tls::Channel::client(tls::Kind::Stream, c.presented);
    client->drive();
    pump(*client, *server);
    if (!c.slot) {
      EXPECT_EQ(client->state(), tls::Channel::State::Failed);
      EXPECT_EQ(server->state(), tls::Channel::State::Failed);
      EXPECT_TRUE(client->refusedCredentials()) << client->failure();
      EXPECT_EQ(server->slot(), std::nullopt);
      continue;
    }
    ASSERT_EQ(client->state(), tls::Channel::State::Open) << client->failure();
    ASSERT_EQ(server->state(), tls::Channel::State::Open) << server->failure();
    EXPECT_EQ(server->slot(), c.slot);
    // The cipher suite follows what the client presented: SRP for a password, PSK for a key.
    EXPECT_EQ(client->cipher(), c.presented.hasPassword() ? "SRP-AES-128-CBC-SHA" : "PSK-AES128-GCM-SHA256");
    std::vector<Bytes> atServer;
    ASSERT_TRUE(client->send(Bytes{1, 2, 3}));
    pump(*client, *server, nullptr, &atServer);
    EXPECT_EQ(atServer, (std::vector<Bytes>{{1, 2, 3}}));
  }
  // DTLS has no password suite: the client says so before sending anything.
  auto overDtls = tls::Channel::client(tls::Kind::Datagram, withPassword("operator-02", kPassword));
  EXPECT_EQ(overDtls->state(), tls::Channel::State::Failed);
  EXPECT_NE(overDtls->failure().find("TLS only"), std::string::npos) << overDtls->failure();
  // The failure happens when the client is made, so it has queued nothing to send.
  EXPECT_TRUE(overDtls->takeOutput().empty());
}

}  // namespace
