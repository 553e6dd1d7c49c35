// Stage 15's boss, Zeduravur's last corruption: it jumps down onto its
// road unless it already stands by its start node, walks the road and
// fights like an enemy, and slams the ground whenever towers stand in reach
// of its stun and the slam is ready. Its death ends the fight and the
// boss waves. And the stun the slam lays on the towers it reaches.

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_15.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;

// A missing key gives an empty string, so callers need no test of their own before they pass the
// name on.
std::string attack_text(const Attack& a, std::string_view key) {
    return std::string(a.extra.get(key).string_or(""));
}

// The slam's decal and effect are the attack's own typed fields.
std::string name_text(const std::optional<Name>& n) { return n ? n->str() : std::string(); }




// Decides between jumping to the road and staying, then sets the path fields the walk in
// boss_update starts from. y_boss_cinematic waits by fixed times beside it, so changed waits here
// must be matched there.
Task<> y_entrance(Store& store, EntityPtr self) {
    co_await stage_object_kit::play(store, self, "fromspawntoidle");
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1);
    const int path = static_cast<int>(field(*self, "start_path", 1));
    const int node = static_cast<int>(field(*self, "start_node", 1));
    const PathDb* paths = store.services.path_db;
    // Without path data or such a node the landing is his own place; the distance is then 0, which
    // is never above the limit, so he does not jump.
    const Vec2 landing = paths ? paths->node_pos({path, 1, node}).value_or(where(*self)) : where(*self);
    const double safe = field(*self, "safe_area_to_jump");
    const Vec2 at = where(*self);
    Sprite& body = *self->render->sprites.front();
    // Squares are compared to spare the root. With a limit of 100, a landing 60 across and 80 up
    // gives 10000 against 10000: not greater, so he stays.
    const bool jump = (at.x - landing.x) * (at.x - landing.x) + (at.y - landing.y) * (at.y - landing.y) > safe * safe;
    if (!jump) {
        body.flip_x = false;
        // Tells y_boss_cinematic to leave out its pan to the landing and to shorten its wait.
        self->extra.set("final_cinematic_skip_jump", true);
    } else {
        animation_start(self, Name("jump"), std::nullopt, store.tick_ts, false, 1);
        co_await y_wait(store, fts(31));
        s35_shake(store, 0.5, 0.2, 1);
        co_await y_animation_wait(store, self);
        co_await y_wait(store, 1);
        // Moved between the two halves of the jump, after the first has played out and before the
        // second starts, so the change of place is not seen as a slide.
        stage_08_kit::put_at(*self, landing);
        body.flip_x = false;
        animation_start(self, Name("jump2"), std::nullopt, store.tick_ts, false, 1);
        co_await y_wait(store, fts(5));
        s35_spawn(store, free_field(*self, "fall_death_aura").string_or(""), landing);
        s35_shake(store, 2, 0.2, 4);
    }
    if (self->nav_path) {
        self->nav_path->pi = path;
        self->nav_path->spi = 1;
        self->nav_path->ni = node;
        // A boss who did not jump starts from the valid node nearest to him, so he does not walk
        // back to the start node first. If none is found the start node stands.
        if (!jump && paths) {
            NearestQuery q;
            q.paths = std::vector<int>{path};
            q.valid_only = true;
            const std::vector<NearestNode> near = paths->nearest_nodes(at.x, at.y, q);
            if (!near.empty()) self->nav_path->ni = near.front().ni;
        }
    }
    co_await y_wait(store, 0.5);
    s15_balloon(store, "S15_PRE_BOSS_03", where(*self) + Vec2{6, 85});
    co_await y_wait(store, 3);
    co_await y_animation_wait(store, self);
}

// The order matters: enemies die and BOSS1 stops in the same tick, so the wave cannot send more in
// between. The bubbles run on until the scene is over, and `bossfight_ended` comes last because
// y_boss_cinematic ends the stage on it.
Task<> y_death(Store& store, EntityPtr self) {
    emit_signal(store, "boss_fight_end");
    kill_all_enemies(store, true, false);
    s15_stop_wave(store, "BOSS1");
    EntityPtr decal = s35_spawn(store, free_field(*self, "death_decal").string_or(""), where(*self));
    queue_sound(store, name_of(free_field(*self, "sound_death")));
    // The decal takes over the picture of the dying boss, so his own sprite must not show beneath
    // it.
    if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->hidden = true;
    if (decal && decal->render && !decal->render->sprites.empty()) {
        for (const Ref<Sprite>& s : decal->render->sprites)
            animation_detail::start_sprite(*s, Name("end"), std::nullopt, store.tick_ts, false, true);
        co_await y_animation_wait(store, decal);
        animation_start(decal, Name("endloop"), std::nullopt, store.tick_ts, true, 1);
    }
    co_await y_wait(store, 2);
    s15_stop_wave(store, "BOSS_BUBBLES");
    emit_signal(store, "boss-killed", Value(static_cast<double>(self->id)));
    self->extra.set("bossfight_ended", true);
}

// The slam: false when death or a stun broke its wind-up (no hit, no cooldown).
Task<bool> y_slam(Store& store, EntityPtr self, Ref<Attack> slam) {
    animation_start(self, slam->animation, std::nullopt, store.tick_ts, false, 1);
    queue_sound(store, slam->sound, Value(Table::make_record({{"delay", fts(6)}})));
    const Sprite& body = *self->render->sprites.front();
    Vec2 hit = where(*self);
    // The offset is written for an unflipped boss. At (500, 300) with an offset of (40, 10) the
    // hit is at (540, 310), and flipped at (460, 310).
    if (slam->hit_offset) hit = hit + Vec2{body.flip_x ? -slam->hit_offset->x : slam->hit_offset->x, slam->hit_offset->y};
    s35_spawn(store, name_text(slam->hit_decal), hit);
    // Leaves before the time stamp below, so a broken slam stays ready and boss_update tries it
    // again.
    if (co_await y_enemy_wait(store, self, slam->hit_time.value_or(0))) co_return false;
    slam->ts = store.tick_ts;
    s35_spawn(store, name_text(slam->hit_fx), hit);
    s35_spawn(store, attack_text(*slam, "damage_aura"), where(*self));
    s35_shake(store, 2, 0.35, 2);
    if (EntityPtr aura = make_at(store, attack_text(*slam, "aura"), where(*self))) {
        // Source and start time are filled in before the aura is queued, so it enters the store
        // complete.
        aura->aura->source_id = self->id;
        aura->aura->ts = store.tick_ts;
        queue_insert(store, aura);
    }
    co_await y_animation_wait(store, self);
    co_return true;
}

// One loop chooses each turn between death, stun, slam and the common enemy walk and fight, in
// that order. The slam interrupts the last through `ready`, which only raises `trigger`; the blow
// itself is struck here.
Task<> boss_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Ref<Attack> slam = first_timed_attack(*self);
    // The cooldown counts from his appearance, so the first slam cannot come at once, though the
    // entrance uses up part of the wait.
    if (slam) slam->ts = store.tick_ts;
    // His own bans are kept aside while F_ALL covers the entrance, and put back after it; a change
    // made to them in between is lost.
    const std::uint32_t bans = self->vis ? self->vis->bans : 0;
    if (self->vis) set_bans(*self->vis, F_ALL);
    co_await y_entrance(store, self);
    if (self->vis) set_bans(*self->vis, bans);
    bool trigger = false;
    double last_look = -1;
    const EnemyBreakFn ready = [&trigger, &last_look, slam](Store& s, const EntityPtr& e) {
        if (trigger) return true;
        // The tower search runs at most four times a second: after a look at 10.0 the next comes
        // at 10.25. A `last_look` of -1 means none yet, so the first look needs only the cooldown.
        if (!slam || (last_look >= 0 && !time_reached(s.tick_ts - last_look, 0.25)) || !cooldown_reached(s, *slam)) return false;
        last_look = s.tick_ts;
        trigger = stage_object_kit::towers_in_aura_reach(s, where(*e), attack_text(*slam, "aura"));
        return trigger;
    };
    while (true) {
        // Tested ahead of the stun, so a boss who dies stunned goes straight to his death scene.
        if (is_dead(*self)) break;
        if (enemy_interrupted(*self)) {
            // A stunned boss waits its stun out and still gives up the tick.
            co_await y_enemy_stun(store, self);
            co_await next_tick();
            continue;
        }
        if (trigger && slam) {
            // After a broken slam `trigger` stays up. The next pass handles death or stun first
            // and then starts the slam anew, without another search for towers.
            if (co_await y_slam(store, self, slam)) trigger = false;
            continue;
        }
        // A tick is given up only on true; otherwise the loop goes round at once, so a raised
        // `trigger` leads to the slam in the same tick.
        if (co_await y_enemy_mixed_walk_melee_ranged(store, self, false, ready, ready)) co_await next_tick();
    }
    co_await y_death(store, self);
}

// ---- the stun on a tower ----

bool stun_insert(const EntityPtr& self, Store& store, MainScript&) {
    // Without a modifier, a living target or its position the stun is turned down before anything
    // is blocked, so there is nothing to undo.
    const EntityPtr tower = self->modifier ? find_entity(store, self->modifier->target_id.value_or(0)) : EntityPtr();
    if (!tower || !tower->pos) return false;
    self->pos = tower->pos;
    tower_block_inc(tower);
    // Remembers that this stun has added its block, so stun_remove takes back exactly one.
    self->extra.set("_blocking", true);
    self->modifier->ts = store.tick_ts;
    return true;
}

// The flag is dropped before the count, so a second call changes nothing. A tower that has gone
// meanwhile needs no release.
bool stun_remove(const EntityPtr& self, Store& store, MainScript&) {
    if (!self->extra.get("_blocking").truthy()) return true;
    self->extra.set("_blocking", false);
    if (const EntityPtr tower = find_entity(store, self->modifier->target_id.value_or(0))) tower_block_dec(tower);
    return true;
}

Task<> stun_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (!time_reached(store.tick_ts - self->modifier->ts, self->modifier->duration.value_or(0))) co_await next_tick();
    // The tower is not released here but in stun_remove, so a stun removed early for another
    // reason frees it too.
    queue_remove(store, self);
}

}  // namespace

void register_stage_15_boss_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t[k_s15_boss].update = &boss_update;
    t["mod_boss_stage_15_tower_stun"].insert = &stun_insert;
    t["mod_boss_stage_15_tower_stun"].update = &stun_update;
    t["mod_boss_stage_15_tower_stun"].remove = &stun_remove;
}

}  // namespace zq::game
