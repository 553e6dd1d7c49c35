// The client modules as a desktop build gets them: each service without a
// native kit here says so once, as information, and does not start; the
// rating and video services load their components by their own plain names.
#include "framework/services/client_modules.hpp"

#include "framework/services/client_test_kit.hpp"
#include "framework/services/rating_video.hpp"

namespace zq {
namespace {

// "linux" selects the null providers. `push_noti` and `push_again` share a name and a module, and
// both reach the same provider, whose flag holds the message to one line.
TEST(ClientModules, WithoutNativeKitsEachRoleSaysSoOnceAndNothingIsAnError) {
    client_kit::ClientFixture f;
    ServiceModules m;
    // The dependencies are a temporary that is gone before the registry starts, so the factories
    // must not refer to it. Members left out keep their defaults.
    add_client_service_modules(m, ClientModuleDeps{f.bus, f.hub, [&f] { return f.now; }, f.bridge, "linux"});
    f.start(std::move(m), R"(
        deep_links = { enabled = true, name = "deep_links", src = "platform_services_deep_links", params = { url = "https://l.zq6.invalid" } },
        push_noti = { enabled = true, name = "fbm", src = "platform_services_firebase_m" },
        push_again = { enabled = true, name = "fbm", src = "platform_services_firebase_m" },
        ads = { enabled = true, name = "ads", src = "platform_services_ads", params = { providers = {} } },
        rating = { enabled = true, name = "rating", src = "platform_services_appstore_rating" },
        video = { enabled = true, name = "video", src = "platform_services_zvideo" },
        channel = { enabled = true, name = "n4v", src = "platform_services_n4v_android" },
        wenlo1 = { enabled = true, name = "wenlo1", src = "platform_services_wenlo1_sdk" })");
    for (const char* role : {"deep_links", "push_noti", "push_again", "ads", "rating", "video", "channel", "wenlo1"})
        EXPECT_FALSE(f.reg->find(role)) << role;
    std::map<std::string, int> said;
    // Cutting at the colon drops the role and the module, so lines for two roles of one service
    // would add up under one key and show as 2.
    for (const std::string& line : f.lines(LogLevel::info))
        if (line.find(" on this machine") != std::string::npos) ++said[line.substr(0, line.find(':'))];
    EXPECT_EQ(said, (std::map<std::string, int>{{"no deep links on this machine", 1},
                                                 {"no push messaging on this machine", 1},
                                                 {"no video ads on this machine", 1},
                                                 {"no store rating on this machine", 1},
                                                 {"no video playback on this machine", 1},
                                                 {"no partner SDK on this machine", 1},
                                                 {"no publisher SDK on this machine", 1}}));
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(f.lines(LogLevel::error).empty()) << f.lines(LogLevel::error).front();
}

// The service owns the library it loads, so the count lives in the test, behind a pointer, and
// adds up over all instances.
struct FakeStore final : StoreKitLibrary {
    int* inits;
    bool ok;
    FakeStore(int* i, bool o) : inits(i), ok(o) {}
    // The comma operator counts the call first and then returns `ok`.
    bool skw_initialize() override { return ++*inits, ok; }
    void skw_shutdown() override {}
    void skw_request_review() override {}
};
// Its start always fails, which shows how the video service treats that.
struct FakeVideo final : VideoLibrary {
    bool zvideo_initialize() override { return false; }
    void zvideo_set_video(const std::string&, bool) override {}
    void zvideo_play() override {}
    void zvideo_stop() override {}
    bool zvideo_is_finished() override { return true; }
};

// A second init under another role adds its name but neither loads nor starts the component again.
// A failed native start makes the rating service's init return false, while the video service
// still counts as started.
TEST(RatingAndVideo, ComponentsLoadOnceByTheirOwnNames) {
    LogHub hub(LogOptions{.level = LogLevel::debug, .to_stderr = false});
    std::vector<std::string> asked;
    int inits = 0;
    RatingService rating([&](const std::string& n) { asked.push_back(n); return std::make_unique<FakeStore>(&inits, true); },
                         Logger(hub, "rating"));
    EXPECT_TRUE(rating.init("rating", Value()));
    EXPECT_TRUE(rating.init("store", Value()));
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(rating.names, (std::vector<std::string>{"rating", "store"}));
    // This loader doesn't record the name it is asked for, so `asked` ends with one "zstore" from
    // the first service and one "zvideo".
    RatingService failing([&](const std::string&) { return std::make_unique<FakeStore>(&inits, false); },
                          Logger(hub, "rating"));
    EXPECT_FALSE(failing.init("rating", Value()));
    VideoService video([&](const std::string& n) { asked.push_back(n); return std::make_unique<FakeVideo>(); },
                       Logger(hub, "video"));
    EXPECT_TRUE(video.init("video", Value()));  // a failed native start still counts
    EXPECT_TRUE(video.inited);
    EXPECT_EQ(asked, (std::vector<std::string>{"zstore", "zvideo"}));
    // A component name must not be able to lead to a file elsewhere: paths, a file extension, an
    // empty name and a space are all refused.
    for (const char* bad : {"../lib/x", "/tmp/evil.so", "zstore.so", "", "a b"}) EXPECT_FALSE(plain_library_name(bad)) << bad;
}

}  // namespace
}  // namespace zq
