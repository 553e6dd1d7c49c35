/*
 * Gives tower routines small steps for making entities, remembering them by id, reading loose
 * fields and playing sprites. Ids are stored as numbers through keep_id, by_id_field and
 * drop_held, so a remembered entity that has gone reads as none. Sprite and attack indices count
 * from 1. make_at does not queue what it makes, so the caller fills in the rest and inserts it.
 */
#include "game/towers/towers_ii_kit.hpp"

#include <algorithm>

#include "framework/core/clock.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq::game::tk {

// The template is looked up before creation, so an unknown name ends here without a create call.
EntityPtr make_at(Store& store, std::string_view name, Vec2 at) {
    if (name.empty() || !store.services.db || !store.services.db->find_template(name)) return {};
    EntityPtr e = store.services.db->create_entity(name);
    if (!e) return {};
    if (e->pos) {
        e->pos->x = at.x;
        e->pos->y = at.y;
    }
    if (e->render)
        for (const Ref<Sprite>& s : e->render->sprites) s->ts = now(store);
    return e;
}

EntityPtr by_id_field(const Store& store, const Entity& e, std::string_view key) {
    const Value& v = e.extra.get(key);
    return v.is_number() ? find_entity(store, static_cast<EntityId>(v.as_number())) : EntityPtr();
}

void keep_id(Entity& e, std::string_view key, const EntityPtr& other) {
    e.extra.set(key, other ? Value(static_cast<double>(other->id)) : Value());
}

// The field is cleared even when the entity has already gone, so a second call has nothing to
// remove.
void drop_held(Store& store, Entity& e, std::string_view key) {
    if (EntityPtr o = by_id_field(store, e, key)) queue_remove(store, o);
    e.extra.set(key, Value());
}

std::string text_field(const Value& v, std::string_view fallback) {
    return v.is_string() ? v.as_string() : std::string(fallback);
}

Vec2 vec_field(const Value& v, Vec2 fallback) {
    const Table* t = v.if_table();
    return t ? Vec2{t->get("x").number_or(0), t->get("y").number_or(0)} : fallback;
}

// A plain number serves for all levels. A list is clamped at both ends: with 5, 8, 12, level 0
// gives 5 and level 4 gives 12. An empty list gives the fallback.
double level_value(const Value& v, double level, double fallback) {
    if (v.is_number()) return v.as_number();
    const Table* t = v.if_table();
    if (!t || t->length() == 0) return fallback;
    const auto i = static_cast<std::size_t>(std::clamp(level, 1.0, static_cast<double>(t->length())));
    return t->get(static_cast<double>(i)).number_or(fallback);
}

Ref<Attack> timed_at(const EntityPtr& t, std::size_t i) {
    if (!t->timed_attacks || i < 1 || t->timed_attacks->list.size() < i) return {};
    return t->timed_attacks->list[i - 1];
}

void rally_to(Entity& unit, const RallyPlace& place, bool is_new, bool stand_there) {
    if (stand_there && unit.pos) {
        unit.pos->x = place.pos.x;
        unit.pos->y = place.pos.y;
    }
    if (!unit.nav_rally) return;
    // A new record is made, so a point shared with another holder is not changed by this order.
    unit.nav_rally->pos = Ref<Pos>::make();
    unit.nav_rally->pos->x = place.pos.x;
    unit.nav_rally->pos->y = place.pos.y;
    unit.nav_rally->center = place.center;
    unit.nav_rally->new_ = is_new;
}

// Creates the record and its table on demand, so the returned reference can be written to at once.
Table& persistent(const EntityPtr& tower) {
    if (!tower->tower_upgrade_persistent_data)
        tower->tower_upgrade_persistent_data = Ref<TowerUpgradePersistentData>::make();
    return tower->tower_upgrade_persistent_data->extra.ensure();
}

bool has_sprite(const EntityPtr& e, std::size_t i) { return e->render && i >= 1 && i <= e->render->sprites.size(); }

std::size_t sid(const EntityPtr& e, std::string_view key, std::size_t fallback) {
    return e->render ? static_cast<std::size_t>(e->render->extra.get(key).number_or(static_cast<double>(fallback)))
                     : fallback;
}

void play(Store& store, const EntityPtr& e, std::size_t i, std::string_view name, bool loop, std::optional<bool> flip) {
    if (has_sprite(e, i)) animation_start(e, Name(name), flip, now(store), loop, i, true);
}

// The entity and name are taken by value because they must stay alive while the routine is
// suspended.
Task<> play_wait(Store& store, EntityPtr e, std::size_t i, std::string name, std::optional<bool> flip) {
    if (!has_sprite(e, i)) co_return;
    animation_start(e, Name(name), flip, now(store), false, i, true);
    Task<> w = y_animation_wait(store, e, i);
    co_await std::move(w);
}

// The stage clock is compared once a tick, so the wait ends on a tick boundary.
Task<> wait_for(Store& store, double seconds) {
    const double from = now(store);
    while (!time_reached(now(store) - from, seconds)) co_await next_tick();
}

// Without a database or a damage template, nothing is queued.
void deal(Store& store, EntityId source, EntityId target, double value, std::uint32_t type) {
    if (!store.services.db) return;
    EntityPtr d = store.services.db->create_entity("damage");
    if (!d || !d->damage) return;
    d->damage->source_id = source;
    d->damage->target_id = target;
    d->damage->value = value;
    d->damage->damage_type = type;
    queue_damage(store, d);
}

}  // namespace zq::game::tk
