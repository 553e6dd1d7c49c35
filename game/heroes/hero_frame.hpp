#pragma once
// What every hero of the game shares: the melee and ranged steps with lethal
// focus, critical hits and invulnerable blows; the common level-up and
// insert; the pieces of the update routine every hero strings together
// (set-up, ultimate lock, death, level-up, one cast, the basic attacks); and
// the two launchers the GUI starts powers and items through.
//
// Free fields read (the catalogue does not type them): on attack records
// `basic_attack`, `critical_chance` (melee), `invulnerable`, `sound_cast`;
// on bullet templates `critical_chance`; `sound_events.level_up`;
// `hero.tombstone_respawn_animation`; on skill records `disabled`, `active`.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/name.hpp"
#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_ranged.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Name of the upgrade whose deck boosts basic attacks.
inline constexpr std::string_view k_lethal_focus = "heroes_lethal_focus";

/// The melee step of every hero: the soldier's target, slot and attack
/// choice, with a lethal-focus card drawn for basic attacks, a critical roll,
/// invulnerability while an `invulnerable` blow runs; every boost is undone
/// when the blow ends, finished or not.
Task<StepResult> y_hero_melee_block_and_attacks(Store& store, EntityPtr hero, SkillXpFn xp = {});
/// The same step against a target soldier_pick_melee_target picked this tick.
Task<StepResult> y_hero_melee_attacks_on(Store& store, EntityPtr hero, EntityPtr target, SkillXpFn xp = {});

namespace hero_frame_detail {

/// The melee pick's own first answer: on most ticks a hero blocks no one and
/// the index offers no enemy around its guard centre, and the pick would
/// then find none.
[[gnu::always_inline]] inline bool no_melee_target_near(const Store& store, const Entity& hero) {
    return !hero.soldier->target_id && no_walker_near_guard(store, hero);
}

/// start_hero_melee_attacks past that answer; `xp` null: the usual skill experience.
std::optional<Task<StepResult>> start_melee_picked(Store& store, const EntityPtr& hero, StepResult& ready,
                                                   SkillXpFn* xp);

[[gnu::always_inline]] inline std::optional<Task<StepResult>> start_melee(Store& store, const EntityPtr& hero,
                                                                        StepResult& ready, SkillXpFn* xp) {
    if (no_melee_target_near(store, *hero)) {
        ready = StepResult::no_target();
        return std::nullopt;
    }
    return start_melee_picked(store, hero, ready, xp);
}

}  // namespace hero_frame_detail

/// The melee step taken now up to its blow, its routine made only for a
/// blow to play; otherwise `ready` holds the step's result (no target,
/// moving to the slot, or cooling down). Inline: most calls find no enemy
/// near, which the index answers without a call.
inline std::optional<Task<StepResult>> start_hero_melee_attacks(Store& store, const EntityPtr& hero,
                                                                StepResult& ready, SkillXpFn xp) {
    return hero_frame_detail::start_melee(store, hero, ready, &xp);
}
/// The same for a hero earning the usual skill experience; it builds no `xp`.
[[gnu::always_inline]] inline std::optional<Task<StepResult>> start_hero_melee_attacks(Store& store,
                                                                                     const EntityPtr& hero,
                                                                                     StepResult& ready) {
    return hero_frame_detail::start_melee(store, hero, ready, nullptr);
}

/// The ranged step of every hero: the soldier's choice, with lethal focus and
/// criticals written into the bullet template for the length of the shot.
Task<StepResult> y_hero_ranged_attacks(Store& store, EntityPtr hero);
/// The same step with a choice soldier_pick_ranged_target_and_attack made
/// this tick, holding a target and an attack.
Task<StepResult> y_hero_ranged_attack_with(Store& store, EntityPtr hero, RangedChoice choice);

namespace hero_frame_detail {

/// start_hero_ranged_attacks from place `from` of the order, whose search's
/// quick answer was asked.
std::optional<Task<StepResult>> start_ranged_from(Store& store, const EntityPtr& hero, StepResult& ready,
                                                  std::size_t from);

}  // namespace hero_frame_detail

/// The ranged step chosen now, its routine made only when the choice plays an
/// attack; otherwise `ready` holds the step's result. Forced inline: most
/// calls find no enemy near, which the index answers without a call.
[[gnu::always_inline]] inline std::optional<Task<StepResult>> start_hero_ranged_attacks(Store& store,
                                                                                      const EntityPtr& hero,
                                                                                      StepResult& ready) {
    return soldier_ranged_detail::start_offered(store, hero, ready, [&](std::size_t from) {
        return hero_frame_detail::start_ranged_from(store, hero, ready, from);
    });
}

/// How one hero's level-up differs from the common form.
struct HeroLevelUpForm {
    bool sound = true;                ///< queue `sound_events.level_up` unless initial
    std::size_t melee_attacks = 1;    ///< how many melee attacks take the level's damage
    double melee_factor = 1;          ///< multiplies that damage (a running buff)
    bool ranged = false;              ///< ranged attack 1's bullet template takes the level's damage
    std::vector<Name> more_bullets;   ///< further bullet templates given the same damage
    bool heal = true;                 ///< a level-up heals fully
    bool melee_status = true;         ///< `melee_active_status` is written
};

/// Applies the hero's current level from `hero.level_stats`. Reads nothing
/// of the store but its registry, and only for bullet templates, so the hero
/// room may call it with an empty store.
void hero_level_up_common(const EntityPtr& hero, Store& store, bool initial, const HeroLevelUpForm& form);

/// The level-up of a hero who fights from afar only (no melee attack, no
/// level-up sound, no melee status): a `fn_level_up` as it is.
inline void hero_level_up_ranged_only(const EntityPtr& hero, Store& store, bool initial) {
    HeroLevelUpForm form;
    form.sound = false;
    form.melee_attacks = 0;
    form.ranged = true;
    form.melee_status = false;
    hero_level_up_common(hero, store, initial, form);
}

/// A skill (`hero.skills` key) and the timed attack (index from 1 into
/// `timed_attacks.list`) that casts it.
struct SkillSlot {
    std::string_view key;
    std::size_t timed;
};

/// The common insert: the level-up (initial), the attack orders, the
/// ultimate at `ultimate` (index from 1 into `timed_attacks.list`) disabled
/// unless `hero.skills.ultimate.active`, and the timed attack of each of
/// `skills` disabled when its skill is (a skill the slot has not learnt).
/// Always true.
bool hero_insert_common(const EntityPtr& hero, Store& store, std::optional<std::size_t> ultimate,
                        std::initializer_list<SkillSlot> skills = {});

/// The skill record under `key` of `hero.skills`; nullptr when absent.
Table* hero_skill(const Entity& hero, std::string_view key);
/// Whether a skill or talent record is there and not `disabled`.
bool hero_skill_on(const Entity& hero, std::string_view key);
/// Queues the experience of one use of the skill under `key`.
void hero_skill_xp(Store& store, const EntityPtr& hero, std::string_view key);

/// Timed attack `i` (from 1); none when the list is shorter.
Ref<Attack> hero_timed(const Entity& hero, std::size_t i);
/// Not disabled and strictly past its cooldown.
inline bool hero_attack_ready(const Store& store, const Attack& attack) {
    return !attack.disabled && time_passed(now(store) - attack.ts, attack.cooldown.value_or(0));
}

namespace hero_frame_detail {

/// The place of timed attack `i` (from 1); null when the list is shorter.
inline const Ref<Attack>* timed_slot(const Entity& hero, std::size_t i) {
    if (!hero.timed_attacks || i == 0 || i > hero.timed_attacks->list.size()) return nullptr;
    return &hero.timed_attacks->list[i - 1];
}

}  // namespace hero_frame_detail

/// Timed attack `i` (from 1) when it is there and ready; none otherwise. A
/// routine asking every tick shares the record only when it is to be used.
/// Inline: the routines ask every tick, and an attack not ready then costs
/// no call and no handle to let go.
inline Ref<Attack> hero_ready_timed(const Store& store, const Entity& hero, std::size_t i) {
    const Ref<Attack>* a = hero_frame_detail::timed_slot(hero, i);
    return a && *a && hero_attack_ready(store, **a) ? *a : Ref<Attack>();
}

/// What the routine keeps from its start: the tombstone fields, whether the
/// stage was before its first wave, and the ultimate's place.
struct HeroFrameState {
    std::optional<double> tombstone_show_time;
    Value tombstone_respawn_animation;
    bool before_first_wave = false;
    bool ultimate_locked = false;
    std::optional<std::size_t> ultimate;
    std::uint32_t no_tombstone_types = DAMAGE_EAT;  ///< deaths of these types show no tombstone
};

/// The routine's set-up: the health bar shown, the tombstone fields kept,
/// the timed attacks at `ready` made ready now, the first-wave state noted.
HeroFrameState hero_frame_start(Store& store, const EntityPtr& hero, std::optional<std::size_t> ultimate,
                                const std::vector<std::size_t>& ready);

namespace hero_frame_detail {

/// hero_ultimate_lock for a hero that started before the first wave and has
/// not locked yet.
void lock_ultimate(Store& store, const EntityPtr& hero, HeroFrameState& state);

}  // namespace hero_frame_detail

/// The ultimate's cooldown starts once, when the first wave begins, for a
/// hero that started before it. Inline: every hero's routine asks each
/// tick, and past that one tick the answer is in its own state.
inline void hero_ultimate_lock(Store& store, const EntityPtr& hero, HeroFrameState& state) {
    if (state.before_first_wave && !state.ultimate_locked) hero_frame_detail::lock_ultimate(store, hero, state);
}

/// The common death: no tombstone for a death of `no_tombstone_types`, the
/// respawn, then the kept tombstone fields back. Returns when the hero stands.
Task<> y_hero_frame_death(Store& store, EntityPtr hero, HeroFrameState state);

/// A revive in place: the hero stands again with `hp_fraction` of its
/// maximum health, shown and clickable, its respawn state cleared.
void hero_stand_up(Store& store, const EntityPtr& hero, double hp_fraction);

/// The stun and rally part of the loop: a stunned hero idles a tick, and
/// pending rallies are walked. True when the tick ends here (stunned, or a
/// walk that ended in a kill or death); the caller then starts its loop anew.
Task<bool> y_hero_frame_hold(Store& store, EntityPtr hero);
/// Whether y_hero_frame_hold has anything to do now, so a loop may skip
/// making its routine: stunned, or a rally pending.
inline bool hero_frame_holds(const Entity& hero) {
    return is_stunned(hero) || rally_pending(hero);
}

/// Applies queued experience; on a new level plays `animation` to its end
/// (not interruptibly) when it is given. True when a level was gained.
Task<bool> y_hero_frame_level_up(Store& store, EntityPtr hero, std::optional<Name> animation);
/// Whether experience is queued: without it y_hero_frame_level_up gains no level.
inline bool hero_frame_levels(const Entity& hero) {
    return hero.hero && hero.hero->xp_queued != 0;
}

/// Starts a cast: the attack's animation (not looping) and its `sound`,
/// then waits its `cast_time` interruptibly. False when interrupted; the
/// caller spends the cooldown itself.
Task<bool> y_hero_cast(Store& store, EntityPtr hero, Ref<Attack> attack);

/// Ends a cast: the animation waited out (interruptibly), then "idle" looping.
Task<> y_hero_cast_end(Store& store, EntityPtr hero);

/// The basic-attack part of the loop: the melee step, and without a melee
/// target the way back, then (for a ranged hero) the ranged step, then idle
/// and regeneration. The melee step's result.
Task<StepResult> y_hero_basic_attacks(Store& store, EntityPtr hero, bool ranged, SkillXpFn xp = {});
/// The same part with a routine made only for a step that has work (a blow
/// or a shot); otherwise it ran now and `ready` holds the melee result.
std::optional<Task<StepResult>> start_hero_basic_attacks(Store& store, const EntityPtr& hero, bool ranged,
                                                         StepResult& ready, SkillXpFn xp);
/// The same for a hero earning the usual skill experience; it builds no `xp`.
std::optional<Task<StepResult>> start_hero_basic_attacks(Store& store, const EntityPtr& hero, bool ranged,
                                                         StepResult& ready);

/// Registers `power_control_custom` and `item_control_custom`.
void register_hero_frame_behaviours(EntityDb& db);

/// The two records' hooks, for the templates that bind them (and tests).
bool power_control_custom_can_select_point(const EntityPtr& self, double x, double y, Store& store);
/// The power's cooldown in seconds by the game mode; none without a power.
std::optional<double> power_control_custom_get_cooldown(const EntityPtr& self, Store& store);
bool item_control_custom_can_select_point(const EntityPtr& self, double x, double y, Store& store);

}  // namespace zq::game
