#pragma once
// The download worker: blocking HTTP downloads on a thread of its own,
// talking to its owner only through two channels. Commands come in one at a
// time; each answer is pushed without waiting; after "QUIT" the worker hands
// over "DONE" and waits until the owner has taken it.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "framework/engine/sound_channel.hpp"
#include "framework/platform/http_transport.hpp"
#include "framework/services/http_codecs.hpp"

namespace zq {

/// A command; `cmd` "QUIT" ends the worker, anything else downloads.
struct DownloadCommand {
    std::string cmd{};
    std::optional<std::string> method{};  ///< absent: GET
    std::string url{};
    std::map<std::string, std::string> headers{};
};

/// An answer: "OK" (code exactly 200) or "ERROR", the address, the code or
/// the transfer's error text, the headers (none when the transfer failed)
/// and the body; or the end record "DONE".
struct DownloadMessage {
    std::string status;
    std::string url{};
    std::variant<long, std::string> code{};
    std::optional<HttpHeaderMap> headers{};
    std::string body{};
};

/// Limits of the worker's transfers.
struct DownloadLimits {
    double timeout_s = 60;
    std::size_t max_body_bytes = std::size_t{16} << 20;
};

/// The worker loop; returns after "QUIT" once "DONE" was taken.
void http_download_thread(Channel<DownloadCommand>& in, Channel<DownloadMessage>& out, HttpTransport& http,
                          DownloadLimits limits = {});

/// Owns one worker thread and its channels. Main thread only; never blocks
/// except in the destructor, which quits the worker and joins it.
class DownloadWorker {
public:
    /// Starts the thread.
    explicit DownloadWorker(std::shared_ptr<HttpTransport> http, DownloadLimits limits = {});
    /// Quits, takes "DONE" and joins.
    ~DownloadWorker();
    DownloadWorker(const DownloadWorker&) = delete;
    DownloadWorker& operator=(const DownloadWorker&) = delete;

    /// Hands the worker a command.
    void push(DownloadCommand command);
    /// The next answer, without waiting.
    std::optional<DownloadMessage> poll();
    /// The next answer, waiting for it.
    DownloadMessage wait();
    /// Whether the thread still runs; false after an error ended it.
    bool running() const { return m_running; }
    /// Why the thread ended early; empty while it runs or after a quit.
    std::string error() const;

private:
    std::shared_ptr<HttpTransport> m_http;
    Channel<DownloadCommand> m_in;
    Channel<DownloadMessage> m_out;
    std::atomic<bool> m_running = true;
    bool m_quit_sent = false;       // main thread only
    bool m_terminal_taken = false;  // "DONE" or "DIED" taken; main thread only
    mutable std::mutex m_mutex;
    std::string m_error;
    std::thread m_thread;
};

/// The request status an owner reports for a worker's answer: none yet 1,
/// "OK" 0, "ERROR" -20, "DONE" -1; a worker no longer running -10.
int download_status(const std::optional<DownloadMessage>& message, bool running);

}  // namespace zq
