// The pause's desktop options popup over a stage fits the window, 4:3 as
// 16:9: on each page every control lies inside the window and a click on
// the centre of each toggle flips it (options_fit_test_kit.hpp); the
// keyboard page's captions and key caps, as drawn, do not overlap.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "game/gui/focus_test_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/gui/options_fit_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

TEST(GuiOptionsFit, ThePausePopupFitsA4To3And16To9WindowAndEachToggleTakesAClickOnItsCentre) {
    const std::pair<int, int> windows[] = {{1024, 768}, {1280, 720}};
    for (const auto& [w, h] : windows) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        GuiPlay play(GuiPlayOptions{.level = "level01", .width = w, .height = h});
        TablePtr saved = Table::make();
        OptionsServices& o = play.gui->options_services();
        o.load_settings = [&saved] { return saved; };
        o.save_settings = [&saved](const TablePtr& t) {
            saved = t->deep_copy();
            return true;
        };
        play.click_view("pause_button");
        ASSERT_TRUE(play.gui->options_view());
        options_fit_kit::expect_options_fit(play, w, h, {{"toggle_music", "toggle_sfx"}});
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// A piece of the keyboard page as drawn: a caption, or a key cap (a key
// button or a fixed key's picture) with its name on it.
struct Piece {
    ZView* view;
    std::string what;
    PixelRect ink{};
};

void collect_pieces(ZView& v, std::vector<Piece>& out) {
    if (v.hidden || v.alpha <= 0) return;
    // A key button, or a fixed key's cap (a picture with its name over it), is one piece.
    const bool cap = v.on_click_fn || v.focusable ||
                     (v.children().size() == 2 && dynamic_cast<ZImageView*>(v.children()[0].get()) &&
                      dynamic_cast<ZLabel*>(v.children()[1].get()));
    if (cap || dynamic_cast<ZLabel*>(&v)) {
        const ZLabel* l = dynamic_cast<ZLabel*>(&v);
        out.push_back({&v, (l ? "\"" + l->text + "\"" : focus_kit::describe(v))});
        return;
    }
    for (const auto& c : v.children()) collect_pieces(*c, out);
}

bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The stage's keyboard page in windows of four sizes: each caption and key
// cap is found by what disappears from the drawn frame when it is hidden;
// no two of them share a pixel.
TEST(GuiOptionsFit, TheKeyboardPagesCaptionsAndKeyCapsDoNotOverlapInFourWindowSizes) {
    SdlContext sdl;
    const std::pair<int, int> windows[] = {{1280, 720}, {1280, 800}, {1024, 768}, {2048, 1536}};
    for (const auto& [w, h] : windows) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::unique_ptr<Renderer> r = make_software_renderer({w, h});
        GuiPlay play(GuiPlayOptions{.level = "level03", .width = w, .height = h, .gui_renderer = r.get()});
        play.frames(30);
        play.click_view("pause_button");
        play.frames(20);
        play.click_view("button_page_04");
        play.frames(20);
        ZView* page = play.view("page_04");
        ASSERT_TRUE(page && focus_kit::shown_in_tree(page));
        std::vector<Piece> pieces;
        collect_pieces(*page, pieces);
        ASSERT_GE(pieces.size(), 35u) << "the fixed keys, the key buttons, their captions and titles";
        ZWindow& win = *play.root();
        const RgbaImage all = focus_kit::drawn(win, *r);
        std::vector<Piece> drawn;
        for (Piece& p : pieces) {
            p.view->hidden = true;
            const std::optional<PixelRect> ink = focus_kit::changed_box(all, focus_kit::drawn(win, *r));
            p.view->hidden = false;
            if (!ink) continue;  // an empty caption
            p.ink = *ink;
            drawn.push_back(p);
        }
        EXPECT_GE(drawn.size(), 35u);
        std::vector<std::string> clashes;
        for (std::size_t i = 0; i < drawn.size(); ++i)
            for (std::size_t j = i + 1; j < drawn.size(); ++j)
                if (overlap(drawn[i].ink, drawn[j].ink)) clashes.push_back(drawn[i].what + " and " + drawn[j].what);
        EXPECT_TRUE(clashes.empty()) << clashes.size() << " overlaps: " << focus_kit::joined(clashes);
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq
