// The bosses of the 24 stages as a stage run meets them: hit points by
// difficulty from their balance records, and no template left with a list by
// difficulty that its loader did not read.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/balance/balance_table.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

struct BossCase {
    std::string_view level;
    std::string_view boss;
    std::string_view balance;  ///< a list of hit points by difficulty
};

const BossCase k_bosses[] = {
    {"level08", "enemy_boss_stage_08", "specials.stage_08.boss.hp"},
    {"level10", "enemy_boss_stage_10", "specials.stage_10.boss.hp"},
    {"level11", "enemy_boss_stage_11", "specials.stage_11.boss.hp"},
    {"level13", "enemy_boss_stage_13", "enemies.deep_trolls.troll_boss.hp"},
    {"level15", "enemy_boss_stage_15", "specials.stage_15.boss.hp"},
    {"level18", "enemy_stage_18_vuduva", "enemies.dark_army.stage_18_vuduva.hp"},
    {"level21", "enemy_boss_bandit", "enemies.update1.boss_bandit.hp"},
    {"level24", "enemy_boss_stage_24", "specials.stage_24.boss.hp"},
};

TEST(StageBosses, EachHasTheHitPointsOfItsDifficulty) {
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance("boss test");
    for (const BossCase& c : k_bosses) {
        const Value* list = balance_find(*balance->root, c.balance);
        ASSERT_TRUE(list && list->is_table()) << c.balance;
        for (int difficulty = 1; difficulty <= 4; ++difficulty) {
            SCOPED_TRACE(std::string(c.boss) + " at difficulty " + std::to_string(difficulty));
            StageRunOptions o = stage_play_kit::quiet_play_options(c.level, 1);
            o.difficulty = difficulty;
            StageRun run(stage_play_kit::program(), o);
            run.tick();
            // A boss the sheet sends later is made from this template then.
            const EntityPtr boss = run.store().services.db->create_entity(std::string(c.boss));
            ASSERT_TRUE(boss && boss->health);
            const Value& want = list->if_table()->get(Key(difficulty));
            ASSERT_TRUE(want.is_number());
            EXPECT_DOUBLE_EQ(boss->health->hp_max, want.as_number());
            // A boss is a fight, not a formality.
            EXPECT_GE(boss->health->hp_max, 1000);
        }
    }
}

// Every form of a stage's boss the towers bring down, in story order.
struct BossStage {
    std::string_view level;
    std::vector<std::string_view> forms;
};

// The hit points a stage's boss forms have together at `difficulty`, as the
// stage's run makes them.
double boss_hit_points(const BossStage& b, int difficulty) {
    StageRunOptions o = stage_play_kit::quiet_play_options(b.level, 1);
    o.difficulty = difficulty;
    StageRun run(stage_play_kit::program(), o);
    run.tick();
    double total = 0;
    for (const std::string_view form : b.forms) {
        const EntityPtr e = run.store().services.db->create_entity(std::string(form));
        EXPECT_TRUE(e && e->health) << form;
        if (e && e->health) total += e->health->hp_max;
    }
    return total;
}

// Bosses grow with the story on every difficulty. Stage 13's shielded troll
// is brought down by the stage's sun ray, not by the towers
// (docs/BALANCE.md, "Bosses").
TEST(StageBosses, EachHasMoreHitPointsThanTheOneBefore) {
    const BossStage stages[] = {
        {"level08", {"enemy_boss_stage_08"}},   {"level10", {"enemy_boss_stage_10"}},
        {"level11", {"enemy_boss_stage_11"}},   {"level15", {"enemy_boss_stage_15"}},
        {"level18", {"enemy_stage_18_vuduva"}}, {"level21", {"enemy_boss_bandit", "enemy_boss_bandit_spawn"}},
        {"level24", {"enemy_boss_stage_24"}},
    };
    for (int difficulty = 1; difficulty <= 4; ++difficulty) {
        double before = 0;
        std::string_view after;
        for (const BossStage& b : stages) {
            const double hp = boss_hit_points(b, difficulty);
            EXPECT_GT(hp, before) << b.level << " against " << after << " at difficulty " << difficulty;
            before = hp;
            after = b.level;
        }
    }
}

// A list by difficulty that stays in a template's extra was read by a loader
// that does not apply it, so the field keeps its default on every difficulty.
TEST(StageBosses, NoTemplateOfAnyStageKeepsAnUnreadDifficultyList) {
    for (int n = 1; n <= 24; ++n) {
        const std::string level = (n < 10 ? "level0" : "level") + std::to_string(n);
        SCOPED_TRACE(level);
        StageRun run(stage_play_kit::program(), stage_play_kit::quiet_play_options(level, 1));
        for (const EntityPtr& t : run.store().services.db->filter_templates({})) {
            EXPECT_TRUE(t->extra.get("difficulty").is_nil()) << t->template_name.str();
        }
    }
}

}  // namespace
}  // namespace zq::game
