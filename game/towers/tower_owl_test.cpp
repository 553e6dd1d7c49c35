// The owl tower on the game's own templates: one owl at the rally point
// whose arrows split in two, the screech that makes enemies take more
// damage for a while, and the tornado the owl casts when the ultimate is
// active, which lifts enemies and gives them back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/tower_owl.hpp"
#include "game/towers/tower_owl_tornado.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using tower_kit::TowerKitStage;

void register_owl_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("owl_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
}

class OwlStage : public TowerKitStage {
public:
    OwlStage() : TowerKitStage(&register_owl_targets, "owl_test_enemy") {}
    EntityPtr owl(const EntityPtr& t) {
        const auto all = soldiers_of(t);
        return all.empty() ? EntityPtr() : all.front();
    }
};

TEST(OwlTower, KeepsOneOwlAtTheRallyPointWhoseArrowsSplit) {
    OwlStage b;
    b.start();
    const EntityPtr a = b.enemy_at(30);
    const EntityPtr c = b.enemy_at(33);
    const EntityPtr t = b.barrack_at("tower_owl_lvl2", {220, 240});
    const auto arrows = b.watch_new("owl_basic_projectile_lvl2", b.secs(4));
    const EntityPtr o = b.owl(t);
    ASSERT_TRUE(o);
    EXPECT_EQ(b.soldiers_of(t).size(), 1u);
    EXPECT_GE(arrows.size(), 2u);
    EXPECT_EQ(arrows.size() % 2, 0u) << "every arrow flies with its twin";
    EXPECT_GT(OwlStage::lost(a), 0);
    EXPECT_GT(OwlStage::lost(c), 0) << "the twin found the second enemy";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(OwlTower, TheScreechMakesEnemiesTakeMoreDamageForAWhile) {
    OwlStage b;
    b.start();
    std::vector<EntityPtr> es{b.enemy_at(30), b.enemy_at(32), b.enemy_at(34)};
    const EntityPtr t = b.barrack_at("tower_owl_lvl4", {220, 240});
    b.ticks(2);
    b.buy(t, "skill_b");
    ASSERT_TRUE(b.ticks_until([&] { return !b.made("mod_owl_screech_weak").empty(); },
                              b.secs(tower_kit::kit_balance("towers.owl.skill_b.cooldown[1]") + 4)));
    b.ticks(1);
    const double weak = tower_kit::kit_balance("towers.owl.skill_b.weak_factor[1]");
    int weakened = 0;
    for (const EntityPtr& e : es) weakened += std::abs(e->health->damage_factor - weak) < 1e-9 ? 1 : 0;
    EXPECT_GE(weakened, 2);
    b.ticks(b.secs(tower_kit::kit_balance("towers.owl.skill_b.duration[1]") + 1));
    for (const EntityPtr& e : es) EXPECT_LE(e->health->damage_factor, weak) << "never weakened twice over";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// With the ultimate active the owl casts the tornado on the stretch of path
// with oncoming enemies; it lifts them and, its travel over, gives them back.
TEST(OwlTower, TheOwlCastsTheTornadoThatLiftsEnemiesAndGivesThemBack) {
    OwlStage b;
    b.start();
    // Oncoming: still short of the stretch by the owl's rally point.
    std::vector<EntityPtr> es{b.enemy_at(9), b.enemy_at(5)};
    const EntityPtr t = b.barrack_at("tower_owl_lvl4", {220, 240});
    tower_power(*t, "ultimate")->set("active", true);
    b.store().wave_group_number = 1;
    EntityPtr tornado;
    ASSERT_TRUE(b.ticks_until(
        [&] {
            const auto all = b.made("tower_owl_tornado");
            if (!all.empty()) tornado = all.front();
            return tornado && tornado_held_count(b.store(), tornado->id) > 0;
        },
        b.secs(tower_kit::kit_balance("towers.owl.ultimate.cooldown") + 10)));
    ASSERT_TRUE(tornado);
    b.ticks_until([&] { return tornado_held_count(b.store(), tornado->id) == 0; }, b.secs(12));
    b.ticks(2);
    for (const EntityPtr& e : es) EXPECT_TRUE(b.in_world(e) || is_dead(*e)) << "no enemy stranded";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq::game
