#include "web/device_writer.h"

namespace qxr::web {

namespace {


// Writes a variable with the write command the description gives for it
// (for the variable-array command, the parameter number set in the
// transaction's index variable), the request built by the host from the
// server's description of the command, through the online session: nothing
// goes to a device the session has not identified.
class SimWriter final : public DeviceWriter {
 public:
  SimWriter(online::Session& online, host::memory::Session& s, std::string& linkState)
      : online_(online), s_(s), linkState_(linkState) {}

  Result write(const std::string& variable) override {
    const auto route = online_.query().writeRoute(variable);
    // Host-side settings and values no command writes stay in the host.
    if (!route) return {true, ""};
    if (!online_.connected()) return {false, "the device is not identified: nothing is written"};
    if (!route->indexVariable.empty()) s_.host().setValue(route->indexVariable, host::Value(route->index));
    const auto number = route->command;
    auto& link = online_.device();
    const host::memory::Outcome o = link.exchange(number, route->transaction, nullptr);
    if (!o.sent) return {false, "the write command could not be built"};
    if (!o.answered) {
      linkState_ = "no answer";
      return {false, "command " + std::to_string(number) + ": the device did not answer"};
    }
    linkState_ = "connected";
    if (o.commStatus != 0) return {false, "command " + std::to_string(number) + ": communication error"};
    if (o.responseCode != 0) {
      auto text = link.responseText(number, o.responseCode);
      return {false, "command " + std::to_string(number) + " refused: " +
                         (text ? *text : "response code " + std::to_string(o.responseCode))};
    }
    return {true, ""};
  }

 private:
  online::Session& online_;
  host::memory::Session& s_;
  std::string& linkState_;
};


}  // namespace

std::unique_ptr<DeviceWriter> sessionWriter(online::Session& online, host::memory::Session& s, std::string& linkState) {
  return std::make_unique<SimWriter>(online, s, linkState);
}

}  // namespace qxr::web
