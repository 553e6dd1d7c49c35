#include "framework/sim/damage.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/math.hpp"

namespace zq {
namespace {

bool has(std::uint32_t type, std::uint32_t bits) {
    return (type & bits) != 0;
}

// The share of the damage the target's armour keeps out, before clamping.
double protection(const Health& h, const Damage& d) {
    const std::uint32_t t = d.damage_type;
    if (has(t, DAMAGE_POISON)) return h.poison_armor;
    if (has(t, DAMAGE_TRUE | DAMAGE_SPIKED_ARMOR | DAMAGE_DISINTEGRATE)) return 0;
    if (has(t, DAMAGE_PHYSICAL)) return h.armor - d.reduce_armor;
    if (has(t, DAMAGE_MAGICAL)) return h.magic_armor - d.reduce_magic_armor;
    if (has(t, DAMAGE_EXPLOSION | DAMAGE_ELECTRICAL)) {
        const Value& factor = d.extra.get("explosive_factor");
        const double k = factor.is_number() ? 1 - clamp(factor.as_number(), 0, 1) : 0.5;
        return (h.armor - d.reduce_armor) * k;
    }
    if (t == DAMAGE_NONE) return 1;
    return 0;
}

void change_armor(std::optional<double>& raw, double& armor, double amount) {
    if (!raw) raw = armor;
    *raw += amount;
    armor = clamp(*raw, 0, 1);
}

}  // namespace

double current_hp(const Health& health) {
    return health.hp.value_or(health.hp_max);
}

double predict_damage(const Entity& target, const Damage& d) {
    const Health& h = *target.health;
    const double hp = current_hp(h);
    if (has(d.damage_type, DAMAGE_INSTAKILL | DAMAGE_EAT)) return hp;

    const double p = clamp(protection(h, d), 0, 1);
    double v = d.value;
    if (has(d.damage_type, DAMAGE_MAGICAL) && h.damage_factor_magical) {
        v = round_half_up(v * *h.damage_factor_magical);
    }
    v = round_half_up(v * h.damage_factor);

    // Soldiers round the blocked part down (so they lose the larger half), everyone else the damage taken.
    double result = target.soldier ? round_half_up(v - std::floor(v * p)) : std::floor(v * (1 - p));
    // Never below zero: a unit an earlier record already took to 0 or less must not be healed.
    if (has(d.damage_type, DAMAGE_NO_KILL) && hp <= result) result = std::max(hp - 1, 0.0);
    return result;
}

double predict_damage(const EntityPtr& target, const EntityPtr& record) {
    return predict_damage(*target, *record->damage);
}

void armor_inc(Health& health, double amount) {
    change_armor(health.raw_armor, health.armor, amount);
}
void armor_dec(Health& health, double amount) {
    armor_inc(health, -amount);
}
void magic_armor_inc(Health& health, double amount) {
    change_armor(health.raw_magic_armor, health.magic_armor, amount);
}
void magic_armor_dec(Health& health, double amount) {
    magic_armor_inc(health, -amount);
}

}  // namespace zq
