// Stage 3 played whole on normal with each of the light priestess, sniper,
// miners, alchemist, forger and owl towers: its plan builds the tower,
// takes it to level 4, buys skills in its ring and wins without an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "framework/core/signal.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game {
namespace {

TEST(TowersIIPlans, EachTowerHelpsWinStageThree) {
    for (const char* kind : {"light_priestess", "sniper", "miners", "alchemist", "forger", "owl"}) {
        SCOPED_TRACE(kind);
        StageRunOptions o;
        o.data_dir = "data";
        o.level = "level03";
        o.seed = 1;
        o.log_to_stderr = false;
        o.plan = "game/stages/testdata/level03_" + std::string(kind) + ".plan";
        StageRun run(game_stage_program(), o);
        std::set<std::string> seen;
        double skill_levels = 0;  // the most the level-4 tower held at once
        const std::string top = "tower_" + std::string(kind) + "_lvl4";
        while (!run.over()) {
            run.tick();
            for (const auto& [id, e] : run.store().entities) {
                if (!e->tower) continue;
                seen.insert(std::string(e->template_name.view()));
                if (e->template_name.view() != top || !e->powers) continue;
                double levels = 0;
                for (const char* p : {"skill_a", "skill_b", "skill_c"})
                    if (const Table* rec = e->powers->extra.get(p).if_table()) levels += rec->get("level").number_or(0);
                skill_levels = std::max(skill_levels, levels);
            }
        }
        const StageReport r = run.report();
        EXPECT_EQ(r.outcome, "victory");
        EXPECT_GE(r.stars, 2);
        EXPECT_EQ(r.errors, 0);
        EXPECT_GE(skill_levels, 1) << "the plan bought a skill in the ring";
        for (int level = 1; level <= 4; ++level) {
            const std::string t = "tower_" + std::string(kind) + "_lvl" + std::to_string(level);
            EXPECT_TRUE(seen.count(t)) << t << " never stood on the stage";
        }
    }
}

// The headless runner pays the player what the miners signal, as the game's
// screen does: each tick a payout is signalled without a kill, the gold grows
// by that payout.
TEST(TowersIIPlans, TheMinersPayoutReachesTheGoldInTheHeadlessRun) {
    StageRunOptions o;
    o.data_dir = "data";
    o.level = "level03";
    o.seed = 1;
    o.log_to_stderr = false;
    o.max_seconds = 150;
    o.plan = "game/stages/testdata/level03_miners_alone.plan";
    StageRun run(game_stage_program(), o);
    SignalBus& bus = *run.store().services.signals;
    double paid = 0;
    bool killed = false;
    const Subscription pay = bus.subscribe("got-gold", [&](std::span<const Value> args) {
        if (args.size() >= 2) paid += args[1].number_or(0);
    });
    const Subscription kill = bus.subscribe("entity-killed", [&](std::span<const Value>) { killed = true; });
    double credited = 0, signalled = 0;
    while (!run.over()) {
        const double before = run.store().player_gold;
        paid = 0;
        killed = false;
        run.tick();
        if (paid <= 0 || killed) continue;
        signalled += paid;
        credited += run.store().player_gold - before;
    }
    EXPECT_GT(signalled, 0) << "the camp paid out";
    EXPECT_EQ(credited, signalled);
    EXPECT_EQ(run.report().errors, 0);
}

}  // namespace
}  // namespace zq::game
