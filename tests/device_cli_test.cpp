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
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include "wire/hartip.h"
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
  for (const char* seconds : {"-1", "1e10", "inf", "nan"}) {
    SCOPED_TRACE(seconds);
    Device refused({"--for", seconds});
    EXPECT_EQ(refused.finish(0), 2);
  }
}

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A capture that can no longer be written ends the device with one clear
// line and status 1, whichever of its threads hit it, the serial line's
// included.
TEST(DeviceCli, ACaptureThatCannotBeWrittenEndsTheDeviceCleanly) {
  for (bool serialTraffic : {false, true}) {
    SCOPED_TRACE(serialTraffic ? "serial" : "hart-ip");
    const auto capture = qxr::wiretest::tempFile("full.pcapng");
    const auto errors = qxr::wiretest::tempFile("device_errors.txt");
    // Files of at most 4 blocks; writing past that fails instead of
    // killing the process.
    Device dev({"--hart-ip", "127.0.0.1:0", "--serial", "--capture", capture.string()},
               "trap '' XFSZ; ulimit -f 4; exec \"$0\" device \"$@\" 2>" + errors.string());
    const std::string tcp = dev.line(), serial = dev.line();
    ASSERT_EQ(serial.rfind("serial /dev/pts/", 0), 0u) << serial;
    int status = -1;
    for (int i = 0; i < 200 && status < 0; ++i) {
      try {
        if (serialTraffic) {
          qxr::wire::serial::LinkOptions o;
          o.path = serial.substr(7);
          o.pace = false;
          o.attempts = 1;
          qxr::wire::serial::Link link(o);
          link.exchange(qxr::wiretest::request(0));
        } else {
          hip::ClientOptions o;
          o.port = portOf(tcp);
          o.timeout = 500ms;
          o.attempts = 1;
          hip::Client client(o);
          client.exchange(qxr::wiretest::request(0));
        }
      } catch (const qxr::wire::LinkError&) {
      }
      int st = 0;
      if (::waitpid(dev.pid(), &st, WNOHANG) == dev.pid()) status = st;
    }
    // Stopping joins the line's thread, which may still be finishing a reply
    // (bounded by the line's own write deadline): wait for that first.
    for (int i = 0; i < 100 && status < 0; ++i) {
      int st = 0;
      if (::waitpid(dev.pid(), &st, WNOHANG) == dev.pid()) status = st;
      else std::this_thread::sleep_for(100ms);
    }
    if (status < 0) status = [&] { int st = 0; ::kill(dev.pid(), SIGTERM); ::waitpid(dev.pid(), &st, 0); return st; }();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    const std::string text = readAll(errors);
    EXPECT_NE(text.find("qxr500 device: cannot write capture file"), std::string::npos) << text;
    std::filesystem::remove(capture);
    std::filesystem::remove(errors);
    dev.forget();
  }
}

long residentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A capturing device that has served crowds of short connections and
// sessions holds no more memory than after the first crowd.
TEST(DeviceCli, ACapturingDeviceHoldsFlatMemoryThroughStormsOfConnections) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory resident in its quarantine: measured on the plain build";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory resident in its quarantine: measured on the plain build";
#endif
#endif
  const auto capture = qxr::wiretest::tempFile("storms.pcapng");
  Device dev({"--hart-ip", "127.0.0.1:0", "--udp", "--capture", capture.string()});
  const std::string tcp = dev.line(), udp = dev.line();
  const sockaddr_in tcpAt = net::resolve("127.0.0.1", portOf(tcp));
  const sockaddr_in udpAt = net::resolve("127.0.0.1", portOf(udp));
  const auto keepAlive = hip::encode(hip::MessageType::Request, hip::MessageId::KeepAlive, 0, 1);
  const auto initiate = hip::encode(hip::MessageType::Request, hip::MessageId::SessionInitiate, 0, 1,
                                    hip::encodeSessionInitiate({1, 60000}));
  const auto storm = [&] {
    // 8000 connections, 16 at a time, each ended by the device: a keep-alive
    // before a session closes it.
    for (int batch = 0; batch < 500; ++batch) {
      std::vector<net::Fd> open;
      for (int i = 0; i < 16; ++i) {
        open.push_back(net::connectTcp(tcpAt, 2s));
        net::sendAll(open.back().get(), keepAlive, net::Clock::now() + 1s);
      }
      for (auto& fd : open) {
        std::uint8_t buf[64];
        while (net::waitReadable(fd.get(), net::Clock::now() + 5s) && ::recv(fd.get(), buf, sizeof buf, 0) > 0) {
        }
        const linger now{1, 0};  // no TIME_WAIT left behind
        ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
      }
    }
    // 6000 datagrams: session initiates from as many ports, each answered.
    for (int i = 0; i < 6000; ++i) {
      net::Fd fd = net::udpSocket();
      ::sendto(fd.get(), initiate.data(), initiate.size(), 0, reinterpret_cast<const sockaddr*>(&udpAt), sizeof udpAt);
      std::uint8_t buf[64];
      if (net::waitReadable(fd.get(), net::Clock::now() + 2s)) ::recv(fd.get(), buf, sizeof buf, 0);
    }
  };
  storm();
  const long first = residentKb(dev.pid());
  storm();
  storm();
  const long last = residentKb(dev.pid());
  ASSERT_GT(first, 0);
  std::cout << "[ resident ] after the first storm " << first << " kB, after the third " << last << " kB\n";
  EXPECT_LT(last - first, 1024) << first << " kB, then " << last << " kB";
  EXPECT_EQ(dev.finish(SIGTERM), 0);
  std::filesystem::remove(capture);
}

}  // namespace
