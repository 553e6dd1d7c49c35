/*
 * Plays a timed ice power: a figure starts auras, decals and sounds, raises rows of spikes along
 * nearby paths, then waits for its duration and plays itself out. The figure's update sets the
 * order and reads nearly all its settings from `extra`, with the `l3_disabled` and `l6_disabled`
 * flags switching off the spikes and the freeze sequence. The freeze and the slow are modifiers
 * with their own scripts, which do their work on a target found by id. Stun is counted on the
 * target, so the freeze's insert and remove must stay a pair.
 */
#include "game/powers/wintersongs_wrath.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/math.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {

namespace {

bool wrath_launcher_insert(const EntityPtr& self, Store& store, MainScript&) {
    const PathDb* paths = store.services.path_db;
    // The decal is only decoration, so the launcher goes ahead without it when there are no paths,
    // no near node or no position.
    if (!paths) return true;
    const std::vector<NearestNode> near = paths->nearest_nodes(pos_of(*self).x, pos_of(*self).y);
    if (near.empty()) return true;
    // Snaps to lane 1 of the path, so the decal lies on the road even when the cast point is
    // beside it.
    const std::optional<Vec2> at = paths->node_pos({near[0].pi, 1, near[0].ni});
    if (at) (void)power_spawn_named(store, *self, "decal_vozez", *at + Vec2{0, 30});
    return true;
}

bool wrath_insert(const EntityPtr& self, Store& store, MainScript&) {
    // Starts the first sprite's animation from its first frame at the moment of the insert.
    if (self->render && !self->render->sprites.empty()) self->render->sprites[0]->ts = store.tick_ts;
    return true;
}

// The `_base` sound without the freeze sequence, the `_l6` one with it.
void queue_phase_sound(Store& store, const Entity& self, const char* phase, bool l6) {
    // The phase "cast" with the freeze gives `sound_cast_l6`, and its arguments are read from
    // `sound_cast_l6_args`.
    const std::string key = std::string("sound_") + phase + (l6 ? "_l6" : "_base");
    queue_sounds(store, self.extra.get(key), self.extra.get(key + "_args"));
}

// Creates the aura named under `key` at the figure and ties it to the figure's id. The result is
// empty when the key or the template is missing; otherwise the caller can use it to see when the
// aura ends.
EntityPtr tracking_aura(Store& store, const EntityPtr& self, std::string_view key) {
    const std::string* name = power_text(*self, key);
    EntityPtr a = name ? store.services.db->create_entity(*name) : EntityPtr();
    if (!a) return a;
    if (a->pos) {
        a->pos->x = pos_of(*self).x;
        a->pos->y = pos_of(*self).y;
    }
    if (a->aura) {
        a->aura->source_id = self->id;
        a->aura->track_source = true;
    }
    queue_insert(store, a);
    return a;
}

// A decal pair {template, offset} placed at the figure.
EntityPtr decal_pair(Store& store, const EntityPtr& self, std::string_view key) {
    const Table* pair = self->extra.get(key).if_table();
    if (!pair || pair->length() < 1) return {};
    const std::string* name = pair->at(1).if_string();
    if (!name) return {};
    Vec2 offset{};
    // The offset may be left out, and a missing x or y counts as 0.
    if (pair->length() > 1) {
        if (const Table* o = pair->at(2).if_table()) offset = {o->get("x").number_or(0), o->get("y").number_or(0)};
    }
    return power_spawn(store, *name, pos_of(*self) + offset);
}

// Shared by all rows of one cast, so the spacing holds between rows and between paths, not just
// within a row.
struct SpikeCast {
    std::vector<Vec2> placed;
};

// Tries one spot and gives up silently if it fails; nothing is retried, so a row can end up with
// fewer spikes than spots.
void spike_attempt(Store& store, const EntityPtr& self, SpikeCast& cast, const std::string& spike, int pi, int lane,
                   int ni) {
    const PathDb& paths = *store.services.path_db;
    const std::optional<Vec2> node = paths.node_pos({pi, lane, ni});
    if (!node) return;
    Random& rnd = store_random(store);
    // Shifts each axis by up to 10 units either way, so the spikes don't stand in straight lines.
    const Vec2 at = *node + Vec2{rnd.real() * 20 - 10, rnd.real() * 20 - 10};
    for (const Vec2& p : cast.placed) {
        if (distance(p, at) < WINTERSONG_SPIKE_SPACING) return;
    }
    // The shift may have carried the point off the road, so the shifted point is tested against
    // the same path.
    if (!point_in_valid_path(store, at.x, at.y, std::vector<int>{pi})) return;
    EntityPtr s = store.services.db->create_entity(spike);
    if (!s) return;
    s->pos->x = at.x;
    s->pos->y = at.y;
    if (s->render) {
        // A size from 0.9 to 1 and a tilt of up to 5 degrees either way, converted to radians,
        // shared by all the sprites of one spike.
        const double k = 0.9 + rnd.real() * 0.1;
        const double r = (rnd.real() * 10 - 5) * std::numbers::pi / 180;
        for (const Ref<Sprite>& sp : s->render->sprites) {
            sp->scale = Vec2{k, k};
            sp->r = r;
            sp->ts = store.tick_ts;
            // Mirrors spikes that stand to the left of the figure.
            sp->flip_x = pos_of(*self).x > at.x;
        }
    }
    queue_insert(store, s);
    // Recorded only once a spike really exists, so a failed try doesn't block its neighbours.
    cast.placed.push_back(at);
    if (const std::string* aura = power_text(*self, "aura_l3")) {
        if (EntityPtr a = store.services.db->create_entity(*aura)) {
            // The aura sits on lane 1 at the same node, without the random shift, so its centre
            // doesn't depend on the spike's lane.
            const Vec2 centre = paths.node_pos({pi, 1, ni}).value_or(at);
            a->pos->x = centre.x;
            a->pos->y = centre.y;
            if (a->aura) a->aura->cycle_time = fts(12);
            queue_insert(store, a);
        }
    }
}

// Places one row at the same node distance ahead of and behind the figure on each path near
// enough. The distance grows with the row number, so successive rows spread outwards.
void spike_row(Store& store, const EntityPtr& self, SpikeCast& cast, int row, const std::vector<NearestNode>& near) {
    const PathDb& paths = *store.services.path_db;
    const Table* spikes = self->extra.get("spikes").if_table();
    if (!spikes || spikes->length() < 3) return;
    // Rows 1 and 2 use the first template, 3 and 4 the second and all later rows the third, which
    // is why the list needs three entries.
    const std::string* spike = spikes->at(row <= 2 ? 1 : row <= 4 ? 2 : 3).if_string();
    if (!spike) return;
    // With a distance of 4, row 3 gives a step of 12, so a nearest node of 50 leads to nodes 62
    // and 38.
    const int step = static_cast<int>(self->extra.get("distance_between_spikes").number_or(0)) * row;
    for (const NearestNode& n : near) {
        if (n.dist >= WINTERSONG_SPIKE_PATH_DISTANCE) continue;
        const int fwd = n.ni + step;
        const int back = n.ni - step;
        std::vector<std::pair<int, int>> spots;  // lane, node
        // Even rows use lane 1 with two spots, odd rows lanes 2 and 3 with four, which staggers
        // neighbouring rows.
        if (row % 2 == 0) {
            spots = {{1, fwd}, {1, back}};
        } else {
            spots = {{2, fwd}, {2, back}, {3, fwd}, {3, back}};
        }
        for (const auto& [lane, ni] : spots) {
            // A step can run past either end of the path or into an excluded stretch, so each node
            // is checked before it is used.
            if (paths.is_node_valid(n.pi, ni, NF_NO_BACKWARDS)) spike_attempt(store, self, cast, *spike, n.pi, lane, ni);
        }
        queue_sounds(store, self->extra.get("sound_spike_cast"));
    }
}

Task<> wrath_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The duration counts from here, so the spike delays and the animation waits below are part of
    // it.
    const double t0 = store.tick_ts;
    // A missing flag reads as false, so the freeze sequence is on unless it is disabled.
    const bool l6 = !self->extra.get("l6_disabled").truthy();
    queue_phase_sound(store, *self, "cast", l6);
    (void)tracking_aura(store, self, "aura_template");
    // Declared outside the branch because the loop at the end watches the freeze and stops the
    // wind and snow.
    EntityPtr freeze;
    EntityPtr wind;
    EntityPtr snow;
    if (l6) {
        freeze = tracking_aura(store, self, "aura_l6");
        emit_signal(store, "wintersongs-ice-sequence-start");
        wind = power_spawn_named(store, *self, "ps_wind_l6", {-800, REF_H / 2});
        snow = power_spawn_named(store, *self, "ps_snow_l6", {-50, REF_H / 2});
    }
    // Handed on to the decals so that they can last as long as the power itself.
    const Value duration = self->extra.get("duration");
    for (const char* key : {"decal_tornado", "decal_ice_ground"}) {
        if (EntityPtr d = decal_pair(store, self, key)) d->extra.set("duration", duration);
    }
    queue_phase_sound(store, *self, "loop", l6);
    if (!self->extra.get("l3_disabled").truthy() && store.services.path_db) {
        co_await power_wait(store, self->extra.get("delay_cast").number_or(0));
        // Looked up once after the delay, so all rows grow from the same nodes.
        const std::vector<NearestNode> near = store.services.path_db->nearest_nodes(pos_of(*self).x, pos_of(*self).y);
        SpikeCast cast;
        const int rows = static_cast<int>(self->extra.get("spike_count").number_or(0));
        for (int row = 1; row <= rows; ++row) {
            spike_row(store, self, cast, row, near);
            // The wait also follows the last row, before the figure goes on with its animation.
            co_await power_wait(store, self->extra.get("delay_between_spikes").number_or(0));
        }
    }
    if (self->render && !self->render->sprites.empty()) {
        Task<> w = y_animation_wait(store, self);
        co_await std::move(w);
        if (const std::string* idle = power_text(*self, "animation_idle")) {
            animation_start(self, Name(*idle), std::nullopt, store.tick_ts, LoopMode(true), 1, true);
        }
    }
    (void)decal_pair(store, self, "decal_fume");
    bool ended = false;
    const double limit = duration.number_or(0);
    for (;;) {
        // First tested after the spikes and the animation, so if these outlast the duration the
        // power ends on the first pass.
        if (time_passed(store.tick_ts - t0, limit)) {
            // Stops both loop sounds, whichever of them was started.
            for (const char* l : {"sound_loop_base", "sound_loop_l6"}) stop_sounds(store, self->extra.get(l));
            queue_phase_sound(store, *self, "end", l6);
            if (const std::string* end = power_text(*self, "animation_end"); end && self->render) {
                Task<> play = y_animation_play(store, self, Name(*end), std::nullopt, store.tick_ts, 1);
                // The figure stays in the world until its end animation has played, and only then
                // is its removal queued.
                co_await std::move(play);
            }
            queue_remove(store, self);
            co_return;
        }
        // The freeze counts as over when its aura has left the world; `ended` keeps the signal
        // from being sent again on later ticks.
        if (l6 && !ended && freeze && !find_entity(store, freeze->id)) {
            ended = true;
            emit_signal(store, "wintersongs-ice-sequence-end");
            for (const EntityPtr& ps : {wind, snow}) {
                // Only stops new particles; the systems themselves are not removed here.
                if (ps && ps->particle_system) ps->particle_system->emit = false;
            }
        }
        co_await next_tick();
    }
}

// ---- the freeze ----

bool ice_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = find_entity(store, self->modifier->target_id.value_or(0));
    // Refuses before the stun is counted, so a target that is gone or banned by its flags gains no
    // stun from this call.
    if (!target || (target->vis && (target->vis->flags & self->modifier->vis_bans) != 0)) return false;
    // Matched by stun_dec in ice_remove; dropping either one would leave the target's stun count
    // wrong.
    stun_inc(target);
    if (self->render) {
        for (const Ref<Sprite>& s : self->render->sprites) {
            s->ts = store.tick_ts;
            modkit::size_sprite(*s, *target, true);
        }
        // The ice's prefix by the target's size.
        const Table* prefixes = self->extra.get("size_prefixes").if_table();
        // The empty list must be ruled out first, because clamp needs its lower bound of 1 to be
        // no greater than the number of prefixes.
        if (prefixes && !prefixes->array().empty() && target->unit && !self->render->sprites.empty()) {
            const auto n = static_cast<double>(prefixes->array().size());
            // Sizes start at 1 and indexes at 0. With three prefixes, size 2 takes index 1, size 0
            // is raised to 1 and takes index 0, and size 5 is cut to 3 and takes index 2.
            const auto i = static_cast<std::size_t>(std::clamp(target->unit->size, 1.0, n)) - 1;
            if (const std::string* prefix = prefixes->array()[i].if_string()) self->render->sprites[0]->prefix = Name(*prefix);
        }
    }
    emit_signal(store, "mod-applied", static_cast<double>(self->id), static_cast<double>(target->id));
    return true;
}

// The first setting that applies wins: health bar, then modifier offset, then head. The x is
// mirrored with the target's first sprite, so an offset of {4, 10} becomes {-4, 10} on a flipped
// target.
Vec2 follow_offset(const Entity& self, const Entity& target) {
    const double sign = target.render && !target.render->sprites.empty() && target.render->sprites[0]->flip_x ? -1 : 1;
    if (self.extra.get("health_bar_offset").truthy() && target.health_bar) {
        const Vec2 o = target.health_bar->offset;
        return {o.x * sign, o.y};
    }
    if (self.modifier->use_mod_offset && target.unit) return {target.unit->mod_offset.x * sign, target.unit->mod_offset.y};
    if (self.extra.get("use_head_offset").truthy() && target.unit) {
        return {target.unit->head_offset.x * sign, target.unit->head_offset.y};
    }
    return {};
}

Task<> ice_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Modifier& m = *self->modifier;
    // The duration runs from here and so includes the start animation.
    m.ts = store.tick_ts;
    EntityPtr target = find_entity(store, m.target_id.value_or(0));
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    self->pos = target->pos;
    // Without sprites there is nothing to animate, so the waits are skipped and the freeze is
    // governed by its end conditions alone.
    const bool drawn = self->render && !self->render->sprites.empty();
    if (const std::string* start = power_text(*self, "animation_start"); start && drawn) {
        Task<> play = y_animation_play(store, self, Name(*start), std::nullopt, store.tick_ts, 1);
        co_await std::move(play);
    }
    if (const std::string* idle = power_text(*self, "animation_idle"); idle && drawn) {
        animation_start(self, Name(*idle), std::nullopt, store.tick_ts, LoopMode(true), 1, true);
    }
    const std::optional<double> last_node = power_number(*self, "last_node");
    for (;;) {
        // Looked up again in each tick because the target may have left the world during a wait.
        target = find_entity(store, m.target_id.value_or(0));
        // A missing duration becomes -1, which means no time limit; the freeze then lasts until
        // the target dies, disappears or passes `last_node`.
        const double duration = m.duration.value_or(-1);
        if (!target || is_dead(*target) || (duration >= 0 && time_passed(store.tick_ts - m.ts, duration)) ||
            (last_node && target->nav_path && target->nav_path->ni > *last_node)) {
            if (const std::string* end = power_text(*self, "animation_end"); end && drawn) {
                Task<> play = y_animation_play(store, self, Name(*end), std::nullopt, store.tick_ts, 1);
                // The target stays stunned during this animation, since the stun is given back
                // only when the modifier is removed.
                co_await std::move(play);
            }
            queue_remove(store, self);
            co_return;
        }
        if (drawn) self->render->sprites[0]->offset = follow_offset(*self, *target);
        co_await next_tick();
    }
}

bool ice_remove(const EntityPtr& self, Store& store, MainScript&) {
    // A target that has already left the world has no count to give back.
    if (const EntityPtr target = find_entity(store, self->modifier->target_id.value_or(0))) stun_dec(target);
    return true;
}

// ---- the slow: the generic slow behind a vis test ----

bool wrath_slow_insert(const EntityPtr& self, Store& store, MainScript& script) {
    const EntityPtr target = find_entity(store, self->modifier->target_id.value_or(0));
    if (!target || is_dead(*target)) return false;
    // Tested both ways: the modifier's flags against the target's bans, and the modifier's bans
    // against the target's flags. One match is enough to refuse the slow.
    if (target->vis && ((self->modifier->vis_flags & target->vis->bans) != 0 ||
                        (self->modifier->vis_bans & target->vis->flags) != 0)) {
        return false;
    }
    // Uses the registered `mod_slow` insert, so the slowing itself is defined in one place; if
    // that record has no insert, this modifier is refused.
    const BehaviourRecord& slow = store.services.db->scripts().get("mod_slow");
    return slow.insert && slow.insert(self, store, script);
}

// ---- the fume ----

Task<> fume_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double start = store.tick_ts;
    // Restarts the tween from now and keeps it from finishing by itself, since the timer below
    // decides when the decal goes.
    if (self->tween) {
        self->tween->disabled = false;
        self->tween->ts = start;
        self->tween->run_once = false;
        self->tween->remove = false;
        for (const Ref<TweenProp>& p : self->tween->props) p->disabled = false;
    }
    // A missing duration counts as 0, so nothing holds the decal in the world for longer.
    const double duration = self->extra.get("duration").number_or(0);
    while (!time_reached(store.tick_ts - start, duration)) co_await next_tick();
    if (self->tween) self->tween->disabled = true;
    queue_remove(store, self);
}

}  // namespace

// The names are the keys by which templates find these behaviours, so a renamed entry must be
// changed in the templates too. The slow has only an insert of its own here.
void register_wintersongs_wrath(EntityDb& db) {
    db.scripts().add({
        {"power_wintersongs_wrath_control", {.insert = &wrath_launcher_insert, .update = &power_control_update}},
        {"wintersongs_wrath", {.insert = &wrath_insert, .update = &wrath_update}},
        {"mod_wintersongs_wrath_global_ice", {.insert = &ice_insert, .update = &ice_update, .remove = &ice_remove}},
        {"mod_slow_wintersongs_wrath", {.insert = &wrath_slow_insert}},
        {"decal_wintersongs_wrath_fume", {.update = &fume_update}},
    });
}

}  // namespace zq::game
