/*
 * Loads, saves, edits and queries the terrain bits under world points, and turns them into routes.
 * File text is parsed into notation values, checked into columns, and reaches the grid only once
 * the whole text has passed. set_grid selects one entry of a keyed map by sharing its columns and
 * copying its origin, so cell writes reach that entry by themselves while an origin change has to
 * be stored twice. Coordinates become 1-based cell indexes, clamped for reads and unclamped for
 * set_cell_type. A change to what cell_type answers must be followed by a move of the global write
 * count, because KeptCell trusts its box while that count stands still.
 */
#include "framework/world/terrain_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <system_error>
#include <utility>

#include "framework/core/entry_lines_again.hpp"
#include "framework/core/file_io.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"

namespace zq {
namespace {

constexpr int k_nearest_radius = 5;

// Thrown while a grid file is checked; carries the reason shown in the log.
struct BadGridFile {
    std::string message;
};

// Leaves by exception, so call it only beneath the try blocks of read_grid_file and load_legacy,
// which turn the message into their error. As it does not return, callers may dereference the
// tested value right after the check.
[[noreturn]] void refuse(std::string message) {
    throw BadGridFile{std::move(message)};
}

double read_origin(const Table& t, std::string_view key, const std::string& where) {
    const Value& v = t.get(key);
    // An absent key means an origin of 0; only a value that is present but of the wrong kind,
    // infinite or NaN refuses the file.
    if (v.is_nil()) return 0;
    if (!v.is_number() || !std::isfinite(*v.if_number())) refuse(where + std::string(key) + " is not a finite number");
    return *v.if_number();
}

std::uint32_t read_cell(const Value& v, std::size_t column, std::size_t row, const std::string& where) {
    const double* d = v.if_number();
    // The range test has to come before the cast below: converting a double outside the 32-bit
    // range to an unsigned integer is undefined. 4294967295 is the largest value that fits and is
    // accepted.
    if (!d || !is_integral(*d) || *d < 0 || *d > 4294967295.0) {
        refuse(where + "grid[" + std::to_string(column) + "][" + std::to_string(row) + "] is not a terrain value");
    }
    return static_cast<std::uint32_t>(*d);
}

GridColumns read_columns(const Value& v, const std::string& where) {
    const Table* t = v.if_table();
    if (!t) refuse(where + "grid is missing or not a list of columns");
    // A key outside the list part means the table is not a plain list, so it is refused rather
    // than partly read. The length is tested before anything is reserved, which bounds the memory
    // a file can ask for.
    if (!t->keyed().empty() || t->length() > static_cast<std::size_t>(GRID_MAX_SIDE)) {
        refuse(where + "grid is not a list of at most " + std::to_string(GRID_MAX_SIDE) + " columns");
    }
    GridColumns columns;
    columns.reserve(t->length());
    for (std::size_t i = 1; i <= t->length(); ++i) {
        const Table* column = t->at(i).if_table();
        if (!column || !column->keyed().empty() || column->length() > static_cast<std::size_t>(GRID_MAX_SIDE)) {
            refuse(where + "grid[" + std::to_string(i) + "] is not a list of at most " + std::to_string(GRID_MAX_SIDE) +
                   " cells");
        }
        // The row count is taken from each column by itself; nothing here makes the columns
        // equally long, so readers of the grid must test the length of the column they index.
        auto& cells = columns.emplace_back();
        cells.reserve(column->length());
        for (std::size_t j = 1; j <= column->length(); ++j) cells.push_back(read_cell(column->at(j), i, j, where));
    }
    return columns;
}

// Entries the reader loads around and reports, each with its line.
// The lines are read only for the first warning: most files have none.
struct GridWarnings {
    const LinesOnAsk& lines;
    std::vector<std::string>& out;
    void add(const Table& t, const Key& k, const std::string& why) const {
        // A line that is not above 0 counts as unknown, and the warning then goes out without a
        // line prefix.
        const int line = lines.line_of(t, k);
        out.push_back(line > 0 ? "line " + std::to_string(line) + ": " + why : why);
    }
};

// Unknown keys are reported before any value is checked, so the warnings gathered so far stay in
// the result even when a later value refuses the file. `where` is the prefix of every message,
// empty for the top record.
GridEntry read_entry(const Table& t, const std::string& where, bool top, const GridWarnings& warn) {
    t.for_each([&](const Key& key, const Value&) {
        // `grids` is known only at the top level; inside a named grid it is reported and ignored
        // like any other stray key, so grids do not nest.
        const bool known = key.is_string() && (key.string() == "ox" || key.string() == "oy" || key.string() == "grid" ||
                                               (top && key.string() == "grids"));
        if (!known) warn.add(t, key, "unknown key " + where + to_display(key.to_value()) + " ignored");
    });
    // Braced initialisers run from left to right: with several bad values the message names ox
    // first, then oy, then the grid.
    return GridEntry{read_origin(t, "ox", where), read_origin(t, "oy", where),
                     std::make_shared<GridColumns>(read_columns(t.get("grid"), where))};
}

// Admits only ASCII letters, digits, underscore and hyphen. With no dot, slash, backslash or colon
// possible, a name joined to a folder stays a single file name in it.
bool plain_name(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Stricter than plain_name: no hyphen and no leading digit. "_2nd" passes, while "2nd" and "a-b"
// do not.
bool identifier(std::string_view key) {
    if (key.empty()) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(key.front())) return false;
    for (const char c : key) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// The whole file, or the reason it cannot be read.
std::optional<std::string> read_text(const std::filesystem::path& file, std::string& error) {
    // `error` is written only when there is no text, so callers must test the returned optional
    // and not the string.
    SizedRead r = read_file_by_size(file, ReadLimits{}.max_bytes);
    if (!r.text) error = r.error;
    return std::move(r.text);
}

std::string reader_message(const NotationError& e) {
    return std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
}

// Ends right after the brace that closes the cell list, without a comma, so grid_file_text can go
// on with either `,` and the other grids or the closing brace. An entry without columns is written
// as an empty list.
void append_block(std::string& out, const GridEntry& entry) {
    out += "ox=";
    append_notation_number(out, entry.ox);
    out += ", oy=";
    append_notation_number(out, entry.oy);
    out += ",\ngrid={\n";
    if (entry.grid) {
        for (const auto& column : *entry.grid) {
            out += '{';
            for (const std::uint32_t v : column) {
                append_notation_number(out, v);
                out += ',';
            }
            out += "},";
        }
    }
    out += '}';
}

// Integer index of a coordinate: ceil((v - origin) / size), in double so a
// far-off point cannot overflow before it is clamped or refused.
double raw_index(double v, double origin, double size) {
    // With origin 0 and size 16, 16 gives 1 and 16.1 gives 2, since a cell owns its upper edge. 0
    // gives 0, which is outside the grid. The result may be NaN or huge, so test it before casting
    // to int.
    return std::ceil((v - origin) / size);
}

// raw_index clamped to 1..count, rounded up without a call of ceil (every
// walking unit asks every tick): the ceil is below 1 exactly when the
// quotient is not above 0, and above the count exactly when the quotient is.
int cell_index(double v, double origin, double size, int count) {
    const double q = (v - origin) / size;
    // Written as a negated comparison so that NaN also lands here and gives 1 instead of reaching
    // the cast.
    if (!(q > 0)) return 1;
    // A count of 0 still gives 1, so the result can lie past the end of an empty grid; cell_type
    // tests for that before it indexes.
    if (q > count) return count < 1 ? 1 : count;
    // The quotient is now above 0 and at most count, so the cast cannot overflow. 2.5 is cut to 2
    // and raised to 3; exactly 2 stays 2.
    const int whole = static_cast<int>(q);
    return whole < q ? whole + 1 : whole;
}

// Maps whole numbers, not bit sets: a sum such as 3 matches no line and becomes TERRAIN_NONE, as
// does any other unlisted number, without refusing the file.
std::uint32_t legacy_type(double t) {
    if (t == 1) return TERRAIN_LAND;
    if (t == 2) return TERRAIN_LAND | TERRAIN_NOWALK;
    if (t == 4) return TERRAIN_WATER;
    if (t == 8) return TERRAIN_WATER | TERRAIN_SHALLOW;
    if (t == 16) return TERRAIN_WATER | TERRAIN_NOWALK;
    return TERRAIN_NONE;
}

// A legacy field: numeric text (or a number) holding a whole number.
double legacy_number(const Table& cell, std::string_view key, std::size_t n) {
    const Value& v = cell.get(key);
    // Stays empty for an absent key, a value of another type or text that does not parse, so all
    // of these end in the same refusal as a fraction.
    std::optional<double> d;
    if (const double* p = v.if_number()) d = *p;
    if (const std::string* s = v.if_string()) d = parse_number(*s);
    if (!d || !is_integral(*d))
        refuse("grid[" + std::to_string(n) + "]." + std::string(key) + " is not a whole number");
    return *d;
}

// The logging answers of cell_type, out of its way: formatting a line needs
// a frame that the read of a cell, under every walking unit every tick, does not.
[[gnu::cold, gnu::noinline]] CellType no_grid(const Logger& log) {
    log.error("grid is nil.");
    return CellType{TERRAIN_NONE, 0, 0};
}

// c.x is at least 1 even for a grid of no columns, so the answer carries an index past the width.
// logged_answer recognises it by that, which keeps KeptCell from storing it.
[[gnu::cold, gnu::noinline]] CellType no_column(const Logger& log, GridCell c, double x, double y) {
    log.error("grid[%s] is nil. x:%s y:%s", c.x, x, y);
    return CellType{TERRAIN_NONE, c.x, c.y};
}

}  // namespace

GridFileRead read_grid_file(std::string_view text) {
    GridFileRead out;
    const ReadResult r = read_notation(text, NotationMode::literal);
    if (!r.ok()) {
        out.error = reader_message(*r.error);
        return out;
    }
    const LinesOnAsk lines(text, NotationMode::literal, r.value);
    const GridWarnings warn{lines, out.warnings};
    try {
        const Table* top = r.value.if_table();
        if (!top) refuse("the file holds no record");
        GridFile file;
        file.main = read_entry(*top, "", true, warn);
        const Value& named = top->get("grids");
        if (!named.is_nil()) {
            const Table* grids = named.if_table();
            // List entries have no key to select them by, so one is enough to refuse `grids`; an
            // empty table passes and yields no named grids.
            if (!grids || grids->length() > 0) refuse("grids is not a map from key to grid");
            for (const auto& [key, value] : grids->keyed()) {
                if (!key.is_string()) refuse("grids key " + to_display(key.to_value()) + " is not a string");
                // "default" is the file's own grid; a second one must not replace it.
                if (key.string() == "default") {
                    warn.add(*grids, key, "grids[\"default\"] ignored: the file's own grid is the default");
                    continue;
                }
                const Table* entry = value.if_table();
                // Builds the message prefix: a bad origin in a grid keyed "a" reads: grids["a"].ox
                // is not a finite number.
                const std::string where = "grids[" + quote_string(key.string()) + "]";
                if (!entry) refuse(where + " is not a grid record");
                file.grids.emplace(key.string(), read_entry(*entry, where + ".", false, warn));
            }
        }
        // Set last, after every check has passed, so a refusal in any named grid leaves `file`
        // empty and the default grid is not handed out alone.
        out.file = std::move(file);
    } catch (const BadGridFile& bad) {
        out.error = bad.message;
    }
    return out;
}

// Produces the form read_grid_file accepts. `others` should not hold "default": the reader would
// skip that entry with a warning, so save removes it first.
std::string grid_file_text(const GridEntry& main, const std::map<std::string, GridEntry>& others) {
    std::string out = "return {\n";
    append_block(out, main);
    if (!others.empty()) {
        out += ",\ngrids={\n";
        for (const auto& [key, entry] : others) {
            out += '[';
            append_notation_string(out, key);
            out += "]={\n";
            append_block(out, entry);
            out += "},\n";
        }
        out += '}';
    }
    out += "}\n";
    return out;
}

std::optional<GridColor> grid_color(std::uint32_t value) {
    struct Entry {
        std::uint32_t value;
        GridColor color;
    };
    // Values are matched whole, not bit by bit: land with a bit that no row combines with it gets
    // no colour rather than the one of plain land.
    static constexpr std::array<Entry, 12> k_colors{{
        {TERRAIN_NONE, {0, 0, 0}},
        {TERRAIN_LAND, {0, 100, 0}},
        {TERRAIN_LAND | TERRAIN_NOWALK, {80, 255, 80}},
        {TERRAIN_LAND | TERRAIN_FAERIE, {255, 100, 80}},
        {TERRAIN_LAND | TERRAIN_NOWALK | TERRAIN_FAERIE, {255, 255, 80}},
        {TERRAIN_LAND | TERRAIN_ICE, {180, 180, 180}},
        {TERRAIN_LAND | TERRAIN_NOWALK | TERRAIN_ICE, {255, 255, 255}},
        {TERRAIN_WATER, {0, 0, 100}},
        {TERRAIN_WATER | TERRAIN_SHALLOW, {80, 80, 255}},
        {TERRAIN_CLIFF, {100, 0, 0}},
        {TERRAIN_CLIFF | TERRAIN_NOWALK, {255, 80, 80}},
        {TERRAIN_NONE | TERRAIN_NOWALK, {255, 0, 0}},
    }};
    for (const Entry& e : k_colors) {
        if (e.value == value) return e.color;
    }
    return std::nullopt;
}

char cell_type_name(std::uint32_t bit) {
    switch (bit) {
        case TERRAIN_NONE:
            return '.';
        case TERRAIN_LAND:
            return 'L';
        case TERRAIN_WATER:
            return 'W';
        case TERRAIN_CLIFF:
            return 'C';
        case TERRAIN_NOWALK:
            return 'n';
        case TERRAIN_SHALLOW:
            return 's';
        case TERRAIN_FAERIE:
            return 'f';
        case TERRAIN_ICE:
            return 'i';
        default:
            return '?';
    }
}

std::string print_cell(std::uint32_t value) {
    std::string out;
    out += '?';
    // Bits 0 to 7 hold the terrain type. The loop stops at the lowest one set, so further type
    // bits do not show in the text.
    for (std::uint32_t bit = 0; bit < 8; ++bit) {
        if (value & (1u << bit)) {
            out[0] = cell_type_name(1u << bit);
            break;
        }
    }
    out += ':';
    const auto props = static_cast<std::uint32_t>(TERRAIN_PROPS_COUNT);
    // Property bits start at bit 8. For 257, which is 256 + 1, bit 0 has given L and bit 8 gives
    // n; the clear bits after it print dots. A set bit without a character of its own prints a
    // question mark.
    for (std::uint32_t bit = 8; bit < 8 + props; ++bit) out += (value & (1u << bit)) ? cell_type_name(1u << bit) : '.';
    return out;
}

// One count for all grids of the process: a write to any of them makes every KeptCell read again,
// which costs a lookup but cannot leave an old value standing.
std::atomic<std::uint64_t> grid_detail::g_writes{0};

// Starts with no current grid. Until load, init_grid or load_legacy succeeds, cell_type logs an
// error and routes come back empty.
TerrainGrid::TerrainGrid(LogHub& logs, GridFolders folders, bool dev_tools)
    : m_log(logs, "grid_db"),
      m_search_log(logs, "grid_a_star"),
      m_folders(std::move(folders)),
      m_dev_tools(dev_tools) {}

bool TerrainGrid::load(std::string_view level) {
    clear_waypoints_cache();
    const std::string file_name = std::string(level) + "_grid.tbl";
    const auto fail = [&](const std::string& why) {
        m_log.error("Failed to load %s - error: %s", file_name, why);
        return false;
    };
    // Level names come from data; one with a separator could reach other files.
    if (!plain_name(level)) return fail("not a level name");
    std::string error;
    const std::optional<std::string> text = read_text(m_folders.levels / file_name, error);
    if (!text) return fail(error);
    GridFileRead read = read_grid_file(*text);
    if (!read.file) return fail(read.error);
    for (const std::string& w : read.warnings) m_log.warning("%s: %s", file_name, w);
    // Nothing above has touched the grids, so each failing return leaves the old ones in use. From
    // here on no step reports failure: the reader drops a "default" key in `grids`, and the
    // default entry is inserted before set_grid looks it up.
    m_grids = std::move(read.file->grids);
    m_grids.insert_or_assign("default", std::move(read.file->main));
    // The files are written in cells of GRID_CELL_SIZE, whatever an editor grid used.
    m_cell_size = GRID_CELL_SIZE;
    set_grid("default");  // counts the write
    return true;
}

// The lookup comes first so that an undefined key throws before any member changes. m_grid then
// shares the entry's columns, so set_cell shows up in m_grids and in what save writes; m_ox and
// m_oy are copies, which set_grid_offset has to keep equal to the entry.
void TerrainGrid::set_grid(const std::string& key) {
    const auto it = m_grids.find(key);
    if (it == m_grids.end()) throw GridError(format("grid_db: grid \"%s\" is not defined", key));
    m_grid_key = key;
    m_grid = it->second.grid;
    m_ox = it->second.ox;
    m_oy = it->second.oy;
    grid_detail::WriteMark::bump();
    clear_waypoints_cache();
}

bool TerrainGrid::init_grid(int w, int h, double ox, double oy, std::optional<double> cell_size) {
    if (w < 0 || h < 0 || w > GRID_MAX_SIDE || h > GRID_MAX_SIDE) {
        m_log.error("init_grid: size %sx%s is outside 0..%s", w, h, GRID_MAX_SIDE);
        return false;
    }
    // The negated form also refuses NaN. Indexes come from dividing by this size, so zero,
    // negative and infinite sizes must not get through.
    if (cell_size && !(*cell_size > 0 && std::isfinite(*cell_size))) {
        m_log.error("init_grid: cell size %s is not a positive number", *cell_size);
        return false;
    }
    auto columns = std::make_shared<GridColumns>(static_cast<std::size_t>(w),
                                                 std::vector<std::uint32_t>(static_cast<std::size_t>(h), TERRAIN_NONE));
    m_grids.clear();
    m_grids.emplace("default", GridEntry{ox, oy, std::move(columns)});
    // Without an argument the size already in force stays, also one from an earlier init_grid. It
    // is stored before set_grid moves the write count, so a kept box made under the old size is
    // dropped.
    if (cell_size) m_cell_size = *cell_size;
    set_grid("default");  // counts the write
    return true;
}

// The reference follows the columns held now; set_grid, load or set_grid_size may replace them and
// end its life, so do not keep it across such a call.
const GridColumns& TerrainGrid::grid() const {
    static const GridColumns k_empty;
    return m_grid ? *m_grid : k_empty;
}

int TerrainGrid::grid_w() const {
    return m_grid ? static_cast<int>(m_grid->size()) : 0;
}

int TerrainGrid::grid_h() const {
    // Column 1 stands for the whole grid when y is clamped. The emptiness test must come first,
    // since front() of an empty list is undefined.
    return m_grid && !m_grid->empty() ? static_cast<int>(m_grid->front().size()) : 0;
}

GridCell TerrainGrid::get_coords(double x, double y) const {
    // With origin 0 and size 16, x = 40 gives a quotient of 2.5 and so index 3. Without a grid
    // both counts are 0 and the answer is (1, 1), which get_cell then rejects.
    return GridCell{cell_index(x, m_ox, m_cell_size, grid_w()), cell_index(y, m_oy, m_cell_size, grid_h())};
}

Vec2 TerrainGrid::cell_pos(int i, int j) const {
    const double half = m_cell_size / 2;
    // Steps back half a cell from the upper edge: with origin 0 and size 16, cell 3 ends at 48 and
    // its centre is 40. The indexes are not checked, so cells outside the grid get a position too.
    return Vec2{i * m_cell_size + m_ox - half, j * m_cell_size + m_oy - half};
}

// Unlike cell_type this does not clamp, and it tests the row against the column's own length.
// set_cell, cell_valid and set_grid_size rely on it as their bounds check, including the case of
// no grid.
std::optional<std::uint32_t> TerrainGrid::get_cell(int i, int j) const {
    if (!m_grid || i < 1 || i > grid_w()) return std::nullopt;
    const auto& column = (*m_grid)[static_cast<std::size_t>(i - 1)];
    if (j < 1 || j > static_cast<int>(column.size())) return std::nullopt;
    return column[static_cast<std::size_t>(j - 1)];
}

// The cached route is left alone, so after writes that change where units may walk, the caller has
// to call clear_waypoints_cache or pass force_recalc to find_waypoints.
bool TerrainGrid::set_cell(int i, int j, std::uint32_t value) {
    if (!get_cell(i, j)) return false;
    (*m_grid)[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)] = value;
    grid_detail::WriteMark::bump();
    return true;
}

CellType TerrainGrid::cell_type(double x, double y) const {
    if (!m_grid) return no_grid(m_log);
    // Read under every walking unit every tick: the sizes are taken once,
    // and the clamped indexes (never below 1) need no second check.
    const GridColumns& columns = *m_grid;
    const int w = static_cast<int>(columns.size());
    const int h = columns.empty() ? 0 : static_cast<int>(columns.front().size());
    const GridCell c{cell_index(x, m_ox, m_cell_size, w), cell_index(y, m_oy, m_cell_size, h)};
    // The index is clamped to the width, so this holds only for a grid with no columns, where it
    // is 1 and the width 0. The test must precede the indexing below.
    if (c.x > w) return no_column(m_log, c, x, y);
    // A column shorter than column 1 reads as nothing past its end.
    const auto& column = columns[static_cast<std::size_t>(c.x - 1)];
    if (c.y > static_cast<int>(column.size())) return CellType{TERRAIN_NONE, c.x, c.y};
    return CellType{column[static_cast<std::size_t>(c.y - 1)], c.x, c.y};
}

// A cell's index never falls as its coordinate grows, so every point between
// two points of one cell lies in it: the box is the cell's span drawn in a
// little, its corners checked through the grid's own index.
std::uint32_t KeptCell::read(const TerrainGrid& grid, double x, double y, std::uint64_t writes) {
    const CellType c = grid.cell_type(x, y);
    // Dropped before the early returns, so an answer that may not be kept also leaves no older box
    // behind.
    m_grid = nullptr;
    const double size = grid.cell_size();
    if (grid.logged_answer(c) || !(size > 0)) return c.value;
    // With a size of 16 the margin is 0.015625, so cell 3 at origin 0 keeps 32.015625 to
    // 47.984375. Points in the margin are simply read from the grid again.
    const double inset = size / 1024;
    const double x0 = grid.ox() + (c.i - 1) * size + inset;
    const double x1 = grid.ox() + c.i * size - inset;
    const double y0 = grid.oy() + (c.j - 1) * size + inset;
    const double y1 = grid.oy() + c.j * size - inset;
    const GridCell lo = grid.get_coords(x0, y0);
    const GridCell hi = grid.get_coords(x1, y1);
    // With a very large origin or a tiny cell, rounding can push a corner into a neighbouring
    // cell; the value is then answered but not kept.
    if (lo.x != c.i || lo.y != c.j || hi.x != c.i || hi.y != c.j) return c.value;
    m_grid = &grid;
    // This is the count value() loaded before the cell was read. If a write moved it meanwhile,
    // the stored number is already behind and the next call reads again.
    m_writes = writes;
    m_x0 = x0;
    m_x1 = x1;
    m_y0 = y0;
    m_y1 = y1;
    m_value = c.value;
    return c.value;
}

// True if any one of the bits matches; with bits of 0, or a cell of TERRAIN_NONE, it is false.
bool TerrainGrid::cell_is(double x, double y, std::uint32_t bits) const {
    return (cell_type(x, y).value & bits) != 0;
}

// A cell of TERRAIN_NONE has no bit to object to, so it passes for every mask, even 0.
bool TerrainGrid::cell_is_only(double x, double y, std::uint32_t mask) const {
    return (cell_type(x, y).value & ~mask) == 0;
}

std::optional<bool> TerrainGrid::set_cell_type(double x, double y, std::uint32_t value) {
    const double i = raw_index(x, m_ox, m_cell_size);
    const double j = raw_index(y, m_oy, m_cell_size);
    // Tested as doubles before the casts, since a far-off point may not fit an int; NaN fails
    // every comparison and is refused as well. get_cell then checks against the real size of the
    // grid.
    if (!(i >= 1 && i <= GRID_MAX_SIDE && j >= 1 && j <= GRID_MAX_SIDE)) return std::nullopt;
    const auto ci = static_cast<int>(i);
    const auto cj = static_cast<int>(j);
    const std::optional<std::uint32_t> old = get_cell(ci, cj);
    if (!old) return std::nullopt;
    set_cell(ci, cj, value);
    return *old != value;
}

bool TerrainGrid::set_grid_size(int width, int height) {
    if (!m_grid || width < 0 || height < 0 || width > GRID_MAX_SIDE || height > GRID_MAX_SIDE) {
        m_log.error("set_grid_size: size %sx%s is outside 0..%s", width, height, GRID_MAX_SIDE);
        return false;
    }
    // Rounds down, also below zero. Growing from 4 to 7 columns gives 1: one new column on the
    // left and two on the right. Shrinking from 7 to 4 gives -2: old columns 3 to 6 remain.
    const int dx = static_cast<int>(std::floor((width - grid_w()) / 2.0));
    const int dy = static_cast<int>(std::floor((height - grid_h()) / 2.0));
    auto resized = std::make_shared<GridColumns>(static_cast<std::size_t>(width));
    for (int i = 1; i <= width; ++i) {
        auto& column = (*resized)[static_cast<std::size_t>(i - 1)];
        column.reserve(static_cast<std::size_t>(height));
        // Reads the old grid, still in m_grid, at the shifted index. Cells that had no counterpart
        // become TERRAIN_NONE, which also brings columns of unequal length to one height.
        for (int j = 1; j <= height; ++j) column.push_back(get_cell(i - dx, j - dy).value_or(TERRAIN_NONE));
    }
    m_grid = resized;
    // The entry must take the same list as m_grid. Otherwise later cell writes would miss it, and
    // set_grid or save would bring back the old size.
    if (const auto it = m_grids.find(m_grid_key); it != m_grids.end()) it->second.grid = std::move(resized);
    grid_detail::WriteMark::bump();
    // Cell indexes moved: a cached route would lead elsewhere.
    clear_waypoints_cache();
    return true;
}

void TerrainGrid::set_grid_offset(double x, double y) {
    m_ox = x;
    m_oy = y;
    grid_detail::WriteMark::bump();
    if (const auto it = m_grids.find(m_grid_key); it != m_grids.end()) {
        it->second.ox = x;
        it->second.oy = y;
    }
}

bool TerrainGrid::cell_valid(GridCell c, std::uint32_t mask) const {
    const std::optional<std::uint32_t> v = get_cell(c.x, c.y);
    // A cell outside the grid is invalid here, whereas one holding TERRAIN_NONE is valid under
    // every mask.
    return v && (*v & ~mask) == 0;
}

// The 4-connected line walk the straightening step uses: one axis step at a
// time, every cell visited, both ends included.
bool TerrainGrid::line_clear(GridCell a, GridCell b, std::uint32_t mask) const {
    const int dx = std::abs(b.x - a.x);
    const int dy = std::abs(b.y - a.y);
    const int sx = b.x > a.x ? 1 : -1;
    const int sy = b.y > a.y ? 1 : -1;
    int error = dx - dy;
    GridCell c = a;
    // From (1,1) to (3,2) the error starts at 1 and the walk tests (1,1), (2,1), (2,2) and (3,2):
    // dx + dy + 1 cells. On a tie y moves first. The step taken after the last cell leads past b
    // but is not tested.
    for (int n = 0; n <= dx + dy; ++n) {
        if (!cell_valid(c, mask)) return false;
        if (error > 0) {
            c.x += sx;
            error -= 2 * dy;
        } else {
            c.y += sy;
            error += 2 * dx;
        }
    }
    return true;
}

std::optional<std::vector<Vec2>> TerrainGrid::find_waypoints(Vec2 from, std::optional<Vec2> fallback, Vec2 to,
                                                             std::uint32_t mask, bool force_recalc) {
    if (!m_grid) {
        m_log.error("grid is nil.");
        return std::nullopt;
    }
    // Applies the same bit rule as cell_valid, in the form the search functions take; the two must
    // agree, or straightening would judge cells differently from the search.
    const CellTest valid = [mask](int, int, std::uint32_t value) { return (value & ~mask) == 0; };
    GridCell start = get_coords(from.x, from.y);
    const GridCell end = get_coords(to.x, to.y);
    // The fallback is used only when the unit's own cell is invalid. Its cell gets no trust
    // either: the next test may still send it to the nearby search.
    if (fallback && !cell_valid(start, mask)) {
        m_log.debug("find_waypoints: getting from from_fallback: %s,%s", fallback->x, fallback->y);
        start = get_coords(fallback->x, fallback->y);
    }
    if (!cell_valid(start, mask)) {
        m_log.warning("find_waypoints: starting coords %s,%s are in invalid terrain. searching nearby...", start.x,
                      start.y);
        const std::optional<GridCell> nearest = find_nearest_valid(start, *m_grid, valid, k_nearest_radius);
        if (!nearest) return std::nullopt;
        start = *nearest;
    }
    // The mask is part of the key: a route over land and water is no answer
    // for a unit that must stay on land.
    if (!force_recalc && m_cache.from_c == start && m_cache.to_c == end && m_cache.mask == mask) return m_cache.path;
    // Cleared before the search, so a failure leaves no older route to be taken for the answer; a
    // failed search is not remembered and runs again on the next call.
    clear_waypoints_cache();
    std::optional<std::vector<GridCell>> found = get_path(start, end, *m_grid, valid, &m_search_log);
    if (!found) return std::nullopt;

    std::vector<GridCell> cells = std::move(*found);
    if (IS_SEQUEL) {
        // The repeated end cell keeps the end in place when a line from k
        // clears every cell up to it.
        if (!cells.empty()) cells.push_back(cells.back());
        // For cells A B C D with D repeated, where A sees B and C but not D: B is erased, then C
        // sees D, the first D is erased, and A C D remains. Erasing shortens the list while k
        // walks it, so the size is read afresh on each pass.
        for (std::size_t k = 0; k + 1 < cells.size(); ++k) {
            std::optional<std::size_t> last_clear;
            bool blocked = false;
            for (std::size_t m = k + 1; m + 1 < cells.size(); ++m) {
                if (!line_clear(cells[k], cells[m], mask)) {
                    blocked = true;
                    // Stops at the first blocked cell, even if a later one could be seen again, so
                    // a cut stays within the unbroken run of clear lines from k.
                    break;
                }
                last_clear = m;
            }
            const auto first = cells.begin() + static_cast<std::ptrdiff_t>(k + 1);
            if (!blocked) {
                // Everything up to the end was clear, so all between k and the repeated end cell
                // goes. In the blocked case below, the last clear cell is kept and becomes the
                // next corner.
                cells.erase(first, cells.end() - 1);
            } else if (last_clear) {
                cells.erase(first, cells.begin() + static_cast<std::ptrdiff_t>(*last_clear));
            }
        }
    }

    std::vector<Vec2> path;
    for (std::size_t n = 1; n < cells.size(); ++n) {
        // The first cell gives no waypoint. The last becomes the exact point asked for, which can
        // lie outside the grid since only its cell index was clamped; the others become cell
        // centres.
        path.push_back(n + 1 == cells.size() ? to : cell_pos(cells[n].x, cells[n].y));
    }
    // `start` is stored after the fallback and nearby search, matching the lookup above, which
    // also runs on the corrected cell. The path is copied because it is returned too, and the
    // cells are moved only once the path is built from them.
    m_cache = WaypointsCache{start, end, mask, std::move(cells), path};
    if (m_log.enabled(LogLevel::debug)) {
        std::string points;
        for (const Vec2& p : path) points += format("-> %s,%s ", p.x, p.y);
        m_log.debug("a_star path: f:%s,%s t:%s,%s p:%s", from.x, from.y, to.x, to.y, points);
    }
    return path;
}

std::optional<LineWaypoints> TerrainGrid::find_line_waypoints(Vec2 from, Vec2 to, std::uint32_t mask) const {
    if (!m_grid) {
        m_log.error("grid is nil.");
        return std::nullopt;
    }
    const GridCell f = get_coords(from.x, from.y);
    const GridCell t = get_coords(to.x, to.y);
    const int dx = std::abs(t.x - f.x);
    const int dy = std::abs(t.y - f.y);
    const int sx = f.x < t.x ? 1 : -1;
    const int sy = f.y < t.y ? 1 : -1;
    int e = dx - dy;
    GridCell c = f;
    LineWaypoints out;
    while (c != t) {
        // Taken once so that both tests judge the same error; when both pass, the step is
        // diagonal. From (1,1) to (4,2) the cells are (2,1), (3,2) and (4,2).
        const int e2 = 2 * e;
        if (e2 > -dy) {
            e -= dy;
            c.x += sx;
        }
        if (e2 < dx) {
            e += dx;
            c.y += sy;
        }
        // Only cells entered are tested, not the one the walk starts from. With both points in one
        // cell the loop does not run, and the result is present but empty.
        if (!cell_valid(c, mask)) return std::nullopt;
        out.cells.push_back(c);
        out.centres.push_back(cell_pos(c.x, c.y));
    }
    return out;
}

bool TerrainGrid::dev_tool(std::string_view what) const {
    if (!m_dev_tools) m_log.error("%s is only available in developer builds", what);
    return m_dev_tools;
}

bool TerrainGrid::save(std::string_view level) const {
    if (!dev_tool("save")) return false;
    const std::string file_name = std::string(level) + "_grid.tbl";
    const auto fail = [&](const std::string& why) {
        m_log.error("Failed to save %s - error: %s", file_name, why);
        return false;
    };
    if (!plain_name(level)) return fail("not a level name");
    const auto main = m_grids.find("default");
    if (main == m_grids.end()) return fail("no default grid");
    // Copies the entries but not the cells, as the copies share their columns. "default" is erased
    // from the copy because it is written as the main grid.
    std::map<std::string, GridEntry> others = m_grids;
    others.erase("default");
    std::string text;
    try {
        // The text is complete before the file is touched, so an origin that cannot be written
        // leaves an existing file as it was.
        text = grid_file_text(main->second, others);
    } catch (const NotationWriteError& e) {
        return fail(e.what());
    }
    if (auto error = write_file_replacing(m_folders.source_levels / file_name, text)) return fail(*error);
    return true;
}

bool TerrainGrid::create_grid(const std::string& key) {
    if (!dev_tool("create_grid")) return false;
    if (!m_grid || !identifier(key) || m_grids.contains(key)) {
        m_log.error("cannot create grid \"%s\": invalid or existing key", key);
        return false;
    }
    // Makes new columns rather than sharing them, so later writes to the current grid do not reach
    // the copy. The current grid stays selected and its answers do not change, so the write count
    // need not move.
    m_grids.emplace(key, GridEntry{m_ox, m_oy, std::make_shared<GridColumns>(*m_grid)});
    return true;
}

bool TerrainGrid::remove_grid(const std::string& key) {
    if (!dev_tool("remove_grid")) return false;
    if (key == "default") {
        m_log.error("the default grid cannot be removed");
        return false;
    }
    const auto it = m_grids.find(key);
    if (it == m_grids.end()) return false;
    if (key == m_grid_key) set_grid("default");
    m_grids.erase(key);
    return true;
}

// The columns go only into m_grid and not into m_grids, so the next set_grid drops them. save
// writes the entries and therefore not these cells, unless create_grid or set_grid_size has put
// them into one.
bool TerrainGrid::load_legacy(std::string_view name) {
    const std::string file_name = std::string(name) + ".tbl";
    const auto fail = [&](const std::string& why) {
        m_log.error("Failed to load %s - error: %s", file_name, why);
        return false;
    };
    if (!plain_name(name)) return fail("not a grid name");
    std::string error;
    const std::optional<std::string> text = read_text(m_folders.levels / file_name, error);
    if (!text) return fail(error);
    const ReadResult r = read_notation(*text, NotationMode::literal);
    if (!r.ok()) return fail(reader_message(*r.error));
    GridColumns columns;
    try {
        const Table* top = r.value.if_table();
        const Table* cells = top ? top->get("grid").if_table() : nullptr;
        if (!cells || !cells->keyed().empty()) refuse("grid is missing or not a list of cells");
        // Records are collected first because the size of the grid is known only after the largest
        // column and row have been seen.
        struct Cell {
            int column, row;
            std::uint32_t value;
        };
        std::vector<Cell> read;
        int width = 0;
        int height = 0;
        for (std::size_t n = 1; n <= cells->length(); ++n) {
            const Table* cell = cells->at(n).if_table();
            if (!cell) refuse("grid[" + std::to_string(n) + "] is not a cell record");
            const double column = legacy_number(*cell, "column", n);
            const double row = legacy_number(*cell, "row", n);
            // The file counts from 0 and the grid from 1, so 0..1023 is accepted and becomes
            // 1..1024. The test precedes the casts, which could otherwise overflow.
            if (column < 0 || row < 0 || column >= GRID_MAX_SIDE || row >= GRID_MAX_SIDE) {
                refuse("grid[" + std::to_string(n) + "] lies outside 0.." + std::to_string(GRID_MAX_SIDE - 1));
            }
            const double type = legacy_number(*cell, "terrainType", n);
            read.push_back(Cell{static_cast<int>(column) + 1, static_cast<int>(row) + 1, legacy_type(type)});
            width = std::max(width, read.back().column);
            height = std::max(height, read.back().row);
        }
        columns.assign(static_cast<std::size_t>(width),
                       std::vector<std::uint32_t>(static_cast<std::size_t>(height), TERRAIN_NONE));
        // Records are applied in file order, so of two for the same cell the later wins; cells
        // without a record stay TERRAIN_NONE.
        for (const Cell& c : read) {
            columns[static_cast<std::size_t>(c.column - 1)][static_cast<std::size_t>(c.row - 1)] = c.value;
        }
    } catch (const BadGridFile& bad) {
        return fail(bad.message);
    }
    // Reached only when every record has passed, so a refused file leaves the current grid in
    // place. An empty list is accepted and gives a grid with no columns.
    m_grid = std::make_shared<GridColumns>(std::move(columns));
    grid_detail::WriteMark::bump();
    clear_waypoints_cache();
    return true;
}

}  // namespace zq
