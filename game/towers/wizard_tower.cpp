#include "game/towers/wizard_tower.hpp"

#include <algorithm>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq::game {

namespace {

// Marks on the modifier that it holds one stun of its target.
constexpr std::string_view k_stunned = "_stunned_id";

double boss_damage(const Entity& self) {
    const Table* list = self.extra.get("boss_damage_config").if_table();
    if (!list || list->length() == 0) return 0;
    const auto level = static_cast<std::size_t>(std::max(1.0, self.modifier->level));
    return list->at(std::min(level, list->length())).number_or(0);
}

void strike(Store& store, const EntityPtr& self, const EntityPtr& target, bool boss) {
    EntityPtr d = store.services.db ? store.services.db->create_entity("damage") : EntityPtr();
    if (!d || !d->damage) return;
    Damage& dm = *d->damage;
    dm.source_id = self->id;
    dm.target_id = target->id;
    if (boss) {
        dm.value = boss_damage(*self);
        dm.damage_type = DAMAGE_MAGICAL;
    } else {
        dm.value = modkit::mod_field(*self, "damage").number_or(0);
        dm.damage_type = static_cast<std::uint32_t>(modkit::mod_field(*self, "damage_type").number_or(DAMAGE_TRUE));
        if (const Table* pops = modkit::mod_field(*self, "pop").if_table()) {
            for (const Value& p : pops->array()) dm.pop.emplace_back(p.string_or("pop_zap"));
        }
        if (const Value& c = modkit::mod_field(*self, "pop_chance"); c.is_number()) dm.pop_chance = c.as_number();
        if (const Value& c = modkit::mod_field(*self, "pop_conds"); c.is_number()) dm.pop_conds = static_cast<std::uint32_t>(c.as_number());
    }
    queue_damage(store, d);
}

}  // namespace

Task<> disintegrate_mod_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    EntityPtr target = modkit::target_of(store, self);
    if (modkit::gone_or_dead(target)) {
        queue_remove(store, self);
        co_return;
    }
    const bool boss = target->vis && (target->vis->flags & (F_BOSS | F_MINIBOSS));
    if (!boss && target->unit) {
        stun_inc(target);
        self->extra.set(k_stunned, static_cast<double>(target->id));
    }
    modkit::follow(self, target);
    self->modifier->ts = now(store);
    for (;;) {
        target = modkit::target_of(store, self);
        if (modkit::gone_or_dead(target)) break;
        if (time_passed(now(store) - self->modifier->ts, self->modifier->duration.value_or(0))) {
            strike(store, self, target, boss);
            break;
        }
        if (self->modifier->use_mod_offset && modkit::has_render(*self)) {
            sprite_at(self, 1).offset = hit_offset_of(*target);
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

bool disintegrate_mod_remove(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    const Value& stunned = self->extra.get(k_stunned);
    if (stunned.is_number()) {
        if (EntityPtr target = find_entity(store, static_cast<EntityId>(stunned.as_number()))) stun_dec(target);
        self->extra.set(k_stunned, Value());
    }
    return true;
}

void register_wizard_tower_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["tower_arcane_wizard_ray_disintegrate_mod"].update = &disintegrate_mod_update;
    s["tower_arcane_wizard_ray_disintegrate_mod"].remove = &disintegrate_mod_remove;
}

}  // namespace zq::game
