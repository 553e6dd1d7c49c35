// zq6-sim plays a stage's clock and animations as the window does. Stage 11
// is the case in point: once its last life is lost the camp collapses (a
// held outcome, with animations the stage waits for) before the end view
// shows. Headless and through the game screen and its GUI the same stage and
// seed give the same outcome, and the ending lasts as long in both; the
// fights before it draw their random numbers apart, as drawing does.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "framework/tools/stage_runner.hpp"
#include "game/app/zq6_app.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/registration/game_registration.hpp"

namespace zq {
namespace {

// The end of a stage as the player meets it: the outcome the end view shows.
bool ended(const Store& store) {
    const Table* outcome = store.game_outcome.if_table();
    return outcome && !outcome->get("victory").is_nil();
}

// When the last life went and when the end view came.
struct Ending {
    std::optional<double> last_life;
    double end = 0;
    bool victory = false;
    double ending() const { return end - last_life.value_or(end); }
};

void note_lives(const Store& store, Ending& e) {
    if (store.lives <= 0 && !e.last_life) e.last_life = store.tick_ts;
}

// A run of the game's data as zq6-sim makes it.
StageRun sim_run(const std::string& level, std::uint64_t seed) {
    static const StageProgram program = [] {
        StageProgram p = game::game_stage_program();
        p.registrations = zq6_registrations(std::filesystem::path("data"));
        return p;
    }();
    StageRunOptions o;
    o.data_dir = "data";
    o.level = level;
    o.seed = seed;
    o.log_to_stderr = false;
    o.animation_tables = true;
    return StageRun(program, o);
}

Ending headless(const std::string& level, std::uint64_t seed) {
    StageRun run = sim_run(level, seed);
    Ending e;
    while (!run.over()) {
        run.tick();
        note_lives(run.store(), e);
    }
    const StageReport r = run.report();
    EXPECT_EQ(r.errors, 0);
    e.end = r.sim_seconds;
    e.victory = r.outcome == "victory";
    return e;
}

Ending in_the_window(const std::string& level, std::uint64_t seed, double seconds) {
    gui_play_kit::GuiPlay play(gui_play_kit::GuiPlayOptions{.level = level, .seed = seed});
    // The player sends the first wave at once, as the runner does, and then
    // only puts away the new-enemy notices.
    play.click_view("wave_flag");
    Ending e;
    EXPECT_TRUE(play.play_until([&] {
        note_lives(play.store(), e);
        if (!play.gui->notification_shown().empty()) play.key("escape");
        return ended(play.store());
    }, seconds));
    e.end = play.store().tick_ts;
    e.victory = play.store().game_outcome.is_table() && play.store().game_outcome.as_table()->get("victory").truthy();
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    return e;
}

TEST(SimClock, StageElevensCollapseLastsAsLongHeadlessAsInTheWindow) {
    const Ending sim = headless("level11", 1);
    ASSERT_TRUE(sim.last_life) << "no tower stands: the stage is lost";
    const Ending window = in_the_window("level11", 1, sim.end + 120);
    ASSERT_TRUE(window.last_life);
    EXPECT_FALSE(sim.victory);
    EXPECT_FALSE(window.victory);
    EXPECT_GT(window.ending(), 1.0) << "the camp collapses before the end view";
    EXPECT_NEAR(sim.ending(), window.ending(), 1e-6) << "the runner reports the defeat when the window shows it";
}

// Every animation the window loads for stage 11 lasts as long headless: the
// boss's leaps and descents, the spiders' hatching and the camp's fall wait
// for their ends. The stage's own set has animations of many lengths, not
// one made-up length for all.
TEST(SimClock, StageElevensAnimationsLastAsLongHeadlessAsInTheWindow) {
    gui_play_kit::GuiPlay play(gui_play_kit::GuiPlayOptions{.level = "level11", .seed = 1});
    StageRun run = sim_run("level11", 1);
    const AnimationDb& headless = *run.store().services.animations;
    std::set<double> lengths;
    std::size_t compared = 0;
    for (const auto& [key, entry] : play.animations.db) {
        const std::optional<double> window = play.animations.duration(key);
        if (!window) continue;
        ++compared;
        lengths.insert(*window);
        EXPECT_EQ(headless.duration(key), window) << key;
    }
    EXPECT_GT(compared, 100u);
    EXPECT_GT(lengths.size(), 5u);
}

}  // namespace
}  // namespace zq
