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
#include "wire_test_support.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace hip = qxr::wire::hartip;
namespace net = qxr::wire::net;

// The tool as a child process whose standard output the test reads.
class Device {
 public:
  explicit Device(std::vector<std::string> args) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    args.insert(args.begin(), {QXR_TOOL, "device"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, QXR_TOOL, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = net::Fd(fds[0]);
  }
  ~Device() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The next line of standard output, waiting at most `limit`.
  std::string line(std::chrono::milliseconds limit = 10s) {
    const auto end = net::Clock::now() + limit;
    for (int i = 0; i < 4096; ++i) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      if (!net::waitReadable(out_.get(), end)) break;
      char buf[256];
      const ssize_t n = ::read(out_.get(), buf, sizeof buf);
      if (n <= 0) break;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
    return "";
  }
  // Exit status after `sig` (0: none sent), waiting at most 10 s.
  int finish(int sig) {
    if (sig) ::kill(pid_, sig);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  net::Fd out_;
  std::string buffer_;
};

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
