#pragma once
// The target searches of towers, soldiers, heroes, enemies, bullets, auras
// and powers. Range searches take their candidates from `entities_in_range`,
// so they find the same entities in the same order with the spatial index on
// or off; ties of the sorting forms keep that (id) order.
//
// Every range is elliptic (ranges.hpp): the outer ellipse includes its
// boundary, an inner ellipse of a min range above 0 refuses its inside and
// boundary. Searches whose kind walks the paths also refuse enemies whose
// node is invalid for the path flags; a stage without a path database
// (a bare test) has no node test. An empty result is an empty list or none.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/vec2.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/store.hpp"
#include "framework/world/paths.hpp"

namespace zq {

/// A search's own test of a candidate that passed every other test, given
/// the search origin; false refuses it.
using TargetFilter = std::function<bool(const EntityPtr& candidate, Vec2 origin)>;

/// The searches' view of a filter: it refers to the caller's callable for the
/// call, so a lambda passed in builds no TargetFilter (a build and a free per
/// search, an allocation past two captured references). Empty when made from
/// nothing, an empty TargetFilter or a null function pointer.
class TargetFilterRef {
public:
    TargetFilterRef() = default;
    TargetFilterRef(const TargetFilter& f) noexcept {
        if (f) bind(f);
    }
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, TargetFilterRef> &&
                 !std::is_same_v<std::remove_cvref_t<F>, TargetFilter> &&
                 std::is_invocable_r_v<bool, F&, const EntityPtr&, Vec2>)
    TargetFilterRef(F&& f) noexcept {
        if constexpr (std::is_function_v<std::remove_reference_t<F>>) {
            bind(*+f);
        } else if constexpr (std::is_pointer_v<std::remove_cvref_t<F>>) {
            if (f) bind(*f);
        } else {
            bind(f);
        }
    }

    /// For a filter that changes nothing and reads only the candidate: a
    /// search may then test the range before asking it.
    [[nodiscard]] static TargetFilterRef without_effects(TargetFilterRef f) noexcept {
        f.m_effects = false;
        return f;
    }
    bool has_effects() const noexcept { return m_effects; }

    explicit operator bool() const noexcept { return m_call != nullptr; }
    bool operator()(const EntityPtr& candidate, Vec2 origin) const { return m_call(m_object, candidate, origin); }

private:
    template <class F>
    void bind(F& f) noexcept {
        if constexpr (std::is_function_v<F>) {
            m_object = reinterpret_cast<void*>(&f);
            m_call = [](void* o, const EntityPtr& e, Vec2 p) -> bool { return reinterpret_cast<F*>(o)(e, p); };
        } else {
            m_object = const_cast<void*>(static_cast<const void*>(&f));
            m_call = [](void* o, const EntityPtr& e, Vec2 p) -> bool { return (*static_cast<F*>(o))(e, p); };
        }
    }

    void* m_object = nullptr;
    bool (*m_call)(void*, const EntityPtr&, Vec2) = nullptr;
    bool m_effects = true;
};

/// Free-field key of the position the foremost search tested an enemy at
/// (predicted or current); behaviours aim at it.
inline constexpr std::string_view FFE_POS = "__ffe_pos";

/// Default greatest distance from the origin to a path's nearest node in
/// find_enemies_in_paths.
inline constexpr double ENEMIES_IN_PATHS_MAX_PATH_DIST = 30;

/// Enemies (`enemy` and `nav_path`) alive, passing the vis filter, inside
/// the ring, on a node valid for `path_flags`, accepted by `filter`; id order.
std::vector<EntityPtr> find_enemies_in_range(const Store& store, const EntityMap& entities, Vec2 origin,
                                             double min_range, double max_range, std::uint32_t flags,
                                             std::uint32_t bans, TargetFilterRef filter = {},
                                             std::uint32_t path_flags = NF_ALL);

/// Soldiers alive, passing the vis filter, inside the ring and the filter.
std::vector<EntityPtr> find_soldiers_in_range(const Store& store, const EntityMap& entities, Vec2 origin,
                                              double min_range, double max_range, std::uint32_t flags,
                                              std::uint32_t bans, TargetFilterRef filter = {});

/// Enemies and soldiers, as the two searches above; the node test applies
/// to candidates with a `nav_path` only.
std::vector<EntityPtr> find_targets_in_range(const Store& store, const EntityMap& entities, Vec2 origin,
                                             double min_range, double max_range, std::uint32_t flags,
                                             std::uint32_t bans, TargetFilterRef filter = {},
                                             std::uint32_t path_flags = NF_ALL);

/// The nearest of a search and the whole list by straight distance.
struct NearestTarget {
    EntityPtr target;
    std::vector<EntityPtr> sorted;  ///< nearest first; equal distances in id order
};

/// find_enemies_in_range sorted by distance from the origin; none when empty.
std::optional<NearestTarget> find_nearest_enemy(const Store& store, const EntityMap& entities, Vec2 origin,
                                                double min_range, double max_range, std::uint32_t flags,
                                                std::uint32_t bans, TargetFilterRef filter = {});

/// The soldier of find_soldiers_in_range nearest to the origin; none when empty.
EntityPtr find_nearest_soldier(const Store& store, const EntityMap& entities, Vec2 origin, double min_range,
                               double max_range, std::uint32_t flags, std::uint32_t bans,
                               TargetFilterRef filter = {});

/// One enemy of find_enemies_in_range drawn uniformly (one draw, none when
/// the list is empty); none when empty.
EntityPtr find_random_enemy(Store& store, const EntityMap& entities, Vec2 origin, double min_range, double max_range,
                            std::uint32_t flags, std::uint32_t bans, TargetFilterRef filter = {});

/// The first entity of any kind (with `health` and `vis`) that is alive,
/// passes the vis filter, the ring and the filter, in id order; none.
EntityPtr find_first_target(const Store& store, const EntityMap& entities, Vec2 origin, double min_range,
                            double max_range, std::uint32_t flags, std::uint32_t bans, TargetFilterRef filter = {});

/// One of the entities find_first_target would accept, drawn uniformly; none.
EntityPtr find_random_target(Store& store, const EntityMap& entities, Vec2 origin, double min_range, double max_range,
                             std::uint32_t flags, std::uint32_t bans, TargetFilterRef filter = {});

/// The foremost enemy, the list it heads and its test position.
struct ForemostEnemy {
    EntityPtr enemy;
    std::vector<EntityPtr> sorted;  ///< fewest nodes to the goal first; ties in id order
    Vec2 pos;                       ///< the first enemy's FFE_POS
};

/// The enemy with the fewest nodes left to the goal among those in range.
/// `prediction` (seconds; none: no prediction, 0 included as a prediction)
/// tests each enemy where it will be: an enemy heading for a forced waypoint
/// at position + t x speed on its current node, any other enemy with
/// `motion` at the node its predicted advance reaches on its own lane.
/// `filter` runs before the range test here, unless made without effects.
/// An enemy whose `vis` flags share
/// a bit with `override_flags` ignores the inner ellipse. Every enemy kept
/// gets its test position as FFE_POS; the sort counts nodes from the
/// current node, not the predicted one.
inline std::optional<ForemostEnemy> find_foremost_enemy(const Store& store, const EntityMap& entities, Vec2 origin,
                                                        double min_range, double max_range,
                                                        std::optional<double> prediction, std::uint32_t flags,
                                                        std::uint32_t bans, TargetFilterRef filter = {},
                                                        std::uint32_t override_flags = 0,
                                                        std::uint32_t path_flags = NF_ALL);

/// The head of find_foremost_enemy's list: its enemy and test position.
struct ForemostHead {
    EntityPtr enemy;
    Vec2 pos;  ///< where the search tested it
};

/// find_foremost_enemy for callers that read neither the list nor the marks:
/// the same enemy at the same test position, the filter asked as there when
/// it has effects. No list is kept and no mark written, and without a filter
/// with effects the candidates need no ordering: ties of nodes go to the
/// lower id, the head of the id-ordered list. `asked`: the caller asked the
/// index's quick answer itself and it proved nothing, so it is not asked again.
inline std::optional<ForemostHead> find_foremost_head(const Store& store, const EntityMap& entities, Vec2 origin,
                                                      double min_range, double max_range,
                                                      std::optional<double> prediction, std::uint32_t flags,
                                                      std::uint32_t bans, TargetFilterRef filter = {},
                                                      std::uint32_t override_flags = 0,
                                                      std::uint32_t path_flags = NF_ALL, bool asked = false);

namespace search_detail {

/// The index's list the walker searches read. Made at start, not on first
/// use: every idle soldier's quick answers read it, and a function's own
/// static would test its guard on each.
inline const Name k_walker_targets{SSO_TARGETS};

/// The index when it holds `entities`, for the searches that may use it;
/// without it they scan `entities`.
[[gnu::always_inline]] inline const SpatialIndex* index_over(const Store& store, const EntityMap& entities) {
    const SpatialIndex* index = store.services.index;
    return index && index->is_all_entities(entities) ? index : nullptr;
}

/// With the index: whether it offers an enemy search around the point no
/// entity the search takes, so the search can answer none at once.
/// Forced inline: a call of its own would cost more than the answer.
[[gnu::always_inline]] inline bool no_walker_offered(const Store& store, const EntityMap& entities, Vec2 centre,
                                                     double radius) {
    const SpatialIndex* index = index_over(store, entities);
    return index && !index->has_walkers_near(k_walker_targets, centre.x, centre.y, radius);
}

/// find_foremost_enemy past its quick answer, over the widened `radius`.
std::optional<ForemostEnemy> foremost_among(const Store& store, const EntityMap& entities, Vec2 origin,
                                            double min_range, double max_range, double radius,
                                            std::optional<double> prediction, std::uint32_t flags, std::uint32_t bans,
                                            TargetFilterRef filter, std::uint32_t override_flags,
                                            std::uint32_t path_flags);

/// The terms of a foremost search past its quick answer, over the widened
/// `radius`. The caller makes them and the search and its candidates' tests
/// read them in place, so a call stores them once.
struct ForemostAsk {
    const Store& store;
    Vec2 origin;
    double min_range;
    double max_range;
    double radius;
    std::optional<double> prediction;
    std::uint32_t override_flags;
    std::uint32_t path_flags;
    std::uint32_t flags;
    std::uint32_t bans;
    TargetFilterRef filter;
};

/// find_foremost_head past its quick answer.
std::optional<ForemostHead> foremost_head_among(const EntityMap& entities, const ForemostAsk& ask);

/// The radius a foremost search asks the index for: the candidates may walk
/// into range meanwhile, so the query widens by the distance a fast enemy
/// covers in the predicted time.
inline double foremost_radius(double max_range, std::optional<double> prediction) {
    return prediction ? max_range + 150 * std::max(*prediction, 0.0) : max_range;
}

}  // namespace search_detail

// Inline: most searches end at the quick answer, which then costs the caller
// no frame of its own.
inline std::optional<ForemostEnemy> find_foremost_enemy(const Store& store, const EntityMap& entities, Vec2 origin,
                                                        double min_range, double max_range,
                                                        std::optional<double> prediction, std::uint32_t flags,
                                                        std::uint32_t bans, TargetFilterRef filter,
                                                        std::uint32_t override_flags, std::uint32_t path_flags) {
    const double radius = search_detail::foremost_radius(max_range, prediction);
    if (search_detail::no_walker_offered(store, entities, origin, radius)) return std::nullopt;
    return search_detail::foremost_among(store, entities, origin, min_range, max_range, radius, prediction, flags,
                                         bans, filter, override_flags, path_flags);
}

// Forced inline: its callers are large, and without it the quick answer
// takes a call of its own.
[[gnu::always_inline]] inline std::optional<ForemostHead> find_foremost_head(
    const Store& store, const EntityMap& entities, Vec2 origin, double min_range, double max_range,
    std::optional<double> prediction, std::uint32_t flags, std::uint32_t bans, TargetFilterRef filter,
    std::uint32_t override_flags, std::uint32_t path_flags, bool asked) {
    const double radius = search_detail::foremost_radius(max_range, prediction);
    if (!asked && search_detail::no_walker_offered(store, entities, origin, radius)) return std::nullopt;
    return search_detail::foremost_head_among(entities, {store, origin, min_range, max_range, radius, prediction,
                                                         override_flags, path_flags, flags, bans, filter});
}

/// One match of find_enemies_in_paths.
struct PathEnemy {
    EntityPtr enemy;
    NearestNode origin;  ///< the nearest node (lane 1) of the enemy's path to the search origin
};

/// Enemies on the paths near the origin, counted in nodes: for each path
/// whose nearest centre-lane node lies within `max_path_dist` and is valid
/// for `path_flags`, the living enemies of `entities` on that path (before
/// that node when `direction` is true, past it when false, either side when
/// none) at a node distance within [min_node_dist, max_node_dist], passing
/// the vis filter and `filter`. Sorted by nodes to the goal; empty without
/// a path database. Scans `entities`, never the index.
std::vector<PathEnemy> find_enemies_in_paths(const Store& store, const EntityMap& entities, Vec2 origin,
                                             double min_node_dist, double max_node_dist, double max_path_dist,
                                             std::uint32_t flags, std::uint32_t bans,
                                             std::optional<bool> direction = {}, TargetFilterRef filter = {},
                                             std::uint32_t path_flags = NF_ALL);

/// The distinct path indexes, ascending, of the living enemies (with
/// `nav_path` and `vis`, not queued for removal) passing the vis filter and
/// `filter` (called with the enemy alone).
std::vector<int> find_paths_with_enemies(const EntityMap& entities, std::uint32_t flags, std::uint32_t bans,
                                         const EntityTest& filter = {});

/// Towers not queued for removal and not `blocked`, inside the ring, passing
/// `filter`; id order. From the index's "towers" list when the index covers
/// `entities`.
std::vector<EntityPtr> find_towers(const Store& store, const EntityMap& entities, Vec2 origin, double min_range,
                                   double max_range, TargetFilterRef filter = {});

/// A test of find_towers_in_range: (tower, origin, attack).
using TowerAttackFilter = std::function<bool(const EntityPtr& tower, Vec2 origin, const Attack& attack)>;

/// find_towers over the attack's `min_range` and `max_range` (absent: 0),
/// refusing towers whose template is listed in the attack's free field
/// `excluded_templates`, then `filter`.
std::vector<EntityPtr> find_towers_in_range(const Store& store, const EntityMap& entities, Vec2 origin,
                                            const Attack& attack, const TowerAttackFilter& filter = {});

/// The clickable entity (`pos` and `ui` with `can_click`) whose click
/// rectangle strictly contains (x, y) and which `filter` accepts, highest
/// `ui` `z` first, then lowest y; none. Logs the pick at the paranoid level.
EntityPtr find_entity_at_pos(const Store& store, const EntityMap& entities, double x, double y,
                             const EntityTest& filter = {});

/// The entity with the smallest sum of distances to the others.
struct MostSurrounded {
    EntityPtr entity;
    std::vector<EntityPtr> sorted;  ///< smallest sum first; equal sums in list order
};

/// Sums, for each entity of `list`, the distances to every other one; a pair
/// adds nothing when either lacks `health` or `pos` or is dead. None for an
/// empty list.
std::optional<MostSurrounded> find_entity_most_surrounded(const std::vector<EntityPtr>& list);

/// The 1-based indexes of `attacks` in the order attack loops try them:
/// lower `chance` (absent: 1) first; within one chance, attacks that both
/// have a cooldown go longer cooldown first, and any other pair goes lower
/// index first. That pairwise rule is no order when an attack without a
/// cooldown stands between two with cooldowns out of order (a cycle), so the
/// attacks with cooldowns are sorted longest first into the places the
/// attacks with cooldowns hold in index order, and those without keep their
/// place. This is the rule's own order wherever the rule is consistent.
std::vector<std::size_t> attack_order(const std::vector<Ref<Attack>>& attacks);

}  // namespace zq
