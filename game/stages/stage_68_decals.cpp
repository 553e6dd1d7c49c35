/*
 * Each decoration runs as one coroutine that sleeps until its tap, plays its sequence once and
 * ends. The tapped entity carries the template names, sounds and waits in its own free fields, and
 * partner decorations are looked up on the stage by those names at the moment they are needed.
 * Registration ties the coroutines to their behaviour names.
 */
#include "game/stages/stage_68_decals.hpp"

#include <optional>
#include <vector>

#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// Waits for the first tap, then stops listening.
Task<> y_first_tap(Store&, EntityPtr self) {
    while (!(self->ui && self->ui->clicked)) co_await next_tick();
    // The tap is used up and clicking closed before the caller starts its sequence.
    self->ui->clicked = false;
    self->ui->can_click = false;
}

// Gives an empty pointer when the field holds no name or no such entity is on the stage, so
// callers test the result and skip that partner. Of several matches the first found is taken.
EntityPtr first_of(Store& store, const EntityPtr& self, std::string_view key) {
    const std::optional<Name> t = name_of(free_field(*self, key));
    if (!t) return {};
    const std::vector<EntityPtr> found = find_all_t(&store, t->view());
    return found.empty() ? EntityPtr() : found.front();
}

Task<> mushroom_mage_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await y_first_tap(store, self);
    for (const char* key : {"smoke_t", "lights_t"}) {
        if (EntityPtr e = first_of(store, self, key)) animation_start_group(e, Name("out"), std::nullopt, store.tick_ts, false);
    }
    animation_start_group(self, Name("tap"), std::nullopt, store.tick_ts, false);
    const Table* sounds = free_field(*self, "sounds").if_table();
    const Table* waits = free_field(*self, "waits_sound").if_table();
    if (!sounds) co_return;
    // List positions start at 1. Waits add up: with 1 and 2, the sounds come 1 and 3 after the
    // tap. A sound without its own wait gets 0.
    for (std::size_t i = 1; i <= sounds->length(); ++i) {
        co_await y_wait(store, waits && i <= waits->length() ? num(waits->at(i)) : 0);
        queue_sound(store, name_of(sounds->at(i)));
    }
}

Task<> flush_stick_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await y_first_tap(store, self);
    animation_start_group(self, Name("tap"), std::nullopt, store.tick_ts, false);
    queue_sound(store, name_of(free_field(*self, "sound_flush")));
    co_await y_wait(store, fts(15));
    if (EntityPtr wave = first_of(store, self, "wave_t")) queue_remove(store, wave);
    if (EntityPtr mage = first_of(store, self, "mage_t")) {
        // Played to its end first, because the loop goes on the same entity.
        co_await y_animation_play_group(store, mage, Name("flush"), std::nullopt, store.tick_ts);
        animation_start_group(mage, Name("loop_2"), std::nullopt, store.tick_ts, true);
    }
}

Task<> bonfire_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await y_first_tap(store, self);
    queue_sound(store, name_of(free_field(*self, "sound_extinguish")));
    co_await y_animation_play_group(store, self, Name("action"), std::nullopt, store.tick_ts);
    animation_start_group(self, Name("idle_ashes"), std::nullopt, store.tick_ts, true);
}

}  // namespace

void register_stage_68_decal_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["decal_stage_06_mushroom_mage"].update = &mushroom_mage_update;
    s["decal_stage_06_flush_stick"].update = &flush_stick_update;
    s["decal_stage_07_bonfire"].update = &bonfire_update;
}

}  // namespace zq::game
