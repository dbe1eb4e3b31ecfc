// The secured links as scripts use them: `read` over hart-ips:// and
// hart-ips+udp:// against `qxr500 device --secure`, the same values as in
// version 1; refusals with one line and exit 1; credentials files refused
// with exit 2; the device's capture decoded by tshark, with no key in it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "device_process.h"
#include "wire/hartip_client.h"
#include "wire/provisioning.h"
#include "wire/psk.h"
#include "tool_test_support.h"
#include "wire_test_support.h"

namespace {

using qxr::tooltest::Device;

// The device and the client files both hold kKey under the same identity, so they agree. kOtherKey
// stands for a wrong key.
constexpr const char* kKey = "3c1e5a7d9b2f4c6e8a0b1d3f5e7c9a2b";
constexpr const char* kOtherKey = "0f0e0d0c0b0a09080706050403020100";
const char* const kNames = "manufacturer_id device_type transmitter_revision";

class SecureCli : public qxr::tooltest::ToolTest {
 protected:
  SecureCli() : ToolTest("QXR500_ACCESS_CODE=58") {}

  // A credentials file its owner alone may read (or with `mode`).
  std::string credentials(const std::string& name, const std::string& text, mode_t mode = 0600) {
    const std::string path = file(name, text);
    ::chmod(path.c_str(), mode);
    return path;
  }
  // Every file made here uses the identity maintenance-01, so only the key and its form differ
  // between the device and the client.
  std::string client(const std::string& name, const std::string& key = kKey, const std::string& form = "raw") {
    return credentials(name, R"({"identity": "maintenance-01", "key": ")" + key + R"(", "keyForm": ")" + form + "\"}");
  }
  static std::string address(const std::string& listener) { return listener.substr(listener.rfind(' ') + 1); }
  // True when the first newline is the last character: "a\n" passes, while "a\nb\n" and "a" do
  // not.
  static bool oneLine(const std::string& text) { return text.find('\n') == text.size() - 1; }
};

TEST_F(SecureCli, ReadsTheSameValuesOverTlsAndDtlsAsInProcess) {
  const std::string device = client("device.json");
  const std::string mine = client("client.json");
  const std::string capture = (dir_ / "secure.pcapng").string();
  // Port 0 lets the system choose the port, and the device prints the address it actually bound.
  Device dev({"--hart-ip", "127.0.0.1:0", "--udp", "--secure", "--psk-file", device, "--capture", capture});
  // The device prints its TCP listener and then its UDP listener, and the two calls read the lines
  // in that order.
  const std::string tcp = address(dev.line()), udp = address(dev.line());
  ASSERT_FALSE(tcp.empty());
  ASSERT_FALSE(udp.empty());

  // A read without --link is the reference output; both secured links must print exactly the same
  // JSON.
  const auto sim = tool(std::string("read --json ") + kNames);
  ASSERT_EQ(sim.status, 0) << sim.err;
  for (const std::string& link : {"hart-ips://" + tcp, "hart-ips+udp://" + udp}) {
    SCOPED_TRACE(link);
    const auto r = tool("read --json --link " + link + " --psk-file " + mine + " " + kNames);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, sim.out);
  }

  // Refusals: one line, exit 1, no key.
  struct Case {
    // Links with a query string are quoted so the shell does not treat "?" and "&" as special. The
    // short timeouts keep the DTLS and UDP cases quick, since those links end by timing out rather
    // than by an alert.
    std::string what, args, says;
  } cases[] = {
      {"wrong key over TLS", "--link hart-ips://" + tcp + " --psk-file " + client("wrong.json", kOtherKey),
       "refused the key or the identity 'maintenance-01'"},
      {"other key form", "--link hart-ips://" + tcp + " --psk-file " + client("text.json", kKey, "ascii-hex"),
       "\"keyForm\": \"raw\""},
      {"wrong key over DTLS",
       "--link 'hart-ips+udp://" + udp + "?timeout_ms=300&attempts=2' --psk-file " + client("wrong2.json", kOtherKey),
       "may have refused the key or the identity"},
      {"version 1 to a secured device", "--link 'hart-ip://" + tcp + "?timeout_ms=300&attempts=2'", "hart-ip://"},
      {"version 1 over UDP", "--link 'hart-ip+udp://" + udp + "?timeout_ms=300&attempts=2'",
       "no answer to the session initiate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = tool("read " + c.args + " manufacturer_id");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(oneLine(r.err)) << r.err;
    EXPECT_EQ(r.out, "");
    // Neither key may appear in the error line, in any case.
    for (const char* key : {kKey, kOtherKey}) EXPECT_EQ(r.err.find(key), std::string::npos);
  }
  // The device is stopped before the capture is read, so the capture is read only after the device
  // process has ended.
  EXPECT_EQ(dev.finish(SIGTERM), 0);

  // The capture: no key in any form, and tshark decodes every frame.
  const std::string bytes = slurp(capture);
  // The first eight bytes of kKey in binary, to catch a raw key written into the capture.
  const qxr::wire::Bytes raw = {0x3c, 0x1e, 0x5a, 0x7d, 0x9b, 0x2f, 0x4c, 0x6e};
  EXPECT_EQ(bytes.find(kKey), std::string::npos);
  EXPECT_EQ(bytes.find(std::string(raw.begin(), raw.end())), std::string::npos);
  // Two readings: HART-IP on the TCP port (the initiates in clear; the TLS
  // records then look like HART-IP segments to the dissector), and HART-IP on
  // the UDP port only, where the TLS and DTLS records decode as such and the
  // decrypted messages as HART-IP. Neither has a malformed frame.
  const std::string port = tcp.substr(tcp.rfind(':') + 1), udpPort = udp.substr(udp.rfind(':') + 1);
  const std::string asHartIpTcp = " -d tcp.port==" + port + ",hart_ip -d udp.port==" + udpPort + ",hart_ip";
  const std::string asHartIpUdp = " -d udp.port==" + udpPort + ",hart_ip";
  for (const std::string& reading : {asHartIpTcp, asHartIpUdp}) {
    const auto malformed = qxr::wiretest::tshark("-r " + capture + reading +
                                                 " -Y '_ws.malformed || _ws.expert.severity >= \"Warning\"' -T fields "
                                                 "-e frame.number -e _ws.expert.message");
    // tshark returns nullopt when it is not installed. GTEST_SKIP returns from the test, so the
    // later uses of clear, records and decrypted are never reached without it.
    if (!malformed) GTEST_SKIP() << "tshark is not installed";
    EXPECT_EQ(*malformed, "") << reading;
  }
  // The answers to the initiates, in clear on the wire, TCP and UDP: all
  // version 2 (the version-1 initiates got none).
  const auto clear = qxr::wiretest::tshark(
      "-r " + capture + asHartIpTcp +
      " -Y 'frame.interface_name == \"hartip0\" && hart_ip.message_id == 0 && hart_ip.message_type == 1' "
      "-T fields -e hart_ip.version");
  // At least two initiates were answered, one each for the secured TCP and UDP reads.
  EXPECT_GE(qxr::wiretest::lineCount(*clear), 2u) << *clear;
  // Each line holds a version number, so any "1" means a version-1 initiate got an answer.
  EXPECT_EQ(clear->find("1"), std::string::npos) << "a version-1 initiate was answered: " << *clear;
  // The records: the TLS handshake and application data, and DTLS's.
  const auto records = qxr::wiretest::tshark("-r " + capture + asHartIpUdp +
                                             " -Y 'tls.record.content_type == 23 || dtls.record.content_type == 23' "
                                             "-T fields -e frame.comment");
  // Content type 23 is application data, and at least four such records are expected across the
  // TLS and DTLS reads.
  EXPECT_GE(qxr::wiretest::lineCount(*records), 4u) << *records;
  EXPECT_NE(records->find("TLS records"), std::string::npos) << *records;
  EXPECT_NE(records->find("DTLS records"), std::string::npos) << *records;
  // The messages inside, decrypted and commented as such: command 0 over
  // TCP and UDP.
  const auto decrypted = qxr::wiretest::tshark(
      "-r " + capture + asHartIpUdp +
      " -Y 'frame.interface_name == \"hartip0-decrypted\" && hart_ip.pt.command == 0 && hart_ip.message_type == 1' "
      "-T fields -e frame.comment");
  EXPECT_GE(qxr::wiretest::lineCount(*decrypted), 2u) << *decrypted;
  EXPECT_NE(decrypted->find("decrypted: command 0 response"), std::string::npos) << *decrypted;
}

// The secured link refuses a device that has no security, unless --allow-insecure is given. In
// that case the read goes on in version 1 and warns on stderr while still exiting 0.
TEST_F(SecureCli, ADeviceWithoutSecurityIsUsedInVersion1OnlyWhenAllowed) {
  const std::string mine = client("client.json");
  Device dev({"--hart-ip", "127.0.0.1:0"});
  const std::string tcp = address(dev.line());
  const auto refused = tool("read --link hart-ips://" + tcp + " --psk-file " + mine + " manufacturer_id");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("security is not initialised"), std::string::npos) << refused.err;
  EXPECT_TRUE(oneLine(refused.err)) << refused.err;
  const auto allowed = tool("read --link hart-ips://" + tcp + " --psk-file " + mine + " --allow-insecure manufacturer_id");
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_NE(allowed.err.find("unencrypted"), std::string::npos) << allowed.err;
  // A read that then fails says, on its one line, that it went on unencrypted.
  const auto failed =
      tool("read --link hart-ips://" + tcp + " --psk-file " + mine + " --allow-insecure --poll 5 manufacturer_id");
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_TRUE(oneLine(failed.err)) << failed.err;
  EXPECT_NE(failed.err.find("polling address 5"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("unencrypted (--allow-insecure)"), std::string::npos) << failed.err;
  EXPECT_EQ(dev.finish(SIGTERM), 0);
}

TEST_F(SecureCli, AProvisionedKeyIsKeptBesideTheCredentialsAcrossARestart) {
  const std::string device = client("device.json");
  const std::string fresh = client("fresh.json", kOtherKey);
  const std::string old = client("client.json");
  const auto freshKey = qxr::wire::psk::loadClient(fresh);
  // Reads manufacturer_id over TLS from the given address with the given credentials file,
  // returning the tool's result.
  const auto read = [&](const std::string& tcp, const std::string& creds) {
    return tool("read --link hart-ips://" + tcp + " --psk-file " + creds + " manufacturer_id");
  };
  {
    Device dev({"--hart-ip", "127.0.0.1:0", "--secure", "--psk-file", device});
    const std::string tcp = address(dev.line());
    qxr::wire::hartip::ClientOptions o;
    o.port = static_cast<std::uint16_t>(std::stoi(tcp.substr(tcp.rfind(':') + 1)));
    // The manager connects with the old key, which the device file also holds, and writes the
    // fresh key through the provisioning command.
    o.credential = std::make_shared<const qxr::wire::psk::Credential>(qxr::wire::psk::loadClient(old));
    {
      qxr::wire::hartip::Client manager(o);
      const auto reply = manager.exchange(qxr::wiretest::extendedRequest(
          qxr::wire::provisioning::kWritePreSharedKey, qxr::wire::provisioning::encodeWritePsk(freshKey)));
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ((*reply)[4], 0) << "response code";
    }
    // Once written, the fresh key replaces the old one: the fresh key opens and the old one is
    // refused.
    EXPECT_EQ(read(tcp, fresh).status, 0);
    EXPECT_EQ(read(tcp, old).status, 1);
    EXPECT_EQ(dev.finish(SIGTERM), 0);
  }
  // The state file is written beside the credentials file, must exist after the device stops, and
  // must carry mode 0600.
  const auto state = dir_ / "device.state.json";
  ASSERT_TRUE(std::filesystem::exists(state));
  EXPECT_EQ(std::filesystem::status(state).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The restarted device is given the same --psk-file. The fresh key still opens and the old one
  // is still refused, so the provisioned key came back from the state file.
  Device again({"--hart-ip", "127.0.0.1:0", "--secure", "--psk-file", device});
  const std::string tcp = address(again.line());
  EXPECT_EQ(read(tcp, fresh).status, 0);
  const auto refused = read(tcp, old);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("refused the key"), std::string::npos) << refused.err;
  EXPECT_EQ(again.finish(SIGTERM), 0);
}

// `read` with a password in its credentials file, once the security manager
// has written it with 541; a wrong password ends the run with one line that
// names the identity and shows no password.
TEST_F(SecureCli, ReadsWithAPasswordTheSecurityManagerWrote) {
  const std::string device = client("device.json");
  const std::string good = credentials("operator.json", R"({"identity": "operator-02", "password": "Op3rator:Pass-word"})");
  const std::string wrong = credentials("wrong.json", R"({"identity": "operator-02", "password": "Op3rator:Pass-worD"})");
  Device dev({"--hart-ip", "127.0.0.1:0", "--secure", "--psk-file", device});
  const std::string tcp = address(dev.line());
  qxr::wire::hartip::ClientOptions o;
  o.port = static_cast<std::uint16_t>(std::stoi(tcp.substr(tcp.rfind(':') + 1)));
  o.credential = std::make_shared<const qxr::wire::psk::Credential>(qxr::wire::psk::loadClient(client("client.json")));
  {
    qxr::wire::hartip::Client manager(o);
    auto operatorSlot = qxr::wire::psk::loadClient(good);
    // The password is written for slot 2. The device file itself cannot hold a password.
    operatorSlot.slot = 2;
    const auto reply = manager.exchange(qxr::wiretest::extendedRequest(
        qxr::wire::provisioning::kWritePakePassword, qxr::wire::provisioning::encodeWritePassword(operatorSlot)));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)[4], 0) << "response code";
  }
  const auto read = [&](const std::string& creds) {
    return tool("read --json --link hart-ips://" + tcp + " --psk-file " + creds + " " + kNames);
  };
  const auto sim = tool(std::string("read --json ") + kNames);
  const auto r = read(good);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, sim.out);
  // The wrong password differs only in the case of its last letter.
  const auto refused = read(wrong);
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(oneLine(refused.err)) << refused.err;
  EXPECT_NE(refused.err.find("refused the password or the identity 'operator-02'"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("Op3rator"), std::string::npos) << refused.err;
  EXPECT_EQ(dev.finish(SIGTERM), 0);
}

TEST_F(SecureCli, UnusableCredentialsAreAUsageError) {
  struct Case {
    std::string what, path, says;
  } cases[] = {
      {"readable by others",
       credentials("open.json", R"({"identity": "maintenance-01", "key": ")" + std::string(kKey) + "\"}", 0644),
       "chmod 600"},
      {"malformed hex",
       credentials("hex.json", R"({"identity": "maintenance-01", "key": "3c1e5a7d9b2f4c6e8a0b1d3f5e7c9a2g"})"),
       "not a hex digit"},
      {"wrong length", credentials("short.json", R"({"identity": "maintenance-01", "key": "3c1e5a7d9b2f4c6e"})"),
       "exactly 32 hex digits"},
      {"missing identity", credentials("noid.json", R"({"key": ")" + std::string(kKey) + "\"}"), "\"identity\" is missing"},
      {"missing file", (dir_ / "absent.json").string(), "cannot open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same bad file must be a usage error both for read and for device --secure.
    for (const std::string& args : {"read --link hart-ips://127.0.0.1:9 --psk-file " + c.path + " manufacturer_id",
                                   "device --hart-ip 127.0.0.1:0 --secure --psk-file " + c.path}) {
      const auto r = tool(args);
      EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      // The first eight hex digits of kKey, which the malformed and short keys share, must never
      // be echoed.
      EXPECT_EQ(r.err.find("3c1e5a7d"), std::string::npos) << "the key is shown: " << r.err;
    }
  }
  const std::string good = client("good.json");
  struct Misuse {
    std::string args, says;
  } misuses[] = {
      {"read --link hart-ips://127.0.0.1:9 manufacturer_id", "needs --psk-file"},
      {"read --link hart-ip://127.0.0.1:9 --psk-file " + good + " manufacturer_id", "--psk-file goes with"},
      {"read --link hart-ip://127.0.0.1:9 --allow-insecure manufacturer_id", "--allow-insecure goes with"},
      {"device --secure", "--secure needs --psk-file"},
      {"device --psk-file " + good, "--psk-file goes with --secure"},
      {"device --state " + good, "--state goes with --secure"},
      {"read --link hart-ips+udp://127.0.0.1:9 --psk-file " +
           credentials("password.json", R"({"identity": "maintenance-01", "password": "Ma1ntenance-Pass"})") +
           " manufacturer_id",
       "a password works over TLS only"},
      {"device --secure --psk-file " +
           credentials("device-password.json", R"({"identity": "maintenance-01", "password": "Ma1ntenance-Pass"})"),
       "written by the security manager"},
  };
  // Each misuse is a combination of options or a credentials kind that is not allowed, reported
  // with exit 2 and a message naming the rule.
  for (const auto& m : misuses) {
    const auto r = tool(m.args);
    EXPECT_EQ(r.status, 2) << m.args;
    EXPECT_NE(r.err.find(m.says), std::string::npos) << m.args << ": " << r.err;
  }
}

}  // namespace
