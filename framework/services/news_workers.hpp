#pragma once
// The first form of the news service (platform_services_news_qf): the same
// feed, marks and headers as the HTTPS form, downloaded on up to two
// download workers of its own with its own request queue. A request that
// is cancelled (or dropped at the registry's time-out) while a worker holds
// it leaves that worker out of use until its late answer has come and been
// thrown away, so that answer never stands for another request; a queued
// address whose request was cancelled leaves the queue.

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/services/client_setup.hpp"
#include "framework/services/download_worker.hpp"
#include "framework/services/news_service.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {

/// Makes a started download worker.
using DownloadWorkerFactory = std::function<std::unique_ptr<DownloadWorker>()>;

class NewsWorkersService final : public PlatformService {
public:
    static constexpr int _MAX_THREADS = 2;

    NewsWorkersService(ClientServiceSetup setup, NewsSetup news, DownloadWorkerFactory workers);
    ~NewsWorkersService() override;

    bool init(const std::string& role, const Value& params) override;
    /// Every worker is told to quit and let go.
    void shutdown(const std::optional<std::string>& role) override;
    Value get_status() override { return inited; }
    /// Makes missing workers and tasks the idle ones; throws away late answers.
    void update_requests(double dt) override;
    PendingQueue* get_pending_requests() override { return m_queue ? &*m_queue : nullptr; }
    int get_request_status(int rid) override;
    void cancel_request(int rid) override;

    std::optional<int> cache_news();
    /// A full address; only https from the news host or a listed host.
    std::optional<int> cache_image(const std::string& url);
    const NewsResponse* get_cached_request(int rid) const;
    Value get_news() const;
    bool has_unseen() const;
    bool has_force_show() const;
    void mark_seen();
    std::optional<std::string> get_url() const;
    std::map<std::string, std::string> get_headers(const std::string& url) const;

    /// The workers in use (for tests): made, and the request each holds.
    int workers() const;
    std::optional<int> held_by(int slot) const { return m_threads.at(static_cast<std::size_t>(slot)).rid; }
    const Value& cached_data() const { return m_cached; }
    /// The images downloaded so far (none when a sink of the setup took them).
    const NewsImages& images() const { return m_images; }

private:
    struct Slot {
        std::unique_ptr<DownloadWorker> worker;
        std::optional<int> rid;
        bool draining = false;  ///< holds a cancelled request's download
    };
    int queue_url(const std::string& url, const char* kind, bool feed);
    std::string news_host() const;

    ClientServiceSetup m_s;
    NewsSetup m_n;
    NewsImages m_images;
    DownloadWorkerFactory m_make;
    std::string m_news_id, m_news_store;
    std::array<Slot, _MAX_THREADS> m_threads;
    std::deque<std::pair<int, std::string>> m_pending_urls;
    int m_last_rid = 0;
    std::optional<PendingQueue> m_queue;
    std::map<int, NewsResponse> m_cache;
    Value m_cached;
};

}  // namespace zq
