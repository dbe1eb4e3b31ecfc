// --capture on the subcommands that use a link: the master's side of every
// link is written as pcap-ng that tshark decodes as HART-IP, with the
// requests and the replies of the exchanges the subcommand made.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qxr500/device_handler.h"
#include "tool_test_support.h"
#include "wire/hartip_server.h"
#include "wire_test_support.h"

namespace {

namespace hip = qxr::wire::hartip;
using qxr::wiretest::lineCount;
using qxr::wiretest::tshark;

using ToolCapture = qxr::tooltest::ToolTest;

TEST_F(ToolCapture, TheMastersSideOfEveryLinkDecodes) {
  if (!tshark("-v")) GTEST_SKIP() << "tshark is not installed";
  const qxr::tool::ServedDevice served = qxr::tool::servedDevice("");
  hip::ServerOptions so;
  so.host = "127.0.0.1";
  so.port = 0;
  so.udp = true;
  hip::Server server(served.answer, so);
  std::thread serving([&] { server.run(std::chrono::seconds(60)); });
  const std::string at = "127.0.0.1:" + std::to_string(server.tcpPort());
  const std::string atUdp = "127.0.0.1:" + std::to_string(server.udpPort());
  struct Case {
    std::string link;
    const char* interface;
  };
  const std::vector<Case> cases = {
      {"sim", "hart0"}, {"hart-ip://" + at, "hartip0"}, {"hart-ip+udp://" + atUdp, "hartip0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string capture = (dir_ / "c.pcapng").string();
    auto r = tool("read tag --link " + c.link + " --capture " + capture);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string decodeAs = "-d tcp.port==" + std::to_string(server.tcpPort()) + ",hart_ip -d udp.port==" +
                                 std::to_string(server.udpPort()) + ",hart_ip ";
    auto bad = tshark("-r " + capture + " " + decodeAs +
                      "-Y '_ws.malformed || _ws.expert.severity >= \"Warning\"' -T fields -e frame.number");
    EXPECT_EQ(lineCount(*bad), 0u) << *bad;
    // Type, command and interface of every token-passing message.
    auto pdus = tshark("-r " + capture + " " + decodeAs +
                       "-Y 'hart_ip.message_id == 3' -T fields -e hart_ip.message_type -e hart_ip.pt.command "
                       "-e frame.interface_name");
    EXPECT_EQ(*pdus, std::string("0\t0\t") + c.interface + "\n1\t0\t" + c.interface + "\n0\t13\t" + c.interface +
                         "\n1\t13\t" + c.interface + "\n");
  }
  server.stop();
  serving.join();
}

// The explorer identifies the device when it starts: its command 0 is the
// first exchange in the capture (its upload follows, as far as it got).
TEST_F(ToolCapture, TheExplorersExchangesAreCaptured) {
  if (!tshark("-v")) GTEST_SKIP() << "tshark is not installed";
  const std::string capture = (dir_ / "serve.pcapng").string(), out = (dir_ / "serve.out").string();
  const std::string script = "env -u QXR500_ACCESS_CODE " + std::string(QXR_TOOL) +
                             " serve --no-browser --listen 127.0.0.1:0 --capture " + capture + " >" + out +
                             " 2>/dev/null & pid=$!; i=0; while [ ! -s " + out +
                             " ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done; kill -TERM $pid; wait $pid";
  ASSERT_EQ(std::system(("timeout 60 sh -c '" + script + "'").c_str()), 0);
  EXPECT_EQ(slurp(out).rfind("http://127.0.0.1:", 0), 0u);
  auto pdus = tshark("-r " + capture + " -Y 'hart_ip.message_id == 3' -T fields -e hart_ip.message_type -e hart_ip.pt.command");
  ASSERT_TRUE(pdus);
  EXPECT_EQ(pdus->rfind("0\t0\n1\t0\n", 0), 0u) << *pdus;
}

}  // namespace
