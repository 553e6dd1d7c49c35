/*
 * Drives two gliders that fly along their paths without being stopped by soldiers, and the bomb
 * one of them launches. The stage-13 glider keeps its state in a SuicideRun: a step function
 * called during the walk asks the tower for sorcerers, switches routes by the answer and sets
 * `aim` once one is close enough. A set aim makes the update leave its loop for the strike, which
 * queues the bomb and removes the glider. The bomb then flies, deals its damage and removes itself
 * in its own update. Killed gliders go through a death routine that drops them to the ground where
 * it is walkable.
 */
#include "game/enemies/troll_gliders.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/easing_helpers.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/terrain_grid.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// Counts sprites from 1, so `index` must be at least 1: index 2 is sprites[1]. Gives null when the
// entity has no render or too few sprites.
Sprite* sprite_at(const Entity& e, std::size_t index) {
    return e.render && e.render->sprites.size() >= index ? e.render->sprites[index - 1].get() : nullptr;
}

// An effect at `at`, sprite 1 stamped now and, when it has size names,
// named by the glider's size.
void put_fx(Store& store, const Entity& glider, Name name, Vec2 at, bool flip) {
    EntityPtr fx = make_at(store, name.view(), at);
    if (!fx) return;
    if (Sprite* s = sprite_at(*fx, 1)) {
        s->ts = store.tick_ts;
        s->flip_x = flip;
        // A size of 2 picks the second name. A size of 0, or one beyond the list, keeps the name
        // the sprite already has.
        const auto size = static_cast<std::size_t>(glider.unit ? glider.unit->size : 0);
        if (s->size_names && size >= 1 && size <= s->size_names->size()) s->name = (*s->size_names)[size - 1];
    }
    queue_insert(store, fx);
}

// Terrain flags can be combined in one cell, so land still has to be checked for the no-walk flag.
// Without a grid no ground counts as walkable, and a dying glider is removed without a fall.
bool over_walkable_ground(const Store& store, Vec2 at) {
    const TerrainGrid* grid = store.services.grid;
    return grid && grid->cell_is(at.x, at.y, TERRAIN_LAND | TERRAIN_ICE) && !grid->cell_is(at.x, at.y, TERRAIN_NOWALK);
}

// The order of the checks decides what is shown. Disintegration places its own effect in place of
// the death effect, an eaten glider leaves at once, and an instant kill or one without spawns
// leaves after the effect but before the sound. The others make their sound and fall if the ground
// allows it.
Task<> y_glider_death(Store& store, EntityPtr self) {
    Unit& u = *self->unit;
    const std::uint32_t types = self->health->last_damage_types;
    const Vec2 at = where(*self);
    const bool disintegrated = (types & DAMAGE_DISINTEGRATE) && u.can_disintegrate && !u.disintegrate_fx.empty();
    if (disintegrated) {
        const bool in_air = self->vis && (self->vis->flags & F_FLYING);
        put_fx(store, *self, u.disintegrate_fx, in_air ? at + Vec2{0, u.hit_offset.y} : at, false);
        // There is no return here: a disintegrated glider goes on through the checks below, and
        // just the death effect is skipped for it.
        u.hide_during_death = true;
        u.show_blood_pool = false;
    }
    if (types & DAMAGE_EAT) {
        queue_remove(store, self);
        co_return;
    }
    if (!disintegrated) {
        if (const std::optional<Name> fx = name_of(free_field(*self, "death_fx"))) {
            put_fx(store, *self, *fx, at + point_of(free_field(*self, "death_fx_offset")).value_or(Vec2{}),
                   flipped(*self));
        }
    }
    // Leaving here skips y_enemy_death, which would settle the spawns and the corpse.
    if (types & (DAMAGE_INSTAKILL | DAMAGE_NO_SPAWNS)) {
        queue_remove(store, self);
        co_return;
    }
    if (self->sound_events) queue_sounds(store, self->sound_events->death, self->sound_events->death_args);
    if (over_walkable_ground(store, at)) {
        // A step per tick, never per second: the fall lasts the same ticks at any rate.
        const double step = free_field(*self, "fall_speed").number_or(0) / 30;
        Sprite* body = sprite_at(*self, 1);
        animation_start(self, Name("fall_loop"), std::nullopt, store.tick_ts, true, 1);
        // The sprite's y offset is the height left to fall. With a fall_speed of 60 the step is 2,
        // so a height of 31 takes 16 ticks, the last one clamped from 1 to 0. A step of zero would
        // never bring the body down, so it skips the loop.
        while (body && step > 0 && body->offset.y > 0) {
            body->offset.y = std::max(0.0, body->offset.y - step);
            co_await next_tick();
        }
        if (Sprite* shadow = sprite_at(*self, 2)) shadow->hidden = true;
        co_await y_animation_play(store, self, Name("drop"), std::nullopt, store.tick_ts, 1, 1);
        // The drop was its death show: the sequence only settles spawns and the corpse.
        u.death_animation = Name();
        co_await y_enemy_death(store, self);
    }
    // Also reached over ground that cannot be walked on, where the glider vanishes after its
    // effect and sound with no fall and no corpse.
    queue_remove(store, self);
}

Task<> enemy_troll_glider_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    for (;;) {
        // Death is tested before the stun, so a glider killed while stunned goes to its death
        // routine and not back into the stun.
        if (is_dead(*self)) {
            co_await y_glider_death(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            co_await y_enemy_stun(store, self);
            continue;
        }
        // It flies above the soldiers: none of them stops it.
        Task<EnemyWalkResult> walk = y_enemy_walk_until_blocked(store, self, true);
        co_await std::move(walk);
        // Gives up the tick even if the walk returned at once, so the loop cannot spin within a
        // single tick.
        co_await next_tick();
    }
}


// ---------------------------------------------------------------------------
// Stage-13 suicide glider

constexpr int k_suicide_paths[] = {7, 8};
// Left out when a glider that gives up its run looks for another path.
constexpr int k_never_fallback_paths[] = {9, 10, 11, 12};

// One operation of the sunray tower: its event of that name is called with
// the arguments and a table it fills with its answer.
Value ask_tower(Store& store, const EntityPtr& tower, std::string_view op, Value arg) {
    TablePtr out = Table::make();
    // A missing tower, or one without a matching event, answers nil instead of an empty table.
    if (!tower || !tower->events) return Value();
    for (const Ref<Event>& ev : tower->events->list) {
        if (!ev || ev->name != Name(op) || !ev->on_event) continue;
        // The handler writes into `out`, which is passed as the second argument and handed back
        // after the call. The first matching event with a handler ends the search.
        const Value args[] = {arg, Value(out)};
        ev->on_event(tower, store, op, std::span<const Value>(args, 2));
        return Value(out);
    }
    return Value();
}

// A target as the tower reported it: `slot` is handed back to the tower unchanged to ask who
// stands there, and `at` is the position at the time of asking.
struct SorcererAim {
    Value slot;
    Vec2 at;
};

// An answer counts when it has both a slot and a position; with either one missing there is
// nothing to aim at.
std::optional<SorcererAim> sorcerer_position(Store& store, const EntityPtr& tower, bool left) {
    const Value answer = ask_tower(store, tower, "get_sorcerer_position", Value(left));
    const std::optional<Vec2> at = point_of(rec(answer, "pos"));
    if (rec(answer, "slot").is_nil() || !at) return std::nullopt;
    return SorcererAim{rec(answer, "slot"), *at};
}

// Null when the tower reports no numeric id for the slot or when that id no longer finds an
// entity, so a position can be known without a target.
EntityPtr sorcerer_in(Store& store, const EntityPtr& tower, const Value& slot) {
    const Value id = rec(ask_tower(store, tower, "get_sorcerer", slot), "id");
    return id.is_number() ? find_entity(store, static_cast<EntityId>(id.as_number())) : nullptr;
}

// Rewrites path, lane and node together, since a node index has meaning just within its own path.
// The glider's position is not touched, so it flies on from where it is. With no paths given or no
// node found, the old route stays. `self` must have a position.
void move_to_nearest_node(Store& store, Entity& self, std::vector<int> paths) {
    const PathDb* db = store.services.path_db;
    if (!db || !self.nav_path || paths.empty()) return;
    NearestQuery q;
    q.paths = std::move(paths);
    q.lanes = {1, 2, 3};
    const std::vector<NearestNode> near = db->nearest_nodes(self.pos->x, self.pos->y, q);
    if (near.empty()) return;
    self.nav_path->pi = near.front().pi;
    self.nav_path->spi = near.front().spi;
    self.nav_path->ni = near.front().ni;
}

// State that outlasts a single walk and is shared by the step function and the strike. `own_spawn`
// and `own_z` keep the starting values, to be put back after a switch. `suicide` starts true, so a
// first step without sorcerers already triggers the switch to a regular path.
struct SuicideRun {
    EntityPtr tower;
    bool left = false;
    bool suicide = true;
    Name own_spawn;
    double own_z = Z_OBJECTS;
    std::optional<SorcererAim> aim;
};

// Body, shadow and health bar get the same depth, so none of them is left behind at the old one.
void set_depth(Entity& e, double z) {
    if (Sprite* s = sprite_at(e, 1)) s->z = z;
    if (Sprite* s = sprite_at(e, 2)) s->z = z;
    if (e.health_bar) e.health_bar->z = z;
}

// Asked before every walking step: the depth past the far node, the switch
// between the suicide route and a regular path, and the strike distance.
bool suicide_step(Store& store, const EntityPtr& self, SuicideRun& run) {
    // A missing field becomes 1e9, a node no path reaches, so the glider then keeps its own depth
    // and may return to the suicide route at any point.
    const double far_node = free_field(*self, "node_to_consider_too_far").number_or(1e9);
    const double ni = static_cast<double>(self->nav_path->ni);
    const Sprite* body = sprite_at(*self, 1);
    // The change works both ways, because a route switch can put the glider back on a lower node.
    // Exactly at far_node neither test holds and the depth stays as it was.
    if (body && ni > far_node && body->z == run.own_z) set_depth(*self, Z_OBJECTS);
    if (body && ni < far_node && body->z == Z_OBJECTS) set_depth(*self, run.own_z);
    const bool charging = rec(ask_tower(store, run.tower, "has_sorcerers", Value(run.left)), "answer").truthy();
    if (run.suicide && !charging) {
        run.suicide = false;
        std::vector<int> others;
        const int count = store.services.path_db ? store.services.path_db->path_count() : 0;
        for (int pi = 1; pi <= count; ++pi) {
            // Leaving out the current path forces a real change, since its own nodes would
            // otherwise be the nearest.
            if (pi == self->nav_path->pi) continue;
            if (std::find(std::begin(k_never_fallback_paths), std::end(k_never_fallback_paths), pi) !=
                std::end(k_never_fallback_paths))
                continue;
            others.push_back(pi);
        }
        move_to_nearest_node(store, *self, others);
        // What appears on its death follows the route: the fallback name on a regular path, and
        // its own name again after a return to the suicide route.
        if (self->death_spawns) {
            if (const std::optional<Name> fallback = name_of(free_field(*self, "fallback_death_spawn_name")))
                self->death_spawns->name = *fallback;
        }
        // False lets the walk go on, now along the new route; the strike distance is looked at
        // again on the next step.
        return false;
    }
    // Coming back is possible just before far_node, whereas giving up the run is possible at any
    // node.
    if (!run.suicide && charging && ni < far_node) {
        run.suicide = true;
        move_to_nearest_node(store, *self, {std::begin(k_suicide_paths), std::end(k_suicide_paths)});
        if (self->death_spawns) self->death_spawns->name = run.own_spawn;
        return false;
    }
    if (!run.suicide || !charging) return false;
    const std::optional<SorcererAim> aim = sorcerer_position(store, run.tower, run.left);
    const double reach = free_field(*self, "trigger_distance").number_or(0);
    if (!aim) return false;
    const Vec2 d = aim->at - where(*self);
    // Squares are compared, which needs no root: a reach of 50 and an offset of {30, 40} give 2500
    // against 2500, and that still counts as close enough.
    if (d.x * d.x + d.y * d.y > reach * reach) return false;
    // Stored before returning true, because the update recognises a strike by `aim` being set and
    // the strike reads it without a check.
    run.aim = aim;
    return true;
}

// Needs `aim` to be set. The glider is removed at the end without passing through its death
// routine, so the strike leaves no death effect, fall or corpse.
Task<> y_suicide_strike(Store& store, EntityPtr self, std::shared_ptr<SuicideRun> shared) {
    SuicideRun& run = *shared;
    // Bans every flag, so that target searches which respect the bans pass over the glider while
    // its dive plays.
    if (self->vis) set_bans(*self->vis, F_ALL);
    if (self->health_bar) self->health_bar->hidden = true;
    if (Sprite* shadow = sprite_at(*self, 2)) shadow->hidden = true;
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("suicide"));
    Task<> diving = y_animation_play(store, self, name_of(free_field(*self, "anim_suicide")), std::nullopt,
                                     store.tick_ts, 1, 1);
    co_await std::move(diving);
    Vec2 aim_at = run.aim->at;
    // The sorcerer may have gone during the dive, so the slot is asked again, and then the tower
    // for another position on the same side. If nobody is found, the bomb still flies but carries
    // no target id and deals no damage.
    EntityPtr target = sorcerer_in(store, run.tower, run.aim->slot);
    if (!target) {
        if (const std::optional<SorcererAim> other = sorcerer_position(store, run.tower, run.left)) {
            aim_at = other->at;
            target = sorcerer_in(store, run.tower, other->slot);
        }
    }
    const bool flip = flipped(*self);
    const Vec2 offset = point_of(free_field(*self, "bullet_spawn_offset")).value_or(Vec2{});
    const Vec2 from = where(*self) + Vec2{flip ? -offset.x : offset.x, offset.y};
    if (const std::optional<Name> bomb_t = name_of(free_field(*self, "bullet_t"))) {
        if (EntityPtr bomb = make_at(store, bomb_t->view(), from); bomb && bomb->bullet) {
            bomb->bullet->from = from;
            bomb->bullet->to = aim_at;
            bomb->bullet->target_id = target ? std::optional<EntityId>(target->id) : std::nullopt;
            bomb->bullet->source_id = self->id;
            if (Sprite* s = sprite_at(*bomb, 1)) {
                s->flip_x = flip;
                s->r = std::atan2(aim_at.y - from.y, aim_at.x - from.x);
            }
            queue_insert(store, bomb);
        }
    }
    // The bomb is queued, not yet in the world, so the glider's body stays visible for one more
    // tick to cover the handover.
    co_await next_tick();
    if (Sprite* body = sprite_at(*self, 1)) body->hidden = true;
    queue_remove(store, self);
}

// Differs from the plain glider's death: an instant kill removes it before any sound or effect,
// being eaten has no branch of its own, and disintegration merely skips the death effect.
Task<> y_suicide_glider_death(Store& store, EntityPtr self) {
    Unit& u = *self->unit;
    const std::uint32_t types = self->health->last_damage_types;
    if (types & DAMAGE_INSTAKILL) {
        queue_remove(store, self);
        co_return;
    }
    if (self->sound_events) queue_sounds(store, self->sound_events->death, self->sound_events->death_args);
    const Vec2 at = where(*self);
    if (!(types & DAMAGE_DISINTEGRATE) && u.can_disintegrate) {
        if (const std::optional<Name> fx = name_of(free_field(*self, "death_fx"))) {
            put_fx(store, *self, *fx, at + point_of(free_field(*self, "death_fx_offset")).value_or(Vec2{}),
                   flipped(*self));
        }
    }
    if (over_walkable_ground(store, at)) {
        const double step = free_field(*self, "fall_speed").number_or(0) / 30;
        Sprite* body = sprite_at(*self, 1);
        animation_start(self, Name("fall_loop"), std::nullopt, store.tick_ts, true, 1);
        // A body whose offset is already 0 goes straight to the drop. With a fall_speed of 45 it
        // sinks 1.5 per tick.
        while (body && step > 0 && body->offset.y > 0) {
            body->offset.y = std::max(0.0, body->offset.y - step);
            co_await next_tick();
        }
        if (Sprite* shadow = sprite_at(*self, 2)) shadow->hidden = true;
        Task<> drop = y_animation_play(store, self, Name("drop"), std::nullopt, store.tick_ts, 1, 1);
        co_await std::move(drop);
        u.death_animation = Name();
        Task<> death = y_enemy_death(store, self);
        co_await std::move(death);
    }
    queue_remove(store, self);
}

Task<> enemy_troll_glider_stage_13_suicide_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    auto run = std::make_shared<SuicideRun>();
    if (const std::optional<Name> sunray = name_of(free_field(*self, "sunray_t"))) {
        const std::vector<EntityPtr> towers = find_all_t(&store, sunray->view());
        // The tower is looked up once, so this glider does not notice one that appears later.
        if (!towers.empty()) run->tower = towers.front();
    }
    if (self->death_spawns) run->own_spawn = self->death_spawns->name;
    if (const Sprite* body = sprite_at(*self, 1)) run->own_z = body->z;
    // The side is fixed while `pi` is still the starting path, because later route switches
    // overwrite it. A missing left_path gives -1, which matches no path and means the right side.
    run->left = self->nav_path->pi == free_field(*self, "left_path").number_or(-1);
    // Holding the shared pointer by value keeps the state alive for as long as the walk keeps the
    // function.
    EnemyBreakFn step = [run](Store& s, const EntityPtr& e) { return suicide_step(s, e, *run); };
    for (;;) {
        if (is_dead(*self)) {
            Task<> death = y_suicide_glider_death(store, self);
            co_await std::move(death);
            co_return;
        }
        if (is_stunned(*self)) {
            Task<> stun = y_enemy_stun(store, self);
            co_await std::move(stun);
            continue;
        }
        Task<EnemyWalkResult> walk = y_enemy_walk_until_blocked(store, self, true, step);
        co_await std::move(walk);
        // A glider killed or stunned in the same tick does not strike yet. `aim` is not cleared,
        // so after a stun the strike follows when the next walk ends.
        if (run->aim && !is_dead(*self) && !is_stunned(*self)) {
            Task<> strike = y_suicide_strike(store, self, run);
            co_await std::move(strike);
            co_return;
        }
        co_await next_tick();
    }
}

// The bomb speeds up on its way to the sorcerer: both coordinates ease in.
Task<> bullet_glider_suicide_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    Bullet& b = *self->bullet;
    // The flight is measured from the actual position, while `from` serves for the first angle.
    // Without a `to`, the bomb stays where it is until its time is up.
    const Vec2 start = where(*self);
    const Vec2 to = b.to.value_or(start);
    const Vec2 from = b.from.value_or(start);
    Sprite* body = sprite_at(*self, 1);
    if (body) body->r = std::atan2(to.y - from.y, to.x - from.x);
    const double flight = b.flight_time.value_or(0);
    const double t0 = store.tick_ts;
    const EaseKind quad_in = easing_named("quad-in");
    for (;;) {
        // A missing or zero flight_time gives phase 1 at once, so the bomb hits in its first step.
        // With a flight_time of 0.8 and 0.4 s gone, the phase is 0.5 and the quadratic ease gives
        // k = 0.25, a quarter of the way.
        const double phase = flight > 0 ? std::min(1.0, (store.tick_ts - t0) / flight) : 1;
        const Vec2 last = where(*self);
        const double k = ease_phase(phase, quad_in);
        self->pos->x = start.x + (to.x - start.x) * k;
        self->pos->y = start.y + (to.y - start.y) * k;
        // A bomb that has not moved, as on the first pass, has no direction, so it keeps the angle
        // set before the loop.
        if (body && b.align_with_trajectory && distance(last, where(*self)) > 0) {
            // A flipped sprite faces the other way, so its step is reversed: a move of {-1, 0} is
            // turned into {1, 0}, which gives angle 0 instead of pi.
            const Vec2 step = body->flip_x ? last - where(*self) : where(*self) - last;
            body->r = std::atan2(step.y, step.x);
        }
        // Tested after the move, so the bomb stands at its goal before the hit effect is placed
        // there.
        if (phase >= 1) break;
        co_await next_tick();
    }
    if (b.hit_fx) {
        if (EntityPtr fx = make_at(store, b.hit_fx->view(), where(*self))) {
            if (Sprite* s = sprite_at(*fx, 1)) {
                s->ts = store.tick_ts;
                s->flip_x = body && body->flip_x;
            }
            queue_insert(store, fx);
        }
    }
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("hit"));
    // Found by id on arrival: if the target has gone in the meantime, the effect and sound still
    // play but no damage is queued.
    const EntityPtr target = b.target_id ? find_entity(store, *b.target_id) : nullptr;
    if (target) {
        EntityPtr d = store.services.db->create_entity("damage");
        const auto lo = static_cast<std::int64_t>(b.damage_min.number_or(0));
        const auto hi = static_cast<std::int64_t>(b.damage_max.number_or(static_cast<double>(lo)));
        d->damage->value = static_cast<double>(game_random(store).integer(lo, std::max(lo, hi)));
        d->damage->damage_type = b.damage_type;
        // The damage names the bomb as its source, not the glider, which queued its own removal
        // soon after launching it.
        d->damage->source_id = self->id;
        d->damage->target_id = target->id;
        d->damage->pop = b.pop;
        d->damage->pop_conds = b.pop_conds;
        queue_damage(store, d);
    }
    queue_remove(store, self);
}

}  // namespace

// Sets just the update callbacks; the bomb has its own entry because it flies on as a separate
// entity after its glider is removed.
void register_troll_glider_behaviours(EntityDb& db) {
    db.scripts()["enemy_troll_glider"].update = &enemy_troll_glider_update;
    db.scripts()["enemy_troll_glider_stage_13_suicide"].update = &enemy_troll_glider_stage_13_suicide_update;
    db.scripts()["bullet_troll_glider_stage_13_suicide"].update = &bullet_glider_suicide_update;
}

}  // namespace zq::game
