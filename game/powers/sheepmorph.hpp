#pragma once
// Sheepmorph: the toughest enemies around the point leave the world for a
// few seconds while a sheep walks their path in their place, carrying their
// gold, their lives cost and a share of their hp. A sheep killed is the enemy
// killed; a sheep that reaches the exit costs the enemy's lives. When the
// curse ends on a living sheep the enemy comes back where it stands, with the
// sheep's share of hp.

#include <vector>

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The flag a cursed enemy carries while a sheep stands in for it.
inline constexpr const char* SHEEPMORPH_SWAPPED = "_sheepmorph_swapped";

/// Enemies in the `radius` ellipse around `at` that the curse template `mod`
/// may take: passing its vis filter, with motion, not cursed already and not
/// ignoring damage.
std::vector<EntityPtr> sheepmorph_find_targets(const Store& store, const Entity& mod, Vec2 at, double radius);

/// The hp an enemy of `hp_max` comes back with when its sheep has `sheep_hp`
/// of `sheep_hp_max`: the sheep's share, clamped to [1, hp_max].
double sheepmorph_restored_hp(double hp_max, double sheep_hp, double sheep_hp_max);

/// Spreads the curse of template `mod` around `at` when its
/// `contagion_chance` lets it: `death_fx` at `fx_at`, then after
/// `contagion_delay` new curses on the nearest `contagion_max_targets`
/// enemies within `contagion_radius`, from `source`.
Task<> sheepmorph_spread_curse(Store& store, EntityPtr mod, Vec2 at, Vec2 fx_at, EntityId source);

/// Registers the launcher, the curse, the sheep and the following effect.
void register_sheepmorph(EntityDb& db);

}  // namespace zq::game
