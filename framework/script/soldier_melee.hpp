#pragma once
// Soldier and hero melee: the executors that play one chosen attack against
// one target, and the block-and-attack loop that picks the target, walks to
// the melee slot and picks a ready attack.
//
// Fields the component catalogue does not type are free fields: `power_name`,
// `sound` and `fx` of `pickpocket`; `target_id` of an aura made at a hit;
// `target_idx` of a modifier of an area hit; `hit_idx` and `source_id` of an
// effect made at a hit of a looped attack (on the effect entity).

#include <functional>

#include "framework/core/value.hpp"
#include "framework/entity/entity_hint.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Earns a hero the experience of one use of `skill`, the unit's record of
/// the skill an attack names (`hero.skills[name]`). None queues it the
/// usual way (hero_gain_xp_from_skill); a hero behaviour may give its own.
using SkillXpFn = std::function<void(const EntityPtr& hero, const Value& skill)>;

/// Calls `xp` with the hero and the skill, or without one hero_gain_xp_from_skill.
void earn_skill_xp(Store& store, const EntityPtr& hero, const Value& skill, const SkillXpFn& xp);

/// The cooldown bookkeeping of a melee hit: the attack's `ts` becomes
/// `start`, and so does that of every other attack of the unit's melee list
/// sharing its cooldown or its cooldown group, and `melee.forced_ts` for a
/// forced-cooldown attack.
void melee_attack_hit_cooldowns(Entity& unit, Attack& attack, double start);

/// One blow: wind-up until `hit_time` (a death, stun, active loud dodge or,
/// unless `ignore_rally_change`, a rally order aborts it), then the hit (the
/// damage, modifier, aura and effects only when the target does not dodge and
/// lists the unit as a blocker), the target's dodge pop, the gold theft, and
/// the follow-through. True when the hit happened.
Task<bool> y_soldier_do_single_melee_attack(Store& store, EntityPtr unit, EntityPtr target, Ref<Attack> attack);

/// A looped attack of `loops` loops, each hitting at `hit_times` (or
/// `hit_time`); a stun ends it through its end animation, a death or rally
/// order at once. True when at least one hit happened.
Task<bool> y_soldier_do_loopable_melee_attack(Store& store, EntityPtr unit, EntityPtr target, Ref<Attack> attack);

/// One area blow around the hit point: no dodge roll and no blocking test;
/// every rally order aborts it. True when the hit happened.
Task<bool> y_soldier_do_single_area_attack(Store& store, EntityPtr unit, EntityPtr target, Ref<Attack> attack);

/// The enemy to fight: the one the unit validly blocks (a second blocker
/// switches to a free enemy in range), else a new one in its guard area.
EntityPtr soldier_pick_melee_target(Store& store, const EntityPtr& unit);

/// Blocks the target and takes one step toward the melee slot: true while
/// the unit still has to move (or has no slot), false on the slot.
bool soldier_move_to_slot_step(Store& store, const EntityPtr& unit, const EntityPtr& target);

/// The attack to play now against the target (a pending counter attack
/// first); none when no attack is ready and passes its tests.
Ref<Attack> soldier_pick_melee_attack(Store& store, const EntityPtr& unit, const EntityPtr& target);

/// The melee step in place up to its blow: the walk to the slot, then the
/// attack's pick. The attack to play, or none with `ready` saying why
/// (moving to the slot, or every attack cooling down).
Ref<Attack> soldier_melee_blow_now(Store& store, const EntityPtr& unit, const EntityPtr& target, StepResult& ready);

/// The melee step of a behaviour, called each tick: target, slot, attack,
/// then the executor. Busy while moving or when the attack was interrupted.
Task<StepResult> y_soldier_melee_block_and_attacks(Store& store, EntityPtr unit, SkillXpFn skill_xp = {});
/// The same step against a target soldier_pick_melee_target picked this tick.
Task<StepResult> y_soldier_melee_attacks_on(Store& store, EntityPtr unit, EntityPtr target, SkillXpFn skill_xp = {});
namespace soldier_melee_detail {

/// start_soldier_melee_attacks past its quick answer; `asked` when the
/// answer was asked and found no proof of none, so the pick's search need
/// not ask it again. `blocked_at`, when given, finds the enemy the unit
/// blocks instead of a search of the world.
std::optional<Task<StepResult>> start_picked(Store& store, const EntityPtr& unit, StepResult& ready, bool asked,
                                             EntityHint* blocked_at = nullptr);

}  // namespace soldier_melee_detail

/// Where a unit's melee searches start: the centre of its guard area, else
/// where it stands.
[[gnu::always_inline]] inline Vec2 melee_guard_centre(const Entity& u) {
    return u.nav_rally && u.nav_rally->center ? *u.nav_rally->center : pos_of(u);
}

/// What the pick's quick answer says of a soldier's melee target now.
enum class MeleeQuick {
    unasked,  ///< not asked: a hero, or a soldier blocking someone
    offered,  ///< asked, and the index offers some enemy near
    none,     ///< no target: nothing near its guard centre
};

/// Whether the foremost search's quick answer offers no enemy within a
/// unit's melee range of its guard centre: its melee pick would find none.
[[gnu::always_inline]] inline bool no_walker_near_guard(const Store& store, const Entity& u) {
    return search_detail::no_walker_offered(store, store.entities, melee_guard_centre(u),
                                            search_detail::foremost_radius(u.melee->range.value_or(0), std::nullopt));
}

/// The quick answer start_soldier_melee_attacks gives first: a soldier (not
/// a hero) that blocks no one asks the foremost search's quick answer around
/// its guard centre. Forced inline: most callers are idle soldiers with no
/// enemy near, which then need no call and no step result.
[[gnu::always_inline]] inline MeleeQuick soldier_melee_quick(const Store& store, const Entity& u) {
    if (u.soldier->target_id || u.hero) return MeleeQuick::unasked;
    return no_walker_near_guard(store, u) ? MeleeQuick::none : MeleeQuick::offered;
}

/// start_soldier_melee_attacks once soldier_melee_quick gave `quick`. A
/// routine that asks every tick may keep `blocked_at`, the hint of the enemy
/// its unit blocks.
[[gnu::always_inline]] inline std::optional<Task<StepResult>> start_soldier_melee_past(
    Store& store, const EntityPtr& unit, StepResult& ready, MeleeQuick quick, EntityHint* blocked_at = nullptr) {
    if (quick == MeleeQuick::none) {
        ready = StepResult::no_target();
        return std::nullopt;
    }
    return soldier_melee_detail::start_picked(store, unit, ready, quick == MeleeQuick::offered, blocked_at);
}

/// The melee step taken now up to its blow, its routine made only for a blow
/// to play; otherwise `ready` holds the step's result (no target, moving to
/// the slot, or cooling down), so a pass that plays no blow makes no routine.
/// A hero, which earns skill experience, starts its own. Forced inline: most
/// calls end at the quick answer.
[[gnu::always_inline]] inline std::optional<Task<StepResult>> start_soldier_melee_attacks(Store& store,
                                                                                        const EntityPtr& unit,
                                                                                        StepResult& ready) {
    return start_soldier_melee_past(store, unit, ready, soldier_melee_quick(store, *unit));
}

/// Picks the melee target now; with one, the step `on(target)` makes,
/// otherwise none, and `ready` says there is no target.
template <class On>
std::optional<Task<StepResult>> start_on_melee_pick(Store& store, const EntityPtr& unit, StepResult& ready, On&& on) {
    EntityPtr target = soldier_pick_melee_target(store, unit);
    if (!target) {
        ready = StepResult::no_target();
        return std::nullopt;
    }
    return on(std::move(target));
}

}  // namespace zq
