/*
 * Builds the device behind a configuration command: an analyser configured from the device file
 * and the access code setting, the link the options name opened on it, a host initialised with its
 * arrays and collections, and an online session over that link. The link's notes gather under a
 * mutex until reasons() joins and clears them, so each failure line carries only what was noticed
 * since the last call. Teardown releases the session, then the link.
 */
#include "qxr500/connection.h"

#include <unistd.h>

#include <cstdlib>

#include "qxr500/commands.h"
#include "qxr500/input.h"
#include "qxr500/links.h"
#include "qxr500/online.h"

namespace qxr::tool {

Connection::Connection(const LinkOptions& options) : options_(options) {
  const auto code = accessCodeSetting(std::getenv("QXR500_ACCESS_CODE"));
  device::AnalyserConfig config = options.deviceFile.empty() ? device::AnalyserConfig{} : readDeviceFile(options.deviceFile);
  config.accessCode = code;
  if (code) accessCode_ = *code;
  pollingOption(options.poll);
  analyser_ = std::make_unique<device::Analyser>(std::move(config));
  link_ = openLink(options.link, *analyser_,
                   {.note =
                        [this](const std::string& note) {
                          std::lock_guard lock(notesMutex_);
                          // A note is dropped only when it equals the last one kept: the notes a,
                          // a, b, a keep a, b, a.
                          if (notes_.empty() || notes_.back() != note) notes_.push_back(note);
                        },
                    .capture = openCapture(options.captureFile),
                    .security = {options.pskFile, options.allowInsecure}});
  host_.init();
  host_.computeArraysAndCollections();
  session_ = std::make_unique<online::Session>(host_, *link_, stderrLines());
  if (isatty(STDERR_FILENO)) session_->setProgress(progressLine());
}

Connection::~Connection() {
  // The session uses the link; the link the analyser.
  session_.reset();
  link_.reset();
}

void Connection::connect() {
  session_->connect(pollingOption(options_.poll));
  session_->storeIdentity();
}

std::string Connection::reasons() {
  std::lock_guard lock(notesMutex_);
  std::string all;
  for (const auto& n : notes_) all += (all.empty() ? "" : "; ") + n;
  notes_.clear();
  return all.empty() ? all : " (" + all + ")";
}

}  // namespace qxr::tool
