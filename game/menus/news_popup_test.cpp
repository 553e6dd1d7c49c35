// The news popup on the start screen's real layout, its feed from a
// loopback HTTPS news server through the news service of the game's own
// feature entry: the corner comes in with the feed, the popup opens by
// itself only after the first run, pages by its buttons, keys and (on
// phones) touch, opens only http and https links, and marks the news seen
// when closed. Its images are decoded and drawn in their pages.
#include "game/menus/news_popup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "framework/engine/recording_renderer.hpp"
#include "framework/platform/sdl_image.hpp"

#include "framework/ui/kit_views.hpp"
#include "game/menus/client_popups_test_kit.hpp"

namespace zq {
namespace {

using client_kit::png_header;
using client_popups_kit::ClientPopups;
using menu_play_kit::MenuPlayOptions;

const char* k_feed = R"json({"forceShow": true, "lastUpdated": "2026-12-01T10:30", "refreshId": "r7", "items": [
    {"text": "First", "image": "/img/one.png", "url": "https://games.example/one"},
    {"text": "Second", "url": "javascript:alert(1)"},
    {"text": "Third", "url": "https://games.example/three"}]})json";

struct NewsPopupTest : ::testing::Test, ClientPopups {
    StartScreen* screen = nullptr;
    std::vector<std::string> clicked, shown_links;
    Subscription c = bus.subscribe(std::string(SGN_PS_NEWS_URL_CLICKED), [this](std::span<const Value> a) {
        clicked.push_back(a[0].as_string());
    });
    Subscription s = bus.subscribe(std::string(SGN_PS_NEWS_URL_SHOWN), [this](std::span<const Value> a) {
        shown_links.push_back(a[0].as_string());
    });

    explicit NewsPopupTest(const char* target = "desktop") : ClientPopups(MenuPlayOptions{.target = target}) {
        serve("/api/v1/PromoNews",
              LoopbackReply{.code = 200, .headers = {{"Content-Type", "application/json"}}, .body = k_feed});
        serve("/img/one.png",
              LoopbackReply{.code = 200, .headers = {{"Content-Type", "image/png"}}, .body = png_header(4, 4)});
    }
    // A run after the first that started the news (force-show allowed), or the first.
    void open(bool later_run) {
        if (later_run) global->set("news", Table::make_record({{"first_time", 1700000000}}));
        start_services(true);
        screen = &play.open<StartScreen>();
        run(2.5);  // the feed arrives at the HTTP client's next pass
    }
    NewsPopup& popup() { return *screen->news(); }
    // The popup's close button (the slots window has one of that id too).
    ZView* close_button() const { return play.view("popup_news")->ci("button_close_popup"); }
    void click_close() {
        const PixelRect r = close_button()->screen_rect();
        play.click({r.x + r.w / 2, r.y + r.h / 2});
    }
    std::string dot_image(int n) const {
        ZView* d = play.view("news_dot_" + std::to_string(n));
        return d ? d->image_name : "(none)";
    }
    std::string page_text() {
        ZView* mask = play.view("news_mask");
        if (!mask) return "(no mask)";
        for (const auto& child : mask->children())
            if (!child->hidden)
                if (auto* l = child->ci_as<ZLabel>("news_item_text")) return l->text;
        return "(none)";
    }
};

TEST_F(NewsPopupTest, TheFirstRunShowsTheCornerButOpensNothingByItself) {
    open(false);
    EXPECT_TRUE(news_service->first_launch());
    EXPECT_TRUE(play.shown("button_news"));
    EXPECT_FALSE(popup().is_open());
    play.click_view("button_news");
    EXPECT_TRUE(popup().is_open());
    EXPECT_EQ(popup().pages(), 3);
    EXPECT_EQ(page_text(), "First");
    click_close();
    EXPECT_FALSE(popup().is_open());
    EXPECT_FALSE(play.shown("popup_news"));
    // Closing marked the feed seen.
    EXPECT_FALSE(news_service->has_unseen().first);
    EXPECT_EQ(global->get("news").as_table()->get("last_refresh_id"), Value("r7"));
}

TEST_F(NewsPopupTest, ALaterRunOpensByItselfAndPagesByButtonsAndKeys) {
    open(true);
    ASSERT_TRUE(popup().is_open());
    EXPECT_TRUE(play.shown("popup_news"));
    EXPECT_EQ(popup().page(), 1);
    EXPECT_EQ(dot_image(1), "UI_settings_image_ui_news_whitedot_1_");
    EXPECT_EQ(dot_image(2), "UI_settings_image_ui_news_whitedot_2_");
    // The first page's image came: the loading arrow went and the image shows.
    ZView* first = nullptr;
    for (const auto& child : play.view("news_mask")->children())
        if (!child->hidden) first = child.get();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->ci("news_item_loading")->hidden);
    EXPECT_EQ(first->ci("news_item_image")->image_name, "/img/one.png");

    play.click_view("button_news_next");
    EXPECT_EQ(page_text(), "Second");
    EXPECT_EQ(dot_image(2), "UI_settings_image_ui_news_whitedot_1_");
    // Its link is no web address: the open button does nothing.
    EXPECT_TRUE(play.view("button_news_open")->disabled());
    play.click_view("button_news_open");
    EXPECT_TRUE(play.opened_urls.empty());
    play.click_view("button_news_prev");
    play.click_view("button_news_prev");  // round to the last page
    EXPECT_EQ(page_text(), "Third");
    play.click_view("button_news_open");
    EXPECT_EQ(play.opened_urls, std::vector<std::string>{"https://games.example/three"});
    EXPECT_EQ(clicked, std::vector<std::string>{"https://games.example/three"});
    EXPECT_NE(std::find(shown_links.begin(), shown_links.end(), "https://games.example/one"), shown_links.end());

    // Keys: the focus walks to the next button, return presses it; escape closes.
    bool on_next = false;
    for (int i = 0; i < 10 && !on_next; ++i) {
        play.key("right");
        on_next = play.focused() == "button_news_next";
    }
    ASSERT_TRUE(on_next) << play.focused();
    play.key("return");
    EXPECT_EQ(page_text(), "First");
    play.key("escape");
    EXPECT_FALSE(popup().is_open());
    EXPECT_FALSE(news_service->has_force_show().first);  // seen now
}

struct PhoneNews : NewsPopupTest {
    PhoneNews() : NewsPopupTest("phone") {}
};

TEST_F(PhoneNews, PhonesHaveNoButtonsButTapTheirThirds) {
    open(true);
    ASSERT_TRUE(popup().is_open());
    for (const char* id : {"button_news_prev", "button_news_next", "button_news_open"}) EXPECT_FALSE(play.view(id)) << id;
    EXPECT_FALSE(close_button()->hidden);
    EXPECT_TRUE(play.shown("label_title_news"));
    play.touch(play.centre_of("news_touch_next"));
    EXPECT_EQ(page_text(), "Second");
    play.touch(play.centre_of("news_touch_open"));  // a link of another kind is not opened
    EXPECT_TRUE(play.opened_urls.empty());
    play.touch(play.centre_of("news_touch_prev"));
    play.touch(play.centre_of("news_touch_open"));
    EXPECT_EQ(play.opened_urls, std::vector<std::string>{"https://games.example/one"});
}

TEST_F(NewsPopupTest, AFailedFeedLeavesTheCornerOut) {
    serve("/api/v1/PromoNews", LoopbackReply{.code = 404, .headers = {{"Content-Type", "application/json"}}, .body = k_feed});
    open(true);
    EXPECT_FALSE(play.shown("button_news"));
    EXPECT_FALSE(popup().is_open());
}

// A picture as the bytes of a PNG file.
std::string picture_png(const RgbaImage& img) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("zq_news_picture_" + std::to_string(::getpid()) + ".png");
    EXPECT_TRUE(save_png(img, file.string()));
    std::string bytes(std::filesystem::file_size(file), '\0');
    std::ifstream(file, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::filesystem::remove(file);
    return bytes;
}

// The images are decoded for real and drawn: the first page's picture is a
// texture of its own pixels in the page's image view; the second page's
// image only looks like a PNG and shows nothing, its loading arrow gone.
// The renderer outlives the screen, whose views free their textures.
struct Renderer1st {
    RecordingRenderer renderer;
};
struct DrawnNews : Renderer1st, NewsPopupTest {
    DrawnNews() { play.services.env.renderer = &renderer; }
};

TEST_F(DrawnNews, ADownloadedImageIsDrawnInItsPage) {
    news_setup.add_image = {};
    news_setup.decode_image = [](const std::string& body) { return decode_image_bytes(body); };
    RgbaImage picture(6, 4);
    for (int y = 0; y < picture.h; ++y)
        for (int x = 0; x < picture.w; ++x) {
            std::uint8_t* px = picture.at(x, y);
            px[0] = static_cast<std::uint8_t>(40 * x);
            px[1] = static_cast<std::uint8_t>(60 * y);
            px[2] = 90;
            px[3] = 255;
        }
    serve("/api/v1/PromoNews", LoopbackReply{.code = 200, .headers = {{"Content-Type", "application/json"}},
                                             .body = R"json({"forceShow": true, "lastUpdated": "2026-12-01T10:30",
        "refreshId": "r8", "items": [{"text": "One", "image": "/img/one.png"}, {"text": "Two", "image": "/img/two.png"}]})json"});
    serve("/img/one.png",
          LoopbackReply{.code = 200, .headers = {{"Content-Type", "image/png"}}, .body = picture_png(picture)});
    serve("/img/two.png",
          LoopbackReply{.code = 200, .headers = {{"Content-Type", "image/png"}}, .body = png_header(4, 4)});
    open(true);
    ASSERT_TRUE(popup().is_open());
    ASSERT_EQ(popup().pages(), 2);
    const auto page = [this](int n) { return play.view("news_mask")->children()[static_cast<std::size_t>(n - 1)].get(); };

    ZView* image = page(1)->ci("news_item_image");
    EXPECT_TRUE(page(1)->ci("news_item_loading")->hidden);
    ASSERT_TRUE(image->canvas);
    EXPECT_EQ(renderer.texture_size(image->canvas->texture), (PixelSize{6, 4}));
    EXPECT_EQ(image->size, (Vec2{6, 4}));  // at its own scale: the page is larger
    const RgbaImage* kept = news_service->images().find("/img/one.png");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pixels, picture.pixels);
    renderer.ops.clear();
    screen->draw(renderer);
    EXPECT_TRUE(std::any_of(renderer.ops.begin(), renderer.ops.end(), [&](const RecordingRenderer::Op& op) {
        return op.kind == RecordingRenderer::Op::submit && op.texture == image->canvas->texture;
    })) << "the picture's texture was not drawn";

    EXPECT_TRUE(page(2)->ci("news_item_loading")->hidden);
    EXPECT_FALSE(page(2)->ci("news_item_image")->canvas);
    EXPECT_FALSE(news_service->images().find("/img/two.png"));
    EXPECT_EQ(news_service->images().size(), 1u);
}

TEST(NewsLinks, OnlyWebAddressesOpen) {
    for (const char* ok : {"https://a.example/x?y=1", "http://a.example"}) EXPECT_TRUE(safe_news_link(ok)) << ok;
    for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "https://", "https://a.example/x y",
                            "https://a.example/\r\nx", "intent://x", "", "https://a.example/\"$(reboot)"})
        EXPECT_FALSE(safe_news_link(bad)) << bad;
}

}  // namespace
}  // namespace zq
