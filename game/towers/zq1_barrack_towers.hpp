#pragma once
// The paladin and barbarian barracks of zq1 mode: the
// framework's barracks routines drive them; this adds the barbarian's
// information records, the soldier's two-axe look once its dual power is
// bought, the blow whose second axe hits harder, and the test that lets a
// paladin heal only while he is wounded.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [get_info] a fresh soldier at the tower's power levels: its blow with
/// the second axe's share, times the tower's damage factor, rounded up.
TablePtr barbarian_tower_get_info(const EntityPtr& self, const Store& store);
/// [get_info] the soldier's record with its blow's damage.
TablePtr barbarian_soldier_get_info(const EntityPtr& self, const Store& store);
/// Power hook: on its first call the soldier takes the "2" animations and
/// a blow of two hits; later calls change nothing.
void barbarian_on_power_upgrade(const EntityPtr& soldier, std::string_view power_name, Power& power);
/// Melee damage: the first hit of a blow plain, the second times the
/// blow level's `multi_hit_factor`.
double barbarian_attack_fn(const EntityPtr& soldier, Store& store, const Ref<Attack>& attack, const EntityPtr& target);

/// Timed-action test of the paladin's healing: a living paladin below his
/// full health.
bool paladin_can_heal(const EntityPtr& soldier, Store& store, const Ref<Attack>& action, const EntityPtr& target);

/// The blow's least and most damage with the second hit's share, times
/// `factor`, each rounded up.
std::pair<double, double> barbarian_blow_damage(const Attack& blow, double factor);

/// Registers the barbarian's records.
void register_zq1_barrack_behaviours(EntityDb& db);
/// Binds the hooks the data cannot name on the barbarian and paladin
/// soldier templates (after the template files are loaded).
void bind_zq1_barrack_templates(EntityDb& db);

}  // namespace zq::game
