// The alchemist on the game's own templates: the throw that goes to the
// enemy not yet slowed, the puddle's damage following the tower's factor,
// the gold potion's transformation returning the enemy with the creature's
// health (or never, when the creature was killed), and the ultimate's
// choice of enemies under its health cap.

#include <gtest/gtest.h>

#include <string>

#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/alchemist_tower.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using behaviour_test::SignalLog;
using tower_kit::TowerKitStage;

void register_alchemist_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("alchemist_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
}

class AlchemistStage : public TowerKitStage {
public:
    AlchemistStage() : TowerKitStage(&register_alchemist_targets, "alchemist_test_enemy") {}
    EntityPtr transform(const EntityPtr& e) {
        EntityPtr m = db().create_entity("mod_alchemist_ult_polymorph");
        m->modifier->target_id = e->id;
        queue_insert(store(), m);
        return m;
    }
    EntityPtr creature() {
        const auto all = made("enemy_alchemist_gold_creature");
        return all.empty() ? EntityPtr() : all.front();
    }
};

TEST(AlchemistScene, ThrowsAtTheForemostEnemyNotYetSlowed) {
    AlchemistStage b;
    b.start();
    const EntityPtr behind = b.enemy_at(20);
    const EntityPtr ahead = b.enemy_at(36);
    const EntityPtr t = b.spawn_at("tower_alchemist_lvl1", {200, 240});
    b.ticks(b.secs(1.5));
    EXPECT_GT(AlchemistStage::lost(ahead), 0) << "the first puddle on the foremost enemy";
    b.ticks(b.secs(2.5));
    EXPECT_GT(AlchemistStage::lost(behind), 0) << "the next throw goes to the one not slowed";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    (void)t;
}

TEST(AlchemistScene, PuddleDamageFollowsTheTowerFactorUnrounded) {
    AlchemistStage b;
    b.start();
    b.enemy_at(30);
    const EntityPtr t = b.spawn_at("tower_alchemist_lvl2", {200, 240});
    b.ticks(1);
    t->tower->damage_factor = 1.5;
    b.ticks_until([&] { return !b.made("aura_alchemist_puddle_lvl2").empty(); }, b.secs(4));
    const EntityPtr aura = b.made("aura_alchemist_puddle_lvl2").front();
    EXPECT_DOUBLE_EQ(*aura->aura->damage_min, 1.5 * tower_kit::kit_balance("towers.alchemist.basic_attack.damage_min[2]"));
    EXPECT_DOUBLE_EQ(*aura->aura->damage_max, 1.5 * tower_kit::kit_balance("towers.alchemist.basic_attack.damage_max[2]"));
}

// An enemy transformed at 120 of 300 whose creature takes 50 comes back
// with 70, where the creature stood.
TEST(AlchemistUltimate, TransformedEnemyReturnsWithTheCreaturesHealth) {
    AlchemistStage b;
    b.start();
    const EntityPtr e = b.enemy_at(30);
    e->health->hp_max = 300;
    e->health->hp = 120;
    b.transform(e);
    b.ticks(2);
    EXPECT_FALSE(b.in_world(e));
    const EntityPtr pig = b.creature();
    ASSERT_TRUE(pig);
    EXPECT_DOUBLE_EQ(pig->health->hp_max, 300);
    EXPECT_DOUBLE_EQ(*pig->health->hp, 120);
    b.hit(pig, 50);
    const double x0 = pig->pos->x;
    b.ticks(b.secs(tower_kit::kit_balance("towers.alchemist.ultimate.duration") + 0.5));
    EXPECT_TRUE(b.in_world(e));
    EXPECT_DOUBLE_EQ(*e->health->hp, 70);
    EXPECT_GT(pig->pos->x, x0) << "the creature walked the enemy's path";
    EXPECT_NEAR(e->pos->x, pig->pos->x, 2) << "the enemy is back where the creature stood";
    EXPECT_FALSE(b.in_world(pig));
    for (const Ref<Sprite>& s : e->render->sprites) EXPECT_FALSE(s->hidden);
}

TEST(AlchemistUltimate, AKilledCreaturePaysMoreAndTheEnemyNeverReturns) {
    AlchemistStage b;
    b.start();
    const EntityPtr e = b.enemy_at(30);
    e->enemy->gold = 12;
    b.transform(e);
    b.ticks(2);
    const EntityPtr pig = b.creature();
    ASSERT_TRUE(pig);
    EXPECT_DOUBLE_EQ(pig->enemy->gold, 12 + tower_kit::kit_balance("towers.alchemist.ultimate.extra_gold"));
    b.hit(pig, 1e9);
    b.ticks(b.secs(tower_kit::kit_balance("towers.alchemist.ultimate.duration") + 0.5));
    EXPECT_FALSE(b.in_world(e));
}

// Health 100, 200, 300 and 1000 under a cap of 500: the enemies of 100 and
// 200 are transformed (300 would pass the cap); the 1000 stays as it is.
TEST(AlchemistUltimate, GoldPotionTransformsTheSetUnderItsHealthCap) {
    AlchemistStage b;
    b.start();
    const double hps[] = {100, 200, 300, 1000};
    std::vector<EntityPtr> es;
    for (int i = 0; i < 4; ++i) {
        es.push_back(b.enemy_at(30 + 2 * i));
        es.back()->health->hp = hps[i];
    }
    const EntityPtr t = b.spawn_at("tower_alchemist_lvl4", {200, 240});
    tower_power(*t, "ultimate")->set("active", true);
    b.ticks(1);
    t->timed_attacks->list[1]->extra.set("hp_cap", 500.0);
    t->timed_attacks->list[1]->extra.set("min_total_hp", 200.0);
    b.store().wave_group_number = 1;
    b.ticks(1);
    t->timed_attacks->list[1]->ts = b.now() - 1000;
    t->attacks->list[0]->ts = b.now() + 1000;  // the ultimate alone
    b.ticks(b.secs(3));
    EXPECT_FALSE(b.in_world(es[0]));
    EXPECT_FALSE(b.in_world(es[1]));
    EXPECT_TRUE(b.in_world(es[2]));
    EXPECT_TRUE(b.in_world(es[3]));
    EXPECT_EQ(b.made("enemy_alchemist_gold_creature").size(), 2u);
}

}  // namespace
}  // namespace zq::game
