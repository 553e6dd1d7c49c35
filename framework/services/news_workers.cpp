/*
 * Downloads the news feed and its images on worker objects and keeps the answers and the parsed
 * feed in memory. A request gets an id and waits in a list until update_requests hands it to an
 * idle worker; get_request_status then polls that worker, turns its message into a status and
 * stores a good answer. The callback registered with the request queue parses a feed and announces
 * the outcome on the bus. init has to make that queue before anything can be requested. The unseen
 * and force-show checks compare the feed in memory with the news record of the global save, which
 * mark_seen writes.
 */
#include "framework/services/news_workers.hpp"

#include <algorithm>

#include "framework/services/http_codecs.hpp"
#include "framework/services/service_settings.hpp"

namespace zq {

NewsWorkersService::NewsWorkersService(ClientServiceSetup setup, NewsSetup news, DownloadWorkerFactory workers)
    : m_s(std::move(setup)), m_n(std::move(news)), m_make(std::move(workers)) {
    update_interval = 1;
    can_be_paused = true;
    SRV_DISPLAY_NAME = "News from Quillfeather";
    offers.status = true;
    offers.update_requests = true;
    offers.requests = true;
}

// Workers still held are released here even when nobody called shutdown.
NewsWorkersService::~NewsWorkersService() { shutdown(std::nullopt); }

// Without a worker factory the service refuses to start. A parameter that is not a string leaves
// the stored id or store as it was, and a second init keeps the existing queue.
bool NewsWorkersService::init(const std::string& role, const Value& params) {
    if (!m_make) {
        m_s.log.info("no download workers on this machine: %s does not start", role);
        return false;
    }
    if (const Table* p = params.if_table()) {
        if (const std::string* id = p->get("news_id").if_string()) m_news_id = *id;
        if (const std::string* store = p->get("news_store").if_string()) m_news_store = *store;
    }
    if (!m_queue) m_queue.emplace(m_s.clock);
    return mark_started(role);
}

void NewsWorkersService::shutdown(const std::optional<std::string>&) {
    // A worker's owner quits it and takes its "DONE" as it goes.
    for (Slot& slot : m_threads) slot = Slot{};
    inited = false;
}

// Counts draining and stopped workers too, as long as their slot still holds them.
int NewsWorkersService::workers() const {
    return static_cast<int>(std::count_if(m_threads.begin(), m_threads.end(), [](const Slot& s) { return s.worker != nullptr; }));
}

// Gives each idle worker at most one waiting address per update, oldest first. A slot without a
// worker asks the factory again at each update, so a factory that returned none is retried.
void NewsWorkersService::update_requests(double) {
    for (std::size_t i = 0; i < m_threads.size(); ++i) {
        Slot& slot = m_threads[i];
        if (!slot.worker && m_make) slot.worker = m_make();
        if (!slot.worker) continue;
        if (slot.draining) {
            if (!slot.worker->running()) {
                slot = Slot{};  // a new one comes at the next update
                continue;
            }
            // The late answer has to be taken out first, or the next request on this worker would
            // receive it as its own. Once it is gone, the worker can be tasked in this same
            // update.
            if (std::optional<DownloadMessage> late = slot.worker->poll()) {
                m_s.log.debug("thread %s dropped the late answer for %s", i + 1, late->url);
                slot.draining = false;
            } else {
                continue;
            }
        }
        if (slot.rid || m_pending_urls.empty()) continue;
        auto [rid, url] = m_pending_urls.front();
        m_pending_urls.pop_front();
        const std::map<std::string, std::string> headers = get_headers(url);
        m_s.log.debug("tasking thread %s with rid:%s url:%s headers:%s", i + 1, rid, url,
                      header_to_string(scrub_headers(headers)));
        slot.worker->push(DownloadCommand{.method = "GET", .url = url, .headers = headers});
        slot.rid = rid;
    }
}

// Polls the worker that holds the id and consumes its message, so a finished request reports its
// result once; asked again, the id gives no_request.
int NewsWorkersService::get_request_status(int rid) {
    if (std::any_of(m_pending_urls.begin(), m_pending_urls.end(), [rid](const auto& e) { return e.first == rid; }))
        return request_status::pending;
    for (std::size_t i = 0; i < m_threads.size(); ++i) {
        Slot& slot = m_threads[i];
        if (slot.rid != rid || !slot.worker) continue;
        if (!slot.worker->running()) {
            m_s.log.error("Thread %s error:%s", i + 1, slot.worker->error());
            // Emptying the slot lets the next update put a new worker in place of the stopped one.
            slot = Slot{};
            return request_status::worker_died;
        }
        std::optional<DownloadMessage> m = slot.worker->poll();
        if (!m) return request_status::pending;
        // The worker has ended without an answer for this id, so its slot is emptied as well.
        if (m->status == "DONE") {
            slot = Slot{};
            return request_status::no_request;
        }
        // The worker is freed before the answer is judged, so a failed download does not keep it
        // occupied.
        slot.rid.reset();
        if (m->status != "OK") {
            const std::string code = std::holds_alternative<long>(m->code) ? std::to_string(std::get<long>(m->code))
                                                                            : std::get<std::string>(m->code);
            m_s.log.warning("Error downloading: %s. HTTP code: %s", m->url, code);
            return request_status::http_error;
        }
        const HttpHeaderMap header = m->headers.value_or(HttpHeaderMap{});
        const auto type_it = header.find("content-type");
        const std::string type = type_it == header.end() ? std::string() : type_it->second;
        const int code = std::holds_alternative<long>(m->code) ? static_cast<int>(std::get<long>(m->code)) : 0;
        // An image must be accepted by add_news_image before its answer is stored; one that cannot
        // be made leaves no entry in m_cache.
        if (type == "image/png" || type == "image/jpeg") {
            if (std::optional<std::string> error = add_news_image(m_n, m_images, m->url, m->body, type)) {
                m_s.log.error("Image could not be created from URL: %s", m->url);
                return request_status::image_undecodable;
            }
            m_s.log.debug("Image loaded as %s", m->url);
        }
        m_cache[rid] = NewsResponse{m->url, m_s.wall_clock(), code, header, std::move(m->body)};
        return request_status::success;
    }
    return request_status::no_request;
}

// An id is either still waiting, and simply leaves the list, or already on a worker, whose
// download runs on while the slot drains.
void NewsWorkersService::cancel_request(int rid) {
    if (m_queue) m_queue->remove(rid);
    std::erase_if(m_pending_urls, [rid](const auto& e) { return e.first == rid; });
    for (Slot& slot : m_threads) {
        if (slot.rid != rid) continue;
        slot.rid.reset();
        slot.draining = true;  // out of use until its download's answer is thrown away
    }
}

// A debug address wins over the remote setting. Since news_host reads this too, the identifying
// headers and the image check follow whichever address is in force.
std::optional<std::string> NewsWorkersService::get_url() const {
    if (!m_n.debug_news_url.empty()) {
        m_s.log.error("overriding news url with debug value %s", m_n.debug_news_url);
        return m_n.debug_news_url;
    }
    const Value v = m_s.remote("news_url");
    if (!v.is_string() || v.as_string().empty()) return std::nullopt;
    return v.as_string();
}

std::string NewsWorkersService::news_host() const {
    const std::optional<std::string> u = get_url();
    return u ? url_parts(*u).host : std::string();
}

std::map<std::string, std::string> NewsWorkersService::get_headers(const std::string& url) const {
    std::map<std::string, std::string> h{{"accept", "application/json, image/jpeg, image/png"}};
    const std::string host = news_host();
    // The empty check keeps an address without a host from matching when no news address is set.
    // The merge leaves "accept" as set above.
    if (!host.empty() && url_parts(url).host == host)
        h.merge(news_identity_headers(m_n, m_news_id, m_news_store, time_to_date(m_s.wall_clock())));
    return h;
}

// Needs m_queue to exist; both callers check that first.
int NewsWorkersService::queue_url(const std::string& url, const char* kind, bool feed) {
    const int rid = ++m_last_rid;
    m_pending_urls.emplace_back(rid, url);
    m_queue->add(rid, kind, [this, feed](int status, PendingRequest& r) {
        // A request removed by cancel_request ends here without a signal.
        if (!m_queue || !m_queue->contains(r.id)) return;
        bool success = status == request_status::success;
        if (!feed) {
            m_s.bus.emit(SGN_PS_NEWS_IMAGE_CACHED, "image", success, r.id, status);
            return;
        }
        const NewsResponse* resp = get_cached_request(r.id);
        if (success && resp && !resp->body.empty()) {
            // The media type is compared without its parameters, so "application/json;
            // charset=utf-8" passes. A refused answer leaves the previous feed in place, while one
            // that does not parse to a table clears it.
            if (media_type(resp->header) != "application/json" || resp->body.size() > m_n.limits.feed_bytes) {
                m_s.log.error("News feed rejected: unexpected content-type \"%s\"", media_type(resp->header));
                success = false;
            } else if (JsonRead json = parse_json(resp->body, m_s.log); json.ok && json.value.is_table()) {
                m_cached = json.value;
            } else {
                m_cached = Value();
                success = false;
            }
        }
        m_s.bus.emit(SGN_PS_NEWS_CACHED, "news", success, r.id, status);
    });
    return rid;
}

std::optional<int> NewsWorkersService::cache_news() {
    const std::optional<std::string> url = get_url();
    if (!url || !m_queue) return std::nullopt;
    // A refused address returns before an id is taken, so no signal follows.
    if (!https_endpoint_or_refuse(*url, m_s.log, "platform_services_news_qf_https")) return std::nullopt;
    return queue_url(*url, "cache_news", true);
}

std::optional<int> NewsWorkersService::cache_image(const std::string& url) {
    if (!m_queue) return std::nullopt;
    if (!news_image_address_ok(url, news_host(), m_n.image_hosts)) {
        m_s.log.warning("news image refused: %s is not an https address of the news host", url);
        return std::nullopt;
    }
    return queue_url(url, "cache_image", false);
}

const NewsResponse* NewsWorkersService::get_cached_request(int rid) const {
    const auto it = m_cache.find(rid);
    return it == m_cache.end() ? nullptr : &it->second;
}

Value NewsWorkersService::get_news() const {
    const Table* feed = m_cached.if_table();
    const Table* items = feed ? feed->get("items").if_table() : nullptr;
    return items && items->length() > 0 ? feed->get("items") : Value();
}

// News is unseen when there is no mark, the mark is older than the feed's date, or the refresh ids
// differ. After marking edition "r1", a feed with the same date but id "r2" is unseen again,
// though the times are equal.
bool NewsWorkersService::has_unseen() const {
    const Table* feed = m_cached.if_table();
    const Table* items = feed ? feed->get("items").if_table() : nullptr;
    const std::string* updated = feed ? feed->get("lastUpdated").if_string() : nullptr;
    if (!items || items->length() == 0 || !updated) return false;
    const TablePtr g = m_s.load_global();
    const Table* md = g ? g->get("news").if_table() : nullptr;
    const double* seen = md ? md->get("last_seen_time").if_number() : nullptr;
    const Value refresh = md ? md->get("last_refresh_id") : Value();
    const Value& id = feed->get("refreshId");
    const bool same_id = refresh.if_table() && id.if_table() ? refresh.if_table()->deep_equals(*id.if_table()) : refresh == id;
    return !seen || *seen < static_cast<double>(news_date_to_time(*updated, m_s.wall_clock())) || !same_id;
}

bool NewsWorkersService::has_force_show() const {
    const Table* feed = m_cached.if_table();
    return feed && feed->get("forceShow") == Value(true) && has_unseen();
}

void NewsWorkersService::mark_seen() {
    TablePtr g = m_s.load_global();
    if (!g) return;
    if (!g->get("news").is_table()) g->set("news", Table::make());
    Table& md = *g->get("news").if_table();
    const Table* feed = m_cached.if_table();
    const std::string* updated = feed ? feed->get("lastUpdated").if_string() : nullptr;
    const std::time_t now = m_s.wall_clock();
    // Stores the feed's own date rather than the moment of viewing, because has_unseen compares
    // the mark with that date; the current time serves only when the feed has no date text.
    md.set("last_seen_time", static_cast<double>(updated ? news_date_to_time(*updated, now) : now));
    // A deep copy keeps the saved record from sharing a table with the feed in memory.
    md.set("last_refresh_id", feed ? feed->get("refreshId").deep_copy() : Value());
    m_s.save_global(g);
}

}  // namespace zq
