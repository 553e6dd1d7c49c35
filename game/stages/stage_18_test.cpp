// Stage 18 played on the game's own data: won by its plan and lost without
// one; the story's three phases with their ground and roads, the night, the
// scripted columns and Dazir, the boss phase and the end into
// "level_18_end"; the start layouts of the modes without the story; the
// portals and the door as the wave sheet tells them; and units the second
// phase's ground strands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/art/figures.hpp"
#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/engine/art_catalogue.hpp"
#include "framework/templates/templates.hpp"
#include "framework/core/signal.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/render_frame.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/registration/game_registration.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_18_kit.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

using stage_play_kit::program;

constexpr stage_play_kit::LevelOptions options{"level18"};

StageRunOptions with_plan(StageRunOptions o) {
    o.plan = std::filesystem::path("game/stages/testdata/level18_win.plan");
    return o;
}

using stage_play_kit::first;

std::vector<int> active_paths(const Store& store) {
    std::vector<int> on;
    for (int pi = 1; pi <= s18::k_max_path; ++pi)
        if (store.services.path_db->is_path_active(pi)) on.push_back(pi);
    return on;
}

bool day_ground_hidden(Store& store) {
    const EntityPtr bg = first(store, "decal_background");
    return bg && bg->render->sprites.front()->hidden;
}

// ---- the story ----

struct Story {
    std::vector<int> phase_1_paths, phase_2_paths, phase_3_paths;
    std::string grid_in_wave_6, grid_in_wave_10;  // as each transition ends
    bool night_in_wave_6 = false, day_ground_hidden_in_wave_6 = false, spawner_at_night = false;
    bool dazir_at_post = false;
    int columns_seen = 0, columns_left = -1;
    int illusions = 0, cinematics = 0;
    bool boss_seen = false;
    std::string outcome, next_item;
    // The nightfall's sweep: its threshold while between 0 and 1, and what
    // shares its front half-way.
    std::vector<double> sweep;
    double sweep_start = -1, sweep_end = -1;
    bool overlays_share_the_front = false, day_spots_fade_out = false;
    int day_spots_after = -1, night_spots_after = -1, towers_on_day_spots = -1;
    int towers_on_night_spots = -1, towers_on_a_day_base = -1;
};

// Half-way through the sweep every night spot's overlay draws with the
// driver's own record, and the day spot under it with an inverted copy.
void look_half_way(Store& store, const Table& record, Story& s) {
    int overlays = 0, shared = 0, inverted = 0;
    for (const EntityPtr& o : find_all_t(&store, s18::k_overlay)) {
        // (One over a tower shows nothing: the tower keeps its look.)
        if (free_field(*o, "swap_to").string_or("") != "tower_holder_stage_18_night" || o->render->sprites.front()->hidden)
            continue;
        ++overlays;
        const RenderFrame& f = *o->render->frames.front();
        // (A headless run has no shader database: the frames carry the records alone.)
        if ((!f.shader || f.shader->name == "p_dissolve_reveal") && f.shader_args.if_table() == &record) ++shared;
        for (const auto& [id, e] : store.entities)
            if (e->tower_holder && e->template_name.view() == "tower_holder_stages_68" && distance(where(*e), where(*o)) < 8)
                if (const Table* t = e->render->frames.front()->shader_args.if_table();
                    t && t->get("invert").number_or(0) == 1 && t->get("threshold") == record.get("threshold"))
                    ++inverted;
    }
    s.overlays_share_the_front = overlays > 0 && shared == overlays;
    s.day_spots_fade_out = inverted > 0;
}

// The look the generated art draws the image a sprite names with.
const art::Look* drawn_look(const Sprite& sprite) {
    static const art::FigureBook book = [] {
        art::FigureBook b;
        EXPECT_EQ(b.read("data/art"), std::vector<std::string>{});
        return b;
    }();
    static const ArtCatalogue catalogue = [] {
        ArtCatalogue c;
        c.collect("data");
        c.finish();
        return c;
    }();
    const auto it = catalogue.images().find(sprite.name.get().view());
    return it == catalogue.images().end() ? nullptr : art::resolve_image(book, it->second).look;
}

void count_spots(Store& store, Story& s) {
    s.day_spots_after = s.night_spots_after = s.towers_on_day_spots = 0;
    s.towers_on_night_spots = s.towers_on_a_day_base = 0;
    const art::Look* night_base = nullptr;
    for (const auto& [id, e] : store.entities)
        if (e->tower_holder && e->template_name.view() == "tower_holder_stage_18_night" && !e->pending_removal)
            night_base = drawn_look(*e->render->sprites.front());
    for (const auto& [id, e] : store.entities) {
        if (!e->tower || e->pending_removal) continue;
        if (e->tower_holder && e->template_name.view() == "tower_holder_stages_68") ++s.day_spots_after;
        if (e->tower_holder && e->template_name.view() == "tower_holder_stage_18_night") ++s.night_spots_after;
        if (!e->tower_holder && e->tower->holder_template && e->tower->holder_template->view() == "tower_holder_stages_68")
            ++s.towers_on_day_spots;
        if (!e->tower_holder && e->tower->holder_template &&
            e->tower->holder_template->view() == "tower_holder_stage_18_night" && e->render) {
            ++s.towers_on_night_spots;
            // The base a tower stands on is drawn as the free night spots are.
            if (!night_base || drawn_look(*e->render->sprites.front()) != night_base) ++s.towers_on_a_day_base;
        }
    }
}

Story play_story(StageRunOptions o) {
    StrictStageRun run(program(), with_plan(o));
    Store& store = run.store();
    Story s;
    std::vector<EntityId> columns;
    int ends = 0;
    // Each transition is looked at as its cinematic ends: the opening's is
    // the first, the night's the second, the wasteland's the third.
    std::vector<Subscription> subs;
    subs.push_back(store.services.signals->subscribe("start-cinematic", [&](std::span<const Value>) { ++s.cinematics; }));
    subs.push_back(store.services.signals->subscribe("end-cinematic", [&](std::span<const Value>) {
        ++ends;
        if (ends == 2) {
            count_spots(store, s);
            s.grid_in_wave_6 = store.services.grid->grid_key();
            s.phase_2_paths = active_paths(store);
            const EntityPtr night = first(store, "decal_stage_18_nightfall");
            s.night_in_wave_6 = night && !night->render->sprites.front()->hidden;
            const EntityPtr spawner = first(store, "decal_stage_18_spawner");
            s.spawner_at_night = spawner && spawner->render->sprites.front()->name.view() == "stage21_1_spawner_noche";
            s.day_ground_hidden_in_wave_6 = day_ground_hidden(store);
            const EntityPtr dazir = first(store, "hero_stage_18_dazir");
            s.dazir_at_post = dazir && distance(where(*dazir), {512, 234}) < 40;
            s.columns_left = 0;
            for (const EntityId id : columns)
                if (store.entities.contains(id) && !store.entities.at(id)->health->dead) ++s.columns_left;
        } else if (ends == 3) {
            s.grid_in_wave_10 = store.services.grid->grid_key();
            s.phase_3_paths = active_paths(store);
        }
    }));
    for (int i = 0; i < 30 * 1000 && !run.over(); ++i) {
        run.tick();
        if (store.wave_group_number == 2 && s.phase_1_paths.empty()) s.phase_1_paths = active_paths(store);
        for (const auto& [id, e] : store.entities)
            if (e->enemy && e->vis && e->vis->bans == F_ALL && e->health && e->health->hp_max == 1 &&
                std::find(columns.begin(), columns.end(), id) == columns.end())
                columns.push_back(id);
        s.illusions = std::max(s.illusions, static_cast<int>(find_all_t(&store, s18::k_illusion).size()));
        s.boss_seen = s.boss_seen || first(store, s18::k_boss);
        if (const EntityPtr night = first(store, "decal_stage_18_nightfall")) {
            const Table* record = night->render->sprites.front()->extra.get("shader_args").if_table();
            const double th = record ? record->get("threshold").number_or(0) : 0;
            if (th > 0 && th < 1) {
                if (s.sweep.empty()) s.sweep_start = store.tick_ts;
                s.sweep_end = store.tick_ts;
                if (!s.sweep.empty() && s.sweep.back() < 0.5 && th >= 0.5) look_half_way(store, *record, s);
                s.sweep.push_back(th);
            }
        }
    }
    s.columns_seen = static_cast<int>(columns.size());
    s.outcome = run.report().outcome;
    s.next_item = std::string(rec(store.custom_game_outcome, "next_item_name").string_or(""));
    return s;
}

TEST(Stage18Story, ThePhasesTakeTheirRoadsAndGroundAndTheBossEndsTheStage) {
    const Story s = play_story(options());
    EXPECT_EQ(s.phase_1_paths, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 18, 19, 20, 21, 22}));
    EXPECT_EQ(s.phase_2_paths, (std::vector<int>{1, 4, 5, 8, 9, 10, 13, 14, 15, 16, 17, 20, 21, 22}));
    EXPECT_EQ(s.phase_3_paths, (std::vector<int>{1, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21, 22}));
    EXPECT_EQ(s.grid_in_wave_6, "level18_fase_2");
    EXPECT_EQ(s.grid_in_wave_10, "level18_fase_3");
    EXPECT_TRUE(s.night_in_wave_6);
    EXPECT_TRUE(s.spawner_at_night) << "the front told the spawning stone";
    EXPECT_TRUE(s.day_ground_hidden_in_wave_6);
    EXPECT_TRUE(s.dazir_at_post);
    EXPECT_EQ(s.columns_seen, 24) << "six columns of four";
    EXPECT_EQ(s.columns_left, 0) << "the shells, or the end of the sequence, leave no column standing";
    EXPECT_EQ(s.illusions, 3);
    EXPECT_TRUE(s.boss_seen);
    EXPECT_GE(s.cinematics, 4) << "the opening, both transitions and the boss's leaving the balcony";
    EXPECT_EQ(s.outcome, "victory");
    EXPECT_EQ(s.next_item, "level_18_end");
    // The night sweeps in over its reveal time, rising tick by tick.
    ASSERT_FALSE(s.sweep.empty());
    EXPECT_NEAR(s.sweep_end - s.sweep_start, 4, 0.1);
    EXPECT_TRUE(std::is_sorted(s.sweep.begin(), s.sweep.end()));
    EXPECT_GT(s.sweep.size(), 100u);
    EXPECT_TRUE(s.overlays_share_the_front);
    EXPECT_TRUE(s.day_spots_fade_out);
    // Every free spot is a night one afterwards, and a tower's sale leaves one.
    EXPECT_EQ(s.day_spots_after, 0);
    EXPECT_GT(s.night_spots_after, 0);
    EXPECT_EQ(s.towers_on_day_spots, 0);
    // The towers standing where the night fell stand on its ground.
    EXPECT_GT(s.towers_on_night_spots, 0);
    EXPECT_EQ(s.towers_on_a_day_base, 0) << "of " << s.towers_on_night_spots << " towers";
}

TEST(Stage18Story, SkippedCutscenesReachTheSameNightAtOnce) {
    StageRunOptions o = options();
    o.start_switches = {"skip_cutscenes"};
    StrictStageRun run(program(), with_plan(o));
    Store& store = run.store();
    int cinematics = 0;
    const Subscription sub =
        store.services.signals->subscribe("start-cinematic", [&](std::span<const Value>) { ++cinematics; });
    stage_play_kit::tick_until(run, [&] { return store.wave_group_number >= 6; });
    // The night and Dazir come in the tick the transition starts.
    run.tick();
    EXPECT_EQ(cinematics, 0);
    EXPECT_EQ(store.services.grid->grid_key(), "level18_fase_2");
    EXPECT_TRUE(first(store, "hero_stage_18_dazir"));
    const EntityPtr night = first(store, "decal_stage_18_nightfall");
    ASSERT_TRUE(night);
    EXPECT_FALSE(night->render->sprites.front()->hidden);
    EXPECT_TRUE(day_ground_hidden(store));
    EXPECT_FALSE(first(store, "decal_stage_18_water_1")) << "the day's water is gone";
    // The spots' overlays see the instant front on their next tick and swap.
    run.tick();
    run.tick();
    int day = 0, night_spots = 0;
    for (const auto& [id, e] : store.entities) {
        if (!e->tower_holder || e->pending_removal) continue;
        day += e->template_name.view() == "tower_holder_stages_68";
        night_spots += e->template_name.view() == "tower_holder_stage_18_night";
    }
    EXPECT_EQ(day, 0);
    EXPECT_GT(night_spots, 0);
    Story towers;
    count_spots(store, towers);
    EXPECT_GT(towers.towers_on_night_spots, 0);
    EXPECT_EQ(towers.towers_on_a_day_base, 0) << "of " << towers.towers_on_night_spots << " towers";
}

TEST(Stage18Modes, EachModeWithoutTheStoryStartsInItsLayout) {
    struct Case {
        double mode;
        std::string grid;
        bool night;
        bool dazir;
        bool wasteland;
    };
    for (const Case& c : {Case{GAME_MODE_HEROIC, "default", false, false, false},
                          Case{GAME_MODE_IRON, "level18_fase_3", true, true, true}}) {
        SCOPED_TRACE(c.mode);
        StrictStageRun run(program(), options(c.mode));
        Store& store = run.store();
        for (int i = 0; i < 5; ++i) run.tick();
        EXPECT_EQ(store.services.grid->grid_key(), c.grid);
        EXPECT_EQ(day_ground_hidden(store), c.night);
        EXPECT_EQ(static_cast<bool>(first(store, "hero_stage_18_dazir")), c.dazir);
        EXPECT_EQ(static_cast<bool>(first(store, "decal_stage_18_rurudu_mascara_fondo")), c.wasteland);
        EXPECT_FALSE(first(store, s18::k_body)) << "no villain outside the story";
        EXPECT_FALSE(first(store, s18::k_vuduva_ctl));
    }
}

// ---- the night's sweep by the clock ----

class NightSweep : public ::testing::TestWithParam<double> {};

// The nightfall on the game's templates at 30 and 60 ticks a second: the
// front is half-way at 2 s and done at its 4 s; a free spot by the middle
// of the stage turns into its night form as the front passes it.
TEST_P(NightSweep, TheFrontTakesItsRevealTimeAndTurnsASpotAsItPasses) {
    const double tick = GetParam();
    const stage_play_kit::SceneParts parts = stage_play_kit::game_scene_parts();
    behaviour_test::BehaviourStage b(parts.behaviours, parts.templates);
    b.start(tick);
    const EntityPtr spot = b.spawn_at("tower_holder_stages_68", {300, 400});
    const EntityPtr night = b.spawn_at(s18::k_nightfall, {512, 384});
    b.ticks(3);
    const Table* record = night->render->sprites.front()->extra.get("shader_args").if_table();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->get("threshold").number_or(-1), 0);
    night->extra.set("skip_anim", false);
    night->extra.set("triggered", true);
    const auto night_spot = [&] {
        for (const auto& [id, e] : b.store().entities)
            if (e->template_name.view() == "tower_holder_stage_18_night" && distance(where(*e), {300, 400}) < 1) return true;
        return false;
    };
    const int half = b.ticks_until([&] { return record->get("threshold").number_or(0) >= 0.5; }, static_cast<int>(6 / tick));
    EXPECT_NEAR(half * tick, 2, 2 * tick);
    EXPECT_TRUE(b.in_world(spot)) << "the front has not reached the spot's point yet";
    const int turned = b.ticks_until(night_spot, static_cast<int>(6 / tick));
    // A spot with no picture measures its point: (0.48 + 0.2) / 1.2 of the sweep.
    EXPECT_NEAR((half + turned) * tick, 4 * (368.0 / 768 + 0.2) / 1.2, 3 * tick);
    EXPECT_FALSE(b.in_world(spot));
    const int done = b.ticks_until([&] { return record->get("threshold").number_or(0) >= 1; }, static_cast<int>(6 / tick));
    EXPECT_NEAR((half + turned + done) * tick, 4, 2 * tick);
}

INSTANTIATE_TEST_SUITE_P(TickRates, NightSweep, ::testing::Values(1.0 / 30, 1.0 / 60));

// ---- the portals and the door ----

TEST(Stage18Portals, TheSheetsEventsOpenAndCloseTheirPortal) {
    stage_play_kit::QuietStagePlay play("level18", 1);
    Store& store = play.store();
    play.ticks(3);
    const EntityPtr two = first(store, "decal_stage_18_portal_2");
    ASSERT_TRUE(two);
    struct Case {
        const char* number;
        const char* action;
        const char* state;  // portal 2 afterwards
    };
    for (const Case& c : {Case{"2", "open", "open"}, Case{"4", "close", "open"}, Case{"x", "close", "open"},
                          Case{"2", "shut", "open"}, Case{"2", "close", "close"}}) {
        SCOPED_TRACE(std::string(c.number) + " " + c.action);
        const Value args[] = {Value(c.number), Value(c.action)};
        dispatch_event(store, s18::k_portal_event, args);
        play.ticks(60);
        EXPECT_EQ(free_field(*two, "_state").string_or(""), c.state);
    }
    // The closed loop follows the closing animation.
    EXPECT_EQ(two->render->sprites.front()->name.view(), "off_idle");
}

TEST(Stage18Door, OpensAndClosesByEventAndTakesItsNightLookByState) {
    stage_play_kit::QuietStagePlay play("level18", 1);
    Store& store = play.store();
    play.ticks(3);
    const EntityPtr door = first(store, s18::k_door);
    ASSERT_TRUE(door);
    s18::fire_door(store, "open");
    play.ticks(60);
    EXPECT_EQ(door->render->sprites.front()->name.view(), "open_idle");
    s18::door_on_nightfall(door, store);
    EXPECT_EQ(door->render->sprites.front()->prefix->view(), "animations_puerta_st_18_terreno_2Def");
    EXPECT_EQ(door->render->sprites.front()->name.view(), "open_idle");
    s18::fire_door(store, "close");
    play.ticks(60);
    EXPECT_EQ(door->render->sprites.front()->name.view(), "closed_idle");
}

// ---- units the ground strands ----

TEST(Stage18Relocation, AHeroOnGroundThePhaseTakesAwayIsMovedOntoAnOpenRoad) {
    stage_play_kit::QuietStagePlay play("level18", 1);
    Store& store = play.store();
    play.ticks(3);
    EntityPtr hero;
    for (const auto& [id, e] : store.entities)
        if (e->hero && !hero) hero = e;
    ASSERT_TRUE(hero);
    TerrainGrid& grid = *store.services.grid;
    grid.set_grid("level18_fase_2");
    // A spot the second phase takes away: cliff now, and land by day.
    std::optional<Vec2> stranded;
    for (int i = 2; i < grid.grid_w() && !stranded; ++i)
        for (int j = 2; j < grid.grid_h() && !stranded; ++j)
            if (grid.get_cell(i, j) == TERRAIN_CLIFF) stranded = grid.cell_pos(i, j);
    ASSERT_TRUE(stranded);
    hero->pos->x = stranded->x;
    hero->pos->y = stranded->y;
    s18::set_phase_paths(store, 2);
    const s18::Relocation moved = s18::relocate_stranded_units(store, false);
    EXPECT_NE(std::find(moved.units.begin(), moved.units.end(), hero), moved.units.end());
    EXPECT_TRUE(grid.cell_is_only(hero->pos->x, hero->pos->y, TERRAIN_LAND | TERRAIN_ICE));
    ASSERT_TRUE(hero->nav_rally && hero->nav_rally->pos);
    EXPECT_TRUE(hero->nav_rally->new_);
    EXPECT_DOUBLE_EQ(hero->nav_rally->pos->x, hero->pos->x);
    // Left on open ground, a second pass moves nobody.
    EXPECT_TRUE(s18::relocate_stranded_units(store, false).units.empty());
}

}  // namespace
}  // namespace zq::game
