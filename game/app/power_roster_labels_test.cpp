// The power room's roster, opened from the map's button by a click: each
// power's name is fitted to its card's face inside the rim, whole words
// only, 4:3 as 16:9 (the longest names, "Regeneration Circle" and
// "Teleportation Sigil", included), with the program's own faces.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/platform/program_fonts_test_kit.hpp"
#include "game/map/level_select_view.hpp"
#include "game/map/map_screen.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/rooms/room_classes.hpp"
#include "game/widgets/gg_label.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

TEST(PowerRosterLabels, EveryPowersNameFitsItsCardInWholeWords) {
    const std::pair<int, int> windows[] = {{1024, 768}, {1280, 720}};
    for (const auto& [w, h] : windows) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The program's faces: the fit measures real widths at each size.
        ProgramFonts fonts;
        MenuPlay p(MenuPlayOptions{.target = "desktop", .width = w, .height = h});
        p.services.env.fonts = &fonts.db;
        add_room_classes(p.services);
        add_level_select_classes(p.services);
        const TablePtr slot = p.storage->create_slot(1);
        p.storage->set_active_slot(1);
        slot->set("difficulty", DIFFICULTY_NORMAL);
        p.storage->save_slot(slot);
        p.open<MapScreen>();
        p.frames(30);
        p.click_view("button_map_powers");
        p.frames(30);
        ZView* room = p.view("power_room_view");
        ASSERT_TRUE(room && p.shown("power_room_view"));
        std::vector<std::string> names;
        const std::function<void(ZView&)> walk = [&](ZView& v) {
            if (v.id.starts_with("button_roster_")) {
                auto* l = dynamic_cast<GGLabel*>(v.ci("label_portrait_name"));
                ASSERT_TRUE(l) << v.id;
                names.push_back(l->text);
                SCOPED_TRACE(l->text);
                l->fit_text();
                const GGWrapLines lines = l->get_wrap_lines();
                EXPECT_LE(lines.width, l->size.x + 0.01) << "no line is wider than the name's box";
                std::vector<std::string> shown;
                for (const std::string& line : lines.lines)
                    for (const std::string& word : words(line)) shown.push_back(word);
                EXPECT_EQ(shown, words(l->text)) << "the lines hold the name's words whole (font " << l->get_fitted_font_size() << ", fitted " << l->is_fitted()
                                                << ", " << l->class_name() << ")";
                // The card's face is the portrait's width; its rim lies outside.
                const PixelRect face = v.ci("image_portrait")->screen_rect(), r = l->screen_rect();
                EXPECT_TRUE(r.x >= face.x - 0.5 && r.x + r.w <= face.x + face.w + 0.5)
                    << "the name's box (" << r.x << " to " << r.x + r.w << ") is not inside the card's rim (" << face.x << " to "
                    << face.x + face.w << ")";
            }
            for (const auto& c : v.children()) walk(*c);
        };
        walk(*room);
        EXPECT_NE(std::find(names.begin(), names.end(), "Regeneration Circle"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "Teleportation Sigil"), names.end());
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq
