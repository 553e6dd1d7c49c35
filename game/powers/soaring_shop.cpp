/*
 * Runs a temporary flying unit through one long coroutine: descent, hovering, player moves, throws
 * and departure. A launcher creates the unit at the chosen point, and the unit may create a
 * controller entity that moves its sprite up and down. The two refer to each other by ids kept in
 * their extra tables, where the unit also sets a moving flag that pauses the bobbing. Each pass of
 * the unit's loop handles its lifetime first, then rally orders, then the heavy, carpet and main
 * attacks.
 */
#include "game/powers/soaring_shop.hpp"

#include <algorithm>
#include <string>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"

namespace zq::game {

// A rate of zero or less switches that special off and avoids a modulo by zero. With rates 3 and
// 5, shot 9 gives 1, shot 10 gives 2 and shot 15 gives 1.
int soaring_shop_shot_kind(std::int64_t n, std::int64_t special_1_rate, std::int64_t special_2_rate) {
    if (special_1_rate > 0 && n % special_1_rate == 0) return 1;
    if (special_2_rate > 0 && n % special_2_rate == 0) return 2;
    return 0;
}

namespace {

bool shop_can_select_point(const EntityPtr&, double x, double y, Store& store) {
    return power_air_check(store, x, y);
}

// The rally point is set to the same spot, but as a separate Pos, so changing nav_rally->pos later
// does not move the unit itself.
void place_with_rally(const EntityPtr& e, Vec2 at) {
    if (e->pos) {
        e->pos->x = at.x;
        e->pos->y = at.y;
    }
    if (e->nav_rally) {
        e->nav_rally->center = at;
        e->nav_rally->pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
    }
}

bool shop_launcher_insert(const EntityPtr& self, Store& store, MainScript&) {
    if (EntityPtr unit = store.services.db->create_entity("soldier_soaring_shop")) {
        place_with_rally(unit, pos_of(*self));
        queue_insert(store, unit);
    }
    return true;
}

Sprite& first_sprite(const EntityPtr& e) { return *e->render->sprites[0]; }

void face(const EntityPtr& self, Vec2 towards) {
    if (self->render && !self->render->sprites.empty()) first_sprite(self).flip_x = towards.x < pos_of(*self).x;
}

bool flipped(const EntityPtr& self) {
    return self->render && !self->render->sprites.empty() && first_sprite(self).flip_x;
}

// Offsets are written for the unflipped sprite, so x is mirrored when it is flipped: an offset of
// 12, 40 becomes -12, 40.
Vec2 throw_point(const EntityPtr& self, Vec2 offset) {
    const double x = flipped(self) ? -offset.x : offset.x;
    return pos_of(*self) + Vec2{x, offset.y};
}

Vec2 attack_offset(const Attack& a) {
    const Table* t = a.extra.get("offset").if_table();
    if (!t) return {};
    return {t->get("x").number_or(0), t->get("y").number_or(0)};
}

const std::string* bullet_name(const Entity& self, std::string_view key) {
    const Table* bullets = self.extra.get("attack_bullets").if_table();
    return bullets ? bullets->get(key).if_string() : nullptr;
}

// A result with no enemy or a dead one is turned into no result, so callers may use f->enemy
// without testing it. The filter supplies just the vis flags and bans.
std::optional<ForemostEnemy> shop_target(Store& store, const EntityPtr& self, double range, double aim, const Attack& filter,
                                         std::uint32_t path_flags = NF_ALL) {
    std::optional<ForemostEnemy> f = find_foremost_enemy(store, store.entities, pos_of(*self), 0, range, aim,
                                                         filter.vis_flags, filter.vis_bans, {}, 0, path_flags);
    if (f && (!f->enemy || is_dead(*f->enemy))) f.reset();
    return f;
}

Task<> wait_animation(Store& store, const EntityPtr& self) {
    Task<> w = y_animation_wait(store, self);
    co_await std::move(w);
}

Task<> shop_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const PathDb* paths = store.services.path_db;
    const double started = store.tick_ts;
    Attack* main = self->ranged && !self->ranged->attacks.empty() ? self->ranged->attacks[0].get() : nullptr;
    std::vector<Ref<Attack>>* timed = self->timed_attacks ? &self->timed_attacks->list : nullptr;
    Attack* carpet = timed && !timed->empty() ? (*timed)[0].get() : nullptr;
    Attack* heavy = timed && timed->size() > 1 ? (*timed)[1].get() : nullptr;
    // Main and carpet are backdated by a full cooldown so they can fire on the first pass, while
    // the heavy drop starts counting now. Starting at 10 with a cooldown of 4, main->ts is 6.
    if (main) main->ts = started - main->cooldown.value_or(0);
    if (carpet) carpet->ts = started - carpet->cooldown.value_or(0);
    if (heavy) heavy->ts = started;
    const std::string* plain_bullet = bullet_name(*self, "attack");
    // Aim time is the bullet's flight time plus the attack's own prediction, worked out once here.
    // Special shots and the carpet use the plain bullet's figure as well.
    const double main_aim = (plain_bullet ? power_flight_time(store, *plain_bullet) : 0) +
                            (main ? main->extra.get("prediction").number_or(0) : 0);
    const double heavy_aim = (heavy && heavy->bullet ? power_flight_time(store, heavy->bullet->view()) : 0) +
                             (heavy ? heavy->extra.get("prediction").number_or(0) : 0);
    std::int64_t shots = 1;
    const double spawn_speed = power_number(*self, "spawn_speed").value_or(0);

    // Arrival: down from the sky while "in" plays.
    // Never below its resting height, whatever the length of "in".
    Sprite& sprite = first_sprite(self);
    // The resting height must be read before the spawn height is added, since the descent stops at
    // it. With rest 50, spawn_flight_height 30 and spawn_speed 10 the offset goes 80, 70, 60, 50
    // and then holds.
    const double rest = sprite.offset.y;
    sprite.offset.y += power_number(*self, "spawn_flight_height").value_or(0);
    animation_start(self, Name("in"), std::nullopt, store.tick_ts, LoopMode(false), 1, true);
    while (!animation_finished(store, self)) {
        sprite.offset.y = std::max(rest, sprite.offset.y - spawn_speed);
        co_await next_tick();
    }
    sprite.offset.y = rest;
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, LoopMode(true), 1, true);
    // The controller is optional: without controller_float_anim, set_moving does nothing. Its id
    // is stored on the unit because shop_remove looks it up there.
    EntityPtr controller;
    if (const std::string* name = power_text(*self, "controller_float_anim")) {
        controller = store.services.db->create_entity(*name);
        if (controller) {
            controller->extra.set("sprite_of", static_cast<double>(self->id));
            controller->extra.set("flight_height", self->extra.get("flight_height"));
            self->extra.set("controller_id", static_cast<double>(controller->id));
            queue_insert(store, controller);
        }
    }
    const auto set_moving = [&](bool on) {
        if (controller) controller->extra.set("moving", on);
    };
    const std::optional<double> duration = power_number(*self, "duration");

    for (;;) {
        // Lifetime is tested once per pass, so a move or throw already under way is finished
        // before the unit leaves. Without a duration this branch is never taken.
        if (duration && time_passed(store.tick_ts - started, *duration)) {
            if (self->health) self->health->dead = true;
            animation_start(self, Name("out"), std::nullopt, store.tick_ts, LoopMode(false), 1, true);
            while (!animation_finished(store, self)) {
                sprite.offset.y += spawn_speed;
                co_await next_tick();
            }
            queue_remove(store, self);
            co_return;
        }
        bool interrupted = false;
        // This is a loop so that an order arriving during the flight is taken up before any
        // attack. A true result from the move ends it and skips this pass's attacks.
        while (rally_pending(*self)) {
            set_moving(true);
            if (const double* order = self->nav_rally->extra.get("move_order").if_number()) {
                co_await power_wait(store, *order * store_random(store).real() * 0.3);
            }
            Task<std::optional<bool>> move = y_hero_new_rally(store, self);
            const std::optional<bool> r = co_await std::move(move);
            if (r.value_or(false)) {
                interrupted = true;
                break;
            }
        }
        set_moving(false);
        if (!interrupted && main) {
            // Each attack tests rally_pending again because the awaits before it let ticks go by,
            // in which a new order may have come.
            if (heavy && !heavy->disabled && !rally_pending(*self) && power_attack_ready(store, *heavy)) {
                const std::optional<ForemostEnemy> f =
                    shop_target(store, self, heavy->extra.get("range").number_or(0), heavy_aim, *main);
                if (f) {
                    face(self, pos_of(*f->enemy));
                    animation_start(self, Name("attack_3"), std::nullopt, store.tick_ts, LoopMode(false), 1, true);
                    co_await power_wait(store, heavy->hit_time.value_or(0));
                    if (heavy->bullet) {
                        (void)power_throw(store, heavy->bullet->view(), throw_point(self, attack_offset(*heavy)), f->pos,
                                          f->enemy->id, self->id, flipped(self));
                    }
                    co_await wait_animation(store, self);
                    // The cooldown starts once the animation has ended. Without a target ts stays
                    // as it was, so the search is repeated on the next pass.
                    heavy->ts = store.tick_ts;
                }
            }
            if (carpet && !carpet->disabled && !rally_pending(*self) && power_attack_ready(store, *carpet) && paths) {
                const std::optional<ForemostEnemy> f =
                    shop_target(store, self, main->extra.get("range").number_or(0), main_aim, *main, NF_NO_BACKWARDS);
                if (f) {
                    const EntityPtr enemy = f->enemy;
                    animation_start(self, Name("attack_2"), std::nullopt, store.tick_ts, LoopMode(false), 1, true);
                    for (std::size_t k = 0; k < carpet->hit_times.size(); ++k) {
                        // The waits add up, so hit times of 0.5, 0.2 and 0.2 drop bombs at about
                        // 0.5, 0.7 and 0.9. A skipped bomb still uses up its wait.
                        co_await power_wait(store, carpet->hit_times[k]);
                        if (!enemy->nav_path) continue;
                        const int pi = static_cast<int>(enemy->nav_path->pi);
                        // The enemy's node is read afresh for each bomb, so the carpet shifts if
                        // it walks on. For an enemy staying at node 50 the bombs aim at 50, 40,
                        // 30.
                        const int ni = static_cast<int>(enemy->nav_path->ni) - SOARING_SHOP_CARPET_STEP * static_cast<int>(k);
                        if (!paths->is_node_valid(pi, ni, NF_NO_BACKWARDS)) continue;
                        const std::optional<Vec2> at =
                            paths->node_pos({pi, static_cast<int>(enemy->nav_path->spi), ni});
                        if (!at || !carpet->bullet) continue;
                        face(self, *at);
                        // Height comes from the sprite's current offset, not the attack's y, so
                        // the bomb leaves from where the bobbing unit is drawn.
                        const Vec2 from = throw_point(self, Vec2{attack_offset(*main).x, sprite.offset.y});
                        (void)power_throw(store, carpet->bullet->view(), from, *at, enemy->id, self->id, flipped(self));
                    }
                    co_await wait_animation(store, self);
                    carpet->ts = store.tick_ts;
                }
            }
            if (!rally_pending(*self) && power_attack_ready(store, *main)) {
                const std::optional<ForemostEnemy> f =
                    shop_target(store, self, main->extra.get("range").number_or(0), main_aim, *main);
                if (f) {
                    face(self, f->pos);
                    // shots counts throws that found a target. The kind indexes keys, and that key
                    // names both the animation and the entry in attack_bullets, so the order of
                    // keys must match soaring_shop_shot_kind.
                    const int kind = soaring_shop_shot_kind(
                        shots, static_cast<std::int64_t>(self->extra.get("special_1_rate").number_or(0)),
                        static_cast<std::int64_t>(self->extra.get("special_2_rate").number_or(0)));
                    ++shots;
                    static const char* const keys[] = {"attack", "attack_special_1", "attack_special_2"};
                    animation_start(self, Name(keys[kind]), std::nullopt, store.tick_ts, LoopMode(false), 1, true);
                    co_await power_wait(store, main->hit_time.value_or(0));
                    if (const std::string* b = bullet_name(*self, keys[kind])) {
                        const Vec2 from = throw_point(self, Vec2{attack_offset(*main).x, sprite.offset.y});
                        (void)power_throw(store, *b, from, f->pos, f->enemy->id, self->id, flipped(self));
                    }
                    co_await wait_animation(store, self);
                    main->ts = store.tick_ts;
                }
            }
        }
        soldier_idle(store, self);
        co_await next_tick();
    }
}

// controller_id is missing when no controller was made, and the lookup allows for one that has
// already gone.
bool shop_remove(const EntityPtr& self, Store& store, MainScript&) {
    if (const std::optional<double> id = power_number(*self, "controller_id")) {
        if (EntityPtr c = find_entity(store, static_cast<EntityId>(*id))) queue_remove(store, c);
    }
    power_hide_info_if_selected(store, self->id);
    return true;
}

// The info panel shows the display numbers of `stats`, its respawn the
// power's cooldown.
TablePtr shop_get_info(const EntityPtr& self, const Store&) {
    TablePtr t = Table::make();
    t->set("type", STATS_TYPE_SOLDIER);
    const Table* stats = self->extra.get("stats").if_table();
    for (const char* key : {"hp", "hp_max", "damage_min", "damage_max", "armor"}) {
        if (stats) t->set(key, stats->get(key));
    }
    if (stats) t->set("respawn", stats->get("cooldown"));
    return t;
}

// Bobs the unit's first sprite between its limits unless the unit flies.
Task<> controller_update(EntityPtr self, Store& store, Ref<MainScript>) {
    for (;;) {
        // The unit is looked up by id each tick instead of being held, so the controller does
        // nothing while it cannot be found.
        const EntityPtr unit = find_entity(store, static_cast<EntityId>(self->extra.get("sprite_of").number_or(0)));
        if (unit && unit->render && !unit->render->sprites.empty() && !self->extra.get("moving").truthy()) {
            Sprite& s = first_sprite(unit);
            double speed = self->extra.get("speed").number_or(0);
            s.offset.y += speed;
            // The limits are relative to flight_height: with height 50 and max_y 6, an offset of
            // 56 gives 6 and turns the motion round. The reversed speed goes back to extra, where
            // the next tick reads it.
            const double rel = s.offset.y - self->extra.get("flight_height").number_or(0);
            if (rel <= self->extra.get("min_y").number_or(0) || rel >= self->extra.get("max_y").number_or(0)) {
                self->extra.set("speed", -speed);
            }
        }
        co_await next_tick();
    }
}

}  // namespace

void register_soaring_shop(EntityDb& db) {
    db.scripts().add({
        {"power_soaring_shop_control",
         {.insert = &shop_launcher_insert,
          .update = &power_control_update,
          .can_select_point = &shop_can_select_point}},
        {"soldier_soaring_shop", {.update = &shop_update, .remove = &shop_remove, .get_info = &shop_get_info}},
        {"controller_soaring_shop", {.update = &controller_update}},
    });
}

}  // namespace zq::game
