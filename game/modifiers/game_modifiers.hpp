#pragma once
// The game's generic modifiers and the removal hooks its decorations share.
//
// Records (hooks in brackets):
// - `tween_utils_reverse` [remove]: fades out by playing the tween backwards;
//   `tween_utils_forward` [remove]: plays it forwards; `tween_utils_wait`
//   [update]: waits `wait_time` or one animation run, then leaves.
// - `utils_on_terrain` [insert]: accepts only on cells of `cell_vis`, or on
//   cells without `cell_bans`.
// - `mod_utils_wait_then_remove` [update], `mod_utils_stun_chance`
//   [insert, and the framework stun's update and remove],
//   `mod_utils_armor_sunder` [insert], `mod_utils_armor_inc` [insert, update,
//   remove], `mod_utils_damage_reduction` [insert, remove].
// - `mod_movement_terrain` [update, remove], `mod_tower_stun` [insert,
//   update, remove], `mod_shake_sprite` [update], `mod_test_unit_pos_zq5`
//   [update], `mod_lifesteal_zq5` [insert].
//
// Fields the schemas do not type are free fields of the entity: armor_inc,
// damage_red_factor, tween_prop_replace, wait_time, cell_vis, cell_bans,
// terrain, auras_to_consider_terrain, add_vis_bans, add_vis_flags, mods,
// position_test and the lifesteal numbers; the modifier record's `chance`,
// `armor_red_factor` and `intensity` are its free fields.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers the records above on the shared table.
void register_game_modifier_behaviours(EntityDb& db);

/// The reverse-fade removal: allowed at once while the tween still plays;
/// otherwise the tween is turned to play backwards and remove the entity at
/// its first key, and this removal is refused. Other removal hooks end with it.
bool reverse_remove(const EntityPtr& self, Store& store, MainScript& script);
/// As reverse_remove, playing the whole tween forwards.
bool tween_remove(const EntityPtr& self, Store& store, MainScript& script);

/// The stun with a chance: a draw above the modifier's `chance` refuses it,
/// otherwise the framework stun's insertion decides.
bool mod_stun_chance_insert(const EntityPtr& self, Store& store, MainScript& script);

}  // namespace zq::game
