/*
 * Builds two developer systems as sets of callbacks on a System. One walks the damage queue on
 * each update and marks its records while a switch is on. The other keeps running totals in the
 * store, reset at init; each enemy insertion or removal changes them and writes a balance line.
 * Its hooks always return true, so it observes entities without refusing them.
 */
#include "framework/sim/debug_systems.hpp"

#include <limits>
#include <optional>
#include <utility>

namespace zq {
namespace {

// d is the number of removals left unexplained: 3 removed with 1 killed and 1 at the end gives 1.
// The totals are cumulative, so such a removal still weighs on later lines.
void log_statistics(const Logger& log, const Store::EnemyTrackerCounts& c) {
    const double d = c.c_removed - (c.c_killed + c.c_end_node_reached);
    log.debug("enemy tracker - ins:%s | rem:%s (kill:%s + reach:%s = %s) %s", c.c_inserted, c.c_removed, c.c_killed,
              c.c_end_node_reached, d, d != 0 ? "ERROR" : "");
}

bool at_end_node(const Entity& e, const PathQueries* paths) {
    if (!e.nav_path || !paths) return false;
    // The range test below is negated so that NaN, for which both comparisons are false, is
    // rejected as well.
    const double pi = e.nav_path->pi;
    // Out of int's range no path exists, and the conversion would be undefined.
    if (!(pi >= 1 && pi <= std::numeric_limits<int>::max())) return false;
    const std::optional<int> end = paths->end_node(static_cast<int>(pi));
    return end && e.nav_path->ni >= *end;
}

}  // namespace

System make_dbg_damage_full_track_system(LogHub&) {
    System system;
    system.name = "dbg_damage_full_track";
    system.on_update = [](double, double, Store& store) {
        if (!store.services.dev.damage_full_track) return;
        for (auto it = store.damage_queue.rbegin(); it != store.damage_queue.rend(); ++it) {
            // A queue entry may be empty or have no damage component; both are passed over.
            if (*it && (*it)->damage) (*it)->damage->track_damage = true;
        }
    };
    return system;
}

System make_dbg_enemy_tracker_system(LogHub& logs, PathsOf paths_of) {
    System system;
    system.name = "dbg_enemy_tracker";
    system.init = [](Store& store) {
        store.det = {};
        return SystemInit::keep;
    };
    system.on_insert = [log = Logger(logs, "dbg_enemy_tracker")](const EntityPtr& e, Store& store) {
        if (!e->enemy) return true;
        store.det.c_inserted += 1;
        log_statistics(log, store.det);
        return true;
    };
    system.on_remove = [log = Logger(logs, "dbg_enemy_tracker"), paths_of = std::move(paths_of)](const EntityPtr& e,
                                                                                                Store& store) {
        if (!e->enemy) return true;
        Store::EnemyTrackerCounts& c = store.det;
        c.c_removed += 1;
        if (e->health && e->health->dead) c.c_killed += 1;
        // The path service is asked for at each removal, so a change during the run takes effect.
        // An empty callback gives null, which counts as not at the end.
        if (at_end_node(*e, paths_of ? paths_of(store) : nullptr)) c.c_end_node_reached += 1;
        log_statistics(log, c);
        if (c.c_removed != c.c_killed + c.c_end_node_reached) {
            log.debug("DBG_ENEMY_TRACKER: ENEMY REMOVAL UNKNOWN: (%s) %s", e->id, e->template_name);
        }
        return true;
    };
    return system;
}

}  // namespace zq
