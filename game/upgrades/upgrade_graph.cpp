/*
 * Cuts a tab-separated text into grids, turns the link cells of a grid into a graph and walks that
 * graph to sort its nodes into affordable, too dear and shut out. Reading and linking happen in
 * from_text; fill_costs then has to run before evaluate, since a node without a cost cannot be
 * afforded. A walk keeps its results and visited set to itself, so evaluate changes neither the
 * graph nor the bought state.
 */
#include "game/upgrades/upgrade_graph.hpp"

#include <fstream>
#include <limits>
#include <sstream>

namespace zq::game {
namespace {

bool is_link(std::string_view cell) { return cell == "/" || cell == "\\" || cell == "|"; }

// A node text: anything but an empty cell and a link; "*" counts.
bool is_node_text(std::string_view cell) { return !cell.empty() && !is_link(cell); }

// Empty cells are kept because a cell's position is its grid coordinate: two tabs and an "A" give
// "", "" and "A". An empty text still gives one row with one empty cell.
std::vector<std::vector<std::string>> split_rows(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // A file's final newline ends its last row rather than opening one.
        if (last && line.empty() && !rows.empty()) break;
        std::vector<std::string> cells;
        std::size_t c = 0;
        while (true) {
            const std::size_t tab = line.find('\t', c);
            cells.emplace_back(line.substr(c, tab == std::string_view::npos ? std::string_view::npos : tab - c));
            if (tab == std::string_view::npos) break;
            c = tab + 1;
        }
        rows.push_back(std::move(cells));
        if (last) break;
        start = end + 1;
    }
    return rows;
}

// The cell at grid (x, y), x = column - 2; empty outside the grid.
std::string_view cell_at(const TreeGraph& t, int x, int y) {
    if (y < 1 || static_cast<std::size_t>(y) > t.rows.size()) return {};
    const std::vector<std::string>& row = t.rows[static_cast<std::size_t>(y) - 1];
    const int col = x + 2;
    if (col < 1 || static_cast<std::size_t>(col) > row.size()) return {};
    return row[static_cast<std::size_t>(col) - 1];
}

// Nodes come into being only as ends of a link, so a node cell that no link touches is missing
// from the nodes. Rows are scanned from top to bottom, which fixes the order of a node's edges and
// with it the order in which evaluate offers them.
void build(TreeGraph& t) {
    for (int y = 1; y <= static_cast<int>(t.rows.size()); ++y) {
        const std::vector<std::string>& row = t.rows[static_cast<std::size_t>(y) - 1];
        for (int x = 1; x + 2 <= static_cast<int>(row.size()); ++x) {
            const std::string_view c = cell_at(t, x, y);
            if (c == "*") {
                t.masks.push_back({x, y});
                continue;
            }
            if (!is_link(c)) continue;
            int ax = x, ay = y, bx = x, by = y;
            if (c == "/") {
                ax = x + 1, ay = y - 1, bx = x - 1, by = y + 1;
            } else if (c == "\\") {
                ax = x - 1, ay = y - 1, bx = x + 1, by = y + 1;
            } else {
                // A bar reaches two rows up and down, unlike the slashes, which reach one: a bar
                // at (3, 3) joins the cells (3, 1) and (3, 5).
                ay = y - 2, by = y + 2;
            }
            const std::string a(cell_at(t, ax, ay));
            const std::string b(cell_at(t, bx, by));
            if (!is_node_text(a) || !is_node_text(b)) continue;
            auto [na, a_new] = t.nodes.try_emplace(a);
            // The first link that names a node fixes its place; a later link to the same id adds
            // an edge and leaves x and y alone.
            if (a_new) na->second.x = ax, na->second.y = ay;
            auto [nb, b_new] = t.nodes.try_emplace(b);
            if (b_new) nb->second.x = bx, nb->second.y = by;
            t.nodes[a].edges.push_back({b, x, y});
            t.nodes[b].edges.push_back({a, x, y});
        }
    }
}

std::string link_key(const GraphEdge& e) { return std::to_string(e.x) + "_" + std::to_string(e.y); }

struct Walk {
    const TreeGraph& g;
    std::string_view tree;
    double points;
    const UpgradeState& state;
    TreeEvaluation out;
    std::set<std::string, std::less<>> visited;

    bool bought(std::string_view id) const { return id == "origin" || state.has_upgrade(tree, id); }

    void offer(const std::string& id) {
        const auto it = g.nodes.find(id);
        const std::optional<double> cost = it == g.nodes.end() ? std::nullopt : it->second.cost;
        if (cost && *cost <= points) {
            if (out.enable_buttons.insert(id).second) out.available_nodes.push_back(id);
        } else {
            out.unavailable_buttons.insert(id);
        }
    }

    void walk(const std::string& id) {
        // Edges run both ways, so without this mark two linked bought nodes could call each other
        // without end.
        if (!visited.insert(id).second) return;
        const auto it = g.nodes.find(id);
        if (it == g.nodes.end()) return;
        const GraphNode& n = it->second;
        if (bought(id)) {
            for (const GraphEdge& e : n.edges) {
                // Links left of the node lead back and are not followed, but they may still light
                // below.
                if (e.x >= n.x) walk(e.to);
                if (bought(e.to) || is_decision_node(e.to)) out.active_links[link_key(e)] = e;
            }
            return;
        }
        if (!is_decision_node(id)) {
            offer(id);
            return;
        }
        // The choices of a decision are the links in the nearest column that is not left of it;
        // links further right lead on past it. For a decision at x = 3 with links at x = 2, 3 and
        // 3, the first is skipped and the other two are the choices.
        int smallest = std::numeric_limits<int>::max();
        std::optional<std::string> taken;
        for (const GraphEdge& e : n.edges) {
            if (e.x < n.x) continue;
            smallest = std::min(smallest, e.x);
            if (bought(e.to) && e.x == smallest) {
                taken = e.to;
                out.active_links[link_key(e)] = e;
            }
        }
        // A second pass, because the nearest column is known only after the first. Until a choice
        // is bought the walk stops at offering; once one is, it goes on through that choice and
        // the links further right, and the other choices are recorded as shut out.
        for (const GraphEdge& e : n.edges) {
            if (e.x == smallest) {
                if (!taken) {
                    offer(e.to);
                } else if (bought(e.to)) {
                    walk(e.to);
                } else {
                    out.block_buttons[e.to] = *taken;
                }
            } else if (taken) {
                walk(e.to);
            }
        }
    }
};

}  // namespace

bool is_decision_node(std::string_view id) { return !id.empty() && id.front() == '?'; }

UpgradeGraph UpgradeGraph::from_text(std::string_view text) {
    UpgradeGraph graph;
    TreeGraph* open = nullptr;
    std::string open_name;
    for (std::vector<std::string>& row : split_rows(text)) {
        if (!row.empty() && row[0] == "#") continue;
        if (row.size() >= 2 && row[1] == "hex_grid") {
            open_name = row.size() >= 3 ? row[2] : std::string();
            TreeGraph& t = graph.m_trees[open_name];
            t = TreeGraph{};  // a later tree of the same name replaces the earlier
            // std::map does not move its elements, so this pointer holds while further trees are
            // added.
            open = &t;
            continue;
        }
        if (open) open->rows.push_back(std::move(row));
    }
    // Links look up to two rows down, so linking waits until the grids are complete.
    for (auto& [name, t] : graph.m_trees) build(t);
    return graph;
}

std::optional<UpgradeGraph> UpgradeGraph::from_file(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + file.string();
        return std::nullopt;
    }
    std::stringstream s;
    s << in.rdbuf();
    return from_text(s.str());
}

void UpgradeGraph::fill_costs(const Table& data_upgrades) {
    for (auto& [name, t] : m_trees) {
        const Table* data = data_upgrades.get(name).if_table();
        if (!data) continue;
        for (auto& [id, node] : t.nodes) {
            if (is_decision_node(id)) continue;
            const Table* entry = data->get(id).if_table();
            // A missing or non-numeric cost leaves the node as it was, so a second call can
            // overwrite costs but does not clear them.
            if (const double* cost = entry ? entry->get("cost").if_number() : nullptr) node.cost = *cost;
        }
    }
}

const TreeGraph* UpgradeGraph::tree(std::string_view name) const {
    const auto it = m_trees.find(name);
    return it == m_trees.end() ? nullptr : &it->second;
}

std::vector<std::string> UpgradeGraph::tree_names() const {
    std::vector<std::string> out;
    for (const auto& [name, t] : m_trees) out.push_back(name);
    return out;
}

TreeEvaluation UpgradeGraph::evaluate(std::string_view tree, double remaining_points, const UpgradeState& state) const {
    const TreeGraph* g = this->tree(tree);
    if (!g) return {};
    Walk w{*g, tree, remaining_points, state, {}, {}};
    w.walk("origin");
    return std::move(w.out);
}

}  // namespace zq::game
