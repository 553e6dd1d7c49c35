// The upgrade trees on their layouts: every cell of every tree of the tree
// file has its view in its kind's layout, and a purchase made by clicks
// shows at once on the node, its link and the nodes it opens.

#include <gtest/gtest.h>

#include <string>

#include "game/rooms/hex_tree_view.hpp"
#include "game/rooms/rooms_test_screen.hpp"
#include "game/upgrades/upgrade_graph.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using rooms_test::RoomsScreen;

std::string cell(const char* kind, int x, int y) { return std::string(kind) + "_" + std::to_string(x) + "_" + std::to_string(y); }

const char* layout_of(const std::string& tree) {
    if (tree.starts_with("hero_")) return "group_hero_lvl_tree";
    if (tree.starts_with("power_")) return "group_power_lvl_tree";
    if (tree.starts_with("tower_")) return "group_tower_lvl_tree";
    return "group_tw_upgrade_lvl_tree";
}

TEST(HexTreeLayouts, EveryNodeLinkAndJointOfEveryTreeHasItsCellInItsKindsLayout) {
    MenuPlay p;
    add_room_classes(p.services);
    auto& screen = p.open<RoomsScreen>("power_room_view", "ZView", "");
    const auto graph = game::UpgradeGraph::from_file(p.services.data / "zui_templates" / "balance_hex.tsv");
    ASSERT_TRUE(graph);
    int trees = 0;
    for (const std::string& name : graph->tree_names()) {
        const game::TreeGraph* t = graph->tree(name);
        std::unique_ptr<ZView> v = screen.build(layout_of(name));
        ASSERT_TRUE(v && t) << name;
        ++trees;
        for (const auto& [id, n] : t->nodes) {
            if (id == "origin" || game::is_decision_node(id)) continue;
            EXPECT_TRUE(v->ci(cell("button_upgrade", n.x, n.y))) << name << ": node " << id;
            for (const game::GraphEdge& e : n.edges) EXPECT_TRUE(v->ci(cell("connection", e.x, e.y))) << name << ": link to " << e.to;
        }
        for (const game::MaskCell& m : t->masks) EXPECT_TRUE(v->ci(cell("mask", m.x, m.y))) << name;
    }
    EXPECT_GE(trees, 4);
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

// A view of the power tree shown: a node's part, or a cell itself. The hero
// and tower trees of the same room hold cells of the same ids, hidden.
bool part_shown(MenuPlay& p, const std::string& cell_id, const char* part = nullptr) {
    const ZView* tree = p.view("group_power_lvl_tree");
    const ZView* b = tree ? tree->ci(cell_id) : nullptr;
    const ZView* v = b && part ? b->ci(part) : b;
    return v && !v->hidden;
}

TEST(HexTreeView, ABuyByClicksLightsTheNodeAndItsLinkOffersTheNextAndMarksTheOtherChoice) {
    MenuPlay p;
    add_room_classes(p.services);
    rooms_test::make_slot(p, [](Table& slot) {
        // Level 3: two points.
        slot.get("powers").as_table()->get("status").as_table()->get("reinforcements").as_table()->set("xp", 1500.0);
    });
    p.open<RoomsScreen>("power_room_view", "PowerRoomView",
                        "background_id = 'modal_bg_rooms', content_id = 'group_power_room', children = { { id = 'group_power_room', class = 'ZView' } }");
    p.click_view("button_open");
    p.click_view("button_upgrade");
    ASSERT_TRUE(p.shown("group_power_lvl_tree"));
    // Before: the first choices offered with their price, the rest greyed, no link lit.
    const std::string l2a = "button_upgrade_5_5", l2b = "button_upgrade_5_9", l3 = "button_upgrade_7_7", l4a = "button_upgrade_9_1";
    EXPECT_TRUE(part_shown(p, l2a, "image_upgrade_cost_bg"));
    EXPECT_TRUE(part_shown(p, l2a, "image_upgrade_frame"));
    EXPECT_FALSE(part_shown(p, l2a, "image_upgrade_bought"));
    EXPECT_TRUE(part_shown(p, l3, "image_upgrade_frame_disabled"));
    EXPECT_TRUE(part_shown(p, l3, "image_upgrade_cost_bg_disabled"));
    EXPECT_FALSE(part_shown(p, "connection_4_6"));

    p.click_view(l2a);  // selected: its buy mark, nothing bought yet
    EXPECT_TRUE(part_shown(p, l2a, "image_upgrade_level_up"));
    EXPECT_FALSE(part_shown(p, l2a, "image_upgrade_bought"));
    p.click_view(l2a);  // bought
    EXPECT_TRUE(part_shown(p, l2a, "image_upgrade_bought"));
    EXPECT_FALSE(part_shown(p, l2a, "image_upgrade_cost_bg")) << "a bought node shows no price";
    EXPECT_FALSE(part_shown(p, l2a, "image_upgrade_level_up"));
    EXPECT_TRUE(part_shown(p, "connection_2_8")) << "the root's link to the decision";
    EXPECT_TRUE(part_shown(p, "connection_4_6")) << "the decision's link to the bought choice";
    EXPECT_FALSE(part_shown(p, "connection_4_8")) << "the other choice's link stays grey";
    EXPECT_TRUE(part_shown(p, l2b, "group_image_swap")) << "the other choice can be swapped in";
    EXPECT_FALSE(part_shown(p, l2b, "image_upgrade_cost_bg_disabled"));
    EXPECT_TRUE(part_shown(p, l3, "image_upgrade_cost_bg")) << "the next node is offered";
    EXPECT_TRUE(part_shown(p, l3, "image_upgrade_frame"));
    EXPECT_TRUE(part_shown(p, l4a, "image_upgrade_frame_disabled")) << "beyond stays out of reach";
    const auto* tree = dynamic_cast<HexTreeView*>(p.view("group_power_lvl_tree"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->node_state("l2a"), "bought");
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

}  // namespace
}  // namespace zq
