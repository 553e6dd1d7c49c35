// The ranger tower on a test stage with every record of the game: its
// templates against the balance table, the basic and bouncing shots, the
// poison volley's choice of targets, the bramble patch, the bouncing clone
// losing damage per jump, the ultimate's threshold, what its removal takes
// with it, and damage per second by level.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/core/format.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/towers/ranger_tower.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/tower_test_kit.hpp"
#include "game/towers/tower_templates.hpp"

namespace zq::game {
namespace {

using tower_kit::kit_balance;

void register_ranger_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("ranger_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
    c.t("ranger_test_weak", "ranger_test_enemy").set([](Entity& e) { e.health->hp_max = 1000; });
}

class RangerStage : public tower_kit::TowerKitStage {
public:
    // Off until its routines' keys are in the animation tables.
    RangerStage() : TowerKitStage(&register_ranger_targets, "ranger_test_enemy") {}
    // A bouncing clone placed where its arrow struck `struck`.
    EntityPtr clone_at(const EntityPtr& struck, double lo, double hi, double max_bounces, bool missed = false) {
        EntityPtr c = db().create_entity("bullet_tower_ranger_skill_c_bounce_clone_lvl1");
        c->pos->x = struck->pos->x;
        c->pos->y = struck->pos->y;
        c->bullet->damage_min = lo;
        c->bullet->damage_max = hi;
        c->extra.set("bounce_damage_mult", 0.5);
        c->extra.set("max_bounces", max_bounces);
        c->extra.set("target_id", static_cast<double>(struck->id));
        c->extra.set("missed", missed);
        stage.sim.queue_insert_entity(c);
        return c;
    }
};

TEST(RangerTemplates, EveryLevelTakesItsNumbersFromTheBalanceTable) {
    RangerStage b;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const std::string i = format("[%d]", level);
        const EntityPtr t = b.db().find_template("tower_ranger_lvl" + std::to_string(level));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tower->price, kit_balance("towers.ranger.price" + i));
        EXPECT_EQ(t->attacks->range, kit_balance("towers.ranger.basic_attack.range" + i));
        EXPECT_EQ(*t->attacks->list.front()->cooldown, kit_balance("towers.ranger.basic_attack.cooldown"));
        const EntityPtr arrow = b.db().find_template(t->attacks->list.front()->bullet->view());
        ASSERT_TRUE(arrow);
        EXPECT_EQ(arrow->bullet->damage_max, Value(kit_balance("towers.ranger.basic_attack.damage_max" + i)));
    }
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(level);
        const std::string l = std::to_string(level);
        const EntityPtr clone = b.db().find_template("bullet_tower_ranger_skill_c_bounce_clone_lvl" + l);
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->extra.get("max_bounces"), Value(kit_balance("towers.ranger.skill_c.arrow_count[" + l + "]")));
        const EntityPtr aura = b.db().find_template("aura_ranger_skill_b_lvl" + l);
        ASSERT_TRUE(aura);
        EXPECT_EQ(aura->aura->duration, kit_balance("towers.ranger.skill_b.duration[" + l + "]"));
    }
}

TEST(RangerRules, JumpsLoseDamageAndRingsShareTheBrambles) {
    struct Jump {
        double bound, mult, expected;
    };
    for (const Jump j : {Jump{3, 0.5, 1}, Jump{5, 0.5, 2}, Jump{2, 0.5, 1}, Jump{1, 0.5, 1}, Jump{0, 0.5, 1},
                         Jump{30, 0.7, 21}}) {
        EXPECT_EQ(bounce_damage(j.bound, j.mult), j.expected) << j.bound << " x " << j.mult;
    }
    struct Rings {
        double count;
        std::array<int, 3> expected;
    };
    for (const Rings r : {Rings{10, {5, 3, 2}}, Rings{7, {4, 3, 2}}, Rings{1, {1, 1, 1}}, Rings{0, {0, 0, 0}}}) {
        EXPECT_EQ(bramble_rings(r.count), r.expected) << r.count;
    }
}

// The basic arrow goes at the foremost enemy; once skill C is bought the
// bouncing shot takes over with the cooldown the basic attack had.
TEST(RangerScene, BouncingShotReplacesTheBasicAttack) {
    RangerStage b;
    b.start();
    const EntityPtr behind = b.enemy_at(30);
    const EntityPtr ahead = b.enemy_at(40);
    const EntityPtr t = b.spawn_at("tower_ranger_lvl4", {300, 250});
    const std::map<EntityId, EntityPtr> arrows = b.watch_all("arrow_ranger_lvl4", b.secs(2));
    ASSERT_GE(arrows.size(), 2u);
    for (const auto& [id, a] : arrows) EXPECT_EQ(a->bullet->target_id, ahead->id);
    ASSERT_EQ(RangerStage::lost(behind), 0);
    t->attacks->list[0]->cooldown = 0.9;
    b.buy(t, "skill_c");
    b.ticks(b.secs(1));
    EXPECT_EQ(*t->attacks->list[3]->cooldown, 0.9);
    std::vector<double> times;
    std::map<EntityId, EntityPtr> seen;
    std::size_t basics = 0;
    for (int n = b.secs(4); n > 0; --n) {
        b.ticks(1);
        for (const EntityPtr& e : b.made("bullet_ranger_skill_c_lvl1")) {
            if (seen.emplace(e->id, e).second) times.push_back(b.now());
        }
        basics += b.made("arrow_ranger_lvl4").size();
    }
    EXPECT_EQ(basics, 0u) << "the basic attack went on after skill C";
    ASSERT_GE(times.size(), 3u);
    for (std::size_t k = 1; k < times.size(); ++k) EXPECT_GE(times[k] - times[k - 1], 0.9 - 1e-6);
    EXPECT_GT(RangerStage::lost(behind), 0) << "no clone jumped to the enemy behind";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// After a shot the shooter goes back to idle, except after one whose name
// holds "_3", which leaves it on that shot until the long idle.
TEST(RangerScene, ShooterPoseAfterAShot) {
    for (const std::string animation : {"shoot", "shoot_3"}) {
        SCOPED_TRACE(animation);
        RangerStage b;
        b.start();
        const EntityPtr e = b.enemy_at(40);
        const EntityPtr t = b.spawn_at("tower_ranger_lvl1", {300, 250});
        t->attacks->list[0]->animation = Name(animation);
        const double start = b.now();
        b.ticks_until([&] { return !b.made("arrow_ranger_lvl1").empty(); }, b.secs(2));
        e->health->dead = true;  // no second shot
        b.ticks(b.secs(2.5 - (b.now() - start)));
        ASSERT_LT(b.now() - start, t->tower->long_idle_cooldown) << "the long idle would hide the rule";
        EXPECT_EQ(std::string(t->render->sprites[2]->name.view()), animation == "shoot" ? "idle" : "shoot_3");
    }
}

// The clone strikes the nearest enemy other than the arrow's own target,
// then the next nearest not yet struck, its bounds halved and floored at
// each jump but never below 1; it ends at max_bounces or when none is left.
TEST(RangerBounceClone, JumpsToFreshEnemiesLosingDamage) {
    struct Case {
        double max_bounces;
        bool missed;
        std::vector<double> lost;  // of the first jump target, the second, the struck one
    };
    const Case cases[] = {
        {3, false, {2, 1, 0}},  // 3 and 5 give 1 and 2, then 1 and 1; the struck one is skipped
        {1, false, {2, 0, 0}},
        {3, true, {0, 0, 0}},  // a missed arrow leaves no clone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.max_bounces) + (c.missed ? " missed" : ""));
        RangerStage b;
        b.start();
        const EntityPtr struck = b.enemy_at(40);
        const EntityPtr first = b.enemy_at(44);
        const EntityPtr second = b.enemy_at(49);
        b.ticks(1);
        const EntityPtr clone = b.clone_at(struck, 3, 5, c.max_bounces, c.missed);
        b.ticks(b.secs(2));
        const double lo[] = {RangerStage::lost(first), RangerStage::lost(second), RangerStage::lost(struck)};
        for (std::size_t i = 0; i < 3; ++i) {
            // Each strike deals between its bounds; the expected is the most.
            EXPECT_LE(lo[i], c.lost[i]) << i;
            EXPECT_EQ(lo[i] > 0, c.lost[i] > 0) << i;
        }
        EXPECT_FALSE(b.in_world(clone));
    }
}

// A volley of three with one enemy shoots all three at it; with three fresh
// enemies one each, foremost first, skipping an enemy already poisoned.
TEST(RangerVolley, SpreadsOverFreshEnemies) {
    struct Case {
        std::vector<int> nodes;
        bool poison_foremost;
        std::vector<std::size_t> expected;  // indexes into nodes, arrow by arrow
    };
    const Case cases[] = {
        {{40}, false, {0, 0, 0}},
        {{40, 36, 30}, false, {0, 1, 2}},
        {{40, 36, 30}, true, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodes.size() + (c.poison_foremost ? 10 : 0));
        RangerStage b;
        b.start();
        std::vector<EntityPtr> enemies;
        for (int ni : c.nodes) enemies.push_back(b.enemy_at(ni));
        const EntityPtr t = b.spawn_at("tower_ranger_lvl4", {300, 250});
        b.ticks(1);
        if (c.poison_foremost) {
            EntityPtr m = b.spawn_at("mod_ranger_poison_lvl1", pos_of(*enemies[0]));
            m->modifier->target_id = enemies[0]->id;
            m->modifier->duration = 100;
        }
        t->attacks->list[0]->cooldown = 1000;  // the basic attack stays out of it
        t->attacks->list[0]->ts = b.now();
        b.buy(t, "skill_a");
        std::vector<EntityId> targets;
        std::map<EntityId, bool> seen;
        for (int n = b.secs(6); n > 0; --n) {
            b.ticks(1);
            for (const EntityPtr& e : b.made("bullet_ranger_skill_a_lvl1")) {
                if (seen.emplace(e->id, true).second) targets.push_back(*e->bullet->target_id);
            }
        }
        ASSERT_GE(targets.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(targets[k], enemies[c.expected[k]]->id) << "arrow " << k + 1;
    }
}

// The spawner lays the aura on the path and rings of brambles whose first
// five use each variant once; it never enters the store itself. Brambles
// last the patch's duration, or end early once the path is no longer valid.
TEST(RangerBrambles, SpawnerLaysThePatchAndLeaves) {
    for (const bool path_closes : {false, true}) {
        SCOPED_TRACE(path_closes);
        RangerStage b;
        b.start();
        const EntityPtr enemy = b.enemy_at(40);
        b.ticks(1);
        EntityPtr s = b.db().create_entity("controller_bramble_spawner_lvl1");
        s->pos->x = 500;
        s->pos->y = 500;
        s->extra.set("target_id", static_cast<double>(enemy->id));
        b.stage.sim.queue_insert_entity(s);
        b.ticks(1);
        EXPECT_FALSE(b.in_world(s));
        const std::vector<EntityPtr> auras = b.made("aura_ranger_skill_b_lvl1");
        ASSERT_EQ(auras.size(), 1u);
        EXPECT_NEAR(auras.front()->pos->y, 300, 1e-6) << "the patch is not on the enemy's path";
        std::vector<EntityPtr> brambles;
        for (int k = 1; k <= 5; ++k) {
            for (const EntityPtr& e : b.made("decal_ranger_skill_b_" + std::to_string(k))) brambles.push_back(e);
        }
        EXPECT_GT(brambles.size(), 0u);
        EXPECT_LE(brambles.size(), 10u);
        std::sort(brambles.begin(), brambles.end(),
                  [](const EntityPtr& x, const EntityPtr& y) { return x->id < y->id; });
        std::set<std::string> first_five;
        for (std::size_t i = 0; i < std::min<std::size_t>(5, brambles.size()); ++i) {
            first_five.insert(std::string(brambles[i]->template_name.view()));
        }
        EXPECT_EQ(first_five.size(), std::min<std::size_t>(5, brambles.size()));
        const double duration = kit_balance("towers.ranger.skill_b.duration[1]");
        if (path_closes) {
            b.ticks(b.secs(0.5));
            b.path_db.deactivate_path(1);
        }
        b.ticks(b.secs(path_closes ? 1 : duration - 0.5));
        for (const EntityPtr& e : brambles) EXPECT_EQ(b.in_world(e), !path_closes) << "bramble " << e->id;
        b.ticks(b.secs(2));
        for (const EntityPtr& e : brambles) EXPECT_FALSE(b.in_world(e)) << "a bramble outlived its patch";
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

// The stun picture holds its target for its duration less `out_before`,
// sharing its position, and ends early when the target dies; the stun goes
// with it.
TEST(RangerBrambles, StunPictureLastsItsTimeOrItsTarget) {
    for (const bool dies : {false, true}) {
        SCOPED_TRACE(dies);
        RangerStage b;
        b.start();
        const EntityPtr e = b.enemy_at(40);
        b.ticks(1);
        EntityPtr m = b.spawn_at("mod_ranger_skill_b_stun", pos_of(*e));
        m->modifier->target_id = e->id;
        m->modifier->duration = 2;
        b.ticks(3);
        ASSERT_TRUE(b.in_world(m));
        EXPECT_TRUE(is_stunned(*e));
        EXPECT_EQ(m->pos.get(), e->pos.get()) << "the picture does not follow its target";
        if (dies) e->health->dead = true;
        const int n = b.ticks_until([&] { return !b.in_world(m); }, b.secs(4));
        const double lasted = (n + 4) * b.store().tick_length;
        if (dies) {
            EXPECT_LT(lasted, 1.5);
        } else {
            EXPECT_GE(lasted, 2 - 0.2 - 1e-6);
        }
        EXPECT_FALSE(is_stunned(*e));
    }
}

// The bramble shot marks its target and never picks a marked one while an
// unmarked enemy is in range.
TEST(RangerBrambles, ShotPassesOverMarkedEnemies) {
    RangerStage b;
    b.start();
    const EntityPtr ahead = b.enemy_at(40);
    const EntityPtr behind = b.enemy_at(30);
    const EntityPtr t = b.spawn_at("tower_ranger_lvl4", {300, 250});
    b.ticks(1);
    EntityPtr m = b.spawn_at("mod_ranger_skill_b_ignore_lvl3", pos_of(*ahead));
    m->modifier->target_id = ahead->id;
    m->modifier->duration = 100;
    b.buy(t, "skill_b");
    const std::map<EntityId, EntityPtr> shots = b.watch_all("bullet_ranger_skill_b_lvl1", b.secs(2));
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots.begin()->second->bullet->target_id, behind->id);
    bool marked = false;
    for (const EntityPtr& e : b.made("mod_ranger_skill_b_ignore_lvl1")) marked |= e->modifier->target_id == behind->id;
    EXPECT_TRUE(marked);
}

// The ray goes only at an enemy at or below the share of its health, and
// without one the ultimate's cooldown does not start.
TEST(RangerUltimate, RayWaitsForAWeakenedEnemy) {
    RangerStage b;
    b.start();
    b.store().wave_group_number = 1;
    EntityPtr weak = b.enemy_at(30, "ranger_test_weak");
    b.enemy_at(40);
    EntityPtr proto = b.db().create_entity("tower_ranger_lvl4");
    tower_power(*proto, "ultimate")->set("active", true);
    proto->pos->x = 300;
    proto->pos->y = 250;
    b.stage.sim.queue_insert_entity(proto);
    const double cooldown = kit_balance("towers.ranger.ultimate.cooldown");
    b.ticks(b.secs(cooldown + 1));
    EXPECT_TRUE(b.made("bullet_tower_ranger_ultimate").empty());
    const Ref<Attack> u = proto->attacks->list[4];
    EXPECT_LE(b.now() - (u->ts + *u->cooldown), 1.0 / 3 + 1e-6) << "the retry waited longer than 10 frames";
    weak->health->hp = weak->health->hp_max * 0.25;
    const std::map<EntityId, EntityPtr> rays = b.watch_all("bullet_tower_ranger_ultimate", b.secs(2));
    ASSERT_EQ(rays.size(), 1u);
    EXPECT_EQ(rays.begin()->second->bullet->target_id, weak->id);
    b.ticks(b.secs(1));
    EXPECT_TRUE(is_dead(*weak));
}

TEST(RangerScene, RemoveLeavesNoModifier) {
    RangerStage b;
    b.start();
    const EntityPtr enemy = b.enemy_at(40);
    const EntityPtr t = b.spawn_at("tower_ranger_lvl4", {300, 250});
    b.buy(t, "skill_b");
    b.ticks(b.secs(2));
    ASSERT_FALSE(b.made("mod_ranger_skill_b_ignore_lvl1").empty());
    b.stage.sim.queue_remove_entity(t);
    b.ticks(3);
    for (const EntityPtr& e : b.made("mod_ranger_skill_b_ignore_lvl1")) {
        EXPECT_NE(e->modifier->source_id, t->id) << "a marker outlived its tower";
    }
    (void)enemy;
}

TEST(RangerFight, DamagePerSecondGrowsWithTheLevel) {
    tower_kit::expect_dps_rises_with_level<RangerStage>("ranger", {28, 32, 36, 40},
        [](auto& b, int level) { b.spawn_at("tower_ranger_lvl" + std::to_string(level), {300, 250}); });
}

}  // namespace
}  // namespace zq::game
