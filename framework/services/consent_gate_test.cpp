// The consent gate against a loopback HTTPS consent server whose
// certificate is made at test time: which answers count, what a first
// start stores after the player's consent, when a stored token is kept,
// refreshed or silently confirmed, and what a minor's consent starts.
#include "framework/services/consent_gate.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "framework/core/notation.hpp"
#include "framework/platform/loopback_https_server.hpp"
#include "framework/services/age_range_service.hpp"
#include "framework/services/http_client.hpp"
#include "framework/services/loopback_http_test_kit.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

constexpr const char* k_key = "test-consent-key-7Hq2";  // made up for the test; never a real key

// Dates are UTC whatever the machine's zone: the tests run in a zone far from it.
struct FarZone {
    FarZone() {
        const char* tz = std::getenv("TZ");
        if (tz) old = tz;
        had = tz != nullptr;
        setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14
        tzset();
    }
    ~FarZone() {
        if (had) setenv("TZ", old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::string old;
    bool had = false;
};

std::time_t utc(const char* text) { return *consent_text_time(text); }

struct ConsentGateTest : ::testing::Test, RegistryFixture {
    FarZone zone;
    std::mutex reply_mutex;
    LoopbackReply reply{.code = 200, .body = R"({"age":13,"region":"eu"})"};
    LoopbackHttpsServer server{[this](const LoopbackSeenRequest&) {
        std::lock_guard lock(reply_mutex);
        return reply;
    }};
    LoopbackHttp net{hub, server.certificate_pem()};
    std::shared_ptr<HttpClientService> http;
    std::unique_ptr<ServiceRegistry> reg;
    TablePtr global = Table::make();
    std::time_t today = utc("2026-06-15T12:00:00Z");
    std::unique_ptr<ConsentGate> gate;

    void SetUp() override {
        ServiceModules m;
        m["platform_services_http"] = net.module(http, now);
        reg = registry(std::move(m), R"({ platform_services = {
            http = { enabled = true, name = "http", src = "platform_services_http", essential = true } } })");
        reg->init(true);
    }
    void answer(int code, std::string body) {
        std::lock_guard lock(reply_mutex);
        reply = {.code = code, .body = std::move(body)};
    }
    void store(std::string_view token) { global->set("privacy_policy_token", services_table(token)); }
    std::shared_ptr<AgeRangeService> range;  // none in this build
    // Starts the gate and lets a token request, if one went out, come back.
    void start(std::string url = "") {
        gate = std::make_unique<ConsentGate>(ConsentGateSetup{
            .bus = bus,
            .log = Logger(hub, "privacy_policy_consent"),
            .hidden_for_underage = {"achievements"},
            .http = [this] { return http.get(); },
            .age_range = [this] { return range.get(); },
            .load_global = [this] { return global; },
            .save_global = [this](const TablePtr& g) { global = g; },
            .api_url = url.empty() ? server.url("/api/v1/privacy/consent") : url,
            .api_key = k_key,
            .bundle_id = "com.zq6.test",
            .now = [this] { return today; },
        });
        gate->init();
        for (int i = 0; i < 10 && gate->pending_request(); ++i) {
            net.https.wait_finished(*gate->pending_request());
            now += 1;
            reg->update(1);
        }
        ASSERT_FALSE(gate->pending_request()) << "the token answer never came";
    }
    const Table& stored() const { return *global->get("privacy_policy_token").as_table(); }
    std::string log_text() const {
        std::string all;
        for (LogLevel l : {LogLevel::paranoid, LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error})
            for (const std::string& line : capture->texts(l)) all += line + "\n";
        return all;
    }
};

TEST_F(ConsentGateTest, AGoodAnswerIsAskedForWithTheFourHeadersAndKeptWithTheConsent) {
    start();
    ASSERT_EQ(server.requests().size(), 1u);
    const LoopbackSeenRequest req = server.requests()[0];
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/api/v1/privacy/consent");
    EXPECT_EQ(req.headers.at("accept"), "application/json");
    EXPECT_EQ(req.headers.at("qf-deviceid"), "NONE");
    EXPECT_EQ(req.headers.at("x-functions-key"), k_key);
    EXPECT_EQ(req.headers.at("qf-bundleid"), "com.zq6.test");
    EXPECT_TRUE(gate->should_ask());
    EXPECT_FALSE(gate->has_consent());
    EXPECT_FALSE(gate->may_track());

    gate->give_consent_with_age(3, 1990);
    EXPECT_TRUE(gate->has_consent());
    EXPECT_FALSE(gate->is_underage());
    EXPECT_TRUE(gate->may_track());
    EXPECT_FALSE(gate->should_ask());
    EXPECT_EQ(gate->phase(), ConsentGate::Phase::services);
    EXPECT_EQ(stored().get("age"), Value(13));
    EXPECT_EQ(stored().get("region"), Value("eu"));  // the server's own fields, as received
    EXPECT_EQ(stored().get("birthdate"), Value("1990-03-31"));
    EXPECT_EQ(stored().get("dateOfConsent"), Value("2026-06-15T12:00:00Z"));
    EXPECT_FALSE(stored().has("offline"));

    // The key reaches the server's header and nothing else.
    EXPECT_EQ(log_text().find(k_key), std::string::npos) << log_text();
    EXPECT_EQ(write_notation(Value(global)).find(k_key), std::string::npos);
}

TEST_F(ConsentGateTest, AnythingButAWholeSaneAgeIn200JsonMakesTheTokenOnTheDevice) {
    struct Case {
        const char* name;
        int code;
        const char* body;
    } cases[] = {
        {"an html page", 200, "<html><body>Service Unavailable</body></html>"},
        {"an error page with a json body", 500, R"({"age":16})"},
        {"a missing page", 404, R"({"age":16})"},
        {"an empty answer", 200, ""},
        {"a json list", 200, R"([16])"},
        {"no age", 200, R"({"region":"eu"})"},
        {"a fraction of a year", 200, R"({"age":16.5})"},
        {"an absurd age", 200, R"({"age":500})"},
        {"a negative age", 200, R"({"age":-3})"},
        {"an age as text", 200, R"({"age":"16"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        global = Table::make();
        answer(c.code, c.body);
        start();
        EXPECT_EQ(gate->phase(), ConsentGate::Phase::remote_token_error);
        EXPECT_TRUE(gate->should_ask());
        EXPECT_FALSE(gate->has_consent());
        EXPECT_EQ(gate->token().as_table()->get("offline"), Value(true));
        gate->give_consent_with_age(1, 1980);
        EXPECT_EQ(stored().get("offline"), Value(true));
        EXPECT_EQ(stored().get("age"), Value(16));
        EXPECT_EQ(stored().get("deviceId"), Value("NONE"));
    }
}

TEST_F(ConsentGateTest, NoServerMeansNoConsentUntilThePlayerGivesIt) {
    int port;
    {
        LoopbackHttpServer gone([](const LoopbackSeenRequest&) { return LoopbackReply{}; });
        port = gone.port();
    }
    start("https://127.0.0.1:" + std::to_string(port) + "/api/v1/privacy/consent");
    EXPECT_EQ(gate->phase(), ConsentGate::Phase::remote_token_error);
    EXPECT_FALSE(gate->has_consent());
    EXPECT_FALSE(gate->may_track());
    EXPECT_TRUE(gate->should_ask());
    EXPECT_FALSE(global->has("privacy_policy_token"));
}

// The request carries the consent key: a plain http server never sees it,
// and the token is made on the device as when no server answers.
TEST_F(ConsentGateTest, APlainHttpServerIsNeverAskedAndTheKeyStaysHome) {
    LoopbackHttpServer plain([](const LoopbackSeenRequest&) { return LoopbackReply{.code = 200, .body = R"({"age":16})"}; });
    start(plain.url("/api/v1/privacy/consent"));
    EXPECT_EQ(gate->phase(), ConsentGate::Phase::remote_token_error);
    EXPECT_TRUE(gate->should_ask());
    EXPECT_EQ(capture->texts(LogLevel::error), std::vector<std::string>{"privacy_policy_consent requires an https url"});
    gate->give_consent_with_age(1, 1980);
    EXPECT_EQ(stored().get("offline"), Value(true));
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(ConsentGateTest, AMinorsOwnConsentStartsNothingThatTracks) {
    start();
    gate->give_consent_with_age(2, 2014);
    EXPECT_TRUE(gate->has_consent());
    EXPECT_TRUE(gate->is_underage());
    EXPECT_FALSE(gate->may_track());
    EXPECT_FALSE(gate->can_show("achievements"));
    EXPECT_TRUE(gate->can_show("news"));
    // Nor at the next start from the stored token.
    start();
    EXPECT_FALSE(gate->should_ask());
    EXPECT_TRUE(gate->has_consent());
    EXPECT_FALSE(gate->may_track());
}

TEST_F(ConsentGateTest, ABirthKnownToTheMonthComesOfAgeAtTheMonthsEnd) {
    answer(200, R"({"age":16})");
    struct Case {
        int month, year;
        bool underage;
    } cases[] = {
        {6, 2010, true},    // sixteen some day this month: not yet
        {5, 2010, false},   // sixteen by the end of last month
        {7, 2010, true},
        {12, 2009, false},
        {2, 2008, false},   // 29 February 2008 + 16 years
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.year));
        global = Table::make();
        start();
        gate->give_consent_with_age(c.month, c.year);
        EXPECT_EQ(gate->is_underage(), c.underage);
    }
    EXPECT_EQ(consent_birthdate(2, 2008), "2008-02-29");
    EXPECT_EQ(consent_birthdate(2, 2010), "2010-02-28");
    EXPECT_EQ(consent_birthdate(12, 1999), "1999-12-31");
    // Under age until the first moment of 30 June 2026, UTC.
    EXPECT_EQ(consent_add_ymd(utc("2010-06-30"), 16), utc("2026-06-30T00:00:00Z"));
}

TEST_F(ConsentGateTest, DatesAreWrittenAndReadInUtc) {
    EXPECT_EQ(consent_time_text(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(consent_text_time("2026-06-15T12:00:00Z"), std::time_t{1781524800});
    EXPECT_EQ(consent_text_time("2026-06-15"), std::time_t{1781481600});
    EXPECT_EQ(consent_text_time("later"), std::nullopt);
    EXPECT_EQ(consent_time_text(consent_add_ymd(utc("2024-02-29"), 1)), "2025-03-01T00:00:00Z");
    EXPECT_EQ(consent_time_text(consent_add_ymd(utc("2026-01-31"), 0, 1)), "2026-03-03T00:00:00Z");
}

TEST_F(ConsentGateTest, AStoredTokenIsKeptRefreshedOrSilentlyConfirmed) {
    // A server token whose consent still holds: no request, no question.
    store(R"({deviceId = "NONE", age = 16, birthdate = "1990-01-31", dateOfConsent = "2025-01-01T00:00:00Z"})");
    start();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(gate->should_ask());
    EXPECT_TRUE(gate->may_track());

    // Offline, of age at consent by the server's age: confirmed in silence.
    store(R"({deviceId = "NONE", offline = true, age = 99, birthdate = "2006-01-31",
              dateOfConsent = "2025-06-15T00:00:00Z"})");
    answer(200, R"({"age":16})");
    start();
    EXPECT_FALSE(gate->should_ask());
    EXPECT_EQ(stored().get("age"), Value(16));
    EXPECT_FALSE(stored().has("offline"));
    EXPECT_TRUE(gate->has_consent());

    // Offline, twelve at consent: the server's token is in force and asks again;
    // the stored one is left as it was.
    store(R"({deviceId = "NONE", offline = true, age = 16, birthdate = "2012-01-31",
              dateOfConsent = "2024-06-15T00:00:00Z"})");
    start();
    EXPECT_TRUE(gate->should_ask());
    EXPECT_FALSE(gate->has_consent());
    EXPECT_TRUE(gate->is_underage());
    EXPECT_EQ(stored().get("offline"), Value(true));

    // Consented at 14, now 17: asked again (a refresh went out).
    const std::size_t asked = server.requests().size();
    store(R"({deviceId = "NONE", age = 16, birthdate = "2009-05-31", dateOfConsent = "2023-06-01T00:00:00Z"})");
    start();
    EXPECT_EQ(server.requests().size(), asked + 1);
    EXPECT_TRUE(gate->should_ask());
}

TEST_F(ConsentGateTest, AChildsDeclaredAgeRangeMakesAnUnderAgeTokenThatIsNeverStored) {
    FakeNativeLayer fake;
    fake.answer("initService", true);
    NativeBridge native{fake, Logger(hub, "jni_android")};
    range = std::make_shared<AgeRangeService>(native, bus, [this] { return now; }, Logger(hub, "agerange"));
    ASSERT_TRUE(range->init("agerange", Value()));
    fake.answer("createRequestAgeRangeSyncBounds", 5);
    start();
    EXPECT_EQ(gate->phase(), ConsentGate::Phase::init);
    EXPECT_TRUE(server.requests().empty());
    bus.emit(SGN_PS_SYNC_AGE_RANGE_BOUNDS_FINISHED, "agerange", true, 2, true, 9, 12);
    EXPECT_EQ(gate->phase(), ConsentGate::Phase::services);
    const Table& t = *gate->token().as_table();
    EXPECT_EQ(t.get("agerange"), Value(true));
    EXPECT_EQ(t.get("age"), Value(13));
    EXPECT_EQ(t.get("birthdate"), Value("2017-05-15T12:00:00Z"));  // nine years and a month back
    EXPECT_TRUE(gate->has_consent());
    EXPECT_TRUE(gate->is_underage());
    EXPECT_FALSE(gate->may_track());
    EXPECT_FALSE(gate->should_ask());
    EXPECT_FALSE(global->has("privacy_policy_token"));
}

TEST_F(ConsentGateTest, WithoutTheFeatureNothingIsAskedAndConsentIsRefused) {
    gate = std::make_unique<ConsentGate>(ConsentGateSetup{.bus = bus,
                                                          .log = Logger(hub, "privacy_policy_consent"),
                                                          .required = false,
                                                          .load_global = [this] { return global; },
                                                          .save_global = [this](const TablePtr& g) { global = g; }});
    gate->init();
    EXPECT_TRUE(gate->has_consent());
    EXPECT_FALSE(gate->is_underage());
    EXPECT_FALSE(gate->should_ask());
    gate->give_consent_with_age(1, 1990);
    EXPECT_TRUE(logged(LogLevel::error, "ignoring consent as features.requires_privacy_policy is disabled"));
    EXPECT_FALSE(global->has("privacy_policy_token"));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace zq
