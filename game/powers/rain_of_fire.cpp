/*
 * Drops meteors in timed bursts from a launcher entity, lets each one fall on its target, deals
 * its damage and leaves decals, burning or slowing ground, or a delayed blast. The launcher's
 * coroutine creates and queues the meteors; from then on each meteor runs its own coroutine and no
 * longer needs the launcher. Settings travel on the entities: the launcher's extra fields give
 * counts and spread, while the meteor's bullet carries target, damage and level. Random draws come
 * from the store's shared generator, so their order affects the later ones.
 */
#include "game/powers/rain_of_fire.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/core/math.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"

namespace zq::game {

namespace {

// Nodes kept valid on both sides of a cataclysm meteor's node.
constexpr int k_cataclysm_margin = 10;
// Starting fall speed, world units per second.
constexpr double k_start_speed = 10 * FPS;

// Without a terrain grid the answer is false, so a meteor then leaves what it would leave on dry
// ground.
bool on_cell(const Store& store, Vec2 at, std::uint32_t bits) {
    return store.services.grid && store.services.grid->cell_is(at.x, at.y, bits);
}

// Rounds to the nearest integer with halves away from zero, so 2.5 gives 3 and -2.5 gives -3; a
// value that is not a number counts as 0.
std::int64_t whole(const Value& v) {
    return static_cast<std::int64_t>(std::llround(v.number_or(0)));
}

// Does nothing if the launcher names no meteor or the created entity lacks a bullet or a position.
// An empty level keeps the level the meteor was created with.
void drop_meteor(Store& store, const EntityPtr& launcher, Vec2 to, double top, std::optional<double> level) {
    const std::string* name = power_text(*launcher, "meteor");
    EntityPtr m = name ? store.services.db->create_entity(*name) : EntityPtr();
    if (!m || !m->bullet || !m->pos) return;
    // The clamp has to come first: start and target both take their x from the clamped point,
    // which is what makes the fall vertical.
    to = rain_of_fire_lane_clamp(store, to);
    m->pos->x = to.x;
    m->pos->y = top;
    m->bullet->from = Vec2{to.x, top};
    m->bullet->to = to;
    if (level) m->bullet->level = *level;
    queue_insert(store, m);
}

bool rain_can_select_point(const EntityPtr&, double x, double y, Store& store) {
    return power_ground_check_walkable_or_not(store, x, y);
}

Task<> rain_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const VisibleCoords& v = store.visible_coords;
    // A stage without a visible area drops them from the reference height.
    const double top = v.top > v.bottom ? v.top : REF_H;
    // Missing counts read as 0. If both counts are 0 the loop never runs and the launcher is
    // removed at once.
    const int meteors = static_cast<int>(power_number(*self, "meteor_count").value_or(0));
    const bool cataclysm = self->extra.get("upgrade_cataclysm").truthy();
    const int extra = cataclysm ? static_cast<int>(power_number(*self, "cataclysm_count").value_or(0)) : 0;
    const Vec2 at = pos_of(*self);
    Random& random = store_random(store);
    // Both kinds of meteor share the same bursts. With 3 normal and 5 cataclysm meteors there are
    // five bursts: the first three drop one of each, the last two only a cataclysm one, 8 in all.
    for (int i = 1; i <= std::max(meteors, extra); ++i) {
        const double started = store.tick_ts;
        if (i <= meteors) {
            Vec2 to = at;
            // The first meteor aims at the chosen point itself; the later ones are scattered
            // around it.
            if (i > 1) {
                // One draw picks the spread s, then each axis draws its own offset from -s to s.
                // The offsets fill a square, and min_spread is no minimum distance: with s = 40
                // both offsets may still be 0. The max keeps the range valid when max_spread is
                // missing or below min_spread.
                const std::int64_t s = random.integer(whole(self->extra.get("min_spread")),
                                                      std::max(whole(self->extra.get("min_spread")),
                                                               whole(self->extra.get("max_spread"))));
                to.x += static_cast<double>(random.integer(-s, s));
                to.y += static_cast<double>(random.integer(-s, s));
            }
            drop_meteor(store, self, to, top, std::nullopt);
        }
        if (i <= extra && store.services.path_db) {
            RandomPositionQuery query;
            query.margin = NodeMargin{k_cataclysm_margin, k_cataclysm_margin};
            query.terrain_mask = TERRAIN_LAND;
            if (const std::optional<RandomNode> n = store.services.path_db->get_random_position(random, query)) {
                // Cataclysm meteors take over the level of the launcher's power; normal ones are
                // dropped without a level.
                drop_meteor(store, self, n->pos, top, self->user_power ? std::optional(self->user_power->level) : std::nullopt);
            } else {
                behaviour_log(store).debug("could not find random node");
            }
        }
        co_await power_wait(store, RAIN_OF_FIRE_BURST_INTERVAL - (store.tick_ts - started));
    }
    // The wait also follows the last burst, so the launcher stays one interval longer than its
    // last drop.
    queue_remove(store, self);
}

// Every victim of one meteor takes the same value.
void meteor_hit(Store& store, const EntityPtr& self, Vec2 at) {
    const Bullet& b = *self->bullet;
    const std::int64_t lo = whole(b.damage_min);
    // Keeps the range for the draw valid when damage_max is smaller than damage_min.
    const std::int64_t hi = std::max(lo, whole(b.damage_max));
    // The factor is applied after the draw and the result rounded up: a draw of 41 with a factor
    // of 1.5 gives 61.5 and so 62.
    const double value = std::ceil(b.damage_factor * static_cast<double>(store_random(store).integer(lo, hi)));
    const std::vector<EntityPtr> near = entities_in_range(store, at, b.damage_radius, [&](const EntityPtr& e) {
        return is_inside_ellipse(pos_of(*e), at, b.damage_radius);
    });
    for (const EntityPtr& e : near) {
        // This case comes before the enemy and ban checks, so neither can spare a living lava
        // hero. Its health is set to 0 directly, with a mark for the cause of death, and no damage
        // entity is made.
        if (e->template_name.view() == "hero_lava" && e->health && e->health->hp.value_or(0) > 0) {
            e->extra.set("_death_by_ultimate", true);
            e->health->hp = 0.0;
            continue;
        }
        if (!e->enemy || !e->health || e->health->dead || !e->vis) continue;
        // The ban test goes both ways: the bullet may refuse a kind of unit, and the unit may
        // refuse a kind of damage. One shared bit in either pair is enough to skip the unit.
        if ((e->vis->flags & b.damage_bans) != 0 || (e->vis->bans & b.damage_flags) != 0) continue;
        EntityPtr d = store.services.db->create_entity("damage");
        if (!d || !d->damage) return;
        d->damage->value = value;
        d->damage->damage_type = b.damage_type;
        d->damage->target_id = e->id;
        d->damage->source_id = self->id;
        queue_damage(store, d);
    }
}

// Water replaces all the other remains: no crater, auras, hit effect or second blast appear there,
// whatever the upgrades say.
void meteor_leaves(Store& store, const EntityPtr& self, Vec2 at) {
    const Bullet& b = *self->bullet;
    if (on_cell(store, at, TERRAIN_WATER)) {
        (void)power_spawn(store, "fx_explosion_water", at);
        if (self->extra.get("scorch_earth").truthy()) (void)power_spawn(store, "power_scorched_water", at);
        return;
    }
    if (b.hit_decal) (void)power_spawn(store, b.hit_decal->view(), at);
    if (self->extra.get("upgrade_scorching_floor").truthy()) (void)power_spawn_named(store, *self, "dmg_aura", at);
    if (self->extra.get("upgrade_slow_floor").truthy()) (void)power_spawn_named(store, *self, "slow_aura", at);
    if (b.hit_fx) (void)power_spawn(store, b.hit_fx->view(), at);
    if (!self->extra.get("upgrade_extra_explosion").truthy() || !b.hit_payload) return;
    // The payload is either a finished entity or a template name. A finished entity is placed and
    // queued itself, and the time of its first sprite is reset so that its animation counts from
    // the impact and not from an earlier moment.
    if (b.hit_payload.entity) {
        const EntityPtr& p = b.hit_payload.entity;
        if (p->pos) {
            p->pos->x = at.x;
            p->pos->y = at.y;
        }
        if (p->render && !p->render->sprites.empty()) p->render->sprites[0]->ts = store.tick_ts;
        queue_insert(store, p);
    } else {
        (void)power_spawn(store, b.hit_payload.template_name.view(), at);
    }
}

// Moves the meteor tick by tick with growing speed, then settles the impact in one go: damage,
// sound, remains, removal. A meteor without a target is removed before it creates a trail or
// shadow.
Task<> meteor_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    if (!b.to) {
        queue_remove(store, self);
        co_return;
    }
    const Vec2 to = *b.to;
    EntityPtr trail = power_spawn_named(store, *self, "particles", pos_of(*self));
    if (trail && trail->particle_system) trail->particle_system->track_id = self->id;
    EntityPtr shadow = power_spawn(store, "decal_rain_of_fire_shadow", to);
    // The height at the start is kept as the reference for the shadow's growth.
    const double h = pos_of(*self).y;
    double speed = k_start_speed;
    // Ends once the remaining way is no longer than one tick at the current speed; the assignment
    // after the loop closes that last gap.
    while (distance(pos_of(*self), to) > speed * store.tick_length) {
        // Speed grows in whole multiples of FPS, rounded up. From 10 * FPS with a factor of 0.05
        // the step is ceil(0.5) = 1, giving 11 * FPS, so even a tiny positive factor has an
        // effect, while a missing one adds nothing.
        speed += FPS * std::ceil(speed / FPS * b.acceleration_factor.value_or(0));
        // Without a max_speed the current speed serves as its own upper bound.
        speed = clamp(speed, b.min_speed.value_or(0), b.max_speed.value_or(speed));
        const Vec2 dir = normalize(to - pos_of(*self));
        b.speed = dir * speed;
        self->pos->x += b.speed.x * store.tick_length;
        self->pos->y += b.speed.y * store.tick_length;
        if (self->render && !self->render->sprites.empty()) sprite_at(self, 1).r = angle(dir);
        if (shadow && shadow->render && !shadow->render->sprites.empty() && h != 0) {
            // The shadow grows from 0 with the share of the start height already fallen. Starting
            // at 768, a meteor at 384 has a scale of 1.5 * 384 / 768 = 0.75. The test for h above
            // prevents a division by zero.
            const double s = clamp(1.5 * (h - pos_of(*self).y) / h, 0.0, 1.5);
            sprite_at(shadow, 1).scale = Vec2{s, s};
        }
        co_await next_tick();
    }
    if (shadow) queue_remove(store, shadow);
    self->pos->x = to.x;
    self->pos->y = to.y;
    if (trail && trail->particle_system) trail->particle_system->source_lifetime = 0;
    meteor_hit(store, self, to);
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("hit"));
    meteor_leaves(store, self, to);
    queue_remove(store, self);
}

// The tween has to begin disabled for the wait to show. Its time is reset when it is enabled, so
// the fade counts from the end of the duration and not from the spawn.
Task<> scorching_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await power_wait(store, power_number(*self, "duration").value_or(0));
    if (self->tween) {
        self->tween->disabled = false;
        self->tween->ts = store.tick_ts;
    }
}

Task<> blast_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const bool animated = self->render && !self->render->sprites.empty();
    if (animated) animation_start(self, Name("hit"), std::nullopt, store.tick_ts, LoopMode(false));
    co_await power_wait(store, power_number(*self, "explosion_delay").value_or(0));
    const Aura& a = *self->aura;
    const Vec2 at = pos_of(*self);
    const double lo = power_number(*self, "damage_min").value_or(0);
    const double hi = power_number(*self, "damage_max").value_or(0);
    const std::optional<double> factor = power_number(*self, "damage_factor");
    const bool flat = self->extra.get("ignore_dist_factor").truthy();
    std::vector<std::string> mods;
    // A list of mods replaces the aura's own modifier instead of adding to it, so even an empty
    // list switches a.mod off. Lists are indexed from 1.
    if (const Table* list = self->extra.get("mods").if_table()) {
        for (std::size_t i = 1; i <= list->size(); ++i) {
            if (const std::string* m = list->get(static_cast<double>(i)).if_string()) mods.push_back(*m);
        }
    } else if (a.mod) {
        mods.emplace_back(a.mod->view());
    }
    // Targets are searched after the delay: whoever has left the area by then is spared, and
    // whoever has walked in is hit.
    for (const EntityPtr& t : find_targets_in_range(store, store.entities, at, 0, a.radius, a.vis_flags, a.vis_bans)) {
        // With ignore_dist_factor each target gets its own random draw; otherwise the value
        // depends only on its distance from the centre.
        double value = flat ? static_cast<double>(store_random(store).integer(static_cast<std::int64_t>(lo),
                                                                               static_cast<std::int64_t>(hi)))
                            : rain_of_fire_blast_damage(lo, hi, dist_factor_inside_ellipse(pos_of(*t), at, a.radius));
        // Only a given factor leads to rounding up: 24 with a factor of 1.1 becomes 27.
        if (factor) value = std::ceil(value * *factor);
        if (EntityPtr d = store.services.db->create_entity("damage"); d && d->damage) {
            d->damage->value = value;
            d->damage->damage_type = static_cast<std::uint32_t>(power_number(*self, "damage_type").value_or(DAMAGE_TRUE));
            d->damage->reduce_armor = power_number(*self, "reduce_armor").value_or(0);
            d->damage->target_id = t->id;
            d->damage->source_id = self->id;
            queue_damage(store, d);
        }
        for (const std::string& name : mods) {
            EntityPtr m = store.services.db->create_entity(name);
            if (!m || !m->modifier) continue;
            m->modifier->target_id = t->id;
            m->modifier->source_id = self->id;
            m->modifier->level = a.level;
            queue_insert(store, m);
        }
    }
    // The damage is already queued here; the wait only lets the explosion finish on screen.
    if (animated) co_await y_animation_wait(store, self);
    queue_remove(store, self);
}

}  // namespace

// The half width is the distance between path 1 and path 2 at the nearest node's index. A point
// farther out slides along the line to the centre: 30 units away with a half width of 10, its
// offset is scaled by 10 / 30. At the centre itself d is 0, the comparison fails and nothing is
// divided. If a node is missing, the point stays as it is.
Vec2 rain_of_fire_lane_clamp(const Store& store, Vec2 p) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return p;
    NearestQuery query;
    query.valid_only = true;
    query.flags = NF_RALLY;
    const std::vector<NearestNode> near = paths->nearest_nodes(p.x, p.y, query);
    if (near.empty()) return p;
    const std::optional<Vec2> centre = paths->node_pos({near[0].pi, 1, near[0].ni});
    const std::optional<Vec2> side = paths->node_pos({near[0].pi, 2, near[0].ni});
    if (!centre || !side) return p;
    const double d = distance(p, *centre);
    const double w = distance(*side, *centre);
    if (w < d) return *centre + (p - *centre) * (w / d);
    return p;
}

// With damage from 24 to 36, f = 0 gives 36, f = 0.5 gives 30 and f = 1 gives 24. Rounding down
// turns 24.02 into 24.
double rain_of_fire_blast_damage(double damage_min, double damage_max, double f) {
    return std::floor(damage_max - (damage_max - damage_min) * f);
}

void register_rain_of_fire(EntityDb& db) {
    db.scripts().add({
        {"power_rain_of_fire_control", {.update = &rain_update, .can_select_point = &rain_can_select_point}},
        {"bullet_power_rain_of_fire", {.update = &meteor_update}},
        {"decal_rain_of_fire_scorching", {.update = &scorching_update}},
        {"decal_rain_of_fire_extra_explosion", {.update = &blast_update}},
    });
}

}  // namespace zq::game
