/*
 * Runs the sheepmorph power in a small simulated scene and checks whom it takes, what the sheep
 * inherits and how the curse ends. A test sets template values first, places its enemies, ticks
 * once, launches at a node and ticks three more times, by which point the swap is expected to be
 * done. A cursed enemy is out of the store while its sheep walks, so the tests keep their own
 * pointer to it and read its state through that. The curse then ends by time, by the sheep's death
 * or at the exit, with a test for each.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/script/step_kit.hpp"
#include "game/powers/powers_test_scene.hpp"
#include "game/powers/sheepmorph.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

// Rounded, not truncated, since the division can fall just under a whole number: 2 s at 1/30 s a
// tick must give 60, not 59.
int ticks_for(PowerScene& scene, double s) { return static_cast<int>(std::lround(s / scene.store().tick_length)); }

// Compares the pointer as well as the id, so another entity found under the same id does not
// count.
bool in_world(PowerScene& scene, const EntityPtr& e) { return find_entity(scene.store(), e->id) == e; }

// The sheep now in the world, if any.
EntityPtr sheep_of(PowerScene& scene) {
    for (const auto& [id, e] : scene.store().entities) {
        if (e->template_name.view() == "enemy_power_sheepmorph_sheep") return e;
    }
    return {};
}

// `scene` has to stay declared before `at`, because members are initialised in that order and `at`
// reads the scene's paths.
struct Curse : ::testing::Test {
    PowerScene scene;
    Vec2 at = *scene.path_db.node_pos({1, 1, 50});
    void SetUp() override {
        // Shortened here, before `cursed` launches the power, so a test can wait out the whole
        // curse in 2 s.
        scene.tpl("mod_power_sheepmorph")->modifier->duration = 2;
    }
    // Returns the enemy after the swap. Gold 25 and 3 lives are set before the launch so that the
    // tests can recognise them on the sheep or in the player's totals.
    EntityPtr cursed(double hp_max, double hp) {
        EntityPtr e = scene.enemy_at(50);
        e->health->hp_max = hp_max;
        e->health->hp = hp;
        e->enemy->gold = 25;
        e->enemy->lives_cost = 3;
        scene.ticks(1);
        scene.launch("sheepmorph", at);
        scene.ticks(3);
        return e;
    }
};

TEST(Sheepmorph, CursesTheToughestEligibleEnemiesOnly) {
    PowerScene scene;
    scene.tpl("power_sheepmorph_control")->extra.set("max_targets", 2);
    struct Case {
        const char* name;
        double hp_max;
        bool eligible;
        void (*setup)(Entity&);
    };
    // `eligible` means expected to be taken. With two places, 900 and 500 win and 100 is left
    // over. The rows barred for another reason have 2000, so if one slipped through it would push
    // out "second" and fail that row too.
    const Case cases[] = {
        {"weakest", 100, false, [](Entity&) {}},
        {"toughest", 900, true, [](Entity&) {}},
        {"second", 500, true, [](Entity&) {}},
        {"ignores damage", 2000, false, [](Entity& e) { e.health->ignore_damage = true; }},
        {"no motion", 2000, false, [](Entity& e) { e.motion = {}; }},  // the world drops it on its own
        {"boss", 2000, false, [](Entity& e) { e.vis->flags |= F_BOSS; }},
        {"already cursed", 2000, false, [](Entity& e) { e.extra.set(SHEEPMORPH_SWAPPED, true); }},
    };
    std::vector<EntityPtr> enemies;
    for (const Case& c : cases) {
        // They share one node, so distance cannot decide between them.
        EntityPtr e = scene.enemy_at(50);
        e->health->hp_max = c.hp_max;
        c.setup(*e);
        enemies.push_back(e);
    }
    scene.ticks(1);
    scene.launch("sheepmorph", *scene.path_db.node_pos({1, 1, 50}));
    scene.ticks(3);
    // The "already cursed" row is recognised by being last, so new rows must go above it.
    for (std::size_t i = 0; i < enemies.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The one cursed before keeps its mark; no second sheep comes for it.
        EXPECT_EQ(enemies[i]->extra.get(SHEEPMORPH_SWAPPED).truthy(), cases[i].eligible || i + 1 == enemies.size());
        if (enemies[i]->motion) {
            EXPECT_EQ(in_world(scene, enemies[i]), !cases[i].eligible);
        }
    }
}

// The first argument is scaled by the second over the third: 500 * 90 / 300 = 150. The other two
// calls reach the limits: 0.17 is raised to 1, and 667 is cut to 500.
TEST(Sheepmorph, RestoredHpIsTheSheepsShareClampedToOne) {
    EXPECT_EQ(sheepmorph_restored_hp(500, 90, 300), 150);
    EXPECT_EQ(sheepmorph_restored_hp(500, 0.1, 300), 1);
    EXPECT_EQ(sheepmorph_restored_hp(500, 400, 300), 500);
}

TEST_F(Curse, TheSheepCarriesAShareOfHpAndGivesTheEnemyBackWhereItStands) {
    const EntityPtr enemy = cursed(500, 300);
    const EntityPtr sheep = sheep_of(scene);
    ASSERT_TRUE(sheep);
    EXPECT_FALSE(in_world(scene, enemy));
    EXPECT_TRUE(enemy->render->sprites[0]->hidden);
    // 300 is 0.6 of the enemy's 500, and 180 is 0.6 of that 300: the enemy stood at 60% of its hp,
    // and so does the sheep.
    EXPECT_EQ(sheep->health->hp_max, 300);
    EXPECT_EQ(sheep->health->hp, 180);
    EXPECT_EQ(sheep->enemy->gold, 25);
    EXPECT_EQ(sheep->enemy->lives_cost, 3);
    // Leaves the sheep at 90 of 300, or 30%, which has to come back as 30% of 500, the 150
    // expected below. The shift in x shows that the enemy returns at the sheep's place, with its
    // path node moved from 50 to 52.
    sheep->health->hp = 90;
    sheep->pos->x += 12;
    scene.ticks(ticks_for(scene, 2) + 3);
    EXPECT_TRUE(in_world(scene, enemy));
    EXPECT_FALSE(in_world(scene, sheep));
    EXPECT_FALSE(enemy->render->sprites[0]->hidden);
    // The mark has to go with the curse, as the power passes over an enemy that still bears it.
    EXPECT_FALSE(enemy->extra.get(SHEEPMORPH_SWAPPED).truthy());
    EXPECT_EQ(enemy->health->hp, 150);
    EXPECT_EQ(enemy->pos->x, sheep->pos->x);
    EXPECT_EQ(enemy->nav_path->ni, 52);
    EXPECT_TRUE(enemy->main_script->co) << "its routine runs again";
}

TEST_F(Curse, ASheepKilledPaysTheEnemysGoldAndTheEnemyNeverReturns) {
    const EntityPtr enemy = cursed(500, 500);
    const EntityPtr sheep = sheep_of(scene);
    ASSERT_TRUE(sheep);
    const double gold = scene.store().player_gold;
    sheep->health->hp = 0;
    // Three seconds outlast the 2 s curse, so an enemy due to return by time would be back before
    // the checks.
    scene.ticks(ticks_for(scene, 3));
    EXPECT_EQ(scene.store().player_gold, gold + 25);
    EXPECT_FALSE(in_world(scene, enemy));
    EXPECT_FALSE(in_world(scene, sheep));
}

TEST(Sheepmorph, ASheepThatReachesTheExitCostsTheEnemysLivesAndTheEnemyStaysGone) {
    PowerScene scene(1.0 / 30, {behaviour_test::Lane{.count = 30}});
    // Longer than the 10 s the test runs, so the curse cannot run out before the sheep gets to the
    // exit.
    scene.tpl("mod_power_sheepmorph")->modifier->duration = 30;
    EntityPtr e = scene.enemy_at(20);
    e->motion->max_speed = 60;
    e->enemy->lives_cost = 3;
    scene.ticks(1);
    const double lives = scene.store().lives;
    scene.launch("sheepmorph", *scene.path_db.node_pos({1, 1, 20}));
    scene.ticks(ticks_for(scene, 10));
    EXPECT_EQ(scene.store().lives, lives - 3);
    EXPECT_FALSE(in_world(scene, e));
    EXPECT_FALSE(sheep_of(scene));
}

TEST(Sheepmorph, ASlowedEnemysSheepWalksAtTheUnslowedSpeedTimesTheFactor) {
    PowerScene scene;
    EntityPtr e = scene.enemy_at(50);
    e->motion->max_speed = 60;
    scene.ticks(1);
    EntityPtr slow = scene.db().create_entity("mod_slow");
    slow->slow->factor = 0.5;
    slow->modifier->target_id = e->id;
    scene.stage.sim.queue_insert_entity(slow);
    scene.ticks(2);
    // Makes sure the slow has already halved 60 to 30 before the curse lands. The sheep must then
    // walk at 60 * 0.6 = 36; working from the slowed speed would give 18.
    ASSERT_EQ(e->motion->max_speed, 30);
    scene.launch("sheepmorph", *scene.path_db.node_pos({1, 1, 50}));
    scene.ticks(3);
    const EntityPtr sheep = sheep_of(scene);
    ASSERT_TRUE(sheep);
    EXPECT_DOUBLE_EQ(sheep->motion->max_speed, 60 * 0.6);
}

}  // namespace
}  // namespace zq::game

namespace zq::game {
namespace {

TEST(Sheepmorph, TheSpreadingCurseTakesTheNearestAfterItsDelayWhenItsDrawAllows) {
    // Chances of 1 and 0 settle the draw whatever number comes up, so the test needs no fixed
    // seed.
    for (const double chance : {1.0, 0.0}) {
        SCOPED_TRACE(chance);
        powers_test::PowerScene scene;
        Entity& mod = *scene.tpl("mod_power_sheepmorph");
        mod.extra.set("contagion", true);
        mod.extra.set("contagion_chance", chance);
        mod.extra.set("contagion_max_targets", 1);
        mod.extra.set("contagion_radius", 200);
        scene.tpl("power_sheepmorph_control")->extra.set("max_targets", 1);
        const EntityPtr first = scene.enemy_at(50);
        // The highest hp_max wins the single place, so the curse starts on `first` and the other
        // two can only get it by spreading.
        first->health->hp_max = 2000;
        const EntityPtr near = scene.enemy_at(60);
        const EntityPtr far = scene.enemy_at(75);
        scene.ticks(1);
        scene.launch("sheepmorph", *scene.path_db.node_pos({1, 1, 50}));
        scene.ticks(3);
        ASSERT_TRUE(first->extra.get(SHEEPMORPH_SWAPPED).truthy());
        ASSERT_FALSE(near->extra.get(SHEEPMORPH_SWAPPED).truthy());
        // The sheep's death is what starts the spread. Three ticks later nobody else may be cursed
        // yet.
        sheep_of(scene)->health->hp = 0;
        scene.ticks(3);
        EXPECT_FALSE(near->extra.get(SHEEPMORPH_SWAPPED).truthy()) << "not before the delay";
        // The delay is read from the template, so the wait follows the game data; the 3 extra
        // ticks leave room for the new swap.
        scene.ticks(static_cast<int>(std::lround(mod.extra.get("contagion_delay").number_or(0) * 30)) + 3);
        EXPECT_EQ(near->extra.get(SHEEPMORPH_SWAPPED).truthy(), chance > 0);
        EXPECT_FALSE(far->extra.get(SHEEPMORPH_SWAPPED).truthy());
    }
}

}  // namespace
}  // namespace zq::game
