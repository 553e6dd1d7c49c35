// Stage 10's boss: it walks and fights as an enemy, freezes the towers it
// passes (an icicle barrage and a block of ice on each tower in reach) and
// rests after each freeze; its death ends the fight. And the block of ice,
// which melts after a while or breaks under the player's taps.

#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_10.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

namespace kit = stage_object_kit;

// Two scripts carry the boss fight: one coroutine runs the boss up to its death, and three hooks
// run the ice on a frozen tower. The boss walks and fights through the shared enemy code until its
// break test finds the freeze due and a tower in reach; y_freeze then takes over, and the trigger
// stays set until a freeze has been completed. Death leaves the loop for y_death. The ice raises
// its tower's block count after a random delay, and its remove hook lowers it again, with the
// _blocking field joining the two.
std::string attack_text(const Attack& a, std::string_view key) {
    return std::string(a.extra.get(key).string_or(""));
}

// A missing or non-numeric field gives the fallback, so a freeze without random_icicles asks for 0
// of them instead of leaving the count unset.
double attack_number(const Attack& a, std::string_view key, double fallback = 0) {
    return a.extra.get(key).number_or(fallback);
}

// The prefix is added here: the key tower_freeze plays what the field sound_tower_freeze holds.
void sound_of(Store& store, const Entity& e, const char* key) {
    queue_sounds(store, e.extra.get(std::string("sound_") + key));
}



// Runs once boss_update has left its loop. Outside the campaign there is no cinematic and no
// camera pan, and the first wait is 0.5 seconds instead of 2.5; the other steps are the same.
Task<> y_death(Store& store, EntityPtr self) {
    const bool campaign = store.level_mode == GAME_MODE_CAMPAIGN;
    const Ref<Attack> freeze = first_timed_attack(*self);
    const std::string tired = freeze ? attack_text(*freeze, "animation_tired") : "idle";
    animation_start(self, Name(tired), std::nullopt, store.tick_ts, true, 1);
    if (campaign) s35_open_cinematic(store);
    kill_all_enemies(store, true, false);
    if (WaveDb* waves = wave_db_of(store)) {
        const WaveStatus* wave = waves->get_wave_status("BOSS1");
        if (wave && (wave->state == WaveState::pending || wave->state == WaveState::running))
            waves->stop_manual_wave("BOSS1");
    }
    const BuildTarget target = store.services.db ? store.services.db->target : BuildTarget{};
    if (campaign) s35_pan(store, 2, where(*self), OVm<double>(target, 1.0, 1.3));
    co_await y_wait(store, campaign ? 2.5 : 0.5);
    queue_sound(store, name_of(free_field(*self, "sound_death")));
    sound_of(store, *self, "defeat_chest_bang");
    co_await kit::play(store, self, "death");
    sound_of(store, *self, "defeat_roar");
    animation_start(self, Name("death_loop"), std::nullopt, store.tick_ts, true, 1);
    sound_of(store, *self, "defeat_rumble");
    s35_spawn(store, free_field(*self, "death_rumble_fx").string_or(""), Vec2{512, 384});
    s35_shake(store, 1, 8, 3);
    // Enemies that came in since the first sweep, during the wait and the death animation, go
    // here.
    kill_all_enemies(store, true, false);
    co_await y_animation_wait(store, self);
    emit_signal(store, "boss-killed", Value(static_cast<double>(self->id)));
    // Set last, after the animation wait and the boss-killed signal, so a reader of this field can
    // take the sequence above as finished.
    self->extra.set("bossfight_ended", true);
}

// The freeze: false when death or a stun broke its wind-up.
Task<bool> y_freeze(Store& store, EntityPtr self, Ref<Attack> freeze) {
    animation_start(self, freeze->animation, std::nullopt, store.tick_ts, false, 1);
    const Sprite& body = *self->render->sprites.front();
    Vec2 hit = freeze->hit_offset.value_or(Vec2{});
    // The offset is written for the unflipped sprite: {40, 10} becomes {-40, 10} when the sprite
    // is mirrored.
    if (body.flip_x) hit.x = -hit.x;
    const std::string decal = attack_text(*freeze, "hit_decal");
    if (!decal.empty()) s35_spawn(store, decal, where(*self) + hit);
    // A break here leaves freeze->ts untouched and the caller's trigger set, so the freeze starts
    // again from the top once the stun is over.
    if (co_await y_enemy_wait(store, self, freeze->hit_time.value_or(0))) co_return false;
    sound_of(store, *self, "tower_freeze");
    // The cooldown counts from the hit, so the rest below is part of it: with a cooldown of 20 and
    // a tired_time of 5, no more than 15 seconds are left when the rest ends.
    freeze->ts = store.tick_ts;
    // The enemy count is an explicit 0, since none would bring in the controller's default.
    if (const EntityPtr c = s35_find(store, attack_text(*freeze, "icicle_controller")))
        s10_request_icicles(*c, attack_number(*freeze, "random_icicles"), attack_number(*freeze, "allies_icicles"), 0);
    if (EntityPtr aura = make_at(store, attack_text(*freeze, "aura"), where(*self))) {
        // Source and start time go in before the aura is queued, so it enters the store already
        // tied to the boss and timed from this tick.
        aura->aura->source_id = self->id;
        aura->aura->ts = store.tick_ts;
        queue_insert(store, aura);
    }
    co_await y_animation_wait(store, self);
    animation_start(self, Name(attack_text(*freeze, "animation_tired")), std::nullopt, store.tick_ts, true, 1);
    // The tired animation loops, so this clock has to end it. Death cuts the rest short; a stun
    // does not.
    const double rest = store.tick_ts;
    while (!is_dead(*self) && !time_reached(store.tick_ts - rest, attack_number(*freeze, "tired_time"))) co_await next_tick();
    co_await kit::play(store, self, attack_text(*freeze, "animation_tired_end"));
    co_return true;
}

// The order of the tests in the loop matters. A cinematic holds the boss still and is looked at
// before death, so a dead boss starts its death sequence only after that flag is cleared. A stun
// comes before a pending freeze, which waits for it.
Task<> boss_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (self->render && !self->render->sprites.empty()) {
        Sprite& s = *self->render->sprites.front();
        if (!s.angles.is_table()) s.angles = Value(Table::make());
        s.angles.as_table()->set("walk", Value(Table::make({"walk", "walk", "walk_front"})));
    }
    const Ref<Attack> freeze = first_timed_attack(*self);
    // Starting the clock here makes a full cooldown pass before the first freeze.
    if (freeze) freeze->ts = store.tick_ts;
    bool triggered = false;
    double last_look = -1;
    // Breaks off walking and fighting for a cinematic or a due freeze. The tower search comes last
    // and runs at most every quarter second: after a look at 10.0 that found nothing, a call at
    // 10.1 answers false and one at 10.25 looks again. A last_look of -1 means no look so far.
    const EnemyBreakFn ready = [&triggered, &last_look, freeze](Store& s, const EntityPtr& e) {
        if (s10_flag(*e, "cinematic") || triggered) return true;
        if (!freeze || (last_look >= 0 && !time_reached(s.tick_ts - last_look, 0.25)) || !cooldown_reached(s, *freeze)) return false;
        last_look = s.tick_ts;
        triggered = stage_object_kit::towers_in_aura_reach(s, where(*e), attack_text(*freeze, "aura"));
        return triggered;
    };
    while (true) {
        if (s10_flag(*self, "cinematic")) {
            co_await next_tick();
            continue;
        }
        if (is_dead(*self)) break;
        if (enemy_interrupted(*self)) {
            co_await y_enemy_stun(store, self);
            continue;
        }
        if (triggered && freeze) {
            if (co_await y_freeze(store, self, freeze)) triggered = false;
            continue;
        }
        if (co_await y_enemy_mixed_walk_melee_ranged(store, self, false, ready, ready)) co_await next_tick();
    }
    co_await y_death(store, self);
}

// ---- the block of ice ----

bool block_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr tower = self->modifier ? find_entity(store, self->modifier->target_id.value_or(0)) : EntityPtr();
    if (!tower || !tower->pos) {
        queue_remove(store, self);
        return false;
    }
    self->pos = tower->pos;
    return true;
}

// Undoes the tower_block_inc of block_update, and only if it took place: a block removed during
// its spawn delay has no _blocking mark and must not lower a count it did not raise.
bool block_remove(const EntityPtr& self, Store& store, MainScript&) {
    if (!self->extra.get("_blocking").truthy()) return true;
    if (const EntityPtr tower = find_entity(store, self->modifier->target_id.value_or(0))) tower_block_dec(tower);
    return true;
}

Task<> block_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const FreeFields& f = self->extra;
    const bool tappable = f.get("tap_removable").truthy();
    EntityPtr hint;
    if (tappable) hint = s35_spawn(store, f.get("tap_tutorial").string_or(""), where(*self) + point_of(f.get("tut_offset")).value_or(Vec2{}));
    const std::string start(f.get("anim_start").string_or(""));
    if (!start.empty()) animation_start(self, Name(start), std::nullopt, store.tick_ts, false, 1);
    co_await y_wait(store, frandom(store, 0, f.get("spawn_delay_max").number_or(0)));
    const EntityPtr tower = find_entity(store, self->modifier->target_id.value_or(0));
    if (tower) {
        tower_block_inc(tower);
        self->extra.set("_blocking", true);
    }
    // The duration runs from the moment the tower is blocked, so the random delay does not shorten
    // the hold.
    self->modifier->ts = store.tick_ts;
    co_await y_animation_wait(store, self);
    const std::string loop(f.get("anim_loop").string_or(""));
    if (!loop.empty()) animation_start(self, Name(loop), std::nullopt, store.tick_ts, self->render->sprites.front()->loop, 1);
    const double melt = f.get("end_anim_duration").number_or(0);
    const int needed = static_cast<int>(f.get("taps_to_remove").number_or(1));
    int taps = 0;
    double last_tap = store.tick_ts;
    // Time runs out early by end_anim_duration: a duration of 10 with 1 for the end leaves the
    // loop at 9. Enough taps end it sooner if tap_removable is set.
    while (!time_reached(store.tick_ts - self->modifier->ts, self->modifier->duration.value_or(0) - melt) &&
           !(tappable && taps >= needed)) {
        // A tap within 0.11 seconds of the last counted one, or of the start of the loop, does not
        // count, yet it is cleared below like the others so that it cannot count later.
        if (tappable && s35_tapped(*self) && time_passed(store.tick_ts - last_tap, 0.11)) {
            ++taps;
            last_tap = store.tick_ts;
            s35_modifier(store, f.get("tap_shake_mod_t").string_or(""), self->id, self->id);
        }
        s35_clear_tap(*self);
        co_await next_tick();
    }
    s35_set_clickable(*self, false);
    const std::string out(f.get("fx_out").string_or(""));
    if (!out.empty()) s35_spawn(store, out, where(*self));
    sound_of(store, *self, "free_tower");
    if (hint) queue_remove(store, hint);
    // The sprite goes at once while the entity stays half a second longer. The tower's count is
    // lowered in block_remove, not here.
    if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->hidden = true;
    co_await y_wait(store, 0.5);
    queue_remove(store, self);
}

}  // namespace

void register_stage_10_boss_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t[k_s10_boss].update = &boss_update;
    t[k_s10_block].insert = &block_insert;
    t[k_s10_block].update = &block_update;
    t[k_s10_block].remove = &block_remove;
}

}  // namespace zq::game
