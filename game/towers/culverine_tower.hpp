#pragma once
// The culverine tower family: a cannon whose barrel turns by quadrant and
// reloads after every shot. Its level-4 skills and its ultimate start only
// while no normal shot is loaded: before the first shot, and between a shot
// and its reload. The magic armour breaker belongs to its shell.

#include <utility>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [info] the common tower record with the first attack's `damage_type`.
TablePtr tower_culverine_get_info(const EntityPtr& self, const Store& store);
/// [update] the tower routine: shot, reload, and the skills in the window.
Task<> tower_culverine_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] takes out the volley's buff decorations and every modifier it
/// is the source of.
bool tower_culverine_remove(const EntityPtr& self, Store& store, MainScript& script);

/// [insert] lowers the target's magic armour by its share; refused on a
/// missing, dead or magic-immune target or by the vis filters.
bool magic_armor_breaker_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] follows its target until its duration ends or the target dies.
Task<> magic_armor_breaker_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] gives back exactly the armour it took.
bool magic_armor_breaker_remove(const EntityPtr& self, Store& store, MainScript& script);

/// [update] a volley's buff decoration: it goes with its tower even when
/// the tower left while the decoration was still queued.
Task<> culverine_buff_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// The barrel's quadrant (1 to 4) and flip toward `point` from `from`: the
/// angle from straight up, flipped at or left of it; `bounds` are the five
/// ascending quadrant angles in degrees.
std::pair<int, bool> culverine_quadrant(Vec2 from, Vec2 point, const Table* bounds);

/// Registers the culverine tower's records.
void register_culverine_tower_behaviours(EntityDb& db);

}  // namespace zq::game
