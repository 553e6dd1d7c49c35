#pragma once
// The damage and healing modifiers: `mod_dps` (damage over time), `mod_hps`
// (healing over time), `mod_heal_on_damage` and `mod_heal_on_kill` (an
// attacker healed from its tracked hits or kills), and the two that act at
// insertion and are refused there, `mod_simple_lifesteal` and `mod_damage`.
//
// Damage is never applied here: records go on the damage queue and the
// health system applies them. A `mod_dps` schedules its hits from
// `dps.ts`, advanced by the period (never set to now), so hits keep their
// rhythm; its first hit falls on the routine's first tick.
//
// Registered by register_modifier_behaviours (modifiers.hpp).

#include "framework/behaviours/status_modifiers.hpp"
