// The stage-19 barracks on the game's own templates: the knight stands
// stunned on a first campaign play until the intro releases him, fights at
// once on a restart, and takes a bought level of the area blow on the next
// tick, also after he falls and comes back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/tower_barracks_stage_19.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using tower_kit::TowerKitStage;

void register_knight_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("knight_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
}

class KnightStage : public TowerKitStage {
public:
    KnightStage() : TowerKitStage(&register_knight_targets, "knight_test_enemy") {}
    EntityPtr knight(const EntityPtr& t) {
        const auto all = soldiers_of(t);
        return all.empty() ? EntityPtr() : all.front();
    }
};

TEST(BarracksStage19, OnAFirstCampaignPlayTheKnightWaitsStunnedForTheIntro) {
    KnightStage b;
    b.start();
    b.store().level_mode = GAME_MODE_CAMPAIGN;
    const EntityPtr e = b.enemy_at(30);
    const EntityPtr t = b.barrack_at("tower_barracks_stage_19", {274, 240});
    b.ticks(b.secs(2));
    const EntityPtr k = b.knight(t);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->render->sprites[0]->name.get().view(), "stun_idle");
    EXPECT_TRUE(k->health_bar->hidden);
    EXPECT_EQ(KnightStage::lost(e), 0) << "a stunned knight does not fight";
    k->render->sprites[0]->name = Name("idle");  // the intro's recovery
    b.ticks(b.secs(4));
    EXPECT_FALSE(k->health_bar->hidden);
    EXPECT_GT(KnightStage::lost(e), 0);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(BarracksStage19, OnARestartTheKnightFightsAtOnceAndTakesTheAreaBlowsLevel) {
    KnightStage b;
    b.start();
    b.store().level_mode = GAME_MODE_CAMPAIGN;
    b.store().restarted = true;
    b.enemy_at(30);
    const EntityPtr t = b.barrack_at("tower_barracks_stage_19", {274, 240});
    b.ticks(2);
    const EntityPtr k = b.knight(t);
    ASSERT_TRUE(k);
    EXPECT_NE(k->render->sprites[0]->name.get().view(), "stun_idle");
    EXPECT_TRUE(k->melee->attacks[1]->disabled) << "no area blow before it is bought";
    b.buy(t, "aoe", 2);
    b.ticks(2);
    EXPECT_FALSE(k->melee->attacks[1]->disabled);
    EXPECT_DOUBLE_EQ(k->melee->attacks[1]->damage_min.value_or(0),
                     tower_kit::kit_balance("specials.towers.barracks_stage_19.aoe.damage_min[2]"));
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// Three foes stand together at the knight's post. His own blow hurts only the
// one he fights; the bought area blow reaches the others around it too.
TEST(BarracksStage19, TheBoughtAreaBlowHurtsTheFoesAroundTheOneHeFights) {
    for (const bool bought : {false, true}) {
        SCOPED_TRACE(bought ? "area blow bought" : "no area blow");
        KnightStage b;
        b.start();
        b.store().level_mode = GAME_MODE_CAMPAIGN;
        b.store().restarted = true;
        const std::vector<EntityPtr> foes{b.enemy_at(30), b.enemy_at(32), b.enemy_at(34)};
        const EntityPtr t = b.barrack_at("tower_barracks_stage_19", {274, 240});
        b.ticks(2);
        if (bought) b.buy(t, "aoe", 3);
        b.ticks(b.secs(12));
        int hurt = 0;
        for (const EntityPtr& e : foes) hurt += KnightStage::lost(e) > 0 ? 1 : 0;
        EXPECT_EQ(hurt, bought ? 3 : 1);
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq::game
