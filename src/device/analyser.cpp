/*
 * Simulates an analyser device that answers command requests from a table of parameters, keeping
 * each parameter's value at its place in the table. configFromJson checks a JSON document and
 * turns it into an AnalyserConfig, and the Analyser constructor lays that over the factory values.
 * Each request goes through exchange, which first applies the configured silences and the scripted
 * failures and then hands the request to execute, which dispatches on the command number. The
 * settings of the selected relay live in parameters_ while the other relays' settings wait in
 * relays_, and selectRelay swaps them. Every reply built by answer carries the response code and
 * the device status, and it clears the pending cold start flag.
 */
#include "device/analyser.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>

#include "device/parameters.h"

namespace qxr::device {
namespace {

// Command numbers that execute dispatches on; any other command is read or written through
// readOrWrite, or refused as not implemented when it names no reply fields.
constexpr int kIdentify = 0;
constexpr int kWritePollingAddress = 6;
constexpr int kIdentifyByTag = 11;
constexpr int kWriteDamping = 34;
constexpr int kWriteUnits = 44;
constexpr int kWritePreambles = 59;
constexpr int kBurstModeControl = 109;
constexpr int kResetConfigChanged = 38;
constexpr int kFixCurrent = 40;
constexpr int kMasterReset = 42;
constexpr int kAdditionalStatus = 48;
constexpr int kReadParameter = 144;
constexpr int kWriteParameter = 145;

// The current a fixed analog output may take; 0 leaves fixed current mode.
constexpr double kLowestCurrent = 4.0;
// Both bounds are inclusive in fixCurrent, so 22.0 is taken while 22.1 is refused as too high and
// 3.9 as too low.
constexpr double kHighestCurrent = 22.0;

// The first byte of every identify reply, sent before the fields read from parameters.
constexpr std::int32_t kIdentifierExpansion = 254;

// The values writeParameter accepts for the reset request: a sensor reset only restarts, and a
// general reset restores factory defaults before restarting.
constexpr int kNoReset = 0;
constexpr int kSensorReset = 1;
constexpr int kGeneralReset = 2;

// A HART 5 device takes polling addresses 0 to 15.
constexpr std::int64_t kHighestPollingAddress = 15;
// The damping time constant of the main value, in seconds.
constexpr double kHighestDamping = 100.0;
// The preambles a device may be asked to send before each reply.
constexpr std::int64_t kFewestPreambles = 5;
constexpr std::int64_t kMostPreambles = 20;
// The only burst mode setting writeSetting accepts.
constexpr int kBurstOff = 0;

// Unit codes of the main value by manu_meas_value_unit, and of the second input.
constexpr int kMainUnits[] = {203, 206, 213};
// unitCode answers with this for the second value in ORP mode, and with the pH unit in every other
// mode.
constexpr int kMillivolt = 36;
constexpr int kModeOrp = 2;
// The value of manu_alarm_delay_unit that makes unitCode report minutes instead of seconds.
constexpr int kMinuteUnit = 1;

// A parameter's place in the parameter table; -1 for a name it does not have.
int placeOf(std::string_view name) {
  // Built once on first use from the whole table; if two rows share a name, emplace keeps the
  // first row's place.
  static const auto places = [] {
    std::unordered_map<std::string_view, int> m;
    m.reserve(kParameters.size());
    for (std::size_t i = 0; i < kParameters.size(); ++i) m.emplace(kParameters[i].name, static_cast<int>(i));
    return m;
  }();
  const auto it = places.find(name);
  return it == places.end() ? -1 : it->second;
}

// Returns null for a name that is not in the table; callers that take the name from an address row
// dereference the result without checking it.
const ParameterDef* definition(std::string_view name) {
  const int i = placeOf(name);
  return i < 0 ? nullptr : &kParameters[static_cast<std::size_t>(i)];
}

// The places of the relay settings, in table order.
const std::vector<std::size_t>& relayPlaces() {
  // Built once, in table order, so slot j of every relay vector in relays_ holds the setting
  // stored at places[j] of parameters_.
  static const auto places = [] {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < kParameters.size(); ++i)
      if (perRelay(kParameters[i].name)) out.push_back(i);
    return out;
  }();
  return places;
}

// A relay setting's place among relayPlaces(); -1 for any other name.
int relaySlotOf(std::string_view name) {
  // Inverse of relayPlaces by table place: if the relay settings sit at places 7 and 9, then
  // slots[7] is 0, slots[9] is 1 and every other entry is -1.
  static const auto slots = [] {
    std::vector<int> out(kParameters.size(), -1);
    const auto& places = relayPlaces();
    for (std::size_t j = 0; j < places.size(); ++j) out[places[j]] = static_cast<int>(j);
    return out;
  }();
  const int place = placeOf(name);
  return place < 0 ? -1 : slots[static_cast<std::size_t>(place)];
}

// A linear search on both the transaction and the number; the first row that matches wins.
const AddressDef* address(int transaction, std::int64_t number) {
  for (const auto& a : kAddresses)
    if (a.transaction == transaction && a.number == number) return &a;
  return nullptr;
}

// For non-float kinds the cast truncates toward zero, so 2.7 becomes 2 and -2.7 becomes -2.
Value numberOfKind(Kind kind, double number) {
  return kind == Kind::Float ? Value(number) : Value(static_cast<std::int32_t>(number));
}

Value factoryValue(const ParameterDef& def) {
  switch (def.kind) {
    case Kind::Integer: return Value(static_cast<std::int32_t>(def.number));
    case Kind::Float: return Value(def.number);
    case Kind::Text: return Value(std::string(def.text));
  }
  return Value();
}

// Every parameter's factory value, by place.
const std::vector<Value>& factoryParameters() {
  // Computed once; restoreFactoryDefaults and the constructor copy from it.
  static const auto out = [] {
    std::vector<Value> values;
    values.reserve(kParameters.size());
    for (const auto& def : kParameters) values.push_back(factoryValue(def));
    return values;
  }();
  return out;
}

// Every relay's factory settings, by selection.
const std::vector<std::vector<Value>>& factoryRelays() {
  // Every relay starts as a copy of the factory relay settings, and kRelayDefaults then overrides
  // single cells. Each of its entries must name a relay setting and a relay below kMostRelays,
  // because both indices are used without a check.
  static const auto out = [] {
    std::vector<Value> relay1;
    for (const std::size_t place : relayPlaces()) relay1.push_back(factoryParameters()[place]);
    std::vector<std::vector<Value>> relays(kMostRelays, relay1);
    for (const auto& d : kRelayDefaults)
      relays[static_cast<std::size_t>(d.relay)][static_cast<std::size_t>(relaySlotOf(d.parameter))] =
          numberOfKind(definition(d.parameter)->kind, d.number);
    return relays;
  }();
  return out;
}

// A value as the parameter holds it; nullopt when it cannot take it.
std::optional<Value> coerce(const Value& v, Kind kind) {
  // Empty and null values are refused, and a text parameter takes only a string, unchanged. A
  // number must be finite; an integer parameter checks the range before rounding half away from
  // zero, so 2.5 becomes 3 and -2.5 becomes -3.
  if (v.isEmpty() || v.isNull()) return std::nullopt;
  if (kind == Kind::Text) {
    if (!v.isString()) return std::nullopt;
    return v;
  }
  const auto n = v.numeric();
  if (!n || !std::isfinite(*n)) return std::nullopt;
  if (kind == Kind::Float) return Value(*n);
  if (*n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
  return Value(static_cast<std::int32_t>(std::lround(*n)));
}

// Gives nullopt when the field is past the end, empty or not numeric, so the callers can answer
// that too few bytes were sent.
std::optional<std::int64_t> numberField(const std::vector<Value>& data, std::size_t i) {
  if (i >= data.size() || data[i].isEmpty()) return std::nullopt;
  if (!data[i].numeric()) return std::nullopt;
  return data[i].asInteger();
}

// Accepts one to three digits, optionally followed by a slash and one to three more digits: "48"
// and "48/2" pass, while "1234", "/2" and "48/" fail.
bool validScriptKey(std::string_view key) {
  const auto slash = key.find('/');
  auto digits = [](std::string_view s) {
    if (s.empty() || s.size() > 3) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (slash == std::string_view::npos) return digits(key);
  return digits(key.substr(0, slash)) && digits(key.substr(slash + 1));
}

// Booleans become the int32 values 1 and 0. Unsigned numbers become doubles because they may
// exceed int64, and nulls, arrays and objects give an empty Value, which coerce then refuses.
Value jsonValue(const nlohmann::ordered_json& j) {
  using T = nlohmann::ordered_json::value_t;
  switch (j.type()) {
    case T::boolean: return Value(static_cast<std::int32_t>(j.get<bool>() ? 1 : 0));  // as a device holds it
    case T::number_integer: return Value(j.get<std::int64_t>());
    case T::number_unsigned: return Value(static_cast<double>(j.get<std::uint64_t>()));
    case T::number_float: return Value(j.get<double>());
    case T::string: return Value(j.get<std::string>());
    default: return Value();
  }
}

using Pointer = nlohmann::ordered_json::json_pointer;

// Reads { KEY: [byte, ...] } into lists that scripted later consumes from the front. Each error
// carries a JSON pointer to the offending element, so a bad second entry under "48" in
// "responseCodes" is reported at /responseCodes/48/1.
std::map<std::string, std::vector<int>, std::less<>> scriptsFromJson(const nlohmann::ordered_json& j,
                                                                     const std::string& key) {
  const Pointer at = Pointer() / key;
  if (!j.is_object()) throw ConfigError("\"" + key + "\" must be an object", at.to_string());
  std::map<std::string, std::vector<int>, std::less<>> out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string element = (at / it.key()).to_string();
    if (!validScriptKey(it.key()))
      throw ConfigError("\"" + key + "\": '" + it.key() + "' is not COMMAND or COMMAND/TRANSACTION", element);
    if (!it->is_array())
      throw ConfigError("\"" + key + "\": '" + it.key() + "' must be an array of numbers", element);
    auto& list = out[it.key()];
    for (std::size_t i = 0; i < it->size(); ++i) {
      const auto& e = (*it)[i];
      if (!e.is_number_integer() || e.get<std::int64_t>() < 0 || e.get<std::int64_t>() > 255)
        throw ConfigError("\"" + key + "\": '" + it.key() + "' must hold whole numbers from 0 to 255",
                          (at / it.key() / i).to_string());
      list.push_back(e.get<int>());
    }
  }
  return out;
}

// { KEY: number of sends }; "*" is a key only where `everyCommand` allows it.
std::map<std::string, int, std::less<>> sendCountsFromJson(const nlohmann::ordered_json& j, const std::string& key,
                                                           bool everyCommand) {
  // Counts from 0 to INT32_MAX are accepted; under silent, "*" is refused like any other key that
  // is not a command.
  const Pointer at = Pointer() / key;
  if (!j.is_object()) throw ConfigError("\"" + key + "\" must be an object", at.to_string());
  std::map<std::string, int, std::less<>> out;
  for (auto s = j.begin(); s != j.end(); ++s) {
    const bool every = everyCommand && s.key() == Analyser::kEveryCommand;
    if (!every && !validScriptKey(s.key()))
      throw ConfigError("\"" + key + "\": '" + s.key() + "' is not COMMAND or COMMAND/TRANSACTION" +
                            (everyCommand ? " or \"*\"" : ""),
                        (at / s.key()).to_string());
    if (!s->is_number_integer() || s->get<std::int64_t>() < 0 || s->get<std::int64_t>() > INT32_MAX)
      throw ConfigError("\"" + key + "\": '" + s.key() + "' must be a whole number of sends", (at / s.key()).to_string());
    out[s.key()] = s->get<int>();
  }
  return out;
}

// A configured value as the parameter holds it; a ConfigError naming the
// section, the name and the element when it cannot take it.
Value configValue(const ParameterDef& def, const std::string& section, const std::string& name,
                  const nlohmann::ordered_json& element, const Pointer& at) {
  // coerce would silently round a fraction for an integer parameter, so the check below refuses it
  // instead, and 2.5 for an integer setting becomes a ConfigError.
  const Value given = jsonValue(element);
  auto v = coerce(given, def.kind);
  // A fraction is a floating parameter's alone: 2.5 is no integer's value.
  const auto n = given.numeric();
  if (v && def.kind == Kind::Integer && n && *n != std::floor(*n)) v.reset();
  if (!v)
    throw ConfigError("\"" + section + "\": '" + name + "' cannot take the value " +
                          element.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                      at.to_string());
  return *v;
}

}  // namespace

// Gives 0 when the reply has no data or its first field is not an integer, as happens for a comm
// status failure.
int Reply::responseCode() const {
  return data.empty() ? 0 : static_cast<int>(data[0].asInteger().value_or(0));
}
// The second data field, with 0 when it is absent or not an integer.
int Reply::deviceStatus() const {
  return data.size() < 2 ? 0 : static_cast<int>(data[1].asInteger().value_or(0));
}

// Walks the top-level keys in document order and throws on the first bad key or value. No key here
// sets accessCode, so a configuration read from JSON leaves it unset and the analyser uses
// kFactoryAccessCode.
AnalyserConfig configFromJson(const nlohmann::ordered_json& document) {
  if (!document.is_object()) throw ConfigError("expected a JSON object");
  AnalyserConfig config;
  for (auto it = document.begin(); it != document.end(); ++it) {
    const std::string& key = it.key();
    if (key == "parameters") {
      const Pointer at = Pointer() / key;
      if (!it->is_object()) throw ConfigError("\"parameters\" must be an object", at.to_string());
      for (auto p = it->begin(); p != it->end(); ++p) {
        const ParameterDef* def = definition(p.key());
        if (!def)
          throw ConfigError("\"parameters\": the analyser has no parameter '" + p.key() + "'", (at / p.key()).to_string());
        config.parameters[p.key()] = configValue(*def, key, p.key(), *p, at / p.key());
      }
    } else if (key == "relays") {
      const Pointer at = Pointer() / key;
      if (!it->is_object()) throw ConfigError("\"relays\" must be an object", at.to_string());
      for (auto r = it->begin(); r != it->end(); ++r) {
        const Pointer relayAt = at / r.key();
        // A relay key must be a single character from '0' up to one below kMostRelays, so "01" is
        // refused even though it names relay 1.
        if (r.key().size() != 1 || r.key()[0] < '0' || r.key()[0] >= '0' + kMostRelays)
          throw ConfigError("\"relays\": '" + r.key() + "' is not a relay's selection (0 to " +
                                std::to_string(kMostRelays - 1) + ")",
                            relayAt.to_string());
        if (!r->is_object()) throw ConfigError("\"relays\": '" + r.key() + "' must be an object", relayAt.to_string());
        // A key that shows up more than once under the same relay keeps its last value, because
        // each later write replaces the earlier one.
        auto& relay = config.relays[r.key()[0] - '0'];
        for (auto p = r->begin(); p != r->end(); ++p) {
          const ParameterDef* def = definition(p.key());
          if (!def || !perRelay(def->name))
            throw ConfigError("\"relays\": '" + p.key() + "' is no relay setting", (relayAt / p.key()).to_string());
          relay[p.key()] = configValue(*def, key, p.key(), *p, relayAt / p.key());
        }
      }
    } else if (key == "responseCodes") {
      config.responseCodes = scriptsFromJson(*it, key);
    } else if (key == "commStatus") {
      config.commStatus = scriptsFromJson(*it, key);
    } else if (key == "silent") {
      config.silent = sendCountsFromJson(*it, key, false);
    } else if (key == "silentAfter") {
      config.silentAfter = sendCountsFromJson(*it, key, true);
    } else {
      throw ConfigError("unknown key \"" + key + "\"", (Pointer() / key).to_string());
    }
  }
  return config;
}

// accessCode_ reads config_ in its initializer, so config_ must be declared before it in the
// class. The enable code is set to the access code first, so the analyser starts unlocked unless
// the configured parameters overwrite the enable code later.
Analyser::Analyser(AnalyserConfig config)
    : config_(std::move(config)),
      accessCode_(config_.accessCode.value_or(kFactoryAccessCode)),
      parameters_(factoryParameters()),
      relays_(factoryRelays()) {
  // Leaves the factory unlocked.
  set(kEnableCode, Value(static_cast<std::int32_t>(accessCode_)));
  // Configured relay settings go into relays_ before takeRelay, so the selected relay's configured
  // settings also reach parameters_; .at throws for a selection out of range.
  for (const auto& [selection, settings] : config_.relays)
    for (const auto& [name, value] : settings)
      if (const int slot = relaySlotOf(name); slot >= 0)
        relays_.at(static_cast<std::size_t>(selection))[static_cast<std::size_t>(slot)] = value;
  // A configured selection outside 0 to kMostRelays-1, or one that is not an integer, is ignored
  // and the factory selection stays.
  if (auto it = config_.parameters.find(kRelaySelect); it != config_.parameters.end())
    if (auto n = it->second.asInteger(); n && *n >= 0 && *n < kMostRelays) set(kRelaySelect, Value(static_cast<std::int32_t>(*n)));
  // This must run before the loop below: relay settings configured under "parameters" then
  // override the selected relay's copy in parameters_ instead of being overwritten by it.
  takeRelay(static_cast<int>(integer(kRelaySelect)));
  for (const auto& [name, value] : config_.parameters) {
    const ParameterDef* def = definition(name);
    if (!def || def->name == kRelaySelect) continue;
    if (auto v = coerce(value, def->kind)) set(name, *v);
  }
  // The base status byte is taken once from the configured or factory kDeviceStatus; later changes
  // to that parameter do not reach status_.
  status_ = static_cast<std::uint8_t>(integer(kDeviceStatus));
}

bool Analyser::hasParameter(std::string_view name) { return definition(name) != nullptr; }

Value Analyser::parameter(std::string_view name) const {
  const int place = placeOf(name);
  return place < 0 ? Value() : parameters_[static_cast<std::size_t>(place)];
}

// Names that are not in the table are ignored without any error.
void Analyser::set(std::string_view name, Value value) {
  if (const int place = placeOf(name); place >= 0) parameters_[static_cast<std::size_t>(place)] = std::move(value);
}

// The selected relay is answered from parameters_, because its copy in relays_ is only brought up
// to date when selectRelay switches away from it.
Value Analyser::relayParameter(int selection, std::string_view name) const {
  if (selection == integer(kRelaySelect)) return parameter(name);
  if (selection < 0 || selection >= kMostRelays) return Value();
  const int slot = relaySlotOf(name);
  return slot < 0 ? Value() : relays_[static_cast<std::size_t>(selection)][static_cast<std::size_t>(slot)];
}

// The selection must be below kMostRelays, otherwise .at throws.
void Analyser::takeRelay(int selection) {
  const auto& relay = relays_.at(static_cast<std::size_t>(selection));
  const auto& places = relayPlaces();
  for (std::size_t j = 0; j < places.size(); ++j) parameters_[places[j]] = relay[j];
}

// Keeps the selected relay's settings and answers with the other's from now on.
void Analyser::selectRelay(int selection) {
  // The current relay's settings are saved first, otherwise edits made while it was selected would
  // be lost. Selecting the relay that is already selected saves it and loads it back, which
  // changes nothing.
  auto& was = relays_.at(static_cast<std::size_t>(integer(kRelaySelect)));
  const auto& places = relayPlaces();
  for (std::size_t j = 0; j < places.size(); ++j) was[j] = parameters_[places[j]];
  set(kRelaySelect, Value(static_cast<std::int32_t>(selection)));
  takeRelay(selection);
}

// Gives 0 for an unknown name or for a value that is not an integer.
std::int64_t Analyser::integer(std::string_view name) const { return parameter(name).asInteger().value_or(0); }

// The analyser is locked unless the enable code equals the access code. restart writes 0 to the
// enable code, which locks it for any access code other than 0.
bool Analyser::locked() const { return integer(kEnableCode) != accessCode_; }

// Adds the derived bits to status_: more status while any of the four transmitter status bytes is
// nonzero, and cold start until the next answer.
std::uint8_t Analyser::deviceStatus() const {
  std::uint8_t s = status_;
  for (const char* x : {"xmtr_specific_status_0", "xmtr_specific_status_1", "xmtr_specific_status_2",
                        "xmtr_specific_status_3"})
    if (integer(x) != 0) s |= kMoreStatus;
  if (coldStartPending_) s |= kColdStart;
  return s;
}

// Every option bit that is set needs its feature enabled; options of 0 are always present.
bool Analyser::optionPresent(std::uint8_t options) const {
  if ((options & option::kPh) && integer("manu_pH_enabled") != 1) return false;
  if ((options & option::kSVersion) && integer("manu_s_version_enabled") != 1) return false;
  if ((options & option::kCurrentInput) && integer("manu_current_input_enabled") != 1) return false;
  if ((options & option::kCleaning) && integer("manu_cleaning_function_enabled") != 1) return false;
  if ((options & option::kRelays) && integer("manu_relay_number") == 0) return false;
  if ((options & option::kTwoOutputs) && integer("manu_contact_number") != 1) return false;
  return true;
}

// Replaces placeholder unit codes with the units that are in force; any other code is returned
// unchanged. For example, manu_meas_value_unit 2 gives 213, and an out-of-range 7 falls back to
// 203.
int Analyser::unitCode(int code) const {
  switch (code) {
    case unit::kMainValue: {
      const auto u = integer("manu_meas_value_unit");
      return u >= 0 && u < 3 ? kMainUnits[u] : kMainUnits[0];
    }
    case unit::kSecondValue: return integer(kMode) == kModeOrp ? kMillivolt : unit::kPh;
    case unit::kAlarmDelay: return integer("manu_alarm_delay_unit") == kMinuteUnit ? unit::kMinute : unit::kSecond;
    default: return code;
  }
}

// The specific key is tried before the general one, and its front entry is removed. An empty list
// counts as absent, so with {"48/0":[5], "48":[6,7]} command 48 transaction 0 gets 5, then 6, then
// 7, then nothing.
std::optional<int> Analyser::scripted(std::map<std::string, std::vector<int>, std::less<>>& scripts,
                                      const std::string& specific, const std::string& general) {
  for (const std::string* key : {&specific, &general}) {
    auto it = scripts.find(*key);
    if (it != scripts.end() && !it->second.empty()) {
      const int next = it->second.front();
      it->second.erase(it->second.begin());
      return next;
    }
  }
  return std::nullopt;
}

// The send counters go up before any check, so a send that is dropped still counts. With silent
// {"0":2}, sends 1 and 2 get no reply and send 3 is answered; with silentAfter {"*":3}, every
// exchange from the fourth on goes unanswered. Silence and the tag check come before the scripts,
// so a send that is dropped consumes no scripted entry.
std::optional<Reply> Analyser::exchange(const Request& request) {
  const std::string general = std::to_string(request.command);
  const std::string specific = general + "/" + std::to_string(request.transaction);
  const std::string every(kEveryCommand);
  ++exchanges_;
  ++sends_[specific];
  ++sends_[general];
  ++sends_[every];
  for (const std::string* key : {&specific, &general}) {
    auto s = config_.silent.find(*key);
    if (s != config_.silent.end() && sends_[*key] <= s->second) return std::nullopt;
  }
  for (const std::string* key : {&specific, &general, &every}) {
    auto s = config_.silentAfter.find(*key);
    if (s != config_.silentAfter.end() && sends_[*key] > s->second) return std::nullopt;
  }
  // Only the device whose tag it names answers command 11.
  if (request.command == kIdentifyByTag && !tagMatches(request)) return std::nullopt;
  // A scripted zero is consumed and lets the exchange go on. A comm failure reply is built without
  // answer, so it carries no data and leaves the cold start flag pending.
  if (auto comm = scripted(config_.commStatus, specific, general); comm && *comm != 0)
    return Reply{.commStatus = static_cast<std::uint8_t>(*comm | kCommError), .data = {}};
  if (auto code = scripted(config_.responseCodes, specific, general); code && *code != 0) return answer(*code);
  return execute(request);
}

// Every reply that answer builds reports the cold start bit once and then clears it.
Reply Analyser::answer(int code, std::vector<Value> fields) {
  Reply r;
  r.data.reserve(fields.size() + 2);
  r.data.emplace_back(static_cast<std::int32_t>(code));
  r.data.emplace_back(static_cast<std::int32_t>(deviceStatus()));
  coldStartPending_ = false;
  for (auto& f : fields) r.data.push_back(std::move(f));
  return r;
}

// The check before readOrWrite means a command that names no reply fields is refused as not
// implemented.
Reply Analyser::execute(const Request& request) {
  switch (request.command) {
    case kIdentify: return identify();
    case kResetConfigChanged:
      if (integer(kWriteProtect) == 1) return answer(rc::kWriteProtected);
      status_ &= static_cast<std::uint8_t>(~kConfigChanged);
      return answer(rc::kSuccess);
    case kFixCurrent: return fixCurrent(request);
    case kMasterReset: {
      // The reply is built before restart, so it shows the state before the restart, and the cold
      // start bit appears in the next reply.
      Reply r = answer(rc::kSuccess);
      restart();
      return r;
    }
    case kAdditionalStatus: return additionalStatus();
    case kWritePollingAddress:
    case kWriteDamping:
    case kWriteUnits:
    case kWritePreambles:
    case kBurstModeControl: return writeSetting(request);
    case kIdentifyByTag: return identify();
    case kReadParameter: return readParameter(request);
    case kWriteParameter: return writeParameter(request);
    default: return request.replyFields.empty() ? answer(rc::kNotImplemented) : readOrWrite(request);
  }
}

// Trailing spaces are trimmed and ASCII letters are uppercased on both sides, so "pump1  " matches
// "PUMP1", while a leading space still makes the tags differ.
bool Analyser::tagMatches(const Request& request) const {
  if (request.data.empty() || !request.data[0].isString()) return false;
  auto norm = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  };
  return norm(request.data[0].toString()) == norm(parameter(kTag).toString());
}

// Only commands 144 and 145 are checked, against the address table, the fitted options and
// read-only access; write protection and the lock are left to writeParameter.
bool Analyser::accepts(const Request& request) const {
  if (request.command != kReadParameter && request.command != kWriteParameter) return true;
  const auto number = numberField(request.data, 0);
  if (!number) return false;
  const AddressDef* a = address(request.transaction, *number);
  if (!a) return false;
  const ParameterDef* def = definition(a->parameter);
  if (!optionPresent(def->options)) return false;
  return request.command == kReadParameter || def->access != Access::Read;
}

// A command the device knows only by the parameters it carries: a write
// takes every request field into its parameter, then the reply gives the
// parameters it names.
Reply Analyser::readOrWrite(const Request& request) {
  // Every value is coerced before any is set, so one bad value leaves every parameter unchanged.
  // Unknown and read-only fields are skipped, and config changed is set even when no field was
  // taken.
  if (request.write) {
    if (request.data.size() < request.fields.size()) return answer(rc::kTooFewBytes);
    if (integer(kWriteProtect) == 1) return answer(rc::kWriteProtected);
    std::vector<std::pair<std::string, Value>> taken;
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
      const ParameterDef* def = definition(request.fields[i]);
      if (!def || def->access == Access::Read) continue;
      const auto value = coerce(request.data[i], def->kind);
      if (!value) return answer(rc::kInvalidSelection);
      taken.emplace_back(request.fields[i], *value);
    }
    for (auto& [name, value] : taken) set(name, std::move(value));
    status_ |= kConfigChanged;
  }
  std::vector<Value> fields;
  for (const auto& name : request.replyFields) fields.push_back(parameter(name));
  return answer(rc::kSuccess, std::move(fields));
}

Reply Analyser::identify() {
  auto byte = [this](std::string_view name) { return Value(static_cast<std::int32_t>(integer(name))); };
  // The hardware revision's low five bits fill the top of the byte and the signalling code's low
  // three bits the bottom: revision 3 with code 1 gives (3 << 3) | 1 = 25.
  const auto signalling = static_cast<std::int32_t>(((integer("hardware_revision") & 0x1F) << 3) |
                                                    (integer("physical_signaling_code") & 0x07));
  return answer(rc::kSuccess, {Value(kIdentifierExpansion), byte("manufacturer_id"), byte("device_type"),
                               byte("request_preambles"), byte("universal_revision"), byte("transmitter_revision"),
                               byte("software_revision"), Value(signalling), byte("device_flags"),
                               byte("device_id")});
}

Reply Analyser::additionalStatus() {
  std::vector<Value> bytes;
  for (const char* x : {"xmtr_specific_status_0", "xmtr_specific_status_1", "xmtr_specific_status_2",
                        "xmtr_specific_status_3"})
    bytes.emplace_back(static_cast<std::int32_t>(integer(x)));
  return answer(rc::kSuccess, std::move(bytes));
}

// The checks run in order: missing value, write protection, multidrop (a nonzero polling address),
// then NaN. Zero leaves fixed current mode without touching the analog value, and an infinite
// current fails the range checks.
Reply Analyser::fixCurrent(const Request& request) {
  if (request.data.empty() || request.data[0].isEmpty() || !request.data[0].numeric())
    return answer(rc::kTooFewBytes);
  if (integer(kWriteProtect) == 1) return answer(rc::kWriteProtected);
  if (integer(kPollingAddress) != 0) return answer(rc::kMultidrop);
  const double current = *request.data[0].numeric();
  if (std::isnan(current)) return answer(rc::kInvalidSelection);
  if (current == 0) {
    status_ &= static_cast<std::uint8_t>(~kFixedCurrent);
    return answer(rc::kSuccess, {Value(0.0)});
  }
  if (current > kHighestCurrent) return answer(rc::kTooHigh);
  if (current < kLowestCurrent) return answer(rc::kTooLow);
  status_ |= kFixedCurrent;
  set(kAnalogValue, Value(current));
  return answer(rc::kSuccess, {Value(current)});
}

// The universal and common commands that set one of the device's own
// settings: the value is checked against what the device can do, and a value
// it cannot take is refused with the code that says why and changes nothing.
Reply Analyser::writeSetting(const Request& request) {
  if (request.data.empty() || request.data[0].isEmpty() || !request.data[0].numeric())
    return answer(rc::kTooFewBytes);
  if (integer(kWriteProtect) == 1) return answer(rc::kWriteProtected);
  const double v = *request.data[0].numeric();
  // NaN and infinity count as not whole, and n becomes -1 for them, which every integer check
  // below refuses.
  const bool whole = std::isfinite(v) && v == std::floor(v);
  const auto n = whole ? static_cast<std::int64_t>(v) : std::int64_t{-1};
  switch (request.command) {
    case kWritePollingAddress:
      if (!whole || n < 0 || n > kHighestPollingAddress) return answer(rc::kInvalidSelection);
      set(kPollingAddress, Value(static_cast<std::int32_t>(n)));
      break;
    case kWriteDamping:
      if (std::isnan(v)) return answer(rc::kInvalidSelection);
      if (v < 0) return answer(rc::kTooLow);
      if (v > kHighestDamping) return answer(rc::kTooHigh);
      set(kDamping, Value(v));
      break;
    case kWriteUnits: {
      // For a value that is not whole, n is -1 and is never found. For 206 the unit index 1 and
      // the code 206 are both stored.
      const auto* unit = std::find(std::begin(kMainUnits), std::end(kMainUnits), n);
      if (!whole || unit == std::end(kMainUnits)) return answer(rc::kInvalidSelection);
      set(kMainValueUnit, Value(static_cast<std::int32_t>(unit - std::begin(kMainUnits))));
      set(kPvUnits, Value(static_cast<std::int32_t>(n)));
      break;
    }
    case kWritePreambles:
      if (!whole) return answer(rc::kInvalidSelection);
      if (n < kFewestPreambles) return answer(rc::kTooLow);
      if (n > kMostPreambles) return answer(rc::kTooHigh);
      set(kResponsePreambles, Value(static_cast<std::int32_t>(n)));
      break;
    case kBurstModeControl:
      // The analyser has no burst mode: it can only stay out of it.
      if (!whole || n != kBurstOff) return answer(rc::kInvalidSelection);
      set(kBurstMode, Value(static_cast<std::int32_t>(kBurstOff)));
      break;
    default: return answer(rc::kNotImplemented);
  }
  // Config changed is only set once a write has succeeded; every refusal above returns first and
  // changes nothing.
  status_ |= kConfigChanged;
  std::vector<Value> fields;
  for (const auto& name : request.replyFields) fields.push_back(parameter(name));
  return answer(rc::kSuccess, std::move(fields));
}

int Analyser::responsePreambles() const { return static_cast<int>(integer(kResponsePreambles)); }

// The reply echoes the number, the resolved unit and the value. Reading is not restricted by the
// lock or by write protection.
Reply Analyser::readParameter(const Request& request) {
  const auto number = numberField(request.data, 0);
  if (!number) return answer(rc::kTooFewBytes);
  const AddressDef* a = address(request.transaction, *number);
  if (!a) return answer(rc::kInvalidSelection);
  const ParameterDef* def = definition(a->parameter);
  if (!optionPresent(def->options)) return answer(rc::kInvalidSelection);
  return answer(rc::kSuccess, {Value(static_cast<std::int32_t>(*number)),
                               Value(static_cast<std::int32_t>(unitCode(a->unit))), parameter(a->parameter)});
}

// The checks run in a fixed order: number, address, fitted option, value present, write protection
// and read-only access. Only after these does the relay selection bypass the lock, and every other
// write must pass the lock and coerce.
Reply Analyser::writeParameter(const Request& request) {
  const auto number = numberField(request.data, 0);
  if (!number) return answer(rc::kTooFewBytes);
  const AddressDef* a = address(request.transaction, *number);
  if (!a) return answer(rc::kInvalidSelection);
  const ParameterDef* def = definition(a->parameter);
  if (!optionPresent(def->options)) return answer(rc::kInvalidSelection);
  if (request.data.size() < 3 || request.data[2].isEmpty()) return answer(rc::kTooFewBytes);
  if (integer(kWriteProtect) == 1) return answer(rc::kWriteProtected);
  if (def->access == Access::Read) return answer(rc::kInvalidSelection);
  const auto value = coerce(request.data[2], def->kind);
  if (def->name == kRelaySelect) {
    // Choosing the relay to show changes no setting: taken while locked, and
    // only a relay that is fitted.
    const auto n = value ? value->asInteger().value_or(-1) : -1;
    // The selection must be below both the fitted relay count and kMostRelays; n is only
    // non-negative when value holds a value, so dereferencing it below is covered.
    if (n < 0 || n >= integer(kRelayCount) || n >= kMostRelays) return answer(rc::kInvalidSelection);
    selectRelay(static_cast<int>(n));
    return answer(rc::kSuccess, {Value(static_cast<std::int32_t>(*number)),
                                 Value(static_cast<std::int32_t>(unitCode(a->unit))), *value});
  }
  // The enable code is writable while locked, and writing the access code into it is what unlocks
  // the analyser.
  if (locked() && def->name != kEnableCode) return answer(rc::kAccessRestricted);
  if (!value) return answer(rc::kInvalidSelection);

  bool restarts = false;
  // The reset request is never stored: 1 only restarts, and 2 restores factory defaults first and
  // then restarts.
  if (def->name == kResetRequest) {
    const auto reset = value->asInteger().value_or(-1);
    if (reset != kNoReset && reset != kSensorReset && reset != kGeneralReset) return answer(rc::kInvalidSelection);
    if (reset == kGeneralReset) restoreFactoryDefaults();
    restarts = reset != kNoReset;
  } else {
    // A new sensor type or operating mode takes a restart.
    restarts = (def->name == kSensorType || def->name == kMode) && !(parameter(def->name) == *value);
    set(def->name, *value);
  }
  status_ |= kConfigChanged;
  // The reply goes out before restart, so the cold start bit and the lock show from the next
  // exchange on.
  Reply r = answer(rc::kSuccess, {Value(static_cast<std::int32_t>(*number)),
                                  Value(static_cast<std::int32_t>(unitCode(a->unit))), *value});
  if (restarts) restart();
  return r;
}

// After a restart the analog output follows the measurement again and the
// device is locked until the access code is written.
void Analyser::restart() {
  coldStartPending_ = true;
  status_ &= static_cast<std::uint8_t>(~kFixedCurrent);
  set(kEnableCode, Value(static_cast<std::int32_t>(0)));
}

// Only read-write parameters go back to factory values; the others keep their current values.
// Every relay is reset and relay 0's settings are loaded into parameters_.
void Analyser::restoreFactoryDefaults() {
  relays_ = factoryRelays();
  for (std::size_t i = 0; i < kParameters.size(); ++i)
    if (kParameters[i].access == Access::ReadWrite) parameters_[i] = factoryParameters()[i];
  takeRelay(0);
}

}  // namespace qxr::device
