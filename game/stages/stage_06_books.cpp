/*
 * Picks landing spots for a volley of books, flies each book there and turns it into a soldier on
 * arrival. Each soldier first rallies where it landed. A squad controller then waits until enough
 * soldiers without a squad exist, claims them and spreads their rally points around the first one.
 * The "squad_id" field is what ties these steps together, as it marks a soldier as taken.
 */
#include "game/stages/stage_06_books.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

void put(const EntityPtr& e, Vec2 p) {
    if (!e->pos) e->pos = Ref<Pos>::make();
    e->pos->x = p.x;
    e->pos->y = p.y;
}

// A book flies straight to its `to` in `flight_time` and becomes a soldier.
Task<> book_flight_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    const Vec2 from = b.from.value_or(where(*self));
    const Vec2 to = b.to.value_or(from);
    // At least one frame, so that a flight time of zero can't cause a division by zero below.
    const double time = std::max(fts(1), b.flight_time.value_or(0.6));
    const double start = store.tick_ts;
    while (!time_reached(store.tick_ts - start, time)) {
        const double k = (store.tick_ts - start) / time;
        put(self, {from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k});
        co_await next_tick();
    }
    put(self, to);
    if (const std::optional<Name> t = name_of(free_field(*self, "soldier_t")))
        if (EntityPtr s = make_at(store, t->view(), to)) queue_insert(store, s);
    queue_remove(store, self);
}

// Counting and claiming happen in the same tick with no wait between, so two squads can't take the
// same book.
Task<> squad_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::optional<Name> books_t = name_of(free_field(*self, "books_t"));
    const auto wanted = static_cast<std::size_t>(num(free_field(*self, "books_spawned")));
    std::vector<EntityPtr> books;
    while (books_t) {
        books = find_all_t(&store, books_t->view());
        std::erase_if(books, [](const EntityPtr& b) { return !free_field(*b, "squad_id").is_nil(); });
        if (books.size() >= wanted) break;
        co_await next_tick();
    }
    if (!books.empty()) {
        const Vec2 centre = where(*books.front());
        for (std::size_t i = 0; i < books.size() && i < wanted; ++i) {
            const EntityPtr& b = books[i];
            b->extra.set("squad_id", Value(static_cast<double>(self->id)));
            if (!b->nav_rally) continue;
            // Spots lie a third of a turn apart, at -45, 75 and 195 degrees; a fourth book would
            // share the first one's spot. The 0.7 on y flattens the circle into an ellipse.
            const double a = static_cast<double>(i) * 2 * std::numbers::pi / 3 - std::numbers::pi / 2 + std::numbers::pi / 4;
            b->nav_rally->center = centre;
            if (!b->nav_rally->pos) b->nav_rally->pos = Ref<Pos>::make();
            b->nav_rally->pos->x = centre.x + 25 * std::cos(a);
            b->nav_rally->pos->y = centre.y + 25 * 0.7 * std::sin(a);
        }
    }
    queue_remove(store, self);
}

bool book_soldier_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (self->nav_rally) {
        const Vec2 at = where(*self);
        self->nav_rally->center = at;
        self->nav_rally->pos = Ref<Pos>::make();
        self->nav_rally->pos->x = at.x;
        self->nav_rally->pos->y = at.y;
    }
    return soldier_reinforcement_insert(self, store, script);
}

}  // namespace

// Returns at most `count` spots, fewer if a node has no position, and none without paths or a near
// node.
std::vector<Vec2> stage_06_book_landings(const Store& store, std::optional<Vec2> aim, int count) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return {};
    Vec2 landing = aim.value_or(STAGE_06_BOOKS_FALLBACK);
    // An aim off land and ice, or on ground that can't be walked, is replaced by the fallback.
    // Without a grid the aim is taken as it is.
    if (const TerrainGrid* grid = store.services.grid;
        grid && aim && (!grid->cell_is(landing.x, landing.y, TERRAIN_LAND | TERRAIN_ICE) ||
                        grid->cell_is(landing.x, landing.y, TERRAIN_NOWALK)))
        landing = STAGE_06_BOOKS_FALLBACK;
    NearestQuery q;
    q.valid_only = true;
    const std::vector<NearestNode> near = paths->nearest_nodes(landing.x, landing.y, q);
    if (near.empty()) return {};
    const NearestNode& n = near.front();
    const int end = paths->get_end_node(n.pi).value_or(n.ni);
    std::vector<Vec2> out;
    for (int i = 1; i <= count; ++i) {
        // From node 40, three books get node 40 on the first lane and node 43 on the second and
        // third. The clamp keeps them on the path near its end.
        const int ni = std::clamp(n.ni + (i > 1 ? 3 : 0), 1, end);
        if (const std::optional<Vec2> to = paths->node_pos({n.pi, std::min(i, 3), ni})) out.push_back(*to);
    }
    return out;
}

void register_stage_06_book_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["bullet_varor_book"].update = &book_flight_update;
    s["controller_stage_06_varor_books_squads"].update = &squad_update;
    s["soldier_varor_book"].insert = &book_soldier_insert;
    s["soldier_varor_book"].update = &soldier_reinforcement_update;
}

}  // namespace zq::game
