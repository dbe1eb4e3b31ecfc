// qxr500 run: one method body on the in-memory host, with the simulated
// analyser behind it and a person or a script answering the prompts.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

#include "device/analyser.h"
#include "host/access_code.h"
#include "host/memory/builtins.h"
#include "host/memory/session.h"
#include "methods/methods.h"
#include "qxr500/commands.h"
#include "qxr500/user.h"
#include "variables/catalogue.h"
#include "variables/variables.h"

namespace qxr::tool {
namespace {

using host::memory::Session;

Json readValues(const std::string& file) {
  if (file.empty()) return Json::object();
  Json values = readJsonFile(file);
  if (!values.is_object()) throw UsageError("values file '" + file + "': expected a JSON object");
  for (auto it = values.begin(); it != values.end(); ++it)
    if (!variables::isVariable(it.key())) throw UsageError("values file '" + file + "': unknown variable '" + it.key() + "'");
  return values;
}

device::AnalyserConfig readDevice(const std::string& file) {
  if (file.empty()) return {};
  try {
    return device::configFromJson(readJsonFile(file));
  } catch (const device::ConfigError& e) {
    throw UsageError("device file '" + file + "': " + e.what());
  }
}

std::optional<std::vector<host::memory::Answer>> readAnswers(const std::string& file) {
  if (file.empty()) return std::nullopt;
  try {
    return parseAnswers(readJsonFile(file));
  } catch (const std::invalid_argument& e) {
    throw UsageError("answers file '" + file + "': " + e.what());
  }
}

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

int runMethod(const RunOptions& options, std::ostream& out) {
  // Everything that can be a usage error is checked before anything runs.
  const auto code = accessCodeSetting(std::getenv("QXR500_ACCESS_CODE"));
  if (!methods::find(options.method)) throw UsageError("unknown method '" + options.method + "'");
  const Json values = readValues(options.valuesFile);
  device::AnalyserConfig config = readDevice(options.deviceFile);
  config.accessCode = code;
  const auto answers = readAnswers(options.answersFile);

  Session s;
  device::Analyser analyser(std::move(config));
  host::memory::Redactor redactor(analyser.accessCode());

  std::unique_ptr<std::ofstream> trace;
  if (!options.traceFile.empty()) {
    trace = std::make_unique<std::ofstream>(options.traceFile, std::ios::binary | std::ios::trunc);
    if (!*trace) throw UsageError("cannot write trace file '" + options.traceFile + "'");
    s.host().setTraceSink([&](const host::memory::TraceRecord& r) {
      Json j{{"object", r.object}, {"op", r.op}, {"args", r.args}};
      if (r.result) {
        j["result"] = *r.result;
        // The one value read the server could make of the access code.
        if (r.op == "Value") {
          auto v = s.host().findAs<host::memory::MemVariableItem>(host::memory::Redactor::kCodeVariable, host::kVariable);
          if (v && v->id() == r.object) j["result"] = redactor.value(host::memory::Redactor::kCodeVariable, Session::valueOf(*r.result));
        }
      }
      printLine(*trace, j);
    });
  }

  s.init();
  s.setValues(values);
  s.computeArraysAndCollections();

  std::unique_ptr<host::memory::User> user;
  if (answers) user = std::make_unique<host::memory::ScriptedUser>(*answers, misfitNotes(std::cerr));
  else user = std::make_unique<TerminalUser>(std::cin, options.json ? std::cerr : out, STDIN_FILENO);

  host::memory::MethodRuns runs(s.host(), s.server(), analyser, *user, analyser.accessCode());
  if (options.json) runs.setTranscript([&out](const Json& r) { printLine(out, r); });
  else runs.setTranscript(readableTranscript(out));

  int status = 0;
  try {
    runs.run(options.method);
  } catch (const std::exception& e) {
    std::cerr << "qxr500: the run of '" << options.method << "' failed: " << e.what() << "\n";
    status = 1;
  }

  Json final = Json::object();
  for (std::size_t i = 0; i < variables::kCount; ++i) {
    const std::string name(variables::name(i));
    const host::Value v = s.host().value(name);
    if (!v.isEmpty()) final[name] = redactor.value(name, v);
  }
  if (options.json) {
    printLine(out, Json{{"event", "final"}, {"values", final}});
  } else {
    out << "final values:\n";
    for (auto it = final.begin(); it != final.end(); ++it)
      out << "  " << it.key() << " = " << it->dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  }
  return status;
}

}  // namespace qxr::tool
