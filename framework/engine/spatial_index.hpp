#pragma once
// The spatial index of entities: positional lists, rebuilt every tick, that
// answer range queries by visiting only the cells near the point, and
// persistent lists of entities by kind, kept in step with insertions and
// removals. Searches over the whole store ask it instead of scanning every
// entity; without it they scan.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "framework/core/name.hpp"
#include "framework/entity/entity.hpp"

namespace zq {

/// Entities filed under a key (the id of the entity each points at, or
/// none), each under one key at a time, in id order per key: asking for one
/// key's members costs their number, not the whole list's.
class KeyedList {
public:
    using Key = std::optional<EntityId>;

    KeyedList();
    ~KeyedList();
    KeyedList(const KeyedList&) = delete;
    KeyedList& operator=(const KeyedList&) = delete;

    /// Files `e` under `key`, moving it when it was filed under another.
    void file(const EntityPtr& e, Key key);
    /// Files `e` under the key `field` holds and follows each later write of
    /// it, so no writer has to refile `e` by hand.
    void file_following(const EntityPtr& e, FiledKey& field);
    /// Forgets the entity of that id, wherever it was filed.
    void erase(EntityId id);
    /// The members filed under `key`, in id order; empty for none.
    const std::vector<EntityPtr>& of(Key key) const;
    void clear();
    std::size_t size() const { return m_filed.size(); }

private:
    struct Follower;
    // Moves the member `id` filed under another key to `key`.
    void rekey(EntityId id, const Key& key);

    std::unordered_map<Key, std::vector<EntityPtr>> m_by_key;
    std::unordered_map<EntityId, Key> m_filed;
    // Outlived by the keys that point at it: a write after the list is gone does nothing.
    std::shared_ptr<Follower> m_follower;
};

/// Positional lists over a uniform grid of cells, and persistent id-to-entity
/// maps. One per stage; the game screen (or a test) owns it and points
/// `store.services.index` at it.
class SpatialIndex {
public:
    /// Extra test of `filter`: (entity id, entity); false leaves the entity out.
    using Test = std::function<bool(EntityId, const EntityPtr&)>;
    /// A positional list: entities at points. Only the index looks inside.
    class PositionalList;

    SpatialIndex();
    ~SpatialIndex();
    SpatialIndex(const SpatialIndex&) = delete;
    SpatialIndex& operator=(const SpatialIndex&) = delete;

    /// Forgets the positional lists of the previous tick and notes the table
    /// they are built from. Keeps their memory for the next build. Compacts
    /// the persistent lists, so no walk of them may be in progress.
    void reset(const EntityMap& entities);
    /// An empty positional list of that name over the rectangle (lower-left
    /// corner x, y; width w, height h), replacing one of the same name. The
    /// rectangle only sizes the cells: points outside it are kept too.
    PositionalList& create(Name name, double x, double y, double w, double h);
    /// Puts the entity into the list at the point.
    void insert(PositionalList& list, double x, double y, const EntityPtr& e);
    /// Inserts as `insert` does, for a loop over many entities: it holds the
    /// list's grid and ends while it lives, which a loop would otherwise read
    /// again from the list after every store. The list is as the same inserts
    /// would leave it once the inserter is gone; until then nothing else may
    /// read the list or insert into it.
    class Inserter;
    /// Whether `table` is the one the last `reset` was given.
    bool is_all_entities(const EntityMap& table) const { return m_entities == &table; }
    /// Appends to `out` at least every entity of the positional list `name`
    /// within `radius` of the point (x, y) at the point it was inserted, and
    /// for which `test` (when given) holds. More may come: the entities of the
    /// cells the circle touches, so callers repeat their own range test. The
    /// order is unspecified. Nothing for a list not created since the reset.
    void filter(std::vector<EntityPtr>& out, Name name, double x, double y, double radius, const Test& test = {}) const;
    /// As `filter` without a test, appending the list's own handles instead
    /// of copies, for searches that look at many and keep few. The pointers
    /// stay valid until the list is next reset, created or inserted into.
    void gather(std::vector<const EntityPtr*>& out, Name name, double x, double y, double radius) const;
    /// The handles `gather` would append, as the stretches of the index's own
    /// storage that hold them, in the same order; valid as `gather`'s.
    void stretches(std::vector<std::span<const EntityPtr* const>>& out, Name name, double x, double y,
                   double radius) const;
    /// Calls `visit(std::span<const EntityPtr* const>)` with each stretch
    /// `stretches` would append, in the same order, and empty ones too; for
    /// searches that read them once and keep no list of them.
    template <class Visit>
    void for_each_stretch(Name name, double x, double y, double radius, Visit&& visit) const;
    /// As `for_each_stretch`, leaving out the cells (and loose points) that
    /// held no walker when it was inserted, in no set order: for enemy
    /// searches, which refuse all but walkers.
    /// The assumption of `has_walkers_near` holds here too: an entity that
    /// gained `enemy` and `nav_path` since it was inserted may be left out.
    template <class Visit>
    void for_each_walker_stretch(Name name, double x, double y, double radius, Visit&& visit) const;
    /// The handles of the positional list `name` in insertion order, which
    /// the pointers of `gather` and `stretches` point into (valid as those),
    /// and whether each entity went in once, in ascending id order: then the
    /// place of a handle orders them by id. Empty for a list not created
    /// since the reset.
    struct Handles {
        std::span<const EntityPtr> all;
        bool ids_ascend = false;
    };
    Handles handles(Name name) const;
    /// Whether the cells `gather` would look in, or the points in no cell,
    /// held an entity with `enemy` and `nav_path` when it was inserted. When
    /// not, no enemy on a path lies within `radius` of the point (unless one
    /// gained those components since), so an enemy search can stop here.
    /// False for a list not created since the reset.
    bool has_walkers_near(Name name, double x, double y, double radius) const;
    /// The persistent list of that name, empty on first use; the same map on
    /// every call (its address stays valid for the index's life).
    EntityMap& get_p_list(Name name);
    /// The keyed list of that name, empty on first use; the same list on
    /// every call. Emptied with the persistent lists.
    KeyedList& get_keyed_list(Name name);
    /// Empties every persistent and keyed list.
    void reset_p_lists();
    /// Releases every entity the index holds and forgets the table.
    void reset();

private:
    PositionalList* find_list(Name name) const;

    const EntityMap* m_entities = nullptr;
    /// Lists made so far; those not created since the last reset are idle.
    std::vector<std::unique_ptr<PositionalList>> m_lists;
    std::unordered_map<Name, EntityMap> m_p_lists;
    std::unordered_map<Name, KeyedList> m_keyed_lists;
};

namespace spatial_detail {

/// One axis of a positional list's grid.
struct Axis {
    double origin = 0;
    double cell = 1;
    int cells = 1;
    // Derived from the above: a product is cheaper than a quotient, and the
    // same one serves insertion and query, so the cells still agree.
    double per_cell = 1;
    double last = 0;
};

/// Cell of a coordinate, clamped to the grid: a point beyond the rectangle
/// lands in the edge cell on its side, where a query reaching past that edge
/// looks too. Clamping in double first keeps huge values from overflowing.
inline int cell_of(const Axis& a, double v) {
    // Clamped without branches (a NaN goes to 0), then non-negative, where
    // truncation is the floor; most calls are the queries' four bounds.
    const double c = std::min(std::max(0.0, (v - a.origin) * a.per_cell), a.last);
    return static_cast<int>(c);
}

/// The bits of columns [lo, hi] of one word (0 <= lo <= hi < 64).
inline std::uint64_t column_bits(int lo, int hi) {
    return (~std::uint64_t{0} >> (63 - hi)) & (~std::uint64_t{0} << lo);
}

/// The cells of a query, rows and columns inclusive.
struct CellRect {
    int c0 = 0;
    int c1 = 0;
    int r0 = 0;
    int r1 = 0;
};

}  // namespace spatial_detail

/// Insertion and the stretches of a query are here, inline: the first runs
/// for every candidate every tick, the second for every search that passes
/// the walker test.
class SpatialIndex::PositionalList {
    friend class SpatialIndex;
    friend class Inserter;
    using Axis = spatial_detail::Axis;
    using CellRect = spatial_detail::CellRect;

    void rebuild(double x, double y, double w, double h);
    // A list is built again before any query reads it; the handles stay for
    // the next build to find in place.
    void clear() { m_live = false; }
    void drop_tail();
    void release();

    // For an insertion past the handles kept from the last build.
    void append(const EntityPtr& e, std::uint32_t cell, double x, double y);

    // Grouped over the whole vector, so a build that stopped short of its
    // end must group again.
    void group() {
        if (!m_grouped || m_filled != m_handles.size()) regroup();
    }
    void regroup();

    // The handles of cells [first, last] of one row, or of the loose points.
    std::span<const EntityPtr* const> stretch(std::size_t first, std::size_t last) const {
        return {m_by_cell.data() + m_starts[first], m_by_cell.data() + m_starts[last + 1]};
    }

    // The cells a circle around (x, y) touches: none for a NaN or negative
    // radius, every cell for an infinite radius or a non-finite centre.
    bool touched(double x, double y, double radius, CellRect& out) const {
        using spatial_detail::cell_of;
        if (!(radius >= 0)) return false;
        if (std::isfinite(x) && std::isfinite(y) && std::isfinite(radius)) {
            out = {cell_of(m_ax, x - radius), cell_of(m_ax, x + radius), cell_of(m_ay, y - radius),
                   cell_of(m_ay, y + radius)};
        } else {
            out = {0, m_ax.cells - 1, 0, m_ay.cells - 1};
        }
        return true;
    }

    // has_walkers_near past the test for no walker at all, which answers
    // half its calls and is inline. Most of the rest are answers kept from
    // earlier asks; those cost no frame.
    bool walkers_near(double x, double y, double radius) const;
    [[gnu::noinline]] bool walkers_near_afresh(double x, double y, double radius) const;
    // A new round of kept answers: the walkers' cells or the axes changed.
    void forget_answers() const;
    // Whether a walker lies in a cell the circle touches, for a list whose
    // walkers all lie in cells.
    bool walkers_touched(double x, double y, double radius) const {
        using spatial_detail::cell_of;
        if (!(radius >= 0)) return false;
        if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(radius))) return true;  // every cell
        // Most queries miss the walkers' span: each bound is checked as soon
        // as it is known, and no bit is read.
        if (!m_span_known) find_walker_span();
        const CellRect& s = m_walker_span;
        const int c0 = cell_of(m_ax, x - radius);
        if (c0 > s.c1) return false;
        const int c1 = cell_of(m_ax, x + radius);
        if (c1 < s.c0) return false;
        const int r0 = cell_of(m_ay, y - radius);
        if (r0 > s.r1) return false;
        const int r1 = cell_of(m_ay, y + radius);
        if (r1 < s.r0) return false;
        return has_walkers({std::max(c0, s.c0), std::min(c1, s.c1), std::max(r0, s.r0), std::min(r1, s.r1)});
    }
    void find_walker_span() const;
    // touched, answered from the kept answers when the walker test was asked
    // the same this round: searches follow it from the same points.
    bool touched_kept(double x, double y, double radius, CellRect& out) const;
    bool has_walkers(const CellRect& r) const {
        using spatial_detail::column_bits;
        if (m_words_per_row == 1) {
            // Most grids: one word a row, so one mask serves every row.
            const std::uint64_t mask = column_bits(r.c0, r.c1);
            const std::uint64_t* words = m_walker_bits.data();
            for (int row = r.r0; row <= r.r1; ++row) {
                if (words[row] & mask) return true;
            }
            return false;
        }
        const int w0 = r.c0 / 64;
        const int w1 = r.c1 / 64;
        for (int row = r.r0; row <= r.r1; ++row) {
            const std::uint64_t* words = m_walker_bits.data() + static_cast<std::size_t>(row) * m_words_per_row;
            for (int w = w0; w <= w1; ++w) {
                const int lo = w == w0 ? r.c0 % 64 : 0;
                const int hi = w == w1 ? r.c1 % 64 : 63;
                if (words[w] & column_bits(lo, hi)) return true;
            }
        }
        return false;
    }

    Name m_name;
    bool m_live = false;
    Axis m_ax;
    Axis m_ay;
    std::uint32_t m_columns = 1;
    /// The handles and the cell each went to (`m_cell_count` for a point
    /// that is not finite: no cell holds it, every query sees it), in
    /// insertion order. Kept from one build to the next: most ticks insert
    /// the same entities in the same order, and a handle already in its
    /// place is not copied again. Only the first `m_filled` are this build's.
    std::vector<EntityPtr> m_handles;
    std::vector<std::uint32_t> m_cells;
    /// The point each handle went in at, by bits, beside its cell: the first
    /// `m_points_fit` were placed over the present axes, so a handle at the
    /// same point again is in the same cell. Most candidates stand still.
    struct Point {
        std::uint64_t x;
        std::uint64_t y;
    };
    std::vector<Point> m_points;
    std::size_t m_points_fit = 0;
    std::size_t m_filled = 0;
    std::uint32_t m_cell_count = 1;
    /// Whether the grouped handles' ids ascend along `m_handles`.
    bool m_ids_ascend = false;
    /// A bit per cell holding a handle, the loose points' cell included, in
    /// cell order: grouping walks these instead of every cell. Set by the
    /// grouping itself, as most builds are not grouped again.
    std::vector<std::uint64_t> m_occupied;
    /// Which cells hold a walker: a bit per column, `m_words_per_row` words a
    /// row; how many walkers are loose, and how many in all. Kept as they
    /// are inserted.
    std::vector<std::uint64_t> m_walker_bits;
    std::uint32_t m_words_per_row = 1;
    std::size_t m_loose_walkers = 0;
    std::size_t m_walkers = 0;
    /// The cells holding walkers lie within these columns and rows (empty
    /// when none): most queries miss them, and the bits need not be read.
    /// Found by the first query after a walker is inserted, from a bit per
    /// column and per row that holds one.
    mutable CellRect m_walker_span;
    mutable bool m_span_known = false;
    /// walkers_near's answers, by the bits of its arguments, while the
    /// walkers' cells are `m_asked_bits` over the same axes: most searches
    /// ask from the same points every tick, and the walkers seldom change
    /// cells. A slot holds an answer of this round only, and the cells the
    /// same ask touches (the search after the test asks for them). A slot a
    /// cache line, found by a shift.
    struct alignas(64) Asked {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::uint64_t radius = 0;
        std::uint32_t round = 0;
        bool answer = false;
        // touched's answer and cells, when `cells_round` is the round.
        bool touches = false;
        std::uint32_t cells_round = 0;
        CellRect cells;

        bool is(double qx, double qy, double qr) const {
            return x == std::bit_cast<std::uint64_t>(qx) && y == std::bit_cast<std::uint64_t>(qy) &&
                   radius == std::bit_cast<std::uint64_t>(qr);
        }
    };
    static constexpr int asked_bits = 7;
    Asked& asked_slot(double x, double y, double radius) const {
        const std::uint64_t mix = std::bit_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15u ^
                                  std::bit_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Fu ^
                                  std::bit_cast<std::uint64_t>(radius) * 0x165667B19E3779F9u;
        return m_asked[mix >> (64 - asked_bits)];
    }
    mutable std::vector<Asked> m_asked;
    mutable std::vector<std::uint64_t> m_asked_bits;
    mutable std::uint32_t m_asked_round = 0;
    std::uint64_t m_walker_cols[2] = {0, 0};
    std::uint64_t m_walker_rows[2] = {0, 0};
    /// Filled on the first query after an insert: the handles grouped by cell
    /// (each cell in insertion order), cells in row order, the loose points
    /// last; `m_starts[c]` is where cell c begins. So a row of a query's cells
    /// is one stretch, however many cells it spans. A rebuild that puts every
    /// handle back in its place and cell keeps them: on many ticks nothing
    /// crosses a cell.
    std::vector<const EntityPtr*> m_by_cell;
    std::vector<std::uint32_t> m_starts;
    /// Per cell, zero between groupings.
    std::vector<std::uint32_t> m_counts;
    bool m_grouped = false;
    // The rectangle the axes were made from; NaN at first, equal to nothing.
    static constexpr double unset = std::numeric_limits<double>::quiet_NaN();
    double m_rect[4] = {unset, unset, unset, unset};
};

class SpatialIndex::Inserter {
public:
    explicit Inserter(PositionalList& list) noexcept
        : m_list(list),
          m_ax(list.m_ax),
          m_ay(list.m_ay),
          m_columns(list.m_columns),
          m_cell_count(list.m_cell_count),
          m_words_per_row(list.m_words_per_row),
          m_held(list.m_handles.data()),
          m_cells(list.m_cells.data()),
          m_points(list.m_points.data()),
          m_walker_bits(list.m_walker_bits.data()),
          m_room(list.m_handles.size()),
          m_filled(list.m_filled),
          m_walkers(list.m_walkers),
          m_loose_walkers(list.m_loose_walkers),
          m_points_fit(list.m_points_fit),
          m_grouped(list.m_grouped) {}
    ~Inserter() {
        m_list.m_filled = m_filled;
        // Every handle placed now went in over these axes.
        m_list.m_points_fit = std::max(m_points_fit, m_filled);
        m_list.m_walkers = m_walkers;
        m_list.m_loose_walkers = m_loose_walkers;
        m_list.m_grouped = m_grouped;
        if (m_placed_walker) m_list.m_span_known = false;
    }
    Inserter(const Inserter&) = delete;
    Inserter& operator=(const Inserter&) = delete;

    /// Puts the entity (a handle that is not empty) into the list at the point.
    [[gnu::always_inline]] void operator()(double x, double y, const EntityPtr& e) {
        place(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(y), e);
    }
    /// The same at the entity's position record.
    [[gnu::always_inline]] void operator()(const Pos& at, const EntityPtr& e) {
        // Read as integers: most entities stand still, and their test then
        // never needs the point as doubles.
        std::uint64_t bx;
        std::uint64_t by;
        std::memcpy(&bx, &at.x, sizeof bx);
        std::memcpy(&by, &at.y, sizeof by);
        place(bx, by, e);
    }

private:
    // By the bits of the point.
    [[gnu::always_inline]] void place(std::uint64_t bx, std::uint64_t by, const EntityPtr& e) {
        using spatial_detail::cell_of;
        const Entity& c = *e.get();
        // Walkers: entities with `enemy` and `nav_path`, what enemy searches look for.
        const bool walker = c.enemy && c.nav_path;
        if (!walker && m_filled < m_points_fit) {
            // Still at the point it went in at last time: the same cell. A
            // walker's bits need its column and row, and it mostly moves.
            const PositionalList::Point& was = m_points[m_filled];
            if (was.x == bx && was.y == by) {
                EntityPtr& held = m_held[m_filled];
                if (held.get() != e.get()) {
                    held = e;
                    m_grouped = false;
                }
                ++m_filled;
                return;
            }
        }
        const double x = std::bit_cast<double>(bx);
        const double y = std::bit_cast<double>(by);
        std::uint32_t cell = m_cell_count;
        if (std::isfinite(x) && std::isfinite(y)) {
            const auto col = static_cast<std::uint32_t>(cell_of(m_ax, x));
            const auto row = static_cast<std::uint32_t>(cell_of(m_ay, y));
            cell = row * m_columns + col;
            if (walker) {
                const std::uint64_t bit = std::uint64_t{1} << (col % 64);
                m_walker_bits[row * m_words_per_row + col / 64] |= bit;
                m_list.m_walker_cols[col / 64] |= bit;
                m_list.m_walker_rows[row / 64] |= std::uint64_t{1} << (row % 64);
                m_placed_walker = true;
            }
        } else if (walker) {
            ++m_loose_walkers;
        }
        m_walkers += walker;
        if (m_filled < m_room) {
            // Compared, not copied: copying a shared handle is an atomic write.
            EntityPtr& held = m_held[m_filled];
            if (held.get() != e.get()) {
                held = e;
                m_grouped = false;
            }
            std::uint32_t& at = m_cells[m_filled];
            if (at != cell) {
                at = cell;
                m_grouped = false;
            }
            m_points[m_filled] = {bx, by};
        } else {
            m_list.append(e, cell, x, y);
            m_held = m_list.m_handles.data();
            m_cells = m_list.m_cells.data();
            m_points = m_list.m_points.data();
            m_room = m_list.m_handles.size();
            m_grouped = false;
        }
        ++m_filled;
    }

    PositionalList& m_list;
    const spatial_detail::Axis m_ax;
    const spatial_detail::Axis m_ay;
    const std::uint32_t m_columns;
    const std::uint32_t m_cell_count;
    const std::uint32_t m_words_per_row;
    EntityPtr* m_held;
    std::uint32_t* m_cells;
    PositionalList::Point* m_points;
    std::uint64_t* const m_walker_bits;
    std::size_t m_room;
    std::size_t m_filled;
    std::size_t m_walkers;
    std::size_t m_loose_walkers;
    const std::size_t m_points_fit;
    bool m_grouped;
    bool m_placed_walker = false;
};

inline SpatialIndex::PositionalList* SpatialIndex::find_list(Name name) const {
    for (const auto& list : m_lists) {
        if (list->m_name == name) return list.get();
    }
    return nullptr;
}

// Forced inline: its callers are large, and the answer to half the calls
// costs less than a call.
[[gnu::always_inline]] inline bool SpatialIndex::has_walkers_near(Name name, double x, double y, double radius) const {
    const PositionalList* list = find_list(name);
    if (!list || !list->m_live || list->m_walkers == 0) return false;
    return list->walkers_near(x, y, radius);
}

inline void SpatialIndex::insert(PositionalList& list, double x, double y, const EntityPtr& e) {
    if (e) Inserter{list}(x, y, e);
}

// The loose points, then the cells the circle around (x, y) touches, a row
// at a time.
template <class Visit>
void SpatialIndex::for_each_stretch(Name name, double x, double y, double radius, Visit&& visit) const {
    // Grouping (and letting go of the last build's spare handles) waits for
    // the first query; it changes nothing a query sees.
    PositionalList* list = find_list(name);
    if (!list || !list->m_live) return;
    list->group();
    visit(list->stretch(list->m_cell_count, list->m_cell_count));
    spatial_detail::CellRect cells;
    if (!list->touched_kept(x, y, radius, cells) || cells.r1 < cells.r0) return;
    // A row's stretch runs from its first cell's start to the start after
    // its last: one pointer steps down the starts a row at a time, which
    // the visits' loops keep in a register.
    const EntityPtr* const* const by_cell = list->m_by_cell.data();
    const std::size_t columns = list->m_columns;
    const std::size_t span = static_cast<std::size_t>(cells.c1 - cells.c0) + 1;
    const std::uint32_t* starts =
        list->m_starts.data() + static_cast<std::size_t>(cells.r0) * columns + static_cast<std::size_t>(cells.c0);
    for (int rows = cells.r1 - cells.r0 + 1; rows > 0; --rows, starts += columns) {
        visit(std::span<const EntityPtr* const>(by_cell + starts[0], by_cell + starts[span]));
    }
}

// The loose points when a walker is among them, then, a row at a time, the
// touched cells from the first that held a walker to the last: one stretch
// a row (a word), and most of what a row holds besides its walkers lies
// beside them, not between.
template <class Visit>
void SpatialIndex::for_each_walker_stretch(Name name, double x, double y, double radius, Visit&& visit) const {
    using spatial_detail::column_bits;
    PositionalList* list = find_list(name);
    if (!list || !list->m_live || list->m_walkers == 0) return;
    list->group();
    if (list->m_loose_walkers > 0) visit(list->stretch(list->m_cell_count, list->m_cell_count));
    spatial_detail::CellRect cells;
    if (!list->touched_kept(x, y, radius, cells)) return;
    // Rows past the walkers' span hold none; their bits need not be read.
    if (!list->m_span_known) list->find_walker_span();
    const int r0 = std::max(cells.r0, list->m_walker_span.r0);
    const int r1 = std::min(cells.r1, list->m_walker_span.r1);
    if (r1 < r0) return;
    const EntityPtr* const* const by_cell = list->m_by_cell.data();
    const std::size_t columns = list->m_columns;
    const std::uint32_t* starts = list->m_starts.data() + static_cast<std::size_t>(r0) * columns;
    const std::size_t words_per_row = list->m_words_per_row;
    const std::uint64_t* words = list->m_walker_bits.data() + static_cast<std::size_t>(r0) * words_per_row;
    const auto visit_word = [&](std::uint64_t bits, const std::uint32_t* word_starts) {
        if (bits == 0) return;
        const int first = std::countr_zero(bits);
        const int past = 64 - std::countl_zero(bits);
        visit(std::span<const EntityPtr* const>(by_cell + word_starts[first], by_cell + word_starts[past]));
    };
    if (words_per_row == 1) {
        const std::uint64_t mask = column_bits(cells.c0, cells.c1);
        for (int rows = r1 - r0 + 1; rows > 0; --rows, starts += columns, ++words) visit_word(*words & mask, starts);
        return;
    }
    const int w0 = cells.c0 / 64;
    const int w1 = cells.c1 / 64;
    for (int rows = r1 - r0 + 1; rows > 0; --rows, starts += columns, words += words_per_row) {
        for (int w = w0; w <= w1; ++w) {
            const int lo = w == w0 ? cells.c0 % 64 : 0;
            const int hi = w == w1 ? cells.c1 % 64 : 63;
            visit_word(words[w] & column_bits(lo, hi), starts + static_cast<std::size_t>(w) * 64);
        }
    }
}

}  // namespace zq
