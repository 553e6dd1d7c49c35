#pragma once
// The HTTP client service (role "http"): asynchronous GET, POST and PUT
// through the native side's HTTPS operations, polled by the registry, with
// the caller's callback run on the main thread.

#include <functional>
#include <optional>
#include <string>

#include "framework/core/log.hpp"
#include "framework/services/http_codecs.hpp"
#include "framework/services/native_side.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {

/// Called once when a request finishes: on success status 0 with the HTTP
/// code, headers and body; on failure the status twice and no headers or body.
using HttpCallback =
    std::function<void(int status, PendingRequest& record, const std::string& url, int code,
                       const std::optional<HttpHeaderMap>& headers, const std::optional<std::string>& body)>;

/// The service. Answers HTTP error codes as successes with their code.
class HttpClientService final : public PlatformService {
public:
    /// The native id of the service.
    static constexpr int k_srv_id = 80;

    /// A service reaching the native side through `proxy`.
    HttpClientService(NativeBridge& proxy, ServiceClock clock, Logger log);

    /// Starts the native side and the queue.
    bool init(const std::string& role, const Value& params) override;
    /// Clears `inited`.
    void shutdown(const std::optional<std::string>& role) override;
    /// The queue while started.
    PendingQueue* get_pending_requests() override { return m_queue ? &*m_queue : nullptr; }
    /// The native status of a request.
    int get_request_status(int rid) override;
    /// Removes the record and releases the native response and request.
    void cancel_request(int rid) override;

    /// Starts a GET; returns the request id (negative: refused, or not started).
    int get(const std::string& url, const std::map<std::string, std::string>& headers, HttpCallback callback,
            std::optional<double> timeout = std::nullopt);
    /// Starts a POST.
    int post(const std::string& url, const std::map<std::string, std::string>& headers, const std::string& body,
             HttpCallback callback, std::optional<double> timeout = std::nullopt);
    /// Starts a PUT.
    int put(const std::string& url, const std::map<std::string, std::string>& headers, const std::string& body,
            HttpCallback callback, std::optional<double> timeout = std::nullopt);

    /// The codecs, with this service's logger.
    HttpHeaderMap string_to_header(const std::optional<std::string>& text) const {
        return zq::string_to_header(text, m_log);
    }
    JsonRead parse_json(std::string_view text) const { return zq::parse_json(text, m_log); }

private:
    int request(const char* method, const char* kind, const std::string& url,
                const std::map<std::string, std::string>& headers, const std::string& body, HttpCallback callback,
                std::optional<double> timeout);
    void complete(int status, PendingRequest& record, const std::string& url, const HttpCallback& callback);

    NativeBridge* m_proxy;
    ServiceClock m_clock;
    Logger m_log;
    std::optional<PendingQueue> m_queue;
};

/// The started HTTP client a service needs, from `find`; none, after the
/// error "%s requires platform_services_http inited" naming `who`, when
/// there is none or it has not started.
HttpClientService* require_http(const std::function<HttpClientService*()>& find, const Logger& log,
                                std::string_view who);

}  // namespace zq
