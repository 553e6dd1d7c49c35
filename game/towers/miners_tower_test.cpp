// The dwarven miners on the game's own templates: the gold cap two towers
// share per wave group, a template without a first mode working at once,
// the miners tunnelling to an enemy untargetable and fighting where they
// come up, their recall, and the removal taking what the tower owns.

#include <gtest/gtest.h>

#include <string>

#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/miners_tower.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using behaviour_test::SignalLog;
using tower_kit::TowerKitStage;

// This template name is repeated in the MinersStage constructor below; the two strings have to be
// changed together.
void register_miners_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("miners_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
}

class MinersStage : public TowerKitStage {
public:
    MinersStage() : TowerKitStage(&register_miners_targets, "miners_test_enemy") {}
    // A missing or non-numeric mode reads as -1, which equals none of the MINERS_ constants, so an
    // unset mode fails an expectation and cannot pass for a real one.
    static int mode(const EntityPtr& t) {
        return static_cast<int>(t->tower_upgrade_persistent_data->extra.get("mode").number_or(-1));
    }
    // The amount is the second argument of each logged got-gold signal, hence at(1). The log is
    // never emptied, so the sum covers everything since the log was made.
    static double paid(const SignalLog& log) {
        double sum = 0;
        for (const auto& call : log.calls) sum += call.at(1).number_or(0);
        return sum;
    }
};

// Far from the path: nothing comes within the miners' watch.
constexpr Vec2 k_away = {300, 700};

TEST(MinersScene, TwoTowersShareOneCapPerWaveGroup) {
    MinersStage b;
    b.start();
    SignalLog gold(*b.store().services.signals, "got-gold");
    b.store().wave_group_number = 1;
    const EntityPtr a = b.spawn_at("tower_miners_lvl4", k_away);
    const EntityPtr c = b.spawn_at("tower_miners_lvl4", k_away + Vec2{120, 0});
    const double cap = tower_kit::kit_balance("towers.miners.gold.cap_per_wave");
    // 150 seconds must be long enough for the two towers together to use up the cap. Two separate
    // budgets would bring the sum to twice the cap and fail the check below.
    b.ticks(b.secs(150));
    EXPECT_DOUBLE_EQ(MinersStage::paid(gold), cap) << "the last payout is cut to what the cap leaves";
    EXPECT_EQ(b.made("controller_miners_global_gold_cap").size(), 1u) << "one controller for both";
    EXPECT_EQ(MinersStage::mode(a), MINERS_CAPPED_MODE);
    EXPECT_EQ(MinersStage::mode(c), MINERS_CAPPED_MODE);
    // The wave group is the one thing the test changes here, so leaving the capped mode can only
    // come from the new number.
    b.store().wave_group_number = 2;
    b.ticks(2);
    EXPECT_EQ(MinersStage::mode(a), MINERS_WORKING_MODE);
    EXPECT_EQ(MinersStage::mode(c), MINERS_WORKING_MODE);
    b.ticks(b.secs(150));
    // The sum still holds the first group's gold, so one more full budget makes it two caps.
    EXPECT_DOUBLE_EQ(MinersStage::paid(gold), 2 * cap) << "a new wave group starts a new budget";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(MinersScene, ATemplateWithoutAFirstModeStartsWorking) {
    MinersStage b;
    b.start();
    SignalLog gold(*b.store().services.signals, "got-gold");
    const EntityPtr t = b.spawn_at("tower_miners_lvl1", k_away);
    // Overwrites the mode the template brought with an empty value before the first tick, so the
    // tower has to choose one itself. The wait is one payout cooldown, with a second to spare.
    t->tower_upgrade_persistent_data->extra.set("mode", Value());
    b.ticks(b.secs(tower_kit::kit_balance("towers.miners.gold.tick_cooldown") + 1));
    EXPECT_EQ(MinersStage::mode(t), MINERS_WORKING_MODE);
    EXPECT_EQ(gold.calls.size(), 1u) << "it pays out against wave group 0";
}

TEST(MinersScene, MinersTunnelUntargetableFightAndAreRecalled) {
    MinersStage b;
    b.start();
    const EntityPtr t = b.spawn_at("tower_miners_lvl2", {200, 240});
    b.ticks(2);
    const EntityPtr e = b.enemy_at(20);
    b.ticks(b.secs(0.5));
    EXPECT_EQ(MinersStage::mode(t), MINERS_FIGHTING_MODE);
    // The list is kept for the whole test, so the later checks look at the same first miner below
    // ground and after it came up.
    const auto miners = b.soldiers_of(t);
    ASSERT_FALSE(miners.empty());
    EXPECT_EQ(miners[0]->vis->bans, F_ALL) << "nothing can strike a miner underground";
    b.ticks(b.secs(4));
    EXPECT_NE(miners[0]->vis->bans, F_ALL);
    EXPECT_GT(MinersStage::lost(e), 0) << "the miner fights where it came up";
    // The enemy is taken out of the store directly, so the recall does not depend on the miners
    // winning their fight.
    queue_remove(b.store(), e);
    b.ticks(b.secs(4));
    EXPECT_EQ(MinersStage::mode(t), MINERS_WORKING_MODE);
    EXPECT_TRUE(b.soldiers_of(t).empty()) << "the miners went back under";
}

TEST(MinersScene, SellingRemovesTheLauncherAndMinersButKeepsTheCap) {
    MinersStage b;
    b.start();
    const EntityPtr t = b.spawn_at("tower_miners_lvl4", {200, 240});
    b.ticks(2);
    // The launcher belongs to skill A, so the skill is bought first; otherwise the check after the
    // sale would find nothing to have been removed.
    b.buy(t, "skill_a");
    b.enemy_at(20);
    b.ticks(b.secs(1));
    EXPECT_EQ(b.made("controller_miners_skill_a").size(), 1u);
    queue_remove(b.store(), t);
    b.ticks(2);
    EXPECT_TRUE(b.made("controller_miners_skill_a").empty());
    EXPECT_TRUE(b.made("soldier_miners_lvl4").empty());
    EXPECT_EQ(b.made("controller_miners_global_gold_cap").size(), 1u);
}

}  // namespace
}  // namespace zq::game
