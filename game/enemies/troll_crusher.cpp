#include "game/enemies/troll_crusher.hpp"

#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"

namespace zq::game {
namespace {

EntityPtr stunned_tower(const Store& store, const Entity& mod) {
    return mod.modifier && mod.modifier->target_id ? find_entity(store, *mod.modifier->target_id) : nullptr;
}

bool tower_stun_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr tower = stunned_tower(store, *self);
    if (!tower || !tower->pos) return false;
    self->pos = tower->pos;
    return true;
}

Task<> tower_stun_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    EntityPtr tower = stunned_tower(store, *self);
    if (!tower) {
        queue_remove(store, self);
        co_return;
    }
    // A pound already gone gives no distance: the wave is there at once.
    const EntityPtr source = self->modifier->source_id ? find_entity(store, *self->modifier->source_id) : nullptr;
    const double range = free_field(*self, "max_range").number_or(0);
    const double delay = source && range > 0
                             ? free_field(*self, "max_delay").number_or(0) * distance(where(*tower), where(*source)) / range
                             : 0;
    const bool broken = co_await y_wait(store, delay);
    (void)broken;
    tower = stunned_tower(store, *self);
    if (!tower) {
        queue_remove(store, self);
        co_return;
    }
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("block"));
    const double start = store.tick_ts;
    self->modifier->ts = start;
    tower_block_inc(tower);
    self->extra.set("_blocking", Value(true));
    const bool drawn = self->render && !self->render->sprites.empty();
    if (drawn) {
        self->render->sprites.front()->hidden = false;
        animation_start(self, Name("start"), std::nullopt, start, false, 1, true);
        co_await y_animation_wait(store, self);
        animation_start(self, Name("loop"), std::nullopt, store.tick_ts, false, 1, true);
    }
    const double hold = self->modifier->duration.value_or(0) - free_field(*self, "end_anim_duration").number_or(0);
    while (store.tick_ts - start < hold) co_await next_tick();
    if (drawn) co_await y_animation_play(store, self, Name("end"), std::nullopt, store.tick_ts, 1, 1);
    queue_remove(store, self);
}

bool tower_stun_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    if (free_field(*self, "_blocking").truthy()) {
        if (const EntityPtr tower = stunned_tower(store, *self)) tower_block_dec(tower);
        self->extra.set("_blocking", Value());
    }
    return true;
}

}  // namespace

void register_troll_crusher_behaviours(EntityDb& db) {
    BehaviourRecord& stun = db.scripts()["mod_troll_crusher_tower_stun"];
    stun.insert = &tower_stun_insert;
    stun.update = &tower_stun_update;
    stun.remove = &tower_stun_remove;
}

}  // namespace zq::game
