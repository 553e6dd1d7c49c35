// The test stage on its own files: a case with no operation plays the
// stage's waves; a case's preprocess runs once per load of the stage, when
// the case is first named, and may set the script's fields but not its
// update.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/gui/gui_play_test_kit.hpp"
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

}  // namespace
}  // namespace zq::game
