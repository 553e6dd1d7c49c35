/*
 * Runs the power as a chain of scripted entities that hand data on through their `extra` fields.
 * The launcher picks the target on insertion; its update spawns the decal with the target id, the
 * tapped point and the refresh flag, then removes the launcher a tick later. The decal sulks or
 * strikes, and either path ends in `leave`, which turns the gathered fields into a cooldown
 * signal. The lock and the mark are modifiers on the target with paired insert and remove hooks.
 * The use counter and the pending recast taunt sit in `store.ephemeral`, shared between uses.
 */
#include "game/powers/roravi.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/services.hpp"
#include "framework/world/paths.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"

namespace zq::game {

namespace {

// Both keys live in `store.ephemeral`, because they must outlast the launcher: the number of uses
// with a target, counted while `refresh_every` is at least 1, and the flag that makes the next
// such use play the recast taunt.
constexpr std::string_view k_casts = "power_roravi_casts";
constexpr std::string_view k_recast = "power_roravi_recast";
constexpr std::string_view k_instakill_pending = "_instakill_pending";
// Set on the lock itself once its bans are on the target, so that `lock_remove` pops a row only if
// this lock pushed one.
constexpr std::string_view k_pushed = "_pushed_bans";
// Set on the mark once its factor is multiplied into the target. `own_damage_factor` and
// `mark_remove` divide by the factor only while this is set.
constexpr std::string_view k_applied = "_applied";

double number_of(const Entity& e, std::string_view key, double fallback = 0) {
    return e.extra.get(key).number_or(fallback);
}

// The entry of map field `map` for animation `anim`.
const Value& entry_of(const Entity& e, std::string_view map, std::string_view anim) {
    // Returned by reference when the map is missing, so it has to outlive the call. Otherwise the
    // result refers into the entity's own table and holds as long as that field is not replaced.
    static const Value none;
    const Table* t = e.extra.get(map).if_table();
    return t ? t->get(anim) : none;
}

// Returns a copy that a coroutine can keep across ticks. A missing field gives an empty string,
// which `play_once` and `start_once` take as nothing to play.
std::string anim_of(const Entity& e, std::string_view key) {
    const std::string* s = power_text(e, key);
    return s ? *s : std::string();
}

Vec2 body_of(const Entity& e) {
    return pos_of(e) + (e.unit ? e.unit->hit_offset : Vec2{});
}

// An `hp` without a value counts as full. `health` is read unchecked, so the caller must have
// tested it; for a strike `roravi_update` does.
double hp_of(const Entity& e) {
    return e.health->hp.value_or(e.health->hp_max);
}

bool has_teleport(const Store& store, const EntityPtr& e) {
    return has_modifier_types(store, e, {Name(MOD_TYPE_TELEPORT)}).found;
}

// ---- target search ----

EntityPtr pick(const std::vector<EntityPtr>& candidates, Vec2 origin, double radius, bool use_body, bool by_hp) {
    // Takes the nearest candidate inside the ellipse, or with `by_hp` the one with the highest hp
    // maximum and, among equals, the nearest. Given 500 hp at distance 10, 900 at 40 and 900 at
    // 30, `by_hp` picks the third, otherwise the first wins. `health` is read unchecked, which the
    // filter in `roravi_find_target` allows.
    EntityPtr best;
    double best_d = 0;
    for (const EntityPtr& e : candidates) {
        const Vec2 at = use_body ? body_of(*e) : pos_of(*e);
        if (!is_inside_ellipse(at, origin, radius)) continue;
        const double d = distance_sq(at, origin);
        const bool better = !best || (by_hp ? (e->health->hp_max > best->health->hp_max ||
                                               (e->health->hp_max == best->health->hp_max && d < best_d))
                                            : d < best_d);
        if (better) {
            best = e;
            best_d = d;
        }
    }
    return best;
}

// ---- effects and leaving ----

void fx_at_hit(Store& store, const Entity& owner, std::string_view key, const Entity& e) {
    (void)power_spawn_named(store, owner, key, body_of(e));
}

// Sends at most one signal. A refresh comes first and carries the power id alone; a reduction
// earned by kills adds its amount as a second argument; with neither field the cooldown runs on
// untouched.
void leave(Store& store, const EntityPtr& self) {
    const Value power_id = self->extra.get("_power_id");
    if (self->extra.get("_refresh_cooldown").truthy()) {
        emit_signal(store, "power-cooldown-reduce", power_id);
    } else if (const std::optional<double> s = power_number(*self, "_cooldown_reduction")) {
        emit_signal(store, "power-cooldown-reduce", power_id, *s);
    }
    queue_remove(store, self);
}

// Divides out the marks Roravi left earlier, so his own mark never raises
// his strike.
double own_damage_factor(const Store& store, const Entity& self, const EntityPtr& target) {
    const std::string* mark = power_text(self, "cutthroat_mod_t");
    if (!mark) return 1;
    double factor = 1;
    // An applied mark of 1.25 gives 1 / 1.25 = 0.8, so a total of 500 is dealt as 400 and the
    // target's raised `damage_factor` brings it back to 500. Marks not yet applied are passed over
    // because they have not changed that factor.
    for (const EntityPtr& m : get_modifiers(store, target, std::vector<Name>{Name(*mark)})) {
        const double f = number_of(*m, "received_damage_factor", 1);
        if (m->extra.get(k_applied).truthy() && f > 0) factor /= f;
    }
    return factor;
}

// Tests the modifier template's flags against the target before anything is inserted, so `strike`
// can plan for a hold or stun that would be refused. An unknown template or a target without `vis`
// counts as refused.
bool passes_mod(const Store& store, std::string_view mod_t, const Entity& target) {
    const EntityPtr t = store.services.db->find_template(mod_t);
    return t && t->modifier && target.vis && flags_pass(*target.vis, t->modifier->vis_flags, t->modifier->vis_bans);
}

// Reads the results written into the damage records. Both callers let a tick pass after the last
// record is pushed before they count.
int kills_in(const std::vector<EntityPtr>& records) {
    int n = 0;
    for (const EntityPtr& d : records) {
        if (d && (d->damage->damage_result & DR_KILL)) ++n;
    }
    return n;
}

// ---- launcher ----

bool launcher_insert(const EntityPtr& self, Store& store, MainScript&) {
    // Searching here, before the update runs, lets a use without a target drop its xp reward at
    // once. The insertion succeeds either way, since the update also has to spawn the sulking
    // Roravi.
    const EntityPtr target = roravi_find_target(store, *self, pos_of(*self));
    if (target) {
        self->extra.set("_target_id", static_cast<double>(target->id));
    } else if (self->user_power) {
        self->user_power->xp_per_use = 0;
    }
    return true;
}

Task<> launcher_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::string* decal_t = power_text(*self, "decal_t");
    EntityPtr roravi = decal_t ? store.services.db->create_entity(*decal_t) : EntityPtr();
    if (roravi && roravi->pos) {
        const Vec2 at = pos_of(*self);
        roravi->extra.set("_click", Value(Table::make_record({{"x", at.x}, {"y", at.y}})));
        if (self->user_power) roravi->extra.set("_power_id", self->user_power->power_id);
        const std::optional<double> id = power_number(*self, "_target_id");
        // The target is looked up again by id, as it may have left the store since the insertion.
        // In that case the last branch below runs, and Roravi gets no `_target_id` and a refreshed
        // cooldown.
        const EntityPtr target = id ? find_entity(store, static_cast<EntityId>(*id)) : EntityPtr();
        if (target) {
            const std::optional<double> every = power_number(*self, "refresh_every");
            if (store.ephemeral->get(k_recast).truthy()) {
                // Cleared before the counter below is handled, because that step may set it again
                // for the following use.
                store.ephemeral->set(k_recast, Value());
                queue_sounds(store, self->extra.get("sound_taunt_recast"));
            } else {
                queue_sounds(store, self->extra.get(every ? "sound_taunt_lvl6" : "sound_taunt"));
            }
            roravi->pos->x = pos_of(*target).x;
            roravi->pos->y = pos_of(*target).y;
            roravi->extra.set("_target_id", static_cast<double>(target->id));
            // The lower bound keeps the divisor of `fmod` from being zero. With a value of 4, uses
            // 4, 8 and 12 refresh the cooldown, and the use after each of them plays the recast
            // taunt. Uses without a target do not reach this counter.
            if (every && *every >= 1) {
                const double casts = store.ephemeral->get(k_casts).number_or(0) + 1;
                store.ephemeral->set(k_casts, casts);
                const bool refresh = std::fmod(casts, std::floor(*every)) == 0;
                roravi->extra.set("_refresh_cooldown", refresh);
                store.ephemeral->set(k_recast, refresh);
            }
        } else {
            roravi->pos->x = at.x;
            roravi->pos->y = at.y;
            roravi->extra.set("_refresh_cooldown", true);
        }
        queue_insert(store, roravi);
    }
    co_await next_tick();
    queue_remove(store, self);
}

// ---- Roravi ----

Task<> play_once(Store& store, EntityPtr self, std::string anim, std::optional<bool> flip) {
    // Plays one animation to its end. `self` and `anim` are taken by value because the coroutine
    // suspends and must own them. With no name or no sprites it returns at once, so the caller's
    // sequence simply goes on to its next step.
    if (anim.empty() || !self->render || self->render->sprites.empty()) co_return;
    Task<> play = y_animation_play(store, self, Name(anim), flip, store.tick_ts, 1, 1);
    co_await std::move(play);
}

// Starts the animation without waiting, for steps that time their hits against the clock while it
// plays. Pair it with `anim_done`.
void start_once(Store& store, const EntityPtr& self, const std::string& anim, std::optional<bool> flip) {
    if (anim.empty() || !self->render || self->render->sprites.empty()) return;
    animation_start(self, Name(anim), flip, store.tick_ts, false, 1, true);
}

// An entity without sprites counts as finished; otherwise the loops that wait on this would have
// no end.
bool anim_done(Store& store, const EntityPtr& self) {
    return !self->render || self->render->sprites.empty() || animation_finished(store, self, 1);
}

Task<> frustration(Store& store, EntityPtr self) {
    const double right = store.visible_coords.right;
    // He walks off to the right unless that would take him past the right edge of the view. The
    // first test skips this while the view has no width.
    const bool left = right > store.visible_coords.left && pos_of(*self).x + number_of(*self, "exit_distance") > right;
    sprites_show(self);
    queue_sounds(store, self->extra.get("sound_summon"));
    Task<> summon = play_once(store, self, anim_of(*self, "anim_summon"), left);
    co_await std::move(summon);
    queue_sounds(store, self->extra.get("sound_frustration"));
    Task<> frustrated = play_once(store, self, anim_of(*self, "anim_frustration"), left);
    co_await std::move(frustrated);
    Task<> exit = play_once(store, self, anim_of(*self, "anim_exit"), left);
    co_await std::move(exit);
    leave(store, self);
}

// Waits until `until` (simulation seconds) or `gone` answers true; true when cut short.
Task<bool> wait_until(Store& store, double until, BreakTest gone) {
    // Taking an absolute time means that a wait which overruns by part of a tick shortens the next
    // one, so hits timed from one start do not drift.
    Task<bool> w = y_wait(store, until - store.tick_ts, std::move(gone));
    const bool cut = co_await std::move(w);
    co_return cut;
}

// One enemy of a turn and the simulation time at which the blade's sweep reaches it.
struct SpinHit {
    double at;
    EntityPtr enemy;
};

// Cuts the enemies around him turn by turn and appends the damage records to `records`, which the
// caller keeps alive until this task ends. `d` is the side he faces, 1 for right and -1 for left.
Task<> spin(Store& store, EntityPtr self, double d, std::vector<EntityPtr>* records) {
    start_once(store, self, anim_of(*self, "anim_spin"), std::nullopt);
    queue_sounds(store, self->extra.get("sound_spin"));
    const double start = store.tick_ts;
    const Table* turns = self->extra.get("spin_turns").if_table();
    const std::size_t count = turns ? turns->array().size() : 0;
    const double lo = number_of(*self, "spin_damage_min");
    const double hi = number_of(*self, "spin_damage_max", lo);
    const auto type = static_cast<std::uint32_t>(number_of(*self, "spin_damage_type", DAMAGE_PHYSICAL));
    for (std::size_t t = 0; t < count; ++t) {
        const Table* turn = turns->array()[t].if_table();
        if (!turn) continue;
        const double turn_start = turn->get("start").number_or(0);
        const double turn_length = turn->get("duration").number_or(0);
        Task<bool> to_turn = wait_until(store, start + turn_start, {});
        (void)co_await std::move(to_turn);
        const Vec2 me = pos_of(*self);
        std::vector<SpinHit> hits;
        // Searched afresh at the start of each turn, so enemies that walked into the radius since
        // the last one are cut too.
        for (const EntityPtr& e : find_enemies_in_range(store, store.entities, me, 0,
                                                        number_of(*self, "spin_radius"), F_AREA, 0)) {
            const Vec2 rel = pos_of(*e) - me;
            // The angle is measured from the way he faces, with x mirrored when he faces left, and
            // shifted into 0 to 2π. It becomes a share of the turn: an enemy straight behind him
            // has π, so in a turn that starts at 0.2 and lasts 0.4 it is hit at 0.2 + 0.5 * 0.4 =
            // 0.4.
            double a = std::atan2(rel.y, d < 0 ? -rel.x : rel.x);
            if (a < 0) a += 2 * std::numbers::pi;
            hits.push_back({start + turn_start + a / (2 * std::numbers::pi) * turn_length, e});
        }
        // The loop below waits for one hit after another, so the times must rise. Enemies at the
        // same angle keep the order of the search.
        std::stable_sort(hits.begin(), hits.end(), [](const SpinHit& a, const SpinHit& b) { return a.at < b.at; });
        for (const SpinHit& h : hits) {
            Task<bool> to_hit = wait_until(store, h.at, {});
            (void)co_await std::move(to_hit);
            // The list was made when the turn began, and an enemy may have died or left the store
            // while the blade was on its way.
            if (is_dead(*h.enemy) || find_entity(store, h.enemy->id) != h.enemy) continue;
            // The rolled damage covers the whole spin and is split over its turns, rounded up: a
            // roll of 50 over 3 turns deals 17 per cut. The roll is made anew for each hit.
            const double value = std::ceil(frandom(store, lo, hi) / static_cast<double>(count));
            records->push_back(power_damage(store, *self, *h.enemy, value, type));
            fx_at_hit(store, *self, "cut_fx_t", *h.enemy);
        }
    }
    co_await next_tick();
    if (!anim_done(store, self)) {
        Task<> end = y_animation_wait(store, self, 1);
        co_await std::move(end);
    }
}

// Plays the whole visit: choose side and hold, arrive and stun, cut, deal the final blow, spin if
// earned, mark, walk off. The target may vanish at any wait, so `gone` is asked again after each
// of them before the target is touched.
Task<> strike(Store& store, EntityPtr self, EntityPtr target) {
    const EntityId target_id = target->id;
    auto gone = [&store, target, target_id] {
        // The id lookup also catches a target that has left the store; the captured pointer alone
        // would keep the entity alive and hide that.
        return is_dead(*target) || target->pending_removal || find_entity(store, target_id) != target;
    };
    if (gone()) {
        leave(store, self);
        co_return;
    }
    const std::uint32_t tflags = target->vis ? target->vis->flags : 0;
    const bool boss = (tflags & F_BOSS) != 0;
    // Settled once, before the hold goes on. `lock_insert` ORs bans into the target, and a later
    // reading of `F_INSTAKILL` would see those instead of the target's own.
    const bool instakill = !(tflags & (F_BOSS | F_MINIBOSS)) &&
                           target->health->hp_max <= number_of(*self, "instakill_hp_max") &&
                           !(target->vis && (target->vis->bans & F_INSTAKILL)) &&
                           !(target->health->immune_to & DAMAGE_INSTAKILL);
    const bool flying = (tflags & F_FLYING) != 0;
    const std::string anim = anim_of(*self, flying ? "anim_air" : "anim_instakill");
    const double hit_time = entry_of(*self, "hit_times", anim).number_or(0);
    const double offset = entry_of(*self, "strike_offsets", anim).number_or(0);
    const std::string summon = anim_of(*self, "anim_summon");
    const double summon_time = entry_of(*self, "summon_durations", summon).number_or(0);
    const std::string* hold_t = power_text(*self, instakill ? "lock_mod_t" : "hold_mod_t");
    const bool held = hold_t && passes_mod(store, *hold_t, *target);
    const std::string* stun_t = power_text(*self, "stun_mod_t");
    const double stun_time = number_of(*self, "stun_time");

    // A target that will be held stays where it is. One that walks on is met where it will be:
    // after `stun_time` if the stun will take hold, otherwise after the summon and the run-up to
    // the blow. Without a prediction its present position serves.
    Vec2 spot = pos_of(*target);
    if (!held && store.services.path_db && target->nav_path && target->motion) {
        const double ahead = stun_t && passes_mod(store, *stun_t, *target) ? stun_time : summon_time + hit_time;
        spot = store.services.path_db->predict_enemy_pos(*target, ahead).value_or(spot);
    }
    const Value click = self->extra.get("_click");
    const double click_x = click.if_table() ? click.if_table()->get("x").number_or(spot.x) : spot.x;
    // A tap left of the target, or right on it, puts him on its left facing right. With the target
    // at 400, an offset of 30 and `d` = 1 he stands at 370 and walks off toward higher x.
    double d = click_x <= spot.x ? 1 : -1;
    const VisibleCoords& view = store.visible_coords;
    const double exit_distance = number_of(*self, "exit_distance");
    // If the stand or the end of his exit lies outside the view, he takes the other side. `d` must
    // be final before the position, the flip and the spin use it.
    if (view.right > view.left) {
        const double stand = spot.x - d * offset;
        const double exit = stand + d * exit_distance;
        if (stand < view.left || stand > view.right || exit < view.left || exit > view.right) d = -d;
    }
    self->pos->x = spot.x - d * offset;
    self->pos->y = spot.y;
    const bool flip = d < 0;
    if (self->render) {
        for (const Ref<Sprite>& s : self->render->sprites) s->flip_x = flip;
    }
    EntityPtr hold = held ? power_insert_mod(store, *hold_t, *target, self->id) : EntityPtr();

    const bool spin_active = self->extra.get("spin_active").truthy();
    // With the spin enabled the arrival is not cut short when the target dies, because the spin
    // still follows from this spot.
    const BreakTest cut_short = spin_active ? BreakTest() : BreakTest(gone);
    sprites_show(self);
    start_once(store, self, summon, flip);
    queue_sounds(store, self->extra.get("sound_summon"));
    const double arrival = store.tick_ts;
    bool cut = false;
    if (stun_t) {
        Task<bool> to_stun = wait_until(store, arrival + stun_time, cut_short);
        cut = co_await std::move(to_stun);
        if (!cut) {
            std::vector<EntityPtr> stunned =
                find_enemies_in_range(store, store.entities, pos_of(*self), 0, number_of(*self, "stun_radius"), 0, 0,
                                      [&](const EntityPtr& e, Vec2) { return passes_mod(store, *stun_t, *e); });
            // The target may be missing from the result, since he stands beside it at an offset
            // and the filter may turn it down. The `find` keeps it from being stunned twice.
            if (!gone() && std::find(stunned.begin(), stunned.end(), target) == stunned.end()) stunned.push_back(target);
            for (const EntityPtr& e : stunned) (void)power_insert_mod(store, *stun_t, *e, self->id);
            (void)power_spawn_named(store, *self, "stun_fx_t", pos_of(*self));
        }
    }
    while (!cut && !anim_done(store, self)) {
        if (cut_short && cut_short()) break;
        co_await next_tick();
    }

    std::vector<EntityPtr> records;
    // Becomes true only with the final blow. A target lost earlier leaves it false, which lets the
    // spin run and keeps the mark off.
    bool landed = false;
    if (!gone()) {
        start_once(store, self, anim, flip);
        const Value sound = entry_of(*self, "sound_hits", anim);
        const double sound_delay = entry_of(*self, "sound_hits_times", anim).number_or(0);
        queue_sounds(store, sound, Value(Table::make_record({{"delay", sound_delay}})));
        const double begun = store.tick_ts;
        const Table* times = entry_of(*self, "strike_times", anim).if_table();
        const int m = times ? static_cast<int>(times->array().size()) : 0;
        // The cuts and the final blow weigh 1, 2, ... n, and `w` is their sum. With three cuts n =
        // 4 and w = 10, so a total of 500 splits into 50, 100, 150 and a blow of 200.
        const double n = m + 1;
        const double w = n * (n + 1) / 2;
        // For a kill the cuts are shares of the current hp. With three cuts they take 6/10 of it,
        // and the rest falls to the instakill damage below. Other targets lose a share of their hp
        // maximum, however hurt they are.
        double total = instakill ? hp_of(*target)
                                 : target->health->hp_max *
                                       number_of(*self, boss ? "boss_hp_max_damage_factor" : "hp_max_damage_factor");
        total *= own_damage_factor(store, *self, target);
        for (int i = 1; i <= m; ++i) {
            Task<bool> to_cut = wait_until(store, begun + times->array()[static_cast<std::size_t>(i - 1)].number_or(0), gone);
            if (co_await std::move(to_cut)) break;
            // Cuts are rounded down and the final blow up, so the total is not undershot through
            // rounding.
            records.push_back(power_damage(store, *self, *target, std::floor(total * i / w), DAMAGE_TRUE));
            fx_at_hit(store, *self, "strike_fx", *target);
        }
        if (!gone()) {
            Task<bool> to_blow = wait_until(store, begun + hit_time, gone);
            (void)co_await std::move(to_blow);
        }
        if (!gone()) {
            landed = true;
            if (instakill) {
                records.push_back(power_damage(store, *self, *target, 0,
                                              DAMAGE_INSTAKILL | (flying ? DAMAGE_FX_NOT_EXPLODE : DAMAGE_FX_EXPLODE) |
                                                  DAMAGE_NO_SPAWNS | DAMAGE_IGNORE_SHIELD));
            } else {
                records.push_back(power_damage(store, *self, *target, std::ceil(total * n / w), DAMAGE_TRUE));
            }
            fx_at_hit(store, *self, "hit_fx_t", *target);
        }
        // Gives up at least one tick after the last record before `kills_in` reads them, then lets
        // the strike animation finish.
        co_await next_tick();
        if (!anim_done(store, self)) {
            Task<> end = y_animation_wait(store, self, 1);
            co_await std::move(end);
        }
    }
    int kills = kills_in(records);
    // The spin follows a kill, or a strike whose blow did not land because the target was lost. A
    // target that survives the blow gets no spin.
    if (spin_active && (kills > 0 || !landed)) {
        std::vector<EntityPtr> spun;
        Task<> turning = spin(store, self, d, &spun);
        co_await std::move(turning);
        kills += kills_in(spun);
    }
    const double per_kill = number_of(*self, "cooldown_reduction_per_kill");
    if (kills > 0 && per_kill > 0) {
        const double mode = settings_factor(store.services.settings, "mode_power_cooldown_factor", store.level_mode, 1);
        // Two kills at 4 each with a mode factor of 1 take 8 off the cooldown. The field is read
        // in `leave`, so it has to be set before that call.
        self->extra.set("_cooldown_reduction", kills * per_kill * mode);
    }
    // Applied after the damage, and to a survivor only, so the mark of this use does not count in
    // its own strike.
    if (const std::string* mark = power_text(*self, "cutthroat_mod_t"); landed && mark && !gone()) {
        (void)power_insert_mod(store, *mark, *target, self->id);
    }
    // The hold may already have ended by itself, so it is removed only if the store still has it.
    // Releasing it here frees the target before the exit animation plays.
    if (hold && find_entity(store, hold->id) == hold && !hold->pending_removal) queue_remove(store, hold);
    Task<> exit = play_once(store, self, anim_of(*self, "anim_exit"), flip);
    co_await std::move(exit);
    leave(store, self);
}

Task<> roravi_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::optional<double> id = power_number(*self, "_target_id");
    // A missing id means the launcher found nobody. An id whose entity is gone by now leads to the
    // quiet exit below, with no sulking.
    if (!id) {
        Task<> sulk = frustration(store, self);
        co_await std::move(sulk);
        co_return;
    }
    const EntityPtr target = find_entity(store, static_cast<EntityId>(*id));
    if (!target || !target->health) {
        leave(store, self);
        co_return;
    }
    Task<> cuts = strike(store, self, target);
    co_await std::move(cuts);
}

// ---- the hold ----

EntityPtr mod_target(const Store& store, const Entity& mod) {
    return find_entity(store, mod.modifier->target_id);
}

bool lock_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // Builds on the shared stun: its insert hook runs first and may refuse the lock, and
    // `lock_remove` calls the matching remove hook last, in reverse order.
    const InsertHook stun = store.services.db->scripts().get("mod_stun").insert;
    if (stun && !stun(self, store, script)) return false;
    const EntityPtr target = mod_target(store, *self);
    if (!target) return false;
    if (target->vis && push_bans(store, *target->vis, F_ALL, "bor")) self->extra.set(k_pushed, true);
    target->extra.set(k_instakill_pending, true);
    return true;
}

Task<> lock_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double start = store.tick_ts;
    const double duration = self->modifier->duration.value_or(0);
    const EntityId source = self->modifier->source_id.value_or(0);
    for (;;) {
        const EntityPtr roravi = find_entity(store, source);
        const EntityPtr target = mod_target(store, *self);
        // The lock ends with whichever comes first: Roravi's leaving, the target's death or
        // removal, or the end of its duration. A strike that stops early therefore leaves no
        // target locked for good.
        if (!roravi || roravi->pending_removal || !target || is_dead(*target) || time_passed(store.tick_ts - start, duration)) break;
        self->pos = Ref<Pos>::make(Pos{pos_of(*target).x, pos_of(*target).y, {}});
        co_await next_tick();
    }
    queue_remove(store, self);
}

bool lock_remove(const EntityPtr& self, Store& store, MainScript& script) {
    const EntityPtr target = mod_target(store, *self);
    if (self->extra.get(k_pushed).truthy()) {
        // Cleared first, so a second call would not pop another row from the ban stack.
        self->extra.set(k_pushed, Value());
        if (target && target->vis) BanStack(*target->vis).pop(BanRow{BanOp::bor, F_ALL});
        if (target) target->extra.set(k_instakill_pending, Value());
    }
    const RemoveHook stun = store.services.db->scripts().get("mod_stun").remove;
    if (stun) (void)stun(self, store, script);
    return true;
}

// ---- the mark ----

bool mark_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = mod_target(store, *self);
    if (!target || !target->health || is_dead(*target) || !target->unit || !target->vis ||
        !flags_pass(*target->vis, self->modifier->vis_flags, self->modifier->vis_bans)) {
        return false;
    }
    // The factor is multiplied in rather than assigned, so it combines with other modifiers. A
    // factor of 1.25 raises 1 to 1.25, and `mark_remove` divides it back to 1.
    target->health->damage_factor *= number_of(*self, "received_damage_factor", 1);
    self->extra.set(k_applied, true);
    self->modifier->ts = store.tick_ts;
    emit_signal(store, "mod-applied", static_cast<double>(self->id), static_cast<double>(target->id));
    return true;
}

Task<> mark_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Held by reference because `m.ts` is read on each pass: a mark whose time stamp is moved
    // forward is no longer due and goes on running.
    Modifier& m = *self->modifier;
    const double duration = m.duration.value_or(0);
    const bool drawn = self->render && !self->render->sprites.empty();
    auto lost = [&] {
        const EntityPtr t = mod_target(store, *self);
        return !t || is_dead(*t);
    };
    auto place = [&] {
        if (const EntityPtr t = mod_target(store, *self)) {
            self->pos = Ref<Pos>::make(Pos{pos_of(*t).x, pos_of(*t).y, {}});
            if (drawn && t->unit) self->render->sprites[0]->offset = t->unit->mod_offset;
        }
    };
    place();
    if (drawn) {
        start_once(store, self, "in", std::nullopt);
        while (!lost() && !anim_done(store, self)) {
            co_await next_tick();
            place();
        }
    }
    bool running = false;
    bool fading = false;
    while (!lost()) {
        const bool due = time_reached(store.tick_ts - m.ts, duration);
        // Also taken on the first pass, when neither flag is set, to start the loop after the "in"
        // animation. From then on the flags keep an animation from being restarted each tick.
        if (!due && !running) {
            // Renewed while fading out: back to the running loop.
            running = true;
            fading = false;
            if (drawn) animation_start(self, Name("run"), std::nullopt, store.tick_ts, true, 1, true);
        } else if (due && !fading) {
            fading = true;
            running = false;
            if (!drawn) break;
            start_once(store, self, "out", std::nullopt);
        } else if (fading && anim_done(store, self)) {
            break;
        }
        co_await next_tick();
        place();
    }
    queue_remove(store, self);
}

bool mark_remove(const EntityPtr& self, Store& store, MainScript&) {
    // A mark refused by `mark_insert` lacks this flag, so it divides out nothing.
    if (self->extra.get(k_applied).truthy()) {
        self->extra.set(k_applied, Value());
        const double f = number_of(*self, "received_damage_factor", 1);
        if (const EntityPtr t = mod_target(store, *self); t && t->health && f != 0) t->health->damage_factor /= f;
    }
    return true;
}

bool can_select(const EntityPtr&, double x, double y, Store& store) {
    return power_ground_check_walkable_or_not(store, x, y);
}

}  // namespace

EntityPtr roravi_find_target(const Store& store, const Entity& launcher, Vec2 at) {
    const double radius = number_of(launcher, "target_radius");
    const auto flags = static_cast<std::uint32_t>(number_of(launcher, "vis_flags"));
    const auto bans = static_cast<std::uint32_t>(number_of(launcher, "vis_bans"));
    // The search reaches past the radius because an enemy's feet can lie outside it while its body
    // is inside. The filter guarantees `health` and `unit` for `pick`.
    const std::vector<EntityPtr> candidates = find_enemies_in_range(
        store, store.entities, at, 0, radius + RORAVI_SEARCH_MARGIN, flags, bans, [&store](const EntityPtr& e, Vec2) {
            return e->unit && e->ui && e->ui->can_click && !e->pending_removal && e->health && !e->health->ignore_damage &&
                   !has_teleport(store, e);
        });
    if (candidates.empty()) return {};
    const bool by_hp = launcher.extra.get("prioritize_hp").truthy();
    // Feet inside the radius win over a body inside it, even if the second pass would offer a
    // nearer or tougher enemy.
    if (EntityPtr feet = pick(candidates, at, radius, false, by_hp)) return feet;
    return pick(candidates, at, radius, true, by_hp);
}

void register_roravi(EntityDb& db) {
    db.scripts().add({
        {"power_roravi_control",
         {.insert = &launcher_insert, .update = &launcher_update, .can_select_point = &can_select}},
        {"decal_power_roravi", {.update = &roravi_update}},
        {"mod_power_roravi_lock", {.insert = &lock_insert, .update = &lock_update, .remove = &lock_remove}},
        {"mod_power_roravi_cutthroat", {.insert = &mark_insert, .update = &mark_update, .remove = &mark_remove}},
    });
}

}  // namespace zq::game
