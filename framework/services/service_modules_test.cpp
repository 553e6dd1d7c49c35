/*
 * Starts a registry over the desktop module table and checks which services come up, with feature
 * tables written inline as text. Both fixtures build a native side on a loopback-only curl
 * transport and replace the process environment with a lookup of their own, so the machine's
 * variables cannot change a result. The first fixture compares the remote configuration endpoint
 * under different settings. The second drives the reporting services through init, a signal and
 * one update, then flips a consent flag that the services read through callbacks.
 */
#include "framework/services/service_modules.hpp"

#include <algorithm>

#include "framework/services/event_service.hpp"
#include "framework/services/install_telemetry.hpp"
#include "framework/services/n4v_rc.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

struct ServiceModulesTest : ::testing::Test, RegistryFixture {
    DesktopNativeSide native{make_curl_transport({.loopback_only = true}), hub};
    std::map<std::string, std::string> env;
    // Reads env through this at call time, so a test can assign a new map before the next start.
    // The key is copied to a std::string because this map's comparator does not accept a
    // string_view.
    EnvLookup lookup = [this](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // The ranks are 10 for http (essential, no order), 50 for fbrc (neither) and 60 for
    // remoteconfig, so http starts first. The table key is the role and `name` a second key; the
    // test looks services up by role.
    const char* features = R"({ platform_services = {
        http = { enabled = true, name = "http", src = "platform_services_http", essential = true },
        fbrc = { enabled = true, name = "fbrc", src = "platform_services_firebase_rc" },
        remoteconfig = { enabled = true, name = "n4v", src = "platform_services_n4v_rc", order = 60,
                         params = { rc_url = "https://rc.zq6.invalid" } } } })";

    // The dependencies are filled by position up to the platform name, and the later members keep
    // their defaults, under which tracking is refused. The registry's modules refer to the
    // fixture's bus, hub and bridge, so it must not outlive the fixture.
    std::unique_ptr<ServiceRegistry> start(Value settings) {
        auto reg = registry(make_service_modules({bus, hub, [this] { return now; }, native.bridge, std::move(settings),
                                                  lookup, false, "linux"}),
                            features);
        reg->init();
        return reg;
    }
};

// The environment wins over the settings, and the settings win over the entry's own rc_url. A
// value set nowhere falls back, as the version does to 0.0 in the third case. There the bundle id
// com.zq6.x&y must come out as com.zq6.x%26y, or its ampersand would begin a new query parameter.
TEST_F(ServiceModulesTest, StartsTheDesktopServicesWithEndpointsFromSettings) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        Value settings;
        const char* endpoint;
    } cases[] = {
        {"placeholders",
         {},
         Value(),
         "https://rc.zq6.invalid/"
         "get_all_key_value_pairs?platform_type=linux&game_bundle_id=com.zq6.desktop&game_version=0.0"},
        {"settings",
         {},
         Table::make_record({{"n4v_rc_url", "http://127.0.0.1:9"}, {"version_short", "1.4"}}),
         "http://127.0.0.1:9/"
         "get_all_key_value_pairs?platform_type=linux&game_bundle_id=com.zq6.desktop&game_version=1.4"},
        {"environment over settings",
         {{"ZQ_N4V_RC_URL", "http://127.0.0.1:7"}, {"ZQ_BUNDLE_ID", "com.zq6.x&y"}},
         Table::make_record({{"n4v_rc_url", "http://127.0.0.1:9"}}),
         "http://127.0.0.1:7/"
         "get_all_key_value_pairs?platform_type=linux&game_bundle_id=com.zq6.x%26y&game_version=0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env = c.env;
        auto reg = start(c.settings);
        ASSERT_NE(reg->find("http"), nullptr);
        EXPECT_TRUE(reg->find("http")->inited);
        // No native remote-configuration layer on this platform.
        EXPECT_EQ(reg->find("fbrc"), nullptr);
        // The cast gives null both when the role did not start and when another type answers for
        // it, so the assertion below covers both before endpoint() is called.
        auto* n4v = dynamic_cast<N4vRemoteConfigService*>(reg->find("remoteconfig"));
        ASSERT_NE(n4v, nullptr);
        EXPECT_EQ(n4v->endpoint(), c.endpoint);
    }
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// The reporting services as the game's feature table names them, with the
// build settings left unset (read as absent): each stays off with one
// information line and no error; with keys and the player's consent the
// event service starts and reads the gate's answer at the moment of use.
struct ReportingModulesTest : ::testing::Test, RegistryFixture {
    DesktopNativeSide native{make_curl_transport({.loopback_only = true}), hub};
    bool may_track = true;
    // Declared after native so that it is destroyed first: the services go before the bridge they
    // were given.
    std::unique_ptr<ServiceRegistry> reg;

    // The entries text is pasted between the http entry and the closing braces, so it must consist
    // of complete entries separated by commas.
    void start(const std::string& entries, Value settings = Value()) {
        ServiceModuleDeps deps{bus, hub, [this] { return now; }, native.bridge, std::move(settings), process_env, false,
                               "linux"};
        deps.env = [](std::string_view) { return std::nullopt; };
        deps.may_track = [this] { return may_track; };
        // Both answers come from one flag, so a test cannot set up a player who is under age and
        // may be tracked.
        deps.is_underage = [this] { return !may_track; };
        // reg stays null until the assignment below is complete, so a lookup made before then
        // answers null.
        deps.find_service = [this](std::string_view role) { return reg ? reg->find(role) : nullptr; };
        reg = registry(make_service_modules(deps), R"({ platform_services = {
            http = { enabled = true, name = "http", src = "platform_services_http", essential = true },)" +
                                                        entries + "} }");
        reg->init();
        // Must follow init, which subscribes the entries that have on_signals. Emitted earlier,
        // the signal would find no handler and appsflyer would not be tried at all.
        bus.emit("screen_slots-ready");
        reg->update(1);
    }
};

TEST_F(ReportingModulesTest, WithoutKeysEachStaysOffWithOneLine) {
    start(R"(
        varrow = { enabled = true, name = "varrow", src = "platform_services_wq_varrow", order = 90,
            params = { schemas = { { game_id = "2488", platform = "google", current = true, production = {} } } } },
        telemetry = { enabled = true, name = "qf", src = "platform_services_qf_wardenry", params = {} },
        crash = { enabled = true, name = "crashreport", src = "platform_services_crashreport", params = {} },
        appsflyer = { enabled = true, name = "appsflyer", src = "platform_services_appsflyer", order = 90,
            init_cond = { on_signals = { "screen_slots-ready" } }, params = { has_cmp = false } },)");
    for (const char* role : {"varrow", "telemetry", "crash", "appsflyer"}) EXPECT_EQ(reg->find(role), nullptr) << role;
    // The registry logs an error when a module yields no object, so an empty error list shows that
    // the objects were made and their own init declined. The streamed front() is evaluated only on
    // failure, when the list has an element.
    EXPECT_TRUE(capture->texts(LogLevel::error).empty()) << capture->texts(LogLevel::error).front();
    EXPECT_TRUE(capture->texts(LogLevel::warning).empty()) << capture->texts(LogLevel::warning).front();
    const std::vector<std::string> expected = {
        "platform_services_wq_varrow requires: api_key, game_id, shared_secret, platform",
        "Quillfeather Wardenry requires: api_url, api_key, shared_secret",
        "platform_services_crashreport requires an https url",
        "appsflyer requires params.dev_key",
    };
    for (const std::string& line : expected) {
        const auto lines = capture->texts(LogLevel::info);
        // Exactly one, so a missing line and a repeated one both fail; the order of the lines is
        // not checked.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
}

TEST_F(ReportingModulesTest, WithKeysTheEventServiceStartsAndAsksTheGateAtEachEvent) {
    start(R"(
        varrow = { enabled = true, name = "varrow", src = "platform_services_wq_varrow", order = 90,
            params = { schemas = { { game_id = "2488", platform = "google", current = true,
                production = { api_key = "K", shared_secret = "S", api_url = "https://127.0.0.1:9/e" } } } } },)");
    auto* events = dynamic_cast<EventService*>(reg->find("varrow"));
    ASSERT_NE(events, nullptr);
    // The baseline for both halves: with consent withdrawn the same kind of events must leave the
    // length as it is, and with consent back they must raise it, without restarting the service.
    const std::size_t queued = events->delivery()->buffer()->length();
    EXPECT_GE(queued, 2u);  // the session's start events
    may_track = false;
    bus.emit("ftue-step", "tutorial_begins");
    bus.emit("focus-changed", false);
    EXPECT_EQ(events->delivery()->buffer()->length(), queued);
    may_track = true;
    bus.emit("focus-changed", true);
    bus.emit("focus-changed", false);
    EXPECT_GT(events->delivery()->buffer()->length(), queued);
}

// The telemetry and the crash uploader, with their settings, ask the same
// answer: while it is no, nothing is kept and nothing goes out.
TEST_F(ReportingModulesTest, TheTelemetryAndTheCrashUploaderAskTheGateToo) {
    // Set before start, so init already runs without consent. Neither entry has
    // needs_adult_consent, so the registry starts both, and the refusal has to come from the
    // services themselves.
    may_track = false;
    start(R"(
        telemetry = { enabled = true, name = "qf", src = "platform_services_qf_wardenry",
            params = { send_install_on_init = true } },
        crash = { enabled = true, name = "crashreport", src = "platform_services_crashreport" },)",
          Table::make_record({{"telemetry_api_url", "https://127.0.0.1:9/t"},
                              {"telemetry_api_key", "K"},
                              {"telemetry_secret", "S"},
                              {"crash_upload_url", "https://127.0.0.1:9/crash"}}));
    auto* telemetry = dynamic_cast<InstallTelemetryService*>(reg->find("telemetry"));
    ASSERT_NE(telemetry, nullptr);
    ASSERT_NE(reg->find("crash"), nullptr);
    // With the one second from start, the services see 16 seconds of updates in which a held event
    // could have gone out.
    for (int i = 0; i < 3; ++i) reg->update(5);
    EXPECT_TRUE(telemetry->delivery()->buffer()->empty());
    EXPECT_TRUE(pending_of(*reg->find("http")).empty());
    may_track = true;
    telemetry->queue_event_install();
    // One and not two: the install event asked for at init was not kept for later.
    EXPECT_EQ(telemetry->delivery()->buffer()->length(), 1u);
}

}  // namespace
}  // namespace zq
