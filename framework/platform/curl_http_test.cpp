#include "framework/platform/http_transport.hpp"
#include "framework/platform/loopback_http_server.hpp"
#include "framework/platform/loopback_https_server.hpp"

#include <gtest/gtest.h>

namespace zq {
namespace {

// Echoes method, path and body; a few paths answer otherwise.
LoopbackReply echo_routes(const LoopbackSeenRequest& req) {
    if (req.target == "/missing") return {.code = 404, .body = "no such page"};
    if (req.target == "/empty") return {.code = 204};
    // Leaves the client waiting, for the time-out and cancel tests.
    if (req.target == "/hang") return {.hang = true};
    if (req.target == "/big") return {.body = std::string(4096, 'x')};
    // Clients send this header as X-Probe, but it is looked up in lower case. Echoing it back
    // proves that request headers arrive and that response headers are collected.
    const auto agent = req.headers.count("x-probe") ? req.headers.at("x-probe") : "";
    return {.code = 200,
            .headers = {{"Content-Type", "text/plain"}, {"X-Probe", agent}},
            .body = req.method + " " + req.target + " " + req.body};
}

struct CurlTransportTest : ::testing::Test {
    LoopbackHttpServer server{echo_routes};
    std::shared_ptr<HttpTransport> http = make_curl_transport({.loopback_only = true});
};

TEST_F(CurlTransportTest, AnswersEachMethodWithCodeHeadersAndBody) {
    // The echo joins method, target and body with spaces, so the empty GET body leaves a trailing
    // space in the expected text.
    struct Case {
        const char* method;
        const char* body;
        const char* expect;
    } cases[] = {
        {"GET", "", "GET /p "},
        {"POST", "a=1&b=2", "POST /p a=1&b=2"},
        {"PUT", "{\"x\":1}", "PUT /p {\"x\":1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const HttpResponse r = http->perform(
            {.method = c.method, .url = server.url("/p"), .headers = {{"X-Probe", "v1"}}, .body = c.body});
        ASSERT_TRUE(r.transferred) << r.error;
        EXPECT_EQ(r.code, 200);
        EXPECT_EQ(r.body, c.expect);
        // The line end is part of the search: header_text holds the raw lines, not parsed pairs.
        EXPECT_NE(r.header_text.find("X-Probe: v1\r\n"), std::string::npos) << r.header_text;
        EXPECT_TRUE(r.header_text.starts_with("HTTP/1.1 200"));
    }
}

// The 204 has no body at all, so an empty body together with transferred must not be read as a
// failure.
TEST_F(CurlTransportTest, ErrorCodesAreAnswersNotFailures) {
    const HttpResponse missing = http->perform({.url = server.url("/missing")});
    EXPECT_TRUE(missing.transferred);
    EXPECT_EQ(missing.code, 404);
    EXPECT_EQ(missing.body, "no such page");
    const HttpResponse empty = http->perform({.url = server.url("/empty")});
    EXPECT_TRUE(empty.transferred);
    EXPECT_EQ(empty.code, 204);
    EXPECT_EQ(empty.body, "");
}

TEST_F(CurlTransportTest, FailuresCarryAReasonAndNoAnswer) {
    // The reasons are fragments, so that the exact wording may vary; "imed out" fits either case
    // of its first letter. The file address has no host and therefore fails the loopback check
    // before its scheme matters, and the placeholder host is refused by its own check, which comes
    // first. The 4096 bytes of /big exceed the limit of 1000.
    struct Case {
        const char* name;
        HttpRequest request;
        const char* reason;  // a word of the error text
    } cases[] = {
        {"time-out", {.url = server.url("/hang"), .timeout_s = 0.3}, "imed out"},
        {"body over the limit", {.url = server.url("/big"), .max_body_bytes = 1000}, "larger than 1000"},
        {"unknown method", {.method = "GET /x HTTP/1.0\r\n", .url = server.url("/p")}, "method"},
        {"header that ends its line", {.url = server.url("/p"), .headers = {{"X-A", "1\r\nX-B: 2"}}}, "header"},
        {"other host by address", {.url = "http://192.0.2.1/"}, "loopback"},
        {"other host by name", {.url = "http://www.example.com/"}, "loopback"},
        {"other scheme", {.url = "file:///etc/passwd"}, "loopback"},
        {"placeholder host", {.url = "https://rc.zq6.invalid/x"}, "placeholder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse r = http->perform(c.request);
        EXPECT_FALSE(r.transferred);
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.header_text, "");
    }
    // Only the time-out and the long body reached the server; the rest never left.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(CurlTransport, ClosedPortIsATransferFailure) {
    int port;
    {
        // The inner scope ends the server, which leaves a port number that was just in use but no
        // longer has a listener.
        LoopbackHttpServer gone(echo_routes);
        port = gone.port();
    }
    const HttpResponse r = make_curl_transport({.loopback_only = true})
                               ->perform({.url = "http://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_FALSE(r.transferred);
    EXPECT_FALSE(r.error.empty());
}

// A TLS server on 127.0.0.1 with a certificate made now and signed by itself.
class SelfSignedTlsServer {
public:
    // The order is fixed: the socket listens before the thread starts, so a client that connects
    // at once waits in the queue, and the thread finds m_ctx and m_listen already set. One
    // connection is served, then the thread ends.
    SelfSignedTlsServer() {
        m_ctx = make_self_signed_tls_context();

        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 1);
        // No port was set before bind, so the system picked a free one; getsockname reads back
        // which.
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            SSL* ssl = SSL_new(m_ctx);
            SSL_set_fd(ssl, fd);
            // A client that rejects the certificate breaks off the handshake, so the reply goes
            // only to one that accepted it.
            if (SSL_accept(ssl) == 1) {
                m_handshake_done = true;
                const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                // Leaves out the literal's closing zero byte, which is not part of the reply.
                SSL_write(ssl, reply, sizeof reply - 1);
            }
            SSL_free(ssl);
            ::close(fd);
        });
    }
    ~SelfSignedTlsServer() {
        // Joins first, because the thread still uses the socket and the context released below.
        // The thread waits in accept, so a test that never connects would hang here.
        m_thread.join();
        ::close(m_listen);
        SSL_CTX_free(m_ctx);
    }
    int port() const { return m_port; }
    bool handshake_done() const { return m_handshake_done; }

private:
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    int m_port = 0;
    // Atomic because the server thread writes it while the test may read it.
    std::atomic<bool> m_handshake_done = false;
    std::thread m_thread;
};

// The address passes the loopback checks, so the failure comes from the certificate itself, as the
// reason must show.
TEST(CurlTransport, RefusesASelfSignedCertificate) {
    SelfSignedTlsServer tls;
    const HttpResponse r = make_curl_transport({.loopback_only = true})
                               ->perform({.url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/"});
    EXPECT_FALSE(r.transferred);
    EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;
    EXPECT_EQ(r.body, "");
}

// One server, two clients: the first is given the server's certificate and gets its answer, the
// second is not and fails. The count of 1 shows that the second client's request never reached the
// server.
TEST(CurlTransport, TrustsASelfSignedCertificateOnlyWhenGivenIt) {
    LoopbackHttpsServer tls(echo_routes);
    const HttpRequest get{.url = tls.url("/p")};
    const HttpResponse trusted =
        make_curl_transport({.loopback_only = true, .trusted_ca_pem = tls.certificate_pem()})->perform(get);
    ASSERT_TRUE(trusted.transferred) << trusted.error;
    EXPECT_EQ(trusted.code, 200);
    EXPECT_EQ(trusted.body, "GET /p ");
    const HttpResponse other = make_curl_transport({.loopback_only = true})->perform(get);
    EXPECT_FALSE(other.transferred);
    EXPECT_NE(other.error.find("certificate"), std::string::npos) << other.error;
    EXPECT_EQ(tls.requests().size(), 1u);
}

TEST(CurlTransport, CancelEndsATransfer) {
    LoopbackHttpServer server(echo_routes);
    // Set before the start, so the first progress call already ends the transfer; the path never
    // answers, so no reply can arrive first.
    std::atomic<bool> cancel = true;
    const HttpResponse r = make_curl_transport({.loopback_only = true})->perform({.url = server.url("/hang")}, &cancel);
    EXPECT_FALSE(r.transferred);
}

}  // namespace
}  // namespace zq
