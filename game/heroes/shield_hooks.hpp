#pragma once
// Damage hooks of shield modifiers that may stand on one unit together. Each
// shield keeps the hook it replaced in its own `health.on_damage` (the shield
// itself is never a target); when it goes it puts back only what is its own:
// on top of the chain the unit's hook, beneath another shield that shield's
// kept hook, so the unit ends with its first hook whatever order they end in.

#include "framework/sim/store.hpp"

namespace zq::game {

/// Puts `hook` on `target` in place of its current hook, which `shield` keeps.
/// Both need health.
void shield_hook_install(const EntityPtr& shield, const EntityPtr& target, DamageHook hook);

/// Takes `shield`'s link (`hook` its own) out of `target`'s chain: the hook
/// it kept goes back where `hook` stands, on the unit or in the shield above.
void shield_hook_restore(const Store& store, const EntityPtr& shield, const EntityPtr& target, DamageHook hook);

}  // namespace zq::game
