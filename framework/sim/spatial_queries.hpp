#pragma once
// The queries every range search and list reader goes through. Each asks the
// spatial index when the store has one that covers its entities, and scans
// the store otherwise; both ways give the same entities in the same (id)
// order, so a stage plays the same with the index on or off.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/vec2.hpp"
#include "framework/engine/spatial_index.hpp"
#include "framework/sim/store.hpp"

namespace zq {

// The index's lists, by the names its users know them by.
inline constexpr std::string_view SSO_TARGETS = "targets";              ///< positional, rebuilt each tick
inline constexpr std::string_view SSO_ALIVE_ENEMIES = "alive_enemies";  ///< persistent
inline constexpr std::string_view SSO_GRAVEYARDS = "graveyards";        ///< persistent
inline constexpr std::string_view SSO_MODIFIERS = "modifiers";          ///< persistent
inline constexpr std::string_view SSO_TOWERS = "towers";                ///< persistent
inline constexpr std::string_view SSO_MODIFIER_TARGETS = "modifier_targets";  ///< keyed by target

/// A candidate test of a search; false leaves the entity out.
using EntityTest = std::function<bool(const EntityPtr& e)>;

/// The store's spatial index when it was last built from the store's own
/// entities (the `sso` system ran and `sso_post` has not released it);
/// nothing otherwise, and the queries scan.
SpatialIndex* live_index(const Store& store);

/// Whether a range search considers the entity at all: it has `health`,
/// `vis` and `pos` and is not queued for removal.
inline bool is_search_candidate(const Entity& e) {
    return e.health && e.vis && e.pos && !e.pending_removal;
}

/// A search candidate whose position lies within `radius` of `centre` (a
/// circle, boundary included); a negative or NaN radius holds nothing.
inline bool in_search_range(const Entity& e, Vec2 centre, double radius) {
    if (!is_search_candidate(e) || !(radius >= 0)) return false;
    const double dx = e.pos->x - centre.x;
    const double dy = e.pos->y - centre.y;
    return dx * dx + dy * dy <= radius * radius;
}

namespace query_detail {

/// The buffers of one search, reused by the next at the same nesting depth
/// (a visit may search again).
struct Scratch {
    std::vector<std::uint64_t> marks;
    std::vector<std::pair<EntityId, const EntityPtr*>> keyed;
    std::vector<const EntityPtr*> kept;
};

/// The buffers of the next depth, held until `leave`.
Scratch& enter();
void leave();

}  // namespace query_detail

/// The candidates the index offers one range search, tested by
/// in_search_range when made (all before any is visited), in id order, each
/// once. It holds one of the reused buffers while it lives, so a search made
/// while visiting these takes another.
class IndexedCandidates {
public:
    IndexedCandidates(const SpatialIndex& index, Vec2 centre, double radius)
        : IndexedCandidates(index, centre, radius, [](const EntityPtr&) { return true; }) {}
    /// None unless `wanted(const EntityPtr&)`, which must change nothing,
    /// accepts one of them. Most searches end at that look, which asks it
    /// before the range test and orders nothing.
    template <class Wanted>
    IndexedCandidates(const SpatialIndex& index, Vec2 centre, double radius, Wanted&& wanted) {
        static const Name targets{SSO_TARGETS};
        bool any = false;
        index.for_each_stretch(targets, centre.x, centre.y, radius, [&](std::span<const EntityPtr* const> stretch) {
            for (const EntityPtr* e : stretch) {
                if (any) return;
                any = wanted(*e) && in_search_range(*e->get(), centre, radius);
            }
        });
        if (any) take(index, targets, centre, radius);
    }
    ~IndexedCandidates() {
        if (m_held) query_detail::leave();
    }
    IndexedCandidates(const IndexedCandidates&) = delete;
    IndexedCandidates& operator=(const IndexedCandidates&) = delete;

    const EntityPtr* const* begin() const { return m_begin; }
    const EntityPtr* const* end() const { return m_end; }

private:
    void take(const SpatialIndex& index, Name targets, Vec2 centre, double radius);

    const EntityPtr* const* m_begin = nullptr;
    const EntityPtr* const* m_end = nullptr;
    bool m_held = false;
};

/// Calls `visit(const EntityPtr&)` with each entity entities_in_range would
/// offer its test, in the same order; a template, so the visit inlines.
template <class Visit>
void visit_in_range(const Store& store, const EntityMap& entities, Vec2 centre, double radius, Visit&& visit) {
    const SpatialIndex* index = store.services.index;
    if (index && index->is_all_entities(entities)) {
        for (const EntityPtr* e : IndexedCandidates(*index, centre, radius)) visit(*e);
        return;
    }
    for (const auto& [id, e] : entities) {
        if (in_search_range(*e, centre, radius)) visit(e);
    }
}

/// As visit_in_range, for a visit that does nothing (and changes nothing)
/// with an entity `wanted(const EntityPtr&)` refuses: when the index offers
/// none in range it accepts, none is visited, and the search skips ordering
/// the candidates it would only refuse. Idle units mostly search where no
/// enemy is.
template <class Wanted, class Visit>
void visit_wanted_in_range(const Store& store, const EntityMap& entities, Vec2 centre, double radius,
                           Wanted&& wanted, Visit&& visit) {
    const SpatialIndex* index = store.services.index;
    if (!index || !index->is_all_entities(entities)) {
        visit_in_range(store, entities, centre, radius, visit);
        return;
    }
    for (const EntityPtr* e : IndexedCandidates(*index, centre, radius, wanted)) visit(*e);
}

/// Calls `visit(const EntityPtr&)` with each entity visit_wanted_in_range
/// would visit that `wanted` accepts, in no set order and perhaps more than
/// once: for a visit that changes nothing and whose answer depends on
/// neither, such as a minimum. It skips ordering the candidates, and asks
/// `wanted`, which must change nothing, before the range test: most
/// candidates are of another kind.
template <class Wanted, class Visit>
void visit_wanted_in_range_unordered(const Store& store, const EntityMap& entities, Vec2 centre, double radius,
                                     Wanted&& wanted, Visit&& visit) {
    const SpatialIndex* index = store.services.index;
    if (!index || !index->is_all_entities(entities)) {
        visit_in_range(store, entities, centre, radius, [&](const EntityPtr& e) {
            if (wanted(e)) visit(e);
        });
        return;
    }
    static const Name targets{SSO_TARGETS};
    index->for_each_stretch(targets, centre.x, centre.y, radius, [&](std::span<const EntityPtr* const> stretch) {
        for (const EntityPtr* e : stretch) {
            if (wanted(*e) && in_search_range(*e->get(), centre, radius)) visit(*e);
        }
    });
}

/// The search candidates of `entities` whose position lies within `radius`
/// of `centre` (a circle, boundary included: it holds the elliptic range of
/// that radius, which callers test themselves) and that `test` accepts,
/// tried in that order, in id order. From the index's "targets" list when
/// the index covers `entities`, else by a scan of `entities`. The two agree
/// for the positions and components the entities had when the index was
/// built (the start of the tick); an entity that moves later in the tick
/// is tested at its new position but offered by the index only from the
/// cells around its old one, and one that enters the world or gains a
/// component during the tick is offered from the next rebuild on.
std::vector<EntityPtr> entities_in_range(const Store& store, const EntityMap& entities, Vec2 centre, double radius,
                                         const EntityTest& test = {});
/// The same over the store's whole entity table.
std::vector<EntityPtr> entities_in_range(const Store& store, Vec2 centre, double radius, const EntityTest& test = {});

/// The modifiers in the world whose `target_id` is `target`, those queued for
/// removal included, in id order: when the index is live, from its modifiers
/// filed by target at their insertion and refiled by every write of their
/// `target_id`), else by a scan of the store's entities: a modifier pointed
/// at another target is found on its new one at once.
std::vector<EntityPtr> modifiers_on(const Store& store, std::optional<EntityId> target);

}  // namespace zq
