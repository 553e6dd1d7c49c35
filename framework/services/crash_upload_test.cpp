#include "framework/services/crash_upload.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "framework/platform/loopback_https_server.hpp"
#include "framework/services/loopback_http_test_kit.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

// The server's own reading of an upload.
std::string base64_decode(const std::string& text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) out.pop_back();
    return out;
}

// The uploader behind the HTTP client, both started by the registry,
// posting to a loopback HTTPS endpoint from a save folder on disk.
struct CrashUploadTest : ::testing::Test, RegistryFixture {
    std::mutex mutex;
    int ping_code = 200;
    std::string hang_key;  // an upload of this object key gets no answer
    LoopbackHttpsServer server{[this](const LoopbackSeenRequest& r) {
        std::lock_guard lock(mutex);
        if (r.headers.count("x-zq-ping")) return LoopbackReply{.code = ping_code};
        auto key = r.headers.find("x-zq-object-key");
        if (key != r.headers.end() && key->second.find(hang_key) != std::string::npos && !hang_key.empty())
            return LoopbackReply{.hang = true};
        return LoopbackReply{.code = 200};
    }};
    LoopbackHttp net{hub, server.certificate_pem()};
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("zq_crash_upload_" + std::to_string(::getpid()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Random rng = Random::from_seed(106);
    TablePtr global = Table::make();
    bool consent = true;
    std::shared_ptr<HttpClientService> http;
    std::shared_ptr<CrashUploadService> crash;
    std::unique_ptr<ServiceRegistry> reg;

    CrashUploadTest() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~CrashUploadTest() override { std::filesystem::remove_all(dir); }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

    void start(const std::string& url) {
        if (reg) reg->shutdown();
        ServiceModules m;
        m["platform_services_http"] = net.module(http, now);
        m["platform_services_crashreport"] = [this] {
            return crash = std::make_shared<CrashUploadService>(CrashUploadSetup{
                       .log = Logger(hub, "crashreport"),
                       .rng = rng,
                       .http = [this] { return http.get(); },
                       .load_global = [this] { return global; },
                       .save_global = [this](const TablePtr& g) { global = g; },
                       .may_send = [this] { return consent; },
                       .save_dir = dir,
                       .bundle_id = "com.zq6.desktop",
                       .version = "1.4.0",
                       .wall_clock = [] { return std::time_t{1800000000}; }});
        };
        reg = registry(std::move(m), R"({ platform_services = {
            http = { enabled = true, name = "http", src = "platform_services_http", essential = true },
            crash = { enabled = true, name = "crashreport", src = "platform_services_crashreport", order = 60,
                      params = { url = ")" + url + R"(" } } } })");
        reg->init();
    }
    // Frames of one second until the server has seen `n` requests and the
    // uploader is idle again.
    void run_until(std::size_t n) {
        for (int frame = 0; frame < 40; ++frame) {
            reg->update(1);
            now += 1;
            for (const auto& [rid, _] : pending_of(*http)) net.https.wait_finished(rid);
            if (server.requests().size() >= n && !crash->busy()) break;
        }
        reg->update(1);
    }
};

TEST_F(CrashUploadTest, ThePingThenTheFiveNewestReportsOneAtATime) {
    const char* crashes[] = {"crash_20240131_235959.txt", "crash_20240201_000000.txt",
                             "crash_20240115_080000.txt", "crash_20240301_101010.txt", "crash_20220101_000000.txt",
                             "crash_20240220_090909.txt"};
    for (const char* name : crashes) write(name, std::string("report of ") + name);
    const std::string big(3 * 1048576, 'x');
    write("crash_20250101_000000.txt", big);  // the newest
    // Never sent: other names, and one already sent.
    for (const char* name : {"crash_20240131_2359.txt", "crash_20990131_235959_up.txt", "crash_20990101_000000.log"})
        write(name, "no");
    ping_code = 204;  // not a good ping; the uploads follow all the same
    start(server.url("/upload"));
    ASSERT_NE(crash, nullptr);
    run_until(6);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].body, "ping");
    EXPECT_EQ(seen[0].headers.at("x-zq-bundle-id"), "com.zq6.desktop");
    EXPECT_EQ(seen[0].headers.at("x-zq-version"), "1.4.0");
    EXPECT_EQ(seen[0].headers.at("x-zq-device-id"), crash->device_id());
    EXPECT_TRUE(logged(LogLevel::error, "ping failed status:0 code:204 data:"));

    const std::string id = crash->device_id();
    const std::vector<std::string> keys = {
        "crash/com.zq6.desktop/2025/01/01/" + id + "-20250101-000000.txt",
        "crash/com.zq6.desktop/2024/03/01/" + id + "-20240301-101010.txt",
        "crash/com.zq6.desktop/2024/02/20/" + id + "-20240220-090909.txt",
        "crash/com.zq6.desktop/2024/02/01/" + id + "-20240201-000000.txt",
        "crash/com.zq6.desktop/2024/01/31/" + id + "-20240131-235959.txt"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i + 1].headers.at("x-zq-object-key"), keys[i]);
        EXPECT_EQ(seen[i + 1].headers.at("x-zq-encoding"), "base64");
        EXPECT_EQ(seen[i + 1].headers.at("content-type"), "text/plain");
    }
    const std::string head = "-- UPLOAD -- \nupload_device_id: " + id +
                             "\nupload_version: 1.4.0\nupload_utc_timestamp: 2027-01-15T08:00:00Z\n";
    EXPECT_EQ(base64_decode(seen[1].body), head + big.substr(0, 1048576));
    EXPECT_EQ(base64_decode(seen[5].body), head + "report of crash_20240131_235959.txt");

    // The five sent are renamed; the two oldest wait for the next run.
    EXPECT_TRUE(exists("crash_20250101_000000_up.txt"));
    EXPECT_TRUE(exists("crash_20240131_235959_up.txt"));
    EXPECT_TRUE(exists("crash_20240115_080000.txt"));
    EXPECT_TRUE(exists("crash_20220101_000000.txt"));
    start(server.url("/upload"));
    run_until(9);
    ASSERT_EQ(server.requests().size(), 9u);
    EXPECT_EQ(server.requests()[8].headers.at("x-zq-object-key"),
              "crash/com.zq6.desktop/2022/01/01/" + id + "-20220101-000000.txt");
    EXPECT_TRUE(exists("crash_20240131_2359.txt"));
    // The device id stays out of the log.
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error})
        for (const auto& line : capture->texts(level)) EXPECT_EQ(line.find(id), std::string::npos) << line;
}

TEST_F(CrashUploadTest, OnlyAnHttpsEndpointWithAPathStartsIt) {
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string url;
        bool starts;
        LogLevel level = LogLevel::error;  // of the line saying it is off
    } cases[] = {
        {"https://127.0.0.1:" + port + "/", true},
        {"http://127.0.0.1:" + port + "/upload", false},
        {"https://127.0.0.1:" + port, false},
        {"https:///upload", false},
        // An ordinary build: the placeholder or nothing, said as information.
        {"https://crash.invalid/upload", false, LogLevel::info},
        {"", false, LogLevel::info},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        capture->clear();
        crash.reset();
        start(c.url);
        EXPECT_EQ(reg->find("crash") != nullptr, c.starts);
        if (!c.starts) {
            EXPECT_EQ(capture->texts(c.level),
                      std::vector<std::string>{"platform_services_crashreport requires an https url"});
            EXPECT_EQ(capture->texts(LogLevel::error).size(), c.level == LogLevel::error ? 1u : 0u);
        }
    }
}

TEST_F(CrashUploadTest, ADroppedRequestLeavesItFreeForTheNextReport) {
    write("crash_20240102_000000.txt", "newer");
    write("crash_20240101_000000.txt", "older");
    hang_key = "20240102-000000";
    start(server.url("/upload"));
    run_until(1);  // the ping, answered; this frame's update starts the upload that hangs
    while (server.requests().size() < 2) std::this_thread::yield();
    EXPECT_TRUE(crash->busy());
    // The HTTP client gives up after 60 s without calling back.
    for (int i = 0; i < 62; ++i) {
        now += 1;
        reg->update(1);
    }
    run_until(3);
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_NE(server.requests()[2].headers.at("x-zq-object-key").find("20240101-000000"), std::string::npos);
    EXPECT_TRUE(exists("crash_20240102_000000.txt"));  // sent again in a later run
    EXPECT_TRUE(exists("crash_20240101_000000_up.txt"));
}

TEST_F(CrashUploadTest, WithoutConsentNothingIsSent) {
    write("crash_20240102_000000.txt", "report");
    consent = false;  // or under age: the gate answers the same
    start(server.url("/upload"));
    for (int i = 0; i < 20; ++i) {
        now += 1;
        reg->update(1);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(exists("crash_20240102_000000.txt"));
}

TEST_F(CrashUploadTest, TheDeviceIdIsTheEventServicesOne) {
    global->set("wq_varrow", Table::make_record({{"device_id", "7d444840-9dc0-41dd-9e4b-1b8b5bd0a7f1"}}));
    start(server.url("/upload"));
    EXPECT_EQ(crash->device_id(), "7d444840-9dc0-41dd-9e4b-1b8b5bd0a7f1");

    global = Table::make();
    crash.reset();
    start(server.url("/upload"));
    const std::string fresh = crash->device_id();
    EXPECT_TRUE(std::regex_match(fresh, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(global->get("wq_varrow").as_table()->get("device_id"), Value(fresh));
}

}  // namespace
}  // namespace zq
