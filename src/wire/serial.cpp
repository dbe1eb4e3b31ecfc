#include "wire/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "wire/hartip.h"
#include "wire/reply_check.h"

namespace qxr::wire::serial {
namespace {

using Clock = std::chrono::steady_clock;

// Raw 1200 bit/s, 8 data bits, odd parity, 1 stop bit; characters with a
// parity error are dropped by the driver, so a frame that had one fails its
// byte count or check byte and is ignored.
bool configure(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  cfsetispeed(&t, B1200);
  cfsetospeed(&t, B1200);
  t.c_cflag = (t.c_cflag & ~(CSIZE | CSTOPB | CRTSCTS)) | CS8 | PARENB | PARODD | CLOCAL | CREAD;
  t.c_iflag |= INPCK | IGNPAR;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) == 0) return true;
  // A pseudo-terminal has no line: once its settings were made, Linux may
  // refuse the speed and parity again. Raw is what matters there.
  termios raw{};
  if (tcgetattr(fd, &raw) != 0) return false;
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &raw) == 0;
}

// Writes, one character time apart when pacing: each character is handed
// over when a modem would have finished sending it, from a fixed schedule so
// that delays do not add up. False when the port does not take the bytes
// before the deadline, fails, or `wake` (when given) becomes readable.
bool writePaced(int fd, const Bytes& bytes, bool pace, Clock::time_point deadline, int wake = -1) {
  const auto start = Clock::now();
  for (std::size_t i = 0; i < bytes.size();) {
    if (pace) {
      const auto due = start + kCharTime * static_cast<int>(i + 1);
      if (due > deadline) return false;
      if (wake >= 0) {
        pollfd p{wake, POLLIN, 0};
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
        if (wait > 0 && ::poll(&p, 1, static_cast<int>(wait)) > 0 && (p.revents & POLLIN)) return false;
      }
      std::this_thread::sleep_until(due);
    }
    const std::size_t n = pace ? 1 : bytes.size() - i;
    const ssize_t w = ::write(fd, bytes.data() + i, n);
    if (w >= 0) {
      i += static_cast<std::size_t>(w);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The far end is not reading: wait for room, the deadline, or a stop.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(p, wake >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready > 0 && wake >= 0 && (p[1].revents & POLLIN)) return false;
  }
  return true;
}

// Time to allow for writing `bytes` at the line's pace, and some.
Clock::time_point writeDeadline(std::size_t bytes, std::chrono::milliseconds slack) {
  return Clock::now() + kCharTime * static_cast<int>(bytes) + slack;
}

Bytes tpMessage(hartip::MessageType type, std::uint16_t seq, const Bytes& body) {
  return hartip::encode(type, hartip::MessageId::TokenPassingPdu, 0, seq, body);
}

}  // namespace

Link::Link(LinkOptions options) : options_(std::move(options)) {
  fd_ = net::Fd(::open(options_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd_) throw LinkError("cannot open serial port '" + options_.path + "': " + std::strerror(errno));
  if (!configure(fd_.get())) throw LinkError("cannot configure '" + options_.path + "' as a serial port (1200 8O1)");
  int lines = 0;
  modemLines_ = ::ioctl(fd_.get(), TIOCMGET, &lines) == 0;
  setRts(false);
  if (options_.attempts < 1) options_.attempts = 1;
  if (options_.capture)
    flow_ = options_.capture->openFlow("serial0", Transport::Udp, Endpoint{0x7F000001, 49153},
                                       Endpoint{0x7F000001, hartip::kDefaultPort}, true);
}

void Link::note(const std::string& what) {
  if (options_.note) options_.note(name() + ": " + what);
}

void Link::setRts(bool on) {
  if (!modemLines_) return;
  int bit = TIOCM_RTS;
  ::ioctl(fd_.get(), on ? TIOCMBIS : TIOCMBIC, &bit);
}

void Link::send(const Bytes& bytes) {
  if (modemLines_) {
    // A half-duplex modem: wait (bounded) for the line to be free, key the
    // transmitter, send, and release it once the last character is out.
    const auto until = Clock::now() + chars(33);
    for (int lines = 0; ::ioctl(fd_.get(), TIOCMGET, &lines) == 0 && (lines & TIOCM_CD) && Clock::now() < until;)
      std::this_thread::sleep_for(kCharTime);
    setRts(true);
  }
  const bool ok = writePaced(fd_.get(), bytes, options_.pace && !modemLines_, writeDeadline(bytes.size(), std::chrono::seconds(1)));
  if (modemLines_) {
    ::tcdrain(fd_.get());
    setRts(false);
  }
  if (!ok) throw LinkError(name() + ": cannot write to the port: " + (errno == EAGAIN ? std::string("it takes no more bytes") : std::strerror(errno)));
}

std::optional<Bytes> Link::exchange(std::span<const std::uint8_t> request) {
  const Bytes wire = withPreambles(request);
  for (int attempt = 1; attempt <= options_.attempts; ++attempt) {
    // Whatever is still arriving from an earlier attempt is stale now.
    ::tcflush(fd_.get(), TCIFLUSH);
    const std::uint16_t seq = ++sequence_;
    send(wire);
    if (options_.capture)
      options_.capture->record(flow_, pcapng::Direction::Outbound, tpMessage(hartip::MessageType::Request, seq, wire),
                               "command " + std::to_string(hartip::frameCommand(request).value_or(0)) +
                                   " request, attempt " + std::to_string(attempt));
    FrameReader reader;
    auto deadline = Clock::now() + kSlaveTimeout + (modemLines_ ? std::chrono::milliseconds(0) : options_.slack);
    std::optional<Bytes> reply;
    for (int reads = 0; reads < 4096 && !reply; ++reads) {
      if (!net::waitReadable(fd_.get(), std::chrono::time_point_cast<net::Clock::duration>(deadline))) break;
      std::uint8_t buf[512];
      const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) throw LinkError(name() + ": the port was closed");
      reader.feed(std::span(buf, static_cast<std::size_t>(n)));
      // Characters keep coming: the reply is allowed the time its bytes take.
      deadline = std::max(deadline, Clock::now() + chars(2) + (modemLines_ ? std::chrono::milliseconds(0) : options_.slack));
      for (int i = 0; i < 64; ++i) {
        auto next = reader.next();
        if (std::holds_alternative<std::monostate>(next)) break;
        if (auto* bad = std::get_if<BadFrame>(&next)) {
          note("ignored a frame: " + bad->reason);
          continue;
        }
        Frame& f = std::get<Frame>(next);
        if (auto problem = replyProblem(request, f.bytes)) {
          note("ignored a frame: " + *problem);
        } else {
          if (options_.capture)
            options_.capture->record(flow_, pcapng::Direction::Inbound,
                                     tpMessage(hartip::MessageType::Response, seq, withPreambles(f.bytes, static_cast<int>(f.preambles))),
                                     "reply");
          reply = std::move(f.bytes);
          break;
        }
      }
    }
    if (reply) return reply;
    note("no reply to attempt " + std::to_string(attempt) + " of " + std::to_string(options_.attempts));
  }
  return std::nullopt;
}

std::unique_ptr<wire::Link> openLink(const std::string& url, std::shared_ptr<Capture> capture,
                                     std::function<void(const std::string&)> note) {
  if (url.rfind("serial:", 0) != 0) return nullptr;
  LinkOptions o;
  o.path = url.substr(7);
  if (auto q = o.path.find('?'); q != std::string::npos) {
    const std::string query = o.path.substr(q + 1);
    o.path = o.path.substr(0, q);
    if (query == "pace=0") o.pace = false;
    else if (query != "pace=1") throw LinkError("unknown setting '" + query + "' in link '" + url + "'");
  }
  if (o.path.empty()) throw LinkError("malformed link '" + url + "': no port");
  o.capture = std::move(capture);
  o.note = std::move(note);
  return std::make_unique<Link>(std::move(o));
}

PtyDevice::PtyDevice(FrameHandler handler, DeviceOptions options)
    : handler_(std::move(handler)), options_(std::move(options)) {
  master_ = net::Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0)
    throw LinkError(std::string("cannot create a pseudo-terminal: ") + std::strerror(errno));
  char name[128] = {};
  if (::ptsname_r(master_.get(), name, sizeof name) != 0) throw LinkError("cannot name the pseudo-terminal");
  path_ = name;
  // Held open so the terminal survives masters that come and go, and raw so
  // no byte is translated.
  slave_ = net::Fd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave_ || !configure(slave_.get())) throw LinkError("cannot configure the pseudo-terminal " + path_);
  termios t{};
  if (::tcgetattr(master_.get(), &t) != 0) throw LinkError("cannot configure the pseudo-terminal " + path_);
  cfmakeraw(&t);
  if (::tcsetattr(master_.get(), TCSANOW, &t) != 0) throw LinkError("cannot configure the pseudo-terminal " + path_);
  net::setNonBlocking(master_.get());
  if (options_.capture)
    flow_ = options_.capture->openFlow("serial0", Transport::Udp, Endpoint{0x7F000001, hartip::kDefaultPort},
                                       Endpoint{0x7F000001, 49153}, false);
}

void PtyDevice::stop() { wake_.wake(); }

void PtyDevice::log(const std::string& line) const {
  if (options_.log) options_.log("serial: " + line);
}

void PtyDevice::run(std::optional<std::chrono::milliseconds> limit) {
  const auto end = limit ? net::deadlineAfter(*limit) : Clock::time_point::max();
  FrameReader reader;
  auto lastByte = Clock::now();
  std::uint16_t seq = 0;
  while (Clock::now() < end) {
    pollfd fds[2] = {{wake_.fd(), POLLIN, 0}, {master_.get(), POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    ::poll(fds, 2, static_cast<int>(std::clamp<long long>(left, 0, 200)));
    if (fds[0].revents & POLLIN) break;
    if (!(fds[1].revents & POLLIN)) continue;
    std::uint8_t buf[512];
    const ssize_t n = ::read(master_.get(), buf, sizeof buf);
    if (n <= 0) continue;
    // A silence longer than the gap a master may leave between characters
    // ends whatever frame was in progress.
    if (Clock::now() - lastByte > chars(20)) reader.reset();
    lastByte = Clock::now();
    reader.feed(std::span(buf, static_cast<std::size_t>(n)));
    for (int i = 0; i < 64 && !wake_.woken(); ++i) {
      auto next = reader.next();
      if (std::holds_alternative<std::monostate>(next)) break;
      if (auto* bad = std::get_if<BadFrame>(&next)) {
        log("ignored a frame: " + bad->reason);
        // A frame for this device that came with errors is answered so.
        if (options_.addressed) serve(bad->bytes, kPreambles, ++seq);
        continue;
      }
      Frame& f = std::get<Frame>(next);
      serve(f.bytes, f.preambles, ++seq);
    }
  }
  if (options_.capture && flow_ >= 0) options_.capture->closeFlow(flow_);
  wake_.drain();
}

void PtyDevice::serve(const Bytes& request, std::size_t preambles, std::uint16_t seq) {
  // Only requests from a master are taken.
  if (request.empty() || (request[0] & 0x07) != 2) return;
  if (options_.capture)
    options_.capture->record(flow_, pcapng::Direction::Inbound,
                             tpMessage(hartip::MessageType::Request, seq, withPreambles(request, static_cast<int>(preambles))),
                             "request");
  DeviceAnswer answer;
  try {
    answer = answerRequest(request, handler_, options_.addressed, ForeignFrames::Silent);
  } catch (const std::exception& e) {
    log(std::string("the device failed on a frame: ") + e.what());
  }
  if (!answer.note.empty()) log(answer.note);
  if (!answer.reply) return;
  const Bytes out = withPreambles(*answer.reply, options_.replyPreambles ? options_.replyPreambles() : kPreambles);
  if (options_.capture)
    options_.capture->record(flow_, pcapng::Direction::Outbound, tpMessage(hartip::MessageType::Response, seq, out),
                             "reply");
  if (!writePaced(master_.get(), out, options_.pace, writeDeadline(out.size(), options_.replyWithin), wake_.fd()) &&
      !wake_.woken())
    log("dropped a reply the master did not take");
}

}  // namespace qxr::wire::serial
