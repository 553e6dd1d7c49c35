#pragma once
// The HTTPS family of the native side on this platform: asynchronous
// requests under ids, performed by a few transfer threads over a blocking
// HttpTransport (libcurl in the program); requests beyond them wait their
// turn. Every other operation goes to a fallback layer (the null one).

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/platform/http_transport.hpp"
#include "framework/services/native_side.hpp"

namespace zq {

/// Limits of the native HTTPS transfers.
struct HttpsNativeOptions {
    double timeout_s = 0;  ///< 0: none; the registry's request time-out cancels
    std::size_t max_body_bytes = std::size_t{16} << 20;
    std::size_t threads = 4;  ///< transfers at once
};

/// Native status of a transfer that got no answer.
inline constexpr int k_https_transfer_failed = -2;

/// The HTTPS operations of the native layer.
class HttpsNativeLayer final : public NativeLayer {
public:
    /// Transfers through `transport`; other operations go to `fallback`.
    HttpsNativeLayer(std::shared_ptr<HttpTransport> transport, NativeLayer& fallback, HttpsNativeOptions options = {});
    /// Cancels the transfers in flight and joins the threads.
    ~HttpsNativeLayer() override;
    HttpsNativeLayer(const HttpsNativeLayer&) = delete;
    HttpsNativeLayer& operator=(const HttpsNativeLayer&) = delete;

    /// Answers the HTTPS family, passes the rest on.
    NativeAnswer invoke(const NativeOp& op, std::span<const Value> args) override;
    /// Waits until the transfer of a request has ended; false for an unknown id.
    bool wait_finished(int rid);

private:
    struct Job {
        HttpRequest request;
        std::atomic<bool> cancel = false;
        bool done = false;  // under m_mutex
        HttpResponse response;
    };

    int create(std::span<const Value> args);
    std::shared_ptr<Job> job(int rid);
    void run_transfers();

    std::shared_ptr<HttpTransport> m_transport;
    NativeLayer* m_fallback;
    HttpsNativeOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::condition_variable m_queued;
    std::map<int, std::shared_ptr<Job>> m_jobs;
    std::deque<std::shared_ptr<Job>> m_waiting;
    std::vector<std::thread> m_threads;  // started as requests come, up to options.threads
    bool m_stopping = false;
    int m_next_id = 1;
};

}  // namespace zq
