// Stage 10: the script that thaws the bell at the fifth wave and brings the
// boss out of the door after the last, and the icicle barrages thrown from
// the door at random points, the player's soldiers and the enemies.

#include "game/stages/stage_10.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/stages/stages_09_12.hpp"

namespace zq::game {

bool s10_flag(const Entity& e, std::string_view key) {
    return e.extra.get(key).truthy();
}

void s10_set(Entity& e, std::string_view key, bool on) {
    e.extra.set(key, on);
}

// Files a request that icicles_update picks up once the door is free. An omitted count falls back
// to the controller's own target_ field, while an explicit 0 stays 0: (8, 0, 0) asks for eight
// random clusters and no others, whatever the fields say.
void s10_request_icicles(Entity& c, std::optional<double> random, std::optional<double> allies,
                         std::optional<double> enemies) {
    const auto count = [&](std::optional<double> given, const char* fallback) {
        return given ? *given : c.extra.get(fallback).number_or(0);
    };
    c.extra.set("_target_random", count(random, "target_random"));
    c.extra.set("_target_allies", count(allies, "target_allies"));
    c.extra.set("_target_enemies", count(enemies, "target_enemies"));
    c.extra.set("spawn_icicles", true);
}

namespace {

constexpr int k_stage = 10;
constexpr Vec2 k_boss_spawn{511.6, 589.5};
constexpr int k_boss_path = 4;
constexpr int k_boss_node = 75;

double number_of(const Entity& e, std::string_view key, double fallback = 0) {
    return e.extra.get(key).number_or(fallback);
}

std::optional<double> cell_number(const Value& v) {
    if (const std::optional<int> n = stage_object_kit::whole(v)) return *n;
    if (const double* d = v.if_number()) return *d;
    return std::nullopt;
}

double uniform(Store& store, double lo, double hi) {
    return frandom(store, lo, hi);
}

// ---- the level script ----

Task<> y_ticks_until(const std::function<bool()>& done) {
    while (!done()) co_await next_tick();
}

// Runs the story modes in order: thaw at wave 5, wait for the field to clear, bring out the boss,
// wait for his end, report the win. Other modes only wait to be won. The door's in_use flag is a
// lock shared with icicles_update, and most of the ordering below serves it.
Task<> level10_update(std::shared_ptr<StageScript>, Store& store) {
    if (!s912_story_mode(store)) {
        co_await y_s912_until_won(store, k_stage);
        co_return;
    }
    const bool campaign = store.level_mode == GAME_MODE_CAMPAIGN;
    // y_ticks_until takes its condition by reference, so it must be awaited in the expression that
    // creates the lambda. A task stored and awaited later would call a destroyed function object.
    co_await y_ticks_until([&] { return store.wave_group_number >= 5; });
    const EntityPtr door = s35_find(store, k_s10_door);
    const EntityPtr swipe = s35_find(store, k_s10_swipe);
    const EntityPtr icicles = s35_find(store, k_s10_icicles);
    if (!door || !swipe || !icicles) throw std::runtime_error("stage 10 lacks its door, swipe or icicles");
    queue_sound(store, Name("Stage10BellUnfreeze"));
    co_await stage_object_kit::play(store, door, "bell_defrost");
    animation_start(door, Name("idle_defrost"), std::nullopt, store.tick_ts, true, 1);
    s10_set(*swipe, "swipe_active", true);

    // Besides the cleared field, the door must be free; otherwise the boss could come out in the
    // middle of a barrage's door animation.
    co_await y_ticks_until([&] {
        return store.waves_finished && !enemies_remain(store) && !s10_flag(*door, "in_use");
    });
    if (campaign) s35_open_cinematic(store);
    // No wait separates this from the test above, so the icicle controller cannot take the door in
    // between.
    s10_set(*door, "in_use", true);
    s10_set(*door, "boss_fight", true);
    s10_set(*swipe, "swipe_active", false);
    // With icicles_active off, later barrages fall without playing the door animation, leaving the
    // door to the boss fight.
    s10_set(*icicles, "icicles_active", false);
    const BuildTarget target = store.services.db ? store.services.db->target : BuildTarget{};
    if (campaign) s35_pan(store, 1.5, {511.6, 689.5}, OVm<double>(target, 1.0, 1.5));
    co_await y_wait(store, 1.5);
    // Read once, so that the opening and the idle after it come from the same set of animations;
    // the flag is read afresh for the idle set after the entrance.
    const bool ready = s10_flag(*door, "ready");
    queue_sound(store, Name("Stage10DoorOpen"));
    animation_start(door, Name(ready ? "out_boss_defrost" : "out_boss"), std::nullopt, store.tick_ts, false, 1);
    co_await y_wait(store, fts(22));

    EntityPtr boss = make_at(store, k_s10_boss, k_boss_spawn);
    if (!boss || !boss->nav_path || !boss->vis) throw std::runtime_error("stage 10 cannot make its boss");
    // The boss's own bans are kept here and put back when the entrance is over. In between F_ALL
    // replaces them, and it is set before he is queued so that he never enters the world without
    // it.
    const std::uint32_t bans = boss->vis->bans;
    boss->nav_path->pi = k_boss_path;
    boss->nav_path->spi = 1;
    boss->nav_path->ni = k_boss_node;
    // He is made at a fixed spot off his path, so a forced waypoint leads him to the node that his
    // path address already names.
    if (boss->motion && store.services.path_db)
        boss->motion->forced_waypoint = store.services.path_db->node_pos({k_boss_path, 1, k_boss_node});
    set_bans(*boss->vis, F_ALL);
    queue_insert(store, boss);
    co_await next_tick();
    animation_start(door, Name(ready ? "idle_3_defrost" : "idle_3"), std::nullopt, store.tick_ts, true, 1);
    co_await y_wait(store, 2.5);

    s10_set(*boss, "cinematic", true);
    queue_sound(store, Name("Stage10JTChestTaunt"));
    co_await stage_object_kit::play(store, boss, "death");
    // The door has to be freed before the request below, because the controller starts a barrage
    // only when in_use is off.
    s10_set(*door, "in_use", false);
    // The barrage runs in the controller's own routine, so it falls while the boss goes on with
    // his roar.
    s10_request_icicles(*icicles, 8, 0, 0);
    s35_shake(store, 1, fts(11) * 5, 3);
    queue_sound(store, Name("Stage10JTRoar"));
    co_await stage_object_kit::play(store, boss, "death_loop", 3);
    animation_start(boss, Name("idle"), std::nullopt, store.tick_ts, false, 1);
    co_await y_wait(store, fts(10));
    if (campaign) {
        // The cinematic was opened in the campaign alone, so these closing signals are sent only
        // there.
        emit_signal(store, "hide-curtains");
        emit_signal(store, "show-gui");
        emit_signal(store, "end-cinematic");
    }
    if (WaveDb* waves = wave_db_of(store)) waves->start_manual_wave("BOSS1");
    s10_set(*boss, "cinematic", false);
    co_await next_tick();
    emit_signal(store, "boss_fight_start", Value(static_cast<double>(boss->id)));
    // The ready flag may have changed during the entrance, hence the second look at it.
    animation_start(door, Name(s10_flag(*door, "ready") ? "idle_3_defrost" : "idle_3"), std::nullopt, store.tick_ts,
                    true, 1);
    set_bans(*boss->vis, bans);

    // The boss may also leave the world without dying (a restart, a
    // removal): the fight is over then too.
    co_await y_ticks_until([&] {
        return (boss->health && boss->health->dead) || boss->pending_removal || !store.entities.contains(boss->id);
    });
    for (const EntityPtr& m : find_all_t(&store, k_s10_block))
        if (m->modifier) m->modifier->ts = 0;
    emit_signal(store, "boss_fight_end");
    co_await y_wait(store, 3);
    // The boss's own death sequence ends with "boss-killed": the stage ends after it.
    co_await y_ticks_until([&] {
        return boss->extra.get("bossfight_ended").truthy() || boss->pending_removal || !store.entities.contains(boss->id);
    });
    // The outcome that leads on to the next item is set in the campaign only; the other story mode
    // ends without it.
    if (campaign) {
        store.custom_game_outcome = Value(Table::make_record(
            {{"after_victory_screen", true}, {"next_item_name", "level_10_end"}, {"postpone_unload", true}}));
    }
    s912_log(store, k_stage, LogLevel::debug, "-- WON");
}

// ---- the icicle controller ----

void icicles_on_event(const EntityPtr& self, Store&, std::string_view, std::span<const Value> params) {
    // Parameters are taken by position: random, allies, enemies. One that is missing or not a
    // number stays empty, and so gets the controller's configured count.
    const auto at = [&](std::size_t i) { return i < params.size() ? cell_number(params[i]) : std::nullopt; };
    s10_request_icicles(*self, at(0), at(1), at(2));
}

// Makes at most three draws. A failed draw and a point on path 2, 3 or 6 each use one up, and
// after the third the caller has to fall back.
std::optional<Vec2> random_point(Store& store) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return std::nullopt;
    RandomPositionQuery q;
    q.margin = NodeMargin{10, 10};
    q.terrain_mask = TERRAIN_LAND | TERRAIN_ICE;
    for (int i = 0; i < 3; ++i) {
        const std::optional<RandomNode> n = paths->get_random_position(store_random(store), q);
        if (n && n->pi != 2 && n->pi != 3 && n->pi != 6) return n->pos;
    }
    return std::nullopt;
}

// Picks from the entity's own list of points, and gives the fixed point (512, 384) when the list
// is missing or empty or the chosen entry is not a point.
Vec2 default_point(Store& store, const Entity& self) {
    const Table* list = self.extra.get("target_random_defaults").if_table();
    const std::vector<Value> items = list ? list->array() : std::vector<Value>{};
    if (items.empty()) return {512, 384};
    // The upper bound is inclusive, hence the minus one: three points give an index from 0 to 2.
    // The empty check above keeps the range from becoming 0 to -1.
    const Value& p = items[static_cast<std::size_t>(store_random(store).integer(0, static_cast<std::int64_t>(items.size()) - 1))];
    return point_of(p).value_or(Vec2{512, 384});
}

Vec2 random_target(Store& store, const Entity& self) {
    if (const std::optional<Vec2> p = random_point(store)) return *p;
    return default_point(store, self);
}

bool excluded(const Entity& self, const Entity& e) {
    const Table* list = self.extra.get("excluded_templates").if_table();
    if (!list) return false;
    for (const Value& v : list->array())
        if (const std::string* s = v.if_string(); s && e.template_name.view() == *s) return true;
    return false;
}

// Aims where a randomly chosen enemy should be when the icicle lands, not where it stands now.
// Excluded templates, water enemies, the dead and those without a path are left out; with nobody
// left it becomes a random target.
Vec2 enemy_target(Store& store, const Entity& self) {
    std::vector<EntityPtr> candidates;
    for (const auto& [id, e] : store.entities) {
        if (e->pending_removal || !e->enemy || !e->nav_path || !e->health || e->health->dead) continue;
        if (excluded(self, *e) || (e->vis && (e->vis->flags & F_WATER))) continue;
        candidates.push_back(e);
    }
    if (candidates.empty()) return random_target(store, self);
    const EntityPtr& e =
        candidates[static_cast<std::size_t>(store_random(store).integer(0, static_cast<std::int64_t>(candidates.size()) - 1))];
    const double lead = number_of(self, "icicle_fall_time", 1);
    // An enemy on a forced waypoint is not following its nodes, so its present velocity is
    // extended instead. At a speed of (40, 0) with a lead of 1 second, the aim is 40 units to the
    // right of it.
    if (e->motion && e->motion->forced_waypoint) return where(*e) + e->motion->speed * lead;
    const PathDb* paths = store.services.path_db;
    if (!paths) return where(*e);
    // Predicts how many nodes the enemy advances during the fall and aims at that node on its own
    // subpath. If there is no such node, its current position is used.
    const int ahead = paths->predict_enemy_node_advance(*e, lead);
    const PathAddress a{static_cast<int>(e->nav_path->pi), static_cast<int>(e->nav_path->spi),
                        static_cast<int>(e->nav_path->ni) + ahead};
    return paths->node_pos(a).value_or(where(*e));
}

// Soldiers get no lead: the aim is where the chosen one stands now. With no living soldier the
// cluster goes to a random target instead.
Vec2 ally_target(Store& store, const Entity& self) {
    std::vector<EntityPtr> candidates;
    for (const auto& [id, e] : store.entities) {
        if (e->pending_removal || !e->soldier || !e->health || e->health->dead) continue;
        candidates.push_back(e);
    }
    if (candidates.empty()) return random_target(store, self);
    return where(*candidates[static_cast<std::size_t>(
        store_random(store).integer(0, static_cast<std::int64_t>(candidates.size()) - 1))]);
}

// Places one cluster controller at the target and drops the icicles one by one from start_y. The
// controller stays idle until an icicle carrying its id lands.
Task<> y_cluster(Store& store, EntityPtr self, Vec2 dest, double start_y) {
    const FreeFields& f = self->extra;
    const EntityPtr cluster = s35_spawn(store, f.get("cluster_controller").string_or(""), dest);
    const int count = static_cast<int>(number_of(*self, "icicles_per_cluster", 1));
    const double spread = number_of(*self, "icicle_spread");
    const double scale_min = number_of(*self, "scale_min", 1);
    for (int i = 0; i < count; ++i) {
        EntityPtr icicle = store.services.db->create_entity(f.get("icicle_t").string_or(""));
        // An icicle that cannot be made, or has no bullet part, ends the cluster early, since the
        // others would come from the same template.
        if (!icicle || !icicle->bullet) break;
        // Only the id is kept, because the controller may be gone by the time later icicles land.
        if (cluster) icicle->extra.set("_controller", static_cast<double>(cluster->id));
        const double xr = uniform(store, -spread, spread);
        const double yr = uniform(store, -spread, spread);
        const Vec2 from{dest.x + xr, start_y};
        if (!icicle->pos) icicle->pos = Ref<Pos>::make();
        icicle->pos->x = from.x;
        icicle->pos->y = from.y;
        icicle->bullet->from = from;
        // The first icicle hits the target exactly; the others scatter by up to the spread. Since
        // xr also shifts the start, those fall straight down, while the first slants in. With dest
        // x 500 and xr 20, all start at 520, but the first lands at 500.
        icicle->bullet->to = i == 0 ? dest : Vec2{dest.x + xr, dest.y + yr};
        if (icicle->render && !icicle->render->sprites.empty()) {
            const double scale = uniform(store, scale_min, 1);
            icicle->render->sprites.front()->scale = Vec2{scale, scale};
            icicle->render->sprites.front()->ts = store.tick_ts;
        }
        queue_insert(store, icicle);
        // The pause follows the last icicle too, so it adds to the gap between clusters.
        co_await y_wait(store, uniform(store, 0, number_of(*self, "max_delay_icicles")));
    }
}

// Throws the requested clusters one after another in mixed order, choosing at random among the
// kinds that still have some to go. Each is aimed only when its turn comes, so moving targets are
// taken where they are then.
Task<> y_barrage(Store& store, EntityPtr self, double start_y) {
    s35_shake(store, 1, 0.5, 3);
    const char* keys[3] = {"_target_random", "_target_allies", "_target_enemies"};
    const auto wanted = [&](int k) { return number_of(*self, keys[k]); };
    const int total = static_cast<int>(wanted(0) + wanted(1) + wanted(2));
    int done[3] = {0, 0, 0};
    bool open[3] = {true, true, true};
    for (int n = 0; n < total; ++n) {
        std::vector<int> kinds;
        for (int k = 0; k < 3; ++k) {
            // A kind closes once its count is met. For a request of 8, 0, 0 the last two close on
            // the first pass, as 0 <= 0, and all eight draws go to random targets.
            if (open[k] && wanted(k) <= done[k]) open[k] = false;
            if (open[k]) kinds.push_back(k);
        }
        // The total is worked out once at the start, so this stops the loop if the kinds run out
        // before it does.
        if (kinds.empty()) break;
        const int k = kinds[static_cast<std::size_t>(store_random(store).integer(0, static_cast<std::int64_t>(kinds.size()) - 1))];
        const Vec2 dest = k == 0 ? random_target(store, *self) : k == 1 ? ally_target(store, *self) : enemy_target(store, *self);
        ++done[k];
        co_await y_cluster(store, self, dest, start_y);
        co_await y_wait(store, uniform(store, 0, number_of(*self, "max_delay_clusters")));
    }
    for (const char* key : keys) self->extra.set(key, 0.0);
}

// Waits for a request and a free door, then runs one barrage at a time. The door is looked up once
// at the start; without it no request is ever served.
Task<> icicles_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Icicles start at the top of the visible area, or at the reference height when that top is
    // not above zero.
    const double start_y = store.visible_coords.top > 0 ? store.visible_coords.top : REF_H;
    const EntityPtr door = s35_find(store, self->extra.get("jt_door").string_or(""));
    // Clears the counts and turns the door animation on; level10_update turns it off again for the
    // boss fight.
    for (const char* key : {"_target_random", "_target_allies", "_target_enemies"}) self->extra.set(key, 0.0);
    s10_set(*self, "icicles_active", true);
    const auto sound = [&](const char* key) { queue_sounds(store, self->extra.get(std::string("sound_") + key)); };
    while (true) {
        const bool free_door = door && !s10_flag(*door, "in_use");
        if (free_door && s10_flag(*self, "spawn_icicles")) {
            // Taken in the same tick as the test, so nobody else can claim the door between the
            // two.
            s10_set(*door, "in_use", true);
            if (s10_flag(*self, "icicles_active")) {
                sound("door_open");
                const char* anim = s10_flag(*door, "ready") ? "door_anim_defrosted" : "door_anim";
                animation_start(door, Name(self->extra.get(anim).string_or("barrage")), std::nullopt, store.tick_ts,
                                false);
                co_await y_wait(store, number_of(*self, "door_slam_timing"));
                sound("door_close");
                // The door is released as soon as it has slammed, before the icicles fall, so
                // other users need not wait out the barrage.
                s10_set(*door, "in_use", false);
                co_await y_barrage(store, self, start_y);
                co_await y_wait(store, number_of(*self, "time_to_free_door"));
                co_await y_animation_wait(store, door);
                s10_set(*self, "spawn_icicles", false);
            } else {
                // With the animation off, the door stays locked through the whole barrage and the
                // pause after it, although it does not move.
                co_await y_barrage(store, self, start_y);
                s10_set(*self, "spawn_icicles", false);
                co_await y_wait(store, number_of(*self, "time_to_free_door"));
                s10_set(*door, "in_use", false);
            }
        }
        co_await next_tick();
    }
}

// ---- one icicle and its cluster ----

Task<> icicle_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    const Vec2 to = b.to.value_or(where(*self));
    double speed = 300;
    // A store without a tick length is stepped as if it ran at the standard frame rate.
    const double dt = store.tick_length > 0 ? store.tick_length : 1.0 / FPS;
    // Growth is rounded up to steps of 30. At speed 300 a factor of 0.5 gives 300 * 0.5 / 30 = 5
    // steps, so 150 is added over one standard frame and half that over half a frame. A factor of
    // 0 leaves the speed constant.
    const double factor = number_of(*self, "acceleration_factor");
    const EntityPtr trail = create_trail(store, self);
    // Stops when what is left is no more than one step, so the icicle cannot overshoot. At speed
    // 300 and 30 ticks a second a step is 10 units, and from there it is put straight on the
    // target.
    while (distance(where(*self), to) > speed * dt) {
        // The growth per second is the same at every tick length.
        speed += 30 * std::ceil(speed * factor / 30) * dt * FPS;
        // A limit the bullet does not set has no effect: the missing maximum is replaced by the
        // speed itself.
        speed = std::clamp(speed, b.min_speed.value_or(0), b.max_speed.value_or(speed));
        const Vec2 at = where(*self);
        const double d = distance(at, to);
        // Turns the direction into a velocity by dividing by the distance, which is above zero
        // here because the loop condition has just required it to exceed a step.
        const Vec2 step = (to - at) * (speed / d);
        b.speed = step;
        self->pos->x += step.x * dt;
        self->pos->y += step.y * dt;
        co_await next_tick();
    }
    self->pos->x = to.x;
    self->pos->y = to.y;
    // The trail stops emitting on landing; its last particles fade where they are.
    if (trail) trail->particle_system->source_lifetime = 0;
    // The first landing wakes the cluster controller, which shows its effects and removes itself;
    // for later icicles it may no longer be found, and that is fine.
    if (const double* id = self->extra.get("_controller").if_number()) {
        if (const EntityPtr c = find_entity(store, static_cast<EntityId>(*id))) s10_set(*c, "_spawn", true);
    }
    const std::uint32_t flags = self->vis ? self->vis->flags : 0;
    const std::uint32_t bans = self->vis ? self->vis->bans : 0;
    const double radius = number_of(*self, "damage_radius");
    const double lo = number_of(*self, "damage_min");
    const double hi = number_of(*self, "damage_max");
    const auto type = static_cast<std::uint32_t>(number_of(*self, "damage_type", DAMAGE_PHYSICAL));
    // Damage is drawn separately for each target and rounded down: a draw of 14.7 deals 14. The
    // icicle's own flags and bans decide who can be hit, or 0 for both if it has none.
    for (const EntityPtr& t : find_targets_in_range(store, store.entities, to, 0, radius, flags, bans))
        s35_damage(store, self->id, t->id, std::floor(uniform(store, lo, hi)), type);
    queue_sounds(store, self->extra.get("sound_hit"));
    if (b.hit_decal) {
        if (const EntityPtr d = s35_spawn(store, b.hit_decal->view(), to)) {
            // The decal takes over the random scale given in y_cluster, so a small icicle leaves a
            // small mark.
            if (d->render && !d->render->sprites.empty() && self->render && !self->render->sprites.empty())
                d->render->sprites.front()->scale = self->render->sprites.front()->scale;
        }
    }
    queue_remove(store, self);
}

// Shows the cluster's effects once for all its icicles. It waits for the flag that icicle_update
// raises on landing, so they appear at the first impact and not when the cluster is thrown.
Task<> cluster_update(EntityPtr self, Store& store, Ref<MainScript>) {
    s10_set(*self, "_spawn", false);
    while (!s10_flag(*self, "_spawn")) co_await next_tick();
    for (const char* key : {"hit_fx", "hit_decal"}) {
        // An absent or empty name means that the effect is left out.
        const std::string name(self->extra.get(key).string_or(""));
        if (!name.empty()) s35_spawn(store, name, where(*self));
    }
    queue_remove(store, self);
}

}  // namespace

StageScript stage_10_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.update = &level10_update;
    LevelNeed every;
    every.entities = {{std::string(k_s10_door), 1}, {std::string(k_s10_swipe), 1}, {std::string(k_s10_icicles), 1}};
    LevelNeed story;
    // The boss wave and his path node are needed only in these modes, since the script returns
    // before using them in the others. The three objects are asked for in all modes.
    story.modes = {GAME_MODE_CAMPAIGN, GAME_MODE_ZQ1};
    story.manual_waves = {"BOSS1"};
    story.paths = {{k_boss_path, k_boss_node}};
    s.needs = {every, story};
    return s;
}

void register_stage_10_icicle_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t[k_s10_icicles].update = &icicles_update;
    // The event only files a request; the throwing is left to the update routine, which waits for
    // the door.
    t[k_s10_icicles].events["on_event"] = &icicles_on_event;
    t["decal_stage_10_jt_door_icicle"].update = &icicle_update;
    t["controller_stage_10_jt_icicle_cluster"].update = &cluster_update;
}

void register_stage_10_behaviours(EntityDb& db) {
    register_stage_10_icicle_behaviours(db);
    register_stage_10_object_behaviours(db);
    register_stage_10_boss_behaviours(db);
    register_stage_10_puddle_behaviours(db);
}

}  // namespace zq::game
