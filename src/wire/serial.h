// HART over a serial line: the master's link through an FSK modem (or a
// pseudo-terminal), and a device answering on a new pseudo-terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "wire/device_answer.h"
#include "wire/link.h"
#include "wire/pcapng.h"
#include "wire/serial_frames.h"
#include "wire/socket.h"

namespace qxr::wire::serial {

struct LinkOptions {
  std::string path;
  // Pace characters in software at 1200 bit/s where the port does not
  // (pseudo-terminals, adapters without modem lines).
  bool pace = true;
  int attempts = kAttempts;
  // Extra wait for a reply's first character on top of the slave time-out,
  // for ports whose timing is software's, not a modem's.
  std::chrono::milliseconds slack{250};
  std::shared_ptr<Capture> capture;
  std::function<void(const std::string&)> note;
};

class Link : public wire::Link {
 public:
  // Opens and configures the port (raw, 1200 8O1); LinkError when it does
  // not exist or is not a terminal.
  explicit Link(LinkOptions options);
  std::optional<Bytes> exchange(std::span<const std::uint8_t> request) override;
  std::string name() const override { return "serial:" + options_.path; }
  bool hasModemLines() const { return modemLines_; }

 private:
  void send(const Bytes& bytes);
  void setRts(bool on);
  void note(const std::string& what);

  LinkOptions options_;
  net::Fd fd_;
  bool modemLines_ = false;
  int flow_ = -1;
  std::uint16_t sequence_ = 0;
};

// `serial:PATH` (optional `?pace=0`); nullptr for another kind of link.
std::unique_ptr<wire::Link> openLink(const std::string& url, std::shared_ptr<Capture> capture = nullptr,
                                     std::function<void(const std::string&)> note = nullptr);

struct DeviceOptions {
  bool pace = true;
  // The preambles before each reply, as the device is set at the time
  // (command 59 changes them); kPreambles when not given.
  std::function<int()> replyPreambles;
  std::shared_ptr<Capture> capture;
  std::function<void(const std::string&)> log;
  // With this, a request for this device that arrived with a wrong check
  // byte is answered with the communication-error status; frames for other
  // devices are never answered.
  AddressTest addressed;
  // A reply the master does not take within this is dropped.
  std::chrono::milliseconds replyWithin{2000};
};

// A device on a new pseudo-terminal: the master opens path().
class PtyDevice {
 public:
  PtyDevice(FrameHandler handler, DeviceOptions options);
  std::string path() const { return path_; }
  // Serves until stop() or the limit. A capture that cannot be written is
  // a LinkError.
  void run(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Safe from a signal handler and from another thread.
  void stop();

 private:
  void serve(const Bytes& request, std::size_t preambles, std::uint16_t seq);
  void log(const std::string& line) const;

  FrameHandler handler_;
  DeviceOptions options_;
  net::WakePipe wake_;
  net::Fd master_, slave_;
  std::string path_;
  int flow_ = -1;
};

}  // namespace qxr::wire::serial
