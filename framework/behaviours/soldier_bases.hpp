#pragma once
// The framework's friendly units: the barrack soldier (`soldier_barrack`),
// the player's timed reinforcement (`soldier_reinforcement`), the info of
// bought mercenaries (`soldier_mercenary`) and the insertion and info hooks
// every hero shares (`hero_basic`). The routines put the soldier steps of the
// script library together in a fixed order of priority.
//
// Free fields written here: `reinforcement.ts` (start of its life time).

#include "framework/entity/entity_db.hpp"
#include "framework/script/hero_levels.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Gives a summoned woman of the reinforcements (the power's squads, a
/// hero's guards) the women's names in place of the militia's.
void use_womens_random_names(Entity& e);

/// Registers the soldier, reinforcement, mercenary and hero records.
void register_soldier_base_behaviours(EntityDb& db);

bool soldier_barrack_insert(const EntityPtr& self, Store& store, MainScript& script);
Task<> soldier_barrack_update(EntityPtr self, Store& store, Ref<MainScript> script);
TablePtr soldier_barrack_get_info(const EntityPtr& self, const Store& store);

bool soldier_reinforcement_insert(const EntityPtr& self, Store& store, MainScript& script);
Task<> soldier_reinforcement_update(EntityPtr self, Store& store, Ref<MainScript> script);
TablePtr soldier_reinforcement_get_info(const EntityPtr& self, const Store& store);

TablePtr soldier_mercenary_get_info(const EntityPtr& self, const Store& store);

/// The hero's insertion with a given level-up function; none takes the
/// hero's own (`hero.fn_level_up`, else the framework's level stats).
bool hero_basic_insert_with(const EntityPtr& self, Store& store, HeroLevelUpFn fn_level_up);
/// `hero_basic.insert`: the hero takes its level's stats with its own level-up.
bool hero_basic_insert(const EntityPtr& self, Store& store, MainScript& script);
TablePtr hero_basic_get_info_melee(const EntityPtr& self, const Store& store);
TablePtr hero_basic_get_info_ranged(const EntityPtr& self, const Store& store);
TablePtr hero_basic_get_info_ranged_with_damage_factor(const EntityPtr& self, const Store& store);
TablePtr hero_basic_get_info_ranged_with_damage_factor_and_magic_armor(const EntityPtr& self, const Store& store);

/// The 1-based attack orders of the unit's melee and ranged lists.
void compute_attack_orders(Entity& unit);

/// The level of the unit's power `name` (`powers`), 0 when it has none.
double power_level(const Entity& unit, std::string_view name);

}  // namespace zq
