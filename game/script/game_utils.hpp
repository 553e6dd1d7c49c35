#pragma once
// The private toolbox of the game's behaviours: entity queries by template
// and range, list helpers, round-robin and evenly spread random draws,
// weighted curves, path and disable tests, group centres, cooldown
// throttling and the interruptible hero animation. The queueing helpers,
// `fts` and `tpos` are the framework's own (sim/behaviour_kit.hpp) and are
// offered here under the same names, so game code needs one include.
//
// The utilities keep no state: draw bags and attack records belong to their
// callers.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/core/random.hpp"
#include "framework/core/routine.hpp"
#include "framework/core/vec2.hpp"
#include "framework/entity/entity.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/store.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::game {

using zq::fts;
using zq::queue_damage;
using zq::queue_insert;
using zq::queue_remove;
using zq::tpos;

/// The logger of the game's behaviour module ("scripts_game").
Logger game_log(const Store& store);

/// A position record.
constexpr Vec2 v(double x, double y) {
    return {x, y};
}
/// A rectangle record: corner (x, y), size (w, h).
inline Rect r(double x, double y, double w, double h) {
    return rect(x, y, w, h);
}

/// A test of find_all_t: (id, entity).
using KeyFilter = std::function<bool(EntityId id, const EntityPtr& e)>;
/// Entities of the store whose template is `name` (or, with `contains`,
/// whose template name holds it), which `filter` accepts, in id order.
/// Empty without a store.
std::vector<EntityPtr> find_all_t(const Store* store, std::string_view name, bool contains = false,
                                  const KeyFilter& filter = {});

/// A test of filter_t: (entity, origin).
using OriginFilter = std::function<bool(const EntityPtr& e, Vec2 origin)>;
/// The search candidates of `entities` within `range` of `origin` that
/// `filter` accepts. Goes through `entities_in_range`, so the answer is the
/// same with the spatial index on or off; filters make their own exact
/// (elliptic) test.
std::vector<EntityPtr> filter_t(const Store& store, const EntityMap& entities, Vec2 origin, double range,
                                const OriginFilter& filter = {});

/// The 1-based index of the first element equal to `value` (or for which
/// `eq(element, value)` holds); none without a match.
template <class T, class U, class Eq = std::equal_to<>>
std::optional<std::size_t> index_at(const std::vector<T>& list, const U& value, Eq eq = {}) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (eq(list[i], value)) return i + 1;
    return std::nullopt;
}
/// Whether `pred` holds for some element; false without a predicate.
template <class T, class P>
bool any(const std::vector<T>& list, const P& pred) {
    for (const T& x : list)
        if (pred(x)) return true;
    return false;
}
/// The first element for which `pred` holds; none otherwise.
template <class T, class P>
std::optional<T> first(const std::vector<T>& list, const P& pred) {
    for (const T& x : list)
        if (pred(x)) return x;
    return std::nullopt;
}
/// The keys of a map, in its order.
template <class M>
std::vector<typename M::key_type> get_keys(const M& map) {
    std::vector<typename M::key_type> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}
/// Shuffles `list` in place with the stage's generator (Fisher-Yates).
template <class T>
void shuffle_table(Store& store, std::vector<T>& list);

/// Draws one element of the caller-kept `bag` and takes it out; none when
/// the bag is empty. Every element comes once before the caller refills.
template <class T>
std::optional<T> draw_from_bag(Store& store, std::vector<T>& bag);

/// The round robin of whole numbers n..m (1..n without m): refills an empty
/// `bag` with n, n + 1, ..., m, then draws from it. With m < n it logs an
/// error and draws from the bag as it is: nothing when it is empty.
std::optional<double> get_random_round_robin(Store& store, std::vector<double>& bag, int n,
                                             std::optional<int> m = std::nullopt);

/// A point generator of generate_blue_noise_cluster.
using PointGenerator = std::function<Vec2(Store& store)>;
/// `count` points by the best-candidate method: each point after the first
/// is, of `candidates` draws, the one farthest from those chosen so far
/// (the earlier of equals). A count of 0 or 1 gives the first point alone.
std::vector<Vec2> generate_blue_noise_cluster(Store& store, int count, int candidates, const PointGenerator& gen);

/// A point uniform over the ellipse's area, half-axes a (x) and b (y):
/// angle from the first draw, radius factor the root of the second.
Vec2 random_point_in_ellipse(Store& store, double cx, double cy, double a, double b);
/// A point of whole-number draws: x in [x_min, x_max], then y in [y_min, y_max].
Vec2 random_point_in_rectangle(Store& store, double x_min, double y_min, double x_max, double y_max);

/// The store's difficulty entry of a field of one number or a list by
/// difficulty (1 to 4); a list short of the difficulty gives its last
/// entry. Anything else logs an error and gives 0.
double get_difficulty_field_value(const Store& store, const Value& field);

/// A control point of a weighted curve.
struct CurvePoint {
    double x = 0;
    double y = 0;
    double weight = 1;  ///< above 0
};
/// The rational Bezier curve of the control points, sampled at
/// resolution + 1 evenly spaced parameters: first and last points are the
/// end control points. Empty for no control points or a resolution below 1.
std::vector<Vec2> generate_bezier_curve(const std::vector<CurvePoint>& points, int resolution);

/// Whether (x, y) lies within a path's width of its nearest centre-lane
/// node (of `paths`, every path when none) and that node is valid for
/// every flag, on land or ice not marked no-walk, on an active path.
bool point_in_valid_path(const Store& store, double x, double y, const std::optional<std::vector<int>>& paths = {});

/// Whether the target is held: an enemy with a blocker, or the target of a
/// stun modifier. Scans the store.
bool is_disabled(const Store& store, const EntityPtr& target);

/// The mean position of `targets`: the searched position `__ffe_pos` where
/// a target carries one, else its path node `np` seconds ahead (1 by
/// default). Empty elements are left out of the sum and the count; none for
/// an empty list or one with no element left.
std::optional<Vec2> find_center_of_group(const Store& store, const std::vector<EntityPtr>& targets,
                                         std::optional<double> np = std::nullopt);

/// Enemies counted by path.
struct PathCount {
    int pi = 0;
    int count = 0;
    friend bool operator==(const PathCount&, const PathCount&) = default;
};
/// The paths of `enemies` with their enemy counts, most populated first;
/// none for an empty list.
std::optional<std::vector<PathCount>> find_most_populated_path(const std::vector<EntityPtr>& enemies);

/// After a skill: every ready attack flagged `throttle_cooldown_on_skill_use`
/// (a free field) and with a cooldown becomes ready `delay` seconds from now.
void apply_delayed_cooldowns(const Store& store, double delay, const std::vector<Ref<Attack>>& attacks);

/// What y_hero_animation_play plays and what breaks it.
struct HeroAnimation {
    Name name;
    std::optional<bool> flip;
    double ts = 0;
    double times = 1;
    std::optional<std::size_t> index;  ///< none: every sprite, waits on sprite 1
    bool interrupt = false;            ///< death or stun breaks it
    bool check_rally = false;          ///< a new rally point breaks it
};
/// Restarts the animation and waits `times` runs; true when broken off
/// (tested in the tick of the start too), false when it finished.
Task<bool> y_hero_animation_play(Store& store, EntityPtr e, HeroAnimation play);

// Template definitions.

Random& game_random(Store& store);

template <class T>
void shuffle_table(Store& store, std::vector<T>& list) {
    Random& random = game_random(store);
    for (std::size_t i = list.size(); i > 1; --i) {
        const auto j = static_cast<std::size_t>(random.integer(1, static_cast<std::int64_t>(i)));
        std::swap(list[i - 1], list[j - 1]);
    }
}

template <class T>
std::optional<T> draw_from_bag(Store& store, std::vector<T>& bag) {
    if (bag.empty()) return std::nullopt;
    const auto at = static_cast<std::size_t>(game_random(store).integer(1, static_cast<std::int64_t>(bag.size())));
    T drawn = std::move(bag[at - 1]);
    bag.erase(bag.begin() + static_cast<std::ptrdiff_t>(at - 1));
    return drawn;
}

}  // namespace zq::game
