// qxr500 backup, restore and diff as a script runs them: the round trip from
// an analyser far from the factory's onto a factory-default one over HART-IP
// and over a serial line, refusals before anything is written (the capture
// holds no write), the plan of --dry-run, a refused write's report, the
// comparison of files and of a file with the device, and a backup killed
// mid-upload that leaves the file it would replace intact.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "configuration_fixture.h"
#include "device_process.h"
#include "tool_test_support.h"
#include "wire_test_support.h"

namespace {

using qxr::configtest::kConfigured;
using qxr::configtest::kFactory;
using qxr::tooltest::Device;
using qxr::wiretest::tshark;


class ConfigurationCli : public qxr::tooltest::ToolTest {
 protected:
  // The file without the time it was taken.
  nlohmann::json timeless(const std::string& path) {
    auto j = nlohmann::json::parse(slurp(path));
    j.erase("taken");
    return j;
  }
  // The HART commands of the master's requests in a capture, in order.
  std::vector<int> requests(const std::string& capture) {
    auto out = tshark("-r " + capture + " -Y 'hart_ip.message_type == 0' -T fields -e hart_ip.pt.command");
    std::vector<int> commands;
    std::istringstream in(out.value_or(""));
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) commands.push_back(std::stoi(l));
    return commands;
  }
  void roundTrip(bool serial);
};

std::string listener(Device& dev, const std::string& kind) {
  for (int i = 0; i < 3; ++i) {
    const std::string l = dev.line();
    if (l.rfind(kind, 0) == 0) return l.substr(l.rfind(' ') + 1);
  }
  return "";
}

// Backs up an analyser far from the factory's over HART-IP, restores the
// file onto a factory-default one over `scheme` (its HART-IP or its serial
// line), backs that up again: the files are equal but for the time, and
// diff agrees, file against file and file against the device.
void ConfigurationCli::roundTrip(bool serial) {
  Device source({"--device", file("configured.json", kConfigured), "--hart-ip", "127.0.0.1:0"});
  const std::string from = "hart-ip://" + listener(source, "hart-ip tcp");
  const std::string a = (dir_ / "a.json").string(), b = (dir_ / "b.json").string();
  auto r = tool("backup --link " + from + " " + a);
  ASSERT_EQ(r.status, 0) << r.err;

  std::vector<std::string> args = {"--device", file("factory.json", kFactory), "--hart-ip", "127.0.0.1:0"};
  if (serial) args.push_back("--serial");
  Device target(args);
  const std::string tcp = "hart-ip://" + listener(target, "hart-ip tcp");
  const std::string link = serial ? "serial:" + listener(target, "serial") : tcp;
  r = tool("restore --yes --link " + link + " " + a);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("manu_relay_function: written PID PV\n"), std::string::npos) << r.out;
  // Another relay's lines name it.
  EXPECT_NE(r.out.find("manu_relay_function [Rel 3]: written 3P stp\n"), std::string::npos) << r.out;
  const auto relays = timeless(a)["selections"]["manu_relay_select_relay"];
  EXPECT_EQ(relays.size(), 3u) << relays;
  r = tool("backup --link " + tcp + " " + b);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(timeless(a), timeless(b));
  r = tool("diff " + a + " " + b);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  r = tool("diff --link " + tcp + " " + a + " device");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(ConfigurationCli, RoundTripOverHartIp) { roundTrip(false); }

// About a minute at 1200 bit/s: run as the ctest test
// configuration_round_trip_serial (label slow), which sets QXR_SLOW.
TEST_F(ConfigurationCli, RoundTripOverTheSerialLine) {
  if (!std::getenv("QXR_SLOW")) GTEST_SKIP() << "slow: run by ctest -L slow";
  roundTrip(true);
}

TEST_F(ConfigurationCli, RefusalsComeBeforeAnyWrite) {
  const std::string good = R"({"format": "qxr500-configuration", "version": 1, "identity": {"manufacturer_id": 107,
    "device_type": 140, "transmitter_revision": 2, "device_id": 120417, "tag": "QXR500"},
    "taken": "2026-12-13T14:00:00Z", "values": {"manu_relay_number": 4, "manu_relay_function": 4, "manu_relay_PID_Kp": 2.5, "tag": "PUMP"}})";
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"another device type", with("\"device_type\": 140", "\"device_type\": 253"),
       "the file was taken from another device: manufacturer 0x6B, device type 0xFD"},
      {"a value out of range", with("\"manu_relay_PID_Kp\": 2.5", "\"manu_relay_PID_Kp\": 1e9"),
       "manu_relay_PID_Kp: 1e+09 is outside"},
      {"a choice the description does not list", with("\"manu_relay_function\": 4", "\"manu_relay_function\": 77"),
       "manu_relay_function: the description lists no choice 77"},
      {"malformed", good.substr(0, good.size() - 3), "not JSON"},
      {"an unknown format version", with("\"version\": 1", "\"version\": 7"), "format version 7 is not known"},
  };
  const bool decoding = tshark("-v").has_value();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string capture = (dir_ / "c.pcapng").string();
    std::filesystem::remove(capture);
    auto r = tool("restore --yes --capture " + capture + " " + file("f.json", c.text));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Nothing was sent at all: no capture, or one without a request.
    if (std::filesystem::exists(capture) && decoding) {
      EXPECT_EQ(requests(capture), std::vector<int>{});
    }
  }
  // The good file goes through, and its capture shows the writes.
  if (!decoding) GTEST_SKIP() << "tshark is not installed";
  const std::string capture = (dir_ / "ok.pcapng").string();
  auto r = tool("restore --yes --capture " + capture + " " + file("f.json", good));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto sent = requests(capture);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 145), 2);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 18), 1);
}

TEST_F(ConfigurationCli, DryRunShowsThePlanAndWritesNothing) {
  const std::string a = (dir_ / "a.json").string();
  auto r = tool("backup --device " + file("configured.json", kConfigured) + " " + a);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string capture = (dir_ / "c.pcapng").string();
  r = tool("restore --dry-run --capture " + capture + " --device " + file("factory.json", kFactory) + " " + a);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto function = r.out.find("manu_relay_function: LC PV -> ");
  const auto kp = r.out.find("manu_relay_PID_Kp: (none) -> ");
  EXPECT_NE(function, std::string::npos) << r.out;
  EXPECT_NE(kp, std::string::npos) << r.out;
  EXPECT_LT(function, kp);
  if (tshark("-v")) {
    const auto sent = requests(capture);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 145) + std::count(sent.begin(), sent.end(), 18), 0);
  }
}

// On a terminal, without --yes, the plan is shown and the person asked: "n"
// writes nothing (the capture holds no write), "y" writes.
TEST_F(ConfigurationCli, OnATerminalItAsksFirst) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script is not installed";
  const std::string a = (dir_ / "a.json").string();
  ASSERT_EQ(tool("backup --device " + file("configured.json", kConfigured) + " " + a).status, 0);
  const std::string factory = file("factory.json", kFactory);
  for (const std::string answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    const std::string capture = (dir_ / ("c" + answer + ".pcapng")).string(), out = (dir_ / "tty").string();
    const std::string restore = "env -u QXR500_ACCESS_CODE " + std::string(QXR_TOOL) + " restore --capture " +
                                capture + " --device " + factory + " " + a;
    const std::string cmd = "(sleep 1; printf '" + answer + "\\n') | timeout 60 script -qec '" + restore +
                            "' /dev/null >" + out + " 2>&1";
    const int raw = std::system(cmd.c_str());
    const std::string shown = slurp(out);
    EXPECT_NE(shown.find("manu_relay_function: LC PV -> PID PV"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Write these "), std::string::npos) << shown;
    if (answer == "n") {
      EXPECT_EQ(WEXITSTATUS(raw), 1);
      EXPECT_NE(shown.find("qxr500: nothing written"), std::string::npos) << shown;
      if (tshark("-v")) {
        const auto sent = requests(capture);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), 145) + std::count(sent.begin(), sent.end(), 18), 0);
      }
    } else {
      EXPECT_EQ(WEXITSTATUS(raw), 0) << shown;
      EXPECT_NE(shown.find("manu_relay_function: written PID PV"), std::string::npos) << shown;
    }
  }
}

// The restore reads the device first: it chooses relays 2 to 4 and relay 1
// again (four writes of command 145); the restore's fifth write is refused.
TEST_F(ConfigurationCli, ARefusedWriteEndsTheRestore) {
  const std::string a = (dir_ / "a.json").string();
  ASSERT_EQ(tool("backup --device " + file("configured.json", kConfigured) + " " + a).status, 0);
  auto r = tool("restore --yes --device " +
                file("refusing.json", R"({"parameters": {"manu_current_input_enabled": 1},
                     "responseCodes": {"145": [0, 0, 0, 0, 0, 0, 0, 0, 7]}})") +
                " " + a);
  EXPECT_EQ(r.status, 1);
  std::istringstream in(r.out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::size_t written = 0, refused = 0, notSent = 0;
  for (const auto& l : lines) {
    written += l.find(": written ") != std::string::npos;
    refused += l.find(": refused by command 145: In write protect mode (response code 7)") != std::string::npos;
    notSent += l.find(": not sent: the restore stopped at ") != std::string::npos;
  }
  EXPECT_EQ(refused, 1u) << r.out;
  EXPECT_EQ(written + refused + notSent, lines.size()) << r.out;
  EXPECT_GT(notSent, 0u);
}

TEST_F(ConfigurationCli, DiffShowsEachDifferenceFormatted) {
  const std::string a = (dir_ / "a.json").string(), b = (dir_ / "b.json").string();
  ASSERT_EQ(tool("backup --device " + file("configured.json", kConfigured) + " " + a).status, 0);
  ASSERT_EQ(tool("backup --device " + file("factory.json", kFactory) + " " + b).status, 0);
  auto r = tool("diff " + a + " " + b);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("meas_damping_value ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tag (Tag): BASIN 4 | QXR500\n"), std::string::npos) << r.out;
  r = tool("diff --json " + a + " " + b);
  EXPECT_EQ(r.status, 1);
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["tag"], (nlohmann::json{{"a", "BASIN 4"}, {"b", "QXR500"}}));
  EXPECT_EQ(j["manu_relay_PID_Kp"]["b"], nullptr);
  // Another relay's settings, compared with the same relay's.
  EXPECT_NE(r.out.find("\"selections\""), std::string::npos);
  EXPECT_EQ(j["selections"]["manu_relay_select_relay"]["2"]["manu_relay_function"],
            (nlohmann::json{{"a", 8}, {"b", 6}}));
  r = tool("diff " + a + " " + b);
  EXPECT_NE(r.out.find("manu_relay_function [Rel 3] (Rel.func.): 3P stp | Timer\n"), std::string::npos) << r.out;
  r = tool("diff " + a + " " + file("bad.json", "{}"));
  EXPECT_EQ(r.status, 2);
}

TEST_F(ConfigurationCli, ABackupKilledMidUploadLeavesTheFileIntact) {
  // The device answers the first exchanges, then goes silent: the backup
  // waits on the line when it is killed.
  Device dev({"--device", file("silent.json", R"({"silentAfter": {"*": 20}})"), "--hart-ip", "127.0.0.1:0"});
  const std::string link = "hart-ip://" + listener(dev, "hart-ip tcp");
  const std::string kept = file("kept.json", "the configuration kept before\n");
  const std::string cmd = "exec env -u QXR500_ACCESS_CODE " + std::string(QXR_TOOL) + " backup --link " + link + " " +
                          kept + " >/dev/null 2>&1";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the backup ended before it was killed";
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  EXPECT_EQ(slurp(kept), "the configuration kept before\n");
}

}  // namespace
