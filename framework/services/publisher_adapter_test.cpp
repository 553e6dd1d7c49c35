// The publisher's channel SDK adapter over a scripted native side: the
// style asked by default, the quit watch (one signal however often the SDK
// repeats it) and the quit flow, the analytics events of the game's
// signals, and the sound given back by every end of a shown ad.
#include "framework/services/publisher_adapter.hpp"

#include "framework/services/client_test_kit.hpp"

namespace zq {
namespace {

// Runs the Android service against a fake bridge. A test changes quit_status or statuses, calls
// pass(), and reads the outcome from the counters and the two recorded signal lists. quit_signals
// keeps the message; finished keeps result and status, as in "ok:0".
struct Publisher : ::testing::Test, client_kit::ClientFixture {
    std::shared_ptr<PublisherSdkService> sdk;
    std::string quit_status;
    std::map<int, int> statuses;
    int quits = 0, paused = 0, resumed = 0;
    std::vector<std::string> quit_signals, finished;
    TablePtr slot = Table::make_record({{"gems", 0}});
    Subscription q = bus.subscribe(std::string(SGN_PS_CHANNEL_QUIT_REQUESTED), [this](std::span<const Value> a) {
        quit_signals.push_back(a[1].as_string());
    });
    Subscription f = bus.subscribe(std::string(SGN_PS_AD_SHOW_VIDEO_FINISHED), [this](std::span<const Value> a) {
        finished.push_back(std::string(a[1].truthy() ? "ok:" : "failed:") + std::to_string(static_cast<int>(a[3].as_number())));
    });

    Publisher() {
        fake.answer("initService", true);
        // The script sees operations by their snake_case names, while fake.answer and the recorded
        // calls use camelCase methods. For has_video_ad one argument arrives ahead of the
        // caller's, which is why the style is args[1].
        fake.script = [this](const NativeOp& op, std::span<const Value> args) -> std::optional<NativeAnswer> {
            auto value = [](Value v) { return NativeAnswer{NativeAnswer::Kind::value, std::move(v)}; };
            if (op.name == "check_quit_game_status") return value(quit_status);
            if (op.name == "has_video_ad") return value(args[1] == Value("rewarded"));
            if (op.name == "create_request_show_video_ad") return value(61);
            if (op.name == "create_request_quit_game") return value(62);
            if (op.name == "get_request_status") {
                const int rid = static_cast<int>(args[0].as_number());
                // An id without an entry stays pending, so a request ends only when the test
                // writes its status.
                return value(statuses.count(rid) ? statuses[rid] : request_status::pending);
            }
            return std::nullopt;
        };
        ServiceModules m;
        m["platform_services_wenlo1_sdk"] = [this] {
            PublisherSetup p{bus};
            p.pause_sound = [this] { ++paused; };
            p.resume_sound = [this] { ++resumed; };
            p.slot = RewardSlot{[this] { return slot; }, [](bool) {}};
            p.quit = [this] { ++quits; };
            return sdk = std::make_shared<PublisherSdkService>(bridge, [this] { return now; },
                                                               Logger(hub, "platform_services_wenlo1_sdk"), p);
        };
        start(std::move(m), R"(
            ads = { enabled = true, name = "wenlo1_sdk", src = "platform_services_wenlo1_sdk", params = { wenlo1_appkey = "K" } },
            channel = { enabled = true, name = "wenlo1_sdk", src = "platform_services_wenlo1_sdk", params = { wenlo1_appkey = "K" } })");
    }
    // 3.5 is just over the service's update_interval of 3, so one pass is enough for a poll of the
    // requests and of the quit status.
    void pass() { step(3.5); }
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        // After a leading argument come event, key and value, so args[1] and args[3] give pairs
        // such as zq_game_init:7.
        for (const NativeCall& c : fake.calls)
            if (c.method == "logAnalyticsEvent") out.push_back(c.args[1].as_string() + ":" + c.args[3].as_string());
        return out;
    }
};

TEST_F(Publisher, TheQuitWatchSignalsOnceAndOnlyAConfirmedQuitEndsTheGame) {
    ASSERT_TRUE(sdk && sdk->inited);
    pass();
    EXPECT_TRUE(quit_signals.empty());
    // The status keeps saying bye over both passes, yet the list holds one entry, because the
    // service stops asking after the first.
    quit_status = "bye";
    pass();
    pass();
    EXPECT_EQ(quit_signals, std::vector<std::string>{"bye"});
    ASSERT_EQ(sdk->quit_game(), 62);
    // Stands for a request that ended without success: the callback runs and quits stays 0. The
    // second request, answered with 0, brings it to 1.
    statuses[62] = 3;
    pass();
    EXPECT_EQ(quits, 0);
    sdk->quit_game();
    statuses[62] = 0;
    pass();
    EXPECT_EQ(quits, 1);
}

TEST_F(Publisher, TheGamesSignalsBecomeEventsWithTheLevel) {
    // restarted makes the single defeat signal yield two events, so three signals give four
    // events. No pass is needed, as the handlers log at once.
    const Value store = services_table("{ level_idx = 7, restarted = true }");
    bus.emit("game-start", services_table("{ level_idx = 7 }"));
    bus.emit("game-defeat", store);
    bus.emit("got-achievement", "SPILLED_PRODUCE");
    EXPECT_EQ(events(), (std::vector<std::string>{"zq_game_init:7", "zq_game_defeat:7", "zq_game_defeat_multiple:7",
                                                  "zq_got_achievement:SPILLED_PRODUCE"}));
}

TEST_F(Publisher, AShownAdGivesTheSoundBackHoweverItEnds) {
    EXPECT_EQ(sdk->get_provider_with_video_ad(""), "wenlo1_sdk");  // "rewarded" by default
    // The script has only rewarded ads, so this call is refused before the sound is paused and
    // adds nothing to the paused count below.
    EXPECT_FALSE(sdk->show_video_ad("wenlo1_sdk", Value(), "interstitial"));
    const Value data = services_table("{ rewards = { gems = 9 } }");
    ASSERT_EQ(sdk->show_video_ad("wenlo1_sdk", data, ""), 61);
    statuses[61] = 0;
    pass();
    EXPECT_EQ(slot->get("gems"), Value(9));
    // Set before the show, so the first poll already ends the ad with -1. The id 61 is used again,
    // which works because the first ad's entry is gone; the gems stay at 9.
    statuses[61] = request_status::no_request;  // the next one is forgotten natively
    sdk->show_video_ad("wenlo1_sdk", data, "");
    pass();
    EXPECT_EQ(std::make_pair(paused, resumed), std::make_pair(2, 2));
    EXPECT_EQ(finished, (std::vector<std::string>{"ok:0", "failed:-1"}));
    EXPECT_EQ(slot->get("gems"), Value(9));
}

struct FakeIos final : PublisherIosLibrary {
    bool start_ok = false;
    int status = request_status::pending;
    std::vector<std::string> params;
    void zwenlo1_set_service_param(const std::string& k, const std::string& v) override { params.push_back(k + "=" + v); }
    bool zwenlo1_init_service() override { return start_ok; }
    bool zwenlo1_has_video_ad(const std::string& type) override { return type == "rewarded"; }
    int zwenlo1_create_request_show_video_ad(const std::string&) override { return 5; }
    int zwenlo1_get_request_status(int) override { return status; }
    void zwenlo1_delete_request(int) override {}
};

TEST(PublisherIos, AFailedSdkStartStillCountsAndAdsNeverTimeOut) {
    client_kit::ClientFixture f;
    int paused = 0, resumed = 0;
    PublisherSetup p{f.bus};
    p.pause_sound = [&] { ++paused; };
    p.resume_sound = [&] { ++resumed; };
    auto lib = std::make_unique<FakeIos>();
    // Taken before the factory moves lib away; the move hands over the pointer, so the object
    // stays where it is and the test can still change its status.
    FakeIos& fake_lib = *lib;
    ServiceModules m;
    std::shared_ptr<PublisherIosAdsService> ios;
    m["platform_services_wenlo1"] = [&] {
        return ios = std::make_shared<PublisherIosAdsService>(std::move(lib), [&f] { return f.now; },
                                                              Logger(f.hub, "platform_services_wenlo1"), p);
    };
    f.start(std::move(m), R"(ads = { enabled = true, name = "wenlo1", src = "platform_services_wenlo1", params = { appkey = "K" } })");
    ASSERT_TRUE(ios && ios->inited);
    EXPECT_EQ(fake_lib.params, std::vector<std::string>{"appkey=K"});
    EXPECT_EQ(ios->get_provider_with_video_ad(""), "wenlo1");
    ASSERT_EQ(ios->show_video_ad("wenlo1", Value(), ""), 5);
    // 400 steps of 3.5 make 1400, well past the 999 that limits an Android ad, and the sound is
    // still paused.
    for (int i = 0; i < 400; ++i) f.step(3.5);  // over twenty minutes
    EXPECT_EQ(resumed, 0);
    fake_lib.status = 4;
    f.step(3.5);
    EXPECT_EQ(std::make_pair(paused, resumed), std::make_pair(1, 1));
    // Off iOS there is no SDK: the service does not start.
    PublisherIosAdsService none(nullptr, [] { return 0.0; }, Logger(f.hub, "platform_services_wenlo1"), p);
    // The app key is given, so the false can only come from the null library. The logged error
    // comes from the constructor, not from init.
    EXPECT_FALSE(none.init("ads", services_table("{ appkey = \"K\" }")));
    EXPECT_TRUE(f.logged(LogLevel::error, "JNI version of wenlo1 not implemented yet"));
}

}  // namespace
}  // namespace zq
