/*
 * Routines and insertion hooks that register_side_scripts binds to entity names. The update
 * routines are coroutines that keep their progress, such as a start time or a tap count, in local
 * variables, and give control back with an await on each pass of their loops. The barrel functions
 * are plain calls made in two steps: stage_21_pick_barrel_dest chooses a path node, and its result
 * is handed to stage_21_spawn_barrel_sign. Random choices draw on the store.
 */
#include "game/powers/side_scripts.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/heroes/raduz_strikes.hpp"
#include "game/powers/power_kit.hpp"
#include "game/projectiles/game_arrows.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {

// `self` is taken by value because the coroutine outlives the call that made it; `store` is held
// by reference and must outlive the routine. Each pass goes by priority: end of life, stun, rally,
// area attack, melee, then walking back or resting.
Task<> raduz_ulti_unit_routine(EntityPtr self, Store& store, RaduzAreaAttack area) {
    // Taken before the spawn animation, which therefore counts towards the unit's time. `duration`
    // is read once as well, so changing it later does not move the end.
    const double start = store.tick_ts;
    const double duration = self->extra.get("duration").number_or(0);
    const bool drawn = self->render && !self->render->sprites.empty();
    if (drawn) {
        Task<> spawn = y_animation_play(store, self, Name("spawn"), std::nullopt, store.tick_ts, 1, 1);
        co_await std::move(spawn);
        animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1);
    }
    for (;;) {
        // Comes before the stun check, so a stunned unit still ends on time. It is looked at only
        // between actions: an awaited walk or attack has to return first.
        if (is_dead(*self) || time_reached(store.tick_ts - start, duration)) {
            Task<> death = y_power_unit_death(store, self);
            co_await std::move(death);
            co_return;
        }
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            // Needed before `continue`, or a stunned unit would spin here without the tick ever
            // ending.
            co_await next_tick();
            continue;
        }
        bool cut = false;
        // Another rally may be pending by the time a walk ends, so the condition is tested again.
        // A walk that returns true was cut short: the rest of the pass is skipped, and death and
        // stun are checked again after a tick.
        while (!cut && rally_pending(*self)) {
            Task<bool> walk = y_soldier_new_rally(store, self);
            cut = co_await std::move(walk);
        }
        if (!cut) {
            bool acted = false;
            if (area) {
                Task<bool> attack = area(store, self);
                acted = co_await std::move(attack);
            }
            // An area attack takes up the whole pass. With no `area` given, `acted` stays false
            // and the unit goes straight to melee.
            if (!acted) {
                StepResult step;
                // There may be nothing to await; `step` is then judged as the call left it.
                if (auto fight = start_soldier_melee_attacks(store, self, step)) step = co_await std::move(*fight);
                // The order matters: soldier_go_back_step is called only when the unit is not busy
                // and has no target, so it never pulls the unit out of a fight. Idling and
                // regenerating wait until there is no step back left to take.
                if (!step.busy && step.status == A_NO_TARGET && !soldier_go_back_step(store, self)) {
                    soldier_idle(store, self);
                    soldier_regen(store, self);
                }
            }
        }
        co_await next_tick();
    }
}

namespace {

// Not a coroutine itself: it passes on the task of the shared routine, with the area attack filled
// in.
Task<> raduz_unit_update(EntityPtr self, Store& store, Ref<MainScript>) {
    return raduz_ulti_unit_routine(std::move(self), store, &y_raduz_ulti_area_attack);
}

// ---- tap easter eggs ----

void click_sound(Store& store, const Entity& e, int count) {
    // The count picks the entry, so the second tap asks for `click_2`.
    if (e.sound_events) queue_sounds(store, e.sound_events->extra.get("click_" + std::to_string(count)));
}

void loop_first(Store& store, const EntityPtr& e, const char* anim) {
    if (e->render && !e->render->sprites.empty()) animation_start(e, Name(anim), std::nullopt, store.tick_ts, true, 1, true);
}

// `anim` is a copy because callers build the name as a temporary and await the task in a later
// statement, when a reference to it would dangle. Without sprites the task ends at once, and the
// tap still counts.
Task<> play_first(Store& store, EntityPtr e, std::string anim) {
    if (!e->render || e->render->sprites.empty()) co_return;
    Task<> play = y_animation_play(store, e, Name(anim), std::nullopt, store.tick_ts, 1, 1);
    co_await std::move(play);
}

// Taps while a click plays stay noted and count, as one, once it ends.
Task<> owl_update(EntityPtr self, Store& store, Ref<MainScript>) {
    int count = 0;
    for (;;) {
        if (self->ui && self->ui->clicked) {
            // Cleared before the animation is awaited; clearing it afterwards would wipe out a tap
            // made meanwhile.
            self->ui->clicked = false;
            ++count;
            click_sound(store, *self, count);
            Task<> click = play_first(store, self, "click_" + std::to_string(count));
            co_await std::move(click);
            // The third click ends the routine, so later taps have no effect. The signal goes out
            // after the click animation, not at the tap.
            if (count >= 3) {
                loop_first(store, self, "idle_2");
                emit_signal(store, "easter_egg_owl_stage_19", static_cast<double>(self->id));
                co_return;
            }
            loop_first(store, self, "idle");
        }
        co_await next_tick();
    }
}

// Unclickable while a click plays, so those taps are lost.
Task<> monkey_update(EntityPtr self, Store& store, Ref<MainScript>) {
    int count = 0;
    for (;;) {
        if (self->ui && self->ui->clicked) {
            self->ui->clicked = false;
            // Must be off before the await below, and comes back on only after the first and
            // second clicks.
            self->ui->can_click = false;
            ++count;
            click_sound(store, *self, count);
            Task<> click = play_first(store, self, "click_" + std::to_string(count));
            co_await std::move(click);
            if (count < 3) {
                self->ui->can_click = true;
                loop_first(store, self, "baile_loop");
            } else {
                // After the third click `can_click` stays false for good. The stunned loop holds
                // for fts(30), then `click_4` plays without a click sound, and the signal comes
                // last.
                loop_first(store, self, "stunned_loop");
                co_await power_wait(store, fts(30));
                Task<> last = play_first(store, self, "click_4");
                co_await std::move(last);
                loop_first(store, self, "idle_nomonkey");
                emit_signal(store, "easter_egg_monkey_stage_20", static_cast<double>(self->id));
                co_return;
            }
        }
        co_await next_tick();
    }
}

// ---- the twilight harasser's arrow ----

bool harasser_arrow_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (!self->bullet) return false;
    Bullet& b = *self->bullet;
    // The aim is shifted before arrow_fixed_height_insert takes over, so that call sees the final
    // target. An x spread of 15 moves a target at 400 to somewhere between 385 and 415; a missing
    // x or y leaves that axis alone.
    if (const Table* spread = b.extra.get("to_spread").if_table(); spread && b.to) {
        const double sx = spread->get("x").number_or(0);
        const double sy = spread->get("y").number_or(0);
        b.to->x += frandom(store, -sx, sx);
        b.to->y += frandom(store, -sy, sy);
    }
    return arrow_fixed_height_insert(self, store, script);
}

// ---- the stage-21 barrel ----

std::optional<NearestNode> nearest_on(const PathDb& paths, const std::vector<int>& on, Vec2 at, bool valid_only,
                                      std::uint32_t flags) {
    NearestQuery q;
    q.paths = on;
    q.valid_only = valid_only;
    q.flags = flags;
    std::optional<NearestNode> best;
    for (const NearestNode& n : paths.nearest_nodes(at.x, at.y, q)) {
        // Looks for the smallest distance itself instead of relying on the order of the results.
        // On a tie the first one stays; no results give an empty value.
        if (!best || n.dist < best->dist) best = n;
    }
    return best;
}

// A point passes if it lies on land and closer to a rally node of the given paths than that path's
// width. `path_db` is used unchecked, so the caller must have made sure of it, as
// stage_21_pick_barrel_dest does.
bool good_landing(const Store& store, const std::vector<int>& on, Vec2 p) {
    if (!store.services.grid || !store.services.grid->cell_is(p.x, p.y, TERRAIN_LAND)) return false;
    const std::optional<NearestNode> n = nearest_on(*store.services.path_db, on, p, true, NF_RALLY);
    return n && n->dist < store.services.path_db->path_width(n->pi).value_or(PathDb::default_path_width);
}

}  // namespace

std::optional<BarrelDest> stage_21_pick_barrel_dest(const Entity& throne, Store& store, const Table& req) {
    const Table* barrel = throne.extra.get("barrel").if_table();
    const Table* zones = barrel ? barrel->get("zones").if_table() : nullptr;
    const Value zone_key = req.get("zone");
    // A missing barrel table, a missing zone table, a key that is not a number and an unknown
    // number all end up as a null zone, and so in the one error below.
    const Table* zone = zones && zone_key.is_number() ? zones->get(Key(zone_key.as_number())).if_table() : nullptr;
    if (!zone) {
        game_log(store).error("throw_barrel: zona inválida %s", zone_key.is_number() ? std::to_string(static_cast<long long>(zone_key.as_number())) : std::string("nil"));
        return std::nullopt;
    }
    const PathDb* paths = store.services.path_db;
    if (!paths) return std::nullopt;
    std::vector<int> on;
    // `barrel` cannot be null here, since the zone was found inside it.
    if (const Table* list = barrel->get("paths").if_table()) {
        for (const Value& v : list->array()) on.push_back(static_cast<int>(v.number_or(0)));
    }
    const Table* centre = zone->get("pos").if_table();
    const Vec2 at{centre ? centre->get("x").number_or(0) : 0, centre ? centre->get("y").number_or(0) : 0};
    const double range = zone->get("range").number_or(0);
    std::optional<Vec2> target;
    const std::vector<EntityPtr> soldiers =
        find_soldiers_in_range(store, store.entities, at, 0, range, F_BLOCK | F_AREA, F_FLYING);
    if (!soldiers.empty()) {
        // The upper bound is the last index: with 3 soldiers `k` is at most 2.
        const auto k = store_random(store).integer(0, static_cast<std::int64_t>(soldiers.size()) - 1);
        // A soldier's position is not put through good_landing, so one far from the road still
        // draws the barrel to the node nearest it.
        target = pos_of(*soldiers[static_cast<std::size_t>(k)]);
    } else {
        for (int i = 0; i < 8 && !target; ++i) {
            const double angle = frandom(store, 0, 2 * std::numbers::pi);
            // The square root spreads the points evenly over the disc; without it they would crowd
            // the centre. With a range of 30, a draw of 0.25 gives a distance of 15, and that
            // inner quarter of the area gets a quarter of the draws.
            const double dist = range * std::sqrt(store_random(store).real());
            const Vec2 p{at.x + std::cos(angle) * dist, at.y + std::sin(angle) * dist};
            if (good_landing(store, on, p)) target = p;
        }
    }
    if (!target) return std::nullopt;
    std::optional<NearestNode> node = nearest_on(*paths, on, *target, true, NF_ALL);
    // Falls back to nodes that are not valid when no valid one is found, so a target is given up
    // only if the paths yield no node at all.
    if (!node) node = nearest_on(*paths, on, *target, false, NF_ALL);
    if (!node) return std::nullopt;
    const std::optional<Vec2> pos = paths->node_pos({node->pi, 1, node->ni});
    if (!pos) return std::nullopt;
    return BarrelDest{node->pi, node->ni, *pos};
}

EntityPtr stage_21_spawn_barrel_sign(const Entity&, Store& store, const BarrelDest& dest) {
    return power_spawn(store, "decal_stage_21_barrel_sign", dest.pos);
}

void register_side_scripts(EntityDb& db) {
    // Its insertion and area attack are the hero's; until the hero binds
    // them, the unit orders its attacks itself and never strikes the area.
    // It flies as the game's arrows do.
    db.scripts().add({
        {"hero_raduz_ulti_unit", {.insert = &power_soldier_insert, .update = &raduz_unit_update}},
        {"decal_stage_19_owl", {.update = &owl_update}},
        {"decal_stage_20_monkey", {.update = &monkey_update}},
        {"bullet_twilight_harasser", {.insert = &harasser_arrow_insert, .update = &arrow_zq6_update}},
    });
}

}  // namespace zq::game
