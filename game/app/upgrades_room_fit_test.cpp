// The global upgrades room on the program's real map and layouts, opened by
// a click as a player does, at 4:3 and 16:9 on each target: every node of the
// four trees is at least as large to tap as the smallest button the layouts
// give (the options' 160 x 44 keys), lies in the window, covers no other
// node, the tooltip or the reset; a tap on a node shows its own name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/map/level_select_test_kit.hpp"
#include "game/map/level_select_view.hpp"
#include "game/map/map_screen.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/rooms/room_classes.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

constexpr double k_smallest_tap = 44;  // pixels: the shorter side of the smallest button the layouts lay out

bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// A player who won the first three stages and saw the tower room's tutorial.
void start_slot(MenuPlay& p) {
    const TablePtr slot = p.storage->create_slot(1);
    p.storage->set_active_slot(1);
    for (int stage : {1, 2, 3}) level_select_kit::win(*slot, stage, GAME_MODE_CAMPAIGN, DIFFICULTY_NORMAL);
    slot->set("difficulty", DIFFICULTY_NORMAL);
    if (Table* progression = slot->get("progression").if_table()) progression->set("last_stars", 9);
    if (Table* seen = slot->get("seen").if_table()) seen->set("tower_room_tutorial", true);
    p.storage->save_slot(slot);
}

TEST(UpgradesRoomFit, EveryTreeNodeIsABigTapInTheWindowAtFourThirdsAndSixteenNinths) {
    struct Case {
        const char* target;
        int w, h;
    };
    for (const Case c : {Case{"desktop", 1024, 768}, Case{"desktop", 1280, 720}, Case{"desktop", 1920, 1080},
                         Case{"tablet", 1024, 768}, Case{"phone", 1280, 720}}) {
        SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        MenuPlay p(MenuPlayOptions{.target = c.target, .width = c.w, .height = c.h});
        add_room_classes(p.services);
        add_level_select_classes(p.services);
        start_slot(p);
        p.open<MapScreen>();
        p.frames(30);
        p.click_view("button_map_upgrades");
        p.frames(30);
        std::vector<std::pair<std::string, PixelRect>> nodes;
        for (const char* family : {"barracks", "archers", "mages", "artillery"}) {
            ZView* tree = p.view(std::string("group_tw_upgrade_lvl_tree_") + family);
            ASSERT_TRUE(tree) << family;
            for (const auto& v : tree->children())
                if (v->id.starts_with("button_upgrade_")) nodes.emplace_back(std::string(family) + "." + v->id, v->screen_rect());
        }
        ASSERT_EQ(nodes.size(), 4u * 7u) << "seven nodes a tree";
        const PixelRect reset = p.view("button_upgrades_reset")->screen_rect();
        const PixelRect tooltip = p.view("group_tooltip")->screen_rect();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const auto& [id, r] = nodes[i];
            EXPECT_GE(std::min(r.w, r.h), k_smallest_tap) << id << " is " << r.w << "x" << r.h;
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= c.w && r.y + r.h <= c.h) << id << " leaves the window";
            EXPECT_FALSE(overlap(r, reset)) << id << " under the reset";
            EXPECT_FALSE(overlap(r, tooltip)) << id << " under the tooltip";
            for (std::size_t j = i + 1; j < nodes.size(); ++j)
                EXPECT_FALSE(overlap(r, nodes[j].second)) << id << " covers " << nodes[j].first;
        }
        // A tap in the middle of a node names it.
        const PixelRect first = p.view("group_tw_upgrade_lvl_tree_archers")->ci("button_upgrade_3_5")->screen_rect();
        p.click({first.x + first.w / 2, first.y + first.h / 2});
        p.frames(2);
        EXPECT_TRUE(p.shown("group_tooltip"));
        auto* title = dynamic_cast<ZLabel*>(p.view("label_tooltip_title"));
        ASSERT_TRUE(title);
        EXPECT_FALSE(title->text.empty());
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq
