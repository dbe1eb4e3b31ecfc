// qxr500 device: the simulated analyser served as a real HART device over
// HART-IP, until SIGINT or SIGTERM or the time given.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <mutex>
#include <memory>
#include <thread>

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

// Written by the signal handler; stop() only writes to a pipe.
std::atomic<wire::hartip::Server*> g_server{nullptr};
std::atomic<wire::serial::PtyDevice*> g_serial{nullptr};

extern "C" void onStopSignal(int) {
  if (auto* s = g_server.load()) s->stop();
  if (auto* p = g_serial.load()) p->stop();
}

}  // namespace

int runDevice(const DeviceOptions& options, std::ostream& out, std::ostream& err) {
  if (options.forSeconds && (!std::isfinite(*options.forSeconds) || *options.forSeconds < 0))
    throw UsageError("--for: expected a number of seconds, not negative");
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
  wire::FrameHandler handler = deviceFrameHandler(options.deviceFile);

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
    wire::FrameHandler serialized = [shared, handler](std::span<const std::uint8_t> frame) {
      std::lock_guard lock(*shared);
      return handler(frame);
    };
    wire::hartip::Server server(serialized, so);
    std::unique_ptr<wire::serial::PtyDevice> pty;
    if (options.serial) {
      wire::serial::DeviceOptions po;
      po.capture = so.capture;
      po.log = so.log;
      pty = std::make_unique<wire::serial::PtyDevice>(serialized, po);
    }
    out << server.tcpListener() << '\n';
    if (options.udp) out << server.udpListener() << '\n';
    if (pty) out << "serial " << pty->path() << '\n';
    out << std::flush;

    g_server = &server;
    g_serial = pty.get();
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    struct sigaction oldInt {}, oldTerm {};
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);
    std::optional<std::chrono::milliseconds> limit;
    if (options.forSeconds) limit = std::chrono::milliseconds(static_cast<long long>(*options.forSeconds * 1000));
    std::thread serial;
    if (pty) serial = std::thread([&] { pty->run(limit); });
    server.run(limit);
    if (pty) {
      pty->stop();
      serial.join();
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    g_server = nullptr;
    g_serial = nullptr;
  } catch (const wire::LinkError& e) {
    g_server = nullptr;
    g_serial = nullptr;
    err << "qxr500 device: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace qxr::tool
