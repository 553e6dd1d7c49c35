/*
 * Finds walking routes over a grid of columns with A* and looks up an acceptable cell near a given
 * one by growing squares. Both apply the same interior test before they ask the caller's validity
 * test. The route search keeps one node per cell in a flat table beside a heap whose entries may
 * be out of date; an entry that no longer matches its node is dropped when popped. The route is
 * then read backwards along the nodes' previous links, and the same table fills the debug record.
 */
#include "framework/world/grid_a_star.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <queue>

#include "framework/core/format.hpp"

namespace zq {
namespace {

int column_height(const GridColumns& grid, std::int64_t x) {
    if (x < 1 || x > static_cast<std::int64_t>(grid.size())) return 0;
    return static_cast<int>(grid[static_cast<std::size_t>(x - 1)].size());
}

// Interior test in 64 bits, so a neighbour of a far-off cell cannot overflow.
bool interior(const GridColumns& grid, std::int64_t x, std::int64_t y) {
    const auto w = static_cast<std::int64_t>(grid.size());
    return x > 1 && x < w && y > 1 && y < column_height(grid, x);
}

// Reads without a bounds check, so callers run interior() on the cell first.
std::uint32_t value_at(const GridColumns& grid, int x, int y) {
    return grid[static_cast<std::size_t>(x - 1)][static_cast<std::size_t>(y - 1)];
}

double step_cost(GridCell a, GridCell b) {
    return a.x != b.x && a.y != b.y ? GRID_DIAGONAL_COST : GRID_STEP_COST;
}

enum class NodeState : std::uint8_t { unseen, open, closed };

struct GridNode {
    double g = 0;
    double f = 0;
    // Table index of the cell this one was reached from; -1 for the start and for cells not
    // reached.
    int previous = -1;
    // Position in the open list: later entries lose ties, and a node that is
    // reopened counts from its re-entry.
    std::uint64_t seq = 0;
    NodeState state = NodeState::unseen;
};

// Snapshot of a node at the time it was pushed. The heap cannot change an entry in place, so a
// node that gets cheaper is pushed again and its older entries stay behind.
struct OpenEntry {
    double f;
    std::uint64_t seq;
    int node;
};

// Orders the heap so the top is the lowest f, ties to the earliest entry.
struct LaterFirst {
    // std::priority_queue serves the greatest element first, so the comparison is reversed: true
    // means `a` is served after `b`.
    bool operator()(const OpenEntry& a, const OpenEntry& b) const {
        if (a.f != b.f) return a.f > b.f;
        return a.seq > b.seq;
    }
};

// The node table over the bounding box of the grid: one node per cell.
class Nodes {
public:
    explicit Nodes(const GridColumns& grid) : m_width(static_cast<int>(grid.size())) {
        for (const auto& column : grid) m_height = std::max(m_height, static_cast<int>(column.size()));
        m_nodes.resize(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height));
    }
    bool contains(GridCell c) const { return c.x >= 1 && c.x <= m_width && c.y >= 1 && c.y <= m_height; }
    // Column by column. With a height of 10, cell (3, 4) becomes 2 * 10 + 3 = 23, and cell(23)
    // gives back 23 / 10 + 1 = 3 and 23 % 10 + 1 = 4. Only meaningful for cells that contains()
    // accepts.
    int index(GridCell c) const { return (c.x - 1) * m_height + (c.y - 1); }
    GridCell cell(int index) const { return {index / m_height + 1, index % m_height + 1}; }
    GridNode& operator[](int index) { return m_nodes[static_cast<std::size_t>(index)]; }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<GridNode> m_nodes;
};

template <typename F>
void for_each_neighbor(GridCell c, const GridColumns& grid, const CellTest& valid, F&& f) {
    // This visiting order decides the order in which get_path hands out seq, and so which of two
    // equal estimates wins.
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) {
            if (i == 0 && j == 0) continue;
            const std::int64_t x = std::int64_t{c.x} + i;
            const std::int64_t y = std::int64_t{c.y} + j;
            if (!interior(grid, x, y)) continue;
            const GridCell n{static_cast<int>(x), static_cast<int>(y)};
            if (valid(n.x, n.y, value_at(grid, n.x, n.y))) f(n);
        }
    }
}

}  // namespace

bool grid_interior(const GridColumns& grid, int x, int y) {
    return interior(grid, x, y);
}

// Works in double, so far-apart coordinates cannot overflow an int. A diagonal step measures
// 1.41421..., slightly more than GRID_DIAGONAL_COST, so the estimate can exceed the real cost;
// this is how get_path can reach a closed cell more cheaply later.
double heuristic_cost(GridCell a, GridCell b) {
    const double dx = static_cast<double>(a.x) - static_cast<double>(b.x);
    const double dy = static_cast<double>(a.y) - static_cast<double>(b.y);
    return std::sqrt(dx * dx + dy * dy);
}

std::vector<GridCell> get_neighbors(GridCell cell, const GridColumns& grid, const CellTest& valid) {
    std::vector<GridCell> out;
    for_each_neighbor(cell, grid, valid, [&](GridCell n) { out.push_back(n); });
    return out;
}

std::optional<std::vector<GridCell>> get_path(GridCell start, GridCell goal, const GridColumns& grid,
                                              const CellTest& valid, const Logger* log, AStarDebug* debug) {
    if (log) log->debug("start");
    Nodes nodes(grid);
    std::vector<int> met;  // only kept for the debug record
    std::priority_queue<OpenEntry, std::vector<OpenEntry>, LaterFirst> open;
    std::uint64_t next_seq = 0;
    int iterations = 0;
    bool found = start == goal;
    // A goal outside the table gets -1, which no popped node equals, so the search runs until the
    // heap is empty.
    const int goal_index = nodes.contains(goal) ? nodes.index(goal) : -1;

    if (found) {
        iterations = 1;
    } else if (!nodes.contains(start)) {
        // Every neighbour of a cell outside the grid's box lies on its border
        // or outside it, so the search ends after its first step.
        iterations = 1;
    } else {
        // The start is taken as it is, without the interior or validity test, so a route may leave
        // from a wall or a border cell.
        const int s = nodes.index(start);
        nodes[s] = GridNode{0, heuristic_cost(start, goal), -1, next_seq++, NodeState::open};
        open.push({nodes[s].f, nodes[s].seq, s});
        if (debug) met.push_back(s);
        while (!open.empty()) {
            const OpenEntry top = open.top();
            open.pop();
            GridNode& current = nodes[top.node];
            // Skips outdated entries: the node was closed since, was reopened under a new seq, or
            // got a lower f and was pushed again. They do not count as iterations.
            if (current.state != NodeState::open || current.seq != top.seq || current.f != top.f) continue;
            ++iterations;
            // The goal counts as reached when it is popped, not when first pushed, because a
            // cheaper way to it may still turn up while it waits.
            if (top.node == goal_index) {
                found = true;
                break;
            }
            const GridCell c = nodes.cell(top.node);
            const double g = current.g;
            for_each_neighbor(c, grid, valid, [&](GridCell n) {
                const int k = nodes.index(n);
                GridNode& node = nodes[k];
                const double tentative = g + step_cost(c, n);
                if (node.state == NodeState::closed) {
                    if (node.g <= tentative) return;
                    node.state = NodeState::unseen;
                } else if (node.state == NodeState::open && node.g <= tentative) {
                    return;
                }
                // A reopened cell is marked unseen as well, but its previous is already set, which
                // keeps it from being listed twice.
                if (debug && node.state == NodeState::unseen && node.previous < 0 && k != s) met.push_back(k);
                node.previous = top.node;
                node.g = tentative;
                node.f = tentative + heuristic_cost(n, goal);
                // A cell that is already open keeps its seq, and so its rank among ties, although
                // its f drops.
                if (node.state != NodeState::open) {
                    node.state = NodeState::open;
                    node.seq = next_seq++;
                }
                open.push({node.f, node.seq, k});
            });
            nodes[top.node].state = NodeState::closed;
        }
    }

    std::optional<std::vector<GridCell>> result;
    if (found) {
        result.emplace();
        if (start != goal) {
            // Walks from the goal back and stops before the start, hence the reverse below. When
            // start and goal are the same cell the route is present but empty.
            for (int k = goal_index; k >= 0 && nodes.cell(k) != start; k = nodes[k].previous) {
                result->push_back(nodes.cell(k));
            }
            std::reverse(result->begin(), result->end());
        }
    }
    if (debug) {
        *debug = AStarDebug{};
        debug->iterations = iterations;
        debug->start = start;
        debug->goal = goal;
        for (const auto& column : grid) debug->column_heights.push_back(static_cast<int>(column.size()));
        std::vector<std::pair<std::uint64_t, GridCell>> closed;
        for (const int k : met) {
            const GridCell c = nodes.cell(k);
            debug->nodes.push_back(c);
            debug->cost_back[c] = nodes[k].g;
            debug->cost_forward[c] = nodes[k].f;
            if (nodes[k].state == NodeState::closed) closed.emplace_back(nodes[k].seq, c);
        }
        // No search ran in this case, so the one cell is entered by hand with zero costs.
        if (start == goal) {
            debug->nodes.push_back(start);
            debug->cost_back[start] = 0;
            debug->cost_forward[start] = 0;
        }
        std::sort(closed.begin(), closed.end());
        for (const auto& entry : closed) debug->closed.push_back(entry.second);
        debug->result = result;
    }
    if (log) log->debug("end. iterations %s", iterations);
    return result;
}

std::optional<GridCell> find_nearest_valid(GridCell cell, const GridColumns& grid, const CellTest& valid,
                                           int max_distance) {
    const auto w = static_cast<std::int64_t>(grid.size());
    std::int64_t max_h = 0;
    for (const auto& column : grid) max_h = std::max(max_h, static_cast<std::int64_t>(column.size()));
    const std::int64_t x = cell.x;
    const std::int64_t y = cell.y;
    // Squares closer than `first` hold only cells outside the grid's box;
    // beyond `reach` they add only such cells.
    const std::int64_t first = std::max({std::int64_t{0}, 1 - x, x - w, 1 - y, y - max_h});
    const std::int64_t reach = std::max({x - 1, w - x, y - 1, max_h - y, std::int64_t{0}});
    // From (1000000, -1000000) on a 12 by 12 grid, first is 1000001 and reach is 1000012, so even
    // a radius of 2000000000 tests at most 12 squares. A negative max_distance leaves the loop
    // empty.
    const std::int64_t last = std::min<std::int64_t>(max_distance, reach);
    const auto test = [&](std::int64_t cx, std::int64_t cy) {
        if (!interior(grid, cx, cy)) return false;
        const int ix = static_cast<int>(cx);
        const int iy = static_cast<int>(cy);
        return valid(ix, iy, value_at(grid, ix, iy));
    };
    for (std::int64_t d = first; d <= last; ++d) {
        // The smaller squares were tested already and held nothing, so the
        // first hit of this square in square order lies on its ring.
        const std::int64_t i_from = std::max(-d, 1 - x);
        const std::int64_t i_to = std::min(d, w - x);
        for (std::int64_t i = i_from; i <= i_to; ++i) {
            // The ring's two outer columns are walked in full; a column between them meets the
            // ring in just its top and bottom row. At d = 0 this branch covers the single cell.
            if (i == -d || i == d) {
                const std::int64_t j_from = std::max(-d, 1 - y);
                const std::int64_t j_to = std::min(d, max_h - y);
                for (std::int64_t j = j_from; j <= j_to; ++j) {
                    if (test(x + i, y + j)) return GridCell{static_cast<int>(x + i), static_cast<int>(y + j)};
                }
            } else {
                if (test(x + i, y - d)) return GridCell{static_cast<int>(x + i), static_cast<int>(y - d)};
                if (test(x + i, y + d)) return GridCell{static_cast<int>(x + i), static_cast<int>(y + d)};
            }
        }
    }
    return std::nullopt;
}

std::string dump_path(const std::vector<GridCell>& cells) {
    std::string out;
    for (const GridCell& c : cells) out += format("-> %s,%s ", c.x, c.y);
    return out;
}

std::string dump_costs(const AStarDebug& debug) {
    std::string out;
    for (std::size_t i = 0; i < debug.column_heights.size(); ++i) {
        for (int j = 1; j <= debug.column_heights[i]; ++j) {
            const auto it = debug.cost_back.find(GridCell{static_cast<int>(i) + 1, j});
            // The fraction is cut, so 1.4142 prints as "01 ". The dot entry is three characters
            // wide to line up with costs below 100.
            out += it == debug.cost_back.end() ? std::string(".  ") : format("%02i ", std::trunc(it->second));
        }
        out += '\n';
    }
    return out;
}

}  // namespace zq
