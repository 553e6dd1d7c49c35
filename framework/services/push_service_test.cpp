// Push messaging over a scripted native side, started by the registry from
// the game's own entry: only from the fifth launch, once the save-slot
// screen is ready, telling "ftue-step" once; the permission walk's order
// on Android, and no walk on iOS. And the dynamic-links service's read.
#include "framework/services/push_service.hpp"

#include "framework/services/client_test_kit.hpp"
#include "framework/services/deep_links.hpp"

namespace zq {
namespace {

// Starts PushService through a ServiceRegistry with the game's own entry. The three flags are the
// native answers that steer the permission walk, read anew at each call, so a test can change them
// between walks.
struct Push : ::testing::Test, client_kit::ClientFixture {
    std::shared_ptr<PushService> push;
    // Handed over when the service is built, so a test has to set it before that; a later change
    // does not reach the service.
    std::string platform = "android";
    bool granted = false, rationale = false, ask = false;
    std::vector<std::string> ftue, rationales, finished;
    Subscription f = bus.subscribe("ftue-step", [this](std::span<const Value> a) { ftue.push_back(a[0].as_string()); });
    Subscription r = bus.subscribe(std::string(SGN_PS_PUSH_NOTI_SHOULD_SHOW_RATIONALE),
                                   [this](std::span<const Value> a) { rationales.push_back(a[0].as_string()); });
    Subscription d = bus.subscribe(std::string(SGN_PS_PUSH_NOTI_PERMISSION_FINISHED), [this](std::span<const Value> a) {
        finished.push_back(a[1].truthy() ? "granted" : "refused");
    });

    Push() {
        fake.answer("initService", true);
        fake.script = [this](const NativeOp& op, std::span<const Value>) -> std::optional<NativeAnswer> {
            auto value = [](Value v) { return NativeAnswer{NativeAnswer::Kind::value, std::move(v)}; };
            if (op.name == "get_messaging_permission_granted") return value(granted);
            if (op.name == "get_messaging_should_show_rationale") return value(rationale);
            if (op.name == "get_messaging_should_request_permission") return value(ask);
            if (op.name == "create_request_messaging_ask_permission") return value(9);
            // Each request is answered as a success, so the first poll after asking ends it.
            if (op.name == "get_request_status") return value(0);
            if (op.name == "get_messaging_token") return value("");
            if (op.name == "get_dynamic_link") return value("https://l.zq6.invalid/x");
            return std::nullopt;
        };
    }
    // The game's own push entry.
    void start_push() {
        // The entry is read from the data file through a relative path, so these tests depend on
        // the working directory and on the launch and signal conditions written there.
        const TableFileRead t = read_table_file("data/features.tbl");
        ASSERT_TRUE(t.ok());
        ServiceModules m;
        m["platform_services_firebase_m"] = [this] {
            return push = std::make_shared<PushService>(bridge, bus, [this] { return now; },
                                                        Logger(hub, "platform_services_firebase_m"), platform);
        };
        m["platform_services_http"] = [this] {
            return http = std::make_shared<HttpClientService>(bridge, [this] { return now; }, Logger(hub, "http"));
        };
        TablePtr features = Table::make();
        TablePtr services = Table::make();
        // Only push_noti is copied over, which keeps the file's other services out of this
        // registry.
        services->set("push_noti", t.table->get("platform_services").as_table()->get("push_noti"));
        features->set("platform_services", services);
        // Each call replaces the registry, so a test can start over with another launch count.
        reg = std::make_unique<ServiceRegistry>(
            ServiceRegistryContext{bus, Logger(hub, "platform_services"), [this] { return now; },
                                   [this] { return launches; }, false, [] { return true; }},
            std::move(m), Value(features));
        reg->init();
        reg->update(0);
    }
};

TEST_F(Push, OnlyTheFifthLaunchStartsItOnceTheSlotsAreReady) {
    launches = 4;
    start_push();
    bus.emit("screen_slots-ready");
    EXPECT_FALSE(reg->find("push_noti"));
    // The second start shows that both conditions are needed: the fifth launch alone does not
    // start the service, the signal has to follow.
    launches = 5;
    start_push();
    EXPECT_FALSE(reg->find("push_noti"));
    bus.emit("screen_slots-ready");
    ASSERT_TRUE(reg->find("push_noti"));
    // ftue collects over both halves, so a single entry also shows that the fourth launch sent
    // nothing.
    EXPECT_EQ(ftue, std::vector<std::string>{"push_notification"});
    EXPECT_TRUE(push->get_token().is_nil());  // an empty token is none
}

TEST_F(Push, ThePermissionWalkGoesGrantedRationaleAsk) {
    launches = 5;
    start_push();
    bus.emit("screen_slots-ready");
    ASSERT_TRUE(push);
    auto asked = [this] {
        // Counts over all recorded calls, so the expected values 0, 0, 1 run on from walk to walk.
        const auto m = fake.methods();
        return std::count(m.begin(), m.end(), "createRequestMessagingAskPermission");
    };
    granted = true;
    // With all three flags true, neither a signal nor a request appears, which shows that granted
    // is checked first. Clearing one flag at a time then uncovers the next branch.
    rationale = ask = true;
    push->check_permission();
    EXPECT_TRUE(rationales.empty());
    EXPECT_EQ(asked(), 0);
    granted = false;
    push->check_permission();
    EXPECT_EQ(rationales, std::vector<std::string>{"fbm"});
    EXPECT_EQ(asked(), 0);
    rationale = false;
    push->check_permission();
    EXPECT_EQ(asked(), 1);
    // 6 is past the service's update_interval of 5, so the queued request gets polled, and its
    // status 0 is recorded as granted.
    step(6);
    EXPECT_EQ(finished, std::vector<std::string>{"granted"});
}

TEST_F(Push, IosHasNoPermissionWalk) {
    platform = "ios";
    launches = 5;
    start_push();
    bus.emit("screen_slots-ready");
    ASSERT_TRUE(push);
    // ask would lead to a request on Android, so the zero count at the end is due to the platform
    // alone. The logged error comes from request_permission; check_permission returns before any
    // native call.
    ask = true;
    push->check_permission();
    EXPECT_EQ(push->request_permission(), -1);
    EXPECT_TRUE(logged(LogLevel::error, "create_request_messaging_ask_permission() not implemented on iOS"));
    const auto m = fake.methods();
    EXPECT_EQ(std::count(m.begin(), m.end(), "createRequestMessagingAskPermission"), 0);
}

TEST(DynamicLinks, TheLinkThatOpenedTheAppIsRead) {
    client_kit::ClientFixture f;
    f.fake.answer("initService", true);
    f.fake.script = [](const NativeOp& op, std::span<const Value>) -> std::optional<NativeAnswer> {
        if (op.name == "get_dynamic_link") return NativeAnswer{NativeAnswer::Kind::value, Value("")};
        return std::nullopt;
    };
    DynamicLinkService dl(f.setup("platform_services_firebase_dl"));
    ASSERT_TRUE(dl.init("dynamic_links", Value()));
    EXPECT_TRUE(dl.get_deep_link().is_nil());
    // The service is already started and only the answer changes. The second read finds the link,
    // so the earlier empty answer was not kept.
    f.fake.script = [](const NativeOp& op, std::span<const Value>) -> std::optional<NativeAnswer> {
        if (op.name == "get_dynamic_link") return NativeAnswer{NativeAnswer::Kind::value, Value("https://l.zq6.invalid/x")};
        return std::nullopt;
    };
    EXPECT_EQ(dl.get_deep_link(), Value("https://l.zq6.invalid/x"));
}

}  // namespace
}  // namespace zq
