// Where the module gets the device access code, through COM: from the host's
// builtins object where it answers IDeviceAccessCode with a code; otherwise
// from the module's setting - the registry value, then QXR500_ACCESS_CODE -
// and, with no valid code anywhere, the unlock method tells the user that
// none is configured and ends: no failure reaches the host. A code out of
// range from the host fails the run. Writes and removes the module's
// settings key (HKEY_LOCAL_MACHINE) and sets the variable in this process.
// Prints one line per check and a last line "N passed, N failed"; exits
// non-zero when a check failed. The module must be registered.
//
// usage: qxr_com_access_probe PATH\DDCKRV_H07730204.dll
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "com/common/convert.h"
#include "com/server/access_setting.h"
#include "com/tests/probe.h"
#include "device/analyser.h"
#include "memory_host/builtins.h"
#include "memory_host/session.h"
#include "host/operation_args.h"

namespace {

using namespace qxr;
using namespace qxr::probe;
using host::Ptr;
namespace memory = host::memory;

constexpr std::string_view kEnableCode = "manu_alarm_enable_code";
constexpr int kLocked = 0;
const std::string kNoCode = "No device access code is configured.";
const std::string kEnterCode = "Please enter device access code!";
const std::string kWrongCode = "Wrong access code!";

// Enters the given code at the code prompt; acknowledges every message and
// keeps its text.
class ProbeUser final : public memory::User {
 public:
  explicit ProbeUser(int entry) : entry_(entry) {}
  memory::Answer acknowledge(const std::string& text) override {
    shown.push_back(text);
    return {memory::Answer::Kind::Ok};
  }
  memory::Answer delay(std::int32_t, const std::string& text) override { return acknowledge(text); }
  memory::Answer select(const std::string& text, const std::vector<std::string>&) override {
    shown.push_back(text);
    return {memory::Answer::Kind::Cancel};
  }
  memory::Answer enter(const std::string& text, const std::string&, bool) override {
    shown.push_back(text);
    return {memory::Answer::Kind::Value, static_cast<double>(entry_)};
  }
  void show(const std::string& text) override { shown.push_back(text); }
  bool saw(const std::string& text) const {
    for (const auto& s : shown)
      if (s.starts_with(text)) return true;
    return false;
  }
  std::vector<std::string> shown;

 private:
  int entry_;
};

// The builtins of a host that has no access-code interface: every builtin
// passed on, nothing else answered.
class PlainBuiltins final : public host::BuiltinServices {
 public:
  explicit PlainBuiltins(Ptr<host::BuiltinServices> inner) : b_(std::move(inner)) {}
#define BUILTIN_OP(Op, Args, A, Result)                                 \
  host::ResultOf<&host::BuiltinServices::Op> Op(QXR_HOST_PARAMS(Args, A)) override { \
    return b_->Op(QXR_HOST_LIST(QXR_HOST_ARGS_##Args(QXR_HOST_ARG_NAME, A)));       \
  }
#include "host/operations.def"

 private:
  Ptr<host::BuiltinServices> b_;
};

// ---- the module's setting ----

const wchar_t* const kKey = L"" QXR_SETTINGS_KEY;
const wchar_t* const kValue = L"" QXR_ACCESS_CODE_VALUE;

void clearRegistry() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey); }
bool setRegistry(DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueExW(key, kValue, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}
bool setRegistryNumber(DWORD n) { return setRegistry(REG_DWORD, &n, sizeof n); }
bool setRegistryText(const std::wstring& text) {
  return setRegistry(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}
void setEnvironment(const wchar_t* text) { SetEnvironmentVariableW(L"" QXR_ACCESS_CODE_VARIABLE, text); }

// ---- one run of meth_access_device through COM ----

struct Outcome {
  bool failed = false;  // the run reached the caller as a failure
  std::int32_t failure = 0;
  bool unlocked = false;
  std::string enableCode;  // what the device holds afterwards, for the report
  ProbeUser user{0};
};

Outcome unlock(std::optional<std::int32_t> hostCode, bool plainHost, int entry, int deviceCode) {
  Outcome out;
  out.user = ProbeUser(entry);
  memory::Session s(memory::Session::Via::Com);
  s.init();
  s.computeArraysAndCollections();
  device::AnalyserConfig config;
  config.accessCode = deviceCode;
  config.parameters[std::string(kEnableCode)] = host::Value(static_cast<std::int32_t>(kLocked));
  device::Analyser analyser(config);
  memory::MethodRuns runs(s.host(), s.server(), analyser, out.user, hostCode);
  if (plainHost) {
    auto inner = s.host().builtinsProvider();
    s.host().setBuiltinsProvider([inner](Ptr<host::MethodItem> obj, std::string_view name) {
      return Ptr<host::BuiltinServices>(std::make_shared<PlainBuiltins>(inner(obj, name)));
    });
  }
  try {
    runs.run("meth_access_device");
  } catch (const host::HostError& e) {
    out.failed = true;
    out.failure = e.code();
  }
  out.unlocked = !analyser.locked() && host::eq(analyser.parameter(kEnableCode), deviceCode);
  out.enableCode = analyser.parameter(kEnableCode).toString();
  return out;
}

// What happened, for a failed check's report (never a configured code: the
// device's value is the probe's own).
std::string describe(const Outcome& r) {
  std::string text = (r.failed ? "failed " + std::to_string(r.failure) : std::string("ended")) +
                     ", device enable code " + r.enableCode + ", shown:";
  for (const auto& s : r.user.shown) text += " [" + s.substr(0, 40) + "]";
  return text;
}

void checkFromTheHost() {
  auto r = unlock(58, false, 58, 58);
  expect(!r.failed && r.unlocked, "the host's code unlocks (IDeviceAccessCode on the builtins object)", describe(r));
  // The host's code wins over the module's setting.
  setRegistryNumber(33);
  r = unlock(58, false, 58, 58);
  expect(!r.failed && r.unlocked, "the host's code is used before the module's setting", describe(r));
  clearRegistry();
  r = unlock(0, false, 0, 58);
  expect(r.failed && r.failure == E_INVALIDARG && !r.unlocked,
         "a host code out of range (0) fails the run with E_INVALIDARG");
}

void checkFromTheSetting() {
  for (const bool plain : {false, true}) {
    const std::string host = plain ? "a host without IDeviceAccessCode" : "a host that holds no code (S_FALSE)";
    clearRegistry();
    setEnvironment(nullptr);
    auto r = unlock(std::nullopt, plain, 58, 58);
    expect(!r.failed && !r.unlocked && r.user.saw(kNoCode) && !r.user.saw(kEnterCode),
           host + ", nothing configured: the user is told, nothing is asked or written, no failure");

    setEnvironment(L"58");
    r = unlock(std::nullopt, plain, 58, 58);
    expect(!r.failed && r.unlocked, host + ": QXR500_ACCESS_CODE unlocks", describe(r));

    setRegistryNumber(33);
    r = unlock(std::nullopt, plain, 33, 33);
    expect(!r.failed && r.unlocked, host + ": the registry value (REG_DWORD) comes before the environment", describe(r));
    r = unlock(std::nullopt, plain, 58, 33);
    expect(!r.failed && !r.unlocked && r.user.saw(kWrongCode), host + ": the environment's code is then wrong", describe(r));

    setRegistryText(L"07");
    r = unlock(std::nullopt, plain, 7, 7);
    expect(!r.failed && r.unlocked, host + ": a REG_SZ value of digits", describe(r));

    // A malformed value is refused, never replaced by a later setting.
    for (const auto& [what, set] : std::vector<std::pair<std::string, bool (*)()>>{
             {"REG_DWORD 0", [] { return setRegistryNumber(0); }},
             {"REG_DWORD 100", [] { return setRegistryNumber(100); }},
             {"REG_SZ 5x", [] { return setRegistryText(L"5x"); }},
             {"REG_SZ of 40 digits", [] { return setRegistryText(std::wstring(40, L'1')); }},
             {"REG_BINARY", [] { return setRegistry(REG_BINARY, "\x21", 1); }},
         }) {
      set();
      r = unlock(std::nullopt, plain, 58, 58);
      expect(!r.failed && !r.unlocked && r.user.saw(kNoCode), host + ": registry value " + what + " is refused", describe(r));
    }
    clearRegistry();
    for (const wchar_t* bad : {L"0", L"100", L"", L"5x", L" 5"}) {
      setEnvironment(bad);
      r = unlock(std::nullopt, plain, 5, 5);
      expect(!r.failed && !r.unlocked && r.user.saw(kNoCode),
             host + ": QXR500_ACCESS_CODE=\"" + com::narrow(bad, wcslen(bad)) + "\" is refused");
    }
  }
  clearRegistry();
  setEnvironment(nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qxr_com_access_probe PATH\\DDCKRV_H07730204.dll\n");
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  try {
    checkFromTheHost();
    checkFromTheSetting();
  } catch (const std::exception& e) {
    expect(false, "the checks ran to their end", e.what());
  }
  clearRegistry();
  return finish();
}
