// The online session: the one way anything talks to the device. It owns the
// watch over the line (every frame sent and received passes it: the
// exchanges are counted and each reply's field-device status is followed),
// identifies the device before anything else is sent, and then addresses it
// by its long address. Reading goes through it: one exchange for each
// distinct request, every value judged by the server's validity with the
// values the device gave. Method runs and writers take its line and its
// address.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory_host/builtins.h"
#include "memory_host/session.h"
#include "online/identity.h"
#include "online/query.h"
#include "online/status.h"
#include "wire/link.h"

namespace qxr::online {

// The device cannot be used: no answer at the polling address, or it is not
// the device the description is for. The message is one line for the user.
class ConnectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An exchange failed while reading: no answer, a communication error, a
// refusal. The message names the command and the reason.
class DeviceFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the device is looked for: one polling address, or the range from 0
// upward (a HART 5 device answers at 0 to 15).
struct Polling {
  std::optional<std::uint8_t> address = 0;  // nothing: find
  static constexpr std::uint8_t kHighest = 15;
  // "N" (0 to 15) or "find"; std::invalid_argument otherwise.
  static Polling parse(const std::string& text);
};

// One variable as read.
struct Reading {
  host::Value value;
  bool valid = true;
  // Not valid: the variables the rule read, with the values the device gave.
  std::string condition;
  std::uint8_t deviceStatus = 0;  // of the reply that carried it
  // Valid, yet not read: the device refused the request, or its reply did
  // not hold the variable. The command and the reason.
  std::string failure;
  // What the exchange noticed (a reply shorter or longer than described).
  std::vector<std::string> notes;
};

class Session {
 public:
  // Lines the person should see (status changes, notes): one a call.
  using Sink = std::function<void(const std::string&)>;

  Session(host::memory::Session& host, wire::Link& line, Sink notes);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Identifies the device with command 0 in a short frame, and from then on
  // addresses it by the long address its reply names. Throws ConnectError.
  const Identity& connect(const Polling& polling);
  bool connected() const { return identity_.has_value(); }
  // The identity reply's values into the host's variables (no exchange).
  void storeIdentity();
  const Identity& identity() const { return *identity_; }
  std::uint8_t pollingAddress() const { return polling_; }

  // The line as the session watches it, for others that exchange frames on
  // it (method runs, writers): they address the device by address().
  wire::Link& line();
  const wire::Address& address() const;
  host::memory::DeviceLink& device() { return *device_; }
  Query& query() { return query_; }
  // The host whose variables hold what the device sent (and what is sent).
  host::memory::Session& host() { return host_; }

  // Reads the variables (each must have a read route): one exchange for each
  // distinct request, including for the variables their validity depends
  // on. Throws DeviceFailure.
  std::map<std::string, Reading> read(const std::vector<std::string>& names);
  // Every variable a reading command carries; a variable the device refused
  // or did not send is reported in its reading, not thrown.
  std::map<std::string, Reading> upload();
  // Shows a line "reading N of M" on the sink while reading.
  void setProgress(Sink progress) { progress_ = std::move(progress); }

  // When the device has said "more status available": reads command 48 and
  // names the conditions it reports (the bits its variables describe).
  // Nothing when the device has not said so since the last time.
  std::optional<std::string> moreStatus();

  // The field-device status of the last reply, once the device is identified.
  std::optional<std::uint8_t> deviceStatus() const;

  // What passed on the line: the command of every request frame sent.
  const std::vector<std::uint8_t>& sentCommands() const;

 private:
  class Watch;
  std::map<std::string, Reading> collect(const std::vector<std::string>& names);
  void patchIdentity();
  void exchange(const Route& route, const std::vector<std::string>& names, std::map<std::string, Reading>& out,
                std::map<std::string, bool>& carried);

  host::memory::Session& host_;
  Sink notes_;
  Sink progress_;
  std::unique_ptr<Watch> watch_;
  std::unique_ptr<host::memory::DeviceLink> device_;
  Query query_;
  std::optional<Identity> identity_;
  std::optional<wire::Frame> identityReply_;
  std::uint8_t polling_ = 0;
  // Replies of the requests made, by command and request data.
  std::map<std::pair<std::int32_t, wire::Bytes>, wire::Frame> replies_;
  bool moreStatusShown_ = false;
  // While reading, the device link's notes are held here: they belong to
  // the variables of the exchange, and are shown only for those that count.
  std::vector<std::string>* held_ = nullptr;
};

}  // namespace qxr::online
