/*
 * Sends knights from the paths' exits and runs each one until it dies, times out or has no node
 * left to walk to. The launcher's insertion groups nearby exits, draws one path per group and
 * spawns its knights there with the launcher's factors and a delay. Each knight then waits hidden
 * for that delay and enters a loop that checks death, time, stun, fight and walk in that order.
 * What the launcher grants travels on the knight itself, in its `extra` fields and its attacks.
 */
#include "game/powers/knight_patrol.hpp"

#include <string>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"

namespace zq::game {

// Puts each active path into the first group whose first exit is near enough, or opens a new one.
// That first exit stays the group's measure: with exits at 0, 0.6 and 1.2 times the limit on a
// line, the third gets its own group though it is close to the second. No group is empty, and each
// listed path has an end node, which `launcher_insert` relies on.
std::vector<std::vector<int>> knight_patrol_exit_groups(const Store& store) {
    std::vector<std::vector<int>> groups;
    std::vector<Vec2> exits;
    const PathDb* paths = store.services.path_db;
    if (!paths) return groups;
    for (int pi = 1; pi <= paths->path_count(); ++pi) {
        if (!paths->is_path_active(pi)) continue;
        const std::optional<int> end = paths->get_end_node(pi);
        const std::optional<Vec2> at = end ? paths->node_pos({pi, 1, *end}) : std::nullopt;
        if (!at) continue;
        std::size_t g = 0;
        while (g < exits.size() && !(distance(exits[g], *at) < KNIGHT_PATROL_EXIT_GROUPING)) ++g;
        if (g == exits.size()) {
            exits.push_back(*at);
            groups.emplace_back();
        }
        groups[g].push_back(pi);
    }
    return groups;
}

// Walks one tick toward `*target`, then asks for the next node. True means `*target` holds the new
// goal, false that the path has no further node. The caller's target must stay alive until the
// task is done, and the store must have a path database.
Task<bool> y_knight_patrol_walk(Store& store, EntityPtr self, Vec2* target) {
    self->motion->dest = *target;
    self->motion->arrived = false;
    if (self->render && !self->render->sprites.empty()) {
        animation_start(self, Name("running"), target->x < pos_of(*self).x, store.tick_ts, true, 1);
    }
    (void)walk(self, store.tick_length);
    co_await next_tick();
    const NextNode next = store.services.path_db->next_entity_node(*self, store.tick_length);
    if (!next.node) co_return false;
    *target = *next.node;
    co_return true;
}

namespace {

constexpr const char* k_second_wind_used = "_second_wind_used";

// Builds one knight at a path node and queues it. Nothing is spawned if the template, its path
// data or the node is missing.
void spawn_knight(Store& store, const Entity& launcher, std::string_view name, int pi, int spi, int ni, double delay,
                  bool apply_factors) {
    EntityPtr k = store.services.db->create_entity(name);
    const std::optional<Vec2> at = store.services.path_db->node_pos({pi, spi, ni});
    if (!k || !k->nav_path || !at) return;
    k->nav_path->pi = pi;
    k->nav_path->spi = spi;
    k->nav_path->ni = ni;
    k->pos = Ref<Pos>::make(Pos{at->x, at->y, {}});
    // The knight's own routine reads this and does the waiting.
    if (k->reinforcement) k->reinforcement->extra.set("spawn_delay", delay);
    if (apply_factors) {
        if (const std::optional<double> f = power_number(launcher, "knight_patrol_health_factor"); f && k->health) {
            // The maximum is scaled first and the hp filled up to it, so the knight starts at full
            // health.
            k->health->hp_max *= *f;
            k->health->hp = k->health->hp_max;
        }
        if (k->melee) {
            std::vector<Ref<Attack>>& attacks = k->melee->attacks;
            if (const std::optional<double> f = power_number(launcher, "knight_patrol_damage_factor")) {
                for (std::size_t i = 0; i < attacks.size() && i < 2; ++i) scale_damage(*attacks[i], *f);
            }
            if (const std::optional<double> f = power_number(launcher, "mighty_slash_damage_factor");
                f && attacks.size() >= 2) {
                // The slash takes the place of the first attack until it has been struck. Its
                // damage gets both factors: 1.5 for the patrol and 2 for the slash make 3.
                attacks[0]->disabled = true;
                attacks[1]->disabled = false;
                scale_damage(*attacks[1], *f);
            }
        }
        // Copied onto the knight, which looks them up on itself when it dies.
        for (const char* key : {"second_wind_extra_duration", "second_wind_extra_hp"}) {
            if (const std::optional<double> v = power_number(launcher, key)) k->extra.set(key, *v);
        }
    }
    queue_insert(store, k);
}

bool launcher_insert(const EntityPtr& self, Store& store, MainScript&) {
    if (!store.services.path_db) return true;
    const std::string knight = power_text(*self, "knight_t") ? *power_text(*self, "knight_t") : "soldier_knight_patrol";
    const bool extra_guards = self->extra.get("knight_patrol_extra_guards").truthy();
    const bool captain = self->extra.get("knight_patrol_captain").truthy();
    for (const std::vector<int>& group : knight_patrol_exit_groups(store)) {
        // Both bounds can be drawn, hence the size less one.
        const auto pick = static_cast<std::size_t>(store_random(store).integer(0, static_cast<std::int64_t>(group.size()) - 1));
        const int pi = group[pick];
        const int ni = *store.services.path_db->get_end_node(pi);
        // Extra guards are four knights in two pairs on subpaths 2 and 3, the second pair 0.7 s
        // later. Otherwise one leads on subpath 1 and two follow at 0.5 s on the others.
        if (extra_guards) {
            for (const int spi : {2, 3}) {
                spawn_knight(store, *self, knight, pi, spi, ni, 0, true);
                spawn_knight(store, *self, knight, pi, spi, ni, 0.7, true);
            }
        } else {
            spawn_knight(store, *self, knight, pi, 1, ni, 0, true);
            spawn_knight(store, *self, knight, pi, 2, ni, 0.5, true);
            spawn_knight(store, *self, knight, pi, 3, ni, 0.5, true);
        }
        // The captain takes none of the launcher's factors and no second wind from it.
        if (captain) spawn_knight(store, *self, "soldier_knight_patrol_captain", pi, 1, ni, 0.35, false);
    }
    return true;
}

// An hp that is not set yet counts as full.
double hp_of(const Entity& e) {
    return e.health->hp.value_or(e.health->hp_max);
}

// Ends a knight that is still alive, by time or at the end of its path. The hp is noted before it
// is set to 0, since afterwards it would be lost.
Task<> leave(Store& store, const EntityPtr& self, bool keep_hp) {
    if (keep_hp && hp_of(*self) > 0) self->reinforcement->hp_before_timeout = hp_of(*self);
    self->health->hp = 0;
    remove_modifiers(store, self);
    Task<> out = y_reinforcement_fade_out(store, self);
    co_await std::move(out);
    queue_remove(store, self);
}

Task<> knight_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Reinforcement& r = *self->reinforcement;
    const double delay = r.extra.get("spawn_delay").number_or(0);
    if (delay > 0) {
        // The earlier states are kept and put back after the wait, so a sprite that was hidden for
        // another reason stays hidden.
        const bool hidden = self->render && !self->render->sprites.empty() && self->render->sprites[0]->hidden;
        const bool ignored = self->health->ignore_damage;
        if (self->render && !self->render->sprites.empty()) self->render->sprites[0]->hidden = true;
        self->health->ignore_damage = true;
        co_await power_wait(store, delay);
        if (self->render && !self->render->sprites.empty()) self->render->sprites[0]->hidden = hidden;
        self->health->ignore_damage = ignored;
    }
    // Spreads the knights' departures: 10 s becomes 8 to 12. The time runs from `born`, taken
    // after the delay, so waiting costs nothing.
    r.duration *= frandom(store, 0.8, 1.2);
    const double born = store.tick_ts;
    if (self->render && !self->render->sprites.empty()) self->render->sprites[0]->ts = born;
    // The first goal is the knight's own place, so the first walk mainly serves to fetch the first
    // real node.
    Vec2 target = pos_of(*self);
    for (;;) {
        if (is_dead(*self)) {
            const std::optional<double> extra = power_number(*self, "second_wind_extra_duration");
            if (extra && !self->extra.get(k_second_wind_used).truthy()) {
                // Added to the whole time since `born`: with 10 s and 5 extra, a knight that falls
                // at 8 s has 7 left.
                r.duration += *extra;
                // The bonus is added to the hp at death, so hp below 0 would eat into it.
                self->health->hp = hp_of(*self) + self->extra.get("second_wind_extra_hp").number_or(0);
                self->health->dead = false;
                if (self->health_bar) self->health_bar->hidden = false;
                // The mark allows one second wind; the next death is final.
                self->extra.set(k_second_wind_used, true);
            } else {
                self->health->hp = 0;
                remove_modifiers(store, self);
                Task<> death = y_soldier_death(store, self);
                co_await std::move(death);
                queue_remove(store, self);
                co_return;
            }
        }
        // Checked before the stun, so a stunned knight still leaves on time.
        if (time_passed(store.tick_ts - born, r.duration)) {
            Task<> out = leave(store, self, true);
            co_await std::move(out);
            co_return;
        }
        if (is_stunned(*self)) {
            power_loop(store, self, "idle");
            co_await next_tick();
            continue;
        }
        if (self->melee) {
            StepResult step;
            if (auto fight = start_soldier_melee_attacks(store, self, step)) step = co_await std::move(*fight);
            std::vector<Ref<Attack>>& attacks = self->melee->attacks;
            // The mighty slash is struck once per knight.
            if (attacks.size() >= 2 && !attacks[1]->disabled && step.status == A_DONE) {
                // Gives the place back to the first attack, undoing the switch made in
                // `spawn_knight`.
                attacks[1]->disabled = true;
                attacks[0]->disabled = false;
            }
            // The knight walks on only when the fight is neither busy nor has a target; otherwise
            // it holds its place for this tick.
            if (step.busy || step.status != A_NO_TARGET) {
                co_await next_tick();
                continue;
            }
        }
        // The walk waits for the next tick itself, so the loop needs no wait of its own here.
        Task<bool> walking = y_knight_patrol_walk(store, self, &target);
        const bool more = co_await std::move(walking);
        if (!more) {
            Task<> out = leave(store, self, true);
            co_await std::move(out);
            co_return;
        }
    }
}

}  // namespace

void register_knight_patrol(EntityDb& db) {
    db.scripts().add({
        {"power_knight_patrol_control", {.insert = &launcher_insert, .update = &power_control_update}},
        {"soldier_knight_patrol", {.insert = &power_soldier_insert, .update = &knight_update}},
    });
}

}  // namespace zq::game
