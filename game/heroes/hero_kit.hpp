#pragma once
// Small pieces the heroes of the second set share: making entities from
// template names that may be absent, modifiers on a target, the rally moves
// of a loop pass, facing.

#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/routine.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// A hero's skills by their slot in its `hero.skills` list.
inline constexpr std::size_t k_skill_a = 1;
inline constexpr std::size_t k_skill_b = 2;
inline constexpr std::size_t k_skill_c = 3;
inline constexpr std::size_t k_ultimate = 4;

}  // namespace zq::game

namespace zq::game::herokit {

/// A string value as a view; empty for anything else.
inline std::string_view text(const Value& v) {
    const std::string* s = v.if_string();
    return s ? std::string_view(*s) : std::string_view();
}

/// A string value as a name; none for an empty string or anything else.
inline std::optional<Name> name_of(const Value& v) {
    const std::string_view s = text(v);
    return s.empty() ? std::nullopt : std::optional<Name>(Name(s));
}

/// A number among an attack record's free fields; `fallback` when absent.
inline double num(const Attack& a, std::string_view key, double fallback = 0) {
    return a.extra.get(key).number_or(fallback);
}

/// A new entity of `name`; none when the name is empty or no template.
inline EntityPtr make(Store& store, std::string_view name) {
    if (name.empty() || !store.services.db || !store.services.db->find_template(name)) return {};
    return store.services.db->create_entity(name);
}
/// make() for an optional template name.
inline EntityPtr make(Store& store, const std::optional<Name>& name) {
    return name ? make(store, name->view()) : EntityPtr{};
}

/// Entry `hero.level` of the hero's level list `key`; none without it.
inline std::optional<double> level_stat(const Entity& hero, std::string_view key) {
    const Table* stats = hero.hero ? hero.hero->level_stats.if_table() : nullptr;
    const Table* list = stats ? stats->get(key).if_table() : nullptr;
    if (!list) return std::nullopt;
    const Value& v = list->get(Key(hero.hero->level));
    return v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt;
}

/// Every sprite of `e` starts at `ts`.
inline void start_sprites(const EntityPtr& e, double ts) {
    if (!e || !e->render) return;
    for (const Ref<Sprite>& s : e->render->sprites) {
        if (s) s->ts = ts;
    }
}

/// A new entity of `name` at `p`, its sprites starting now; not queued.
inline EntityPtr made_at(Store& store, std::string_view name, Vec2 p) {
    EntityPtr e = make(store, name);
    if (!e) return {};
    e->pos->x = p.x;
    e->pos->y = p.y;
    start_sprites(e, now(store));
    return e;
}

/// A modifier of `name` on `target` from `source`, queued; none without the template.
inline EntityPtr mod_on(Store& store, std::string_view name, const EntityPtr& target, const EntityPtr& source) {
    EntityPtr m = make(store, name);
    if (!m || !m->modifier) return {};
    m->modifier->target_id = target->id;
    m->modifier->source_id = source->id;
    queue_insert(store, m);
    return m;
}

/// Sprite 1 faces `at`: flipped when it lies to the left.
inline void face(const EntityPtr& self, Vec2 at) {
    if (const Ref<Sprite> s = first_sprite(*self)) s->flip_x = at.x < self->pos->x;
}

/// Whether sprite 1 is flipped.
inline bool flipped(const Entity& e) {
    const Ref<Sprite> s = first_sprite(e);
    return s && s->flip_x;
}

/// Runs the moves to new rally points while they keep coming; true when
/// the hero was killed on the way.
/// Out of line: a coroutine defined in a header gets a frame type in every
/// file that uses it, and those need not match.
Task<bool> y_rally_moves(Store& store, EntityPtr self);

/// A particle system of `name` following `self`, queued; none without the template.
inline EntityPtr trail_on(Store& store, const EntityPtr& self, const std::optional<Name>& name) {
    EntityPtr trail = make(store, name);
    if (!trail || !trail->particle_system) return {};
    trail->particle_system->track_id = self->id;
    trail->pos->x = self->pos->x;
    trail->pos->y = self->pos->y;
    queue_insert(store, trail);
    return trail;
}

/// The start speed with which a bullet accelerating by `accel` (units per
/// second squared) covers the height between `from` and `to` in `travel` seconds.
inline double accelerated_start_speed(Vec2 from, Vec2 to, double travel, double accel) {
    return std::abs(from.y - to.y) / travel - accel * travel * 0.5;
}

/// Flies a bullet towards `to` until it is within one step: each tick its
/// speed grows by `accel` times the tick length (so alike at every tick
/// length), clamped to the bullet's `min_speed` and `max_speed`, and is
/// written to `bullet.speed`; `turn` turns sprite 1 along the flight. On
/// `to` at the end when `snap`.
Task<> y_fly_accelerated(Store& store, EntityPtr self, Vec2 to, double& speed, double accel, bool snap, bool turn);

/// A damage record of `type` and `value` from `source` on `target`, queued.
inline void deal(Store& store, EntityId source, EntityId target, std::uint32_t type, double value) {
    EntityPtr d = store.services.db->create_entity("damage");
    d->damage->damage_type = type;
    d->damage->value = value;
    d->damage->source_id = source;
    d->damage->target_id = target;
    queue_damage(store, d);
}

}  // namespace zq::game::herokit
