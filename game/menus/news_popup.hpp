#pragma once
// The news popup (`popup_news`): one page per item of the news service's
// feed in the page area, the page marker, the close button and, on desktop
// and console targets, the previous, next and open buttons. On phones and
// tablets a tap on the page's left or right third pages (the layout's touch
// zones), one in its middle opens the item's link. Items carry `text`, `image` (a reference the
// service resolves) and `url`; a link opens only when it is http or https.
// An item's image shows in its page once the service has it, at its own
// scale. Closing marks the news seen.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/signal.hpp"
#include "framework/core/value.hpp"

namespace zq {

class MenuScreen;
struct RgbaImage;
class NewsService;
class ZView;

/// Whether a link may be handed to the system's opener: http or https,
/// a host, and no blank or control byte.
bool safe_news_link(const std::string& url);

class NewsPopup {
public:
    NewsPopup(MenuScreen& screen, ZView& popup);
    ~NewsPopup();
    NewsPopup(const NewsPopup&) = delete;
    NewsPopup& operator=(const NewsPopup&) = delete;

    /// The news service, when it runs; none otherwise.
    NewsService* service() const;
    /// Opens on `page` (1-based; the first when none); false without items.
    bool open(std::optional<int> page = std::nullopt);
    /// Closes and marks the news seen.
    void close();
    bool is_open() const { return m_open; }
    int page() const { return m_page; }
    int pages() const { return static_cast<int>(m_pages.size()); }
    /// Turns to the next or the previous page (wrapping round).
    void turn(int by);
    /// Opens the current item's link.
    void open_link();

private:
    struct Page {
        ZView* view = nullptr;
        std::string link;
        std::optional<int> image_request;
        std::string image;
    };
    void build_pages(const Value& items);
    void show_page(int page);
    void image_cached(int rid, bool ok);
    /// Draws a downloaded image in the page's image view.
    static void show_image(ZView& view, const RgbaImage* pixels);

    MenuScreen& m_screen;
    ZView& m_popup;
    std::vector<Page> m_pages;
    std::vector<ZView*> m_dots;
    int m_page = 0;
    bool m_open = false;
    Subscription m_image_sub;
};

}  // namespace zq
