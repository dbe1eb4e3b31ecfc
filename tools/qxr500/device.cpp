// qxr500 device: the simulated analyser served as a real HART device over
// HART-IP, until SIGINT or SIGTERM or the time given.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>

#include "qxr500/commands.h"
#include "qxr500/device_handler.h"
#include "qxr500/session.h"
#include "wire/hartip_server.h"
#include "wire/pcapng.h"
#include "wire/socket.h"

namespace qxr::tool {
namespace {

// Written by the signal handler; stop() only writes to a pipe.
std::atomic<wire::hartip::Server*> g_server{nullptr};

extern "C" void onStopSignal(int) {
  if (auto* s = g_server.load()) s->stop();
}

}  // namespace

int runDevice(const DeviceOptions& options, std::ostream& out, std::ostream& err) {
  if (options.forSeconds && (!std::isfinite(*options.forSeconds) || *options.forSeconds < 0))
    throw UsageError("--for: expected a number of seconds, not negative");
  if (options.serial) throw UsageError("--serial: the serial line is not available in this build");
  std::string host;
  std::uint16_t port;
  try {
    std::tie(host, port) = wire::net::splitHostPort(options.hartIp, wire::hartip::kDefaultPort);
  } catch (const wire::LinkError& e) {
    throw UsageError(std::string("--hart-ip: ") + e.what());
  }
  wire::FrameHandler handler = deviceFrameHandler(options.deviceFile);

  try {
    wire::hartip::ServerOptions so;
    so.host = host;
    so.port = port;
    so.udp = options.udp;
    if (!options.captureFile.empty()) so.capture = std::make_shared<wire::Capture>(options.captureFile);
    so.log = [&err](const std::string& line) { err << "qxr500 device: " << line << '\n' << std::flush; };
    wire::hartip::Server server(std::move(handler), so);
    out << server.tcpListener() << '\n';
    if (options.udp) out << server.udpListener() << '\n';
    out << std::flush;

    g_server = &server;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    struct sigaction oldInt {}, oldTerm {};
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);
    std::optional<std::chrono::milliseconds> limit;
    if (options.forSeconds) limit = std::chrono::milliseconds(static_cast<long long>(*options.forSeconds * 1000));
    server.run(limit);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    g_server = nullptr;
  } catch (const wire::LinkError& e) {
    g_server = nullptr;
    err << "qxr500 device: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace qxr::tool
