// Every two-state control of the game's layouts shows its state: a toggle's
// on and off images, and a control's focus image where its layout names
// one of its own, draw differently in the build's generated art.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/ui/zui_db.hpp"
#include "game/menus/menu_play_test_kit.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

std::string text_at(const Table& node, const char* key) {
    const std::string* s = node.get(key).if_string();
    return s ? *s : std::string();
}

// Pairs of image names one control shows in two states, with where.
struct Pair {
    std::string a, b, what;
    auto key() const { return std::tie(a, b); }
    bool operator<(const Pair& o) const { return key() < o.key(); }
};

void collect(const Table& node, const std::string& where, std::set<Pair>& out) {
    const std::string on = text_at(node, "true_image_name"), off = text_at(node, "false_image_name");
    const std::string normal = !on.empty() ? on : text_at(node, "default_image_name");
    const std::string focus = text_at(node, "focus_image_name");
    const std::string id = text_at(node, "id");
    if (!on.empty() && !off.empty() && on != off) out.insert({on, off, where + " " + id + ": on and off"});
    if (!normal.empty() && !focus.empty() && normal != focus) out.insert({normal, focus, where + " " + id + ": focus"});
    for (const auto& [k, v] : node.keyed())
        if (const Table* t = v.if_table()) collect(*t, where, out);
    for (const Value& v : node.array())
        if (const Table* t = v.if_table()) collect(*t, where, out);
}

// The normal image of the control `id` of a layout tree; empty when none.
std::string normal_image_of(const Table& node, const std::string& id) {
    if (text_at(node, "id") == id) return text_at(node, "default_image_name");
    for (const auto& [k, v] : node.keyed())
        if (const Table* t = v.if_table())
            if (std::string name = normal_image_of(*t, id); !name.empty()) return name;
    for (const Value& v : node.array())
        if (const Table* t = v.if_table())
            if (std::string name = normal_image_of(*t, id); !name.empty()) return name;
    return {};
}

// `image` drawn to fit a 160-pixel square over black.
RgbaImage picture(Renderer& r, const UiImage& image, std::uint8_t ground = 0) {
    const float g = static_cast<float>(ground);
    r.clear({g, g, g, 255});
    const double k = 160 / std::max({image.w, image.h, 1.0});
    SpriteXform xf;
    xf.x = image.trim_x * k, xf.y = image.trim_y * k;
    xf.sx = xf.sy = k;
    r.draw_image(image.texture, image.quad, xf);
    std::optional<RgbaImage> px = r.read_pixels();
    return px ? std::move(*px) : RgbaImage(1, 1);
}

// Pixels of the 160-pixel square that differ by more than a faint shade.
int differing(const RgbaImage& a, const RgbaImage& b) {
    int n = 0;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 160; ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])));
            if (d > 40) ++n;
        }
    }
    return n;
}

// The game's layouts and generated art over a 160-pixel software renderer.
class TwoStateLooks : public ::testing::Test {
protected:
    TwoStateLooks() { db.set_folders({"data/zui_templates"}); }
    SdlContext sdl;
    const std::unique_ptr<Renderer> renderer = make_software_renderer({160, 160});
    Renderer* r = renderer.get();
    MenuPlay p{MenuPlayOptions{.renderer = renderer.get()}};
    ZuiDb db{p.hub, p.target()};
};

TEST_F(TwoStateLooks, EveryTwoStateControlOfTheLayoutsDrawsItsStatesDifferently) {
    std::set<Pair> pairs;
    for (const auto& f : std::filesystem::directory_iterator("data/zui_templates")) {
        if (f.path().extension() != ".zui") continue;
        const std::string name = f.path().stem().string();
        if (const std::optional<TablePtr> t = db.get_table(name)) collect(**t, name, pairs);
    }
    ASSERT_GE(pairs.size(), 40u) << "the layouts name their toggles' and buttons' states";
    std::vector<std::string> alike, missing;
    for (const Pair& pair : pairs) {
        const std::optional<UiImage> a = p.images.find(pair.a, false), b = p.images.find(pair.b, false);
        if (!a || !b) {
            missing.push_back(pair.what + " (" + (!a ? pair.a : pair.b) + ")");
            continue;
        }
        // A fiftieth of the square: a mark, a tick, a lit edge; not a faint shade.
        if (differing(picture(*r, *a), picture(*r, *b)) < 160 * 160 / 50) alike.push_back(pair.what + " (" + pair.a + ", " + pair.b + ")");
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " state images are not in the art: " << ::testing::PrintToString(missing);
    EXPECT_TRUE(alike.empty()) << alike.size() << " of " << pairs.size()
                               << " pairs of state images look alike: " << ::testing::PrintToString(alike);
}

// The options' social buttons each lead to their own network: no two of
// them look alike.
TEST_F(TwoStateLooks, TheFiveSocialButtonsOfTheOptionsEachHaveTheirOwnLook) {
    const std::optional<TablePtr> page = db.get_table("group_options_page_general");
    ASSERT_TRUE(page);
    std::vector<std::pair<std::string, RgbaImage>> looks;
    for (const char* network : {"twitter", "facebook", "instagram", "discord", "tiktok"}) {
        const std::string name = normal_image_of(**page, std::string("button_") + network);
        ASSERT_FALSE(name.empty()) << network;
        const std::optional<UiImage> image = p.images.find(name, false);
        ASSERT_TRUE(image) << name;
        looks.emplace_back(network, picture(*r, *image));
    }
    for (std::size_t i = 0; i < looks.size(); ++i)
        for (std::size_t j = i + 1; j < looks.size(); ++j)
            EXPECT_GE(differing(looks[i].second, looks[j].second), 160 * 160 / 50) << looks[i].first << " and " << looks[j].first;
}

// The news popup's two page buttons say which way they turn: the previous
// one is the next one mirrored, not the book of the news corner.
TEST_F(TwoStateLooks, TheNewsPagesPreviousButtonIsTheNextOneMirrored) {
    TablePtr desktop = Table::make();
    desktop->set("is_mobile", false);
    desktop->set("sw", 1280.0);
    desktop->set("sh", 720.0);
    const std::optional<TablePtr> popup = db.get_table("popup_news", Value(desktop));
    ASSERT_TRUE(popup) << (db.last_error() ? db.last_error()->text() : "");
    std::vector<int> widths;
    const auto image_of = [&](const std::string& id) {
        const std::string name = normal_image_of(**popup, id);
        EXPECT_FALSE(name.empty()) << id;
        const std::optional<UiImage> image = p.images.find(name, false);
        EXPECT_TRUE(image) << name;
        if (image) widths.push_back(static_cast<int>(std::lround(image->w * 160 / std::max({image->w, image->h, 1.0}))));
        return image ? picture(*r, *image) : RgbaImage(1, 1);
    };
    const RgbaImage prev = image_of("button_news_prev"), next = image_of("button_news_next");
    if (HasFailure()) return;
    ASSERT_EQ(widths[0], widths[1]) << "the two buttons' images are not of one size";
    // Mirrored round the middle of what the previous button draws.
    int x0 = 160, x1 = -1;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
            if (prev.at(x, y)[0] + prev.at(x, y)[1] + prev.at(x, y)[2] > 0) x0 = std::min(x0, x), x1 = std::max(x1, x);
    ASSERT_LT(x0, x1);
    RgbaImage mirrored = prev;
    for (int y = 0; y < 160; ++y)
        for (int x = x0; x <= x1; ++x)
            for (int c = 0; c < 4; ++c) mirrored.at(x, y)[c] = prev.at(x0 + x1 - x, y)[c];
    // The badge's light falls from one side, so a mirror is near, not exact.
    const int apart = differing(prev, next), mirror_apart = differing(mirrored, next);
    EXPECT_GE(apart, 160 * 160 / 50) << "the two buttons look alike";
    EXPECT_LT(mirror_apart * 3, apart) << "the previous button is not the next one mirrored";
}

// The difficulty room shows the cards not chosen by their toggle's true
// image and the chosen one by its false one: the chosen card is the one
// framed in gold, the others are plain.
TEST_F(TwoStateLooks, TheChosenDifficultyCardIsTheOneFramedInGold) {
    const std::optional<TablePtr> card = db.get_table("toggle_difficulty_level");
    ASSERT_TRUE(card) << (db.last_error() ? db.last_error()->text() : "");
    const auto gold = [&](const char* key) {
        const std::optional<UiImage> image = p.images.find(text_at(**card, key), false);
        EXPECT_TRUE(image) << key;
        if (!image) return 0;
        const RgbaImage px = picture(*r, *image);
        int n = 0;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 160; ++x)
                if (px.at(x, y)[0] > 200 && px.at(x, y)[1] > 150 && px.at(x, y)[2] < 100) ++n;
        return n;
    };
    const int not_chosen = gold("true_image_name"), chosen = gold("false_image_name");
    EXPECT_GT(chosen, 200) << "the chosen card has no gold frame";
    EXPECT_LT(not_chosen * 4, chosen) << "a card not chosen is framed as the chosen one is";
}

// The options' and the advanced settings' plate and bands hide what lies
// behind them: drawn over black and over white they look the same inside.
TEST_F(TwoStateLooks, TheOptionsPlatesHideWhatLiesBehindThem) {
    for (const char* name : {"gui_popups_desktop_ZQ6_9slice_popup_bg_", "gui_popups_desktop_ZQ6_9slice_band_"}) {
        const std::optional<UiImage> image = p.images.find(name, false);
        ASSERT_TRUE(image) << name;
        const RgbaImage dark = picture(*r, *image), light = picture(*r, *image, 255);
        const double k = 160 / std::max({image->w, image->h, 1.0});
        // The inner half of the image, away from its rounded corners.
        const int x0 = int((image->trim_x + image->w / 4) * k), x1 = int((image->trim_x + image->w * 3 / 4) * k);
        const int y0 = int((image->trim_y + image->h / 4) * k), y1 = int((image->trim_y + image->h * 3 / 4) * k);
        int see_through = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c) see_through += dark.at(x, y)[c] != light.at(x, y)[c];
        EXPECT_EQ(see_through, 0) << name;
    }
}

}  // namespace
}  // namespace zq
