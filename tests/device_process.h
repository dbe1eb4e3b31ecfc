// `qxr500 device` as a child process whose standard output a test reads
// line by line (its listener lines first), stopped with a signal.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "wire/socket.h"

extern char** environ;

namespace qxr::tooltest {

// The tool as a child process whose standard output the test reads.
class Device {
 public:
  // With `shell`, the tool runs under /bin/sh: `shell` is run first and
  // ends with the command that starts it ("$0" device "$@").
  explicit Device(std::vector<std::string> args, const std::string& shell = "") {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (shell.empty())
      args.insert(args.begin(), {QXR_TOOL, "device"});
    else
      args.insert(args.begin(), {"/bin/sh", "-c", shell, QXR_TOOL});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = wire::net::Fd(fds[0]);
  }
  ~Device() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The next line of standard output, waiting at most `limit`.
  std::string line(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = wire::net::Clock::now() + limit;
    for (int i = 0; i < 4096; ++i) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      if (!wire::net::waitReadable(out_.get(), end)) break;
      char buf[256];
      const ssize_t n = ::read(out_.get(), buf, sizeof buf);
      if (n <= 0) break;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
    return "";
  }
  pid_t pid() const { return pid_; }
  // The process was waited for elsewhere.
  void forget() { pid_ = -1; }
  // Exit status after `sig` (0: none sent), waiting at most 10 s.
  int finish(int sig) {
    if (sig) ::kill(pid_, sig);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  wire::net::Fd out_;
  std::string buffer_;
};

}  // namespace qxr::tooltest
