#include "framework/engine/spatial_index.hpp"

#include <algorithm>
#include <cmath>

namespace zq {
namespace {

// Cells of about this size in world units: a few enemies each on a crowded
// stage, and a tower's range spans a handful of them.
constexpr double target_cell_size = 64;
// Caps the grid of a huge rectangle; the edge cells then just hold more.
constexpr int max_cells_per_axis = 128;

struct Axis {
    double origin = 0;
    double cell = 1;
    int cells = 1;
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
    return a;
}

// Cell of a coordinate, clamped to the grid: a point beyond the rectangle
// lands in the edge cell on its side, where a query reaching past that edge
// looks too. Clamping in double first keeps huge values from overflowing.
int cell_of(const Axis& a, double v) {
    const double c = std::floor((v - a.origin) / a.cell);
    if (!(c > 0)) return 0;
    if (c >= a.cells - 1) return a.cells - 1;
    return static_cast<int>(c);
}

}  // namespace

class SpatialIndex::PositionalList {
public:
    Name name;
    bool live = false;
    Axis ax;
    Axis ay;
    std::vector<std::vector<EntityPtr>> cells;
    /// Entities at a non-finite point: no cell holds them, every query sees them.
    std::vector<EntityPtr> loose;

    void rebuild(double x, double y, double w, double h) {
        ax = make_axis(x, w);
        ay = make_axis(y, h);
        const auto count = static_cast<std::size_t>(ax.cells) * static_cast<std::size_t>(ay.cells);
        // Cleared, not freed: the same lists are rebuilt every tick.
        for (auto& c : cells) c.clear();
        cells.resize(count);
        loose.clear();
        live = true;
    }

    void clear() {
        for (auto& c : cells) c.clear();
        loose.clear();
        live = false;
    }

    void add(double x, double y, const EntityPtr& e) {
        if (!std::isfinite(x) || !std::isfinite(y)) {
            loose.push_back(e);
            return;
        }
        cells[static_cast<std::size_t>(cell_of(ay, y)) * static_cast<std::size_t>(ax.cells) +
              static_cast<std::size_t>(cell_of(ax, x))]
            .push_back(e);
    }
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

// Visits each cell the circle around (x, y) touches, and the loose points.
template <class Visit>
void SpatialIndex::visit_cells(Name name, double x, double y, double radius, Visit&& visit) const {
    const PositionalList* list = find_list(name);
    if (!list || !list->live) return;
    visit(list->loose);
    // A NaN or negative radius holds no point.
    if (!(radius >= 0)) return;
    int c0 = 0;
    int c1 = list->ax.cells - 1;
    int r0 = 0;
    int r1 = list->ay.cells - 1;
    // An infinite radius or a non-finite centre visits every cell.
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(radius)) {
        c0 = cell_of(list->ax, x - radius);
        c1 = cell_of(list->ax, x + radius);
        r0 = cell_of(list->ay, y - radius);
        r1 = cell_of(list->ay, y + radius);
    }
    const auto stride = static_cast<std::size_t>(list->ax.cells);
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            visit(list->cells[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c)]);
        }
    }
}

void SpatialIndex::filter(std::vector<EntityPtr>& out, Name name, double x, double y, double radius,
                          const Test& test) const {
    visit_cells(name, x, y, radius, [&](const std::vector<EntityPtr>& items) {
        for (const EntityPtr& e : items) {
            if (!test || test(e->id, e)) out.push_back(e);
        }
    });
}

void SpatialIndex::gather(std::vector<const EntityPtr*>& out, Name name, double x, double y, double radius) const {
    visit_cells(name, x, y, radius, [&](const std::vector<EntityPtr>& items) {
        for (const EntityPtr& e : items) out.push_back(&e);
    });
}

EntityMap& SpatialIndex::get_p_list(Name name) {
    return m_p_lists[name];
}

void SpatialIndex::reset_p_lists() {
    // Emptied in place, so a map a caller holds stays valid.
    for (auto& [name, list] : m_p_lists) list.clear();
}

void SpatialIndex::reset() {
    for (auto& list : m_lists) list->clear();
    reset_p_lists();
    m_entities = nullptr;
}

}  // namespace zq
