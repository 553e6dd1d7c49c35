// Stage 18's script: three phases in the story modes, each with its open
// paths and (from the second) its own ground, changed after waves 5 and 9
// by the transitions, then the boss phase and the end into "level_18_end";
// in the other modes the stage is laid out once in the shape of a phase.
// Also the routines the transitions share.

#include "game/stages/stage_18.hpp"

#include <algorithm>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_18_kit.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/stages/stages_09_12.hpp"

namespace zq::game {

namespace s18 {

// The story modes run as one coroutine, level18_update: it lays out phase 1, waits for a wave
// limit, hands over to a transition, does the same again, then waits for the waves to end and
// starts the boss phase. The other modes apply one layout, remove the vuduva entities and wait for
// the waves to end. The phase table is the shared source for open paths, terrain grid and wave
// limits; callers pass a phase number counted from 1. Entities are looked up by template name when
// needed, so a step that depends on one has to run after the level has placed it.
const std::array<Phase, 3>& phases() {
    // Each row holds the open paths, the wave after which the phase begins, its grid and whether
    // the night background is forced. The table is built once and handed out by reference.
    static const std::array<Phase, 3> table{{
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 18, 19, 20, 21, 22}, 0, "", false},
        {{1, 4, 5, 8, 9, 10, 13, 14, 15, 16, 17, 20, 21, 22}, 5, "level18_fase_2", false},
        {{1, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21, 22}, 9, "level18_fase_3", true},
    }};
    return table;
}

// Scans the whole store and returns the first match, or null. An entity already marked for removal
// can still be returned; alive_here is the test for that.
EntityPtr find_entity(Store& store, std::string_view template_name) {
    for (const auto& [id, e] : store.entities)
        if (e->template_name.view() == template_name) return e;
    return {};
}

std::vector<EntityPtr> find_all(Store& store, std::string_view template_name) {
    return find_all_t(&store, template_name);
}

bool is_story_mode(const Store& store) {
    return store.level_mode == GAME_MODE_CAMPAIGN || store.level_mode == GAME_MODE_ZQ1;
}

// A store without a level counts as not skipped.
bool cutscenes_skipped(const Store& store) {
    return store.level && store.level->extra.get("skip_cutscenes").truthy();
}

// Hands the entity to the simulation within this call instead of queuing it. The on_queue hooks
// run first, so the systems have seen the entity before it is inserted. Without a simulation it
// takes the ordinary queue.
void insert_now(Store& store, const EntityPtr& e) {
    Simulation* sim = store.services.simulation;
    if (!e) return;
    if (!sim) {
        queue_insert(store, e);
        return;
    }
    for (const System* s : sim->systems_on_queue()) s->on_queue(e, store, true);
    sim->insert_entity(e);
}

// Looks once a tick, with no time limit; the nightfall entity stands for the level's entities
// being in the store.
Task<> y_wait_level_entities(Store& store) {
    while (!find_entity(store, k_nightfall)) co_await next_tick();
}

// Leaves only two flags on the entity; the change itself is not made here. If the entity is not in
// the store yet, the request is lost, not kept for later.
void trigger_nightfall(Store& store, bool instant) {
    const EntityPtr d = find_entity(store, k_nightfall);
    if (!d) return;
    d->extra.set("skip_anim", Value(instant));
    d->extra.set("triggered", Value(true));
}

// A body at (500, 300) puts the balloon at (495, 288).
Vec2 balcony_balloon_pos(const Entity& body) {
    return where(body) + Vec2{-5, -12};
}

// Works only while a group is waiting to be sent; a call at another time is dropped, not
// remembered.
void launch_next_wave(Store& store) {
    if (store.next_wave_group_ready) store.force_next_wave = true;
}

void stop_music(Store& store) {
    // The stage's music is its group's four pieces.
    for (const char* m : {"MusicBattlePrep_18", "MusicBattle_2_18", "MusicBossFight_18", "MusicBossPreFight_18"})
        stop_sound(store, Name(m));
}

// The stop comes first because the new piece is itself on the list that stop_music silences.
void switch_to_phase_2_music(Store& store) {
    stop_music(store);
    queue_sound(store, Name("MusicBattle_2_18"));
}

void pan(Store& store, const Camera& c) {
    emit_signal(store, "pan-zoom-camera", Value(c.seconds), Value(Table::make_record({{"x", c.at.x}, {"y", c.at.y}})),
                Value(c.zoom));
}

void balloon(Store& store, std::string_view id, Vec2 at) {
    emit_signal(store, "show-balloon_tutorial-pos", Value(std::string(id)), Value(false),
                Value(Table::make_record({{"x", at.x}, {"y", at.y}})));
}

bool shows(const Entity& e, std::string_view anim) {
    return e.render && !e.render->sprites.empty() && e.render->sprites.front()->name.view() == anim;
}

// Sprite index 1 is the first sprite. A null entity or one without sprites is passed over.
void start_anim(Store& store, const EntityPtr& e, std::string_view anim, bool loop) {
    if (!e || !e->render || e->render->sprites.empty()) return;
    animation_start(e, Name(anim), std::nullopt, store.tick_ts, LoopMode(loop), 1, true);
}

// Ends at whichever comes first: the animation finishes, the entity leaves the store, or the cap
// runs out. Started at 40 with a cap of 3, it waits no longer than the first tick at 43. The cap
// also ends the wait for an animation that loops. The entity must not be null, since its id is
// read.
Task<> y_anim_end(Store& store, EntityPtr e, double cap) {
    const double until = store.tick_ts + cap;
    while (!time_reached(store.tick_ts, until) && store.entities.contains(e->id) && !animation_finished(store, e, 1))
        co_await next_tick();
}

Task<> y_play(Store& store, EntityPtr e, std::string_view anim, double cap) {
    start_anim(store, e, anim, false);
    co_await y_anim_end(store, e, cap);
}

void hide_sprite_1(const EntityPtr& e, bool hidden) {
    if (e && e->render && !e->render->sprites.empty()) e->render->sprites.front()->hidden = hidden;
}

void hide_all(const EntityPtr& e) {
    if (!e || !e->render) return;
    for (const Ref<Sprite>& s : e->render->sprites) s->hidden = true;
}

// Holding a pointer does not mean the entity is in play: one that is queued but not yet inserted,
// or is marked for removal, gives false.
bool alive_here(const Store& store, const EntityPtr& e) {
    return e && store.entities.contains(e->id) && !e->pending_removal;
}

void set_phase_paths(Store& store, int idx) {
    PathDb* paths = store.services.path_db;
    if (!paths) return;
    // idx must be 1 to 3, as the subscript is not checked.
    const std::vector<int>& on = phases()[static_cast<std::size_t>(idx - 1)].paths;
    std::string list;
    // Every path up to k_max_path is switched one way or the other, so the result does not depend
    // on the phase before. Going from phase 1 to 2 closes 2, 3, 6, 7, 18 and 19 and opens 13 to
    // 16.
    for (int pi = 1; pi <= k_max_path; ++pi) {
        if (std::find(on.begin(), on.end(), pi) != on.end()) {
            paths->activate_path(pi);
            if (!list.empty()) list += ',';
            list += std::to_string(pi);
        } else {
            paths->deactivate_path(pi);
        }
    }
    s912_log(store, 18, LogLevel::debug, "fase %s: paths activos %s", idx, list);
}

// An empty result means that the phase brings no grid of its own: the paths have changed, but no
// unit was relocated.
std::optional<Relocation> apply_phase_terrain(Store& store, int idx, bool walk) {
    set_phase_paths(store, idx);
    const Phase& p = phases()[static_cast<std::size_t>(idx - 1)];
    if (p.grid.empty()) return std::nullopt;
    // The level-file check has made sure the grid is there.
    if (store.services.grid) store.services.grid->set_grid(std::string(p.grid));
    // Relocation follows set_grid so that it works on the new ground.
    return relocate_stranded_units(store, walk);
}

void set_background(Store& store) {
    const EntityPtr d = find_entity(store, k_nightfall);
    if (!d) return;
    hide_sprite_1(d, false);
    // Frames are a separate list from the sprites and need their own check. Shader and arguments
    // are cleared together, so no old arguments stay behind for a later shader.
    if (d->render && !d->render->frames.empty() && d->render->frames.front()) {
        d->render->frames.front()->shader.reset();
        d->render->frames.front()->shader_args = Value();
    }
    nightfall_set_day_bg_hidden(store, true);
}

// Phases without the flag leave the background as it is.
void apply_phase_background(Store& store, int idx) {
    if (phases()[static_cast<std::size_t>(idx - 1)].ensure_night) set_background(store);
}

void apply_phase(Store& store, int idx) {
    (void)apply_phase_terrain(store, idx, false);
    apply_phase_background(store, idx);
}

}  // namespace s18

namespace {

using namespace s18;

// Returns once wave `n` has finished spawning (the next group is announced
// or sent), or the waves are over with no enemy left.
Task<> y_wait_wave_end(Store& store, int n) {
    while (true) {
        const double next = store.next_wave_group_ready ? store.next_wave_group_ready->get("group_idx").number_or(0) : 0;
        // With n = 5, the wait ends when group 6 is announced, before it is sent. If it was sent
        // before this check saw the announcement, the wave number 6 ends the wait instead. The
        // last condition covers a level with no further group.
        if (next > n || store.wave_group_number > n || (store.waves_finished && !enemies_remain(store))) co_return;
        co_await next_tick();
    }
}

Task<> y_until_waves_over(Store& store) {
    while (!store.waves_finished || enemies_remain(store)) co_await next_tick();
}

Task<> y_intro_cinematic(Store& store) {
    co_await next_tick();
    const EntityPtr body = find_entity(store, k_body);
    // Leaving before the signals below means a level without the body never has its GUI hidden
    // with nothing to bring it back.
    if (!body) co_return;
    emit_signal(store, "hide-gui");
    emit_signal(store, "start-cinematic");
    pan(store, k_cam_balcony);
    co_await y_wait(store, 1);
    // level18_init hides this sprite on the template when the intro is due, so it has to be shown
    // before "in" plays.
    hide_sprite_1(body, false);
    queue_sound(store, Name("Stage18IntroCinematicVuduvaEyesAppear"));
    co_await y_play(store, body, "in");
    for (const auto& [anim, id] : {std::pair{"taunt3_in", "S18_INTRO_01"}, std::pair{"taunt1", "S18_INTRO_02"}}) {
        co_await y_wait(store, 0.3);
        // The balloon goes up before the gesture is awaited, so the two run together.
        balloon(store, id, balcony_balloon_pos(*body));
        co_await y_play(store, body, anim);
    }
    start_anim(store, body, "idle", true);
    co_await y_wait(store, 0.5);
    pan(store, k_cam_play);
    emit_signal(store, "show-gui");
    emit_signal(store, "end-cinematic");
}

Task<> y_setup_state_2(Store& store) {
    set_phase_paths(store, 2);
    co_await y_wait_level_entities(store);
    apply_night_visuals(store, true);
    (void)relocate_stranded_units(store, false);
}

Task<> y_setup_state_3(Store& store) {
    set_phase_paths(store, 3);
    co_await y_wait_level_entities(store);
    apply_phase_background(store, 3);
    apply_night_visuals(store, true);
    apply_rurudu_wasteland(store);
    (void)spawn_dazir(store, true);
    // Gives whatever the calls above have queued a tick to take effect before units are relocated.
    co_await next_tick();
    (void)relocate_stranded_units(store, false);
}

void remove_vuduva(Store& store) {
    for (std::string_view t : {k_body, k_vuduva_ctl})
        if (const EntityPtr e = find_entity(store, t)) queue_remove(store, e);
}

Task<> level18_update(std::shared_ptr<StageScript>, Store& store) {
    if (is_story_mode(store)) {
        apply_phase(store, 1);
        if (!store.restarted && !cutscenes_skipped(store)) co_await y_intro_cinematic(store);
        // The limit belongs to the phase about to begin: index 1 is phase 2, with wave 5, and
        // index 2 below is phase 3, with wave 9.
        co_await y_wait_wave_end(store, phases()[1].after_wave);
        co_await y_phase_2_transition(store);
        co_await y_wait_wave_end(store, phases()[2].after_wave);
        co_await y_phase_3_transition(store);
        co_await y_until_waves_over(store);
        co_await y_boss_phase(store);
        // GAME_MODE_ZQ1 shares the phases and the boss, but sets no outcome here.
        if (store.level_mode == GAME_MODE_CAMPAIGN)
            store.custom_game_outcome = Value(Table::make_record({{"after_victory_screen", Value(true)},
                                                                  {"next_item_name", Value("level_18_end")},
                                                                  {"postpone_unload", Value(true)}}));
        s912_log(store, 18, LogLevel::info, "-- WON");
        co_return;
    }
    if (store.level_mode == GAME_MODE_IRON) {
        co_await y_setup_state_3(store);
    } else if (store.level_mode == GAME_MODE_NO_HEROES) {
        co_await y_setup_state_2(store);
    } else {
        apply_phase(store, 1);
        co_await y_wait_level_entities(store);
    }
    // Each branch above has waited for the level's entities; an earlier lookup could miss the two
    // and leave them standing.
    remove_vuduva(store);
    if (store.level_mode == GAME_MODE_IRON || store.level_mode == GAME_MODE_NO_HEROES) {
        while (store.wave_group_number < 1) co_await next_tick();
        // The battle piece starts with the first wave, not during the preparation before it.
        switch_to_phase_2_music(store);
    }
    co_await y_until_waves_over(store);
}

void level18_preprocess(StageScript& level, Store& store) {
    if (is_story_mode(store)) level.show_comic_idx = 10;
    if (store.level_mode == GAME_MODE_IRON) level.max_heroes = 1;
    level.skippable_cutscenes = Value(true);
    level.locked_hero = false;
}

void level18_init(StageScript& level, Store& store) {
    // The flag is set on the template, so it affects bodies created after this point. In a story
    // mode the body is visible at once on a restart or with cutscenes skipped; on a first run it
    // stays hidden until the intro shows it. In the other modes it is hidden until remove_vuduva
    // takes it away. Assigning it on each init overwrites what the previous run left.
    if (EntityDb* db = store.services.db)
        if (const EntityPtr t = db->find_template(k_body); t && t->render && !t->render->sprites.empty())
            t->render->sprites.front()->hidden = !(is_story_mode(store) && (store.restarted || cutscenes_skipped(store)));
    stage_68_insert_locations(level, store);
}

}  // namespace

void add_stage_scripts_18(StageScriptTable& table) {
    StageScript s;
    s.preprocess = &level18_preprocess;
    s.init = &level18_init;
    s.update = &level18_update;
    s.skippable_cutscenes = Value(true);
    // What the script drives in every mode.
    LevelNeed every;
    for (const char* t : {"decal_stage_18_nightfall", "decal_background", "decal_stage_18_puerta",
                          "decal_stage_18_portal_1", "decal_stage_18_portal_2", "decal_stage_18_portal_3",
                          "decal_stage_18_portal_4", "decal_stage_18_portal_back"})
        every.entities.push_back({t, 1});
    for (int pi = 1; pi <= k_max_path; ++pi) every.paths.push_back({pi, 8});
    s.needs.push_back(every);
    // The story: both phase grids, the columns of Dazir's arrival up to
    // their last stop node, the illusions' roads, the boss's support wave
    // and the villain on his balcony.
    LevelNeed story;
    story.modes = {GAME_MODE_CAMPAIGN, GAME_MODE_ZQ1};
    // The grid names here and in the two needs below are written out, not read from phases(), so a
    // rename there must be repeated here.
    story.grids = {"level18_fase_2", "level18_fase_3"};
    story.manual_waves = {std::string(k_boss_wave), "Boss_2"};
    // Ten groups leave one to play after wave 9, the limit for the phase 3 transition.
    story.wave_groups = 10;
    // These six paths ask for 47 nodes on top of the 8 asked of every path.
    for (const auto& [pi, nodes] : {std::pair{9, 47}, {10, 47}, {17, 47}, {18, 47}, {19, 47}, {20, 47}})
        story.paths.push_back({pi, nodes});
    for (const char* t : {"decal_stage_18_vuduva_body", "controller_stage_18_vuduva", "controller_stage_18_rurudu",
                          "decal_stage_18_water_1", "decal_stage_18_water_2", "decal_stage_18_balcon_layer"})
        story.entities.push_back({t, 1});
    s.needs.push_back(story);
    LevelNeed iron;
    iron.modes = {GAME_MODE_IRON};
    iron.grids = {"level18_fase_3"};
    s.needs.push_back(iron);
    LevelNeed no_heroes;
    no_heroes.modes = {GAME_MODE_NO_HEROES};
    no_heroes.grids = {"level18_fase_2"};
    s.needs.push_back(no_heroes);
    // An entry already stored under this name is replaced, so registering twice leaves one script.
    table.insert_or_assign("level18", std::move(s));
}

void register_stage_18_behaviours(EntityDb& db) {
    register_stage_18_night_behaviours(db);
}

void register_stage_18_templates(EntityDb& db) {
    register_stage_68_template_file(db, "stage_18.tbl");
    // The handlers are attached to templates, so the file has to be loaded first.
    bind_stage_18_events(db);
}

}  // namespace zq::game
