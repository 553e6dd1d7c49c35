// Stage 11 played whole on the game's data: won by its plan, lost without
// one, its camp raised and its boss fought in a real run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <utility>
#include <map>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/core/signal_test_kit.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/engine/atlas_media.hpp"
#include "framework/engine/render_batch.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/platform/sdl_image.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "game/stages/stage_11.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

StageRunOptions options(double mode = GAME_MODE_CAMPAIGN) {
    return stage_play_kit::seeded_options("level11", mode);
}

StageRunOptions with_plan() {
    StageRunOptions o = options();
    o.plan = std::filesystem::path("game/stages/testdata/level11_win.plan");
    return o;
}

const StageProgram& program() { return stage_play_kit::shared_stage_program(); }
using stage_play_kit::tick_until;

EntityPtr first(Store& store, std::string_view name) {
    const std::vector<EntityPtr> all = find_all_t(&store, name);
    return all.empty() ? EntityPtr() : all.front();
}

bool outcome_is_hold(const Store& store) {
    const Table* t = store.game_outcome.if_table();
    return t && t->get("victory").is_nil();
}

bool defeated(const Store& store) {
    const Table* t = store.game_outcome.if_table();
    return t && t->has("victory") && !t->get("victory").truthy();
}

TEST(Stage11Paths, StoredLanesAreTheGeneratorsOutputOfTheCurves) {
    stage_play_kit::expect_lanes_regenerated("level11");
}

// A plan wins and no plan loses, on normal.
TEST(Stage11Play, APlanWinsAndNoPlanLoses) {
    const stage_play_kit::PlanPlays plays = stage_play_kit::play_with_and_without_plan("level11");
    EXPECT_EQ(plays.with_plan.outcome, "victory");
    EXPECT_EQ(plays.with_plan.errors, 0);
    EXPECT_EQ(plays.without_plan.outcome, "defeat");
    EXPECT_EQ(plays.without_plan.errors, 0);
}

// The campaign with its plan: the camp rises at waves 5 and 10 with its
// light, grid and build spots; after the last wave the giant spider comes
// down on path 1 at node 30, leaps up at her thresholds, comes down again
// on the sheets' events and her death ends the chapter.
TEST(Stage11Script, TheCampRisesAtItsWavesAndTheBossFightEndsTheChapter) {
    StrictStageRun run(program(), with_plan());
    Store& store = run.store();
    SignalCounts signals(*store.services.signals, {"boss_fight_start", "boss_fight_end", "boss-killed", "protein-rich"});
    run.tick();
    run.tick();
    const EntityPtr aura = first(store, "aura_stage_11_shadow");
    ASSERT_TRUE(aura);
    EXPECT_EQ(aura->aura->radius, 300);
    EXPECT_EQ(store.services.grid->grid_key(), "default") << "a level-1 camp keeps the grid";
    EXPECT_EQ(find_all_t(&store, "tower_holder_stage_11_fow").size(), 6u);
    for (const EntityPtr& t : find_all_t(&store, "decal_stage_11_torch"))
        EXPECT_TRUE(t->render->sprites.front()->hidden) << "no torch burns before the camp's second level";
    tick_until(run, [&] { return first(store, "tower_stage_11_camp_lvl2") != nullptr; });
    EXPECT_EQ(store.wave_group_number, 5);
    run.tick();
    EXPECT_TRUE(find_all_t(&store, "tower_holder_stage_11_fow").empty()) << "the dark spots are usable from level 2";
    EXPECT_EQ(store.services.grid->grid_key(), "camp_2");
    EXPECT_EQ(aura->aura->radius, 460);
    tick_until(run, [&] {
        for (const EntityPtr& t : find_all_t(&store, "decal_stage_11_torch"))
            if (t->extra.get("camp_level").number_or(0) == 2 && t->render->sprites.front()->hidden) return false;
        return true;
    }, 30 * 10);
    for (const EntityPtr& t : find_all_t(&store, "decal_stage_11_torch"))
        EXPECT_EQ(t->render->sprites.front()->hidden, t->extra.get("camp_level").number_or(0) == 3);
    tick_until(run, [&] { return first(store, "tower_stage_11_camp_lvl3") != nullptr; });
    EXPECT_EQ(store.wave_group_number, 10);
    tick_until(run, [&] { return first(store, "enemy_boss_stage_11") != nullptr; }, 30 * 600);
    const EntityPtr boss = first(store, "enemy_boss_stage_11");
    ASSERT_TRUE(boss);
    EXPECT_TRUE(store.waves_finished);
    EXPECT_EQ(boss->nav_path->pi, 1);
    EXPECT_EQ(boss->nav_path->ni, 30);
    bool rose = false;
    tick_until(run, [&] {
        rose = rose || boss->extra.get("rose").truthy();
        return run.over();
    }, 30 * 900);
    ASSERT_TRUE(run.over());
    EXPECT_EQ(run.report().outcome, "victory");
    EXPECT_TRUE(rose) << "she leapt up at a threshold";
    EXPECT_EQ(signals["boss_fight_start"], 1);
    EXPECT_EQ(signals["boss-killed"], 1);
    EXPECT_EQ(signals["boss_fight_end"], 1);
    const Table* end = store.custom_game_outcome.if_table();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->get("next_item_name"), Value("level_11_end"));
    EXPECT_EQ(run.report().errors, 0);
}

// The landings the campaign sheet orders after each of her leaps, as
// (path, node): the sheet's event is "stage_11_boss_lower <delay> <path> <node>".
std::vector<std::pair<int, int>> sheet_landings() {
    std::vector<std::pair<int, int>> out;
    std::istringstream lines(stage_play_kit::read_text("data/waves/level11_waves_campaign.tsv"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream cells(line);
        std::vector<std::string> c;
        for (std::string cell; std::getline(cells, cell, '\t');) c.push_back(cell);
        const auto at = std::find(c.begin(), c.end(), "stage_11_boss_lower");
        if (at != c.end() && c.end() - at == 4) out.emplace_back(std::stoi(*(at + 2)), std::stoi(*(at + 3)));
    }
    return out;
}

bool shows(const EntityPtr& e) {
    return e && e->render && !e->render->sprites.empty() && !e->render->sprites.front()->hidden;
}

// Her descent lands before she is in the world, so one spider shows; after
// each leap she comes down where the sheet's event says, not at once.
TEST(Stage11Script, TheBossComesDownOnceAndLandsWhereTheSheetSays) {
    const std::vector<std::pair<int, int>> landings = sheet_landings();
    ASSERT_EQ(landings.size(), 2u);
    StrictStageRun run(program(), with_plan());
    Store& store = run.store();
    EntityPtr descent;
    tick_until(run, [&] {
        descent = first(store, "decal_stage_11_zedivodi_descent");
        return descent && store.entities.contains(descent->id);
    }, 30 * 1200);
    ASSERT_TRUE(descent) << "the boss's descent began";
    EntityPtr boss;
    tick_until(run, [&] {
        boss = first(store, "enemy_boss_stage_11");
        return boss != nullptr;
    }, 30 * 30);
    ASSERT_TRUE(boss);
    EXPECT_TRUE(descent->extra.get("finished").truthy()) << "she is made only once her descent has landed";
    int both_shown = 0;
    std::vector<std::pair<int, int>> landed;
    bool up = false;
    double rose_at = 0;
    std::vector<double> airborne;
    tick_until(run, [&] {
        if (shows(boss) && shows(descent) && store.entities.contains(descent->id)) ++both_shown;
        const bool now_up = boss->extra.get("rose").truthy();
        if (now_up && !up) rose_at = store.tick_ts;
        if (!now_up && up) {
            landed.emplace_back(boss->nav_path->pi, boss->nav_path->ni);
            airborne.push_back(store.tick_ts - rose_at);
        }
        up = now_up;
        return run.over();
    }, 30 * 900);
    EXPECT_EQ(run.report().outcome, "victory");
    EXPECT_LE(both_shown, 2) << "ticks with the descending and the landed spider both on screen";
    ASSERT_FALSE(landed.empty()) << "she leapt and came down";
    for (std::size_t i = 0; i < landed.size(); ++i) {
        ASSERT_LT(i, landings.size());
        EXPECT_EQ(landed[i], landings[i]) << "landing " << i + 1;
        EXPECT_GT(airborne[i], 3.0) << "landing " << i + 1 << " waited for the sheet's event";
    }
}

// Outside the camp's light an enemy cannot be targeted; back in it, it can.
// Blitz, tower rush and hero party play the wood lit: the camp stands at
// its third level from the start, its torches burn, and every one of the
// ten build spots takes a tower at once.
TEST(Stage11LitModes, TheCampStandsAtItsTopAndEverySpotTakesATowerAtOnce) {
    for (const double mode : {GAME_MODE_BLITZ, GAME_MODE_NO_HEROES, GAME_MODE_EXTRA_HEROES}) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
        StrictStageRun run(program(), options(mode));
        Store& store = run.store();
        run.tick();
        run.tick();
        EXPECT_TRUE(first(store, "tower_stage_11_camp_lvl3"));
        for (const EntityPtr& t : find_all_t(&store, "decal_stage_11_torch"))
            EXPECT_FALSE(t->render->sprites.front()->hidden) << "every torch burns";
        store.player_gold = 10000;
        for (int holder = 1; holder <= 10; ++holder)
            EXPECT_TRUE(build_tower(store, std::to_string(holder), "tower_archers_lvl1").ok()) << "spot " << holder;
    }
}

// The spider's webs fall on towers at random, never on one under a
// protection: with three of four towers protected, every web of her visits
// lands on the fourth.
TEST(Stage11Webs, TheSpiderNeverWebsAProtectedTower) {
    StrictStageRun run(program(), options());
    Store& store = run.store();
    run.tick();
    run.tick();
    store.player_gold = 10000;
    for (const char* spot : {"1", "2", "3", "4"}) ASSERT_TRUE(build_tower(store, spot, "tower_archers_lvl1").ok()) << spot;
    stage_play_kit::tick_until(run, [] { return false; }, 30 * 2);
    for (const char* spot : {"1", "2", "3"}) {
        EntityPtr tower;
        for (const auto& [id, e] : store.entities)
            if (e->tower && !e->tower_holder && e->tower->holder_id == spot) tower = e;
        ASSERT_TRUE(tower) << spot;
        EntityPtr shield = store.services.db->create_entity("modifier");
        shield->modifier->type = Name(MOD_TYPE_PROTECTION);
        shield->modifier->target_id = tower->id;
        queue_insert(store, shield);
    }
    store.wave_group_number = 3;  // a wave of her visits
    std::map<EntityId, std::string> webs;
    stage_play_kit::tick_until(run, [&] {
        for (const EntityPtr& w : find_all_t(&store, "decal_stage_11_zedivodi_tower_block"))
            webs.emplace(w->id, w->extra.get("holder_id").string_or(""));
        return webs.size() >= 2;
    }, 30 * 150);
    ASSERT_GE(webs.size(), 2u);
    for (const auto& [id, holder] : webs) EXPECT_EQ(holder, "4");
}

TEST(Stage11Darkness, AnEnemyOutsideTheLightIsUntargetableUntilItComesBack) {
    StrictStageRun run(program(), options(GAME_MODE_HEROIC));
    Store& store = run.store();
    run.tick();
    run.tick();
    const auto walker = [&](Vec2 at) {
        EntityPtr e = make_at(store, "enemy_spiderling", at);
        e->nav_path->pi = 1;
        e->nav_path->ni = 5;
        e->motion->max_speed = 0;
        queue_insert(store, e);
        return e;
    };
    const EntityPtr far = walker({60, 420});
    const EntityPtr near = walker({470, 405});
    stage_play_kit::tick_until(run, [] { return false; }, 8);  // 0.27 s: one check at least
    const std::uint32_t bans = near->vis->bans;
    EXPECT_EQ(far->vis->bans, F_ALL);
    EXPECT_NE(bans, F_ALL);
    far->pos->x = 480;
    far->pos->y = 400;
    stage_play_kit::tick_until(run, [] { return false; }, 8);
    EXPECT_EQ(far->vis->bans, bans);
}

// An enemy at the goal takes the last lives: the outcome is held while the
// camp falls, and the defeat follows about 3.7 s later.
TEST(Stage11Defeat, TheLastLivesStartTheCampsFallAndTheDefeatFollows) {
    StageRun run(program(), options());
    Store& store = run.store();
    SignalCounts signals(*store.services.signals, {"start-cinematic", "end-cinematic"});
    for (int i = 0; i < 30 * 900 && !outcome_is_hold(store) && !defeated(store); ++i) run.tick();
    ASSERT_TRUE(outcome_is_hold(store)) << "the outcome is held while the camp falls";
    const std::vector<EntityPtr> camps = find_all_t(&store, "tower_stage_11_camp_lvl", true);
    ASSERT_EQ(camps.size(), 1u);
    const EntityPtr camp = camps.front();
    EXPECT_EQ(camp->extra.get("damage_state").number_or(0), 3) << "the tents show the worst damage at the end";
    const double held = store.tick_ts;
    for (int i = 0; i < 30 * 10 && !defeated(store); ++i) {
        run.tick();
    }
    EXPECT_TRUE(defeated(store));
    EXPECT_NEAR(store.tick_ts - held, 1 + fts(22) + fts(58), 0.2);
    EXPECT_EQ(signals["start-cinematic"], 1);
    EXPECT_EQ(signals["end-cinematic"], 1);
    const EntityPtr loss = first(store, "controller_stage_11_loss");
    EXPECT_TRUE(!loss || loss->pending_removal) << "the loss controller ends itself";
    EXPECT_TRUE(camp->extra.get("destruction_sequence").truthy());
}

// A loss routine that stops halfway still lets the stage end.
TEST(Stage11Defeat, AnEndingThatStopsReleasesTheHeldOutcome) {
    StageRun run(program(), options());
    Store& store = run.store();
    run.tick();
    for (int i = 0; i < 30 * 900 && !outcome_is_hold(store) && !defeated(store); ++i) run.tick();
    ASSERT_TRUE(outcome_is_hold(store));
    run.tick();
    queue_remove(store, first(store, "controller_stage_11_loss"));
    for (int i = 0; i < 10 && !defeated(store); ++i) run.tick();
    EXPECT_TRUE(defeated(store)) << "the hold went with the routine that set it";
}

// The build's atlas images as textures of `renderer`, read as they are asked for.
class PngTextures final : public AtlasTextures {
public:
    explicit PngTextures(Renderer& renderer) : m_renderer(renderer) {}
    TextureId texture(std::string_view atlas) const override {
        const auto it = m_made.find(std::string(atlas));
        if (it != m_made.end()) return it->second;
        const std::optional<RgbaImage> img = load_png((std::filesystem::path(ZQ_ART_DIR) / atlas).string());
        const TextureId id = img ? m_renderer.create_texture(*img) : 0;
        m_made.emplace(std::string(atlas), id);
        return id;
    }

private:
    Renderer& m_renderer;
    mutable std::map<std::string, TextureId> m_made;
};

// The darkness as the player sees it: the stage's veils drawn with the
// build's art on the software renderer over a white ground. The camp's
// ellipse is lit, half as tall as wide at 0.63, and the rest is night; the
// iron mode starts at the second level's light, which reaches further.
TEST(Stage11Darkness, TheFrameIsLitInsideTheCampsEllipseAndDarkOutsideIt) {
    struct Spot {
        double dx, dy;  // in first-level radii: along x, and along y in the ellipse's height
        bool campaign_lit, iron_lit;
    };
    const Spot spots[] = {
        {0, 0, true, true},       {0.6, 0, true, true},      {-0.6, 0, true, true},  {0, 0.6, true, true},
        {0, -0.6, true, true},    {1.3, 0, false, true},     {-1.3, 0, false, true}, {0, -1.3, false, true},
        {1.6, 1.0, false, false}, {-1.6, -1.0, false, false},
    };
    for (const double mode : {GAME_MODE_CAMPAIGN, GAME_MODE_IRON}) {
        SCOPED_TRACE(mode);
        std::unique_ptr<Renderer> renderer = make_software_renderer({1024, 768});
        LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
        AtlasDb atlases{hub, ZQ_ART_DIR};
        ASSERT_EQ(atlases.load_group("go_stage11"), std::nullopt);
        AtlasImageDb images{atlases};
        PngTextures textures{*renderer};
        EffectShaderDb shaders;
        StrictStageRun run(program(), options(mode));
        Store& store = run.store();
        store.services.images = &images;
        store.services.shaders = &shaders;
        store.drawn = true;  // the frames refreshed as a drawn screen has them
        for (int i = 0; i < 3; ++i) run.tick();
        const EntityPtr aura = first(store, "aura_stage_11_shadow");
        ASSERT_TRUE(aura);
        std::vector<std::shared_ptr<RenderFrame>> veils;
        for (const char* name : {"decal_stage_11_shadows_lvl1", "decal_stage_11_shadows_lvl2"})
            for (const EntityPtr& e : find_all_t(&store, name))
                for (std::size_t i = 0; i < e->render->frames.size(); ++i)
                    if (const auto& f = e->render->frames[i]; f && !e->render->sprites[i]->hidden) {
                        // The run's animation stand-in names frames of its own; the
                        // veil's frame is the first of its animation in the build's art.
                        f->ss = images.s("decal_stage_11_shadows_0001");
                        ASSERT_TRUE(f->ss) << "the build's art has the veil";
                        veils.push_back(f);
                    }
        ASSERT_EQ(veils.size(), 1u) << "one veil over the ground at a time";
        RenderBatcher batcher(RenderBatchSources{&textures, &images, &shaders, &hub});
        batcher.init();
        renderer->clear({255, 255, 255, 255});
        batcher.new_frame();
        batcher.draw_frames_range(*renderer, veils, 0, 1e18);
        const std::optional<RgbaImage> pixels = renderer->read_pixels();
        ASSERT_TRUE(pixels);
        // The spots are placed by the first level's radius.
        const double r = s11_nth(*aura, "radius_levels", 1);
        EXPECT_EQ(aura->aura->radius, s11_nth(*aura, "radius_levels", mode == GAME_MODE_IRON ? 2 : 1));
        const Vec2 at = where(*aura);
        for (const Spot& s : spots) {
            const int x = static_cast<int>(at.x + s.dx * r), y = static_cast<int>(REF_H - at.y - s.dy * 0.63 * r);
            if (x < 0 || y < 0 || x >= 1024 || y >= 768) continue;
            const int light = pixels->at(x, y)[0];
            const bool lit = mode == GAME_MODE_IRON ? s.iron_lit : s.campaign_lit;
            if (lit) EXPECT_GT(light, 230) << x << "," << y << " should be lit";
            else EXPECT_LT(light, 60) << x << "," << y << " should be dark";
        }
        batcher.destroy();
    }
}

// ---- the camp's barracks in the level editor ----

// The editor marks the barracks' rally point on `default_rally_pos` when
// both coordinates are set, else 50 right of and 50 above the barracks; its
// soldier walks to the marker, the one it makes after the designer moved
// the marker walks to the new place, and the marker goes with the barracks.
TEST(Stage11CampBarrack, TheEditorsRallyMarkerLeadsItsSoldiersAndGoesWithTheBarracks) {
    const stage_play_kit::SceneParts parts = stage_play_kit::game_scene_parts();
    for (const stage_play_kit::EditorPointCase& c : stage_play_kit::editor_point_cases({440, 414}, {520, 450})) {
        SCOPED_TRACE(c.name);
        behaviour_test::BehaviourStage b(parts.behaviours, parts.templates);
        stage_play_kit::start_with_editor(b);
        const auto [barrack, marker] = stage_play_kit::insert_in_editor(b, "controller_stage_11_camp_barrack", {470, 400},
                                                                        "default_rally_pos", c.point, "editor_rally_point");
        ASSERT_TRUE(marker);
        EXPECT_EQ(where(*marker), c.marker);
        const auto soldier_stands_at = [&](Vec2 at) {
            EntityPtr s;
            b.ticks_until(
                [&] {
                    const std::vector<EntityPtr> made = b.made("soldier_stage_11_camp");
                    s = made.empty() ? EntityPtr() : made.back();
                    return s && b.in_world(s) && distance(where(*s), at) < 1;
                },
                30 * 10);
            return s;
        };
        const EntityPtr first = soldier_stands_at(c.marker);
        ASSERT_TRUE(first);
        EXPECT_NEAR(distance(where(*first), c.marker), 0, 1);
        const Vec2 moved{500, 350};
        marker->pos->x = moved.x;
        marker->pos->y = moved.y;
        b.stage.sim.queue_remove_entity(first);
        const EntityPtr second = soldier_stands_at(moved);
        ASSERT_TRUE(second && second != first);
        EXPECT_NEAR(distance(where(*second), moved), 0, 1);
        b.stage.sim.queue_remove_entity(barrack);
        b.ticks(2);
        EXPECT_TRUE(b.made("editor_rally_point").empty()) << "the marker goes with the barracks";
    }
}

}  // namespace
}  // namespace zq::game
