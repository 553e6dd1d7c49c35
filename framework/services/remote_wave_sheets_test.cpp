/*
 * Drives the wave-sheet service through an HTTP client against a local HTTPS server, with a clock
 * that the tests move by hand. A test fills the table of replies, calls start() to build both
 * services through the registry, asks for a sync and calls run() to step frames until the
 * downloads are over. It then compares the signals seen, the texts held and the captured log lines
 * with what the replies should lead to. The last test needs no server and checks the text helpers
 * directly.
 */
#include "framework/services/remote_wave_sheets.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "framework/platform/loopback_https_server.hpp"
#include "framework/services/https_native.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

constexpr const char* k_key = "k3y-Secret";

// The service behind the HTTP client, both started by the registry, asking a
// loopback HTTPS server that answers sheets by name.
struct RemoteWaveSheetsTest : ::testing::Test, RegistryFixture {
    // Guards the reply table, which both the server's handler and the test body use; a test may
    // change replies between syncs while the server is up.
    std::mutex mutex;
    std::map<std::string, LoopbackReply> sheets;  // by the request's path
    LoopbackHttpsServer server{[this](const LoopbackSeenRequest& r) {
        std::lock_guard lock(mutex);
        // The query is cut off, so replies are found by path alone whatever key was sent. A path
        // without a reply gets a 404, which lets a test leave sheets out on purpose.
        const std::string path = r.target.substr(0, r.target.find('?'));
        auto it = sheets.find(path);
        return it == sheets.end() ? LoopbackReply{.code = 404, .body = "{}"} : it->second;
    }};
    NullNativeLayer none;
    // Members are built in the order they are declared: the server must come before this one,
    // which reads its certificate, and this one before the bridge that refers to it.
    HttpsNativeLayer https{make_curl_transport({.loopback_only = true, .trusted_ca_pem = server.certificate_pem()}),
                           none};
    NativeBridge bridge{https, Logger(hub, "jni_android")};
    std::shared_ptr<HttpClientService> http;
    std::shared_ptr<RemoteWaveSheetsService> rb;
    std::unique_ptr<ServiceRegistry> reg;
    std::vector<std::string> signals;
    Subscription started_sub, cached_sub;

    RemoteWaveSheetsTest() {
        started_sub = bus.subscribe(std::string(SGN_PS_REMOTE_BALANCE_SYNC_STARTED),
                                    [this](std::span<const Value>) { signals.push_back("started"); });
        cached_sub = bus.subscribe(std::string(SGN_PS_REMOTE_BALANCE_WAVES_CACHED), [this](std::span<const Value> a) {
            // The second value of the signal is the result; the first is the source's name and the
            // third the request id.
            signals.push_back(std::string("cached:") + (a[1].truthy() ? "ok" : "failed"));
        });
    }

    void serve(const std::string& sheet, const std::string& json, int code = 200) {
        std::lock_guard lock(mutex);
        // The path holds "doc 1" in encoded form, the default entry sheet of start(). A service
        // started with another sheet id would not find these replies.
        sheets["/v4/spreadsheets/doc%201/values/" + percent_encode_segment(sheet)] =
            LoopbackReply{.code = code, .body = json};
    }
    // Registers a reply that does not come, so the request stays pending until the client gives it
    // up.
    void hang(const std::string& sheet) {
        std::lock_guard lock(mutex);
        sheets["/v4/spreadsheets/doc%201/values/" + percent_encode_segment(sheet)] = LoopbackReply{.hang = true};
    }

    // `sheet_setting` is the build's ZQ_RBGS_SHEET_ID, `entry_sheet` the entry's
    // `sheet_id` (none when empty).
    void start(std::string key = k_key, std::string host = "", std::string sheet_setting = "",
               std::string entry_sheet = "doc 1") {
        ServiceModules m;
        // Each factory also keeps the service in a fixture member, so that tests can call it
        // directly. The client reads the fixture's clock, which is what lets a test reach a
        // time-out without waiting.
        m["platform_services_http"] = [this] {
            return http = std::make_shared<HttpClientService>(bridge, [this] { return now; }, Logger(hub, "http"));
        };
        m["platform_services_rbgs"] = [this, key, host, sheet_setting] {
            return rb = std::make_shared<RemoteWaveSheetsService>(RemoteWaveSheetsSetup{
                       .log = Logger(hub, "platform_services_rbgs"),
                       .bus = bus,
                       .http = [this] { return http.get(); },
                       .api_key = key,
                       .sheet_id = sheet_setting,
                       .host = host.empty() ? server.url("") : host});
        };
        // An empty entry sheet leaves the parameter out altogether, so the service falls back to
        // its setting.
        const std::string params = entry_sheet.empty() ? "{}" : "{ sheet_id = \"" + entry_sheet + "\" }";
        reg = registry(std::move(m), R"({ platform_services = {
            http = { enabled = true, name = "http", src = "platform_services_http", essential = true },
            remote_balance = { enabled = true, name = "remote_balance", src = "platform_services_rbgs", order = 60,
                   params = )" + params + " } } }");
        reg->init();
    }
    // Frames of one second until nothing is outstanding (or `frames` have passed).
    void run(int frames = 20) {
        for (int frame = 0; frame < frames; ++frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a hanging answer is never waited for
            reg->update(1);
            now += 1;
            // Both conditions are needed: while the index is still on its way no sheet is in
            // progress yet, and only the client's queue shows that something is outstanding.
            if (rb && !rb->is_in_progress() && pending_of(*http).empty()) break;
        }
    }
};

// Each row covers one case: a full entry with two alternatives, a commented row, an empty default
// with one alternative, and a level that is no number. The "#note" column shifts the needed ones,
// so reading by fixed position would fail.
const char* k_index = R"({"values": [
    ["level", "#note", "mode", "default", "alternatives"],
    ["3", "x", "1", "A", "B C"],
    ["# 4", "", "1", "Z", ""],
    ["5", "", "2", "", "D"],
    ["six", "", "1", "E"]]})";

TEST_F(RemoteWaveSheetsTest, ADeepSyncStoresEverySheetAsWaveTextAndSignalsOnceAtTheEnd) {
    serve("waves_index", k_index);
    serve("A", R"({"values": [["description", "short text"], ["lives", "20"]]})");
    // Covers a number cell, an empty row and an empty cell inside a row; the text expected below
    // keeps the blank line and the double tab.
    serve("B", R"({"values": [["gold", 500], [], ["wave", "", "x"]]})");
    serve("C", R"({"values": [["description", ""]]})");
    serve("D", R"({"no_values": 1})");
    start();
    ASSERT_TRUE(rb && rb->inited);
    rb->sync(true);
    run();
    // The four sheets each end with ok true, so the result does not depend on which answer comes
    // last.
    EXPECT_EQ(signals, (std::vector<std::string>{"started", "cached:ok"}));
    ASSERT_TRUE(rb->waves_index());
    const WaveIndex& index = *rb->waves_index();
    ASSERT_TRUE(index.count(3) && index.at(3).count(1));
    EXPECT_EQ(index.at(3).at(1).default_sheet, "A");
    EXPECT_EQ(index.at(3).at(1).alternatives, (std::vector<std::string>{"B", "C"}));
    EXPECT_FALSE(index.count(4));  // the commented row
    EXPECT_FALSE(index.count(6));  // "six" is no level
    EXPECT_EQ(rb->waves().at("A"), "\tsheet_name\tA\ndescription\tshort text\nlives\t20\n");
    EXPECT_EQ(rb->waves_desc().at("A"), "short text");
    EXPECT_EQ(rb->waves().at("B"), "\tsheet_name\tB\ngold\t500\n\nwave\t\tx\n");
    EXPECT_FALSE(rb->waves_desc().count("C"));  // no text after the description cell
    EXPECT_FALSE(rb->waves().count("D"));       // no "values": absent, still a success
    EXPECT_TRUE(logged(LogLevel::error, "Error. data.values is nil for data {\"no_values\": 1}"));
    // The empty default of level 5 fetched only its alternative; the bad row is an error of the sync.
    const std::vector<LoopbackSeenRequest> seen = server.requests();
    // One request for the index and one each for A, B, C and D. Z stands in the commented row and
    // E in the rejected one, so neither is asked for.
    EXPECT_EQ(seen.size(), 5u);
    ASSERT_TRUE(rb->sync_errors());
    // The single error is the "six" row. The missing values of D reach the log but not this list.
    EXPECT_EQ(rb->sync_errors()->size(), 1u);
    // The key rides only in the query, never in a log line.
    for (const LoopbackSeenRequest& r : seen) EXPECT_NE(r.target.find(std::string("?key=") + k_key), std::string::npos);
    for (LogLevel level : {LogLevel::paranoid, LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error})
        for (const std::string& line : capture->texts(level)) EXPECT_EQ(line.find(k_key), std::string::npos) << line;
}

// The same index as in the deep test, but no sheet is served: only the index is asked for, so that
// makes no difference.
TEST_F(RemoteWaveSheetsTest, AShallowSyncSignalsOnceWithTheIndexAlone) {
    serve("waves_index", k_index);
    start();
    rb->sync(false);
    run();
    EXPECT_EQ(signals, (std::vector<std::string>{"started", "cached:ok"}));
    EXPECT_TRUE(rb->waves().empty());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RemoteWaveSheetsTest, ABadIndexClearsTheSheetsAndEndsTheSyncAsAFailure) {
    serve("waves_index", k_index);
    // Only A has a reply. B, C and D answer 404, which records errors but leaves the text of A in
    // place for the check below.
    serve("A", R"({"values": [["lives", "20"]]})");
    start();
    rb->sync(true);
    run();
    ASSERT_TRUE(rb->waves().count("A"));
    struct Case {
        const char* body;
        const char* error;
    } cases[] = {
        {"not json", "Error parsing waves index for data not json"},
        {R"({"values": []})", "Sheet has no first row"},
        {R"({"values": [["level", "mode", "default"]]})",
         "Sheet should have the first row defining colums named: level, mode, default, alternatives"},
    };
    // Each body is refused at a later step than the one before: it is no JSON, it has no first
    // row, or its header lacks the alternatives column.
    for (const Case& c : cases) {
        serve("waves_index", c.body);
        signals.clear();
        rb->sync(true);
        run();
        EXPECT_EQ(signals, (std::vector<std::string>{"started", "cached:failed"})) << c.body;
        EXPECT_FALSE(rb->waves_index()) << c.body;
        EXPECT_TRUE(rb->waves().empty()) << c.body;
        EXPECT_TRUE(logged(LogLevel::error, c.error)) << c.body;
        EXPECT_FALSE(rb->is_in_progress());
    }
}

TEST_F(RemoteWaveSheetsTest, ASheetThatFailsOrTimesOutEndsTheSyncInsteadOfStayingInProgress) {
    serve("waves_index", R"({"values": [["level", "mode", "default", "alternatives"], ["1", "1", "A", "B"]]})");
    // The body is a good sheet, yet the code 500 must keep it from being stored.
    serve("A", R"({"values": [["lives", "20"]]})", 500);
    hang("B");
    start();
    rb->sync(true);
    run(8);
    // Eight frames are enough for A to fail, but they do not end the wait for B, so the sync must
    // still be open.
    EXPECT_TRUE(rb->is_in_progress());  // B is still being waited for
    // Moves only the clock. The next updates let the client drop the request, and the service then
    // finds the id of B gone from the queue.
    now += 120;                          // past the HTTP client's time-out
    run(5);
    EXPECT_FALSE(rb->is_in_progress());
    EXPECT_EQ(signals, (std::vector<std::string>{"started", "cached:failed"}));
    EXPECT_TRUE(rb->waves().empty());
    ASSERT_TRUE(rb->sync_errors());
    // One error for the HTTP 500 of A and one for the time-out of B.
    EXPECT_EQ(rb->sync_errors()->size(), 2u);
}

// Missing settings are normal in a build without them: one information
// line, no error; a key over plain HTTP is refused as an error. The entry's
// sheet id wins over the setting's.
TEST_F(RemoteWaveSheetsTest, InitNeedsKeySheetAndHttpsAndTakesTheSheetFromTheEntryOrTheSetting) {
    struct Case {
        const char* key;
        // An empty host stands for the local server's own address.
        const char* host;
        const char* sheet_setting;
        const char* entry_sheet;
        // The level at which the refusal must be logged; it plays no part in the cases that start.
        LogLevel level;
        const char* line;  // none: started
        const char* address;
    } cases[] = {
        {"", "", "", "doc 1", LogLevel::info, "remote_balance requires: api_key, sheet_id", ""},
        {k_key, "", "", "", LogLevel::info, "remote_balance requires: api_key, sheet_id", ""},
        {"", "", "from-setting", "", LogLevel::info, "remote_balance requires: api_key, sheet_id", ""},
        {k_key, "http://127.0.0.1:1", "", "doc 1", LogLevel::error, "remote_balance requires an https host", ""},
        {k_key, "", "from-setting", "", LogLevel::info, nullptr, "/v4/spreadsheets/from-setting/values/x"},
        {k_key, "", "from-setting", "doc 1", LogLevel::info, nullptr, "/v4/spreadsheets/doc%201/values/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.sheet_setting + " " + c.entry_sheet);
        // Lines of the case before would otherwise satisfy, or break, the log checks of this one.
        capture->clear();
        start(c.key, c.host, c.sheet_setting, c.entry_sheet);
        ASSERT_TRUE(rb);
        EXPECT_EQ(rb->inited, c.line == nullptr);
        if (c.line) {
            EXPECT_TRUE(logged(c.level, c.line));
            // Missing settings must not log any error, while the plain HTTP host must.
            if (c.level != LogLevel::error) {
                EXPECT_TRUE(capture->texts(LogLevel::error).empty());
            }
        } else {
            // Only the end of the address is compared, as the host differs with the server. With
            // both ids given, the entry's "doc 1" shows up rather than the setting's.
            EXPECT_TRUE(rb->loggable_sheet_url("x").ends_with(c.address)) << rb->loggable_sheet_url("x");
        }
        reg->shutdown();
        // Dropped so that the check after the next start() sees a newly made service and not this
        // one.
        rb.reset();
    }
}

TEST(RemoteWaveSheets, SheetNamesAndIdsArePathSegmentsInTheAddress) {
    // Dots are kept but the slash becomes %2F, so ".." stays part of one segment and cannot move
    // up the path. Line ends are encoded as well.
    EXPECT_EQ(percent_encode_segment("../a b?#\r\n"), "..%2Fa%20b%3F%23%0D%0A");
    EXPECT_EQ(RemoteWaveSheetsService::get_sheet_desc("x\tdescription\t\tdescription\tgood one\tz\n"), "good one");
    // The key searched for includes its tab, so a description cell at the end of a line does not
    // match at all.
    EXPECT_EQ(RemoteWaveSheetsService::get_sheet_desc("description\n"), std::nullopt);
}

}  // namespace
}  // namespace zq
