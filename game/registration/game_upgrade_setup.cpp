/*
 * Makes the upgrade tree the stages use, and replays a list of node purchases for one hero against
 * a save slot. The replay first loads the settings, map data and graph, then turns experience into
 * a level and the level into points. Each node is then put to the graph with the points still
 * left. Purchases gather in a copy, and the slot is written only after the last one is accepted.
 */
#include "game/registration/game_upgrade_setup.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/table_file.hpp"
#include "framework/shell/game_settings.hpp"
#include "framework/sim/xp_tracking_systems.hpp"
#include "game/balance/balance_table.hpp"
#include "game/upgrades/game_upgrade_tree.hpp"
#include "game/upgrades/upgrade_graph.hpp"

namespace zq::game {

std::unique_ptr<UpgradeTree> make_game_upgrade_tree(LogHub& logs, const std::filesystem::path& data_dir) {
    const Logger log(logs, "upgrades");
    TablePtr effects = GameUpgradeTree::load_effects(data_dir / "upgrade_effects.tbl", log);
    const std::shared_ptr<const BalanceRead> balance = shared_balance_file(data_dir / "balance" / "balance.btbl");
    // Not fatal: the tree is still made, with a null balance root.
    if (!balance || !balance->ok()) log.error("the balance table does not load: upgrades bring no numbers");
    return std::make_unique<GameUpgradeTree>(logs, std::move(effects), balance && balance->ok() ? balance->root : nullptr);
}

namespace {

std::string number_text(double v) {
    // Whole numbers lose their decimals: 3.0 gives "3", while 2.5 gives "2.500000".
    return std::floor(v) == v ? std::to_string(static_cast<long long>(v)) : std::to_string(v);
}

}  // namespace

std::string learn_hero_tree(Table& slot, const std::filesystem::path& data_dir, const std::string& hero,
                            std::optional<double> xp, const std::vector<std::string>& nodes) {
    const Table* heroes = slot.get("heroes").if_table();
    const Table* statuses = heroes ? heroes->get("status").if_table() : nullptr;
    // Points into the slot itself, because the experience is written through it at the end.
    Table* status = statuses ? statuses->get(hero).if_table() : nullptr;
    if (!status) return "unknown hero " + hero;
    const TableFileRead settings_read = read_table_file(data_dir / "game_settings.tbl");
    if (!settings_read.table) return settings_read.error;
    const TableFileRead map_read = read_table_file(data_dir / "map_data.tbl");
    const Table* data_upgrades = map_read.table ? map_read.table->get("data_upgrades").if_table() : nullptr;
    if (!data_upgrades) return map_read.table ? "map_data.tbl has no data_upgrades" : map_read.error;
    std::string why;
    std::optional<UpgradeGraph> graph = UpgradeGraph::from_file(data_dir / "zui_templates" / "balance_hex.tsv", &why);
    if (!graph) return why;
    graph->fill_costs(*data_upgrades);
    const TreeGraph* tree = graph->tree(hero);
    if (!tree) return hero + " has no upgrade tree";

    // The hero's level and points as the hero room counts them.
    const TablePtr& settings = settings_read.table;
    const double had_xp = xp ? *xp : status->get("xp").number_or(0);
    const double counted_xp = GameSettings(settings).hero_entry_xp(hero, had_xp);
    const std::vector<double> thresholds = settings_list(settings, "hero_xp_thresholds");
    const std::vector<double> points_at = settings_list(settings, "skill_points_for_hero_level");
    const double level = unit_level(counted_xp, thresholds, static_cast<double>(thresholds.size()) + 1).level;
    // Level 1 reads index 0. The floor of 1 keeps a lower level from wrapping the unsigned index.
    const std::size_t at = static_cast<std::size_t>(std::max(1.0, level)) - 1;
    // A level past the end of the list gives 0 points, not those of the last entry.
    const double points = at < points_at.size() ? points_at[at] : 0;
    const Table* costs = data_upgrades->get(hero).if_table();
    const auto cost_of = [&](const std::string& node) {
        const Table* n = costs ? costs->get(node).if_table() : nullptr;
        // A node without a cost entry counts as free.
        return n ? n->get("cost").number_or(0) : 0.0;
    };

    const Table* trees = slot.get("upgrades_trees").if_table();
    const TablePtr all = trees ? trees->deep_copy() : Table::make();
    const Table* had = all->get(hero).if_table();
    TablePtr bought = had ? had->deep_copy() : Table::make();
    double spent = 0;
    // Nodes the slot already holds use up points too: with 10 points and old nodes costing 3 and
    // 2, the first new one has 5 to draw on.
    for (const Value& v : bought->array())
        if (v.is_string()) spent += cost_of(v.as_string());
    for (const std::string& node : nodes) {
        // The state is rebuilt for each node, so one bought earlier in the list can open those
        // after it.
        all->set(hero, bought->deep_copy());
        UpgradeState state;
        state.set_levels(all);
        const double left = points - spent;
        const TreeEvaluation eval = graph->evaluate(hero, left, state);
        if (eval.enable_buttons.contains(node)) {
            bought->push(Value(node));
            spent += cost_of(node);
            continue;
        }
        const std::string of = " of " + hero + "'s tree";
        // The node was not offered; these tests look for the reason. Names that cannot be bought
        // go first, and the last return takes whatever no test explained.
        if (node == "origin" || is_decision_node(node) || !tree->nodes.contains(node)) return "no node " + node + of;
        // Also met when the slot held the node before this call.
        if (state.has_upgrade(hero, node)) return "node " + node + of + " is bought twice";
        if (eval.unavailable_buttons.contains(node))
            return "node " + node + of + " costs " + number_text(cost_of(node)) + " points; level " +
                   number_text(level) + " (" + number_text(counted_xp) + " experience) leaves " + number_text(left);
        if (const auto shut = eval.block_buttons.find(node); shut != eval.block_buttons.end())
            return "node " + node + of + " is shut out by " + shut->second + ", bought before";
        return "node " + node + of + " needs the nodes before it bought first";
    }
    // Nothing can fail from here on. The experience is stored as passed in, not as counted for the
    // level.
    if (xp) status->set("xp", *xp);
    if (!slot.get("upgrades_trees").is_table()) slot.set("upgrades_trees", Table::make());
    // Only this hero's list is replaced; the working copy of the other heroes' trees is dropped.
    slot.get("upgrades_trees").as_table()->set(hero, bought);
    return "";
}

}  // namespace zq::game
