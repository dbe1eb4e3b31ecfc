// The online session against the simulated analyser on the in-process link:
// who it accepts as this device (and what it sends to one it refuses), where
// it looks for it, one exchange per distinct request, values judged by the
// server's validity, and the field-device status of every reply.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/analyser.h"
#include "memory_host/session.h"
#include "memory_host/simulated_device.h"
#include "online/identity.h"
#include "online/session.h"
#include "online/status.h"
#include "wire/frame.h"
#include "wire/hartip_client.h"
#include "wire/hartip_server.h"
#include "wire/serial.h"

namespace qxr {
namespace {

using Bytes = std::vector<std::uint8_t>;

device::AnalyserConfig config(const char* json) { return device::configFromJson(nlohmann::ordered_json::parse(json)); }

// Identity data in the layout of universal revision 7 (22 bytes).
Bytes hart7(std::uint16_t expandedType, std::uint16_t manufacturer, std::uint8_t revision, std::uint32_t id) {
  // Starts as 22 zero bytes, so every byte not set below (6-8, 12-16, 19-21) stays zero.
  Bytes d(22, 0);
  d[0] = 254;
  // The expanded type goes big-endian into bytes 1-2: 0x6B8C gives byte 1 = 0x6B and byte 2 =
  // 0x8C. This is why a reply can carry the analyser's values in bytes 1-2 while bytes 17-18 name
  // another maker.
  d[1] = static_cast<std::uint8_t>(expandedType >> 8);
  d[2] = static_cast<std::uint8_t>(expandedType);
  d[3] = 5;
  d[4] = 7;
  d[5] = revision;
  // The device id is written as 24 bits, big-endian, in bytes 9-11; any bits above the 24th are
  // dropped. kId (120417) fits.
  d[9] = static_cast<std::uint8_t>(id >> 16);
  d[10] = static_cast<std::uint8_t>(id >> 8);
  d[11] = static_cast<std::uint8_t>(id);
  // The manufacturer goes big-endian into bytes 17-18, so cutting the reply to 17 bytes removes it
  // entirely.
  d[17] = static_cast<std::uint8_t>(manufacturer >> 8);
  d[18] = static_cast<std::uint8_t>(manufacturer);
  return d;
}

// A 12-byte identity: manufacturer in byte 1, device type in byte 2, device revision in byte 5,
// and the 24-bit id in bytes 9-11, with the other bytes fixed.
Bytes hart5(std::uint8_t manufacturer, std::uint8_t type, std::uint8_t revision, std::uint32_t id) {
  return {254, manufacturer, type, 5, 5, revision, 35, 8, 0,
          static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
}

// Taken by value and resized, so the caller's bytes stay as they were. A larger n would pad with
// zeros.
Bytes cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// The analyser on the in-process link; its identity reply replaced by
// `identity` when given (every other request goes to the analyser), and
// every request frame recorded.
struct Bench {
  // Members are built in declaration order (s, analyser, sim, identity, link), so sim gets an
  // analyser that already exists. The link's lambda captures this, so every request on link
  // reaches this Bench's answer.
  explicit Bench(const char* device = "{}", std::optional<Bytes> identity = std::nullopt)
      : analyser(config(device)), sim(analyser), identity(std::move(identity)),
        link([this](std::span<const std::uint8_t> rq) { return answer(rq); }) {
    // The host is initialised and its arrays and collections computed before any online::Session
    // uses it. The HART-IP and serial tests repeat this order for their own hosts.
    s.init();
    s.computeArraysAndCollections();
  }

  // Every request that decodes is recorded in sent before anything else happens, including
  // requests that will go unanswered. A frame that fails to decode is not recorded but still
  // reaches sim.
  std::optional<Bytes> answer(std::span<const std::uint8_t> rq) {
    const auto d = wire::decode(rq);
    if (d.ok()) sent.push_back(*d.frame);
    // Only a short-frame command 0 is replaced, and only when an identity was given. Long-frame
    // command 0 and every other command still reach the simulated analyser.
    if (identity && d.ok() && d.frame->command == 0 && !d.frame->address.unique) {
      // Silence at any other polling address keeps the analyser's own polling address in force, so
      // a search still has to reach the right address before the replacement identity is returned.
      if (d.frame->address.polling != analyser.parameter("polling_address").asInteger()) return std::nullopt;
      wire::Frame r;
      r.type = wire::FrameType::Ack;
      r.address = d.frame->address;
      r.command = 0;
      r.data = *identity;
      return wire::encode(r);
    }
    // The simulated analyser decides for itself whether to answer. OnlineSimulatedAnalyser shows
    // it answers only at its polling address and its long address.
    return sim.answer(rq);
  }

  // Commands sent after the first identity request.
  std::vector<int> after() const {
    // Worked example: sent commands 5, 0, 13, 0, 144 give {13, 144}. Anything before the first
    // command 0 is dropped, and so is every later command 0.
    std::vector<int> out;
    bool seen = false;
    for (const auto& f : sent) {
      if (seen && f.command != 0) out.push_back(f.command);
      // The flag is updated after the push, so the first command 0 itself is never collected.
      seen = seen || f.command == 0;
    }
    return out;
  }

  // This host holds the description's items and receives the values the session reads, which tests
  // check through s.host().value.
  host::memory::Session s;
  device::Analyser analyser;
  // Answers raw request bytes on behalf of analyser.
  host::memory::SimulatedDevice sim;
  // When set, this is the data of every short command 0 reply at the analyser's polling address.
  std::optional<Bytes> identity;
  host::memory::DirectLink link;
  // Every decoded request frame, in the order sent. after() and the polling-order check are built
  // from it.
  std::vector<wire::Frame> sent;
  // The lines the session hands to its note callback, in order.
  std::vector<std::string> notes;
};

// The id in the analyser's long address. Replacement identities reuse it, so an accepted case ends
// up at the same long address (0x6B, 0x8C, kId).
constexpr std::uint32_t kId = 120417;

TEST(OnlineIdentity, WhoIsThisDevice) {
  struct Case {
    std::string name;
    const char* device;
    std::optional<Bytes> identity;
    online::Polling polling;
    std::string error;  // empty: accepted
    std::string note;   // a line the person sees, when accepted
    // The polling address expected from pollingAddress() after an accepted connect. It is also the
    // upper end of the expected search sequence.
    std::uint8_t polled = 0;
  };
  // The "bytes 1-2 as ours" case must be refused with manufacturer 0xF9, which proves the
  // manufacturer is read from bytes 17-18 and not byte 1. A newer device revision is accepted with
  // one note; an older one is refused.
  const std::vector<Case> cases = {
      {"the analyser, revision 5 layout", "{}", std::nullopt, {0}, "", "", 0},
      {"this device in the revision 7 layout", "{}", hart7(0x6B8C, 0x006B, 2, kId), {0}, "", "", 0},
      {"another maker in the revision 7 layout, bytes 1-2 as ours", "{}", hart7(0x6B8C, 0x00F9, 2, kId), {0},
       "found manufacturer 0xF9, device type 0x8C, expected manufacturer 0x6B, device type 0x8C", "", 0},
      {"another maker's device in the revision 7 layout", "{}", hart7(0xE0FD, 0x00F9, 1, kId), {0},
       "found manufacturer 0xF9, device type 0xFD, expected manufacturer 0x6B, device type 0x8C", "", 0},
      {"a higher device revision", "{}", hart5(0x6B, 0x8C, 3, kId), {0}, "",
       "the device's revision 3 is newer than the description's 2; it is used as revision 2", 0},
      {"a lower device revision", "{}", hart5(0x6B, 0x8C, 1, kId), {0},
       "found manufacturer 0x6B, device type 0x8C, device revision 1, expected manufacturer 0x6B, device type 0x8C, "
       "device revision 2 or later",
       "", 0},
      {"another device type", "{}", hart5(0x6B, 0x8D, 2, kId), {0},
       "found manufacturer 0x6B, device type 0x8D, expected", "", 0},
      {"a revision 7 reply cut before the manufacturer", "{}", cut(hart7(0x6B8C, 0x6B, 2, kId), 17), {0},
       "without the manufacturer (bytes 17-18)", "", 0},
      {"nobody at the polling address", R"({"parameters": {"polling_address": 3}})", std::nullopt, {0},
       "no device answers at polling address 0 on sim", "", 0},
      {"the polling address given", R"({"parameters": {"polling_address": 3}})", std::nullopt, {3}, "", "", 3},
      {"found from 0 upward", R"({"parameters": {"polling_address": 3}})", std::nullopt, {std::nullopt}, "", "", 3},
      {"nobody anywhere", R"({"silent": {"0": 100}})", std::nullopt, {std::nullopt},
       "no device answers at polling addresses 0 to 15 on sim", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Bench for each case, so sent, notes and host values never carry over between cases.
    Bench b(c.device, c.identity);
    online::Session session(b.s, b.link, [&](const std::string& n) { b.notes.push_back(n); });
    std::string error;
    try {
      // connect throws ConnectError when it refuses the device, so read runs only after an
      // identity was accepted.
      session.connect(c.polling);
      session.read({"tag"});
    } catch (const online::ConnectError& e) {
      error = e.what();
    }
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
      // Reading tag needs exactly one exchange after the identity: command 13.
      EXPECT_EQ(b.after(), std::vector<int>{13});
      EXPECT_EQ(session.pollingAddress(), c.polled);
      // After the identity, long frames to the address it named.
      ASSERT_FALSE(b.sent.empty());
      // Even a device reporting revision 3 is then addressed in long form, by manufacturer 0x6B,
      // type 0x8C and kId.
      EXPECT_TRUE(b.sent.back().address.unique);
      EXPECT_TRUE(b.sent.back().address.sameDevice(wire::Address::longForm(0x6B, 0x8C, kId)));
      EXPECT_EQ(b.s.host().value("tag"), host::Value("QXR500"));
      // CTAD makes std::vector{c.note} a vector<string> holding the one expected note.
      const std::vector<std::string> notes = c.note.empty() ? std::vector<std::string>{} : std::vector{c.note};
      EXPECT_EQ(b.notes, notes);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      // The error must be a single line.
      EXPECT_EQ(error.find('\n'), std::string::npos);
      // After a refusal nothing but identity requests may go out, so another device receives no
      // other command.
      EXPECT_TRUE(b.after().empty()) << "sent to a device that is not this one";
    }
    // Only a search (no polling address given) is checked for its order.
    if (!c.polling.address) {
      // Polled from 0 upward, each address once, up to the one that answered.
      std::vector<int> polled;
      for (const auto& f : b.sent)
        if (f.command == 0 && !f.address.unique) polled.push_back(f.address.polling);
      std::vector<int> expected;
      // Accepted: addresses 0 up to polled, e.g. 0,1,2,3 for the "found from 0 upward" case.
      // Refused: all sixteen addresses, 0 to 15.
      for (int a = 0; a <= (c.error.empty() ? c.polled : 15); ++a) expected.push_back(a);
      EXPECT_EQ(polled, expected);
    }
  }
}

TEST(OnlineIdentity, TheRevision7LayoutIsReadByItsUniversalRevision) {
  // Expanded type 0xE0FD with manufacturer 0x00F9: the checks below expect deviceType to be the
  // low byte 0xFD and manufacturer the low byte 0xF9.
  const auto p = online::parseIdentity(hart7(0xE0FD, 0x00F9, 4, 0x123456));
  ASSERT_TRUE(p.identity) << p.problem;
  EXPECT_EQ(p.identity->manufacturer, 0xF9);
  EXPECT_EQ(p.identity->deviceType, 0xFD);
  EXPECT_EQ(p.identity->expandedType, 0xE0FD);
  EXPECT_EQ(p.identity->deviceRevision, 4);
  // The long address takes the expanded device type, as revision 7 says.
  EXPECT_TRUE(p.identity->address().sameDevice(wire::Address::longForm(0xE0, 0xFD, 0x123456)));
  // Three inputs must be rejected: empty, 11 bytes (one short of the revision-5 layout's 12), and
  // 12 zero bytes.
  for (const Bytes& bad : {Bytes{}, Bytes(11, 254), Bytes(12, 0)}) EXPECT_FALSE(online::parseIdentity(bad).identity);
}

TEST(OnlineIdentity, PollOption) {
  // Decimal 0 to 15 gives that address; "find" gives none, meaning search. The rejected list
  // covers empty, out of range, negative, non-numeric, a leading zero and a trailing space.
  EXPECT_EQ(online::Polling::parse("0").address, std::optional<std::uint8_t>(0));
  EXPECT_EQ(online::Polling::parse("15").address, std::optional<std::uint8_t>(15));
  EXPECT_FALSE(online::Polling::parse("find").address);
  for (const char* bad : {"", "16", "-1", "x", "007", "1 "}) EXPECT_THROW(online::Polling::parse(bad), std::invalid_argument) << bad;
}

TEST(OnlineReading, OneExchangePerDistinctRequest) {
  Bench b;
  online::Session session(b.s, b.link, nullptr);
  session.connect({0});
  // Three variables of command 13's reply, two parameter numbers of 144
  // (one of them twice), the primary value (command 1), and the identity's
  // own variables, which the identity reply already carried.
  const auto r = session.read({"tag", "descriptor", "date", "manu_sensor_type", "manu_damping_measure_value",
                               "manu_meas_value_pv", "manufacturer_id", "device_type", "transmitter_revision", "tag",
                               "manu_sensor_type"});
  // Eleven names, one of them repeated, collapse to four exchanges in this order. The three
  // identity variables cost nothing after connect.
  EXPECT_EQ(b.after(), (std::vector<int>{13, 144, 144, 1}));
  // These values come from the identity reply: the analyser's manufacturer 0x6B, type 0x8C and
  // revision 2.
  EXPECT_EQ(r.at("manufacturer_id").value, host::Value(std::int32_t{0x6B}));
  EXPECT_EQ(r.at("device_type").value, host::Value(std::int32_t{0x8C}));
  EXPECT_EQ(r.at("transmitter_revision").value, host::Value(std::int32_t{2}));
  EXPECT_EQ(r.at("descriptor").value, host::Value("CHLORINE"));
}

TEST(OnlineReading, AVariableNotValidInTheDevicesConfigurationIsSaidSo) {
  Bench b;
  online::Session session(b.s, b.link, nullptr);
  session.connect({0});
  // A variable that is invalid in the analyser's default configuration still comes back as a
  // result rather than an error.
  const auto r = session.read({"manu_relay_PID_mode"});
  const auto& pid = r.at("manu_relay_PID_mode");
  EXPECT_FALSE(pid.valid);
  EXPECT_TRUE(pid.value.isEmpty()) << "the value of another parameter shown as this one";
  EXPECT_FALSE(pid.condition.empty());
  // The condition names what decided it, with the value the device gave.
  EXPECT_NE(pid.condition.find(" = "), std::string::npos) << pid.condition;
}

TEST(OnlineReading, UploadEqualsReadingEachVariableAlone) {
  Bench all;
  online::Session session(all.s, all.link, nullptr);
  session.connect({0});
  const auto upload = session.upload();
  ASSERT_GT(upload.size(), 50u);
  // One exchange per distinct request: no request twice.
  std::set<std::vector<std::uint8_t>> requests;
  for (const auto& f : all.sent) {
    // The key is the command, the short/long flag and the request data. Two frames that differ
    // only in their address count as one request.
    std::vector<std::uint8_t> key{f.command, static_cast<std::uint8_t>(f.address.unique)};
    key.insert(key.end(), f.data.begin(), f.data.end());
    EXPECT_TRUE(requests.insert(key).second) << "command " << int(f.command) << " sent twice";
  }
  std::size_t valid = 0;
  for (const auto& [name, reading] : upload) {
    SCOPED_TRACE(name);
    if (!reading.failure.empty()) continue;  // refused by the device: read alone it is a failure
    // Each variable is read with its own Bench and session, so no earlier read's values can affect
    // it.
    Bench one;
    online::Session alone(one.s, one.link, nullptr);
    alone.connect({0});
    const auto r = alone.read({name});
    // Validity must agree between the batch and a lone read. The value is compared only when
    // valid.
    EXPECT_EQ(r.at(name).valid, reading.valid);
    if (!reading.valid) continue;
    ++valid;
    EXPECT_EQ(r.at(name).value, reading.value);
  }
  // At least 51 variables must have been compared by value.
  EXPECT_GT(valid, 50u);
}

// The upload is the same over HART-IP on loopback (TCP and UDP) as on the
// in-process link: what the session reads does not depend on the line.
TEST(OnlineReading, UploadIsTheSameOverHartIp) {
  // The reference is the upload over the in-process link.
  Bench local;
  online::Session here(local.s, local.link, nullptr);
  here.connect({0});
  const auto reference = here.upload();
  for (const bool udp : {false, true}) {
    SCOPED_TRACE(udp ? "udp" : "tcp");
    device::Analyser analyser;
    wire::hartip::ServerOptions o;
    // Port 0 lets the server pick a port; the URL reads the chosen one back from udpPort() or
    // tcpPort().
    o.port = 0;
    o.udp = udp;
    // Exactly one transport is enabled on each pass.
    o.tcp = !udp;
    wire::hartip::Server server(host::memory::simulatedDevice(analyser), o);
    // The server serves on its own thread for at most 60 seconds unless stop() ends it first.
    std::thread serving([&] { server.run(std::chrono::seconds(60)); });
    {
      const std::string url = std::string(udp ? "hart-ip+udp" : "hart-ip") + "://127.0.0.1:" +
                              std::to_string(udp ? server.udpPort() : server.tcpPort()) + "?timeout_ms=2000";
      auto line = wire::hartip::openLink(url);
      ASSERT_TRUE(line);
      host::memory::Session s;
      s.init();
      s.computeArraysAndCollections();
      online::Session there(s, *line, nullptr);
      there.connect({0});
      const auto got = there.upload();
      // Same set of variables, then each one compared field by field, including deviceStatus.
      ASSERT_EQ(got.size(), reference.size());
      for (const auto& [name, r] : reference) {
        SCOPED_TRACE(name);
        EXPECT_EQ(got.at(name).valid, r.valid);
        EXPECT_EQ(got.at(name).failure, r.failure);
        EXPECT_EQ(got.at(name).value, r.value);
        EXPECT_EQ(got.at(name).deviceStatus, r.deviceStatus);
      }
    }
    server.stop();
    serving.join();
  }
}

// The same over the serial line: the analyser on a pseudo-terminal, both
// ends unpaced (the line's timing is the benchmark's business).
TEST(OnlineReading, UploadIsTheSameOverTheSerialLine) {
  Bench local;
  online::Session here(local.s, local.link, nullptr);
  here.connect({0});
  const auto reference = here.upload();
  device::Analyser analyser;
  wire::serial::DeviceOptions o;
  o.pace = false;
  wire::serial::PtyDevice pty(host::memory::simulatedDevice(analyser), o);
  std::thread serving([&] { pty.run(std::chrono::seconds(60)); });
  // This guard stops the pty and joins the thread when the test leaves by any path, including a
  // failed ASSERT_EQ. It is declared after serving, so it is destroyed first and the thread is
  // never left joinable when destroyed.
  struct Stop {
    wire::serial::PtyDevice& pty;
    std::thread& t;
    ~Stop() {
      pty.stop();
      t.join();
    }
  } stop{pty, serving};
  wire::serial::LinkOptions lo;
  // The link opens the terminal end the PtyDevice created.
  lo.path = pty.path();
  lo.pace = false;
  wire::serial::Link line(lo);
  host::memory::Session s;
  s.init();
  s.computeArraysAndCollections();
  online::Session there(s, line, nullptr);
  there.connect({0});
  const auto got = there.upload();
  ASSERT_EQ(got.size(), reference.size());
  for (const auto& [name, r] : reference) {
    SCOPED_TRACE(name);
    EXPECT_EQ(got.at(name).valid, r.valid);
    EXPECT_EQ(got.at(name).failure, r.failure);
    EXPECT_EQ(got.at(name).value, r.value);
    EXPECT_EQ(got.at(name).deviceStatus, r.deviceStatus);
  }
}

TEST(OnlineStatus, EveryChangeIsOneLine) {
  // seen returns a line only when the status differs from the last one seen. A fresh watch starts
  // at 0, so seen(0) is silent, a repeated 0x40 is silent, and returning to 0 reports "no
  // condition".
  online::StatusWatch w;
  EXPECT_EQ(w.seen(0), std::nullopt);
  EXPECT_EQ(w.seen(0x40), "device status 0x40: configuration changed");
  EXPECT_EQ(w.seen(0x40), std::nullopt);
  EXPECT_EQ(w.seen(0x95), "device status 0x95: device malfunction, more status available, loop current saturated, "
                          "primary variable out of limits");
  EXPECT_EQ(w.seen(0), "device status 0x00: no condition");
  online::StatusWatch first;
  // A fresh watch reports a non-zero first status at once.
  EXPECT_EQ(first.seen(0x2A), "device status 0x2A: cold start, loop current fixed, non-primary variable out of limits");
}

TEST(OnlineStatus, MoreStatusIsReadAndNamedByTheDescription) {
  // With this parameter set, the reply at connect carries status 0x10, which becomes the one note
  // checked below.
  Bench b(R"({"parameters": {"xmtr_specific_status_0": 1}})");
  online::Session session(b.s, b.link, [&](const std::string& n) { b.notes.push_back(n); });
  session.connect({0});
  ASSERT_EQ(b.notes.size(), 1u);
  EXPECT_EQ(b.notes[0], "device status 0x10: more status available");
  const auto more = session.moreStatus();
  ASSERT_TRUE(more);
  // rfind at position 0 is a starts-with check.
  EXPECT_EQ(more->rfind("more status: ", 0), 0u) << *more;
  EXPECT_EQ(more->find("bits"), std::string::npos) << "a bit the description names, by its name: " << *more;
  // Reading the more-status data takes command 48 and nothing else after the identity.
  EXPECT_EQ(b.after(), std::vector<int>{48});
  // Once until the device clears it.
  EXPECT_FALSE(session.moreStatus());
}

}  // namespace
}  // namespace qxr

namespace qxr {
namespace {

// ask sends command 0 straight to sim. This bypasses Bench::answer, so neither the identity
// override nor the sent record is involved.
TEST(OnlineSimulatedAnalyser, AnswersOnlyAtItsPollingAddressAndItsLongAddress) {
  Bench b(R"({"parameters": {"polling_address": 5}})");
  auto ask = [&](const wire::Address& a) {
    wire::Frame f;
    f.address = a;
    f.command = 0;
    return b.sim.answer(wire::encode(f)).has_value();
  };
  struct Case {
    const char* name;
    wire::Address address;
    bool answers;
  };
  const std::vector<Case> cases = {
      {"its polling address", wire::Address::shortForm(5), true},
      {"polling address 0", wire::Address::shortForm(0), false},
      {"polling address 6", wire::Address::shortForm(6), false},
      {"its long address", wire::Address::longForm(0x6B, 0x8C, kId), true},
      {"another device id", wire::Address::longForm(0x6B, 0x8C, kId + 1), false},
      {"another device type", wire::Address::longForm(0x6B, 0x8D, kId), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.address), c.answers) << c.name;
}

TEST(OnlineSimulatedAnalyser, ConfigurationChangedIsSetByAWriteAndClearedByCommand38) {
  Bench b;
  online::Session session(b.s, b.link, [&](const std::string& n) { b.notes.push_back(n); });
  // connect returns the identity the device gave. With status 0 at connect, no note is produced.
  const auto& identity = session.connect({0});
  // What the analyser says of itself is what the description is for.
  EXPECT_EQ(online::match(identity, session.query().expectedIdentity()), online::Match::Same);
  EXPECT_TRUE(b.notes.empty());

  // The message is set in the host first; the command 17 exchange below must be answered with
  // response code 0.
  b.s.host().setValue("message", host::Value("A NEW MESSAGE"));
  const auto written = session.device().exchange(17, std::nullopt, nullptr);
  ASSERT_TRUE(written.answered);
  EXPECT_EQ(written.responseCode, 0);
  // After the write, a reply carries kConfigurationChanged until command 38 clears it. The notes
  // record both transitions, once each.
  EXPECT_EQ(session.read({"tag"}).at("tag").deviceStatus, online::kConfigurationChanged);
  const auto reset = session.device().exchange(38, std::nullopt, nullptr);
  EXPECT_EQ(reset.responseCode, 0);
  EXPECT_EQ(session.read({"tag"}).at("tag").deviceStatus, 0);
  EXPECT_EQ(b.notes, (std::vector<std::string>{"device status 0x40: configuration changed",
                                               "device status 0x00: no condition"}));
}

}  // namespace
}  // namespace qxr
