/*
 * Checks the optional rules of EventDelivery with records of several schemas posted to a loopback
 * server. The fixture wires a delivery to an HTTP client from the service registry, an in-memory
 * cache table and a clock the test advances by hand. Its cycle() runs one delivery cycle, waits
 * for the posts and then updates the registry so that the answers are handed over, which lets the
 * test compare statuses without depending on timing.
 */
#include "framework/services/event_delivery.hpp"

#include <mutex>

#include "framework/platform/loopback_http_server.hpp"
#include "framework/services/delivery_test_kit.hpp"
#include "framework/services/loopback_http_test_kit.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

// Two schemas, each with its own address and keys.
const std::map<std::string, EventSigning> k_schemas = {
    {"2488", {"/g2488", "K-2488", "5a1e6c1e-0000-4000-8000-000000002488"}},
    {"2478", {"/g2478", "K-2478", "5a1e6c1e-0000-4000-8000-000000002478"}},
};

// A delivery of records of several schemas, driven cycle by cycle, posting
// through the registry's HTTP client to a server that checks each
// signature with the key of the schema the api key names.
struct DeliveryRulesTest : ::testing::Test, RegistryFixture {
    std::mutex mutex;
    int bad_signatures = 0;
    // The target "/g2488" without its first two characters is the schema id, which selects the key
    // used to recompute the checksum. The mutex guards bad_signatures while requests are handled.
    LoopbackHttpServer server{[this](const LoopbackSeenRequest& r) {
        std::lock_guard lock(mutex);
        const std::string schema = r.target.substr(2);
        const auto it = k_schemas.find(schema);
        if (it == k_schemas.end() || r.headers.at("apikey") != it->second.api_key ||
            r.headers.at("checksum") != openssl_checksum(it->second.shared_secret, r.body))
            ++bad_signatures;
        // Both replies are 200, so both events count as delivered; the "not json" one exercises
        // the path where on_ok is skipped.
        return LoopbackReply{.code = 200, .body = schema == "2488" ? R"({"content":{"a":1}})" : "not json"};
    }};
    LoopbackHttp net{hub};
    std::shared_ptr<HttpClientService> http;
    std::unique_ptr<ServiceRegistry> reg;
    Random rng = Random::from_seed(108);
    TablePtr cache = Table::make();
    std::string user_id = "PENDING";
    std::vector<std::string> answers;
    std::unique_ptr<EventDelivery> delivery;

    // The registry is initialised before the delivery is made; the hooks read http, now and cache
    // at the moment they are called.
    DeliveryRulesTest() {
        ServiceModules m;
        m["platform_services_http"] = net.module(http, now);
        reg = registry(std::move(m), R"({ platform_services = {
            http = { enabled = true, name = "http", src = "platform_services_http", essential = true } } })");
        reg->init();
        EventDeliveryRules rules{
            .known = [](const Table& r) { return r.get("game_id") != Value("9999"); },
            .hold = [this] { return user_id == "PENDING"; },
            .signing = [this](const Table& r) -> std::optional<EventSigning> {
                const auto it = k_schemas.find(std::string(r.get("game_id").string_or("")));
                // Game 2499 passes known but has no keys here, so its record becomes "invalid"
                // without a post.
                if (it == k_schemas.end()) return std::nullopt;
                return EventSigning{server.url(it->second.url), it->second.api_key, it->second.shared_secret};
            },
            .prepare = [this](Table& body) {
                if (body.get("user_id") == Value("PENDING")) body.set("user_id", user_id);
            },
            .on_ok = [this](const Table& r, const Value& answer) {
                // Notes the id and the number of content entries: the reply for 2488 has the one
                // entry "a", which gives "2488:1".
                answers.push_back(std::string(r.get("game_id").string_or("")) + ":" +
                                  std::to_string(answer.as_table()->get("content").as_table()->size()));
            }};
        delivery = std::make_unique<EventDelivery>(
            EventDeliveryConfig{.display_name = "events", .cache_key = "wq_varrow", .max_events_stored = 250,
                                .client_tag = "varrow_client", .other_tag = "varrow_other"},
            EventDeliveryHooks{bus, Logger(hub, "wq_varrow"), rng, [this] { return now; }, [this] { return http.get(); },
                               [this] { return cache; }, [this](const TablePtr& c) { cache = c; },
                               [] { return true; }},
            nullptr, std::move(rules));
    }
    void queue(const char* game_id) {
        delivery->queue("init", Table::make_record({{"user_id", "PENDING"}}));
        // The delivery's queue() takes no game id, so it is written into the record just appended,
        // the last in the buffer.
        const auto& last = delivery->buffer()->array().back();
        last.as_table()->set("game_id", game_id);
    }
    // A cycle, then the answers of its posts.
    void cycle() {
        now += 5;
        delivery->cycle();
        // Transfers must have finished before update(), or some answers might arrive a cycle
        // later.
        for (const auto& [rid, _] : pending_of(*http)) net.https.wait_finished(rid);
        now += 1;
        reg->update(1);
    }
    // Gives "id=status" in buffer order. Finished records still show here, because pruning happens
    // at the start of the next cycle.
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const Value& r : delivery->buffer()->array())
            out.push_back(r.as_table()->get("game_id").as_string() + "=" +
                          std::string(r.as_table()->get("status").string_or("")));
        return out;
    }
};

TEST_F(DeliveryRulesTest, RecordsGoWithTheirOwnSchemaOnceTheUserIdIsKnown) {
    // Four cases: 2488 is answered with JSON, 9999 is dropped as unknown, 2478 is answered with
    // other text, and 2499 has no keys.
    for (const char* id : {"2488", "9999", "2478", "2499"}) queue(id);
    cycle();
    // The record of an unknown game goes; nothing is sent while the id is pending.
    EXPECT_TRUE(logged(LogLevel::error, "dropping event init with unknown game_id:9999"));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"2488=new", "2478=new", "2499=new"}));
    EXPECT_TRUE(server.requests().empty());

    user_id = "U1";
    cycle();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"2488=sent", "2478=sent", "2499=invalid"}));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(bad_signatures, 0);
    // "PENDING" was replaced before the encoding, so the signed and posted text carries the real
    // id.
    for (const auto& r : server.requests()) EXPECT_EQ(r.body, R"({"user_id":"U1"})");
    // The answer reaches the service when it reads as JSON.
    EXPECT_EQ(answers, std::vector<std::string>{"2488:1"});
    bool parse_error = false;
    for (const auto& line : capture->texts(LogLevel::error))
        parse_error = parse_error || line.starts_with("cb_send_event: error parsing response for req.id:");
    EXPECT_TRUE(parse_error);
    // The third cycle prunes the two sent records and the invalid one, and saves the empty buffer.
    cycle();
    EXPECT_TRUE(statuses().empty());
    // Every cycle that changed the buffer wrote it.
    EXPECT_TRUE(cache->get("wq_varrow").as_table()->get("event_buffer").as_table()->empty());
}

}  // namespace
}  // namespace zq
