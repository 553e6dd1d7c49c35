#pragma once
// The reinforcements power: a squad of two timed soldiers dropped on the
// road, and with the special-unit upgrade a third who strengthens the
// soldiers around him. The game's launcher replaces the framework's of the
// same name: one soldier template with three looks, a squad id, portraits
// and name formats by look.

#include <string>

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The portrait image of a soldier of tier `level` in look `variant`
/// (1-based): "gui_bottom_info_image_soldiers_%04i" of
/// (level - 1) x count + portrait_idxs[variant]; empty when the list lacks it.
std::string reinforcement_portrait(double level, int variant, const Value& portrait_idxs);

/// Whether a tier-`level` soldier of look `variant` takes the female names.
bool reinforcement_female(double level, int variant);

/// The squad: the special soldier first with `upgrade_special_unit`, then
/// two `re_current` soldiers, all with the launcher's id as squad; accepts.
bool power_reinforcements_insert(const EntityPtr& self, Store& store, MainScript& script);

/// The timed soldier: announces itself ("spawned-reinforcement"), then
/// fights until its duration ends and leaves.
Task<> soldier_reinforcement_zq6_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers the launcher, the timed and the special soldier.
void register_reinforcements_zq6(EntityDb& db);

}  // namespace zq::game
