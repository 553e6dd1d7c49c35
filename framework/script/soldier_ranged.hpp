#pragma once
// The ranged and timed steps of soldiers and heroes: shooting bullets
// (`ranged`), casting spells at enemies on a cooldown (`timed_attacks`) and
// timed self-actions that put a modifier or an aura on the unit
// (`timed_actions`). Each has one step a behaviour calls every tick and
// executors that play one chosen use.
//
// Readiness differs on purpose between the families and is kept as each
// family defines it: a ranged attack is ready once at least its cooldown has
// passed and passes its chance on a draw at most `chance`; timed attacks and
// actions are ready at least their cooldown on and pass on a draw below
// `chance`.
//
// Attack fields the catalogue does not type are read from the record's free
// fields: `animations` (looped shots: start, loop, end groups, any may be
// absent), `sound_shoot` (single shot) and `aura` (timed action).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "framework/core/name.hpp"
#include "framework/core/routine.hpp"
#include "framework/core/vec2.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// The choice of a ranged step.
struct RangedChoice {
    EntityPtr target;              ///< the enemy, or the one a cooling attack found; none
    Ref<Attack> attack;            ///< the ready attack that passed its chance; none
    std::optional<Vec2> pred_pos;  ///< where to aim, when the attack predicts
};

/// Goes through `ranged.order`: the first ready attack with an enemy in its
/// ring that passes its chance gives (enemy, attack, predicted position);
/// a failed chance restarts that attack's cooldown. Without one, the enemy
/// found by the last attack that was still cooling down, or nothing.
RangedChoice soldier_pick_ranged_target_and_attack(Store& store, const EntityPtr& self);

/// Declares a ranged attack's `filter_fn` hook a plain test: it changes
/// nothing and reads only the candidate and the stage's fixed data. The pick
/// may then test the range before asking it, and finds the same enemy. Made
/// where the hook is bound; kept for the process, as it is a fact of the code.
void mark_ranged_filter_without_effects(TargetFilterHook fn);

/// The ranged step: chooses, stops the unit, plays the attack and, when it
/// fired, restarts its cooldown (shared and forced ones too) from the start.
Task<StepResult> y_soldier_ranged_attacks(Store& store, EntityPtr self, SkillXpFn xp = {});

namespace soldier_ranged_detail {

/// The attack at place `place` of the order, or null when the pick skips it:
/// an index out of the list, a disabled attack, or one synced to an
/// animation that is not at its mark.
[[gnu::always_inline]] inline const Ref<Attack>* attack_in_turn(const EntityPtr& self, std::size_t place) {
    const Ranged& ranged = *self->ranged;
    const std::int64_t idx = ranged.order[place];
    if (idx < 1 || static_cast<std::size_t>(idx) > ranged.attacks.size()) return nullptr;
    const Ref<Attack>& a = ranged.attacks[static_cast<std::size_t>(idx - 1)];
    if (a->disabled || (a->sync_animation && !sprite_at(self, 1).sync_flag.value_or(false))) return nullptr;
    return &a;
}

/// The first place of `ranged.order` whose attack's search the index cannot
/// answer none at once; the order's size when it answers every one. Each
/// attack before it is skipped or finds none, as the pick would find.
[[gnu::always_inline]] inline std::size_t first_offered(const Store& store, const EntityPtr& self) {
    const Vec2 origin = pos_of(*self);
    const std::size_t n = self->ranged->order.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Ref<Attack>* a = attack_in_turn(self, i);
        if (!a) continue;
        const Attack& at = **a;
        const double radius = search_detail::foremost_radius(at.max_range.value_or(0), at.node_prediction);
        if (!search_detail::no_walker_offered(store, store.entities, origin, radius)) return i;
    }
    return n;
}

/// start_soldier_ranged_attacks from place `from` of the order, whose
/// search's quick answer was asked.
std::optional<Task<StepResult>> start_from(Store& store, const EntityPtr& self, StepResult& ready, std::size_t from);

/// soldier_pick_ranged_target_and_attack from place `from` of the order, as
/// start_from takes it, for a step of its own.
RangedChoice pick_from(Store& store, const EntityPtr& self, std::size_t from);

/// The ranged step `from_attack(from)` makes from the first attack the
/// index does not rule out; with no enemy near any, none, and `ready` says
/// there is no target.
template <class FromAttack>
[[gnu::always_inline]] inline std::optional<Task<StepResult>> start_offered(Store& store, const EntityPtr& self,
                                                                          StepResult& ready,
                                                                          FromAttack&& from_attack) {
    const std::size_t from = first_offered(store, self);
    if (from == self->ranged->order.size()) {
        ready = StepResult::no_target();
        return std::nullopt;
    }
    return from_attack(from);
}

}  // namespace soldier_ranged_detail

/// The ranged step chosen now, its routine made only when the choice plays an
/// attack; otherwise `ready` holds the step's result (no target, or one still
/// cooling down), so a pass idle every tick makes no routine. A hero, which
/// earns skill experience, starts its own.
/// Forced inline: most calls find no enemy near, which the index answers
/// without a call.
[[gnu::always_inline]] inline std::optional<Task<StepResult>> start_soldier_ranged_attacks(Store& store,
                                                                                         const EntityPtr& self,
                                                                                         StepResult& ready) {
    return soldier_ranged_detail::start_offered(store, self, ready, [&](std::size_t from) {
        return soldier_ranged_detail::start_from(store, self, ready, from);
    });
}

/// With an attack to play, the step `on(choice)` makes, otherwise none, and
/// `ready` says there is no target or one cooling down.
template <class On>
std::optional<Task<StepResult>> start_on_ranged_choice(RangedChoice choice, StepResult& ready, On&& on) {
    if (!choice.target) {
        ready = StepResult::no_target();
        return std::nullopt;
    }
    if (!choice.attack) {
        ready = StepResult::in_cooldown();
        return std::nullopt;
    }
    return on(std::move(choice));
}

/// The same with the choice made now.
template <class On>
std::optional<Task<StepResult>> start_on_ranged_pick(Store& store, const EntityPtr& self, StepResult& ready, On&& on) {
    return start_on_ranged_choice(soldier_pick_ranged_target_and_attack(store, self), ready, std::forward<On>(on));
}

/// The same step with a choice soldier_pick_ranged_target_and_attack made
/// this tick, holding a target and an attack.
Task<StepResult> y_soldier_ranged_attack_with(Store& store, EntityPtr self, RangedChoice choice, SkillXpFn xp = {});

/// One shot at `target`: aims at `pred_pos` (fixed) or, without it, at the
/// target's live position; true when the bullet was fired.
Task<bool> y_soldier_do_ranged_attack(Store& store, EntityPtr self, EntityPtr target, Ref<Attack> attack,
                                      std::optional<Vec2> pred_pos, SkillXpFn xp = {});

/// Looped shots on the attack's sprite group; true when one bullet was fired.
Task<bool> y_soldier_do_loopable_ranged_attack(Store& store, EntityPtr self, EntityPtr target, Ref<Attack> attack,
                                               SkillXpFn xp = {});

/// The timed-attack step over `timed_attacks.list`.
Task<StepResult> y_soldier_timed_attacks(Store& store, EntityPtr self);

/// Casts the attack's `spell` at the target; true when the spell was created.
Task<bool> y_soldier_do_timed_attack(Store& store, EntityPtr self, EntityPtr target, Ref<Attack> attack);

/// The timed-action step over `timed_actions.list`.
Task<StepResult> y_soldier_timed_actions(Store& store, EntityPtr self);

/// Puts the action's `mod` (or `aura`) on the unit; true when it took effect.
Task<bool> y_soldier_do_timed_action(Store& store, EntityPtr self, Ref<Attack> action);

}  // namespace zq
