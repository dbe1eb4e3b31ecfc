// The host's HART method-builtin service of one method run. Method bodies
// call nothing else to prompt the user, talk to the device or write values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/model.h"

namespace qxr::host {

// Results of the builtins (a send's result is also what LastCommResult holds).
inline constexpr std::int32_t kBiSuccess = 0;
inline constexpr std::int32_t kBiError = -1;      // the host could not do it
inline constexpr std::int32_t kBiAbort = -2;      // the user cancelled
inline constexpr std::int32_t kBiNoDevice = -3;   // the device did not answer
inline constexpr std::int32_t kBiCommError = -4;  // the device reported a communication error

class BuiltinServices : public Object {
 public:
  // abort request and abort list
  virtual bool AbortRequested() = 0;
  virtual Ptr<ReferenceList> AbortMethods() = 0;  // in order of addition
  virtual void add_abort_method(std::string_view method) = 0;
  virtual void remove_abort_method(std::string_view method) = 0;
  virtual void process_abort() = 0;

  // communication-outcome handling; action 1 aborts the run, 0 ignores
  virtual void SetCommStatusHandling(std::int32_t mask, std::int32_t action) = 0;
  virtual void SetDeviceStatusHandling(std::int32_t mask, std::int32_t action) = 0;
  virtual void SetResponseCodeHandling(std::int32_t action) = 0;
  virtual void SetNoDeviceHandling(std::int32_t action) = 0;
  virtual void SetXmtrCommStatusHandling(std::int32_t mask, std::int32_t action) = 0;
  virtual void SetXmtrDeviceStatusHandling(std::int32_t mask, std::int32_t action) = 0;
  virtual void SetXmtrResponseCodeHandling(std::int32_t action) = 0;
  virtual void SetXmtrNoDeviceHandling(std::int32_t action) = 0;

  // device exchanges; the status local receives the 3 status bytes
  virtual std::int32_t send(std::int32_t command, Ptr<MethodLocal> status) = 0;
  virtual std::int32_t send_trans(std::int32_t command, std::int32_t transaction, Ptr<MethodLocal> status) = 0;
  virtual std::int32_t send_command(std::int32_t command) = 0;
  virtual std::int32_t send_command_trans(std::int32_t command, std::int32_t transaction) = 0;
  virtual std::int32_t LastCommResult() = 0;

  // values
  virtual bool assign_float(std::string_view variable, double value) = 0;
  virtual bool assign_int(std::string_view variable, std::int32_t value) = 0;
  virtual bool iassign(std::string_view variable, std::int32_t value) = 0;
  virtual std::int32_t ivar_value(std::string_view variable) = 0;
  virtual std::int32_t lvar_value(std::string_view variable) = 0;
  virtual std::int32_t save_values() = 0;

  // the user
  virtual std::int32_t acknowledge(std::string_view prompt, std::span<const std::int32_t> ids) = 0;
  virtual void delayfor(std::int32_t seconds, std::string_view prompt, std::span<const std::int32_t> ids) = 0;
  virtual std::int32_t select_from_list(std::string_view prompt, std::span<const std::int32_t> ids,
                                        std::string_view options) = 0;
  // `value` is the Long local passed by reference; `local` names it.
  virtual std::int32_t get_local_var_value(std::string_view prompt, std::span<const std::int32_t> ids,
                                           std::int32_t& value, std::string_view local) = 0;
  virtual std::int32_t get_dev_var_value(std::string_view prompt, std::span<const std::int32_t> ids,
                                         std::string_view variable) = 0;
  virtual void display_response_status(std::int32_t command, std::int32_t code) = 0;
  virtual std::int32_t VariableId(std::string_view variable) = 0;
  virtual std::string DictionaryString(std::string_view literal) = 0;
  virtual void SetMethodLocals(Ptr<Collection> locals) = 0;
};

}  // namespace qxr::host
