// Stage 18's units stranded by a change of ground: heroes, reinforcements
// and barrack rally points left on cells the new grid forbids get a new
// place on walkable ground, preferably on the middle lane of an open path;
// at once, or walking there while the cinematic waits for them.

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/stages/stage_18_kit.hpp"

namespace zq::game::s18 {
namespace {

// Finds new ground on the terrain grid and the path nodes and writes it into units and barracks.
// relocate_stranded_units walks one snapshot of the entities, moves heroes and reinforcements on
// the spot and gathers barracks to reset afterwards, once each. What it touched comes back as a
// Relocation, which y_wait_relocation_settled watches tick by tick through the rally flags. A call
// with walk set also mutes the units' rally sound, and only that wait gives it back, so the two
// belong together.
constexpr int k_search_cells = 24;
constexpr double k_arrived_dist = 16;
constexpr std::uint32_t k_default_mask = TERRAIN_LAND | TERRAIN_ICE;

std::uint32_t walk_mask(const Entity& e) {
    return e.nav_grid ? e.nav_grid->valid_terrains : k_default_mask;
}

// Without a grid every point counts as walkable, so nothing is ever found stranded.
bool is_walkable(const Store& store, Vec2 p, std::uint32_t mask) {
    const TerrainGrid* g = store.services.grid;
    return !g || !g->has_grid() || g->cell_is_only(p.x, p.y, mask);
}

std::optional<Vec2> rally_point(const Entity& e) {
    if (!e.nav_rally || !e.nav_rally->pos) return std::nullopt;
    return Vec2{e.nav_rally->pos->x, e.nav_rally->pos->y};
}

// Needs e.nav_rally; the position inside it is made when absent. Waypoints are dropped because
// they lead to the former rally point.
void set_rally(Entity& e, Vec2 to, bool walk) {
    if (!e.nav_rally->pos) e.nav_rally->pos = Ref<Pos>::make();
    e.nav_rally->pos->x = to.x;
    e.nav_rally->pos->y = to.y;
    e.nav_rally->center = to;
    e.nav_rally->new_ = true;
    if (e.nav_grid) e.nav_grid->waypoints.clear();
    if (walk && e.sound_events && !e.sound_events->change_rally_point.is_nil()) {
        // Once muted, the sound is nil and this branch is skipped, so a second call cannot
        // overwrite the saved sound with nil.
        e.extra.set("_saved_rally_sound", e.sound_events->change_rally_point);
        e.sound_events->change_rally_point = Value();
    }
}

// A unit that has left the store, or has no position or rally, counts as arrived so that it cannot
// hold up the wait. A dead one still in the store does hold it, until it revives, is removed or
// the timeout passes.
bool arrived(const Store& store, const EntityPtr& e) {
    if (!store.entities.contains(e->id) || !e->pos || !e->nav_rally) return true;
    if (e->health && e->health->dead) return false;
    const std::optional<Vec2> r = rally_point(*e);
    return !e->nav_rally->new_ && r && distance(where(*e), *r) <= k_arrived_dist;
}

}  // namespace

std::optional<Vec2> nearest_walkable_pos(const Store& store, double x, double y, std::uint32_t mask) {
    const TerrainGrid* g = store.services.grid;
    if (!g || !g->has_grid()) return Vec2{x, y};
    const GridCell c = g->get_coords(x, y);
    const int w = g->grid_w(), h = g->grid_h();
    for (int d = 0; d <= k_search_cells; ++d) {
        for (int di = -d; di <= d; ++di) {
            for (int dj = -d; dj <= d; ++dj) {
                // Only the ring at distance d is tested; earlier rounds covered the cells inside
                // it. The first match in scan order wins, so in ring 2 the corner (-2,-2) is taken
                // before (0,2), although it lies farther away.
                if (std::max(std::abs(di), std::abs(dj)) != d) continue;
                const int i = c.x + di, j = c.y + dj;
                // The outermost columns and rows are never chosen.
                if (i <= 1 || j <= 1 || i >= w || j >= h) continue;
                const std::optional<std::uint32_t> cell = g->get_cell(i, j);
                if (cell && (*cell & ~mask) == 0) return g->cell_pos(i, j);
            }
        }
    }
    return std::nullopt;
}

std::optional<Vec2> nearest_mid_path_pos(const Store& store, double x, double y, std::uint32_t mask) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return std::nullopt;
    NearestQuery q;
    q.valid_only = true;
    q.flags = NF_RALLY;
    q.filter = [&](const Vec2& p) { return is_walkable(store, p, mask); };
    const std::vector<NearestNode> rows = paths->nearest_nodes(x, y, q);
    if (rows.empty()) return std::nullopt;
    // The row supplies only the path and node index; the position is read again on lane 1.
    return paths->node_pos({rows.front().pi, 1, rows.front().ni});
}

Relocation relocate_stranded_units(Store& store, bool walk) {
    Relocation out;
    std::vector<EntityPtr> marked;
    const auto mark = [&](const EntityPtr& t) {
        if (t && t->barrack && std::find(marked.begin(), marked.end(), t) == marked.end()) marked.push_back(t);
    };
    std::vector<EntityPtr> all;
    for (const auto& [id, e] : store.entities)
        if (e->pos && !e->pending_removal) all.push_back(e);
    for (const EntityPtr& e : all) {
        const bool unit = e->hero || e->reinforcement;
        // Dead reinforcements fall through to the soldier check below, while a dead hero is still
        // given a new place and made to respawn.
        if (unit && !(e->reinforcement && e->health && e->health->dead)) {
            const std::uint32_t mask = walk_mask(*e);
            const Vec2 at = where(*e);
            if (!is_walkable(store, at, mask)) {
                const std::optional<Vec2> free = nearest_walkable_pos(store, at.x, at.y, mask);
                if (!free) {
                    behaviour_log(store).warning("relocate: sin celda caminable cerca de (%s,%s) para %s", at.x, at.y,
                                                 e->template_name.view());
                    continue;
                }
                // The path search starts from the free cell, which also serves as the destination
                // when no node qualifies.
                const Vec2 dest = nearest_mid_path_pos(store, free->x, free->y, mask).value_or(*free);
                if (e->hero && e->health && e->health->dead) e->extra.set("force_respawn", Value(true));
                if (!walk) {
                    e->pos->x = dest.x;
                    e->pos->y = dest.y;
                }
                if (e->nav_rally) set_rally(*e, dest, walk);
                out.units.push_back(e);
            } else if (!(e->health && e->health->dead) && e->nav_rally) {
                const std::optional<Vec2> r = rally_point(*e);
                if (r && !is_walkable(store, *r, mask)) {
                    // The unit itself stands on good ground and only its rally point is lost, so
                    // it rallies where it is.
                    set_rally(*e, at, walk);
                    out.units.push_back(e);
                }
            }
            continue;
        }
        if (e->soldier && e->soldier->tower_id && !is_walkable(store, where(*e), walk_mask(*e))) {
            if (const auto it = store.entities.find(*e->soldier->tower_id); it != store.entities.end()) mark(it->second);
            continue;
        }
        if (e->barrack && e->tower && e->tower->default_rally_pos && e->barrack->rally_pos &&
            !is_walkable(store, {e->barrack->rally_pos->x, e->barrack->rally_pos->y}, e->barrack->rally_terrains))
            mark(e);
    }
    for (const EntityPtr& t : marked) {
        if (t->tower && t->tower->default_rally_pos) {
            const Vec2 def{t->tower->default_rally_pos->x, t->tower->default_rally_pos->y};
            const std::uint32_t mask = t->barrack->rally_terrains;
            // Three choices in order: the default rally point, the nearest walkable cell to it,
            // and the default again if the search finds nothing.
            const Vec2 dest = is_walkable(store, def, mask) ? def : nearest_walkable_pos(store, def.x, def.y, mask).value_or(def);
            if (!t->barrack->rally_pos) t->barrack->rally_pos = Ref<Pos>::make();
            t->barrack->rally_pos->x = dest.x;
            t->barrack->rally_pos->y = dest.y;
            t->barrack->rally_new = true;
        }
        out.towers.push_back(t);
    }
    return out;
}

// The Relocation is taken by value because the coroutine outlives the call that starts it; a
// reference to a temporary would dangle.
Task<> y_wait_relocation_settled(Store& store, Relocation tracked, double timeout) {
    const double deadline = store.tick_ts + timeout;
    while (!time_reached(store.tick_ts, deadline)) {
        bool done = std::all_of(tracked.units.begin(), tracked.units.end(), [&](const EntityPtr& u) { return arrived(store, u); });
        for (const EntityPtr& t : tracked.towers) {
            if (!done || !store.entities.contains(t->id) || !t->barrack) continue;
            if (t->barrack->rally_new) done = false;
            for (const EntityId s : t->barrack->soldiers) {
                const auto it = store.entities.find(s);
                // Unlike a tracked unit, a soldier whose id is no longer in the store keeps the
                // wait going for as long as the barrack still lists that id.
                if (it == store.entities.end() || !arrived(store, it->second)) done = false;
            }
        }
        if (done) break;
        co_await next_tick();
    }
    // Reached after both success and timeout, so a unit that never arrived gets its sound back
    // too.
    for (const EntityPtr& u : tracked.units) {
        if (!store.entities.contains(u->id) || !u->sound_events) continue;
        const Value saved = u->extra.get("_saved_rally_sound");
        if (saved.is_nil()) continue;
        u->sound_events->change_rally_point = saved;
        u->extra.set("_saved_rally_sound", Value());
    }
}

}  // namespace zq::game::s18
