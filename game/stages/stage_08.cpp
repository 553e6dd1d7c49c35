// Stage 8's script: the opening cinematic and where the heroes stand, the
// phases it sets (1 after the opening, 2 with wave group 5, 3 after the
// boss's cart has exploded), the goblins' tower strikes, the boss with the
// screen shaking to its steps, and the end into "level_08_end". In the
// modes without a boss the phase controller opens the city at once and the
// heroes wait at its gate. The developer switch `skip_to_boss` starts the
// inner-wall layout and sends the waves before the boss's group at once.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/text_case.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_boss.hpp"
#include "game/stages/stage_08_crows.hpp"
#include "game/stages/stage_08_objects.hpp"
#include "game/stages/stage_08_phases.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"

namespace zq::game {
namespace {

// Paths are numbered from 1, so the loop over them runs from 1 to 7 inclusive.
constexpr int k_paths = 7;
constexpr double k_phase_2_group = 5;
constexpr double k_boss_group = 15;
constexpr Vec2 k_camera_end{345, 400};
constexpr double k_hero_walk_limit = 10;
constexpr std::string_view k_phases = "controller_stage_08_phases";
constexpr std::string_view k_defend_point = "decal_defend_point5";

// The roads' last nodes lie under the walls: only towers near them may shoot there.
void mark_gate_nodes(Store& store) {
    // Two nested ranges are marked at the end of each road. For an end node of 100, `NF_RANGE`
    // starts at 92, or at 88 on path 2, and `NF_ALL` covers 96 to 100. A path without an end node
    // is skipped.
    PathDb* paths = store.services.path_db;
    if (!paths) return;
    for (int pi = 1; pi <= k_paths; ++pi) {
        const std::optional<int> end = paths->get_end_node(pi);
        if (!end) continue;
        paths->add_invalid_range(pi, *end - (pi == 2 ? 12 : 8), *end, NF_RANGE);
        paths->add_invalid_range(pi, *end - 4, *end, NF_ALL);
    }
}

EntityPtr phase_controller(Store& store) {
    return s35_find(store, k_phases, true);
}

// The phase is passed on through the controller's `current_phase` field; without a controller the
// call has no effect.
void set_phase(Store& store, double phase) {
    if (EntityPtr c = phase_controller(store)) c->extra.set("current_phase", Value(phase));
}

// The condition is tested before the first yield, so one that already holds costs no tick. Callers
// may capture their locals by reference, because their own frame stays alive while they wait for
// this task.
Task<> y_until(std::function<bool()> done) {
    while (!done()) co_await next_tick();
}

bool has_template(const Store& store, std::string_view name) {
    return store.services.db && store.services.db->find_template(name);
}

// Objects another part of the stage may not have: made only when their template exists.
EntityPtr spawn_if_known(Store& store, std::string_view name) {
    return has_template(store, name) ? s35_spawn(store, name, Vec2{512, 384}) : EntityPtr();
}

// Read from the level's own `extra` table; without a level the stage starts normally.
bool skip_to_boss(const Store& store) {
    return store.level && store.level->extra.get("skip_to_boss").truthy();
}

// `i` counts from 1, like the team table. An empty slot, a team that is too short or a hero not
// found on the stage all give a null pointer, so callers test for it.
EntityPtr team_hero(Store& store, std::size_t i) {
    const Table* team = store.selected_team.if_table();
    const std::string name = team && team->length() >= i ? std::string(team->at(i).string_or("")) : std::string();
    return name.empty() ? EntityPtr() : s35_find(store, name, true);
}

// The defend points, each with the phase its x gives against the controller's limits.
std::vector<std::pair<int, EntityPtr>> defend_points(Store& store) {
    std::vector<std::pair<int, EntityPtr>> out;
    const EntityPtr c = phase_controller(store);
    const Table* limits = c ? free_field(*c, "flags_limits_x").if_table() : nullptr;
    for (const EntityPtr& d : find_all_t(&store, k_defend_point)) {
        const int phase = limits && limits->length() >= 2
                              ? stage_08_phase_of_x(where(*d).x, limits->at(1).number_or(0), limits->at(2).number_or(0))
                              : 1;
        out.emplace_back(phase, d);
    }
    return out;
}

// Gives the hero a new place to stand. A new `Pos` is made instead of changing the old one, so
// whatever still holds the old object keeps its values. With `put_there` the hero is also moved to
// the place and has no way left to walk.
void new_rally(Entity& hero, Vec2 at, bool put_there) {
    if (hero.nav_rally) {
        hero.nav_rally->new_ = true;
        hero.nav_rally->center = at;
        hero.nav_rally->pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
    }
    if (put_there && hero.pos) {
        hero.pos->x = at.x;
        hero.pos->y = at.y;
    }
}

void face(Entity& hero, bool left) {
    if (hero.render && !hero.render->sprites.empty()) hero.render->sprites.front()->flip_x = left;
}

bool teleports(const Entity& hero) {
    return hero.teleport && !hero.teleport->extra.get("disabled").truthy();
}

double sprite_z(const Entity& e) {
    return e.render && !e.render->sprites.empty() ? e.render->sprites.front()->z : 0;
}

void set_sprite_z(Entity& e, double z) {
    if (e.render && !e.render->sprites.empty()) e.render->sprites.front()->z = z;
}

// The hero's line: its own text when the locale has one, else the default line.
std::string line_key(const Store& store, const Entity& hero, std::string_view default_suffix) {
    std::string name(hero.template_name.view());
    for (std::size_t at; (at = name.find("hero_")) != std::string::npos;) name.erase(at, 5);
    const std::string key = ascii_upper(name) + "_TAUNT_STAGE_08_INTRO";
    const bool known = store.services.text && store.services.text(key) != key;
    return known ? key : "DEFAULT_TAUNT_STAGE_08_INTRO" + std::string(default_suffix);
}

// The height of the health bar picks the balloon. A bar at 40 is not tall, so the balloon moves by
// 55 and takes the "_NORMAL" form; a bar at 120 leaves the position alone and takes "_TALL".
void say_line(Store& store, const Entity& hero, std::string_view balloon, std::string_view default_suffix) {
    Vec2 at = where(hero);
    if (const std::optional<Vec2> off = point_of(free_field(hero, "text_balloon_offset"))) at = at + *off;
    const double bar = hero.health_bar ? hero.health_bar->offset.y : 0;
    const bool tall = bar > 100;
    if (!tall) at.y += bar + 15;
    emit_signal(store, "show-balloon_tutorial-pos", Value(std::string(balloon) + (tall ? "_TALL" : "_NORMAL")),
                Value(false), Value(Table::make_record({{"x", at.x}, {"y", at.y}})),
                Value(line_key(store, hero, default_suffix)));
}

// Whom the opening moves. Each pointer may be null and is tested before use, so the stage also
// starts with one hero or none.
struct Cast {
    EntityPtr hero_1, hero_2, first_point, second_point;
    std::vector<EntityPtr> citizens;
};

Cast find_cast(Store& store) {
    Cast c;
    c.hero_1 = team_hero(store, 1);
    c.hero_2 = team_hero(store, 2);
    for (std::string_view name : {"controller_stage_08_citizens_1", "controller_stage_08_citizens_2"})
        if (EntityPtr e = s35_find(store, name, true)) c.citizens.push_back(e);
    // The heroes stand at the outer wall's two gates, the first on the lower road.
    std::vector<EntityPtr> outer;
    for (const auto& [phase, d] : defend_points(store))
        if (phase == 1) outer.push_back(d);
    // The point with the larger y comes first: of two points at 300 and 420, the one at 420 goes
    // to the first hero. With only one point the second hero is given none.
    std::sort(outer.begin(), outer.end(),
              [](const EntityPtr& a, const EntityPtr& b) { return where(*a).y > where(*b).y; });
    if (!outer.empty()) c.first_point = outer.front();
    if (outer.size() > 1) c.second_point = outer[1];
    return c;
}

// Takes the cast by value so that the coroutine's frame holds its own pointers across all the
// waits. Phase 1 is set after waits of 2, 2, 1.5 and 1, and the heroes get their orders one
// further wait later, when the citizens have long been told to run.
Task<> y_opening(Store& store, Cast c) {
    s35_pan(store, 2, {500, 450}, 1.3);
    s35_open_cinematic(store);
    Task<bool> w1 = y_wait(store, 2);
    co_await std::move(w1);
    if (c.hero_2) say_line(store, *c.hero_2, "S08_INTRO_01", "_0001");
    Task<bool> w2 = y_wait(store, 2);
    co_await std::move(w2);
    if (c.hero_1) say_line(store, *c.hero_1, "S08_INTRO_02", "_0002");
    Task<bool> w3 = y_wait(store, 1.5);
    co_await std::move(w3);
    s35_pan(store, 2, k_camera_end, 1.3);
    for (const EntityPtr& c_ : c.citizens) c_->extra.set("trigger_run", Value(true));
    queue_sound(store, Name("Stage08ScaredCrowd"));
    std::vector<EntityPtr> covered;
    for (const EntityPtr& h : {c.hero_1, c.hero_2}) {
        if (!h) continue;
        face(*h, true);
        // Only heroes that walk and are drawn at the usual depth are moved to the covers' depth;
        // they are remembered so that just these are put back at the end.
        if (sprite_z(*h) == Z_OBJECTS && !teleports(*h)) {
            set_sprite_z(*h, Z_BACKGROUND_COVERS);
            covered.push_back(h);
        }
    }
    Task<bool> w4 = y_wait(store, 1);
    co_await std::move(w4);
    set_phase(store, 1);
    Task<bool> w5 = y_wait(store, 1);
    co_await std::move(w5);
    if (c.hero_1 && c.first_point) new_rally(*c.hero_1, where(*c.first_point), false);
    // The second hero first steps 80 to the left and is sent to the gate below, once the cinematic
    // has been told to close.
    if (c.hero_2 && !teleports(*c.hero_2)) new_rally(*c.hero_2, where(*c.hero_2) - Vec2{80, 0}, false);
    s35_close_cinematic(store, 2, k_camera_end);
    if (c.hero_2 && c.second_point) {
        const EntityPtr hero = c.hero_2;
        const Vec2 point = where(*c.second_point);
        // Compares squared distances, so near means less than 10 away: an offset of (6, 7) gives
        // 85 and counts, (6, 8) gives exactly 100 and does not.
        const auto near = [](Vec2 a, Vec2 b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) < 100; };
        // A hero held up on its way must not hold up the stage: the wait is bounded.
        Task<bool> walk = y_wait(store, k_hero_walk_limit, [&] {
            const Vec2 at = where(*hero);
            const std::optional<Vec2> centre = hero->nav_rally ? hero->nav_rally->center : std::nullopt;
            return (centre && near(at, *centre)) || near(at, point) || is_dead(*hero);
        });
        co_await std::move(walk);
        new_rally(*hero, point, false);
    }
    Task<bool> w6 = y_wait(store, 2);
    co_await std::move(w6);
    // A depth that something else has changed in the meantime is left as it is.
    for (const EntityPtr& h : covered)
        if (sprite_z(*h) == Z_BACKGROUND_COVERS) set_sprite_z(*h, Z_OBJECTS);
}

// Brings the stage to where the opening would leave it, without waiting: the heroes are put on
// their points instead of walking there. `restarted` is set on the citizens and on the phase
// controller along with the usual fields, to tell this start from the one with the opening.
void start_at_once(Store& store, const Cast& c) {
    if (store.level_mode == GAME_MODE_CAMPAIGN) s35_pan(store, 0, k_camera_end, 1.3);
    for (const EntityPtr& e : c.citizens) {
        e->extra.set("trigger_run", Value(true));
        e->extra.set("restarted", Value(true));
    }
    queue_sound(store, Name("Stage08ScaredCrowd"));
    if (c.hero_1 && c.first_point) new_rally(*c.hero_1, where(*c.first_point), true);
    if (c.hero_2 && c.second_point) new_rally(*c.hero_2, where(*c.second_point), true);
    if (EntityPtr phases = phase_controller(store)) {
        phases->extra.set("current_phase", Value(1.0));
        phases->extra.set("restarted", Value(true));
    }
}

void start_strikes(Store& store) {
    (void)spawn_if_known(store, "controller_stage_08_tower_stun");
}

// The flag is written straight after the spawn with no yield in between, so the strike is marked
// before the stage ticks again.
EntityPtr opening_strike(Store& store) {
    EntityPtr s = spawn_if_known(store, "controller_stage_08_tower_stun_moment");
    if (s) s->extra.set("skip_goblin_anim", Value(true));
    return s;
}

// The boss is made at the origin and then moved to the first node of its path, so its position and
// its path agree when it is queued.
EntityPtr insert_boss(Store& store) {
    EntityPtr boss = make_at(store, "enemy_boss_stage_08", Vec2{});
    PathDb* paths = store.services.path_db;
    if (!boss || !boss->nav_path || !paths) return boss;
    boss->nav_path->pi = k_stage_08_boss_path;
    boss->nav_path->spi = 3;
    boss->nav_path->ni = 1;
    if (const std::optional<Vec2> at = paths->node_pos({k_stage_08_boss_path, 3, 1}); at && boss->pos) {
        boss->pos->x = at->x;
        boss->pos->y = at->y;
    }
    queue_insert(store, boss);
    // The path is activated and in the same step closed from node 1 to its end for `NF_ALL`.
    paths->activate_path(k_stage_08_boss_path);
    // The boss's path controller opens the road behind the cart.
    paths->add_invalid_range(k_stage_08_boss_path, 1, paths->get_end_node(k_stage_08_boss_path), NF_ALL);
    return boss;
}

// The boss's steps shake the screen, weaker each cycle, until it rages.
Task<> y_step_shakes(Store& store, EntityPtr boss) {
    // Death counts as rage here, so the loop cannot outlast the boss. Each wait takes this test
    // too and breaks off as soon as it holds.
    const auto enraged = [boss] { return free_field(*boss, "enraged").truthy() || is_dead(*boss); };
    for (int cycle = 1; !enraged(); ++cycle) {
        Task<bool> lead = y_wait(store, fts(37), enraged);
        co_await std::move(lead);
        for (int beat = 0; beat < 4; ++beat) {
            if (beat > 0) {
                Task<bool> gap = y_wait(store, fts(56), enraged);
                co_await std::move(gap);
            }
            if (cycle <= 4) {
                // Cycles 1, 2 and 3 give a strength of 0.6, 0.4 and 0.2; cycle 4 would give 0 and
                // is held at 0.2. The last argument follows the same fall but may go down to 0.1.
                // From the fifth cycle on the loop keeps its timing without shaking.
                const double strength = std::max(0.8 - 0.2 * cycle, 0.2);
                s35_shake(store, strength, 0.2, std::max(0.8 - 0.2 * cycle, 0.1));
            }
            if (enraged()) co_return;
        }
        Task<bool> tail = y_wait(store, fts(16), enraged);
        co_await std::move(tail);
    }
}

// Runs the stage from wave group 5 to the boss's end. The steps are strictly in order, each
// waiting for the one before, and a condition that has already been met, as after the developer
// start, is passed without delay.
Task<> y_boss_fight(Store& store) {
    co_await y_until([&] { return store.wave_group_number >= k_phase_2_group; });
    if (store.services.grid) {
        try {
            store.services.grid->set_grid("default");
        } catch (const std::exception& e) {
            // A grid that cannot be set is logged and the fight goes on with the one in place.
            level_log(store, LogLevel::error, "stage 8: %s", e.what());
        }
    }
    set_phase(store, 2);
    start_strikes(store);
    (void)opening_strike(store);
    // Sets the two opening strikes 0.7 apart, so they do not fall together.
    Task<bool> apart = y_wait(store, 0.7);
    co_await std::move(apart);
    (void)opening_strike(store);

    co_await y_until([&] { return store.wave_group_number >= k_boss_group; });
    stop_sound(store, Name("MusicBattlePrep_08"));
    queue_sound(store, Name("MusicBossFight_8"));
    const EntityPtr boss = insert_boss(store);
    if (!boss) co_return;
    // A queued boss is not in the store yet. Without this wait the test for `gone` below could
    // take a boss that has not entered for one that has left.
    co_await y_until([&] { return store.entities.count(boss->id) > 0; });
    Task<> steps = y_step_shakes(store, boss);
    // The shaking is awaited, not run alongside, so nothing below starts before the boss rages or
    // dies.
    co_await std::move(steps);
    // A boss taken out of the store counts as gone even if it is not dead; the pointer held here
    // keeps its fields readable after the removal.
    const auto gone = [&] { return is_dead(*boss) || !store.entities.count(boss->id); };
    co_await y_until([&] { return free_field(*boss, "triggered_explosion").truthy() || gone(); });
    // A boss that goes before its cart explodes skips phase 3 and the swordsmen, and the stage
    // moves straight to its end.
    if (!gone()) {
        Task<bool> after = y_wait(store, fts(60));
        co_await std::move(after);
        set_phase(store, 3);
        boss->extra.set("ready_to_get_up", Value(true));
        if (EntityPtr guard = spawn_if_known(store, "controller_stage_08_templar_swordsmen"))
            guard->extra.set("path_id", Value(boss->nav_path ? boss->nav_path->pi : k_stage_08_boss_path));
    }
    co_await y_until(gone);
    emit_signal(store, "boss_fight_end");
    Task<bool> w1 = y_wait(store, 1);
    co_await std::move(w1);
    emit_signal(store, "acaroth-still-stands-stage08");
    Task<bool> w2 = y_wait(store, 3);
    co_await std::move(w2);
    // Only the campaign leads on to another item; in the other boss mode the outcome is left as it
    // was.
    if (store.level_mode == GAME_MODE_CAMPAIGN)
        store.custom_game_outcome = Value(Table::make_record({{"after_victory_screen", Value(true)},
                                                              {"next_item_name", Value("level_08_end")},
                                                              {"postpone_unload", Value(true)}}));
}

// The developer start at the boss: the inner wall at once, and every wave
// before the boss's group sent without its enemies.
Task<> y_skip_to_boss(Store& store) {
    // Follows `start_at_once`, which sets phase 1, with no yield between the two, so phase 2 is
    // what remains when the stage next ticks.
    if (EntityPtr phases = phase_controller(store)) phases->extra.set("current_phase", Value(2.0));
    while (store.wave_group_number < k_boss_group) {
        // Asked for again on every tick until group 15 is reached, one yield per request so that
        // the stage can act on it.
        store.force_next_wave = true;
        co_await next_tick();
    }
}

// The modes without a boss: the heroes wait at the city's gate.
void place_at_city_gate(Store& store) {
    for (std::string_view name : {"decal_stage_08_citizens_1", "decal_stage_08_citizens_2"})
        if (EntityPtr e = s35_find(store, name, true); e && e->render)
            for (auto& s : e->render->sprites) s->hidden = true;
    EntityPtr gate;
    // There is no early exit, so of several points in phase 3 the last one found is the gate.
    for (const auto& [phase, d] : defend_points(store))
        if (phase == 3) gate = d;
    if (!gate) return;
    // One offset for each of up to four heroes, so they do not stand on top of each other. With
    // the gate at (600, 400) the first hero stands at (630, 415); an empty team slot leaves its
    // place free.
    const Vec2 offsets[] = {{30, 15}, {0, -15}, {80, 15}, {80, -15}};
    for (std::size_t i = 0; i < 4; ++i) {
        const EntityPtr hero = team_hero(store, i + 1);
        if (!hero) continue;
        new_rally(*hero, where(*gate) + offsets[i], true);
        face(*hero, false);
    }
}

// Chooses the start by mode. Modes without a boss stay in the first branch until the stage is won.
// The others prepare in one of three ways, of which only a campaign with cutscenes plays the
// opening, and then all run the same boss fight.
Task<> level08_update(std::shared_ptr<StageScript>, Store& store) {
    mark_gate_nodes(store);
    const bool boss_modes = store.level_mode == GAME_MODE_CAMPAIGN || store.level_mode == GAME_MODE_ZQ1;
    if (!boss_modes) {
        // The heroic and endless modes too are played in the city's layout.
        set_phase(store, 3);
        place_at_city_gate(store);
        start_strikes(store);
        co_await y_stage_68_until_won(store);
        co_return;
    }
    co_await next_tick();
    const Cast cast = find_cast(store);
    if (skip_to_boss(store)) {
        start_at_once(store, cast);
        Task<> skip = y_skip_to_boss(store);
        co_await std::move(skip);
    } else if (store.level_mode == GAME_MODE_CAMPAIGN && !s35_cutscenes_skipped(store)) {
        Task<> opening = y_opening(store, cast);
        co_await std::move(opening);
    } else {
        // Reached by a campaign with its cutscenes skipped and by the other boss mode, which has
        // no opening.
        start_at_once(store, cast);
    }
    Task<> fight = y_boss_fight(store);
    co_await std::move(fight);
    level_log(store, LogLevel::debug, "-- WON");
}

// Marks the cutscenes as skippable in every mode, while the comic is set for the campaign alone.
void level08_preprocess(StageScript& level, Store& store) {
    level.skippable_cutscenes = Value(true);
    if (store.level_mode == GAME_MODE_CAMPAIGN) level.show_comic_idx = 4;
}

}  // namespace

// The update is a coroutine that spans the whole stage: when it returns, the script has nothing
// left to do.
StageScript stage_08_script() {
    StageScript s;
    s.preprocess = &level08_preprocess;
    s.init = &stage_68_insert_holders;
    s.update = &level08_update;
    return s;
}

void register_stage_08_behaviours(EntityDb& db) {
    register_stage_08_object_behaviours(db);
    register_stage_08_phase_behaviours(db);
    register_stage_08_boss_behaviours(db);
    register_stage_08_crow_behaviours(db);
}

}  // namespace zq::game
