// The owl's long shot on the game's own templates: the bomb it throws at a
// far enemy leaves its mark on the ground where it lands, the mark fades
// away, and the tower's long-shot decoration comes back when it has gone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using tower_kit::TowerKitStage;

void register_longshot_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("owl_longshot_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
}

class OwlLongShot : public ::testing::TestWithParam<int> {};

TEST_P(OwlLongShot, TheBombLeavesItsMarkWhereItLandsAndTheMarkFades) {
    TowerKitStage b(&register_longshot_targets, "owl_longshot_test_enemy");
    b.start(1.0 / GetParam());
    // Beyond the owl's basic reach of its rally point, inside the long shot's.
    const EntityPtr far = b.enemy_at(40);
    const EntityPtr t = b.barrack_at("tower_owl_lvl4", {220, 240});
    b.ticks(2);
    b.buy(t, "skill_c");
    EntityPtr bomb;
    b.ticks_until(
        [&] {
            const auto all = b.made("bomb_owl_longshot_lvl1");
            if (!all.empty()) bomb = all.front();
            return bomb != nullptr;
        },
        b.secs(tower_kit::kit_balance("towers.owl.skill_c.cooldown") + 4));
    ASSERT_TRUE(bomb) << "the owl threw no long shot";
    ASSERT_TRUE(bomb->bullet && bomb->bullet->to);
    const Vec2 to = *bomb->bullet->to;
    EntityPtr mark;
    b.ticks_until(
        [&] {
            const auto all = b.made("decal_owl_longshot");
            if (!all.empty()) mark = all.front();
            return mark != nullptr;
        },
        b.secs(3));
    ASSERT_TRUE(mark) << "the long shot left no mark";
    EXPECT_NEAR(mark->pos->x, to.x, 1e-6);
    EXPECT_NEAR(mark->pos->y, to.y, 1e-6);
    ASSERT_TRUE(mark->render && !mark->render->sprites.empty());
    EXPECT_EQ(mark->render->sprites[0]->name.str(), "tower_buho_long_shot_decal");
    EXPECT_GT(TowerKitStage::lost(far), 0) << "the shot hit the enemy it was thrown at";
    // The tower's long-shot decoration went as the owl threw, and comes back
    // once the mark is gone.
    const auto deco = [&] { return t->render->sprites[3]->name.str(); };
    EXPECT_EQ(deco(), "tower_buho_skill_deco_longshot_lvl4_desappear");
    // (By id: the mark first seen may be its queued copy.)
    const auto mark_gone = [&] { return b.made("decal_owl_longshot").empty(); };
    b.ticks_until(mark_gone, b.secs(4));
    EXPECT_TRUE(mark_gone()) << "the mark fades and goes";
    b.ticks(2);
    EXPECT_EQ(deco(), "tower_buho_skill_deco_longshot_lvl4_appear");
    b.ticks(b.secs(2));
    EXPECT_EQ(deco(), "tower_buho_skill_deco_longshot_lvl4_idle");
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(TicksPerSecond, OwlLongShot, ::testing::Values(30, 60));

}  // namespace
}  // namespace zq::game
