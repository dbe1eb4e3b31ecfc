// qxr500: the server loaded into the in-memory host with the simulated
// analyser behind it. `dump` prints every item's evaluated attributes, `run`
// runs one method body.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "qxr500/commands.h"

int main(int argc, char** argv) {
  using qxr::tool::UsageError;
  CLI::App app{"qxr500 - the QXR 500 device-description server on an in-memory host"};
  app.require_subcommand(1);

  qxr::tool::DumpOptions dump;
  auto* dumpCmd = app.add_subcommand("dump", "Compute every item once and print the evaluated description as JSON");
  dumpCmd->add_option("--values", dump.valuesFile, "JSON object of variable name -> host value");
  dumpCmd->add_option("--trace", dump.traceFile, "write every host operation the server calls, one JSON object a line");
  dumpCmd->add_option("names", dump.names, "only print these items");

  qxr::tool::RunOptions run;
  auto* runCmd = app.add_subcommand("run", "Run one method body against the simulated analyser");
  runCmd->add_option("method", run.method, "method name")->required();
  runCmd->add_option("--values", run.valuesFile, "JSON object of variable name -> host value");
  runCmd->add_option("--device", run.deviceFile, "simulated analyser configuration");
  runCmd->add_option("--answers", run.answersFile, "scripted user answers (JSON array)");
  runCmd->add_flag("--json", run.json, "JSON-lines transcript");
  runCmd->add_option("--trace", run.traceFile, "write every host operation the server calls");

  // Name an unknown subcommand rather than only saying one is required.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string sub = argv[1];
    if (sub != "dump" && sub != "run") {
      std::cerr << "qxr500: unknown subcommand '" << sub << "' (expected dump or run)\n";
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "qxr500: " << e.what() << "\n";
    return 2;
  }

  try {
    // A malformed access code setting is refused whatever the subcommand.
    qxr::tool::accessCodeSetting(std::getenv("QXR500_ACCESS_CODE"));
    if (dumpCmd->parsed()) return qxr::tool::runDump(dump, std::cout);
    if (runCmd->parsed()) return qxr::tool::runMethod(run, std::cout);
  } catch (const UsageError& e) {
    std::cerr << "qxr500: " << e.what() << "\n";
    return 2;
  }
  return 2;
}
