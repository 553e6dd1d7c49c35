// The news over two download workers against a loopback HTTPS news server
// whose answers the test holds back: downloads wait for a free worker in
// order, an error code or an inexact image type is reported by its status,
// and the late answer of a request dropped at its time-out never stands
// for the next request a worker takes.
#include "framework/services/news_workers.hpp"

#include <condition_variable>
#include <mutex>
#include <set>

#include "framework/platform/loopback_https_server.hpp"
#include "framework/services/client_test_kit.hpp"

namespace zq {
namespace {

using client_kit::png_header;

struct HeldServer {
    std::mutex mutex;
    std::condition_variable released_cv;
    std::set<std::string> held;  // targets whose answer waits
    std::map<std::string, LoopbackReply> replies;
    LoopbackHttpsServer server{[this](const LoopbackSeenRequest& r) {
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [&] { return !held.count(r.target); });
        const auto it = replies.find(r.target);
        return it == replies.end() ? LoopbackReply{.code = 404} : it->second;
    }};
    void hold(const std::string& t) {
        std::lock_guard lock(mutex);
        held.insert(t);
    }
    void release(const std::string& t) {
        {
            std::lock_guard lock(mutex);
            held.erase(t);
        }
        released_cv.notify_all();
    }
    void serve(const std::string& t, LoopbackReply r) {
        std::lock_guard lock(mutex);
        replies[t] = std::move(r);
    }
    ~HeldServer() {
        {
            std::lock_guard lock(mutex);
            held.clear();
        }
        released_cv.notify_all();
    }
};

LoopbackReply json(const std::string& body, int code = 200) {
    return LoopbackReply{.code = code, .headers = {{"Content-Type", "application/json"}}, .body = body};
}

struct Workers : HeldServer, ::testing::Test, client_kit::ClientFixture {
    std::shared_ptr<HttpTransport> transport =
        make_curl_transport({.loopback_only = true, .trusted_ca_pem = server.certificate_pem()});
    std::shared_ptr<NewsWorkersService> news_service;
    std::vector<std::string> signals;  // "kind:rid:ok|failed:status"
    std::vector<std::string> added;
    Subscription s1 = bus.subscribe(std::string(SGN_PS_NEWS_CACHED), [this](std::span<const Value> a) { note("news", a); });
    Subscription s2 = bus.subscribe(std::string(SGN_PS_NEWS_IMAGE_CACHED), [this](std::span<const Value> a) { note("image", a); });

    Workers() : ClientFixture(server.certificate_pem()) {
        remote["news_url"] = server.url("/feed");
        ServiceModules m;
        m["platform_services_news_qf"] = [this] {
            NewsSetup n;
            n.add_image = [this](const std::string& name, const std::string& body, const std::string& type) {
                if (!image_header_size(body, type)) return std::optional<std::string>("bad");
                added.push_back(name);
                return std::optional<std::string>();
            };
            return news_service = std::make_shared<NewsWorkersService>(
                       setup("platform_services_news_qf"), n,
                       [this] { return std::make_unique<DownloadWorker>(transport); });
        };
        start(std::move(m), R"(news = { enabled = true, name = "news_qf", src = "platform_services_news_qf",
                                        params = { news_id = "zq-emberfall", news_store = "google play" } })");
    }
    void note(const char* kind, std::span<const Value> a) {
        signals.push_back(std::string(kind) + ":" + std::to_string(static_cast<int>(a[2].as_number())) + ":" +
                          (a[1].truthy() ? "ok" : "failed") + ":" + std::to_string(static_cast<int>(a[3].as_number())));
    }
    // One full pass of the service, after its downloads in flight had time to answer.
    void pass(double dt = 1.1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now += dt;
        reg->update(dt);
    }
    // Passes until `n` signals came (at most 30 of them: inside the time-out).
    void settle(std::size_t n) {
        for (int i = 0; i < 30 && signals.size() < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now += 1.1;
            reg->update(1.1);
        }
    }
};

TEST_F(Workers, ThreeDownloadsWaitForTheTwoWorkersInOrder) {
    for (const char* t : {"/a.png", "/b.png", "/c.png"}) {
        hold(t);
        serve(t, LoopbackReply{.code = 200, .headers = {{"Content-Type", "image/png"}}, .body = png_header(2, 2)});
    }
    const auto a = news_service->cache_image(server.url("/a.png"));
    const auto b = news_service->cache_image(server.url("/b.png"));
    const auto c = news_service->cache_image(server.url("/c.png"));
    EXPECT_EQ(std::vector<std::optional<int>>({a, b, c}), std::vector<std::optional<int>>({1, 2, 3}));
    pass();
    EXPECT_EQ(news_service->workers(), 2);
    EXPECT_EQ(news_service->held_by(0), 1);
    EXPECT_EQ(news_service->held_by(1), 2);
    EXPECT_EQ(news_service->get_request_status(3), request_status::pending);
    release("/b.png");
    settle(1);
    pass();
    EXPECT_EQ(news_service->held_by(1), 3);  // the worker freed by /b took /c
    release("/a.png");
    release("/c.png");
    settle(3);
    EXPECT_EQ(signals, (std::vector<std::string>{"image:2:ok:0", "image:1:ok:0", "image:3:ok:0"}));
    EXPECT_EQ(added.size(), 3u);
    // An address that is not the news host's https is never queued.
    EXPECT_FALSE(news_service->cache_image("http://127.0.0.1:1/x.png"));
    EXPECT_FALSE(news_service->cache_image("https://news.elsewhere.invalid/x.png"));
}

TEST_F(Workers, AnErrorCodeKeepsTheFeedAndAnInexactImageTypeAddsNoImage) {
    serve("/feed", json(R"({"items": [{}], "lastUpdated": "2026-01-01T00:00", "refreshId": 1})"));
    news_service->cache_news();
    settle(1);
    ASSERT_TRUE(news_service->get_news().is_table());
    serve("/feed", json(R"({"items": [{}, {}], "forceShow": true})", 404));
    news_service->cache_news();
    settle(2);
    EXPECT_EQ(signals.back(), "news:2:failed:-20");
    EXPECT_EQ(news_service->get_news().as_table()->length(), 1u);
    serve("/p.png",
          LoopbackReply{.code = 200, .headers = {{"Content-Type", "image/png; q=1"}}, .body = png_header(2, 2)});
    news_service->cache_image(server.url("/p.png"));
    settle(3);
    EXPECT_EQ(signals.back(), "image:3:ok:0");
    EXPECT_TRUE(added.empty());
    // Seen: the same feed is no longer unseen.
    EXPECT_TRUE(news_service->has_unseen());
    news_service->mark_seen();
    EXPECT_FALSE(news_service->has_unseen());
}

TEST_F(Workers, ALateAnswerOfADroppedRequestNeverAnswersTheNextOne) {
    hold("/slow1");
    hold("/slow2");
    serve("/slow1", json(R"({"items": [{"who": "late"}]})"));
    serve("/slow2", json(R"({"items": [{"who": "late"}]})"));
    serve("/feed", json(R"({"items": [{"who": "feed"}], "lastUpdated": "x"})"));
    remote["news_url"] = server.url("/slow1");
    const auto first = news_service->cache_news();
    remote["news_url"] = server.url("/slow2");
    news_service->cache_news();
    pass();
    ASSERT_EQ(news_service->held_by(0), first);
    // Both time out at the registry's 60 s and are dropped without a call back.
    for (int i = 0; i < 60; ++i) pass();
    EXPECT_TRUE(pending_of(*news_service).empty());
    remote["news_url"] = server.url("/feed");
    const auto next = news_service->cache_news();
    pass();
    EXPECT_EQ(news_service->held_by(0), std::nullopt);  // busy with the dropped download
    EXPECT_EQ(news_service->get_request_status(*next), request_status::pending);
    release("/slow1");
    release("/slow2");
    settle(1);
    for (int i = 0; i < 5; ++i) pass();  // nothing more comes
    EXPECT_EQ(signals, (std::vector<std::string>{"news:" + std::to_string(*next) + ":ok:0"}));
    EXPECT_EQ(news_service->get_news().as_table()->at(1).as_table()->get("who"), Value("feed"));
    reg->shutdown();
    EXPECT_EQ(news_service->workers(), 0);
}

}  // namespace
}  // namespace zq
