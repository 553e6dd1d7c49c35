#pragma once
// The enemy special-attack loop every enemy of the game runs: death first,
// then stun, then the enemy's own specials when their triggers hold, then
// the shared walk, melee and ranged step (or only the walk, for enemies
// that fly over soldiers). Enemies give their specials and break tests;
// the loop never changes between them.
//
// Also the two trigger helpers the specials are built on: cooldown tests of
// a timed-attack record and the latched check, which runs its search at
// most every 0.25 s and holds a positive answer until the special takes it.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "framework/core/routine.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// A step of the loop given by an enemy: fn(store, enemy).
using EnemyStepFn = std::function<Task<>(Store& store, EntityPtr enemy)>;
/// A special's cast: true when the pass goes on to the shared step, false
/// when a broken wait ended it.
using EnemyCastFn = std::function<Task<bool>(Store& store, EntityPtr enemy)>;

/// One special: its trigger and its cast.
struct EnemySpecial {
    EnemyBreakFn ready;
    EnemyCastFn cast;
};

/// What an enemy adds to the loop.
struct EnemyLoop {
    EnemyStepFn before_death;  ///< extra death work before y_enemy_death
    std::vector<EnemySpecial> specials;
    EnemyBreakFn walk_break;
    EnemyBreakFn melee_break;
    EnemyBreakFn ranged_break;  ///< none: the melee break test
    bool walk_only = false;     ///< y_enemy_walk_until_blocked in place of the shared step
    bool ignore_soldiers = false;
};

/// Runs the loop until the enemy's death sequence ends it, or a special
/// queued the enemy's removal.
Task<> y_enemy_special_loop(Store& store, EntityPtr self, EnemyLoop loop);

/// The soldier fights nothing (no enemy to block): it will not come to
/// block an enemy shooting it.
bool fights_nothing(const Entity& soldier);
/// After a shot at `target`: when it fights nothing and nothing blocks the
/// enemy, one walking tick along the path (true; false: no step, no yield).
Task<bool> y_enemy_step_past(Store& store, EntityPtr self, EntityPtr target);

/// The plain loop without a special: death, stun, the shared step.
Task<> y_enemy_plain_loop(Store& store, EntityPtr self);

/// Strictly more than `cooldown` seconds since `ts` (an attack without a
/// cooldown is always past it).
bool cooldown_passed(const Store& store, const Attack& attack);
/// At least `cooldown` seconds since `ts`.
bool cooldown_reached(const Store& store, const Attack& attack);
/// The enemy may do magic: `enemy.can_do_magic` (false without `enemy`).
bool can_do_magic(const Entity& e);

/// The cast of a special: the animation once, the sound, then the cast
/// wait; true when the wait ran out, false when death or a stun broke it.
Task<bool> y_enemy_cast(Store& store, EntityPtr self, std::optional<Name> animation, const Value& sound,
                        double cast_time);

/// A latched trigger: `search` is run at most every 0.25 s, never while
/// magic is off or `cooling` holds, and a positive answer stays latched
/// until `take` clears it.
class LatchedTrigger {
public:
    using Search = std::function<bool(Store& store, const EntityPtr& enemy)>;
    using Cooling = std::function<bool(const Store& store, const EntityPtr& enemy)>;
    /// The check time starts at `start` (so the first search waits 0.25 s
    /// after it; minus infinity runs it at once).
    LatchedTrigger(Search search, Cooling cooling, double start);
    /// The check as a break test.
    bool check(Store& store, const EntityPtr& enemy);
    /// Whether a positive answer is held.
    bool latched() const { return m_latched; }
    /// Clears the latch; true when one was held.
    bool take();
    /// The check as a break function sharing this trigger.
    static EnemyBreakFn as_break(const std::shared_ptr<LatchedTrigger>& trigger);

private:
    Search m_search;
    Cooling m_cooling;
    double m_last_check;
    bool m_latched = false;
};

/// Seconds between two real checks of a latched trigger.
inline constexpr double LATCH_CHECK_INTERVAL = 0.25;

}  // namespace zq::game
