/*
 * Checks the graph on small texts written in place and on the game's own tree file. The first
 * tests spell out a grid cell by cell, so the expected coordinates and link keys can be counted by
 * hand. The GameTrees tests read the files under data/ and fix tree sizes, costs and the offers
 * that follow from chosen purchases.
 */
#include "game/upgrades/upgrade_graph.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "framework/core/notation.hpp"

namespace zq::game {
namespace {

std::vector<std::string> sorted(const std::set<std::string, std::less<>>& s) { return {s.begin(), s.end()}; }

std::vector<std::string> keys(const std::map<std::string, GraphEdge, std::less<>>& m) {
    std::vector<std::string> out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
}

// Packs the ids into a table with one list under the tree's name, the shape set_levels takes;
// other trees then count as having nothing bought.
UpgradeState bought(std::string_view tree, std::initializer_list<const char*> nodes) {
    TablePtr list = Table::make();
    for (const char* n : nodes) list->push(std::string(n));
    TablePtr t = Table::make();
    t->set(tree, list);
    UpgradeState s;
    s.set_levels(t);
    return s;
}

// The worked example: a decision below the origin with choices A above and B below.
constexpr std::string_view k_example =
    "head\thex_grid\tt\n"
    "\t\t\t\tA\n"
    "\t\t\t\t\n"
    "\t\torigin\t\t|\n"
    "\t\t\t\\\n"
    "\t\t\t\t?d\n"
    "#\n"
    "\t\t\t\t\n"
    "\t\t\t\t|\n"
    "\n"
    "\t\t\t\tB\n";

// In the grid, origin stands at (1, 3), the diagonal link at (2, 4), ?d at (3, 5), the bars at (3,
// 3) and (3, 7), A at (3, 1) and B at (3, 9). Both bars share the decision's column, so A and B
// are its choices.
TEST(UpgradeGraph, DecisionOffersBothChoicesThenShutsOutTheOther) {
    UpgradeGraph g = UpgradeGraph::from_text(k_example);
    TablePtr data = Table::make();
    data->set("t", Table::make_record({{"A", Table::make_record({{"cost", 1}})}, {"B", Table::make_record({{"cost", 2}})}}));
    g.fill_costs(*data);
    const TreeGraph* t = g.tree("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nodes.at("?d").x, 3);
    EXPECT_EQ(t->nodes.at("?d").y, 5);  // the comment row takes no row number

    // One point pays for A at 1 but not for B at 2. The link 2_4 is lit before anything is bought,
    // since origin counts as bought and the other end is a decision.
    const TreeEvaluation none = g.evaluate("t", 1, UpgradeState{});
    EXPECT_EQ(none.available_nodes, std::vector<std::string>{"A"});
    EXPECT_EQ(sorted(none.unavailable_buttons), std::vector<std::string>{"B"});
    EXPECT_EQ(keys(none.active_links), std::vector<std::string>{"2_4"});

    // Five points would pay for B too, so its absence from the offers comes from the decision and
    // not from its cost.
    const TreeEvaluation a = g.evaluate("t", 5, bought("t", {"A"}));
    EXPECT_TRUE(a.available_nodes.empty());
    EXPECT_EQ(a.block_buttons.at("B"), "A");
    EXPECT_EQ(keys(a.active_links), (std::vector<std::string>{"2_4", "3_3"}));
}

TEST(UpgradeGraph, EdgeCasesOfTheFile) {
    // A later tree of one name replaces the earlier; "#x" is a grid row.
    const UpgradeGraph g = UpgradeGraph::from_text(
        "h\thex_grid\tt\n\t\torigin\n\n\t\t|\n\n\t\tX\n"
        "h\thex_grid\tt\n#x\t\t\n\t\torigin\n\n\t\t|\n\n\t\tY\n");
    const TreeGraph* t = g.tree("t");
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->nodes.contains("X"));
    EXPECT_EQ(t->nodes.at("Y").y, 6);
    // No cost in the data: offered but too dear; no origin: nothing at all.
    EXPECT_EQ(sorted(g.evaluate("t", 99, UpgradeState{}).unavailable_buttons), std::vector<std::string>{"Y"});
    // A and B are linked and so become nodes, but the walk starts at "origin" and finds none.
    const UpgradeGraph bare = UpgradeGraph::from_text("h\thex_grid\tu\n\t\tA\n\n\t\t|\n\n\t\tB\n");
    const TreeEvaluation e = bare.evaluate("u", 9, UpgradeState{});
    EXPECT_TRUE(e.available_nodes.empty() && e.unavailable_buttons.empty() && e.active_links.empty());
}

// The game's own trees with the map data's costs.
struct GameTrees : ::testing::Test {
    // The paths here are relative, so these tests have to run from the directory that holds data/.
    UpgradeGraph graph = *UpgradeGraph::from_file("data/zui_templates/balance_hex.tsv");
    GameTrees() {
        std::ifstream in("data/map_data.tbl");
        std::stringstream s;
        s << in.rdbuf();
        const ReadResult r = read_notation(s.str(), NotationMode::data);
        graph.fill_costs(*r.value.as_table()->get("data_upgrades").as_table());
    }
};

TEST_F(GameTrees, EveryTreeHasItsShapeAndEveryNodeACost) {
    const std::vector<std::string> names = graph.tree_names();
    EXPECT_EQ(names.size(), 4u + 15u + 13u + 4u);
    for (const std::string& name : names) {
        const TreeGraph& t = *graph.tree(name);
        // A hero's tree: twelve, and the two steps past each branch.
        const std::size_t want = name.starts_with("hero_") ? 16 : name.starts_with("power_") ? 11 : name.starts_with("tower_") ? 8 : 9;
        EXPECT_EQ(t.nodes.size(), want) << name;  // origin and decisions included
        for (const auto& [id, node] : t.nodes) {
            if (is_decision_node(id) || id == "origin") continue;
            EXPECT_TRUE(node.cost.has_value()) << name << "." << id;
        }
    }
    EXPECT_EQ(graph.tree("hero_zudova")->masks.size(), 4u);
}

TEST_F(GameTrees, PowerTreeDecisionsSwapsAndLitLinks) {
    const std::string tree = "power_rain_of_fire";
    const TreeEvaluation fresh = graph.evaluate(tree, 1, UpgradeState{});
    EXPECT_EQ(fresh.available_nodes, (std::vector<std::string>{"l2a", "l2b"}));
    EXPECT_EQ(keys(fresh.active_links), std::vector<std::string>{"2_8"});

    // l3 is on offer but not bought, so the link to it stays dark and only 2_8 and 4_6 are lit.
    const TreeEvaluation a = graph.evaluate(tree, 1, bought(tree, {"l2a"}));
    EXPECT_EQ(a.available_nodes, std::vector<std::string>{"l3"});
    EXPECT_EQ(a.block_buttons.at("l2b"), "l2a");
    EXPECT_EQ(keys(a.active_links), (std::vector<std::string>{"2_8", "4_6"}));

    // The swap: l2b in place of l2a keeps what lies beyond the decision.
    const TreeEvaluation b = graph.evaluate(tree, 0, bought(tree, {"l2b", "l3"}));
    EXPECT_EQ(b.block_buttons.at("l2a"), "l2b");
    // With 0 points left the nodes after l3 are still reached, but they land among the too dear
    // ones.
    EXPECT_EQ(sorted(b.unavailable_buttons), (std::vector<std::string>{"l4a", "l4b"}));
    EXPECT_EQ(keys(b.active_links), (std::vector<std::string>{"2_8", "4_8", "6_8", "8_6"}));
}

TEST_F(GameTrees, HeroTreeOffersByPointsAndJoinsTwoRoutesOnce) {
    const std::string tree = "hero_zudova";
    EXPECT_EQ(graph.evaluate(tree, 1, UpgradeState{}).available_nodes,
              (std::vector<std::string>{"skill_1", "skill_2"}));
    const TreeEvaluation both = graph.evaluate(tree, 2, bought(tree, {"skill_1", "skill_2"}));
    EXPECT_EQ(both.available_nodes, std::vector<std::string>{"skill_3"});  // joined to both, listed once
    // The same purchases with one point less move skill_3 from one set to the other, which places
    // its cost above 1 and at most 2.
    const TreeEvaluation poor = graph.evaluate(tree, 1, bought(tree, {"skill_1", "skill_2"}));
    EXPECT_TRUE(poor.available_nodes.empty());
    EXPECT_EQ(sorted(poor.unavailable_buttons), std::vector<std::string>{"skill_3"});
}

TEST_F(GameTrees, GlobalTreeChoiceLeadsOnToTheLastNode) {
    const std::string tree = "archers";
    // The walk passes the decision through l3b, so what it offers next is l4b, while l3a is shut
    // out even with 9 points left.
    const TreeEvaluation e = graph.evaluate(tree, 9, bought(tree, {"l1", "l2", "l3b"}));
    EXPECT_EQ(e.block_buttons.at("l3a"), "l3b");
    EXPECT_EQ(e.available_nodes, std::vector<std::string>{"l4b"});
    const TreeEvaluation last = graph.evaluate(tree, 9, bought(tree, {"l1", "l2", "l3b", "l4b"}));
    EXPECT_EQ(last.available_nodes, std::vector<std::string>{"l5"});
}

}  // namespace
}  // namespace zq::game
