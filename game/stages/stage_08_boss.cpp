/*
 * Runs a boss fight as three coroutine scripts that talk through keys in the boss's extra data,
 * not by calling one another. The boss's update spawns the two controllers, giving each the boss's
 * id, then goes through a pushing loop, a loop on foot and the death sequence. The steps
 * controller follows `_walk_ts` and `_step_mode`, while the path controller waits for
 * `triggered_explosion` and later `ready_to_get_up`. Both look the boss up by id as they run,
 * since it can leave the store between ticks. The order of flag writes around each wait therefore
 * matters: a controller may act on a flag at the next tick.
 */
#include "game/stages/stage_08_boss.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

// Trail pieces and the explosion picture are all placed at this one point, so trail pieces differ
// only by sprite name, not by position.
constexpr Vec2 k_centre{512, 384};
// The enraged charge ends this close to the gate.
constexpr int k_nodes_to_explode = 75;
// Sections are numbered from 0, so the last is 9.
constexpr int k_trail_sections = 10;

double field(const Entity& e, std::string_view key, double fallback = 0) {
    return num(free_field(e, key), fallback);
}

// Off is stored as an empty Value rather than false; readers here test with truthy(), so both a
// missing key and a cleared one count as off.
void set_flag(Entity& e, std::string_view key, bool on) {
    e.extra.set(key, on ? Value(true) : Value());
}

// Gives the first sprite, or null when the entity, its render part or its sprites are missing. The
// pointer is borrowed from the entity, so don't keep it after the entity may have gone.
Sprite* body(const EntityPtr& e) {
    return e && e->render && !e->render->sprites.empty() ? e->render->sprites.front().get() : nullptr;
}

// Fills all three entries of the "walk" angle list with the same name, so the same animation plays
// whichever entry is picked. Other angle lists on the sprite are left as they were.
void set_walk_animations(const EntityPtr& e, std::string_view name) {
    Sprite* s = body(e);
    if (!s) return;
    if (!s->angles.is_table()) s->angles = Value(Table::make());
    TablePtr three = Table::make();
    for (int i = 0; i < 3; ++i) three->push(Value(name));
    s->angles.as_table()->set("walk", Value(three));
}

// A walk begins: its animation restarts now, and the steps controller hears of it.
void begin_walk(Store& store, const EntityPtr& self, std::string_view mode) {
    if (Sprite* s = body(self)) {
        s->ts = store.tick_ts;
        s->loop = true;
    }
    // The steps controller takes a changed value here as a new walk and starts its cue list again,
    // so this must be written when a walk begins and not on each step.
    self->extra.set("_walk_ts", Value(store.tick_ts));
    self->extra.set("_step_mode", Value(mode));
}

// An empty `_walk_ts` silences the footsteps and also tells the pushing loop to call begin_walk
// again on its next moving pass.
void end_walk(Entity& e) {
    e.extra.set("_walk_ts", Value());
}

Ref<Attack> first_melee(const Entity& e) {
    return e.melee && !e.melee->attacks.empty() ? e.melee->attacks.front() : Ref<Attack>();
}

// Stores the source's id under `key` before queueing, so the new entity's script can find its
// source from its first run. Returns null for an empty name or when nothing could be made.
EntityPtr spawn_with(Store& store, std::string_view name, Vec2 at, const Entity& source, std::string_view key) {
    EntityPtr e = name.empty() ? EntityPtr() : make_at(store, name, at);
    if (!e) return {};
    e->extra.set(key, Value(static_cast<double>(source.id)));
    queue_insert(store, e);
    return e;
}

// The comparison is strict and a missing hp counts as full health. With hp_max 1000 and rage_hp
// 0.5, 500 hp is not yet below the limit but 499 is.
bool below_rage(const Entity& boss, KeptField& rage_hp) {
    return boss.health && boss.health->hp.value_or(boss.health->hp_max) < num(rage_hp.of(boss)) * boss.health->hp_max;
}

// --- the war cry: the enemies around the boss fight harder ---

bool war_cry_ready(Store& store, const EntityPtr& self) {
    // Serves as the break test of the walk on foot, so it can run many times during one walk. The
    // cheap cooldown test comes before the search for neighbours.
    const Ref<Attack> cry = first_timed_attack(*self);
    if (!cry || cry->disabled || !cooldown_reached(store, *cry)) return false;
    const double range = num(cry->extra.get("range"));
    const std::vector<EntityPtr> near =
        find_enemies_in_range(store, store.entities, where(*self), 0, range, cry->vis_flags, cry->vis_bans);
    if (static_cast<double>(near.size()) >= num(cry->extra.get("min_targets"), 1)) return true;
    // With too few enemies near, the timer is moved so that the cooldown ends fts(30) from now,
    // which spares a search every tick. With a cooldown of 10 at time 100, ts becomes 90 + fts(30)
    // and the next search comes at about 100 + fts(30).
    cry->ts = store.tick_ts - cry->cooldown.value_or(0) + fts(30);
    return false;
}

Task<> y_war_cry(Store& store, EntityPtr self, EntityPtr steps) {
    // The attack is used without a null check, so call this only when first_timed_attack gives
    // one, as the loop on foot does.
    const Ref<Attack> cry = first_timed_attack(*self);
    end_walk(*self);
    animation_start(self, cry->animation, std::nullopt, store.tick_ts, false);
    if (steps)
        queue_sound(store, name_of(free_field(*steps, "sound")), Value(Table::make_record({{"delay", fts(11)}})));
    // A break during the cast leaves before the cooldown is restarted and before any aura exists,
    // so the cry isn't spent and can be tried again.
    const bool broken = co_await y_enemy_wait(store, self, cry->cast_time.value_or(0));
    if (broken) co_return;
    cry->ts = store.tick_ts;
    if (const Table* auras = cry->extra.get("auras").if_table()) {
        for (const Value& name : auras->array()) {
            EntityPtr a = make_at(store, name.string_or(""), where(*self));
            if (!a) continue;
            // The aura's owner and start time are set before it is queued, so its own script
            // begins with both in place.
            if (a->aura) {
                a->aura->source_id = self->id;
                a->aura->ts = store.tick_ts;
            }
            queue_insert(store, a);
        }
    }
    // The auras are already queued and the cooldown running, so an interruption here only cuts the
    // animation short.
    const bool interrupted = co_await y_enemy_animation_wait(store, self);
    (void)interrupted;
}

// --- the flight from the exploding cart ---

Task<> y_thrown_back(Store& store, EntityPtr self) {
    Entity& boss = *self;
    const PathDb* paths = store.services.path_db;
    const int back = static_cast<int>(field(boss, "nodes_knockback"));
    const int pi = static_cast<int>(boss.nav_path->pi);
    // Clamped to the first node: from node 60 with a knockback of 20 it lands at 40, from node 10
    // it lands at 1.
    const int ni = std::max(1, static_cast<int>(boss.nav_path->ni) - back);
    const Vec2 from = where(boss) + Vec2{0, 50};
    // Without a path database or a position for that node, the boss comes down where it stands.
    const Vec2 to = paths ? paths->node_pos({pi, 1, ni}).value_or(where(boss)) : where(boss);
    const double flight = field(boss, "fly_time", 1);
    const double height = field(boss, "fly_height", 150);
    EntityPtr picture = make_at(store, free_field(boss, "fly_bullet").string_or(""), from);
    if (picture) {
        picture->extra.set("source_id", Value(static_cast<double>(boss.id)));
        queue_insert(store, picture);
    }
    const double start = store.tick_ts;
    while (!time_reached(store.tick_ts - start, flight)) {
        const double t = std::clamp((store.tick_ts - start) / flight, 0.0, 1.0);
        if (picture && picture->pos) {
            picture->pos->x = from.x + (to.x - from.x) * t;
            // The last term adds an arc over the straight line, zero at both ends and highest
            // halfway: with a height of 150, t = 0.5 gives 4 * 150 * 0.25 = 150.
            picture->pos->y = from.y + (to.y - from.y) * t + 4 * height * t * (1 - t);
        }
        co_await next_tick();
    }
    if (picture) {
        // Removal is only queued, so the picture is hidden first to keep it from showing beside
        // the boss.
        if (Sprite* s = body(picture)) s->hidden = true;
        queue_remove(store, picture);
    }
    boss.pos->x = to.x;
    boss.pos->y = to.y;
    // The subpath and node must match those used for `to`, or the next walk would start from a
    // different place than the landing.
    boss.nav_path->spi = 1;
    boss.nav_path->ni = ni;
}

// Takes the boss from cart to foot in one uninterrupted sequence. Damage stays ignored and all
// bans stay set until it has got up, and clearing `is_pushing_cart` near the end is what lets the
// caller's pushing loop finish.
Task<> y_explode_and_land(Store& store, EntityPtr self, std::uint32_t saved_bans) {
    Entity& boss = *self;
    end_walk(boss);
    // Releases the path controller from its main loop, which then reopens the road and lays the
    // remaining trail sections.
    set_flag(boss, "triggered_explosion", true);
    set_flag(boss, "trigger_deselect", true);
    if (boss.vis) set_bans(*boss.vis, F_ALL);
    queue_sound(store, name_of(free_field(boss, "sound_explosion")));
    if (EntityPtr fx = make_at(store, free_field(boss, "explosion_fx").string_or(""), k_centre)) {
        if (Sprite* s = body(fx)) s->ts = store.tick_ts;
        queue_insert(store, fx);
    }
    s35_shake(store, 1, 2, 3);
    if (Sprite* s = body(self)) s->hidden = true;
    if (boss.health_bar) boss.health_bar->hidden = true;
    co_await y_thrown_back(store, self);

    // On foot from here.
    if (Sprite* s = body(self)) {
        s->hidden = false;
        if (const std::optional<Name> prefix = name_of(free_field(boss, "prefix_on_foot"))) s->prefix = *prefix;
    }
    if (boss.health_bar) boss.health_bar->offset = Vec2{0, 130};
    // Only the x offsets return to zero; the y offsets keep the values they had with the cart.
    if (boss.unit) {
        boss.unit->hit_offset.x = 0;
        boss.unit->marker_offset.x = 0;
        boss.unit->mod_offset.x = 0;
    }
    if (boss.motion) boss.motion->max_speed = field(boss, "normal_speed");
    set_walk_animations(self, "walk");
    if (boss.ui) boss.ui->click_rect = Rect{{-60, 0}, {120, 100}};
    // Undoes the disabling done at the start of the boss's update.
    if (Ref<Attack> melee = first_melee(boss)) melee->disabled = false;
    if (Ref<Attack> cry = first_timed_attack(boss)) {
        cry->disabled = false;
        // The cooldown starts now, so the first cry can't come before a full cooldown has gone by.
        cry->ts = store.tick_ts;
    }
    Task<> land = y_animation_play(store, self, Name("land"), std::nullopt, store.tick_ts);
    co_await std::move(land);
    animation_start(self, Name("land_idle"), std::nullopt, store.tick_ts, true);
    Task<bool> w1 = y_wait(store, 1);
    co_await std::move(w1);
    s35_shake(store, 1, 1, 3);
    Task<bool> w2 = y_wait(store, 1);
    co_await std::move(w2);
    Task<> up = y_animation_play(store, self, Name("land_get_up"), std::nullopt, store.tick_ts);
    co_await std::move(up);

    // From this line on the boss can be hurt again. The unbanning and the flags follow without a
    // wait between them, so no tick sees a half-finished change.
    boss.health->ignore_damage = false;
    // `saved_bans` is the set from before the rage. Its F_BLOCK bit is dropped so that soldiers
    // can block the boss on foot, and its other bits come back unchanged.
    if (boss.vis) set_bans(*boss.vis, saved_bans & ~F_BLOCK);
    set_flag(boss, "is_pushing_cart", false);
    set_flag(boss, "trigger_deselect", false);
    // The bar stays hidden at full health, which can happen when the boss raged because of its
    // place on the road and not through damage.
    if (boss.health_bar) boss.health_bar->hidden = boss.health->hp.value_or(boss.health->hp_max) >= boss.health->hp_max;
    if (WaveDb* waves = wave_db_of(store)) waves->start_manual_wave(k_stage_08_boss_wave);
    emit_signal(store, "boss_fight_start", Value(static_cast<double>(boss.id)));
}

// --- the death: the army falls with the boss ---

Task<> y_boss_death(Store& store, EntityPtr self) {
    Entity& boss = *self;
    end_walk(boss);
    // The marks on riders, crows and catapults go in before kill_all_enemies, so they are already
    // set when that call runs.
    for (const EntityPtr& r : find_all_t(&store, "enemy_rider_goblin")) r->extra.set("forced_death", Value(true));
    for (const EntityPtr& c : find_all_t(&store, "enemy_stage_08_cloud_of_crows"))
        c->extra.set("spawn_count", Value(0.0));
    for (const EntityPtr& c : find_all_t(&store, "decal_stage_08_goblin_catapult")) {
        c->extra.set("taps_to_explode", Value(0.0));
        c->extra.set("spawn_count", Value(0.0));
        if (c->ui) c->ui->clicked = true;
    }
    kill_all_enemies(store, true, false);
    stop_sounds(store, free_field(boss, "sounds_to_stop"));
    if (WaveDb* waves = wave_db_of(store)) {
        // The boss may die while still pushing, before it has started this wave, so the wave is
        // stopped only if it has a status and is pending or running.
        const WaveStatus* wave = waves->get_wave_status(k_stage_08_boss_wave);
        if (wave && (wave->state == WaveState::pending || wave->state == WaveState::running))
            waves->stop_manual_wave(k_stage_08_boss_wave);
    }
    store.waves_finished = true;
    queue_sound(store, name_of(free_field(boss, "sound_death")));
    animation_start(self, Name("death"), std::nullopt, store.tick_ts, false);
    // The shake comes 26 frames into the death animation, and the wait after it covers the rest.
    Task<bool> w = y_wait(store, fts(26));
    co_await std::move(w);
    s35_shake(store, 0.5, 0.5, 1);
    Task<> fall = y_animation_wait(store, self);
    co_await std::move(fall);
    // Sent once the fall has finished, so listeners don't react while the boss is still falling.
    emit_signal(store, "boss-killed", Value(static_cast<double>(boss.id)));
    set_flag(boss, "bossfight_ended", true);
}

// Both loops leave through the same death sequence. A death while pushing breaks the first loop,
// the second is then skipped because is_dead holds, and y_boss_death runs.
Task<> enemy_boss_stage_08_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Entity& boss = *self;
    if (Ref<Attack> melee = first_melee(boss)) melee->disabled = true;
    if (Ref<Attack> cry = first_timed_attack(boss)) cry->disabled = true;
    set_flag(boss, "is_pushing_cart", true);
    if (EntityPtr road = make_at(store, "controller_stage_08_boss_path", where(boss))) {
        road->extra.set("boss_ref", Value(static_cast<double>(boss.id)));
        queue_insert(store, road);
    }
    const EntityPtr steps =
        spawn_with(store, free_field(boss, "sound_steps_t").string_or(""), where(boss), boss, "source_id");
    // Must be read before the rage sets F_ALL; read later, it would hand the full ban back to the
    // boss on foot.
    const std::uint32_t saved_bans = boss.vis ? boss.vis->bans : 0;
    animation_start(self, Name("walk"), std::nullopt, store.tick_ts, true);

    KeptField pushing("is_pushing_cart"), rage("enraged"), walk_ts("_walk_ts"), rage_hp("rage_hp"),
        nodes_to_enrage("nodes_to_enrage");
    // Pushing the cart: hurt but harmless, until it rages and the cart blows up at the gate.
    while (pushing.of(boss).truthy()) {
        if (is_dead(boss)) break;
        if (is_stunned(boss)) {
            // Ending the walk stops the footsteps during the stun and makes the next moving pass
            // restart the walk animation.
            end_walk(boss);
            co_await y_enemy_stun(store, self);
            continue;
        }
        const bool enraged = rage.of(boss).truthy();
        // Only an empty `_walk_ts` begins a walk; calling this on each pass would restart the
        // animation and cues every step.
        if (walk_ts.of(boss).is_nil()) begin_walk(store, self, enraged ? "cart_rush" : "cart_walk");
        const std::optional<int> left = nodes_left(store, boss);
        // The same stop test serves twice: the first time it starts the rage, the second time the
        // explosion. When enraged, 75 nodes left still means charging and 74 means stop. An
        // unknown distance never stops the boss by itself.
        const bool stop = enraged ? (left && *left < k_nodes_to_explode)
                                  : (below_rage(boss, rage_hp) || (left && *left < num(nodes_to_enrage.of(boss))));
        if (!stop) {
            const bool walked = co_await y_enemy_walk_step(store, self, Name("walk"));
            // A step that did no walking may not have waited either, so this gives up the tick and
            // keeps the loop from spinning.
            if (!walked) co_await next_tick();
            continue;
        }
        if (!enraged) {
            end_walk(boss);
            set_flag(boss, "enraged", true);
            // Set together with the bans and the damage block before the "angry" animation, so the
            // boss is already protected while it plays.
            if (boss.motion) boss.motion->max_speed = field(boss, "speed_cart_rage");
            queue_sound(store, name_of(free_field(boss, "sound_angry")));
            if (boss.vis) set_bans(*boss.vis, F_ALL);
            boss.health->ignore_damage = true;
            Task<> angry = y_animation_play(store, self, Name("angry"), std::nullopt, store.tick_ts);
            co_await std::move(angry);
            set_walk_animations(self, "rush");
            // The next pass judges the distance by the enraged limit, so a boss already under 75
            // nodes goes straight to the explosion.
            continue;
        }
        co_await y_explode_and_land(store, self, saved_bans);
    }

    // On foot: it walks, stops for soldiers and cries out when enough of its army is near.
    while (!is_dead(boss)) {
        if (is_stunned(boss)) {
            end_walk(boss);
            co_await y_enemy_stun(store, self);
            continue;
        }
        // Kept to tell whether any time went by in this pass; see the check at the end of the
        // loop.
        const double pass_ts = store.tick_ts;
        begin_walk(store, self, "walk");
        EnemyBreakFn ready = [](Store& s, const EntityPtr& e) { return war_cry_ready(s, e); };
        const EnemyWalkResult walk = co_await y_enemy_walk_until_blocked(store, self, false, ready);
        end_walk(boss);
        if (is_dead(boss)) break;
        if (walk.blocker) {
            const bool arrived = co_await y_wait_for_blocker(store, self, walk.blocker);
            // Fights for as long as the blocker can be reached. A round that reports no fight ends
            // the loop, and the outer pass then looks at stun, death and walking afresh.
            while (arrived && can_melee_blocker(store, boss, walk.blocker)) {
                const bool fought = co_await y_enemy_melee_attacks(store, self, walk.blocker);
                if (!fought) break;
                co_await next_tick();
            }
        } else if (const Ref<Attack> cry = first_timed_attack(boss); cry && cooldown_passed(store, *cry)) {
            // The cooldown is tested again because the walk can end for other reasons. A search
            // that found too few enemies has moved the timer, so it doesn't lead here.
            co_await y_war_cry(store, self, steps);
        }
        // A pass that found nothing to do this tick (a blocker not yet in reach) waits for the next.
        if (store.tick_ts == pass_ts) co_await next_tick();
    }
    co_await y_boss_death(store, self);
}

// --- the steps controller ---

Task<> controller_boss_sound_steps_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const auto boss_id = static_cast<EntityId>(field(*self, "source_id", -1));
    // `walk_ts` is the walk last seen, `restart` the time its cues count from, and `next_cue` the
    // number of cues already played since then.
    std::optional<double> walk_ts, restart;
    double last_runs = 0;
    std::size_t next_cue = 0;
    KeptField boss_walk_ts("_walk_ts"), step_cues("step_cues"), step_mode("_step_mode");
    while (true) {
        const EntityPtr boss = find_entity(store, boss_id);
        if (!boss || is_dead(*boss)) break;
        const Value& ts = boss_walk_ts.of(*boss);
        const Sprite* s = body(boss);
        if (ts.is_nil()) {
            // Forgetting the walk makes the next non-empty time count as new.
            walk_ts.reset();
        } else {
            if (!walk_ts || *walk_ts != ts.as_number()) {
                walk_ts = ts.as_number();
                restart = *walk_ts;
                next_cue = 0;
            } else if (s && s->runs > last_runs) {
                // The sprite has finished another loop, so the cues start over from this tick and
                // stay in time with the feet.
                restart = store.tick_ts;
                next_cue = 0;
            }
            const Table* cues =
                rec(step_cues.of(*self), step_mode.of(*boss).string_or("")).if_table();
            // Cue times are offsets from `restart`, and at() counts from 1 while `next_cue` counts
            // from 0. Cues of 0.2 and 0.6 with a restart at 10 sound at 10.2 and 10.6, then
            // nothing until the next loop. The 1e-9 keeps rounding from delaying a cue by a tick.
            if (cues && restart && next_cue < cues->length() &&
                store.tick_ts + 1e-9 >= *restart + cues->at(next_cue + 1).number_or(0)) {
                ++next_cue;
                queue_sound(store, name_of(free_field(*self, "sound")));
            }
        }
        // Recorded on every tick, even when not walking, so loops of other animations aren't
        // mistaken for a step cycle.
        last_runs = s ? s->runs.get() : 0;
        co_await next_tick();
    }
    queue_remove(store, self);
}

// --- the path controller ---

Task<> controller_boss_path_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const auto boss_id = static_cast<EntityId>(field(*self, "boss_ref", -1));
    PathDb* paths = store.services.path_db;
    const double width = field(*self, "sections_width", 100);
    const double offset = field(*self, "start_offset");
    const std::string trail_t(free_field(*self, "sections_decals_t").string_or(""));
    const std::string prefix(free_field(*self, "sections_decals_prefix").string_or(""));
    std::vector<EntityPtr> trail;
    // Each piece is told apart by the sprite name, the prefix followed by its section number, and
    // is kept in `trail` for removal at the end.
    const auto lay = [&](int section) {
        if (EntityPtr d = make_at(store, trail_t, k_centre)) {
            if (Sprite* s = body(d)) s->name = Name(prefix + std::to_string(section));
            queue_insert(store, d);
            trail.push_back(d);
        }
    };
    // A negative width lays the trail for a road that runs westward.
    const auto passed = [width](double x, double line) { return width >= 0 ? x > line : x < line; };
    // Section n is laid once the boss passes n * width + offset. With width 100 and offset 200
    // those lines are x = 200, 300 and so on; a jump past several lays them all in one tick.
    int section = 0;
    int closed_from = 1;
    const std::optional<int> end = paths ? paths->get_end_node(k_stage_08_boss_path) : std::nullopt;
    double last_rumble = store.tick_ts;
    EntityPtr boss = find_entity(store, boss_id);
    KeptField exploded("triggered_explosion"), walk_every("loop_walk_every"), got_up("ready_to_get_up");
    while (boss && !exploded.of(*boss).truthy()) {
        if (is_dead(*boss)) break;
        while (section < k_trail_sections && passed(where(*boss).x, section * width + offset)) lay(section++);
        // Without `loop_walk_every` the interval falls back to 1e99, so the rumble doesn't play.
        if (time_passed(store.tick_ts - last_rumble, num(walk_every.of(*boss), 1e99))) {
            last_rumble = store.tick_ts;
            queue_sound(store, name_of(free_field(*boss, "sound_walk_loop")));
        }
        const int ahead = static_cast<int>(boss->nav_path ? boss->nav_path->ni : 1) + k_stage_08_open_ahead;
        // Ranges are replaced only when the boss has moved forward. At node 20, `ahead` is 26 and
        // nodes 26 to the end are closed. The old range must be removed with the same start it was
        // added with, which is why `closed_from` is kept.
        if (paths && end && closed_from < ahead) {
            paths->remove_invalid_range(k_stage_08_boss_path, closed_from, *end);
            paths->add_invalid_range(k_stage_08_boss_path, ahead, *end, NF_ALL);
            closed_from = ahead;
        }
        co_await next_tick();
        boss = find_entity(store, boss_id);
    }
    // Reached after the explosion or a death, so the road doesn't stay closed once the cart is
    // gone.
    if (paths && end) paths->remove_invalid_range(k_stage_08_boss_path, closed_from, *end);
    while (section < k_trail_sections) lay(section++);
    while (boss && store.entities.count(boss->id) && !got_up.of(*boss).truthy()) co_await next_tick();
    // The pieces stay until `ready_to_get_up` is on or the boss has left the store, then go
    // together with the controller.
    for (const EntityPtr& d : trail) queue_remove(store, d);
    queue_remove(store, self);
}

}  // namespace

// The path controller's key is the name the boss's update spawns; the steps controller's name
// comes from the boss's `sound_steps_t` instead, so that data has to agree with the key here.
void register_stage_08_boss_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_boss_stage_08"].update = &enemy_boss_stage_08_update;
    s["controller_stage_08_boss_sound_steps"].update = &controller_boss_sound_steps_update;
    s["controller_stage_08_boss_path"].update = &controller_boss_path_update;
}

}  // namespace zq::game
