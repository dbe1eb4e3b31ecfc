// HART on a serial line: the frame reader's preamble hunting, a device on a
// pseudo-terminal answering the serial link at the pace 1200 bit/s implies,
// and line faults played by a scripted device on a pseudo-terminal: noise,
// cut frames, bad check bytes, late and missing replies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "wire/serial.h"
#include "wire_test_support.h"

namespace {

using namespace std::chrono_literals;
using qxr::wire::Bytes;
using qxr::wire::LinkError;
namespace ser = qxr::wire::serial;
namespace net = qxr::wire::net;
using qxr::wiretest::request;
using qxr::wiretest::testDevice;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SerialFrames, ReaderHuntsPreamblesAndChecksFrames) {
  const Bytes f = request(0);
  Bytes badCheck = f;
  badCheck.back() ^= 0x01;
  struct Case {
    const char* what;
    Bytes line;
    int frames;
    int bad;
  } cases[] = {
      {"five preambles", ser::withPreambles(f), 1, 0},
      {"two preambles are enough", ser::withPreambles(f, 2), 1, 0},
      {"one preamble is not", ser::withPreambles(f, 1), 0, 0},
      {"noise before", cat({{0x12, 0x00, 0xFF, 0x34}, ser::withPreambles(f)}), 1, 0},
      {"bad check byte, then a good frame", cat({ser::withPreambles(badCheck), ser::withPreambles(f)}), 1, 1},
      {"cut frame, then a good frame", cat({ser::withPreambles(Bytes(f.begin(), f.begin() + 3)), ser::withPreambles(f)}),
       0, 0},
      {"two frames back to back", cat({ser::withPreambles(f), ser::withPreambles(*testDevice(f))}), 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t chunk : {std::size_t{1}, c.line.size()}) {
      ser::FrameReader r;
      int frames = 0, bad = 0;
      for (std::size_t at = 0; at < c.line.size(); at += chunk) {
        r.feed(std::span(c.line).subspan(at, std::min(chunk, c.line.size() - at)));
        for (int i = 0; i < 10; ++i) {
          auto n = r.next();
          if (std::holds_alternative<std::monostate>(n)) break;
          if (auto* fr = std::get_if<ser::Frame>(&n)) {
            ++frames;
            EXPECT_TRUE(fr->bytes == f || fr->bytes == *testDevice(f));
          } else {
            ++bad;
          }
        }
      }
      // A cut frame swallows the next frame: its byte count runs into it
      // and the reader waits for bytes that never come, as a receiver on a
      // real line does until the silence resets it (below).
      EXPECT_EQ(frames, c.frames) << "chunk " << chunk;
      EXPECT_EQ(bad, c.bad) << "chunk " << chunk;
    }
  }
  // A gap on the line abandons a frame in progress.
  ser::FrameReader r;
  const Bytes line = ser::withPreambles(f);
  r.feed(std::span(line).first(7));
  r.reset();
  r.feed(std::span(line).subspan(7));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.next()));
}

TEST(SerialLink, DeviceOnAPseudoTerminalAnswersAtTheLinePace) {
  ser::PtyDevice dev(testDevice, {});
  std::thread t([&] { dev.run(20s); });
  struct Join {
    ser::PtyDevice& d;
    std::thread& t;
    ~Join() {
      d.stop();
      t.join();
    }
  } join{dev, t};
  {
    ser::LinkOptions o;
    o.path = dev.path();
    ser::Link link(o);
    EXPECT_FALSE(link.hasModemLines());
    const Bytes req = request(0);
    ASSERT_TRUE(link.exchange(req));  // warm-up
    // 5 preambles + 5 request bytes, 5 preambles + 19 reply bytes: 34
    // characters of 9.167 ms. Tolerance: the pacing never runs early; the
    // quickest of three exchanges may run up to 300 ms late, which leaves
    // room for a loaded machine without hiding a missing pace.
    const auto expected = ser::chars(34);
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto reply = link.exchange(req);
      const auto took = std::chrono::steady_clock::now() - start;
      ASSERT_TRUE(reply);
      EXPECT_EQ(*reply, *testDevice(req));
      EXPECT_GE(took, expected);
      quickest = std::min(quickest, took);
    }
    EXPECT_LT(quickest, expected + 300ms);
    EXPECT_FALSE(link.exchange(request(99)));  // no answer: after every attempt
  }
}

// The far end of a pseudo-terminal driven by a script: for the n-th request
// it hears, what to write back and after how long.
class ScriptedLine {
 public:
  using Script = std::function<std::pair<Bytes, std::chrono::milliseconds>(const Bytes& request, int n)>;
  explicit ScriptedLine(Script script) : script_(std::move(script)) {
    master_ = net::Fd(::posix_openpt(O_RDWR | O_NOCTTY));
    grantpt(master_.get());
    unlockpt(master_.get());
    path = ptsname(master_.get());
    termios t{};
    tcgetattr(master_.get(), &t);
    cfmakeraw(&t);
    tcsetattr(master_.get(), TCSANOW, &t);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedLine() {
    stop_ = true;
    thread_.join();
  }
  std::string path;
  std::atomic<int> heard{0};

 private:
  void serve() {
    ser::FrameReader reader;
    const auto end = net::Clock::now() + 20s;
    while (!stop_ && net::Clock::now() < end) {
      if (!net::waitReadable(master_.get(), net::Clock::now() + 20ms)) continue;
      std::uint8_t buf[256];
      const ssize_t n = ::read(master_.get(), buf, sizeof buf);
      if (n <= 0) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      reader.feed(std::span(buf, static_cast<std::size_t>(n)));
      for (auto next = reader.next(); !std::holds_alternative<std::monostate>(next); next = reader.next()) {
        auto* f = std::get_if<ser::Frame>(&next);
        if (!f) continue;
        auto [bytes, delay] = script_(f->bytes, ++heard);
        std::this_thread::sleep_for(delay);
        if (!bytes.empty()) [[maybe_unused]] auto w = ::write(master_.get(), bytes.data(), bytes.size());
      }
    }
  }
  Script script_;
  net::Fd master_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

TEST(SerialLink, LineFaultsAreRetriedThenEndAsASilentDevice) {
  const Bytes req = request(0);
  const Bytes good = ser::withPreambles(*testDevice(req));
  Bytes badCheck = good;
  badCheck.back() ^= 0x40;
  const Bytes cut(good.begin(), good.begin() + 10);
  Bytes otherAddress = *testDevice(request(0));
  otherAddress[1] = 0x81;  // polling address 1
  for (std::size_t i = 0, c = 0; i + 1 < otherAddress.size(); ++i) c ^= otherAddress[i], otherAddress.back() = c;
  using R = std::pair<Bytes, std::chrono::milliseconds>;
  struct Case {
    const char* what;
    ScriptedLine::Script script;
    bool answered;
    int heard;  // requests the line heard
    const char* note;
  } cases[] = {
      {"noise before the reply", [&](auto&, int) { return R{cat({{0x00, 0x55, 0xFF}, good}), 0ms}; }, true, 1, nullptr},
      {"bad check byte, then good", [&](auto&, int n) { return R{n == 1 ? badCheck : good, 0ms}; }, true, 2,
       "wrong check byte"},
      {"cut reply, then good", [&](auto&, int n) { return R{n == 1 ? cut : good, 0ms}; }, true, 2, "no reply to attempt 1"},
      {"reply from another address", [&](auto&, int n) { return R{n == 1 ? ser::withPreambles(otherAddress) : good, 0ms}; },
       true, 2, "another address"},
      {"late reply (after the time-out), then good", [&](auto&, int n) { return R{good, n == 1 ? 700ms : 0ms}; }, true, 2,
       "no reply to attempt 1"},
      {"never answers", [&](auto&, int) { return R{{}, 0ms}; }, false, ser::kAttempts, "no reply to attempt 4 of 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedLine line(c.script);
    ser::LinkOptions o;
    o.path = line.path;
    o.pace = false;
    std::vector<std::string> notes;
    o.note = [&](const std::string& n) { notes.push_back(n); };
    ser::Link link(o);
    const auto start = std::chrono::steady_clock::now();
    auto reply = link.exchange(req);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(reply.has_value(), c.answered);
    if (reply) EXPECT_EQ(*reply, *testDevice(req));
    // A late reply to the first attempt is as good as the reply to the
    // second, so the exchange may end before the line has read the
    // retransmission: give the line a bounded moment to catch up.
    for (int i = 0; i < 100 && line.heard.load() < c.heard; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(line.heard.load(), c.heard);
    if (c.note) {
      bool found = false;
      for (auto& n : notes) found |= n.find(c.note) != std::string::npos;
      EXPECT_TRUE(found) << "no note with '" << c.note << "'";
    }
  }
}

TEST(SerialLink, PortsThatCannotBeUsedAreClearErrors) {
  try {
    ser::openLink("serial:/dev/does-not-exist");
    FAIL();
  } catch (const LinkError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open serial port"), std::string::npos) << e.what();
  }
  try {
    ser::openLink("serial:/dev/null");
    FAIL();
  } catch (const LinkError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot configure"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ser::openLink("serial:/dev/null?speed=9600"), LinkError);
  EXPECT_EQ(ser::openLink("sim"), nullptr);
}

// The master's end of a device's pseudo-terminal, raw and non-blocking.
class MasterEnd {
 public:
  explicit MasterEnd(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    termios t{};
    tcgetattr(fd_.get(), &t);
    cfmakeraw(&t);
    tcsetattr(fd_.get(), TCSANOW, &t);
  }
  // False when the line takes no more bytes.
  bool write(const Bytes& b) { return ::write(fd_.get(), b.data(), b.size()) == static_cast<ssize_t>(b.size()); }
  // The next frame the device sends, or nothing within `limit`.
  std::optional<Bytes> frame(std::chrono::milliseconds limit) {
    const auto end = net::Clock::now() + limit;
    for (int i = 0; i < 1000; ++i) {
      auto next = reader_.next();
      if (auto* f = std::get_if<ser::Frame>(&next)) return f->bytes;
      if (!std::holds_alternative<std::monostate>(next)) continue;
      if (!net::waitReadable(fd_.get(), end)) return std::nullopt;
      std::uint8_t buf[512];
      const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
      if (n > 0) reader_.feed(std::span(buf, static_cast<std::size_t>(n)));
    }
    return std::nullopt;
  }
  void drain() {
    std::uint8_t buf[4096];
    while (::read(fd_.get(), buf, sizeof buf) > 0) {
    }
  }

 private:
  net::Fd fd_;
  ser::FrameReader reader_;
};

TEST(SerialDevice, FramesForOthersGetSilenceAndFramesWithErrorsTheCommErrorStatus) {
  ser::DeviceOptions o;
  o.pace = false;
  o.addressed = [](const qxr::wire::Address& a) { return !a.unique && a.polling == 0; };
  ser::PtyDevice dev(testDevice, o);
  std::thread t([&] { dev.run(20s); });
  struct Join {
    ser::PtyDevice& d;
    std::thread& t;
    ~Join() {
      d.stop();
      t.join();
    }
  } join{dev, t};
  MasterEnd master(dev.path());
  Bytes badCheck = request(1);
  badCheck.back() ^= 0x55;
  struct Case {
    const char* what;
    Bytes frame;
    std::optional<Bytes> reply;
  } cases[] = {
      {"this device", request(0), testDevice(request(0))},
      // HART lines are shared: a frame for another device is not answered.
      {"another polling address", qxr::wiretest::frame(0x02, {0x85}, 0, {}), std::nullopt},
      {"another device, bad check byte", [] { Bytes f = qxr::wiretest::frame(0x02, {0x85}, 1, {}); f.back() ^= 1; return f; }(),
       std::nullopt},
      {"this device, bad check byte", badCheck, Bytes{0x06, 0x80, 1, 2, 0x88, 0, 0x0D}},
      {"a reply, not a request", *testDevice(request(0)), std::nullopt},
      {"this device again", request(1), testDevice(request(1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(master.write(ser::withPreambles(c.frame)));
    auto got = master.frame(c.reply ? 3s : 300ms);
    EXPECT_EQ(got, c.reply);
  }
}

TEST(SerialDevice, AMasterThatStopsReadingCannotKeepTheDeviceFromStopping) {
  ser::DeviceOptions o;
  o.pace = false;
  ser::PtyDevice dev(testDevice, o);
  std::atomic<bool> done{false};
  std::thread t([&] {
    dev.run(30s);
    done = true;
  });
  MasterEnd master(dev.path());
  // Requests with long replies, until the line takes no more.
  const Bytes req = ser::withPreambles(request(7, Bytes(200, 0x5A)));
  const auto end = net::Clock::now() + 10s;
  for (auto refused = net::Clock::now(); net::Clock::now() < end;) {
    if (master.write(req)) {
      refused = net::Clock::now();
    } else if (net::Clock::now() - refused > 300ms) {
      break;
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
  const auto stopAt = net::Clock::now();
  dev.stop();
  for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(done) << "the device did not stop while its replies were not taken";
  EXPECT_LT(net::Clock::now() - stopAt, 2s);
  // Unblocks a device that did not stop, so the test ends either way.
  for (int i = 0; i < 3000 && !done; ++i) {
    master.drain();
    std::this_thread::sleep_for(10ms);
  }
  t.join();
}

}  // namespace
