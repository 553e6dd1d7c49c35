/*
 * Carries out one HTTP request per call with a fresh libcurl handle and turns the outcome into an
 * HttpResponse. Method, host and headers are checked before the transfer starts; after that,
 * curl's callbacks fill the response through a Transfer that lives on the stack of perform. An
 * HTTP error status still counts as an answer, while a failed transfer gives back an error text
 * with headers and body emptied. In loopback mode the host is checked twice, as written in the
 * address and as the resolved socket address.
 */
#include "framework/platform/http_transport.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

namespace zq {
namespace {

// Matched exactly, so "get" is refused. The check also matters because curl writes a custom method
// into the request line as it is given.
constexpr std::string_view k_methods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH"};

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    in_addr a4{};
    const std::string h(host);
    return inet_pton(AF_INET, h.c_str(), &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127;
}

// Judges the address that is about to be connected, since a name such as localhost resolves to
// whatever the system says. An address of another family is refused.
bool is_loopback_address(const sockaddr* addr) {
    if (addr->sa_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(addr);
        return (ntohl(in4->sin_addr.s_addr) >> 24) == 127;
    }
    if (addr->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

// Refuses the socket before any packet leaves when it would not be loopback.
curl_socket_t open_loopback_socket(void*, curlsocktype, curl_sockaddr* address) {
    if (!is_loopback_address(&address->addr)) return CURL_SOCKET_BAD;
    return socket(address->family, address->socktype, address->protocol);
}

// A header name or value that could end the line would smuggle in a header
// of its own.
bool header_safe(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// State shared with the curl callbacks for the length of one transfer. The limit applies to the
// body alone, and cancel may be null.
struct Transfer {
    HttpResponse* response;
    std::size_t limit;
    bool too_large = false;
    const std::atomic<bool>* cancel;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Checked before appending, so the stored body never passes the limit: with 900 of 1000 bytes
    // held, a piece of 100 is taken and one of 200 is refused. This also covers answers that do
    // not declare their length.
    if (t->response->body.size() + n > t->limit) {
        t->too_large = true;
        return 0;  // curl ends the transfer with a write error
    }
    t->response->body.append(data, n);
    return n;
}

// Curl delivers one complete line per call, status line and closing blank line included, and line
// ends are kept in the text. Returning anything but n would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    // Only the final answer's lines count (an interim 1xx answer comes first).
    if (line.starts_with("HTTP/")) t->response->header_text.clear();
    t->response->header_text.append(line);
    return n;
}

// A non-zero return makes curl abort. Curl also calls this while no data moves, about once a
// second, so a cancel takes effect even when the server is silent, though not instantly.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->cancel && t->cancel->load() ? 1 : 0;
}

std::once_flag g_curl_started;

class CurlTransport final : public HttpTransport {
public:
    explicit CurlTransport(CurlTransportOptions options) : m_options(options) {
        // The flag is shared by the whole process, so creating several transports, even from
        // different threads, starts curl once.
        std::call_once(g_curl_started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    HttpResponse perform(const HttpRequest& request, const std::atomic<bool>* cancel) override {
        HttpResponse response;
        if (std::find(std::begin(k_methods), std::end(k_methods), request.method) == std::end(k_methods)) {
            response.error = "method not allowed: " + request.method;
            return response;
        }
        const std::string host = host_of(request.url);
        // The reserved domain of placeholder addresses never resolves; not
        // even a name query goes out for it.
        if (host.ends_with(".invalid")) {
            response.error = "refused: placeholder address " + host;
            return response;
        }
        if (m_options.loopback_only && !is_loopback_host(host)) {
            response.error = "refused: only loopback addresses are allowed";
            return response;
        }
        CURL* curl = curl_easy_init();
        if (!curl) {
            response.error = "curl_easy_init failed";
            return response;
        }
        // A header with no value tells curl to leave out its own. Otherwise curl may announce a
        // larger body with "Expect: 100-continue" and wait for the server's consent before sending
        // it.
        curl_slist* headers = curl_slist_append(nullptr, "Expect:");
        for (const auto& [name, value] : request.headers) {
            // A colon inside the name would move the point where the name ends. This return comes
            // after the handle and the list were created, so both are released here.
            if (name.empty() || !header_safe(name) || !header_safe(value) || name.find(':') != std::string::npos) {
                response.error = "refused: malformed header " + name;
                curl_slist_free_all(headers);
                curl_easy_cleanup(curl);
                return response;
            }
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        }
        Transfer transfer{&response, request.max_body_bytes, false, cancel};
        // Curl writes into this buffer during the transfer. It starts zeroed so that the first
        // byte tells whether curl left a message.
        char error_text[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        // Limits the schemes for this handle, so file and the other protocols curl knows are
        // refused outside loopback mode too.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect comes back as an ordinary answer with its 3xx code. The host checks above
        // have seen only this one address.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // With NOCOPY curl keeps the pointer, so the text must stay alive until the transfer is
        // over; it belongs to m_options, which outlives the call.
        curl_blob trusted{const_cast<char*>(m_options.trusted_ca_pem.data()), m_options.trusted_ca_pem.size(),
                          CURL_BLOB_NOCOPY};
        if (!m_options.trusted_ca_pem.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &trusted);
        // Keeps curl from using signals for time-outs, which would disturb other threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        // Curl calls the progress function only when this is off; without it, cancel would have no
        // effect.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        // Lets curl stop early when the declared length is already too large. Curl reads 0 as no
        // limit here, but on_body still enforces it.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
        if (request.timeout_s > 0) {
            // Curl takes 0 as no time-out, so a small positive value must not round down to it:
            // 0.0004 s becomes 1 ms, and 0.3 s becomes 300 ms.
            const long ms = std::max(1L, static_cast<long>(request.timeout_s * 1000));
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ms);
        }
        if (m_options.loopback_only) {
            curl_easy_setopt(curl, CURLOPT_PROXY, "");
            curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_loopback_socket);
        }
        if (request.method == "HEAD") {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else if (request.method != "GET" || !request.body.empty()) {
            // POST is what curl sends by itself once post fields are set; the other methods
            // replace that word in the request line.
            if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            if (request.method != "GET") {
                // The explicit size lets a body contain zero bytes. Curl does not copy the post
                // fields, so request.body has to stay unchanged until perform ends.
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
            }
        }
        const CURLcode rc = curl_easy_perform(curl);
        if (rc == CURLE_OK) {
            response.transferred = true;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.code);
        } else if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
            response.error = "response body larger than " + std::to_string(request.max_body_bytes) + " bytes";
        } else {
            response.error = error_text[0] ? error_text : curl_easy_strerror(rc);
        }
        // A transfer can fail halfway; dropping what had arrived keeps a caller from taking part
        // of a body for the whole.
        if (!response.transferred) {
            response.header_text.clear();
            response.body.clear();
        }
        // Curl only borrows the list, so it is freed after the transfer.
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return response;
    }

private:
    // The host of an address; empty when it does not parse.
    static std::string host_of(const std::string& url) {
        // Uses curl's own parser, so the host being checked is the one curl would connect to.
        // Without flags an address that lacks a scheme does not parse.
        CURLU* u = curl_url();
        std::string out;
        if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
            char* host = nullptr;
            if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) out = host;
            // The host string is allocated by curl and must go back through curl_free, which
            // accepts null.
            curl_free(host);
        }
        curl_url_cleanup(u);
        return out;
    }

    CurlTransportOptions m_options;
};

}  // namespace

std::shared_ptr<HttpTransport> make_curl_transport(CurlTransportOptions options) {
    return std::make_shared<CurlTransport>(options);
}

}  // namespace zq
