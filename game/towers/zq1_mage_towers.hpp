#pragma once
// The mage line's level-4 towers of zq1 mode: the arcane
// wizard (ray, disintegration, teleport) and the sorcerer (bolt, sheep
// polymorph, elemental), with their modifiers and the sheep.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [get_info] the mage record with the damage of the "mod_ray_arcane"
/// template.
TablePtr arcane_wizard_get_info(const EntityPtr& self, const Store& store);
/// [update] disintegration, teleport, then the ray, no two started within
/// `attacks.min_cooldown`.
Task<> arcane_wizard_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] one blow of `damage` once the duration has passed on a target
/// still alive.
Task<> arcane_disintegrate_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// [update] the polymorph shot, then the bolt at an enemy without the
/// bolt's modifier; the elemental is kept and raised by its power.
Task<> sorcerer_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [insert] the barrack soldier's insertion; the elemental starts at its
/// rally point.
bool elemental_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [insert] a slow that no slowed or enraged target takes.
bool slow_curse_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [insert] eats the target and puts a sheep of its kind in its place,
/// carrying over gold, lives cost, health and speed by the factors.
bool sheep_polymorph_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] the sheep walks its path ignoring soldiers; enough taps kill it.
Task<> sheep_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers the zq1 mage line's records.
void register_zq1_mage_behaviours(EntityDb& db);

}  // namespace zq::game
