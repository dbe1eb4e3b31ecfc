// The explorer's configuration routes: the offline dataset apart from the
// device (shown, edited by the description's rules, saved, opened; no
// exchange with the device), the device's configuration saved and compared
// with a file, and the restore: the whole file checked before anything is
// sent, the plan in the derived order, per-item results when the device
// refuses a write, the edit lease respected.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "configuration/file.h"
#include "device/analyser.h"
#include "memory_host/simulated_device.h"
#include "web/explorer.h"

#include "configuration_fixture.h"

namespace qxr::web {
namespace {

// Builds a GET for session "browser-1" with a lang query that defaults to "en". post() starts from
// this, so every POST carries the same lang query too.
Request get(const std::string& path, const std::string& lang = "en") {
  Request r;
  r.method = "GET";
  r.path = path;
  r.query = {{"lang", lang}};
  r.session = "browser-1";
  return r;
}

// Keeps the path and lang query from get(), then switches the method, serialises the body and sets
// the session. Passing "browser-2" lets a test act as a second page, which is how the edit lease
// is taken away from "browser-1".
Request post(const std::string& path, const Json& body, const std::string& session = "browser-1") {
  Request r = get(path);
  r.method = "POST";
  r.body = body.dump();
  r.session = session;
  return r;
}

Json body(const Response& r) { return Json::parse(r.body); }

// An explorer online with a simulated analyser of `device`, counting the
// analyser's exchanges.
struct Online {
  // The device JSON becomes the simulated analyser's configuration. `values` seeds the offline
  // dataset: the first offline test reads "HOSTTAG" from it, with the source "values file", while
  // the device holds its own tag.
  explicit Online(const char* device, Json values = Json::object()) {
    ExplorerOptions o;
    o.device = device::configFromJson(Json::parse(device));
    o.values = std::move(values);
    o.upload = true;
    // The link factory captures `this`, so `analyser` is set only once the explorer opens its
    // link. exchanges() reads through that pointer.
    o.openLink = [this](device::Analyser& a) -> std::unique_ptr<wire::Link> {
      analyser = &a;
      return std::make_unique<host::memory::DirectLink>(host::memory::simulatedDevice(a));
    };
    ex = std::make_unique<Explorer>(std::move(o));
  }
  // The destructor body runs before `ex` is destroyed, so the explorer is shut down while it still
  // exists.
  ~Online() { ex->shutdown(); }
  Response handle(const Request& r) { return ex->handle(r); }
  // Tests take this count before and after a step; an unchanged count shows that nothing reached
  // the device.
  std::size_t exchanges() const { return analyser->exchanges(); }
  // The device's configuration, as "Save configuration" downloads it.
  Json saved() {
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a void function. On
    // failure the body is still parsed and returned.
    const Response r = handle(get("/api/configuration"));
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body);
  }
  device::Analyser* analyser = nullptr;
  std::unique_ptr<Explorer> ex;
};

// The device's tag comes from its parameters ("CL-DEV") and the offline tag from the values file
// ("HOSTTAG"). The two routes are read apart to show they do not share a value.
TEST(ExplorerOffline, TheDatasetIsEditedApartFromTheDevice) {
  Online on(R"({"parameters": {"tag": "CL-DEV"}})",
            Json{{"tag", "HOSTTAG"}, {"descriptor", "FROM VALUES"}, {"manu_relay_number", 4}});
  EXPECT_EQ(body(on.handle(get("/api/variables/tag")))["value"], "CL-DEV");
  const Json tag = body(on.handle(get("/api/offline/variables/tag")));
  EXPECT_EQ(tag["value"], "HOSTTAG");
  EXPECT_EQ(tag["source"], (Json{{"kind", "file"}, {"from", "values file"}}));

  // The count is taken before the offline read of the damping variable, so offline reads, as well
  // as edits, must leave it unchanged.
  const std::size_t before = on.exchanges();
  const Json damping = body(on.handle(get("/api/offline/variables/manu_damping_measure_value")));
  ASSERT_TRUE(damping["edit"].contains("max")) << damping.dump();
  // One past the description's top. For example, a max of 60 gives 61, which must be refused with
  // "is outside".
  const double above = damping["edit"]["max"].get<double>() + 1;
  struct Case {
    const char* name;
    Json value;
    int status;
    const char* error;  // part of the refusal
  };
  // The cases run in order against one dataset. The first Kp edit is refused, relay function 4
  // then makes Kp valid, and the same Kp edit succeeds. Reordering these three lines changes the
  // expected statuses.
  const std::vector<Case> cases = {
      {"tag", "OFFLINE", 200, ""},
      {"tag", 5, 422, "takes a text"},
      {"manu_damping_measure_value", above, 422, "is outside"},
      {"manu_damping_measure_value", 1.5, 422, "whole number"},
      {"manu_sensor_type", 99, 422, "lists no choice"},
      {"manu_meas_value_pv", 1.0, 422, "read-only"},
      // Valid only once the relay is a PID controller, in the dataset's own configuration.
      {"manu_relay_PID_Kp", 2.5, 422, "not valid"},
      {"manu_relay_function", 4, 200, ""},
      {"manu_relay_PID_Kp", 2.5, 200, ""},
      {"manu_alarm_enable_code", 62, 422, "no part of a configuration"},
  };
  // Each edit goes to the offline route. For a refusal, only a substring of the error text is
  // checked; the 200 cases carry "" and are not checked.
  for (const auto& c : cases) {
    const Response r = on.handle(post("/api/offline/edits", Json{{"name", c.name}, {"value", c.value}}));
    EXPECT_EQ(r.status, c.status) << c.name << " " << c.value << ": " << r.body;
    if (c.status != 200) {
      EXPECT_NE(body(r)["error"].get<std::string>().find(c.error), std::string::npos) << r.body;
    }
  }
  // The device's own tag is still "CL-DEV", so offline edits leave the device's values alone as
  // well as its exchange count.
  EXPECT_EQ(on.exchanges(), before) << "offline edits never reach the device";
  EXPECT_EQ(body(on.handle(get("/api/variables/tag")))["value"], "CL-DEV");
  // After an offline edit, the variable's source kind changes from "file" to "edited".
  EXPECT_EQ(body(on.handle(get("/api/offline/variables/tag")))["source"]["kind"], "edited");
  // The offline tree's menus show the dataset.
  const Json menu = body(on.handle(get("/api/offline/menus/offline_root_menu")));
  // Menus read through the offline route carry an offline flag.
  EXPECT_EQ(menu["offline"], true);

  // Saved as a configuration file, read back by the configuration reader.
  const Response saved = on.handle(get("/api/offline/configuration"));
  // The download is read back by the configuration reader itself. Tag and Kp hold the edited
  // values, and the refused alarm code is absent.
  ASSERT_EQ(saved.status, 200);
  const auto c = configuration::parse(saved.body);
  ASSERT_NE(c.find("tag"), nullptr);
  EXPECT_EQ(c.find("tag")->toString(), "OFFLINE");
  ASSERT_NE(c.find("manu_relay_PID_Kp"), nullptr);
  EXPECT_FLOAT_EQ(static_cast<float>(*c.find("manu_relay_PID_Kp")->numeric()), 2.5f);
  EXPECT_EQ(c.identity.deviceType, 140);
  EXPECT_EQ(c.find("manu_alarm_enable_code"), nullptr);
  // Saving the dataset also sends nothing to the device.
  EXPECT_EQ(on.exchanges(), before);
}

// This explorer has no values file, so the offline tag reads null. That null is the marker each
// refused open must leave in place.
TEST(ExplorerOffline, OpensOnlyAFileTheRestoreWouldAccept) {
  Online on(configtest::kFactory);
  Json file = Json::parse(R"({"format": "qxr500-configuration", "version": 1,
    "identity": {"manufacturer_id": 107, "device_type": 140, "transmitter_revision": 2, "device_id": 1, "tag": "T"},
    "taken": "2026-12-13T14:00:00Z", "values": {"tag": "OPENED", "manu_relay_number": 4, "manu_relay_function": 4, "manu_relay_PID_Kp": 3.5}})");
  // Copies the accepted file and replaces one member at a JSON pointer, so each refused case
  // differs from the good file in exactly one place.
  auto with = [&](const char* pointer, Json v) {
    Json f = file;
    f[Json::json_pointer(pointer)] = std::move(v);
    return f;
  };
  struct Case {
    const char* what;
    Json file;
  };
  const std::vector<Case> refused = {
      {"another device type", with("/identity/device_type", 141)},
      {"an unknown format version", with("/version", 2)},
      {"a value out of its enumeration", with("/values/manu_relay_function", 99)},
      {"a value of no variable", with("/values/nonesuch", 1)},
      {"not an object", Json::array()},
  };
  // Each refused file must get a non-200 status, and the offline tag must still be null, which
  // shows the dataset was not partly loaded.
  for (const auto& c : refused) {
    const Response r = on.handle(post("/api/offline/open", Json{{"file", c.file}, {"name", "x.json"}}));
    EXPECT_NE(r.status, 200) << c.what;
    EXPECT_EQ(body(on.handle(get("/api/offline/variables/tag")))["value"], nullptr) << c.what << ": the dataset is unchanged";
  }
  // The good file is opened under the name "basin.json". That name is reported as the value's
  // source, and the file's device_id reaches the saved identity.
  ASSERT_EQ(on.handle(post("/api/offline/open", Json{{"file", file}, {"name", "basin.json"}})).status, 200);
  const Json kp = body(on.handle(get("/api/offline/variables/manu_relay_PID_Kp")));
  EXPECT_EQ(kp["value"], 3.5);
  EXPECT_EQ(kp["source"], (Json{{"kind", "file"}, {"from", "basin.json"}}));
  EXPECT_EQ(configuration::parse(on.handle(get("/api/offline/configuration")).body).identity.deviceId, 1);
}

// A file saved from the device compares equal to the device. Three edited values then give exactly
// three differences.
TEST(ExplorerConfiguration, SavesAndComparesTheDevicesConfiguration) {
  Online on(configtest::kConfigured);
  Json file = on.saved();
  EXPECT_EQ(file["values"]["tag"], "BASIN 4");
  EXPECT_FALSE(file["values"].contains("manu_alarm_enable_code"));
  EXPECT_EQ(body(on.handle(post("/api/configuration/compare", Json{{"file", file}})))["equal"], true);

  file["values"]["tag"] = "OTHER";
  file["values"]["meas_damping_value"] = 20.0;
  file["values"]["manu_damping_measure_value"] = 20;
  const Json diff = body(on.handle(post("/api/configuration/compare", Json{{"file", file}})));
  EXPECT_EQ(diff["equal"], false);
  ASSERT_EQ(diff["differences"].size(), 3u) << diff.dump();
  // Rows are keyed by name, so the test does not rely on the order of the differences.
  std::map<std::string, Json> rows;
  for (const auto& d : diff["differences"]) rows[d["name"].get<std::string>()] = d;
  const Json& tag = rows["tag"];
  EXPECT_EQ(tag["device"], "BASIN 4");
  EXPECT_EQ(tag["file"], "OTHER");
  const Json& damping = rows["meas_damping_value"];
  EXPECT_NE(damping["label"], "meas_damping_value") << "the menus' label, not the name";
  // rfind(x, 0) == 0 is a starts-with test. The device's value begins with "12.5" and is longer
  // than four characters, so a unit follows the number.
  EXPECT_EQ(damping["device"].get<std::string>().rfind("12.5", 0), 0u) << damping.dump();
  EXPECT_GT(damping["device"].get<std::string>().size(), 4u) << "with the unit: " << damping.dump();
  const Json& measure = rows["manu_damping_measure_value"];
  EXPECT_NE(measure["menu"], "") << "the menu that shows it: " << measure.dump();
  EXPECT_EQ(measure["file"].get<std::string>().rfind("20", 0), 0u) << measure.dump();
  // A string in place of the file object gets 400, while files that parse but fail the checks get
  // 422.
  EXPECT_EQ(on.handle(post("/api/configuration/compare", Json{{"file", "not a file"}})).status, 400);
}

// A file the restore refuses sends nothing to the device, and the refusal
// names the variable by its label.
TEST(ExplorerConfiguration, RestoreChecksTheWholeFileBeforeAnything) {
  // The good file is saved from a configured device. It is restored onto a factory device, whose
  // own damping max sets the out-of-range case.
  Online source(configtest::kConfigured);
  const Json good = source.saved();
  Online on(configtest::kFactory);
  const Json damping = body(on.handle(get("/api/variables/manu_damping_measure_value")));
  auto with = [&](const char* pointer, Json v) {
    Json f = good;
    f[Json::json_pointer(pointer)] = std::move(v);
    return f;
  };
  struct Case {
    const char* what;
    Json file;
    // Empty when the refusal names no variable; tested below through its first character.
    const char* variable;  // named by the refusal; empty: none
  };
  const std::vector<Case> cases = {
      {"another device type", with("/identity/device_type", 141), ""},
      {"an out-of-range value", with("/values/manu_damping_measure_value", damping["edit"]["max"].get<double>() + 1),
       "manu_damping_measure_value"},
      {"an enumeration value the description does not list", with("/values/manu_sensor_type", 99), "manu_sensor_type"},
      {"an unknown format version", with("/version", 7), ""},
      {"a malformed file", with("/values", "none"), ""},
  };
  // Both the plan route and the restore route are tried for every case. Each must answer 422, and
  // the exchange count must stay the same across all of them.
  const std::size_t before = on.exchanges();
  for (const auto& c : cases) {
    for (const char* route : {"/api/configuration/plan", "/api/configuration/restore"}) {
      // The plan is empty. Any file check that passed would lead to a plan refusal instead, so the
      // 422 must come from the file check.
      const Response r = on.handle(post(route, Json{{"file", c.file}, {"plan", Json::array()}}));
      EXPECT_EQ(r.status, 422) << c.what << " " << route << ": " << r.body;
      const Json j = body(r);
      // When a variable is named, the error must start with its label followed by ": ", for
      // example "Damping: ...".
      if (*c.variable) {
        EXPECT_EQ(j["variable"], c.variable) << c.what;
        EXPECT_EQ(j["error"].get<std::string>().rfind(j["label"].get<std::string>() + ": ", 0), 0u) << j.dump();
      }
    }
  }
  // This covers the plan route too: checking a file never talks to the device.
  EXPECT_EQ(on.exchanges(), before) << "nothing is sent for a refused file";
}

// The good file again comes from a configured device. The target's responseCodes table makes one
// 145 write fail part-way through the restore.
TEST(ExplorerConfiguration, RestoreWritesThePlanAndReportsEachItem) {
  Online source(configtest::kConfigured);
  const Json file = source.saved();
  // The sensor and the mode already as in the file. Each plan made reads
  // the other relays first (each chosen with command 145, then the first
  // chosen again: four writes of 145), and three are made below before the
  // restore's own writes; its fifth write is refused.
  Online on(R"({"parameters": {"manu_current_input_enabled": 1, "manu_sensor_type": 2, "manu_mode": 2},
                "responseCodes": {"145": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7]}})");
  // Plan steps are collected in the order the plan gives them. The restore must then be sent
  // exactly this list.
  const Json plan = body(on.handle(post("/api/configuration/plan", Json{{"file", file}})));
  std::vector<std::string> names;
  for (const auto& s : plan["steps"]) names.push_back(s["name"].get<std::string>());
  // Returns the step's position, or names.size() when it is missing; the ASSERT_LT guards the
  // comparison that follows.
  auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  ASSERT_LT(at("manu_relay_PID_Kp"), static_cast<std::ptrdiff_t>(names.size())) << plan.dump();
  EXPECT_LT(at("manu_relay_function"), at("manu_relay_PID_Kp")) << "a relay's function before its parameters";

  // Only the plan the person saw is written; only by the page holding the lease.
  EXPECT_EQ(on.handle(post("/api/configuration/restore", Json{{"file", file}, {"plan", Json::array()}})).status, 409);
  // An edit from "browser-2" takes the lease, so browser-1's restore is refused with lease
  // "other". The revert from browser-2 releases the lease again.
  ASSERT_EQ(on.handle(post("/api/edits", Json{{"name", "manu_hold_time"}, {"value", 30}}, "browser-2")).status, 200);
  const Response taken = on.handle(post("/api/configuration/restore", Json{{"file", file}, {"plan", names}}));
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(body(taken)["lease"], "other");
  ASSERT_EQ(on.handle(post("/api/revert", Json::object(), "browser-2")).status, 200);

  // The restore answers 200 even though it stops part-way. complete is false, and there is one
  // item per plan step, in plan order.
  const Response r = on.handle(post("/api/configuration/restore", Json{{"file", file}, {"plan", names}}));
  ASSERT_EQ(r.status, 200) << r.body;
  const Json report = body(r);
  EXPECT_EQ(report["complete"], false);
  const Json& items = report["items"];
  ASSERT_EQ(items.size(), names.size());
  // names.size() stands for "none found". The first item that is not "written" marks the refusal.
  std::size_t refused = names.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i]["name"], names[i]);
    if (refused == names.size() && items[i]["result"] != "written") refused = i;
  }
  // The refused item must report command 145 with the response code from the simulated table, and
  // an error mentioning write protection.
  ASSERT_LT(refused, names.size());
  EXPECT_EQ(items[refused]["result"], "refused");
  EXPECT_EQ(items[refused]["command"], 145);
  EXPECT_EQ(items[refused]["responseCode"], 7);
  EXPECT_NE(items[refused]["error"].get<std::string>().find("write protect"), std::string::npos) << items[refused].dump();
  // After the refusal, every item that was not written must say "not sent".
  for (std::size_t i = refused + 1; i < items.size(); ++i)
    if (items[i]["result"] != "written") {
      EXPECT_EQ(items[i]["result"], "not sent") << items[i].dump();
    }
  // Read again: the rows show what the device holds, from the device.
  EXPECT_EQ(body(on.handle(get("/api/variables/" + names[0])))["source"]["kind"], "device");
  const Json failed = body(on.handle(get("/api/variables/" + names[refused])));
  EXPECT_EQ(failed["write"]["result"], "refused");
}

}  // namespace
}  // namespace qxr::web
