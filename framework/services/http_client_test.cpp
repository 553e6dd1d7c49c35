/*
 * Drives the HTTP client against a server on the loopback interface, and in one case against a
 * scripted native layer. The fixture lets the registry start the service; a test then starts a
 * request, waits for the transfer, moves the clock and updates the registry, which is what runs
 * the callback. Answers land in a local Answer that counts its calls, so a missing or doubled
 * callback shows. The last test leaves the service out and speaks to the native operations through
 * the bridge.
 */
#include "framework/services/http_client.hpp"

#include <future>

#include "framework/platform/loopback_http_server.hpp"
#include "framework/services/loopback_http_test_kit.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

// Special targets give an error, an empty reply, a hang or a large body. Other targets echo the
// method and body, so a POST of "payload" returns "POST:payload", and send the authorization
// header back to prove that it arrived.
LoopbackReply routes(const LoopbackSeenRequest& req) {
    if (req.target == "/missing") return {.code = 404, .body = "gone"};
    if (req.target == "/empty") return {.code = 204};
    if (req.target == "/hang") return {.hang = true};
    if (req.target == "/big") return {.body = std::string(5000, 'b')};
    return {.headers = {{"Content-Type", "text/plain"},
                        {"X-Echo-Auth", req.headers.count("authorization") ? req.headers.at("authorization") : ""}},
            .body = req.method + ":" + req.body};
}

struct Answer {
    // Starts at 99 because 0 means success; an untouched Answer cannot pass for a good one.
    int status = 99;
    int code = 0;
    std::optional<HttpHeaderMap> headers;
    std::optional<std::string> body;
    std::string url;
    int calls = 0;
};

// The HTTP client started by the registry, over the native HTTPS operations
// on curl, confined to loopback.
struct HttpClientTest : ::testing::Test, RegistryFixture {
    // Declared before net and reg, so on teardown the registry and the transfers go first and the
    // server last.
    LoopbackHttpServer server{routes};
    // The limit of 1000 bytes is what makes the 5000 bytes of /big fail.
    LoopbackHttp net{hub, {}, HttpsNativeOptions{.max_body_bytes = 1000}};
    std::shared_ptr<HttpClientService> http;
    std::unique_ptr<ServiceRegistry> reg;

    void SetUp() override {
        ServiceModules m;
        m["platform_services_http"] = net.module(http, now, "platform_services_http");
        reg = registry(std::move(m), R"({ platform_services = {
            http = { enabled = true, name = "http", src = "platform_services_http", essential = true } } })");
        reg->init(true);
        ASSERT_NE(reg->find("http"), nullptr);
    }

    // Holds a reference, so the Answer must outlive the request. The old count is read before the
    // assignment overwrites it, which keeps calls growing.
    HttpCallback into(Answer& a) {
        return [&a](int status, PendingRequest&, const std::string& url, int code,
                    const std::optional<HttpHeaderMap>& headers,
                    const std::optional<std::string>& body) { a = {status, code, headers, body, url, a.calls + 1}; };
    }
    // Lets the transfer end, then one full pass of the registry.
    void finish(int rid) {
        // Waiting first makes sure the result is there when the registry polls. The clock then
        // moves by 1, the service's own update_interval.
        net.https.wait_finished(rid);
        now += 1;
        reg->update(1);
    }
};

TEST_F(HttpClientTest, MethodsCallBackWithCodeHeadersAndBody) {
    struct Case {
        const char* method;
        const char* target;
        int code;
        const char* body;
    } cases[] = {
        {"GET", "/x", 200, "GET:"},       {"POST", "/x", 200, "POST:payload"}, {"PUT", "/x", 200, "PUT:payload"},
        {"GET", "/missing", 404, "gone"}, {"GET", "/empty", 204, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + c.target);
        Answer a;
        const std::string url = server.url(c.target);
        const std::map<std::string, std::string> headers{{"Authorization", "Bearer t"}};
        const std::string method = c.method;
        const int rid = method == "GET"    ? http->get(url, headers, into(a))
                        : method == "POST" ? http->post(url, headers, "payload", into(a))
                                           : http->put(url, headers, "payload", into(a));
        // A refused or unstarted request would give a negative id, and finish would have nothing
        // to wait for.
        ASSERT_GT(rid, 0);
        finish(rid);
        EXPECT_EQ(a.calls, 1);
        // Holds for the 404 and 204 rows too: a reply from the server is a success whatever its
        // HTTP code.
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.body, c.body);
        EXPECT_EQ(a.url, url);
        ASSERT_TRUE(a.headers.has_value());
        // Only the echo route sends these two headers. Their names are looked up in lower case
        // although the server sends them capitalised.
        if (c.code == 200) {
            EXPECT_EQ(a.headers->at("content-type"), "text/plain");
            EXPECT_EQ(a.headers->at("x-echo-auth"), "Bearer t");
        }
        EXPECT_TRUE(pending_of(*http).empty());
        // Released on the native side after the call back.
        EXPECT_EQ(net.bridge.call("get_request_status", {rid}), Value(-1));
    }
}

TEST_F(HttpClientTest, TransferFailuresCallBackWithTheStatusOnly) {
    Answer a;
    // The reply is longer than the fixture's body limit, so the transfer itself fails although the
    // server answered.
    const int rid = http->get(server.url("/big"), {}, into(a));
    finish(rid);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.status, k_https_transfer_failed);
    // Without an HTTP code to report, the status is passed a second time in its place.
    EXPECT_EQ(a.code, k_https_transfer_failed);
    EXPECT_FALSE(a.headers.has_value());
    EXPECT_FALSE(a.body.has_value());
}

TEST_F(HttpClientTest, ARequestPastItsTimeOutIsDroppedWithoutACallBack) {
    Answer a;
    const int rid = http->get(server.url("/hang"), {}, into(a), 5.0);
    // Makes sure the request is really under way before the clock moves.
    server.wait_for_requests(1);
    // The limit itself is still in time: at 5 the record is kept, and at 6 it is dropped.
    now = 5;
    reg->update(1);
    EXPECT_FALSE(pending_of(*http).empty());
    now = 6;
    reg->update(1);
    EXPECT_TRUE(pending_of(*http).empty());
    EXPECT_EQ(a.calls, 0);
    EXPECT_TRUE(logged(LogLevel::error,
                       "request (" + std::to_string(rid) + ")http_get:" + server.url("/hang") + " timed out (5)"));
}

TEST_F(HttpClientTest, NotStartedMeansNoRequestAndNoCallBack) {
    // The test's shared pointer keeps the service object alive, so it can still be called after
    // the registry has shut down.
    reg->shutdown();
    Answer a;
    EXPECT_EQ(http->get(server.url("/x"), {}, into(a)), -1);
    reg->update(1);
    EXPECT_EQ(a.calls, 0);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, ARefusedRequestIsDroppedSilently) {
    FakeNativeLayer fake;
    // A true from the layer passes the service's check for 1, so init succeeds and only the
    // request is refused.
    fake.answer("initService", true);
    fake.answer("createRequestHttps", -1);
    NativeBridge fake_bridge(fake, Logger(hub, "jni_android"));
    HttpClientService client(
        fake_bridge, [this] { return now; }, Logger(hub, "platform_services_http"));
    ASSERT_TRUE(client.init("http", {}));
    Answer a;
    EXPECT_EQ(client.get("http://127.0.0.1:1/", {{"accept", "*/*"}}, into(a)), -1);
    // The refused request is filed under -1 all the same and waits there for a poll to drop it.
    ASSERT_TRUE(pending_of(client).contains(-1));
    // The arguments in order: service id, method, address, headers joined as name:value, and an
    // empty body for a GET.
    EXPECT_EQ(fake.calls.back().args, (std::vector<Value>{80, "GET", "http://127.0.0.1:1/", "accept:*/*", ""}));
    // The native side knows no such request: -1 drops it.
    EXPECT_EQ(client.get_request_status(-1), -1);
    EXPECT_TRUE(client.init("http", {}));
    EXPECT_TRUE(logged(LogLevel::debug, "service http already inited"));
}

// More requests than transfer threads: the rest wait, and one deleted
// while waiting is never sent.
TEST(HttpsNativeLayer, WaitingRequestsRunInTurnAndDeletedOnesNeverLeave) {
    // Holds back the reply to /slow, and with it the only transfer thread, until the test opens
    // the gate.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    LoopbackHttpServer server([&](const LoopbackSeenRequest& req) {
        if (req.target == "/slow") opened.wait();
        return LoopbackReply{.body = req.target};
    });
    LogHub hub{LogOptions{.level = LogLevel::paranoid, .to_stderr = false}};
    LoopbackHttp net{hub, {}, HttpsNativeOptions{.threads = 1}};
    NativeBridge& bridge = net.bridge;
    auto create = [&](const std::string& path) {
        return static_cast<int>(bridge.call("create_request_https", {80, "GET", server.url(path), "", ""}).as_number());
    };
    const int slow = create("/slow");
    const int dropped = create("/dropped");
    const int kept = create("/kept");
    // Once /slow has reached the server the thread is surely busy, so the other two requests must
    // be waiting.
    server.wait_for_requests(1);
    // A waiting request reports 1, the same as unfinished, and has no data yet.
    EXPECT_EQ(bridge.call("get_request_status", {kept}), Value(1));
    EXPECT_TRUE(bridge.call("get_https_response_data", {80, kept}).is_nil());
    // Deleted while the gate is still shut, so its turn cannot have come.
    bridge.call("delete_request", {dropped});
    EXPECT_EQ(bridge.call("get_request_status", {dropped}), Value(-1));
    gate.set_value();
    ASSERT_TRUE(net.https.wait_finished(slow));
    ASSERT_TRUE(net.https.wait_finished(kept));
    EXPECT_EQ(bridge.call("get_request_status", {kept}), Value(0));
    EXPECT_EQ(bridge.call("get_https_response_code", {80, kept}), Value(200));
    EXPECT_EQ(bridge.call("get_https_response_data", {80, kept}), Value("/kept"));
    // Releases the response data of a finished request, after which reading it gives nil.
    bridge.call("delete_https_response", {80, kept});
    EXPECT_TRUE(bridge.call("get_https_response_data", {80, kept}).is_nil());
    const auto seen = server.requests();
    // Only /slow and /kept arrived, in that order; /dropped never left.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].target, "/kept");
    // Operations outside the HTTPS family reach the fallback layer.
    EXPECT_EQ(bridge.call("init_service", {50}), Value());
    EXPECT_EQ(bridge.call("init_service", {80}), Value(1));
}

}  // namespace
}  // namespace zq
