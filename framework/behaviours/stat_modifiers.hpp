#pragma once
// The stat modifiers: armour of a unit (`mod_armor_buff`), damage taken and
// dealt by a unit (`mod_damage_factors`), range and damage of a tower
// (`mod_tower_factors`), a tower out of action (`mod_tower_block`), a
// tower's magic off (`mod_tower_silence`) and a tower torn down
// (`mod_tower_remove`).
//
// Every change is a multiplication, an addition to a raw sum or a counter,
// undone by its inverse. `mod_tower_factors` notes the tower it multiplied
// (`_applied_id`) and divides back only there, so a tower swapped by an
// upgrade in the modifier's last tick is never divided without having been
// multiplied. Tower silences are counted like unit silences
// (status_modifiers.hpp). A factor of 0 comes off exactly too (apply_factor).
// The tower block, silence and removal note the tower they hold, and their
// `remove` hooks undo that when they go before their routine ends; templates
// bind `remove` with `update`.
//
// Registered by register_modifier_behaviours (modifiers.hpp).

#include "framework/behaviours/status_modifiers.hpp"
