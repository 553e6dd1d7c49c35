// The zq1 barracks' level-4 towers on a test stage with every record of
// the game: the paladin heals his wounds by his healing level and only while
// wounded, his shield raises his armour, and the paladin's holy strike and
// the barbarian's twister wait for their purchase, take their chance from
// it and burst over the enemies around; the barbarian's thrown axe.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/vis_flags.hpp"
#include "game/towers/zq1_barrack_towers.hpp"
#include "game/towers/tower_frame.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using behaviour_test::SignalLog;
using tower_kit::kit_balance;

void register_barrack_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("barrack_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
    // Out of reach of a blow: only a thrown weapon gets it.
    c.t("barrack_test_unblockable", "barrack_test_enemy").set([](Entity& e) { set_bans(*e.vis, e.vis->bans | F_BLOCK); });
}

class BarrackStage : public tower_kit::TowerKitStage {
public:
    BarrackStage() : TowerKitStage(&register_barrack_targets, "barrack_test_enemy") {}
    // Buys `levels` of the power one at a time, as the menu does.
    // `levels` more ranks of `key`, bought as the tower menu buys them.
    void buy(const EntityPtr& t, std::string_view key, int levels = 1) {
        for (; levels > 0; --levels) {
            tower_kit::buy_power(*this, t, key, named_power_level(*t, key) + 1);
            ticks(2);
        }
    }
    // A tower of `name` with one soldier, rallied on the path below it,
    // its soldier standing there.
    EntityPtr lone_soldier_tower(const std::string& name) {
        const EntityPtr t = barrack_at(name, {300, 250});
        t->barrack->max_soldiers = 1;
        ticks(secs(3));
        return t;
    }
};

TEST(Zq1Paladin, HealsHisWoundsByTheHealingLevelOnlyWhileWounded) {
    const double per_level = kit_balance("zq1_mode.towers.paladin.healing.heal_inc");
    const double cooldown = kit_balance("zq1_mode.towers.paladin.healing.cooldown");
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE(level);
        BarrackStage b;
        b.start();
        const EntityPtr t = b.lone_soldier_tower("tower_paladin_zq1");
        b.buy(t, "healing", level);
        const std::vector<EntityPtr> ps = b.soldiers_of(t);
        ASSERT_EQ(ps.size(), 1u);
        const EntityPtr p = ps.front();
        p->regen->health = 0;  // only the healing may close his wounds
        SignalLog heals(*b.store().services.signals, "entity-healed");
        b.ticks(b.secs(cooldown + 1));
        EXPECT_TRUE(heals.calls.empty()) << "no heal at full health";

        // Ready since he was never wounded: the first heal comes at once,
        // the next a cooldown later, never above his maximum.
        p->health->hp = 50;
        b.ticks(b.secs(2));
        EXPECT_DOUBLE_EQ(BarrackStage::hp(p), 50 + per_level * level);
        b.ticks(b.secs(cooldown - 2.5));
        EXPECT_DOUBLE_EQ(BarrackStage::hp(p), 50 + per_level * level);
        b.ticks(b.secs(2));
        EXPECT_DOUBLE_EQ(BarrackStage::hp(p), std::min(p->health->hp_max, 50 + 2 * per_level * level));
        EXPECT_EQ(heals.calls.size(), level > 0 ? 2u : 0u);
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

TEST(Zq1Paladin, ShieldRaisesTheArmour) {
    BarrackStage b;
    b.start();
    const EntityPtr t = b.lone_soldier_tower("tower_paladin_zq1");
    const EntityPtr p = b.soldiers_of(t).at(0);
    const double before = p->health->armor;
    b.buy(t, "shield");
    EXPECT_DOUBLE_EQ(p->health->armor, before + kit_balance("zq1_mode.towers.paladin.shield.armor_inc"));
}

// One soldier blocks an enemy; a neighbour within the burst's radius is hurt
// only by the burst, one beyond it not at all.
TEST(Zq1BarrackBursts, WaitForThePurchaseTakeItsChanceAndHitAround) {
    struct Case {
        std::string tower, power, balance, decal;
    };
    const std::vector<Case> cases = {
        {"tower_paladin_zq1", "holystrike", "zq1_mode.towers.paladin.holystrike", "decal_paladin_holystrike_zq1"},
        {"tower_barbarian_zq1", "twister", "zq1_mode.towers.barbarian.twister", ""},
    };
    for (const Case& c : cases) {
        for (int level = 0; level <= 3; level += 3) {
            SCOPED_TRACE(c.power + " " + std::to_string(level));
            BarrackStage b;
            b.start();
            // The soldier fights from the slot ahead of the one held; the
            // neighbour there cannot be held, so only a burst reaches it.
            const EntityPtr held = b.enemy_at(42);
            const EntityPtr near = b.enemy_at(49, "barrack_test_unblockable");
            const EntityPtr far = b.enemy_at(14);
            const EntityPtr t = b.lone_soldier_tower(c.tower);
            b.buy(t, c.power, level);
            const EntityPtr s = b.soldiers_of(t).at(0);
            const Attack& burst = *s->melee->attacks.at(1);
            EXPECT_EQ(burst.disabled, level == 0);
            EXPECT_NEAR(burst.chance.value_or(0), level * kit_balance(c.balance + ".chance_inc"), 1e-9);
            // Sure to strike from here on, so the scene is short.
            s->melee->attacks.at(1)->chance = level > 0 ? 1 : 0;
            const auto decals = b.watch_new(c.decal, b.secs(6));
            EXPECT_GT(BarrackStage::lost(held), 0);
            if (level > 0) {
                EXPECT_GE(BarrackStage::lost(near), kit_balance(c.balance + ".damage_min"));
                if (!c.decal.empty()) {
                    EXPECT_FALSE(decals.empty());
                }
            } else {
                EXPECT_EQ(BarrackStage::lost(near), 0);
            }
            EXPECT_EQ(BarrackStage::lost(far), 0);
            EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
        }
    }
}

TEST(Zq1Barbarian, ThrowsAxesOnceThrowingIsBoughtAndFartherWithEachLevel) {
    BarrackStage b;
    b.start();
    // 72 to the right of the rally point: beyond the first level's reach
    // of 100 from where the soldier stands only when it is not bought.
    const EntityPtr target = b.enemy_at(47, "barrack_test_unblockable");
    const EntityPtr t = b.lone_soldier_tower("tower_barbarian_zq1");
    EXPECT_TRUE(b.watch_new("axe_barbarian_zq1", b.secs(3)).empty()) << "no axe before the purchase";
    b.buy(t, "throwing");
    const auto axes = b.watch_new("axe_barbarian_zq1", b.secs(5));
    ASSERT_FALSE(axes.empty());
    for (const auto& [id, axe] : axes) EXPECT_EQ(axe->bullet->target_id, target->id);
    const Attack& throwing = *b.soldiers_of(t).at(0)->ranged->attacks.at(0);
    const double base = kit_balance("zq1_mode.towers.barbarian.throwing.range_base");
    const double inc = kit_balance("zq1_mode.towers.barbarian.throwing.range_inc");
    EXPECT_DOUBLE_EQ(*throwing.max_range, base + inc);
    b.buy(t, "throwing");
    EXPECT_DOUBLE_EQ(*throwing.max_range, base + 2 * inc);
    EXPECT_GT(BarrackStage::lost(target), 0);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq::game
