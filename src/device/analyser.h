// The simulated analyser: the device at the other end of the HART line. It
// holds its own parameters (named as the description names their variables),
// knows which parameter number of which transaction of the variable-array
// commands addresses which parameter, and answers 0, 6, 11, 34, 38, 40, 42,
// 44, 48, 59, 109, 144 and 145 by their meaning (a value it cannot take is
// refused with the response code that says why, and changes nothing) and
// every other command whose parameters it is told by reading or writing them. It knows nothing of the
// description or of the host: the host builds every request from the
// server's command description and maps the reply back onto variables, so a
// wrong description shows up as a wrong exchange.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/value.h"

namespace qxr::device {

using host::Value;

// Communication-status byte: bit 7 reports that the request was not received
// intact; the other bits tell why.
inline constexpr std::uint8_t kCommError = 0x80;

// Device-status bits the analyser raises itself.
inline constexpr std::uint8_t kFixedCurrent = 0x08;   // analog output in fixed mode
inline constexpr std::uint8_t kMoreStatus = 0x10;     // command 48 has status to report
inline constexpr std::uint8_t kColdStart = 0x20;      // reset or restart since the last answer
inline constexpr std::uint8_t kConfigChanged = 0x40;  // a parameter was written

// Response codes the analyser gives.
namespace rc {
inline constexpr int kSuccess = 0;
inline constexpr int kInvalidSelection = 2;  // 144: option not available
inline constexpr int kTooHigh = 3;
inline constexpr int kTooLow = 4;
inline constexpr int kTooFewBytes = 5;
inline constexpr int kWriteProtected = 7;
inline constexpr int kMultidrop = 11;
inline constexpr int kAccessRestricted = 16;
inline constexpr int kNotImplemented = 64;
}  // namespace rc

// One request as the device receives it: the command, the transaction the
// host chose (the variable-array commands have thirteen) and the data fields
// in frame order. A field the host could not fill is Empty. Where the device
// knows the command's layout it also knows which parameter each field of the
// request and of the reply carries (by the variable's name; for a field of
// several masked items, the first's) and whether the command writes.
struct Request {
  int command = 0;
  int transaction = 0;
  std::vector<Value> data;
  std::vector<std::string> fields{};
  std::vector<std::string> replyFields{};
  bool write = false;
};

// The device's answer. With a communication error nothing follows the status;
// otherwise `data` is the response code, the device status and the command's
// data fields, in frame order.
struct Reply {
  std::uint8_t commStatus = 0;
  std::vector<Value> data;
  int responseCode() const;
  int deviceStatus() const;
};

// How the analyser starts and what it is scripted to do. Script keys are a
// command number ("145") or a command and transaction ("145/8"); a send is
// matched by its command-and-transaction key first. `silentAfter` also takes
// "*", all sends of every command: the device answers the first N sends of
// the key and none after them, as a device that drops off the line mid-run.
// `relays` holds relay settings by the relay's selection (0 = relay 1 .. 3 =
// relay 4); `parameters` sets the selected relay's (it may select one).
struct AnalyserConfig {
  std::map<std::string, Value, std::less<>> parameters;  // current values; the rest take factory defaults
  std::map<int, std::map<std::string, Value, std::less<>>> relays;
  std::map<std::string, std::vector<int>, std::less<>> responseCodes;  // given to successive answered sends
  std::map<std::string, std::vector<int>, std::less<>> commStatus;     // communication errors, likewise
  std::map<std::string, int, std::less<>> silent;                      // sends from the first left unanswered
  std::map<std::string, int, std::less<>> silentAfter;                 // sends answered before the line goes dead
  std::optional<int> accessCode;                                       // the factory code when absent
};

class ConfigError : public std::runtime_error {
 public:
  explicit ConfigError(const std::string& message, std::string pointer = "")
      : std::runtime_error(message), pointer_(std::move(pointer)) {}
  // The JSON pointer of the offending element ("" for the document).
  const std::string& pointer() const { return pointer_; }

 private:
  std::string pointer_;
};

// The configuration document: an object with any of "parameters", "relays"
// ({"1": {NAME: value, ...}} by selection), "responseCodes", "commStatus",
// "silent" and "silentAfter". Throws
// ConfigError naming the offending key, with the element's JSON pointer.
AnalyserConfig configFromJson(const nlohmann::ordered_json& document);

class Analyser {
 public:
  // The access code the analyser leaves the factory with.
  static constexpr int kFactoryAccessCode = 62;

  explicit Analyser(AnalyserConfig config = {});

  // One exchange; nullopt when the device does not answer.
  std::optional<Reply> exchange(const Request& request);
  // Whether the device would take the request as addressed to one of its
  // parameters: the variable-array commands name a parameter number of the
  // transaction that the device has (and, for a write, may write).
  bool accepts(const Request& request) const;

  // Whether the analyser has a parameter of that name.
  static bool hasParameter(std::string_view name);

  // A relay setting is the selected relay's.
  Value parameter(std::string_view name) const;
  // A relay setting of the relay `selection` selects (0 = relay 1).
  Value relayParameter(int selection, std::string_view name) const;
  int accessCode() const { return accessCode_; }
  // Writes are refused while the enable code differs from the access code.
  bool locked() const;
  bool fixedCurrent() const { return (status_ & kFixedCurrent) != 0; }
  // The preambles the device sends before each reply on a serial line.
  int responsePreambles() const;
  std::uint8_t deviceStatus() const;
  // Requests received so far, answered or not.
  std::size_t exchanges() const { return exchanges_; }

  // The `silentAfter` key that stands for every command.
  static constexpr std::string_view kEveryCommand = "*";

 private:
  Reply execute(const Request& request);
  Reply answer(int code, std::vector<Value> fields = {});
  Reply readParameter(const Request& request);
  Reply writeParameter(const Request& request);
  Reply fixCurrent(const Request& request);
  Reply writeSetting(const Request& request);
  Reply identify();
  Reply readOrWrite(const Request& request);
  bool tagMatches(const Request& request) const;
  Reply additionalStatus();
  void restart();
  void restoreFactoryDefaults();
  void selectRelay(int selection);
  std::optional<int> scripted(std::map<std::string, std::vector<int>, std::less<>>& scripts,
                              const std::string& specific, const std::string& general);
  bool optionPresent(std::uint8_t options) const;
  std::int64_t integer(std::string_view name) const;
  int unitCode(int unit) const;

  AnalyserConfig config_;
  int accessCode_;
  void set(std::string_view name, Value value);
  void takeRelay(int selection);  // the relay's settings become parameters_'

  // Every parameter by its place in the parameter table, with the selected
  // relay's settings.
  std::vector<Value> parameters_;
  // Every relay's settings, by selection, in the order of the relay settings
  // in the parameter table; the selected relay's are parameters_' while it
  // is selected.
  std::vector<std::vector<Value>> relays_;
  std::map<std::string, int, std::less<>> sends_;
  std::size_t exchanges_ = 0;
  std::uint8_t status_ = 0;
  bool coldStartPending_ = false;
};

}  // namespace qxr::device
