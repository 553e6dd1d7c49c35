#include "framework/sim/routine_sleep.hpp"

#include "framework/sim/store.hpp"

namespace zq {

void wake_routine(Store& store, const Entity& e) {
    MainScript* script = e.main_script.get();
    if (!script || !script->co.sleep()) return;
    script->co.wake();
    // Only its own slot: the other marks hold.
    store.entities.unmark(e.id, &e);
}

}  // namespace zq
