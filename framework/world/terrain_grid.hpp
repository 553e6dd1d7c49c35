#pragma once
// The terrain grid of a stage (`grid_db`): what ground lies under any point,
// as a set of terrain bits per 16-unit cell. A stage may carry several named
// grids and switch between them as it changes. Free-walking units get their
// routes over it from the grid route search.
//
// Cell (i, j), both from 1, covers world x in ((i - 1)·16 + ox, i·16 + ox] and
// y in ((j - 1)·16 + oy, j·16 + oy]; y grows upward. Column i is a list of
// rows; columns may differ in length, and every read checks the column it
// reads, so a short column reads as TERRAIN_NONE past its end.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/vec2.hpp"
#include "framework/world/grid_a_star.hpp"

namespace zq {

/// Raised to the caller for a grid key that is not defined.
class GridError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Columns and rows a grid may have; keeps outside files and editor sizes
/// from exhausting memory (stages use about 90 x 54).
inline constexpr int GRID_MAX_SIDE = 1024;
/// World units per cell side of the grid files.
inline constexpr double GRID_CELL_SIZE = 16;

/// One grid: its origin (the world position of its lower-left corner) and
/// its columns. The columns are shared with the current grid while it is
/// selected, so cells written there are written here.
struct GridEntry {
    double ox = 0;
    double oy = 0;
    std::shared_ptr<GridColumns> grid;
};

/// The contents of a grid file: the default grid and the named ones.
struct GridFile {
    GridEntry main;
    std::map<std::string, GridEntry> grids;
};

/// A grid file, or why it was refused.
struct GridFileRead {
    std::optional<GridFile> file;
    std::string error;
    std::vector<std::string> warnings;  ///< "line 3: ..." for each entry loaded around
};

/// Reads a grid file's text (literal notation): `ox`, `oy` (default 0),
/// `grid` (list of columns of whole cell values) and optional `grids` (key ->
/// {ox, oy, grid}). An unknown key and a `grids.default` entry (the file's
/// own grid is the default) are ignored with a warning; a value of the wrong
/// form refuses the whole text.
GridFileRead read_grid_file(std::string_view text);

/// The text of a grid file, the default grid first and the other grids in
/// key order. Throws NotationWriteError for an origin that is NaN.
std::string grid_file_text(const GridEntry& main, const std::map<std::string, GridEntry>& others);

/// Colour of the debug overlay and the editor, 0..255 per channel.
struct GridColor {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const GridColor&, const GridColor&) = default;
};
/// The colour of a cell value; nothing for values the overlay draws grey.
std::optional<GridColor> grid_color(std::uint32_t value);
/// Cells of the last route.
inline constexpr GridColor GRID_PATH_COLOR{0, 220, 220};
/// Values without a colour of their own.
inline constexpr GridColor GRID_OTHER_COLOR{100, 100, 100};

/// The display character of one terrain bit (TERRAIN_NONE for 0); '?' for a
/// bit that has none.
char cell_type_name(std::uint32_t bit);
/// Short text of a cell value: the character of its lowest type bit ("?"
/// when it has none), a colon, then one character per property bit, "." when
/// clear. 257 prints "L:n.....".
std::string print_cell(std::uint32_t value);

/// The cell under a point: its value and indexes.
struct CellType {
    std::uint32_t value = 0;
    int i = 0;
    int j = 0;
};

/// The last route search, answered again for the same start, end and mask.
struct WaypointsCache {
    std::optional<GridCell> from_c;
    std::optional<GridCell> to_c;
    std::uint32_t mask = 0;
    std::vector<GridCell> path_c;
    std::vector<Vec2> path;
};

/// A straight route: the centres of the cells walked and the cells.
struct LineWaypoints {
    std::vector<Vec2> centres;
    std::vector<GridCell> cells;
};

/// Where grid files lie.
struct GridFolders {
    /// `data/levels/` of the game's folder: `<level>_grid.tbl` is read here.
    std::filesystem::path levels;
    /// `data/levels/` of the game's full source folder, where `save` writes.
    std::filesystem::path source_levels;
};

namespace grid_detail {
extern std::atomic<std::uint64_t> g_writes;

// Moves the count as its grid is made, copied, assigned and ended, so a new
// grid at a kept grid's address never reads as the kept one.
struct WriteMark {
    WriteMark() noexcept { bump(); }
    WriteMark(const WriteMark&) noexcept { bump(); }
    WriteMark& operator=(const WriteMark&) noexcept {
        bump();
        return *this;
    }
    ~WriteMark() { bump(); }
    static void bump() noexcept { g_writes.fetch_add(1, std::memory_order_relaxed); }
};
}  // namespace grid_detail

/// Moves with every change of any terrain grid's cells, origin, cell size or
/// current grid, and as one is made or ended, in any thread: while it stands
/// still, every grid answers cell_type as it did.
inline std::uint64_t terrain_grid_writes() {
    return grid_detail::g_writes.load(std::memory_order_relaxed);
}

/// The terrain grid database of a stage. One thread; shared by the stage's
/// behaviours.
class TerrainGrid {
public:
    /// Logs under "grid_db" (and the route search under "grid_a_star").
    /// `dev_tools` turns on the editor's writers (`save`, `create_grid`,
    /// `remove_grid`); released builds leave it off.
    TerrainGrid(LogHub& logs, GridFolders folders, bool dev_tools = false);

    /// Reads `<level>_grid.tbl`; its default grid becomes current. A file
    /// that cannot be read is logged and changes nothing but the route cache.
    bool load(std::string_view level);
    /// Makes a named grid current and empties the route cache; throws
    /// GridError for a key that is not defined, changing nothing.
    void set_grid(const std::string& key);
    /// A fresh default grid of w x h TERRAIN_NONE cells, made current; every
    /// other grid is dropped. False (nothing changed) outside 0..GRID_MAX_SIDE.
    bool init_grid(int w, int h, double ox, double oy, std::optional<double> cell_size = std::nullopt);

    /// The cell under a point, the indexes clamped into the grid, so a point
    /// outside reads the nearest border cell. With no grid, logs "grid is
    /// nil." and answers TERRAIN_NONE at (0, 0).
    CellType cell_type(double x, double y) const;
    /// Whether `c`, an answer of cell_type, is one it logged (no grid, or
    /// past the last column): such an answer must be asked again.
    bool logged_answer(const CellType& c) const { return !m_grid || c.i > static_cast<int>(m_grid->size()); }
    /// Whether the cell under the point has at least one of the bits.
    bool cell_is(double x, double y, std::uint32_t bits) const;
    /// Whether the cell under the point has no bit outside the mask.
    bool cell_is_only(double x, double y, std::uint32_t mask) const;
    /// Indexes of the cell under a point, clamped into the grid.
    GridCell get_coords(double x, double y) const;
    /// The centre of a cell.
    Vec2 cell_pos(int i, int j) const;
    /// A cell of the current grid; nothing outside its column.
    std::optional<std::uint32_t> get_cell(int i, int j) const;
    /// Writes a cell of the current grid; false (nothing written) outside
    /// its column.
    bool set_cell(int i, int j, std::uint32_t value);
    /// Writes the cell under a point, without clamping: nothing for a point
    /// outside the grid, else whether the value changed.
    std::optional<bool> set_cell_type(double x, double y, std::uint32_t value);
    /// Resizes the current grid around its centre; the origin stays. False
    /// (nothing changed) outside 0..GRID_MAX_SIDE or without a grid.
    bool set_grid_size(int width, int height);
    /// Moves the current grid's origin, also in its entry of `grids`.
    void set_grid_offset(double x, double y);

    /// Route for a free-walking unit over cells whose value stays inside
    /// `mask`, as waypoints ending at `to`. A start on invalid terrain moves to
    /// the fallback's cell when given, then to the nearest valid cell within 5
    /// cells. The last route is answered again for the same start cell, end
    /// cell and mask unless `force_recalc`. Nothing when no valid start lies
    /// near or no route exists.
    std::optional<std::vector<Vec2>> find_waypoints(Vec2 from, std::optional<Vec2> fallback, Vec2 to,
                                                    std::uint32_t mask, bool force_recalc = false);
    /// Straight 8-connected route from the cell of `from` to the cell of
    /// `to`, start cell excluded; nothing as soon as a cell leaves the mask.
    std::optional<LineWaypoints> find_line_waypoints(Vec2 from, Vec2 to, std::uint32_t mask) const;
    /// Forgets the last route; for stage scripts that overwrite cells in place.
    void clear_waypoints_cache() { m_cache = WaypointsCache{}; }

    /// Developer builds: writes `<level>_grid.tbl` under the source folder.
    bool save(std::string_view level) const;
    /// Developer builds: copies the current grid and origin under a new key
    /// (a letter or underscore, then letters, digits or underscores).
    bool create_grid(const std::string& key);
    /// Developer builds: removes a named grid; "default" is refused, and the
    /// current grid is left for "default" first.
    bool remove_grid(const std::string& key);
    /// Reads `<name>.tbl` in the legacy cell-list form into the current grid;
    /// the named grids, the key and the origin stay as they are.
    bool load_legacy(std::string_view name);

    /// Whether a grid is current.
    bool has_grid() const { return m_grid != nullptr; }
    /// The current grid's columns; empty without a grid.
    const GridColumns& grid() const;
    const std::string& grid_key() const { return m_grid_key; }
    const std::map<std::string, GridEntry>& grids() const { return m_grids; }
    double ox() const { return m_ox; }
    double oy() const { return m_oy; }
    /// Number of columns.
    int grid_w() const;
    /// Length of column 1.
    int grid_h() const;
    double cell_size() const { return m_cell_size; }
    const WaypointsCache& waypoints_cache() const { return m_cache; }

private:
    bool cell_valid(GridCell c, std::uint32_t mask) const;
    bool line_clear(GridCell a, GridCell b, std::uint32_t mask) const;
    bool dev_tool(std::string_view what) const;

    Logger m_log;
    Logger m_search_log;
    GridFolders m_folders;
    bool m_dev_tools;
    std::map<std::string, GridEntry> m_grids;
    std::string m_grid_key = "default";
    std::shared_ptr<GridColumns> m_grid;
    double m_ox = 0;
    double m_oy = 0;
    double m_cell_size = GRID_CELL_SIZE;
    WaypointsCache m_cache;
    grid_detail::WriteMark m_mark;
};

/// cell_type's value for a unit that asks under itself every tick: the box of
/// points that surely lie in the cell it last found is answered without
/// reading the grid while no grid was written. Only cells read without a
/// logged error are kept.
class KeptCell {
public:
    std::uint32_t value(const TerrainGrid& grid, double x, double y) {
        const std::uint64_t writes = terrain_grid_writes();
        if (&grid == m_grid && writes == m_writes && x >= m_x0 && x <= m_x1 && y >= m_y0 && y <= m_y1) return m_value;
        return read(grid, x, y, writes);
    }

private:
    std::uint32_t read(const TerrainGrid& grid, double x, double y, std::uint64_t writes);

    const TerrainGrid* m_grid = nullptr;
    std::uint64_t m_writes = 0;
    double m_x0 = 0, m_x1 = 0, m_y0 = 0, m_y1 = 0;
    std::uint32_t m_value = 0;
};

}  // namespace zq
