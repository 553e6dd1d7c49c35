/*
 * Flies a test bullet at an enemy on a stage and checks how it ends: a hit, a critical hit, a
 * miss, or early removal for want of speed. Every case builds its own stage, so no damage records,
 * effects or logs carry over. The shots aim at the same hit point from different distances along
 * x, which makes the number of steps easy to work out.
 */
#include "framework/behaviours/shotgun.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/behaviours/towers_test_stage.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::behaviour_test {
namespace {

// Node 34 of lane 1; the still enemy's hit point is 10 above it.
constexpr int k_node = 34;
constexpr Vec2 k_hit{298, 310};

// Damage is a plain range of 10 to 20, and `miss_fx` is set without a water variant, so a miss
// shows the same effect on any ground.
void register_test_shotgun(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("fx_test_miss", "fx");
    c.t("test_shotgun", "shotgun").set([](Entity& e) {
        e.bullet->min_speed = 300.0;
        e.bullet->damage_min = 10;
        e.bullet->damage_max = 20;
        e.bullet->extra.set("miss_fx", "fx_test_miss");
    });
}

TEST(Shotgun, StopsWithinTwoStepsOfTheHitPointAndStrikes) {
    TowerStage b({&register_test_shotgun});
    b.start();
    EntityPtr enemy = b.enemy_at_node(k_node);
    EntityPtr shot = aim(b, "test_shotgun", {150, 310}, k_hit, std::nullopt);
    // The update looks the enemy up by this id, so it must be set before the bullet flies.
    shot->bullet->target_id = enemy->id;
    std::vector<EntityPtr> records;
    b.ticks_until(
        [&] {
            if (b.in_world(shot)) {
                EXPECT_NE(pos_of(*shot), k_hit);
            }
            if (records.empty()) records = b.damage_from(shot->id);
            return shot->pending_removal;
        },
        100);
    const double step = 300.0 / 30;
    // The shot starts 148 away and moves 10 a tick: after 12 steps 28 remain, after 13 only 18,
    // which is under 20 and ends the flight short of the point.
    EXPECT_LT(distance(pos_of(*shot), k_hit), 2 * step);
    EXPECT_GT(distance(pos_of(*shot), k_hit), 0);
    ASSERT_EQ(b.damage_from(shot->id).size(), 1u);
    const Damage& d = *b.damage_from(shot->id).front()->damage;
    EXPECT_EQ(d.target_id, enemy->id);
    EXPECT_GE(d.value, 10);
    EXPECT_LE(d.value, 20);
    EXPECT_TRUE(b.made("fx_test_miss").empty());
}

TEST(Shotgun, PrecisionTurnsAHitCritical) {
    struct Case {
        bool ignore_upgrades;
        double least, most;
        std::vector<Name> pop;
        std::uint32_t conds;
    };
    const Case cases[] = {
        {false, 20, 40, {Name("pop_crit")}, DR_DAMAGE},
        {true, 10, 20, {Name("pop_aack")}, DR_KILL},
    };
    for (const Case& c : cases) {
        TowerStage b({&register_test_shotgun});
        // Chance 1 makes the critical hit certain, and factor 2 turns 10 to 20 into 20 to 40.
        b.upgrades.owned["archer_precision"] = Table::make_record({{"chance", 1}, {"damage_factor", 2}});
        b.start();
        EntityPtr enemy = b.enemy_at_node(k_node);
        EntityPtr shot = aim(b, "test_shotgun", {200, 310}, k_hit, enemy->id);
        if (c.ignore_upgrades) shot->bullet->extra.set("ignore_upgrades", true);
        b.ticks_until([&] { return shot->pending_removal; }, 100);
        ASSERT_EQ(b.damage_from(shot->id).size(), 1u);
        const Damage& d = *b.damage_from(shot->id).front()->damage;
        EXPECT_GE(d.value, c.least) << c.ignore_upgrades;
        EXPECT_LE(d.value, c.most) << c.ignore_upgrades;
        // Both damage ranges contain 20, so the pop and its condition are what tell the cases
        // apart for certain.
        EXPECT_EQ(d.pop, c.pop);
        EXPECT_EQ(d.pop_conds, c.conds);
    }
}

TEST(Shotgun, TargetJumpingAwayIsMissed) {
    TowerStage b({&register_test_shotgun});
    b.start();
    EntityPtr enemy = b.enemy_at_node(k_node);
    EntityPtr shot = aim(b, "test_shotgun", {100, 310}, k_hit, enemy->id);
    // After three ticks about 168 of the 198 units remain, so the enemy jumps while the bullet is
    // still tracking it.
    b.ticks(3);
    TowerStage::walk_to(enemy, 80);  // 276 units along x: past the tolerance of 128
    b.ticks_until([&] { return shot->pending_removal; }, 100);
    EXPECT_EQ(damage_taken(enemy), 0);
    ASSERT_EQ(b.made("fx_test_miss").size(), 1u);
    // The effect appears at the old hit point because `to` stopped following when the target was
    // lost.
    EXPECT_EQ(pos_of(*b.made("fx_test_miss").front()), k_hit);
}

TEST(Shotgun, WithoutASpeedItLeavesInsteadOfHanging) {
    TowerStage b({&register_test_shotgun});
    b.start();
    EntityPtr enemy = b.enemy_at_node(k_node);
    EntityPtr shot = aim(b, "test_shotgun", {150, 310}, k_hit, enemy->id);
    // An absent speed reads as 0, so the update logs the error and queues the removal before any
    // move.
    shot->bullet->min_speed.reset();
    b.ticks(2);
    EXPECT_FALSE(b.in_world(shot));
    EXPECT_EQ(b.logs(LogLevel::error).size(), 1u);
}

}  // namespace
}  // namespace zq::behaviour_test
