/*
 * Checks the grid search with hand-made cases and against two independent searches. One of these,
 * list_search, repeats the same node choice with plain lists and must give identical cells; the
 * other, cheapest, is a Dijkstra search that confirms reachability and cost. Both take their moves
 * from get_neighbors, so a mistake in the neighbour rule would not show up in the comparison, and
 * that rule has tests of its own. The remaining tests cover uneven columns, reopening of closed
 * cells, the square-order lookup, and the debug and log texts.
 */
#include "framework/world/grid_a_star.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "framework/core/random.hpp"

namespace zq {
namespace {

constexpr std::uint32_t k_open = 0;
constexpr std::uint32_t k_wall = 1;

// Ignores the coordinates, so it accepts open border cells; keeping those out is left to the code
// under test.
const CellTest k_walkable = [](int, int, std::uint32_t v) { return v == k_open; };

GridColumns field(int w, int h) {
    return GridColumns(static_cast<std::size_t>(w), std::vector<std::uint32_t>(h, k_open));
}

void set(GridColumns& g, int x, int y, std::uint32_t v) {
    g[static_cast<std::size_t>(x - 1)][static_cast<std::size_t>(y - 1)] = v;
}

// Adds up the steps beginning at `start`, because a route leaves the start out. For (5, 5) to (6,
// 6), (7, 7), (8, 8) that is 3 * 1.4142. It does not check that the cells touch.
double route_cost(GridCell start, const std::vector<GridCell>& route) {
    double cost = 0;
    GridCell at = start;
    for (const GridCell& c : route) {
        cost += (c.x != at.x && c.y != at.y) ? GRID_DIAGONAL_COST : GRID_STEP_COST;
        at = c;
    }
    return cost;
}

// The search as first written: plain lists, membership and the lowest
// estimate by full scans. The indexed search must pick the same node at every
// step, so it must answer the very same cells.
std::optional<std::vector<GridCell>> list_search(GridCell start, GridCell goal, const GridColumns& grid) {
    struct N {
        GridCell c;
        double g = 0, f = 0;
        int prev = -1;
    };
    std::vector<N> nodes;
    // Finds the cell's index or appends it. Indexes stay valid because nodes are not removed, but
    // an append may move the storage, so references must be taken after this call.
    const auto node = [&](GridCell c) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].c == c) return static_cast<int>(i);
        }
        nodes.push_back(N{c});
        return static_cast<int>(nodes.size() - 1);
    };
    const auto in = [](const std::vector<int>& list, int n) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i] == n) return static_cast<int>(i);
        }
        return -1;
    };
    const int s = node(start);
    const int t = node(goal);
    nodes[static_cast<std::size_t>(s)].f = heuristic_cost(start, goal);
    std::vector<int> open{s}, closed;
    bool found = false;
    while (!open.empty()) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < open.size(); ++i) {
            // The strict comparison keeps the earliest entry among equal estimates, which is the
            // tie rule that seq expresses in get_path.
            if (nodes[static_cast<std::size_t>(open[i])].f < nodes[static_cast<std::size_t>(open[best])].f) best = i;
        }
        const int current = open[best];
        if (current == t) {
            found = true;
            break;
        }
        const GridCell cc = nodes[static_cast<std::size_t>(current)].c;
        for (const GridCell& nc : get_neighbors(cc, grid, k_walkable)) {
            const int n = node(nc);
            const double tentative = nodes[static_cast<std::size_t>(current)].g +
                                     ((nc.x != cc.x && nc.y != cc.y) ? GRID_DIAGONAL_COST : GRID_STEP_COST);
            N& nn = nodes[static_cast<std::size_t>(n)];
            if (const int ci = in(closed, n); ci >= 0) {
                if (nn.g <= tentative) continue;
                // Once out of the closed list the cell is appended to the open list again below,
                // so it queues behind the entries already there, like a reopened node that draws a
                // new seq.
                closed.erase(closed.begin() + ci);
            } else if (in(open, n) >= 0 && nn.g <= tentative) {
                continue;
            }
            nn.prev = current;
            nn.g = tentative;
            nn.f = tentative + heuristic_cost(nc, goal);
            // A cell that is already open keeps its place in the list and just gets the lower
            // cost.
            if (in(open, n) < 0) open.push_back(n);
        }
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(in(open, current)));
        closed.push_back(current);
    }
    if (!found) return std::nullopt;
    std::vector<GridCell> out;
    for (int k = t; k != s; k = nodes[static_cast<std::size_t>(k)].prev) out.push_back(nodes[static_cast<std::size_t>(k)].c);
    std::reverse(out.begin(), out.end());
    return out;
}

// Lowest cost over the same moves, by Dijkstra; nothing when unreachable.
std::optional<double> cheapest(GridCell start, GridCell goal, const GridColumns& grid) {
    if (start == goal) return 0.0;
    std::size_t h = 0;
    for (const auto& c : grid) h = std::max(h, c.size());
    // One slot per cell of the bounding box, with short columns padded to the tallest. The start
    // has to lie inside that box, as `dist` is indexed with it unchecked.
    const auto id = [&](GridCell c) {
        return static_cast<std::size_t>(c.x - 1) * h + static_cast<std::size_t>(c.y - 1);
    };
    std::vector<double> dist(grid.size() * h, std::numeric_limits<double>::infinity());
    using Item = std::pair<double, GridCell>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    dist[id(start)] = 0;
    queue.push({0, start});
    while (!queue.empty()) {
        // Copies the entry, since pop() destroys the one on top.
        const auto [d, c] = queue.top();
        queue.pop();
        // An entry left over from before the cell got cheaper; the better one was handled already.
        if (d > dist[id(c)]) continue;
        // Step costs are positive, so the first time the goal comes off the queue its distance is
        // final.
        if (c == goal) return d;
        for (const GridCell& n : get_neighbors(c, grid, k_walkable)) {
            const double nd = d + ((n.x != c.x && n.y != c.y) ? GRID_DIAGONAL_COST : GRID_STEP_COST);
            if (nd < dist[id(n)]) {
                dist[id(n)] = nd;
                queue.push({nd, n});
            }
        }
    }
    return std::nullopt;
}

TEST(GridAStar, EdgeCasesOfTheSearch) {
    GridColumns walled = field(10, 10);
    // Column 5 closed on every interior row: only the border rows pass it.
    for (int y = 2; y <= 9; ++y) set(walled, 5, y, k_wall);
    GridColumns bad_goal = field(10, 10);
    set(bad_goal, 7, 7, k_wall);

    struct Case {
        const char* what;
        const GridColumns& grid;
        GridCell start, goal;
        std::optional<std::vector<GridCell>> route;
    };
    const GridColumns open = field(12, 12);
    // The cases refer to their grids by reference, so the grids are named locals that outlive this
    // list.
    const std::vector<Case> cases{
        {"start is the goal", open, {5, 5}, {5, 5}, std::vector<GridCell>{}},
        {"goal next to the start", open, {5, 5}, {6, 5}, std::vector<GridCell>{{6, 5}}},
        {"open field diagonal", open, {5, 5}, {8, 8}, std::vector<GridCell>{{6, 6}, {7, 7}, {8, 8}}},
        {"goal on an invalid cell", bad_goal, {3, 3}, {7, 7}, std::nullopt},
        {"goal on the border", open, {5, 5}, {1, 5}, std::nullopt},
        {"only the border rows lead across", walled, {3, 5}, {8, 5}, std::nullopt},
        {"start outside the grid", open, {-3, 40}, {5, 5}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get_path(c.start, c.goal, c.grid, k_walkable), c.route) << c.what;
    }

    AStarDebug debug;
    ASSERT_TRUE(get_path({5, 5}, {8, 8}, open, k_walkable, nullptr, &debug));
    // The cost back to the start is three diagonal steps, not the straight distance.
    EXPECT_DOUBLE_EQ(debug.cost_back.at({8, 8}), 3 * 1.4142);
    ASSERT_TRUE(debug.result);
    EXPECT_EQ(debug.result->size(), 3u);
}

TEST(GridAStar, NeighboursInFixedOrderAndDiagonalsPastCorners) {
    GridColumns g = field(6, 6);
    EXPECT_EQ(get_neighbors({3, 3}, g, k_walkable),
              (std::vector<GridCell>{{2, 2}, {2, 3}, {2, 4}, {3, 2}, {3, 4}, {4, 2}, {4, 3}, {4, 4}}));
    // Both cells beside the diagonal to (4, 4) are closed; the diagonal stays.
    set(g, 3, 4, k_wall);
    set(g, 4, 3, k_wall);
    EXPECT_EQ(get_path({3, 3}, {4, 4}, g, k_walkable), (std::vector<GridCell>{{4, 4}}));
    // Border cells are never neighbours.
    EXPECT_EQ(get_neighbors({2, 2}, g, k_walkable).size(), 3u);
}

TEST(GridAStar, RaggedColumnsBoundTheirOwnRows) {
    // Column 3 is short: its row 4 is its last row, so rows 4 and up are
    // outside it, while the longer columns around it reach row 7.
    GridColumns g{std::vector<std::uint32_t>(8, k_open), std::vector<std::uint32_t>(8, k_open),
                  std::vector<std::uint32_t>(4, k_open), std::vector<std::uint32_t>(8, k_open),
                  std::vector<std::uint32_t>(8, k_open)};
    // Column 3 has four rows, which leaves rows 2 and 3 as its interior; column 2 has eight and
    // reaches row 7.
    EXPECT_TRUE(grid_interior(g, 3, 3));
    EXPECT_FALSE(grid_interior(g, 3, 4));
    EXPECT_FALSE(grid_interior(g, 3, 6));
    EXPECT_TRUE(grid_interior(g, 2, 6));
    // From (2, 6) to (4, 6) the search must go around column 3's end.
    const auto route = get_path({2, 6}, {4, 6}, g, k_walkable);
    ASSERT_TRUE(route);
    // Column 3 is the sole link between columns 2 and 4, so the route has to cross it at row 2 or
    // 3.
    for (const GridCell& c : *route) EXPECT_TRUE(grid_interior(g, c.x, c.y)) << c.x << "," << c.y;
    EXPECT_EQ(route->back(), (GridCell{4, 6}));
    // Distance 0 tests just (3, 6), which column 3 does not have. At distance 1 column 2 comes
    // first, and its lowest row in the square is 5.
    EXPECT_EQ(find_nearest_valid({3, 6}, g, k_walkable, 0), std::nullopt);
    EXPECT_EQ(find_nearest_valid({3, 6}, g, k_walkable, 1), (GridCell{2, 5}));
}

// Columns from text, one string per column, '1' a wall.
GridColumns columns(const std::vector<std::string>& text) {
    // The first character of a string is row 1, and the first string is column 1.
    GridColumns g;
    for (const std::string& column : text) {
        auto& cells = g.emplace_back();
        for (const char c : column) cells.push_back(c == '1' ? k_wall : k_open);
    }
    return g;
}

TEST(GridAStar, ReopensAClosedCellReachedCheaperLater) {
    // The diagonal cost sits below the straight distance, so a closed cell can
    // be reached cheaper later; reopening it changes which of two equal-cost
    // routes comes out.
    const GridColumns g =
        columns({"0000000000", "0000000000", "0000010000", "0000000000", "0000000000", "0000000000", "0000000000",
                 "0000000000", "0000000000", "1000000000", "1110100010", "0000001000", "0000000000"});
    // Column 11 has walls at rows 3 and 5, and the route slips through at row 4. It takes six
    // diagonal and five straight steps, 6 * 1.4142 + 5 = 13.4852.
    const std::vector<GridCell> route{{3, 8}, {4, 7},  {5, 6},  {6, 6},  {7, 6}, {8, 6},
                                      {9, 5}, {10, 4}, {11, 4}, {12, 3}, {12, 2}};
    EXPECT_EQ(get_path({2, 9}, {12, 2}, g, k_walkable), route);
    EXPECT_EQ(list_search({2, 9}, {12, 2}, g), route);
}

TEST(GridAStar, MatchesReferenceSearchesOnRandomGrids) {
    // The fixed seed repeats the same draws, so a failing round can be found again by its number.
    Random random = Random::from_seed(20240611);
    int found = 0;
    for (int round = 0; round < 300; ++round) {
        const int w = static_cast<int>(random.integer(3, 22));
        GridColumns g(static_cast<std::size_t>(w));
        const bool ragged = round % 3 == 0;
        const int h = static_cast<int>(random.integer(3, 22));
        for (auto& column : g) {
            // In ragged rounds each column draws its own length; a column of two rows has no
            // interior cell at all and blocks the way across.
            const int rows = ragged ? static_cast<int>(random.integer(2, 22)) : h;
            // Over four rounds the share of walls steps through 0.15, 0.233, 0.317 and 0.40.
            const double density = 0.15 + 0.25 * (round % 4) / 3.0;
            for (int y = 0; y < rows; ++y) column.push_back(random.real() < density ? k_wall : k_open);
        }
        // May pick a wall or a border cell on purpose of coverage: as a start it can still be
        // left, as a goal it is unreachable unless it is also the start.
        const auto pick = [&] {
            const int x = static_cast<int>(random.integer(1, w));
            const int rows = static_cast<int>(g[static_cast<std::size_t>(x - 1)].size());
            return GridCell{x, static_cast<int>(random.integer(1, rows))};
        };
        const GridCell start = pick();
        const GridCell goal = pick();

        const auto route = get_path(start, goal, g, k_walkable);
        EXPECT_EQ(route, list_search(start, goal, g)) << "round " << round;
        const std::optional<double> best = cheapest(start, goal, g);
        // Stops the test on a mismatch, because the lines below read both values.
        ASSERT_EQ(route.has_value(), best.has_value()) << "round " << round;
        if (!route) continue;
        ++found;
        // The tolerance covers rounding, as the two sums may add the same steps in a different
        // order.
        EXPECT_NEAR(route_cost(start, *route), *best, 1e-9) << "round " << round;
        GridCell at = start;
        for (const GridCell& c : *route) {
            // A step may change the column and the row by at most one, which rules out gaps in the
            // route.
            EXPECT_LE(std::max(std::abs(c.x - at.x), std::abs(c.y - at.y)), 1) << "round " << round;
            EXPECT_TRUE(grid_interior(g, c.x, c.y)) << "round " << round;
            EXPECT_EQ(g[static_cast<std::size_t>(c.x - 1)][static_cast<std::size_t>(c.y - 1)], k_open);
            at = c;
        }
        EXPECT_EQ(at, goal);
    }
    // The seeds must exercise routes, not only unreachable goals.
    EXPECT_GT(found, 60);
}

TEST(GridAStar, NearestValidCellInSquareOrder) {
    GridColumns g = field(12, 12);
    for (auto& column : g) std::fill(column.begin(), column.end(), k_wall);
    struct Case {
        const char* what;
        std::vector<GridCell> open;
        GridCell from;
        int max_distance;
        std::optional<GridCell> answer;
    };
    // From (6, 6), cells (4, 8) and (8, 6) both lie on the square of distance 2. Column 4 is
    // scanned before column 8, so (4, 8) wins although its straight distance is 2.83 against 2.
    // From (6, 3), cell (6, 11) is 8 rows away and outside a radius of 5.
    const std::vector<Case> cases{
        {"valid cell answers itself", {{6, 6}}, {6, 6}, 5, GridCell{6, 6}},
        {"first in column order within distance 1", {{5, 7}, {7, 6}}, {6, 6}, 5, GridCell{5, 7}},
        {"square order beats straight distance", {{4, 8}, {8, 6}}, {6, 6}, 5, GridCell{4, 8}},
        {"nothing within the radius", {{6, 11}}, {6, 3}, 5, std::nullopt},
        {"a valid border cell is never answered", {{1, 6}, {12, 12}}, {1, 6}, 3, std::nullopt},
        {"search from the border reaches the inside", {{2, 6}}, {1, 6}, 3, GridCell{2, 6}},
        {"negative radius", {{6, 6}}, {6, 6}, -1, std::nullopt},
        {"from far outside with a huge radius", {{11, 11}}, {1000000, -1000000}, 2000000000, GridCell{11, 11}},
    };
    for (const Case& c : cases) {
        // A fresh copy of the walled grid, so cells opened for one case do not leak into the next.
        GridColumns grid = g;
        for (const GridCell& o : c.open) set(grid, o.x, o.y, k_open);
        EXPECT_EQ(find_nearest_valid(c.from, grid, k_walkable, c.max_distance), c.answer) << c.what;
    }
}

TEST(GridAStar, DebugTextsAndLogLines) {
    // The search logs at debug level, so the hub must let that level through for the sink to see
    // the lines.
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    auto capture = std::make_shared<CaptureSink>();
    hub.add_sink(capture);
    const Logger log(hub, "grid_a_star");
    const GridColumns g = field(4, 4);
    AStarDebug debug;
    const auto route = get_path({2, 2}, {3, 3}, g, k_walkable, &log, &debug);
    ASSERT_TRUE(route);
    EXPECT_EQ(dump_path(*route), "-> 3,3 ");
    EXPECT_EQ(capture->texts(LogLevel::debug), (std::vector<std::string>{"start", "end. iterations 2"}));
    // The start is popped first. Then (3, 3) has the estimate 1.4142 and beats its rivals at 2, so
    // the goal is the second pop and the start is the one closed cell.
    EXPECT_EQ(debug.iterations, 2);
    EXPECT_EQ(debug.closed, (std::vector<GridCell>{{2, 2}}));
    // Costs by column; the border is never reached, (3, 3) costs 1.4142.
    EXPECT_EQ(dump_costs(debug),
              ".  .  .  .  \n"
              ".  00 01 .  \n"
              ".  01 01 .  \n"
              ".  .  .  .  \n");
}

}  // namespace
}  // namespace zq
