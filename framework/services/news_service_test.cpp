// The news service against a loopback HTTPS news server: the feed's
// unseen, force-show and seen marks in the global save across runs, the
// refusals (an error answer in JSON, a wrong content type, images from
// elsewhere or too large) and the headers each host gets.
#include "framework/services/news_service.hpp"

#include <mutex>

#include "framework/platform/loopback_https_server.hpp"
#include "framework/services/client_test_kit.hpp"

namespace zq {
namespace {

using client_kit::png_header;

// The servers come before the fixture, whose transport trusts their certificate.
struct Servers {
    std::mutex mutex;
    std::map<std::string, LoopbackReply> replies;  // by target
    LoopbackHttpServer::Handler handler = [this](const LoopbackSeenRequest& r) {
        std::lock_guard lock(mutex);
        const auto it = replies.find(r.target);
        return it == replies.end() ? LoopbackReply{.code = 404, .body = "{}"} : it->second;
    };
    LoopbackHttpsServer news{handler};
    LoopbackHttpsServer cdn{handler};  // another host (port) with the same answers
};

LoopbackReply json(const std::string& body, int code = 200, std::string type = "application/json; charset=utf-8") {
    return LoopbackReply{.code = code, .headers = {{"Content-Type", std::move(type)}}, .body = body};
}

constexpr const char* k_feed_path = "/api/v1/PromoNews";

struct News : Servers, ::testing::Test, client_kit::ClientFixture {
    std::shared_ptr<NewsService> news_service;
    std::vector<std::string> added;                  // images the sink took
    std::vector<std::string> feed_signals, image_signals;  // "rid:ok"
    Subscription s1 = bus.subscribe(std::string(SGN_PS_NEWS_CACHED), [this](std::span<const Value> a) {
        feed_signals.push_back(a[0].as_string() + ":" + (a[1].truthy() ? "ok" : "failed"));
    });
    Subscription s2 = bus.subscribe(std::string(SGN_PS_NEWS_IMAGE_CACHED), [this](std::span<const Value> a) {
        image_signals.push_back(a[0].as_string() + ":" + (a[1].truthy() ? "ok" : "failed"));
    });
    NewsSetup setup_news;

    News() : ClientFixture(news.certificate_pem() + cdn.certificate_pem()) {
        remote = client_kit::remote_defaults("https://news.zq6.invalid", news.url(""));
        fake.answer("initService", true);  // not asked: the HTTPS family answers it
        setup_news.add_image = [this](const std::string& name, const std::string& body, const std::string& type) {
            if (!image_header_size(body, type)) return std::optional<std::string>("not an image");
            added.push_back(name);
            return std::optional<std::string>();
        };
        setup_news.limits.image_bytes = 4096;
    }
    // One run of the game: the registry starts the service from the game's own entry.
    void run() {
        if (reg) reg->shutdown();
        reg.reset();
        ServiceModules m;
        m["platform_services_news_qf_https"] = [this] {
            return news_service = std::make_shared<NewsService>(setup("platform_services_news_qf"), setup_news);
        };
        const TableFileRead f = read_table_file("data/features.tbl");
        ASSERT_TRUE(f.ok());
        const Value& entry = f.table->get("platform_services").as_table()->get("news");
        const Table& e = *entry.as_table();
        const Table& p = *e.get("params").as_table();
        start(std::move(m), "news = { enabled = true, name = \"" + std::string(e.get("name").as_string()) +
                                "\", src = \"" + std::string(e.get("src").as_string()) + "\", params = { news_id = \"" +
                                std::string(p.get("news_id").as_string()) + "\", news_store = \"" +
                                std::string(p.get("news_store").as_string()) + "\" } }");
        ASSERT_TRUE(news_service && news_service->inited);
    }
    void serve(const std::string& target, LoopbackReply reply) {
        std::lock_guard lock(mutex);
        replies[target] = std::move(reply);
    }
    // Asks for the feed and lets the answer arrive.
    bool fetch() {
        const std::optional<int> rid = news_service->cache_news();
        if (!rid) return false;
        step(1.5);
        return !feed_signals.empty() && feed_signals.back() == "news:ok";
    }
    bool fetch_image(const std::string& path) {
        const std::optional<int> rid = news_service->cache_image(path);
        if (!rid) return false;
        step(1.5);
        return !image_signals.empty() && image_signals.back() == "image:ok";
    }
    static std::string feed(const std::string& refresh, bool force, const std::string& items = "{ \"title\": \"a\" }") {
        return R"({"items": [)" + items + R"(], "forceShow": )" + (force ? "true" : "false") +
               R"(, "lastUpdated": "2026-12-01T10:30:00Z", "refreshId": ")" + refresh + "\"}";
    }
};

TEST_F(News, UnseenForceShowAndSeenAcrossRuns) {
    serve(k_feed_path, json(feed("r1", true)));
    run();  // the first run that starts the service
    EXPECT_TRUE(news_service->first_launch());
    ASSERT_TRUE(fetch());
    EXPECT_TRUE(news_service->has_unseen().first);  // nothing marked yet
    EXPECT_FALSE(news_service->has_force_show().first);  // never in the first run
    news_service->mark_seen();
    EXPECT_FALSE(news_service->has_unseen().first);

    run();  // the next run: the same feed stays seen
    EXPECT_FALSE(news_service->first_launch());
    ASSERT_TRUE(fetch());
    EXPECT_FALSE(news_service->has_unseen().first);
    EXPECT_FALSE(news_service->has_force_show().first);
    serve(k_feed_path, json(feed("r2", true)));  // a new edition, same date
    ASSERT_TRUE(fetch());
    EXPECT_EQ(news_service->has_force_show(), std::make_pair(true, std::optional<int>()));
    news_service->mark_seen();
    EXPECT_FALSE(news_service->has_force_show().first);

    // An item's interval makes it unseen again a day after the mark.
    serve(k_feed_path, json(feed("r2", false, R"({"t": 1}, {"t": 2, "interval": 1440})")));
    ASSERT_TRUE(fetch());
    wall += 1439 * 60;
    EXPECT_FALSE(news_service->has_unseen().first);
    wall += 2 * 60;
    EXPECT_EQ(news_service->has_unseen(), std::make_pair(true, std::optional<int>(2)));
    EXPECT_FALSE(news_service->has_force_show().first);  // forceShow false

    const Table& md = *news_service->load_news_data();
    EXPECT_EQ(md.get("first_time"), Value(1800000000));
    EXPECT_EQ(md.get("last_refresh_id"), Value("r2"));
    EXPECT_EQ(md.get("last_seen_time"), Value(static_cast<double>(news_service->date_to_time("2026-12-01T10:30"))));
}

TEST_F(News, OnlyA200JsonAnswerReplacesTheFeed) {
    run();
    serve(k_feed_path, json(feed("r1", false)));
    ASSERT_TRUE(fetch());
    struct Case {
        const char* what;
        LoopbackReply reply;
        bool clears;  // the feed is dropped (a broken feed of the right kind)
    } cases[] = {
        {"404 with a JSON body", json(feed("evil", true), 404), false},
        {"500 with a JSON body", json(feed("evil", true), 500), false},
        {"an HTML page", json(feed("evil", true), 200, "text/html"), false},
        {"no content type", LoopbackReply{.code = 200, .body = feed("evil", true)}, false},
        {"too large", json(feed("evil", true, std::string(1100000, ' ') + "{}")), false},
        {"not JSON", json("{items: nope"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve(k_feed_path, json(feed("r1", false)));
        ASSERT_TRUE(fetch());
        serve(k_feed_path, c.reply);
        EXPECT_FALSE(fetch());
        const Table* f = news_service->cached_data().if_table();
        if (c.clears) {
            EXPECT_FALSE(f);
        } else {
            ASSERT_TRUE(f);
            EXPECT_EQ(f->get("refreshId"), Value("r1"));
        }
    }
    // The news host sees every identifying header; the feed's items are capped.
    std::string many;
    for (int i = 0; i < 40; ++i) many += std::string(i ? "," : "") + "{}";
    serve(k_feed_path, json(feed("r3", false, many)));
    ASSERT_TRUE(fetch());
    EXPECT_EQ(news_service->get_news().as_table()->length(), 32u);
    const LoopbackSeenRequest r = news.requests().back();
    EXPECT_EQ(r.target, k_feed_path);
    EXPECT_EQ(r.headers.at("qf_appid"), "zq-emberfall");
    EXPECT_EQ(r.headers.at("qf_store"), "google play");
    EXPECT_EQ(r.headers.at("qf_game"), "zq6");
    EXPECT_EQ(r.headers.at("accept-language"), "en");
    EXPECT_EQ(r.headers.at("qf_localtime").size(), 20u);
}

TEST_F(News, ImagesComeOnlyOverHttpsFromTheNewsHostOrTheListAndWithinTheirCaps) {
    setup_news.image_hosts = {"127.0.0.1:" + std::to_string(cdn.port())};
    run();
    serve("/img/a.png",
          LoopbackReply{.code = 200, .headers = {{"Content-Type", "image/png; q=1"}}, .body = png_header(2, 2)});
    serve("/img/b.gif",
          LoopbackReply{.code = 200, .headers = {{"Content-Type", "image/gif"}}, .body = png_header(2, 2)});
    serve("/img/big.png", LoopbackReply{.code = 200,
                                        .headers = {{"Content-Type", "image/png"}},
                                        .body = png_header(2, 2) + std::string(5000, 'x')});
    serve("/img/huge.png",
          LoopbackReply{.code = 200, .headers = {{"Content-Type", "image/png"}}, .body = png_header(9000, 9000)});
    serve("/img/missing.png",
          LoopbackReply{.code = 404, .headers = {{"Content-Type", "image/png"}}, .body = png_header(2, 2)});
    EXPECT_TRUE(fetch_image("/img/a.png"));  // a parameter after the type is fine
    EXPECT_EQ(added, std::vector<std::string>{"/img/a.png"});
    for (const char* refused : {"/img/b.gif", "/img/big.png", "/img/huge.png", "/img/missing.png"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(fetch_image(refused));
    }
    EXPECT_EQ(added.size(), 1u);
    const std::size_t asked = news.requests().size() + cdn.requests().size();
    // Addresses images may not come from: no request at all.
    for (const std::string& url : {news.url("/img/a.png").replace(0, 5, "http"), std::string("https://news.elsewhere.invalid/a.png"),
                                   std::string("file:///etc/passwd"), "https://u@" + news.url("/img/a.png").substr(8)}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(news_service->cache_image(url));
    }
    step();
    EXPECT_EQ(news.requests().size() + cdn.requests().size(), asked);
    // A listed host serves images, without the identifying headers.
    EXPECT_TRUE(fetch_image(cdn.url("/img/a.png")));
    const LoopbackSeenRequest r = cdn.requests().back();
    EXPECT_EQ(r.headers.count("qf_appid"), 0u);
    EXPECT_EQ(r.headers.count("qf_bundle"), 0u);
    EXPECT_EQ(r.headers.count("accept-language"), 0u);
    EXPECT_EQ(news.requests().back().headers.at("qf_bundle"), "com.zq6.desktop");
}

// Without a sink of its own the service decodes an image with the setup's
// decoder and keeps its pixels under the name it was asked by; an image it
// cannot decode, or has no decoder for, is reported failed and not kept.
// The feed request carries the news identity headers: a feed address that
// is not https is refused with one error line, and its server sees nothing.
TEST_F(News, AFeedAddressThatIsNotHttpsIsNeverAsked) {
    LoopbackHttpServer plain([](const LoopbackSeenRequest&) { return json(feed("r1", true)); });
    run();
    remote["news_url"] = Value(plain.url(k_feed_path));
    capture->clear();
    EXPECT_FALSE(fetch());
    EXPECT_EQ(capture->texts(LogLevel::error),
              std::vector<std::string>{"platform_services_news_qf_https requires an https url"});
    step(1.5);
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_TRUE(feed_signals.empty());
}

TEST_F(News, ImagesWithoutASinkAreDecodedAndKeptByName) {
    struct Case {
        const char* what;
        bool decoder;
        std::optional<RgbaImage> decoded;
    } cases[] = {
        {"decoded", true, RgbaImage(3, 2)},
        {"undecodable", true, std::nullopt},
        {"no decoder", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup_news.add_image = {};
        std::vector<std::string> bodies;
        setup_news.decode_image = NewsImageDecoder{};
        if (c.decoder)
            setup_news.decode_image = [&](const std::string& body) {
                bodies.push_back(body);
                return c.decoded;
            };
        run();
        serve("/img/a.png", LoopbackReply{.code = 200, .headers = {{"Content-Type", "image/png"}}, .body = png_header(3, 2)});
        EXPECT_EQ(fetch_image("/img/a.png"), c.decoded.has_value());
        EXPECT_EQ(bodies, c.decoder ? std::vector<std::string>{png_header(3, 2)} : std::vector<std::string>{});
        const RgbaImage* kept = news_service->images().find("/img/a.png");
        EXPECT_EQ(kept != nullptr, c.decoded.has_value());
        if (kept) {
            EXPECT_EQ(kept->w, 3);
            EXPECT_EQ(kept->h, 2);
        }
        EXPECT_EQ(news_service->images().size(), c.decoded ? 1u : 0u);
    }
}

TEST_F(News, PathsResolveOnTheNewsAddress) {
    run();
    const std::string base = news.url(k_feed_path);
    EXPECT_EQ(news_service->get_url(), base);
    EXPECT_EQ(news_service->get_url("/img/x.png"), news.url("/img/x.png"));
    EXPECT_EQ(news_service->get_url("x.png"), base + "/x.png");
    EXPECT_EQ(news_service->get_url("https://cdn.zq6.invalid/x.png"), "https://cdn.zq6.invalid/x.png");
    remote.erase("news_url");
    EXPECT_FALSE(news_service->get_url());
    EXPECT_FALSE(news_service->cache_news());
    // A date text without a date reads as now.
    EXPECT_EQ(news_service->date_to_time("soon"), wall);
}

}  // namespace
}  // namespace zq
