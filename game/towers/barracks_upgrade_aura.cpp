/*
 * Ties one modifier to one soldier's health. The aura's routine looks its soldier up by id on each
 * pass, creates the modifier when health is low, drops it on recovery, and queues its own removal
 * once the soldier is dead or gone.
 */
#include "game/towers/barracks_upgrade_aura.hpp"

#include "framework/core/clock.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq::game {

Task<> aura_upgrades_barracks_l4b_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityId soldier_id = self->aura->source_id.value_or(0);
    const double start = now(store);
    EntityPtr held;
    for (;;) {
        const EntityPtr s = find_entity(store, soldier_id);
        // The first test waits one cycle from the start; then every tick.
        if (s && s->health && time_passed(now(store) - start, self->aura->cycle_time)) {
            const Health& h = *s->health;
            // An unset hp counts as full. With hp_max 200 and a share of 0.25, exactly 50 is still
            // low; a missing share reads as 0.
            const bool low = h.hp.value_or(h.hp_max) <= h.hp_max * self->extra.get("hp_ptg_to_trigger").number_or(0);
            // `held` stays set while the modifier is out, so a soldier that remains low gets no
            // second one.
            if (low && !held && self->aura->mod && store.services.db) {
                held = store.services.db->create_entity(self->aura->mod->view());
                if (held && held->modifier) {
                    held->modifier->target_id = s->id;
                    held->modifier->source_id = self->id;
                    queue_insert(store, held);
                } else {
                    held.reset();
                }
            } else if (!low && held) {
                queue_remove(store, held);
                held.reset();
            }
        }
        if (!s || is_dead(*s)) {
            queue_remove(store, self);
            co_return;
        }
        co_await next_tick();
    }
}

void register_barracks_upgrade_behaviours(EntityDb& db) {
    db.scripts().add({{"aura_upgrades_barracks_l4b", {.update = &aura_upgrades_barracks_l4b_update}}});
}

}  // namespace zq::game
