// Stage 13's boss: it walks toward the sunray tower under a shield that
// only the tower's boss ray breaks, fights what blocks it, strikes the
// tower at the path's end; a broken shield leaves it stunned, then it
// jumps off the stage and lands on its other road, shielded again, the
// boss waves switching with each jump. Its shield is a decal of its own
// that shakes under hits; and the visuals that fly from point to point.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/easing_helpers.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_13.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

namespace kit = stage_object_kit;

double field(const Entity& e, std::string_view key, double fallback = 0) {
    return num(free_field(e, key), fallback);
}

std::string text(const Entity& e, std::string_view key) {
    return std::string(free_field(e, key).string_or(""));
}

// Reads `extra` directly, where the helpers above go through `free_field`. A flag that was never
// set counts as false.
bool flag(const Entity& e, std::string_view key) {
    return e.extra.get(key).truthy();
}

// A per-path point of a table keyed by path index.
Vec2 by_path(const Entity& e, std::string_view key, int pi) {
    // The path index is turned into a double to serve as the table's key. A missing table or entry
    // gives (512, 384).
    const Table* t = free_field(e, key).if_table();
    return t ? point_of(t->get(Key(static_cast<double>(pi)))).value_or(Vec2{512, 384}) : Vec2{512, 384};
}

Sprite* sprite1(const Entity& e) {
    return e.render && !e.render->sprites.empty() ? e.render->sprites.front().get() : nullptr;
}

// A null entity or one without sprites is ignored, so callers may pass a shield or strike that was
// never made.
void show(const EntityPtr& e, bool on) {
    if (Sprite* s = e ? sprite1(*e) : nullptr) s->hidden = !on;
}

// The boss keeps the shield's id and not a pointer, so each use looks it up again and callers must
// expect null.
EntityPtr shield_of(const Store& store, const Entity& boss) {
    const double* id = boss.extra.get("shield").if_number();
    return id ? find_entity(store, static_cast<EntityId>(*id)) : nullptr;
}

void shield_anim(Store& store, const Entity& boss, std::string_view anim) {
    if (const EntityPtr s = shield_of(store, boss)) animation_start(s, Name(anim), std::nullopt, store.tick_ts, true, 1);
}

void sound(Store& store, const Entity& e, std::string_view key) {
    if (e.sound_events) queue_sounds(store, e.sound_events->extra.get(key));
}

EntityPtr spawn_now(Store& store, std::string_view t, Vec2 at) {
    EntityPtr e = make_at(store, t, at);
    if (!e) return nullptr;
    if (Sprite* s = sprite1(*e)) s->ts = store.tick_ts;
    queue_insert(store, e);
    return e;
}

// A visual that flies from `from` to `to` in its flight time.
EntityPtr fly(Store& store, std::string_view t, Vec2 from, Vec2 to) {
    EntityPtr b = make_at(store, t, from);
    // An entity without a bullet part is handed back without being queued, so it never appears.
    if (!b || !b->bullet) return b;
    b->bullet->from = from;
    b->bullet->to = to;
    // The sprite is flipped when the target lies to the left of the start.
    if (Sprite* s = sprite1(*b)) s->flip_x = to.x < from.x;
    queue_insert(store, b);
    return b;
}

// The landing nodes of each jump step by path, built from the balance's
// progression of the left and right roads.
int landing_node(const Entity& boss, int step, int pi) {
    // Path 11 reads the left list and any other path the right one. The step counts from 1 and is
    // clamped to the list, so with three entries step 5 gives the third; an empty list gives node
    // 1.
    const Value& prog = free_field(boss, "jump_progression");
    const Table* list = rec(prog, pi == 11 ? "left" : "right").if_table();
    if (!list || list->length() == 0) return 1;
    const std::size_t d = static_cast<std::size_t>(std::clamp(step, 1, static_cast<int>(list->length())));
    return static_cast<int>(list->at(d).number_or(1));
}

// The left list's length limits the steps of both roads; `landing_node` clamps again to the list
// it really reads.
int jump_steps(const Entity& boss) {
    const Table* list = rec(free_field(boss, "jump_progression"), "left").if_table();
    return list ? static_cast<int>(list->length()) : 1;
}

// The boss's values without the shield, taken once before the shield's first replace them and put
// back each time it breaks.
struct Own {
    double armor = 0;
    double magic_armor = 0;
    Vec2 hit_offset;
    Name blood;
};

// Lives in `boss_update` for the whole fight and is passed by reference to the strike, the break,
// the jump and the death, so the counters carry over from one to the next.
struct Fight {
    Own own;
    int w = 0;  ///< boss waves switched
    int j = 0;  ///< jumps made
    EntityPtr strike;
    EntityPtr health;
    EntityPtr tower;
};

// Switches between the shield's values and the saved ones. Both are set outright and not added, so
// repeated calls do no harm. Raw armour follows only where it is already set, and a missing shield
// value falls back to the boss's own.
void shielded(Entity& boss, bool on, const Own& own) {
    if (!boss.health || !boss.unit) return;
    boss.health->armor = on ? field(boss, "shielded_armor", own.armor) : own.armor;
    boss.health->magic_armor = on ? field(boss, "shielded_magic_armor", own.magic_armor) : own.magic_armor;
    if (boss.health->raw_armor) boss.health->raw_armor = boss.health->armor;
    if (boss.health->raw_magic_armor) boss.health->raw_magic_armor = boss.health->magic_armor;
    boss.unit->hit_offset = on ? point_of(free_field(boss, "shield_hit_offset")).value_or(own.hit_offset) : own.hit_offset;
    boss.unit->blood_color = on ? Name(BLOOD_NONE) : own.blood;
}

// The offset's size is kept and only its sign follows the facing, so calling it twice for the same
// side changes nothing.
void face_offset(Entity& boss, bool left) {
    if (boss.unit) boss.unit->hit_offset.x = left ? -std::abs(boss.unit->hit_offset.x) : std::abs(boss.unit->hit_offset.x);
}

std::string wave_name(const Entity& boss, int w) {
    // The count `w` grows without end and the remainder wraps it: with three waves, 0 gives
    // "BOSS_1", 2 gives "BOSS_3" and 3 gives "BOSS_1" again. The minimum of 1 prevents a division
    // by zero.
    const int n = std::max(1, static_cast<int>(field(boss, "amount_of_manual_waves", 1)));
    return "BOSS_" + std::to_string(w % n + 1);
}

// Stops a boss wave that still runs; one that has played out is left alone.
void stop_wave(Store& store, const std::string& name) {
    WaveDb* waves = wave_db_of(store);
    const WaveStatus* w = waves ? waves->get_wave_status(name) : nullptr;
    // A pending wave counts as running, or it could still begin after the switch.
    if (w && (w->state == WaveState::pending || w->state == WaveState::running)) waves->stop_manual_wave(name);
}

// Starts a boss wave unless it runs already.
void start_wave(Store& store, const std::string& name) {
    WaveDb* waves = wave_db_of(store);
    const WaveStatus* w = waves ? waves->get_wave_status(name) : nullptr;
    if (waves && !(w && (w->state == WaveState::pending || w->state == WaveState::running))) waves->start_manual_wave(name);
}

bool in_front_of_tower(const Store& store, const Entity& boss) {
    const PathDb* paths = store.services.path_db;
    if (!paths || !boss.nav_path) return false;
    const std::optional<int> end = paths->get_end_node(static_cast<int>(boss.nav_path->pi));
    // The strike zone is the last five nodes before the end and the end itself: with an end node
    // of 44 it begins at 39.
    return end && boss.nav_path->ni >= *end - 5;
}

// Only passes the hit on to the shield decal, and only while that is visible. The value is
// overwritten by each hit, so the decal shakes by the latest one and not by a sum.
bool on_damage(const EntityPtr& self, Store& store, const EntityPtr& damage) {
    const EntityPtr shield = shield_of(store, *self);
    const Sprite* s = shield ? sprite1(*shield) : nullptr;
    if (s && !s->hidden && damage && damage->damage) {
        shield->extra.set("shake", true);
        shield->extra.set("damage_received", damage->damage->value);
    }
    return true;
}

bool dead(const Entity& e) {
    return e.health && e.health->dead;
}

// The strike on the tower: true once struck, false when the ray came first.
Task<bool> y_strike(Store& store, EntityPtr self, Fight& f) {
    if (!f.health || !f.tower) co_return false;
    const EntityPtr shield = shield_of(store, *self);
    // The facing is read before the sprites are swapped, because the separate strike entity and
    // the hit effect must face the same way as the boss.
    const bool left = sprite1(*self) && sprite1(*self)->flip_x;
    show(shield, false);
    show(self, false);
    show(f.strike, true);
    face_offset(*self, left);
    // The tower's remaining strikes live on the health controller and start at 3 when unset. With
    // one left, this strike is the last and plays the destroying animation.
    const int strikes = static_cast<int>(field(*f.health, "current_health_boss_hits", 3));
    const std::string anim = text(*f.strike, strikes <= 1 ? "anim_destroy_tower" : "anim_hit_tower");
    animation_start(f.strike, Name(anim), left, store.tick_ts, false, 1, true);
    // Every way out of a started strike that returns goes through this, or the boss and its shield
    // would stay hidden.
    const auto back = [&] {
        show(f.strike, false);
        show(shield, true);
        show(self, true);
        animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1, true);
    };
    const double start = store.tick_ts;
    while (!time_reached(store.tick_ts - start, field(*self, "hit_tower_hit_time", 0.6))) {
        // A ray during the wind-up cancels the strike before the count is lowered, so the tower
        // loses nothing.
        if (flag(*self, "tanking_ray")) {
            back();
            co_return false;
        }
        co_await next_tick();
    }
    // The sound's number rises as strikes run out: 3 left gives 1, 2 left gives 2, 1 left gives 3.
    sound(store, *self, "tower_hit_" + std::to_string(std::clamp(4 - strikes, 1, 3)));
    f.health->extra.set("current_health_boss_hits", strikes - 1);
    s13_on_lose_health(store, f.tower, strikes - 1);
    Vec2 off = point_of(free_field(*self, "boss_tower_hit_offset")).value_or(Vec2{});
    if (left) off.x = -off.x;
    spawn_now(store, text(*self, "boss_tower_hit_fx"), where(*self) + off);
    while (!animation_finished(store, f.strike, 1)) {
        // After the hit has counted, the ray may still cut the rest of the animation short, except
        // on the last strike, which plays to its end.
        if (flag(*self, "tanking_ray") && strikes - 1 > 0) {
            back();
            co_return false;
        }
        co_await next_tick();
    }
    if (strikes - 1 <= 0) {
        // With the tower gone the boss screams without end. This loop never returns, so
        // `boss_update` runs no further walk, ray or death step after it.
        animation_start(f.strike, Name(text(*f.strike, "anim_loop_scream")), left, store.tick_ts, true, 1, true);
        while (true) co_await next_tick();
    }
    back();
    // The caller does not use the result; its next pass reads the ray's flag itself.
    co_return !flag(*self, "tanking_ray");
}

Task<> y_jump(Store& store, EntityPtr self, Fight& f) {
    // Counted at the start, so the landing step below already sees 1 on the first jump.
    ++f.j;
    const int pi = static_cast<int>(self->nav_path->pi);
    Vec2 out = by_path(*self, "jump_target_pos", pi);
    out.x += frandom(store, -field(*self, "jump_x_variation"), field(*self, "jump_x_variation"));
    animation_start(self, Name("jump"), std::nullopt, store.tick_ts, false, 1, true);
    while (!animation_finished(store, self, 1)) {
        // A boss killed during take-off leaves here before its bans, health bar or road are
        // touched, and the main loop goes on to its death.
        if (dead(*self)) co_return;
        co_await next_tick();
    }
    self->extra.set("on_ground", false);
    sound(store, *self, "jump");
    s35_shake(store, 0.5, 0.5, 1);
    spawn_now(store, text(*self, "land_dust"), where(*self));
    // Saved before they are overwritten, and put back on landing; the value 0 stands in only when
    // there is no `vis` to restore.
    const std::uint32_t bans = self->vis ? self->vis->bans : 0;
    const std::uint32_t flags = self->vis ? self->vis->flags : 0;
    if (self->vis) {
        set_bans(*self->vis, F_ALL);
        self->vis->flags = F_BOSS;
    }
    self->health->ignore_damage = true;
    if (self->ui) {
        self->ui->can_click = false;
        self->ui->can_hover = false;
    }
    // The bans are already up when blockers and modifiers are cleared, so that new ones do not
    // take their place during the flight.
    unblock_all(store, *self);
    remove_modifiers(store, self);
    if (self->health_bar) self->health_bar->hidden = true;
    s13_hide_info_if_shown(store, *self);
    fly(store, text(*self, "jump_bullet_shieldless"), where(*self), out);
    // The flying visual was only queued, so the boss stays visible for two more ticks before it is
    // hidden.
    co_await next_tick();
    co_await next_tick();
    show(self, false);
    const double off = frandom(store, field(*self, "offstage_wait_min", 4), field(*self, "offstage_wait_max", 6));
    const double turn_off = field(*self, "turn_off_wave_wait", 0.5);
    const double start = store.tick_ts;
    bool stopped = false;
    while (!time_reached(store.tick_ts - start, off)) {
        // The old wave runs on for a moment after take-off; `stopped` makes sure that it is
        // stopped and counted once per jump.
        if (!stopped && time_passed(store.tick_ts - start, turn_off)) {
            stop_wave(store, wave_name(*self, f.w));
            ++f.w;
            stopped = true;
        }
        co_await next_tick();
    }
    // Covers an offstage wait that ends before the turn-off time, for instance 4 against 5.
    // Without it the count would not move and the same wave would go on.
    if (!stopped) {
        stop_wave(store, wave_name(*self, f.w));
        ++f.w;
        co_await next_tick();
    }
    start_wave(store, wave_name(*self, f.w));
    // Landing: a little further along the other road every second jump.
    const Table* alt = free_field(*self, "path_jump_alternations").if_table();
    // The table maps the present path to the next; without an entry the boss lands on the road it
    // left.
    const int npi = alt ? static_cast<int>(alt->get(Key(static_cast<double>(pi))).number_or(pi)) : pi;
    // Jumps 1 to 5 give steps 1, 2, 2, 3, 3. The entrance already used the left list's first node,
    // so if the roads alternate, jump 1 takes the right's first, jump 2 the left's second and jump
    // 3 the right's second.
    const int d = std::clamp(static_cast<int>(std::ceil((f.j + 1) / 2.0)), 1, jump_steps(*self));
    const int ni = landing_node(*self, d, npi);
    const PathDb* paths = store.services.path_db;
    const Vec2 land = paths ? paths->node_pos({npi, 1, ni}).value_or(where(*self)) : where(*self);
    self->nav_path->pi = npi;
    self->nav_path->spi = 1;
    self->nav_path->ni = ni;
    self->pos->x = land.x;
    self->pos->y = land.y;
    // A waypoint forced on the old road would otherwise draw the boss back toward it.
    if (self->motion) self->motion->forced_waypoint = std::nullopt;
    // Armour and hit offset are the shield's again while the boss is still hidden, so it can take
    // no hit with its bare values on landing.
    shielded(*self, true, f.own);
    const EntityPtr back = fly(store, text(*self, "jump_bullet_shield_return"), by_path(*self, "jump_target_pos", npi), land);
    const double flight = back && back->bullet ? back->bullet->flight_time.value_or(0.8) : 0.8;
    // One frame more than the flight, so the visual has arrived before the boss appears in its
    // place; 0.8 is used when the visual could not be made.
    co_await y_wait(store, flight + fts(1));
    show(self, true);
    self->health->ignore_damage = false;
    if (self->health_bar) self->health_bar->hidden = false;
    if (self->ui) {
        self->ui->can_click = true;
        self->ui->can_hover = true;
    }
    if (self->vis) {
        set_bans(*self->vis, bans);
        self->vis->flags = flags;
    }
    spawn_now(store, "fx_boss_stage_13_land", Vec2{512, 384});
    self->extra.set("on_ground", true);
    sound(store, *self, "land");
    // Must follow the call to `shielded`, which sets the offset anew without regard to facing.
    // Path 12 faces left.
    face_offset(*self, npi == 12);
    animation_start(self, Name("land"), npi == 12, store.tick_ts, false, 1, true);
    while (!animation_finished(store, self, 1)) {
        // Death or a new ray cuts the landing short and leaves the shield decal hidden; the main
        // loop deals with either on its next pass.
        if (dead(*self) || flag(*self, "tanking_ray")) co_return;
        co_await next_tick();
    }
    show(shield_of(store, *self), true);
}

Task<> y_shield_break(Store& store, EntityPtr self, Fight& f) {
    const EntityPtr shield = shield_of(store, *self);
    show(shield, false);
    // The blast is flipped when the boss stands to the right of the tower, so it faces the tower.
    const bool right = f.tower && where(*self).x > where(*f.tower).x;
    animation_start(self, Name("shieldblast"), right, store.tick_ts, false, 1, true);
    co_await y_wait(store, fts(59));
    sound(store, *self, "shieldbreak");
    // Cleared only once the blast has reached its breaking point. Until then the flag keeps the
    // level script from ending the fight.
    self->extra.set("tanking_ray", false);
    Vec2 to = by_path(*self, "shield_fly_target_pos", static_cast<int>(self->nav_path->pi));
    to.x += frandom(store, -field(*self, "shield_fly_x_variation"), field(*self, "shield_fly_x_variation"));
    fly(store, text(*self, "shield_bullet"), where(*self) + point_of(free_field(*self, "shield_bullet_offset")).value_or(Vec2{}), to);
    // From here until the next landing the boss has its own armour, which is the players' time to
    // hurt it.
    shielded(*self, false, f.own);
    while (!animation_finished(store, self, 1)) co_await next_tick();
    animation_start(self, Name("stun"), std::nullopt, store.tick_ts, true, 1, true);
    // The stun ends by time or by death; a dead boss must not go on to jump, so it returns to the
    // main loop instead.
    const double start = store.tick_ts;
    while (!time_reached(store.tick_ts - start, field(*self, "sunray_stun", 5)) && !dead(*self)) co_await next_tick();
    if (dead(*self)) co_return;
    co_await y_jump(store, self, f);
}

Task<> y_death(Store& store, EntityPtr self, Fight& f) {
    // The flag the script waits on goes with the boss.
    self->extra.set("tanking_ray", false);
    kill_all_enemies(store, true, false);
    if (store.services.sounds) store.services.sounds->stop("MusicBossFight_13");
    // `f.w` names the wave now in play, so no further enemies of it come after the boss has
    // fallen.
    stop_wave(store, wave_name(*self, f.w));
    queue_sound(store, name_of(free_field(*self, "sound_death")));
    if (const EntityPtr shield = shield_of(store, *self)) {
        show(shield, false);
        queue_remove(store, shield);
    }
    // Death may find either the strike entity or the boss on show, so both are set outright before
    // the death animation.
    show(f.strike, false);
    show(self, true);
    animation_start(self, Name("death"), std::nullopt, store.tick_ts, false, 1, true);
    kill_all_enemies(store, true, false);
    while (!animation_finished(store, self, 1)) co_await next_tick();
    // Sent after the animation, whereas the level script's wait ends on the dead flag and does not
    // depend on this signal.
    emit_signal(store, "boss-killed", Value(static_cast<double>(self->id)));
}

bool boss_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // Without a shield template the boss still enters: `shield_of` then gives null and the armour
    // works without a decal.
    if (EntityPtr shield = make_at(store, text(*self, "shield_t"), where(*self))) {
        shield->pos = self->pos;
        if (Sprite* s = sprite1(*shield)) {
            s->ts = store.tick_ts;
            // Ties the decal to the "shield" attach point of the boss's first sprite, so it moves
            // with the animation.
            s->track_sprite_id = 1;
            s->track_attach_point = Name("shield");
        }
        self->extra.set("shield", static_cast<double>(shield->id));
        queue_insert(store, shield);
    }
    // The boss replaces the insert step of "enemy_basic", so it calls that one itself and lets its
    // answer decide whether the boss enters.
    const BehaviourRecord* basic = store.services.db ? store.services.db->scripts().find("enemy_basic") : nullptr;
    return basic && basic->insert ? basic->insert(self, store, script) : true;
}

// Takes the shield away also when the boss leaves without going through `y_death`.
bool boss_remove(const EntityPtr& self, Store& store, MainScript&) {
    if (const EntityPtr shield = shield_of(store, *self)) queue_remove(store, shield);
    return true;
}

Task<> boss_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Fight f;
    f.health = s35_find(store, text(*self, "sunray_tower_health_t"));
    f.tower = s35_find(store, text(*self, "sunray_tower_t"));
    self->extra.set("on_ground", true);
    // Must come before the first call to `shielded`, or the shield's values would be saved as the
    // boss's own.
    f.own = {self->health->armor, self->health->magic_armor, self->unit->hit_offset, self->unit->blood_color};
    shielded(*self, true, f.own);
    if ((f.strike = make_at(store, text(*self, "boss_strike"), where(*self)))) {
        f.strike->pos = self->pos;
        show(f.strike, false);
        queue_insert(store, f.strike);
    }
    self->health->on_damage = &on_damage;
    // Lets the walk be broken off from inside for a ray, or for the tower when both it and its
    // health were found. It holds `f` by reference, which is sound because both live in this
    // coroutine.
    const EnemyBreakFn brk = [&f](Store& s, const EntityPtr& e) {
        return flag(*e, "tanking_ray") || (in_front_of_tower(s, *e) && f.health && f.tower);
    };
    while (true) {
        // The order of the checks is the boss's priority: a cinematic holds back even death, death
        // comes before the ray, the ray before the strike, and walking comes last.
        if (flag(*self, "cinematic")) {
            co_await next_tick();
            continue;
        }
        if (dead(*self)) break;
        if (flag(*self, "tanking_ray")) {
            co_await y_shield_break(store, self, f);
            co_await next_tick();
            continue;
        }
        if (in_front_of_tower(store, *self)) {
            co_await y_strike(store, self, f);
            co_await next_tick();
            continue;
        }
        shield_anim(store, *self, "walk");
        const bool done = co_await y_enemy_mixed_walk_melee_ranged(store, self, false, brk, brk);
        shield_anim(store, *self, "idle");
        // A pass given up for the strike or the ray goes on to it at once.
        if (!done && brk(store, self)) continue;
        co_await next_tick();
    }
    co_await y_death(store, self, f);
}

// ---- the shield decal ----

Task<> shield_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Drawn once, so all shakes of one shield share a phase.
    const double phase = kit::irand(store, 0, 6);
    while (true) {
        if (flag(*self, "shake")) {
            // Cleared before the shake starts, so a hit that comes meanwhile raises it again, ends
            // the inner loop and begins a new shake with its own strength.
            self->extra.set("shake", false);
            // The strength grows with the hit up to a limit: with the defaults, 50 damage gives 1,
            // and 100 or more gives the full 2.
            const double amp = field(*self, "shake_amplitude", 2) *
                               std::clamp(field(*self, "damage_received") / field(*self, "shake_damage_ratio", 100), 0.0, 1.0);
            const double duration = field(*self, "shake_duration", 0.4);
            const double start = store.tick_ts;
            while (!time_reached(store.tick_ts - start, duration) && !flag(*self, "shake")) {
                if (Sprite* s = sprite1(*self))
                    s->offset = screen_shake_step(store.tick_ts - start, amp, field(*self, "shake_frequency", 2), phase, duration);
                co_await next_tick();
            }
            // Puts the decal back in its place, since the last step may have left it shifted.
            if (Sprite* s = sprite1(*self)) s->offset = Vec2{};
            continue;
        }
        co_await next_tick();
    }
}

// ---- a visual flying from point to point ----

Task<> flight_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Vec2 from = self->bullet->from.value_or(where(*self));
    // Without a target the visual stays where it starts for its whole flight time.
    const Vec2 to = self->bullet->to.value_or(from);
    // The lower limit keeps the division below from dividing by zero.
    const double t = std::max(self->bullet->flight_time.value_or(0.5), 1e-3);
    const double start = store.tick_ts;
    while (!time_reached(store.tick_ts - start, t)) {
        // The position comes from the elapsed share of the flight and not from added steps, so
        // uneven ticks cause no drift: 0.25 into a flight of 0.5 is exactly halfway.
        const double k = (store.tick_ts - start) / t;
        self->pos->x = from.x + (to.x - from.x) * k;
        self->pos->y = from.y + (to.y - from.y) * k;
        co_await next_tick();
    }
    queue_remove(store, self);
}

}  // namespace

void register_stage_13_boss_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s[k_s13_boss].insert = &boss_insert;
    s[k_s13_boss].update = &boss_update;
    // Belongs with the insert above: the shield made there is removed here.
    s[k_s13_boss].remove = &boss_remove;
    s["decal_stage_13_boss_shield"].update = &shield_update;
    s["bullet_stage_13_flight"].update = &flight_update;
}

}  // namespace zq::game
