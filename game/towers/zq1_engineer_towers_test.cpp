// The zq1 engineer, big gun and tesla on a test stage with every record
// of the game: the engineer's sprites and its shot at a lost target, the big
// gun's missile cooldown and levels, the cluster bomb's fragments along the
// path and around its point, the chain ray's bounces and the overcharge.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/services.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/towers/zq1_engineer_towers.hpp"
#include "game/towers/tower_frame.hpp"
#include "game/towers/tower_templates.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {


// The enemies lose their insert and update routines, so they stand where they are placed, and have
// enough health to outlive a test. The immune one differs by name alone, which is what the
// exclusion list compares.
void register_gun_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("gun_test_enemy", tower_kit::k_target_base).set([](Entity& e) {
        e.main_script->insert = nullptr;
        e.main_script->update = nullptr;
        e.health->hp_max = 100000;
    });
    c.t("gun_test_flyer", "gun_test_enemy").set([](Entity& e) { e.vis->flags |= F_FLYING; });
    c.t("gun_test_immune", "gun_test_enemy");
}

class GunStage : public tower_kit::TowerKitStage {
public:
    // Off until its routines' keys are in the animation tables.
    GunStage() : TowerKitStage(&register_gun_targets, "gun_test_enemy") {
        // A recording service takes the place of the real one, so tests can count the reports.
        stage.store.services.achievements = &achievements;
    }
    // `times` more ranks of `key`, bought as the tower menu buys them.
    void buy(const EntityPtr& t, std::string_view key, int times = 1) {
        // Adds to the present level, so one more rank at level 2 asks for level 3.
        tower_kit::buy_power(*this, t, key, named_power_level(*t, key) + times);
    }
    // Matches the recorded text exactly, including the amount of 1 that each report passes.
    std::size_t reports(std::string_view id) const {
        return static_cast<std::size_t>(std::count(achievements.calls.begin(), achievements.calls.end(),
                                                   "inc " + std::string(id) + " 1"));
    }
    RecordingAchievements achievements;
};

// Removes the enemy between the start of the animation and the release, so the second search is
// empty and the bomb has to use the first aim.
TEST(Zq1Engineer, EverySpriteShootsAndALostTargetStillGetsItsBomb) {
    GunStage b;
    b.start();
    const EntityPtr enemy = b.enemy_at(40);
    const EntityPtr t = b.spawn_at("tower_engineer_zq1_lvl1", {300, 250});
    // Fixes the sprite count that the loop over sprites 2 to 5 relies on.
    ASSERT_EQ(b.db().find_template("tower_engineer_zq1_lvl1")->render->sprites.size(), 5u);
    b.ticks(1);
    const Attack& a = *t->attacks->list[0];
    b.ticks_until([&] { return sprite_at(t, 2).name.view() == "shoot"; }, b.secs(*a.cooldown + 1));
    for (std::size_t i = 2; i <= 5; ++i) EXPECT_EQ(sprite_at(t, i).name.view(), "shoot") << "sprite " << i;
    b.stage.sim.queue_remove_entity(enemy);
    const std::map<EntityId, EntityPtr> bombs = b.watch_new("bomb_engineer_zq1_lvl1", b.secs(1));
    ASSERT_EQ(bombs.size(), 1u);
    // Nodes lie 6 units apart from x = 100, so node 40 is at 100 + 6 * 39 = 334.
    EXPECT_DOUBLE_EQ(bombs.begin()->second->bullet->to->x, 100 + 6.0 * 39) << "the bomb missed the first aim";
}

// The missile's cooldown has to stay as in the template until a bomb has searched, then switch
// with what that search finds.
TEST(Zq1BigGun, MissileCooldownFollowsTheBombsSearch) {
    GunStage b;
    b.start();
    b.enemy_at(40, "gun_test_flyer");
    const EntityPtr t = b.spawn_at("tower_bfg_zq1", {300, 250});
    b.ticks(1);
    const Attack& missile = *t->attacks->list[1];
    b.buy(t, "missile");
    // Half a second is too short for a bomb to come off its cooldown, so no bomb search has run
    // yet.
    b.ticks(b.secs(0.5));
    EXPECT_EQ(*missile.cooldown, *b.db().find_template("tower_bfg_zq1")->attacks->list[1]->cooldown)
        << "the cooldown changed before the bombs searched";
    b.ticks(b.secs(4));
    EXPECT_EQ(*missile.cooldown, missile.extra.get("cooldown_flying").number_or(-1));
    // The bombs can aim at this enemy but not at the flyer, so their next search turns the
    // cooldown to the mixed value.
    b.enemy_at(30);
    b.ticks(b.secs(4));
    EXPECT_EQ(*missile.cooldown, missile.extra.get("cooldown_mixed").number_or(-1));
}

// Ranks are bought one at a time with a tick between them, so a range built on the previous range
// instead of the base would miss the expected 1 + 3 * factor.
TEST(Zq1BigGun, MissileLevelThreeReachesFurtherAndHitsHarder) {
    GunStage b;
    b.start();
    b.enemy_at(40, "gun_test_flyer");
    const EntityPtr t = b.spawn_at("tower_bfg_zq1", {300, 250});
    b.ticks(1);
    for (int level = 1; level <= 3; ++level) {
        b.buy(t, "missile");
        b.ticks(1);
    }
    const std::map<EntityId, EntityPtr> missiles = b.watch_new("missile_bfg_zq1", b.secs(1));
    ASSERT_EQ(missiles.size(), 1u);
    const Attack& a = *t->attacks->list[1];
    const Table& p = *named_power(*t, "missile");
    EXPECT_DOUBLE_EQ(*a.max_range, a.extra.get("range_base").number_or(0) * (1 + 3 * p.get("range_inc_factor").number_or(0)));
    const EntityPtr tmpl = b.db().find_template("missile_bfg_zq1");
    EXPECT_DOUBLE_EQ(missiles.begin()->second->bullet->damage_max.number_or(0),
                     tmpl->bullet->damage_max.number_or(0) + 3 * p.get("damage_inc").number_or(0));
    EXPECT_EQ(b.reports("ROCKETEER"), 1u);
}

// Owns all three attacks at once, so bomb and cluster compete for the gap while the missile fires
// between them.
TEST(Zq1BigGun, BombsKeepTheirGapButTheMissileDoesNot) {
    GunStage b;
    b.start();
    b.enemy_at(40);
    const EntityPtr t = b.spawn_at("tower_bfg_zq1", {300, 250});
    b.ticks(1);
    b.buy(t, "cluster");
    b.buy(t, "missile");
    std::vector<double> bomb_starts;
    for (int n = b.secs(12); n > 0; --n) {
        b.ticks(1);
        // Indices from 0: the bomb and the cluster. The missile at index 1 is left out because the
        // gap does not bind it.
        for (std::size_t i : {0u, 2u}) {
            // An attack is stamped with the current time when it starts, so equality marks a start
            // in this very tick.
            if (t->attacks->list[i]->ts == b.now()) bomb_starts.push_back(b.now());
        }
    }
    std::sort(bomb_starts.begin(), bomb_starts.end());
    ASSERT_GE(bomb_starts.size(), 3u);
    const double gap = t->attacks->extra.get("min_cooldown").number_or(0);
    // The small allowance absorbs rounding in the subtraction of two clock values.
    for (std::size_t k = 1; k < bomb_starts.size(); ++k) EXPECT_GT(bomb_starts[k] - bomb_starts[k - 1], gap - 1e-9);
    EXPECT_GE(b.reports("ROCKETEER"), 1u);
}

class ClusterStage : public GunStage {
public:
    // Builds a bomb without a tower, so the test chooses the landing point, target and fragment
    // count itself.
    EntityPtr bomb_to(Vec2 to, const EntityPtr& target, double count) {
        EntityPtr c = db().create_entity("bomb_cluster_bfg_zq1");
        c->pos->x = 300;
        c->pos->y = 250;
        c->bullet->from = Vec2{300, 250};
        c->bullet->to = to;
        if (target) c->bullet->target_id = target->id;
        c->bullet->extra.set("fragment_count", count);
        // No random offset, which lets the tests compare exact positions.
        c->bullet->extra.set("fragment_pos_spread", Codec<Vec2>::get(Vec2{0, 0}));
        stage.sim.queue_insert_entity(c);
        return c;
    }
};

TEST(Zq1ClusterBomb, FragmentsLandAlongThePathBehindOneAnother) {
    ClusterStage b;
    b.start();
    const EntityPtr target = b.enemy_at(40);
    b.ticks(1);
    b.bomb_to({100 + 6.0 * 39, 300}, target, 4);
    const std::map<EntityId, EntityPtr> fragments = b.watch_new("bomb_cluster_fragment_bfg_zq1", b.secs(2));
    ASSERT_EQ(fragments.size(), 4u);
    const double s = b.db().find_template("bomb_cluster_bfg_zq1")->bullet->extra.get("fragment_node_spread").number_or(0);
    std::vector<double> nodes;
    // Turns x back into a node number and subtracts the landing node 40: x = 334 gives 0.
    for (const auto& [id, f] : fragments) nodes.push_back((f->bullet->to->x - 100) / 6 + 1 - 40);
    // The offset for 4 fragments is twice the spread, and each fragment steps back by one spread.
    // The map is ordered by id, so the order of creation is checked too.
    EXPECT_EQ(nodes, (std::vector<double>{s, 0, -s, -2 * s}));
    EXPECT_EQ(b.reports("CLUSTERED"), 4u);
}

TEST(Zq1ClusterBomb, WithoutAPathFragmentsRingTheLandingPoint) {
    ClusterStage b;
    b.start();
    // Without path data the insert step stores no node and keeps the aim point, which leads to the
    // ring.
    b.store().services.path_db = nullptr;
    const Vec2 at{500, 500};
    b.bomb_to(at, {}, 3);
    const std::map<EntityId, EntityPtr> fragments = b.watch_new("bomb_cluster_fragment_bfg_zq1", b.secs(2));
    ASSERT_EQ(fragments.size(), 3u);
    for (const auto& [id, f] : fragments) {
        const Vec2 d = *f->bullet->to - at;
        // Dividing by 0.7 undoes the flattening of the ellipse, so one radius fits all directions.
        const double r = std::hypot(d.x, d.y / 0.7);
        // The bounds are (50 * r + 45) / 2 for r from 0 up to, but not including, 1.
        EXPECT_GE(r, 22.5 - 1e-9);
        EXPECT_LT(r, 47.5);
    }
}

// Four enemies stand in a row and the chain has two bounces, so the last one must stay unhurt.
TEST(Zq1Tesla, ChainHitsEachEnemyOnceWithFallingFactors) {
    GunStage b;
    b.start();
    std::vector<EntityPtr> row;
    for (int ni : {40, 50, 60, 70}) row.push_back(b.enemy_at(ni));
    b.ticks(1);
    // Every link of the chain is made from the template.
    const EntityPtr tmpl = b.db().find_template("ray_tesla_zq1");
    // Equal ends take the chance out of the damage draw.
    tmpl->extra.set("bounce_damage_min", 100);
    tmpl->extra.set("bounce_damage_max", 100);
    // Enemies 10 nodes apart are 60 units apart, so a range of 70 reaches the next one but not the
    // one after it at 120.
    tmpl->extra.set("bounce_range", 70);
    // The ray keeps level 0, which reads the first entry: 2 bounces and so three hits.
    tmpl->extra.set("bounces_lvl", Table::make({2, 3}));
    EntityPtr ray = b.db().create_entity("ray_tesla_zq1");
    ray->pos->x = 300;
    ray->pos->y = 250;
    ray->bullet->to = pos_of(*row[0]);
    ray->bullet->target_id = row[0]->id;
    b.stage.sim.queue_insert_entity(ray);
    b.ticks(b.secs(3));
    // The factors are 0.75 and 0.5, so the expected losses are 100, 75 and 50.
    const double f1 = next_bounce_factor(1, -0.25, 0.5);
    const double f2 = next_bounce_factor(f1, -0.25, 0.5);
    EXPECT_DOUBLE_EQ(GunStage::lost(row[0]), 100);
    EXPECT_DOUBLE_EQ(GunStage::lost(row[1]), std::floor(100 * f1));
    EXPECT_DOUBLE_EQ(GunStage::lost(row[2]), std::floor(100 * f2));
    EXPECT_DOUBLE_EQ(GunStage::lost(row[3]), 0) << "a chain of two bounces hit a fourth enemy";
    EXPECT_TRUE(b.made("ray_tesla_zq1").empty());
}

TEST(Zq1Tesla, BounceFactorHoldsAtItsFloor) {
    struct Case {
        double factor, inc, floor, next;
    };
    // An ordinary step, a step held at the floor (0.35 becomes 0.5), and a rising factor, which
    // has no upper limit.
    for (const Case c : {Case{1, -0.25, 0.5, 0.75}, Case{0.6, -0.25, 0.5, 0.5}, Case{0.5, 0.1, 0.2, 0.6}}) {
        EXPECT_DOUBLE_EQ(next_bounce_factor(c.factor, c.inc, c.floor), c.next);
    }
}

// Both enemies must lose the same health, but only the plain one may carry the modifier.
TEST(Zq1Tesla, OverchargeHitsEveryoneAndSparesTheExcludedItsModifier) {
    GunStage b;
    b.start();
    const EntityPtr plain = b.enemy_at(40);
    const EntityPtr immune = b.enemy_at(44, "gun_test_immune");
    b.ticks(1);
    EntityPtr a = b.db().create_entity("aura_tesla_overcharge_zq1");
    a->pos->x = plain->pos->x;
    a->pos->y = plain->pos->y;
    a->aura->level = 2;
    a->aura->extra.set("excluded_templates", Table::make({"gun_test_immune"}));
    b.stage.sim.queue_insert_entity(a);
    b.ticks(1);
    b.ticks_until([&] { return GunStage::lost(plain) > 0; }, b.secs(1));
    // One more tick lets the queued modifier enter the world before it is looked for.
    b.ticks(1);
    // Level 2 adds the increment twice to the base damage.
    const double per = *a->aura->damage_min + 2 * *a->aura->damage_inc;
    EXPECT_DOUBLE_EQ(GunStage::lost(plain), per);
    EXPECT_DOUBLE_EQ(GunStage::lost(immune), per);
    const Name shock(a->aura->mod->view());
    EXPECT_TRUE(has_modifiers(b.store(), plain, shock));
    EXPECT_FALSE(has_modifiers(b.store(), immune, shock));
    b.ticks(b.secs(1));
    // The aura must remove itself once its animation has ended.
    EXPECT_FALSE(b.in_world(a));
}

// The tower is never put into the world: the info is read from the entity and the templates alone,
// with a factor of 1.5 to show the rounding up.
TEST(Zq1Tesla, InfoShowsTheRaysDamageTimesTheFactor) {
    GunStage b;
    const EntityPtr t = b.db().create_entity("tower_tesla_zq1");
    t->tower->damage_factor = 1.5;
    const TablePtr info = tesla_get_info(t, b.store());
    const EntityPtr ray = b.db().find_template("ray_tesla_zq1");
    EXPECT_EQ(info->get("damage_max").number_or(-1), std::ceil(ray->extra.get("bounce_damage_max").number_or(0) * 1.5));
    EXPECT_EQ(info->get("range").number_or(-1), t->attacks->range);
}

}  // namespace
}  // namespace zq::game
