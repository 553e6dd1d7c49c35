/*
 * Drives an egg-laying enemy and the eggs it drops. The layer walks and fights in the shared enemy
 * loop, which a check on time and distance breaks when an egg is due; the laying then runs as that
 * loop's special. The egg carries its layer's path number in `path_id`, and its own routine reads
 * it back to place the spiders it hatches. That routine waits out a timer while watching `burn`,
 * clears its nest, plays its ending and removes itself.
 */
#include "game/enemies/spiders.hpp"

#include <algorithm>
#include <memory>

#include "framework/script/animation.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// A value by difficulty: a list picks the stage's difficulty entry.
double by_difficulty(const Store& store, const Value& v, double fallback) {
    // The difficulty is held to 1 to 4 and then to the list's length, so a list of three values is
    // read at 3 when the difficulty is 4. A value that is no list holds for every difficulty.
    if (const Table* t = v.if_table()) {
        const auto i = static_cast<std::size_t>(std::clamp(store.level_difficulty, 1.0, 4.0));
        return t->at(std::min(i, t->length())).number_or(fallback);
    }
    return v.number_or(fallback);
}

// Scales one random draw to the range: a draw of 0.25 between 8 and 16 gives 10.
double between(Store& store, double lo, double hi) {
    return lo + (hi - lo) * game_random(store).real();
}

// Plays the laying and puts the egg into the world once the cast time is over. Returns false, with
// no egg made, when the wait reports an interruption, and true once the whole animation has
// played.
Task<bool> y_lay_egg(Store& store, EntityPtr self, Ref<Attack> egg) {
    if (egg->sound) queue_sounds(store, Value(*egg->sound), egg->sound_args);
    // Stamped before the cast, so the cooldown runs from the start of laying and an interrupted
    // cast uses it up too.
    egg->ts = store.tick_ts;
    animation_start(self, egg->animation, std::nullopt, store.tick_ts, false, 1, true);
    Task<bool> cast = y_enemy_wait(store, self, egg->cast_time.value_or(0));
    if (co_await std::move(cast)) co_return false;
    const Vec2 offset = point_of(egg->extra.get("spawn_offset")).value_or(Vec2{});
    // The offset's x counts backwards from the way the layer faces: with x 20 at position 300, the
    // egg lands at 280 unflipped and at 320 flipped.
    const Vec2 at = where(*self) + Vec2{flipped(*self) ? offset.x : -offset.x, offset.y};
    if (const std::optional<Name> name = egg->entity) {
        if (EntityPtr e = make_at(store, name->view(), at)) {
            // The egg's routine hatches onto this path; a layer without a path hands on path 1.
            e->extra.set("path_id", Value(self->nav_path ? self->nav_path->pi : 1));
            if (e->render && !e->render->sprites.empty()) e->render->sprites.front()->ts = store.tick_ts;
            queue_insert(store, e);
        }
    }
    while (!animation_finished(store, self)) co_await next_tick();
    co_return true;
}

// Without a timed attack there is nothing to lay, and the enemy runs the plain loop for its whole
// life.
Task<> enemy_spider_matriarch_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> egg = first_timed_attack(*self);
    if (!egg) {
        Task<> plain = y_enemy_plain_loop(store, self);
        co_await std::move(plain);
        co_return;
    }
    // Starts the cooldown now, so that no egg is due on arrival.
    egg->ts = store.tick_ts;
    struct EggCheck {
        double last = 0;
        bool latched = false;
    };
    // Shared because the check is copied into the walk, the melee and the special; all the copies
    // must see the same latch.
    auto check = std::make_shared<EggCheck>();
    check->last = store.tick_ts;
    // The time is kept only on a latch: a failed node test is asked again
    // next tick. Laying is no magic: a silenced matriarch still lays.
    EnemyBreakFn ready = [check, egg](Store& s, const EntityPtr& e) {
        // Once the check has broken a walk or a fight, the loop asks it again to choose the
        // special. The latch keeps that answer true, although `last` was reset a moment ago.
        if (check->latched) return true;
        if (!time_reached(s.tick_ts - check->last, LATCH_CHECK_INTERVAL) || !cooldown_reached(s, *egg)) return false;
        const std::optional<int> left = nodes_left(s, *e);
        // With a limit of 25, an egg is laid at 25 nodes left but not at 24. An unknown distance
        // does not hold the laying back.
        if (left && *left < egg->extra.get("max_nodes_to_exit").number_or(0)) return false;
        check->last = s.tick_ts;
        check->latched = true;
        return true;
    };
    EnemyLoop loop;
    loop.walk_break = ready;
    loop.melee_break = ready;
    loop.specials.push_back(EnemySpecial{ready, [check, egg](Store& s, EntityPtr e) -> Task<bool> {
                                             // Cleared before laying starts, so an interrupted
                                             // cast cannot leave the check true and set off
                                             // another at once.
                                             check->latched = false;
                                             return y_lay_egg(s, std::move(e), egg);
                                         }});
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

// Accepts a null nest, since an egg need not belong to one.
void spend_nest(const EntityPtr& nest) {
    if (nest) nest->extra.set("has_eggs", Value(false));
}

// Read afresh at each call, so a `burn` set from outside is noticed while the egg's routine is
// under way.
bool burnt(const Entity& egg) { return free_field(egg, "burn").truthy(); }

// The death sound has a field of its own; other keys are looked up among the extra events.
void queue_event(Store& store, const Entity& e, std::string_view key) {
    if (e.sound_events) queue_sounds(store, key == "death" ? e.sound_events->death : e.sound_events->extra.get(key));
}

// One hatched spider: along the path behind the hatch node, or scattered
// around the egg on a lane of a round robin.
EntityPtr hatch_one(Store& store, const EntityPtr& self, int pi, int& hatch_ni, int start_ni, std::vector<int>& lanes_left) {
    const PathDb* paths = store.services.path_db;
    const std::optional<Name> name = name_of(free_field(*self, "spawn_e"));
    if (!paths || !name) return nullptr;
    EntityPtr s = make_at(store, name->view(), where(*self));
    if (!s || !s->nav_path) return s;
    s->extra.set("spawned_from_egg", Value(true));
    s->nav_path->pi = pi;
    if (free_field(*self, "spawn_along_path").truthy()) {
        // Places the spider between lane 1 and a side lane and gives it the nearer one. With side
        // 2, a draw of 0.3 puts it 30% of the way across and on lane 1, a draw of 0.7 on lane 2.
        const int side = game_random(store).integer(0, 1) == 0 ? 2 : 3;
        const double f = game_random(store).real();
        const Vec2 a = paths->node_pos({pi, 1, hatch_ni}).value_or(where(*self));
        const Vec2 b = paths->node_pos({pi, side, hatch_ni}).value_or(a);
        s->pos->x = a.x + (b.x - a.x) * f;
        s->pos->y = a.y + (b.y - a.y) * f;
        s->nav_path->spi = f < 0.5 ? 1 : side;
        s->nav_path->ni = hatch_ni;
        const auto lo = static_cast<std::int64_t>(free_field(*self, "spawn_nodes_step_min").number_or(1));
        const auto hi = static_cast<std::int64_t>(free_field(*self, "spawn_nodes_step_max").number_or(static_cast<double>(lo)));
        // `hatch_ni` belongs to the caller, so the next spider starts further back: from node 50,
        // a step of 3 gives 47. It stops at the path's start node, and a maximum step below the
        // minimum counts as the minimum.
        hatch_ni = std::max(start_ni, hatch_ni - static_cast<int>(game_random(store).integer(lo, std::max(lo, hi))));
    } else {
        const double lo = free_field(*self, "spawn_offset_min").number_or(0);
        const double hi = free_field(*self, "spawn_offset_max").number_or(lo);
        const auto sign = [&] { return game_random(store).integer(0, 1) == 0 ? -1.0 : 1.0; };
        // Each axis draws its own side and distance. With offsets of 8 to 16, the spider is at
        // least 8 away on both axes and under 23 in a straight line.
        s->pos->x = self->pos->x + sign() * between(store, lo, hi);
        s->pos->y = self->pos->y + sign() * between(store, lo, hi);
        // No lane comes twice before all three came.
        if (lanes_left.empty()) lanes_left = {1, 2, 3};
        const auto at = static_cast<std::size_t>(game_random(store).integer(0, static_cast<std::int64_t>(lanes_left.size()) - 1));
        const int lane = lanes_left[at];
        lanes_left.erase(lanes_left.begin() + static_cast<std::ptrdiff_t>(at));
        s->nav_path->spi = lane;
        // The lane was drawn without regard to the position, so the node is looked up on that lane
        // alone; if none is valid, the spider starts at node 1.
        NearestQuery q;
        q.paths = std::vector<int>{pi};
        q.lanes = {lane};
        q.valid_only = true;
        const std::vector<NearestNode> near = paths->nearest_nodes(s->pos->x, s->pos->y, q);
        s->nav_path->ni = near.empty() ? 1 : near.front().ni;
    }
    if (s->enemy) s->enemy->gold = 0;
    return s;
}

// Runs the egg from its appearance to its removal. An egg without sprites skips the animations but
// keeps the same timer, burning and hatching.
Task<> decal_spider_egg_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const EntityPtr nest = find_entity(store, free_field(*self, "source_id").is_number()
                                                  ? std::optional<EntityId>(static_cast<EntityId>(free_field(*self, "source_id").as_number()))
                                                  : std::nullopt);
    const bool drawn = self->render && !self->render->sprites.empty();
    if (drawn) {
        while (!animation_finished(store, self)) co_await next_tick();
        animation_start(self, name_of(free_field(*self, "anim_idle")), std::nullopt, store.tick_ts, true, 1);
    }
    // Taken after the appearing animation, so the waiting time does not include it.
    const double start = store.tick_ts;
    const double wait = by_difficulty(store, free_field(*self, "time_to_spawn"), 0);
    bool burned = false;
    while (!time_reached(store.tick_ts - start, wait)) {
        if (burnt(*self)) {
            burned = true;
            break;
        }
        co_await next_tick();
    }
    // Done before either ending, so the nest is cleared even while spiders are still coming out.
    spend_nest(nest);
    if (burned) {
        queue_event(store, *self, "death");
        if (drawn) animation_start(self, name_of(free_field(*self, "anim_dead")), std::nullopt, store.tick_ts, false, 1, true);
    } else {
        if (drawn) animation_start(self, name_of(free_field(*self, "anim_hatch")), std::nullopt, store.tick_ts, false, 1, true);
        // Counts from the start of the hatching animation, which keeps playing while the spiders
        // come out.
        Task<bool> delay = y_wait(store, free_field(*self, "hatch_spawn_delay").number_or(0));
        co_await std::move(delay);
        queue_event(store, *self, "hatch");
        const int pi = static_cast<int>(free_field(*self, "path_id").number_or(1));
        const PathDb* paths = store.services.path_db;
        int hatch_ni = 1;
        if (paths) {
            NearestQuery q;
            q.paths = std::vector<int>{pi};
            q.valid_only = true;
            const std::vector<NearestNode> near = paths->nearest_nodes(self->pos->x, self->pos->y, q);
            if (!near.empty()) hatch_ni = near.front().ni;
        }
        // The lower bound for the steps back along the path.
        const int start_ni = paths ? paths->get_start_node(pi).value_or(1) : 1;
        std::vector<int> lanes_left;
        const auto amount = static_cast<int>(by_difficulty(store, free_field(*self, "hatch_amount"), 0));
        // `burn` is tested before each spider: set after the second of four, it keeps the other
        // two from coming, while the hatching animation plays on.
        for (int i = 1; i <= amount && !burnt(*self); ++i) {
            if (EntityPtr s = hatch_one(store, self, pi, hatch_ni, start_ni, lanes_left)) {
                queue_insert(store, s);
                // The first of a kind in the stage shows its icon.
                if (const std::string_view kind = s->template_name.view(); !is_seen(store, kind)) {
                    emit_signal(store, "wave-notification", "icon", std::string(kind));
                    (void)mark_seen(store, kind);
                }
            }
            Task<bool> pause = y_wait(store, free_field(*self, "delay_between_spawns").number_or(0));
            co_await std::move(pause);
        }
    }
    // Lets the dying or hatching animation finish before the egg is removed.
    if (drawn) {
        while (!animation_finished(store, self)) co_await next_tick();
    }
    queue_remove(store, self);
}

}  // namespace

// The keys are the script names by which templates refer to these routines.
void register_spider_behaviours(EntityDb& db) {
    db.scripts()["enemy_spider_matriarch"].update = &enemy_spider_matriarch_update;
    db.scripts()["decal_spider_egg"].update = &decal_spider_egg_update;
}

}  // namespace zq::game
