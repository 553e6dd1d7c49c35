/*
 * Declares the data records of combat through X-macro lists, in which one entry gives a field's
 * type, name, default and description. A list is expanded into the members of a struct here and
 * into its schema in the .cpp, so the two stay in step. Holders such as Melee, Ranged and Attacks
 * keep vectors of Ref<Attack>, and the state of a single attack, such as its last use, lives in
 * the attack record and not in the holder. Damage bounds are more than plain data: assigning one
 * can move a program-wide counter, which readers compare to learn whether derived numbers still
 * hold. The component lists at the end name the handles through which an entity reaches these
 * records.
 */
#pragma once
// Combat components: the attack records and the holders that list them, the
// defensive reactions of units and the kill and damage trackers.
//
// Every kind of attack ("melee", "bullet", "area", "spell", "aura", "mod",
// "spawn", "custom") is one record type, `Attack`, because one list may mix
// kinds (a melee list can hold an area blow, a timed list anything). Each kind
// is registered as its own prototype with its own defaults; a field a kind
// does not use stays absent, which readers take as "not given".

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/entity/hooks.hpp"

namespace zq {

/// Extra test of a melee target: (unit, store, candidate enemy).
using MeleePickHook = bool (*)(const EntityPtr& unit, Store& store, const EntityPtr& enemy);
/// Last word on a dodge: (store, unit, whether the attack is ranged, the
/// attack record or null, the attacker or null).
using DodgeHook = bool (*)(Store& store, const EntityPtr& unit, bool ranged, const Ref<Attack>& attack,
                           const EntityPtr& source);

// ---------------------------------------------------------------------------
// Attack records

/// Writes that change an attack's damage bounds move one counter, in any
/// store or thread, so a reader that keeps what it made of them may pass
/// while it stands. A record copied over counts whatever it held: its free
/// fields came with it.
void attack_damage_written();
namespace detail {
// A write to any attack moves this one counter, so a changed value tells that some bound was
// written, not which. Code that derives numbers from bounds keeps the count beside them. If it
// kept 7 and scale_damage then changes both bounds of one attack, the count is 9 and the numbers
// have to be made again.
extern std::atomic<std::uint64_t> g_attack_damage_writes;
}  // namespace detail
inline std::uint64_t attack_damage_writes() {
    // Testing whether anything changed costs one load. Compare the result with a kept count for
    // equality; the number has no other meaning.
    return detail::g_attack_damage_writes.load(std::memory_order_relaxed);
}

/// An attack's damage bound: reads as the optional number it holds; only
/// assignment writes it, and is counted.
class DamageBound {
public:
    DamageBound() = default;
    // Constructors count nothing, and neither does the copy constructor. An Attack
    // copy-constructed from another therefore leaves the counter where it was, so a reader that
    // keeps derived numbers must also remember which record they came from; an unchanged count
    // alone does not cover a switch to another record.
    DamageBound(double v) : m_v(v) {}
    DamageBound(const std::optional<double>& v) : m_v(v) {}
    // With the copy operations declared, the class has no move operations of its own. Assigning
    // from a temporary or a moved Attack therefore still reaches the counted copy assignment
    // below.
    DamageBound(const DamageBound&) = default;
    ~DamageBound() = default;
    // Counts without comparing, even if both sides hold the same number. Assigning one whole
    // Attack to another runs this for damage_min and again for damage_max, which moves the counter
    // by two. Replacing this with a defaulted assignment would let copied records slip past the
    // readers of the counter.
    DamageBound& operator=(const DamageBound& o) {
        attack_damage_written();
        m_v = o.m_v;
        return *this;
    }
    DamageBound& operator=(const std::optional<double>& v) {
        // The comparison has to come before the store, or it would find the two equal. Going from
        // absent to 0.0 counts, and so does going from 5 to absent, while writing 5 over 5 does
        // not. NaN is unequal even to itself, so writing it counts each time. Assigning
        // std::nullopt takes this overload as well and makes the bound absent.
        if (v != m_v) attack_damage_written();
        m_v = v;
        return *this;
    }
    // The number is wrapped in an optional to reach the overload above, which compares and counts.
    // Passing v on as it is would choose this same overload again and never end.
    DamageBound& operator=(double v) { return *this = std::optional<double>(v); }

    // Lets a bound be passed where a const std::optional<double>& is expected. The reference is to
    // the member itself: it shows later writes and must not outlive the bound. It is const because
    // a write through it would not be counted.
    operator const std::optional<double>&() const { return m_v; }
    const std::optional<double>& optional() const { return m_v; }
    // Tests whether a bound is given, not its size: a bound of 0.0 is true. Being explicit, it
    // works in conditions but does not let a bound slip into arithmetic as 0 or 1.
    explicit operator bool() const { return m_v.has_value(); }
    // The bound must be present, since dereferencing an empty optional is undefined behaviour.
    // Test it first or use value_or: with a fallback of 3, an absent bound gives 3 and a bound of
    // 0.0 gives 0.
    const double& operator*() const { return *m_v; }
    double value_or(double d) const { return m_v.value_or(d); }

    // Two absent bounds are equal, and an absent bound differs from every number, 0.0 included.
    // The overloads take the bound directly because template deduction, on which the comparisons
    // of std::optional rest, does not look through the conversion operator above.
    friend bool operator==(const DamageBound& a, const DamageBound& b) { return a.m_v == b.m_v; }
    friend bool operator==(const DamageBound& a, const std::optional<double>& b) { return a.m_v == b; }
    friend bool operator==(const DamageBound& a, double b) { return a.m_v == b; }

private:
    // Private so that a change has to pass through one of the assignments above. A member that
    // handed out a mutable reference would break the promise that an unchanged counter means
    // unchanged bounds.
    std::optional<double> m_v;
};

// Makes a bound look like a plain std::optional<double> to code that works through codecs. The
// type name and the reading are passed straight to that codec; setting needs a detour, because the
// other codec knows nothing of the counter.
template <>
struct Codec<DamageBound> {
    static std::string_view type_name() { return Codec<std::optional<double>>::type_name(); }
    static Value get(const DamageBound& v) { return Codec<std::optional<double>>::get(v.optional()); }
    static bool set(DamageBound& out, const Value& v, std::string& error) {
        // The codec works on a copy of the current value. If it refuses the input, the function
        // returns before the assignment, and both the bound and the counter stay as they were.
        // Handing it the member directly would change the bound uncounted.
        std::optional<double> d = out.optional();
        if (!Codec<std::optional<double>>::set(d, v, error)) return false;
        // Goes through the comparing assignment, so setting the number already held succeeds
        // without moving the counter.
        out = d;
        return true;
    }
};

// One entry here adds a field to both the struct and the schema, and the order of the entries is
// the order of the members in memory. The default decides what "not given" looks like. An optional
// with {} is absent, which differs from 0: a cooldown of 0 is given, an absent one is not. Plain
// types such as ts, vis_flags and the bools always have a value, so ts cannot tell "never used"
// from a use at second 0. Hooks start as nullptr and must be tested before they are called.
#define ZQ_ATTACK_FIELDS(X)                                                                                      \
    /* read every tick: readiness, the target searches' gates */                                                 \
    X(std::optional<double>, cooldown, {}, "seconds between uses; absent: the holder's cooldown")                \
    X(double, ts, 0, "start time of the last use, simulation seconds")                                           \
    X(std::uint32_t, vis_flags, 0, "F_* bits the attack carries; targets banning one are refused")               \
    X(std::uint32_t, vis_bans, 0, "F_* bits of targets the attack refuses")                                      \
    X(bool, disabled, false, "never picked")                                                                     \
    X(bool, shared_cooldown, false, "uses the holder's cooldown and restarts the other flagged attacks")         \
    X(bool, forced_cooldown, false, "restarts the holder's forced cooldown")                                     \
    X(bool, sync_animation, false, "waits for the first sprite's sync flag")                                     \
    X(std::optional<double>, max_range, {}, "outer radius of the target ring, world units")                      \
    X(FlagSeconds, node_prediction, {}, "seconds of path movement predicted when aiming; true is one second")    \
    X(std::optional<double>, min_range, {}, "inner radius of the target ring, world units")                      \
    /* the rest by kind */                                                                                       \
    X(Name, type, {}, "kind of attack: melee, spell, bullet, area, aura, mod, spawn or custom")                  \
    X(std::optional<Name>, animation, {}, "animation the attacker plays, facing the target")                    \
    X(std::optional<Name>, cooldown_group, {}, "attacks of one group restart each other's cooldown")             \
    X(std::optional<double>, chance, {}, "chance 0..1 that a ready attack is used; absent: always")              \
    X(std::optional<double>, chance_inc, {}, "chance added per power upgrade")                                   \
    X(AttackTestHook, fn_chance, nullptr, "replaces the chance roll")                                            \
    X(AttackTestHook, fn_can, nullptr, "extra test (attacker, store, attack, target) that must pass")            \
    X(std::optional<double>, range_inc, {}, "max_range added per power upgrade, world units")                    \
    X(std::optional<double>, level, {}, "attack level; scales the per-level increases")                          \
    X(std::optional<Name>, sound, {}, "sound queued when the attack starts")                                     \
    X(Value, sound_args, {}, "options of that sound")                                                            \
    /* damage */                                                                                                 \
    X(std::optional<double>, damage_inc, {}, "added to both damage bounds per level")                            \
    X(std::optional<double>, damage_min_inc, {}, "added to damage_min per level")                                \
    X(std::optional<double>, damage_max_inc, {}, "added to damage_max per level")                                \
    X(std::optional<std::uint32_t>, damage_type, {}, "DAMAGE_* bits of the damage")                              \
    X(std::optional<double>, damage_radius, {}, "radius hit around the hit point, world units")                  \
    X(std::optional<std::uint32_t>, damage_flags, {}, "F_* bits the area damage carries")                        \
    X(std::optional<std::uint32_t>, damage_bans, {}, "F_* bits of units the area damage skips")                  \
    X(std::optional<double>, damage_factor, {}, "damage multiplier (towers pass their own instead)")             \
    X(AttackValueHook, fn_damage, nullptr, "gives the damage value instead of the range")                        \
    X(bool, instakill, false, "the hit kills outright")                                                          \
    X(std::optional<double>, reduce_armor, {}, "armour points the hit ignores")                                  \
    X(std::optional<double>, reduce_magic_armor, {}, "magic armour points the hit ignores")                      \
    X(std::optional<double>, xp_gain_factor, {}, "experience per damage point, copied to the damage record")     \
    X(std::optional<Name>, xp_from_skill, {}, "hero skill credited with experience when used")                   \
    X(std::optional<EntityId>, xp_dest_id, {}, "hero credited with the experience, copied to the damage record") \
    X(bool, track_damage, false, "report the damage to the source, copied to the damage record")                 \
    X(std::vector<Name>, pop, {}, "pop templates, one shown on a hit")                                           \
    X(std::optional<double>, pop_chance, {}, "chance 0..1 of a pop; absent: always")                             \
    X(std::optional<std::uint32_t>, pop_conds, {}, "DR_* bits, one of which the hit must have for a pop")        \
    /* timing of a blow */                                                                                       \
    X(std::optional<double>, duration, {}, "seconds the attack lasts")                                           \
    X(std::optional<double>, hit_time, {}, "seconds from the start to the hit")                                  \
    X(std::vector<double>, hit_times, {}, "seconds from the start to each hit of a multi-hit blow")              \
    X(std::vector<double>, hit_damage_factor, {}, "damage factor of each hit of a multi-hit blow")               \
    X(std::optional<double>, dodge_time, {}, "seconds from the start to the target's dodge roll")                \
    X(std::optional<double>, loops, {}, "repetitions of a loopable attack")                                      \
    X(bool, interrupt_on_dead_target, false, "the blow stops when the target dies before the hit")               \
    X(bool, interrupt_loop_on_dead_target, false, "a looped attack stops when the target dies")                  \
    X(bool, ignore_stun, false, "goes on while the attacker is stunned")                                         \
    X(bool, ignore_rally_change, false, "a new rally point does not interrupt it")                               \
    X(bool, not_first, false, "only as a follow-up on the previous attack's target")                             \
    X(Value, signal, {}, "value emitted with soldier-attack")                                                    \
    /* effects at the hit */                                                                                     \
    X(std::optional<Name>, hit_fx, {}, "effect template at the hit point")                                       \
    X(std::optional<Vec2>, hit_fx_offset, {}, "offset of that effect")                                           \
    X(std::optional<Name>, hit_decal, {}, "decal template at the hit point")                                     \
    X(std::optional<Vec2>, hit_decal_offset, {}, "offset of that decal")                                         \
    X(std::optional<Vec2>, hit_offset, {}, "hit point offset from the attacker, mirrored with it")               \
    X(std::optional<Name>, hit_aura, {}, "aura template placed at the hit")                                      \
    X(std::optional<Name>, sound_hit, {}, "sound queued at the hit")                                             \
    X(std::optional<Name>, mod, {}, "modifier template put on the target (every target of an area blow)")        \
    /* area blows */                                                                                             \
    X(std::optional<double>, count, {}, "area: most targets hit; shots: shots made so far")                      \
    X(std::optional<double>, min_count, {}, "least enemies within damage_radius for the attack to be used")      \
    X(AttackTestHook, fn_filter, nullptr, "extra test of each target of an area blow")                           \
    X(bool, include_blocked, false, "the blocked enemy is always among the targets")                             \
    /* shots */                                                                                                  \
    X(std::optional<Name>, bullet, {}, "projectile template (the aura template of an aura attack)")              \
    X(std::vector<Vec2>, bullet_start_offset, {}, "launch offsets, one per shooter or facing")                   \
    X(std::vector<Vec2>, bullet_shot_start_offset, {}, "launch offsets by shot of a looped attack")              \
    X(TargetFilterHook, filter_fn, nullptr, "extra test of the target search")                                   \
    X(bool, hold_advance, false, "the attacker stops walking to shoot, even in cooldown")                        \
    X(bool, check_target_before_shot, false, "skip the shot when the target died or left")                       \
    X(bool, ignore_hit_offset, false, "aim at the target's position, not its hit offset")                        \
    X(std::optional<double>, max_track_distance, {}, "how far the target may move before the shot loses it")     \
    X(bool, requires_magic, false, "the shooter must be able to do magic")                                       \
    X(bool, reset_to_target_pos, false, "the projectile starts at the target's position")                        \
    X(std::optional<double>, shoot_time, {}, "seconds from the start to the launch")                             \
    X(std::vector<double>, shoot_times, {}, "seconds from the start to each launch")                             \
    X(std::optional<Name>, sprite_group, {}, "sprite group that plays the animation")                            \
    X(std::optional<Vec2>, target_pos, {}, "predicted aim point of the current shot")                            \
    /* spells, auras, modifiers, spawns */                                                                       \
    X(std::optional<Name>, spell, {}, "spell template cast at the target")                                       \
    X(std::optional<double>, cast_time, {}, "seconds of casting before the effect")                              \
    X(bool, interrupt_to_cast, false, "the caster breaks off its action to cast")                                             \
    X(std::optional<Name>, entity, {}, "template of the spawned entity")                                         \
    X(std::optional<double>, spawn_time, {}, "seconds from the start to the spawn")                              \
    /* read with `extra` by knights that follow their tower's factor, once their writes moved */                 \
    X(DamageBound, damage_min, {}, "least damage")                                                               \
    X(DamageBound, damage_max, {}, "most damage")

/// One attack of any kind; the kinds share the fields of the same meaning.
struct Attack {
    // The list ends with the damage bounds, so they lie next to `extra`, with which they are read.
    // An entry appended after them would come between, so new fields belong further up, in the
    // group of their use.
    ZQ_ATTACK_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Attack)

/// Both damage bounds times `factor`, each where it is given.
inline void scale_damage(Attack& a, double factor) {
    // The result replaces the bound, and the earlier number is not kept. Bounds of 10 and 20 with
    // a factor of 1.5 become 15 and 30 and move the counter by two; a second call with the same
    // factor starts from those and gives 22.5 and 45. A factor of 1 stores equal numbers and
    // counts nothing. The test is for presence, so a bound of 0.0 is multiplied too and stays 0.
    if (a.damage_min) a.damage_min = *a.damage_min * factor;
    // Tested apart from the lower bound, so an attack that gives just one of them is scaled in
    // that one. An absent bound stays absent and does not turn into 0, which readers would take as
    // given.
    if (a.damage_max) a.damage_max = *a.damage_max * factor;
}

/// The melee choice remembers what it picked last.
#define ZQ_MELEE_LAST_ATTACK_FIELDS(X)                                         \
    X(std::optional<EntityId>, target_id, {}, "target of the attack")           \
    X(Ref<Attack>, attack, {}, "the attack chosen")                             \
    X(std::optional<double>, ts, {}, "when the attack started, simulation seconds")
struct MeleeLastAttack {
    // The target is kept as an id and the attack as a handle, and the two behave differently. The
    // handle shares ownership, so the attack record lives on while it is remembered here, even if
    // it has left its holder's list. The id keeps nothing alive: the target may be gone and has to
    // be looked up again. `ts` is optional here, unlike Attack's, so "no attack yet" can be told
    // from an attack at second 0.
    ZQ_MELEE_LAST_ATTACK_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
// Has a schema but no prototype: register_combat_components does not register this record. Melee's
// last_attack handle starts empty and must be tested before use.
ZQ_DECLARE_SCHEMA(MeleeLastAttack)

/// An aura a unit carries from its insertion.
#define ZQ_AURA_ENTRY_FIELDS(X)                                                       \
    X(Name, name, {}, "aura template")                                                 \
    X(std::optional<double>, cooldown, {}, "seconds between auras; 0: one at insertion") \
    X(double, ts, 0, "last creation, simulation seconds")
struct AuraEntry {
    // The cooldown has three cases to keep apart: absent, 0 and a positive number. Testing the
    // optional tells whether it is given; its value must be read to tell 0 from the rest.
    ZQ_AURA_ENTRY_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
// Like MeleeLastAttack, this record has a schema and no registered prototype; entries are reached
// through the list of Auras.
ZQ_DECLARE_SCHEMA(AuraEntry)

// ---------------------------------------------------------------------------
// Holders of attacks

#define ZQ_MELEE_FIELDS(X)                  \
    ZQ_MELEE_CONTINUE_FIELD(X)              \
    ZQ_MELEE_RANGE_FIELD(X)                 \
    ZQ_MELEE_TIMING_FIELDS(X)               \
    ZQ_MELEE_ATTACKS_FIELD(X)               \
    ZQ_MELEE_CHOICE_FIELDS(X)
#define ZQ_MELEE_CONTINUE_FIELD(X) \
    X(bool, continue_in_cooldown, false, "while cooling down, may shoot and stays off its rally point")
#define ZQ_MELEE_RANGE_FIELD(X) \
    X(std::optional<double>, range, {}, "distance within which the unit engages enemies, world units")
#define ZQ_MELEE_TIMING_FIELDS(X)                                                                            \
    X(std::optional<double>, cooldown, {}, "cooldown of the attacks flagged shared_cooldown, seconds")      \
    X(MeleePickHook, fn_can_pick, nullptr, "extra test of a melee target")                                  \
    X(std::optional<double>, forced_cooldown, {}, "least seconds between two forced-cooldown attacks")       \
    X(Name, arrived_slot_animation, "idle", "animation once in the melee slot")
#define ZQ_MELEE_ATTACKS_FIELD(X) X(std::vector<Ref<Attack>>, attacks, {}, "the blows")
#define ZQ_MELEE_CHOICE_FIELDS(X)                                                                            \
    X(std::vector<std::int64_t>, order, (std::vector<std::int64_t>{1}), "indexes of attacks, in trial order") \
    X(Ref<MeleeLastAttack>, last_attack, {}, "the last attack chosen and its target")                       \
    X(double, forced_ts, 0, "last forced-cooldown attack, simulation seconds")
// The members in memory order; the schema keeps the list's. An idle soldier
// reads `range` and a knight the ends of `attacks` every tick: at the front,
// the two share a line in three records of four.
#define ZQ_MELEE_LAYOUT(X)      \
    ZQ_MELEE_RANGE_FIELD(X)     \
    ZQ_MELEE_ATTACKS_FIELD(X)   \
    ZQ_MELEE_CONTINUE_FIELD(X)  \
    ZQ_MELEE_TIMING_FIELDS(X)   \
    ZQ_MELEE_CHOICE_FIELDS(X)
struct Melee {
    // Members follow the layout list, while the schema follows ZQ_MELEE_FIELDS. Both are put
    // together from the same five pieces, so a new piece has to be added to both lists; a field
    // added inside a piece reaches both by itself. The default of `order` stands in parentheses
    // because the preprocessor splits macro arguments at commas even within braces: without them a
    // default of {1, 2} would be read as two arguments.
    ZQ_MELEE_LAYOUT(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Melee)

#define ZQ_RANGED_FIELDS(X)                                                                                  \
    X(std::optional<double>, range, {}, "shooting distance, world units")                                    \
    X(std::optional<double>, cooldown, {}, "cooldown of the attacks flagged shared_cooldown, seconds")      \
    X(std::optional<double>, forced_cooldown, {}, "least seconds between two shots")                         \
    X(bool, go_back_during_cooldown, false, "walks back to the rally point while cooling down")             \
    X(bool, range_while_blocking, false, "may shoot while blocking in melee")                                \
    X(std::vector<Ref<Attack>>, attacks, {}, "the shots")                                                    \
    X(std::vector<std::int64_t>, order, (std::vector<std::int64_t>{1}), "indexes of attacks, in trial order") \
    X(double, forced_ts, 0, "last shot under the forced cooldown, simulation seconds")
struct Ranged {
    // One list serves the members and the schema here, so moving an entry changes both orders,
    // which is not so in Melee. The registered prototype starts with one attack cloned from
    // "bullet_attack", to go with the single entry in `order`. Range and both cooldowns are
    // optional and have to be tested before use, while forced_ts is a plain number starting at 0.
    ZQ_RANGED_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Ranged)

#define ZQ_TIMED_ATTACKS_FIELDS(X) \
    X(std::vector<Ref<Attack>>, list, {}, "special attacks, each on its own cooldown")
struct TimedAttacks {
    // The list starts empty, as registration adds no first attack here. Each attack carries its
    // own cooldown and `ts`, so its clock goes with the record. Listing the same handle in two
    // holders would make them share that clock: a use by one would set the other's attack cooling
    // down as well. Separate users need separate records.
    ZQ_TIMED_ATTACKS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(TimedAttacks)

#define ZQ_TIMED_ACTIONS_FIELDS(X) \
    X(std::vector<Ref<Attack>>, list, {}, "self-targeted casts, each on its own cooldown")
struct TimedActions {
    // Has the same shape as TimedAttacks but is a type of its own, with its own schema and
    // prototype name, so an entity can carry both lists side by side.
    ZQ_TIMED_ACTIONS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(TimedActions)

#define ZQ_ATTACKS_FIELDS(X)                                                                  \
    X(double, range, 0, "attack range of the tower, world units")                              \
    X(std::optional<double>, min_range, {}, "inner radius, world units")                       \
    X(std::optional<double>, cooldown, {}, "seconds between attacks")                          \
    X(bool, hide_range, false, "the range circle is not shown")                                \
    X(std::vector<Ref<Attack>>, list, {}, "the attacks")                                       \
    X(std::vector<std::int64_t>, order, {}, "indexes of list, in trial order")
/// The attacks of a tower.
struct Attacks {
    // `range` is a plain number here and starts at 0, whereas Melee and Ranged can leave theirs
    // absent. `order` starts empty, not with one entry as in those two. It is stored apart from
    // `list`, so adding, removing or moving an attack leaves the indexes as they were, and code
    // that changes the list has to bring them into line.
    ZQ_ATTACKS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Attacks)

#define ZQ_AURAS_FIELDS(X) X(std::vector<Ref<AuraEntry>>, list, {}, "auras the unit carries")
struct Auras {
    // Copying this vector copies handles, not entries. Two units that hold the same entry would
    // share its `ts`, so an aura made by one would count as made by the other.
    ZQ_AURAS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Auras)

// ---------------------------------------------------------------------------
// Defensive reactions

#define ZQ_DODGE_FIELDS(X)                                                                       \
    X(double, chance, 0, "chance 0..1 of dodging an attack")                                      \
    X(std::optional<double>, cooldown, {}, "least seconds between dodges")                        \
    X(std::optional<Name>, animation, {}, "dodge animation")                                      \
    X(bool, ranged, false, "ranged attacks can be dodged too")                                    \
    X(bool, requires_magic, false, "only while the unit can do magic")                            \
    X(Ref<Attack>, counter_attack, {}, "attack answered after a dodge")                           \
    X(std::optional<double>, time_before_hit, {}, "seconds before the hit when the roll is made") \
    X(DodgeHook, can_dodge, nullptr, "last test a dodge must pass")                               \
    X(bool, silent, false, "the dodge does not interrupt the unit's own action")                  \
    X(bool, show_pop, false, "a dodge shows its pop")                                             \
    X(Name, pop, "pop_miss", "pop template of a dodge")                                          \
    X(bool, counter_attack_pending, false, "a counter-attack is due")                             \
    X(bool, active, false, "a dodge is under way")                                                \
    X(double, ts, 0, "last dodge, simulation seconds")                                            \
    X(Ref<Attack>, last_attack, {}, "the attack dodged")
struct Dodge {
    // Settings and running state share this record: counter_attack_pending, active, ts and
    // last_attack change during play, while most of the others describe the unit. Two handles are
    // easily mixed up: counter_attack is the unit's own answer, last_attack the blow it avoided.
    // The latter shares ownership of the attacker's record, which thus stays alive while it is
    // held here. can_dodge starts as nullptr, and calling it without a test would be undefined
    // behaviour.
    ZQ_DODGE_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Dodge)

#define ZQ_REVIVE_FIELDS(X)                                                              \
    X(bool, disabled, true, "the unit does not revive")                                   \
    X(double, chance, 0, "chance 0..1 of reviving on death")                              \
    X(double, health_recover, 0, "fraction of hp_max restored")                           \
    X(double, health_recover_inc, 0, "fraction added per power upgrade")                  \
    X(std::optional<Name>, animation, {}, "revive animation")                             \
    X(std::optional<Name>, fx, {}, "effect template at the unit")                         \
    X(double, hit_time, 0, "seconds into the animation before the health returns")     \
    X(std::optional<Name>, power_name, {}, "tower power that levels the revive")          \
    X(bool, remove_modifiers, true, "the unit's modifiers go on revival")                 \
    X(std::optional<Name>, sound, {}, "sound of the revival")                             \
    X(double, ts, 0, "last revival, simulation seconds")                                  \
    X(std::optional<EntityId>, last_target_id, {}, "target before the death")
struct Revive {
    // Carrying the component is not enough to revive: `disabled` starts true and `chance` starts
    // at 0, so both have to be set. health_recover starts at 0 as well. It is a fraction and not a
    // percentage: 0.3 of an hp_max of 500 is 150 hit points, while a value of 30 would mean thirty
    // times the maximum.
    ZQ_REVIVE_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Revive)

#define ZQ_DEATH_SPAWNS_FIELDS(X)                                                                   \
    X(Name, name, "", "template spawned")                                                            \
    X(double, quantity, 1, "how many")                                                               \
    X(double, spread_nodes, 0, "path nodes between spawns; 0: each two nodes ahead on one lane")    \
    X(bool, concurrent_with_death, false, "spawn when the death starts, not when it ends")           \
    X(std::optional<double>, delay, {}, "seconds before spawning")                                   \
    X(std::optional<Vec2>, offset, {}, "position offset of each spawn")                              \
    X(std::optional<Name>, spawn_animation, {}, "first animation of each spawn")                     \
    X(std::optional<std::uint32_t>, no_spawn_damage_types, {}, "DAMAGE_* bits of deaths that spawn nothing") \
    X(std::optional<Name>, fx, {}, "effect template at the unit")                                    \
    X(bool, fx_flip_to_source, false, "the effect is mirrored like the unit")
/// Entities created when the unit dies.
struct DeathSpawns {
    // A spread_nodes of 0 selects a spacing of its own and does not mean "not given"; being a
    // plain double, the field has no absent state. `delay` and `offset` do have one, so they need
    // a test before use. `quantity` is a double although it counts entities, so code that loops
    // over it has to decide what a fraction means.
    ZQ_DEATH_SPAWNS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(DeathSpawns)

#define ZQ_SELFDESTRUCT_FIELDS(X)                                                          \
    X(Name, animation, "selfdestruct", "animation of the explosion")                        \
    X(std::optional<double>, damage, {}, "fixed damage")                                    \
    X(std::optional<double>, damage_min, {}, "least damage")                                \
    X(std::optional<double>, damage_max, {}, "most damage")                                 \
    X(std::optional<double>, damage_radius, {}, "radius of the blast, world units")         \
    X(std::uint32_t, damage_type, DAMAGE_PHYSICAL, "DAMAGE_* bits of the blast")            \
    X(std::optional<double>, dead_lifetime, {}, "replaces health.dead_lifetime, seconds")  \
    X(std::optional<double>, hit_time, {}, "seconds into the animation of the blast")       \
    X(std::optional<Name>, hit_fx, {}, "effect template of the blast")                      \
    X(std::optional<Name>, sound, {}, "sound when it starts")                               \
    X(Value, sound_args, {}, "options of that sound")                                       \
    X(std::optional<Name>, sound_hit, {}, "sound of the blast")                             \
    X(std::uint32_t, vis_bans, 0, "F_* bits of units the blast spares")                     \
    X(std::uint32_t, vis_flags, F_RANGED, "F_* bits the blast carries")                     \
    X(std::optional<Name>, xp_from_skill, {}, "hero skill credited with experience")
/// An explosion at death.
struct Selfdestruct {
    // The damage bounds are plain optionals here, not DamageBound, so writing them does not move
    // the attack write counter, and a reader that relies on the counter will not notice a change.
    // scale_damage takes an Attack and does not reach them either. Unlike in Attack, damage_type
    // is always given and starts as DAMAGE_PHYSICAL.
    ZQ_SELFDESTRUCT_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Selfdestruct)

#define ZQ_PICKPOCKET_FIELDS(X)                                        \
    X(double, chance, 0, "chance 0..1 of stealing on a melee hit")      \
    X(std::optional<double>, chance_inc, {}, "chance added per power upgrade") \
    X(double, steal_min, 0, "least gold stolen")                        \
    X(double, steal_max, 0, "most gold stolen")
/// Stealing gold from an enemy's gold bag in melee.
struct Pickpocket {
    // Chance and amounts start at 0, so a bare component steals nothing until all of them are set.
    // The record does not compare steal_min with steal_max; whoever sets them keeps the first no
    // greater than the second. chance_inc is optional and needs a test before it is added.
    ZQ_PICKPOCKET_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Pickpocket)

#define ZQ_CLOAK_FIELDS(X)                                                   \
    X(std::uint32_t, flags, 0, "F_* bits added to vis.flags while idle")      \
    X(std::uint32_t, bans, 0, "F_* bits added to vis.bans while idle")        \
    X(std::optional<double>, alpha, {}, "alpha 0..255 of the first sprite while idle")
/// A soldier that hides while it idles.
struct Cloak {
    // These are bits to add, not complete masks. With 4 in vis.flags and 2 here, the idle unit
    // carries 6, and the 4 must still be there when it stops idling. `alpha` is optional because 0
    // is a real value, fully transparent: testing the number instead of its presence would take an
    // invisible soldier for one without a setting.
    ZQ_CLOAK_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Cloak)

// ---------------------------------------------------------------------------
// Trackers

#define ZQ_TRACK_KILLS_FIELDS(X)                                                     \
    X(std::vector<EntityId>, killed, {}, "ids killed by this source's tracked hits")  \
    X(std::optional<Name>, mod, {}, "modifier template the source applies to kills")
struct TrackKills {
    // Kills are kept as ids, so the record keeps no dead entity alive, and a reader must expect
    // that an id no longer leads to one. The record sets no bound on the vector, which grows with
    // each id added until some code clears it.
    ZQ_TRACK_KILLS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(TrackKills)

/// One tracked hit: {target id, hit points taken}.
using DamageDealt = std::array<double, 2>;

// A hit is stored as two doubles, the target's id among them. A double holds whole numbers exactly
// up to 2^53, so smaller ids survive the conversion. Hits are not summed: 12 and then 8 points
// taken from target 40 stand as {40, 12} and {40, 8}, and a total has to be added up by the
// reader. New hits go at the end to keep the order described below.
#define ZQ_TRACK_DAMAGE_FIELDS(X)                                                           \
    X(std::vector<DamageDealt>, damaged, {}, "tracked hits of this source, oldest first")    \
    X(std::optional<Name>, mod, {}, "modifier template the source applies")
struct TrackDamage {
    ZQ_TRACK_DAMAGE_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(TrackDamage)

/// Registers the prototypes of this family.
void register_combat_components(EntityDb& db);

}  // namespace zq

// `melee`, `ranged` and `attacks` stand in the entity's hot list (entity.hpp).
// In pieces, so the entity can lay out apart the handles an idle unit reads
// only to find them empty (ZQ_IDLE_COMBAT_COMPONENTS); the schema keeps the
// order of the whole list.
#define ZQ_COMBAT_ATTACK_COMPONENTS(X)                                            \
    X(Ref<Attack>, melee_attack, {}, "a melee blow")                              \
    X(Ref<Attack>, spell_attack, {}, "casting a spell at a target")               \
    X(Ref<Attack>, bullet_attack, {}, "a ranged shot")                            \
    X(Ref<Attack>, area_attack, {}, "a blow on every enemy in a radius")          \
    X(Ref<Attack>, aura_attack, {}, "creating an aura")                           \
    X(Ref<Attack>, mod_attack, {}, "putting a modifier on a target")              \
    X(Ref<Attack>, spawn_attack, {}, "creating an entity")                        \
    X(Ref<Attack>, custom_attack, {}, "an attack the behaviour carries out")
// A piece of its own because these two handles go to the idle list, while the attack handles
// before them go to the busy one.
#define ZQ_COMBAT_TIMED_COMPONENTS(X)                                             \
    X(Ref<TimedAttacks>, timed_attacks, {}, "special attacks on own cooldowns")   \
    X(Ref<TimedActions>, timed_actions, {}, "self-targeted casts on own cooldowns")
// Goes to the busy list. It stands between two idle pieces in the schema's order, so it cannot be
// merged with either.
#define ZQ_COMBAT_AURAS_COMPONENT(X) X(Ref<Auras>, auras, {}, "auras carried from insertion")
#define ZQ_COMBAT_DODGE_COMPONENT(X) X(Ref<Dodge>, dodge, {}, "dodging attacks")
// These four handles are neighbours in the schema's order and all go to the busy list, so one
// piece is enough. A handle that idle units test often would need a piece of its own.
#define ZQ_COMBAT_DEATH_COMPONENTS(X)                                             \
    X(Ref<Revive>, revive, {}, "coming back to life on death")                    \
    X(Ref<DeathSpawns>, death_spawns, {}, "entities created on death")            \
    X(Ref<Selfdestruct>, selfdestruct, {}, "an explosion at death")               \
    X(Ref<Pickpocket>, pickpocket, {}, "stealing gold in melee")
#define ZQ_COMBAT_CLOAK_COMPONENT(X) X(Ref<Cloak>, cloak, {}, "hiding while idle")
#define ZQ_COMBAT_TRACK_COMPONENTS(X)                                             \
    X(Ref<TrackKills>, track_kills, {}, "kills of this source")                   \
    X(Ref<TrackDamage>, track_damage, {}, "damage dealt by this source")

// The whole list in the schema's order, 19 handles in seven pieces. With melee, ranged and
// attacks, which stand elsewhere, they match the 22 prototypes that register_combat_components
// registers, name for name. A new component therefore needs a handle here and a registration under
// the same name.
#define ZQ_COMBAT_ENTITY_COMPONENTS(X) \
    ZQ_COMBAT_ATTACK_COMPONENTS(X)     \
    ZQ_COMBAT_TIMED_COMPONENTS(X)      \
    ZQ_COMBAT_AURAS_COMPONENT(X)       \
    ZQ_COMBAT_DODGE_COMPONENT(X)       \
    ZQ_COMBAT_DEATH_COMPONENTS(X)      \
    ZQ_COMBAT_CLOAK_COMPONENT(X)       \
    ZQ_COMBAT_TRACK_COMPONENTS(X)
// Takes 4 of the 19 handles, from three pieces. Together with the busy list below it must cover
// each piece of the whole list exactly once: a piece in both would declare its members twice, and
// a piece in neither would leave the schema's list naming handles that no layout list provides.
#define ZQ_IDLE_COMBAT_COMPONENTS(X) \
    ZQ_COMBAT_TIMED_COMPONENTS(X)    \
    ZQ_COMBAT_DODGE_COMPONENT(X)     \
    ZQ_COMBAT_CLOAK_COMPONENT(X)
// The other 15 handles, from the four remaining pieces. A new piece in the whole list has to be
// added either here or to the idle list.
#define ZQ_BUSY_COMBAT_COMPONENTS(X) \
    ZQ_COMBAT_ATTACK_COMPONENTS(X)   \
    ZQ_COMBAT_AURAS_COMPONENT(X)     \
    ZQ_COMBAT_DEATH_COMPONENTS(X)    \
    ZQ_COMBAT_TRACK_COMPONENTS(X)
