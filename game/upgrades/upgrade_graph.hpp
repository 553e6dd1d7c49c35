#pragma once
// The hex-grid upgrade trees of data/zui_templates/balance_hex.tsv: one tree
// per hero and per power and the four global tower trees, drawn in a grid of
// tab-separated cells. Node cells hold ids, link cells "/", "\" or "|" join
// two node cells, "*" marks a joint the view covers. The evaluation walks a
// tree from its origin and says what can be bought, what is shut out at a
// decision and which links light.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"
#include "game/upgrades/upgrade_state.hpp"

namespace zq::game {

/// One end of a link: the node at the other end and the link's cell.
struct GraphEdge {
    std::string to;
    int x = 0;
    int y = 0;
};

struct GraphNode {
    int x = 0;
    int y = 0;
    std::optional<double> cost;  ///< from the upgrade data; none on decisions
    std::vector<GraphEdge> edges;
};

struct MaskCell {
    int x = 0;
    int y = 0;
};

struct TreeGraph {
    std::vector<std::vector<std::string>> rows;  ///< the grid rows as read
    std::map<std::string, GraphNode, std::less<>> nodes;
    std::vector<MaskCell> masks;
};

/// What a tree offers with some points left.
struct TreeEvaluation {
    std::set<std::string, std::less<>> enable_buttons;       ///< offered and affordable
    std::vector<std::string> available_nodes;                ///< the same, in offering order
    std::set<std::string, std::less<>> unavailable_buttons;  ///< offered, too dear
    std::map<std::string, std::string, std::less<>> block_buttons;  ///< shut out -> the choice taken
    std::map<std::string, GraphEdge, std::less<>> active_links;     ///< "x_y" -> the lit link
};

/// Decision nodes begin with "?".
bool is_decision_node(std::string_view id);

class UpgradeGraph {
public:
    /// The trees of a tab-separated text.
    static UpgradeGraph from_text(std::string_view text);
    /// The trees of a file; nothing (and why) when it cannot be read.
    static std::optional<UpgradeGraph> from_file(const std::filesystem::path& file, std::string* error = nullptr);

    /// Copies each node's `cost` from `data_upgrades` (tree -> node id ->
    /// entry with `cost`), the map data's upgrade data.
    void fill_costs(const Table& data_upgrades);

    const TreeGraph* tree(std::string_view name) const;
    std::vector<std::string> tree_names() const;

    /// The walk of `tree` from its origin with `remaining_points`, bought
    /// nodes as `state` says. An unknown tree or one without a linked origin
    /// gives an empty result. An offered node without a cost counts as too dear.
    TreeEvaluation evaluate(std::string_view tree, double remaining_points, const UpgradeState& state) const;

private:
    std::map<std::string, TreeGraph, std::less<>> m_trees;
};

}  // namespace zq::game
