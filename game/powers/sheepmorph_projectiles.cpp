/*
 * Moves two kinds of thrown projectile tick by tick and blows them up: one flies an arc at an
 * enemy, the other drops onto a lane node and waits. Both coroutines read their tuning, start node
 * and start height from the entity's `extra`, so `_path_*` and `_start_h` must be set before the
 * update starts; otherwise node 1 and height 0 are assumed. `pos` holds the ground point, while
 * the first sprite's offset holds the height above it. Both end in the same explosion at `pos`,
 * then queue their own removal.
 */
#include "game/powers/sheepmorph_projectiles.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/sheepmorph.hpp"

namespace zq::game {

void sheepmorph_explode(Store& store, const EntityPtr& self, std::uint32_t bans) {
    const Vec2 at = pos_of(*self);
    const auto lo = static_cast<std::int64_t>(self->extra.get("damage_min").number_or(0));
    // A missing maximum falls back to the minimum, so `damage_min` 80 alone gives a fixed 80. The
    // max with `lo` at the draw keeps the range from running backwards.
    const auto hi = static_cast<std::int64_t>(self->extra.get("damage_max").number_or(static_cast<double>(lo)));
    const auto type = static_cast<std::uint32_t>(self->extra.get("damage_type").number_or(DAMAGE_PHYSICAL));
    for (const EntityPtr& e : find_enemies_in_range(store, store.entities, at, 0,
                                                    self->extra.get("damage_radius").number_or(0), F_AREA, bans)) {
        (void)power_damage(store, *self, *e, static_cast<double>(store_random(store).integer(lo, std::max(lo, hi))), type);
    }
    (void)power_spawn_named(store, *self, "hit_fx", at);
    (void)power_spawn_named(store, *self, "hit_decal", at);
    if (const std::string* sound = power_text(*self, "sound_hit")) queue_sound(store, Name(*sound));
}

// The trail follows by entity id, but its offset is a fixed value, so a caller whose height
// changes must keep the returned pointer and rewrite `track_offset`. It may be null.
EntityPtr sheepmorph_insert_trail(Store& store, const EntityPtr& self, double h) {
    EntityPtr trail = power_spawn_named(store, *self, "trail_ps", pos_of(*self));
    if (trail && trail->particle_system) {
        trail->particle_system->track_id = self->id;
        trail->particle_system->track_offset = Vec2{0, h};
    }
    return trail;
}

namespace {

constexpr double k_node_dist = PathDb::average_node_dist;

double field(const Entity& e, std::string_view key, double fallback = 0) {
    return e.extra.get(key).number_or(fallback);
}

// The shared pointer keeps a target readable after it has left the store, so the lookup by id is
// what shows that it is still there.
bool gone(const Store& store, const EntityPtr& e) {
    return is_dead(*e) || e->pending_removal || find_entity(store, e->id) != e;
}

// ---- super sheep ----

struct Flight {
    EntityPtr target;  // none: the fallback point
    Vec2 from;
    double h0 = 0;
    double h1 = 0;
    double start = 0;
    double duration = 0;
    // Extra height at mid-flight, on top of the straight line from `h0` to `h1`.
    double arc = 0;
    Vec2 fallback;

    // Reads the target's position anew on each call, which is what makes the flight follow a
    // moving enemy.
    Vec2 to() const { return target ? pos_of(*target) : fallback; }
};

// Searches in two steps: a window of path nodes, rounded outwards so that its edges lose nobody,
// then the exact band. A band of 90 to 270 with nodes 6 apart gives 15 to 45 nodes.
EntityPtr find_supersheep_target(const Store& store, const Entity& self, Vec2 origin) {
    const double lo = field(self, "min_target_distance");
    const double hi = field(self, "max_target_distance");
    const std::vector<PathEnemy> found = find_enemies_in_paths(
        store, store.entities, origin, std::floor(lo / k_node_dist), std::ceil(hi / k_node_dist),
        ENEMIES_IN_PATHS_MAX_PATH_DIST, F_AREA, 0, true, [lo, hi](const EntityPtr& e, Vec2 o) {
            // Straight-line distance can differ from distance along a bending path, so the node
            // window alone would let wrong enemies through.
            const double d = distance(pos_of(*e), o);
            return d >= lo && d <= hi;
        });
    return found.empty() ? EntityPtr() : found.front().enemy;
}

// Goes back along lane 1 by the middle of the target band. From node 60 with a band of 90 to 270
// and nodes 6 apart that is 30 nodes, so node 30; near the path's start it stops at node 1.
// Without a path node the projectile's own position serves.
Vec2 fallback_point(const Store& store, const Entity& self) {
    const PathDb* paths = store.services.path_db;
    const int pi = static_cast<int>(field(self, "_path_pi", 1));
    const int back = static_cast<int>(
        std::floor(0.5 * (field(self, "min_target_distance") + field(self, "max_target_distance")) / k_node_dist));
    const int ni = std::max(1, static_cast<int>(field(self, "_path_ni", 1)) - back);
    const std::optional<Vec2> at = paths ? paths->node_pos({pi, 1, ni}) : std::nullopt;
    return at.value_or(pos_of(self));
}

// Starts a new flight from the present position and height, so a change of target causes no jump.
// The target must be set before `to()` is used for the distance, and the clock restarts, so the
// least flight time applies again in full.
void aim(const Store& store, const Entity& self, Flight& f, Vec2 origin, double h) {
    f.target = find_supersheep_target(store, self, origin);
    f.from = pos_of(self);
    f.h0 = h;
    f.h1 = f.target && f.target->unit ? f.target->unit->hit_offset.y : 0;
    f.start = store.tick_ts;
    const double dist = distance(f.from, f.to());
    const double speed = field(self, "speed");
    f.duration = std::max(field(self, "min_flight_time"), speed > 0 ? dist / speed : 0.0);
    // The inner max keeps the upper bound from falling below the lower one, which `std::clamp`
    // does not allow.
    f.arc = std::clamp(dist * field(self, "arc_height_factor"), field(self, "arc_height_min"),
                       std::max(field(self, "arc_height_min"), field(self, "arc_height_max")));
}

Task<> supersheep_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Vec2 origin = pos_of(*self);
    Flight f;
    // Comes before `aim`, which measures the distance to this point when it finds no target.
    f.fallback = fallback_point(store, *self);
    aim(store, *self, f, origin, field(*self, "_start_h"));
    const bool drawn = self->render && !self->render->sprites.empty();
    power_loop(store, self, "loop");
    EntityPtr trail = sheepmorph_insert_trail(store, self, f.h0);
    double h = f.h0;
    for (;;) {
        // The search still starts from the launch point, not from where the sheep is now, so the
        // band does not drift with the flight.
        if (f.target && gone(store, f.target)) aim(store, *self, f, origin, h);
        const double p = f.duration > 0 ? std::min(1.0, (store.tick_ts - f.start) / f.duration) : 1.0;
        const Vec2 was = pos_of(*self);
        const double was_h = h;
        const Vec2 at = f.from + (f.to() - f.from) * p;
        // The last term is a parabola that is 0 at both ends and `arc` at the middle. With `h0`
        // 10, `h1` 0 and `arc` 40, half way gives 5 + 40 = 45.
        h = f.h0 + (f.h1 - f.h0) * p + 4 * f.arc * p * (1 - p);
        self->pos->x = at.x;
        self->pos->y = at.y;
        // Height is added to the vertical part, so the sprite tilts along the visible arc and not
        // along the ground line.
        const Vec2 motion{at.x - was.x, at.y - was.y + (h - was_h)};
        if (drawn) {
            Sprite& sheep = *self->render->sprites[0];
            if (motion.x != 0 || motion.y != 0) {
                sheep.flip_x = motion.x < 0;
                // A mirrored sprite needs the angle of the reversed motion, or it would hang
                // upside down: (-3, 3) gives -45 degrees instead of 135.
                sheep.r = sheep.flip_x ? std::atan2(-motion.y, -motion.x) : std::atan2(motion.y, motion.x);
            }
            sheep.offset.y = h;
            if (self->render->sprites.size() > 1) {
                const double top = field(*self, "arc_height_max");
                const double lift = top > 0 ? std::clamp(h / top, 0.0, 1.0) : 0.0;
                // Shrinks to half size at the top height; half way up the factor is 0.75.
                const double scale = field(*self, "shadow_scale", 1) * (1 - 0.5 * lift);
                self->render->sprites[1]->scale = Vec2{scale, scale};
            }
        }
        if (trail && trail->particle_system) trail->particle_system->track_offset = Vec2{0, h};
        if (p >= 1) break;
        co_await next_tick();
    }
    sheepmorph_explode(store, self, 0);
    // The entity stays, hidden, until the spread has finished, because its id is passed on as the
    // source; removal is queued only afterwards.
    if (const std::string* mod_t = power_text(*self, "_contagion_mod_t")) {
        sprites_hide(self);
        if (trail && trail->particle_system) trail->particle_system->emit = false;
        if (const EntityPtr mod = store.services.db->find_template(*mod_t)) {
            Task<> spread = sheepmorph_spread_curse(store, mod, pos_of(*self), pos_of(*self), self->id);
            co_await std::move(spread);
        }
    }
    queue_remove(store, self);
}

// ---- bomb ----

Task<> bomb_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (const std::string* sound = power_text(*self, "sound_spawn")) queue_sound(store, Name(*sound));
    const Vec2 from = pos_of(*self);
    const int pi = static_cast<int>(field(*self, "_path_pi", 1));
    const int spi = static_cast<int>(field(*self, "_path_spi", 1));
    // With a drop distance of 10 and nodes 6 apart this is one node back, 40 to 39. The max keeps
    // a throw at node 1 on the path.
    const int ni = std::max(1, static_cast<int>(field(*self, "_path_ni", 1)) -
                                   static_cast<int>(std::floor(field(*self, "drop_distance") / k_node_dist)));
    const PathDb* paths = store.services.path_db;
    const Vec2 to = (paths ? paths->node_pos({pi, spi, ni}) : std::nullopt).value_or(from);
    const double sign = to.x < from.x ? 1 : -1;
    const double h0 = field(*self, "_start_h");
    const double rest = field(*self, "rest_height");
    const double top = field(*self, "drop_height");
    const double spin = field(*self, "spin");
    const double drop_time = field(*self, "drop_time");
    const bool drawn = self->render && !self->render->sprites.empty();
    power_loop(store, self, "loop");
    const double start = store.tick_ts;
    for (;;) {
        const double p = drop_time > 0 ? std::min(1.0, (store.tick_ts - start) / drop_time) : 1.0;
        const Vec2 at = from + (to - from) * p;
        self->pos->x = at.x;
        self->pos->y = at.y;
        if (drawn) {
            Sprite& s = *self->render->sprites[0];
            s.offset.y = h0 + (rest - h0) * p + 4 * top * p * (1 - p);
            // Turns in proportion to the progress, so the bomb comes to rest at exactly `spin`,
            // signed by the side it fell to.
            s.r = sign * spin * p;
        }
        if (p >= 1) break;
        co_await next_tick();
    }
    if (drawn && self->render->sprites.size() > 1) self->render->sprites[1]->hidden = false;
    const double landed = store.tick_ts;
    const double duration = field(*self, "duration");
    const double trigger = field(*self, "trigger_radius");
    for (;;) {
        if (time_reached(store.tick_ts - landed, duration)) break;
        // Sheep do not set the bomb off, though the explosion below has no such exception and can
        // hurt them. Flyers are left out of both.
        const std::vector<EntityPtr> near =
            find_enemies_in_range(store, store.entities, pos_of(*self), 0, trigger, F_AREA, F_FLYING,
                                  [](const EntityPtr& e, Vec2) { return !e->extra.get("sheepmorph_sheep").truthy(); });
        if (!near.empty()) break;
        co_await next_tick();
    }
    sheepmorph_explode(store, self, F_FLYING);
    queue_remove(store, self);
}

}  // namespace

void register_sheepmorph_projectiles(EntityDb& db) {
    db.scripts().add({
        {"bullet_power_sheepmorph_supersheep", {.update = &supersheep_update}},
        {"bullet_power_sheepmorph_bomb", {.update = &bomb_update}},
    });
}

}  // namespace zq::game
