/*
 * Runs the mantis as one coroutine that picks one action per pass: die, sit out a stun, jump,
 * strike, or walk and fight as an ordinary enemy. A `Hunt` made for each mantis is shared by that
 * loop, the jump and strike routines and the two checks handed to the walking step. The checks
 * leave their decision in `Hunt`, and `y_jump` or `y_strike` clears it when carrying it out. Hits
 * from both routines go out through `hurt` as damage entities.
 */
#include "game/enemies/mantis.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"

namespace zq::game {
namespace {

// `strike` may stay empty, but `jump` must be set before a check runs, since `jump_check`
// dereferences it untested.
struct Hunt {
    Ref<Attack> jump;
    Ref<Attack> strike;
    // Minus infinity lets the first check pass the interval test at once.
    double last_check = -std::numeric_limits<double>::infinity();
    // 0 means no prey; any other id sends the main loop into `y_jump` once the mantis is neither
    // dead nor stunned.
    EntityId target = 0;
    int target_pi = 0;
    // The mantis's own count of nodes to the goal, against which `prey_path` measures the
    // soldier's.
    int nodes_left = 0;
    // Never reset, so a single outright kill silences the death signal for good.
    bool killed_outright = false;
    // The melee `ts` for which the last roll was made. NaN equals nothing, so the first comparison
    // leads to a roll.
    double rolled_ts = std::numeric_limits<double>::quiet_NaN();
    bool strike_pending = false;
};

Ref<Attack> melee_attack(const Entity& e) {
    if (!e.melee || e.melee->attacks.empty()) return {};
    return e.melee->attacks.front();
}

// A free soldier on the path, far enough ahead of the mantis.
std::optional<int> prey_path(const Store& store, const EntityPtr& soldier, const Hunt& h) {
    const PathDb* paths = store.services.path_db;
    if (!paths || (soldier->soldier && soldier->soldier->target_id)) return std::nullopt;
    NearestQuery q;
    q.valid_only = true;
    const std::vector<NearestNode> found = paths->nearest_nodes(soldier->pos->x, soldier->pos->y, q);
    if (found.empty()) return std::nullopt;
    const NearestNode& n = found.front();
    // On the path means closer to the nearest valid node than the path's width; an unknown width
    // counts as 0 and rejects the soldier.
    if (n.dist >= paths->path_width(n.pi).value_or(0)) return std::nullopt;
    const std::optional<GoalDistance> left = paths->nodes_to_goal({n.pi, 1, n.ni});
    if (!left) return std::nullopt;
    // The lead is counted in nodes to the goal, so it also compares soldiers on different paths.
    // With 80 nodes left for the mantis and 60 for the soldier, it is 20 average node lengths. A
    // soldier behind gives a negative lead and fails even a minimum of 0.
    if ((h.nodes_left - left->nodes) * PathDb::average_node_dist < h.jump->min_range.value_or(0)) return std::nullopt;
    return n.pi;
}

// Returns true as long as a prey is stored, so further calls before the jump neither search again
// nor change the choice.
bool jump_check(Store& store, const EntityPtr& self, Hunt& h) {
    if (h.target) return true;
    if (!self->enemy->blockers.empty()) return false;
    if (!time_reached(store.tick_ts - h.last_check, LATCH_CHECK_INTERVAL)) return false;
    // Noted before the remaining tests, so a check that fails on cooldown, goal distance or lack
    // of prey also waits out the interval.
    h.last_check = store.tick_ts;
    if (!cooldown_reached(store, *h.jump)) return false;
    const std::optional<int> left = nodes_left(store, *self);
    if (!left || *left <= h.jump->extra.get("max_nodes_to_exit").number_or(0)) return false;
    // Must be stored before the search, because the filter reads it through `hunt`.
    h.nodes_left = *left;
    const Hunt& hunt = h;
    TargetFilter prey = [&store, &hunt](const EntityPtr& s, Vec2) { return prey_path(store, s, hunt).has_value(); };
    const std::vector<EntityPtr> found = find_soldiers_in_range(store, store.entities, where(*self), 0, h.jump->max_range.value_or(0),
                                                                h.jump->vis_flags, h.jump->vis_bans, prey);
    EntityPtr best;
    double best_d = std::numeric_limits<double>::infinity();
    for (const EntityPtr& s : found) {
        const double d = distance(where(*self), where(*s));
        if (d < best_d) {
            best_d = d;
            best = s;
        }
    }
    if (!best) return false;
    h.target = best->id;
    // The filter only told that a path exists, so it is asked again for which one; the mantis's
    // own path is the fallback.
    h.target_pi = prey_path(store, best, h).value_or(static_cast<int>(self->nav_path->pi));
    return true;
}

bool strike_check(Store& store, const EntityPtr& self, Hunt& h) {
    const Ref<Attack> melee = melee_attack(*self);
    if (!h.strike || !melee || self->enemy->blockers.empty() || !cooldown_reached(store, *melee)) return false;
    // Rolls once per melee cycle, with the melee `ts` marking the cycle. This check runs many
    // times while blocked, and a fresh roll each time would make even a small chance nearly
    // certain. A lost roll stands until the melee `ts` changes.
    if (!(melee->ts == h.rolled_ts)) {
        h.rolled_ts = melee->ts;
        h.strike_pending = store_random(store).real() < h.strike->chance.value_or(0);
    }
    return h.strike_pending;
}

EntityPtr dust_for(Store& store, const Value& table, Vec2 at, bool flip) {
    // A stage without an entry places no dust.
    const Table* t = table.if_table();
    const std::optional<Name> n = t ? name_of(t->get(Key(store.level_idx))) : std::nullopt;
    if (!n) return {};
    EntityPtr fx = make_at(store, n->view(), at);
    if (!fx) return {};
    if (fx->render)
        for (auto& s : fx->render->sprites) {
            // The sprites start from this tick, so the effect plays from its beginning.
            s->ts = store.tick_ts;
            s->flip_x = flip;
        }
    queue_insert(store, fx);
    return fx;
}

double rolled_damage(Store& store, const Entity& self, const Attack& a) {
    const auto lo = static_cast<std::int64_t>(a.damage_min.value_or(0));
    const auto hi = std::max(lo, static_cast<std::int64_t>(a.damage_max.value_or(static_cast<double>(lo))));
    const double factor = self.unit ? self.unit->damage_factor : 1;
    return std::ceil(factor * static_cast<double>(store_random(store).integer(lo, hi)));
}

void hurt(Store& store, const EntityPtr& self, const EntityPtr& target, std::uint32_t type, double value) {
    EntityPtr d = store.services.db->create_entity("damage");
    d->damage->damage_type = type;
    d->damage->value = value;
    d->damage->source_id = self->id;
    d->damage->target_id = target->id;
    queue_damage(store, d);
}

// Plays take-off, flight and landing in turn. A stop during take-off or before the landing hit
// ends the jump with its cooldown already spent.
Task<> y_jump(Store& store, EntityPtr self, std::shared_ptr<Hunt> h) {
    Attack& j = *h->jump;
    EntityPtr target = find_entity(store, h->target);
    const int target_pi = h->target_pi;
    // Cleared before any exit, or the main loop would enter the jump again without ever waiting
    // for a tick.
    h->target = 0;
    if (!target || is_dead(*target)) co_return;
    // Set only once the prey is known to be alive, so losing it beforehand costs no cooldown.
    j.ts = store.tick_ts;
    const PathDb* paths = store.services.path_db;
    Vec2 slot = self->enemy->melee_slot;
    const Vec2 tp = where(*target);
    // Lands on the side the mantis comes from. With a slot x of 38, a mantis at 100 and prey at
    // 200, it lands at 162; if that point is off the path, the next step takes the other side,
    // 238. The point stays fixed even if the prey moves.
    Vec2 land = tp + Vec2{self->pos->x > tp.x ? slot.x : -slot.x, slot.y};
    if (paths && !paths->point_within_distance(land.x, land.y, paths->path_width(target_pi).value_or(0)))
        land = tp + Vec2{self->pos->x > tp.x ? -slot.x : slot.x, slot.y};
    const bool face_left = land.x < self->pos->x;
    for (auto& s : self->render->sprites) s->flip_x = face_left;
    animation_start(self, attack_animation(j, 1), face_left, store.tick_ts, false, 1, true);
    const double take_off = store.tick_ts;
    bool dusted = false;
    while (!animation_finished(store, self, 1)) {
        co_await next_tick();
        if (enemy_interrupted(*self)) co_return;
        if (!dusted && time_reached(store.tick_ts - take_off, j.extra.get("jump_in_fx_time").number_or(0))) {
            dusted = true;
            dust_for(store, j.extra.get("jump_in_fx_by_level"), where(*self), face_left);
        }
    }
    // The flight: no soldier can block it in the air, and nothing stops it.
    const std::optional<BanHandle> row = push_bans(store, *self->vis, F_BLOCK);
    const Vec2 start = where(*self);
    Sprite* shadow = self->render->sprites.size() >= 2 ? self->render->sprites[1].get() : nullptr;
    const Vec2 shadow_scale = shadow ? shadow->scale.value_or(Vec2{1, 1}) : Vec2{1, 1};
    if (shadow) shadow->hidden = false;
    queue_sound(store, j.sound);
    animation_start(self, attack_animation(j, 2), face_left, store.tick_ts, true, 1);
    self->render->sprites.front()->z = Z_BULLETS;
    const double flight = j.extra.get("flight_time").number_or(0.5);
    const double height = j.extra.get("max_height").number_or(0);
    const double flown_from = store.tick_ts;
    bool descending = false;
    for (double t = 0; t < 1;) {
        co_await next_tick();
        // Capped at 1 so that the last step ends on the landing point at any tick rate; a flight
        // time of 0 lands on the first tick.
        t = flight > 0 ? std::min(1.0, (store.tick_ts - flown_from) / flight) : 1.0;
        // A parabola that is 0 at both ends and 1 halfway: t = 0.25 gives 0.75 of the full height,
        // t = 0.5 all of it.
        const double hh = 4 * t * (1 - t);
        self->pos->x = start.x + (land.x - start.x) * t;
        self->pos->y = start.y + (land.y - start.y) * t + height * hh;
        if (shadow) {
            // Cancels the height added to the position, keeping the shadow on the ground line; at
            // the top it shrinks to half size.
            shadow->offset.y = -height * hh;
            shadow->scale = shadow_scale * (1 - 0.5 * hh);
        }
        if (!descending && t >= 0.5) {
            descending = true;
            animation_start(self, attack_animation(j, 3), tp.x < land.x, store.tick_ts, true, 1);
        }
    }
    self->render->sprites.front()->z = Z_OBJECTS;
    if (shadow) {
        shadow->offset.y = 0;
        shadow->hidden = true;
    }
    if (row) pop_bans(store, *self->vis, *row);
    if (paths) {
        NearestQuery q;
        q.lanes = {1, 2, 3};
        q.valid_only = true;
        // Moves the walk to the node nearest the landing, first on the prey's path and then on any
        // path. Otherwise the mantis would still be registered at the node it jumped from.
        q.paths = std::vector<int>{target_pi};
        std::vector<NearestNode> near = paths->nearest_nodes(self->pos->x, self->pos->y, q);
        if (near.empty()) {
            q.paths.reset();
            near = paths->nearest_nodes(self->pos->x, self->pos->y, q);
        }
        if (!near.empty()) {
            self->nav_path->pi = near.front().pi;
            self->nav_path->spi = near.front().spi;
            self->nav_path->ni = near.front().ni;
        }
    }
    const bool target_left = tp.x < self->pos->x;
    if (self->heading) self->heading->angle = target_left ? std::numbers::pi : 0;
    animation_start(self, attack_animation(j, 4), target_left, store.tick_ts, false, 1, true);
    const double landed = store.tick_ts;
    while (!time_reached(store.tick_ts - landed, j.extra.get("land_hit_time").number_or(0))) {
        co_await next_tick();
        if (enemy_interrupted(*self)) co_return;
    }
    dust_for(store, j.extra.get("jump_out_fx_by_level"), where(*self), target_left);
    queue_sound(store, j.sound_hit);
    // Looked up again because the prey may have died, left the store or walked out of the hit
    // radius during the flight.
    target = find_entity(store, target->id);
    if (target && !is_dead(*target) && is_inside_ellipse(where(*target), where(*self), j.extra.get("hit_radius").number_or(0))) {
        if (j.hit_fx) {
            Vec2 off = j.hit_fx_offset.value_or(Vec2{});
            if (target_left) off.x = -off.x;
            if (EntityPtr fx = make_at(store, j.hit_fx->view(), where(*self) + off)) queue_insert(store, fx);
        }
        const bool outright = j.instakill && !target->hero && !(target->vis && flag_has(target->vis->bans, F_INSTAKILL));
        if (outright) {
            h->killed_outright = true;
            hurt(store, self, target, DAMAGE_INSTAKILL, 0);
        } else {
            hurt(store, self, target, j.damage_type.value_or(DAMAGE_PHYSICAL), rolled_damage(store, *self, j));
            // Only a surviving soldier without a target is made to block; one that took on another
            // enemy meanwhile keeps it.
            if (target->soldier && !target->soldier->target_id) block_enemy(store, *target, *self);
        }
    }
    co_await y_enemy_animation_wait(store, self);
}

Task<> y_strike(Store& store, EntityPtr self, std::shared_ptr<Hunt> h) {
    Attack& s = *h->strike;
    EntityPtr blocker = get_blocker(store, *self);
    if (!blocker) co_return;
    // If the wait fails, no cooldown is touched and the won roll stays pending for a later try.
    const bool ready = co_await y_wait_for_blocker(store, self, blocker);
    if (!ready) co_return;
    s.ts = store.tick_ts;
    // The strike takes the place of a melee attack, so it also restarts the melee cooldown, and
    // the new `ts` calls for a new roll.
    if (const Ref<Attack> melee = melee_attack(*self)) melee->ts = store.tick_ts;
    h->strike_pending = false;
    const bool left = blocker->pos->x < self->pos->x;
    queue_sound(store, s.sound);
    animation_start(self, s.animation, left, store.tick_ts, false, 1, true);
    Vec2 off = s.hit_offset.value_or(Vec2{});
    if (left) off.x = -off.x;
    // The hit point is fixed at the start, with its x offset mirrored for a blocker on the left.
    const Vec2 hit = where(*self) + off;
    for (double at : s.hit_times) {
        // Hit times count from the start of the strike, not from the previous hit: 0.3 and 0.5
        // land 0.2 apart.
        while (!time_reached(store.tick_ts - s.ts, at)) {
            co_await next_tick();
            if (enemy_interrupted(*self)) co_return;
        }
        // Searched anew for each hit, so soldiers may step in or out between blows; each one gets
        // its own damage roll.
        const std::vector<EntityPtr> around =
            find_soldiers_in_range(store, store.entities, hit, 0, s.damage_radius.value_or(0), s.vis_flags, s.vis_bans);
        for (const EntityPtr& t : around) hurt(store, self, t, s.damage_type.value_or(DAMAGE_PHYSICAL), rolled_damage(store, *self, s));
    }
    co_await y_enemy_animation_wait(store, self);
}

Task<> enemy_assassin_mantis_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    auto h = std::make_shared<Hunt>();
    h->jump = first_timed_attack(*self);
    // The second timed attack is optional; without it `strike_check` stays false and the mantis
    // only jumps and fights normally.
    if (self->timed_attacks && self->timed_attacks->list.size() >= 2) h->strike = self->timed_attacks->list[1];
    if (!h->jump) {
        co_await y_enemy_plain_loop(store, self);
        co_return;
    }
    // Counts as a jump just made, so a full cooldown passes before the first one.
    h->jump->ts = store.tick_ts;
    EnemyBreakFn jumping = [h](Store& s, const EntityPtr& e) { return jump_check(s, e, *h); };
    EnemyBreakFn striking = [h](Store& s, const EntityPtr& e) { return strike_check(s, e, *h); };
    for (;;) {
        if (is_dead(*self)) {
            const Value& signal = free_field(*self, "signal_killed_without_instakill");
            // A death with no damage type recorded sends nothing.
            if (signal.is_string() && !h->killed_outright && self->health->last_damage_types != 0)
                emit_signal(store, signal.as_string(), Value(static_cast<double>(self->id)));
            co_await y_enemy_death(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            co_await y_enemy_stun(store, self);
            continue;
        }
        if (h->target) {
            Task<> leaping = y_jump(store, self, h);
            co_await std::move(leaping);
            continue;
        }
        if (strike_check(store, self, *h)) {
            Task<> hitting = y_strike(store, self, h);
            co_await std::move(hitting);
            co_await next_tick();
            continue;
        }
        Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, false, jumping, striking);
        // On false the loop runs again within the same tick, so a prey just stored by `jumping` is
        // acted on without delay.
        if (co_await std::move(step)) co_await next_tick();
    }
}

}  // namespace

void register_mantis_behaviours(EntityDb& db) {
    db.scripts()["enemy_assassin_mantis"].update = &enemy_assassin_mantis_update;
}

}  // namespace zq::game
