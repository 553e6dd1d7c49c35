// Stages 3 to 5 played whole, headless, with the game's full registration
// and the checkout's data: each is won with three stars by its plan and lost
// by an empty one on normal, and the scripted changes of stages 4 and 5 come
// in their order (the automatic player plays every stage in stages_test.cpp).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/core/signal.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/paths.hpp"
#include "game/registration/game_registration.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

StageProgram program() {
    return game_stage_program();
}

StageRunOptions options(const std::string& level, double mode = GAME_MODE_CAMPAIGN) {
    StageRunOptions o;
    o.data_dir = "data";
    o.level = level;
    o.mode = mode;
    o.seed = 1;
    o.log_to_stderr = false;
    return o;
}

bool path_active(Store& store, int pi) {
    const auto& active = store.services.path_db->active_paths();
    const auto it = active.find(pi);
    return it == active.end() || it->second;
}

// What a run saw of the stage's own changes, in order.
struct Watched {
    std::vector<std::string> events;
    StageReport report;
};

// Plays a whole run; notes each watched signal with whether path 3 was open
// then, and the first enemy seen walking path 3.
Watched play(const StageRunOptions& o, const std::vector<std::string>& signals) {
    const StageProgram p = program();
    StrictStageRun run(p, o);
    Watched w;
    std::vector<Subscription> subs;
    for (const std::string& s : signals) {
        subs.push_back(run.store().services.signals->subscribe(s, [&w, &run, s](std::span<const Value>) {
            w.events.push_back(s + (path_active(run.store(), 3) ? " path3 open" : " path3 closed"));
        }));
    }
    bool walker_seen = false;
    while (!run.over()) {
        run.tick();
        if (walker_seen) continue;
        for (const auto& [id, e] : run.store().entities) {
            if (e->enemy && e->nav_path && e->nav_path->pi == 3) {
                w.events.push_back("enemy on path 3");
                walker_seen = true;
                break;
            }
        }
    }
    w.report = run.report();
    return w;
}

struct StageCase {
    const char* level;
    const char* plan;
    std::vector<std::string> signals;
    std::vector<std::string> events;  ///< in order
};

const StageCase k_stages[] = {
    {"level03", "game/stages/testdata/level03_win.plan", {}, {}},
    {"level03", "game/stages/testdata/level03_tree.plan", {}, {}},
    {"level04", "game/stages/testdata/level04_win.plan", {"wall_explosion_end"},
     {"wall_explosion_end path3 open", "enemy on path 3"}},
    {"level04", "game/stages/testdata/level04_crossbows.plan", {"wall_explosion_end"},
     {"wall_explosion_end path3 open", "enemy on path 3"}},
    {"level05", "game/stages/testdata/level05_win.plan", {"fire_end"}, {"fire_end path3 open", "enemy on path 3"}},
};

TEST(Stages0305, APlanWinsWithThreeStarsAndTheStageEventsComeInOrder) {
    for (const StageCase& c : k_stages) {
        SCOPED_TRACE(c.level);
        StageRunOptions o = options(c.level);
        o.plan = c.plan;
        const Watched w = play(o, c.signals);
        EXPECT_EQ(w.report.outcome, "victory");
        EXPECT_EQ(w.report.stars, 3);
        EXPECT_EQ(w.report.errors, 0);
        EXPECT_EQ(w.events, c.events);
    }
}

TEST(Stages0305, AnEmptyPlanLoses) {
    for (const StageCase& c : k_stages) {
        SCOPED_TRACE(c.level);
        const StageReport r = strict_run_stage(program(), options(c.level));
        EXPECT_EQ(r.outcome, "defeat");
        EXPECT_EQ(r.errors, 0);
    }
}

}  // namespace
}  // namespace zq::game
