#pragma once
// Route search over a grid of cells for units that walk freely rather than
// along the enemy paths. It knows nothing of terrain: the caller hands it the
// columns of cell values and a validity test and gets back the cells to walk,
// or the nearest acceptable cell to a given one.
//
// Only interior cells take part (1 < x < W and 1 < y < H(x), H(x) being the
// length of column x, so columns may be ragged): the outermost columns and
// rows are never entered and never answered.

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"

namespace zq {

/// Cell values by column: column x (from 1) is `columns[x - 1]`, its row y
/// (from 1) is `columns[x - 1][y - 1]`. Columns may differ in length.
using GridColumns = std::vector<std::vector<std::uint32_t>>;

/// A cell by column `x` and row `y`, both from 1.
struct GridCell {
    int x = 0;
    int y = 0;

    friend bool operator==(const GridCell&, const GridCell&) = default;
    friend auto operator<=>(const GridCell&, const GridCell&) = default;
};

/// Whether a cell may be walked: column, row and the cell's value.
using CellTest = std::function<bool(int x, int y, std::uint32_t value)>;

/// Cost of a step between cells sharing a row or a column.
inline constexpr double GRID_STEP_COST = 1;
/// Cost of a diagonal step: slightly below the square root of 2, so routes
/// match the ones the stages were tuned with.
inline constexpr double GRID_DIAGONAL_COST = 1.4142;

/// What one search went through, for the debug overlay.
struct AStarDebug {
    int iterations = 0;
    GridCell start, goal;
    /// Length of each column of the searched grid, for `dump_costs`.
    std::vector<int> column_heights;
    /// Every cell the search reached, in the order it first met it.
    std::vector<GridCell> nodes;
    std::map<GridCell, double> cost_back;
    std::map<GridCell, double> cost_forward;
    /// Cells closed when the search ended, in closing order.
    std::vector<GridCell> closed;
    /// The answer, when a route was found.
    std::optional<std::vector<GridCell>> result;
};

/// Whether a cell is interior to the grid (its own column's rows counted).
bool grid_interior(const GridColumns& grid, int x, int y);

/// Straight distance between the cell indexes.
double heuristic_cost(GridCell a, GridCell b);

/// The interior valid neighbours of a cell in fixed order: x - 1, x, x + 1
/// (outer) by y - 1, y, y + 1 (inner). A diagonal is allowed even when both
/// cells beside it are invalid.
std::vector<GridCell> get_neighbors(GridCell cell, const GridColumns& grid, const CellTest& valid);

/// The cells from the first after `start` up to and including `goal`; empty
/// when start and goal are one cell; nothing when the goal cannot be reached
/// (an invalid or border goal is never reached). Among open cells the one of
/// lowest estimate goes first, ties to the one that entered the open set
/// earliest. Logs "start" and "end. iterations %s" at debug level to `log`.
std::optional<std::vector<GridCell>> get_path(GridCell start, GridCell goal, const GridColumns& grid,
                                              const CellTest& valid, const Logger* log = nullptr,
                                              AStarDebug* debug = nullptr);

/// The first valid interior cell in square order: for d = 0 .. max_distance,
/// columns x - d .. x + d ascending, within each rows y - d .. y + d
/// ascending. Not always the nearest by straight distance; a border cell is
/// never answered, not even `cell` itself.
std::optional<GridCell> find_nearest_valid(GridCell cell, const GridColumns& grid, const CellTest& valid,
                                           int max_distance);

/// "-> x,y " per cell.
std::string dump_path(const std::vector<GridCell>& cells);

/// One line per column; per row the cost from the start as a whole number
/// ("%02i ") or ".  " for a cell the search never reached.
std::string dump_costs(const AStarDebug& debug);

}  // namespace zq
