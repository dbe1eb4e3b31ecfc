// `qxr500 device` as scripts see it: the listener lines first, sessions on
// TCP and UDP, a capture, and a clean exit on SIGTERM or after --for.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "wire/hartip_client.h"
#include "wire/serial.h"
#include "wire/socket.h"
#include "device_process.h"
#include "wire_test_support.h"

namespace {

using namespace std::chrono_literals;
namespace hip = qxr::wire::hartip;
namespace net = qxr::wire::net;
using qxr::tooltest::Device;

std::uint16_t portOf(const std::string& listener) {
  return static_cast<std::uint16_t>(std::stoi(listener.substr(listener.rfind(':') + 1)));
}

TEST(DeviceCli, NamesItsListenersServesBothTransportsAndStopsOnSignal) {
  const auto capture = qxr::wiretest::tempFile("device_cli.pcapng");
  Device dev({"--hart-ip", "127.0.0.1:0", "--udp", "--serial", "--capture", capture.string()});
  const std::string tcp = dev.line(), udp = dev.line(), serial = dev.line();
  ASSERT_EQ(tcp.rfind("hart-ip tcp 127.0.0.1:", 0), 0u) << tcp;
  ASSERT_EQ(udp.rfind("hart-ip udp 127.0.0.1:", 0), 0u) << udp;
  ASSERT_EQ(serial.rfind("serial /dev/pts/", 0), 0u) << serial;
  {
    auto link = qxr::wire::serial::openLink("serial:" + serial.substr(7));
    EXPECT_TRUE(link->exchange(qxr::wiretest::request(0)));
  }
  for (const auto& [transport, port] : {std::pair{qxr::wire::Transport::Tcp, portOf(tcp)},
                                        std::pair{qxr::wire::Transport::Udp, portOf(udp)}}) {
    hip::ClientOptions o;
    o.transport = transport;
    o.port = port;
    o.timeout = 2s;
    hip::Client a(o), b(o);  // two sessions at once
    EXPECT_TRUE(a.exchange(qxr::wiretest::request(0)));
    EXPECT_TRUE(b.exchange(qxr::wiretest::request(0)));
  }
  // A session still open when the device stops is closed by it.
  hip::ClientOptions o;
  o.port = portOf(tcp);
  hip::Client open(o);
  EXPECT_EQ(dev.finish(SIGTERM), 0);
  EXPECT_GT(std::filesystem::file_size(capture), 0u);
  std::filesystem::remove(capture);
}

TEST(DeviceCli, StopsAfterForSecondsAndRefusesBadAddresses) {
  Device dev({"--hart-ip", "127.0.0.1:0", "--for", "0.3"});
  EXPECT_EQ(dev.line().rfind("hart-ip tcp 127.0.0.1:", 0), 0u);
  EXPECT_EQ(dev.finish(0), 0);
  Device bad({"--hart-ip", "127.0.0.1:http"});
  EXPECT_EQ(bad.finish(0), 2);
  Device negative({"--for", "-1"});
  EXPECT_EQ(negative.finish(0), 2);
}

}  // namespace
