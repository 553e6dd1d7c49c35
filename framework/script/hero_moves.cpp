/*
 * Carries out a pending rally order as one coroutine that runs across ticks. The entry point takes
 * the order off `nav_rally`, lets go of the blocked target, then picks a teleport, a transfer or a
 * plain walk, in that order of preference. Walk and transfer share one waypoint loop, which takes
 * a step per tick and looks at the hero's death and at newer orders between steps. Each kind of
 * move changes shared state on the hero (bans, damage flags, speed, immunity) and puts it back
 * before it returns.
 */
#include "framework/script/hero_moves.hpp"

#include <cmath>
#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/hero_support.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

using hero_detail::insert_fx_at;
using hero_detail::MoveBans;
using hero_detail::text_of;

Vec2 pos_of(const EntityPtr& e) {
    return {e->pos->x, e->pos->y};
}

Vec2 rally_point(const EntityPtr& e) {
    return {e->nav_rally->pos->x, e->nav_rally->pos->y};
}

bool disabled(const FreeFields& extra) {
    return extra.get("disabled").truthy();
}

// The shadow disappears over cells that draw none (water, chasms).
void update_shadow(Store& store, const EntityPtr& e) {
    if (!e->render) return;
    const double* sid = e->render->extra.get("sid_shadow").if_number();
    // The field counts sprites from 1 and is checked before the cast, as a negative double has no
    // valid `size_t` value. With two sprites, 1 and 2 pass while 0 and 3 leave everything as it
    // is.
    if (!sid || *sid < 1 || *sid > static_cast<double>(e->render->sprites.size())) return;
    const auto index = static_cast<std::size_t>(*sid);
    const bool no_shadow = store.services.grid && store.services.grid->cell_is(e->pos->x, e->pos->y, TERRAIN_NO_SHADOW);
    sprite_at(e, index).hidden = no_shadow;
}

// Plays a move animation once on every sprite; an empty name plays nothing.
Task<> play_once(Store& store, EntityPtr e, const std::vector<Name>& names, std::size_t index) {
    // `index` counts from 1. A list that is too short is no error: two names asked for a third end
    // here at once.
    if (index > names.size() || names[index - 1].view().empty()) co_return;
    co_await y_animation_play(store, e, names[index - 1], std::nullopt, store.tick_ts);
}

void detach(Store& store, const EntityPtr& e) {
    if (e->soldier) unblock_target(store, *e);
}

void set_untouchable(const EntityPtr& e, bool on) {
    e->health->ignore_damage = on;
    if (e->health_bar) e->health_bar->hidden = on;
}

Task<bool> teleport(Store& store, EntityPtr e) {
    const Teleport& t = *e->teleport;
    MoveBans bans(store, e);
    set_untouchable(e, true);
    queue_sounds(store, t.extra.get("sound"));
    insert_fx_at(store, text_of(t.extra.get("fx_out")), pos_of(e));
    co_await play_once(store, e, t.animations, 1);
    if (t.delay > 0) {
        sprites_hide(e, std::nullopt, std::nullopt, true);
        // The result is dropped on purpose: whatever ended the wait, the hide above must be
        // matched by the show below.
        const bool broken = co_await y_wait(store, t.delay);
        (void)broken;
        sprites_show(e, std::nullopt, std::nullopt, true);
    }
    // Read only after the animation and the delay, so a rally point moved in the meantime is where
    // the hero lands.
    const Vec2 to = rally_point(e);
    e->pos->x = to.x;
    e->pos->y = to.y;
    set_destination(e, to);
    e->motion->speed = {};
    insert_fx_at(store, text_of(t.extra.get("fx_in")), to);
    co_await play_once(store, e, t.animations, 2);
    set_untouchable(e, false);
    bans.release();
    co_return false;
}

Task<bool> transfer(Store& store, EntityPtr e) {
    const Transfer& t = *e->transfer;
    MoveBans bans(store, e);
    set_untouchable(e, true);
    const Value sound_loop = t.extra.get("sound_loop");
    queue_sounds(store, sound_loop);
    co_await play_once(store, e, t.animations, 1);
    // Kept in a local so that exactly the amount added is taken off again at the end.
    const double extra_speed = t.extra_speed;
    e->motion->max_speed += extra_speed;
    EntityPtr trail;
    if (const std::string_view name = text_of(t.extra.get("particles_name")); !name.empty() && store.services.db) {
        trail = store.services.db->create_entity(name);
        if (trail && trail->particle_system) {
            trail->particle_system->track_id = e->id;
            queue_insert(store, trail);
        } else {
            // An entity without a particle system is dropped before it is queued, so a set `trail`
            // has one to switch off later.
            trail = {};
        }
    }
    const Name loop = t.animations.size() >= 2 ? t.animations[1] : Name("walk");
    bool interrupted = false;
    // A new order during the trip only changes where the trip goes.
    for (;;) {
        // Cleared before every pass: with the flag still up the walk would return false without
        // waiting a tick, and this loop would spin forever.
        e->nav_rally->new_ = false;
        const std::optional<bool> walked = co_await y_hero_walk_waypoints(store, e, loop);
        // True needs a dead hero with `ignore_damage` off, which was switched on above. Even then
        // the clean-up below still runs.
        if (walked == true) {
            interrupted = true;
            break;
        }
        // Standing on the point ends the trip even when `arrived` was never set.
        if (!walked || e->motion->arrived) break;
    }
    if (trail) {
        trail->particle_system->emit = false;
        trail->particle_system->source_lifetime = 1;
    }
    e->motion->max_speed -= extra_speed;
    stop_sounds(store, sound_loop);
    co_await play_once(store, e, t.animations, 3);
    set_untouchable(e, false);
    bans.release();
    co_return interrupted;
}

Task<bool> walk_to_rally(Store& store, EntityPtr e) {
    MoveBans bans(store, e);
    const std::uint32_t immune_to = e->health->immune_to;
    // The order carries its own immunity, which replaces the hero's for the walk only.
    e->health->immune_to = e->nav_rally->immune_to;
    const std::optional<bool> walked = co_await y_hero_walk_waypoints(store, e);
    animation_start(e, Name("idle"), std::nullopt, store.tick_ts, true);
    e->health->immune_to = immune_to;
    bans.release();
    co_return walked.value_or(false);
}

}  // namespace

bool hero_will_teleport(const EntityPtr& e, Vec2 point) {
    return e->teleport && !disabled(e->teleport->extra) && distance(pos_of(e), point) > e->teleport->min_distance;
}

bool hero_will_transfer(const EntityPtr& e, Vec2 point) {
    return e->transfer && !disabled(e->transfer->extra) && distance(pos_of(e), point) > e->transfer->min_distance;
}

Task<std::optional<bool>> y_hero_walk_waypoints(Store& store, EntityPtr e, Name animation) {
    // Fixed for the whole call. A moved rally point takes effect when the caller starts the walk
    // again.
    const Vec2 goal = rally_point(e);
    std::optional<bool> flip;
    while (e->pos->x != goal.x || e->pos->y != goal.y) {
        Vec2 dest = goal;
        bool more = false;
        if (e->nav_grid && !e->nav_grid->waypoints.empty()) {
            std::vector<Vec2>& list = e->nav_grid->waypoints;
            dest = list.front();
            // Taken off before the leg is walked, so a leg cut short does not leave its waypoint
            // behind. Once the list is empty the next leg heads straight for the goal.
            list.erase(list.begin());
            more = !list.empty();
        }
        set_destination(e, dest);
        const std::optional<AngleAnimation> facing = animation_name_facing_point(e, animation, dest);
        const Name name = facing ? facing->name : animation;
        bool leg_flip = facing ? facing->flip : false;
        // A nearly vertical leg would otherwise turn the sprite back and forth. From x 100 to x
        // 101.5 is under the limit of 2, so the last flip stays; the first leg has none to keep.
        if (flip && std::abs(dest.x - e->pos->x) < HERO_FACING_TOLERANCE) leg_flip = *flip;
        flip = leg_flip;
        animation_start(e, name, leg_flip, store.tick_ts, true);
        while (!e->motion->arrived) {
            // Death is tested before a new order, so when both happen in the same tick the result
            // is true.
            if (e->health->dead && !e->health->ignore_damage) co_return true;
            if (e->nav_rally->new_) co_return false;
            walk(e, store.tick_length, std::nullopt, more);
            update_shadow(store, e);
            co_await next_tick();
            e->motion->speed = {};
        }
    }
    co_return std::nullopt;
}

Task<std::optional<bool>> y_hero_new_rally(Store& store, EntityPtr e) {
    if (!e->nav_rally->new_) co_return std::nullopt;
    // Cleared before the move starts, so a flag seen later means a newer order. Left up, it would
    // end the walk at its first check.
    e->nav_rally->new_ = false;
    detach(store, e);
    if (e->sound_events) queue_sounds(store, e->sound_events->change_rally_point);
    const Vec2 to = rally_point(e);
    if (hero_will_teleport(e, to)) co_return co_await teleport(store, e);
    if (hero_will_transfer(e, to)) co_return co_await transfer(store, e);
    co_return co_await walk_to_rally(store, e);
}

}  // namespace zq
