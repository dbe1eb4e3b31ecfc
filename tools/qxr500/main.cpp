// qxr500: the server loaded into the in-memory host with the simulated
// analyser behind it. `dump` prints every item's evaluated attributes, `run`
// runs one method body.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "qxr500/commands.h"
#include "wire/link.h"

namespace {

// A message as one line: control characters (from file names or keys) are
// shown escaped.
std::string oneLine(const std::string& message) {
  // Printable ASCII and every byte from 0x80 up pass through unchanged, so UTF-8 text stays
  // readable. Control bytes and DEL become \x and two lowercase hex digits: a newline, 0x0A, gives
  // c >> 4 = 0 and c & 15 = 10, so "\x0a".
  std::string out;
  for (unsigned char c : message) {
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else {
      static const char* const kHex = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// Exit status: 2 for an unknown subcommand, a parse error or a UsageError, 1 for a LinkError, and
// otherwise whatever the chosen subcommand returns.
int main(int argc, char** argv) {
  using qxr::tool::UsageError;
  // These help texts are defined once so that every subcommand taking --link, --psk-file,
  // --allow-insecure, --capture or --poll describes it the same way.
  const std::string linkHelp =
      "the device: sim, hart-ip://HOST[:PORT], hart-ip+udp://HOST[:PORT], hart-ips://HOST[:PORT], "
      "hart-ips+udp://HOST[:PORT], serial:PATH";
  const std::string pskHelp = "credentials of a hart-ips link: a JSON file its owner alone can read";
  const std::string insecureHelp = "use a device without version-2 security in version 1 (unencrypted)";
  const std::string captureHelp = "write every HART-IP message or serial frame sent and received to a pcap-ng file";
  const std::string pollHelp = "the device's polling address (0 to 15, default 0), or find: the first that answers";
  CLI::App app{"qxr500 - the QXR 500 device-description server on an in-memory host"};
  // CLI11 then rejects a command line with no subcommand, or with more than one.
  app.require_subcommand(1);

  // Each options struct is a local bound by reference to its options, so it must outlive
  // app.parse. It is then passed as is to the subcommand's function.
  qxr::tool::DumpOptions dump;
  auto* dumpCmd = app.add_subcommand("dump", "Compute every item once and print the evaluated description as JSON");
  dumpCmd->add_option("--values", dump.valuesFile, "JSON object of variable name -> host value");
  dumpCmd->add_option("--before", dump.beforeFile,
                      "compute every item with these values first, then again on the same objects with --values");
  dumpCmd->add_option("--trace", dump.traceFile, "write every host operation the server calls, one JSON object a line");
  dumpCmd->add_option("names", dump.names, "only print these items");

  qxr::tool::RunOptions run;
  auto* runCmd = app.add_subcommand("run", "Run one method body against the simulated analyser");
  runCmd->add_option("method", run.method, "method name")->required();
  runCmd->add_option("--values", run.valuesFile, "JSON object of variable name -> host value");
  runCmd->add_option("--device", run.deviceFile, "simulated analyser configuration");
  runCmd->add_option("--answers", run.answersFile, "scripted user answers (JSON array)");
  runCmd->add_flag("--json", run.json, "JSON-lines transcript");
  runCmd->add_flag("--verbose", run.verbose, "also show every builtin call the body makes, and the final values");
  runCmd->add_option("--lang", run.language, "language of the prompts and messages")
      ->check(CLI::IsMember({"en", "fr", "de", "kt"}));
  runCmd->add_option("--trace", run.traceFile, "write every host operation the server calls");
  runCmd->add_option("--link", run.link, linkHelp);
  runCmd->add_option("--capture", run.captureFile, captureHelp);
  runCmd->add_option("--poll", run.poll, pollHelp);
  runCmd->add_option("--psk-file", run.pskFile, pskHelp);
  runCmd->add_flag("--allow-insecure", run.allowInsecure, insecureHelp);

  qxr::tool::ReadOptions read;
  auto* readCmd = app.add_subcommand("read", "Read variables from the device through the commands that carry them");
  readCmd->add_option("names", read.names, "variable names")->required();
  readCmd->add_option("--device", read.deviceFile, "simulated analyser configuration");
  readCmd->add_option("--link", read.link, linkHelp);
  readCmd->add_option("--capture", read.captureFile, captureHelp);
  readCmd->add_option("--poll", read.poll, pollHelp);
  readCmd->add_option("--psk-file", read.pskFile, pskHelp);
  readCmd->add_flag("--allow-insecure", read.allowInsecure, insecureHelp);
  readCmd->add_flag("--json", read.json, "one JSON object of the values");

  // Registers the six link options shared by backup, restore and diff, binding them into the given
  // LinkOptions. Read and run register them one by one because they bind into fields of their own
  // options structs.
  auto linkOptions = [&](CLI::App* cmd, qxr::tool::LinkOptions& o) {
    cmd->add_option("--device", o.deviceFile, "simulated analyser configuration");
    cmd->add_option("--link", o.link, linkHelp);
    cmd->add_option("--capture", o.captureFile, captureHelp);
    cmd->add_option("--poll", o.poll, pollHelp);
    cmd->add_option("--psk-file", o.pskFile, pskHelp);
    cmd->add_flag("--allow-insecure", o.allowInsecure, insecureHelp);
  };
#ifndef _WIN32  // the configuration files are written as POSIX files are: synced, renamed, the folder synced
  // On Windows none of these five subcommands is registered, and the dispatch below is guarded the
  // same way, so naming one gives the unknown-subcommand message.
  qxr::tool::BackupOptions backup;
  auto* backupCmd = app.add_subcommand("backup", "Read the device's configuration into a file");
  backupCmd->add_option("file", backup.file, "the configuration file to write")->required();
  linkOptions(backupCmd, backup.link);

  qxr::tool::RestoreOptions restore;
  auto* restoreCmd = app.add_subcommand("restore", "Write a configuration file's values that differ to the device");
  restoreCmd->add_option("file", restore.file, "the configuration file")->required();
  restoreCmd->add_flag("--dry-run", restore.dryRun, "print what would be written, in order, and write nothing");
  restoreCmd->add_flag("--yes", restore.yes, "do not ask before writing");
  linkOptions(restoreCmd, restore.link);

  qxr::tool::DiffOptions diff;
  auto* diffCmd = app.add_subcommand("diff", "Compare two configurations: files, or a file and the device ('device')");
  diffCmd->add_option("a", diff.a, "a configuration file, or device")->required();
  diffCmd->add_option("b", diff.b, "a configuration file, or device")->required();
  diffCmd->add_flag("--json", diff.json, "{NAME: {\"a\": V, \"b\": V}}");
  linkOptions(diffCmd, diff.link);

  // The device server and the explorer are the Linux tool's too.
  qxr::tool::DeviceOptions device;
  auto* deviceCmd = app.add_subcommand("device", "Serve the simulated analyser as a HART device over HART-IP and a serial line");
  deviceCmd->add_option("--device", device.deviceFile, "simulated analyser configuration");
  deviceCmd->add_option("--hart-ip", device.hartIp, "HOST:PORT to listen on (default 127.0.0.1:5094)");
  deviceCmd->add_flag("--udp", device.udp, "also listen on UDP");
  deviceCmd->add_flag("--serial", device.serial, "also answer on a new pseudo-terminal");
  deviceCmd->add_option("--capture", device.captureFile, captureHelp);
  deviceCmd->add_option("--for", device.forSeconds, "stop after this many seconds");
  deviceCmd->add_flag("--secure", device.secure, "serve HART-IP version 2 only (TLS/DTLS with pre-shared keys)");
  deviceCmd->add_option("--psk-file", device.pskFile, "the credential slots (with --secure)");
  deviceCmd->add_option("--state", device.stateFile, "where provisioning keeps the slots (default: beside --psk-file)");

  qxr::tool::ServeOptions serve;
  auto* serveCmd = app.add_subcommand("serve", "Serve the device explorer in a browser");
  serveCmd->add_option("--link", serve.link, linkHelp);
  serveCmd->add_option("--capture", serve.captureFile, captureHelp);
  serveCmd->add_option("--poll", serve.poll, pollHelp);
  serveCmd->add_option("--psk-file", serve.pskFile, pskHelp);
  serveCmd->add_flag("--allow-insecure", serve.allowInsecure, insecureHelp);
  serveCmd->add_option("--device", serve.deviceFile, "simulated analyser configuration");
  serveCmd->add_option("--values", serve.valuesFile, "JSON object of variable name -> host value");
  serveCmd->add_option("--listen", serve.listen, "HOST:PORT to listen on (default 127.0.0.1:8500, or any free port)");
  serveCmd->add_option("--refresh", serve.refresh, "seconds between reads of the dynamic values (default 2; 0: on demand)");
  serveCmd->add_option("--abandon-after", serve.abandonAfter,
                       "seconds without an open page of its browser session before a method run ends through its abort path (default 60)");
  serveCmd->add_flag("--no-browser", serve.noBrowser, "do not open a browser");
#endif

  // Name an unknown subcommand rather than only saying one is required.
  if (argc > 1 && argv[1][0] != '-') {
    // Only the first argument is checked, and only when it does not begin with '-', so `qxr500
    // --help` still reaches CLI11. An empty first argument passes this test and is reported as
    // unknown.
    const std::string sub = argv[1];
    std::string known;
    bool found = false;
    // A filter that accepts every subcommand returns all of them in the order they were added.
    const auto subs = app.get_subcommands([](const CLI::App*) { return true; });
    for (std::size_t i = 0; i < subs.size(); ++i) {
      found |= subs[i]->get_name() == sub;
      // Joins the names with ", " and puts " or " before the last: for dump, run and read, i = 0
      // gives "dump", i = 1 adds ", run", and i = 2 (the last) adds " or read".
      known += (i == 0 ? "" : i + 1 == subs.size() ? " or " : ", ") + subs[i]->get_name();
    }
    if (!found) {
      std::cerr << "qxr500: unknown subcommand '" << oneLine(sub) << "' (expected " << known << ")\n";
      // Exits before parsing, so CLI11's generic "a subcommand is required" message never hides
      // the mistyped name.
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // Help requests arrive as exceptions, and app.exit prints the help and returns CLI11's exit
    // code for them.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // The message is passed through oneLine because a CLI11 parse error can quote an argument that
    // holds control characters.
    std::cerr << "qxr500: " << oneLine(e.what()) << "\n";
    return 2;
  }

  // The access code check sits inside this try so that a malformed QXR500_ACCESS_CODE gives a
  // UsageError and exit status 2 for every subcommand. When the variable is unset,
  // accessCodeSetting returns an empty optional and throws nothing. Its result is dropped here,
  // because each subcommand reads the setting again.
  try {
    // A malformed access code setting is refused whatever the subcommand.
    qxr::tool::accessCodeSetting(std::getenv("QXR500_ACCESS_CODE"));
    // Exactly one subcommand was parsed, so at most one of these conditions holds and its
    // function's return value becomes the exit status.
    if (dumpCmd->parsed()) return qxr::tool::runDump(dump, std::cout);
    if (runCmd->parsed()) return qxr::tool::runMethod(run, std::cout);
    if (readCmd->parsed()) return qxr::tool::readVariables(read, std::cout);
#ifndef _WIN32
    if (backupCmd->parsed()) return qxr::tool::backupConfiguration(backup);
    if (restoreCmd->parsed()) return qxr::tool::restoreConfiguration(restore, std::cout);
    if (diffCmd->parsed()) return qxr::tool::diffConfigurations(diff, std::cout);
    if (deviceCmd->parsed()) return qxr::tool::runDevice(device, std::cout, std::cerr);
    if (serveCmd->parsed()) return qxr::tool::runServe(serve, std::cout);
#endif
  } catch (const UsageError& e) {
    // Usage errors from the subcommands end the same way as parse errors: one escaped line and
    // exit status 2.
    std::cerr << "qxr500: " << oneLine(e.what()) << "\n";
    return 2;
  } catch (const qxr::wire::LinkError& e) {
    // The link cannot be (re)established: the run ends, naming the link.
    std::cerr << "qxr500: " << e.what() << "\n";
    // A link failure exits with 1 rather than 2, which separates it from a usage mistake.
    return 1;
  }
  // Reached only when none of the dispatched subcommands was parsed.
  return 2;
}
