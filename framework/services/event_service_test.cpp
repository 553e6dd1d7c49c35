// The event service behind the HTTP client, both started by the registry
// from the game's own feature-table entry shape, posting to a loopback
// server that checks every signature with OpenSSL; the global and cache
// files live in a memory file system that outlasts a restart.
#include "framework/services/event_service.hpp"

#include <openssl/hmac.h>

#include <deque>
#include <mutex>
#include <set>

#include "framework/persist/memory_file_system.hpp"
#include "framework/persist/storage.hpp"
#include "framework/platform/loopback_http_server.hpp"
#include "framework/platform/loopback_https_server.hpp"
#include "framework/services/consent_gate.hpp"
#include "framework/services/delivery_test_kit.hpp"
#include "framework/services/loopback_http_test_kit.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

// The schema entry built by entry() and the server's signature check both read these constants.
// The two secrets differ, so a body signed with the other schema's secret fails the check for its
// path.
constexpr const char* k_secret_2488 = "3c1f0a9e-1111-4a2b-8c3d-000000002488";
constexpr const char* k_secret_2478 = "3c1f0a9e-1111-4a2b-8c3d-000000002478";
constexpr const char* k_hash_key = "Hk3.example.key.0001";
// Engine time is added to this in whole seconds wherever a wall clock is needed, so moving `now`
// moves both clocks together.
constexpr std::time_t k_wall_start = 1800000000;

// Computes HMAC-SHA1 with OpenSSL directly, so the expected user id does not depend on the
// service's own hashing. SHA-1 gives 20 bytes, which come out as 40 lower-case hex digits.
std::string openssl_hex_hmac(const std::string& key, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &length);
    std::string out;
    // Room for two hex digits and the terminating zero that snprintf writes.
    char buf[3];
    for (unsigned int i = 0; i < length; ++i) std::snprintf(buf, sizeof buf, "%02x", digest[i]), out += buf;
    return out;
}

// Holds everything that outlives one run of the game: the server, the files, the random source and
// the recorded signals. start() rebuilds the storage and the services on top of them. Member order
// matters: the server's handler uses the members above it, `net` reads the server's certificate,
// and `io` and `storage` work on `fs`.
struct EventServiceTest : ::testing::Test, RegistryFixture {
    // The handler holds this for its whole body, so two requests handled at once cannot take the
    // same entry of `codes` or lose a count.
    std::mutex mutex;
    // One entry goes to each request in order of arrival, whatever event it carries. Tests that
    // fill it first let the start's own posts finish, as those would use up the codes otherwise.
    std::deque<int> codes;  // answers in turn; 200 once they run out
    // Counts requests with a missing header, a wrong checksum or a wrong key. The handler still
    // answers them as usual, so a test has to compare this with 0 itself.
    int bad_signatures = 0;
    // Of the two entries just the "user_property" one becomes a trial, so the expected table is
    // shop = "b" with a size of 1.
    std::string client_init_answer = R"({"content":[{"type":"user_property","name":"shop","value":"b"},
                                        {"type":"other","name":"x","value":1}]})";
    LoopbackHttpsServer server{[this](const LoopbackSeenRequest& r) {
        std::lock_guard lock(mutex);
        // The path tells which schema a post was meant for, and with it which key and secret must
        // have been used.
        const bool old_schema = r.target == "/g2478";
        const auto sum = r.headers.find("checksum");
        const auto key = r.headers.find("apikey");
        // The two end() tests must stay in front: || stops at the first true one, so the iterator
        // of a missing header is never read.
        if (sum == r.headers.end() || key == r.headers.end() ||
            sum->second != openssl_checksum(old_schema ? k_secret_2478 : k_secret_2488, r.body) ||
            key->second != (old_schema ? "AK-2478" : "AK-2488"))
            ++bad_signatures;
        // The emptiness test is needed because front() on an empty deque is undefined.
        const int code = codes.empty() ? 200 : codes.front();
        if (!codes.empty()) codes.pop_front();
        // The body depends on the request text alone, so a client_init post refused with an error
        // code still gets the trials content in its answer.
        return LoopbackReply{.code = code, .body = r.body.find("client_init") != std::string::npos ? client_init_answer
                                                                                                   : "{}"};
    }};
    LoopbackHttp net{hub, server.certificate_pem()};
    // Kept from one start() to the next, so a second run finds the files of the first. Assigning a
    // new MemoryFileSystem turns the next start() into a fresh install.
    MemoryFileSystem fs;
    std::unique_ptr<GenericStorageIo> io;
    std::unique_ptr<Storage> storage;
    // The fixed seed makes the draws repeatable. It is not reseeded by start(), so a later run
    // goes on drawing where the earlier one stopped.
    Random rng = Random::from_seed(107);
    std::function<bool()> may_send = [] { return true; };
    // Read at each call of the device's identity operation, so a test can change it while the
    // service runs. Without a value the operation exists but finds nobody, and the user id stays
    // "PENDING"; this differs from `identity_source` being false, where the operation is unset and
    // the id starts with "OFFL" at once.
    std::optional<std::string> identity = "player-1";
    bool identity_source = true;  // false: a machine with no platform identity at all, as this desktop
    std::optional<StageFacts> stage;
    bool first_stage_played = false;
    std::shared_ptr<HttpClientService> http;
    // Set when the registry calls the module's factory, so it is not null even after a start that
    // the service refused. Some tests use that to queue events on a service that is off.
    std::shared_ptr<EventService> events;
    std::unique_ptr<ServiceRegistry> reg;
    std::vector<std::string> client_errors;
    std::vector<Value> trials;
    // Each entry joins the first and third signal arguments, as in "varrow_client:404".
    Subscription errors = bus.subscribe(std::string(SGN_HTTP_CLIENT_ERROR), [this](std::span<const Value> a) {
        client_errors.push_back(a[0].as_string() + ":" + std::to_string(static_cast<int>(a[2].as_number())));
    });
    Subscription trial_sub = bus.subscribe(std::string(SGN_VARROW_ACTIVE_TRIALS),
                                           [this](std::span<const Value> a) { trials.push_back(a[0]); });

    void restart_storage() {
        // The old storage refers to `*io`, so it has to go before `io` is replaced on the next
        // line.
        storage.reset();
        io = std::make_unique<GenericStorageIo>(fs, "/save", hub);
        io->start();
        StorageConfig config;
        config.game_settings = Table::make();
        config.slot_template = Table::make();
        storage = std::make_unique<Storage>(*io, &bus, hub, config);
    }

    // The entry as the game's feature table gives it, with the keys the
    // build settings put in.
    std::string entry(const std::string& extra = "", const std::string& url_2488 = "") const {
        // `url_2488` replaces the address of this schema alone; the other one keeps pointing at
        // the loopback server.
        const std::string prod_2488 = R"(production = { api_key = "AK-2488", shared_secret = ")" +
                                      std::string(k_secret_2488) + R"(", api_url = ")" +
                                      (url_2488.empty() ? server.url("/g2488") : url_2488) + R"(" })";
        const std::string prod_2478 = R"(production = { api_key = "AK-2478", shared_secret = ")" +
                                      std::string(k_secret_2478) + R"(", api_url = ")" + server.url("/g2478") +
                                      R"(" })";
        // One game id is written as a string and the other as a number, so both forms are read.
        // The spacing of "current = true, " and "game_id = 2478, " matters too: the test of the
        // current schema finds these texts and replaces exactly 16 characters of each.
        return R"({ schemas = { { game_id = "2488", platform = "google", current = true, )" + prod_2488 +
               R"( }, { game_id = 2478, platform = "google", )" + prod_2478 + " } }" + extra + " }";
    }

    // A new run: storage read again from the files, the services started anew.
    void start(std::optional<std::string> params = std::nullopt) {
        // The old services load and save through `storage`, so they are shut down and destroyed
        // before restart_storage() takes it away.
        if (reg) reg->shutdown();
        reg.reset();
        restart_storage();
        ServiceModules m;
        m["platform_services_http"] = net.module(http, now);
        m["platform_services_wq_varrow"] = [this] {
            DeviceFacts device{.locale = [] { return std::optional<std::string>("pt_BR"); },
                              .model = [] { return std::optional<std::string>("Pixel 9"); },
                              .timezone = [] { return std::optional<std::string>("GMT-03:00"); },
                              .os_version = [] { return std::optional<std::string>("15"); },
                              .ram_mb = [] { return 8192.0; },
                              .identity = [this]() -> std::optional<std::pair<std::string, std::string>> {
                                  // Distinguishes "no identity yet" from a known one; the prefix
                                  // "GPLY" ends up in front of the hashed id.
                                  if (!identity) return std::nullopt;
                                  return std::pair<std::string, std::string>("GPLY", *identity);
                              }};
            // Assigning nullptr empties the std::function, which is how a machine without any
            // platform identity is described to the service.
            if (!identity_source) device.identity = nullptr;
            // The assignment inside the return keeps a second owner for the tests. The clocks,
            // files, stage and consent are handed over as functions reading the fixture's members
            // at call time, so a change to a member takes effect without a new start.
            return events = std::make_shared<EventService>(EventServiceSetup{
                       .bus = bus,
                       .log = Logger(hub, "wq_varrow"),
                       .rng = rng,
                       .engine_clock = [this] { return now; },
                       .wall_clock = [this] { return k_wall_start + static_cast<std::time_t>(now); },
                       .http = [this] { return http.get(); },
                       .load_global = [this] { return storage->load_global(); },
                       .load_cache = [this] { return storage->load_cache(); },
                       .save_global = [this](const TablePtr& g) { storage->save_global(g, false); },
                       .save_cache = [this](const TablePtr& c) { storage->save_cache(c, false); },
                       .may_send = [this] { return may_send(); },
                       .device = device,
                       .stage = [this] { return stage; },
                       .first_stage_played = [this] { return first_stage_played; },
                       .bundle_id = "com.zq6.desktop",
                       .version = "1.4",
                       .os_name = "android",
                       .user_id_key = k_hash_key,
                       .level_ranges = {{1, 18}, {19, 21}, {22, 24}},
                       .level_range_names = {"base", "update1", "update2"}});
        };
        // Puts the given parameters, or entry() when there are none, into the feature-table text.
        // Invalid setups are tested by passing other text here.
        reg = registry(std::move(m), R"({ platform_services = {
            http = { enabled = true, name = "http", src = "platform_services_http", essential = true },
            varrow = { enabled = true, name = "varrow", src = "platform_services_wq_varrow", order = 90,
                init_cond = { needs_adult_consent = true }, params = )" + params.value_or(entry()) + " } } }");
        // When start() returns, the first delivery cycle has run, although `now` has not moved.
        // Tests can therefore wait for the start's posts without calling step() first.
        reg->init();
        reg->update(0);
    }

    // Lets every post in flight end, then `dt` seconds pass in one frame.
    void step(double dt = 5) {
        // Real network time and the fixture's clock are independent. Waiting here makes sure the
        // answers are in before the frame that should read them, however slow the machine is.
        for (const auto& [rid, _] : pending_of(*http)) net.https.wait_finished(rid);
        // The clock moves before the update, so the services see the new time in the same frame.
        now += dt;
        reg->update(dt);
    }
    // Runs cycles until the posts in flight have their answers.
    void settle() {
        // The first step hands over the answers of posts already out; the second does the same for
        // posts sent during the first. Together they advance the clock by 2 seconds, less than one
        // 5-second cycle.
        step(1);
        step(1);
    }
    void queue(int n) {
        for (int i = 0; i < n; ++i) events->queue_event("promo_impression", Table::make_record({{"n", i}}));
    }
    std::size_t seen() const { return server.requests().size(); }
    // A body that does not parse fails the test but still gives an empty table, so the lookups in
    // the caller have something to work on.
    TablePtr body(std::size_t i) {
        const JsonRead r = parse_json(server.requests().at(i).body, Logger(hub, "test"));
        EXPECT_TRUE(r.ok);
        return r.ok ? r.value.as_table() : Table::make();
    }
    // The event name and parameters of a posted body.
    std::pair<std::string, TablePtr> event_of(std::size_t i) {
        // A body carries one event as name = { parameters }, for example init = { { platform =
        // "google" } }, which gives the pair "init" and the inner table. at(1) is the first
        // element, since tables count from 1.
        const TablePtr b = body(i);
        const Table& ev = *b->get("events").as_table();
        std::pair<std::string, TablePtr> out;
        ev.for_each([&](const Key& k, const Value& v) { out = {k.string(), v.as_table()->at(1).as_table()}; });
        return out;
    }
    // The real gate with its token on the device, on the fixture's clock.
    ConsentGate device_gate() {
        // The gate is built directly in the caller's variable, with no move. It reads the same
        // wall clock as the service, so ages are reckoned from k_wall_start.
        return ConsentGate(ConsentGateSetup{.bus = bus,
                                            .log = Logger(hub, "privacy_policy_consent"),
                                            .now = [this] { return k_wall_start + static_cast<std::time_t>(now); }});
    }
    // This and names_in_buffer() list the records in buffer order, so equal positions in both
    // belong to the same record.
    std::vector<std::string> statuses() const { return buffered_field(*events->delivery()->buffer(), "status"); }
    std::vector<std::string> names_in_buffer() const { return buffered_field(*events->delivery()->buffer(), "event"); }
};

TEST_F(EventServiceTest, FiveNewAndTwoFailedEventsGoPerCycleSignedWithTheSchemaKeys) {
    start();
    // The start's first cycle posted "init", "client_init" and the first
    // run's "launch_game" step.
    server.wait_for_requests(3);
    settle();
    // Ten records need two cycles: the count goes from 3 to 8 and then to 13. The one-second step
    // in between shows that arriving answers do not start another batch before the cycle is due.
    queue(10);
    step();
    server.wait_for_requests(8);
    step(1);
    EXPECT_EQ(seen(), 8u);
    step();
    server.wait_for_requests(13);
    settle();
    step();
    EXPECT_EQ(seen(), 13u);
    EXPECT_TRUE(statuses().empty());

    // Three refused by the server wait offline, then go two and one.
    codes = {503, 503, 503};
    // The three 503 answers are read in step(1), and the wait counts from there: 290 seconds are
    // too few, 10 more reach 300. Two failed records then go in one cycle (16 + 2 = 18) and the
    // third in the next (19).
    queue(3);
    step();
    server.wait_for_requests(16);
    step(1);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"failed", "failed", "failed"}));
    step(290);
    EXPECT_EQ(seen(), 16u);
    step(10);
    server.wait_for_requests(18);
    step(1);
    EXPECT_EQ(seen(), 18u);
    step();
    server.wait_for_requests(19);
    settle();
    step();
    EXPECT_EQ(seen(), 19u);
    EXPECT_TRUE(statuses().empty());
    EXPECT_EQ(bad_signatures, 0);

    // The body: the hashed platform identity, the session, milliseconds.
    const TablePtr first = body(0);
    const Table& g = *first->get("global_parameters").as_table();
    // The prefix stays readable and the hash covers the bare identity, without the prefix.
    EXPECT_EQ(g.get("user_id"), Value("GPLY" + openssl_hex_hmac(k_hash_key, "player-1")));
    EXPECT_EQ(g.get("session_id").string_or("").size(), 36u);
    // The record was made before the clock moved, so its time is the wall start in milliseconds:
    // 1800000000 * 1000.
    EXPECT_EQ(g.get("timestamp"), Value(static_cast<double>(k_wall_start) * 1000));
    EXPECT_EQ(server.requests()[0].target, "/g2488");
    EXPECT_EQ(server.requests()[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(server.requests()[0].headers.at("cache-control"), "no-cache");
    // Neither keys nor identifiers reach the log.
    for (LogLevel level : {LogLevel::paranoid, LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error})
        for (const auto& line : capture->texts(level)) {
            // Both the key and the secret of the schema, the hashing key and the finished user id
            // are searched for. The id is taken from the posted body, as it exists nowhere as a
            // constant.
            for (const std::string& secret : {std::string("AK-2488"), std::string(k_secret_2488),
                                             g.get("user_id").as_string(), std::string(k_hash_key)})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
}

TEST_F(EventServiceTest, StartEventsCarryTheDeviceAndTheAnswerSetsTheTrials) {
    start();
    step();
    server.wait_for_requests(3);
    settle();
    ASSERT_EQ(seen(), 3u);
    std::map<std::string, TablePtr> by_name;
    // The posts may arrive in any order, so they are looked up by event name and not by position.
    for (std::size_t i = 0; i < 3; ++i) by_name.insert(event_of(i));
    EXPECT_EQ(by_name.at("tutorial_funnel")->get("step"), Value("launch_game"));
    // Checked first because operator[] on the next line would insert a null table for a missing
    // name.
    ASSERT_EQ(by_name.count("init"), 1u);
    EXPECT_EQ(by_name["init"]->get("platform"), Value("google"));
    // Derived from the region of the locale "pt_BR"; the device gives no country of its own.
    EXPECT_EQ(by_name["init"]->get("country"), Value("BR"));
    const Table& c = *by_name.at("client_init");
    EXPECT_EQ(c.get("device_language"), Value("pt_BR"));
    EXPECT_EQ(c.get("device_name"), Value("Pixel 9"));
    EXPECT_EQ(c.get("timezone"), Value("GMT-03:00"));
    EXPECT_EQ(c.get("device_ram"), Value(8192));
    EXPECT_EQ(c.get("os_name"), Value("android"));
    EXPECT_EQ(c.get("advertising_tracking_enabled"), Value(false));
    // The id sent must be the one saved in the global file, or the next run would report a
    // different device.
    EXPECT_EQ(c.get("device_id"), storage->load_global()->get("wq_varrow").as_table()->get("device_id"));
    ASSERT_EQ(trials.size(), 1u);
    EXPECT_EQ(trials[0].as_table()->get("shop"), Value("b"));
    EXPECT_EQ(trials[0].as_table()->size(), 1u);
}

TEST_F(EventServiceTest, A404DropsTheRecordAndA503StopsSendingForTheRetryWaitEveryTime) {
    start();
    settle();
    server.wait_for_requests(3);
    settle();
    // Counts from here are relative to the three posts of the start.
    const std::size_t base = seen();
    // A refused record is gone and the service stays online.
    codes = {404};
    queue(1);
    step();
    server.wait_for_requests(base + 1);
    step(1);
    // The answer only marks the record; it leaves the buffer at the next cycle, which is why a
    // further step() comes before the emptiness check.
    EXPECT_EQ(statuses(), std::vector<std::string>{"invalid"});
    EXPECT_TRUE(events->delivery()->online());
    EXPECT_EQ(client_errors, std::vector<std::string>{"varrow_client:404"});
    step();
    EXPECT_TRUE(statuses().empty());

    // Every 503 takes it offline for 300 s: this service does not back off.
    codes = {503, 503, 503};
    queue(1);
    step();
    // Each pass reads one 503, waits 300 seconds and sees the same record go again. With i = 0 the
    // refused post is number base + 2 and its repeat base + 3, which is the refused post of the
    // next pass. The repeat in the last pass finds `codes` empty and gets 200.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        server.wait_for_requests(base + 2 + i);
        step(1);
        EXPECT_FALSE(events->delivery()->online());
        EXPECT_EQ(events->delivery()->retry_wait(), 300);
        step(290);
        EXPECT_EQ(seen(), base + 2 + i);
        step(10);  // back online: the failed record goes again
        server.wait_for_requests(base + 3 + i);
        EXPECT_EQ(seen(), base + 3 + i);
    }
    step(1);
    EXPECT_TRUE(events->delivery()->online());
    EXPECT_EQ(statuses(), std::vector<std::string>{"sent"});
    // Three 503 answers in a row add a single entry here, while the wait above was applied each
    // time.
    EXPECT_EQ(client_errors, (std::vector<std::string>{"varrow_client:404", "varrow_other:503"}));
    EXPECT_EQ(bad_signatures, 0);
}

// The same wait, run frame by frame at the game's frame lengths: the failed
// record goes again at the first cycle once 300 s have passed, not before.
TEST_F(EventServiceTest, TheRetryWaitHoldsAtRealFrameLengths) {
    for (const double frame : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(frame);
        // Makes each pass a first run, so the start posts three events again, the tutorial step
        // among them.
        fs = MemoryFileSystem();
        const std::size_t before = seen();  // taken before the start's posts can arrive
        start();
        server.wait_for_requests(before + 3);
        settle();
        step();
        const std::size_t base = seen();
        codes = {503};
        queue(1);
        step();
        server.wait_for_requests(base + 1);
        step(1);  // the answer: offline from here
        ASSERT_FALSE(events->delivery()->online());
        const double offline_at = now;
        double resent_at = -1;
        // The 320-second limit ends the loop if the record never goes again; `resent_at` is then
        // still -1 and the assertion below reports it.
        while (now - offline_at < 320 && resent_at < 0) {
            now += frame;
            reg->update(frame);
            // A request pending in the client shows the resend in the very frame it happens, with
            // no need to wait for the server.
            if (!pending_of(*http).empty()) resent_at = now;
        }
        ASSERT_GT(resent_at, 0);
        EXPECT_GE(resent_at - offline_at, 300);
        // The wait may end just after a cycle has passed, so the resend can come up to 5 seconds
        // late, plus the frame that notices it.
        EXPECT_LT(resent_at - offline_at, 305 + frame);  // within one 5-second cycle
        server.wait_for_requests(base + 2);
        settle();
        // Ends this run while its own files are still in place; start() would shut it down only
        // after the next pass had replaced `fs`.
        reg->shutdown();
        reg.reset();
    }
}

TEST_F(EventServiceTest, RecordsWaitForTheUserIdAndGoWithTheOneCurrentWhenSent) {
    identity.reset();
    start();
    // 900 seconds in all, three times the retry wait, so a post held back by that wait alone would
    // have gone out.
    for (int i = 0; i < 3; ++i) step(300);
    EXPECT_EQ(seen(), 0u);  // nothing is sent or timed out while the id is pending
    EXPECT_EQ(events->user_id(), "PENDING");
    // A cloud sync finds the identity.
    identity = "player-2";
    // The signal makes the service ask for the identity again; changing the member alone does not
    // tell it.
    bus.emit(std::string(SGN_PS_SYNC_SLOTS_FINISHED), "cloudsave", true, 7, 0);
    step();
    server.wait_for_requests(2);
    settle();
    const std::string id = "GPLY" + openssl_hex_hmac(k_hash_key, "player-2");
    // These records were queued while the id was "PENDING", so the id in their bodies must have
    // been filled in at sending.
    for (std::size_t i = 0; i < seen(); ++i)
        EXPECT_EQ(body(i)->get("global_parameters").as_table()->get("user_id"), Value(id));
}

TEST_F(EventServiceTest, TheSixthRunWithAPendingIdMakesAnOfflineOne) {
    identity.reset();
    // `fs` is not replaced between the runs, so the count of pending runs carries over. Runs 1 to
    // 5 use up k_max_sessions_with_pending_user_id, and run 6 gives up waiting.
    for (int run = 1; run <= 6; ++run) {
        SCOPED_TRACE(run);
        start();
        const std::string id = events->user_id();
        EXPECT_EQ(id.starts_with("OFFL"), run == 6) << id;
        if (run == 6) {
            // The prefix "OFFL" and a 36-character generated id.
            EXPECT_EQ(id.size(), 4u + 36u);
        }
    }
    start();  // kept for good
    EXPECT_TRUE(events->user_id().starts_with("OFFL"));
}

TEST_F(EventServiceTest, TheBufferOutlivesARestartThroughTheCacheFile) {
    start();
    step();
    server.wait_for_requests(3);
    settle();
    const std::size_t base = seen();
    // A post out when the game quits stays "sending" in the cache file.
    codes = {};
    queue(1);
    step();
    // The server has the post, but no frame follows to read its answer, so the record keeps the
    // status "sending".
    server.wait_for_requests(base + 1);
    EXPECT_EQ(statuses(), std::vector<std::string>{"sending"});
    bus.emit("quit");  // a "session" record joins it
    EXPECT_EQ(names_in_buffer(), (std::vector<std::string>{"promo_impression", "session"}));

    // Makes the old post old enough to count as timed out when the next run looks at it.
    now += 100;
    start();
    // The first cycle fails the old post by its age; offline for one wait.
    EXPECT_EQ(names_in_buffer(),
              (std::vector<std::string>{"promo_impression", "session", "init", "client_init"}));
    // This failure takes the service offline before the new records go, so all four wait together.
    EXPECT_EQ(statuses()[0], "failed");
    EXPECT_FALSE(events->delivery()->online());
    step(290);
    EXPECT_EQ(seen(), base + 1);
    step(10);
    // One post was counted before the restart (base + 1); the failed record and the three new ones
    // make base + 5.
    server.wait_for_requests(base + 5);
    settle();
    step();
    EXPECT_EQ(seen(), base + 5);  // the failed one and the three new ones of this run, then nothing more
    EXPECT_TRUE(statuses().empty());
    // The same record, resent: the first post after the wait is the old one.
    bool resent = false;
    // Compares whole bodies: the resent record keeps the session id and timestamp of the run that
    // made it.
    for (std::size_t i = base + 1; i < seen(); ++i) resent = resent || server.requests()[i].body == server.requests()[base].body;
    EXPECT_TRUE(resent);
    EXPECT_EQ(bad_signatures, 0);
}

// Without consent, or for a player under age (the real gate's answer), the
// server sees no request at all, whatever happens in the game.
TEST_F(EventServiceTest, WithoutConsentOrUnderAgeTheServerSeesNothing) {
    // k_wall_start falls in January 2027, so a birth year of 2019 makes a child of 7 or 8 and 1990
    // an adult of 36 or 37.
    struct Case {
        const char* name;
        int birth_year;  // 0: no consent given
    } cases[] = {{"no consent", 0}, {"under age", 2019}, {"of age", 1990}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = seen();
        ConsentGate gate = device_gate();
        if (c.birth_year) gate.give_consent_with_age(5, c.birth_year);
        may_send = [&gate] { return gate.may_track(); };
        start();
        // Goes through each source of events: a match, a session that ends and starts anew (200
        // seconds away is past the 120 allowed), a tutorial step and directly queued records.
        bus.emit("game-start", "level01");
        bus.emit("game-victory");
        bus.emit("focus-changed", false);
        now += 200;
        bus.emit("focus-changed", true);
        bus.emit("ftue-step", "tutorial_begins");
        queue(3);
        for (int i = 0; i < 4; ++i) step(300);
        server.wait_for_requests(before + (c.birth_year == 1990 ? 1 : 0));
        settle();
        if (c.birth_year == 1990) {
            EXPECT_GT(seen(), before);
        } else {
            EXPECT_EQ(seen(), before);
            EXPECT_TRUE(statuses().empty());  // nothing about the player is even kept
        }
        reg->shutdown();
        reg.reset();
        // The lambda above refers to `gate`, which dies at the end of this pass, so it is replaced
        // before that.
        may_send = [] { return true; };
        fs = MemoryFileSystem();
    }
}

// On a machine that has no platform identity (this desktop), the first run
// takes the offline id, so a consented adult's events reach the server; an
// under-age player's still never leave the game.
TEST_F(EventServiceTest, WithoutAnyPlatformIdentityAConsentedAdultsEventsArrive) {
    identity_source = false;
    struct Case {
        const char* name;
        int birth_year;
    } cases[] = {{"of age", 1990}, {"under age", 2019}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = seen();
        ConsentGate gate = device_gate();
        gate.give_consent_with_age(5, c.birth_year);
        may_send = [&gate] { return gate.may_track(); };
        start();
        // Both players get the offline id; what keeps the child's events back is `may_send`, not a
        // missing id.
        ASSERT_TRUE(events->user_id().starts_with("OFFL")) << events->user_id();
        queue(2);
        step();
        const bool adult = c.birth_year == 1990;
        if (adult) {
            // "init", "client_init", the first run's "launch_game" and the two queued.
            server.wait_for_requests(before + 5);
            settle();
            ASSERT_EQ(seen(), before + 5);
            // The offline id is generated, so there is no constant to compare with. The first body
            // supplies it, and the others must carry the same one.
            const Value id = body(before)->get("global_parameters").as_table()->get("user_id");
            ASSERT_TRUE(id.is_string());
            EXPECT_TRUE(id.as_string().starts_with("OFFL")) << id.as_string();
            for (std::size_t i = before; i < seen(); ++i)
                EXPECT_EQ(body(i)->get("global_parameters").as_table()->get("user_id"), id);
            step();
            EXPECT_TRUE(statuses().empty()) << "every post was answered and left the buffer";
            EXPECT_EQ(bad_signatures, 0);
        } else {
            for (int i = 0; i < 4; ++i) step(300);
            EXPECT_EQ(seen(), before);
            EXPECT_TRUE(statuses().empty());
        }
        reg->shutdown();
        reg.reset();
        may_send = [] { return true; };
        fs = MemoryFileSystem();
    }
}

// The key and the checksum never go in clear: an address that is not https
// keeps the service off with one error line, and its server sees nothing.
TEST_F(EventServiceTest, AnAddressThatIsNotHttpsIsRefusedAndItsServerGetsNothing) {
    LoopbackHttpServer plain{[](const LoopbackSeenRequest&) { return LoopbackReply{.code = 200, .body = "{}"}; }};
    // Plain http, another scheme, and https with no path after the host.
    const std::string addresses[] = {plain.url("/g2488"), "ftp" + plain.url("/g2488").substr(4), server.url("")};
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        capture->clear();
        // Drops the service of the previous pass, so the queueing below acts on the one made by
        // this start().
        events.reset();
        start(entry("", address));
        EXPECT_EQ(reg->find("varrow"), nullptr);
        std::size_t lines = 0;
        for (const auto& line : capture->texts(LogLevel::error))
            lines += line == "platform_services_wq_varrow requires an https url";
        EXPECT_EQ(lines, 1u);
        // Queueing on a service that refused to start must stay without effect, even over 900
        // seconds of frames.
        queue(2);
        for (int i = 0; i < 3; ++i) step(300);
    }
    EXPECT_TRUE(plain.requests().empty());
    // The third address belongs to this server, so its count matters as much as that of the plain
    // one.
    EXPECT_EQ(seen(), 0u);
}

TEST_F(EventServiceTest, SessionsResumeWithin120SecondsAndMatchesLeaveOutTheBackground) {
    // The limit itself is outside: 119 seconds away resume the session, 120 start a new one.
    struct Case {
        double away;
        bool same_session;
    } cases[] = {{119, true}, {120, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.away);
        fs = MemoryFileSystem();
        // Nothing is kept while sending is not allowed, so the start's own events stay out of the
        // buffer. No frame runs after that, so the buffer then shows just what the signals below
        // queue.
        may_send = [] { return false; };  // only the buffer is looked at
        start();
        may_send = [] { return true; };
        const std::string session = events->session_id();
        // Level 20 lies in the range 19 to 21, whose name is "update1". The fractions in lives,
        // gold and experience are there to show that they are cut off: 14.6 becomes 14 and 120.7
        // becomes 120.
        stage = StageFacts{.level_idx = 20, .level_mode = 1, .level_difficulty = 2, .lives = 14.6,
                            .player_gold = 310.2, .wave_group_number = 7, .team = {"hero_a", "hero_b"},
                            .towers = {"t1", "t2", "t3"}, .team_xp = {120.7, 0}, .level_init_finished = true};
        bus.emit("game-start", "level20");
        now += 30;
        bus.emit("item-used", 2);
        bus.emit("focus-changed", false);  // an "away" match event, then the session's
        now += c.away;
        bus.emit("focus-changed", true);
        EXPECT_EQ(events->session_id() == session, c.same_session);
        now += 20;
        bus.emit("game-victory");
        bus.emit("game-quit");  // the victory screen's quit adds nothing
        std::vector<std::string> expected = {"match", "session"};
        // A new session announces itself when the focus returns, so its two events stand between
        // the "away" pair and the victory.
        if (!c.same_session) expected.insert(expected.end(), {"init", "client_init"});
        expected.push_back("match");
        ASSERT_EQ(names_in_buffer(), expected);
        const auto params = [&](std::size_t i) {
            // `expected` counts from 0 and the buffer from 1, hence i + 1.
            const Table& events_of = *events->delivery()->buffer()->at(i + 1).as_table()->get("body").as_table()
                                          ->get("events").as_table();
            return events_of.get(expected[i]).as_table()->at(1).as_table();
        };
        EXPECT_EQ(params(0)->get("result"), Value("away"));
        EXPECT_EQ(params(1)->get("session_length"), Value(30));
        const TablePtr won = params(expected.size() - 1);
        EXPECT_EQ(won->get("result"), Value("victory"));
        EXPECT_EQ(won->get("duration"), Value(50));  // 30 + 20, without the time away
        EXPECT_EQ(won->get("stage_expansion"), Value("update1"));
        EXPECT_EQ(won->get("lives"), Value(14));
        EXPECT_EQ(won->get("gold"), Value(310));
        EXPECT_EQ(won->get("hero_2"), Value("hero_b"));
        // The team has two heroes and three towers; the places left over are sent as empty texts
        // and not left out.
        EXPECT_EQ(won->get("hero_3"), Value(""));
        EXPECT_EQ(won->get("tower_4"), Value(""));
        EXPECT_EQ(won->get("item_2_uses"), Value(1));
        EXPECT_EQ(won->get("hero_xps").as_table()->at(1), Value(120));
        EXPECT_EQ(won->get("match_id").string_or("").size(), 36u);
        // Otherwise the next pass would start with this stage still running.
        stage.reset();
    }
}

// Each line: what happens after the start, and the session lengths of the
// "session" events it queues (-1: no session was running).
TEST_F(EventServiceTest, SessionEventsOfFocusAndQuit) {
    // The seconds in a step count from the step before it. In the last case the 60 seconds away
    // are below 120, so the session resumes, but its length counts from the return: 7 and not 17.
    // The 42.5 seconds of the third case are reported as 43, rounded and not cut off.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, double>> steps;  // signal ("away", "back", "quit") after seconds
        std::vector<double> lengths;
    } cases[] = {
        {"two focus losses in a row", {{"away", 10}, {"away", 5}}, {10, -1}},
        {"quit in the background", {{"away", 10}, {"quit", 5}}, {10}},
        {"quit while running", {{"quit", 42.5}}, {43}},
        {"away, back, quit", {{"away", 10}, {"back", 60}, {"quit", 7}}, {10, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs = MemoryFileSystem();
        start();
        for (const auto& [what, after] : c.steps) {
            now += after;
            if (what == "quit") bus.emit("quit");
            else bus.emit("focus-changed", what == "back");
        }
        std::vector<double> lengths;
        for (const Value& r : events->delivery()->buffer()->array()) {
            const Table& rec = *r.as_table();
            // The start's events are in the same buffer, so other names are skipped.
            if (rec.get("event") != Value("session")) continue;
            lengths.push_back(rec.get("body").as_table()->get("events").as_table()->get("session").as_table()->at(1)
                                  .as_table()->get("session_length").as_number());
        }
        EXPECT_EQ(lengths, c.lengths);
    }
}

TEST_F(EventServiceTest, AStageOutsideEveryRangeAndAnAnswerWithoutContent) {
    client_init_answer = "{}";
    start();
    // Puts an old trial into the global file first; without it, the check that the field is gone
    // would prove nothing.
    set_global_field([this] { return storage->load_global(); },
                     [this](const TablePtr& g) { storage->save_global(g, false); }, "wq_varrow", "active_trials",
                     Table::make_record({{"old", 1}}));
    // The last range ends at 24, so level 80 belongs to none and gets "?" as its name.
    stage = StageFacts{.level_idx = 80};
    bus.emit("game-start", "level80");
    bus.emit("game-defeat");
    const Table& last = *events->delivery()->buffer()->array().back().as_table();
    EXPECT_EQ(last.get("body").as_table()->get("events").as_table()->get("match").as_table()->at(1).as_table()
                  ->get("stage_expansion"),
              Value("?"));
    // The answer to client_init, without a content table, clears the trials.
    step();
    // The three events of the start and the match make four.
    server.wait_for_requests(4);
    settle();
    ASSERT_EQ(trials.size(), 1u);
    // The signal is sent even when there are no trials, with nil, so listeners learn that the old
    // ones have ended.
    EXPECT_TRUE(trials[0].is_nil());
    EXPECT_FALSE(storage->load_global()->get("wq_varrow").as_table()->has("active_trials"));
}

TEST_F(EventServiceTest, TheTutorialFunnelRunsOnlyOnTheFirstRun) {
    start();
    bus.emit("ftue-step", "tutorial_begins");
    bus.emit("ftue-step", "drag_hero");
    bus.emit("ftue-step", "tutorial_ends");
    bus.emit("ftue-step", "kill_first_enemy");  // after the end: nothing
    std::vector<std::string> funnel;
    for (const Value& r : events->delivery()->buffer()->array()) {
        const Table& rec = *r.as_table();
        if (rec.get("event") != Value("tutorial_funnel")) continue;
        const Table& p = *rec.get("body").as_table()->get("events").as_table()->get("tutorial_funnel").as_table()
                              ->at(1).as_table();
        // A "+" marks the steps sent with the `complementary` flag; of these three signals that is
        // just "drag_hero".
        funnel.push_back(p.get("step").as_string() + (p.get("complementary").truthy() ? "+" : ""));
    }
    // The start's own "launch_game" leads.
    EXPECT_EQ(funnel, (std::vector<std::string>{"launch_game", "tutorial_begins", "drag_hero+", "tutorial_ends"}));
    start();  // a second run
    // Counted after the start, since its own events are already in the buffer; the signal must add
    // nothing to them.
    const std::size_t before = names_in_buffer().size();
    bus.emit("ftue-step", "tutorial_begins");
    EXPECT_EQ(names_in_buffer().size(), before);

    // An install updated from an older edition, whose first stage is won.
    fs = MemoryFileSystem();
    // The files are empty here, so the played first stage is the one sign that this is not a new
    // player. Even the start's "launch_game" must be missing.
    first_stage_played = true;
    start();
    bus.emit("ftue-step", "screen_slots");
    for (const std::string& n : names_in_buffer()) EXPECT_NE(n, "tutorial_funnel");
}

TEST_F(EventServiceTest, TheCurrentSchemaIsTheMarkedOneElseTheHighestGameId) {
    // With one mark the marked schema wins; with two marks or none it is the highest game id,
    // 2488.
    struct Case {
        const char* current_2488;
        const char* current_2478;
        const char* expected;
    } cases[] = {{"current = true", "", "2488"},
                 {"", "", "2488"},
                 {"current = true", "current = true", "2488"},
                 {"", "current = true", "2478"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current_2488) + "/" + c.current_2478);
        std::string params = entry();
        // Replaces the mark together with its comma and space. An empty text removes all 16
        // characters, and the comma is put back only when there is something in front of it.
        params.replace(params.find("current = true, "), 16, c.current_2488 + std::string(c.current_2488[0] ? ", " : ""));
        params.replace(params.find("game_id = 2478, "), 16,
                       "game_id = 2478, " + std::string(c.current_2478) + (c.current_2478[0] ? ", " : ""));
        start(params);
        ASSERT_NE(events, nullptr);
        ASSERT_NE(events->get_schema(), nullptr);
        EXPECT_EQ(events->get_schema()->game_id, c.expected);
        // The schema that is not current stays reachable, and by text, although its id was written
        // as a number.
        EXPECT_NE(events->get_schema("2478"), nullptr);
    }
}

TEST_F(EventServiceTest, WithoutKeysItStaysOffWithOneLineAndNoError) {
    // An entry without keys, one with keys but an address in the reserved .invalid domain, and one
    // without schemas count alike as not set up: an info line, no warning and no error.
    const std::string params[] = {
        R"({ schemas = { { game_id = "2488", platform = "google", current = true, production = {} } } })",
        entry("", "https://events.zq6.invalid/e"),
        "{}",
    };
    for (const std::string& p : params) {
        SCOPED_TRACE(p);
        capture->clear();
        events.reset();
        start(p);
        EXPECT_EQ(reg->find("varrow"), nullptr);
        EXPECT_TRUE(capture->texts(LogLevel::error).empty());
        EXPECT_TRUE(capture->texts(LogLevel::warning).empty());
        std::size_t lines = 0;
        for (const auto& line : capture->texts(LogLevel::info))
            lines += line == "platform_services_wq_varrow requires: api_key, game_id, shared_secret, platform";
        EXPECT_EQ(lines, 1u);
    }
    // Frames go on without the service in the registry.
    step(300);
    EXPECT_EQ(seen(), 0u);
}

TEST(DeviceFacts, LocaleTextsAndTimeZones) {
    // "sr_RS_#Latn" has its script at the end and must come out with it before the region.
    // "es_419" has a region of three digits, which is dropped, so there is no country either. "C"
    // does not begin with two letters.
    struct Case {
        std::optional<std::string> native;
        const char* locale;
        std::optional<std::string> country;
    } cases[] = {
        {"en_US", "en_US", "US"},         {"zh-Hans_CN", "zh-Hans_CN", "CN"}, {"sr_RS_#Latn", "sr-Latn_RS", "RS"},
        {"de", "de", std::nullopt},       {"C", "unknown", std::nullopt},     {std::nullopt, "unknown", std::nullopt},
        {"es_419", "es", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.native.value_or("(none)"));
        EXPECT_EQ(device_locale_text(c.native), c.locale);
        // Reads the country from the finished locale text, the form device_locale_text() gives,
        // and not from the native one.
        EXPECT_EQ(device_country(c.locale), c.country);
    }
    EXPECT_EQ(gmt_offset_text(0), "GMT+00:00");
    // -12600 seconds are 3 hours and 30 minutes west. The sign stands once in front, and the
    // minutes must not come out negative.
    EXPECT_EQ(gmt_offset_text(-12600), "GMT-03:30");
    EXPECT_EQ(gmt_offset_text(20700), "GMT+05:45");
}

}  // namespace
}  // namespace zq
