#pragma once
// Blocking HTTP transfers. The services above reach the network only through
// this interface, so tests swap in their own and the curl code stays here.

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace zq {

/// Request header names to values, as the caller wrote them.
using HttpHeaderFields = std::map<std::string, std::string>;

/// One transfer to make.
struct HttpRequest {
    std::string method = "GET";  ///< GET, POST, PUT, DELETE, HEAD or PATCH
    std::string url{};
    HttpHeaderFields headers{};
    std::string body{};                                  ///< sent as is; empty sends no body
    double timeout_s = 60;                               ///< whole transfer; 0 or less: no limit
    std::size_t max_body_bytes = std::size_t{16} << 20;  ///< a longer answer is a failure
};

/// What a transfer gave. `transferred` false: no answer (error says why);
/// an HTTP error code is an answer, not a failure.
struct HttpResponse {
    bool transferred = false;
    long code = 0;
    std::string header_text;  ///< the final answer's header lines, "\r\n" ended
    std::string body;
    std::string error;
};

/// Performs transfers one at a time on the calling thread. Implementations
/// must allow one instance per thread or be safe to share.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    /// Blocks until the transfer ends, fails, times out or `cancel` turns true.
    virtual HttpResponse perform(const HttpRequest& request, const std::atomic<bool>* cancel = nullptr) = 0;
};

/// How the curl transport is confined.
struct CurlTransportOptions {
    /// Refuse every host but a loopback literal (127.x.x.x, ::1, localhost)
    /// and every socket to another address; no proxy. Tests turn it on.
    bool loopback_only = false;
    /// PEM certificates to trust instead of the system's (a test's own
    /// self-signed one); empty: the system's. Verification stays on.
    std::string trusted_ca_pem{};
};

/// The libcurl transport: http and https only, no redirects, TLS peer and
/// host verification always on. Safe to share between threads.
std::shared_ptr<HttpTransport> make_curl_transport(CurlTransportOptions options = {});

}  // namespace zq
