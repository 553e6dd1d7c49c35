// Each choice of the difficulty room keeps its texts on its card, 4:3 as
// 16:9: the title and the description (fitted, no word split) lie inside
// the card's picture, 288x287 at the middle of the choice's 308x473 frame.
#include <gtest/gtest.h>

#include "game/map/difficulty_room.hpp"
#include "game/map/level_select_test_kit.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/widgets/gg_label.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlayOptions;

TEST(DifficultyFit, EachChoicesTitleAndDescriptionLieOnItsCard) {
    const std::pair<int, int> windows[] = {{1024, 768}, {1280, 720}};
    for (const auto& [w, h] : windows) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The first stage window of a fresh slot opens the room, by a click on the flag.
        level_select_kit::Player pl([](Table& s) { s.set("seen", Table::make()); },
                                    MenuPlayOptions{.target = "desktop", .width = w, .height = h});
        pl.open_flag();
        pl.p.frames(20);
        auto* room = dynamic_cast<DifficultyRoomView*>(pl.p.view("difficulty_room_view"));
        ASSERT_TRUE(room && room->is_shown());
        for (int i = 1; i <= 4; ++i) {
            SCOPED_TRACE(i);
            ZView* toggle = pl.p.view("toggle_difficulty_level_" + std::to_string(i));
            ASSERT_TRUE(toggle);
            // The card in the toggle's units: the frame's image is placed at
            // (-152.15, -230.35) and the card's picture is at its middle.
            const double cx0 = -152.15 + (308 - 288) / 2.0, cy0 = -230.35 + (473 - 287) / 2.0;
            const Affine t = toggle->world_transform();
            const double left = t.apply_x(cx0, cy0), top = t.apply_y(cx0, cy0);
            const double right = t.apply_x(cx0 + 288, cy0 + 287), bottom = t.apply_y(cx0 + 288, cy0 + 287);
            for (const char* id : {"label_difficulty_title", "label_difficulty_desc"}) {
                auto* l = dynamic_cast<GGLabel*>(toggle->ci(id));
                ASSERT_TRUE(l) << id;
                ASSERT_FALSE(l->text.empty()) << id;
                const PixelRect r = l->screen_rect();
                EXPECT_TRUE(r.x >= left - 0.5 && r.y >= top - 0.5 && r.x + r.w <= right + 0.5 && r.y + r.h <= bottom + 0.5)
                    << id << " (" << r.x << "," << r.y << " " << r.w << "x" << r.h << ") is not on the card (" << left << ","
                    << top << " to " << right << "," << bottom << ")";
                const GGWrapLines lines = l->get_wrap_lines();
                EXPECT_LE(lines.count * l->get_font_height(), l->size.y + 0.5) << id << ": its lines fit its box";
                EXPECT_LE(lines.width, l->size.x + 0.5) << id << ": no line is wider than its box";
            }
        }
    }
}

}  // namespace
}  // namespace zq
