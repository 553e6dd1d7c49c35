/*
 * Runs the level system against a fixture level and checks what it leaves in the store, the save
 * slot, the logs and the emitted signals. LevelSystemTest puts real loaders, paths, grid and
 * patchers next to recording fakes; start() loads the level and starts a run, stage.ticks()
 * advances it, and TearDown destroys it. The stage script talks to the tests through the global
 * calls, which picks what the stage routine does and records what its hooks saw. Starting lives
 * and stars are tested as plain functions without a run, and LevelSkeletonsTest swaps the
 * recording assets for the engine's own.
 */
#include "framework/stage/level_system.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/engine/animation_db.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/engine/skeletal_runtime.hpp"
#include "framework/sim/template_patches.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/sim/upgrade_tree.hpp"
#include "framework/templates/templates.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

// A relative path, so the tests find the fixture only when they run from the directory that
// contains framework/.
const char* const k_fixture = "framework/world/testdata/level_fixture";

// What the stage script's hooks saw; reset by each test.
struct StageCalls {
    // Hook names in call order, plus the line the "drop" routine adds. Tests compare the whole
    // sequence, so a hook that is skipped, doubled or out of order shows up.
    std::vector<std::string> events;
    std::string routine = "wait";  // what the stage routine does: wait, end, throw, queue_grunt, drop
    // Steps the routine has taken. With "end" the routine returns before counting, so this stays
    // 0.
    int routine_ticks = 0;
    // The two hp readings stand on either side of the template patching: on difficulty 1 in
    // campaign mode, init sees 100 and load sees 110.
    double hp_at_init = 0;
    double hp_at_load = 0;
};
StageCalls calls;

// Reads the template and not a spawned entity, so a hook sees the patches exactly as far as they
// have been applied at that moment. The "grunt" template and its health component must exist, as
// neither pointer is checked.
double grunt_hp(Store& store) {
    return store.services.db->find_template("grunt")->health->hp_max;
}

// The script pointer is taken by value, so the coroutine frame holds a share of the script for as
// long as the routine exists. The store is a plain reference and has to outlive the routine.
Task<> stage_routine(std::shared_ptr<StageScript>, Store& store) {
    if (calls.routine == "end") co_return;
    for (;;) {
        ++calls.routine_ticks;
        // The first step passes without trouble and the second throws, so a test can look at the
        // run both before and after the failure.
        if (calls.routine == "throw" && calls.routine_ticks == 2) throw std::runtime_error("the bridge is gone");
        if (calls.routine == "queue_grunt" && calls.routine_ticks == 2) {
            // The insertion is only queued and the routine ends in the same step. That leaves a
            // moment in which the routine is done and the world is empty although an enemy is on
            // its way.
            store.services.simulation->queue_insert_entity(store.services.db->create_entity("grunt"));
            co_return;
        }
        if (calls.routine == "drop" && calls.routine_ticks == 2) {
            // Its frame is still in use after the last handle went.
            const std::string said = "dropped after " + std::to_string(calls.routine_ticks);
            // Drops the store's handle while this very coroutine is running. The string made above
            // lives in the coroutine frame and is read on the next line, so whatever resumed the
            // routine must keep the frame alive until it returns.
            store.level->co.reset();
            calls.events.push_back(said);
            co_return;
        }
        co_await next_tick();
    }
}

// Files one script under "level01", the name the tests load. The hooks capture nothing and
// therefore report through the global calls.
StageScriptTable stage_scripts() {
    StageScript s;
    s.init = [](StageScript&, Store& store) {
        calls.events.push_back("init");
        calls.hp_at_init = grunt_hp(store);
    };
    s.load = [](StageScript&, Store& store) {
        calls.events.push_back("load");
        calls.hp_at_load = grunt_hp(store);
    };
    s.update = &stage_routine;
    s.destroy = [](StageScript&, Store&) { calls.events.push_back("destroy"); };
    StageScriptTable table;
    table.emplace("level01", s);
    return table;
}

void register_level_fixture(EntityDb& db) {
    EntityPtr hero = db.register_t("hero_a");
    db.add_comps(hero, {"pos", "hero", "nav_rally"});
    hero->hero->skills = Table::make_record({{"ultimate", Table::make_record({{"level", 0}})}});
    // hero_b gets no add_comps of its own, yet tests read its hero, pos and nav_rally. It relies
    // on hero_a being complete by now, so this line has to stay below hero_a's setup.
    db.register_t("hero_b", "hero_a");
    EntityPtr grunt = db.register_t("grunt");
    db.add_comps(grunt, {"pos", "health", "vis", "enemy", "main_script"});
    // The base for the hp figures in the tests: 100 x 0.7 x 1.5 = 105, which the run start turns
    // into 110.
    grunt->health->hp_max = 100;
    db.add_comps(db.register_t("graveyard"), {"pos", "graveyard"});
    EntityPtr holder = db.register_t("tower_holder");
    db.add_comps(holder, {"pos", "render", "tower_holder"});
    holder->render->sprites.resize(3);
    for (std::size_t i = 0; i < 3; ++i) holder->render->sprites[i] = Ref<Sprite>::make();
    holder->render->sprites[1]->name = Name("preview_archer");
    holder->render->sprites[2]->name = Name("preview_mage");
    // The ids count sprites from 1, so 2 and 3 mean sprites[1] and sprites[2], the two named
    // above. sprites[0] is no preview.
    holder->tower_holder->preview_ids = {2, 3};
}

struct FakeWaves final : WaveSource {
    std::vector<std::string> loads;
    double gold = 100;
    // Empty means the wave data has no say and the settings or the built-in numbers decide; a
    // value here takes precedence over them.
    std::optional<double> lives;
    bool load(std::string_view level, double mode, const Value& sheet) override {
        // The mode goes through int so that it prints as "1" and not "1.000000". A campaign run
        // without a challenge gives "level01:1:nil".
        loads.push_back(std::string(level) + ":" + std::to_string(static_cast<int>(mode)) + ":" + to_display(sheet));
        return true;
    }
    double starting_gold() const override { return gold; }
    std::optional<double> starting_lives() const override { return lives; }
    std::vector<std::string> manual_waves{"BOSS1"};
    // Answers with a definite true or false, so a needed wave that is not listed counts as lacking
    // and not as unknown.
    std::optional<bool> has_manual_wave(std::string_view name) const override {
        return std::find(manual_waves.begin(), manual_waves.end(), name) != manual_waves.end();
    }
};

// Writes the asset calls into one list in the order they arrive, so tests can check both that a
// load happened and that it came first.
struct RecordingAssets final : StageAssets {
    std::vector<std::string> calls;
    std::vector<std::string> preloaded_groups() const override { return {"go_stage01"}; }
    // at(0) throws on an empty group list, so a run start that passes no groups fails loudly.
    void load_animations(const std::vector<std::string>& g) override { calls.push_back("animations:" + g.at(0)); }
    void unload_animations() override { calls.push_back("unload animations"); }
    void load_skeletal_groups(const std::vector<std::string>& g) override { calls.push_back("skeletal:" + g.at(0)); }
    void load_skeletal(const std::vector<std::string>& names, std::string_view tag) override {
        // Three parts, name and tag, where the group variant above writes two; this keeps the two
        // kinds of skeletal load apart in the list. An empty name list is recorded with an empty
        // name.
        calls.push_back("skeletal:" + (names.empty() ? std::string() : names[0]) + ":" + std::string(tag));
    }
    void unload_skeletal() override { calls.push_back("unload skeletal"); }
};

struct RecordingUpgrades final : UpgradeTree {
    TablePtr levels;
    std::optional<double> max_level;
    double hp_seen = 0;
    bool level_patched_after_gold = false;
    // Keeps the pointer it was given and makes no copy, so a test can compare its address with the
    // slot's own table.
    void set_levels(const TablePtr& l) override { levels = l; }
    void patch_templates(EntityDb& db, std::optional<double> max) override {
        max_level = max;
        // Sampled at the moment of the call. 100 here means the difficulty and mode factors had
        // not been applied yet.
        hp_seen = db.find_template("grunt")->health->hp_max;
    }
    void patch_level(Store& store) override {
        // The gold is tested before the 5 are added, otherwise the flag would be true whatever the
        // order was.
        level_patched_after_gold = store.player_gold > 0;
        store.player_gold += 5;
    }
};

// The per-mode and per-difficulty lists are read from position 1. Difficulty 1 takes the hp factor
// 0.7, and mode 1, the campaign, takes the hp factor 1.5 and the gold factor 2.
TablePtr game_settings() {
    TablePtr s = Table::make();
    s->set("mode_starting_lives", Table::make({20, 1, 1, 10, 3, 3, 3, 3}));
    // The first entry is what level 2 costs. 1500 xp lies between 1000 and 4000 and gives level 2;
    // level 5 needs the fourth entry, 15000.
    s->set("hero_xp_thresholds", Table::make({1000, 4000, 8500, 15000, 22000, 30000, 40000, 52000, 72000}));
    s->set("heroes_starting_level", Table::make_record({{"hero_b", 5}}));
    s->set("difficulty_enemy_hp_max_factor", Table::make({0.7, 0.8, 1, 1.1}));
    s->set("mode_enemy_hp_max_factor", Table::make({1.5, 1, 1, 1, 1, 1, 1, 1}));
    s->set("gold_initial_factor_per_mode", Table::make({2, 1, 1, 1, 1, 1, 1, 1}));
    s->set("use_player_level", true);
    s->set("main_campaign_levels", 18);
    return s;
}

TablePtr fixture_slot() {
    TablePtr slot = Table::make();
    // Builds a new record with a new skills table on each call, so the two heroes share no state.
    const auto hero = [](double xp) { return Table::make_record({{"xp", xp}, {"skills", Table::make()}}); };
    TablePtr status = Table::make_record({{"hero_a", hero(1500)}, {"hero_b", hero(100)}});
    slot->set("heroes", Table::make_record({{"team", Table::make({"hero_a", "hero_b"})}, {"status", status}}));
    slot->set("upgrades", Table::make_record({{"archer", 2}, {"mage", 1}}));
    slot->set("towers", Table::make_record({{"selected", Table::make({"archer", "mage"})}}));
    slot->set("gems", 10);
    TablePtr levels = Table::make();
    // Level 18 equals main_campaign_levels and is left out of the player level, so these three
    // entries give a player level of 2.
    for (double l : {1, 2, 18}) levels->set(Key(l), Table::make());
    slot->set("levels", levels);
    return slot;
}

// The order of the members matters. The loader, the databases and the patchers are built with
// stage.hub, so stage comes first and is also destroyed after them.
struct LevelSystemTest : ::testing::Test {
    TestStage stage{{&register_components, &register_framework_templates, &register_level_fixture},
                    /*allow_unbound_hooks=*/true};
    LevelLoader loader{stage.hub, LevelFolders{k_fixture, {}}, stage_scripts()};
    PathDb paths{stage.hub, k_fixture};
    TerrainGrid grid{stage.hub, GridFolders{k_fixture, {}}};
    FakeWaves waves;
    RecordingAssets assets;
    RecordingUpgrades upgrades;
    DifficultyPatcher difficulty{stage.hub};
    ModePatcher modes{stage.hub, "framework/world/testdata/level_fixture/no_data_here"};
    GameCamera camera;
    MemoryImageDb images;
    MemoryGameGui gui;
    std::vector<Subscription> gui_subs = connect_game_gui(stage.signals, gui);
    std::vector<std::string> signals;  // "name:saves so far"
    std::vector<Subscription> subs;
    SystemTable systems;

    void SetUp() override {
        // calls is a global and survives from one test to the next, so a routine chosen by an
        // earlier test has to be cleared here.
        calls = {};
        Store& s = stage.store;
        s.services.settings = game_settings();
        s.services.path_db = &paths;
        s.services.grid = &grid;
        s.services.waves = &waves;
        s.services.upgrades = &upgrades;
        s.services.images = &images;
        // The one preview image the atlas gets. The holder's other preview, preview_mage, has none
        // and is expected to be blanked at the start of a run.
        images.add("preview_archer", std::make_shared<ImageDesc>(), "gui", 1);
        stage.slots.save_slot(fixture_slot());
        // Storing the fixture slot counts as a save. Back at zero, the counter shows just the
        // saves made during the run.
        stage.slots.saves = 0;
        s.visible_coords = VisibleCoords{0, 1024, 0, 768};
        s.level_idx = 1;
        s.level_name = "level01";
        s.level_difficulty = 1;
        for (const char* name : {"game-defeat", "game-defeat-after", "game-victory", "game-victory-after",
                                 "all_enemies_died", "wave-notification"}) {
            // Capturing name by value copies a pointer to a string literal, which stays valid
            // after the loop has ended.
            subs.push_back(stage.signals.subscribe(name, [this, name](std::span<const Value> args) {
                std::string line = std::string(name) + ":" + std::to_string(stage.slots.saves);
                // Tables shrink to "{}" so that expectations do not depend on the payload. A
                // defeat signalled before the save reads "game-defeat:0:{}".
                for (const Value& a : args) line += ":" + (a.is_table() ? std::string("{}") : to_display(a));
                signals.push_back(line);
            }));
        }
        LevelSystemParts parts;
        parts.difficulty = &difficulty;
        parts.modes = &modes;
        parts.assets = &assets;
        parts.camera = &camera;
        parts.levels_dir = k_fixture;
        // The half second lets the challenge test see that the recorded time is cut to whole
        // seconds, 1700000000.
        parts.wall_clock = [] { return 1700000000.5; };
        systems.emplace("level", make_level_system(stage.hub, std::move(parts)));
    }
    // The run ends while the parts it points at still live.
    void TearDown() override { stage.sim.destroy(); }
    // Loads the level anew on each call, so edits made to an earlier store.level are gone
    // afterwards. The ASSERT leaves just this helper when loading fails; it does not stop the
    // calling test.
    void start(double mode = GAME_MODE_CAMPAIGN) {
        stage.store.level_mode = mode;
        stage.store.level = loader.load_level(stage.store, "level01");
        ASSERT_TRUE(stage.store.level);
        stage.start(systems, {"level"});
    }
    std::vector<EntityPtr> grunts() { return list_entities(stage.store.entities, "grunt"); }
    // Compares whole lines. A message with a variable tail has to be looked up through stage.logs
    // instead.
    bool has_log(LogLevel level, const std::string& text) const {
        const auto lines = stage.logs(level);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // Lets the run end: waves done, stage routine done, no enemy.
    void clear_the_stage() {
        // Both steps are needed. The default routine waits forever, so its handle is dropped, and
        // a routine started after that reads "end" and returns at its first step.
        calls.routine = "end";
        stage.store.level->co.reset();
        stage.store.waves_finished = true;
    }
};

TEST_F(LevelSystemTest, RunStartLoadsPatchesAndPopulatesTheStage) {
    stage.store.level_challenge = Value();
    start();
    Store& s = stage.store;
    stage.store.level->data->set("start_level_patches", Table::make({"break_stone"}));
    // The level is not reloaded, so the patch just written into its data is still there when this
    // second start reads it.
    stage.start(systems, {"level"});  // again, now with a start patch

    EXPECT_EQ(waves.loads.back(), "level01:1:nil");
    EXPECT_EQ(paths.path_count(), 2);
    EXPECT_EQ(s.patches_active, (std::vector<std::string>{"break_stone"}));
    EXPECT_EQ(grid.grid_key(), "broken");
    EXPECT_TRUE(paths.is_path_active(2));
    EXPECT_EQ(paths.invalid_ranges(1).size(), 1u);
    EXPECT_EQ(assets.calls.front(), "animations:go_stage01");
    EXPECT_NE(std::find(assets.calls.begin(), assets.calls.end(), "skeletal:fixture_boss:required_exoskeletons"),
              assets.calls.end());

    // Template patches: upgrades see fresh templates, then the mode, the
    // difficulty (easy: 0.7) and the mode factor (1.5) follow.
    EXPECT_EQ(calls.hp_at_init, 100);
    // Everything sampled here comes from the second start. Had the first run's factors stayed in
    // the templates, this would already be 110.
    EXPECT_EQ(upgrades.hp_seen, 100);
    EXPECT_EQ(upgrades.max_level, 5);
    EXPECT_EQ(calls.hp_at_load, 110) << "100 x 0.7 = 70, then 70 x 1.5 = 105 rounded up to 110";
    EXPECT_EQ(Value(upgrades.levels), Value(Table::make_record({{"archer", 2}, {"mage", 1}})));
    EXPECT_NE(upgrades.levels.get(), stage.slots.load_slot()->get("upgrades").if_table()) << "a copy";
    // Starting again without destroying the run ends the earlier one first, hence the single
    // "destroy" between the two starts.
    EXPECT_EQ(calls.events, (std::vector<std::string>{"init", "load", "destroy", "init", "load"}));

    // Deck, gold, lives, camera.
    EXPECT_EQ(s.selected_team, Value(Table::make({"hero_a", "hero_b"})));
    EXPECT_EQ(s.selected_towers, Value(Table::make({"archer", "mage"})));
    const Table& status = *s.selected_team_status.as_table();
    EXPECT_EQ(status.get("hero_a").as_table()->get("xp"), Value(1500));
    // The slot holds 100 xp for hero_b. Its starting level 5 lifts that to the fourth threshold,
    // while hero_a has no starting level and keeps its 1500.
    EXPECT_EQ(status.get("hero_b").as_table()->get("xp"), Value(15000)) << "starting level 5";
    EXPECT_EQ(s.player_gold, 205) << "100 x 2, then the upgrade tree's 5";
    EXPECT_TRUE(upgrades.level_patched_after_gold);
    EXPECT_EQ(s.lives, 20);
    EXPECT_EQ(camera.x, 512);
    EXPECT_EQ(camera.y, 368);
    EXPECT_EQ(camera.zoom, 1) << "desktop builds keep their zoom";

    // Heroes: queued in order, the second at the second spawn position.
    ASSERT_EQ(s.hero_team.size(), 2u);
    EXPECT_EQ(s.hero_team[0]->hero->level, 2);
    EXPECT_EQ(s.hero_team[1]->hero->level, 5);
    EXPECT_EQ(s.hero_team[1]->pos->x, 700);
    EXPECT_EQ(s.player_level, 2) << "open campaign levels below the last";
    EXPECT_TRUE(s.level_init_finished);
    EXPECT_TRUE(has_log(LogLevel::info, "level_idx:01, level_mode:1, level_difficulty:1"));

    // Previews whose image the atlas lacks are blanked.
    const EntityPtr holder = stage.db.find_template("tower_holder");
    EXPECT_EQ(holder->render->sprites[1]->name, Name("preview_archer"));
    EXPECT_EQ(holder->render->sprites[2]->name, Name("_1x1_transparent"));

    // Insertions are queued by the run start, so the entities can be listed only after a tick.
    stage.ticks(1);
    EXPECT_EQ(list_entities(s.entities, "decal_defend_point").size(), 2u);
    EXPECT_EQ(list_entities(s.entities, "hero_a").size(), 1u);
    // The streamed front() is evaluated only when the check fails, and then the list is not empty.
    EXPECT_TRUE(stage.logs(LogLevel::error).empty()) << stage.logs(LogLevel::error).front();
}

TEST_F(LevelSystemTest, ChallengeForcesUpgradesAndCopiesItsRestrictions) {
    stage.store.level_challenge = Table::make_record(
        {{"id", "c1"},
         {"restrictions", Table::make_record({{"upgrade_level", 3}, {"locked_towers", Table::make({"mage"})}})}});
    start();
    // The slot has archer at 2 and mage at 1. The challenge puts both at its own level, 3, and
    // caps the templates at the same number.
    EXPECT_EQ(Value(upgrades.levels), Value(Table::make_record({{"archer", 3}, {"mage", 3}})));
    EXPECT_EQ(upgrades.max_level, 3);
    // This restriction has a field of its own on the level, while upgrade_level, which has none,
    // ends up in the extra table.
    EXPECT_EQ(stage.store.level->locked_towers, Value(Table::make({"mage"})));
    EXPECT_EQ(stage.store.level->extra.get("upgrade_level"), Value(3));
    EXPECT_TRUE(has_log(LogLevel::debug, "challenge: forcing all upgrades level to 3"));
}

// The gray-blood build turns red blood gray from its first run on, in the
// prototype and in every template, and keeps it for later runs.
TEST_F(LevelSystemTest, GrayBloodBuildShowsGrayBloodFromItsFirstRun) {
    const auto blood = [&](std::string_view name) { return stage.db.find_template(name)->unit->blood_color.str(); };
    start();
    EXPECT_EQ(blood("enemy"), BLOOD_RED);

    stage.store.services.features = Table::make_record({{"gray_blood", true}});
    start();
    EXPECT_EQ(blood("enemy"), BLOOD_GRAY);
    EXPECT_EQ(blood("soldier"), BLOOD_GRAY);
    const EntityPtr made = stage.db.create_entity("enemy");
    EXPECT_EQ(made->unit->blood_color.str(), BLOOD_GRAY);
    AnyRecord proto = stage.db.get_component("unit");
    // The record hands out an untyped pointer. The cast is right because "unit" is the component
    // whose prototype is a Unit; another name here would need another type.
    EXPECT_EQ(static_cast<Unit*>(proto.ptr.get())->blood_color.str(), BLOOD_GRAY);

    stage.store.services.features = nullptr;
    start();
    EXPECT_EQ(blood("enemy"), BLOOD_GRAY);
}

// Covers where the number comes from. Without settings the built-in values apply. With settings
// the mode's entry applies, as in GAME_MODE_ZQ1 going from 20 to 3. A value from the wave data
// beats both: 7 appears nowhere in the settings.
TEST(LevelRules, StartingLivesByMode) {
    TestStage stage;
    FakeWaves waves;
    stage.store.services.waves = &waves;
    struct Case {
        double mode;
        bool settings;
        std::optional<double> wave_lives;
        double lives;
    };
    const Case cases[] = {
        {GAME_MODE_CAMPAIGN, false, {}, 20}, {GAME_MODE_HEROIC, false, {}, 1}, {GAME_MODE_IRON, false, {}, 1},
        {GAME_MODE_ENDLESS, false, {}, 10},  {GAME_MODE_ENDLESS, true, 7, 7},  {GAME_MODE_NO_HEROES, false, {}, 3},
        {GAME_MODE_BLITZ, false, {}, 3},     {GAME_MODE_ZQ1, false, {}, 20},   {GAME_MODE_ZQ1, true, {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        stage.store.level_mode = c.mode;
        stage.store.services.settings = c.settings ? game_settings() : nullptr;
        waves.lives = c.wave_lives;
        EXPECT_EQ(starting_lives(stage.store), c.lives);
    }
}

// The cases sit on the edges: 18 lives is the least for three stars and 6 the least for two, below
// which a win gives one. Iron and heroic are won with a single life and give one star.
TEST(LevelRules, StarsFromLivesLeft) {
    const std::tuple<double, double, double> cases[] = {
        {GAME_MODE_CAMPAIGN, 20, 3}, {GAME_MODE_CAMPAIGN, 18, 3}, {GAME_MODE_CAMPAIGN, 17, 2},
        {GAME_MODE_CAMPAIGN, 6, 2},  {GAME_MODE_CAMPAIGN, 5, 1},  {GAME_MODE_IRON, 1, 1},
        {GAME_MODE_HEROIC, 1, 1},
    };
    for (const auto& [mode, lives, stars] : cases)
        EXPECT_EQ(stars_for_lives(mode, lives), stars) << mode << " " << lives;
}

TEST_F(LevelSystemTest, DefeatIsTestedBeforeVictory) {
    start();
    stage.ticks(1);
    // Now the stage is won and, with the lives at 0 two lines below, also lost on the same tick.
    // The outcome therefore depends on which test comes first.
    clear_the_stage();
    stage.store.gems_collected = 4;
    stage.store.lives = 0;
    stage.store.hero_team[0]->hero->xp = 1700;
    // Written straight into the loaded slot without saving, so the save counter stays at 0 for the
    // signal check. A defeat has to remove this entry.
    stage.slots.load_slot()->set("last_victory", Table::make_record({{"level_idx", 3}}));
    stage.ticks(1);
    const Table& outcome = *stage.store.game_outcome.as_table();
    EXPECT_EQ(outcome.get("victory"), Value(false));
    EXPECT_TRUE(outcome.get("stars").is_nil());
    EXPECT_EQ(outcome.get("level_idx"), Value(1));
    EXPECT_TRUE(stage.store.paused);
    EXPECT_EQ(stage.store.defeat_count, 1);
    const TablePtr slot = stage.slots.load_slot();
    EXPECT_TRUE(slot->get("last_victory").is_nil());
    // The slot's 10 gems plus the 4 collected. A defeat keeps them.
    EXPECT_EQ(slot->get("gems"), Value(14));
    EXPECT_EQ(slot->get("heroes").as_table()->get("status").as_table()->get("hero_a").as_table()->get("xp"),
              Value(1700))
        << "a lost stage's experience is kept too";
    EXPECT_EQ(signals, (std::vector<std::string>{"game-defeat:0:{}", "game-defeat-after:0:{}"}))
        << "the signals come before the save";
    EXPECT_EQ(stage.slots.saves, 1);
    EXPECT_EQ(stage.store.ephemeral->get("game_saved"), Value(true));
    EXPECT_EQ(gui.end_view, false);
    EXPECT_TRUE(has_log(LogLevel::info, "++++ DEFEAT ++++"));

    // The defeat paused the stage, and the lives are still 0. Another tick with the pause lifted
    // would count a second defeat if the outcome were decided again.
    stage.store.paused = false;
    stage.ticks(1);
    EXPECT_EQ(stage.store.defeat_count, 1) << "the outcome is decided once";
}

TEST_F(LevelSystemTest, VictoryWaitsForQueuedEnemies) {
    calls.routine = "queue_grunt";
    start();
    stage.store.waves_finished = true;
    stage.ticks(1);  // routine step 1
    stage.ticks(1);  // the routine queues a grunt and ends
    // The routine is done, the waves are finished and no grunt is in the world yet, so only the
    // look at the insertion queue holds the victory back.
    EXPECT_TRUE(stage.store.level->run_complete);
    EXPECT_TRUE(stage.store.game_outcome.is_nil()) << "the grunt is still queued";
    stage.ticks(1);
    ASSERT_EQ(grunts().size(), 1u);
    EXPECT_TRUE(stage.store.game_outcome.is_nil());
    // Marking the grunt dead is enough. The next tick declares the victory.
    grunts()[0]->health->dead = true;
    stage.ticks(1);
    ASSERT_TRUE(stage.store.game_outcome.is_table());
    EXPECT_EQ(stage.store.game_outcome.as_table()->get("victory"), Value(true));
}

TEST_F(LevelSystemTest, VictoryWaitsForTheGraveyards) {
    start();
    stage.ticks(1);
    clear_the_stage();
    EntityPtr g = stage.spawn("graveyard");
    g->graveyard->dead_time = 0.5;
    g->graveyard->check_interval = 0.5;
    int ticks = 0;
    // The cap turns a victory that never comes into a failed check instead of an endless loop.
    while (stage.store.game_outcome.is_nil() && ticks < 100) {
        stage.ticks(1);
        ++ticks;
    }
    // The dead time and the check interval add up to one second, which is 30 ticks, and two more
    // ticks make 32. The bounds allow 31 to 35.
    EXPECT_GT(ticks, 30) << "a second and two ticks of waiting";
    EXPECT_LT(ticks, 36);
}

TEST_F(LevelSystemTest, VictoryRecordsStarsLastVictoryAndExperience) {
    start();
    stage.ticks(1);
    clear_the_stage();
    // 17 is one life short of three stars, so the record must show two.
    stage.store.lives = 17;
    stage.store.gems_collected = 2;
    stage.store.hero_team[0]->hero->xp = 2000;
    // What the stage counted for an equipped power: the start's experience and the uses' gain.
    stage.store.ephemeral->set("powers_xp", Table::make_record({{"power_a", Table::make_record({{"xp", 500}, {"xp_gain", 150}})}}));
    stage.ticks(1);
    const Table& outcome = *stage.store.game_outcome.as_table();
    EXPECT_EQ(outcome.get("victory"), Value(true));
    EXPECT_EQ(outcome.get("lives_left"), Value(17));
    EXPECT_EQ(outcome.get("stars"), Value(2));
    EXPECT_FALSE(stage.store.paused) << "the stage goes on after a victory";
    const TablePtr slot = stage.slots.load_slot();
    EXPECT_EQ(slot->get("last_victory"),
              Value(Table::make_record({{"level_idx", 1}, {"level_difficulty", 1}, {"level_mode", 1}, {"stars", 2}})));
    // 10 gems in the slot plus 2 collected.
    EXPECT_EQ(slot->get("gems"), Value(12));
    const Table& heroes = *slot->get("heroes").as_table()->get("status").as_table();
    EXPECT_EQ(heroes.get("hero_a").as_table()->get("xp"), Value(2000)) << "the hero keeps what the stage gave";
    EXPECT_EQ(heroes.get("hero_b").as_table()->get("xp"), Value(15000)) << "at least its starting level";
    // The slot starts without a powers table, so the save has to create it. The value is the
    // power's 500 at the start plus the 150 gained.
    EXPECT_EQ(slot->get("powers").as_table()->get("status").as_table()->get("power_a").as_table()->get("xp"),
              Value(650));
    const Table& gained = *stage.store.ephemeral->get("xp_gained").as_table();
    // Gains are measured against the slot as it was before the save: 2000 - 1500 for hero_a.
    // hero_b gains 15000 - 100 = 14900 merely by being lifted to its starting level.
    EXPECT_EQ(gained.get("hero_a"), Value(500));
    EXPECT_EQ(gained.get("hero_b"), Value(14900));
    EXPECT_EQ(signals, (std::vector<std::string>{"game-victory:0:{}", "game-victory-after:0:{}"}));
    EXPECT_EQ(stage.slots.saves, 1);
    EXPECT_EQ(gui.end_view, true);
}

TEST_F(LevelSystemTest, AChallengePaysItsRewardsOnlyTheFirstTimeItIsWon) {
    stage.store.level_challenge =
        Table::make_record({{"id", "c1"}, {"rewards", Table::make_record({{"gems", 5}, {"potion", 2}})}});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        start();
        stage.ticks(1);
        clear_the_stage();
        // Set after start(), which resets the lives. The second run is the better one, so it can
        // rewrite the record even though it pays nothing.
        stage.store.lives = run == 0 ? 10 : 20;
        stage.ticks(1);
        ASSERT_TRUE(stage.store.game_outcome.is_table());
        EXPECT_EQ(stage.store.game_outcome.as_table()->get("already_won"), Value(run == 1));
    }
    const TablePtr slot = stage.slots.load_slot();
    // Gems go to the slot's own counter, 10 + 5, while the potion lands in the bag.
    EXPECT_EQ(slot->get("gems"), Value(15)) << "the 5 gems once";
    EXPECT_EQ(slot->get("bag").as_table()->get("potion"), Value(2)) << "the bag reward once";
    EXPECT_TRUE(slot->get("last_victory").is_nil());
    const Table& record = *slot->get("challenges_completed").as_table()->get("c1").as_table();
    EXPECT_EQ(record.get("lives"), Value(20)) << "a better run rewrites the record";
    EXPECT_EQ(record.get("ts"), Value(1700000000));
    EXPECT_EQ(record.get("diff"), Value(1));
    EXPECT_TRUE(has_log(LogLevel::info, "Playing challenge, so skip saving xp"));
    EXPECT_TRUE(has_log(LogLevel::debug, "adding reward 2 of potion to slot"));
}

TEST_F(LevelSystemTest, EndlessDefeatKeepsTheHighScore) {
    start(GAME_MODE_ENDLESS);
    stage.store.player_score = 900;
    stage.store.wave_group_number = 12;
    stage.store.lives = 0;
    stage.ticks(1);
    // The slot's entry for level 1 starts as an empty table, so the defeat has to create the
    // record in it.
    const Table& best =
        *stage.slots.load_slot()->get("levels").as_table()->get(Key(1)).as_table()->get(Key(1)).as_table();
    EXPECT_EQ(best.get("high_score"), Value(900));
    EXPECT_EQ(best.get("waves_survived"), Value(12));
    // The survival tip still appears, ahead of the defeat signals, although the stage is lost on
    // its first tick.
    EXPECT_EQ(signals.front(), "wave-notification:0:view:TIP_SURVIVAL");
}

TEST_F(LevelSystemTest, AFailingStageRoutineIsLoggedAndTheStageIsNeverWon) {
    calls.routine = "throw";
    start();
    stage.store.waves_finished = true;
    stage.ticks(1);
    EXPECT_FALSE(stage.store.level->run_complete);
    stage.ticks(1);
    EXPECT_TRUE(stage.store.level->run_complete);
    // The thrown error marks the routine as complete and the level as broken. Complete alone would
    // let the finished waves win the stage, so it is the broken mark that matters.
    EXPECT_TRUE(stage.store.level->broken);
    EXPECT_FALSE(stage.store.level->co);
    const auto errors = stage.logs(LogLevel::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].starts_with("Error running level coro: the bridge is gone")) << errors[0];
    // No life was lost. The failure by itself ends the stage as a defeat, on the same tick.
    EXPECT_EQ(stage.store.game_outcome.as_table()->get("victory"), Value(false));
    EXPECT_EQ(std::count(signals.begin(), signals.end(), "game-victory:0"), 0);
    stage.ticks(1);
    EXPECT_EQ(calls.routine_ticks, 2) << "the routine is not started again";
}

// What a stage script says it needs, against the fixture's files: the patch
// "break_stone", the grid "broken", the manual wave "BOSS1", one stone, an
// iron-only sign and path 1.
TEST_F(LevelSystemTest, TheLevelFileCheckReportsWhatTheFilesLackAndTheStageIsNotWon) {
    start();  // reads the fixture's paths
    // Taken from the loaded path so that the cases below can ask for exactly its length, which
    // must pass, and for one node more, which must fail.
    const int path1 = static_cast<int>(paths.path(1) ? paths.path(1)->size() : 0);
    struct Case {
        const char* what;
        // The lists are, in order: modes, patches, grids, manual waves, entity counts and path
        // lengths. An empty mode list makes the need apply in any mode.
        LevelNeed need;
        double mode;
        std::string error;  // empty: the check passes and the stage is won
    };
    const std::vector<Case> cases{
        {"all met",
         {{}, {"break_stone"}, {"broken"}, {"BOSS1"}, {{"decal_static", 1}}, {{1, path1}}},
         GAME_MODE_CAMPAIGN,
         ""},
        {"patch", {{}, {"break_stones"}, {}, {}, {}, {}}, GAME_MODE_CAMPAIGN, "lacks the level patch break_stones"},
        {"grid", {{}, {}, {"flooded"}, {}, {}, {}}, GAME_MODE_CAMPAIGN, "lacks the grid flooded"},
        {"manual wave", {{}, {}, {}, {"BOSS2"}, {}, {}}, GAME_MODE_CAMPAIGN, "lacks the manual wave BOSS2"},
        {"entities of the mode",
         {{}, {}, {}, {}, {{"decal_static", 2}}, {}},
         GAME_MODE_CAMPAIGN,
         "places 1 decal_static, needs 2"},
        {"the iron sign counts in iron", {{}, {}, {}, {}, {{"decal_static", 2}}, {}}, GAME_MODE_IRON, ""},
        {"path too short",
         {{}, {}, {}, {}, {}, {{1, path1 + 1}}},
         GAME_MODE_CAMPAIGN,
         "path 1 has " + std::to_string(path1) + " nodes, needs " + std::to_string(path1 + 1)},
        {"no such path", {{}, {}, {}, {}, {}, {{9, 1}}}, GAME_MODE_CAMPAIGN, "path 9 has 0 nodes, needs 1"},
        {"a need of another mode", {{GAME_MODE_HEROIC}, {"break_stones"}, {}, {}, {}, {}}, GAME_MODE_CAMPAIGN, ""},
    };
    ASSERT_GT(path1, 1);
    // Each case on a fixture of its own.
    struct Run : LevelSystemTest {
        // TestBody is pure virtual in the base class, so it needs a body before a Run can be made
        // by hand. SetUp and TearDown are called by hand for the same reason: the test framework
        // does not drive this object.
        void TestBody() override {}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run run;
        run.SetUp();
        calls = {};
        calls.routine = "end";
        Store& store = run.stage.store;
        store.level_mode = c.mode;
        store.level = run.loader.load_level(store, "level01");
        ASSERT_TRUE(store.level);
        // The needs go in after the load, which makes a new script, and before the start, which is
        // when they are checked.
        store.level->needs = {c.need};
        run.stage.start(run.systems, {"level"});
        // The routine ends at once and no enemy exists, so with the waves finished the check is
        // the one thing that can deny the victory.
        store.waves_finished = true;
        run.stage.ticks(2);
        const auto errors = run.stage.logs(LogLevel::error);
        ASSERT_TRUE(store.game_outcome.is_table());
        if (c.error.empty()) {
            EXPECT_TRUE(errors.empty()) << errors.front();
            EXPECT_EQ(store.game_outcome.as_table()->get("victory"), Value(true));
        } else {
            ASSERT_FALSE(errors.empty());
            // The level name and the text must match exactly, and the check's message must be the
            // first error of the run.
            EXPECT_EQ(errors.front(), "level file check: level01 " + c.error);
            EXPECT_EQ(store.game_outcome.as_table()->get("victory"), Value(false));
        }
        run.TearDown();
    }
}

TEST_F(LevelSystemTest, AStageRoutineThatLetsGoOfItsOwnHandleRunsToItsEnd) {
    calls.routine = "drop";
    start();
    stage.ticks(2);
    // The line can be there only if the routine kept running after it let go of the handle.
    EXPECT_NE(std::find(calls.events.begin(), calls.events.end(), "dropped after 2"), calls.events.end());
    EXPECT_TRUE(stage.store.level->run_complete);
    EXPECT_FALSE(stage.store.level->co);
    stage.ticks(1);
    EXPECT_EQ(calls.routine_ticks, 2) << "the routine is not started again";
    EXPECT_TRUE(stage.logs(LogLevel::error).empty());
}

TEST_F(LevelSystemTest, AStageWithoutRoutineIsCompleteAtOnce) {
    start();
    // Takes effect because the routine has not been started yet: that happens on a tick and not in
    // start().
    stage.store.level->update = nullptr;
    stage.store.waves_finished = true;
    stage.ticks(1);
    EXPECT_TRUE(stage.store.level->run_complete);
    EXPECT_TRUE(stage.store.game_outcome.is_table());
}

TEST_F(LevelSystemTest, AllEnemiesDiedOncePerStretch) {
    start();
    const auto died = [&] { return std::count(signals.begin(), signals.end(), "all_enemies_died:0"); };
    EntityPtr a = stage.spawn("grunt");
    stage.ticks(2);
    a->health->dead = true;
    // Three ticks with no living enemy must give one signal, not three.
    stage.ticks(3);
    EXPECT_EQ(died(), 1);
    stage.spawn("grunt");
    stage.ticks(2);
    EXPECT_EQ(died(), 1);
    for (const EntityPtr& g : grunts()) g->health->dead = true;
    stage.ticks(2);
    EXPECT_EQ(died(), 2);
}

// The mark is kept in the ephemeral table, where anything may write it
// between ticks or swap the table; each tick goes by what it holds then.
TEST_F(LevelSystemTest, AllEnemiesDiedFollowsOutsideWritesOfItsMark) {
    struct Case {
        const char* name;
        bool enemy;         // a live grunt stays in the world
        bool new_table;     // the whole ephemeral table is replaced
        Value written;      // what "_had_enemies" is set to between ticks
        long died;          // all_enemies_died on the next tick
        Value after;        // "_had_enemies" after that tick
    };
    // A truthy mark with no enemy left gives one signal and is then cleared. With a living enemy
    // there is no signal, and the mark is set to exactly true whatever was written.
    const std::vector<Case> cases = {
        {"marked with no enemy left", false, false, Value(true), 1, Value()},
        {"marked truthy but not true", false, false, Value(2.0), 1, Value()},
        {"cleared while an enemy stays", true, false, Value(), 0, Value(true)},
        {"truthy but not true while an enemy stays", true, false, Value(2.0), 0, Value(true)},
        {"a new marked table", false, true, Value(true), 1, Value()},
        {"a new unmarked table with an enemy", true, true, Value(), 0, Value(true)},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.enemy) stage.spawn("grunt");
        // Brings the mark to its regular state before the outside write: true with a grunt in the
        // world, nil without one.
        stage.ticks(2);
        const auto died = [&] { return std::count(signals.begin(), signals.end(), "all_enemies_died:0"); };
        const long before = died();
        if (c.new_table) stage.store.ephemeral = Table::make();
        stage.store.ephemeral->set("_had_enemies", c.written);
        stage.ticks(1);
        EXPECT_EQ(died() - before, c.died);
        EXPECT_EQ(stage.store.ephemeral->get("_had_enemies"), c.after);
        // Empties the world for the next case. The signal this causes falls before that case takes
        // its count, so it does not disturb it.
        for (const EntityPtr& g : grunts()) g->health->dead = true;
        stage.ticks(2);
    }
}

TEST_F(LevelSystemTest, TipsShowOnTheFirstTickOfTheFirstRunOnly) {
    start(GAME_MODE_IRON);
    stage.ticks(3);
    stage.start(systems, {"level"});  // a restart keeps the store
    stage.ticks(2);
    ASSERT_EQ(gui.notifications.size(), 1u);
    EXPECT_EQ(gui.notifications[0].kind, "view");
    EXPECT_EQ(gui.notifications[0].id, Value("TIP_UPGRADES"));
}

TEST_F(LevelSystemTest, HeroesAreAnnouncedEveryTickAndShownOnce) {
    int announced = 0;
    Subscription count = stage.signals.subscribe("hero-added", [&](std::span<const Value>) { ++announced; });
    start();
    stage.ticks(3);
    // 2 on insertion plus 2 heroes x 3 ticks makes 8. The portraits stay at one per hero however
    // often they are announced.
    EXPECT_EQ(announced, 8) << "both heroes when inserted, then on each of three ticks";
    EXPECT_EQ(gui.portraits.size(), 2u);
}

// Each tick announces, per team name, the first entity of that name in id
// order that is in the world now.
TEST_F(LevelSystemTest, TheAnnouncedHeroFollowsTheWorld) {
    std::vector<EntityId> announced;
    Subscription record = stage.signals.subscribe("hero-added", [&](std::span<const Value> args) {
        if (!args.empty() && args[0].is_number()) announced.push_back(static_cast<EntityId>(args[0].as_number()));
    });
    start();
    stage.ticks(1);
    ASSERT_EQ(stage.store.hero_team.size(), 2u);
    const EntityPtr a = stage.store.hero_team[0];
    const EntityPtr b = stage.store.hero_team[1];
    // Both spares are created now and inserted later. The one created first has the lower id,
    // which decides which hero_b is announced.
    const EntityPtr early_b = stage.db.create_entity("hero_b");
    const EntityPtr late_b = stage.db.create_entity("hero_b");
    const auto tick = [&] {
        announced.clear();
        stage.ticks(1);
        return announced;
    };
    // Equality of the whole list also rules out a second announcement of the same hero within the
    // tick.
    EXPECT_EQ(tick(), (std::vector<EntityId>{a->id, b->id}));

    stage.sim.queue_remove_entity(b);
    stage.sim.queue_insert_entity(late_b);
    EXPECT_EQ(tick(), (std::vector<EntityId>{a->id, late_b->id}));
    // One of a lower id entering later comes first.
    stage.sim.queue_insert_entity(early_b);
    // late_b is still in the world, but early_b has the lower id and takes its place.
    EXPECT_EQ(tick(), (std::vector<EntityId>{a->id, early_b->id}));

    stage.sim.queue_remove_entity(a);
    stage.sim.queue_remove_entity(early_b);
    stage.sim.queue_remove_entity(late_b);
    // With the heroes gone nothing is announced, although hero_team still exists from the start of
    // the run.
    EXPECT_TRUE(tick().empty());
    stage.sim.queue_insert_entity(b);
    EXPECT_EQ(tick(), (std::vector<EntityId>{b->id}));
}

// The world closes up when entities leave: a hero whose place moves stays
// announced, and the entity that moves into its old place is not taken for it.
TEST_F(LevelSystemTest, TheAnnouncedHeroOutlastsTheWorldClosingUp) {
    std::vector<EntityId> announced;
    Subscription record = stage.signals.subscribe("hero-added", [&](std::span<const Value> args) {
        // A missing or non-numeric argument is recorded as 0, so a malformed signal breaks the
        // comparison instead of going unnoticed.
        announced.push_back(static_cast<EntityId>(args.empty() ? 0 : args[0].number_or(0)));
    });
    start();
    stage.ticks(1);
    ASSERT_EQ(stage.store.hero_team.size(), 2u);
    const EntityPtr a = stage.store.hero_team[0];
    const EntityPtr b = stage.store.hero_team[1];
    // Spawned after the heroes, so it sits behind them and moves forward as they leave.
    const EntityPtr grunt = stage.spawn("grunt");
    const struct {
        EntityPtr leaving;
        std::vector<EntityId> announced;
    } steps[] = {
        {nullptr, {a->id, b->id}},
        {a, {b->id}},
        {nullptr, {b->id}},
        {b, {}},
        {nullptr, {}},  // the grunt stands where a hero stood
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        // Steps without a leaving entity run one more tick on the closed-up world, where a
        // remembered position would point at the wrong entity.
        if (steps[i].leaving) stage.sim.queue_remove_entity(steps[i].leaving);
        announced.clear();
        stage.ticks(1);
        EXPECT_EQ(announced, steps[i].announced) << "step " << i;
    }
    EXPECT_TRUE(stage.store.entities.contains(grunt->id));
}

TEST_F(LevelSystemTest, ARestartStartsTheRunAfresh) {
    start();
    stage.ticks(2);
    const EntityId first_hero = stage.store.hero_team[0]->id;
    stage.store.player_gold = 3;
    stage.store.lives = 4;
    stage.sim.destroy();
    stage.start(systems, {"level"});
    EXPECT_EQ(stage.store.player_gold, 205);
    EXPECT_EQ(stage.store.lives, 20);
    ASSERT_EQ(stage.store.hero_team.size(), 2u);
    EXPECT_LE(stage.store.hero_team[0]->id, first_hero) << "the registry counts ids from 1 again";
    stage.ticks(1);
    EXPECT_EQ(list_entities(stage.store.entities, "hero_a").size(), 1u);
    // Destroying the run calls the destroy hook once, and the start that follows does not call it
    // again.
    EXPECT_EQ(calls.events, (std::vector<std::string>{"init", "load", "destroy", "init", "load"}));
    EXPECT_NE(std::find(assets.calls.begin(), assets.calls.end(), "unload animations"), assets.calls.end());
}

// The level data empties the locations before any defend point registers an
// exit, so heroes without a spawn point must still find the file's exits.
TEST_F(LevelSystemTest, HeroesWithoutSpawnPointsStandAtTheLocationsFilesExits) {
    stage.store.level = loader.load_level(stage.store, "level01");
    ASSERT_TRUE(stage.store.level);
    // Has to happen between load and start, which is why this test does not use start(): that
    // helper would load the level again.
    stage.store.level->custom_spawn_pos = Value();
    for (int run = 1; run <= 2; ++run) {  // a restart finds the locations already emptied
        if (run == 2) stage.sim.destroy();
        stage.start(systems, {"level"});
        const std::vector<EntityPtr>& team = stage.store.hero_team;
        ASSERT_EQ(team.size(), 2u);
        // Exits sorted by id: the first hero takes the second, the second cycles to the first.
        EXPECT_EQ((Vec2{team[0]->pos->x, team[0]->pos->y}), (Vec2{512, 120})) << "run " << run;
        EXPECT_EQ((Vec2{team[1]->pos->x, team[1]->pos->y}), (Vec2{1000, 400})) << "run " << run;
        // The rally point must follow the chosen exit too, or the hero would walk away from where
        // it was placed.
        EXPECT_EQ(team[1]->nav_rally->center, (Vec2{1000, 400})) << "run " << run;
    }
}

TEST_F(LevelSystemTest, NoHeroesModeAndManualInsertionInsertNoTeam) {
    start(GAME_MODE_NO_HEROES);
    EXPECT_TRUE(stage.store.hero_team.empty());
    // A fresh level for the second half. Here the mode allows heroes and the flag alone has to
    // keep the team empty.
    stage.store.level = loader.load_level(stage.store, "level01");
    stage.store.level->manual_hero_insertion = true;
    stage.store.level_mode = GAME_MODE_CAMPAIGN;
    stage.start(systems, {"level"});
    EXPECT_TRUE(stage.store.hero_team.empty());
}

TEST_F(LevelSystemTest, AFailingHookIsLoggedAndTheRunGoesOn) {
    start();
    // Set on the loaded level, so the second start on the same level meets the throwing hook.
    stage.store.level->init = [](StageScript&, Store&) { throw std::runtime_error("no init today"); };
    stage.start(systems, {"level"});
    EXPECT_TRUE(has_log(LogLevel::error, "stage script init of level01 failed: no init today"));
    EXPECT_TRUE(stage.store.level_init_finished);
    stage.ticks(1);
    EXPECT_EQ(calls.routine_ticks, 1) << "the level system still ticks";
}

// The engine's loads: the stage's skeletons (its groups' folders and the
// names its data requires) come with the run and go at its end, while a
// view that shows one of them keeps its own use.
struct LevelSkeletonsTest : LevelSystemTest {
    // The process id keeps test processes that run side by side out of each other's folder. The
    // members below use this path in their own initialisers, so it must be declared before them.
    std::filesystem::path base = std::filesystem::temp_directory_path() /
                                 ("zq_level_skeletons_" + std::to_string(::getpid()));
    AnimationTableDb animations{stage.hub, AnimationFolders{base / "no_tables", {}}};
    SkeletalRuntime exo{stage.hub, base};
    // Holds pointers to the two members above, which therefore have to be declared first and are
    // destroyed after it.
    EngineStageAssets engine{&animations, &exo, [] { return std::vector<std::string>{"go_stage01"}; }};

    void SetUp() override {
        LevelSystemTest::SetUp();
        std::filesystem::create_directories(base / "go_stage01");
        // The smallest skeleton that still has a part, an "idle" animation and one frame, so that
        // loading it yields an animation called name_idle.
        const std::string text = "pa body 0 0\na idle\nf\nP 1 1 0 0 1 1 0 0 0\n";
        std::ofstream(base / "fixture_boss.exo") << text;
        // One file for each route: flag lies in the folder of a preloaded group, fixture_boss
        // directly in the base folder, where it is found by the name the level data requires. The
        // temporary stream closes at the end of the statement, so the file is complete before a
        // run reads it.
        std::ofstream(base / "go_stage01" / "flag.exo") << text;
        LevelSystemParts parts;
        parts.assets = &engine;
        parts.levels_dir = k_fixture;
        // The base fixture has already put in a "level" system with the recording assets, so it is
        // taken out before the one with the engine's assets goes in.
        systems.erase("level");
        systems.emplace("level", make_level_system(stage.hub, std::move(parts)));
    }
    void TearDown() override {
        LevelSystemTest::TearDown();
        std::error_code ec;
        // The error_code overload does not throw, so a folder that cannot be removed does not fail
        // the test.
        std::filesystem::remove_all(base, ec);
    }
};

TEST_F(LevelSkeletonsTest, StageSkeletonsComeAndGoWithTheRun) {
    ASSERT_TRUE(exo.load_zui("fixture_boss"));  // a view shows it before the stage
    start();
    // One use by the view and one by the stage. flag has the stage's use alone.
    EXPECT_EQ(exo.use_count("fixture_boss"), 2);
    EXPECT_EQ(exo.use_count("flag"), 1);
    EXPECT_TRUE(animations.has_animation("fixture_boss_idle"));
    EXPECT_TRUE(animations.has_animation("flag_idle"));
    stage.sim.destroy();
    EXPECT_EQ(exo.use_count("flag"), 0);
    // The stage gives back its own use and leaves the view's, so the skeleton stays loaded.
    EXPECT_EQ(exo.use_count("fixture_boss"), 1);
    // The animation table entries belong to the run and go with it, even for a skeleton that a
    // view still shows.
    EXPECT_FALSE(animations.has_animation("fixture_boss_idle"));
    exo.unload("fixture_boss");  // the view goes
    EXPECT_EQ(exo.frame_count(), 0u);
}

}  // namespace
}  // namespace zq
