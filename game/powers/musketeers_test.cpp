/*
 * Tests the choice of bullet first as a plain function call, then the whole power on a live scene.
 * The table test gives musketeer_bullet_key a soldier, an enemy and a fixed roll, so neither the
 * clock nor chance takes part. The two later tests change the soldier's template, launch the power
 * beside a path node and step the scene tick by tick, then read what appeared and what state the
 * soldiers and the enemy are in. Template changes come before the launch, so that the soldiers
 * built from it carry them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "game/powers/musketeers.hpp"
#include "game/powers/powers_test_scene.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

// Seconds become whole ticks by rounding to the nearest, because a plain cast would drop a tick
// whenever the division lands just below a whole number.
struct MusketScene : PowerScene {
    int seconds(double s) { return static_cast<int>(std::lround(s / store().tick_length)); }
    Entity& soldier_tpl() { return *tpl("soldier_musketeers"); }
    std::size_t count(std::string_view name) { return made(name).size(); }
};

TEST(Musketeers, PickTheirBulletByTheirUpgradesAndTheTarget) {
    struct Case {
        const char* name;
        std::vector<const char*> active;
        bool special_due;
        bool held;
        std::uint32_t flags;
        double hp;  // of 1000
        double roll;
        const char* expected;
    };
    // Both limits of the instant kill include their edge: 250 of 1000 hp is exactly the 0.25
    // threshold and a roll of 0.2 is exactly the chance, so that row expects the kill, while 251
    // hp or a roll of 0.21 falls back to the plain bullet.
    const Case cases[] = {
        {"plain", {}, true, true, 0, 100, 0, "bullet_basic"},
        {"the special first", {"l6_active", "l4a_active"}, true, true, 0, 100, 0, "bullet_l6"},
        {"the special only once", {"l6_active"}, false, false, 0, 100, 0, "bullet_basic"},
        {"a held target, before the instant kill", {"l4a_active", "l5b_active"}, false, true, 0, 100, 0, "bullet_l4a"},
        {"a free target is not held", {"l4a_active"}, false, false, 0, 100, 0, "bullet_basic"},
        {"a weakened target", {"l5b_active"}, false, false, 0, 250, 0.2, "bullet_l5b"},
        {"above the threshold", {"l5b_active"}, false, false, 0, 251, 0, "bullet_basic"},
        {"the roll fails", {"l5b_active"}, false, false, 0, 100, 0.21, "bullet_basic"},
        {"a boss", {"l5b_active"}, false, false, F_BOSS, 100, 0, "bullet_basic"},
        {"a miniboss", {"l5b_active"}, false, false, F_MINIBOSS, 100, 0, "bullet_basic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusketScene scene;
        const EntityPtr soldier = scene.db().create_entity("soldier_musketeers");
        for (const char* a : c.active) soldier->extra.set(a, true);
        soldier->extra.set("instakill_threshold", 0.25);
        soldier->extra.set("instakill_chance", 0.2);
        const EntityPtr foe = scene.enemy_at(50);
        foe->vis->flags |= c.flags;
        foe->health->hp = c.hp;
        // Held means that this soldier's own id is among the enemy's blockers.
        if (c.held) foe->enemy->blockers = {soldier->id};
        EXPECT_STREQ(musketeer_bullet_key(scene.store(), *soldier, foe, c.special_due, c.roll), c.expected);
    }
    // An enemy that bans instant kills never draws it.
    MusketScene scene;
    const EntityPtr soldier = scene.db().create_entity("soldier_musketeers");
    soldier->extra.set("l5b_active", true);
    const EntityPtr foe = scene.enemy_at(50);
    // The ban is joined to those the enemy already has, so the instant kill is all that this line
    // adds.
    set_bans(*foe->vis, foe->vis->bans | F_INSTAKILL);
    foe->health->hp = 1;
    EXPECT_STREQ(musketeer_bullet_key(scene.store(), *soldier, foe, false, 0), "bullet_basic");
}

TEST(Musketeers, TwoStandAtTheTapShootWithCasingsAndLeaveAtTheirTime) {
    MusketScene scene;
    scene.soldier_tpl().reinforcement->duration = 4;
    SignalLog spawned(scene.stage.signals, "spawned-reinforcement");
    const Vec2 at = *scene.path_db.node_pos({1, 1, 40});
    const EntityPtr foe = scene.enemy_at(60);
    const EntityPtr l = scene.launch("musketeers", at + Vec2{0, 20});
    scene.ticks(2);
    const std::vector<EntityPtr> s = scene.made("soldier_musketeers");
    ASSERT_EQ(s.size(), 2u);
    // The tap is (0, 20) from the node, so the soldiers stand at (10, -10) and (-10, 10) from the
    // tap, mirrored around it.
    EXPECT_EQ(pos_of(*s[0]), (at + Vec2{10, 10}));
    EXPECT_EQ(pos_of(*s[1]), (at + Vec2{-10, 30}));
    EXPECT_EQ(s[0]->reinforcement->extra.get("squad_id"), Value(static_cast<double>(l->id)));
    EXPECT_TRUE(s[0]->extra.get("wait_time").is_number());
    EXPECT_TRUE(s[1]->extra.get("wait_time").is_nil());
    EXPECT_EQ(spawned.calls.size(), 2u);
    double hp = *foe->health->hp;
    scene.ticks(scene.seconds(2));
    EXPECT_LT(*foe->health->hp, hp);
    EXPECT_GE(scene.count("decal_musketeers_casing"), 2u);
    // Together with the 2 seconds already played this makes 6, past the 4-second duration set on
    // the template.
    scene.ticks(scene.seconds(4));
    EXPECT_TRUE(s[0]->health->dead);
    EXPECT_TRUE(s[0]->reinforcement->hp_before_timeout.has_value());
}

TEST(Musketeers, AtLevelSixTheFirstShotIsTheRayAndAtFourBThePlainBulletsReduceArmour) {
    MusketScene scene;
    Entity& t = scene.soldier_tpl();
    t.extra.set("l6_active", true);
    t.extra.set("l4b_active", true);
    t.extra.set("l4b_reduce_armor", 0.5);
    // A short cooldown fits several shots into the 3 seconds played below, so plain bullets can
    // follow the rays.
    t.ranged->attacks[0]->cooldown = 0.5;
    scene.tpl("bullet_musketeers")->bullet->min_speed = 1;  // kept in flight, so the test can count them
    const EntityPtr foe = scene.enemy_at(60);
    foe->health->hp_max = 1e6;
    foe->health->hp = 1e6;
    std::size_t rays = 0;
    std::size_t plain_before_rays = 0;
    scene.launch("musketeers", *scene.path_db.node_pos({1, 1, 40}) + Vec2{0, 20});
    for (int i = 0; i < scene.seconds(3); ++i) {
        scene.ticks(1);
        const std::size_t now = scene.count("musketeers_l6_bullet");
        if (now > rays) {
            rays = now;
            // Sampled only while at most two rays exist, one for each soldier; plain bullets are
            // expected after that. Two rays in the same tick take the count from 0 to 2 and are
            // still sampled.
            if (rays <= 2) plain_before_rays = std::max(plain_before_rays, scene.count("bullet_musketeers"));
        }
    }
    EXPECT_GE(scene.made("decal_musketeers_scorch_1").size() + scene.made("decal_musketeers_scorch_2").size(), 3u);
    EXPECT_EQ(plain_before_rays, 0u);
    EXPECT_GE(scene.count("bullet_musketeers"), 2u);
    // The test sets 0.5 on the soldier's template alone, and expects to find it on the bullet's
    // template after the shots.
    EXPECT_EQ(scene.tpl("bullet_musketeers")->bullet->reduce_armor, 0.5);
}

}  // namespace
}  // namespace zq::game
