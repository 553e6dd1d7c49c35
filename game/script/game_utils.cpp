/*
 * Implements the helpers that the game's behaviours share: entity searches, random draws and
 * points, curves, and tests on paths, targets and attacks. They read what they need from the store
 * passed in, and its optional services may be null, which is why the logger, path database and
 * grid are tested before use. Random helpers take their numbers from the store's generator, so the
 * number and order of draws affect what later callers get.
 */
#include "game/script/game_utils.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/reflect.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq::game {

Logger game_log(const Store& store) {
    // The fallback for a store without logs, shared by all such stores because it is created once.
    static LogHub quiet{LogOptions{.level = LogLevel::error, .to_stderr = false}};
    return Logger(store.services.logs ? *store.services.logs : quiet, "scripts_game");
}

Random& game_random(Store& store) {
    return store_random(store);
}

std::vector<EntityPtr> find_all_t(const Store* store, std::string_view name, bool contains, const KeyFilter& filter) {
    std::vector<EntityPtr> out;
    if (!store) return out;
    for (const auto& [id, e] : store->entities) {
        const std::string_view t = e->template_name.view();
        // An empty `name` with `contains` set matches every entity, since an empty string is found
        // in any text.
        const bool named = t == name || (contains && t.find(name) != std::string_view::npos);
        if (named && (!filter || filter(id, e))) out.push_back(e);
    }
    return out;
}

std::vector<EntityPtr> filter_t(const Store& store, const EntityMap& entities, Vec2 origin, double range,
                                const OriginFilter& filter) {
    return entities_in_range(store, entities, origin, range,
                             [&](const EntityPtr& e) { return !filter || filter(e, origin); });
}

std::optional<double> get_random_round_robin(Store& store, std::vector<double>& bag, int n, std::optional<int> m) {
    int lo = n;
    int hi = n;
    // A lone n is the upper end: n = 3 gives 1..3, while n = 4 with m = 8 gives 4..8.
    if (!m) {
        lo = 1;
    } else {
        hi = *m;
    }
    // A backward range only skips the refill; the draw below still runs on whatever the bag holds.
    if (hi < lo) {
        game_log(store).error("ERROR: Random round robin needs M to be bigger or equal than N");
    } else if (bag.empty()) {
        for (int i = lo; i <= hi; ++i) bag.push_back(i);
    }
    return draw_from_bag(store, bag);
}

std::vector<Vec2> generate_blue_noise_cluster(Store& store, int count, int candidates, const PointGenerator& gen) {
    std::vector<Vec2> points{gen(store)};
    for (int k = 1; k < count; ++k) {
        Vec2 best;
        // Starts below any squared distance, so that even a candidate lying on a chosen point
        // (distance 0) is accepted.
        double best_d = -1;
        for (int c = 0; c < candidates; ++c) {
            const Vec2 p = gen(store);
            double nearest = std::numeric_limits<double>::infinity();
            for (const Vec2& q : points) {
                const double dx = p.x - q.x;
                const double dy = p.y - q.y;
                // Squared distances order the same way as real ones, so no root is needed.
                nearest = std::min(nearest, dx * dx + dy * dy);
            }
            // The strict comparison keeps the earlier of two equally distant candidates.
            if (nearest > best_d) {
                best_d = nearest;
                best = p;
            }
        }
        if (best_d < 0) break;  // no candidates: nothing to choose from
        points.push_back(best);
    }
    return points;
}

Vec2 random_point_in_ellipse(Store& store, double cx, double cy, double a, double b) {
    Random& random = game_random(store);
    const double t = 2 * std::numbers::pi * random.real();
    // The area inside radius s grows with s squared, so the root evens out the density. A draw of
    // 0.25 gives s = 0.5, and a quarter of the draws land in the inner quarter of the area;
    // without the root, points would crowd the centre.
    const double s = std::sqrt(random.real());
    return {cx + a * s * std::cos(t), cy + b * s * std::sin(t)};
}

Vec2 random_point_in_rectangle(Store& store, double x_min, double y_min, double x_max, double y_max) {
    Random& random = game_random(store);
    // The casts cut bounds toward zero, so 2.7 becomes 2 and -2.5 becomes -2. Drawing x and y in
    // separate statements fixes their order.
    const auto x = random.integer(static_cast<std::int64_t>(x_min), static_cast<std::int64_t>(x_max));
    const auto y = random.integer(static_cast<std::int64_t>(y_min), static_cast<std::int64_t>(y_max));
    return {static_cast<double>(x), static_cast<double>(y)};
}

double get_difficulty_field_value(const Store& store, const Value& field) {
    if (const double* n = field.if_number()) return *n;
    if (const Table* list = field.if_table()) {
        const std::vector<Value>& entries = list->array();
        if (!entries.empty()) {
            // A difficulty below 1 counts as 1 and a fraction is cut off. The position is 1-based:
            // difficulty 3 in {10, 20, 30, 40} reads entries[2], which is 30, while difficulty 4
            // in {10, 20} is past the end and takes 20.
            const auto at = static_cast<std::size_t>(std::max(1.0, store.level_difficulty));
            const Value& picked = at <= entries.size() ? entries[at - 1] : entries.back();
            if (const double* n = picked.if_number()) return *n;
        }
    }
    // Reached also by an empty list and by a picked entry that is not a number.
    game_log(store).error("ERROR FIELD TYPE NOT RECOGNIZED");
    return 0;
}

namespace {

// Multiplies up the binomial coefficient one factor at a time: for n = 4 and k = 2 it goes 1, 3 /
// 1 = 3, then 3 * 4 / 2 = 6. With k = 0 the loop does not run and the result is 1.
double binomial(int n, int k) {
    double c = 1;
    for (int i = 1; i <= k; ++i) c *= static_cast<double>(n - k + i) / i;
    return c;
}

}  // namespace

std::vector<Vec2> generate_bezier_curve(const std::vector<CurvePoint>& points, int resolution) {
    std::vector<Vec2> curve;
    if (points.empty() || resolution < 1) return curve;
    const int n = static_cast<int>(points.size()) - 1;
    curve.reserve(static_cast<std::size_t>(resolution) + 1);
    for (int i = 0; i <= resolution; ++i) {
        const double t = static_cast<double>(i) / resolution;
        double sx = 0;
        double sy = 0;
        double sw = 0;
        for (int j = 0; j <= n; ++j) {
            const CurvePoint& p = points[static_cast<std::size_t>(j)];
            // At t = 0 only j = 0 contributes and at t = 1 only j = n, because pow(0, 0) is 1;
            // this pins the ends to the end control points.
            const double b = binomial(n, j) * std::pow(1 - t, n - j) * std::pow(t, j) * p.weight;
            sx += b * p.x;
            sy += b * p.y;
            sw += b;
        }
        // Dividing by the weight sum makes the curve rational. For heights 0, 100, 0 with weights
        // 1, 2, 1 at t = 0.5, the terms are 0.25, 1 and 0.25, so y = 100 / 1.5, about 66.7. A sum
        // not above 0 falls back to the first point.
        curve.push_back(sw > 0 ? Vec2{sx / sw, sy / sw} : Vec2{points.front().x, points.front().y});
    }
    return curve;
}

bool point_in_valid_path(const Store& store, double x, double y, const std::optional<std::vector<int>>& paths) {
    const PathDb* db = store.services.path_db;
    if (!db) return false;
    NearestQuery q;
    q.paths = paths;
    const std::vector<NearestNode> nodes = db->nearest_nodes(x, y, q);
    if (nodes.empty()) return false;
    const NearestNode& n =
        *std::min_element(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.dist < b.dist; });
    // A path without a width of its own uses the default one.
    const double width = db->path_width(n.pi).value_or(PathDb::default_path_width);
    if (n.dist > width || !db->is_node_valid(n.pi, n.ni, NF_ALL) || !db->is_path_active(n.pi)) return false;
    const std::optional<Vec2> node = db->node_pos({n.pi, 1, n.ni});
    if (!node || !store.services.grid) return false;
    // The terrain is read under the nearest node, not under (x, y), so a point beside the path is
    // judged by the path's ground.
    const std::uint32_t cell = store.services.grid->cell_type(node->x, node->y).value;
    return (cell & (TERRAIN_LAND | TERRAIN_ICE)) != 0 && (cell & TERRAIN_NOWALK) == 0;
}

bool is_disabled(const Store& store, const EntityPtr& target) {
    if (!target) return false;
    // Blockers are tested first, which spares blocked enemies the scan over all entities.
    if (target->enemy && !target->enemy->blockers.empty()) return true;
    for (const auto& [id, e] : store.entities) {
        (void)id;
        if (e->modifier && e->modifier->target_id == target->id && e->modifier->type &&
            e->modifier->type->view() == MOD_TYPE_STUN)
            return true;
    }
    return false;
}

std::optional<Vec2> find_center_of_group(const Store& store, const std::vector<EntityPtr>& targets,
                                         std::optional<double> np) {
    const double ahead = np.value_or(1);
    double sx = 0;
    double sy = 0;
    int count = 0;
    for (const EntityPtr& e : targets) {
        if (!e) continue;
        Vec2 p;
        std::string ignored;
        // A failed read is the normal case for a target without a searched position, so its
        // message is dropped and the next source is tried.
        if (Codec<Vec2>::set(p, e->extra.get(FFE_POS), ignored)) {
            // the search already predicted this one
        } else if (e->nav_path && store.services.path_db) {
            PathAddress a = path_address(*e->nav_path);
            a.ni += store.services.path_db->predict_enemy_node_advance(*e, ahead);
            // If the advanced address has no node, the entity's current position stands in.
            p = store.services.path_db->node_pos(a).value_or(pos_of(*e));
        } else if (e->pos) {
            p = pos_of(*e);
        } else {
            continue;
        }
        sx += p.x;
        sy += p.y;
        ++count;
    }
    // Also keeps the division below from running with a count of zero.
    if (count == 0) return std::nullopt;
    return Vec2{sx / count, sy / count};
}

std::optional<std::vector<PathCount>> find_most_populated_path(const std::vector<EntityPtr>& enemies) {
    std::vector<PathCount> counts;
    for (const EntityPtr& e : enemies) {
        if (!e || !e->nav_path) continue;
        const int pi = static_cast<int>(e->nav_path->pi);
        auto it = std::find_if(counts.begin(), counts.end(), [pi](const PathCount& c) { return c.pi == pi; });
        if (it == counts.end()) {
            counts.push_back({pi, 1});
        } else {
            ++it->count;
        }
    }
    if (counts.empty()) return std::nullopt;
    // The stable sort keeps paths with equal counts in the order they were first met.
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    return counts;
}

void apply_delayed_cooldowns(const Store& store, double delay, const std::vector<Ref<Attack>>& attacks) {
    for (const Ref<Attack>& a : attacks) {
        if (!a || !a->cooldown || !a->extra.get("throttle_cooldown_on_skill_use").truthy()) continue;
        // Moves the start time back so that the cooldown ends `delay` from now: at 3 s with a
        // cooldown of 2 and a delay of 1, ts becomes 2 and the attack is ready at 4 s. Attacks
        // still cooling down keep their ts.
        if (time_reached(store.tick_ts - a->ts, *a->cooldown)) a->ts = store.tick_ts - *a->cooldown + delay;
    }
}

Task<bool> y_hero_animation_play(Store& store, EntityPtr e, HeroAnimation play) {
    animation_start(e, play.name, play.flip, play.ts, LoopMode(play.times > 1), play.index, /*force=*/true);
    const std::size_t watched = play.index.value_or(1);
    while (true) {
        // Tested before the interruptions, so an animation that ends in the same tick as a stun
        // counts as finished.
        if (animation_finished(store, e, watched, play.times)) co_return false;
        const bool broken = play.interrupt && (is_dead(*e) || is_stunned(*e));
        if (broken || (play.check_rally && rally_pending(*e))) co_return true;
        // Yielding after the tests lets a hero already stunned or dead return without waiting a
        // tick.
        co_await next_tick();
    }
}

}  // namespace zq::game
