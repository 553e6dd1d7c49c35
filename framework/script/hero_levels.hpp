#pragma once
// Hero experience: queued on the hero as it is earned (damage dealt, skill
// uses, direct grants) and turned into experience and levels once per tick
// by `hero_level_up`, weighed by the hero's distance from the level the
// campaign expects, by the game mode and by the difficulty. Messages go to
// the logger "xp" at debug level.
//
// Settings read (store.services.settings, each entry optional):
// `hero_level_expected`, `use_player_level`,
// `hero_level_expected_multipliers_below` / `_above` ([1] one level away,
// [2] two or more), `hero_xp_multipliers_per_mode`,
// `hero_xp_gain_per_difficulty_mode`, `hero_xp_thresholds`.

#include <array>
#include <string_view>

#include "framework/core/name.hpp"
#include "framework/core/value.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Experience that leaves each level 1..9, used when the settings give no
/// `hero_xp_thresholds`.
inline constexpr std::array<double, 9> HERO_XP_THRESHOLDS{1000, 4000, 8500, 15000, 22000, 30000, 40000, 52000, 72000};

/// Highest hero level.
inline constexpr double HERO_MAX_LEVEL = 10;

/// The framework's level-up, used by a hero without `hero.fn_level_up`: from
/// `hero.level_stats` at the hero's level, `hp_max`, `regen_health` and
/// `armor` (written directly, the raw armour sum untouched), melee attack 1's
/// damage from `melee_damage_min`/`_max`, the bullet template of ranged
/// attack 1 from `ranged_damage_min`/`_max`; then a full heal. A stat without
/// a list or without an entry at the level is left as it is.
void hero_apply_level_stats(const EntityPtr& hero, Store& store, bool initial);

/// The level-up a hero uses: its `hero.fn_level_up`, else hero_apply_level_stats.
HeroLevelUpFn hero_level_up_fn(const Entity& hero);

/// Queues the experience of one use of `skill` (a skill record of
/// `hero.skills`): `xp_gain` at the skill's level (for a skill of branch
/// flags, at the number of set flags), else level x `xp_gain_factor`. A
/// skill without a level, or whose level has no `xp_gain` entry, queues
/// nothing.
void hero_gain_xp_from_skill(Store& store, const EntityPtr& hero, const Value& skill);

/// hero_gain_xp_from_skill for the skill standing under `name` in
/// `hero.skills`; nothing when the hero has no such skill.
void hero_gain_xp_from_skill_named(Store& store, const EntityPtr& hero, Name name);

/// Queues `value`; `desc` names the source in the log only.
void hero_gain_xp(Store& store, const EntityPtr& hero, double value, std::string_view desc);

/// Turns the queued experience into experience (rounded half up; fractions
/// are lost) and raises the level by at most one. True when the hero rose:
/// then `fn_level_up` (when none, the hero's own, hero_level_up_fn) has
/// applied the new level, "hero-level-increased"
/// was emitted with the hero and "HeroLevelUp" queued. Nothing queued: false,
/// nothing changes.
bool hero_level_up(Store& store, const EntityPtr& hero, HeroLevelUpFn fn_level_up = nullptr);

}  // namespace zq
