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

using spatial_detail::Axis;
using spatial_detail::CellRect;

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

}  // namespace

void SpatialIndex::PositionalList::rebuild(double x, double y, double w, double h) {
    // Most ticks build over the same rectangle as the last.
    if (!(x == m_rect[0] && y == m_rect[1] && w == m_rect[2] && h == m_rect[3])) {
        m_ax = make_axis(x, w);
        m_ay = make_axis(y, h);
        m_columns = static_cast<std::uint32_t>(m_ax.cells);
        m_cell_count = m_columns * static_cast<std::uint32_t>(m_ay.cells);
        m_words_per_row = (m_columns + 63) / 64;
        m_rect[0] = x;
        m_rect[1] = y;
        m_rect[2] = w;
        m_rect[3] = h;
        m_grouped = false;
        m_points_fit = 0;
        forget_answers();
    }
    // Cleared, not freed: the same lists are rebuilt every tick.
    m_filled = 0;
    m_walker_bits.assign(static_cast<std::size_t>(m_ay.cells) * m_words_per_row, 0);
    m_loose_walkers = 0;
    m_walkers = 0;
    m_span_known = false;
    m_walker_cols[0] = m_walker_cols[1] = m_walker_rows[0] = m_walker_rows[1] = 0;
    m_live = true;
}

void SpatialIndex::PositionalList::append(const EntityPtr& e, std::uint32_t cell, double x, double y) {
    m_handles.push_back(e);
    m_cells.push_back(cell);
    m_points.push_back({std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(y)});
}

// Lets go the handles of the last build that this one did not reach.
void SpatialIndex::PositionalList::drop_tail() {
    if (m_handles.size() > m_filled) {
        m_handles.resize(m_filled);
        m_cells.resize(m_filled);
        m_points.resize(m_filled);
        m_points_fit = std::min(m_points_fit, m_filled);
    }
}

void SpatialIndex::PositionalList::release() {
    m_filled = 0;
    m_handles.clear();
    m_cells.clear();
    m_points.clear();
    m_points_fit = 0;
    m_grouped = false;
    m_live = false;
}

// A stable counting sort of the handles by cell, the loose points being
// cell `m_cell_count`. A stage holds far fewer handles than cells, so the
// starts are filled a run of empty cells at a time.
void SpatialIndex::PositionalList::regroup() {
    drop_tail();
    m_occupied.assign((m_cell_count + 1 + 63) / 64, 0);
    m_counts.resize(m_cell_count + 1);
    for (const std::uint32_t cell : m_cells) {
        ++m_counts[cell];
        m_occupied[cell / 64] |= std::uint64_t{1} << (cell % 64);
    }
    m_starts.resize(m_cell_count + 2);
    std::uint32_t* const first = m_starts.data();
    std::size_t next = 0;
    std::uint32_t at = 0;
    const auto each_occupied = [&](auto&& f) {
        for (std::size_t w = 0; w < m_occupied.size(); ++w) {
            for (std::uint64_t bits = m_occupied[w]; bits != 0; bits &= bits - 1) {
                f(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
            }
        }
    };
    // Each occupied cell's count becomes the place its next handle goes.
    each_occupied([&](std::size_t c) {
        std::fill(first + next, first + c + 1, at);
        next = c + 1;
        const std::uint32_t n = m_counts[c];
        m_counts[c] = at;
        at += n;
    });
    std::fill(first + next, first + m_cell_count + 2, at);
    m_by_cell.resize(m_handles.size());
    m_ids_ascend = true;
    for (std::size_t i = 0; i < m_handles.size(); ++i) {
        m_by_cell[m_counts[m_cells[i]]++] = &m_handles[i];
        if (i > 0 && !(m_handles[i - 1]->id < m_handles[i]->id)) m_ids_ascend = false;
    }
    each_occupied([&](std::size_t c) { m_counts[c] = 0; });
    m_grouped = true;
}

void SpatialIndex::PositionalList::find_walker_span() const {
    // The lowest and highest bit of a two-word set (lo > hi when empty).
    const auto bounds = [](const std::uint64_t (&w)[2], int& lo, int& hi) {
        lo = w[0] ? std::countr_zero(w[0]) : w[1] ? 64 + std::countr_zero(w[1]) : std::numeric_limits<int>::max();
        hi = w[1] ? 127 - std::countl_zero(w[1]) : w[0] ? 63 - std::countl_zero(w[0]) : -1;
    };
    bounds(m_walker_cols, m_walker_span.c0, m_walker_span.c1);
    bounds(m_walker_rows, m_walker_span.r0, m_walker_span.r1);
    m_span_known = true;
    // Known anew after every change of the bits, so the kept answers are
    // checked here against the cells they were given for.
    if (m_walker_bits != m_asked_bits) {
        m_asked_bits = m_walker_bits;
        forget_answers();
    }
}

void SpatialIndex::PositionalList::forget_answers() const {
    if (m_asked.empty()) m_asked.resize(std::size_t{1} << asked_bits);
    if (++m_asked_round == 0) {
        // After 2^32 rounds: no slot may pass for the new one.
        std::fill(m_asked.begin(), m_asked.end(), Asked{});
        m_asked_round = 1;
    }
}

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
        list->m_name = name;
    }
    list->rebuild(x, y, w, h);
    return *list;
}

void SpatialIndex::filter(std::vector<EntityPtr>& out, Name name, double x, double y, double radius,
                          const Test& test) const {
    for_each_stretch(name, x, y, radius, [&](std::span<const EntityPtr* const> items) {
        for (const EntityPtr* e : items) {
            if (!test || test((*e)->id, *e)) out.push_back(*e);
        }
    });
}

void SpatialIndex::gather(std::vector<const EntityPtr*>& out, Name name, double x, double y, double radius) const {
    for_each_stretch(name, x, y, radius,
                     [&](std::span<const EntityPtr* const> items) { out.insert(out.end(), items.begin(), items.end()); });
}

void SpatialIndex::stretches(std::vector<std::span<const EntityPtr* const>>& out, Name name, double x, double y,
                             double radius) const {
    for_each_stretch(name, x, y, radius, [&](std::span<const EntityPtr* const> items) {
        if (!items.empty()) out.push_back(items);
    });
}

SpatialIndex::Handles SpatialIndex::handles(Name name) const {
    PositionalList* list = find_list(name);
    if (!list || !list->m_live) return {};
    list->group();
    return {list->m_handles, list->m_ids_ascend};
}

bool SpatialIndex::PositionalList::walkers_near(double x, double y, double radius) const {
    if (m_loose_walkers > 0) return true;
    if (m_span_known) {
        const Asked& a = asked_slot(x, y, radius);
        if (a.round == m_asked_round && a.is(x, y, radius)) return a.answer;
    }
    return walkers_near_afresh(x, y, radius);
}

// The first ask of a build, which checks the kept answers against this
// build's walkers, and the asks no answer was kept for.
bool SpatialIndex::PositionalList::walkers_near_afresh(double x, double y, double radius) const {
    if (!m_span_known) find_walker_span();
    Asked& slot = asked_slot(x, y, radius);
    if (slot.round == m_asked_round && slot.is(x, y, radius)) return slot.answer;
    const bool answer = walkers_touched(x, y, radius);
    if (!slot.is(x, y, radius)) slot.cells_round = 0;
    slot.x = std::bit_cast<std::uint64_t>(x);
    slot.y = std::bit_cast<std::uint64_t>(y);
    slot.radius = std::bit_cast<std::uint64_t>(radius);
    slot.round = m_asked_round;
    slot.answer = answer;
    return answer;
}

bool SpatialIndex::PositionalList::touched_kept(double x, double y, double radius, CellRect& out) const {
    Asked& slot = asked_slot(x, y, radius);
    // Another ask's slot stays as it is.
    if (!slot.is(x, y, radius)) return touched(x, y, radius, out);
    if (slot.cells_round != m_asked_round) {
        slot.touches = touched(x, y, radius, slot.cells);
        slot.cells_round = m_asked_round;
    }
    out = slot.cells;
    return slot.touches;
}

EntityMap& SpatialIndex::get_p_list(Name name) {
    return m_p_lists[name];
}

KeyedList& SpatialIndex::get_keyed_list(Name name) {
    return m_keyed_lists[name];
}

void SpatialIndex::reset_p_lists() {
    // Emptied in place, so a map a caller holds stays valid.
    for (auto& [name, list] : m_p_lists) list.clear();
    for (auto& [name, list] : m_keyed_lists) list.clear();
}

struct KeyedList::Follower final : KeyFiling {
    explicit Follower(KeyedList& l) : list(&l) {}
    void key_written(EntityId owner, const std::optional<EntityId>& key) override {
        if (list) list->rekey(owner, key);
    }
    KeyedList* list;
};

KeyedList::KeyedList() : m_follower(std::make_shared<Follower>(*this)) {}

KeyedList::~KeyedList() { m_follower->list = nullptr; }

void KeyedList::file_following(const EntityPtr& e, FiledKey& field) {
    file(e, field);
    field.file_in(m_follower, e->id);
}

void KeyedList::rekey(EntityId id, const Key& key) {
    const auto at = m_filed.find(id);
    if (at == m_filed.end() || at->second == key) return;
    const std::vector<EntityPtr>& members = of(at->second);
    const auto member = std::find_if(members.begin(), members.end(), [id](const EntityPtr& e) { return e->id == id; });
    if (member == members.end()) return;
    const EntityPtr e = *member;
    file(e, key);
}

void KeyedList::file(const EntityPtr& e, Key key) {
    const EntityId id = e->id;
    if (const auto at = m_filed.find(id); at != m_filed.end()) {
        if (at->second == key) return;
        erase(id);
    }
    std::vector<EntityPtr>& members = m_by_key[key];
    // Ids mostly arrive in ascending order: the place is nearly always the end.
    auto place = members.end();
    while (place != members.begin() && (*(place - 1))->id > id) --place;
    members.insert(place, e);
    m_filed.emplace(id, key);
}

void KeyedList::erase(EntityId id) {
    const auto at = m_filed.find(id);
    if (at == m_filed.end()) return;
    const auto bucket = m_by_key.find(at->second);
    m_filed.erase(at);
    if (bucket == m_by_key.end()) return;
    std::vector<EntityPtr>& members = bucket->second;
    const auto member = std::find_if(members.begin(), members.end(), [id](const EntityPtr& e) { return e->id == id; });
    if (member != members.end()) members.erase(member);
    // A key's bucket goes with its last member: targets come and go by the thousand.
    if (members.empty()) m_by_key.erase(bucket);
}

const std::vector<EntityPtr>& KeyedList::of(Key key) const {
    static const std::vector<EntityPtr> none;
    const auto at = m_by_key.find(key);
    return at == m_by_key.end() ? none : at->second;
}

void KeyedList::clear() {
    m_by_key.clear();
    m_filed.clear();
}

void SpatialIndex::reset() {
    for (auto& list : m_lists) list->release();
    reset_p_lists();
    m_entities = nullptr;
}

}  // namespace zq
