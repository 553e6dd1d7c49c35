/*
 * Sends HTTP requests through the native bridge and tracks each in a queue until its answer can be
 * handed to the caller. get, post and put lead into request, which creates the native request and
 * files a record whose callback ends in complete. complete reads the code, headers and body from
 * the native side, so it has to run before cancel_request releases them. init creates the queue,
 * and shutdown leaves it in place and only clears the inited flag that request checks.
 */
#include "framework/services/http_client.hpp"

namespace zq {

HttpClientService::HttpClientService(NativeBridge& proxy, ServiceClock clock, Logger log)
    : m_proxy(&proxy), m_clock(std::move(clock)), m_log(std::move(log)) {
    SRV_ID = k_srv_id;
    SRV_DISPLAY_NAME = "Http client";
    can_be_paused = true;
    update_interval = 1;
    offers.requests = true;
}

// Only the native answer 1 counts as a start; after another answer inited stays false and a later
// init can try again. A repeated init returns true early and leaves the queue and its records
// alone.
bool HttpClientService::init(const std::string& role, const Value&) {
    if (already_inited(role, m_log, false)) return true;
    if (m_proxy->call("init_service", {SRV_ID}) != Value(1)) {
        m_log.error("platform_services_http init failed");
        return false;
    }
    // Replaces the queue of an earlier start, so its records do not carry over.
    m_queue.emplace(m_clock);
    inited = true;
    return true;
}

void HttpClientService::shutdown(const std::optional<std::string>&) {
    inited = false;
}

int HttpClientService::get_request_status(int rid) {
    const Value status = m_proxy->call("get_request_status", {rid});
    m_log.paranoid("request %s status %s", rid, status);
    // An answer that is not a number is taken as no_request.
    return static_cast<int>(status.number_or(request_status::no_request));
}

// The native calls are made even when there is no queue or no such record.
void HttpClientService::cancel_request(int rid) {
    if (m_queue) m_queue->remove(rid);
    m_proxy->call("delete_https_response", {SRV_ID, rid});
    m_proxy->call("delete_request", {rid});
}

int HttpClientService::get(const std::string& url, const std::map<std::string, std::string>& headers,
                           HttpCallback callback, std::optional<double> timeout) {
    return request("GET", "http_get:", url, headers, "", std::move(callback), timeout);
}

int HttpClientService::post(const std::string& url, const std::map<std::string, std::string>& headers,
                            const std::string& body, HttpCallback callback, std::optional<double> timeout) {
    return request("POST", "http_post:", url, headers, body, std::move(callback), timeout);
}

int HttpClientService::put(const std::string& url, const std::map<std::string, std::string>& headers,
                           const std::string& body, HttpCallback callback, std::optional<double> timeout) {
    return request("PUT", "http_put:", url, headers, body, std::move(callback), timeout);
}

int HttpClientService::request(const char* method, const char* kind, const std::string& url,
                               const std::map<std::string, std::string>& headers, const std::string& body,
                               HttpCallback callback, std::optional<double> timeout) {
    // Not started: no request and no call back.
    if (!inited || !m_queue) return -1;
    // Keys and ids ride in addresses and headers; the log gets neither.
    m_log.debug("%s %s headers:%s", method, scrub_url(url), header_to_string(scrub_headers(headers)));
    // The native side gets the real address and headers; only the log line above uses the scrubbed
    // copies.
    const Value rid_value =
        m_proxy->call("create_request_https", {SRV_ID, method, url, header_to_string(headers), body});
    const int rid = static_cast<int>(rid_value.number_or(-1));
    // Kept also when refused: the registry drops it once the native side
    // reports it as no request.
    m_queue->add(
        rid, kind + scrub_url(url),  // the kind reaches the time-out log line
        [this, url, callback = std::move(callback)](int status, PendingRequest& record) {
            // Capturing this is sound because the queue that keeps the callback is a member of the
            // same service.
            complete(status, record, url, callback);
        },
        timeout);
    return rid;
}

void HttpClientService::complete(int status, PendingRequest& record, const std::string& url,
                                 const HttpCallback& callback) {
    // A record already removed gets no answer, so whoever runs the callback must keep the record
    // queued until it returns.
    if (!m_queue || !m_queue->contains(record.id)) return;
    // On failure the caller sees the status here as well. On success it is replaced: a 404 arrives
    // as status 0 with code 404.
    int code = status;
    std::optional<HttpHeaderMap> headers;
    std::optional<std::string> body;
    if (status == request_status::success) {
        code = static_cast<int>(m_proxy->call("get_https_response_code", {SRV_ID, record.id}).number_or(-1));
        const Value text = m_proxy->call("get_https_response_headers", {SRV_ID, record.id});
        headers = string_to_header(text.is_string() ? std::optional<std::string>(text.as_string()) : std::nullopt);
        body = std::string(m_proxy->call("get_https_response_data", {SRV_ID, record.id}).string_or(""));
    }
    if (callback) callback(status, record, url, code, headers, body);
}

HttpClientService* require_http(const std::function<HttpClientService*()>& find, const Logger& log,
                                std::string_view who) {
    // Both an empty find and a null result end in the error below.
    HttpClientService* http = find ? find() : nullptr;
    if (http && http->inited) return http;
    log.error("%s requires platform_services_http inited", who);
    return nullptr;
}

}  // namespace zq
