/*
 * Runs one stage from load to victory as hooks on a StageScript. Loading creates the entities and
 * leaves the ids of Veduzez and the flagship, plus the cinematic decision, in level.extra; the
 * update coroutine reads them back later, so load has to run first. Update then goes through the
 * optional intro, the waves and, in the story modes, the boss landing and fight. Script and
 * entities talk through extra fields: _hold freezes archers and boss, _boss_requested and
 * _in_position pass between script and flagship. The registration functions at the end put the
 * script, behaviours and templates into their tables.
 */
#include "game/stages/stage_24.hpp"

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/balance/balance_table.hpp"
#include "game/balance/game_data_dir.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/game_enemies.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_test_case.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/towers/tower_templates.hpp"

namespace zq::game {
namespace {

constexpr Vec2 k_intro_pos{612, 384};
constexpr double k_intro_ships_speed = 0.75;
// The landing plays at 30 * 0.75 = 22.5 frames a second. The sound and door times in y_intro are
// worked out from this same value, so a change of speed moves them along with the sprites.
constexpr double k_intro_fps = 30 * k_intro_ships_speed;
constexpr double k_intro_first_frame = 0;
constexpr double k_door_slam_frames[] = {96, 105};
constexpr double k_doors_open_frame = 139;
constexpr Vec2 k_cam_from{523, 768};
constexpr double k_cam_faro_zoom = 1.3;
constexpr Vec2 k_cam_to{1212, 384};
constexpr double k_cam_zoom = 0;
constexpr double k_faro_hold = 1;
constexpr double k_cam_pan_time = 2;
// The ship decals go in this long before the first pan ends: with a pan of 2 seconds the wait is
// 1.5, and the ships are already moving when the camera arrives.
constexpr double k_ships_lead = 0.5;
constexpr double k_cam_time = 1.5;
constexpr double k_veduzez_quote_time = 2;
constexpr Vec2 k_boss_cam_pos{856, 250};
constexpr double k_boss_cam_zoom = 1.2;
constexpr double k_boss_cam_time = 1.5;
constexpr Vec2 k_boss_balloon_pos{933, 238};
constexpr double k_boss_spawn_frame = 95;
constexpr Vec2 k_boss_spawn_pos{701, 259};
constexpr double k_faro_charge_delay = 2;
constexpr Vec2 k_veduzez_pos{522, 350};

struct IntroDecal {
    const char* t;
    Vec2 at;
};
constexpr IntroDecal k_intro_decals[] = {
    {"decal_stage_24_intro_ship_1", {632, 384}}, {"decal_stage_24_intro_ship_2", {542, 384}},
    {"decal_stage_24_intro_ship_3", k_intro_pos}, {"decal_stage_24_intro_bridge_1", k_intro_pos},
    {"decal_stage_24_intro_bridge_2", k_intro_pos}};

// Decides who gets the stage's own Veduzez, the intro and the boss. It has to agree with the modes
// listed under story in stage_24_script, which ask for the boss's manual wave.
bool story_mode(const Store& store) {
    return store.level_mode == GAME_MODE_CAMPAIGN || store.level_mode == GAME_MODE_ZQ1;
}

bool skip_param(const Store& store) {
    return store.level && store.level->extra.get("skip_cutscenes").truthy();
}

// Tests before it waits, so a condition that already holds costs no tick. The function is held by
// reference: await the task in the expression that makes it, as the callers here do, or a
// temporary lambda would be gone by the next test.
Task<> y_until(const std::function<bool()>& done) {
    while (!done()) co_await next_tick();
}

void pan(Store& store, double seconds, Vec2 at, double zoom) {
    s35_pan(store, seconds, at, zoom);
}

void balloon(Store& store, const char* id, Vec2 at) {
    emit_signal(store, "show-balloon_tutorial-pos", Value(id), Value(false),
                Value(Table::make_record({{"x", at.x}, {"y", at.y}})));
}

// Queues one archer for each attach point of the ship, counted from 1. A ship without the table
// gets none, and an archer that cannot be made is skipped. They start at the ship's own position
// and carry its id and their point, so the ship must have its id by now.
void add_archers(Store& store, const EntityPtr& ship, bool hold) {
    const Table* points = free_field(*ship, "archer_attach_points").if_table();
    for (std::size_t i = 1; points && i <= points->length(); ++i) {
        EntityPtr a = make_at(store, k_s24_archer, where(*ship));
        if (!a) continue;
        a->extra.set("ship_id", static_cast<double>(ship->id));
        a->extra.set("attach_point", points->at(i));
        a->extra.set("_hold", hold);
        queue_insert(store, a);
    }
}

void hold_archers(Store& store, bool hold) {
    for (const EntityPtr& a : find_all_t(&store, k_s24_archer)) a->extra.set("_hold", hold);
    // Archers queued during this tick are still among the pending inserts, so both lists are
    // walked; otherwise a new archer would miss the change.
    for (const EntityPtr& e : store.pending_inserts)
        if (e->template_name.view() == k_s24_archer) e->extra.set("_hold", hold);
}

// Called once per stage start: from load with play false when there is no cinematic, or from
// y_intro with play true. In the second case the first sprite is switched to the start animation
// at the intro's speed, and the archers are created held until y_intro lets them go.
void insert_intro_decals(Store& store, bool play) {
    for (const IntroDecal& d : k_intro_decals) {
        EntityPtr e = make_at(store, d.t, d.at);
        if (!e) continue;
        e->extra.set("play_intro", play);
        e->extra.set("intro_skip", k_intro_first_frame / k_intro_fps);
        if (play && e->render && !e->render->sprites.empty()) {
            Sprite& s = *e->render->sprites.front();
            s.name = Name("start");
            s.fps = k_intro_fps;
        }
        queue_insert(store, e);
        if (free_field(*e, "archer_attach_points").if_table()) add_archers(store, e, play);
    }
}

// Looks her up afresh by id, so the result is null once she is off the stage, and also in the
// modes where load left the field empty.
EntityPtr veduzez_of(const StageScript& level, Store& store) {
    const Value& id = level.extra.get("veduzez");
    return id.is_number() ? find_entity(store, static_cast<EntityId>(id.as_number())) : EntityPtr();
}

// Also searches the pending inserts, because load stores the id while the flagship is only queued.
EntityPtr flagship_of(const StageScript& level, Store& store) {
    const Value& id = level.extra.get("flagship");
    if (!id.is_number()) return {};
    const auto want = static_cast<EntityId>(id.as_number());
    if (EntityPtr f = find_entity(store, want)) return f;
    for (const EntityPtr& e : store.pending_inserts)
        if (e->id == want) return e;
    return {};
}

void level24_load(StageScript& level, Store& store) {
    // Cleared first, so that veduzez_of finds no number when the mode is not a story mode or the
    // hero could not be inserted.
    level.extra.set("veduzez", Value());
    if (story_mode(store)) {
        // The stage's own Veduzez joins the party; she skips her entrance.
        if (EntityPtr hero = insert_hero(store, k_s24_veduzez, k_veduzez_pos)) {
            hero->extra.set("ignore_in_animation", true);
            level.extra.set("veduzez", static_cast<double>(hero->id));
        }
    }
    EntityPtr flagship = make_at(store, k_s24_flagship, k_intro_pos);
    if (!flagship) throw std::runtime_error("stage 24 cannot make its flagship");
    queue_insert(store, flagship);
    level.extra.set("flagship", static_cast<double>(flagship->id));
    for (int n : {1, 2}) {
        EntityPtr ship = make_at(store, std::string(k_s24_ship_prefix) + std::to_string(n), k_intro_pos);
        if (!ship) throw std::runtime_error("stage 24 cannot make troop ship " + std::to_string(n));
        // Only the second ship starts docked, and only in iron mode; in the other modes the field
        // is set to false for both.
        ship->extra.set("_start_docked", n == 2 && store.level_mode == GAME_MODE_IRON);
        queue_insert(store, ship);
        add_archers(store, ship, false);
    }
    // The intro plays on a first attempt in a story mode without the skip parameter. A restart
    // goes straight to the landed decals, which are queued here because y_intro will not run to do
    // it.
    const bool cinematic = story_mode(store) && !store.restarted && !skip_param(store);
    level.extra.set("cinematic", cinematic);
    if (!cinematic) insert_intro_decals(store, false);
}

std::vector<EntityPtr> intro_heroes(const StageScript& level, Store& store) {
    std::vector<EntityPtr> out = store.hero_team;
    if (EntityPtr v = veduzez_of(level, store)) out.push_back(v);
    return out;
}

// Holds the heroes and archers still, shows the lighthouse, pans to the sea and lets the ships
// land, then returns to the start position for the quote. Everything changed at the top (flip
// chances, archers, GUI, cinematic state) is undone at the bottom, so a new early exit would have
// to undo it too.
Task<> y_intro(StageScript& level, Store& store) {
    const EntityPtr veduzez = veduzez_of(level, store);
    const std::vector<EntityPtr> heroes = intro_heroes(level, store);
    std::vector<double> chances;
    for (const EntityPtr& h : heroes) {
        // One entry is pushed for every hero, 0 for those without idle_flip, so that chances[i]
        // still belongs to heroes[i] when the values are put back.
        chances.push_back(h->idle_flip ? h->idle_flip->chance : 0);
        if (h->idle_flip) h->idle_flip->chance = 0;
        if (h->render && !h->render->sprites.empty()) h->render->sprites.front()->flip_x = false;
    }
    emit_signal(store, "hide-gui");
    emit_signal(store, "start-cinematic");
    pan(store, 0, k_cam_from, k_cam_faro_zoom);
    co_await next_tick();
    hold_archers(store, true);
    co_await y_wait(store, k_faro_hold);
    pan(store, k_cam_pan_time, k_cam_to, k_cam_zoom);
    co_await y_wait(store, k_cam_pan_time - k_ships_lead);
    insert_intro_decals(store, true);
    queue_sound(store, Name("Stage24IntroCinematicShipArrive"));
    // Taken right after the decals are queued. The sounds and the door are timed from this one
    // moment rather than from each other, so late ticks do not add up.
    const double start = store.tick_ts;
    for (double f : k_door_slam_frames) {
        // A frame counted from 1 begins after f - 1 whole frames: 96 gives 95 / 22.5, about 4.22
        // seconds, and 105 gives 104 / 22.5, about 4.62.
        const double at = start + (f - 1 - k_intro_first_frame) / k_intro_fps;
        co_await y_until([&] { return time_reached(store.tick_ts, at); });
        queue_sound(store, Name("Stage24IntroCinematicShipDoorSlam"));
    }
    // Here the full frame count is used: 139 / 22.5 is about 6.18 seconds after the start.
    const double open_at = start + (k_doors_open_frame - k_intro_first_frame) / k_intro_fps;
    co_await y_until([&] { return time_reached(store.tick_ts, open_at); });
    const Vec2 start_pos = point_of(rec(level.custom_start_pos, "pos")).value_or(Vec2{512, 384});
    pan(store, k_cam_time, start_pos, k_cam_zoom);
    co_await y_wait(store, k_cam_time);
    if (veduzez) {
        balloon(store, "S24_INTRO_01", where(*veduzez) + Vec2{0, 50});
        co_await y_wait(store, k_veduzez_quote_time);
    }
    for (std::size_t i = 0; i < heroes.size(); ++i)
        if (heroes[i]->idle_flip) heroes[i]->idle_flip->chance = chances[i];
    hold_archers(store, false);
    emit_signal(store, "show-gui");
    emit_signal(store, "end-cinematic");
}

// Called on every tick of the waves, since arrows can turn up at any time; those already at the
// right level are left alone.
void lift_path_arrows(Store& store) {
    for (const EntityPtr& e : find_all_t(&store, "decal_path_marching_ant")) {
        if (!e->render || e->render->sprites.empty()) continue;
        Sprite& s = *e->render->sprites.front();
        if (s.z != Z_OBJECTS) s.z = Z_OBJECTS;
    }
}

// The flagship's frame of its current animation, from the animation's start.
bool shows_frame(const Store& store, const Sprite& s, double frame) {
    // The frame is the elapsed time at 30 a second, rounded up: frame 95 shows once more than 94 /
    // 30 seconds, about 3.13, have passed. The small subtraction keeps a product a hair above 94
    // from counting as 95 too early.
    return std::ceil((store.tick_ts - s.ts) * 30 - 1e-9) >= frame;
}

// Lands the boss and returns it still held; the caller frees it. The skip parameter drops the
// camera, GUI and balloon parts, but the ship's animations play regardless, since the boss appears
// at a set frame of the last one.
Task<EntityPtr> y_boss_cinematic(StageScript& level, Store& store, EntityPtr flagship) {
    flagship->extra.set("_boss_requested", true);
    // The flagship may still be under way, so nothing more happens until it reports its place.
    co_await y_until([&] { return free_field(*flagship, "_in_position").truthy(); });
    const EntityPtr faro = s35_find(store, k_s24_faro);
    // Read before the cinematic, so that the end knows whether the lighthouse was ready when the
    // fight was called.
    const bool charged = faro && faro->ui && faro->ui->can_click;
    const bool camera = !skip_param(store);
    if (camera) {
        emit_signal(store, "hide-gui");
        emit_signal(store, "start-cinematic");
        hold_archers(store, true);
        pan(store, k_boss_cam_time, k_boss_cam_pos, k_boss_cam_zoom);
        co_await y_wait(store, k_boss_cam_time);
    }
    Sprite& ship = *flagship->render->sprites.front();
    ship.prefix = Name("elf3queenshipcinematicDef");
    animation_start(flagship, Name("queen_cinematic_transitioninto"), std::nullopt, store.tick_ts, false, 1);
    co_await y_animation_wait(store, flagship);
    animation_start(flagship, Name("queen_cinematic_talk_loop"), std::nullopt, store.tick_ts, true, 1);
    if (camera) balloon(store, "S24_BOSS_01", k_boss_balloon_pos);
    co_await y_wait(store, free_field(*flagship, "cinematic_talk_duration").number_or(3));
    {
        // Lets the talk loop finish the run it is in, so the closing animation does not cut it in
        // the middle.
        const double runs = ship.runs;
        co_await y_until([&] { return static_cast<double>(ship.runs) > runs; });
    }
    if (camera) emit_signal(store, "hide-balloon-tutorial");
    animation_start(flagship, Name("queen_cinematic_end"), std::nullopt, store.tick_ts, false, 1);
    queue_sound(store, Name("Stage24BossFightCinematicZorovuzEnter"),
                Value(Table::make_record({{"delay", fts(1)}})));
    // Waits 91 frames, four short of the reveal. The boss is made and queued in that gap and is on
    // the stage, hidden, when its frame comes.
    co_await y_wait(store, fts(k_boss_spawn_frame - 4));
    EntityPtr boss = store.services.db->create_entity(k_s24_boss);
    if (!boss) throw std::runtime_error("stage 24 cannot make its boss");
    const Table* segments = free_field(*boss, "path_segments").if_table();
    // The road comes from the boss's first path segment, or 1 without segments. The node is the
    // one on that road nearest the landing point; the boss itself stands exactly on the landing
    // point, not on the node.
    const int pi = segments ? static_cast<int>(rec(segments->at(1), "path").number_or(1)) : 1;
    int ni = 1;
    if (const PathDb* paths = store.services.path_db) {
        NearestQuery q;
        q.paths = std::vector<int>{pi};
        const std::vector<NearestNode> near = paths->nearest_nodes(k_boss_spawn_pos.x, k_boss_spawn_pos.y, q);
        if (!near.empty()) ni = near.front().ni;
    }
    boss->pos->x = k_boss_spawn_pos.x;
    boss->pos->y = k_boss_spawn_pos.y;
    if (boss->nav_path) {
        boss->nav_path->pi = pi;
        boss->nav_path->spi = 1;
        boss->nav_path->ni = ni;
    }
    // Two locks for boss_update: it waits while the sprite is hidden before it plays the landing,
    // and afterwards idles while _hold is set.
    boss->render->sprites.front()->hidden = true;
    boss->extra.set("_hold", true);
    queue_insert(store, boss);
    const Sprite& end = ship;
    co_await y_until([&] { return shows_frame(store, end, k_boss_spawn_frame); });
    boss->render->sprites.front()->hidden = false;
    if (!is_seen(store, k_s24_boss)) {
        emit_signal(store, "wave-notification", "icon", std::string(k_s24_boss));
        (void)mark_seen(store, k_s24_boss);
    }
    co_await y_animation_wait(store, flagship);
    animation_start(flagship, Name("noqueenloop"), std::nullopt, store.tick_ts, true, 1);
    if (camera) {
        const Vec2 start_pos = point_of(rec(level.custom_start_pos, "pos")).value_or(Vec2{512, 384});
        pan(store, k_boss_cam_time, start_pos, k_cam_zoom);
        co_await y_wait(store, k_boss_cam_time);
        hold_archers(store, false);
        emit_signal(store, "show-gui");
        emit_signal(store, "end-cinematic");
    }
    // A lighthouse that was not clickable before the cinematic gets its charge time set 2 seconds
    // from now; one that was ready is left as it is.
    if (faro && !charged) faro->extra.set("_charge_ts", store.tick_ts + k_faro_charge_delay);
    co_return boss;
}

Task<> level24_update(std::shared_ptr<StageScript> level, Store& store) {
    if (EntityPtr v = veduzez_of(*level, store)) emit_signal(store, "hero-added", Value(static_cast<double>(v->id)));
    if (level->extra.get("cinematic").truthy()) co_await y_intro(*level, store);
    // Path arrows are lifted for as long as waves are still to come. The other modes then end
    // here, while the story modes wait for the last enemy to go before calling the boss.
    while (!store.waves_finished) {
        lift_path_arrows(store);
        co_await next_tick();
    }
    if (!story_mode(store)) co_return;
    co_await y_until([&] { return !enemies_remain(store); });
    const EntityPtr flagship = flagship_of(*level, store);
    if (!flagship) throw std::runtime_error("stage 24 lost its flagship");
    const EntityPtr boss = co_await y_boss_cinematic(*level, store, flagship);
    // The stage's music is its battle music; the boss fight's replaces it.
    stop_sound(store, Name("MusicBattlePrep_24"));
    queue_sound(store, Name("MusicBossFight_24"));
    // Frees the boss from the idle loop in boss_update, after the music has changed.
    boss->extra.set("_hold", false);
    emit_signal(store, "boss_fight_start", Value(static_cast<double>(boss->id)));
    WaveDb* waves = wave_db_of(store);
    if (waves) waves->start_manual_wave("BOSS_1");
    // A boss that walks out at the exit (or is taken off otherwise) ends the
    // fight too, or the stage would never end.
    co_await y_until([&] { return is_dead(*boss) || !store.entities.contains(boss->id); });
    if (waves) waves->stop_manual_wave("BOSS_1");
    // Eggs are told to burn before the enemies are killed, so both are dealt with before the end
    // of the fight is announced.
    for (const EntityPtr& egg : find_all_t(&store, k_s24_egg)) egg->extra.set("burn", true);
    kill_all_enemies(store, false, false);
    emit_signal(store, "boss_fight_end");
    co_await y_wait(store, 3);
    // Only the campaign goes on to level_24_end after its victory screen; the first-edition mode
    // ends without a custom outcome.
    if (store.level_mode == GAME_MODE_CAMPAIGN) {
        store.custom_game_outcome = Value(Table::make_record(
            {{"after_victory_screen", true}, {"next_item_name", "level_24_end"}, {"postpone_unload", true}}));
    }
}

}  // namespace

StageScript stage_24_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.load = &level24_load;
    s.update = &level24_update;
    s.skippable_cutscenes = Value(true);
    // The lighthouse is placed by the level data; the fleet is the script's.
    LevelNeed every;
    every.entities.push_back({k_s24_faro, 1});
    for (const int pi : {1, 2, 3}) every.paths.push_back({pi, 90});
    LevelNeed story;
    story.modes = {GAME_MODE_CAMPAIGN, GAME_MODE_ZQ1};
    // Asked for only in the story modes, the ones in which level24_update gets as far as starting
    // this wave.
    story.manual_waves = {"BOSS_1"};
    s.needs = {every, story};
    return s;
}

void add_stage_scripts_24(StageScriptTable& table) {
    table.insert_or_assign("level24", stage_24_script());
    table.insert_or_assign("level9000", stage_test_case_script());
    register_stage_24_test_cases();
}

void register_stage_24_behaviours(EntityDb& db) {
    register_stage_24_fleet_behaviours(db);
    register_stage_24_faro_behaviours(db);
    register_stage_24_boss_behaviours(db);
}

// Any load error stops the start-up with the full report. The fleet's events are bound last, as
// they need the templates that the load has just added.
void register_stage_24_templates(EntityDb& db) {
    // The boss reads its hit points by difficulty, as the enemies' files do.
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance("stage templates");
    const std::filesystem::path file = game_data_dir() / "templates" / "stages" / "stage_24.tbl";
    const TemplateFileLoad load = load_enemy_templates(db, {file}, balance_lookup(*balance->root));
    if (!load.ok()) throw std::runtime_error(load.report());
    bind_stage_24_fleet_events(db);
}

}  // namespace zq::game
