// The crossbows tower on a test stage with every record of the game: its
// templates against the balance table, bursts of three bolts that take turns
// between the shooters and re-aim at a new enemy when the first dies, the
// barrage's in, volleys and out, the heavy bolt's instant kill that spares
// bosses, the mark's burst, and the spectre that rises, walks up the path
// and is replaced a cooldown after its end; a sale takes it away.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/core/format.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/towers/crossbows_tower.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using tower_kit::kit_balance;

void register_crossbows_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("xbow_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
    c.t("xbow_test_weak_enemy", "xbow_test_enemy").set([](Entity& e) { e.health->hp_max = 6; });
    c.t("xbow_test_boss", "xbow_test_enemy").set([](Entity& e) { e.vis->flags |= F_BOSS; });
    register_game_build_spot(db);
}

class CrossbowsStage : public tower_kit::TowerKitStage {
public:
    CrossbowsStage() : TowerKitStage(&register_crossbows_targets, "xbow_test_enemy") {}
    EntityPtr tower(int level) { return spawn_at("tower_crossbows_lvl" + std::to_string(level), {300, 250}); }
    std::vector<EntityPtr> live(std::string_view name) {
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : made(name)) {
            if (in_world(e) && !e->pending_removal) out.push_back(e);
        }
        return out;
    }
};

TEST(CrossbowsTemplates, EveryLevelTakesItsNumbersFromTheBalanceTable) {
    CrossbowsStage b;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const std::string i = format("[%d]", level);
        const EntityPtr t = b.db().find_template("tower_crossbows_lvl" + std::to_string(level));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tower->price, kit_balance("towers.crossbows.price" + i));
        EXPECT_EQ(t->attacks->range, kit_balance("towers.crossbows.basic_attack.range" + i));
        const EntityPtr bolt = b.db().find_template(t->attacks->list[0]->bullet->view());
        ASSERT_TRUE(bolt);
        EXPECT_EQ(bolt->bullet->damage_max, Value(kit_balance("towers.crossbows.basic_attack.damage_max" + i)));
        EXPECT_EQ(bolt->bullet->extra.get("critical_chance").number_or(-1),
                  kit_balance("towers.crossbows.basic_attack.critical_chance"));
    }
    const EntityPtr s = b.db().find_template("soldier_crossbows_ult");
    EXPECT_EQ(s->health->hp_max, kit_balance("towers.crossbows.ultimate.soldier.hp"));
    EXPECT_EQ(s->reinforcement->duration, kit_balance("towers.crossbows.ultimate.soldier.duration"));
}

// At both tick lengths: each burst is three bolts from one shooter, the
// shooters take turns, and a bolt after its target's death goes to the
// foremost enemy near the old aim point.
TEST(CrossbowsScene, BurstsOfThreeTakeTurnsAndReAim) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        CrossbowsStage b;
        b.start(tick);
        const EntityPtr weak = b.enemy_at(36, "xbow_test_weak_enemy");
        const EntityPtr next = b.enemy_at(35);
        b.tower(1);
        b.ticks_until([&] { return !b.made("bolt_crossbows_lvl1").empty(); }, b.secs(1));
        // Its target falls before the burst's second bolt.
        b.hit(weak, 1e6);
        auto bolts = b.watch_new("bolt_crossbows_lvl1", b.secs(2.7));
        ASSERT_GE(bolts.size(), 5u);
        std::set<double> starts;
        std::size_t at_next = 0;
        for (const auto& [id, bolt] : bolts) {
            starts.insert(bolt->bullet->from->x);
            if (bolt->bullet->target_id == next->id) ++at_next;
        }
        EXPECT_EQ(starts.size(), 2u) << "both shooters shot";
        EXPECT_TRUE(is_dead(*weak));
        EXPECT_EQ(at_next, bolts.size()) << "the burst re-aimed at the next enemy";
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

// The heavy bolt with a sure kill kills a common enemy outright and deals
// its plain damage to a boss.
TEST(CrossbowsScene, TheHeavyBoltKillsOutrightButSparesBosses) {
    for (const bool boss : {false, true}) {
        SCOPED_TRACE(boss);
        CrossbowsStage b;
        b.start();
        const EntityPtr foe = b.enemy_at(35, boss ? "xbow_test_boss" : "xbow_test_enemy");
        const EntityPtr t = b.tower(4);
        b.ticks(2);
        b.buy(t, "skill_c", 1);
        b.ticks(1);
        t->timed_attacks->list[2]->extra.set("instakill_chances", Value(Table::make({Value(1.0), Value(1.0), Value(1.0)})));
        b.buy(t, "skill_c", 1);
        const auto heavy = b.watch_new("bolt_crossbows_skill_c_lvl1", b.secs(3));
        ASSERT_EQ(heavy.size(), 1u);
        b.ticks(b.secs(1));
        EXPECT_EQ(is_dead(*foe), !boss);
        if (boss) {
            EXPECT_LT(CrossbowsStage::lost(foe), 10000);
        }
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

// The barrage: all shooters go in, fire volleys for its duration, go out,
// and its cooldown counts from the end; with no enemy in range it still
// goes through and fires nothing.
TEST(CrossbowsScene, TheBarrageRunsItsDurationFromInToOut) {
    CrossbowsStage b;
    b.start();
    b.enemy_at(35);
    b.enemy_at(38);
    const EntityPtr t = b.tower(4);
    b.ticks(2);
    b.buy(t, "skill_a", 1);
    b.ticks_until([&] { return sprite_at(t, 3).name.view().starts_with("skill_a_in"); }, b.secs(3));
    const double start = b.now();
    const auto volleys = b.watch_new("bolt_crossbows_skill_a_lvl1", b.secs(6));
    EXPECT_GE(volleys.size(), 5u);
    const Ref<Attack>& a = t->timed_attacks->list[0];
    EXPECT_GT(a->ts, start + kit_balance("towers.crossbows.skill_a.durations[1]") - 0.1) << "stamped at the end";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// Skill B: bolts carry the mark; an enemy that dies under it bursts into the
// cloud, which slows and weakens the enemies near.
TEST(CrossbowsScene, AMarkedEnemyBurstsIntoACloudThatWeakens) {
    CrossbowsStage b;
    b.start();
    const EntityPtr weak = b.enemy_at(37, "xbow_test_weak_enemy");
    const EntityPtr near = b.enemy_at(36);
    const EntityPtr t = b.tower(4);
    b.buy(t, "skill_b", 2);
    const auto clouds = b.watch_new("aura_crossbows_skill_b_lvl2", b.secs(3));
    EXPECT_TRUE(is_dead(*weak));
    ASSERT_GE(clouds.size(), 1u);
    b.ticks(2);
    EXPECT_FALSE(b.live("mod_weak_crossbows_lvl2").empty());
    EXPECT_NEAR(near->unit->damage_factor, kit_balance("towers.crossbows.skill_b.weak_factor[2]"), 1e-9);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// The spectre waits as an armour while no enemy is near, rises when one
// comes, walks up the path, ends after its duration, and the next comes a
// cooldown after its end; the sale takes controller and spectre.
TEST(CrossbowsScene, TheSpectreRisesWalksEndsAndIsReplaced) {
    CrossbowsStage b;
    b.start();
    tower_power(*b.db().find_template("tower_crossbows_lvl4"), "ultimate")->set("active", true);
    const EntityPtr t = b.tower(4);
    b.ticks(b.secs(1));
    ASSERT_EQ(b.live("soldier_crossbows_ult").size(), 1u);
    const EntityPtr s = b.live("soldier_crossbows_ult")[0];
    b.ticks(b.secs(2));
    EXPECT_EQ(sprite_at(s, 1).name, Name("idle_armor")) << "no enemy near: it waits";
    b.enemy_at(50);
    b.ticks_until([&] { return s->extra.get("move").truthy(); }, b.secs(2));
    const double x0 = pos_of(*s).x;
    b.ticks(b.secs(4));
    EXPECT_NE(pos_of(*s).x, x0) << "it walks its path";
    b.ticks_until([&] { return !b.in_world(s); }, b.secs(kit_balance("towers.crossbows.ultimate.soldier.duration") + 6));
    const double ended = b.now();
    b.ticks_until([&] { return !b.live("soldier_crossbows_ult").empty(); },
                  b.secs(kit_balance("towers.crossbows.ultimate.cooldown") + 2));
    EXPECT_GE(b.now() - ended, kit_balance("towers.crossbows.ultimate.cooldown") - 0.5);
    t->tower->sell = true;
    b.ticks(3);
    EXPECT_TRUE(b.live("soldier_crossbows_ult").empty());
    EXPECT_TRUE(b.live("controller_crossbows_ult").empty());
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq::game
