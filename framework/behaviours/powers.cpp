/*
 * Runs two player powers, a rain of fire and a call for reinforcements, from control entities
 * placed at the chosen point. The fire control's coroutine queues fireballs round by round and
 * then removes itself; each fireball runs its own coroutine, falling a step per tick until it
 * lands, burns and leaves. Reinforcements need no update, as their soldiers are queued at
 * insertion. Entities, sounds and damage go through the store's queues, and random values are
 * drawn from the store's shared generator, so changing the number or order of draws changes later
 * results.
 */
#include "framework/behaviours/powers.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "framework/core/log.hpp"
#include "framework/core/math.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {

namespace {

// Seconds between two rounds of the rain of fire.
constexpr double k_burst_interval = 0.33;
// Tries for a landing point off the cliffs, per round.
constexpr int k_landing_tries = 5;
// Nodes kept clear at both ends of a path for a cataclysm fireball.
constexpr int k_cataclysm_margin = 10;
// Near enough a path for the rain of fire: 1 / 0.7 path widths.
constexpr double k_fireball_path_width_factor = 1.4285714285714286;
// Starting fall speed, world units per second.
constexpr double k_fireball_start_speed = 10 * FPS;

// Completed with a number from 1 to 3, giving for example "re_current_2".
const char* const k_reinforcement_prefix = "re_current_";

// Writes into the existing position object instead of replacing it, and does nothing for an entity
// without one.
void place(const EntityPtr& e, Vec2 at) {
    if (!e->pos) return;
    e->pos->x = at.x;
    e->pos->y = at.y;
}

// Answers false when the stage has no grid. Cliff checks then reject nothing and water checks find
// nothing.
bool cell_is(const Store& store, Vec2 at, std::uint32_t bits) {
    return store.services.grid && store.services.grid->cell_is(at.x, at.y, bits);
}

// A fireball falling from `from` onto `to`; queued.
void drop_fireball(Store& store, const EntityPtr& control, Vec2 from, Vec2 to) {
    // The position and `bullet.from` both get the starting point; the update later compares `from`
    // with `to` to decide whether the fall is slanted. A control without `user_power` yields level
    // 1.
    EntityPtr f = store.services.db->create_entity("power_fireball");
    if (!f || !f->bullet) return;
    place(f, from);
    f->bullet->from = from;
    f->bullet->to = to;
    f->bullet->level = control->user_power ? control->user_power->level : 1;
    queue_insert(store, f);
}

// A landing point around the control off the cliffs; none after five tries.
std::optional<Vec2> landing_point(Store& store, const EntityPtr& control) {
    // The fraction is cut off, and a missing field gives 0, which puts the point on the control
    // itself. Offsets are drawn per axis, so the points fill a square and not a circle.
    const auto spread = static_cast<std::int64_t>(control->extra.get("max_spread").number_or(0));
    const double cell = store.services.grid ? store.services.grid->cell_size() : 16;
    Random& random = store_random(store);
    for (int i = 0; i < k_landing_tries; ++i) {
        const double dx = static_cast<double>(random.integer(-spread, spread));
        const double dy = static_cast<double>(random.integer(-spread, spread));
        const Vec2 p = pos_of(*control) + Vec2{dx, dy};
        // Tests one cell above and one below the point, not the point itself. With a cell size of
        // 16, a point at y 200 is checked at 216 and 184. A hit uses up one of the tries.
        if (cell_is(store, p + Vec2{0, cell}, TERRAIN_CLIFF) || cell_is(store, p - Vec2{0, cell}, TERRAIN_CLIFF)) {
            continue;
        }
        return p;
    }
    return std::nullopt;
}

// Needs `bullet.to` to be set; the update checks that before the fall starts.
void burn(Store& store, const EntityPtr& self) {
    const Bullet& b = *self->bullet;
    const Vec2 at = *b.to;
    // The bounds are rounded inwards to whole numbers: 10.2 to 12.7 rolls 11 or 12. A range
    // holding no whole number, such as 10.2 to 10.8, would end up as 11 to 10, so the upper bound
    // is raised to 11.
    const auto lo = static_cast<std::int64_t>(std::ceil(b.damage_min.number_or(0)));
    const auto hi = std::max(lo, static_cast<std::int64_t>(std::floor(b.damage_max.number_or(0))));
    // One value for every victim.
    const double value = std::ceil(b.damage_factor * static_cast<double>(store_random(store).integer(lo, hi)));
    // The enemy test comes first because it shields the health and vis reads from entities that
    // are not enemies. Flags are checked both ways: the victim's against the bullet's bans, and
    // the bullet's against the victim's bans.
    const std::vector<EntityPtr> victims = entities_in_range(store, at, b.damage_radius, [&](const EntityPtr& e) {
        return e->enemy && !e->health->dead && (e->vis->flags & b.damage_bans) == 0 &&
               (e->vis->bans & b.damage_flags) == 0 && is_inside_ellipse(pos_of(*e), at, b.damage_radius);
    });
    for (const EntityPtr& v : victims) {
        EntityPtr d = store.services.db->create_entity("damage");
        // Ends the whole loop, since the same "damage" template is needed for each remaining
        // victim.
        if (!d || !d->damage) return;
        d->damage->value = value;
        d->damage->damage_type = b.damage_type;
        d->damage->target_id = v->id;
        d->damage->source_id = self->id;
        queue_damage(store, d);
    }
}

// An unset name means no effect, so templates can leave out `hit_decal` or `hit_fx`.
void created_at(Store& store, std::optional<Name> name, Vec2 at) {
    if (name) (void)insert_sprite(store, name->view(), at);
}

}  // namespace

bool power_fireball_control_can_select_point(const EntityPtr& control, double x, double y, Store& store) {
    (void)control;
    const Vec2 p{x, y};
    // The cliff veto comes before the alternatives, so neither a nearby path node nor the stage's
    // own `fn_can_power` can allow a cliff.
    if (cell_is(store, p, TERRAIN_CLIFF)) return false;
    if (store.services.path_db &&
        store.services.path_db->valid_node_nearby(x, y, k_fireball_path_width_factor, NF_POWER_1)) {
        return true;
    }
    if (store.level && store.level->fn_can_power && store.level->fn_can_power(store, GUI_MODE_POWER_1, p)) return true;
    return cell_is(store, p, TERRAIN_WATER);
}

Task<> power_fireball_control_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    const VisibleCoords& v = store.visible_coords;
    // A stage without a visible area drops them from the reference height.
    const double top = v.top > v.bottom ? v.top : REF_H;
    const auto fireballs = static_cast<int>(self->extra.get("fireball_count").number_or(0));
    const auto cataclysm = static_cast<int>(self->extra.get("cataclysm_count").number_or(0));
    // Both counts share the rounds. With 5 fireballs and 2 for the cataclysm, rounds 1 and 2 may
    // drop two each and rounds 3 to 5 one each. If both are 0, the control goes at once.
    for (int i = 1; i <= std::max(fireballs, cataclysm); ++i) {
        if (i <= fireballs) {
            // A round without a landing point drops nothing here but still waits, so the rhythm
            // stays the same.
            if (const std::optional<Vec2> p = landing_point(store, self)) drop_fireball(store, self, {p->x, top}, *p);
        }
        if (i <= cataclysm && store.services.path_db) {
            RandomPositionQuery query;
            query.margin = NodeMargin{k_cataclysm_margin, k_cataclysm_margin};
            query.terrain_mask = TERRAIN_LAND | TERRAIN_WATER;
            // Picks a spot on the paths, independent of where the player pointed, while
            // `landing_point` stays around the control.
            if (const std::optional<RandomNode> n =
                    store.services.path_db->get_random_position(store_random(store), query)) {
                drop_fireball(store, self, {n->pos.x, top}, n->pos);
            }
        }
        // Built before the await: g++ 12 destroys temporaries of a co_await expression twice.
        Task<bool> pause = y_wait(store, k_burst_interval);
        // The result is dropped, so a wait that returns true does not cut the burst short. The
        // wait also follows the last round: 5 rounds keep the control for about 1.65 s.
        const bool broken = co_await std::move(pause);
        (void)broken;
    }
    queue_remove(store, self);
}

Task<> power_fireball_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Bullet& b = *self->bullet;
    // Without a target there is nowhere to fall, so the entity is logged and removed before a
    // trail or shadow exists.
    if (!b.to) {
        behaviour_log(store).error("power_fireball %s has no to", self->id);
        queue_remove(store, self);
        co_return;
    }
    const Vec2 to = *b.to;
    EntityPtr trail = store.services.db->create_entity("ps_power_fireball");
    // The trail is optional: without its template the fireball still falls and burns.
    if (trail) {
        place(trail, pos_of(*self));
        if (trail->particle_system) trail->particle_system->track_id = self->id;
        queue_insert(store, trail);
    }
    EntityPtr shadow = insert_sprite(store, "decal_fireball_shadow", to);
    // The control drops its fireballs straight down, with equal x, so their shadow waits at the
    // landing point. It follows the fireball's x only when the start lies to one side.
    const bool slanted = b.from && b.from->x != to.x;

    double speed = k_fireball_start_speed;
    // Ends once the rest of the way fits into one tick at the current speed: at 300 units per
    // second and 1/30 s, within 10 units.
    while (distance(pos_of(*self), to) > speed * store.tick_length) {
        // Speed grows in whole multiples of FPS, rounded up. From 10 * FPS with a factor of 0.05,
        // the gain is ceil(0.5) = 1, giving 11 * FPS. A factor of 0 or none keeps the speed
        // constant.
        speed += FPS * std::ceil(speed / FPS * b.acceleration_factor.value_or(0));
        // An unset maximum falls back to the speed itself, so it sets no limit.
        speed = clamp(speed, b.min_speed.value_or(0), b.max_speed.value_or(speed));
        // The direction is taken anew from the current position on each tick, so the path keeps
        // aiming at the target.
        b.speed = normalize(to - pos_of(*self)) * speed;
        self->pos->x += b.speed.x * store.tick_length;
        self->pos->y += b.speed.y * store.tick_length;
        if (self->render && !self->render->sprites.empty()) sprite_at(self, 1).r = angle(to - pos_of(*self));
        if (slanted && shadow && shadow->pos) shadow->pos->x = self->pos->x;
        // Gives up control until the next tick; the loop moves the fireball once per tick.
        co_await next_tick();
    }
    // The loop stops short of the target, so the last stretch is closed here and effects and burn
    // share the exact point.
    place(self, to);
    if (trail && trail->particle_system) trail->particle_system->source_lifetime = 0;

    burn(store, self);
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("hit"));
    const bool scorch = self->extra.get("scorch_earth").truthy();
    // Water replaces the bullet's own decal and effect with a splash, and picks the matching
    // scorch mark.
    if (cell_is(store, to, TERRAIN_WATER)) {
        created_at(store, Name("fx_explosion_water"), to);
        if (scorch) created_at(store, Name("power_scorched_water"), to);
    } else {
        created_at(store, b.hit_decal, to);
        created_at(store, b.hit_fx, to);
        if (scorch) created_at(store, Name("power_scorched_earth"), to);
    }
    if (shadow) queue_remove(store, shadow);
    queue_remove(store, self);
}

bool power_reinforcements_control_can_select_point(const EntityPtr& control, double x, double y, Store& store) {
    (void)control;
    // Both the paths and the grid are required here: a stage lacking either refuses the point.
    return store.services.path_db && store.services.path_db->valid_node_nearby(x, y, 1, NF_RALLY) &&
           store.services.grid && store.services.grid->cell_is_only(x, y, TERRAIN_LAND | TERRAIN_ICE);
}

bool power_reinforcements_control_insert(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    const Vec2 point = pos_of(*self);
    // For a point at (200, 100) the soldiers stand at (210, 90) and (190, 110).
    const Vec2 offsets[] = {{10, -10}, {-10, 10}};
    for (const Vec2& o : offsets) {
        // Drawn separately for each soldier, so both can turn out the same.
        const std::string name = k_reinforcement_prefix + std::to_string(store_random(store).integer(1, 3));
        EntityPtr s = store.services.db->create_entity(name);
        if (!s) {
            behaviour_log(store).error("reinforcement template %s not found", name);
            // A missing template costs only that soldier; the other is still placed, and the
            // insertion is accepted either way.
            continue;
        }
        place(s, point + o);
        if (s->nav_rally) {
            // The two soldiers share the rally center, the chosen point, but each gets a newly
            // made Pos for its own spot, so moving one does not move the other.
            s->nav_rally->center = point;
            Ref<Pos> own = Ref<Pos>::make();
            own->x = point.x + o.x;
            own->y = point.y + o.y;
            s->nav_rally->pos = own;
        }
        queue_insert(store, s);
    }
    return true;
}

// The names are the keys under which the functions are stored. The fireball control fills two
// slots of one record, so both lines must use the same key.
void register_power_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["power_fireball_control"].can_select_point = &power_fireball_control_can_select_point;
    s["power_fireball_control"].update = &power_fireball_control_update;
    s["power_fireball"].update = &power_fireball_update;
    s["power_reinforcements_control"].can_select_point = &power_reinforcements_control_can_select_point;
    s["power_reinforcements_control"].insert = &power_reinforcements_control_insert;
}

}  // namespace zq
