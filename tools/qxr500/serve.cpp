// qxr500 serve: the device explorer in a browser, on 127.0.0.1 by default.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "qxr500/commands.h"
#include "qxr500/dataset.h"
#include "qxr500/input.h"
#include "qxr500/links.h"
#include "qxr500/online.h"
#include "web/explorer.h"
#include "web/server.h"
#include "wire/link_url.h"

extern char** environ;

namespace qxr::tool {
namespace {

constexpr int kDefaultPort = 8500;

struct Listen {
  std::string host = "127.0.0.1";
  int port = kDefaultPort;
  bool portGiven = false;
};

Listen parseListen(const std::string& text) {
  Listen l;
  if (text.empty()) return l;
  wire::HostPort hp;
  try {
    hp = wire::parseHostPort(text);
  } catch (const wire::AddressError& e) {
    throw UsageError("--listen: expected HOST:PORT, got '" + text + "': " + e.what());
  }
  if (!hp.port) throw UsageError("--listen: expected HOST:PORT, got '" + text + "'");
  l.host = hp.host;
  l.port = *hp.port;
  l.portGiven = true;
  return l;
}

bool loopback(const std::string& host) { return host == "127.0.0.1" || host == "::1" || host == "localhost"; }

// Opens the address through a file only this user can read, so the token is
// not in the browser's command line for other users to see.
void openBrowser(const std::string& url, std::filesystem::path& dir) {
  char tmpl[] = "/tmp/qxr500-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  dir = tmpl;
  const auto file = dir / "open.html";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return;
  const std::string html = "<!doctype html><meta charset=utf-8><meta http-equiv=refresh content=\"0;url=" + url +
                           "\"><title>qxr500</title><a href=\"" + url + "\">Open the explorer</a>\n";
  const bool ok = ::write(fd, html.data(), html.size()) == static_cast<ssize_t>(html.size());
  ::close(fd);
  if (!ok) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string path = file.string();
  char* argv[] = {const_cast<char*>("xdg-open"), path.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

int runServe(const ServeOptions& options, std::ostream& out) {
  const auto code = accessCodeSetting(std::getenv("QXR500_ACCESS_CODE"));
  // A malformed link or unusable credentials are a usage error before anything starts.
  const LinkSecurity security{options.pskFile, options.allowInsecure};
  checkLink(options.link, security);
  const Listen listen = parseListen(options.listen);
  web::ExplorerOptions eo;
  if (!options.valuesFile.empty()) {
    eo.values = readDatasetFile(options.valuesFile);
    eo.valuesOrigin = std::filesystem::path(options.valuesFile).filename().string();
  }
  if (!options.deviceFile.empty()) eo.device = readDeviceFile(options.deviceFile);
  eo.device.accessCode = code;
  eo.link = options.link;
  // One capture file for every connection the explorer makes.
  eo.openLink = [url = options.link, capture = openCapture(options.captureFile), security](device::Analyser& analyser) {
    return openLink(url, analyser,
                    {.note = [](const std::string& note) { std::cerr << "qxr500: " << note << "\n"; },
                     .capture = capture,
                     .security = security});
  };
  eo.polling = pollingOption(options.poll);
  if (!(options.refresh >= 0)) throw UsageError("--refresh: expected a number of seconds, 0 or more");
  eo.upload = true;
  eo.refreshSeconds = options.refresh;

  if (!(options.abandonAfter > 0)) throw UsageError("--abandon-after: expected a number of seconds above 0");
  eo.abandonAfterSeconds = options.abandonAfter;

  // The signals end the run at any moment; every thread started below
  // inherits the mask, and one thread takes them. Before the explorer
  // serves (while it identifies and reads the device, which over a slow link
  // takes long), nothing is running that has to end: the process ends at
  // once. Afterwards the server stops and a method run still going ends
  // through its abort path before the process exits.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::mutex mu;
  std::condition_variable cv;
  bool serving = false, stopRequested = false;
  std::thread signals([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::unique_lock lk(mu);
    if (!serving && !stopRequested) {
      out.flush();
      std::_Exit(0);
    }
    stopRequested = true;
    cv.notify_all();
  });
  const auto endSignals = [&] {
    {
      std::lock_guard lk(mu);
      stopRequested = true;  // a signal from now on only wakes the thread
    }
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
  };

  std::unique_ptr<web::Explorer> explorer;
  std::unique_ptr<web::HttpServer> http;
  try {
    explorer = std::make_unique<web::Explorer>(std::move(eo));
    try {
      http = std::make_unique<web::HttpServer>(*explorer, listen.host, listen.port, web::newToken());
    } catch (const std::runtime_error&) {
      // The default port is taken: any free one will do; a port asked for is not replaced.
      if (listen.portGiven) throw UsageError("cannot listen on " + options.listen + ": the address is in use or not available");
      http = std::make_unique<web::HttpServer>(*explorer, listen.host, 0, web::newToken());
      std::cerr << "qxr500: port " << listen.port << " is in use; listening on port " << http->port() << " instead\n";
    }
  } catch (...) {
    endSignals();
    throw;
  }
  if (!loopback(listen.host))
    std::cerr << "qxr500: warning: listening on " << listen.host
              << ", reachable from other machines; anyone with the address and token can write to the device\n";
  const std::string shownHost = listen.host.find(':') != std::string::npos ? "[" + listen.host + "]" : listen.host;
  const std::string url =
      "http://" + shownHost + ":" + std::to_string(http->port()) + "/?token=" + http->gate().token();
  out << url << std::endl;

  std::atomic<bool> served{false};
  std::thread server([&] {
    http->run();
    served = true;
    std::lock_guard lk(mu);
    cv.notify_all();
  });
  {
    std::lock_guard lk(mu);
    serving = true;
  }
  std::filesystem::path browserDir;
  if (!options.noBrowser) openBrowser(url, browserDir);
  {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return stopRequested || served.load(); });
  }
  // The explorer stops first: a method run ends through its abort path, and
  // a write or reading in progress sends nothing more, so that the requests
  // waiting on them end before the server waits for its threads.
  explorer->shutdown();
  // The listener may not have started yet when the signal came: stop until
  // it has ended.
  while (!served) {
    http->stop();
    std::unique_lock lk(mu);
    cv.wait_for(lk, std::chrono::milliseconds(50), [&] { return served.load(); });
  }
  server.join();
  http.reset();
  explorer.reset();
  endSignals();
  if (!browserDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(browserDir, ec);
  }
  return 0;
}

}  // namespace qxr::tool
