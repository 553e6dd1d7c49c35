/*
 * Shared lookups for the enemy routines, built so that an absent component, table or service
 * yields nil, a fallback, an empty result or the origin instead of a crash. Readers leave the
 * entity untouched; only make_at and fade_out_decals create or change anything.
 */
#include "game/enemies/enemy_kit.hpp"

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/world/paths.hpp"

namespace zq::game {

const Value& free_field(const Entity& e, std::string_view key) {
    return e.extra.get(key);
}

const Value& rec(const Value& table, std::string_view key) {
    // Static because a reference is returned: a miss must refer to something that outlives the
    // call.
    static const Value nil;
    const Table* t = table.if_table();
    return t ? t->get(key) : nil;
}

double num(const Value& v, double fallback) {
    return v.number_or(fallback);
}

std::optional<Name> name_of(const Value& v) {
    // Empty text is still text, so it gives a Name, not none.
    if (const std::string* s = v.if_string()) return Name(*s);
    return std::nullopt;
}

std::optional<Vec2> point_of(const Value& v) {
    return modkit::vec_of(v);
}

// The entity is only created here, not queued for insertion, so the caller can still set fields on
// it first.
EntityPtr make_at(Store& store, std::string_view name, Vec2 at) {
    if (!store.services.db) return {};
    EntityPtr e = store.services.db->create_entity(name);
    if (e && e->pos) {
        e->pos->x = at.x;
        e->pos->y = at.y;
    }
    return e;
}

Ref<Attack> first_timed_attack(const Entity& e) {
    if (!e.timed_attacks || e.timed_attacks->list.empty()) return {};
    return e.timed_attacks->list.front();
}

std::optional<int> nodes_left(const Store& store, const Entity& e) {
    if (!store.services.path_db || !e.nav_path) return std::nullopt;
    const PathAddress a{static_cast<int>(e.nav_path->pi), static_cast<int>(e.nav_path->spi),
                        static_cast<int>(e.nav_path->ni)};
    const std::optional<GoalDistance> d = store.services.path_db->nodes_to_goal(a);
    // An address the path data cannot resolve also gives none, so none does not prove the enemy
    // has no path.
    if (!d) return std::nullopt;
    return d->nodes;
}

bool flipped(const Entity& e) {
    return e.render && !e.render->sprites.empty() && e.render->sprites.front()->flip_x;
}

Vec2 where(const Entity& e) {
    // An entity truly at {0, 0} looks the same as one without a position; check pos where that
    // matters.
    return e.pos ? Vec2{e.pos->x, e.pos->y} : Vec2{};
}

// Each puff restarts its tween backwards, and the tween system removes it
// once it is back at its first key.
void fade_out_decals(Store& store, const Value& ids) {
    const Table* t = ids.if_table();
    if (!t) return;
    for (const Value& v : t->array()) {
        EntityPtr decal = find_entity(store, static_cast<EntityId>(v.number_or(0)));
        if (!decal || !decal->tween) continue;
        // A second call during the fade resets this start time again, so pass each list once.
        decal->tween->ts = store.tick_ts;
        decal->tween->reverse = true;
        decal->tween->remove = true;
    }
}

}  // namespace zq::game
