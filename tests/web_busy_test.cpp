// The explorer while the device takes its time: a line whose every exchange
// is delayed (as over HART-IP with retries), a write and a method run of
// several seconds, and pages reading meanwhile. Bounds are generous.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "memory_host/simulated_device.h"
#include "web/explorer.h"

namespace qxr::web {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The simulated analyser behind a delay armed by the test.
class SlowLine final : public wire::Link {
 public:
  explicit SlowLine(device::Analyser& a) : inner_(host::memory::simulatedDevice(a)) {}
  std::optional<wire::Bytes> exchange(std::span<const std::uint8_t> request) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
    return inner_.exchange(request);
  }
  std::string name() const override { return "sim"; }
  std::atomic<int> delayMs{0};

 private:
  host::memory::DirectLink inner_;
};

struct SlowDevice {
  SlowLine* line = nullptr;
  device::Analyser* device = nullptr;
  ExplorerOptions options() {
    ExplorerOptions o;
    o.openLink = [this](device::Analyser& a) -> std::unique_ptr<wire::Link> {
      device = &a;
      auto l = std::make_unique<SlowLine>(a);
      line = l.get();
      return l;
    };
    return o;
  }
};

Request request(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& session = "browser-1") {
  Request r;
  r.method = method;
  r.path = path;
  r.body = body;
  r.session = session;
  return r;
}

Json body(const Response& r) { return Json::parse(r.body); }

// Waits (bounded) until the page sees the device busy with `kind`.
Json waitBusy(Explorer& ex, const std::string& kind) {
  for (int i = 0; i < 500; ++i) {
    Json s = body(ex.handle(request("GET", "/api/session")));
    if (s["busy"].is_object() && s["busy"]["kind"] == kind) return s["busy"];
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "the device never showed " << kind;
  return nullptr;
}

// What other pages ask while the device is busy: each answered within a
// second (the exchange takes several).
struct Read {
  const char* what;
  std::function<std::string(Explorer&)> ask;
};
const std::vector<Read> kReads = {
    {"session", [](Explorer& ex) { return ex.handle(request("GET", "/api/session", "", "browser-2")).body; }},
    {"menu", [](Explorer& ex) { return ex.handle(request("GET", "/api/menus/root_menu", "", "browser-2")).body; }},
    {"variable", [](Explorer& ex) { return ex.handle(request("GET", "/api/variables/manu_hold_time", "", "browser-2")).body; }},
    {"run", [](Explorer& ex) { return ex.handle(request("GET", "/api/runs/current", "", "browser-2")).body; }},
    {"refresh", [](Explorer& ex) { return ex.handle(request("POST", "/api/refresh", "{}", "browser-2")).body; }},
    {"event-stream snapshot", [](Explorer& ex) { return ex.snapshot("browser-2"); }},
};

void expectPrompt(Explorer& ex, const std::string& during) {
  auto slowest = Clock::duration::zero();
  for (const auto& r : kReads) {
    const auto start = Clock::now();
    const std::string answer = r.ask(ex);
    const auto took = Clock::now() - start;
    slowest = std::max(slowest, took);
    EXPECT_LT(took, 1s) << r.what << " during " << during;
    EXPECT_FALSE(answer.empty()) << r.what;
  }
  ::testing::Test::RecordProperty("slowest_read_us",
                                  static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()));
}

TEST(ExplorerBusy, PagesKeepAnsweringWhileAWriteTakesItsTime) {
  SlowDevice slow;
  Explorer ex(slow.options());
  const Json before = body(ex.handle(request("GET", "/api/variables/manu_hold_time")))["value"];
  ASSERT_NE(before, 30);
  ASSERT_EQ(ex.handle(request("POST", "/api/edits", R"({"name":"manu_hold_time","value":30})")).status, 200);
  // The write and its read-back: two exchanges or more, 1.5 s each.
  slow.line->delayMs = 1500;
  const auto start = Clock::now();
  auto applied = std::async(std::launch::async, [&] { return ex.handle(request("POST", "/api/apply", "{}")); });

  const Json busy = waitBusy(ex, "writing");
  EXPECT_EQ(busy["names"], Json::array({"manu_hold_time"}));
  expectPrompt(ex, "a write");
  // The row says it is being written, and shows what the device held until
  // the device confirms the new value.
  const Json row = body(ex.handle(request("GET", "/api/variables/manu_hold_time", "", "browser-2")));
  EXPECT_EQ(row["busy"], "writing");
  EXPECT_EQ(row["value"], before);
  // Nothing else reaches the device meanwhile, and the batch stays as applied.
  struct Refused {
    const char* what;
    Request r;
  };
  const std::vector<Refused> refused = {
      {"another edit", request("POST", "/api/edits", R"({"name":"manu_hold_time","value":31})")},
      {"a revert", request("POST", "/api/revert", "{}")},
      {"a method run", request("POST", "/api/methods/loop_test/runs", "{}")},
  };
  for (const auto& c : refused) {
    const auto t = Clock::now();
    EXPECT_EQ(ex.handle(c.r).status, 409) << c.what;
    EXPECT_LT(Clock::now() - t, 1s) << c.what;
  }

  ASSERT_EQ(applied.wait_for(30s), std::future_status::ready);
  EXPECT_GE(Clock::now() - start, 3s) << "the device took its time";
  const Json out = body(applied.get());
  ASSERT_EQ(out["items"].size(), 1u) << out.dump();
  EXPECT_EQ(out["items"][0]["result"], "written") << out.dump();
  const Json after = body(ex.handle(request("GET", "/api/variables/manu_hold_time")));
  EXPECT_EQ(after["value"], 30);
  EXPECT_FALSE(after.contains("busy"));
  EXPECT_TRUE(body(ex.handle(request("GET", "/api/session")))["busy"].is_null());
  ex.shutdown();
}

// The loop test fixes the output at 20 mA over a slow line: pages answer
// while its commands are on the line, and the explorer stopping in the
// middle of an exchange still ends the run through its abort path, in
// bounded time.
TEST(ExplorerBusy, AMethodRunOverASlowLineLeavesPagesAnsweringAndStillAborts) {
  SlowDevice slow;
  Explorer ex(slow.options());
  auto page = ex.events().subscribe("browser-1");
  ASSERT_EQ(ex.handle(request("POST", "/api/methods/loop_test/runs", "{}")).status, 202);
  auto step = [&](const std::string& kind) {
    for (int i = 0; i < 1000; ++i) {
      Json run = body(ex.handle(request("GET", "/api/runs/current")));
      if (run["step"].is_object() && run["step"]["kind"] == kind) return run;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no " << kind << " step";
    return Json();
  };
  auto reply = [&](const Json& run, const Json& a) {
    return ex.handle(request("POST", "/api/runs/" + std::to_string(run["id"].get<int>()) + "/reply",
                             Json{{"step", run["step"]["id"]}, {"answer", a}}.dump()));
  };
  ASSERT_EQ(reply(step("acknowledge"), "ok").status, 200);
  const Json select = step("select");
  EXPECT_EQ(waitBusy(ex, "running")["method"], "loop_test");
  slow.line->delayMs = 1500;
  ASSERT_EQ(reply(select, Json{{"choice", 1}}).status, 200);  // 20 mA: command 40 goes out
  std::this_thread::sleep_for(300ms);                         // on the line now
  expectPrompt(ex, "a run's exchange");
  const auto asked = Clock::now();
  EXPECT_EQ(ex.handle(request("POST", "/api/apply", "{}")).status, 409) << "no apply during a run";
  EXPECT_LT(Clock::now() - asked, 1s) << "refused at once, not after the run";

  // Stopped in the middle of the exchange.
  const auto stopping = Clock::now();
  ex.shutdown();
  const auto took = Clock::now() - stopping;
  EXPECT_LT(took, 20s) << "a few exchanges of the abort path, 1.5 s each";
  const Json run = body(ex.handle(request("GET", "/api/runs/current")));
  EXPECT_FALSE(run["active"].get<bool>());
  EXPECT_EQ(run["outcome"], "aborted") << run.dump();
  ASSERT_NE(slow.device, nullptr);
  EXPECT_FALSE(slow.device->fixedCurrent()) << "the abort path released the output";
  const Response t = ex.handle(request("GET", "/api/runs/" + std::to_string(run["id"].get<int>()) + "/transcript"));
  EXPECT_NE(t.body.find(R"("inAbort":true)"), std::string::npos);
  ex.events().unsubscribe(page);
}

}  // namespace
}  // namespace qxr::web
