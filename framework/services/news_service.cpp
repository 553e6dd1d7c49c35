/*
 * Fetches a news feed and its images over HTTP, keeps the latest usable feed in memory and works
 * out whether the player has something new to see. Requests return an id at once; the answer comes
 * later through a callback, which stores the response, checks it and emits a signal with the
 * outcome. Addresses come from one resolver, and the news host derived from it decides which
 * requests carry the identity headers. Seen times and the last refresh id live in the "news" table
 * of the global save, which is loaded afresh for each use. init has to succeed first, since it
 * sets the news id and store that the headers use.
 */
#include "framework/services/news_service.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "framework/services/http_client.hpp"
#include "framework/services/service_settings.hpp"

namespace zq {

namespace {

// Tables are compared by content, because a refresh id is saved as a deep copy and would not be
// the same table as the one in the feed.
bool same_value(const Value& a, const Value& b) {
    const Table* x = a.if_table();
    const Table* y = b.if_table();
    if (x && y) return x->deep_equals(*y);
    return a == b;
}

// Reads four bytes, highest first: 00 00 01 00 gives 256. The caller must make sure that at + 4 is
// within the text. The unsigned cast keeps bytes from 0x80 up from being sign-extended over the
// others.
std::uint32_t be32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

}  // namespace

// Reduces the header to its bare lower-case type, so "Image/PNG; q=1" compares equal to
// "image/png". A missing or blank header gives an empty text, which matches no accepted type.
std::string media_type(const HttpHeaderMap& header) {
    const auto it = header.find("content-type");
    if (it == header.end()) return {};
    std::string t = it->second.substr(0, it->second.find(';'));
    const auto first = t.find_first_not_of(" \t");
    const auto last = t.find_last_not_of(" \t");
    t = first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    return t;
}

// Reads the sides from the file header alone, so an image can be turned down before its pixels are
// decoded. Gives nothing for an unknown type, a damaged header, or a side that is zero or above
// max_side.
std::optional<std::pair<int, int>> image_header_size(const std::string& body, const std::string& type,
                                                     int max_side) {
    int w = 0, h = 0;
    if (type == "image/png") {
        static const std::string sig = "\x89PNG\r\n\x1a\n";
        // 24 bytes cover the signature (8), the chunk length (4), the IHDR name (4) and the two
        // sides (4 each), so both reads below stay inside the body.
        if (body.size() < 24 || body.compare(0, 8, sig) != 0 || body.compare(12, 4, "IHDR") != 0) return std::nullopt;
        // Capped before the cast: a stored width above the int range would otherwise turn
        // negative, while the cap leaves it large and positive for the range test at the end.
        w = static_cast<int>(std::min<std::uint32_t>(be32(body, 16), 1u << 30));
        h = static_cast<int>(std::min<std::uint32_t>(be32(body, 20), 1u << 30));
    } else if (type == "image/jpeg") {
        if (body.size() < 4 || static_cast<unsigned char>(body[0]) != 0xFF || static_cast<unsigned char>(body[1]) != 0xD8)
            return std::nullopt;
        // The first start-of-frame marker holds the sides.
        for (std::size_t at = 2; at + 9 < body.size();) {
            if (static_cast<unsigned char>(body[at]) != 0xFF) return std::nullopt;
            const auto marker = static_cast<unsigned char>(body[at + 1]);
            const std::size_t len = (static_cast<unsigned char>(body[at + 2]) << 8) | static_cast<unsigned char>(body[at + 3]);
            // C4, C8 and CC lie inside the range of frame markers but do not start a frame, so
            // they are skipped like other segments.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                // After the two marker bytes and the two length bytes comes one byte of sample
                // precision, so the height starts at offset 5 and the width at 7.
                h = (static_cast<unsigned char>(body[at + 5]) << 8) | static_cast<unsigned char>(body[at + 6]);
                w = (static_cast<unsigned char>(body[at + 7]) << 8) | static_cast<unsigned char>(body[at + 8]);
                break;
            }
            // The length counts its own two bytes, so a smaller value cannot be valid.
            if (len < 2) return std::nullopt;
            // Adds the two marker bytes, which the length leaves out: a segment at 2 with length
            // 16 is followed by the next marker at 20.
            at += 2 + len;
        }
    } else {
        return std::nullopt;
    }
    if (w <= 0 || h <= 0 || w > max_side || h > max_side) return std::nullopt;
    return std::make_pair(w, h);
}

NewsService::NewsService(ClientServiceSetup setup, NewsSetup news) : m_s(std::move(setup)), m_n(std::move(news)) {
    update_interval = 1;
    can_be_paused = true;
    SRV_DISPLAY_NAME = "News from Quillfeather";
    offers.status = true;
}

// A repeated call returns true without reading the parameters again. The HTTP client and both
// parameters are checked before anything is stored, so a failed start leaves the save untouched.
bool NewsService::init(const std::string& role, const Value& params) {
    if (already_inited(role, m_s.log, false)) return true;
    if (!require_http(m_s.http, m_s.log, "platform_services_news_qf")) return false;
    const Table* p = params.if_table();
    const std::string* id = p ? p->get("news_id").if_string() : nullptr;
    const std::string* store = p ? p->get("news_store").if_string() : nullptr;
    if (!id || !store) {
        m_s.log.error("platform_services_news_qf requires news_id and news_store params");
        return false;
    }
    m_news_id = *id;
    m_news_store = *store;
    TablePtr md = load_news_data();
    // The first launch is recognised by the missing first_time, which is written here so that the
    // next start finds it. If no global save can be loaded, the table is empty and the session
    // counts as a first launch.
    if (!md->has("first_time")) {
        save_news_data(*Table::make_record({{"first_time", static_cast<double>(m_s.wall_clock())}}));
        m_first_launch = true;
    }
    return mark_started(role);
}

std::optional<std::string> NewsService::get_url(const std::optional<std::string>& path) const {
    std::string base;
    // The debug address wins over the remote setting and is logged each time an address is
    // resolved.
    if (!m_n.debug_news_url.empty()) {
        m_s.log.error("overriding news url with debug value %s", m_n.debug_news_url);
        base = m_n.debug_news_url;
    } else if (const Value v = m_s.remote("news_url"); v.is_string()) {
        base = v.as_string();
    }
    if (base.empty()) return std::nullopt;
    if (!path) return base;
    if (path->starts_with("http")) return *path;
    // Another scheme ("file:", "data:" ...) is no path of the news host.
    if (const auto colon = path->find(':'); colon != std::string::npos && colon < path->find('/')) return std::nullopt;
    if (path->starts_with("/")) {
        const UrlParts parts = url_parts(base);
        // A path from the root needs a scheme and a host to be joined to; a base without them
        // gives no address.
        if (parts.scheme.empty() || parts.host.empty()) return std::nullopt;
        return parts.scheme + "://" + parts.host + *path;
    }
    return base + "/" + *path;
}

std::string NewsService::news_host() const {
    const std::optional<std::string> base = get_url();
    return base ? url_parts(*base).host : std::string();
}

// The news id and the store are left out when empty instead of being sent as blank headers.
std::map<std::string, std::string> news_identity_headers(const NewsSetup& n, const std::string& news_id,
                                                         const std::string& store, const std::string& localtime) {
    std::map<std::string, std::string> h;
    h["qf_engine"] = n.engine;
    h["accept-language"] = n.locale();
    if (!news_id.empty()) h["qf_appid"] = news_id;
    h["qf_appversion"] = n.version_short;
    h["qf_bundle"] = n.bundle_id;
    if (!store.empty()) h["qf_store"] = store;
    h["qf_platform"] = n.platform;
    h["qf_game"] = n.game;
    h["qf_target"] = n.target;
    h["qf_appversion_long"] = n.version_long;
    h["qf_localtime"] = localtime;
    return h;
}

// Hosts must match exactly, so a subdomain has to be listed itself. The test for an empty host
// matters when no news address is set: news_host is then empty too, and an address without a host
// would equal it.
bool news_image_address_ok(const std::string& url, const std::string& news_host, const std::vector<std::string>& hosts) {
    const UrlParts parts = url_parts(url);
    const bool host_ok = !parts.host.empty() &&
                         (parts.host == news_host || std::find(hosts.begin(), hosts.end(), parts.host) != hosts.end());
    return parts.scheme == "https" && host_ok;
}

std::map<std::string, std::string> NewsService::get_headers(const std::string& url) const {
    std::map<std::string, std::string> h{{"accept", "application/json, image/jpeg, image/png"}};
    const std::string host = news_host();
    // Image hosts other than the news host get only the accept header; the identity headers stay
    // with the news host.
    if (host.empty() || url_parts(url).host != host) return h;
    h.merge(news_identity_headers(m_n, m_news_id, m_news_store, time_to_date(m_s.wall_clock())));
    return h;
}

// Gives the request id, or nothing when no request was started. An id only means that the request
// is under way; the outcome comes with SGN_PS_NEWS_CACHED.
std::optional<int> NewsService::cache_news() {
    HttpClientService* http = m_s.http();
    const std::optional<std::string> url = get_url();
    if (!url || !http) return std::nullopt;
    // The feed request carries the news identity headers: never in clear.
    if (!https_endpoint_or_refuse(*url, m_s.log, "platform_services_news_qf_https")) return std::nullopt;
    // The callback keeps a pointer to this service, so the service has to outlive the request.
    const int rid = http->get(*url, get_headers(*url),
                              [this](int status, PendingRequest& r, const std::string&, int code,
                                     const std::optional<HttpHeaderMap>& header, const std::optional<std::string>& body) {
                                  feed_answered(status, r.id, code, header, body);
                              });
    if (rid < 0) return std::nullopt;
    return rid;
}

void NewsService::feed_answered(int status, int rid, int code, const std::optional<HttpHeaderMap>& header,
                                const std::optional<std::string>& body) {
    bool success = status == request_status::success;
    if (success) {
        const std::optional<std::string> url = get_url();
        // Stored before the checks, so get_cached_request also finds an answer that is then
        // rejected.
        store_response(rid, url.value_or(""), code, header.value_or(HttpHeaderMap{}), body.value_or(""));
        const std::string type = media_type(header.value_or(HttpHeaderMap{}));
        // Only a feed the server meant as one replaces what the player has:
        // an error page, even one in JSON, leaves the feed as it was.
        if (code != 200) {
            m_s.log.warning("news feed answered HTTP %s; the feed stays", code);
            success = false;
        } else if (type != "application/json") {
            m_s.log.error("News feed rejected: unexpected content-type \"%s\"", type);
            success = false;
        } else if (body && body->size() > m_n.limits.feed_bytes) {
            // The size is tested before parsing, so an oversized feed costs no parsing and the
            // feed held so far stays.
            m_s.log.error("News feed rejected: %s bytes", body->size());
            success = false;
        } else if (body && !body->empty()) {
            HttpClientService* http = m_s.http();
            JsonRead json = http ? http->parse_json(*body) : parse_json(*body, m_s.log);
            if (json.ok && json.value.if_table()) {
                Table& feed = *json.value.if_table();
                // Items are dropped from the end, so the first ones stay: with a limit of 50, a
                // feed of 52 loses items 52 and 51.
                if (Table* items = feed.get("items").if_table()) {
                    while (items->length() > m_n.limits.items) items->remove_at(items->length());
                }
                m_cached = json.value;
            } else {
                if (json.ok) m_s.log.error("invalid json: %s", "not an object");
                // Unlike the rejections above, a body that does not parse to a table also drops
                // the feed held until now.
                m_cached = Value();
                success = false;
            }
        }
    }
    // Emitted on every outcome, failed requests included, so a listener waiting for this id gets
    // an answer.
    m_s.bus.emit(SGN_PS_NEWS_CACHED, "news", success, rid);
}

// Gives the error text, or nothing when the image was taken.
std::optional<std::string> add_news_image(const NewsSetup& n, NewsImages& images, const std::string& name,
                                          const std::string& body, const std::string& type) {
    // A supplied add_image takes over the whole job, so the header check and the decoder below are
    // not used.
    if (n.add_image) return n.add_image(name, body, type);
    // Runs before the decoder, so an image with oversized sides is not unpacked into memory.
    if (!image_header_size(body, type)) return std::string("not a ") + type + " of a size we take";
    if (!n.decode_image) return std::string("no image decoder");
    std::optional<RgbaImage> pixels = n.decode_image(body);
    if (!pixels || pixels->w < 1 || pixels->h < 1) return std::string("cannot be decoded");
    images.add(name, std::move(*pixels));
    return std::nullopt;
}

std::optional<int> NewsService::cache_image(const std::string& suffix) {
    HttpClientService* http = m_s.http();
    const std::optional<std::string> url = get_url(suffix);
    if (!url || !http) return std::nullopt;
    // Checked on the resolved address, because a suffix taken from the feed may be a full address
    // on another host.
    if (!news_image_address_ok(*url, news_host(), m_n.image_hosts)) {
        m_s.log.warning("news image refused: %s is not an https address of the news host", *url);
        return std::nullopt;
    }
    // The suffix is captured by value: the answer comes after this method has returned, and the
    // image is then stored under that name.
    const int rid = http->get(*url, get_headers(*url),
                              [this, suffix](int status, PendingRequest& r, const std::string&, int code,
                                             const std::optional<HttpHeaderMap>& header,
                                             const std::optional<std::string>& body) {
                                  image_answered(status, r.id, suffix, code, header, body);
                              });
    if (rid < 0) return std::nullopt;
    return rid;
}

void NewsService::image_answered(int status, int rid, const std::string& path, int code,
                                 const std::optional<HttpHeaderMap>& header, const std::optional<std::string>& body) {
    bool success = status == request_status::success;
    if (success) {
        const HttpHeaderMap h = header.value_or(HttpHeaderMap{});
        const std::string& data = body ? *body : std::string();
        // An oversized body is kept out of the cache, but its entry with code and headers is still
        // recorded.
        store_response(rid, path, code, h, data.size() > m_n.limits.image_bytes ? std::string() : data);
        const std::string type = media_type(h);
        // The order of the tests matters: type, status and size are settled before add_news_image,
        // which runs inside the last condition and already adds the image when it succeeds.
        if (type != "image/png" && type != "image/jpeg") {
            m_s.log.error("Image rejected: unexpected content-type \"%s\" for %s", type, path);
            success = false;
        } else if (code != 200 || data.size() > m_n.limits.image_bytes) {
            m_s.log.error("Image could not be created from suffix: %s. error:%s", path,
                          code != 200 ? "HTTP " + std::to_string(code) : std::string("too large"));
            success = false;
        } else if (std::optional<std::string> error = add_news_image(m_n, m_images, path, data, type)) {
            m_s.log.error("Image could not be created from suffix: %s. error:%s", path, *error);
            success = false;
        } else {
            m_s.log.debug("Image loaded as %s", path);
        }
    }
    // Carries the request status besides the success flag, so a listener can tell a failed request
    // from an image that arrived but was refused.
    m_s.bus.emit(SGN_PS_NEWS_IMAGE_CACHED, "image", success, rid, status);
}

void NewsService::store_response(int rid, const std::string& url, int code, const HttpHeaderMap& header,
                                 std::string body) {
    // A second answer with the same id replaces the first.
    m_cache[rid] = NewsResponse{url, m_s.wall_clock(), code, header, std::move(body)};
}

// Null for an id without a stored answer. The pointer leads into the cache itself, so it should
// not be kept across later requests.
const NewsResponse* NewsService::get_cached_request(int rid) const {
    const auto it = m_cache.find(rid);
    return it == m_cache.end() ? nullptr : &it->second;
}

// Gives nil alike for no feed, for items that are not a table and for an empty list, so callers
// need a single test.
Value NewsService::get_news() const {
    const Table* feed = m_cached.if_table();
    const Value& items = feed ? feed->get("items") : m_cached;
    const Table* list = items.if_table();
    return list && list->length() > 0 ? items : Value();
}

// Two reasons make news unseen. An item whose interval has run out since the last viewing is
// reported with its 1-based position; otherwise a newer or different feed is reported without one.
std::pair<bool, std::optional<int>> NewsService::has_unseen() const {
    const Table* feed = m_cached.if_table();
    const Table* items = feed ? feed->get("items").if_table() : nullptr;
    if (!items || items->length() == 0 || !feed->has("lastUpdated")) return {false, std::nullopt};
    const TablePtr md = load_news_data();
    const double now = static_cast<double>(m_s.wall_clock());
    if (const double* marked = md->get("mark_seen_time").if_number()) {
        for (std::size_t i = 1; i <= items->length(); ++i) {
            const Table* item = items->at(i).if_table();
            const double* interval = item ? item->get("interval").if_number() : nullptr;
            // The interval is in minutes and the times are in seconds: marked at 1000 with an
            // interval of 5, the item is due again from 1301 on, not yet at 1300.
            if (interval && *marked + *interval * 60 < now) return {true, static_cast<int>(i)};
        }
    }
    const Value& last = feed->get("lastUpdated");
    // A lastUpdated that is not text is passed on as an empty date, which date_to_time turns into
    // the current time.
    const double updated =
        static_cast<double>(date_to_time(last.is_string() ? std::string_view(last.as_string()) : std::string_view()));
    const double* seen = md->get("last_seen_time").if_number();
    // The refresh id is compared as well, so a feed reissued under the same date still counts as
    // unseen. A player with no last_seen_time has unseen news.
    const bool unseen = !seen || *seen < updated || !same_value(md->get("last_refresh_id"), feed->get("refreshId"));
    return {unseen, std::nullopt};
}

std::pair<bool, std::optional<int>> NewsService::has_force_show() const {
    // Holds for the whole session, since the flag is set in init and not cleared here.
    if (m_first_launch) return {false, std::nullopt};
    const Table* feed = m_cached.if_table();
    if (!feed || feed->get("forceShow") != Value(true)) return {false, std::nullopt};
    return has_unseen();
}

void NewsService::mark_seen() {
    const Table* feed = m_cached.if_table();
    const std::time_t now = m_s.wall_clock();
    // The feed's own date is remembered where there is one, not the clock. A feed dated 10:00 and
    // viewed at 12:00 is stored as 10:00, so an update dated 11:00 still counts as new.
    std::time_t seen = now;
    if (feed) {
        if (const std::string* d = feed->get("lastUpdated").if_string()) seen = date_to_time(*d);
    }
    TablePtr md = Table::make();
    md->set("last_seen_time", static_cast<double>(seen));
    md->set("mark_seen_time", static_cast<double>(now));
    save_news_data(*md);
    // The refresh id goes too when the feed has none, so an older one is not kept.
    TablePtr global = m_s.load_global();
    // The global save is loaded again after save_news_data, so the times just written are part of
    // what is saved next.
    if (!global) return;
    if (Table* news = global->get("news").if_table()) {
        news->set("last_refresh_id", feed ? feed->get("refreshId").deep_copy() : Value());
        m_s.save_global(global);
    }
}

// Does not return null. Without a saved news table the result is a fresh one that belongs to no
// save, so changes must go through save_news_data.
TablePtr NewsService::load_news_data() const {
    const TablePtr global = m_s.load_global();
    const Value news = global ? global->get("news") : Value();
    return news.if_table() ? news.as_table() : Table::make();
}

// Merges key by key: entries that md does not name, such as first_time when mark_seen saves its
// times, keep their values. Without a global save nothing is written.
void NewsService::save_news_data(const Table& md) {
    TablePtr global = m_s.load_global();
    if (!global) return;
    if (!global->get("news").is_table()) global->set("news", Table::make());
    Table& news = *global->get("news").if_table();
    // Copied deeply so that the save shares no nested table with md.
    md.for_each([&](const Key& k, const Value& v) { news.set(k, v.deep_copy()); });
    m_s.save_global(global);
}

std::time_t NewsService::date_to_time(std::string_view date) const { return news_date_to_time(date, m_s.wall_clock()); }

// Finds the first stretch of the form YYYY-MM-DDTHH:MM anywhere in the text and reads it as local
// time; seconds and a zone after it are ignored. Text without such a stretch gives now.
std::time_t news_date_to_time(std::string_view date, std::time_t now) {
    // Written as a sum because size() - 16 would wrap around for texts shorter than 16 characters.
    for (std::size_t at = 0; at + 16 <= date.size(); ++at) {
        const std::string_view s = date.substr(at, 16);
        bool shape = true;
        for (std::size_t i = 0; i < 16 && shape; ++i) {
            const char c = s[i];
            if (i == 4 || i == 7) shape = c == '-';
            else if (i == 10) shape = c == 'T';
            else if (i == 13) shape = c == ':';
            else shape = std::isdigit(static_cast<unsigned char>(c)) != 0;
        }
        if (!shape) continue;
        std::tm tm{};
        auto num = [&](std::size_t from, std::size_t n) { return std::stoi(std::string(s.substr(from, n))); };
        // tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. Only digits
        // were checked, so mktime carries over a month of 13 into January of the next year.
        tm.tm_year = num(0, 4) - 1900;
        tm.tm_mon = num(5, 2) - 1;
        tm.tm_mday = num(8, 2);
        tm.tm_hour = num(11, 2);
        tm.tm_min = num(14, 2);
        // A negative value lets mktime work out whether daylight saving applies on that date; 0
        // would shift summer times by an hour where it does.
        tm.tm_isdst = -1;
        return std::mktime(&tm);
    }
    return now;
}

}  // namespace zq
