#pragma once
// Entity core components: place, movement, health, behaviour hooks,
// visibility, unit, pointer and selection, sounds, counters, event handlers.
// Positions are world units (y up), times seconds of simulation time, speeds
// units per second; `ts` fields are time stamps of that clock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/entity/counted_writes.hpp"
#include "framework/entity/drawn_slot.hpp"
#include "framework/entity/hooks.hpp"

namespace zq {

/// A frame of the drawing list; the render system owns and defines it.
struct RenderFrame;

/// A rectangle relative to a point: its lower-left corner and its size.
/// Data writes it as r(x, y, w, h).
struct Rect {
    Vec2 pos;
    Vec2 size;
    friend bool operator==(const Rect&, const Rect&) = default;
};

template <>
struct Codec<Rect> {
    static std::string_view type_name() { return "rect"; }
    static Value get(const Rect& r);
    static bool set(Rect& out, const Value& v, std::string& error);
};

#define ZQ_POS_FIELDS(X)                                   \
    X(double, x, 0, "horizontal position, world units")    \
    X(double, y, 0, "vertical position, world units, upward")
/// The entity's place in the world.
struct Pos {
    ZQ_POS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Pos)

#define ZQ_HEADING_FIELDS(X) X(double, angle, 0, "direction of travel, radians")
/// Facing direction.
struct Heading {
    ZQ_HEADING_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Heading)

#define ZQ_HEALTH_FIELDS(X)          \
    ZQ_HEALTH_POINTS_FIELDS(X)       \
    ZQ_HEALTH_HEALED_FIELD(X)        \
    ZQ_HEALTH_DEAD_FIELD(X)          \
    ZQ_HEALTH_LIFETIME_FIELD(X)      \
    ZQ_HEALTH_IGNORE_DAMAGE_FIELD(X) \
    ZQ_HEALTH_KEEP_FIELD(X)          \
    ZQ_HEALTH_ARMOR_FIELDS(X)        \
    ZQ_HEALTH_IMMUNE_FIELD(X)        \
    ZQ_HEALTH_HIT_TYPES_FIELD(X)     \
    ZQ_HEALTH_REMOVAL_FIELDS(X)
#define ZQ_HEALTH_POINTS_FIELDS(X)              \
    X(double, hp_max, 10, "maximum hit points") \
    X(std::optional<double>, hp, {}, "current hit points; hp_max when inserted without")
#define ZQ_HEALTH_HEALED_FIELD(X) \
    X(std::optional<double>, hp_healed, {}, "hit points restored so far by heal-over-time modifiers")
#define ZQ_HEALTH_DEAD_FIELD(X) X(bool, dead, false, "hit points reached 0")
#define ZQ_HEALTH_LIFETIME_FIELD(X) \
    X(double, dead_lifetime, 2, "seconds a dead entity stays before removal; a soldier's respawn time")
#define ZQ_HEALTH_IGNORE_DAMAGE_FIELD(X) \
    X(bool, ignore_damage, false, "every damage record is skipped and death is not declared")
#define ZQ_HEALTH_KEEP_FIELD(X) \
    X(bool, ignore_delete_after, false, "the dead entity is not removed by the health system")
#define ZQ_HEALTH_ARMOR_FIELDS(X)                                                                         \
    X(std::optional<double>, raw_armor, {}, "unclamped physical armour sum; armor is it clamped to 0..1") \
    X(std::optional<double>, raw_magic_armor, {}, "unclamped magical armour sum")                         \
    X(double, armor, 0, "fraction 0..1 of physical damage absorbed")                                      \
    X(double, magic_armor, 0, "fraction 0..1 of magical damage absorbed")                                 \
    X(double, poison_armor, 0, "fraction 0..1 of poison damage absorbed")                                 \
    X(double, spiked_armor, 0, "fraction of each received hit returned to the attacker")                  \
    X(double, damage_factor, 1, "multiplier on every hit received")                                       \
    X(std::optional<double>, damage_factor_magical, {}, "extra multiplier on magical hits received")
#define ZQ_HEALTH_IMMUNE_FIELD(X) X(std::uint32_t, immune_to, 0, "DAMAGE_* types ignored entirely")
#define ZQ_HEALTH_HIT_TYPES_FIELD(X) \
    X(std::uint32_t, last_damage_types, 0, "DAMAGE_* types received this tick; kept after death")
#define ZQ_HEALTH_REMOVAL_FIELDS(X)                                                                 \
    X(DamageHook, on_damage, nullptr, "sees each damage record before it applies; false drops it")  \
    X(std::optional<double>, delete_after, {}, "time stamp after which the dead entity is removed") \
    X(double, death_ts, 0, "time stamp of death")                                                   \
    X(bool, delete_now, false, "remove the dead entity at once")
// The members in memory order; the schema keeps the list's. The health walk
// reads the hit points and `dead` of every unit each tick and clears
// `last_damage_types`, and scans for the fallen read `dead` with the hit
// points: together in the first 32 bytes, they share one line, where they
// took two or three. The padding, and so the record's size, stay as they were.
#define ZQ_HEALTH_LAYOUT(X)          \
    ZQ_HEALTH_POINTS_FIELDS(X)       \
    ZQ_HEALTH_DEAD_FIELD(X)          \
    ZQ_HEALTH_IGNORE_DAMAGE_FIELD(X) \
    ZQ_HEALTH_HIT_TYPES_FIELD(X)     \
    ZQ_HEALTH_HEALED_FIELD(X)        \
    ZQ_HEALTH_LIFETIME_FIELD(X)      \
    ZQ_HEALTH_KEEP_FIELD(X)          \
    ZQ_HEALTH_ARMOR_FIELDS(X)        \
    ZQ_HEALTH_IMMUNE_FIELD(X)        \
    ZQ_HEALTH_REMOVAL_FIELDS(X)
/// Hit points and defences.
struct Health {
    ZQ_HEALTH_LAYOUT(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
static_assert(offsetof(Health, last_damage_types) + sizeof(std::uint32_t) <= 32,
              "the health walk's fields pass the record's first 32 bytes");
ZQ_DECLARE_SCHEMA(Health)

using HealthBarFadeWrites = WriteCounter<struct HealthBarFadeWriteKind>;
inline void health_bar_fade_written() { HealthBarFadeWrites::written(); }
/// Moves on with every write of a health bar's `hidden`, `alpha`, `fade_ts`
/// or `disable_fade`, so the headless fade need not read a bar at rest each
/// tick to find it still at rest.
inline std::uint64_t health_bar_fade_writes() { return HealthBarFadeWrites::writes(); }
/// A health bar's flag or number the fade reads, whose writes move the fade writes.
using BarFadeFlag = CountedFlag<&health_bar_fade_written>;
using BarFadeNumber = CountedNumber<&health_bar_fade_written>;
using BarFadeTime = CountedWrites<std::optional<double>, &health_bar_fade_written>;

#define ZQ_HEALTH_BAR_FIELDS(X)      \
    ZQ_HEALTH_BAR_PLACE_FIELDS(X)    \
    ZQ_HEALTH_BAR_HIDDEN_FIELD(X)    \
    ZQ_HEALTH_BAR_DRAW_FIELDS(X)     \
    ZQ_HEALTH_BAR_FADE_FIELDS(X)     \
    ZQ_HEALTH_BAR_LOOK_FIELDS(X)
#define ZQ_HEALTH_BAR_PLACE_FIELDS(X)                                                  \
    X(Vec2, offset, (Vec2{0, 35}), "bar centre relative to the entity position")       \
    X(Name, type, HEALTH_BAR_SIZE_SMALL, "size class: key of the bar-size table")
#define ZQ_HEALTH_BAR_HIDDEN_FIELD(X) X(BarFadeFlag, hidden, false, "bar not drawn (set at death)")
#define ZQ_HEALTH_BAR_DRAW_FIELDS(X)                                                                \
    X(double, z, Z_OBJECTS, "draw layer of the bar frames")                                         \
    X(std::optional<double>, draw_order, {}, "draw-order slot; none: the fixed bar slots")          \
    X(std::optional<double>, sort_y_offset, {}, "depth-sort offset of the bar frames, world units") \
    X(std::vector<std::shared_ptr<RenderFrame>>, frames, {}, "background, foreground, black backing")
#define ZQ_HEALTH_BAR_FADE_FIELDS(X)                                  \
    X(BarFadeNumber, alpha, 0, "current opacity 0..255 while fading") \
    X(BarFadeTime, fade_ts, {}, "time stamp of the start of the running fade")
#define ZQ_HEALTH_BAR_LOOK_FIELDS(X)                                                                        \
    X(double, show_duration, 0.2, "seconds of the fade-in when hurt")                                       \
    X(double, hide_duration, 0.3, "seconds of the fade-out when back at full health")                       \
    X(BarFadeFlag, disable_fade, false, "never fades; drawn at full opacity")                               \
    X(std::optional<double>, black_bar_hp, {}, "hit points of a black backing bar both bars scale against") \
    X(Value, colors, {}, "record of bg, fg and black colours replacing the game's bar colours")
// The members in memory order; the schema keeps the list's. A bar's fade
// reads `hidden`, `alpha` and the flag of `fade_ts` (the headless walk only
// of a bar not resting as it was): together at the front, they share a line
// in three records of four. `disable_fade`, read
// only for a bar not at rest, stays behind: beside `hidden` it would take the
// record 8 bytes smaller, into another allocation size class, which moved the
// other records about and cost the crowded tick more misses than it saved.
#define ZQ_HEALTH_BAR_LAYOUT(X)   \
    ZQ_HEALTH_BAR_HIDDEN_FIELD(X) \
    ZQ_HEALTH_BAR_FADE_FIELDS(X)  \
    ZQ_HEALTH_BAR_PLACE_FIELDS(X) \
    ZQ_HEALTH_BAR_DRAW_FIELDS(X)  \
    ZQ_HEALTH_BAR_LOOK_FIELDS(X)
/// The bar drawn over a unit.
struct HealthBar {
    ZQ_HEALTH_BAR_LAYOUT(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(HealthBar)

#define ZQ_REGEN_FIELDS(X)      \
    ZQ_REGEN_HEALTH_FIELD(X)    \
    ZQ_REGEN_COOLDOWN_FIELD(X)  \
    ZQ_REGEN_IGNORE_FIELDS(X)   \
    ZQ_REGEN_COUNT_FIELDS(X)    \
    ZQ_REGEN_IDLE_FIELD(X)      \
    ZQ_REGEN_TS_FIELD(X)
#define ZQ_REGEN_HEALTH_FIELD(X) X(double, health, 0, "hit points restored per step")
#define ZQ_REGEN_COOLDOWN_FIELD(X) \
    X(double, cooldown, 0, "seconds between steps; 1e99 makes a unit unable to heal")
#define ZQ_REGEN_IGNORE_FIELDS(X)                                                                      \
    X(bool, ignore_stun, false, "a regeneration aura keeps healing while the unit is stunned")        \
    X(bool, ignore_freeze, false, "a regeneration aura keeps healing while the unit is frozen")
#define ZQ_REGEN_COUNT_FIELDS(X)                                                                       \
    X(double, ts_counter, 0, "seconds accumulated towards the next step")                            \
    X(double, last_hit_standoff_time, 2, "seconds unhurt before regeneration resumes")                \
    X(double, last_hit_ts, 0, "time stamp of the last damage that took hit points")
#define ZQ_REGEN_IDLE_FIELD(X) X(bool, is_idle, false, "the hero idles; a hero regeneration aura heals only then")
#define ZQ_REGEN_TS_FIELD(X) X(double, ts, 0, "time stamp; not read by the framework")
// The members in memory order; the schema keeps the list's. Every idle
// soldier reads `cooldown` and the count each tick. Blocks of 96 bytes cut
// one after another from a slab start their records at 16 or 48 of a line:
// at 16 to 48 of the record the five share one line in both.
#define ZQ_REGEN_LAYOUT(X)      \
    ZQ_REGEN_HEALTH_FIELD(X)    \
    ZQ_REGEN_IGNORE_FIELDS(X)   \
    ZQ_REGEN_IDLE_FIELD(X)      \
    ZQ_REGEN_COOLDOWN_FIELD(X)  \
    ZQ_REGEN_COUNT_FIELDS(X)    \
    ZQ_REGEN_TS_FIELD(X)
/// Healing over time while out of combat.
struct Regen {
    ZQ_REGEN_LAYOUT(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
static_assert(offsetof(Regen, cooldown) >= 16 && offsetof(Regen, last_hit_ts) + sizeof(double) <= 48,
              "an idle tick's fields pass the line they share at both starts");
static_assert(sizeof(Regen) > 64 && sizeof(Regen) <= 80, "the record's block is no longer 96 bytes");
ZQ_DECLARE_SCHEMA(Regen)

#define ZQ_DAMAGE_FIELDS(X)                                                                                 \
    X(std::uint32_t, damage_type, DAMAGE_TRUE, "DAMAGE_* bits of the hit")                                 \
    X(double, value, 0, "raw damage before armour and factors")                                           \
    X(double, reduce_armor, 0, "armour points this hit ignores (physical and explosive)")                 \
    X(double, reduce_magic_armor, 0, "magical armour points this hit ignores")                            \
    X(std::optional<Name>, sfx, {}, "sound of the hit; not read by the framework")                        \
    X(std::vector<Name>, pop, {}, "pop templates, one of which may be shown")                              \
    X(std::optional<double>, pop_chance, {}, "chance 0..1 of a pop; none: always")                        \
    X(std::optional<std::uint32_t>, pop_conds, {}, "DR_* bits of which one must be set for a pop")        \
    X(bool, track_kills, false, "a kill is reported to the source's kill list")                            \
    X(bool, track_damage, false, "the amount is reported to the source's damage list")                     \
    X(std::optional<EntityId>, target_id, {}, "the damaged entity")                                       \
    X(std::optional<EntityId>, source_id, {}, "the dealer")                                               \
    X(std::optional<double>, damage_applied, {}, "hit points actually taken; none until resolved")        \
    X(std::uint32_t, damage_result, 0, "DR_* bits of the outcome")                                         \
    X(std::optional<EntityId>, xp_dest_id, {}, "hero credited with experience; none: the source")         \
    X(std::optional<double>, xp_gain_factor, {}, "experience per point of damage applied")
/// A damage record: one hit waiting in or resolved by the damage queue.
struct Damage {
    ZQ_DAMAGE_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Damage)

#define ZQ_MOTION_FIELDS(X)                                                                           \
    X(Vec2, dest, {}, "destination point")                                                           \
    X(std::optional<Vec2>, forced_waypoint, {}, "point to reach before following the path again")   \
    X(bool, invulnerable, false, "slowing modifiers refuse to attach")                               \
    X(double, max_speed, 0, "walking speed, units per second")                                      \
    X(Vec2, speed, {}, "velocity of the last step, units per second; 0 when arrived")                \
    X(bool, arrived, true, "destination reached")                                                    \
    X(std::optional<double>, accel, {}, "growth of max_speed, units per second squared")            \
    X(std::optional<double>, speed_limit, {}, "max_speed that acceleration stops at")               \
    X(std::optional<double>, max_speed_clamp, {}, "cap on the step speed, units per second")
/// Walking towards a destination.
struct Motion {
    ZQ_MOTION_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Motion)

/// The speed a step walks at: `max_speed` under its cap.
inline double walking_speed(const Motion& m) {
    return m.max_speed_clamp && *m.max_speed_clamp < m.max_speed ? *m.max_speed_clamp : m.max_speed;
}

#define ZQ_FORCE_MOTION_FIELDS(X)                                                                          \
    X(Vec2, a, {}, "acceleration, units per second squared")                                              \
    X(Vec2, v, {}, "velocity, units per second")                                                          \
    X(double, fr, 0.1, "friction: after a step a = -fr / dt * v")                                         \
    X(double, a_step, 10, "steering gain: acceleration per unit of distance to the destination")         \
    X(std::optional<double>, max_a, {}, "cap on the steering acceleration added per step")               \
    X(std::optional<double>, max_v, {}, "cap on the speed, units per second")                            \
    X(std::optional<double>, ramp_radius, {}, "distance within which the gain scales with distance")     \
    X(double, ramp_min_factor, 0.1, "lower bound of the gain scale near the destination")                \
    X(double, ramp_max_factor, 1, "gain scale beyond ramp_radius")
/// Steered free flight.
struct ForceMotion {
    ZQ_FORCE_MOTION_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(ForceMotion)

#define ZQ_NAV_PATH_FIELDS(X)                                                           \
    X(double, pi, 1, "path index, from 1")                                             \
    X(double, spi, 1, "lane index 1..3, 1 the centre")                                 \
    X(double, ni, 1, "node index along the path, from 1")                              \
    X(double, dir, 1, "walking direction along the nodes, 1 forward")                  \
    X(std::vector<double>, prev_pis, {}, "paths walked before a connection moved the entity")
/// Place on an enemy path.
struct NavPath {
    ZQ_NAV_PATH_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(NavPath)

#define ZQ_NAV_RALLY_FIELDS(X)     \
    ZQ_NAV_RALLY_POINT_FIELDS(X)   \
    ZQ_NAV_RALLY_NODE_FIELDS(X)    \
    ZQ_NAV_RALLY_NEW_FIELD(X)      \
    ZQ_NAV_RALLY_DELAY_FIELDS(X)
#define ZQ_NAV_RALLY_POINT_FIELDS(X)                                                                          \
    X(Ref<Pos>, pos, {}, "rally point the unit walks to; a record the tower may share")                      \
    X(std::optional<Vec2>, center, {}, "centre of the formation or guard area; melee searches start there")
#define ZQ_NAV_RALLY_NODE_FIELDS(X)                                                                           \
    X(bool, requires_node_nearby, true, "a new rally point must lie near a path node; not read by the framework") \
    X(std::uint32_t, immune_to, DAMAGE_ALL_TYPES & ~DAMAGE_POISON, "DAMAGE_* types ignored while walking to a new rally point")
#define ZQ_NAV_RALLY_NEW_FIELD(X) \
    X(bool, new_, false, "the rally point changed; attacks stop and the unit walks")
#define ZQ_NAV_RALLY_DELAY_FIELDS(X)                                                                          \
    X(std::optional<double>, delay_min, {}, "shortest idle before walking to a new rally point, seconds")     \
    X(std::optional<double>, delay_max, {}, "longest idle before walking to a new rally point, seconds")
// The members in memory order; the schema keeps the list's. An idle soldier
// reads the point, `center` and `new_` each tick: 41 bytes, on the record's
// first line (the block header takes 16 bytes of it). The delays before the
// node fields keep the record at 104 bytes, so its block stays 128 and
// every record starts at the same place of a line.
#define ZQ_NAV_RALLY_LAYOUT(X)     \
    ZQ_NAV_RALLY_POINT_FIELDS(X)   \
    ZQ_NAV_RALLY_NEW_FIELD(X)      \
    ZQ_NAV_RALLY_DELAY_FIELDS(X)   \
    ZQ_NAV_RALLY_NODE_FIELDS(X)
/// The rally point of a soldier or hero.
struct NavRally {
    ZQ_NAV_RALLY_LAYOUT(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
static_assert(offsetof(NavRally, new_) < 48, "an idle tick's fields pass the record's first line");
static_assert(sizeof(NavRally) > 96 && sizeof(NavRally) <= 112, "the record's block is no longer 128 bytes");
ZQ_DECLARE_SCHEMA(NavRally)

#define ZQ_NAV_GRID_FIELDS(X)                                                                                   \
    X(std::uint32_t, valid_terrains, TERRAIN_LAND | TERRAIN_ICE, "TERRAIN_* bits the unit may cross")           \
    X(std::uint32_t, valid_terrains_dest, TERRAIN_LAND | TERRAIN_ICE, "TERRAIN_* bits a destination may lie on; not read by the framework") \
    X(std::vector<Vec2>, waypoints, {}, "waypoints of the current grid route")                                  \
    X(bool, ignore_waypoints, false, "walk straight to the destination; not read by the framework")
/// Free walking over the terrain grid.
struct NavGrid {
    ZQ_NAV_GRID_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(NavGrid)

/// Writes that can give an entity a routine to step (its `main_script`
/// handle, the record's `update`, a start left in `runs`, a routine in `co`)
/// move one counter, in any store or thread, so the routine walk may pass
/// over what had none until it moves. Its low half never rests at 0, the
/// walk's "no mark".
void main_script_written();
namespace detail {
extern std::atomic<std::uint64_t> g_main_script_writes;
}  // namespace detail
inline std::uint64_t main_script_writes() { return detail::g_main_script_writes.load(std::memory_order_relaxed); }

/// A plain member of a main_script record whose writes are counted; with
/// `ZeroUncounted`, a write of the zero value is not (it makes no routine
/// due). Filling a record being made counts nothing: no walk has seen it.
template <class T, bool ZeroUncounted>
class MainScriptMember {
public:
    MainScriptMember() = default;
    MainScriptMember(T v) : m_v(v) {}
    MainScriptMember(const MainScriptMember&) = default;
    ~MainScriptMember() = default;
    MainScriptMember& operator=(const MainScriptMember& o) { return *this = o.m_v; }
    MainScriptMember& operator=(T v) {
        if (!ZeroUncounted || v != T{}) main_script_written();
        m_v = v;
        return *this;
    }
    operator T() const { return m_v; }
    /// For the walk, which writes only the record it is stepping.
    T& uncounted() { return m_v; }

private:
    friend void deep_assign_member(MainScriptMember& to, const MainScriptMember& from) { to.m_v = from.m_v; }
    T m_v{};
};

/// `update`: every write counts.
using MainScriptUpdate = MainScriptMember<UpdateHook, false>;
template <>
struct Codec<MainScriptUpdate> : HookCodec<MainScriptUpdate> {};

/// `runs`: no start left makes no routine due.
using MainScriptRuns = MainScriptMember<double, true>;
template <>
struct Codec<MainScriptRuns> {
    static std::string_view type_name() { return Codec<double>::type_name(); }
    static Value get(const MainScriptRuns& v) { return static_cast<double>(v); }
    static bool set(MainScriptRuns& out, const Value& v, std::string& error) {
        double d = out;
        if (!Codec<double>::set(d, v, error)) return false;
        out = d;
        return true;
    }
};

/// What a sleeping routine waits for; see framework/sim/routine_sleep.hpp.
struct RoutineSleep;

/// `co` of a main_script record: a routine handle whose writes of a routine
/// are counted (clearing it makes none due). It also holds the routine's
/// sleep while it sleeps: any write of the handle ends the sleep, and one that
/// ends a sleep is counted, for the walk may have passed over the slot.
/// The walk's step and a wake name the handle on the routine it holds
/// (`Routine::clear_holder`); every write, sleep or end takes the name back.
/// Written through its `RoutinePtr` base (bound as one) it would keep the
/// name: write the member itself.
class MainScriptRoutine : public RoutinePtr {
public:
    MainScriptRoutine() = default;
    MainScriptRoutine(const RoutinePtr& r) : RoutinePtr(r) {}
    MainScriptRoutine(RoutinePtr&& r) noexcept : RoutinePtr(std::move(r)) {}
    MainScriptRoutine(std::nullptr_t) {}
    // A copy shares the routine, never its sleep, nor its name on it.
    MainScriptRoutine(const MainScriptRoutine& o) : RoutinePtr(o) {}
    MainScriptRoutine(MainScriptRoutine&& o) noexcept {
        o.unclaim();
        RoutinePtr::operator=(static_cast<RoutinePtr&&>(o));
        o.drop_sleep();
    }
    ~MainScriptRoutine() { unclaim(); }
    MainScriptRoutine& operator=(const MainScriptRoutine& o) { return *this = static_cast<const RoutinePtr&>(o); }
    MainScriptRoutine& operator=(MainScriptRoutine&& o) noexcept {
        o.unclaim();
        o.drop_sleep();
        return *this = static_cast<RoutinePtr&&>(o);
    }
    MainScriptRoutine& operator=(const RoutinePtr& r) {
        drop_sleep();
        if (r) main_script_written();
        put(r);
        return *this;
    }
    MainScriptRoutine& operator=(RoutinePtr&& r) noexcept {
        drop_sleep();
        if (r) main_script_written();
        put(std::move(r));
        return *this;
    }
    MainScriptRoutine& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }
    // The sleep goes before the routine: letting go of it may end the sleep's frame.
    void reset() noexcept {
        drop_sleep();
        unclaim();
        RoutinePtr::reset();
    }
    // The base's would keep the name: swap by moves.
    void swap(RoutinePtr&) = delete;
    /// A write past the counter, for the walk, which writes only the record
    /// it is stepping.
    class Uncounted {
    public:
        explicit Uncounted(MainScriptRoutine& co) : m_co(co) {}
        Uncounted& operator=(const RoutinePtr& r) {
            m_co.drop_sleep();
            m_co.put(r);
            return *this;
        }
        Uncounted& operator=(RoutinePtr&& r) noexcept {
            m_co.drop_sleep();
            m_co.put(std::move(r));
            return *this;
        }

    private:
        MainScriptRoutine& m_co;
    };
    Uncounted uncounted() { return Uncounted(*this); }

    /// Names this handle on the routine it holds awake (`Routine::clear_holder`):
    /// for the walk's step, which found the record due.
    void claim() noexcept {
        if (Routine* r = get(); r && !m_sleep) r->set_clear_holder(this);
    }

    /// The sleep of the routine held, or null when it is awake.
    const RoutineSleep* sleep() const { return m_sleep; }
    /// Puts the routine held to sleep; only its own sleeping wait does this.
    void sleep_on(const RoutineSleep* s) {
        unclaim();
        m_sleep = s;
    }
    /// Ends the sleep, uncounted: the caller sees to the walk's mark.
    void wake() {
        m_sleep = nullptr;
        claim();
    }

private:
    friend void deep_assign_member(MainScriptRoutine& to, const MainScriptRoutine& from) {
        to.uncounted() = from;
    }
    template <class R>
    void put(R&& r) {
        unclaim();
        RoutinePtr::operator=(std::forward<R>(r));
    }
    void unclaim() noexcept {
        if (Routine* r = get(); r && r->clear_holder() == this) r->set_clear_holder(nullptr);
    }
    void drop_sleep() noexcept {
        if (m_sleep) [[unlikely]] {
            m_sleep = nullptr;
            main_script_written();
        }
    }
    const RoutineSleep* m_sleep = nullptr;
};

template <>
struct Codec<MainScriptRoutine> : HookCodec<MainScriptRoutine> {};

#define ZQ_MAIN_SCRIPT_FIELDS(X)                                                                           \
    X(InsertHook, insert, nullptr, "called on insertion; false refuses the entity")                       \
    X(MainScriptUpdate, update, nullptr, "the routine, resumed once per tick")                            \
    X(RemoveHook, remove, nullptr, "called on removal; false keeps the entity")                           \
    X(MainScriptRuns, runs, 1, "starts of the routine left: 0 never again, negative without end")         \
    X(MainScriptRoutine, co, {}, "the running routine")                                                   \
    X(QueueHook, queue, nullptr, "called when the entity is queued for insertion or removal")             \
    X(QueueHook, dequeue, nullptr, "called when a queued insertion is dropped")
/// Behaviour hooks of an entity.
// On a line of its own: the routine walk reads `update`, `runs` and `co` of
// each record whose routine it did not keep, which at the heap's 16 bytes
// would span two lines in two.
struct alignas(64) MainScript {
    ZQ_MAIN_SCRIPT_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(MainScript)

/// An entity's `main_script` handle, its writes counted with the record's `update`.
using MainScriptRef = CountedWrites<Ref<MainScript>, &main_script_written>;

struct Vis;
class BanStack;

/// `bans` of a vis record: read as a number, written only through
/// `write_vis_bans` (and so `set_bans`, data, property paths and reflection)
/// or by the ban stack's own fold. A plain write drops a stack in force, so it
/// wins over the pushed rows even when it equals their fold; a number cannot
/// be assigned to the member, so no write slips past the stack. Whole records
/// are still copied and reset as one (their stack goes with them).
class VisBans {
public:
    constexpr VisBans() = default;
    constexpr explicit VisBans(std::uint32_t v) : m_v(v) {}
    VisBans(const VisBans&) = default;
    VisBans& operator=(const VisBans&) = default;
    VisBans& operator=(std::uint32_t) = delete;
    constexpr operator std::uint32_t() const { return m_v; }

private:
    friend void write_vis_bans(Vis& vis, std::uint32_t bans);
    friend class BanStack;
    friend struct Codec<VisBans>;
    std::uint32_t m_v = 0;
};

template <>
struct Codec<VisBans> {
    static std::string_view type_name() { return Codec<std::uint32_t>::type_name(); }
    static Value get(const VisBans& v) { return Codec<std::uint32_t>::get(v); }
    // Reflection writes the record's `bans` through write_vis_bans (the schema
    // of Vis); this serves a lone value, which holds no stack.
    static bool set(VisBans& out, const Value& v, std::string& error) {
        return Codec<std::uint32_t>::set(out.m_v, v, error);
    }
};

#define ZQ_VIS_FIELDS(X)                                              \
    X(std::uint32_t, flags, 0, "F_* bits the entity has")            \
    X(VisBans, bans, VisBans{}, "F_* bits of attacks the entity refuses")
/// Which attacks and searches may reach the entity.
struct Vis {
    ZQ_VIS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Vis)

/// Free fields of a `vis` record holding its ban stack and the stack's fold.
inline constexpr std::string_view VIS_BANS_STACK = "_bans_stack";
inline constexpr std::string_view VIS_BANS_STACK_VALUE = "_bans_stack_value";

/// Writes `bans` plainly. A ban stack in force is dropped, so the write wins
/// over every pushed row; data, property paths and the ban stack's own
/// writes all come here.
void write_vis_bans(Vis& vis, std::uint32_t bans);

#define ZQ_MARK_FLAGS_FIELDS(X)                                                               \
    X(std::uint32_t, vis_bans, 0, "F_* bits pushed onto the target's bans while marked")     \
    X(std::uint32_t, vis_flags, 0, "F_* bits of the mark; not read by the framework")
/// Bans a marking modifier puts on its target while it lives.
struct MarkFlags {
    ZQ_MARK_FLAGS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(MarkFlags)

#define ZQ_UNIT_FIELDS(X)                                                                                      \
    X(std::optional<std::string>, name, {}, "display name text key")                                          \
    X(double, size, UNIT_SIZE_SMALL, "UNIT_SIZE_* class: picks sized effects and pop placement")              \
    X(Name, blood_color, BLOOD_RED, "BLOOD_* colour: names the blood effect and pool")                        \
    X(bool, can_explode, true, "an explosive or instant kill shows the explosion death")                      \
    X(bool, can_disintegrate, true, "a disintegrating kill shows the disintegration effect")                  \
    X(Name, explode_fx, "fx_unit_explode", "template of the explosion death effect, sized by size")           \
    X(Name, disintegrate_fx, "fx_enemy_desintegrate", "template of the disintegration death effect")          \
    X(Name, death_animation, "death", "animation played on death")                                            \
    X(bool, show_blood_pool, true, "leave a blood pool on death")                                             \
    X(Vec2, hit_offset, {}, "point projectiles hit, relative to pos")                                         \
    X(Vec2, mod_offset, {}, "point modifier effects attach to, relative to pos")                              \
    X(Vec2, head_offset, {}, "head point, relative to pos")                                                   \
    X(Vec2, marker_offset, {}, "offset of selection markers")                                                 \
    X(bool, marker_hidden, false, "not read by the framework")                                                \
    X(std::optional<Vec2>, pop_offset, {}, "offset of pops over the unit; only its y is used")                \
    X(double, damage_factor, 1, "multiplier on the damage the unit deals")                                    \
    X(double, level, 0, "unit level, passed to the auras it creates")                                         \
    X(bool, ignore_stun, false, "cannot be stunned")                                                          \
    X(bool, is_stunned, false, "stunned now; behaviours pause")                                               \
    X(double, stun_count, 0, "active stuns")                                                                  \
    X(bool, hide_after_death, false, "sprites hidden once the death is over; the body cannot be clicked")     \
    X(bool, hide_during_death, false, "no corpse: sprites and modifier effects hidden")                       \
    X(std::optional<double>, fade_time_after_death, {}, "seconds after the death until the corpse fades out") \
    X(std::optional<double>, fade_duration_after_death, {}, "seconds of that fade; none: 2")                  \
    X(std::optional<EntityId>, spawner_id, {}, "the spawner that made the unit")                              \
    X(double, price, 0, "gold paid for the unit")
/// A living unit: enemy, soldier or hero.
struct Unit {
    ZQ_UNIT_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Unit)

#define ZQ_UI_FIELDS(X)                                                                                        \
    X(bool, can_click, true, "the entity can be picked")                                                      \
    X(bool, can_select, true, "the GUI may select it when picked")                                            \
    X(bool, can_hover, false, "hover feedback is shown")                                                      \
    X(bool, can_drag, false, "the entity can be dragged")                                                     \
    X(std::vector<EntityId>, click_proxies, {}, "entities a click on this one stands for")                    \
    X(Rect, click_rect, (Rect{{-10, -10}, {20, 20}}), "pick rectangle relative to pos")                       \
    X(bool, hover_active, false, "the pointer hovers it")                                                     \
    X(bool, hover_controller_active, false, "a controller hover marker shows over it")                        \
    X(Value, args, {}, "argument of the hovered menu item (a skill key)")                                     \
    X(bool, clicked, false, "set by the GUI on a click; behaviours read and clear it")                        \
    X(std::shared_ptr<void>, alert_view, {}, "GUI view attached to the entity, removed with it")              \
    X(double, z, 0, "pick priority; higher wins")                                                             \
    X(bool, has_nav_mesh, false, "takes part in the holder navigation of controller input")                   \
    X(std::optional<std::string>, nav_mesh_id, {}, "its node in that navigation: a holder id")               \
    X(std::optional<Name>, hover_sprite_name, {}, "image of the controller hover marker")                     \
    X(std::optional<Vec2>, hover_sprite_anchor, {}, "anchor of that image")                                   \
    X(std::vector<Name>, hidden_tower_menu_actions, {}, "tower menu actions not offered for it")
/// How the entity reacts to the pointer.
struct Ui {
    ZQ_UI_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Ui)

#define ZQ_INFO_FIELDS(X)                                                                               \
    X(InfoHook, fn, nullptr, "gives the record shown in the information panel")                        \
    X(std::optional<Name>, portrait, {}, "portrait image")                                             \
    X(std::optional<Name>, hero_portrait, {}, "hero portrait image")                                   \
    X(std::optional<std::string>, i18n_key, {}, "key of the name and description; none: upper-case template name") \
    X(std::optional<double>, enc_icon, {}, "encyclopedia icon number")                                 \
    X(std::optional<Name>, damage_icon, {}, "icon of the damage kind in the panel")                    \
    X(std::optional<Name>, ultimate_icon, {}, "icon of a hero's ultimate")                             \
    X(std::optional<Name>, ultimate_pointer_style, {}, "pointer style while aiming that ultimate")
/// Data for the information panel and the encyclopedia.
struct Info {
    ZQ_INFO_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Info)

#define ZQ_USER_SELECTION_FIELDS(X)                                                              \
    X(bool, allowed, false, "the player may choose now")                                        \
    X(std::optional<Name>, custom_pointer_name, {}, "pointer image while choosing")             \
    X(bool, in_progress, false, "a choice is being made")                                       \
    X(bool, menu_shown, false, "its menu is open")                                              \
    X(PointCheckHook, can_select_point_fn, nullptr, "whether a point may be chosen")            \
    X(bool, ignore_point, false, "no point is needed")                                          \
    X(std::optional<Vec2>, new_pos, {}, "the chosen point, set by the GUI")                     \
    X(Value, arg, {}, "argument of the choice")                                                 \
    X(Value, actions, {}, "list of the actions offered")
/// Choosing a point on the stage for a power or item.
struct UserSelection {
    ZQ_USER_SELECTION_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(UserSelection)

#define ZQ_SOUND_EVENTS_FIELDS(X)                                                                   \
    X(bool, mute_on_level_insert, false, "placed from the level data: no insert sound")            \
    X(Value, insert, {}, "sound name or names queued on insertion")                                \
    X(Value, remove, {}, "sound name or names queued on removal")                                  \
    X(Value, death, {}, "sound name or names queued on death")                                     \
    X(Value, death_by_explosion, {}, "sound name or names queued on an explosion death")           \
    X(Value, new_node, {}, "sound name or names queued at a new path node")                        \
    X(Value, change_rally_point, {}, "sound name or names queued when the player moves the rally point") \
    X(Value, insert_args, {}, "arguments of the insert sounds")                                    \
    X(Value, remove_args, {}, "arguments of the remove sounds")                                    \
    X(Value, death_args, {}, "arguments of the death sounds")                                      \
    X(Value, new_node_args, {}, "arguments of the new-node sounds")
/// Sound names by occasion.
struct SoundEvents {
    ZQ_SOUND_EVENTS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(SoundEvents)

#define ZQ_COUNT_GROUP_FIELDS(X)                                                                    \
    X(std::optional<Name>, name, {}, "counter name")                                               \
    X(Name, type, COUNT_GROUP_CONCURRENT, "COUNT_GROUP_CONCURRENT (live members) or COUNT_GROUP_CUMULATIVE (all ever queued)") \
    X(bool, in_limbo, false, "the next queued insertion is not counted again")
/// Membership in a named counter.
struct CountGroup {
    ZQ_COUNT_GROUP_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(CountGroup)

#define ZQ_EVENT_FIELDS(X)                                                        \
    X(std::optional<Name>, name, {}, "event name")                               \
    X(EventHook, on_event, nullptr, "handler of the event")                      \
    X(std::optional<EntityId>, entity_id, {}, "owning entity, filled at registration")
/// A named event handler of a stage object.
struct Event {
    ZQ_EVENT_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Event)

#define ZQ_EVENTS_FIELDS(X) X(std::vector<Ref<Event>>, list, {}, "the handlers; one event at registration")
/// The event handlers an entity registers while it lives.
struct Events {
    ZQ_EVENTS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Events)

#define ZQ_LIFESPAN_FIELDS(X)                                           \
    X(double, duration, 21, "seconds of life; not read by the framework") \
    X(bool, fade, false, "fade out at the end; not read by the framework") \
    X(double, ts, 0, "time stamp; not read by the framework")
/// A timed life.
struct Lifespan {
    ZQ_LIFESPAN_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Lifespan)

/// Registers the prototypes of this family.
void register_core_components(EntityDb& db);

}  // namespace zq

// `main_script`, `pos`, `health`, `vis`, `nav_path`, `motion`, `unit`,
// `nav_rally` and `regen` stand in the entity's hot list (entity.hpp).
#define ZQ_CORE_ENTITY_COMPONENTS(X)                                          \
    X(Ref<Heading>, heading, {}, "facing direction")                          \
    X(DrawnSlot<HealthBar>, health_bar, {}, "bar drawn over the unit")        \
    X(Ref<Damage>, damage, {}, "damage record fields")                        \
    X(Ref<ForceMotion>, force_motion, {}, "steered free flight")              \
    X(Ref<NavGrid>, nav_grid, {}, "free walking over the terrain grid")       \
    X(Ref<MarkFlags>, mark_flags, {}, "bans a marking modifier puts on its target") \
    X(Ref<Ui>, ui, {}, "pointer reactions")                                   \
    X(Ref<Info>, info, {}, "information panel data")                          \
    X(Ref<UserSelection>, user_selection, {}, "choosing a point for a power or item") \
    X(Ref<SoundEvents>, sound_events, {}, "sounds by occasion")               \
    X(Ref<CountGroup>, count_group, {}, "named counter membership")           \
    X(Ref<Event>, event, {}, "a named event handler")                         \
    X(Ref<Events>, events, {}, "event handlers")                              \
    X(Ref<Lifespan>, lifespan, {}, "timed life")
