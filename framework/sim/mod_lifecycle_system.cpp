#include "framework/sim/mod_lifecycle_system.hpp"

#include "framework/core/clock.hpp"
#include "framework/core/list.hpp"
#include "framework/sim/spatial_queries.hpp"

namespace zq {
namespace {

Value target_value(const Modifier& m) {
    return m.target_id ? Value(*m.target_id) : Value();
}

void queue_removal(Store& store, const EntityPtr& e) {
    if (store.services.simulation) store.services.simulation->queue_remove_entity(e);
}

// The replacement takes over the animation clock of the sprites it replaces.
void continue_sprites(const Entity& from, Entity& to) {
    if (!from.render || from.render->sprites.empty() || !to.render) return;
    const auto& old_sprites = from.render->sprites;
    auto& new_sprites = to.render->sprites;
    for (std::size_t i = 0; i < new_sprites.size() && i < old_sprites.size(); ++i) {
        if (new_sprites[i] && old_sprites[i]) new_sprites[i]->ts = old_sprites[i]->ts;
    }
}

bool same_modifier(const Entity& m, const Entity& x) {
    if (x.template_name == m.template_name) return true;
    const std::optional<Name>& group = m.modifier->level_group;
    return group && !group->empty() && x.modifier->level_group == group;
}

void restart(Entity& x, const Modifier& newcomer, double now) {
    x.modifier->ts = now;
    if (newcomer.resets_same_tween && x.tween) x.tween->ts = now - newcomer.resets_same_tween_offset.value_or(0);
}

// A copy whose time may run out this tick (its behaviour may not have
// looked yet) would be gone when admission comes and the newcomer admitted
// afresh, so only a copy sure to outlast the tick is restarted early.
bool outlasts_the_tick(const Store& store, const Entity& x) {
    const Modifier& m = *x.modifier;
    if (!m.duration || !m.extra.get("duration_inc").is_nil() || !x.extra.get("duration_inc").is_nil()) return false;
    // Short of its length by more than twice the rounding at the next tick.
    return !time_reached(store.tick_ts - m.ts + store.tick_length, *m.duration - k_clock_slack);
}

bool admit(const EntityPtr& m, Store& store, const Logger& log) {
    Modifier& mod = *m->modifier;
    std::vector<EntityPtr> others = modifiers_on(store, mod.target_id);
    std::erase(others, m);

    for (const EntityPtr& x : others) {
        if (contains(x->modifier->bans, m->template_name)) {
            log.debug("modifier %s not allowed by %s for target entity %s", m->template_name, x->template_name,
                      target_value(mod));
            return false;
        }
    }

    if (mod.remove_banned) {
        for (const EntityPtr& x : others) {
            const std::optional<Name>& type = x->modifier->type;
            if (!contains(mod.bans, x->template_name) && !(type && contains(mod.ban_types, *type))) continue;
            x->modifier->removed_by_ban = true;
            log.debug("modifier %s removed by ban of %s for target entity %s", x->template_name, m->template_name,
                      target_value(mod));
            queue_removal(store, x);
        }
    }

    const double now = store.tick_ts;
    mod.ts = now;
    if (m->render) {
        for (const Ref<Sprite>& s : m->render->sprites) {
            if (s) s->ts = now;
        }
    }

    for (const EntityPtr& x : others) {
        // A copy on its way out is no longer there to refresh or to outrank
        // the newcomer: refusing the newcomer would leave the target without
        // the effect once the copy is gone.
        if (x->pending_removal || !same_modifier(*m, *x)) continue;
        Modifier& old = *x->modifier;
        if (mod.level == old.level && mod.allows_duplicates) return true;
        if (mod.level > old.level && mod.replaces_lower) {
            queue_removal(store, x);
            continue_sprites(*x, *m);
            continue;
        }
        if (mod.level == old.level && mod.resets_same) restart(*x, mod, now);
        return false;
    }
    return true;
}

}  // namespace

System make_mod_lifecycle_system(LogHub& logs) {
    System system;
    system.name = "mod_lifecycle";
    system.on_insert = [log = Logger(logs, "mod_lifecycle")](const EntityPtr& e, Store& store) {
        return !e->modifier || admit(e, store, log);
    };
    return system;
}

bool renew_worn_copy(Store& store, const Entity& made_from, double level, EntityId target) {
    const Modifier& mod = *made_from.modifier;
    if (mod.remove_banned || mod.allows_duplicates || !mod.resets_same || mod.resets_same_tween) return false;
    const std::vector<EntityPtr> others = modifiers_on(store, target);
    for (const EntityPtr& x : others) {
        if (contains(x->modifier->bans, made_from.template_name)) return false;
    }
    // Removals and insertions of the tick are taken before admission, and a
    // copy queued for removal is gone by then: the first copy that stays decides.
    for (const EntityPtr& x : others) {
        if (x->pending_removal || !same_modifier(made_from, *x)) continue;
        if (x->modifier->level != level || !outlasts_the_tick(store, *x)) return false;
        restart(*x, mod, store.tick_ts);
        return true;
    }
    return false;
}

}  // namespace zq
