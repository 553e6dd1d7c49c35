/*
 * Plays the projectiles in a small scene, tick by tick, and checks where they end, how long they
 * last and whom they hurt. The first tests throw a projectile by hand with the path keys its
 * update reads. Those on the `Upgraded` fixture cast the whole power instead, after switching
 * upgrades on by writing keys into the templates. Template changes therefore come before the cast
 * or the throw that is to use them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "framework/script/step_kit.hpp"
#include "game/powers/powers_test_scene.hpp"
#include "game/powers/sheepmorph.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

// Rounds to the nearest tick, so a quotient that comes out a hair under a whole number does not
// lose one.
int ticks_for(PowerScene& scene, double s) { return static_cast<int>(std::lround(s / scene.store().tick_length)); }

bool in_world(PowerScene& scene, const EntityPtr& e) { return find_entity(scene.store(), e->id) == e; }

std::vector<EntityPtr> all_of(PowerScene& scene, std::string_view name) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : scene.store().entities) {
        if (e->template_name.view() == name) out.push_back(e);
    }
    return out;
}

// Unset hp counts as full health.
double hp(const EntityPtr& e) { return e->health->hp.value_or(e->health->hp_max); }

// A projectile thrown by a sheep standing at node `ni` of path 1.
EntityPtr thrown(PowerScene& scene, std::string_view name, int ni) {
    // Node `ni` must exist on path 1, since the result is dereferenced unchecked. The projectile
    // is only queued here, so it needs a tick before it acts.
    const Vec2 at = *scene.path_db.node_pos({1, 1, ni});
    EntityPtr b = scene.db().create_entity(name);
    b->pos->x = at.x;
    b->pos->y = at.y;
    b->extra.set("_path_pi", 1);
    b->extra.set("_path_spi", 1);
    b->extra.set("_path_ni", ni);
    b->extra.set("_start_h", 10);
    scene.stage.sim.queue_insert_entity(b);
    return b;
}

// Plays until `e` leaves; where it was last and the seconds it took.
struct Flown {
    // Taken only while the entity is still in the world, so both values belong to the last tick it
    // was seen there.
    Vec2 last;
    double seconds = 0;
};
// Gives up quietly after `limit` seconds, so a caller that needs the removal itself has to check
// `in_world` afterwards.
Flown until_removed(PowerScene& scene, const EntityPtr& e, double limit = 20) {
    Flown f;
    const double start = scene.store().tick_ts;
    for (int i = 0; i < ticks_for(scene, limit); ++i) {
        scene.ticks(1);
        if (!in_world(scene, e)) break;
        f.last = pos_of(*e);
        f.seconds = scene.store().tick_ts - start;
    }
    return f;
}

// From node 60 and with nodes 6 apart, an enemy at node 30 is 180 units back and inside the band,
// while one at node 50 is only 60 units back. Node 75 lies ahead of the thrower, where the search
// does not look.
TEST(SuperSheep, FliesAtTheEnemyUpThePathOrBackToTheFallbackPoint) {
    struct Case {
        const char* name;
        int enemy_node;  // 0: none
        bool hit;
    };
    // The sheep stands at node 60; targets lie 90 to 270 units back.
    const Case cases[] = {
        {"in the band", 30, true},
        {"too near", 50, false},
        {"already past the sheep", 75, false},
        {"no enemy", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerScene scene;
        EntityPtr enemy = c.enemy_node ? scene.enemy_at(c.enemy_node) : EntityPtr();
        scene.ticks(1);
        const EntityPtr b = thrown(scene, "bullet_power_sheepmorph_supersheep", 60);
        const Flown f = until_removed(scene, b);
        // Back along lane 1 by half the band: (90 + 270) / 2 / 6 = 30 nodes.
        const Vec2 fallback = *scene.path_db.node_pos({1, 1, 30});
        const Vec2 aim = c.hit ? pos_of(*enemy) : fallback;
        EXPECT_NEAR(f.last.x, aim.x, 1e-6);
        EXPECT_NEAR(f.last.y, aim.y, 1e-6);
        if (enemy) {
            const double taken = enemy->health->hp_max - hp(enemy);
            if (c.hit) {
                EXPECT_GE(taken, 80);
                EXPECT_LE(taken, 120);
            } else if (c.enemy_node != 30) {
                // The sheep explodes at node 30, and the nearer of these enemies stands 20 nodes
                // or 120 units off, outside the blast.
                EXPECT_EQ(taken, 0);
            }
        }
    }
}

// The time is counted from the first target's death, half a second into a flight of 2 s. Had the
// old clock gone on, about 1.5 s would be left, so reaching 2 s proves the restart. The second
// enemy, 180 units from the launch point, is inside the band and takes over as target.
TEST(SuperSheep, AShortFlightStillLastsItsLeastTimeAndALostTargetIsReplaced) {
    PowerScene scene;
    scene.tpl("bullet_power_sheepmorph_supersheep")->extra.set("min_flight_time", 2);
    EntityPtr first = scene.enemy_at(40);  // 120 units: 0.7 s at its speed
    EntityPtr second = scene.enemy_at(30);
    // Enough hp to outlive the blast, so that the damage can be read from a living enemy.
    first->health->hp_max = 5000;
    second->health->hp_max = 5000;
    scene.ticks(1);
    const EntityPtr b = thrown(scene, "bullet_power_sheepmorph_supersheep", 60);
    scene.ticks(ticks_for(scene, 0.5));
    ASSERT_TRUE(in_world(scene, b));
    first->health->hp = 0;
    first->health->dead = true;
    const Flown f = until_removed(scene, b);
    EXPECT_GE(f.seconds, 2 - 1e-6) << "the new aim starts a full least time again";
    EXPECT_NEAR(f.last.x, pos_of(*second).x, 1e-6);
    EXPECT_LT(hp(second), 5000);
}

TEST(SheepBomb, LiesUntilAGroundEnemyComesOrItsTimeRunsOut) {
    struct Case {
        const char* name;
        std::uint32_t flags;  // of the comer; 0: none comes
        bool sheep;
        bool early;
    };
    const Case cases[] = {
        {"nobody", 0, false, false},
        {"a ground enemy", F_ENEMY, false, true},
        {"a flying enemy", F_ENEMY | F_FLYING, false, false},
        {"a sheep", F_ENEMY, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerScene scene;
        const EntityPtr b = thrown(scene, "bullet_power_sheepmorph_bomb", 40);
        // Long enough for the drop to end, so the comer below meets a bomb already lying on the
        // lane.
        scene.ticks(ticks_for(scene, 1));
        // Landed floor(10 / 6) = 1 node behind.
        const Vec2 landing = *scene.path_db.node_pos({1, 1, 39});
        EXPECT_NEAR(pos_of(*b).x, landing.x, 1e-6);
        EXPECT_FALSE(b->render->sprites[1]->hidden);
        EntityPtr comer;
        if (c.flags) {
            comer = scene.enemy_at(39);
            comer->vis->flags = c.flags;
            if (c.sheep) comer->extra.set("sheepmorph_sheep", true);
        }
        const Flown f = until_removed(scene, b);
        // The count starts after the landing: an explosion within 2 s means the comer set it off,
        // a later one that the time ran out.
        EXPECT_EQ(f.seconds < 2, c.early);
        EXPECT_FALSE(in_world(scene, b));
        if (comer) {
            // The sheep is expected to be hurt as well: it does not trigger the bomb but stands in
            // the blast when the time runs out. The flyer is spared by both.
            EXPECT_EQ(hp(comer) < comer->health->hp_max, !(c.flags & F_FLYING));
        }
    }
}

// One node behind node 1 would be node 0, so the landing node has to be held at 1.
TEST(SheepBomb, ThrownNearThePathStartLandsOnNodeOne) {
    PowerScene scene;
    const EntityPtr b = thrown(scene, "bullet_power_sheepmorph_bomb", 1);
    scene.ticks(ticks_for(scene, 1));
    EXPECT_NEAR(pos_of(*b).x, scene.path_db.node_pos({1, 1, 1})->x, 1e-6);
}

struct Upgraded : ::testing::Test {
    PowerScene scene;
    // Must stay below `scene`, because members are initialised in the order they are declared and
    // this one reads the scene's paths.
    Vec2 at = *scene.path_db.node_pos({1, 1, 50});
    // The enemy gets a tick to enter the world before the cast, and three more let the curse take
    // hold. The gold of 25 is what the ninja test expects to be paid.
    EntityPtr curse(int ni = 50) {
        EntityPtr e = scene.enemy_at(ni);
        e->health->hp_max = 500;
        e->enemy->gold = 25;
        scene.ticks(1);
        scene.launch("sheepmorph", *scene.path_db.node_pos({1, 1, ni}));
        scene.ticks(3);
        return e;
    }
};

TEST_F(Upgraded, ASheepDropsItsBombsUpToItsMostAndAKilledSheepTakesOff) {
    Entity& sheep_t = *scene.tpl("enemy_power_sheepmorph_sheep");
    sheep_t.extra.set("bomb_t", "bullet_power_sheepmorph_bomb");
    sheep_t.extra.set("launch_t", "bullet_power_sheepmorph_supersheep");
    // Outlasts the 16 s of walking below, so the curse does not end by itself before the sheep is
    // killed.
    scene.tpl("mod_power_sheepmorph")->modifier->duration = 30;
    const EntityPtr enemy = curse();
    const std::vector<EntityPtr> sheep = all_of(scene, "enemy_power_sheepmorph_sheep");
    ASSERT_EQ(sheep.size(), 1u);
    // Ids are gathered on each tick, since a bomb may explode and leave the world before the last
    // one is dropped.
    std::set<EntityId> bombs;
    for (int i = 0; i < ticks_for(scene, 16); ++i) {
        scene.ticks(1);
        for (const EntityPtr& b : all_of(scene, "bullet_power_sheepmorph_bomb")) bombs.insert(b->id);
    }
    // Six bombs take at most 6 x 2.1 = 12.6 s, and 16 s would leave time for more even at the
    // slowest pace, so exactly six shows the cap.
    EXPECT_EQ(bombs.size(), 6u);  // one every 1.5 to 2.1 s, six at most
    sheep[0]->health->hp = 0;
    std::set<EntityId> flights;
    for (int i = 0; i < ticks_for(scene, 2); ++i) {
        scene.ticks(1);
        for (const EntityPtr& b : all_of(scene, "bullet_power_sheepmorph_supersheep")) flights.insert(b->id);
    }
    EXPECT_EQ(flights.size(), 1u);
    EXPECT_FALSE(in_world(scene, sheep[0]));
    EXPECT_FALSE(in_world(scene, enemy));
}

TEST_F(Upgraded, ANinjaKilledPaysTheGoldAndOneAtTheEndOfItsWayGivesTheEnemyBack) {
    scene.tpl("mod_power_sheepmorph")->extra.set("ninja_t", "soldier_power_sheepmorph_ninja");
    scene.tpl("mod_power_sheepmorph")->modifier->duration = 30;
    {
        const EntityPtr enemy = curse();
        const std::vector<EntityPtr> ninjas = all_of(scene, "soldier_power_sheepmorph_ninja");
        ASSERT_EQ(ninjas.size(), 1u);
        EXPECT_TRUE(all_of(scene, "enemy_power_sheepmorph_sheep").empty());
        // Read after the cast, so the difference below covers just the ninja's death.
        const double gold = scene.store().player_gold;
        ninjas[0]->health->hp = 0;
        scene.ticks(ticks_for(scene, 2));
        EXPECT_EQ(scene.store().player_gold, gold + 25);
        EXPECT_FALSE(in_world(scene, enemy));
    }
    // Near the entrance the way back is short.
    const EntityPtr enemy = curse(4);
    const std::vector<EntityPtr> ninjas = all_of(scene, "soldier_power_sheepmorph_ninja");
    ASSERT_EQ(ninjas.size(), 1u);
    // Far less than the curse's 30 s, so the enemy's return comes from the ninja reaching the end
    // of its way and not from the curse running out.
    scene.ticks(ticks_for(scene, 5));
    EXPECT_TRUE(in_world(scene, enemy));
    EXPECT_FALSE(in_world(scene, ninjas[0]));
    EXPECT_LE(enemy->nav_path->ni, 2);
    // The ninja has left the world, but the pointer held here still gives its last position.
    EXPECT_NEAR(pos_of(*enemy).x, pos_of(*ninjas[0]).x, 1e-6);
}

TEST_F(Upgraded, TheBarbarianEatsOneOrdinaryEnemyAndMakesRoomAmongTheLiving) {
    // This launcher belongs to the fixture's scene and serves the second half; the cases build
    // scenes of their own and set theirs up again.
    Entity& launcher = *scene.tpl("power_sheepmorph_control");
    launcher.extra.set("barbarian_t", "soldier_power_sheepmorph_barbarian");
    launcher.extra.set("max_targets", 1);
    struct Case {
        const char* name;
        void (*setup)(Entity&);
        bool eaten;
    };
    const Case cases[] = {
        {"ordinary", [](Entity&) {}, true},
        {"miniboss", [](Entity& e) { e.vis->flags |= F_MINIBOSS; }, false},
        {"immune to being eaten", [](Entity& e) { e.health->immune_to |= DAMAGE_EAT; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerScene s;
        Entity& l = *s.tpl("power_sheepmorph_control");
        l.extra.set("barbarian_t", "soldier_power_sheepmorph_barbarian");
        l.extra.set("max_targets", 1);
        EntityPtr e = s.enemy_at(50);
        c.setup(*e);
        s.ticks(1);
        s.launch("sheepmorph", *s.path_db.node_pos({1, 1, 50}));
        s.ticks(3);
        EXPECT_EQ(is_dead(*e), c.eaten);
        // An enemy that cannot be eaten is still cursed in the usual way, so exactly one of death
        // and the swapped flag is expected.
        EXPECT_EQ(e->extra.get(SHEEPMORPH_SWAPPED).truthy(), !c.eaten);
        EXPECT_EQ(all_of(s, "soldier_power_sheepmorph_barbarian").size(), c.eaten ? 1u : 0u);
    }
    // Five alive, at most 3 with the last upgrade: the three oldest are told to go.
    launcher.extra.set("barbarian_max_alive", 3);
    std::vector<EntityPtr> old;
    for (int i = 0; i < 5; ++i) {
        old.push_back(scene.spawn_at("soldier_power_sheepmorph_barbarian", Vec2{200.0 + 20 * i, 400}));
        // Spaces the arrivals out, so that their ages differ and the oldest are well defined.
        scene.ticks(2);
    }
    (void)scene.enemy_at(50);
    scene.ticks(1);
    scene.launch("sheepmorph", at);
    scene.ticks(1);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // With the newcomer there would be 5 + 1 = 6, three over the limit of 3, so indexes 0 to 2
        // have their duration set to 0 and the two youngest stay.
        EXPECT_EQ(old[static_cast<std::size_t>(i)]->reinforcement->duration == 0, i < 3);
    }
}

}  // namespace
}  // namespace zq::game
