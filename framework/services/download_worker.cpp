#include "framework/services/download_worker.hpp"

#include "framework/core/log.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {

void http_download_thread(Channel<DownloadCommand>& in, Channel<DownloadMessage>& out, HttpTransport& http,
                          DownloadLimits limits) {
    // Header names come back lower case as the HTTP client delivers them;
    // this logger only sees a missing header text, which cannot happen here.
    LogHub quiet(LogOptions{.level = LogLevel::error, .to_stderr = false});
    const Logger log(quiet, "http_download_thread");
    for (;;) {
        DownloadCommand command = in.pop();
        if (command.cmd == "QUIT") break;
        HttpRequest request;
        request.method = command.method.value_or("GET");
        request.url = command.url;
        request.headers = command.headers;
        request.timeout_s = limits.timeout_s;
        request.max_body_bytes = limits.max_body_bytes;
        HttpResponse response = http.perform(request);
        DownloadMessage message;
        message.url = command.url;
        if (!response.transferred) {
            message.status = "ERROR";
            message.code = response.error;
        } else {
            message.status = response.code == 200 ? "OK" : "ERROR";
            message.code = response.code;
            message.headers = string_to_header(response.header_text, log);
            message.body = std::move(response.body);
        }
        out.push(std::move(message));
    }
    out.supply(DownloadMessage{"DONE"});
}

DownloadWorker::DownloadWorker(std::shared_ptr<HttpTransport> http, DownloadLimits limits) : m_http(std::move(http)) {
    m_thread = std::thread([this, limits] {
        try {
            http_download_thread(m_in, m_out, *m_http, limits);
        } catch (const std::exception& e) {
            std::lock_guard lock(m_mutex);
            m_error = e.what();
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_error = "unknown error";
        }
        m_running = false;
        // Wakes a destructor that waits for "DONE" from a worker that died.
        if (!error().empty()) m_out.push(DownloadMessage{"DIED"});
    });
}

// The thread ends with exactly one last message, "DONE" after a quit or
// "DIED" after an error, so waiting for it cannot hang.
DownloadWorker::~DownloadWorker() {
    if (!m_quit_sent) m_in.push(DownloadCommand{"QUIT"});
    while (!m_terminal_taken) wait();
    m_thread.join();
}

void DownloadWorker::push(DownloadCommand command) {
    if (command.cmd == "QUIT") m_quit_sent = true;
    m_in.push(std::move(command));
}

std::optional<DownloadMessage> DownloadWorker::poll() {
    auto m = m_out.try_pop();
    if (m && (m->status == "DONE" || m->status == "DIED")) m_terminal_taken = true;
    return m;
}

DownloadMessage DownloadWorker::wait() {
    DownloadMessage m = m_out.pop();
    if (m.status == "DONE" || m.status == "DIED") m_terminal_taken = true;
    return m;
}

std::string DownloadWorker::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

int download_status(const std::optional<DownloadMessage>& message, bool running) {
    if (!message) return running ? request_status::pending : request_status::worker_died;
    if (message->status == "OK") return request_status::success;
    if (message->status == "ERROR") return request_status::http_error;
    if (message->status == "DONE") return request_status::no_request;
    return request_status::worker_died;
}

}  // namespace zq
