/*
 * Reads the module's device access code from the registry value, then the environment variable,
 * stopping at the first setting present. Each reader reports whether its setting is absent,
 * malformed or a code, and writes the code only in the last case; a malformed setting ends the
 * search with no code.
 */
#include "com/server/access_setting.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "com/common/convert.h"
#include "host/access_code.h"

namespace qxr::com {
namespace {

enum class Found { absent, malformed, code };

Found fromRegistry(std::int32_t& code) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"" QXR_SETTINGS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return Found::absent;
  DWORD type = 0;
  wchar_t data[16] = {};
  DWORD size = sizeof data - sizeof(wchar_t);  // room for a terminator of a REG_SZ stored without one
  const LSTATUS status =
      RegQueryValueExW(key, L"" QXR_ACCESS_CODE_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (status == ERROR_FILE_NOT_FOUND) return Found::absent;
  if (status != ERROR_SUCCESS) return Found::malformed;  // e.g. longer than any code
  std::optional<std::int32_t> value;
  // A number is taken only when it is exactly a DWORD's four bytes and a valid code.
  if (type == REG_DWORD && size == sizeof(DWORD)) {
    DWORD number = 0;
    std::memcpy(&number, data, sizeof number);
    if (host::validAccessCode(number)) value = static_cast<std::int32_t>(number);
  } else if (type == REG_SZ) {
    // size counts bytes, and wcsnlen stops at a stored terminator or at the units read, so a
    // REG_SZ with or without a terminator parses alike.
    value = host::accessCodeFromText(narrow(data, wcsnlen(data, size / sizeof(wchar_t))));
  }
  if (!value) return Found::malformed;
  code = *value;
  return Found::code;
}

Found fromEnvironment(std::int32_t& code) {
  wchar_t text[16] = {};
  const DWORD length = GetEnvironmentVariableW(L"" QXR_ACCESS_CODE_VARIABLE, text, 16);
  if (length == 0) {
    // Unset, or set to the empty text: the latter is a malformed setting.
    return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? Found::absent : Found::malformed;
  }
  // A value that does not fit returns the size it needs, terminator included: a 20-character value
  // returns 21, so 16 or more means too long.
  if (length >= 16) return Found::malformed;
  const auto value = host::accessCodeFromText(narrow(text, length));
  if (!value) return Found::malformed;
  code = *value;
  return Found::code;
}

}  // namespace

std::optional<std::int32_t> configuredAccessCode() {
  std::int32_t code = 0;
  for (auto source : {fromRegistry, fromEnvironment}) {
    switch (source(code)) {
      case Found::code: return code;
      case Found::malformed: return std::nullopt;  // refused, never replaced by a later setting
      case Found::absent: break;
    }
  }
  return std::nullopt;
}

}  // namespace qxr::com
