// The wildcat tower on a test stage with every record of the game: its
// templates against the balance table, purchases answered by the soldiers,
// the tower's one arrow-rain clock, a blocked tower's duties, the ultimate's
// order, what its removal takes with it, and damage per second by level.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/core/format.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/tower_test_kit.hpp"
#include "game/towers/tower_templates.hpp"

namespace zq::game {
namespace {

using tower_kit::kit_balance;
using behaviour_test::SignalLog;

void register_wildcat_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("wildcat_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
}

class WildcatTowerStage : public tower_kit::TowerKitStage {
public:
    // Off until its routines' keys are in the animation tables.
    WildcatTowerStage() : TowerKitStage(&register_wildcat_targets, "wildcat_test_enemy") {}

    EntityPtr tower(int level, Vec2 at = {300, 250}) {
        return barrack_at("tower_wildcat_lvl" + std::to_string(level), at);
    }
    std::vector<EntityPtr> squad(const EntityPtr& t) { return soldiers_of(t); }
};

TEST(WildcatTemplates, EveryLevelTakesItsNumbersFromTheBalanceTable) {
    WildcatTowerStage b;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const std::string i = format("[%d]", level);
        const EntityPtr t = b.db().find_template("tower_wildcat_lvl" + std::to_string(level));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tower->price, kit_balance("towers.wildcat.price" + i));
        EXPECT_EQ(t->barrack->max_soldiers, kit_balance("towers.wildcat.max_soldiers"));
        const EntityPtr s = b.db().find_template(t->barrack->soldier_type.view());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->health->hp_max, kit_balance("towers.wildcat.soldier.hp" + i));
        EXPECT_EQ(*s->melee->attacks[0]->damage_min, kit_balance("towers.wildcat.soldier.basic_attack.damage_min" + i));
        for (const Ref<Attack>& a : s->timed_attacks->list) EXPECT_TRUE(a->disabled);
    }
    for (int l = 1; l <= 3; ++l) {
        const EntityPtr blade = b.db().find_template("bullet_wildcat_skill_a_lvl" + std::to_string(l));
        ASSERT_TRUE(blade);
        EXPECT_EQ(blade->extra.get("max_bounces").as_number(),
                  kit_balance("towers.wildcat.skill_a.max_bounces[" + std::to_string(l) + "]"));
        ASSERT_TRUE(b.db().find_template("bullet_wildcat_skill_c_lvl" + std::to_string(l)));
    }
}

// The soldiers answer a purchase themselves: a first level is ready at once
// for every living soldier, later levels keep the running cooldown, and a
// soldier sent out after the purchase waits a full cooldown.
TEST(WildcatScene, SoldiersAnswerPurchasesThemselves) {
    WildcatTowerStage b;
    b.start();
    const EntityPtr t = b.tower(4);
    b.ticks(b.secs(2));
    const std::vector<EntityPtr> squad = b.squad(t);
    ASSERT_EQ(squad.size(), 2u);
    b.buy(t, "skill_a", 1);
    b.ticks(2);
    for (const EntityPtr& s : squad) {
        const Attack& blade = *s->timed_attacks->list[0];
        EXPECT_FALSE(blade.disabled);
        EXPECT_EQ(blade.bullet->view(), "bullet_wildcat_skill_a_lvl1");
        // Ready at once: with no enemy about, the search puts it off by 5 frames.
        EXPECT_LE(blade.ts, b.now() - *blade.cooldown + fts(5) + 0.1) << "ready at once";
        EXPECT_FALSE(tower_power(*s, "skill_a")->get("changed").truthy());
    }
    b.buy(t, "skill_b", 2);
    b.ticks(2);
    const Attack& strike = *squad[0]->timed_attacks->list[1];
    EXPECT_EQ(*strike.damage_max, kit_balance("towers.wildcat.skill_b.damage_max[2]"));

    b.hit(squad[0], 1e6);
    b.ticks_until([&] { return t->barrack->soldiers[0] != squad[0]->id; },
                  b.secs(kit_balance("towers.wildcat.soldier.dead_lifetime") + 3));
    b.ticks(b.secs(1));
    const EntityPtr fresh = b.squad(t).front();
    const Attack& late = *fresh->timed_attacks->list[0];
    EXPECT_FALSE(late.disabled);
    EXPECT_GT(late.ts, b.now() - 2) << "a soldier made after the purchase waits a full cooldown";
}

// With both soldiers near a crowd, the tower's clock lets one rain start per
// cooldown.
TEST(WildcatScene, OneArrowRainPerTowerPerCooldown) {
    WildcatTowerStage b;
    b.start();
    std::vector<EntityPtr> crowd;
    for (int ni : {50, 52, 54, 56, 58}) crowd.push_back(b.enemy_at(ni));
    const EntityPtr t = b.tower(4);
    b.ticks(b.secs(2));
    b.buy(t, "skill_c", 1);
    const double cooldown = kit_balance("towers.wildcat.skill_c.cooldown[1]");
    std::vector<EntityId> shots;
    for (int n = 0; n < b.secs(cooldown - 2); ++n) {
        b.ticks(1);
        for (const EntityPtr& e : b.made("bullet_wildcat_skill_c_lvl1"))
            if (std::find(shots.begin(), shots.end(), e->id) == shots.end()) shots.push_back(e->id);
    }
    EXPECT_EQ(shots.size(), 1u);
}

// A blocked tower sends no soldier but still moves its rally point, with the
// tower's delay to every soldier, and orders its ultimate.
TEST(WildcatScene, BlockedTowerStillRalliesAndOrdersItsUltimate) {
    WildcatTowerStage b;
    b.start();
    b.store().wave_group_number = 1;
    SignalLog used(*b.store().services.signals, "tower-ultimate-used");
    tower_power(*b.db().find_template("tower_wildcat_lvl4"), "ultimate")->set("active", true);
    const EntityPtr foe = b.enemy_at(34);
    const EntityPtr t = b.tower(4);
    b.ticks(b.secs(2));
    const std::vector<EntityPtr> squad = b.squad(t);
    ASSERT_EQ(squad.size(), 2u);
    ASSERT_EQ(b.made("controller_wildcat_ult").size(), 1u);
    t->tower->blocked = true;
    b.hit(squad[1], 1e6);
    b.ticks(2);  // a rally walk is immune to damage
    t->barrack->rally_pos->x = 330;
    t->barrack->rally_new = true;
    t->timed_attacks->list[0]->ts = b.now() - 1000;
    b.ticks(b.secs(1));
    EXPECT_TRUE(is_dead(*squad[1]));
    EXPECT_EQ(used.calls.size(), 1u);
    EXPECT_EQ(squad[0]->nav_rally->delay_max, t->extra.get("delay_max").as_number());
    EXPECT_NEAR(squad[0]->nav_rally->center->x, 330, 1e-9);
    b.ticks(b.secs(kit_balance("towers.wildcat.soldier.dead_lifetime") + 2));
    EXPECT_EQ(b.squad(t).size(), 1u) << "no new soldier while blocked";
    EXPECT_LT(WildcatTowerStage::hp(foe), foe->health->hp_max) << "the panthers struck";
}

// Bought, the blade is thrown by the soldiers themselves and bounces on to
// other enemies of the crowd.
TEST(WildcatScene, SoldiersThrowTheBladeAndItBounces) {
    WildcatTowerStage b;
    b.start();
    std::vector<EntityPtr> crowd;
    for (int ni : {44, 46, 48}) crowd.push_back(b.enemy_at(ni));
    const EntityPtr t = b.tower(4);
    b.ticks(b.secs(2));
    b.buy(t, "skill_a", 1);
    std::set<EntityId> blades;
    std::set<EntityId> hurt;
    for (int n = 0; n < b.secs(4); ++n) {
        b.ticks(1);
        for (const EntityPtr& e : b.made("bullet_wildcat_skill_a_lvl1")) blades.insert(e->id);
        for (const EntityPtr& d : b.store().damage_queue)
            if (blades.count(d->damage->source_id.value_or(0))) hurt.insert(*d->damage->target_id);
    }
    EXPECT_GE(blades.size(), 1u);
    EXPECT_GE(hurt.size(), 2u) << "the blade bounced to another enemy";
}

TEST(WildcatScene, RemoveLeavesNothingBehind) {
    WildcatTowerStage b;
    b.start();
    tower_power(*b.db().find_template("tower_wildcat_lvl4"), "ultimate")->set("active", true);
    const EntityPtr t = b.tower(4);
    b.ticks(b.secs(2));
    const std::vector<EntityPtr> squad = b.squad(t);
    ASSERT_EQ(squad.size(), 2u);
    const std::vector<EntityPtr> ctl = b.made("controller_wildcat_ult");
    ASSERT_EQ(ctl.size(), 1u);
    b.stage.sim.queue_remove_entity(t);
    b.ticks(b.secs(1));
    for (const EntityPtr& s : squad) EXPECT_FALSE(b.in_world(s));
    EXPECT_FALSE(b.in_world(ctl[0]));
}

TEST(WildcatFight, DamagePerSecondGrowsWithTheLevel) {
    tower_kit::expect_dps_rises_with_level<WildcatTowerStage>("wildcat", {33, 35, 37},
        [](auto& b, int level) { b.tower(level); });
}

}  // namespace
}  // namespace zq::game
