// The zq1 archer line on a test stage with every record of the game:
// its templates against the balance table, the archer's alternating
// shooters and its damage rising level by level, the ranger's poison choice and thorn aura, the thorn modifier's
// life, and the musketeer's powers, sniper shot and shrapnel burst.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/towers/zq1_archer_towers.hpp"
#include "game/towers/tower_frame.hpp"
#include "game/towers/tower_templates.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using tower_kit::kit_balance;

// Both targets stand still, so tests can place them by path node. The head offset of 20 lets the
// sniper test tell a shot at the head from one at the feet; with no offset that check would pass
// for either.
void register_zq1_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("zq1_test_enemy", tower_kit::k_target_base).set([](Entity& e) {
        tower_kit::make_standing_target(e);
        e.unit->head_offset = {0, 20};
    });
    // A round maximum keeps the sniper's share easy to follow: a factor of 0.2 would add 0.2 x
    // 1000 = 200 to both damage bounds.
    c.t("zq1_test_small", "zq1_test_enemy").set([](Entity& e) { e.health->hp_max = 1000; });
}

class Zq1Stage : public tower_kit::TowerKitStage {
public:
    // Off until its routines' keys are in the animation tables.
    Zq1Stage() : TowerKitStage(&register_zq1_targets, "zq1_test_enemy") {}
    // One more rank of `key`, bought as the tower menu buys it.
    void buy(const EntityPtr& t, std::string_view key) { tower_kit::buy_power(*this, t, key, named_power_level(*t, key) + 1); }
};

TEST(Zq1ArcherTemplates, TakeTheirNumbersFromTheFirstEditionRecords) {
    Zq1Stage b;
    struct Case {
        std::string tower;
        std::string key;  // balance record of the tower
        std::string index;
    };
    // The index is added after the field name, so level 2 reads
    // "zq1_mode.towers.archers.price[2]". The ranger and the musketeer have a single level, and
    // their empty index leaves the key ending at the field.
    const std::vector<Case> cases = {
        {"tower_archer_zq1_lvl1", "zq1_mode.towers.archers", "[1]"},
        {"tower_archer_zq1_lvl2", "zq1_mode.towers.archers", "[2]"},
        {"tower_archer_zq1_lvl3", "zq1_mode.towers.archers", "[3]"},
        {"tower_ranger_zq1", "zq1_mode.towers.ranger", ""},
        {"tower_musketeer_zq1", "zq1_mode.towers.musketeers", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tower);
        const EntityPtr t = b.db().find_template(c.tower);
        // Asserted rather than expected, since the lines below dereference the template; a missing
        // tower ends the whole test, not just its own case.
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tower->price, kit_balance(c.key + ".price" + c.index));
        EXPECT_EQ(t->attacks->range, kit_balance(c.key + ".basic_attack.range" + c.index));
        EXPECT_EQ(*t->attacks->list.front()->cooldown, kit_balance(c.key + ".basic_attack.cooldown" + c.index));
        // Damage sits on the projectile and not on the attack, so the check follows the first
        // attack's bullet name to its template. This needs the basic attack to stay first in the
        // list.
        const EntityPtr shot = b.db().find_template(t->attacks->list.front()->bullet->view());
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->bullet->damage_min, Value(kit_balance(c.key + ".basic_attack.damage_min" + c.index)));
        EXPECT_EQ(shot->bullet->damage_max, Value(kit_balance(c.key + ".basic_attack.damage_max" + c.index)));
    }
    const EntityPtr build = b.db().find_template("tower_build_archer_zq1");
    ASSERT_TRUE(build);
    EXPECT_EQ(build->extra.get("build_name"), Value("tower_archer_zq1_lvl1"));
}

// Two start offsets and a count of 0: the first shot comes from sprite 4,
// then the shooters alternate; a blocked tower holds its fire.
TEST(Zq1Archer, ShootersTakeTurnsAndABlockedTowerWaits) {
    Zq1Stage b;
    b.start();
    const EntityPtr enemy = b.enemy_at(40);
    const EntityPtr t = b.spawn_at("tower_archer_zq1_lvl1", {300, 250});
    // One tick puts the queued tower into the world before its state is changed.
    b.ticks(1);
    t->tower->blocked = true;
    EXPECT_TRUE(b.watch_new("arrow_archer_zq1_lvl1", b.secs(2)).empty());
    t->tower->blocked = false;
    // The window has to cover at least three shots, as two could not show that the turn comes back
    // to the first shooter.
    const std::map<EntityId, EntityPtr> arrows = b.watch_new("arrow_archer_zq1_lvl1", b.secs(2.5));
    ASSERT_GE(arrows.size(), 3u);
    std::vector<double> xs;
    // The map runs in id order, so the comparisons below take a lower id for an earlier shot.
    for (const auto& [id, a] : arrows) {
        EXPECT_EQ(a->bullet->target_id, enemy->id);
        xs.push_back(a->bullet->from->x);
    }
    ASSERT_GE(xs.size(), 3u);
    // Sprite 4 stands right of sprite 3.
    EXPECT_GT(xs[0], xs[1]);
    // The third arrow leaves from the right again: the order is sprite 4, 3, 4.
    EXPECT_LT(xs[1], xs[2]);
    EXPECT_GT(Zq1Stage::lost(enemy), 0);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// Levels 1 to 3 and then the ranger they lead to, each on its own stage.
TEST(Zq1Archer, DamagePerSecondRisesWithEveryLevelAndTheRanger) {
    tower_kit::expect_dps_rises_with_level<Zq1Stage>("zq1 archer", {40, 42}, [](Zq1Stage& b, int level) {
        // Levels 1 to 3 become part of the name, so 2 spawns tower_archer_zq1_lvl2, while 4 stands
        // for the ranger, whose name has no level.
        b.spawn_at(level < 4 ? "tower_archer_zq1_lvl" + std::to_string(level) : std::string("tower_ranger_zq1"),
                   {300, 250});
    });
}

TEST(Zq1Ranger, PoisonPrefersAnEnemyNotYetPoisoned) {
    // Without a poisoned enemy the foremost one is still the target; with the foremost already
    // poisoned the choice must fall back to the one behind. Running both shows that the poison,
    // and not the purchase alone, moves the aim.
    for (bool poisoned_ahead : {false, true}) {
        SCOPED_TRACE(poisoned_ahead);
        Zq1Stage b;
        b.start();
        const EntityPtr behind = b.enemy_at(30);
        const EntityPtr ahead = b.enemy_at(40);
        const EntityPtr t = b.spawn_at("tower_ranger_zq1", {300, 250});
        b.ticks(1);
        // Arrows shot before the purchase are the baseline: they go to the enemy farthest along
        // the path and carry neither modifier nor hit effect.
        std::map<EntityId, EntityPtr> arrows = b.watch_new("arrow_ranger_zq1", b.secs(1));
        ASSERT_FALSE(arrows.empty());
        for (const auto& [id, a] : arrows) {
            EXPECT_EQ(a->bullet->target_id, ahead->id);
            EXPECT_TRUE(a->bullet->mod.is_nil()) << "an arrow without poison carries a modifier";
            EXPECT_FALSE(a->bullet->hit_fx);
        }
        if (poisoned_ahead) {
            EntityPtr m = b.db().create_entity("mod_ranger_zq1_poison");
            m->modifier->target_id = ahead->id;
            // Long enough to outlast the scene, so the poison cannot run out before the bought
            // arrow picks its target.
            m->modifier->duration = 100;
            b.stage.sim.queue_insert_entity(m);
            b.ticks(1);
            // If the modifier were refused, the second case would quietly repeat the first, so its
            // presence is checked before going on.
            ASSERT_TRUE(b.in_world(m));
        }
        b.buy(t, "poison");
        b.ticks(1);
        arrows = b.watch_new("arrow_ranger_zq1", b.secs(0.9));
        ASSERT_FALSE(arrows.empty());
        // Only the earliest arrow is checked. Once it lands, its own poison changes which enemies
        // count as not yet poisoned, and later arrows may choose otherwise.
        const auto& [id, first] = *arrows.begin();
        EXPECT_EQ(first->bullet->target_id, poisoned_ahead ? behind->id : ahead->id);
        EXPECT_EQ(first->bullet->mod, Value("mod_ranger_zq1_poison"));
        EXPECT_EQ(first->bullet->level, 1);
    }
}

TEST(Zq1Ranger, ThornLevelsRaiseOneAuraThatCastsOnMoreEnemies) {
    Zq1Stage b;
    b.start();
    std::vector<EntityPtr> enemies;
    // Eleven enemies, at nodes 20, 22 and so on to 40. The casts below are compared with their
    // maximum, which holds only while at least that many enemies stand within the aura's radius.
    for (int ni = 20; ni <= 40; ni += 2) enemies.push_back(b.enemy_at(ni));
    const EntityPtr t = b.spawn_at("tower_ranger_zq1", {300, 250});
    b.ticks(1);
    EXPECT_TRUE(t->render->sprites[4]->hidden);
    b.buy(t, "thorn");
    // The purchase is noticed by polling, so the tower needs a tick to see it and the aura it
    // raises needs time to enter the world.
    b.ticks(2);
    EXPECT_FALSE(t->render->sprites[4]->hidden);
    ASSERT_EQ(b.made("aura_ranger_thorn").size(), 1u);
    // The first cast comes at once: max_count_base + max_count_inc x level.
    const double first = kit_balance("zq1_mode.towers.ranger.thorn.aura.max_count_base") +
                         kit_balance("zq1_mode.towers.ranger.thorn.aura.max_count_inc");
    EXPECT_EQ(static_cast<double>(b.watch_new("mod_thorn", b.secs(1)).size()), first);
    b.buy(t, "thorn");
    b.ticks(2);
    // A second rank must strengthen the aura already there. A second aura would cast on its own
    // cooldown and spoil the count below.
    EXPECT_EQ(b.made("aura_ranger_thorn").size(), 1u);
    const double cooldown = kit_balance("zq1_mode.towers.ranger.thorn.aura.cooldown");
    // The extra second makes sure the next cast falls inside the window. With a base of 2 and a
    // step of 2, the first cast would make 4 thorns and this one 6.
    const std::map<EntityId, EntityPtr> second = b.watch_new("mod_thorn", b.secs(cooldown + 1));
    EXPECT_EQ(static_cast<double>(second.size()), first + kit_balance("zq1_mode.towers.ranger.thorn.aura.max_count_inc"));
    for (const auto& [id, m] : second) {
        // Level 2 on the new thorns shows that the standing aura follows its tower's rank instead
        // of keeping the one it was raised with.
        EXPECT_EQ(m->modifier->level, 2);
        EXPECT_DOUBLE_EQ(*m->modifier->duration, kit_balance("zq1_mode.towers.ranger.thorn.mod.duration_base") +
                                                     2 * kit_balance("zq1_mode.towers.ranger.thorn.mod.duration_inc"));
    }
    // The aura goes with its tower.
    b.stage.sim.queue_remove_entity(t);
    b.ticks(3);
    EXPECT_TRUE(b.made("aura_ranger_thorn").empty());
    // The aura logs this as it finds its tower gone, so exactly one error is expected; any other
    // error from earlier in the test fails here too.
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{"aura_ranger_thorn has no parent tower. removing"});
}

TEST(Zq1Ranger, ThornAuraWaitsForEnoughEnemies) {
    Zq1Stage b;
    b.start();
    b.enemy_at(30);
    b.enemy_at(34);
    // Set on the template before the purchase, because the aura is created from it only when the
    // first rank is bought.
    b.db().find_template("aura_ranger_thorn")->aura->extra.set("min_count", 3);
    const EntityPtr t = b.spawn_at("tower_ranger_zq1", {300, 250});
    b.ticks(1);
    b.buy(t, "thorn");
    EXPECT_TRUE(b.watch_new("mod_thorn", b.secs(2)).empty());
    // The cooldown was not spent: a third enemy brings the cast at once.
    b.enemy_at(38);
    // All three are hit, so the minimum decides whether a cast happens and not how many enemies it
    // takes.
    EXPECT_EQ(b.watch_new("mod_thorn", b.secs(1)).size(), 3u);
}

// A thorn modifier of duration 1 and damage every 0.5 hits twice, stuns
// while it lasts, and an enemy at its cap refuses the next one.
TEST(Zq1Thorn, HitsOnItsBeatAndHonoursTheCap) {
    Zq1Stage b;
    b.start();
    const EntityPtr enemy = b.enemy_at(30);
    b.ticks(1);
    // Sets the timing and the cap on the modifier itself, so the expected hits do not depend on
    // the balance table: 1 / 0.5 gives two hits.
    const auto put_thorn = [&] {
        EntityPtr m = b.db().create_entity("mod_thorn");
        m->modifier->target_id = enemy->id;
        m->modifier->duration = 1;
        m->extra.set("damage_every", 0.5);
        m->extra.set("max_times_applied", 2);
        b.stage.sim.queue_insert_entity(m);
        return m;
    };
    const EntityPtr m = put_thorn();
    b.ticks(1);
    ASSERT_TRUE(b.in_world(m));
    // The ban is what marks the enemy as already held by a thorn; it has to go up with the stun
    // and come down with it.
    EXPECT_TRUE(enemy->vis->bans & F_THORN);
    EXPECT_TRUE(is_stunned(*enemy));
    b.ticks_until([&] { return !b.in_world(m); }, b.secs(5));
    // The exact comparison needs each hit to deal `damage_max` in full, with no lower roll and no
    // resistance on the target.
    const double per_hit = kit_balance("zq1_mode.towers.ranger.thorn.mod.damage_max");
    EXPECT_DOUBLE_EQ(Zq1Stage::lost(enemy), 2 * per_hit);
    EXPECT_FALSE(enemy->vis->bans & F_THORN);
    EXPECT_FALSE(is_stunned(*enemy));
    // The second thorn is still below the cap of 2. The count stays with the enemy after a thorn
    // ends, which is why the third is refused although none is active by then.
    const EntityPtr again = put_thorn();
    b.ticks(1);
    ASSERT_TRUE(b.in_world(again));
    b.ticks_until([&] { return !b.in_world(again); }, b.secs(5));
    const EntityPtr refused = put_thorn();
    b.ticks(2);
    EXPECT_FALSE(b.in_world(refused)) << "a third thorn passed a cap of 2";
    // The ban is pushed when the modifier is queued, before the insertion can refuse it. Left
    // behind, it would keep thorns off this enemy for good.
    EXPECT_FALSE(enemy->vis->bans & F_THORN) << "a refused thorn left its ban";
}

TEST(Zq1Musketeer, SniperPurchasesReadyItOnceAndRaiseTheInstakill) {
    Zq1Stage b;
    b.start();
    const EntityPtr t = b.spawn_at("tower_musketeer_zq1", {300, 250});
    b.ticks(1);
    const std::vector<Ref<Attack>>& list = t->attacks->list;
    // Puts both sniper attacks at the start of their cooldown, so that any readiness seen after
    // the purchase comes from the purchase.
    for (std::size_t i : {1u, 2u}) list[i]->ts = b.now();
    b.buy(t, "sniper");
    b.ticks(1);
    const double inc = kit_balance("zq1_mode.towers.musketeers.sniper.instakill_chance_inc");
    EXPECT_DOUBLE_EQ(*list[2]->chance, inc);
    // Ready means the stamp lies a full cooldown back: at time 12 with a cooldown of 10 it must be
    // below 2.1, the 0.1 allowing for the tick that passed.
    for (std::size_t i : {1u, 2u}) EXPECT_LT(list[i]->ts, b.now() - *list[i]->cooldown + 0.1);
    for (std::size_t i : {1u, 2u}) list[i]->ts = b.now();
    const double stamp = b.now();
    b.buy(t, "sniper");
    b.buy(t, "sniper");
    b.ticks(1);
    // Two ranks bought within one tick are seen as one change, yet the chance is 3 x the step: it
    // follows the level, not the number of changes noticed.
    EXPECT_DOUBLE_EQ(*list[2]->chance, 3 * inc);
    // No enemy is on the stage, so no shot can move the stamp and only the purchase could have
    // changed it.
    EXPECT_EQ(list[1]->ts, stamp) << "a second sniper level made the sniper ready again";
}

TEST(Zq1Musketeer, SniperShotAimsAtTheHeadWithAShareOfHealth) {
    Zq1Stage b;
    b.start();
    const EntityPtr enemy = b.enemy_at(40, "zq1_test_small");
    const EntityPtr t = b.spawn_at("tower_musketeer_zq1", {300, 250});
    b.ticks(1);
    t->attacks->list[2]->cooldown = 1000;  // no instakill turn
    b.buy(t, "sniper");
    const std::map<EntityId, EntityPtr> shots = b.watch_new("shotgun_musketeer_sniper_zq1", b.secs(2));
    ASSERT_EQ(shots.size(), 1u);
    const Bullet& bl = *shots.begin()->second->bullet;
    // One rank gives one step of the factor, taken from the maximum health, so earlier wounds
    // would not change the result.
    const double extra = kit_balance("zq1_mode.towers.musketeers.sniper.damage_factor_inc") * enemy->health->hp_max;
    EXPECT_DOUBLE_EQ(bl.damage_min.number_or(0), kit_balance("zq1_mode.towers.musketeers.basic_attack.damage_min") + extra);
    EXPECT_DOUBLE_EQ(bl.damage_max.number_or(0), kit_balance("zq1_mode.towers.musketeers.basic_attack.damage_max") + extra);
    // The path lies at y 300, so with the head offset of 20 the shot must end at 320.
    EXPECT_NEAR(bl.to->y - 300, enemy->unit->head_offset.y, 1e-9);
    // The sniper shot restarts the basic attack's cooldown.
    EXPECT_GE(t->attacks->list[0]->ts, t->attacks->list[1]->ts);
    EXPECT_TRUE(b.made("mod_van_helsing_crosshair_zq1").empty()) << "the aim marker outlived the shot";
}

TEST(Zq1Musketeer, ShrapnelBurstsAroundTheTarget) {
    Zq1Stage b;
    b.start();
    b.enemy_at(40);
    const EntityPtr t = b.spawn_at("tower_musketeer_zq1", {300, 250});
    b.ticks(1);
    b.buy(t, "shrapnel");
    const std::map<EntityId, EntityPtr> shells = b.watch_new("bomb_musketeer_shrapnel_zq1", b.secs(1));
    const Attack& a = *t->attacks->list[3];
    // The window holds a single burst, one shell for each loop of the attack.
    ASSERT_EQ(static_cast<double>(shells.size()), *a.loops);
    const double lo = a.extra.get("min_spread").number_or(0);
    const double hi = a.extra.get("max_spread").number_or(0);
    Vec2 centre{0, 0};
    for (const auto& [id, s] : shells) centre = centre + *s->bullet->to;
    // The mean of the landing points stands in for the burst's centre. It is only near it when the
    // points are unevenly spread, hence the margin of 8 on both bounds below.
    centre = centre * (1.0 / static_cast<double>(shells.size()));
    for (const auto& [id, s] : shells) {
        const Bullet& bl = *s->bullet;
        EXPECT_EQ(bl.level, 1);
        // Shells carry no target, so each flies to its own fixed point and does not follow the
        // enemy.
        EXPECT_FALSE(bl.target_id);
        const Vec2 d = *bl.to - centre;
        // The ring is flattened to 0.7 of its height on screen. Dividing y by 0.7 makes it round
        // again, so a point 35 above the centre counts as 50 away.
        const double r = std::hypot(d.x, d.y / 0.7);
        EXPECT_GE(r, lo - 8);
        EXPECT_LE(r, hi + 8);
        EXPECT_GE(*bl.flight_time, *bl.flight_time_min);
    }
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq::game
