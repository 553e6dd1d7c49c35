// Stage 21's shared operations: hunters, bounded waits, the grid overlays,
// the wave-6 hunters' march, the captives and the timed sound list.

#include "game/stages/stage_21_kit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/easing.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"

namespace zq::game::s21 {
namespace {

// Supplies the operations that the stage's scripts share, built on free fields, rally points and
// coroutines that poll once a tick. A hunter is created parked on its own rally point, and move_to
// then shifts that point, so distance to the rally serves as the test of arrival. The wave-6 march
// combines these: update_wave6_hunters is called repeatedly with the same PendingHunters, launches
// hunters as their delays pass, and returns true once they have arrived or time is up. The grid
// functions copy a named grid's cells over the current one.
struct Wave6Hunter {
    double delay;
    Vec2 start;
    Vec2 dest;
};
// Must stay sorted by delay, since the launch loop stops at the first entry that isn't due.
constexpr std::array<Wave6Hunter, 3> k_wave6_hunters = {{
    {0, {620, -30}, {645, 250}},
    {0.4, {600, -30}, {620, 210}},
    {0.5, {650, -30}, {670, 210}},
}};
constexpr double k_wave6_max_wait = 6;
constexpr double k_wave6_angry_release_dist = 20;
constexpr Vec2 k_captives_pos{1039, 699};

// Squared distance, to be compared with squared limits. A unit without a rally centre gives 0 and
// so counts as arrived.
double sq_to_rally(const Entity& e) {
    if (!e.nav_rally || !e.nav_rally->center) return 0;
    const Vec2 d = where(e) - *e.nav_rally->center;
    return d.x * d.x + d.y * d.y;
}

}  // namespace

Logger log(const Store& store) {
    return store.services.logs ? Logger(*store.services.logs, "level21") : game_log(store);
}

bool flag(const Entity& e, std::string_view key) {
    return free_field(e, key).truthy();
}
void set(Entity& e, std::string_view key, Value v) {
    e.extra.set(std::string(key), std::move(v));
}
double field(const Entity& e, std::string_view key, double fallback) {
    return num(free_field(e, key), fallback);
}
// Reads the delayed_play table when there is one and the entity's own fields otherwise. dp_set
// makes the same choice, so a flag written there is found here; plain flag would miss it.
bool dp_flag(const Entity& e, std::string_view key) {
    return e.delayed_play ? e.delayed_play->extra.get(key).truthy() : flag(e, key);
}
void dp_set(Entity& e, std::string_view key, bool on) {
    if (e.delayed_play)
        e.delayed_play->extra.set(std::string(key), on);
    else
        set(e, key, on);
}
// Means present in the store and not about to be removed; it doesn't look at health. Null gives
// false.
bool alive(const Store& store, const EntityPtr& e) {
    return e && store.entities.contains(e->id) && !e->pending_removal;
}
bool skip_cutscenes(const Store& store) {
    return store.level && store.level->extra.get("skip_cutscenes").truthy();
}
// Skips entities already marked for removal, so a caller doesn't take hold of one that is about to
// vanish.
EntityPtr first_of(const Store& store, std::string_view tmpl) {
    const std::vector<EntityPtr> all = find_all_t(&store, tmpl);
    for (const EntityPtr& e : all)
        if (!e->pending_removal) return e;
    return {};
}

// ---- hunters and units ----

EntityPtr spawn_hunter(Store& store, Vec2 at, bool silent) {
    EntityPtr h = make_at(store, k_hunter, at);
    if (!h) return {};
    if (h->reinforcement) h->reinforcement->fade_in = false;
    // Cleared before the insert, because the sound belongs to that event.
    if (silent && h->sound_events) h->sound_events->insert = Value();
    park_at(*h, at);
    queue_insert(store, h);
    return h;
}

EntityPtr place_hunter_at(Store& store, Vec2 at, bool silent) {
    EntityPtr h = spawn_hunter(store, at, silent);
    if (h) park_at(*h, at);
    return h;
}

// Moves the unit and its rally point together, so it has no reason to walk anywhere afterwards.
void park_at(Entity& e, Vec2 at) {
    stage_08_kit::put_at(e, at);
    if (!e.nav_rally) return;
    e.nav_rally->center = at;
    if (!e.nav_rally->pos) e.nav_rally->pos = Ref<Pos>::make();
    e.nav_rally->pos->x = at.x;
    e.nav_rally->pos->y = at.y;
}

// Gives the unit a single waypoint and a new rally point but leaves its position alone, so it
// walks there.
void move_to(Entity& e, Vec2 dest) {
    if (e.nav_grid) e.nav_grid->waypoints = {dest};
    if (!e.nav_rally) return;
    e.nav_rally->new_ = true;
    e.nav_rally->center = dest;
    // A fresh Pos is made instead of changing the old one, so any other holder of that reference
    // keeps the previous point.
    e.nav_rally->pos = Ref<Pos>::make();
    e.nav_rally->pos->x = dest.x;
    e.nav_rally->pos->y = dest.y;
}

// Stops random turning; without flip_x the unit keeps its present facing.
void freeze_idle(Entity& e, std::optional<bool> flip_x) {
    if (e.idle_flip) e.idle_flip->chance = 0;
    if (flip_x && e.render && !e.render->sprites.empty()) e.render->sprites.front()->flip_x = *flip_x;
}

void set_idle_flip(const std::vector<EntityPtr>& units, double chance) {
    for (const EntityPtr& u : units)
        if (u && u->idle_flip) u->idle_flip->chance = chance;
}

// Clears the units' rally voice lines and returns a function that puts them back. The units stay
// silent until it is called. It shares ownership of the entities, so it can run even after they
// have left the store.
std::function<void()> silence_rally_vo(const std::vector<EntityPtr>& units) {
    auto kept = std::make_shared<std::vector<std::pair<EntityPtr, Value>>>();
    for (const EntityPtr& u : units) {
        if (!u || !u->sound_events) continue;
        kept->push_back({u, u->sound_events->change_rally_point});
        u->sound_events->change_rally_point = Value();
    }
    return [kept] {
        for (auto& [u, v] : *kept) u->sound_events->change_rally_point = v;
    };
}

// Looks before it waits, so an entity already present is returned without losing a tick. After the
// timeout it logs an error and gives null, which callers must handle. tmpl is a view held across
// ticks, so its text must outlive the search.
Task<EntityPtr> y_find_entity(Store& store, std::string_view tmpl, double timeout) {
    const double start = store.tick_ts;
    while (true) {
        if (EntityPtr e = first_of(store, tmpl)) co_return e;
        if (time_passed(store.tick_ts - start, timeout)) {
            log(store).error("no %s after %s s: the level data lacks it", std::string(tmpl), timeout);
            co_return EntityPtr();
        }
        co_await next_tick();
    }
}

// threshold is a squared distance: pass 100 for 10 units of length. Dead or removed units don't
// hold up the rest, and an empty list returns at once. There is no timeout.
Task<> y_wait_arrival(Store& store, std::vector<EntityPtr> units, double threshold) {
    while (true) {
        bool all = true;
        for (const EntityPtr& u : units)
            if (alive(store, u) && !(u->health && u->health->dead) && sq_to_rally(*u) > threshold) all = false;
        if (all) co_return;
        co_await next_tick();
    }
}

// Slots count from 1; a slot beyond the list, or an entry without a position, gets the fixed
// point.
Vec2 slot_spawn_pos(const Store& store, int slot) {
    const Table* list = store.level ? store.level->custom_spawn_pos.if_table() : nullptr;
    const Value& entry = list && list->length() >= static_cast<std::size_t>(slot) ? list->at(slot) : Value();
    return point_of(rec(entry, "pos")).value_or(Vec2{200, 470});
}

Task<EntityPtr> y_team_hero(Store& store, int slot) {
    const Table* team = store.selected_team.if_table();
    const std::string* name =
        team && team->length() >= static_cast<std::size_t>(slot) ? team->at(slot).if_string() : nullptr;
    // An empty slot or a mode without heroes returns null at once, instead of searching until the
    // timeout for a hero who won't come.
    if (!name || store.level_mode == GAME_MODE_NO_HEROES) co_return EntityPtr();
    EntityPtr h = co_await y_find_entity(store, *name);
    co_return h;
}

// ---- the grid ----

bool overlay_grid(Store& store, std::string_view key) {
    TerrainGrid* grid = store.services.grid;
    if (!grid || !grid->has_grid()) return false;
    const auto it = grid->grids().find(std::string(key));
    if (it == grid->grids().end() || !it->second.grid) return false;
    // Copied first: the named grid may be the current one.
    const GridColumns cols = *it->second.grid;
    const int w = grid->grid_w();
    // Cells are addressed from 1 and the copied vectors from 0. Columns beyond the current width
    // are ignored, and cells the named grid lacks keep their value.
    for (std::size_t i = 0; i < cols.size() && static_cast<int>(i) < w; ++i)
        for (std::size_t j = 0; j < cols[i].size(); ++j)
            grid->set_cell(static_cast<int>(i) + 1, static_cast<int>(j) + 1, cols[i][j]);
    // Cached routes were computed on the old cells and would lead units through ground that has
    // changed.
    grid->clear_waypoints_cache();
    return true;
}

// Here a missing grid is logged as information, not as an error, and the current grid stays in
// use.
void open_boss_grid(Store& store) {
    if (!overlay_grid(store, k_grid_boss))
        log(store).info("%s no existe: la grilla queda como está", std::string(k_grid_boss));
}

void run_cover(Store& store, const Value& cover) {
    Table* t = cover.if_table();
    if (!t || t->get("covered").truthy()) return;
    // The mark is kept in the table itself, so a second call with the same table does nothing.
    t->set("covered", true);
    if (const EntityPtr road = stage_08_kit::by_id(store, t->get("road_id")))
        if (road->render && !road->render->sprites.empty()) road->render->sprites.front()->hidden = false;
    if (t->get("open_boss_grid").truthy()) open_boss_grid(store);
}

// ---- the wave-6 hunters ----

PendingHunters spawn_wave6_hunters(Store& store) {
    PendingHunters p;
    p.ts = store.tick_ts;
    // Called straight away so that the hunter with delay 0 appears in this tick.
    update_wave6_hunters(store, p);
    return p;
}

bool update_wave6_hunters(Store& store, PendingHunters& p) {
    const double t = store.tick_ts - p.ts;
    // Launches all hunters that are due, so a long tick loses none: at 0.45 s those with delays 0
    // and 0.4 have both been tried.
    while (p.next < k_wave6_hunters.size() && k_wave6_hunters[p.next].delay <= t) {
        const Wave6Hunter& w = k_wave6_hunters[p.next];
        if (EntityPtr h = spawn_hunter(store, w.start, true)) {
            // Silenced before move_to changes the rally point, so the march brings no voice line.
            p.restore_vo.push_back(silence_rally_vo({h}));
            move_to(*h, w.dest);
            p.hunters.push_back(h);
        }
        // Advances even if the hunter couldn't be created, so one failure doesn't block the
        // others.
        ++p.next;
    }
    if (p.next < k_wave6_hunters.size()) return false;
    // Counted from the start of the march, delays included, so a hunter who gets stuck can't hold
    // things up for ever.
    const bool timeout = t > k_wave6_max_wait;
    const auto within = [&](double d) {
        // Removed hunters are passed over. d is a plain distance and is squared here, unlike the
        // threshold of y_wait_arrival.
        for (const EntityPtr& h : p.hunters)
            if (alive(store, h) && sq_to_rally(*h) > d * d) return false;
        return true;
    };
    // The throne is optional. It is released once, when the hunters are within 20, which normally
    // comes before the limit of 10 that ends the march.
    if (p.throne && !p.angry_released && (timeout || within(k_wave6_angry_release_dist))) {
        p.angry_released = true;
        set(*p.throne, "_angry_release", true);
        set(*p.throne, "_hold_idle", false);
    }
    const bool done = timeout || within(10);
    if (done)
        for (const std::function<void()>& restore : p.restore_vo) restore();
    return done;
}

// Gives the end of the march without the walk: hunters stand at their destinations at once, with
// their insert sound left on.
void place_wave6_hunters(Store& store) {
    for (const Wave6Hunter& w : k_wave6_hunters) place_hunter_at(store, w.dest, false);
}

// ---- the captives ----

EntityPtr spawn_captives(Store& store, bool play_in) {
    EntityPtr c = make_at(store, k_captives, k_captives_pos);
    if (!c) return {};
    set(*c, "play_in", play_in);
    queue_insert(store, c);
    return c;
}

// ---- animations ----

Task<> y_play_sounds(Store& store, EntityPtr e, Name name, Value sounds) {
    const double start = store.tick_ts;
    animation_start(e, name, std::nullopt, start, false, std::nullopt, true);
    const Table* list = sounds.if_table();
    std::size_t next = 1;
    while (true) {
        // Entries are pairs of time and sound name, counted from 1 and sorted by time, because the
        // loop stops at the first that isn't due. Several due in one tick all play; an entry that
        // isn't a table is skipped.
        while (list && next <= list->length()) {
            const Table* s = list->at(next).if_table();
            const double at = s ? s->at(1).number_or(0) : 0;
            if (!time_reached(store.tick_ts - start, at)) break;
            if (s) queue_sound(store, name_of(s->at(2)));
            ++next;
        }
        co_await next_tick();
        // The end of sprite 1's animation ends the list too, so sounds timed later aren't played.
        if (animation_finished(store, e, 1)) co_return;
    }
}

// Fades from full alpha, whatever the sprite had before, and then queues the removal. Needs at
// least one sprite; a fade_out of zero or less removes the entity without waiting.
Task<> y_fade_out_and_go(Store& store, EntityPtr e) {
    Sprite& s = *e->render->sprites.front();
    const double time = field(*e, "fade_out"), begin = store.tick_ts;
    while (true) {
        const double phase = time > 0 ? std::clamp((store.tick_ts - begin) / time, 0.0, 1.0) : 1.0;
        s.alpha = 255 * (1 - ease_value(0, 1, phase, EaseKind::quad_in));
        if (phase >= 1) break;
        co_await next_tick();
    }
    queue_remove(store, e);
}

}  // namespace zq::game::s21
