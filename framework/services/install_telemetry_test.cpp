#include "framework/services/install_telemetry.hpp"

#include <deque>
#include <mutex>
#include <set>

#include "framework/persist/memory_file_system.hpp"
#include "framework/persist/storage.hpp"
#include "framework/platform/loopback_http_server.hpp"
#include "framework/platform/loopback_https_server.hpp"
#include "framework/services/delivery_test_kit.hpp"
#include "framework/services/loopback_http_test_kit.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

constexpr const char* k_secret = "0f8e2d6a-5b1c-4c3e-9a7d-2e4f6b8c0d1e";
constexpr std::time_t k_wall_start = 1800000000;

// The telemetry behind the HTTP client, both started by the registry,
// posting to a loopback server that checks every signature; the cache and
// global files live in a memory file system that outlasts a restart.
struct TelemetryTest : ::testing::Test, RegistryFixture {
    std::mutex mutex;
    std::deque<int> codes;  // answers in turn; 200 once they run out
    int bad_signatures = 0;
    LoopbackHttpsServer server{[this](const LoopbackSeenRequest& r) {
        std::lock_guard lock(mutex);
        auto it = r.headers.find("checksum");
        if (it == r.headers.end() || it->second != openssl_checksum(k_secret, r.body)) ++bad_signatures;
        const int code = codes.empty() ? 200 : codes.front();
        if (!codes.empty()) codes.pop_front();
        return LoopbackReply{.code = code, .body = "{}"};
    }};
    LoopbackHttp net{hub, server.certificate_pem()};
    MemoryFileSystem fs;
    std::unique_ptr<GenericStorageIo> io;
    std::unique_ptr<Storage> storage;
    Random rng = Random::from_seed(93);
    bool consent = true;
    std::string save_dir = "/save";
    AttributionId attribution;
    std::shared_ptr<HttpClientService> http;
    std::shared_ptr<InstallTelemetryService> telemetry;
    std::unique_ptr<ServiceRegistry> reg;
    std::vector<std::string> client_errors;
    Subscription errors = bus.subscribe(std::string(SGN_HTTP_CLIENT_ERROR), [this](std::span<const Value> a) {
        client_errors.push_back(a[0].as_string() + ":" + std::to_string(static_cast<int>(a[2].as_number())));
    });

    TelemetryTest() { restart_storage(); }

    void restart_storage() {
        storage.reset();
        io = std::make_unique<GenericStorageIo>(fs, save_dir, hub);
        io->start();
        StorageConfig config;
        config.game_settings = Table::make();
        config.slot_template = Table::make();
        storage = std::make_unique<Storage>(*io, &bus, hub, config);
    }

    // A new run: storage read again from the files, the services started anew.
    void start(const std::string& params = "send_install_on_init = false",
               std::optional<std::string> address = std::nullopt) {
        if (reg) reg->shutdown();
        reg.reset();
        restart_storage();
        const std::string api_url = address.value_or(server.url("/api"));
        ServiceModules m;
        m["platform_services_http"] = net.module(http, now);
        m["platform_services_qf_wardenry"] = [this] {
            return telemetry = std::make_shared<InstallTelemetryService>(InstallTelemetrySetup{
                       .bus = bus,
                       .log = Logger(hub, "qf_wardenry"),
                       .rng = rng,
                       .engine_clock = [this] { return now; },
                       .wall_clock = [this] { return k_wall_start + static_cast<std::time_t>(now); },
                       .http = [this] { return http.get(); },
                       .attribution = [this] { return attribution; },
                       .load_global = [this] { return storage->load_global(); },
                       .load_cache = [this] { return storage->load_cache(); },
                       .save_global = [this](const TablePtr& g) { storage->save_global(g, false); },
                       .save_cache = [this](const TablePtr& c) { storage->save_cache(c, false); },
                       .may_send = [this] { return consent; },
                       .bundle_id = "com.zq6.desktop",
                       .version = "1.4"});
        };
        reg = registry(std::move(m), R"({ platform_services = {
            http = { enabled = true, name = "http", src = "platform_services_http", essential = true },
            qf_wardenry = { enabled = true, name = "qf_wardenry", src = "platform_services_qf_wardenry", order = 60,
                params = { )" + params + R"(, production = { api_url = ")" +
                                                    api_url + R"(", api_key = "AK-1", shared_secret = ")" +
                                                    k_secret + R"(" } } } } })");
        reg->init();
        reg->update(0);
    }

    // Lets every post in flight end, then `dt` seconds pass in one frame.
    void step(double dt = 5) {
        for (const auto& [rid, _] : pending_of(*http)) net.https.wait_finished(rid);
        now += dt;
        reg->update(dt);
    }
    void queue(int n) {
        for (int i = 0; i < n; ++i) telemetry->queue_event("events/x", Table::make_record({{"n", i}}));
    }
    std::size_t seen() const { return server.requests().size(); }
    std::vector<std::string> statuses() const { return buffered_field(*telemetry->delivery()->buffer(), "status"); }
};

TEST_F(TelemetryTest, PostsFiveNewEventsPerCycleSignedOverTheExactBody) {
    start();
    queue(10);
    step();
    server.wait_for_requests(5);
    EXPECT_EQ(seen(), 5u);
    step();
    server.wait_for_requests(10);
    step();
    EXPECT_EQ(seen(), 10u);
    EXPECT_EQ(bad_signatures, 0);
    EXPECT_TRUE(telemetry->delivery()->buffer()->array().empty());

    const LoopbackSeenRequest r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/events/x");
    EXPECT_EQ(r.headers.at("apikey"), "AK-1");
    EXPECT_EQ(r.headers.at("content-type"), "application/json");
    EXPECT_EQ(r.headers.at("cache-control"), "no-cache");
    EXPECT_EQ(r.headers.at("checksum").size(), 28u);
    const JsonRead body = parse_json(r.body, Logger(hub, "test"));
    ASSERT_TRUE(body.ok);
    const Table& b = *body.value.as_table();
    EXPECT_EQ(b.get("bundleId"), Value("com.zq6.desktop"));
    EXPECT_EQ(b.get("appVersion"), Value("1.4"));
    EXPECT_EQ(b.get("timestamp"), Value(static_cast<double>(k_wall_start)));  // whole seconds
    std::set<double> numbers;  // the posts of one cycle arrive in any order
    for (const auto& seen_request : server.requests())
        numbers.insert(parse_json(seen_request.body, Logger(hub, "test")).value.as_table()->get("n").as_number());
    EXPECT_EQ(numbers, (std::set<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(b.get("installId").string_or("").size(), 36u);
    // Neither the key nor the signature reaches the log.
    std::vector<std::string> lines;
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error})
        for (auto& line : capture->texts(level)) lines.push_back(line);
    EXPECT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("AK-1"), std::string::npos) << line;
        EXPECT_EQ(line.find(r.headers.at("checksum")), std::string::npos) << line;
        EXPECT_EQ(line.find(k_secret), std::string::npos) << line;
    }
}

TEST_F(TelemetryTest, AnswersAreClassedByTheirCode) {
    struct Case {
        int code;
        const char* status;  // of the record after the answer
        bool online;
        const char* signal;
    } cases[] = {
        {200, "sent", true, ""},
        {204, "sent", true, ""},
        {404, "invalid", true, "qf_warden_client:404"},
        {503, "failed", false, "qf_warden_other:503"},
        {302, "failed", false, "qf_warden_other:302"},  // a redirection delivered nothing
        {299, "sent", true, ""},
        {399, "failed", false, "qf_warden_other:399"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        client_errors.clear();
        save_dir = "/save" + std::to_string(c.code);  // a buffer of this case only
        start();
        codes = {c.code};
        queue(1);
        step();
        step(1);
        ASSERT_EQ(statuses(), std::vector<std::string>{c.status});
        EXPECT_EQ(telemetry->delivery()->online(), c.online);
        EXPECT_EQ(client_errors, c.signal[0] ? std::vector<std::string>{c.signal} : std::vector<std::string>{});
        step();
        // Delivered and refused records leave; failed ones stay for later.
        EXPECT_EQ(statuses().size(), c.online ? 0u : 1u);
    }
}

TEST_F(TelemetryTest, AServerErrorStopsSendingForTheGrowingRetryWait) {
    start();
    // Every post fails until the seventh: the waits grow 1, 2, 4, 8, 16, 24, 24 times 300 s.
    codes = {503, 503, 503, 503, 503, 503, 503};
    queue(1);
    step();
    const double multipliers[] = {1, 2, 4, 8, 16, 24, 24};
    for (std::size_t i = 0; i < std::size(multipliers); ++i) {
        SCOPED_TRACE(i);
        server.wait_for_requests(i + 1);
        step(1);  // the answer arrives
        ASSERT_EQ(telemetry->delivery()->offline_count(), multipliers[i]);
        const double wait = 300 * multipliers[i];
        step(wait - 2);  // just short of the wait
        EXPECT_EQ(seen(), i + 1);
        step(5);  // the wait is over: the failed record goes again
        server.wait_for_requests(i + 2);
        EXPECT_EQ(seen(), i + 2);
    }
    step(1);  // the eighth answer is 200
    EXPECT_FALSE(telemetry->delivery()->offline_count().has_value());
    EXPECT_TRUE(telemetry->delivery()->online());
    // After a success the next failure waits 300 s again.
    codes = {503};
    queue(1);
    step();
    server.wait_for_requests(9);
    step(1);
    EXPECT_EQ(telemetry->delivery()->retry_wait(), 300);
    EXPECT_EQ(client_errors.size(), 2u);  // once per record, however often it failed
}

TEST_F(TelemetryTest, TwoFailedRecordsGoPerCycleOnceBackOnline) {
    start();
    codes = {503, 503, 503};
    queue(3);
    step();
    server.wait_for_requests(3);
    step(1);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"failed", "failed", "failed"}));
    EXPECT_EQ(telemetry->delivery()->retry_wait(), 1200);  // three failures in a row
    step(1195);
    EXPECT_EQ(seen(), 3u);
    step(5);
    server.wait_for_requests(5);
    EXPECT_EQ(seen(), 5u);
    step();
    server.wait_for_requests(6);
    step();
    EXPECT_EQ(seen(), 6u);
    EXPECT_TRUE(statuses().empty());
    EXPECT_EQ(bad_signatures, 0);
}

TEST_F(TelemetryTest, TheBufferOutlivesARestartThroughTheCacheFile) {
    start();
    telemetry->queue_event("events/a", Table::make_record({{"k", 1}}));
    // The first post is out when the game quits: its record is "sending".
    step();
    server.wait_for_requests(1);
    EXPECT_EQ(statuses(), std::vector<std::string>{"sending"});
    bus.emit("quit");
    const std::string install_id = telemetry->get_install_id();

    now += 100;  // the next run, more than 60 s later
    start();
    EXPECT_EQ(telemetry->get_install_id(), install_id);
    // The first cycle of the run fails it by its age, and the service goes
    // offline for one retry wait.
    EXPECT_EQ(statuses(), std::vector<std::string>{"failed"});
    EXPECT_FALSE(telemetry->delivery()->online());
    step(290);
    EXPECT_EQ(seen(), 1u);
    step(10);
    server.wait_for_requests(2);
    step(1);
    EXPECT_EQ(statuses(), std::vector<std::string>{"sent"});
    EXPECT_EQ(server.requests()[1].body, server.requests()[0].body);
    EXPECT_EQ(bad_signatures, 0);
}

TEST_F(TelemetryTest, TheOldestRecordGoesWhenTheBufferIsFull) {
    start();
    consent = false;  // nothing sent: only the cap acts
    for (int i = 0; i < 51; ++i) telemetry->delivery()->queue("events/x", Table::make_record({{"n", i}}));
    step();
    const auto& buffer = telemetry->delivery()->buffer()->array();
    ASSERT_EQ(buffer.size(), 50u);
    EXPECT_EQ(buffer.front().as_table()->get("body").as_table()->get("n"), Value(1));
    EXPECT_TRUE(logged(LogLevel::warning, "Dropping event because MAX_EVENTS_STORED was exceeded"));
}

TEST_F(TelemetryTest, WithoutConsentTheServerSeesNothing) {
    // A record left by an earlier run with consent, then consent gone (or
    // the player under age: the gate answers the same).
    start();
    consent = false;
    telemetry->delivery()->queue("events/old", Table::make());
    telemetry->delivery()->persist();
    start("send_install_on_init = true");
    attribution = {true, "AF-1"};
    bus.emit(std::string(SGN_PS_APPSFLYER_INIT_FINISHED));
    queue(3);
    for (int i = 0; i < 5; ++i) step(300);
    EXPECT_EQ(seen(), 0u);
    EXPECT_EQ(statuses(), std::vector<std::string>{"new"});
}

TEST_F(TelemetryTest, InstallEventsCarryTheAttributionIdWhenThereIsOne) {
    struct Case {
        const char* params;
        AttributionId later;  // the adapter once it started
        std::size_t posts;
        bool second_has_id;
    } cases[] = {
        {"send_install_on_init = true", {true, "AF-7"}, 2, true},
        {"send_install_on_init = true, appsflyer_disabled = true", {true, "AF-7"}, 2, false},
        {"send_install_on_init = true", {true, std::nullopt}, 1, false},  // no id: nothing queued
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const std::size_t before = seen();
        attribution = {};
        start(c.params);  // the adapter not yet started: the first event carries no id
        attribution = c.later;
        bus.emit(std::string(SGN_PS_APPSFLYER_INIT_FINISHED));
        step();
        server.wait_for_requests(before + c.posts);
        step();
        ASSERT_EQ(seen(), before + c.posts);
        const auto body = [&](std::size_t i) {
            return parse_json(server.requests()[before + i].body, Logger(hub, "test")).value.as_table();
        };
        EXPECT_EQ(server.requests()[before].target, "/api/events/install");
        EXPECT_FALSE(body(0)->has("appsflyer"));
        if (c.posts == 2) {
            EXPECT_EQ(body(1)->get("installId"), body(0)->get("installId"));
            EXPECT_EQ(body(1)->has("appsflyer"), c.second_has_id);
            if (c.second_has_id) {
                EXPECT_EQ(body(1)->get("appsflyer").as_table()->get("id"), Value("AF-7"));
            }
        } else {
            EXPECT_TRUE(logged(LogLevel::error, "Could not get appsflyer uid. Event install not sent."));
        }
    }
    EXPECT_EQ(bad_signatures, 0);
}

TEST_F(TelemetryTest, AnOrdinaryBuildLeavesItOffWithOneLine) {
    for (const char* url : {"https://telemetry.invalid/api", " "}) {
        SCOPED_TRACE(url);
        capture->clear();
        start("send_install_on_init = true", url[0] == ' ' ? std::string() : std::string(url));
        EXPECT_EQ(reg->find("qf_wardenry"), nullptr);
        EXPECT_TRUE(capture->texts(LogLevel::error).empty());
        EXPECT_TRUE(capture->texts(LogLevel::warning).empty());
        EXPECT_EQ(capture->texts(LogLevel::info),
                  std::vector<std::string>{"Quillfeather Wardenry requires: api_url, api_key, shared_secret"});
    }
    EXPECT_EQ(seen(), 0u);
}

// The key and the checksum never go in clear: a plain http address keeps
// the service off with one error line, and its server sees nothing.
TEST_F(TelemetryTest, APlainHttpAddressIsRefusedAndItsServerGetsNothing) {
    LoopbackHttpServer plain{[](const LoopbackSeenRequest&) { return LoopbackReply{.code = 200, .body = "{}"}; }};
    start("send_install_on_init = true", plain.url("/api"));
    EXPECT_EQ(reg->find("qf_wardenry"), nullptr);
    EXPECT_EQ(capture->texts(LogLevel::error), std::vector<std::string>{"Quillfeather Wardenry requires an https url"});
    for (int i = 0; i < 3; ++i) {
        now += 300;
        reg->update(300);
    }
    EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace zq
