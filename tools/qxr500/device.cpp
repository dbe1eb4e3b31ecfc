// qxr500 device: the simulated analyser served as a real HART device over
// HART-IP, until SIGINT or SIGTERM or the time given.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "qxr500/commands.h"
#include "qxr500/device_handler.h"
#include "wire/device_security.h"
#include "wire/hartip_server.h"
#include "wire/psk.h"
#include "wire/pcapng.h"
#include "wire/serial.h"
#include "wire/socket.h"

namespace qxr::tool {
namespace {

// The longest --for: about 31 years, far inside what the clock can count.
constexpr double kMaxForSeconds = 1e9;

// Written by the signal handler; stop() only writes to a pipe.
std::atomic<wire::hartip::Server*> g_server{nullptr};
std::atomic<wire::serial::PtyDevice*> g_serial{nullptr};

extern "C" void onStopSignal(int) {
  if (auto* s = g_server.load()) s->stop();
  if (auto* p = g_serial.load()) p->stop();
}

// SIGINT and SIGTERM stop the listeners while this lives.
class StopSignals {
 public:
  StopSignals(wire::hartip::Server& server, wire::serial::PtyDevice* serial) {
    g_server = &server;
    g_serial = serial;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    g_server = nullptr;
    g_serial = nullptr;
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt_ {}, oldTerm_ {};
};

// The serial line on a thread of its own. Whatever ends it with an error
// stops the HART-IP listeners too, and the error is handed to the thread
// that waits for it; the thread is stopped and joined on every path.
class SerialThread {
 public:
  SerialThread(wire::serial::PtyDevice& pty, wire::hartip::Server& server,
               std::optional<std::chrono::milliseconds> limit)
      : pty_(pty), thread_([this, &server, limit] {
          try {
            pty_.run(limit);
          } catch (...) {
            error_ = std::current_exception();
            server.stop();
          }
        }) {}
  ~SerialThread() { join(); }
  SerialThread(const SerialThread&) = delete;
  SerialThread& operator=(const SerialThread&) = delete;
  // Stops the line and waits for it; then rethrows what ended it, if anything.
  void finish() {
    join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  void join() {
    if (!thread_.joinable()) return;
    pty_.stop();
    thread_.join();
  }
  wire::serial::PtyDevice& pty_;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace

int runDevice(const DeviceOptions& options, std::ostream& out, std::ostream& err) {
  if (options.forSeconds && (!std::isfinite(*options.forSeconds) || *options.forSeconds < 0))
    throw UsageError("--for: expected a number of seconds, not negative");
  if (options.forSeconds && *options.forSeconds > kMaxForSeconds)
    throw UsageError("--for: at most " + std::to_string(static_cast<long long>(kMaxForSeconds)) + " seconds");
  std::string host;
  std::uint16_t port;
  try {
    std::tie(host, port) = wire::net::splitHostPort(options.hartIp, wire::hartip::kDefaultPort);
  } catch (const wire::LinkError& e) {
    throw UsageError(std::string("--hart-ip: ") + e.what());
  }
  if (!options.secure && !options.pskFile.empty()) throw UsageError("--psk-file goes with --secure");
  if (!options.secure && !options.stateFile.empty()) throw UsageError("--state goes with --secure");
  if (options.secure && options.pskFile.empty()) throw UsageError("--secure needs --psk-file FILE (the credential slots)");
  std::shared_ptr<wire::hartip::DeviceSecurity> security;
  const auto log = [&err](const std::string& line) { err << "qxr500 device: " << line << '\n' << std::flush; };
  if (options.secure) {
    try {
      security = std::make_shared<wire::hartip::DeviceSecurity>(
          wire::psk::loadDevice(options.pskFile),
          options.stateFile.empty() ? wire::hartip::DeviceSecurity::defaultStateFile(options.pskFile) : options.stateFile,
          log);
    } catch (const wire::psk::CredentialError& e) {
      throw UsageError(std::string("--secure: ") + e.what());
    }
  }
  const ServedDevice device = servedDevice(options.deviceFile);

  try {
    wire::hartip::ServerOptions so;
    so.host = host;
    so.port = port;
    so.udp = options.udp;
    if (!options.captureFile.empty()) so.capture = std::make_shared<wire::Capture>(options.captureFile);
    so.log = log;
    so.security = security;
    // The serial line and the HART-IP listeners serve the same device, one
    // frame at a time.
    auto shared = std::make_shared<std::mutex>();
    wire::FrameHandler serialized = [shared, device](std::span<const std::uint8_t> frame) {
      std::lock_guard lock(*shared);
      return device.answer(frame);
    };
    so.addressed = [shared, device](const wire::Address& a) {
      std::lock_guard lock(*shared);
      return device.addressed(a);
    };
    so.readsOnly = [shared, device](std::uint16_t command) {
      std::lock_guard lock(*shared);
      return device.readsOnly(command);
    };
    wire::hartip::Server server(serialized, so);
    std::unique_ptr<wire::serial::PtyDevice> pty;
    if (options.serial) {
      wire::serial::DeviceOptions po;
      po.capture = so.capture;
      po.log = so.log;
      po.addressed = so.addressed;
      po.replyPreambles = device.replyPreambles;
      pty = std::make_unique<wire::serial::PtyDevice>(serialized, po);
    }
    out << server.tcpListener() << '\n';
    if (options.udp) out << server.udpListener() << '\n';
    if (pty) out << "serial " << pty->path() << '\n';
    out << std::flush;

    const StopSignals signals(server, pty.get());
    std::optional<std::chrono::milliseconds> limit;
    if (options.forSeconds) limit = std::chrono::milliseconds(std::llround(*options.forSeconds * 1000));
    std::optional<SerialThread> serial;
    if (pty) serial.emplace(*pty, server, limit);
    server.run(limit);
    if (serial) serial->finish();
  } catch (const std::exception& e) {
    err << "qxr500 device: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace qxr::tool
