// The simulated analyser's own settings written through frames: a value the
// device can take takes effect; one it cannot is refused with the response
// code that says why (invalid selection, too high, too low) and changes
// nothing. Command 59 changes the preambles of the device's serial replies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "device/analyser.h"
#include "memory_host/command_data.h"
#include "memory_host/simulated_device.h"
#include "qxr500/device_handler.h"
#include "wire/frame.h"
#include "wire/serial.h"

namespace qxr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes the float with the memory host's own putFloat, so the frame carries exactly the bytes
// the simulated device decodes.
Bytes floatBytes(float v) {
  Bytes b;
  host::memory::putFloat(b, v);
  return b;
}

// A frame with only the command and data set; every other field, the address included, keeps its
// default.
wire::Frame request(std::uint8_t command, Bytes data) {
  wire::Frame f;
  f.command = command;
  f.data = std::move(data);
  return f;
}

// The response code of the device's reply to the frame.
int answer(host::memory::SimulatedDevice& device, const wire::Frame& rq) {
  // Encodes the request, lets the device answer, and decodes the reply against the request. It
  // returns -1 when no reply comes and -2 when the reply does not decode.
  const auto reply = device.answer(wire::encode(rq));
  if (!reply) return -1;
  const auto d = wire::decodeReply(rq, *reply);
  return d.ok() ? d.frame->status.responseCode() : -2;
}

double number(const device::Analyser& a, const char* name) { return *a.parameter(name).numeric(); }

// Each case runs on a fresh analyser, so no write leaks into the next one. `after` is the
// parameter's value once the write is done; a refused write leaves the factory value, for example
// damping stays 5 and the preamble count stays 5.
TEST(AnalyserSettings, WritesTakeEffectOrAreRefusedWithTheirReason) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::uint8_t command;
    Bytes data;
    int code;
    const char* parameter;
    double after;
  };
  const std::vector<Case> cases = {
      {"polling address 3", 6, {3}, device::rc::kSuccess, "polling_address", 3},
      {"polling address 15", 6, {15}, device::rc::kSuccess, "polling_address", 15},
      {"polling address 16 (HART 5)", 6, {16}, device::rc::kInvalidSelection, "polling_address", 0},
      {"polling address 63", 6, {63}, device::rc::kInvalidSelection, "polling_address", 0},
      {"damping 2.5 s", 34, floatBytes(2.5F), device::rc::kSuccess, "meas_damping_value", 2.5},
      {"damping -1 s", 34, floatBytes(-1.0F), device::rc::kTooLow, "meas_damping_value", 5},
      {"damping NaN", 34, floatBytes(nan), device::rc::kInvalidSelection, "meas_damping_value", 5},
      {"damping 1000 s", 34, floatBytes(1000.0F), device::rc::kTooHigh, "meas_damping_value", 5},
      {"fixed current NaN", 40, floatBytes(nan), device::rc::kInvalidSelection, "meas_analog_value", 5.6},
      {"fixed current 12 mA", 40, floatBytes(12.0F), device::rc::kSuccess, "meas_analog_value", 12},
      {"units ppm", 44, {206}, device::rc::kSuccess, "meas_value_units_pv", 206},
      {"units ppm, the analyser's own unit setting", 44, {206}, device::rc::kSuccess, "manu_meas_value_unit", 1},
      {"undescribed unit", 44, {7}, device::rc::kInvalidSelection, "meas_value_units_pv", 203},
      {"10 preambles", 59, {10}, device::rc::kSuccess, "response_preambles", 10},
      {"3 preambles", 59, {3}, device::rc::kTooLow, "response_preambles", 5},
      {"21 preambles", 59, {21}, device::rc::kTooHigh, "response_preambles", 5},
      {"enter burst mode", 109, {1}, device::rc::kInvalidSelection, "burst_mode_select", 0},
      {"exit burst mode", 109, {0}, device::rc::kSuccess, "burst_mode_select", 0},
  };
  // The same flag that shows success must show the side effect: a successful write sets it, and a
  // refused one leaves it clear.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    device::Analyser analyser;
    host::memory::SimulatedDevice device(analyser);
    EXPECT_EQ(answer(device, request(c.command, c.data)), c.code);
    EXPECT_NEAR(number(analyser, c.parameter), c.after, 1e-6);
    // A fixed current is no change of the configuration.
    if (c.command == 40) EXPECT_EQ(analyser.fixedCurrent(), c.code == device::rc::kSuccess);
    else EXPECT_EQ((analyser.deviceStatus() & device::kConfigChanged) != 0, c.code == device::rc::kSuccess);
  }
}

// Once the polling address is 4, a request with the default address gets no reply (-1), while a
// short-form address of 4 is answered.
TEST(AnalyserSettings, ANewPollingAddressIsWhereTheDeviceAnswers) {
  device::Analyser analyser;
  host::memory::SimulatedDevice device(analyser);
  ASSERT_EQ(answer(device, request(6, {4})), device::rc::kSuccess);
  EXPECT_EQ(answer(device, request(0, {})), -1);
  wire::Frame at4 = request(0, {});
  at4.address = wire::Address::shortForm(4);
  EXPECT_EQ(answer(device, at4), device::rc::kSuccess);
}

// Raw bytes from a pseudo-terminal until a whole frame arrived or 5 s passed.
std::optional<wire::serial::Frame> readFrame(int fd) {
  // Polls in 100 ms steps so the 5 s deadline is rechecked even when nothing arrives. Bytes
  // accumulate in the reader across reads, and the first whole frame is returned.
  wire::serial::FrameReader reader;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    std::uint8_t buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) continue;
    reader.feed(std::span(buf, static_cast<std::size_t>(n)));
    auto next = reader.next();
    if (auto* f = std::get_if<wire::serial::Frame>(&next)) return *f;
  }
  return std::nullopt;
}

TEST(AnalyserSettings, CommandFiftyNineSetsTheSerialRepliesPreambles) {
  const tool::ServedDevice served = tool::servedDevice("");
  wire::serial::DeviceOptions o;
  // Pacing is off so the replies come without delay.
  o.pace = false;
  o.replyPreambles = served.replyPreambles;
  wire::serial::PtyDevice pty(served.answer, o);
  // The pseudo-terminal device serves on its own thread for at most 20 s; stop() and join() end it
  // once the requests are done.
  std::thread line([&] { pty.run(std::chrono::seconds(20)); });
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
  const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios t{};
  tcgetattr(fd, &t);
  // Raw mode passes every byte unchanged in both directions, with no echo and no line editing.
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  std::vector<std::size_t> preambles;
  // Five requests in order: read, set 10 preambles, read, try 30 (refused), read.
  for (const auto& rq : {request(0, {}), request(59, {10}), request(0, {}), request(59, {30}), request(0, {})}) {
    const Bytes bytes = wire::serial::withPreambles(wire::encode(rq));
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const auto reply = readFrame(fd);
    ASSERT_TRUE(reply);
    preambles.push_back(reply->preambles);
  }
  ::close(fd);
  pty.stop();
  line.join();
  // The reply to 59 itself already goes out with the new count; a refused
  // count (30) leaves it.
  EXPECT_EQ(preambles, (std::vector<std::size_t>{5, 10, 10, 10, 10}));
}

}  // namespace
}  // namespace qxr
