// The program's services: the registry starts the feature table's entries
// behind the director's interface, remote configuration answers from its
// defaults file, and the game screen's pause reaches the registry.

#include "game/app/app_platform.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/core/notation.hpp"
#include "framework/platform/loopback_http_server.hpp"
#include "framework/services/registry_fixture.hpp"
#include "framework/shell/features.hpp"

namespace zq {
namespace {

Value features_of(std::string_view text) {
    ReadResult r = read_notation("return " + std::string(text), NotationMode::literal);
    EXPECT_TRUE(r.ok());
    return r.value;
}

struct AppPlatform : ::testing::Test {
    std::unique_ptr<AppPlatformServices> make(std::filesystem::path defaults, Value settings = Value()) {
        return std::make_unique<AppPlatformServices>(AppPlatformSetup{
            hub, bus, [this] { return now; }, features_of(R"({ platform_services = {
                http = { enabled = true, name = "http", src = "platform_services_http", essential = true },
                remoteconfig = { enabled = true, name = "n4v", src = "platform_services_n4v_rc", order = 60,
                                 params = { rc_url = "https://rc.zq6.invalid" } } } })"),
            std::move(settings), std::move(defaults), [] { return std::optional<double>(1); },
            make_curl_transport({.loopback_only = true}), [](std::string_view) { return std::nullopt; }});
    }
    LogHub hub;
    SignalBus bus{Logger(hub, "signals")};
    double now = 0;
};

TEST_F(AppPlatform, TheRegistryStartsEssentialServicesFirstAndTheRestAfterConsent) {
    auto services = make("data/remote_config_defaults.tbl");
    PlatformServicesHub& hub_side = *services;
    hub_side.init(true);
    EXPECT_NE(services->registry().find("http"), nullptr);
    EXPECT_EQ(services->registry().find("remoteconfig"), nullptr);
    hub_side.init(false);
    EXPECT_NE(services->registry().find("remoteconfig"), nullptr);
    for (int i = 0; i < 3; ++i, now += 1) hub_side.update(1);

    ServicesPause& pause = *services;
    for (const bool p : {true, false}) {
        pause.set_paused(p);
        EXPECT_EQ(services->registry().paused, p);
    }
    hub_side.shutdown();
    EXPECT_FALSE(services->registry().find("http")->inited);
}

// The game's own feature table names services this program has no module
// for (the phone kits) or no native kit for (deep links): each is absent,
// said once as information, and none is an error, even on a tenth start;
// the news feed runs over the HTTP client.
TEST(AppPlatformGameFeatures, ThePhoneKitsTheFeatureTableNamesAreAbsentNotErrors) {
    LogHub hub(LogOptions{.level = LogLevel::info, .to_stderr = false});
    auto captured = std::make_shared<CaptureSink>();
    hub.add_sink(captured);
    SignalBus bus{Logger(hub, "signals")};
    const ShellTableRead features = read_shell_table("data/features.tbl");
    ASSERT_TRUE(features.ok()) << features.error;
    AppPlatformServices services(AppPlatformSetup{
        hub, bus, [] { return 0.0; }, Value(features.table), Value(), "data/remote_config_defaults.tbl",
        [] { return std::optional<double>(10); }, make_curl_transport({.loopback_only = true}),
        [](std::string_view) { return std::nullopt; }});
    PlatformServicesHub& side = services;
    side.init(true);
    side.init(false);
    bus.emit("screen_slots-ready", {});
    side.update(1);
    EXPECT_TRUE(captured->texts(LogLevel::error).empty()) << captured->texts(LogLevel::error).front();
    std::size_t absent = 0, no_account = 0, no_links = 0;
    for (const std::string& line : captured->texts(LogLevel::info)) {
        if (line.find("has no module in this program") != std::string::npos) ++absent;
        if (line.find("no platform account on this machine") != std::string::npos) ++no_account;
        if (line.find("no deep links on this machine") != std::string::npos) ++no_links;
    }
    // Without a player's consent the trackers wait; the rest find no kit.
    EXPECT_GE(absent, 1u) << "remote configuration";
    EXPECT_EQ(no_links, 1u);
    ASSERT_NE(services.registry().find("news"), nullptr);
    EXPECT_TRUE(services.registry().find("news")->inited);
    EXPECT_EQ(no_account, 1u) << "achievements and cloud saves share one account, said once";
    EXPECT_EQ(services.registry().find("analytics"), nullptr);
    EXPECT_NE(services.registry().find("http"), nullptr);
    side.shutdown();
}

// The feature table's remote wave sheets start in a developer build given
// their settings; without them, or in any other build, they stay off and
// say so in one information line.
TEST(AppPlatformGameFeatures, TheRemoteWaveSheetsStartOnlyInADeveloperBuildWithTheirSettings) {
    const ShellTableRead features = read_shell_table("data/features.tbl");
    ASSERT_TRUE(features.ok()) << features.error;
    const Value settings = Value(Table::make_record(
        {{"rbgs_api_key", "k"}, {"rbgs_sheet_id", "doc"}, {"rbgs_host", "https://127.0.0.1:9"}}));
    struct Case {
        bool developer;
        Value settings;
        const char* line;  // none: started
    } cases[] = {
        {true, settings, nullptr},
        {true, Value(), "remote_balance requires: api_key, sheet_id"},
        {false, settings, "service remote_balance: platform_services_rbgs is a developer build's; it does not start"},
        {false, Value(), "service remote_balance: platform_services_rbgs is a developer build's; it does not start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.developer ? "developer" : "release") + (c.settings.is_nil() ? "" : ", settings"));
        LogHub hub(LogOptions{.level = LogLevel::info, .to_stderr = false});
        auto captured = std::make_shared<CaptureSink>();
        hub.add_sink(captured);
        SignalBus bus{Logger(hub, "signals")};
        AppPlatformSetup setup{hub, bus, [] { return 0.0; }, Value(features.table), c.settings,
                               "data/remote_config_defaults.tbl", [] { return std::optional<double>(10); },
                               make_curl_transport({.loopback_only = true}),
                               [](std::string_view) { return std::nullopt; }};
        setup.debug_build = c.developer;
        AppPlatformServices services(std::move(setup));
        PlatformServicesHub& side = services;
        side.init(true);
        side.init(false);
        PlatformService* rb = services.registry().find("remote_balance");
        EXPECT_EQ(rb != nullptr && rb->inited, c.line == nullptr);
        // The game's "RB" button shows only over sheets of a running service.
        EXPECT_EQ(services.remote_balance_data().is_table(), c.line == nullptr);
        std::size_t said = 0;
        for (const std::string& line : captured->texts(LogLevel::info))
            if (line.find("remote_balance") != std::string::npos) ++said;
        if (c.line) {
            const std::vector<std::string> info = captured->texts(LogLevel::info);
            EXPECT_NE(std::find(info.begin(), info.end(), c.line), info.end());
            EXPECT_EQ(said, 1u);
        }
        EXPECT_EQ(captured->texts(LogLevel::error), std::vector<std::string>{});
        side.shutdown();
    }
}

TEST_F(AppPlatform, RemoteValuesComeFromTheDefaultsFileAndAMissingFileLeavesThemNil) {
    struct Case {
        const char* file;
        Value shop, absent;
    };
    const Case cases[] = {
        {"data/remote_config_defaults.tbl", Value(true), Value()},
        {"data/no_such_defaults.tbl", Value(), Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto services = make(c.file);
        RemoteConfigValues& remote = *services;
        EXPECT_EQ(remote.value("ingame_shop"), Value());  // nothing is read before init
        remote.init();
        EXPECT_EQ(remote.value("ingame_shop"), c.shop);
        EXPECT_EQ(remote.value("no_such_key"), c.absent);
        remote.reload();
        EXPECT_EQ(remote.value("ingame_shop"), c.shop);
    }
}

// The remote values ask the registry's "remoteconfig" service: a fetched
// value hides its default, a key the provider lacks keeps its own.
TEST_F(AppPlatform, AFetchedValueHidesItsDefault) {
    LoopbackHttpServer server([](const LoopbackSeenRequest&) {
        return LoopbackReply{.code = 200, .body = R"([{"name":"ingame_shop","value":"false"}])"};
    });
    auto services = make("data/remote_config_defaults.tbl", Table::make_record({{"n4v_rc_url", server.url("/rc")}}));
    RemoteConfigValues& remote = *services;
    remote.init();
    services->init(false);
    services->remote_config().sync();
    PlatformService* http = services->registry().find("http");
    ASSERT_NE(http, nullptr);
    ASSERT_FALSE(pending_of(*http).empty());
    services->native().https.wait_finished(pending_of(*http).begin()->first);
    now += 1;
    services->update(1);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(remote.value("ingame_shop"), Value(false));
    EXPECT_EQ(remote.value("ask_for_rating"), Value(true));
}

}  // namespace
}  // namespace zq
