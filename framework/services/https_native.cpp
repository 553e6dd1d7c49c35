/*
 * Runs HTTPS requests in the background and answers polling calls about them by id. A create call
 * stores a job in the id map and in the waiting queue; a transfer thread takes it from the queue,
 * performs it and stores the response, which later calls read. One mutex guards the map, the queue
 * and the results, but is released during the blocking transfer. Jobs are held by shared pointers,
 * so a request can be deleted while a thread still works on it.
 */
#include "framework/services/https_native.hpp"

#include <algorithm>

namespace zq {
namespace {

// "name:value" lines as the HTTP client writes them.
HttpHeaderFields header_fields(std::string_view text) {
    HttpHeaderFields out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may come without a break, as header_to_string writes it, and then runs to
        // the end of the text.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const auto colon = line.find(':');
        // A line without a name is dropped. Only the first colon splits, so "a:b:c" gives the name
        // "a" and the value "b:c"; nothing is trimmed.
        if (colon == std::string_view::npos || colon == 0) continue;
        out[std::string(line.substr(0, colon))] = std::string(line.substr(colon + 1));
    }
    return out;
}

// A missing argument gives -1, which matches no job because ids start at 1.
int int_arg(std::span<const Value> args, std::size_t i) {
    return i < args.size() ? static_cast<int>(args[i].number_or(-1)) : -1;
}

NativeAnswer answer(Value v) {
    return {NativeAnswer::Kind::value, std::move(v)};
}

}  // namespace

HttpsNativeLayer::HttpsNativeLayer(std::shared_ptr<HttpTransport> transport, NativeLayer& fallback,
                                   HttpsNativeOptions options)
    : m_transport(std::move(transport)), m_fallback(&fallback), m_options(options) {}

// The flag is set under the mutex so that a thread about to wait can't miss it. Joining happens
// after the lock is released, since the threads need the mutex to finish their current job.
// Setting each cancel flag tells transfers in flight to end early.
HttpsNativeLayer::~HttpsNativeLayer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (auto& [id, j] : m_jobs) j->cancel = true;
    }
    m_queued.notify_all();
    for (auto& t : m_threads) t.join();
}

// Returns a shared pointer, null for an unknown id, so the job stays alive after the lock is
// dropped even if it is erased meanwhile. It locks the mutex itself and must not be called with
// the mutex held.
std::shared_ptr<HttpsNativeLayer::Job> HttpsNativeLayer::job(int rid) {
    std::lock_guard lock(m_mutex);
    auto it = m_jobs.find(rid);
    return it == m_jobs.end() ? nullptr : it->second;
}

// A transfer thread: takes the oldest waiting request; one deleted while it
// waited is skipped without a transfer.
void HttpsNativeLayer::run_transfers() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [&] { return m_stopping || !m_waiting.empty(); });
        // Stopping is checked before the queue, so requests still waiting at shutdown are not
        // started.
        if (m_stopping) return;
        std::shared_ptr<Job> j = std::move(m_waiting.front());
        m_waiting.pop_front();
        HttpResponse response;
        if (j->cancel) {
            response.error = "cancelled";
        } else {
            // The transfer blocks, so holding the mutex here would stall status calls and the
            // other threads. The request can be read unlocked because it is not changed after
            // being queued.
            lock.unlock();
            response = m_transport->perform(j->request, &j->cancel);
            lock.lock();
        }
        j->response = std::move(response);
        j->done = true;
        // Wakes all waiters because they share one condition variable while each waits for its own
        // job.
        m_finished.notify_all();
    }
}

// Reads method, URL, headers and body from arguments 1 to 4; argument 0 is not used here. The job
// enters the map before the id is returned, so a status call made at once finds it.
int HttpsNativeLayer::create(std::span<const Value> args) {
    auto j = std::make_shared<Job>();
    HttpRequest& request = j->request;
    request.method = args.size() > 1 ? std::string(args[1].string_or("GET")) : "GET";
    request.url = args.size() > 2 ? std::string(args[2].string_or("")) : "";
    request.headers = header_fields(args.size() > 3 ? args[3].string_or("") : "");
    request.body = args.size() > 4 ? std::string(args[4].string_or("")) : "";
    request.timeout_s = m_options.timeout_s;
    request.max_body_bytes = m_options.max_body_bytes;
    int id;
    {
        std::lock_guard lock(m_mutex);
        id = m_next_id++;
        m_jobs[id] = j;
        m_waiting.push_back(j);
        // Each request adds a thread until the limit is reached. With a limit of 4 the fifth
        // request starts none and waits for a free one; a limit of 0 still gives one thread, or
        // nothing would ever run.
        if (m_threads.size() < std::max<std::size_t>(1, m_options.threads))
            m_threads.emplace_back([this] { run_transfers(); });
    }
    m_queued.notify_one();
    return id;
}

bool HttpsNativeLayer::wait_finished(int rid) {
    auto j = job(rid);
    if (!j) return false;
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [&] { return j->done; });
    return true;
}

// The per-request names are shared with the fallback layer, so an unknown id in those calls is
// passed on as possibly one of its own. The names particular to HTTPS answer nil for an unknown id
// instead.
NativeAnswer HttpsNativeLayer::invoke(const NativeOp& op, std::span<const Value> args) {
    const std::string_view name = op.name;
    if (name == "init_service" && int_arg(args, 0) == 80) return answer(true);
    if (name == "create_request_https") return answer(create(args));

    const bool by_request =
        name == "get_request_status" || name == "delete_request" || name == "get_request_error_message";
    const bool https_read = name == "get_https_response_code" || name == "get_https_response_headers" ||
                            name == "get_https_response_data" || name == "delete_https_response";
    if (!by_request && !https_read) return m_fallback->invoke(op, args);
    // The id is argument 0 in the shared calls but argument 1 in the HTTPS reads.
    const int rid = int_arg(args, by_request ? 0 : 1);
    auto j = job(rid);
    if (!j) {
        if (by_request) return m_fallback->invoke(op, args);
        return answer({});
    }
    if (name == "delete_request") {
        // The thread keeps its own pointer to the job, so the flag still reaches a running
        // transfer after the id is erased.
        j->cancel = true;
        std::lock_guard lock(m_mutex);
        m_jobs.erase(rid);
        return answer({});
    }
    std::lock_guard lock(m_mutex);
    // 1 means still queued or running, 0 answered, and -2 ended without an answer.
    if (name == "get_request_status")
        return answer(!j->done ? 1 : j->response.transferred ? 0 : k_https_transfer_failed);
    if (!j->done) return answer({});
    if (name == "get_request_error_message") return answer(j->response.error);
    // Frees the stored response but keeps the job, so the id stays known until delete_request.
    if (name == "delete_https_response") {
        j->response = {};
        return answer({});
    }
    if (!j->response.transferred) return answer({});
    if (name == "get_https_response_code") return answer(static_cast<double>(j->response.code));
    if (name == "get_https_response_headers") return answer(j->response.header_text);
    return answer(j->response.body);
}

}  // namespace zq
