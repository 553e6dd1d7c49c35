#include "framework/engine/spatial_index.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace zq {
namespace {

// Cells of about this size in world units: a few enemies each on a crowded
// stage, and a tower's range spans a handful of them.
constexpr double target_cell_size = 64;
// Caps the grid of a huge rectangle; the edge cells then just hold more.
constexpr int max_cells_per_axis = 128;
// The walkers' columns and rows are kept in two words each.
static_assert(max_cells_per_axis <= 128);

struct Axis {
    double origin = 0;
    double cell = 1;
    int cells = 1;
    // Derived from the above: a product is cheaper than a quotient, and the
    // same one serves insertion and query, so the cells still agree.
    double per_cell = 1;
    double last = 0;
};

Axis make_axis(double origin, double length) {
    Axis a;
    if (!std::isfinite(origin) || !std::isfinite(length) || !(length > 0)) {
        // One cell holds everything: still correct, only slower.
        a.origin = std::isfinite(origin) ? origin : 0;
        return a;
    }
    a.origin = origin;
    a.cells = static_cast<int>(std::clamp(std::ceil(length / target_cell_size), 1.0, double{max_cells_per_axis}));
    a.cell = length / a.cells;
    a.per_cell = 1 / a.cell;
    a.last = a.cells - 1;
    return a;
}

// Cell of a coordinate, clamped to the grid: a point beyond the rectangle
// lands in the edge cell on its side, where a query reaching past that edge
// looks too. Clamping in double first keeps huge values from overflowing.
int cell_of(const Axis& a, double v) {
    // Clamped without branches (a NaN goes to 0), then non-negative, where
    // truncation is the floor; most calls are the queries' four bounds.
    const double c = std::min(std::max(0.0, (v - a.origin) * a.per_cell), a.last);
    return static_cast<int>(c);
}

// Walkers: entities with `enemy` and `nav_path`, what enemy searches look for.
bool is_walker(const Entity& e) {
    return e.enemy && e.nav_path;
}

// The bits of columns [lo, hi] of one word (0 <= lo <= hi < 64).
std::uint64_t column_bits(int lo, int hi) {
    return (~std::uint64_t{0} >> (63 - hi)) & (~std::uint64_t{0} << lo);
}

// The cells of a query, rows and columns inclusive.
struct CellRect {
    int c0 = 0;
    int c1 = 0;
    int r0 = 0;
    int r1 = 0;
};

}  // namespace

class SpatialIndex::PositionalList {
public:
    Name name;
    bool live = false;
    Axis ax;
    Axis ay;
    /// A handle and the cell it went to (`cell_count` for a point that is not
    /// finite: no cell holds it, every query sees it).
    struct Item {
        EntityPtr e;
        std::uint32_t cell;
    };
    /// In insertion order. Kept from one build to the next: most ticks insert
    /// the same entities in the same order, and a handle already in its place
    /// is not copied again. Only the first `filled` are this build's.
    std::vector<Item> items;
    std::size_t filled = 0;
    std::size_t cell_count = 1;
    /// A bit per cell holding an item, the loose points' cell included, in
    /// cell order: grouping walks these instead of every cell. Set by the
    /// grouping itself, as most builds are not grouped again.
    std::vector<std::uint64_t> occupied;
    /// Which cells hold a walker: a bit per column, `words_per_row` words a
    /// row; how many walkers are loose, and how many in all. Kept as they
    /// are inserted.
    std::vector<std::uint64_t> walker_bits;
    std::size_t words_per_row = 1;
    std::size_t loose_walkers = 0;
    std::size_t walkers = 0;
    /// The cells holding walkers lie within these columns and rows (empty
    /// when none): most queries miss them, and the bits need not be read.
    /// Found by the first query after a walker is inserted, from a bit per
    /// column and per row that holds one.
    mutable CellRect walker_span;
    mutable bool span_known = false;
    std::uint64_t walker_cols[2] = {0, 0};
    std::uint64_t walker_rows[2] = {0, 0};
    /// Filled on the first query after an insert: the handles grouped by cell
    /// (each cell in insertion order), cells in row order, the loose points
    /// last; `starts[c]` is where cell c begins. So a row of a query's cells
    /// is one stretch, however many cells it spans. A rebuild that puts every
    /// handle back in its place and cell keeps them: on many ticks nothing
    /// crosses a cell.
    mutable std::vector<const EntityPtr*> by_cell;
    mutable std::vector<std::uint32_t> starts;
    /// Per cell, zero between groupings.
    mutable std::vector<std::uint32_t> counts;
    mutable bool grouped = false;

    void rebuild(double x, double y, double w, double h) {
        // Most ticks build over the same rectangle as the last.
        if (!(x == m_rect[0] && y == m_rect[1] && w == m_rect[2] && h == m_rect[3])) {
            ax = make_axis(x, w);
            ay = make_axis(y, h);
            cell_count = static_cast<std::size_t>(ax.cells) * static_cast<std::size_t>(ay.cells);
            words_per_row = (static_cast<std::size_t>(ax.cells) + 63) / 64;
            m_rect[0] = x;
            m_rect[1] = y;
            m_rect[2] = w;
            m_rect[3] = h;
            grouped = false;
        }
        // Cleared, not freed: the same lists are rebuilt every tick.
        filled = 0;
        walker_bits.assign(static_cast<std::size_t>(ay.cells) * words_per_row, 0);
        loose_walkers = 0;
        walkers = 0;
        span_known = false;
        walker_cols[0] = walker_cols[1] = walker_rows[0] = walker_rows[1] = 0;
        live = true;
    }

    // A list is built again before any query reads it; the handles stay for
    // the next build to find in place.
    void clear() { live = false; }

    // Lets go the handles of the last build that this one did not reach.
    void drop_tail() {
        if (items.size() > filled) items.erase(items.begin() + static_cast<std::ptrdiff_t>(filled), items.end());
    }

    void release() {
        filled = 0;
        items.clear();
        grouped = false;
        live = false;
    }

    void add(double x, double y, const EntityPtr& e) {
        std::size_t cell = cell_count;
        const bool walker = is_walker(*e);
        if (std::isfinite(x) && std::isfinite(y)) {
            const auto col = static_cast<std::size_t>(cell_of(ax, x));
            const auto row = static_cast<std::size_t>(cell_of(ay, y));
            cell = row * static_cast<std::size_t>(ax.cells) + col;
            if (walker) {
                walker_bits[row * words_per_row + col / 64] |= std::uint64_t{1} << (col % 64);
                walker_cols[col / 64] |= std::uint64_t{1} << (col % 64);
                walker_rows[row / 64] |= std::uint64_t{1} << (row % 64);
                span_known = false;
            }
        } else if (walker) {
            ++loose_walkers;
        }
        if (walker) ++walkers;
        if (filled < items.size()) {
            Item& item = items[filled];
            // Compared, not copied: copying a shared handle is an atomic write.
            if (item.e.get() != e.get()) {
                item.e = e;
                grouped = false;
            }
            if (item.cell != cell) {
                item.cell = static_cast<std::uint32_t>(cell);
                grouped = false;
            }
        } else {
            items.push_back({e, static_cast<std::uint32_t>(cell)});
            grouped = false;
        }
        ++filled;
    }

    // A stable counting sort of the handles by cell, the loose points being
    // cell `cell_count`. A stage holds far fewer handles than cells, so the
    // starts are filled a run of empty cells at a time.
    void group() {
        // Grouped over the whole vector, so a build that stopped short of its
        // end must group again.
        if (grouped && filled == items.size()) return;
        drop_tail();
        occupied.assign((cell_count + 1 + 63) / 64, 0);
        counts.resize(cell_count + 1);
        for (const Item& item : items) {
            ++counts[item.cell];
            occupied[item.cell / 64] |= std::uint64_t{1} << (item.cell % 64);
        }
        starts.resize(cell_count + 2);
        std::uint32_t* const first = starts.data();
        std::size_t next = 0;
        std::uint32_t at = 0;
        const auto each_occupied = [&](auto&& f) {
            for (std::size_t w = 0; w < occupied.size(); ++w) {
                for (std::uint64_t bits = occupied[w]; bits != 0; bits &= bits - 1) {
                    f(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
                }
            }
        };
        // Each occupied cell's count becomes the place its next handle goes.
        each_occupied([&](std::size_t c) {
            std::fill(first + next, first + c + 1, at);
            next = c + 1;
            const std::uint32_t n = counts[c];
            counts[c] = at;
            at += n;
        });
        std::fill(first + next, first + cell_count + 2, at);
        by_cell.resize(items.size());
        for (const Item& item : items) by_cell[counts[item.cell]++] = &item.e;
        each_occupied([&](std::size_t c) { counts[c] = 0; });
        grouped = true;
    }

    // The handles of cells [first, last] of one row, or of the loose points.
    std::span<const EntityPtr* const> stretch(std::size_t first, std::size_t last) const {
        return {by_cell.data() + starts[first], by_cell.data() + starts[last + 1]};
    }

    // The cells a circle around (x, y) touches: none for a NaN or negative
    // radius, every cell for an infinite radius or a non-finite centre.
    bool touched(double x, double y, double radius, CellRect& out) const {
        if (!(radius >= 0)) return false;
        out = {0, ax.cells - 1, 0, ay.cells - 1};
        if (std::isfinite(x) && std::isfinite(y) && std::isfinite(radius)) {
            out = {cell_of(ax, x - radius), cell_of(ax, x + radius), cell_of(ay, y - radius), cell_of(ay, y + radius)};
        }
        return true;
    }

    // Whether a walker lies in a cell the circle touches, for a list whose
    // walkers all lie in cells.
    bool walkers_touched(double x, double y, double radius) const {
        if (!(radius >= 0)) return false;
        if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(radius))) return true;  // every cell
        // Most queries miss the walkers' span: each bound is checked as
        // soon as it is known, and no bit is read.
        if (!span_known) find_walker_span();
        const CellRect& s = walker_span;
        const int c0 = cell_of(ax, x - radius);
        if (c0 > s.c1) return false;
        const int c1 = cell_of(ax, x + radius);
        if (c1 < s.c0) return false;
        const int r0 = cell_of(ay, y - radius);
        if (r0 > s.r1) return false;
        const int r1 = cell_of(ay, y + radius);
        if (r1 < s.r0) return false;
        return has_walkers({std::max(c0, s.c0), std::min(c1, s.c1), std::max(r0, s.r0), std::min(r1, s.r1)});
    }

    void find_walker_span() const {
        // The lowest and highest bit of a two-word set (lo > hi when empty).
        const auto bounds = [](const std::uint64_t (&w)[2], int& lo, int& hi) {
            lo = w[0] ? std::countr_zero(w[0]) : w[1] ? 64 + std::countr_zero(w[1]) : std::numeric_limits<int>::max();
            hi = w[1] ? 127 - std::countl_zero(w[1]) : w[0] ? 63 - std::countl_zero(w[0]) : -1;
        };
        bounds(walker_cols, walker_span.c0, walker_span.c1);
        bounds(walker_rows, walker_span.r0, walker_span.r1);
        span_known = true;
    }

    bool has_walkers(const CellRect& r) const {
        if (words_per_row == 1) {
            // Most grids: one word a row, so one mask serves every row.
            const std::uint64_t mask = column_bits(r.c0, r.c1);
            const std::uint64_t* words = walker_bits.data();
            for (int row = r.r0; row <= r.r1; ++row) {
                if (words[row] & mask) return true;
            }
            return false;
        }
        const int w0 = r.c0 / 64;
        const int w1 = r.c1 / 64;
        for (int row = r.r0; row <= r.r1; ++row) {
            const std::uint64_t* words = walker_bits.data() + static_cast<std::size_t>(row) * words_per_row;
            for (int w = w0; w <= w1; ++w) {
                const int lo = w == w0 ? r.c0 % 64 : 0;
                const int hi = w == w1 ? r.c1 % 64 : 63;
                if (words[w] & column_bits(lo, hi)) return true;
            }
        }
        return false;
    }

private:
    // The rectangle the axes were made from; NaN at first, equal to nothing.
    static constexpr double unset = std::numeric_limits<double>::quiet_NaN();
    double m_rect[4] = {unset, unset, unset, unset};
};

SpatialIndex::SpatialIndex() = default;
SpatialIndex::~SpatialIndex() = default;

void SpatialIndex::reset(const EntityMap& entities) {
    for (auto& list : m_lists) list->clear();
    // Once a tick, before any search walks them.
    for (auto& [name, list] : m_p_lists) list.compact();
    m_entities = &entities;
}

SpatialIndex::PositionalList& SpatialIndex::create(Name name, double x, double y, double w, double h) {
    PositionalList* list = find_list(name);
    if (!list) {
        m_lists.push_back(std::make_unique<PositionalList>());
        list = m_lists.back().get();
        list->name = name;
    }
    list->rebuild(x, y, w, h);
    return *list;
}

void SpatialIndex::insert(PositionalList& list, double x, double y, const EntityPtr& e) {
    if (e) list.add(x, y, e);
}

SpatialIndex::PositionalList* SpatialIndex::find_list(Name name) const {
    for (const auto& list : m_lists) {
        if (list->name == name) return list.get();
    }
    return nullptr;
}

// Visits the loose points, then the cells the circle around (x, y) touches,
// a row at a time.
template <class Visit>
void SpatialIndex::visit_cells(Name name, double x, double y, double radius, Visit&& visit) const {
    // Grouping (and letting go of the last build's spare handles) waits for
    // the first query; it changes nothing a query sees.
    PositionalList* list = find_list(name);
    if (!list || !list->live) return;
    list->group();
    visit(list->stretch(list->cell_count, list->cell_count));
    CellRect cells;
    if (!list->touched(x, y, radius, cells)) return;
    const auto stride = static_cast<std::size_t>(list->ax.cells);
    for (int r = cells.r0; r <= cells.r1; ++r) {
        const std::size_t row = static_cast<std::size_t>(r) * stride;
        visit(list->stretch(row + static_cast<std::size_t>(cells.c0), row + static_cast<std::size_t>(cells.c1)));
    }
}

void SpatialIndex::filter(std::vector<EntityPtr>& out, Name name, double x, double y, double radius,
                          const Test& test) const {
    visit_cells(name, x, y, radius, [&](std::span<const EntityPtr* const> items) {
        for (const EntityPtr* e : items) {
            if (!test || test((*e)->id, *e)) out.push_back(*e);
        }
    });
}

void SpatialIndex::gather(std::vector<const EntityPtr*>& out, Name name, double x, double y, double radius) const {
    visit_cells(name, x, y, radius,
                [&](std::span<const EntityPtr* const> items) { out.insert(out.end(), items.begin(), items.end()); });
}

void SpatialIndex::stretches(std::vector<std::span<const EntityPtr* const>>& out, Name name, double x, double y,
                             double radius) const {
    visit_cells(name, x, y, radius, [&](std::span<const EntityPtr* const> items) {
        if (!items.empty()) out.push_back(items);
    });
}

bool SpatialIndex::has_walkers_near(Name name, double x, double y, double radius) const {
    const PositionalList* list = find_list(name);
    if (!list || !list->live || list->walkers == 0) return false;
    if (list->loose_walkers > 0) return true;
    return list->walkers_touched(x, y, radius);
}

EntityMap& SpatialIndex::get_p_list(Name name) {
    return m_p_lists[name];
}

void SpatialIndex::reset_p_lists() {
    // Emptied in place, so a map a caller holds stays valid.
    for (auto& [name, list] : m_p_lists) list.clear();
}

void SpatialIndex::reset() {
    for (auto& list : m_lists) list->release();
    reset_p_lists();
    m_entities = nullptr;
}

}  // namespace zq
