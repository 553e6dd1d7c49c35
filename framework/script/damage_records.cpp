/*
 * Builds damage entities from bullets and attacks. Both paths work out a minimum and maximum,
 * raise them by level, draw a random value between them and round it up, then fill the record with
 * the target and source ids. Bullets also scale the draw by a factor and hand over their armor,
 * experience and pop settings.
 */
#include "framework/script/damage_records.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "framework/core/list.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/random_values.hpp"

namespace zq {
namespace {

constexpr std::string_view DAMAGE_TEMPLATE = "damage";

using Bounds = DamageBounds;

// Gives an empty pointer when there is no entity database, no entity was created or it lacks
// `damage`; both creators pass that on to their caller.
EntityPtr new_record(Store& store) {
    if (!store.services.db) return {};
    EntityPtr r = store.services.db->create_entity(DAMAGE_TEMPLATE);
    return r && r->damage ? r : EntityPtr();
}

std::optional<double> number(const Value& v) {
    return v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt;
}

// The per-level increases of both kinds of record.
void raise(Bounds& b, double level, std::optional<double> min_inc, std::optional<double> max_inc,
           std::optional<double> inc) {
    // The increases add up: a minimum of 10 at level 3 with min_inc 2 and inc 1 becomes 10 + 6 + 3
    // = 19.
    if (min_inc) b.min += *min_inc * level;
    if (max_inc) b.max += *max_inc * level;
    if (inc) {
        b.min += *inc * level;
        b.max += *inc * level;
    }
}

double level_entry(const Value& bound, double level) {
    if (const Table* list = bound.if_table()) {
        // A negative level is raised to 0 before the cast, because converting a negative double to
        // an unsigned type is undefined. A fraction is cut off, so 2.7 reads entry 2.
        return safe_index(*list, static_cast<std::size_t>(std::max(level, 0.0))).number_or(0);
    }
    return bound.number_or(0);
}

// A per-level list gives its entry at the level (the first below level 1); numbers are raised per level.
Bounds bullet_bounds(const Bullet& bullet) {
    Bounds b{level_entry(bullet.damage_min, bullet.level), level_entry(bullet.damage_max, bullet.level)};
    // One list is enough to turn raising off for both bounds, so a plain number beside a list
    // stays as it is at every level.
    if (bullet.level > 0 && !bullet.damage_min.is_table() && !bullet.damage_max.is_table()) {
        raise(b, bullet.level, bullet.damage_min_inc, number(bullet.extra.get("damage_max_inc")),
              number(bullet.extra.get("damage_inc")));
    }
    return b;
}

}  // namespace

DamageBounds bullet_damage_bounds(const Bullet& bullet) {
    return bullet_bounds(bullet);
}

EntityPtr create_bullet_damage(Store& store, const Bullet& bullet, EntityId target_id, EntityId source_id) {
    EntityPtr r = new_record(store);
    if (!r) return r;
    Damage& d = *r->damage;
    d.damage_type = bullet.damage_type;
    d.reduce_armor = bullet.reduce_armor;
    d.reduce_magic_armor = bullet.reduce_magic_armor;
    const Bounds b = bullet_bounds(bullet);
    const double drawn = std::ceil(frandom(store, b.min, b.max));
    // The draw was already rounded up, so rounding happens twice: 7.2 becomes 8, and a factor of
    // 1.5 gives 12, where rounding once would give 11. The floor of 1 holds even for a factor of
    // 0.
    d.value = std::max(1.0, std::ceil(bullet.damage_factor * drawn));
    d.target_id = target_id;
    d.source_id = source_id;
    d.xp_gain_factor = bullet.xp_gain_factor;
    d.xp_dest_id = bullet.xp_dest_id;
    d.pop = bullet.pop;
    d.pop_chance = bullet.pop_chance;
    d.pop_conds = bullet.pop_conds;
    d.track_damage = bullet.track_damage;
    return r;
}

EntityPtr create_attack_damage(Store& store, const Attack& attack, EntityId target_id, EntityId source_id) {
    Bounds b{attack.damage_min.value_or(0), attack.damage_max.value_or(0)};
    const double level = attack.level.value_or(0);
    if (level > 0) raise(b, level, attack.damage_min_inc, attack.damage_max_inc, attack.damage_inc);
    // Made before the draw, so a failed creation uses no random number.
    EntityPtr r = new_record(store);
    if (!r) return r;
    Damage& d = *r->damage;
    d.value = std::ceil(frandom(store, b.min, b.max));
    // An attack without a type leaves the one the template gave the record.
    if (attack.damage_type) d.damage_type = *attack.damage_type;
    d.target_id = target_id;
    d.source_id = source_id;
    return r;
}

}  // namespace zq
