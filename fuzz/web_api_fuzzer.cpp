// Fuzzes the explorer's request handling: the gate and the API handlers with
// arbitrary paths, headers and JSON bodies, on one explorer that lives for
// the whole run (as the served one does). The configuration routes read a
// configuration file from the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "web/explorer.h"
#include "web/gate.h"

namespace {

const char* const kPaths[] = {
    "/api/edits", "/api/apply", "/api/revert", "/api/methods/loop_test/runs", "/api/runs/1/reply",
    "/api/runs/1/abort", "/api/menus/root_menu", "/api/variables/manu_hold_time", "/api/session", "/api/tree",
    "/api/runs/1/transcript", "/", "/api/pending", "/api/runs/current", "/api/methods", "/api/process",
    "/api/refresh", "/api/runs/2/reply", "/api/runs/2/abort", "/api/writes", "/api/print/menu_Print_Online",
    // The configuration as a file (bodies {"file": CONFIGURATION, ...}) and the offline dataset.
    "/api/configuration", "/api/configuration/compare", "/api/configuration/plan", "/api/configuration/restore",
    "/api/offline", "/api/offline/menus/offline_root_menu", "/api/offline/variables/tag", "/api/offline/edits",
    "/api/offline/open", "/api/offline/configuration",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qxr::web::Explorer explorer(qxr::web::ExplorerOptions{});
  static qxr::web::Gate gate("token", "127.0.0.1", 8500);
  if (size < 2) return 0;
  qxr::web::Request r;
  const std::uint8_t selector = data[0], flags = data[1];
  std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  r.method = (flags & 1) ? "GET" : "POST";
  if (selector < sizeof kPaths / sizeof *kPaths) {
    r.path = kPaths[selector];
    r.body = rest;
  } else {
    // The path itself from the input, up to the first newline; the rest is the body.
    const auto nl = rest.find('\n');
    r.path = "/api/" + rest.substr(0, nl);
    r.body = nl == std::string::npos ? "" : rest.substr(nl + 1);
  }
  r.headers["host"] = (flags & 2) ? "evil.example:8500" : "127.0.0.1:8500";
  r.headers["content-type"] = "application/json";
  r.headers["origin"] = (flags & 4) ? "http://evil.example" : "http://127.0.0.1:8500";
  // Two browser sessions, so that the edit lease and run ownership change hands.
  r.session = (flags & 8) ? "other" : "fuzz";
  if (flags & 16) r.headers["cookie"] = "qxr500_8500=token";
  if (flags & 64) r.headers["authorization"] = (flags & 128) ? "Bearer token" : "Basic eDp5";
  if (flags & 32) r.query["lang"] = rest.substr(0, 2);
  if (gate.refuse(r)) return 0;
  if (gate.exchange(r)) return 0;
  (void)gate.session(r);
  const auto out = explorer.handle(r);
  // Every answer is a status the page understands.
  if (out.status < 200 || out.status >= 600) __builtin_trap();
  if (out.status == 500) __builtin_trap();
  return 0;
}
