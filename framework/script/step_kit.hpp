#pragma once
// The small helpers every step uses: tests of a unit's state, sounds, and the
// attack fields the catalogue leaves untyped.

#include <optional>
#include <string>

#include "framework/core/name.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/engine/media.hpp"
#include "framework/entity/entity.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// The entity's position; raises MissingRecord without `pos`.
inline Vec2 pos_of(const Entity& e) {
    return {e.pos->x, e.pos->y};
}
/// Where shots strike the unit, from its position; none without a unit.
inline Vec2 hit_offset_of(const Entity& e) {
    return e.unit ? e.unit->hit_offset : Vec2{};
}
/// The point projectiles hit: the position plus the unit's hit offset.
inline Vec2 hit_point(const Entity& e) {
    return pos_of(e) + hit_offset_of(e);
}
/// Where a shot aims at `target`: its hit point, or its position when the
/// shot ignores hit offsets.
inline Vec2 aim_point(const Entity& target, bool ignore_hit_offset) {
    return ignore_hit_offset ? pos_of(target) : hit_point(target);
}
inline bool is_dead(const Entity& e) {
    return e.health && e.health->dead;
}
inline bool is_stunned(const Entity& e) {
    return e.unit && e.unit->is_stunned;
}
/// A dodge under way that is not silent breaks off the unit's own single blows.
inline bool loud_dodge(const Entity& e) {
    return e.dodge && e.dodge->active && !e.dodge->silent;
}
/// The player gave the unit a new rally point it has not taken up yet.
inline bool rally_pending(const Entity& e) {
    return e.nav_rally && e.nav_rally->new_;
}

/// Queues one sound when it is named and the stage has sounds.
inline void queue_sound(Store& store, const std::optional<Name>& sound, const Value& args = {}) {
    if (sound && store.services.sounds) store.services.sounds->queue(sound->view(), args);
}
inline void stop_sound(Store& store, const std::optional<Name>& sound) {
    if (sound && store.services.sounds) store.services.sounds->stop(sound->view());
}

/// A sound field holds one name or a list of names: each is queued.
inline void queue_sounds(Store& store, const Value& sounds, const Value& args = {}) {
    if (!store.services.sounds) return;
    if (const std::string* one = sounds.if_string()) {
        store.services.sounds->queue(*one, args);
    } else if (const Table* list = sounds.if_table()) {
        for (const Value& v : list->array())
            if (const std::string* name = v.if_string()) store.services.sounds->queue(*name, args);
    }
}
/// Stops each sound of a field of one name or a list of names.
inline void stop_sounds(Store& store, const Value& sounds) {
    if (!store.services.sounds) return;
    if (const std::string* one = sounds.if_string()) {
        store.services.sounds->stop(*one);
    } else if (const Table* list = sounds.if_table()) {
        for (const Value& v : list->array())
            if (const std::string* name = v.if_string()) store.services.sounds->stop(*name);
    }
}

/// Entry `i` (from 1: start, loop, end) of a looped attack's `animations`;
/// none when the list, the entry or its name is missing ("" is missing).
inline std::optional<Name> attack_animation(const Attack& a, std::size_t i) {
    const Table* list = a.extra.get("animations").if_table();
    if (!list) return std::nullopt;
    const std::string* s = list->get(Key(static_cast<double>(i))).if_string();
    if (!s || s->empty()) return std::nullopt;
    return Name(*s);
}

}  // namespace zq
