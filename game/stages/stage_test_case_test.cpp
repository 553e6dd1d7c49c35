// The test stage on its own files: a case with no operation plays the
// stage's waves; a case's preprocess runs once per load of the stage, when
// the case is first named, and may set the script's fields but not its
// update.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/screen/stage_setup.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/stages/stage_24.hpp"
#include "game/stages/stage_play_test_kit.hpp"
#include "game/stages/stage_test_case.hpp"

namespace zq::game {
namespace {

struct Calls {
    int preprocess = 0, load = 0, update = 0, replaced = 0;
};
Calls& calls() {
    static Calls c;
    return c;
}

Task<> replaced_update(std::shared_ptr<StageScript>, Store&) {
    ++calls().replaced;
    co_return;
}

void register_cases() {
    stage_test_cases().insert_or_assign("story_empty", [] { return StageTestCase{}; });
    stage_test_cases().insert_or_assign("story_fields", [] {
        StageTestCase c;
        c.preprocess = [](StageScript& level, Store&) {
            ++calls().preprocess;
            level.show_comic_idx = 7;
            level.update = &replaced_update;
        };
        c.load = [](StageScript&, Store&) { ++calls().load; };
        c.update = [](StageScript&, Store&) -> Task<> {
            ++calls().update;
            co_return;
        };
        return c;
    });
}

// A run of the test stage whose case is named after the run's start, as the
// headless runner and the game's start parameters name it.
struct NamedRun {
    explicit NamedRun(const std::string& name)
        : run(stage_play_kit::shared_stage_program(),
              stage_play_kit::seeded_options("level9000", GAME_MODE_CAMPAIGN)) {
        if (!name.empty()) run.store().level->extra.set("custom", Value(name));
    }
    StrictStageRun run;
};

class TestStageEmptyCase : public ::testing::TestWithParam<const char*> {};

TEST_P(TestStageEmptyCase, PlaysTheStagesWavesToItsEnd) {
    register_cases();
    NamedRun t(GetParam());
    t.run.tick();
    ASSERT_TRUE(call_next_wave(t.run.store()).ok());
    stage_play_kit::tick_until(t.run, [] { return false; });
    EXPECT_EQ(t.run.report().outcome, "victory");
    EXPECT_TRUE(t.run.report().waves_finished);
    EXPECT_EQ(t.run.report().errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TestStageEmptyCase, ::testing::Values("", "story_empty"),
                         [](const ::testing::TestParamInfo<const char*>& c) {
                             return std::string(*c.param ? c.param : "unnamed");
                         });

TEST(TestStageCase, ItsPreprocessRunsOnceSetsFieldsAndLeavesTheStagesUpdate) {
    register_cases();
    calls() = {};
    NamedRun t("story_fields");
    for (int i = 0; i < 90 && !t.run.over(); ++i) t.run.tick();
    Store& store = t.run.store();
    EXPECT_EQ(calls().preprocess, 1);
    EXPECT_EQ(calls().load, 1);
    EXPECT_EQ(calls().update, 1) << "the case's update runs inside the stage's own";
    EXPECT_EQ(calls().replaced, 0) << "the case may not replace the stage's update";
    EXPECT_EQ(store.level->show_comic_idx.value_or(0), 7);
    EXPECT_EQ(t.run.report().errors, 0);
}

// The test stage with no case plays like any stage from its level files: its
// ground is drawn, its two build spots take a tower through the ring, and
// the brigands its sheet sends walk drawn.
TEST(TestStageInTheGui, ItsSpotsTakeATowerAndItsBrigandsAreDrawnOnItsGround) {
    gui_play_kit::GuiPlay play(gui_play_kit::GuiPlayOptions{.level = "level9000"});
    const EntityPtr ground = play.find("decal_background");
    ASSERT_TRUE(ground && ground->render);
    const std::string picture = ground->render->sprites.front()->name.str();
    const Table* groups = play.store().level->required_textures.if_table();
    ASSERT_TRUE(groups);
    for (const Value& g : groups->array()) ASSERT_FALSE(play.atlases.load_group(g.string_or("")));
    EXPECT_TRUE(play.images.find(picture, false)) << "the ground " << picture << " is in the stage's pictures";
    for (const char* id : {"1", "2"}) {
        const EntityPtr spot = tower_on_holder(play.store(), id);
        ASSERT_TRUE(spot) << "build spot " << id << " stands on the stage";
    }
    const std::string spot = tower_on_holder(play.store(), "1")->template_name.str();
    const EntityPtr tower = gui_play_kit::build_by_ring(play, "1");
    ASSERT_TRUE(tower && tower->tower);
    EXPECT_NE(tower->template_name.str(), spot) << "the second click builds";
    ASSERT_TRUE(gui_play_kit::play_calling_waves(play, [&] { return play.find("enemy_brigand") != nullptr; }, 30))
        << "the sheet sends its brigands";
    play.frames(30);
    const EntityPtr brigand = play.find("enemy_brigand");
    ASSERT_TRUE(brigand && brigand->render);
    const Sprite& body = *brigand->render->sprites.front();
    const std::string walk = (body.prefix.get() ? body.prefix.get()->str() + "_" : std::string()) + body.name.str();
    EXPECT_TRUE(play.animations.has_animation(walk)) << walk << " is among the stage's animations";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// The test stage in the game screen of a developer build, as the program
// makes it: the screen's debug keys first, then the named case, then the GUI.
struct DebugScreen {
    explicit DebugScreen(const std::string& custom)
        : hub(LogOptions{.level = LogLevel::warning, .to_stderr = false}),
          db(hub, game_registrations()),
          signals(Logger(hub, "signals")),
          random(Random::from_seed(1)) {
        hub.add_sink(captured);
        db.load();
        std::string why;
        TablePtr slot = load_slot_template("data/slot_template.tbl", &why);
        EXPECT_TRUE(slot) << why;
        slots = std::make_unique<MemorySlots>(slot ? slot->deep_copy() : Table::make());
        const StageProgram program = game_stage_program();
        upgrades = program.upgrades(hub, "data");
        const Value settings = gui_play_kit::read_game_table("data/game_settings.tbl");
        shared.db = &db;
        shared.signals = &signals;
        shared.random = &random;
        shared.logs = &hub;
        shared.slots = slots.get();
        shared.animations = &animations;
        shared.settings = settings.is_table() ? settings.as_table() : TablePtr();
        shared.upgrades = upgrades.get();
        session = std::make_unique<StageSession>(make_stage_session(
            hub, StageFolders{"data", "data/levels", {"data/waves", "data/levels"}}, program.scripts, shared,
            StageIdentity{"level9000", 9000, GAME_MODE_CAMPAIGN, DIFFICULTY_NORMAL}));
        session->store->level->extra.set("custom", Value(custom));
        GameScreenSetup setup;
        setup.logs = &hub;
        setup.draw_fps = 30;
        setup.debug = true;
        setup.test_case_keypressed = &stage_test_case_keypressed;
        game = std::make_unique<GameScreen>(setup);
        game->stage = session.get();
        game->init(1280, 720, [](const Value&) {});
        frames(2);
    }
    ~DebugScreen() { game->destroy(); }
    Store& store() { return *session->store; }
    void frames(int n) {
        for (int i = 0; i < n; ++i) game->update(1.0 / 30);
    }
    // A key the window hands the screen: pressed, then let go.
    void key(std::string_view k) {
        game->keypressed(k, false);
        game->keyreleased(k);
    }

    LogHub hub;
    std::shared_ptr<CaptureSink> captured = std::make_shared<CaptureSink>();
    EntityDb db;
    SignalBus signals;
    Random random;
    FixedAnimationDb animations;
    std::unique_ptr<MemorySlots> slots;
    std::unique_ptr<UpgradeTree> upgrades;
    StageServices shared;
    std::unique_ptr<StageSession> session;
    std::unique_ptr<GameScreen> game;
};

// The lighthouse case: "l" is the developer's lives key, taken before the
// case sees it; the case's own key "k" charges the spent lighthouse at once,
// so the player's next tap on it fires it again.
TEST(TestStageInADeveloperBuild, TheLifeKeyAddsLivesAndTheCasesKeyChargesTheLighthouse) {
    DebugScreen screen("stage_24_light");
    Store& store = screen.store();
    ASSERT_TRUE(call_next_wave(store).ok());
    const EntityPtr faro = stage_play_kit::first(store, k_s24_faro);
    ASSERT_TRUE(faro && faro->ui);
    for (int i = 0; i < 30 * 60 && !faro->ui->can_click; ++i) screen.frames(1);
    ASSERT_TRUE(faro->ui->can_click) << "charged at the first wave";
    ASSERT_TRUE(tap_entity(store, faro).ok());
    screen.frames(2);
    ASSERT_FALSE(faro->ui->can_click) << "spent by the tap";

    // A charge shows within a few seconds; the cooldown is far longer.
    const auto charged_within = [&](int frames) {
        for (int i = 0; i < frames && !faro->ui->can_click; ++i) screen.frames(1);
        return faro->ui->can_click;
    };
    const double lives = store.lives;
    screen.key("l");
    EXPECT_EQ(store.lives, lives + 100);
    EXPECT_FALSE(charged_within(30 * 5)) << "the lives key leaves the lighthouse spent";

    screen.key("k");
    EXPECT_TRUE(charged_within(30 * 5)) << "the case's key charges it long before its cooldown";
    EXPECT_TRUE(tap_entity(store, faro).ok());
    EXPECT_EQ(screen.captured->texts(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq::game
