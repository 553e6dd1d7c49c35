// The program's services: the registry starts the feature table's entries
// behind the director's interface, remote configuration answers from its
// defaults file, and the game screen's pause reaches the registry.

#include "game/app/app_platform.hpp"

#include <gtest/gtest.h>

#include "framework/core/notation.hpp"

namespace zq {
namespace {

Value features_of(std::string_view text) {
    ReadResult r = read_notation("return " + std::string(text), NotationMode::literal);
    EXPECT_TRUE(r.ok());
    return r.value;
}

struct AppPlatform : ::testing::Test {
    std::unique_ptr<AppPlatformServices> make(std::filesystem::path defaults) {
        return std::make_unique<AppPlatformServices>(AppPlatformSetup{
            hub, bus, [this] { return now; }, features_of(R"({ platform_services = {
                http = { enabled = true, name = "http", src = "platform_services_http", essential = true },
                remoteconfig = { enabled = true, name = "n4v", src = "platform_services_n4v_rc", order = 60,
                                 params = { rc_url = "https://rc.zq6.invalid" } } } })"),
            Value(), std::move(defaults), [] { return std::optional<double>(1); },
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

}  // namespace
}  // namespace zq
