/*
 * Turns the news service's items into the pages of a popup that the screen's layout already holds,
 * with one page visible at a time. Opening rebuilds pages and dots, then shows one page; turning
 * only switches what is hidden. Pictures come later by signal and find their page through a
 * request id. Closing by button or by escape ends in the same hook, which marks the news seen.
 */
#include "game/menus/news_popup.hpp"

#include <algorithm>

#include "framework/services/client_setup.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/services/news_service.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/menus/popup_fit.hpp"

namespace zq {

namespace {

constexpr double k_dot_spacing = 43;
// The popup's width with its side buttons: narrower screens (4:3) scale it down.
constexpr double k_design_width = 1300;
constexpr const char* k_placement = "news_popup";

// An absent field, or one that is not a string, comes out empty, which callers treat as no link or
// no picture.
std::string text_field(const Table& item, const char* key) {
    const std::string* s = item.get(key).if_string();
    return s ? *s : std::string();
}

}  // namespace

bool safe_news_link(const std::string& url) {
    const UrlParts p = url_parts(url);
    if ((p.scheme != "https" && p.scheme != "http") || p.host.empty()) return false;
    // Taking each byte as unsigned keeps those above 0x7F from comparing as negative, so UTF-8
    // text passes while spaces and control characters are refused.
    return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7F || c == '"'; });
}

NewsPopup::NewsPopup(MenuScreen& screen, ZView& popup) : m_screen(screen), m_popup(popup) {
    m_popup.hidden = true;
    fit_popup_contents(m_screen, m_popup, k_design_width);
    auto bind = [this](const char* id, std::function<void()> fn) {
        // Ids the layout lacks are skipped, so a layout may hold the buttons, the touch zones or
        // both.
        if (ZView* v = m_popup.ci(id)) v->on_click_fn = [fn = std::move(fn)](ZView&) { fn(); };
    };
    bind("button_close_popup", [this] { close(); });
    bind("button_news_prev", [this] { turn(-1); });
    bind("button_news_next", [this] { turn(1); });
    bind("button_news_open", [this] { open_link(); });
    // Phones and tablets: the page's thirds (touch zones of the layout).
    bind("news_touch_prev", [this] { turn(-1); });
    bind("news_touch_next", [this] { turn(1); });
    bind("news_touch_open", [this] { open_link(); });
    // The template's two dots are the looks of the marker's dots.
    for (const char* id : {"news_full_dot", "news_empty_dot"})
        if (ZView* d = m_popup.ci(id)) d->hidden = true;
    if (SignalBus* bus = m_screen.services().signals) {
        m_image_sub = bus->subscribe(std::string(SGN_PS_NEWS_IMAGE_CACHED), [this](std::span<const Value> a) {
            if (a.size() >= 3 && a[2].is_number()) image_cached(static_cast<int>(a[2].as_number()), a[1].truthy());
        });
    }
}

NewsPopup::~NewsPopup() = default;

// Looked up at each use and not kept; null when there is no lookup function, no running service or
// one of another type.
NewsService* NewsPopup::service() const {
    const MenuServices& s = m_screen.services();
    return s.platform_service ? dynamic_cast<NewsService*>(s.platform_service("news")) : nullptr;
}

// Calling this while the popup is open replaces the pages without stacking a second modal popup.
bool NewsPopup::open(std::optional<int> page) {
    NewsService* news = service();
    const Value items = news ? news->get_news() : Value();
    if (!items.is_table()) return false;
    build_pages(items);
    if (m_pages.empty()) return false;
    if (!m_open) {
        m_open = true;
        m_screen.show_as_popup(m_popup, [this] {
            // Escape or the pad's B: closed as by its button.
            if (!m_open) return;
            // `close()` arrives here too, through `close_popup`.
            m_open = false;
            if (NewsService* n = service()) n->mark_seen();
        });
    }
    // The empty check above keeps the upper bound at 1 or more, as the clamp needs; of 3 pages, 0
    // gives page 1 and 9 gives page 3.
    show_page(std::clamp(page.value_or(1), 1, pages()));
    return true;
}

// Leaves `m_open` set for the closed hook: cleared here, the hook would return early and the news
// would not be marked seen.
void NewsPopup::close() {
    if (!m_open) return;
    m_screen.close_popup(&m_popup);
}

// The parents own the page and dot views while the lists only point at them, so views and pointers
// must go together. Skipped items get no page, so page numbers count built pages, not items.
void NewsPopup::build_pages(const Value& items) {
    ZView* mask = m_popup.ci("news_mask");
    for (Page& p : m_pages)
        if (p.view && p.view->parent()) p.view->parent()->remove_child(*p.view);
    m_pages.clear();
    ZView* marker = m_popup.ci("group_position_marker");
    for (ZView* d : m_dots)
        if (d->parent()) d->parent()->remove_child(*d);
    m_dots.clear();
    if (!mask) return;
    NewsService* news = service();
    for (const Value& v : items.as_table()->array()) {
        const Table* item = v.if_table();
        if (!item) continue;
        std::unique_ptr<ZView> built = m_screen.build("news_item_view");
        if (!built) continue;
        Page page;
        page.link = text_field(*item, "url");
        if (auto* label = built->ci_as<ZLabel>("news_item_text")) label->text = text_field(*item, "text");
        const std::string image = text_field(*item, "image");
        if (!image.empty() && news) {
            page.image = image;
            page.image_request = news->cache_image(image);
        }
        // The loading mark shows only while a request is pending.
        if (ZView* loading = built->ci("news_item_loading")) loading->hidden = !page.image_request;
        page.view = &mask->add_child(std::move(built));
        m_pages.push_back(std::move(page));
    }
    if (!marker) return;
    const ZView* full = marker->ci("news_full_dot");
    // Centres the row on the marker's origin: 3 pages start at -43 and put dots at -43, 0 and 43;
    // 2 pages give -21.5 and 21.5.
    const double start = -(static_cast<double>(m_pages.size()) - 1) * k_dot_spacing / 2;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        auto dot = std::make_unique<ZImageView>();
        dot->id = "news_dot_" + std::to_string(i + 1);
        if (full) {
            dot->size = full->size;
            dot->anchor = full->anchor;
        }
        dot->pos = {start + static_cast<double>(i) * k_dot_spacing, 0};
        m_dots.push_back(&marker->add_child(std::move(dot)));
    }
}

// `page` counts from 1 and must lie within the built pages, as it indexes the list unchecked.
void NewsPopup::show_page(int page) {
    m_page = page;
    const ZView* full = m_popup.ci("news_full_dot");
    const ZView* empty = m_popup.ci("news_empty_dot");
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        const bool current = static_cast<int>(i) + 1 == page;
        if (m_pages[i].view) m_pages[i].view->hidden = !current;
        // Without a marker in the layout there are pages but no dots.
        if (i < m_dots.size()) {
            const ZView* look = current ? full : empty;
            if (look) m_dots[i]->image_name = look->image_name;
        }
    }
    const Page& p = m_pages[static_cast<std::size_t>(page - 1)];
    if (ZView* open_button = m_popup.ci("button_news_open")) {
        if (safe_news_link(p.link)) open_button->enable();
        else open_button->disable();
    }
    if (!p.link.empty())
        if (SignalBus* bus = m_screen.services().signals) bus->emit(SGN_PS_NEWS_URL_SHOWN, p.link, k_placement);
}

void NewsPopup::turn(int by) {
    if (!m_open || m_pages.empty()) return;
    const int n = pages();
    // The remainder of a negative number is negative in C++, hence the added `n`: from page 1 of
    // 3, turning by -1 gives -1, then 2, so page 3.
    show_page(((m_page - 1 + by) % n + n) % n + 1);
}

void NewsPopup::open_link() {
    if (!m_open || m_pages.empty()) return;
    const std::string& link = m_pages[static_cast<std::size_t>(m_page - 1)].link;
    // Tested again because the touch zone gets here without the button that `show_page` disables.
    if (!safe_news_link(link)) {
        m_screen.log().warning("news link not opened: not an http or https address");
        return;
    }
    MenuServices& s = m_screen.services();
    // Emitted before the opener runs, so a click is reported even when opening fails.
    if (s.signals) s.signals->emit(SGN_PS_NEWS_URL_CLICKED, link, k_placement);
    if (!s.open_url || !s.open_url(link)) m_screen.log().warning("news link not opened");
}

// An id that no current page waits for changes nothing. On failure the loading mark still goes,
// but no picture is set.
void NewsPopup::image_cached(int rid, bool ok) {
    NewsService* news = service();
    for (Page& p : m_pages) {
        if (p.image_request != rid || !p.view) continue;
        if (ZView* loading = p.view->ci("news_item_loading")) loading->hidden = true;
        if (ZView* image = p.view->ci("news_item_image"); image && ok) {
            image->image_name = p.image;
            if (news) show_image(*image, news->images().find(p.image));
        }
        p.image_request.reset();
    }
}

void NewsPopup::show_image(ZView& view, const RgbaImage* pixels) {
    Renderer* renderer = view.env ? view.env->renderer : nullptr;
    if (!pixels || !renderer) return;
    const TextureId texture = renderer->create_texture(*pixels);
    if (!texture) return;
    UiImage image;
    image.texture = texture;
    const double w = pixels->w, h = pixels->h;
    image.quad = {0, 0, w, h};
    image.w = w;
    image.h = h;
    image.ref_scale = NewsImages::scale;
    view.set_canvas(image);
    // At its own scale, unless it would spill over the page.
    const ZView* page = view.parent();
    double s = NewsImages::scale;
    // The smallest factor wins, which keeps the proportions: a 1200 by 400 picture on a 600 by 400
    // page is scaled by 0.5 at most. A page without a size sets no limit.
    if (page && page->size.x > 0 && page->size.y > 0)
        s = std::min({s, page->size.x / w, page->size.y / h});
    view.image_scale = s;
    view.size = {w * s, h * s};
}

}  // namespace zq
