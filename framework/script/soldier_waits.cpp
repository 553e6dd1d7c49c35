/*
 * Soldier steps pause through these two coroutines, which poll one interruption test and return
 * true when it cut them short. The timed wait hands the test to y_wait as a callback; the
 * animation wait runs its own loop, one pass per tick.
 */
#include "framework/script/soldier_waits.hpp"

#include "framework/script/animation.hpp"
#include "framework/script/waits.hpp"

#include <utility>

namespace zq {

bool soldier_interrupted(const Entity& unit) {
    if (unit.nav_rally->new_) return true;
    if (unit.health && unit.health->dead) return true;
    return unit.unit && unit.unit->is_stunned;
}

Task<bool> y_soldier_wait(Store& store, EntityPtr unit, double time) {
    // The test is made before the await: g++ 12 destroys temporaries of a co_await expression twice.
    BreakTest interrupted = [unit] { return soldier_interrupted(*unit); };
    const bool broke = co_await y_wait(store, time, std::move(interrupted));
    co_return broke;
}

Task<bool> y_soldier_animation_wait(Store& store, EntityPtr unit) {
    for (;;) {
        // Both tests run before the yield, so a wait that is already over returns without costing
        // a tick.
        if (animation_finished(store, unit, 1)) co_return false;
        if (soldier_interrupted(*unit)) co_return true;
        co_await next_tick();
    }
}

}  // namespace zq
