#pragma once
// The news service (platform_services_news_qf_https): fetches the maker's
// news feed (JSON with a list of items) and the items' images through the
// HTTP client, keeps the feed in memory and tells the news views whether
// there is unseen news and whether the popup should open by itself. What
// the player saw is kept in the global save's `news` record.
//
// Only an HTTP 200 answer of type application/json replaces the feed;
// images come only over https from the news host (or a host the settings
// list), and only the news host gets the identifying headers.

#include <cstddef>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/engine/gfx_types.hpp"
#include "framework/services/client_setup.hpp"
#include "framework/services/http_codecs.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {

/// One stored answer.
struct NewsResponse {
    std::string url;  ///< the feed's address; an image's path as asked
    std::time_t ts = 0;
    int code = 0;
    HttpHeaderMap header;
    std::string body;
};

/// Sizes the service accepts.
struct NewsLimits {
    std::size_t feed_bytes = std::size_t{1} << 20;
    std::size_t image_bytes = std::size_t{4} << 20;
    std::size_t items = 32;  ///< items beyond these are dropped
};

/// Checks and registers a downloaded image under `name` (group
/// "cached_news_images", scale 1); the error text when it cannot be made.
using NewsImageSink =
    std::function<std::optional<std::string>(const std::string& name, const std::string& body, const std::string& type)>;
/// The pixels of an image's bytes; none when they do not decode.
using NewsImageDecoder = std::function<std::optional<RgbaImage>(const std::string& body)>;

/// The news images decoded so far, by the name they were asked for: the
/// texture group "cached_news_images", at scale 1. The views make their
/// textures from these pixels.
class NewsImages {
public:
    static constexpr std::string_view group = "cached_news_images";
    static constexpr double scale = 1;
    /// Adds or replaces the image `name`.
    void add(const std::string& name, RgbaImage pixels) { m_images.insert_or_assign(name, std::move(pixels)); }
    /// The image `name`; null when none came.
    const RgbaImage* find(std::string_view name) const {
        const auto it = m_images.find(name);
        return it == m_images.end() ? nullptr : &it->second;
    }
    std::size_t size() const { return m_images.size(); }

private:
    std::map<std::string, RgbaImage, std::less<>> m_images;
};

/// What the service is made from, besides the common setup.
struct NewsSetup {
    std::string engine = "zqengine";  ///< the word sent as "qf_engine"
    std::function<std::string()> locale = [] { return std::string("en"); };
    std::string version_short = "0.0", version_long = "0.0.0", bundle_id = "com.zq6.desktop";
    std::string platform = "linux", game = "zq6", target = "desktop";
    /// Hosts besides the news host that may serve images (exact, with port).
    std::vector<std::string> image_hosts{};
    /// Takes a downloaded image in place of the service's own store; none:
    /// the image is decoded with `decode_image` and kept in `images`.
    NewsImageSink add_image{};
    NewsImageDecoder decode_image{};
    std::shared_ptr<NewsImages> images = std::make_shared<NewsImages>();
    NewsLimits limits{};
    /// A debug address that replaces the remote one; empty: none.
    std::string debug_news_url{};
};

/// What the news does with a downloaded image of `type`: `n.add_image`
/// when set, else it checks the header, decodes it with `n.decode_image` and
/// keeps it in `n.images` under `name`; the error text when it cannot be made.
std::optional<std::string> add_news_image(const NewsSetup& n, const std::string& name, const std::string& body,
                                          const std::string& type);

/// The identifying headers of the news requests (besides "accept") for the
/// app `news_id` of `store`, at the local time text `localtime`.
std::map<std::string, std::string> news_identity_headers(const NewsSetup& n, const std::string& news_id,
                                                         const std::string& store, const std::string& localtime);
/// Local time of the first "YYYY-MM-DDTHH:MM" in the text; `now` without one.
std::time_t news_date_to_time(std::string_view date, std::time_t now);
/// Whether `url` is one images may come from: https, on `news_host` or a listed host.
bool news_image_address_ok(const std::string& url, const std::string& news_host, const std::vector<std::string>& hosts);

/// Whether `body` begins as an image of `type` ("image/png" or
/// "image/jpeg") whose sides are at most `max_side`; the checked sides.
std::optional<std::pair<int, int>> image_header_size(const std::string& body, const std::string& type,
                                                     int max_side = 4096);

class NewsService final : public PlatformService {
public:
    NewsService(ClientServiceSetup setup, NewsSetup news);

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>&) override { inited = false; }
    Value get_status() override { return inited; }

    /// Starts the feed's download; the request id, none without an address.
    std::optional<int> cache_news();
    /// Starts the download of the image at `suffix`; none when there is no
    /// address or the address is not one images may come from.
    std::optional<int> cache_image(const std::string& suffix);
    /// The stored answer of a request; null when none.
    const NewsResponse* get_cached_request(int rid) const;
    /// The feed's items when it holds one at least; nil otherwise.
    Value get_news() const;
    /// Unseen news, and the 1-based index of the item whose interval ran out.
    std::pair<bool, std::optional<int>> has_unseen() const;
    /// Whether the popup should open by itself, with the index of has_unseen.
    std::pair<bool, std::optional<int>> has_force_show() const;
    /// Records that the player saw the current feed.
    void mark_seen();

    /// The address of `path` (none: the feed's); none without a base.
    std::optional<std::string> get_url(const std::optional<std::string>& path = std::nullopt) const;
    /// The request headers for `url`: all of them for the news host, only
    /// "accept" for any other.
    std::map<std::string, std::string> get_headers(const std::string& url) const;
    /// The global `news` record; an empty one when none.
    TablePtr load_news_data() const;
    /// Merges `md` into the global `news` record and saves.
    void save_news_data(const Table& md);
    /// Local time of the first "YYYY-MM-DDTHH:MM" in the text; now without one.
    std::time_t date_to_time(std::string_view date) const;

    /// The images downloaded so far (none when a sink of the setup took them).
    const NewsImages& images() const { return *m_n.images; }
    const Value& cached_data() const { return m_cached; }
    bool first_launch() const { return m_first_launch; }
    const std::string& news_id() const { return m_news_id; }

private:
    void store_response(int rid, const std::string& url, int code, const HttpHeaderMap& header, std::string body);
    void feed_answered(int status, int rid, int code, const std::optional<HttpHeaderMap>& header,
                       const std::optional<std::string>& body);
    void image_answered(int status, int rid, const std::string& path, int code,
                        const std::optional<HttpHeaderMap>& header, const std::optional<std::string>& body);
    std::string news_host() const;

    ClientServiceSetup m_s;
    NewsSetup m_n;
    std::string m_news_id, m_news_store;
    Value m_cached;
    std::map<int, NewsResponse> m_cache;
    bool m_first_launch = false;
};

/// The media type of a content-type header: up to its first ";", trimmed, lower case.
std::string media_type(const HttpHeaderMap& header);

}  // namespace zq
