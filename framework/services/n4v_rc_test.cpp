#include "framework/services/n4v_rc.hpp"

#include "framework/platform/loopback_http_server.hpp"
#include "framework/services/loopback_http_test_kit.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

// The HTTP-fetching provider behind the HTTP client, both started by the
// registry, against a loopback configuration endpoint.
struct N4vProviderTest : ::testing::Test, RegistryFixture {
    int answer_code = 200;
    std::string answer_body;
    LoopbackHttpServer server{
        [this](const LoopbackSeenRequest&) { return LoopbackReply{.code = answer_code, .body = answer_body}; }};
    LoopbackHttp net{hub};
    std::shared_ptr<HttpClientService> http;
    std::shared_ptr<N4vRemoteConfigService> n4v;
    std::unique_ptr<ServiceRegistry> reg;
    int finished = 0;
    Subscription sub = bus.subscribe(std::string(SGN_PS_REMOTE_CONFIG_SYNC_FINISHED), [this](auto) { ++finished; });

    void start(const std::string& rc_url) {
        ServiceModules m;
        m["platform_services_http"] = net.module(http, now);
        m["platform_services_n4v_rc"] = [this] {
            return n4v = std::make_shared<N4vRemoteConfigService>([this] { return http.get(); }, bus,
                                                                  [this] { return now; }, Logger(hub, "n4v_rc"),
                                                                  N4vBuildInfo{"android", "com.zq6.partner", "1.2"});
        };
        reg = registry(std::move(m), R"({ platform_services = {
            http = { enabled = true, name = "http", src = "platform_services_http", essential = true },
            remoteconfig = { enabled = true, name = "n4v_rc", src = "platform_services_n4v_rc", order = 60,
                             params = { rc_url = ")" +
                                         rc_url + R"(" } } } })");
        reg->init();
    }
    // Lets the request in flight end, then a full pass of the HTTP client.
    void fetch() {
        n4v->sync();
        const int rid = pending_of(*http).begin()->first;
        net.https.wait_finished(rid);
        now += 1;
        reg->update(1);
    }
};

TEST_F(N4vProviderTest, AsksTheEndpointAndAppliesTheRows) {
    start(server.url("/rc"));
    ASSERT_NE(reg->find("remoteconfig"), nullptr);
    EXPECT_EQ(status_signals, std::vector<std::string>{});
    reg->update(0);
    EXPECT_EQ(status_signals, std::vector<std::string>{"remoteconfig=on"});

    answer_body = R"([{"name":"a","value":"5"},{"name":"b","value":"{ x = 1 }"},{"value":"no name"}])";
    fetch();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target,
              "/rc/get_all_key_value_pairs?platform_type=android&game_bundle_id=com.zq6.partner&game_version=1.2");
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(n4v->get_keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(n4v->get_string("b"), Value("{ x = 1 }"));
    EXPECT_TRUE(logged(LogLevel::debug, "remote config success"));
}

TEST_F(N4vProviderTest, ErrorAnswersSignalNothing) {
    start(server.url("/rc"));
    struct Case {
        int code;
        const char* body;
        const char* state;  // in the error line
    } cases[] = {
        {404, "missing", "cb_sync_rc error: client_error"},
        {503, "busy", "cb_sync_rc error: server_error"},
        {200, "not json", "cb_sync_rc: error parsing json data:not json"},
        {200, "\"a text\"", "cb_sync_rc: error parsing json data:\"a text\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        capture->clear();
        answer_code = c.code;
        answer_body = c.body;
        fetch();
        EXPECT_EQ(finished, 0);
        bool seen = false;
        for (const auto& line : capture->texts(LogLevel::error)) seen = seen || line.starts_with(c.state);
        EXPECT_TRUE(seen) << c.state;
    }
    EXPECT_TRUE(n4v->get_keys().empty());
}

TEST_F(N4vProviderTest, NeedsTheHttpClientAndAnAddress) {
    start("");
    EXPECT_EQ(reg->find("remoteconfig"), nullptr);
    EXPECT_TRUE(logged(LogLevel::error, "N4V Remote Config requires rc_url"));

    auto lone = std::make_shared<N4vRemoteConfigService>([] { return nullptr; }, bus, [this] { return now; },
                                                         Logger(hub, "n4v_rc"), N4vBuildInfo{});
    EXPECT_FALSE(lone->init("remoteconfig", Table::make_record({{"rc_url", "http://127.0.0.1:1"}})));
    EXPECT_TRUE(logged(LogLevel::error, "N4V Remote Config requires platform_services_http inited"));
}

}  // namespace
}  // namespace zq
