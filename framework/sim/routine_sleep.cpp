#include "framework/sim/routine_sleep.hpp"

#include "framework/sim/store.hpp"

namespace zq {
namespace {

// The watched tables of this thread and their sleeps. A watched table is
// alive: its end calls the hook, which takes it out.
struct Watched {
    const Table* table;
    const FreeFields* fields;
    RoutineSleep* sleep;
};
thread_local std::vector<Watched> t_watched;

void forget(std::size_t at) {
    t_watched[at].sleep->watch_at = RoutineSleep::k_unwatched;
    // The last one takes its place.
    if (at + 1 != t_watched.size()) {
        t_watched[at] = t_watched.back();
        t_watched[at].sleep->watch_at = at;
    }
    t_watched.pop_back();
}

// A write of a watched table or its end (no holder), or a holder of it
// taking another: each sleep watching it there wakes, as its wait would end
// on its next test. A copy of the fields letting go of it ends no wait.
void wake_watchers(const void* table, const void* holder) noexcept {
    for (std::size_t i = 0; i < t_watched.size();) {
        const Watched w = t_watched[i];
        if (w.table->watch_id() != table || (holder && holder != w.fields)) {
            ++i;
            continue;
        }
        // Another holder of the table may still sleep on it.
        routine_sleep_detail::unwatch_table(*w.sleep);
        const MainScript* script = w.sleep->entity->main_script.get();
        if (script && script->co.sleep() == w.sleep) wake_routine(*w.sleep->store, *w.sleep->entity);
    }
}

}  // namespace

void wake_routine(Store& store, const Entity& e) {
    MainScript* script = e.main_script.get();
    if (!script || !script->co.sleep()) return;
    script->co.wake();
    // Only its own slot: the other marks hold.
    store.entities.unmark(e.id, &e);
}

namespace routine_sleep_detail {

void watch_table(RoutineSleep& sleep, const FreeFields& fields, const Table& table) {
    detail::g_table_watch_hook = &wake_watchers;
    sleep.watch_at = t_watched.size();
    t_watched.push_back({&table, &fields, &sleep});
    table.watch();
}

void unwatch_table(RoutineSleep& sleep) {
    const Table* table = t_watched[sleep.watch_at].table;
    forget(sleep.watch_at);
    for (const Watched& w : t_watched) {
        if (w.table == table) return;  // still watched by another sleep
    }
    table->unwatch();
}

}  // namespace routine_sleep_detail

Task<> y_clock_wait(Store& store, double time) {
    const double start = store.tick_ts;
    const auto reached = [&store, start, time] { return time_reached(store.tick_ts - start, time); };
    if (reached()) co_return;
    Task<> sleep = y_clock_sleep(store, reached_from(start, time), reached);
    co_await std::move(sleep);
}

Task<> y_fields_written(Store& store, const Entity& self, Ref<MainScript> script) {
    const TableStamp seen = TableStamp::of(self.extra.view());
    if (!seen.table) {
        co_await next_tick();
        co_return;
    }
    Task<> sleep = y_sleep(
        store, self, std::move(script), std::numeric_limits<double>::infinity(),
        [&] { return !seen.holds(self.extra.view()); }, SleepWatch{&self.extra, seen});
    co_await std::move(sleep);
}

}  // namespace zq
