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

void wake_watched(Store& store) {
    // A wake changes no watch: the routine leaves its place when it resumes.
    for (const routine_sleep_detail::Watched& w : routine_sleep_detail::t_watched) {
        if (w.sleep->store == &store && !w.watch.unchanged.holds(w.watch.fields->view())) {
            wake_routine(store, *w.sleep->entity);
        }
    }
}

}  // namespace zq
