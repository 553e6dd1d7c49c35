/*
 * Reads free fields off entities, builds entities from templates and offers small awaitable steps
 * for the powers' routines. The building functions share one path: create from the template, check
 * for the component they are about to fill, set positions and ids, then hand the entity to one of
 * the store's queues. When the template or component is missing they return an empty pointer and
 * queue nothing, so callers must test the result. No state is kept here; the current time is
 * always the store's tick_ts.
 */
#include "game/powers/power_kit.hpp"

#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq::game {

const std::string* power_text(const Entity& e, std::string_view key) {
    return e.extra.get(key).if_string();
}

// Copies the number out, so a stored 0 stays distinct from an unset field.
std::optional<double> power_number(const Entity& e, std::string_view key) {
    const double* n = e.extra.get(key).if_number();
    return n ? std::optional<double>(*n) : std::nullopt;
}

EntityPtr power_spawn(Store& store, std::string_view name, Vec2 at) {
    EntityPtr e = store.services.db->create_entity(name);
    if (!e) return e;
    if (e->pos) {
        e->pos->x = at.x;
        e->pos->y = at.y;
    }
    // Without this the first sprite would keep the template's start time; later sprites do keep
    // theirs.
    if (e->render && !e->render->sprites.empty()) e->render->sprites[0]->ts = store.tick_ts;
    queue_insert(store, e);
    return e;
}

EntityPtr power_spawn_named(Store& store, const Entity& owner, std::string_view key, Vec2 at) {
    const std::string* name = power_text(owner, key);
    return name ? power_spawn(store, *name, at) : EntityPtr();
}

Task<> power_wait(Store& store, double seconds) {
    // Built before the await: g++ 12 destroys temporaries of a co_await expression twice.
    Task<bool> w = y_wait(store, seconds);
    (void)co_await std::move(w);
}

EntityPtr power_throw(Store& store, std::string_view name, Vec2 from, Vec2 to, EntityId target, EntityId source,
                      bool flip) {
    EntityPtr b = store.services.db->create_entity(name);
    if (!b || !b->bullet) return {};
    if (b->pos) {
        b->pos->x = from.x;
        b->pos->y = from.y;
    }
    b->bullet->from = from;
    b->bullet->to = to;
    b->bullet->target_id = target;
    b->bullet->source_id = source;
    if (b->render) {
        // Sets the flag on every sprite even when flip is false, overriding what the template
        // holds.
        for (const Ref<Sprite>& s : b->render->sprites) s->flip_x = flip;
    }
    queue_insert(store, b);
    return b;
}

double power_flight_time(const Store& store, std::string_view name) {
    const EntityPtr t = store.services.db->find_template(name);
    return t && t->bullet ? t->bullet->flight_time.value_or(0) : 0;
}

void power_hide_info_if_selected(Store& store, EntityId id) {
    // The same key the GUI and the enemies' unselectable modifier use.
    const Value selected = store.ephemeral ? store.ephemeral->get("selected_entity_id") : Value();
    // Without a scratch table the value is not a number, so no signal goes out.
    if (selected.is_number() && static_cast<EntityId>(selected.as_number()) == id) emit_signal(store, "hide-bottom-info");
}

EntityPtr power_insert_mod(Store& store, std::string_view name, const Entity& target, EntityId source) {
    EntityPtr m = store.services.db->create_entity(name);
    if (!m || !m->modifier) return {};
    m->modifier->target_id = target.id;
    m->modifier->source_id = source;
    queue_insert(store, m);
    return m;
}

EntityPtr power_damage(Store& store, const Entity& source, const Entity& target, double value, std::uint32_t type) {
    EntityPtr d = store.services.db->create_entity("damage");
    if (!d || !d->damage) return {};
    d->damage->value = value;
    d->damage->damage_type = type;
    d->damage->source_id = source.id;
    d->damage->target_id = target.id;
    queue_damage(store, d);
    return d;
}

void power_loop(Store& store, const EntityPtr& e, std::string_view name) {
    if (e->render && !e->render->sprites.empty()) animation_start(e, Name(name), std::nullopt, store.tick_ts, true, 1);
}

// self is taken by value, so the entity stays alive across the await. The flags are replaced, not
// added to, which drops whatever the unit carried before. A unit without sprites skips the wait
// and is queued for removal at once.
Task<> y_power_unit_death(Store& store, EntityPtr self) {
    if (self->vis) self->vis->flags = F_FRIEND;
    unblock_target(store, *self);
    self->health->hp = 0;
    if (self->render && !self->render->sprites.empty()) {
        Task<> death = y_animation_play(store, self, Name("death"), std::nullopt, store.tick_ts, 1);
        co_await std::move(death);
    }
    queue_remove(store, self);
}

bool power_soldier_insert(const EntityPtr& self, Store&, MainScript&) {
    if (self->melee) {
        // Computed once at insertion; attacks changed later are not reflected in the order.
        const std::vector<std::size_t> order = attack_order(self->melee->attacks);
        self->melee->order.assign(order.begin(), order.end());
    }
    return true;
}

bool power_attack_ready(const Store& store, const Attack& a) {
    // A missing cooldown counts as 0. With ts 10 and a cooldown of 2, the attack is ready from
    // about 12 on.
    return time_reached(store.tick_ts - a.ts, a.cooldown.value_or(0));
}

}  // namespace zq::game
