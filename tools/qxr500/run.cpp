// qxr500 run: one method body on the in-memory host, with the simulated
// analyser behind it and a person or a script answering the prompts.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include "device/analyser.h"
#include "host/access_code.h"
#include "memory_host/builtins.h"
#include "memory_host/session.h"
#include "methods/methods.h"
#include "online/run_outcome.h"
#include "qxr500/commands.h"
#include "qxr500/input.h"
#include "qxr500/user.h"
#include "variables/catalogue.h"
#include "qxr500/links.h"
#include "qxr500/online.h"
#include "variables/variables.h"

namespace qxr::tool {
namespace {

using host::memory::Session;


void printLine(std::ostream& out, const Json& j) {
  out << j.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
}

std::string argList(const Json& args) {
  std::string s;
  for (const auto& a : args) {
    if (!s.empty()) s += ", ";
    s += a.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return s;
}

// The transcript for a person: runs indented by their nesting.
host::memory::TranscriptSink readableTranscript(std::ostream& out) {
  auto depth = std::make_shared<int>(0);
  return [&out, depth](const Json& r) {
    if (r.contains("builtin")) {
      out << std::string(static_cast<std::size_t>(2 * *depth), ' ') << r["builtin"].get<std::string>() << "("
          << argList(r["args"]) << ")";
      if (r.contains("result")) out << " -> " << r["result"].dump(-1, ' ', false, Json::error_handler_t::replace);
      out << '\n';
    } else if (r["event"] == "begin") {
      out << std::string(static_cast<std::size_t>(2 * *depth), ' ') << "begin " << r["method"].get<std::string>()
          << (r["inAbort"].get<bool>() ? " (abort method)" : "") << '\n';
      ++*depth;
    } else if (r["event"] == "end") {
      --*depth;
      out << std::string(static_cast<std::size_t>(2 * *depth), ' ') << "end " << r["method"].get<std::string>()
          << '\n';
    }
    out << std::flush;
  };
}

}  // namespace

std::optional<int> accessCodeSetting(const char* text) {
  if (!text) return std::nullopt;
  const auto code = host::accessCodeFromText(text);
  // The message never repeats the setting: it may be the code itself.
  if (!code) throw UsageError("QXR500_ACCESS_CODE is malformed: it must be a whole number from 1 to 99");
  return *code;
}

int runMethod(const RunOptions& options, std::ostream& realOut) {
  // Everything that can be a usage error is checked before anything runs.
  const auto code = accessCodeSetting(std::getenv("QXR500_ACCESS_CODE"));
  if (!methods::find(options.method)) throw UsageError("unknown method '" + options.method + "'");
  const online::Polling polling = pollingOption(options.poll);
  const Json values = options.valuesFile.empty() ? Json::object() : readValuesFile(options.valuesFile);
  device::AnalyserConfig config = options.deviceFile.empty() ? device::AnalyserConfig{} : readDeviceFile(options.deviceFile);
  config.accessCode = code;
  std::optional<AnswersFile> answers;
  if (!options.answersFile.empty()) answers = readAnswersFile(options.answersFile);

  // A scripted run takes no time; its output is held back until the run is
  // over, so that an answer the run refuses is a usage error with nothing on
  // standard output.
  std::ostringstream held, heldNotes;
  std::ostream& out = answers ? static_cast<std::ostream&>(held) : realOut;

  Session s;
  device::Analyser analyser(std::move(config));
  host::memory::Redactor redactor(analyser.accessCode());
  // What the link itself notices goes to standard error as it happens.
  const auto link = openLink(options.link, analyser,
                             {.note = [](const std::string& note) { std::cerr << "qxr500: " << note << "\n"; },
                              .capture = openCapture(options.captureFile),
                              .security = {options.pskFile, options.allowInsecure}});

  std::unique_ptr<TraceFile> trace;
  if (!options.traceFile.empty()) {
    trace = std::make_unique<TraceFile>(options.traceFile);
    s.host().setTraceSink([&](const host::memory::TraceRecord& r) {
      Json j = TraceFile::line(r);
      // The one value read the server could make of the access code.
      if (r.result && r.op == "Value") {
        auto v = s.host().findAs<host::memory::MemVariableItem>(host::memory::Redactor::kCodeVariable, host::kVariable);
        if (v && v->id() == r.object) j["result"] = redactor.value(host::memory::Redactor::kCodeVariable, host::memory::fromJson(*r.result));
      }
      trace->write(j);
    });
  }

  s.init();
  s.setValues(values);
  s.computeArraysAndCollections();

  std::unique_ptr<host::memory::User> user;
  host::memory::ScriptedUser* script = nullptr;
  if (answers) {
    auto scripted = std::make_unique<host::memory::ScriptedUser>(answers->answers, misfitNotes(heldNotes));
    script = scripted.get();
    user = std::move(scripted);
  } else {
    user = std::make_unique<TerminalUser>(std::cin, options.json ? std::cerr : out, STDIN_FILENO);
  }

  // The device first: nothing is sent to a device that is not this one.
  online::Session session(s, *link, stderrLines());
  try {
    session.connect(polling);
  } catch (const std::runtime_error& e) {
    std::cerr << "qxr500: " << e.what() << "\n";
    return 1;
  }

  host::memory::MethodRuns runs(s.host(), s.server(), session.line(), *user, analyser.accessCode());
  runs.deviceLink().setAddress(session.address());
  runs.setLanguage(options.language);
  runs.deviceLink().setNotes([](const std::string& note) { std::cerr << "qxr500: " << note << "\n"; });
  online::RunOutcome outcome;
  host::memory::TranscriptSink readable = options.verbose ? readableTranscript(out) : host::memory::TranscriptSink();
  runs.setTranscript([&](const Json& r) {
    outcome(r);
    if (options.json) printLine(out, r);
    else if (readable) readable(r);
  });

  int status = 0;
  std::string failure;
  try {
    runs.run(options.method);
  } catch (const std::exception& e) {
    failure = e.what();
    status = 1;
  }
  if (script && script->refusal()) throw answers->refused(*script->refusal());

  Json final = host::memory::heldValues(s.host(), redactor);
  auto shown = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
  if (options.json) {
    printLine(out, Json{{"event", "final"}, {"values", final}});
  } else {
    if (!outcome.saved().empty()) {
      out << "saved:\n";
      for (const auto& name : outcome.saved())
        out << "  " << name << " = " << (final.contains(name) ? shown(final[name]) : "(empty)") << '\n';
    }
    if (status == 0) out << options.method << (outcome.aborted() ? ": aborted" : ": done") << '\n';
    if (options.verbose) {
      out << "final values:\n";
      for (auto it = final.begin(); it != final.end(); ++it) out << "  " << it.key() << " = " << shown(*it) << '\n';
    }
  }
  if (answers) {
    std::cerr << heldNotes.str();
    realOut << held.str() << std::flush;
  }
  if (status != 0) std::cerr << "qxr500: the run of '" << options.method << "' failed: " << failure << "\n";
  return status;
}

}  // namespace qxr::tool
