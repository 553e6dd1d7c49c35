/*
 * Drives a service registry through feature tables written as text, with scripted services in
 * place of real ones, and compares the exact calls, signals and log lines that result. Each test
 * builds a registry from modules and features, runs init and update, then drains the recorded
 * calls with take, so what one step recorded does not leak into the next check. Two clocks are at
 * work: the span given to update decides when a service gets a full pass, while the fixture's now
 * ages the queued requests. The polling tests share a set-up that has already started one service.
 */
#include "framework/services/service_registry.hpp"

#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

using Lines = std::vector<std::string>;
// With update off, a service has no update of its own, so the registry's default pass of status,
// request polling and late update is what drives it.
constexpr ServiceOffers k_passive{
    .status = true, .update = false, .update_requests = true, .requests = true, .late_update = true};

// GoogleTest builds a new fixture for each test, so recorded calls, bus handlers and captured
// lines do not carry over between tests. Within one test they do, which is why loops over cases
// clear them.
struct ServiceRegistryTest : ::testing::Test, RegistryFixture {};

TEST_F(ServiceRegistryTest, NoServiceTableStartsNothingAndLogsOnce) {
    // The features hold a table, but no platform_services in it. That counts as nothing to start,
    // not as an error.
    auto reg = registry(modules({"a"}, k_passive), "{ other = true }");
    reg->init();
    reg->update(1);
    EXPECT_TRUE(reg->services().empty());
    // The whole debug list is compared, so a second line from init or from the update after it
    // would fail here too.
    EXPECT_EQ(capture->texts(LogLevel::debug), Lines{"Platform services not defined. Skipping init"});
}

TEST_F(ServiceRegistryTest, StartsInRankOrderAndOnlyEssentialFirst) {
    // Neither the module list nor the table is in rank order, so the expected order can come only
    // from the ranks. Entries without an order land between 0 and 90: zero, ess, plain, late.
    auto reg = registry(modules({"m_late", "m_zero", "m_ess", "m_plain"}, k_passive), R"({ platform_services = {
        late = { enabled = true, name = "late", src = "m_late", order = 90 },
        plain = { enabled = true, name = "plain", src = "m_plain" },
        ess = { enabled = true, name = "ess", src = "m_ess", essential = true },
        zero = { enabled = true, name = "zero", src = "m_zero", order = 0 },
    } })");
    // With true, init starts the essential entries and leaves the others for the plain init below.
    reg->init(true);
    EXPECT_EQ(take(), Lines{"m_ess.init:ess"});
    auto& ess = *made.at("m_ess");
    ess.update_interval = 1;
    // The span 0.5 is shorter than the interval 1, yet the pass runs, because a service that has
    // had no full pass is due at once. last_ts then holds 0.5.
    reg->update(0.5);
    EXPECT_EQ(ess.last_ts, 0.5);
    reg->init();
    // The essential one is handed its role again and keeps its clock, so its
    // polling goes on without a pause.
    EXPECT_EQ(take(".init"), (Lines{"m_zero.init:zero", "m_ess.init:ess", "m_plain.init:plain", "m_late.init:late"}));
    EXPECT_EQ(ess.ts, 0.5);
    EXPECT_EQ(ess.last_ts, 0.5);
    // The second init hands over the same role again, and it must not be listed twice.
    EXPECT_EQ(ess.names, Lines{"ess"});
}

// An entry can fail by being disabled, lacking a src, naming an unknown module or missing an init
// condition. In each case it must be absent from find and its service's init must not be called.
TEST_F(ServiceRegistryTest, EntriesThatCannotStartAreSkippedWithTheirReason) {
    struct Case {
        const char* entry;
        LogLevel level;
        const char* line;  // empty: no line
    } cases[] = {
        {"{ name = \"x\", src = \"m\" }", LogLevel::debug, "Service x disabled"},
        {"{ enabled = true, name = \"x\" }", LogLevel::error, "Service x has no src param"},
        {"{ enabled = true, name = \"x\", src = \"nowhere\" }", LogLevel::error,
         "Error requiring service x src nowhere"},
        {"{ enabled = true, name = \"x\", src = \"m\", init_cond = { only_for_debug = true } }", LogLevel::error, ""},
        {"{ enabled = true, name = \"x\", src = \"m\", init_cond = { min_launch_count = 2 } }", LogLevel::info,
         "service x fails init condition min_launch_count < 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The sink outlives the loop's registries, so a line left from an earlier case could
        // otherwise satisfy the check of a later one.
        capture->clear();
        auto reg = registry(modules({"m"}, k_passive), std::string("{ platform_services = { x = ") + c.entry + " } }");
        reg->init();
        EXPECT_EQ(reg->find("x"), nullptr);
        EXPECT_EQ(take(".init"), Lines{});
        // The debug-only case has an empty line, so its level goes unused and only the missing
        // start is checked.
        if (*c.line) {
            EXPECT_TRUE(logged(c.level, c.line)) << c.line;
        }
    }
}

// The minimum is inclusive: with min_launch_count = 2 a count of 1 is refused and 2 starts the
// service.
TEST_F(ServiceRegistryTest, LaunchCountGatesAStart) {
    const char* features = R"({ platform_services = {
        news = { enabled = true, name = "news_qf", src = "m", init_cond = { min_launch_count = 2 } } } })";
    launches = 1;
    registry(modules({"m"}, k_passive), features)->init();
    EXPECT_EQ(take(), Lines{});
    // An unknown launch count must hold the service back just as a count that is too low does.
    launches = std::nullopt;
    registry(modules({"m"}, k_passive), features)->init();
    EXPECT_EQ(take(), Lines{});
    launches = 2;
    auto reg = registry(modules({"m"}, k_passive), features);
    reg->init();
    EXPECT_EQ(take(), Lines{"m.init:news"});
    // A service is found by its role, the key in the table, and by its configured name. Its init
    // receives the role, while its name field holds the configured one.
    EXPECT_EQ(reg->find("news"), reg->find("news_qf"));
    EXPECT_EQ(reg->find("news")->name, "news_qf");
}

// Consent is checked before a start, whether that start is immediate or bound to a signal. Without
// it only news runs, and the other two log that they wait.
TEST_F(ServiceRegistryTest, TrackingServicesWaitForTheConsentOfAPlayerOfAge) {
    const char* features = R"({ platform_services = {
        analytics = { enabled = true, name = "fba", src = "a", init_cond = { needs_adult_consent = true } },
        push_noti = { enabled = true, name = "fbm", src = "p",
                      init_cond = { needs_adult_consent = true, on_signals = { "screen_slots-ready" } } },
        news = { enabled = true, name = "news_qf", src = "n" } } })";
    of_age = false;
    auto reg = registry(modules({"a", "p", "n"}, k_passive), features);
    reg->init();
    // The signal must not slip push_noti past the consent check, so it is emitted while consent is
    // still missing.
    bus.emit("screen_slots-ready");
    EXPECT_EQ(take(".init"), Lines{"n.init:news"});
    EXPECT_TRUE(logged(LogLevel::info, "service analytics waits for the consent of a player of age"));
    EXPECT_TRUE(logged(LogLevel::info, "service push_noti waits for the consent of a player of age"));
    of_age = true;
    // The same registry picks up the held entries on a later init. analytics starts in that pass,
    // news is given its role again, and push_noti still needs the signal that follows.
    reg->init();
    bus.emit("screen_slots-ready");
    EXPECT_EQ(take(".init"), (Lines{"a.init:analytics", "n.init:news", "p.init:push_noti"}));
}

// Two roles with the same src share one service object. It is handed both roles but polled once
// per pass, and a change of its status is signalled once for each role.
TEST_F(ServiceRegistryTest, OneModuleServingTwoRolesIsDrivenOncePerFrame) {
    auto reg = registry(modules({"gps"}, k_passive), R"({ platform_services = {
        achievements = { enabled = true, name = "gps", src = "gps" },
        cloudsave = { enabled = true, name = "gps", src = "gps" } } })");
    reg->init();
    auto& gps = *made.at("gps");
    gps.update_interval = 3;
    EXPECT_EQ(take(), (Lines{"gps.init:achievements", "gps.init:cloudsave"}));
    EXPECT_EQ(gps.names, (Lines{"achievements", "cloudsave"}));
    EXPECT_EQ(reg->find("gps"), &gps);
    EXPECT_EQ(reg->find("cloudsave"), &gps);

    reg->update(1);  // first full pass at once
    EXPECT_EQ(take(".status"), Lines{"gps.status"});
    EXPECT_EQ(status_signals, (Lines{"achievements=on", "cloudsave=on"}));
    // These two spans add up to 2.5 s since the full pass, short of the interval of 3, so the
    // status is not asked for.
    reg->update(1);
    reg->update(1.5);
    EXPECT_EQ(take(".status"), Lines{});
    // The change goes unnoticed until the next full pass, which then signals off for both roles.
    gps.status = false;
    reg->update(0.5);  // 3 s since the last full pass: an equal span runs it
    EXPECT_EQ(take(".status"), Lines{"gps.status"});
    EXPECT_EQ(status_signals, (Lines{"achievements=on", "cloudsave=on", "achievements=off", "cloudsave=off"}));

    // An unchanged status signals nothing, until the service clears last_ts.
    reg->update(3);
    EXPECT_EQ(status_signals.size(), 4u);
    // Clearing last_ts does two things: the next update runs a full pass although only 0.1 s went
    // by, and the unchanged status is signalled again for both roles, taking the count from 4 to
    // 6.
    gps.last_ts.reset();
    reg->update(0.1);
    EXPECT_EQ(status_signals.size(), 6u);
}

// Entries bound to the same signal start by order, not by their place in the table: 90 runs before
// 95 although push_noti is written first. Naming a signal twice for one entry logs an error and
// keeps a single registration.
TEST_F(ServiceRegistryTest, DeferredStartsRunInRankOrderOnTheFirstEmission) {
    auto reg = registry(modules({"m_flyer", "m_push"}, k_passive), R"({ platform_services = {
        push_noti = { enabled = true, name = "fbm", src = "m_push", order = 95,
                      init_cond = { on_signals = { "screen_slots-ready" } } },
        appsflyer = { enabled = true, name = "appsflyer", src = "m_flyer", order = 90,
                      init_cond = { on_signals = { "screen_slots-ready", "screen_slots-ready" } } } } })");
    reg->init();
    EXPECT_EQ(take(), Lines{});
    EXPECT_EQ(reg->waiting_for("screen_slots-ready"), (Lines{"appsflyer", "push_noti"}));
    EXPECT_TRUE(logged(LogLevel::error,
                       "service appsflyer has already been registered for signal screen_slots-ready. skipping"));
    EXPECT_TRUE(logged(LogLevel::info, "service push_noti init delayed until signal screen_slots-ready"));

    bus.emit("screen_slots-ready");
    EXPECT_EQ(take(), (Lines{"m_flyer.init:appsflyer", "m_push.init:push_noti"}));
    // A later emission, here with an argument, must not start the services a second time.
    bus.emit("screen_slots-ready", 1);
    EXPECT_EQ(take(), Lines{});
    EXPECT_TRUE(logged(LogLevel::debug,
                       "Service appsflyer already inited, skipping delayed init on signal screen_slots-ready"));

    reg->shutdown();
    // No handler may stay on the bus after shutdown, since the bus belongs to the fixture and can
    // still emit.
    EXPECT_EQ(bus.handler_count("screen_slots-ready"), 0u);
    EXPECT_EQ(take(".shutdown"), (Lines{"m_flyer.shutdown:-", "m_push.shutdown:-"}));
}

TEST_F(ServiceRegistryTest, RefusedInitRegistersNothingAndALaterPassRetries) {
    ServiceModules m = modules({"m"}, k_passive);
    // Wraps the fixture's factory so that the service already refuses when the registry first
    // calls its init. Changing the flag after init would be too late.
    m["m"] = [inner = m.at("m")] {
        auto s = inner();
        std::static_pointer_cast<ScriptedService>(s)->accept = false;
        return s;
    };
    auto reg = registry(m, R"({ platform_services = { x = { enabled = true, name = "x", src = "m" } } })");
    reg->init();
    EXPECT_EQ(reg->find("x"), nullptr);
    // The second pass must reuse the object made by the first. Calling the wrapped factory again
    // would set accept back to false, and the retry would be refused too.
    made.at("m")->accept = true;
    reg->init();
    EXPECT_EQ(reg->find("x"), made.at("m").get());
    EXPECT_EQ(take(".init"), (Lines{"m.init:x", "m.init:x"}));
}

// Request polling on the fake clock.
struct RequestPollingTest : ::testing::Test, RegistryFixture {
    std::unique_ptr<ServiceRegistry> reg;
    // A plain pointer into the object held by made. It does not own the service.
    ScriptedService* svc = nullptr;
    // One "id:status" text for each callback run, in call order.
    std::vector<std::string> called;

    // Starts the one service and sets its interval to 1, so each update(1) in these tests is a
    // full pass. The last take drops the recorded init.
    void SetUp() override {
        reg = registry(modules({"m"}, k_passive),
                       R"({ platform_services = { x = { enabled = true, name = "x", src = "m" } } })");
        reg->init();
        svc = made.at("m").get();
        svc->update_interval = 1;
        take();
    }
    // Queues a request whose callback notes its id and status. An empty timeout selects the
    // queue's default and a negative one means no limit.
    void add(int id, std::optional<double> timeout) {
        svc->queue.add(
            id, "kind" + std::to_string(id),
            [this](int status, PendingRequest& r) {
                called.push_back(std::to_string(r.id) + ":" + std::to_string(status));
            },
            timeout);
    }
};

// Statuses 0, 2 and -20 finish a request and reach its callback, while -1 finishes it silently. In
// all four cases the request is cancelled and leaves the queue, which lets the loop use id 5
// again.
TEST_F(RequestPollingTest, FinishedRequestsCallBackAndAreCancelled) {
    struct Case {
        int status;
        bool calls_back;
    } cases[] = {{0, true}, {2, true}, {-20, true}, {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        called.clear();
        add(5, std::nullopt);
        svc->request_statuses[5] = c.status;
        reg->update(1);
        EXPECT_EQ(called, c.calls_back ? Lines{"5:" + std::to_string(c.status)} : Lines{});
        EXPECT_EQ(take(".cancel"), Lines{"m.cancel:5"});
        EXPECT_FALSE(svc->queue.contains(5));
    }
}

// A request is dropped once its age is greater than its limit, not when it equals it. A drop
// cancels the request and logs an error but does not run the callback.
TEST_F(RequestPollingTest, TimeOutsDropWithoutCallingBack) {
    add(1, std::nullopt);  // 60 s
    add(2, -1.0);          // never
    add(3, 5.0);
    // Setting now ages the requests but does not make a pass due. The span given to update does
    // that, so both have to move.
    now = 5;
    reg->update(1);
    EXPECT_TRUE(svc->queue.contains(3));  // exactly 5 s is not past 5 s
    now = 5.5;
    reg->update(1);
    EXPECT_EQ(take(".cancel"), Lines{"m.cancel:3"});
    EXPECT_TRUE(logged(LogLevel::error, "request (3)kind3 timed out (5)"));
    now = 60;
    reg->update(1);
    EXPECT_TRUE(svc->queue.contains(1));
    now = 60.5;
    reg->update(0.5);  // not yet a full pass: noticed only at the next
    EXPECT_TRUE(svc->queue.contains(1));
    reg->update(0.5);
    EXPECT_EQ(take(".cancel"), Lines{"m.cancel:1"});
    // Request 2 has a negative limit and survives even this age. The two error lines checked at
    // the end belong to requests 3 and 1.
    now = 100000;
    reg->update(1);
    EXPECT_TRUE(svc->queue.contains(2));
    EXPECT_EQ(called, Lines{});
    EXPECT_EQ(capture->texts(LogLevel::error).size(), 2u);
}

// A callback may add to the queue while that queue is being polled. The new request must be kept
// but not polled in the same pass, even though its status is already 0.
TEST_F(RequestPollingTest, ARequestAddedByACallbackWaitsForTheNextPass) {
    svc->queue.add(1, "first", [this](int, PendingRequest&) {
        svc->queue.add(2, "second", [this](int, PendingRequest&) { called.push_back("second"); });
        svc->request_statuses[2] = 0;
    });
    svc->request_statuses[1] = 0;
    reg->update(1);
    EXPECT_EQ(called, Lines{});
    EXPECT_TRUE(svc->queue.contains(2));
    reg->update(1);
    EXPECT_EQ(called, Lines{"second"});
}

// An own update replaces the default pass unless the service asks for both. Pausing, where
// allowed, drops the own update and the late update, while status and requests are still polled.
TEST_F(ServiceRegistryTest, OwnUpdateAndPausingDecideWhatRuns) {
    struct Case {
        const char* name;
        bool own_update, call_default, can_pause, paused;
        Lines expect;
    } cases[] = {
        {"own update only", true, false, false, false, {"m.update"}},
        {"own update and the default pass",
         true,
         true,
         false,
         false,
         {"m.update", "m.status", "m.update_requests", "m.late_update"}},
        {"paused without own update", false, false, true, true, {"m.status", "m.update_requests"}},
        {"paused with own update", true, true, true, true, {"m.status", "m.update_requests"}},
        {"pausing not allowed", false, false, false, true, {"m.status", "m.update_requests", "m.late_update"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy is changed per case, since the shared offers are constant.
        ServiceOffers offers = k_passive;
        offers.update = c.own_update;
        auto reg = registry(modules({"m"}, offers),
                            R"({ platform_services = { x = { enabled = true, name = "x", src = "m" } } })");
        reg->init();
        auto& svc = *made.at("m");
        svc.call_default_update = c.call_default;
        svc.can_be_paused = c.can_pause;
        svc.paused = c.paused;
        // Status 0 makes this request finish in the first pass that polls it, so its cancel call
        // shows whether polling took place.
        svc.queue.add(9, "r");
        svc.request_statuses[9] = 0;
        take();
        reg->update(1);
        Lines expect = c.expect;
        // The request is polled exactly when the default pass runs.
        if (!c.own_update || c.call_default)
            expect.insert(expect.end() - (expect.back() == "m.late_update" ? 1 : 0), "m.cancel:9");
        // The cancel call belongs right after update_requests. With a late update the list reads
        // status, update_requests, cancel, late_update, and for a paused service the cancel comes
        // last.
        EXPECT_EQ(take(), expect);
    }
}

}  // namespace
}  // namespace zq
