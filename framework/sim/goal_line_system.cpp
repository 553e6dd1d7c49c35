#include "framework/sim/goal_line_system.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/math.hpp"
#include "framework/core/signal.hpp"
#include "framework/sim/damage.hpp"
#include "framework/sim/health_system.hpp"
#include "framework/sim/world_members.hpp"

namespace zq {
namespace {

// The end nodes asked, by path: most enemies walk a few paths. Each is
// kept as the node number an enemy must reach, NaN for a path without an end
// (no node reaches it); paths 1 to 8 in place of their number, so an enemy of
// any of them costs one test and no search, any other asked each time. Kept
// from tick to tick while the paths' stamp stands; without one, for a gather,
// during which nothing runs that could move an end.
class EndNodes {
public:
    void begin(const PathQueries& paths) {
        const std::uint64_t stamp = paths.ends_stamp();
        if (&paths == m_paths && stamp == m_stamp && stamp != 0) {
            // Under the checking switch the kept ends must be what the paths say.
            if (k_sprite_lazy_check) [[unlikely]] check_kept();
            return;
        }
        m_paths = &paths;
        m_stamp = stamp;
        m_asked = 0;
    }
    const PathQueries& paths() const { return *m_paths; }
    double reach_of(int pi) {
        const unsigned slot = static_cast<unsigned>(pi) - 1;
        if (slot < m_reach.size() && (m_asked >> slot & 1)) return m_reach[slot];
        const double reach = reach_asked(pi);
        if (slot < m_reach.size()) {
            m_reach[slot] = reach;
            m_asked |= std::uint32_t{1} << slot;
        }
        return reach;
    }

private:
    [[gnu::cold, gnu::noinline]] void check_kept() const {
        for (unsigned slot = 0; slot < m_reach.size(); ++slot) {
            if (!(m_asked >> slot & 1)) continue;
            const double now = reach_asked(static_cast<int>(slot) + 1);
            if (now == m_reach[slot] || (std::isnan(now) && std::isnan(m_reach[slot]))) continue;
            std::fprintf(stderr, "the goal line kept the end of path %u past a change\n", slot + 1);
            std::abort();
        }
    }
    double reach_asked(int pi) const {
        const std::optional<int> end = m_paths->end_node(pi);
        return end ? static_cast<double>(*end) : std::numeric_limits<double>::quiet_NaN();
    }

    // In the order a tick reads them, beside the closure's other per-tick fields.
    std::uint64_t m_stamp = 0;
    const PathQueries* m_paths = nullptr;
    std::uint32_t m_asked = 0;
    std::array<double, 8> m_reach{};
};

bool at_goal(const Entity& e, EndNodes& ends) {
    if (!e.nav_path) return false;
    const NavPath& nav = *e.nav_path;
    const double pi = nav.pi;
    // Out of int's range no path exists, and the conversion would be undefined.
    if (!(pi >= 1 && pi <= std::numeric_limits<int>::max())) return false;
    // Nearly every enemy is short of the end: its node decides before its
    // enemy handle, its record and its health are read.
    if (!(nav.ni >= ends.reach_of(static_cast<int>(pi))) || !e.enemy || !e.enemy->remove_at_goal_line) return false;
    // The health system of this tick got there first: its death behaviour takes over.
    if (e.health && (e.health->dead || current_hp(*e.health) <= 0)) return false;
    // A path that continues hands the enemy on to the next one.
    return !ends.paths().has_connection(static_cast<int>(pi));
}

void call_goal_handlers(Store& store, const EntityPtr& enemy) {
    const auto it = store.event_handlers.find(SYSTEM_EVENT_ENEMY_REACHED_GOAL);
    if (it == store.event_handlers.end()) return;
    // A copy: a handler may register or drop handlers.
    const std::vector<Ref<Event>> handlers = it->second;
    const std::array<Value, 1> args{Value(enemy->id)};
    for (const Ref<Event>& h : handlers) {
        if (!h || !h->on_event) continue;
        const EntityPtr owner = find_entity(store, h->entity_id);
        if (!owner) continue;
        h->on_event(owner, store, h->name ? std::string_view(h->name->str()) : std::string_view(), args);
    }
}

void take_at_goal(Store& store, const EntityPtr& e, double gold_factor, const Logger& log) {
    log.debug("enemy %s reached goal", e->id);
    Enemy& enemy = *e->enemy;
    if (store.ephemeral && store.ephemeral->get("disable_live_costs").truthy()) {
        log.debug("enemy %s reached goal with live costs disabled (store.ephemeral.disable_live_costs)", e->id);
        enemy.lives_cost = 0;
    }
    if (enemy.on_goal_reached) enemy.on_goal_reached(e, store);
    call_goal_handlers(store, e);
    emit_signal(store, "enemy-reached-goal", e->id);
    store.lives = clamp(store.lives - enemy.lives_cost, 0, MAX_LIVES);
    store.player_gold += round_half_up(enemy.gold * gold_factor);
    if (store.services.simulation) store.services.simulation->queue_remove_entity(e);
}

using EnemyMembers = WorldMembers<has_component<&Entity::enemy>>;

}  // namespace

System make_goal_line_system(LogHub& logs, PathsOf paths_of) {
    System system;
    system.name = "goal_line";
    const auto members = keep_members<EnemyMembers>(system);
    system.on_update = [members, paths_of = std::move(paths_of), ends = EndNodes{},
                        log = Logger(logs, "goal_line")](double, double, Store& store) mutable {
        const PathQueries* paths = paths_of ? paths_of(store) : nullptr;
        if (!paths) {
            members->settle(store);
            return;
        }
        // Gathered first: the hooks called below may touch the world.
        std::vector<EntityPtr> arrived;
        ends.begin(*paths);
        members->for_each(store, [&](const EntityPtr& e) {
            if (at_goal(*e, ends)) arrived.push_back(e);
        });
        if (arrived.empty()) return;
        const double gold_factor = enemy_gold_factor(store);
        for (const EntityPtr& e : arrived) take_at_goal(store, e, gold_factor, log);
    };
    return system;
}

}  // namespace zq
