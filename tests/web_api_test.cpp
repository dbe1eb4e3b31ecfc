// The explorer's API: the gate (token, cookie, Host, Origin), every endpoint
// with good and bad requests, method runs answered step by step, and the
// HTTP transport (body limit, event stream) on an ephemeral 127.0.0.1 port.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "menus/menus.h"
#include "methods/methods.h"
#include "web/explorer.h"
#include "web/gate.h"
#include "web/server.h"
#include "web/text.h"

namespace qxr::web {
namespace {

// The cookie name suffix, the Host header and the Origin used below all spell this port; changing
// it means changing those strings too.
constexpr int kPort = 8123;
// A fixed token, so the refusal cases can build near misses from it: a suffix added, a prefix cut,
// the wrong port in the cookie name.
const std::string kToken = "t0ken-for-tests";

Request get(const std::string& path, std::map<std::string, std::string> query = {}) {
  Request r;
  r.method = "GET";
  r.path = path;
  r.query = std::move(query);
  r.headers = {{"host", "127.0.0.1:" + std::to_string(kPort)}, {"cookie", "qxr500_8123=" + kToken}};
  r.session = "browser-1";
  return r;
}

// `session`: the browser session the transport found for the request.
Request post(const std::string& path, const std::string& body, const std::string& session = "browser-1") {
  // Starts from get to keep Host and cookie, then adds the same-origin Origin and a JSON content
  // type; the post cases below show that a POST lacking either is refused with 403 or 415.
  Request r = get(path);
  r.method = "POST";
  r.body = body;
  r.headers["origin"] = "http://127.0.0.1:8123";
  r.headers["content-type"] = "application/json";
  r.session = session;
  return r;
}

// Parses the response body as JSON; it throws on non-JSON bodies, so it is used only where a JSON
// answer is expected.
Json body(const Response& r) { return Json::parse(r.body); }

// refuse returns nothing for a request that passes and a response with its status for one that
// does not; each case changes one thing in a passing request.
TEST(WebGate, RefusesWhatMayNotPass) {
  const Gate gate(kToken, "127.0.0.1", kPort);
  struct Case {
    const char* what;
    std::function<void(Request&)> change;
    int status;  // 0: passes
  };
  const std::vector<Case> cases = {
      {"cookie", [](Request&) {}, 0},
      {"bearer instead of cookie", [](Request& r) { r.headers.erase("cookie"); r.headers["authorization"] = "Bearer " + kToken; }, 0},
      {"localhost", [](Request& r) { r.headers["host"] = "localhost:8123"; }, 0},
      {"no token", [](Request& r) { r.headers.erase("cookie"); }, 401},
      {"wrong token", [](Request& r) { r.headers["cookie"] = "qxr500_8123=" + kToken + "x"; }, 401},
      {"cookie of another port", [](Request& r) { r.headers["cookie"] = "qxr500_8124=" + kToken; }, 401},
      {"token prefix", [](Request& r) { r.headers["cookie"] = "qxr500_8123=" + kToken.substr(0, 5); }, 401},
      {"foreign host", [](Request& r) { r.headers["host"] = "evil.example:8123"; }, 421},
      {"no host", [](Request& r) { r.headers.erase("host"); }, 421},
      {"wrong port", [](Request& r) { r.headers["host"] = "127.0.0.1:8124"; }, 421},
      {"foreign origin", [](Request& r) { r.headers["origin"] = "http://evil.example"; }, 403},
      {"localhost origin", [](Request& r) { r.headers["origin"] = "http://localhost:8123"; }, 0},
      {"foreign origin with a bearer token", [](Request& r) { r.headers["origin"] = "http://evil.example"; r.headers["authorization"] = "Bearer " + kToken; }, 403},
      {"method", [](Request& r) { r.method = "DELETE"; }, 405},
      {"options", [](Request& r) { r.method = "OPTIONS"; }, 405},
  };
  for (const auto& c : cases) {
    Request r = get("/api/session");
    c.change(r);
    auto refusal = gate.refuse(r);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.what;
  }
  // A POST needs a same-origin Origin, or Sec-Fetch-Site of same-origin, or a correct bearer token
  // when no Origin is sent. Another Authorization scheme or a wrong bearer token does not count.
  // The body must be JSON even with a bearer token, and a token in the query never authorises a
  // POST.
  const std::vector<Case> posts = {
      {"same origin", [](Request&) {}, 0},
      {"same-origin mark without origin", [](Request& r) { r.headers.erase("origin"); r.headers["sec-fetch-site"] = "same-origin"; }, 0},
      {"no origin at all", [](Request& r) { r.headers.erase("origin"); }, 403},
      {"localhost origin", [](Request& r) { r.headers["origin"] = "http://localhost:8123"; }, 0},
      {"no origin, any Authorization header", [](Request& r) { r.headers.erase("origin"); r.headers["authorization"] = "Basic eDp5"; }, 403},
      {"no origin, a wrong bearer token", [](Request& r) { r.headers.erase("origin"); r.headers["authorization"] = "Bearer nope"; }, 403},
      {"no origin, a script with the token", [](Request& r) { r.headers.erase("origin"); r.headers["authorization"] = "Bearer " + kToken; }, 0},
      {"form post with a bearer token", [](Request& r) { r.headers["content-type"] = "text/plain"; r.headers["authorization"] = "Bearer " + kToken; }, 415},
      {"cross-site", [](Request& r) { r.headers["origin"] = "http://127.0.0.1:9999"; }, 403},
      {"form post", [](Request& r) { r.headers["content-type"] = "application/x-www-form-urlencoded"; }, 415},
      {"token in the query does not authorise a post", [](Request& r) { r.headers.erase("cookie"); r.query["token"] = kToken; }, 401},
  };
  for (const auto& c : posts) {
    Request r = post("/api/apply", "{}");
    c.change(r);
    auto refusal = gate.refuse(r);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.what;
  }
}

TEST(WebGate, ExchangesTheTokenForAStrictCookie) {
  const Gate gate(kToken, "127.0.0.1", kPort);
  // A GET of / with the token in the query and no cookie: the gate passes it and exchange turns it
  // into cookies.
  Request r = get("/", {{"token", kToken}});
  r.headers.erase("cookie");
  ASSERT_FALSE(gate.refuse(r));
  auto out = gate.exchange(r);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 303);
  // Headers are read into a map only to look up Location; the Set-Cookie values are collected
  // separately below.
  std::map<std::string, std::string> h(out->headers.begin(), out->headers.end());
  EXPECT_EQ(h["Location"], "/");
  std::vector<std::string> cookies;
  for (auto& [k, v] : out->headers)
    if (k == "Set-Cookie") cookies.push_back(v);
  // Exactly two Set-Cookie headers: the token cookie first, the session cookie second.
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0], "qxr500_8123=" + kToken + "; Path=/; HttpOnly; SameSite=Strict");
  // A browser session of its own, which method runs belong to.
  EXPECT_EQ(cookies[1].rfind("qxr500s_8123=", 0), 0u);
  // The session cookie carries the same HttpOnly and SameSite=Strict attributes as the token
  // cookie.
  EXPECT_NE(cookies[1].find("HttpOnly; SameSite=Strict"), std::string::npos);
  Request next = get("/api/session");
  next.headers["cookie"] = "qxr500_8123=" + kToken + "; " + cookies[1].substr(0, cookies[1].find(';'));
  // 13 is the length of the prefix "qxr500s_8123=" and 43 the length of the id, so session returns
  // the cookie's value as the id.
  EXPECT_EQ(gate.session(next), cookies[1].substr(13, 43));
  // A value of the wrong length is not taken as a session, and session returns an empty string.
  next.headers["cookie"] = "qxr500_8123=" + kToken + "; qxr500s_8123=short";
  EXPECT_EQ(gate.session(next), "") << "not a session id";
  // With a wrong query token the gate refuses with 401 and exchange offers no cookies.
  r.query["token"] = "nope";
  EXPECT_EQ(gate.refuse(r)->status, 401);
  EXPECT_FALSE(gate.exchange(r));
  // Tokens are fresh and long.
  EXPECT_NE(newToken(), newToken());
  // Each newToken is 43 characters long.
  EXPECT_EQ(newToken().size(), 43u);
}

TEST(WebText, LanguagesAndFormats) {
  // Text segments alternate with language tags; the untagged first segment is English.
  const std::string t = "Hot key|fr|Touche rapide|de|Blitztaste|kt|.b.HART .e.syuturyoku";
  EXPECT_EQ(textIn(t, "en"), "Hot key");
  EXPECT_EQ(textIn(t, "de"), "Blitztaste");
  // The .b. and .e. marks are dropped from the text shown, along with the space before .e.
  EXPECT_EQ(textIn(t, "kt"), "HART syuturyoku");
  // A text that opens with an explicit en tag is used for a language it lacks, as is an untagged
  // first segment.
  EXPECT_EQ(textIn("|en|UN-/LOCKING|de|ENT", "fr"), "UN-/LOCKING");
  EXPECT_EQ(textIn("Output|de|Ausgang", "fr"), "Output");
  struct Case {
    host::Value v;
    const char* format;
    const char* shown;
  };
  // Formats work with or without a leading %. A conversion that cannot be used (%n), a width of
  // 999 or a second conversion make the value show as plain "1.5". Empty shows as an empty string,
  // and text ignores the format. The u and x conversions keep a negative value's sign instead of
  // wrapping it.
  const std::vector<Case> cases = {
      {1.234, ".2f", "1.23"}, {1.234, ".0f", "1"}, {7, "4u", "   7"}, {2.5, "%G", "2.5"}, {255, "x", "ff"},
      {3.0, "2u", " 3"},      {1.5, "%n", "1.5"},  {1.5, "999f", "1.5"}, {1.5, ".2f%s", "1.5"}, {host::Value(), ".2f", ""},
      {"text", ".2f", "text"},
      // Integers keep their sign whatever the conversion.
      {-5, "u", "-5"},        {-5, "d", "-5"},       {-255, "x", "-ff"},   {-5.0, "u", "-5"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatValue(c.v, c.format), c.shown) << c.format;
}

// Each test gets its own Explorer whose only preset value is manu_meas_value_pv at 1.234, which
// shows as "1.23" under a two-decimal format.
class WebApi : public ::testing::Test {
 protected:
  static ExplorerOptions options() {
    ExplorerOptions o;
    o.values = Json{{"manu_meas_value_pv", 1.234}};
    return o;
  }
  Explorer ex{options()};

  // The current run, once its step is of `kind` (bounded wait).
  Json waitStep(const std::string& kind) {
    // Polls for up to 5 s. It returns the run once its current step has the wanted kind, or as
    // soon as the run is no longer active, so a caller sees an ended run instead of waiting out
    // the bound; a timeout returns null.
    for (int i = 0; i < 500; ++i) {
      Json run = body(ex.handle(get("/api/runs/current")));
      if (!run.is_null() && run["step"].is_object() && run["step"]["kind"] == kind) return run;
      // get<bool> throws if a run object has no "active" field.
      if (!run.is_null() && !run["active"].get<bool>()) return run;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no " << kind << " step";
    return nullptr;
  }
  // Polls for up to 10 s until the current run reports itself inactive.
  Json waitEnd() {
    for (int i = 0; i < 1000; ++i) {
      Json run = body(ex.handle(get("/api/runs/current")));
      if (!run["active"].get<bool>()) return run;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the run did not end";
    return nullptr;
  }
  // A reply names the step id it answers, so a reply to a step that has moved on is refused;
  // client sets the browser session the reply comes from.
  Response answer(const Json& run, const Json& a, const std::string& client = "browser-1") {
    return ex.handle(post("/api/runs/" + std::to_string(run["id"].get<int>()) + "/reply",
                          Json{{"step", run["step"]["id"]}, {"answer", a}}.dump(), client));
  }
};

TEST_F(WebApi, ReadsSessionTreeMenusAndVariables) {
  Json s = body(ex.handle(get("/api/session")));
  EXPECT_EQ(s["mode"], "simulated");
  EXPECT_EQ(s["link"]["state"], "connected");
  EXPECT_FALSE(s["revisions"]["software"].is_null());

  Json tree = body(ex.handle(get("/api/tree")));
  EXPECT_EQ(tree["online"]["name"], "root_menu");
  EXPECT_EQ(tree["offline"]["name"], "offline_root_menu");

  // With lang=de the menu's labels and texts come in German.
  Json menu = body(ex.handle(get("/api/menus/group_setup1_menu", {{"lang", "de"}})));
  std::vector<std::string> names;
  for (auto& e : menu["entries"]) names.push_back(e["name"]);
  // Entries in order; the one the server reports invalid is left out.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "manu_meas_value_pv");
  // Not listed at all rather than listed as invalid.
  EXPECT_EQ(std::count(names.begin(), names.end(), "manu_op_meas_value"), 0);
  EXPECT_EQ(menu["entries"][0]["shown"], "1.23");
  // The measured value is read-only in the menu view.
  EXPECT_TRUE(menu["entries"][0]["readOnly"].get<bool>());

  Json v = body(ex.handle(get("/api/variables/manu_damping_measure_value", {{"lang", "de"}})));
  EXPECT_EQ(v["label"], "Sign.Dämpfung");
  EXPECT_EQ(v["edit"]["max"], 60);
  EXPECT_EQ(v["edit"]["min"], 1);

  Json methods = body(ex.handle(get("/api/methods")));
  bool loop = false;
  for (auto& m : methods["entries"]) loop = loop || m["name"] == "loop_test";
  EXPECT_TRUE(loop);

  // All of these give 404: unknown menus, variables and paths, an encoded or plain path traversal,
  // a variable name asked for as a menu, an unknown static file, and the transcript of a run that
  // never existed.
  for (const char* path : {"/api/menus/no_such_menu", "/api/variables/no_such_variable", "/api/variables/..%2f",
                           "/api/nothing", "/api/runs/1/transcript", "/api/menus/manu_hold_time", "/nothing.js",
                           "/../../etc/passwd"})
    EXPECT_EQ(ex.handle(get(path)).status, 404) << path;
  EXPECT_EQ(ex.handle(get("/")).status, 200);
  EXPECT_EQ(ex.handle(get("/app.js")).contentType, "text/javascript; charset=utf-8");
}

// Every menu of the description can be reached from the tree or from the
// menu that names it; nothing shows a raw name; print menus give their values.
TEST_F(WebApi, EveryMenuIsReachableByItsLabel) {
  // Collects every name the tree offers in online, offline and more, then fetches each menu's view
  // and follows its menu entries until no new name turns up.
  Json tree = body(ex.handle(get("/api/tree")));
  std::set<std::string> reached;
  std::vector<std::string> labels, todo;
  std::function<void(const Json&)> note = [&](const Json& n) {
    const std::string name = n["name"];
    labels.push_back(n["label"]);
    EXPECT_NE(n["label"], name) << "a raw name in the tree";
    // reached keeps each menu from being queued twice, so the walk ends even where menus name each
    // other.
    if (reached.insert(name).second) todo.push_back(name);
    for (const auto& c : n["children"]) note(c);
  };
  note(tree["online"]);
  note(tree["offline"]);
  for (const auto& m : tree["more"]) note(m);
  // The label Offline appears once, so the offline tree is not also nested under another branch.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "Offline"), 1) << "the tree does not repeat itself";
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    // The view is fetched by name; its entries of kind menu are queued the same way as tree nodes.
    Json view = body(ex.handle(get("/api/menus/" + name)));  // kept: the loop walks into it
    for (const auto& e : view["entries"])
      if (e["kind"] == "menu") {
        EXPECT_NE(e["label"], e["name"]);
        if (reached.insert(e["name"].get<std::string>()).second) todo.push_back(e["name"]);
      }
  }
  // Every menu in the table is reached by the walk.
  for (std::size_t i = 0; i < menus::kCount; ++i) EXPECT_TRUE(reached.count(std::string(menus::name(i)))) << menus::name(i);

  // The print view of a menu lists its variables as rows, each with a label and its value as
  // shown.
  Json print = body(ex.handle(get("/api/print/menu_Print_Online", {{"lang", "de"}})));
  EXPECT_EQ(print["label"], "Drucken (online)");
  ASSERT_FALSE(print["rows"].empty());
  bool pv = false;
  for (const auto& r : print["rows"]) {
    EXPECT_NE(r["label"], r["name"]);
    pv = pv || (r["name"] == "manu_meas_value_pv" && r["shown"] == "1.23");
  }
  EXPECT_TRUE(pv) << print.dump();
  EXPECT_EQ(ex.handle(get("/api/print/no_such_menu")).status, 404);
}

// 422 marks an edit that is well formed but not taken: out of limits, with the broken limit named,
// not an integer, text, a value the variable refuses, or read-only. 404 marks an unknown variable
// and 400 a malformed request: no value, a name that is not a string, a non-object, cut-off or
// non-UTF-8 JSON, or a number JSON cannot hold.
TEST_F(WebApi, RefusesBadEditsWithTheirLimits) {
  struct Case {
    const char* body;
    int status;
    const char* limitKey;
  };
  const std::vector<Case> cases = {
      {R"({"name":"manu_damping_measure_value","value":61})", 422, "max"},
      {R"({"name":"manu_damping_measure_value","value":0})", 422, "min"},
      {R"({"name":"manu_damping_measure_value","value":2.5})", 422, nullptr},
      {R"({"name":"manu_damping_measure_value","value":"12"})", 422, nullptr},
      {R"({"name":"manu_meas_value_unit","value":7})", 422, nullptr},
      {R"({"name":"manu_meas_value_pv","value":1})", 422, nullptr},  // read-only
      {R"({"name":"no_such_variable","value":1})", 404, nullptr},
      {R"({"name":"manu_hold_time"})", 400, nullptr},
      {R"({"name":5,"value":1})", 400, nullptr},
      {R"([1,2])", 400, nullptr},
      {R"({"name":"manu_hold_time","value":)", 400, nullptr},
      {"\xff\xfe", 400, nullptr},
      {R"({"name":"manu_hold_time","value":1e400})", 400, nullptr},
  };
  for (const auto& c : cases) {
    const Response r = ex.handle(post("/api/edits", c.body));
    EXPECT_EQ(r.status, c.status) << c.body;
    if (c.limitKey) EXPECT_TRUE(body(r)["limit"].contains(c.limitKey)) << c.body;
  }
  // One byte past kMaxBody is refused with 413, whatever the body holds.
  EXPECT_EQ(ex.handle(post("/api/edits", std::string(kMaxBody + 1, ' '))).status, 413);
  // Reverting a variable with no pending edit gives 404.
  EXPECT_EQ(ex.handle(post("/api/revert", R"({"name":"manu_hold_time"})")).status, 404);
  EXPECT_EQ(ex.handle(post("/api/no_such_action", "{}")).status, 404);
}

TEST_F(WebApi, AppliedEditsReachTheHostAndRecomputeDependents) {
  // The first call to next takes the message commented as the snapshot with zero wait, so the
  // later call sees only what the apply caused.
  auto sub = ex.events().subscribe();
  ASSERT_TRUE(sub);
  ex.events().next(sub, std::chrono::milliseconds(0), [] { return std::string("{}"); });  // the snapshot

  // Both edits stay pending until apply; the revert drops hold_time, so only the unit is applied.
  ASSERT_EQ(ex.handle(post("/api/edits", R"({"name":"manu_meas_value_unit","value":2})")).status, 200);
  ASSERT_EQ(ex.handle(post("/api/edits", R"({"name":"manu_hold_time","value":30})")).status, 200);
  Json pending = body(ex.handle(get("/api/variables/manu_hold_time")));
  EXPECT_EQ(pending["pending"]["value"], 30);
  // A pending edit shows under pending while value stays null.
  EXPECT_TRUE(pending["value"].is_null()) << "not applied yet";
  ASSERT_EQ(ex.handle(post("/api/revert", R"({"name":"manu_hold_time"})")).status, 200);

  Json applied = body(ex.handle(post("/api/apply", "{}")));
  ASSERT_EQ(applied["applied"].size(), 1u);
  EXPECT_EQ(applied["applied"][0]["name"], "manu_meas_value_unit");
  EXPECT_EQ(body(ex.handle(get("/api/variables/manu_meas_value_unit")))["value"], 2);
  EXPECT_TRUE(body(ex.handle(get("/api/variables/manu_hold_time")))["value"].is_null());
  // In ppb the measured value is shown without decimals.
  EXPECT_EQ(body(ex.handle(get("/api/variables/manu_meas_value_pv")))["shown"], "1");

  // Waits up to 100 ms for a changed event that names the recomputed measured value.
  auto events = ex.events().next(sub, std::chrono::milliseconds(100), [] { return std::string("{}"); });
  ASSERT_TRUE(events);
  EXPECT_NE(events->find("event: changed"), std::string::npos);
  EXPECT_NE(events->find("manu_meas_value_pv"), std::string::npos);
  ex.events().unsubscribe(sub);
}

// Pending edits belong to the browser session that made them, one session
// holds the edit lease, and another takes it over only when it says so.
TEST_F(WebApi, OneBrowserSessionEditsAtATime) {
  // Copies the request with another browser session.
  auto as = [](Request r, const std::string& session) {
    r.session = session;
    return r;
  };
  // Stages a hold_time edit for a session; takeOver asks to take the lease from another session.
  auto edit = [&](const std::string& session, int value, bool takeOver = false) {
    Json b{{"name", "manu_hold_time"}, {"value", value}};
    if (takeOver) b["takeOver"] = true;
    return ex.handle(post("/api/edits", b.dump(), session));
  };
  // The first edit gives browser-1 the lease.
  ASSERT_EQ(edit("browser-1", 30).status, 200);
  EXPECT_EQ(body(ex.handle(as(get("/api/pending"), "browser-1")))["lease"], "yours");
  // browser-2 sees the lease as taken and none of browser-1's pending edits.
  Json other = body(ex.handle(as(get("/api/pending"), "browser-2")));
  EXPECT_EQ(other["lease"], "other");
  EXPECT_TRUE(other["pending"].empty()) << "another session sees none of the edits";
  EXPECT_FALSE(body(ex.handle(as(get("/api/variables/manu_hold_time"), "browser-2"))).contains("pending"));
  EXPECT_EQ(body(ex.handle(get("/api/variables/manu_hold_time")))["pending"]["value"], 30);

  // An edit without takeOver while another session holds the lease is refused with 409.
  const Response refused = edit("browser-2", 45);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(body(refused)["lease"], "other");
  // browser-2's apply has nothing pending, and nothing reaches the host.
  EXPECT_TRUE(body(ex.handle(post("/api/apply", "{}", "browser-2")))["applied"].empty()) << "it has nothing to apply";
  EXPECT_TRUE(body(ex.handle(get("/api/variables/manu_hold_time")))["value"].is_null());

  // The take-over drops the first session's edits: nobody applies what they did not see.
  ASSERT_EQ(edit("browser-2", 45, true).status, 200);
  // After the take-over browser-1 holds neither the lease nor its edit, and its apply sends
  // nothing.
  Json first = body(ex.handle(get("/api/pending")));
  EXPECT_EQ(first["lease"], "other");
  EXPECT_TRUE(first["pending"].empty());
  EXPECT_TRUE(body(ex.handle(post("/api/apply", "{}", "browser-1")))["applied"].empty());
  Json applied = body(ex.handle(post("/api/apply", "{}", "browser-2")));
  ASSERT_EQ(applied["applied"].size(), 1u);
  EXPECT_EQ(body(ex.handle(get("/api/variables/manu_hold_time")))["value"], 45);
  // A successful apply releases the lease.
  EXPECT_EQ(body(ex.handle(get("/api/pending")))["lease"], "free") << "applied: the lease is free again";
}

TEST_F(WebApi, RunsLoopTestStepByStep) {
  EXPECT_EQ(ex.handle(post("/api/methods/no_such_method/runs", "{}")).status, 404);
  // 202: the run starts and goes on asynchronously; its steps are read by polling the current run.
  ASSERT_EQ(ex.handle(post("/api/methods/loop_test/runs", "{}")).status, 202);
  // While a run is active a second run and an apply are both refused with 409.
  EXPECT_EQ(ex.handle(post("/api/methods/loop_test/runs", "{}")).status, 409) << "one run at a time";
  EXPECT_EQ(ex.handle(post("/api/apply", "{}")).status, 409) << "no apply during a run";

  Json run = waitStep("acknowledge");
  ASSERT_TRUE(run.is_object());
  // The run reports only yours, whether the asking session started it, never the session itself.
  EXPECT_FALSE(run.contains("session") || run.contains("owner")) << "nothing says who started it";
  EXPECT_TRUE(run["yours"].get<bool>());
  Request other = get("/api/runs/current");
  other.session = "browser-2";
  EXPECT_FALSE(body(ex.handle(other))["yours"].get<bool>());
  // Answers are checked in turn: only the starting session (403), an answer of the step's shape
  // (400), and only the current step (409).
  EXPECT_EQ(answer(run, "ok", "browser-2").status, 403) << "another browser session cannot answer";
  EXPECT_EQ(answer(run, Json{{"choice", 0}}).status, 400) << "an answer that does not fit the step";
  ASSERT_EQ(answer(run, "ok").status, 200);
  EXPECT_EQ(answer(run, "ok").status, 409) << "the step is no longer current";

  run = waitStep("select");
  // Choices are counted from 0, so 4 options make 4 out of range (422).
  EXPECT_EQ(run["step"]["options"].size(), 4u);
  EXPECT_EQ(answer(run, Json{{"choice", 4}}).status, 422);
  ASSERT_EQ(answer(run, Json{{"choice", 2}}).status, 200);  // Other: enter a value
  run = waitStep("enter");
  EXPECT_EQ(run["step"]["variable"], "meas_analog_value");
  // The analog value has no limits of its own (the device answers a value
  // out of its range with a response code); a limit, where there is one, is
  // enforced like an edit's.
  if (run["step"].contains("max")) {
    const double max = run["step"]["max"];
    Response high = answer(run, Json{{"value", max + 1}});
    EXPECT_EQ(high.status, 422);
    EXPECT_EQ(body(high)["limit"]["max"], max);
  }
  // The value must be a JSON number; numeric text is refused with 400.
  EXPECT_EQ(answer(run, Json{{"value", "12.5"}}).status, 400);
  ASSERT_EQ(answer(run, Json{{"value", 12.5}}).status, 200);
  run = waitStep("acknowledge");
  EXPECT_NE(run["step"]["text"].get<std::string>().find("12.5"), std::string::npos);
  ASSERT_EQ(answer(run, "cancel").status, 200);
  // The abort method takes the output back: a delay, then the note.
  run = waitStep("delay");
  EXPECT_EQ(run["step"]["seconds"], 3);
  // Another session cannot abort the run either.
  ASSERT_EQ(ex.handle(post("/api/runs/" + std::to_string(run["id"].get<int>()) + "/abort", "{}", "browser-2")).status, 403);
  ASSERT_EQ(answer(run, "ok").status, 200);
  run = waitStep("acknowledge");
  ASSERT_EQ(answer(run, "ok").status, 200);
  // The answered cancel ends the run as cancelled after its abort path ran.
  run = waitEnd();
  EXPECT_EQ(run["outcome"], "cancelled") << "the person cancelled; the abort path ran";
  // Once the run has ended every reply is refused with 409, whatever step id it names.
  EXPECT_EQ(ex.handle(post("/api/runs/" + std::to_string(run["id"].get<int>()) + "/reply", R"({"step":1,"answer":"ok"})")).status,
            409)
      << "the run has ended";

  // The transcript holds one JSON object per line, from begin to final.
  const Response t = ex.handle(get("/api/runs/" + std::to_string(run["id"].get<int>()) + "/transcript"));
  ASSERT_EQ(t.status, 200);
  std::vector<Json> lines;
  std::istringstream in(t.body);
  for (std::string l; std::getline(in, l);) lines.push_back(Json::parse(l));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), (Json{{"event", "begin"}, {"method", "loop_test"}, {"inAbort", false}}));
  EXPECT_EQ(lines.back()["event"], "final");
  bool sent40 = false;
  // Looks for a send builtin whose first argument is 40.
  for (auto& l : lines) sent40 = sent40 || (l.value("builtin", "") == "send" && l["args"][0] == 40);
  EXPECT_TRUE(sent40);
}

// shutdown must return while the run waits for an answer; afterwards new runs are refused with
// 503.
TEST_F(WebApi, ShutdownCancelsARunWaitingForAnAnswer) {
  ASSERT_EQ(ex.handle(post("/api/methods/loop_test/runs", "{}")).status, 202);
  waitStep("acknowledge");
  ex.shutdown();  // returns: the waiting prompt is cancelled
  EXPECT_EQ(ex.handle(post("/api/methods/loop_test/runs", "{}")).status, 503);
}

// Answers the run's prompts until it ends: OK where that goes on, cancel
// where a choice or value is asked (bounded).
Json finishRun(Explorer& ex, const std::string& session = "browser-1") {
  // Polls for up to 15 s. Acknowledge and delay steps get ok, any other step cancel, which sends
  // the run down its abort path. Reply statuses are ignored: a reply to a step that just moved on
  // is refused, and the next poll answers the new one.
  for (int i = 0; i < 3000; ++i) {
    Request g = get("/api/runs/current");
    g.session = session;
    Json run = body(ex.handle(g));
    if (run.is_null() || !run["active"].get<bool>()) return run;
    if (run["step"].is_object()) {
      const std::string kind = run["step"]["kind"];
      const Json a = kind == "acknowledge" || kind == "delay" ? Json("ok") : Json("cancel");
      ex.handle(post("/api/runs/" + std::to_string(run["id"].get<int>()) + "/reply",
                     Json{{"step", run["step"]["id"]}, {"answer", a}}.dump(), session));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the run did not end";
  return nullptr;
}

// The lang query of the starting request sets the run's language, and each run is finished before
// the next one starts.
TEST_F(WebApi, RunTextsAreInTheLanguageOfThePageThatStartedIt) {
  std::map<std::string, std::string> first;
  for (const char* lang : {"en", "de", "fr"}) {
    Request start = post("/api/methods/loop_test/runs", "{}");
    start.query["lang"] = lang;
    ASSERT_EQ(ex.handle(start).status, 202) << lang;
    Json run = waitStep("acknowledge");
    first[lang] = run["step"]["text"];
    EXPECT_EQ(run["lang"], lang);
    EXPECT_EQ(finishRun(ex)["outcome"], "cancelled") << lang;
  }
  EXPECT_EQ(first["de"], "WARNUNG-Automat. Steuerg. sollte abgeschaltet werd");
  EXPECT_NE(first["fr"], first["en"]);
}

// Methods whose names start with these prefixes are left out of the list and refused with 403 when
// started by hand.
TEST_F(WebApi, OffersOnlyTheMethodsAPersonStarts) {
  Json listed = body(ex.handle(get("/api/methods")));
  std::set<std::string> names;
  for (auto& m : listed["entries"]) names.insert(m["name"].get<std::string>());
  EXPECT_TRUE(names.count("loop_test"));
  std::size_t refused = 0;
  for (std::size_t i = 0; i < methods::kCount; ++i) {
    const std::string n(methods::name(i));
    // The post-edit actions, the global behaviour and the frame's own hooks.
    const bool internal = n.rfind("send_", 0) == 0 || n.rfind("GlobalBehavior", 0) == 0 || n.rfind("set__DDC", 0) == 0;
    if (!internal) continue;
    EXPECT_FALSE(names.count(n)) << n << " is the host's to run";
    EXPECT_EQ(ex.handle(post("/api/methods/" + n + "/runs", "{}")).status, 403) << n;
    ++refused;
  }
  // At least one method must match a prefix, or the test would check nothing.
  EXPECT_GT(refused, 0u);
  // The refused starts leave no current run behind.
  EXPECT_TRUE(body(ex.handle(get("/api/runs/current"))).is_null()) << "nothing was started";
}

// The loop test at 20 mA, then its person goes: every page of its session
// closed, or the explorer stopping. Either way the run ends through its abort
// path and the device's output is no longer fixed.
TEST(WebRuns, ARunWhosePersonIsGoneEndsThroughItsAbortPath) {
  // leave is how the person goes; reason is text the ended run's reason must contain.
  struct Case {
    const char* what;
    std::function<void(Explorer&, std::shared_ptr<EventHub::Subscriber>&)> leave;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"the last page of its session closed", [](Explorer& ex, auto& page) { ex.events().unsubscribe(page); },
       "no page of its session"},
      {"the explorer stops", [](Explorer& ex, auto&) { ex.shutdown(); }, "the explorer stopped"},
  };
  for (const auto& c : cases) {
    ExplorerOptions o;
    // The run is abandoned 0.3 s after the person goes; the 700 ms wait below shows an open page
    // keeps it alive past that.
    o.abandonAfterSeconds = 0.3;
    device::Analyser* dev = nullptr;
    // Captures the simulated device so the test can see whether its output current is fixed.
    o.openLink = [&](device::Analyser& a) -> std::unique_ptr<wire::Link> {
      dev = &a;
      return std::make_unique<host::memory::DirectLink>(host::memory::simulatedDevice(a));
    };
    Explorer ex(o);
    // Subscribed with browser-1, the session the run is started from.
    auto page = ex.events().subscribe("browser-1");
    auto other = ex.events().subscribe("browser-2");  // a page of another browser counts for nothing
    ASSERT_EQ(ex.handle(post("/api/methods/loop_test/runs", "{}")).status, 202);
    auto step = [&](const std::string& kind) {
      for (int i = 0; i < 500; ++i) {
        Json run = body(ex.handle(get("/api/runs/current")));
        if (run["step"].is_object() && run["step"]["kind"] == kind) return run;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ADD_FAILURE() << "no " << kind << " step";
      return Json();
    };
    auto reply = [&](const Json& run, const Json& a) {
      return ex.handle(post("/api/runs/" + std::to_string(run["id"].get<int>()) + "/reply",
                            Json{{"step", run["step"]["id"]}, {"answer", a}}.dump()));
    };
    ASSERT_EQ(reply(step("acknowledge"), "ok").status, 200);
    // Choice 1 fixes the output current, which the next step confirms on the device.
    ASSERT_EQ(reply(step("select"), Json{{"choice", 1}}).status, 200);  // 20 mA
    Json fixed = step("acknowledge");
    ASSERT_NE(dev, nullptr);
    EXPECT_TRUE(dev->fixedCurrent()) << c.what;
    // A page of its session is open: the run waits for it, however long.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(body(ex.handle(get("/api/runs/current")))["active"].get<bool>()) << c.what;

    // After leave the run must end on its own, within about 5 s of polling.
    c.leave(ex, page);
    Json run;
    for (int i = 0; i < 500; ++i) {
      run = body(ex.handle(get("/api/runs/current")));
      if (!run["active"].get<bool>()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(run["active"].get<bool>()) << c.what;
    // aborted, not cancelled: nobody answered, and the abort path released the output.
    EXPECT_EQ(run["outcome"], "aborted") << c.what;
    EXPECT_NE(run.value("reason", "").find(c.reason), std::string::npos) << c.what << ": " << run.dump();
    EXPECT_FALSE(dev->fixedCurrent()) << c.what << ": the output is released";
    const Response t = ex.handle(get("/api/runs/" + std::to_string(run["id"].get<int>()) + "/transcript"));
    // The transcript shows the abort path ran.
    EXPECT_NE(t.body.find(R"("inAbort":true)"), std::string::npos) << c.what;
    ex.events().unsubscribe(other);
    ex.shutdown();
  }
}

// Whether the access code's variable shows a value says nothing about
// whether it holds the code.
TEST(WebSecrets, TheAccessCodeVariableLooksTheSameWhateverItHolds) {
  // The two explorers differ only in whether the held value equals the access code, 42 or 43.
  std::vector<std::string> views;
  for (int held : {42, 43}) {
    ExplorerOptions o;
    o.device.accessCode = 42;
    o.values = Json{{std::string(host::memory::Redactor::kCodeVariable), held}};
    Explorer ex(o);
    // The edit itself is taken with 200; its value is shown only as redacted.
    ASSERT_EQ(ex.handle(post("/api/edits", Json{{"name", host::memory::Redactor::kCodeVariable}, {"value", held}}.dump())).status,
              200);
    Json v = body(ex.handle(get("/api/variables/" + std::string(host::memory::Redactor::kCodeVariable))));
    EXPECT_TRUE(v["value"].is_null());
    EXPECT_EQ(v["pending"]["value"], "<redacted>");
    // Compared without its source field; everything else must be byte for byte the same.
    v.erase("source");
    views.push_back(v.dump());
    ex.shutdown();
  }
  EXPECT_EQ(views[0], views[1]);
}


TEST(WebHttp, ServesThroughTheGateOnLoopback) {
  Explorer ex{ExplorerOptions{}};
  // Port 0 asks for an ephemeral port, read back through server.port().
  HttpServer server(ex, "127.0.0.1", 0, kToken);
  std::thread t([&] { server.run(); });
  httplib::Client c("127.0.0.1", server.port());
  c.set_connection_timeout(5);
  c.set_read_timeout(5);
  // Retries for up to 2 s until the server thread answers.
  for (int i = 0; i < 200 && !c.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  EXPECT_EQ(c.Get("/api/session")->status, 401);
  // The token in the query is exchanged for cookies with a 303.
  auto ex1 = c.Get(("/?token=" + kToken).c_str());
  ASSERT_TRUE(ex1);
  EXPECT_EQ(ex1->status, 303);
  const httplib::Headers bearer = {{"Authorization", "Bearer " + kToken}};
  auto s = c.Get("/api/session", bearer);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->status, 200);
  // API answers carry a script-src 'self' CSP and are not cached.
  EXPECT_NE(s->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(s->get_header_value("Cache-Control"), "no-store");

  httplib::Headers foreign = bearer;
  foreign.emplace("Host", "evil.example");
  EXPECT_EQ(c.Get("/api/session", foreign)->status, 421);

  httplib::Headers same = bearer;
  same.emplace("Origin", "http://127.0.0.1:" + std::to_string(server.port()));
  // The transport refuses a body past kMaxBody with 413.
  auto big = c.Post("/api/edits", same, std::string(kMaxBody + 100, ' '), "application/json");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  auto bad = c.Post("/api/edits", same, "{", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_NE(bad->body.find("malformed"), std::string::npos);

  // The event stream starts with a snapshot; stop reading once it came.
  std::string received;
  // The receiver returns false once the snapshot event has arrived, which ends the otherwise open
  // stream.
  c.Get("/api/events", bearer, [&](const char* data, size_t n) {
    received.append(data, n);
    return received.find("event: snapshot") == std::string::npos;
  });
  EXPECT_NE(received.find("event: snapshot"), std::string::npos);

  // Stop the server first so run returns, then shut down the explorer and join the thread.
  server.stop();
  ex.shutdown();
  t.join();
}

// Apply writes each edit with the command the description gives for it and
// reads it back, and reports every item; a refusal keeps the device's value
// and says why in the page's language; writes that can cut the link wait for
// a confirmation; the write log has every try.
TEST(WebWrites, ApplyWritesEachEditWithItsCommandAndReportsEachItem) {
  ExplorerOptions o;
  // upload reads the device on connecting, so relayBefore is the device's value.
  o.upload = true;
  // The second variable-array write is refused (response code 7).
  o.device = device::configFromJson(Json::parse(R"({"responseCodes": {"145": [0, 7]}})"));
  device::Analyser* dev = nullptr;
  o.openLink = [&](device::Analyser& a) -> std::unique_ptr<wire::Link> {
    dev = &a;
    return std::make_unique<host::memory::DirectLink>(host::memory::simulatedDevice(a));
  };
  Explorer ex(o);
  const Json relayBefore = body(ex.handle(get("/api/variables/manu_relay_function")))["value"];
  struct Case {
    const char* name;
    Json value;
    const char* result;
    int command;
  };
  const std::vector<Case> cases = {
      {"manu_meas_value_unit", 2, "written", 145},
      {"manu_relay_function", 3, "refused", 145},
      {"manu_hold_time", 30, "written", 145},
      {"manu_damping_measure_value", 12, "written", 145},
  };
  // The edits are applied in this order, and the items come back in the same order.
  for (const auto& c : cases)
    ASSERT_EQ(ex.handle(post("/api/edits", Json{{"name", c.name}, {"value", c.value}}.dump())).status, 200) << c.name;
  Request apply = post("/api/apply", "{}");
  apply.query["lang"] = "de";
  Json out = body(ex.handle(apply));
  ASSERT_EQ(out["items"].size(), cases.size()) << out.dump();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Json& item = out["items"][i];
    EXPECT_EQ(item["name"], cases[i].name);
    EXPECT_EQ(item["result"], cases[i].result) << item.dump();
    EXPECT_EQ(item.value("command", -1), cases[i].command) << item.dump();
    EXPECT_NE(item["label"], item["name"]) << "notices use labels";
  }
  const Json& refused = out["items"][1];
  EXPECT_EQ(refused["responseCode"], 7);
  EXPECT_EQ(refused["error"].get<std::string>().find('|'), std::string::npos) << "the response text in one language";
  // The rows show what the device holds: the written values read back, the
  // refused one as it was, marked with why.
  EXPECT_EQ(body(ex.handle(get("/api/variables/manu_meas_value_unit")))["value"], 2);
  EXPECT_EQ(body(ex.handle(get("/api/variables/manu_hold_time")))["value"], 30);
  Json relay = body(ex.handle(get("/api/variables/manu_relay_function")));
  EXPECT_EQ(relay["value"], relayBefore);
  EXPECT_EQ(relay["write"]["result"], "refused");

  // Writes that can cut the link: nothing is sent until confirmed.
  ASSERT_EQ(ex.handle(post("/api/edits", R"({"name":"polling_address","value":0})")).status, 200);
  const auto sentBefore = dev->exchanges();
  Response ask = ex.handle(post("/api/apply", "{}"));
  EXPECT_EQ(ask.status, 409);
  EXPECT_EQ(body(ask)["confirm"][0]["name"], "polling_address");
  EXPECT_EQ(dev->exchanges(), sentBefore) << "nothing sent before the confirmation";
  // A confirm list naming the variable lets apply send it, with command 6.
  Json confirmed = body(ex.handle(post("/api/apply", R"({"confirm":["polling_address"]})")));
  EXPECT_EQ(confirmed["items"][0]["result"], "written") << confirmed.dump();
  EXPECT_EQ(confirmed["items"][0]["command"], 6);

  // The write log: every try with its result.
  const Response log = ex.handle(get("/api/writes"));
  EXPECT_EQ(log.contentType, "text/csv; charset=utf-8");
  // One header line, one line per write tried in the first apply, and one for the confirmed write;
  // the unconfirmed apply sent nothing and logs nothing.
  EXPECT_EQ(std::count(log.body.begin(), log.body.end(), '\n'), 1 + static_cast<long>(cases.size()) + 1) << log.body;
  EXPECT_NE(log.body.find("\"manu_relay_function\""), std::string::npos);
  EXPECT_NE(log.body.find("\"refused\""), std::string::npos);
  ex.shutdown();
}

// A raw connection to the server that sends `text` and keeps the socket.
int rawConnection(int port, const std::string& text) {
  // Returns -1 if the socket or connect fails; otherwise the open socket, which the caller closes.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // MSG_NOSIGNAL turns a send on a closed socket into an error instead of SIGPIPE; the result is
  // ignored.
  if (!text.empty()) (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  return fd;
}

// Members are built in declaration order, so the server exists before the thread runs it.
struct Served {
  Explorer ex{ExplorerOptions{}};
  HttpServer server{ex, "127.0.0.1", 0, kToken};
  std::thread t{[this] { server.run(); }};
  // Waits up to 2 s until the server answers.
  Served() {
    httplib::Client c("127.0.0.1", server.port());
    for (int i = 0; i < 200 && !c.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Stops in the order that lets run return before the join.
  ~Served() {
    server.stop();
    ex.shutdown();
    t.join();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
};

TEST(WebHttp, NeverSharesAPort) {
  Served a;
  // A second server on a port in use throws instead of binding it as well.
  EXPECT_THROW(HttpServer(a.ex, "127.0.0.1", a.server.port(), kToken), std::runtime_error);
  // The first one still answers every request.
  httplib::Client c("127.0.0.1", a.server.port());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.Get("/api/session", {{"Authorization", "Bearer " + kToken}})->status, 200);
}

// Whether the server has closed the connection: poll says so and a read
// gets nothing (bytes it sent before, an answer, are read and dropped).
bool closedByServer(int fd) {
  // A zero timeout makes the check not block; readable means data waiting or the end of the
  // stream.
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char buf[512];
  for (int i = 0; i < 64; ++i) {
    const auto n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    // 0 bytes means the server closed; an error other than would-block means the connection is
    // gone. Earlier bytes such as an answer are read and dropped, up to 64 reads.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    if (n < 0) return false;
  }
  return false;
}

// 30 connections that send part of their headers and trickle a byte every
// 100 ms (each read well within the read timeout), while a page's request is
// timed: it is not held up behind them, and every one of them is closed
// early (its request is due within a second), while it still trickles.
TEST(WebHttp, SlowRequestsDoNotHoldUpAPage) {
  {
    // Each of the 30 connections sends a request line, Host and the start of a header that never
    // ends.
    const int count = 30;
    Served s;
    std::vector<int> slow;
    for (int i = 0; i < count; ++i)
      slow.push_back(rawConnection(s.server.port(), "GET /api/session HTTP/1.1\r\nHost: " + s.host() + "\r\nX-Slow: "));
    const auto opened = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    // Sends one byte per connection every 100 ms for up to 8 s, or until done is set.
    std::thread trickle([&] {
      for (int round = 0; round < 80 && !done; ++round) {
        for (int fd : slow)
          if (fd >= 0) (void)!::send(fd, "a", 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    // Lets the slow connections settle before the page's request is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    httplib::Client c("127.0.0.1", s.server.port());
    // A long read timeout, so the 2 s bound below comes from the server, not the client.
    c.set_read_timeout(20);
    const auto start = std::chrono::steady_clock::now();
    auto r = c.Get("/api/session", {{"Authorization", "Bearer " + kToken}});
    const auto took = std::chrono::steady_clock::now() - start;
    // Every trickling connection is closed by the server (bounded wait).
    std::set<int> open(slow.begin(), slow.end());
    // Failed connects are -1 and are not waited for.
    open.erase(-1);
    // Checks every 10 ms for up to 6 s.
    for (int i = 0; i < 600 && !open.empty(); ++i) {
      std::erase_if(open, [](int fd) { return closedByServer(fd); });
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto closedAfter = std::chrono::steady_clock::now() - opened;
    // The trickle stops only after the closes were measured, so each connection is closed while
    // still sending.
    done = true;
    trickle.join();
    for (int fd : slow)
      if (fd >= 0) ::close(fd);
    ASSERT_TRUE(r) << count;
    EXPECT_EQ(r->status, 200) << count;
    EXPECT_LT(took, std::chrono::seconds(2)) << count << " connections; generous: the bound is a second";
    EXPECT_TRUE(open.empty()) << open.size() << " of " << count << " trickling connections still open";
    EXPECT_LT(closedAfter, std::chrono::seconds(5)) << count << " connections; each is closed about a second after opening";
  }
}

// A connection that had its answer (a refusal) and keeps trickling the next
// request is closed as well: after the keep-alive wait and a second.
TEST(WebHttp, AKeptAliveConnectionThatTricklesIsClosed) {
  Served s;
  // No credentials, so the first request gets a 401 on a kept-alive connection.
  const int fd = rawConnection(s.server.port(), "GET /api/session HTTP/1.1\r\nHost: " + s.host() + "\r\n\r\n");
  ASSERT_GE(fd, 0);
  std::string answer;
  char buf[4096];
  // Reads until the end of the headers, for up to 2 s.
  for (int i = 0; i < 200 && answer.find("\r\n\r\n") == std::string::npos; ++i) {
    const auto n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << answer;
  // A second request whose header is never finished.
  const std::string next = "GET /api/session HTTP/1.1\r\nX-Slow: ";
  (void)!::send(fd, next.data(), next.size(), MSG_NOSIGNAL);
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  // One byte every 100 ms for up to 10 s, checking after each send whether the server has closed.
  for (int i = 0; i < 100 && !closed; ++i) {
    (void)!::send(fd, "a", 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    closed = closedByServer(fd);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(fd);
  EXPECT_TRUE(closed) << "still open after 10 s of trickling";
  EXPECT_LT(took, std::chrono::seconds(6)) << "the keep-alive wait (2 s) and a second, with slack";
}

// Pages come and go (reloads): a closed page's event stream frees its slot,
// so a page opened afterwards gets its stream.
TEST(WebHttp, AClosedPageFreesItsEventStream) {
  // Each round fills all kMaxSubscribers stream slots with raw connections, closes them and waits
  // for the count to reach zero; three rounds show the freed slots are taken again.
  Served s;
  const std::string events =
      "GET /api/events HTTP/1.1\r\nHost: " + s.host() + "\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
  for (int round = 0; round < 3; ++round) {
    std::vector<int> pages;
    for (std::size_t i = 0; i < EventHub::kMaxSubscribers; ++i) pages.push_back(rawConnection(s.server.port(), events));
    for (int i = 0; i < 300 && s.ex.events().subscribers() < EventHub::kMaxSubscribers; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s.ex.events().subscribers(), EventHub::kMaxSubscribers);
    for (int fd : pages) ::close(fd);
    for (int i = 0; i < 500 && s.ex.events().subscribers() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s.ex.events().subscribers(), 0u) << "round " << round << ": every slot is free within seconds";
  }
}

// Online: the explorer reads the device on connecting, says where each
// value comes from, follows the device's health, and reads again on demand.
TEST(ExplorerOnline, UploadOnConnectHealthAndRefresh) {
  ExplorerOptions o;
  // Device values are set here, and the host's own tag below must be replaced on upload.
  o.device = device::configFromJson(Json::parse(R"({"parameters": {"tag": "CL2-ANA1", "device_status": 4}})"));
  o.values = Json{{"tag", "HOSTTAG"}};
  o.upload = true;
  Explorer ex(o);
  Json tag = body(ex.handle(get("/api/variables/tag")));
  EXPECT_EQ(tag["value"], "CL2-ANA1") << "the device's tag, not the host's";
  EXPECT_EQ(tag["source"]["kind"], "device");
  EXPECT_TRUE(tag["source"].contains("at"));
  Json pid = body(ex.handle(get("/api/variables/manu_relay_PID_mode")));
  // A variable not valid in the device's configuration is not read and says why.
  EXPECT_EQ(pid["source"]["kind"], "not read");
  EXPECT_NE(pid["source"]["why"].get<std::string>().find("not valid in the device's configuration"), std::string::npos);
  Json s = body(ex.handle(get("/api/session")));
  EXPECT_EQ(s["health"]["deviceStatus"], 4);
  EXPECT_EQ(s["health"]["category"], "out of limits");

  // The process view: the values that change on their own, as read.
  Json process = body(ex.handle(get("/api/process")));
  // The process view carries the same health as the session.
  EXPECT_EQ(process["health"]["deviceStatus"], 4);
  std::set<std::string> names;
  for (const auto& v : process["variables"]) {
    names.insert(v["name"].get<std::string>());
    EXPECT_EQ(v["source"]["kind"], "device") << v["name"];
  }
  EXPECT_TRUE(names.count("manu_meas_value_pv")) << process.dump();

  // A refresh reads the device again and keeps the link connected.
  Json refreshed = body(ex.handle(post("/api/refresh", "{}")));
  EXPECT_EQ(refreshed["link"]["state"], "connected");
  Json pv = body(ex.handle(get("/api/variables/manu_meas_value_pv")));
  EXPECT_EQ(pv["source"]["kind"], "device");
  ex.shutdown();
}

TEST(ExplorerOnline, ADeviceThatIsNotThisOneGetsNothingMore) {
  ExplorerOptions o;
  // A device reporting other identity numbers; the link state names them in hex.
  o.device = device::configFromJson(Json::parse(R"({"parameters": {"manufacturer_id": 249, "device_type": 253}})"));
  o.upload = true;
  // Refresh every 50 ms, so 200 ms gives room for several tries.
  o.refreshSeconds = 0.05;
  std::size_t sent = 0;
  device::Analyser* seen = nullptr;
  o.openLink = [&](device::Analyser& a) -> std::unique_ptr<wire::Link> {
    seen = &a;
    return std::make_unique<host::memory::DirectLink>(host::memory::simulatedDevice(a));
  };
  Explorer ex(o);
  Json s = body(ex.handle(get("/api/session")));
  EXPECT_NE(s["link"]["state"].get<std::string>().find("found manufacturer 0xF9, device type 0xFD"), std::string::npos)
      << s["link"]["state"];
  EXPECT_EQ(ex.handle(post("/api/methods/meth_access_device/runs", "{}")).status, 409);
  ex.handle(post("/api/refresh", "{}"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_NE(seen, nullptr);
  sent = seen->exchanges();
  // Only the identity request was sent: no methods, no refresh and no retries after the mismatch.
  EXPECT_EQ(sent, 1u) << "only the identity request";
  ex.shutdown();
}

TEST(ExplorerOnline, AChangedConfigurationIsReadAgainOncePerChange) {
  ExplorerOptions o;
  o.upload = true;
  device::Analyser* seen = nullptr;
  o.openLink = [&](device::Analyser& a) -> std::unique_ptr<wire::Link> {
    seen = &a;
    return std::make_unique<host::memory::DirectLink>(host::memory::simulatedDevice(a));
  };
  Explorer ex(o);
  ASSERT_NE(seen, nullptr);
  // Counts the exchanges one request causes.
  auto sentBy = [&](const Request& r) {
    const auto before = seen->exchanges();
    ex.handle(r);
    return seen->exchanges() - before;
  };
  // A plain refresh reads only the dynamic values, between 1 and 9 exchanges.
  const auto dynamic = sentBy(post("/api/refresh", "{}"));
  EXPECT_GT(dynamic, 0u);
  EXPECT_LT(dynamic, 10u) << "only the dynamic values";
  ASSERT_EQ(ex.handle(post("/api/edits", R"({"name":"manu_meas_value_unit","value":2})")).status, 200);
  ASSERT_EQ(ex.handle(post("/api/apply", "{}")).status, 200);
  // The first refresh after an applied configuration change reads everything; the next one is back
  // to the dynamic count.
  EXPECT_GT(sentBy(post("/api/refresh", "{}")), 50u) << "everything read again";
  EXPECT_EQ(sentBy(post("/api/refresh", "{}")), dynamic) << "once per change";
  EXPECT_EQ(body(ex.handle(get("/api/variables/manu_meas_value_unit")))["value"], 2);
  ex.shutdown();
}

}  // namespace
}  // namespace qxr::web
