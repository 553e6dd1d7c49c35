// The owl's tornado on the game's own template: it lifts the enemies it
// passes out of play while the stage counts them as still alive, and gives
// every one of them back when its travel ends (with the damage for the time
// held), when it is removed, when its routine fails and, dead, when the
// stage clears its enemies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "game/towers/tower_owl_tornado.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using tower_kit::TowerKitStage;

void register_tornado_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("tornado_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
}

class TornadoStage : public TowerKitStage {
public:
    TornadoStage() : TowerKitStage(&register_tornado_targets, "tornado_test_enemy") {}
    // A tornado with no owl behind it starts on the node nearest to it.
    EntityPtr tornado_at(int ni) { return spawn_at("tower_owl_tornado", {100 + 6.0 * (ni - 1), 300}); }
    // Ticks until the tornado holds `n` enemies; false when it never does.
    bool until_held(const EntityPtr& t, std::size_t n, double seconds) {
        return ticks_until([&] { return tornado_held_count(store(), t->id) >= n; }, secs(seconds));
    }
};

TEST(OwlTornado, HoldsTheEnemiesItPassesAndTheStageCountsThemAlive) {
    TornadoStage b;
    b.start();
    const EntityPtr near = b.enemy_at(36);
    const EntityPtr far = b.enemy_at(28);
    const EntityPtr t = b.tornado_at(42);
    ASSERT_TRUE(b.until_held(t, 2, 4));
    b.ticks(2);
    EXPECT_FALSE(b.in_world(near));
    EXPECT_FALSE(b.in_world(far));
    EXPECT_TRUE(enemies_remain(b.store())) << "held enemies keep the stage going";
    EXPECT_EQ(b.made("decal").size() >= 2, true) << "each held enemy circles as a copy";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(OwlTornado, GivesEveryEnemyBackWhenItsTravelEndsWithTheDamageForTheTimeHeld) {
    TornadoStage b;
    b.start();
    std::vector<EntityPtr> es{b.enemy_at(36), b.enemy_at(30)};
    const EntityPtr t = b.tornado_at(42);
    ASSERT_TRUE(b.until_held(t, 2, 4));
    const double held_at = b.now();
    b.ticks_until([&] { return tornado_held_count(b.store(), t->id) == 0; },
                  b.secs(tower_kit::kit_balance("towers.owl.ultimate.duration") + 3));
    b.ticks(2);
    for (const EntityPtr& e : es) {
        EXPECT_TRUE(b.in_world(e)) << "back on the road";
        EXPECT_FALSE(is_dead(*e));
        EXPECT_GE(TowerKitStage::lost(e), tower_kit::kit_balance("towers.owl.ultimate.dot_damage"))
            << "damage for the time held";
        EXPECT_TRUE(e->ui->can_click);
        EXPECT_FALSE(e->pending_removal) << "a target the towers see again";
    }
    EXPECT_GT(b.now() - held_at, 1.0);
    b.ticks(b.secs(2));
    EXPECT_FALSE(b.in_world(t)) << "the tornado ends after its release";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(OwlTornado, ARemovedTornadoGivesItsEnemiesBack) {
    TornadoStage b;
    b.start();
    std::vector<EntityPtr> es{b.enemy_at(36), b.enemy_at(32)};
    const EntityPtr t = b.tornado_at(42);
    ASSERT_TRUE(b.until_held(t, 2, 4));
    queue_remove(b.store(), t);
    b.ticks(2);
    EXPECT_FALSE(b.in_world(t));
    for (const EntityPtr& e : es) {
        EXPECT_TRUE(b.in_world(e)) << "no enemy stranded out of play";
        EXPECT_FALSE(is_dead(*e));
    }
    EXPECT_EQ(tornado_held_count(b.store(), t->id), 0u);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// Clearing the stage's enemies (a stage's own ending) interrupts the
// tornado: its enemies come back dead, worth no gold.
TEST(OwlTornado, AnInterruptedTornadoReleasesItsEnemiesDead) {
    TornadoStage b;
    b.start();
    const EntityPtr e = b.enemy_at(36);
    e->enemy->gold = 10;
    const EntityPtr t = b.tornado_at(42);
    ASSERT_TRUE(b.until_held(t, 1, 4));
    kill_all_enemies(b.store(), false, false);
    b.ticks(b.secs(1));
    EXPECT_EQ(tornado_held_count(b.store(), t->id), 0u);
    EXPECT_TRUE(is_dead(*e) || !b.in_world(e));
    EXPECT_EQ(e->enemy->gold, 0);
    b.ticks(b.secs(3));
    EXPECT_FALSE(enemies_remain(b.store())) << "nothing is left for the stage to wait for";
}

}  // namespace
}  // namespace zq::game
