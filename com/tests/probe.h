// What the COM probes share: one line per check ("ok - what" or
// "FAIL - what: detail"), HRESULTs in hex, and the closing count.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace qxr::probe {

inline int passed = 0;
inline int failed = 0;

inline void expect(bool ok, const std::string& what, const std::string& detail = "") {
  (ok ? passed : failed)++;
  std::printf("%s - %s%s%s\n", ok ? "ok" : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stdout);
}

inline std::string hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// Prints "N passed, N failed"; the probe's exit code.
inline int finish() {
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace qxr::probe
