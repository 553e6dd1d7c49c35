/*
 * Runs an archer that walks, fights whoever blocks it and shoots from range, and that leaves by a
 * jump along its path when its dodge becomes active. The flag is raised outside the update loop;
 * the loop polls it between actions, hands the test to the walk as a reason to stop, and clears it
 * in the jump itself. Both the entry jump and the dodge jump choose a landing node with the same
 * function and ban all targeting while they play.
 */
#include "game/enemies/twilight_harasser.hpp"

#include <algorithm>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

constexpr std::string_view k_mark = "mod_twilight_harasser_mark";

// A missing field or one that is not a number reads as 0.
double dodge_field(const Dodge& d, std::string_view key) {
    return d.extra.get(key).number_or(0);
}

// The node a jump lands on, kept off both ends of the path; none when that
// node is not valid.
std::optional<int> jump_target(Store& store, const Entity& self) {
    const PathDb* paths = store.services.path_db;
    if (!paths || !self.dodge || !self.nav_path) return std::nullopt;
    const Dodge& d = *self.dodge;
    const int pi = static_cast<int>(self.nav_path->pi);
    const auto lo = static_cast<std::int64_t>(dodge_field(d, "min_nodes"));
    const auto hi = static_cast<std::int64_t>(dodge_field(d, "max_nodes"));
    // The bounds are put in order first, so minimum and maximum may be given either way round.
    const int step = static_cast<int>(game_random(store).integer(std::min(lo, hi), std::max(lo, hi)));
    const int limit = static_cast<int>(dodge_field(d, "nodeslimit"));
    const int end = paths->get_end_node(pi).value_or(static_cast<int>(self.nav_path->ni));
    // From node 80 with a step of 15, a limit of 10 and an end at 100, 95 is brought back to 90.
    // The inner max keeps the upper bound from falling below the lower one on a short path, which
    // std::clamp does not allow: an end at 15 gives 10 and 10, not 10 and 5.
    const int target = std::clamp(static_cast<int>(self.nav_path->ni) + step, limit, std::max(limit, end - limit));
    if (!paths->is_node_valid(pi, target)) return std::nullopt;
    return target;
}

// Changes the node index and the position together, or neither when the node has no position, so
// the walk goes on from where the unit is drawn.
void move_to_node(const Store& store, Entity& self, int ni) {
    const PathDb* paths = store.services.path_db;
    const std::optional<Vec2> p =
        paths ? paths->node_pos({static_cast<int>(self.nav_path->pi), static_cast<int>(self.nav_path->spi), ni})
              : std::nullopt;
    if (!p) return;
    self.nav_path->ni = ni;
    self.pos->x = p->x;
    self.pos->y = p->y;
}

// No dodge is due while all targeting is banned, which is the state both jumps put it in.
bool dodge_due(const Entity& self) {
    return self.dodge && self.dodge->active && self.vis && self.vis->bans != F_ALL;
}

Task<> y_entry_jump(Store& store, EntityPtr self) {
    // The move comes before the animation, so the landing is played at the target node. Without a
    // valid target it lands where it stands.
    if (const std::optional<int> target = jump_target(store, *self)) move_to_node(store, *self, *target);
    const PathDb* paths = store.services.path_db;
    const NavPath& np = *self->nav_path;
    // Read after the move, so this is the node following the landing one. It serves to face the
    // way it will walk: flipped when that node lies to the left, left undecided when there is
    // none.
    const PathAddress next{static_cast<int>(np.pi), static_cast<int>(np.spi), static_cast<int>(np.ni) + 1};
    std::optional<bool> flip;
    if (paths && paths->is_node_valid(next.pi, next.ni)) {
        if (const std::optional<Vec2> p = paths->node_pos(next)) flip = p->x < self->pos->x;
    }
    const std::optional<BanHandle> untouchable = push_bans(store, *self->vis, F_ALL, "set");
    if (self->health_bar) self->health_bar->hidden = true;
    Task<> jump_in = y_animation_play(store, self, Name("jumpIn"), flip, store.tick_ts, 1, 1);
    co_await std::move(jump_in);
    if (untouchable) pop_bans(store, *self->vis, *untouchable);
    // A unit that died during the jump keeps its bar hidden.
    if (self->health_bar && !is_dead(*self)) self->health_bar->hidden = false;
    if (self->dodge) self->dodge->ts = store.tick_ts;
}

// After a dodge: out of reach along the path, then a shadow shot at the
// nearest soldier.
Task<> y_dodge_jump(Store& store, EntityPtr self) {
    Dodge& d = *self->dodge;
    // Must come before the early return below. The main loop goes straight round again after this
    // call, with no tick in between, so a flag left up would keep it spinning there.
    d.active = false;
    d.ts = store.tick_ts;
    const std::optional<int> target = jump_target(store, *self);
    if (!target) co_return;
    // Done only once a landing node is known; a dodge with nowhere to go leaves its blockers in
    // place.
    unblock_all(store, *self);
    const std::optional<BanHandle> untouchable = push_bans(store, *self->vis, F_ALL, "set");
    hide_modifiers(store, self, true);
    hide_auras(store, self, true);
    queue_sounds(store, d.extra.get("sound"));
    Task<> out = y_animation_play(store, self, Name("jumpOut"), std::nullopt, store.tick_ts, 1, 1);
    co_await std::move(out);
    // Moves between the two animations, so it vanishes at the old node and appears at the new one,
    // under one ban that spans both.
    move_to_node(store, *self, *target);
    Task<> in = y_animation_play(store, self, Name("jumpIn"), std::nullopt, store.tick_ts, 1, 1);
    co_await std::move(in);
    if (untouchable) pop_bans(store, *self->vis, *untouchable);
    self->vis->extra.set("_bans", Value());
    show_modifiers(store, self, true);
    show_auras(store, self, true);
    // Its cooldown is not checked: each completed jump may fire. The search starts from the
    // landing place, so the soldier shot need not be the one it was fighting.
    const Ref<Attack> shot = first_timed_attack(*self);
    if (!shot) co_return;
    if (EntityPtr soldier = find_nearest_soldier(store, store.entities, where(*self), shot->min_range.value_or(0),
                                                 shot->max_range.value_or(0), shot->vis_flags, shot->vis_bans)) {
        Task<bool> firing = y_enemy_do_loopable_ranged_attack(store, self, soldier, shot);
        co_await std::move(firing);
    }
}

Task<> enemy_twilight_harasser_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    // The entry jump is requested through the first sprite's name at the start; a unit created
    // with another name begins by walking.
    if (self->render && !self->render->sprites.empty() && self->render->sprites.front()->name == Name("jumpIn")) {
        Task<> entry = y_entry_jump(store, self);
        co_await std::move(entry);
    }
    EnemyBreakFn due = [](Store&, const EntityPtr& e) { return dodge_due(*e); };
    for (;;) {
        if (is_dead(*self)) {
            Task<> death = y_enemy_death(store, self);
            co_await std::move(death);
            co_return;
        }
        // Tested before the dodge, so a flag raised during a stun waits until the stun is over.
        if (is_stunned(*self)) {
            animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true);
            co_await next_tick();
            continue;
        }
        if (dodge_due(*self)) {
            Task<> jump = y_dodge_jump(store, self);
            co_await std::move(jump);
            continue;
        }
        Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, self, false, due);
        const EnemyWalkResult walked = co_await std::move(walking);
        // The walk was interrupted, by a due dodge for one; the top of the loop finds out which
        // case applies.
        if (!walked.stopped) continue;
        if (walked.blocker) {
            Task<bool> facing = y_wait_for_blocker(store, self, walked.blocker);
            if (!(co_await std::move(facing))) continue;
            bool broken = false;
            while (EntityPtr blocker = can_melee_blocker(store, *self, walked.blocker)) {
                // Leaves the fight between blows. Since broken stays false, one tick passes before
                // the jump starts.
                if (dodge_due(*self)) break;
                Task<bool> blows = y_enemy_melee_attacks(store, self, blocker);
                if (!(co_await std::move(blows))) {
                    broken = true;
                    break;
                }
                co_await next_tick();
            }
            if (broken) continue;
        } else if (EntityPtr target = walked.ranged_target) {
            // The state is tested again before anything is spent: a stun, a dodge or a new blocker
            // takes priority over the shot.
            if (is_stunned(*self) || dodge_due(*self) || !self->enemy->blockers.empty()) continue;
            // The mark is queued before the shot and does not depend on its outcome, so a soldier
            // can be marked by a shot that is then cut.
            if (EntityPtr mark = make_at(store, k_mark, where(*target)); mark && mark->modifier) {
                mark->modifier->source_id = self->id;
                mark->modifier->target_id = target->id;
                queue_insert(store, mark);
            }
            if (self->ranged && !self->ranged->attacks.empty()) {
                const Ref<Attack> shot = self->ranged->attacks.front();
                // Set before firing, so an interrupted shot restarts the cooldown too.
                shot->ts = store.tick_ts;
                Task<bool> firing = y_enemy_do_loopable_ranged_attack(store, self, target, shot);
                co_await std::move(firing);
            }
        }
        co_await next_tick();
    }
}

}  // namespace

void register_twilight_harasser_behaviours(EntityDb& db) {
    db.scripts()["enemy_twilight_harasser"].update = &enemy_twilight_harasser_update;
}

}  // namespace zq::game
