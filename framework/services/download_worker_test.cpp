/*
 * Runs DownloadWorker against a loopback HTTP server and checks the messages it hands back, then
 * checks how download_status() maps them. The fixture's server picks its reply by request target,
 * so a test chooses an outcome just by the path it pushes. Commands go in through push() and their
 * results come out through wait() in the same order. A gate holds the "/slow" reply back, which
 * lets a test look at the worker in the middle of a transfer.
 */
#include "framework/services/download_worker.hpp"

#include <gtest/gtest.h>

#include <future>

#include "framework/platform/loopback_http_server.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {
namespace {

struct DownloadWorkerTest : ::testing::Test {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // Declared after gate and opened because the handler reads opened; members are destroyed in
    // reverse order, so the server goes before the future it waits on.
    LoopbackHttpServer server{[this](const LoopbackSeenRequest& req) -> LoopbackReply {
        if (req.target == "/slow") opened.wait();
        if (req.target == "/empty") return {.code = 204};
        if (req.target == "/big") return {.body = std::string(3000, 'z')};
        if (req.target == "/missing") return {.code = 404, .body = "nope"};
        if (req.target == "/hang") return {.hang = true};
        return {.headers = {{"Content-Type", "image/png"}}, .body = req.method + " " + req.target};
    }};
    std::shared_ptr<HttpTransport> http = make_curl_transport({.loopback_only = true});
    bool gate_open = false;
    // Setting a promise twice throws, so the flag lets both a test and TearDown() call this.
    void open_gate() {
        if (!gate_open) gate.set_value();
        gate_open = true;
    }
    // Releases a "/slow" handler that is still waiting when a test ends early; otherwise it would
    // block on the gate for good.
    void TearDown() override { open_gate(); }
};

TEST_F(DownloadWorkerTest, AnswersEachCommandInOrder) {
    DownloadWorker worker(http, {.max_body_bytes = 1000});
    worker.push({.url = server.url("/a")});
    worker.push({.method = "GET", .url = server.url("/empty")});
    worker.push({.url = server.url("/missing")});
    worker.push({.url = server.url("/big")});

    const DownloadMessage a = worker.wait();
    EXPECT_EQ(a.status, "OK");
    EXPECT_EQ(a.url, server.url("/a"));
    EXPECT_EQ(a.code, (std::variant<long, std::string>(200L)));
    ASSERT_TRUE(a.headers.has_value());
    EXPECT_EQ(a.headers->at("content-type"), "image/png");
    EXPECT_EQ(a.body, "GET /a");

    const DownloadMessage empty = worker.wait();
    EXPECT_EQ(empty.status, "ERROR");  // any code but 200, 2xx too
    EXPECT_EQ(empty.code, (std::variant<long, std::string>(204L)));
    EXPECT_EQ(empty.body, "");

    const DownloadMessage missing = worker.wait();
    EXPECT_EQ(missing.status, "ERROR");
    EXPECT_EQ(missing.code, (std::variant<long, std::string>(404L)));
    EXPECT_EQ(missing.body, "nope");

    const DownloadMessage big = worker.wait();
    EXPECT_EQ(big.status, "ERROR");
    // The 3000-byte body exceeds the limit of 1000 given to the worker, so code holds a reason
    // text instead of the number 200.
    ASSERT_TRUE(std::holds_alternative<std::string>(big.code));
    EXPECT_NE(std::get<std::string>(big.code).find("larger than 1000"), std::string::npos);
    EXPECT_FALSE(big.headers.has_value());
    EXPECT_EQ(big.body, "");

    // A plain command adds no header of its own beyond the transport's.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].headers.count("authorization"), 0u);
}

TEST_F(DownloadWorkerTest, AFailedTransferIsAnErrorWithTheReason) {
    int port;
    {
        // The server is gone at the end of this block, which leaves a port number where nothing is
        // expected to listen.
        LoopbackHttpServer closed([](const LoopbackSeenRequest&) { return LoopbackReply{}; });
        port = closed.port();
    }
    DownloadWorker worker(http, {.timeout_s = 0.3});
    worker.push({.url = "http://127.0.0.1:" + std::to_string(port) + "/x"});
    worker.push({.url = server.url("/hang")});
    // An empty reason is found in any string, so the refused connection is judged by the non-empty
    // check below, while the time-out text matches with either case of its first letter.
    for (const char* reason : {"", "imed out"}) {
        SCOPED_TRACE(reason);
        const DownloadMessage m = worker.wait();
        EXPECT_EQ(m.status, "ERROR");
        ASSERT_TRUE(std::holds_alternative<std::string>(m.code));
        EXPECT_NE(std::get<std::string>(m.code).find(reason), std::string::npos) << std::get<std::string>(m.code);
        EXPECT_FALSE(std::get<std::string>(m.code).empty());
        EXPECT_FALSE(m.headers.has_value());
        EXPECT_EQ(m.body, "");
    }
}

TEST_F(DownloadWorkerTest, QuitDuringADownloadEndsAfterItsResult) {
    DownloadWorker worker(http);
    worker.push({.url = server.url("/slow")});
    // The first download has to be under way before QUIT is pushed, or the checks below would
    // depend on timing.
    server.wait_for_requests(1);
    worker.push({.cmd = "QUIT"});
    worker.push({.url = server.url("/never")});
    EXPECT_FALSE(worker.poll().has_value());
    EXPECT_EQ(download_status(std::nullopt, worker.running()), request_status::pending);
    open_gate();
    const DownloadMessage slow = worker.wait();
    EXPECT_EQ(slow.status, "OK");
    EXPECT_EQ(slow.url, server.url("/slow"));
    const DownloadMessage done = worker.wait();
    EXPECT_EQ(done.status, "DONE");
    EXPECT_EQ(download_status(done, true), request_status::no_request);
    // The command queued behind QUIT was not requested: the server saw "/slow" alone.
    EXPECT_EQ(server.requests().size(), 1u);
}

struct ThrowingTransport final : HttpTransport {
    HttpResponse perform(const HttpRequest&, const std::atomic<bool>*) override { throw std::runtime_error("boom"); }
};

TEST_F(DownloadWorkerTest, AnErrorInsideEndsTheThread) {
    DownloadWorker worker(std::make_shared<ThrowingTransport>());
    worker.push({.url = server.url("/a")});
    const DownloadMessage last = worker.wait();
    EXPECT_EQ(last.status, "DIED");
    EXPECT_FALSE(worker.running());
    EXPECT_EQ(worker.error(), "boom");
    EXPECT_EQ(download_status(std::nullopt, worker.running()), request_status::worker_died);
}

TEST(DownloadStatus, MapsAnswersToRequestStatus) {
    EXPECT_EQ(download_status(DownloadMessage{"OK"}, true), 0);
    EXPECT_EQ(download_status(DownloadMessage{"ERROR"}, true), -20);
    EXPECT_EQ(download_status(DownloadMessage{"DONE"}, false), -1);
}

}  // namespace
}  // namespace zq
