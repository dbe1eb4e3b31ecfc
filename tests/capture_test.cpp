// Captures read back by an independent decoder: tshark must find no
// malformed frame and no warning, and decode the message ids, sequence
// numbers, commands, response codes, device status and the universal
// commands' fields we sent; capinfos must see pcap-ng with our interfaces.
// Skipped where tshark is not installed.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "wire/hartip_client.h"
#include "wire/hartip_server.h"
#include "wire/pcapng.h"
#include "wire/serial.h"
#include "wire/socket.h"
#include "wire_test_support.h"

namespace {

using namespace std::chrono_literals;
using qxr::wire::Bytes;
using qxr::wire::Capture;
using qxr::wire::Transport;
namespace hip = qxr::wire::hartip;
using qxr::wiretest::lineCount;
using qxr::wiretest::request;
using qxr::wiretest::tempFile;
using qxr::wiretest::testDevice;
using qxr::wiretest::tshark;

// Splits tshark's "-T fields" output into one row per line and one cell per tab-separated field,
// keeping empty fields so each cell sits at the index of its -e option.
std::vector<std::vector<std::string>> rows(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream l(line);
    while (std::getline(l, cell, '\t')) cells.push_back(cell);
    // std::getline with a delimiter yields nothing after a final tab, so "0\t3\t" gives only "0"
    // and "3". Adding "" restores the third, empty field. Empty fields in the middle, as in
    // "0\t\t3", already come out as "".
    if (!line.empty() && line.back() == '\t') cells.push_back("");
    out.push_back(cells);
  }
  return out;
}

// Prints the number of each frame that tshark marks malformed or flags with an expert note of
// Warning severity or worse. Callers count the lines and expect none.
const char* kMalformed = "-Y '_ws.malformed || _ws.expert.severity >= \"Warning\"' -T fields -e frame.number";
// The order of the -e options fixes the cell indices read below: 0 message type, 1 id, 2 sequence,
// 3 command, 4 byte count, 5 response code, 6 device status, 7 device id, 8 PV, 9 interface, 10
// direction flags, 11 packet comment.
const char* kFields =
    "-Y hart_ip -T fields -e hart_ip.message_type -e hart_ip.message_id -e hart_ip.transaction_id "
    "-e hart_ip.pt.command -e hart_ip.pt.length -e hart_ip.pt.response_code -e hart_ip.pt.device_status "
    "-e hart_ip.pt.rsp.device_id -e hart_ip.pt.rsp.pv -e frame.interface_name -e frame.packet_flags_direction "
    "-e frame.comment";

// One row per HART-IP message: type, id, sequence, command, byte count,
// response code, device status, device id, PV, interface, direction.
struct Expect {
  // Fields default to "", which is what tshark prints for a field the frame lacks. A row written
  // with three values therefore expects every later column to be empty.
  std::string type, id, seq, command = "", length = "", rc = "", status = "", deviceId = "", pv = "";
};

// What a master that initiates, sends commands 0, 1 and 130, a keep-alive
// and a close writes to the wire (sequence numbers from 1).
std::vector<Expect> sessionMessages() {
  // Rows come in request/response pairs, type "0" then "1", that share one sequence number. Only
  // the pairs with id "3" carry command fields. The command 130 request's byte count of 2 is the
  // two data bytes that runSession sends with it.
  return {
      {"0", "0", "1"},
      {"1", "0", "1"},
      {"0", "3", "2", "0", "0"},
      {"1", "3", "2", "0", "14", "0", "0x00", "001234"},
      {"0", "3", "3", "1", "0"},
      {"1", "3", "3", "1", "7", "0", "0x00", "", "1.25"},
      {"0", "3", "4", "130", "2"},
      {"1", "3", "4", "130", "4", "0", "0x00"},
      {"0", "2", "5"},
      {"1", "2", "5"},
      {"0", "1", "6"},
      {"1", "1", "6"},
  };
}

// Reads one capture twice, first for malformed or warned frames and then for message fields, and
// compares the fields row by row with sessionMessages. decodeAs supplies the "-d" option that maps
// the test's port to HART-IP. masterSide says which end wrote the file.
void checkDecodes(const std::filesystem::path& file, const std::string& decodeAs, const std::string& interface,
                  bool masterSide) {
  SCOPED_TRACE(file.string());
  auto bad = tshark("-r " + file.string() + " " + decodeAs + " " + kMalformed);
  ASSERT_TRUE(bad);
  EXPECT_EQ(lineCount(*bad), 0u) << *bad;
  auto out = tshark("-r " + file.string() + " " + decodeAs + " " + kFields);
  const auto got = rows(*out);
  const auto want = sessionMessages();
  ASSERT_EQ(got.size(), want.size()) << *out;
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    const auto& g = got[i];
    // Checked so that reading cells up to index 11 stays in range. rows() keeps trailing empty
    // cells, so a complete row always has all twelve.
    ASSERT_GE(g.size(), 12u);
    const auto& w = want[i];
    EXPECT_EQ(g[0], w.type);
    EXPECT_EQ(g[1], w.id);
    EXPECT_EQ(g[2], w.seq);
    EXPECT_EQ(g[3], w.command);
    EXPECT_EQ(g[4], w.length);
    EXPECT_EQ(g[5], w.rc);
    EXPECT_EQ(g[6], w.status);
    EXPECT_EQ(g[7], w.deviceId);
    EXPECT_EQ(g[8], w.pv);
    EXPECT_EQ(g[9], interface);
    // Requests leave the master and reach the device.
    const bool request = w.type == "0";
    // pcapng direction flags are 0x00000001 for inbound and 0x00000002 for outbound. In the
    // master's file, requests are outbound and responses inbound; in the device's file it is the
    // reverse. Comparing request with masterSide picks the right one.
    EXPECT_EQ(g[10], request == masterSide ? "0x00000002" : "0x00000001");
    EXPECT_NE(g[11].find("sequence " + w.seq), std::string::npos) << g[11];
  }
}

// Makes the exchanges sessionMessages expects, in order. No initiate is requested here, yet the
// expected list begins with one at sequence 1, so the client must send it before the first
// command. close() yields the final pair with id 1.
void runSession(hip::Client& client) {
  ASSERT_TRUE(client.exchange(request(0)));
  ASSERT_TRUE(client.exchange(request(1)));
  ASSERT_TRUE(client.exchange(request(130, {0x12, 0x34})));
  ASSERT_TRUE(client.keepAlive());
  client.close();
}

class CaptureDecodes : public ::testing::TestWithParam<Transport> {};

TEST_P(CaptureDecodes, BothSidesOfASessionDecodeAsSent) {
  // Running "tshark -v" serves as a probe. If there is no result, the test is skipped rather than
  // failed.
  if (!tshark("-v")) GTEST_SKIP() << "tshark is not installed";
  const bool tcp = GetParam() == Transport::Tcp;
  const auto masterFile = tempFile(std::string("master_") + (tcp ? "tcp" : "udp") + ".pcapng");
  const auto deviceFile = tempFile(std::string("device_") + (tcp ? "tcp" : "udp") + ".pcapng");
  std::uint16_t port;
  {
    // so and co hold shared pointers to the captures. The enclosing scopes end them, along with
    // the client and server, before tshark reads the files.
    hip::ServerOptions so;
    so.host = "127.0.0.1";
    // Port 0 lets the system pick a free port, which is read back once the server exists. udp =
    // true opens the UDP listener too, so one setup serves both parameter values.
    so.port = 0;
    so.udp = true;
    so.capture = std::make_shared<Capture>(deviceFile.string());
    hip::Server server(testDevice, so);
    port = tcp ? server.tcpPort() : server.udpPort();
    // The server runs on its own thread for at most 20 seconds. Calling stop() after the client is
    // gone ends it sooner.
    std::thread t([&] { server.run(20s); });
    {
      hip::ClientOptions co;
      co.transport = GetParam();
      co.port = port;
      co.timeout = 1s;
      co.capture = std::make_shared<Capture>(masterFile.string());
      hip::Client client(co);
      runSession(client);
    }
    server.stop();
    t.join();
  }
  // For example, TCP on port 40123 gives "-d tcp.port==40123,hart_ip", which tells tshark to
  // dissect the chosen port as HART-IP.
  const std::string decodeAs = std::string("-d ") + (tcp ? "tcp" : "udp") + ".port==" + std::to_string(port) + ",hart_ip";
  checkDecodes(masterFile, decodeAs, "hartip0", true);
  checkDecodes(deviceFile, decodeAs, "hartip0", false);

  // -t asks for the file type and -E for the encapsulation. timeout bounds the run, and stderr is
  // discarded. If popen fails, info stays empty and both checks below fail.
  const std::string cmd = "timeout 60 capinfos -t -E " + masterFile.string() + " 2>/dev/null";
  std::string info;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[1024];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) info.append(buf, n);
    ::pclose(p);
  }
  EXPECT_NE(info.find("pcapng"), std::string::npos) << info;
  EXPECT_NE(info.find("Raw IP"), std::string::npos) << info;
  std::filesystem::remove(masterFile);
  std::filesystem::remove(deviceFile);
}

INSTANTIATE_TEST_SUITE_P(Transports, CaptureDecodes, ::testing::Values(Transport::Tcp, Transport::Udp),
                         [](const auto& info) { return info.param == Transport::Tcp ? "Tcp" : "Udp"; });

// A link that carries no HART-IP (the in-process device) is captured as
// token-passing messages on UDP port 5094; an unanswered request has no
// response after it.
TEST(CaptureDecodes, CapturingLinkRecordsEveryExchange) {
  if (!tshark("-v")) GTEST_SKIP() << "tshark is not installed";
  // A link with no wire: each request goes straight to testDevice, and its result, empty or not,
  // is the answer.
  struct Direct : qxr::wire::Link {
    std::optional<Bytes> exchange(std::span<const std::uint8_t> r) override { return testDevice(r); }
    std::string name() const override { return "sim"; }
  };
  const auto file = tempFile("link.pcapng");
  {
    qxr::wire::CapturingLink link(std::make_unique<Direct>(), std::make_shared<Capture>(file.string()), "sim0");
    EXPECT_TRUE(link.exchange(request(0)));
    // Request 99 gets no answer, so only its request is captured, giving five rows instead of six.
    // Its sequence number 2 is still used up, so command 1 goes out with 3.
    EXPECT_FALSE(link.exchange(request(99)));
    EXPECT_TRUE(link.exchange(request(1)));
  }
  // No "-d" option is needed here: the test's own comment places the link's messages on UDP port
  // 5094.
  auto bad = tshark("-r " + file.string() + " " + kMalformed);
  EXPECT_EQ(lineCount(*bad), 0u) << *bad;
  auto got = rows(*tshark("-r " + file.string() + " " + kFields));
  ASSERT_EQ(got.size(), 5u);
  // Columns are type, sequence, command and direction, compared with cells 0, 2, 3 and 10.
  const char* want[][4] = {{"0", "1", "0", "0x00000002"},
                           {"1", "1", "0", "0x00000001"},
                           {"0", "2", "99", "0x00000002"},
                           {"0", "3", "1", "0x00000002"},
                           {"1", "3", "1", "0x00000001"}};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i][0], want[i][0]);
    EXPECT_EQ(got[i][2], want[i][1]);
    EXPECT_EQ(got[i][3], want[i][2]);
    EXPECT_EQ(got[i][9], "sim0");
    EXPECT_EQ(got[i][10], want[i][3]);
  }
  EXPECT_EQ(got[0][11], "command 0 request, sequence 1");
  std::filesystem::remove(file);
}

// Serial frames, preambles included, on an interface of their own, from
// both ends of a pseudo-terminal.
TEST(CaptureDecodes, SerialFramesDecodeWithTheirPreambles) {
  if (!tshark("-v")) GTEST_SKIP() << "tshark is not installed";
  namespace ser = qxr::wire::serial;
  const auto masterFile = tempFile("serial_master.pcapng"), deviceFile = tempFile("serial_device.pcapng");
  {
    ser::DeviceOptions dop;
    dop.pace = false;
    dop.capture = std::make_shared<Capture>(deviceFile.string());
    ser::PtyDevice dev(testDevice, dop);
    std::thread t([&] { dev.run(20s); });
    {
      ser::LinkOptions o;
      o.path = dev.path();
      o.pace = false;
      o.capture = std::make_shared<Capture>(masterFile.string());
      ser::Link link(o);
      EXPECT_TRUE(link.exchange(request(0)));
      EXPECT_TRUE(link.exchange(request(1)));
    }
    dev.stop();
    t.join();
  }
  for (const auto& file : {masterFile, deviceFile}) {
    SCOPED_TRACE(file.string());
    auto bad = tshark("-r " + file.string() + " " + kMalformed);
    EXPECT_EQ(lineCount(*bad), 0u) << *bad;
    // This field list is shorter than kFields. Here cell 0 is type, 1 command, 2 response code, 3
    // PV, 4 interface and 5 preambles. Requests have no response code or PV, hence "".
    auto got = rows(*tshark("-r " + file.string() +
                            " -Y hart_ip -T fields -e hart_ip.message_type -e hart_ip.pt.command "
                            "-e hart_ip.pt.response_code -e hart_ip.pt.rsp.pv -e frame.interface_name "
                            "-e hart_ip.pt.preambles"));
    ASSERT_EQ(got.size(), 4u);
    const char* want[][4] = {{"0", "0", "", ""}, {"1", "0", "0", ""}, {"0", "1", "", ""}, {"1", "1", "0", "1.25"}};
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_GE(got[i].size(), 6u);
      EXPECT_EQ(got[i][0], want[i][0]);
      EXPECT_EQ(got[i][1], want[i][1]);
      EXPECT_EQ(got[i][2], want[i][2]);
      EXPECT_EQ(got[i][3], want[i][3]);
      EXPECT_EQ(got[i][4], "serial0");
      EXPECT_FALSE(got[i][5].empty());
    }
    std::filesystem::remove(file);
  }
}

// A capture of a long-running device holds only the flows still open.
TEST(CaptureFlows, ClosedFlowsAreForgottenAndTakeNoMoreRecords) {
  // Opens 2000 flows, alternating UDP (even i) and TCP (odd i), each from master port 40000 + i
  // and closed after one record. Afterwards none may remain open.
  const auto file = tempFile("flows.pcapng");
  Capture capture(file.string());
  const qxr::wire::Endpoint device{0x7F000001, 5094};
  for (int i = 0; i < 2000; ++i) {
    const auto t = i % 2 ? Transport::Tcp : Transport::Udp;
    const int flow = capture.openFlow("hartip0", t, device, {0x7F000001, static_cast<std::uint16_t>(40000 + i)}, false);
    capture.record(flow, qxr::wire::pcapng::Direction::Inbound, request(0), "");
    capture.closeFlow(flow);
  }
  EXPECT_EQ(capture.openFlows(), 0u);
  // Reuses port 40000 from the first, long-closed flow, which now counts as the only open flow.
  const int kept = capture.openFlow("hartip0", Transport::Udp, device, {0x7F000001, 40000}, false);
  EXPECT_EQ(capture.openFlows(), 1u);
  capture.closeFlow(kept);
  // The size is taken after the close, so anything the close wrote is included. A record on the
  // closed flow and a second close must then add nothing.
  const auto size = std::filesystem::file_size(file);
  capture.record(kept, qxr::wire::pcapng::Direction::Inbound, request(0), "");
  capture.closeFlow(kept);
  EXPECT_EQ(std::filesystem::file_size(file), size);
  std::filesystem::remove(file);
}

// Captures written at once from two threads: each numbers its own IPv4
// packets 0, 1, 2, ... (a counter shared between them would skip numbers).
TEST(CaptureFlows, EachCaptureNumbersItsOwnPackets) {
  if (!tshark("-v")) GTEST_SKIP() << "tshark is not installed";
  const auto a = tempFile("ident_a.pcapng"), b = tempFile("ident_b.pcapng");
  // 300 stays far below 65536, so the 16-bit IPv4 identification never wraps and packet i must
  // read exactly i.
  constexpr int kPackets = 300;
  {
    auto write = [](const std::filesystem::path& file) {
      Capture capture(file.string());
      const int flow = capture.openFlow("hartip0", Transport::Udp, {0x7F000001, 5094}, {0x7F000001, 40000}, false);
      const Bytes m = hip::encode(hip::MessageType::Request, hip::MessageId::KeepAlive, 0, 1);
      for (int i = 0; i < kPackets; ++i) capture.record(flow, qxr::wire::pcapng::Direction::Inbound, m, "");
    };
    std::thread ta(write, a), tb(write, b);
    ta.join();
    tb.join();
  }
  for (const auto& file : {a, b}) {
    SCOPED_TRACE(file.string());
    const auto got = rows(*tshark("-r " + file.string() + " -T fields -e ip.id"));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kPackets));
    for (int i = 0; i < kPackets; ++i) {
      char want[8];
      // tshark prints ip.id as four hex digits, so packet 17 reads "0x0011". The buffer holds
      // those six characters plus the terminator.
      std::snprintf(want, sizeof want, "0x%04x", i);
      ASSERT_EQ(got[static_cast<std::size_t>(i)].at(0), want) << "packet " << i;
    }
    std::filesystem::remove(file);
  }
}

// The device's capture shows what ended a session as it arrived, and each
// TCP close from the side that closed first.
TEST(CaptureFlows, TheDeviceRecordsWhatEndedASessionAndWhoClosed) {
  if (!tshark("-v")) GTEST_SKIP() << "tshark is not installed";
  const auto file = tempFile("closes.pcapng");
  const Bytes init = hip::encode(hip::MessageType::Request, hip::MessageId::SessionInitiate, 0, 1,
                                 hip::encodeSessionInitiate({1, 60000}));
  const Bytes broken{1, 0, 3, 0, 0, 2, 0, 3, 0xAB, 0xCD};  // byte count under the header
  std::vector<std::uint16_t> masterPorts;
  std::uint16_t port;
  {
    hip::ServerOptions so;
    so.host = "127.0.0.1";
    so.port = 0;
    // Only the device captures here. The master is a plain socket driven by hand below.
    so.capture = std::make_shared<Capture>(file.string());
    hip::Server server(testDevice, so);
    port = server.tcpPort();
    std::thread t([&] { server.run(20s); });
    // Two TCP sessions run in turn. In the first, the master closes after the initiate reply. In
    // the second, it sends the broken message and waits for the device to close.
    for (bool masterCloses : {true, false}) {
      namespace net = qxr::wire::net;
      net::Fd fd = net::connectTcp(net::resolve("127.0.0.1", port), 1s);
      masterPorts.push_back(ntohs(net::localAddress(fd.get()).sin_port));
      net::sendAll(fd.get(), init, net::Clock::now() + 1s);
      std::uint8_t buf[256];
      ASSERT_TRUE(net::waitReadable(fd.get(), net::Clock::now() + 5s));
      ASSERT_GT(::recv(fd.get(), buf, sizeof buf, 0), 0);
      if (masterCloses) {
        // Closing the socket makes the master the first side to send FIN.
        fd.reset();
      } else {
        net::sendAll(fd.get(), broken, net::Clock::now() + 1s);
        // The device closes: the read ends.
        for (int i = 0; i < 100 && net::waitReadable(fd.get(), net::Clock::now() + 5s); ++i)
          if (::recv(fd.get(), buf, sizeof buf, 0) <= 0) break;
      }
      // Polls up to 300 times at 10 ms, about 3 s, until the device's capture has no open flow.
      // Each session is then fully recorded, close included, before the next starts, so TCP stream
      // numbers follow session order.
      ASSERT_TRUE([&] {
        for (int i = 0; i < 300; ++i) {
          if (so.capture->openFlows() == 0) return true;
          std::this_thread::sleep_for(10ms);
        }
        return false;
      }());
    }
    server.stop();
    t.join();
  }
  // Each session ends with two FINs, four in all. Stream 0's first FIN must come from the master's
  // port, and stream 1's first FIN from the device's port.
  const auto fins = rows(*tshark("-r " + file.string() + " -Y 'tcp.flags.fin==1' -T fields -e tcp.stream -e tcp.srcport"));
  ASSERT_EQ(fins.size(), 4u);
  EXPECT_EQ(fins[0], (std::vector<std::string>{"0", std::to_string(masterPorts[0])}));
  EXPECT_EQ(fins[2], (std::vector<std::string>{"1", std::to_string(port)}));
  // Stream 1's last data frame must be the ten broken bytes as the device received them, from the
  // master's port, printed as hex.
  const auto data = rows(*tshark("-r " + file.string() + " -Y 'tcp.stream==1 && tcp.len>0' -T fields -e tcp.srcport -e tcp.payload"));
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(data.back(), (std::vector<std::string>{std::to_string(masterPorts[1]), "0100030000020003abcd"}));
  std::filesystem::remove(file);
}

}  // namespace
