/*
 * Runs the stage-19 barracks tower, the knight it posts, and a bandit princess whose emoji is
 * shown once. The tower's insert creates the knight of slot 1, and its update then refills slots,
 * copies bought powers onto the knights and answers a moved rally point. Tower and knight meet
 * through `Barrack::soldiers`, where the id of slot n sits at index n - 1 and 0 means the slot was
 * never filled. The knight's own update first waits out the stun that the tower may have given it
 * as a sprite name, then hands over to the common barrack soldier routine.
 */
#include "game/towers/tower_barracks_stage_19.hpp"

#include <string>

#include "framework/behaviours/barracks.hpp"
#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/melee_slots.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_files.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/towers_ii_kit.hpp"

namespace zq::game {

namespace {

// A first campaign play that shows its cutscenes: the intro releases the knight.
bool intro_plays(const Store& store) {
    return store.level_mode == GAME_MODE_CAMPAIGN && !store.restarted &&
           !(store.level && store.level->extra.get("skip_cutscenes").truthy());
}

double power_of(const Entity& t, std::string_view key) { return zq::game::power_level(t, key); }

// Sets absolute values from the tower's current levels, so calling it again on the same knight
// changes nothing. A level below 1 leaves the knight's attack as its template made it.
void apply_powers(const EntityPtr& t, const EntityPtr& k) {
    if (const double l = power_of(*t, "aoe"); l >= 1 && k->melee && k->melee->attacks.size() >= 2) {
        Attack& a = *k->melee->attacks[1];
        a.disabled = false;
        a.damage_min = tk::level_value(t->extra.get("aoe_damage_min"), l);
        a.damage_max = tk::level_value(t->extra.get("aoe_damage_max"), l);
    }
    if (const double l = power_of(*t, "ricochet"); l >= 1 && k->ranged && !k->ranged->attacks.empty()) {
        k->ranged->attacks[0]->disabled = false;
        k->ranged->attacks[0]->level = l;
    }
}

// Fills the 1-based `slot` with a new knight and overwrites the id stored there. If the template
// yields no soldier, nothing is queued or stored, and the update tries the slot again on a later
// tick.
EntityPtr knight_for(Store& store, const EntityPtr& t, std::size_t slot, bool first) {
    Barrack& b = *t->barrack;
    EntityPtr k = tk::make_at(store, b.soldier_type.view(), pos_of(*t));
    if (!k || !k->soldier) return {};
    k->soldier->tower_id = t->id;
    k->soldier->extra.set("tower_soldier_idx", static_cast<double>(slot));
    const RallyPlace place = rally_formation_position(static_cast<int>(slot), b, static_cast<int>(b.max_soldiers));
    tk::rally_to(*k, place, false, true);
    // Only a slot's first knight can start stunned; a replacement for a fallen one starts in
    // "idle" even while the intro conditions still hold.
    if (tk::has_sprite(k, 1)) sprite_at(k, 1).name = Name(first && intro_plays(store) ? "stun_idle" : "idle");
    apply_powers(t, k);
    queue_insert(store, k);
    // Grows the list before the write below: slot 1 on an empty list makes size 1 and writes index
    // 0.
    if (b.soldiers.size() < slot) b.soldiers.resize(slot, 0);
    b.soldiers[slot - 1] = k->id;
    emit_signal(store, "tower-spawn", t->id, k->id);
    return k;
}

}  // namespace

bool tower_barracks_stage_19_insert(const EntityPtr& self, Store& store, MainScript& script) {
    tower_barrack_insert(self, store, script);
    knight_for(store, self, 1, true);
    return true;
}

Task<> tower_barracks_stage_19_update(EntityPtr t, Store& store, Ref<MainScript>) {
    Barrack& b = *t->barrack;
    for (;;) {
        // Running this every tick is what carries a purchase to a knight already in the field, or
        // to one still queued for insertion.
        for (EntityId id : b.soldiers)
            if (const EntityPtr k = find_live_or_queued(store, id)) apply_powers(t, k);
        if (!t->tower->blocked) {
            const auto n = static_cast<std::size_t>(b.max_soldiers);
            for (std::size_t slot = 1; slot <= n; ++slot) {
                // A fallen knight leaves its nonzero id behind, so `first` is false for its
                // replacement.
                const bool first = slot > b.soldiers.size() || b.soldiers[slot - 1] == 0;
                const EntityPtr k = first ? EntityPtr() : find_live_or_queued(store, b.soldiers[slot - 1]);
                if (!k) knight_for(store, t, slot, first);
            }
        }
        if (b.rally_new) {
            b.rally_new = false;
            emit_signal(store, "rally-point-changed", t->id);
            bool any_alive = false;
            for (std::size_t i = 0; i < b.soldiers.size(); ++i) {
                // This lookup can also return a knight that is dead but still in the store. It
                // gets the new place too, but only a living one lets the sound play.
                const EntityPtr k = find_entity(store, b.soldiers[i]);
                if (!k) continue;
                any_alive = any_alive || !is_dead(*k);
                const RallyPlace place = rally_formation_position(static_cast<int>(i + 1), b, static_cast<int>(b.max_soldiers),
                                                                  b.rally_angle_offset);
                tk::rally_to(*k, place, true, false);
            }
            if (any_alive && t->sound_events) queue_sounds(store, t->sound_events->change_rally_point);
        }
        co_await next_tick();
    }
}

Task<> soldier_black_knight_barracks_stage_19_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    if (self->vis) {
        // Bans stashed as a number are put back once, and the stash is cleared so that a later run
        // does not apply them again.
        if (const Value& stash = self->vis->extra.get("_bans"); stash.is_number()) {
            set_bans(*self->vis, static_cast<std::uint32_t>(stash.as_number()));
            self->vis->extra.set("_bans", Value());
        }
    }
    // The stun has no flag of its own: it lasts while sprite 1 carries one of these two names, so
    // whoever renames the sprite releases the knight.
    const auto stunned = [&] {
        if (!tk::has_sprite(self, 1)) return false;
        const std::string_view n = sprite_at(self, 1).name.get().view();
        return n == "stun_idle" || n == "stun_end";
    };
    if (stunned()) {
        if (self->health_bar) self->health_bar->hidden = true;
        while (stunned() && !is_dead(*self)) co_await next_tick();
        // A knight that died while stunned keeps its bar hidden.
        if (!is_dead(*self) && self->health_bar) self->health_bar->hidden = false;
    }
    Task<> rest = soldier_barrack_update(self, store, script);
    co_await std::move(rest);
}

// Plays one round on sprite 2, in, loop, out, and then ends. Without that sprite it stops after
// the delay.
Task<> bandit_princess_blackguard_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (const double d = self->extra.get("emoji_start_delay").number_or(0); d > 0) {
        Task<> w = tk::wait_for(store, d);
        co_await std::move(w);
    }
    if (!tk::has_sprite(self, 2)) co_return;
    sprite_at(self, 2).hidden = false;
    Task<> in = tk::play_wait(store, self, 2, "bandit_princess_emoji_in");
    co_await std::move(in);
    tk::play(store, self, 2, "bandit_princess_emoji_run", true);
    // The looping animation is started without waiting for it, so this wait alone decides how long
    // it shows.
    Task<> run = tk::wait_for(store, self->extra.get("emoji_run_duration").number_or(0));
    co_await std::move(run);
    Task<> out = tk::play_wait(store, self, 2, "bandit_princess_emoji_out");
    co_await std::move(out);
    sprite_at(self, 2).hidden = true;
}

void register_barracks_stage_19_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_barracks_stage_19",
         {.insert = &tower_barracks_stage_19_insert, .update = &tower_barracks_stage_19_update}},
        {"soldier_black_knight_barracks_stage_19", {.update = &soldier_black_knight_barracks_stage_19_update}},
        {"bandit_princess_blackguard", {.update = &bandit_princess_blackguard_update}},
    });
}

}  // namespace zq::game
