#include "framework/services/service_modules.hpp"

#include "framework/services/n4v_rc.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

struct ServiceModulesTest : ::testing::Test, RegistryFixture {
    DesktopNativeSide native{make_curl_transport({.loopback_only = true}), hub};
    std::map<std::string, std::string> env;
    EnvLookup lookup = [this](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const char* features = R"({ platform_services = {
        http = { enabled = true, name = "http", src = "platform_services_http", essential = true },
        fbrc = { enabled = true, name = "fbrc", src = "platform_services_firebase_rc" },
        remoteconfig = { enabled = true, name = "n4v", src = "platform_services_n4v_rc", order = 60,
                         params = { rc_url = "https://rc.zq6.invalid" } } } })";

    std::unique_ptr<ServiceRegistry> start(Value settings) {
        auto reg = registry(make_service_modules({bus, hub, [this] { return now; }, native.bridge, std::move(settings),
                                                  lookup, false, "linux"}),
                            features);
        reg->init();
        return reg;
    }
};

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
        auto* n4v = dynamic_cast<N4vRemoteConfigService*>(reg->find("remoteconfig"));
        ASSERT_NE(n4v, nullptr);
        EXPECT_EQ(n4v->endpoint(), c.endpoint);
    }
}

}  // namespace
}  // namespace zq
