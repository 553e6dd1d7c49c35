#include "game/heroes/shield_hooks.hpp"

namespace zq::game {

void shield_hook_install(const EntityPtr& shield, const EntityPtr& target, DamageHook hook) {
    shield->health->on_damage = target->health->on_damage;
    target->health->on_damage = hook;
}

void shield_hook_restore(const Store& store, const EntityPtr& shield, const EntityPtr& target, DamageHook hook) {
    if (!target || !target->health || !shield->health) return;
    const DamageHook kept = shield->health->on_damage;
    // A shield put on later keeps this one's hook: it takes what this one kept.
    for (const auto& [id, e] : store.entities) {
        if (e == shield || !e->modifier || !e->health || e->modifier->target_id != target->id) continue;
        if (e->health->on_damage == hook) {
            e->health->on_damage = kept;
            return;
        }
    }
    if (target->health->on_damage == hook) target->health->on_damage = kept;
}

}  // namespace zq::game
