/*
 * Pins the cooldown arithmetic and the slot choice with direct calls on hand-made entities, then
 * runs the whole circle in a PowerScene with two hurt soldiers, one near its centre and one far
 * off. The scene test edits the circle's template before the launch, so the launched circle takes
 * the changed values, and each later check counts on the ticks already run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/script/step_kit.hpp"
#include "game/powers/powers_test_scene.hpp"
#include "game/powers/regeneration_circle.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

// Rounds to the nearest tick: a quotient such as 1.5 / (1/30) may land just under 45, and a plain
// cast would then lose a tick.
int ticks_for(PowerScene& scene, double s) { return static_cast<int>(std::lround(s / scene.store().tick_length)); }

TEST(RegenerationCircle, ShortensOnlyRunningCooldownsAndNeverPastReady) {
    struct Case {
        const char* name;
        double ts, expected;
    };
    // A 20 s cooldown at time 100, shortened by 0.2.
    const Case cases[] = {{"10 s left become 6", 90, 86}, {"2 s left become none", 82, 80}, {"ready stays", 70, 70}};
    // A fifth of 20 is 4: 90 gives max(86, 80) = 86, while 82 gives max(78, 80) = 80, exactly
    // ready. At 70, 30 s have passed, so nothing changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(regeneration_cooldown_ts(c.ts, 20, 0.2, 100), c.expected);
    }
    Entity hero;
    hero.melee = Ref<Melee>::make();
    // Index 0 is the basic attack, index 1 the other; they differ only in the flag, so it alone
    // decides which one moves.
    for (const bool basic : {true, false}) {
        Ref<Attack> a = Ref<Attack>::make();
        a->cooldown = 20;
        a->ts = 90;
        a->extra.set("basic_attack", basic);
        hero.melee->attacks.push_back(a);
    }
    hero.extra.set("ulti", Table::make_record({{"cooldown", 20}}));
    hero.extra.set("ulti_ts", 90);
    hero.extra.set("other_ts", 90);  // no record of that name
    regeneration_reduce_cooldowns(hero, 0.2, 100);
    EXPECT_EQ(hero.melee->attacks[0]->ts, 90);
    EXPECT_EQ(hero.melee->attacks[1]->ts, 86);
    EXPECT_EQ(hero.extra.get("ulti_ts"), Value(86));
    EXPECT_EQ(hero.extra.get("other_ts"), Value(90));
}

TEST(RegenerationCircle, SlotsGoToTheMostHurtAndStayWhileTheirUnitIsHurtAndInside) {
    std::vector<EntityPtr> units;
    for (double hp : {100.0, 50.0, 20.0, 80.0, 30.0}) {
        EntityPtr e = EntityPtr::make();
        e->health = Ref<Health>::make();
        e->health->hp_max = 100;
        e->health->hp = hp;
        units.push_back(e);
    }
    // The unhurt one is never taken; the lowest shares first.
    std::vector<EntityPtr> slots = regeneration_slots({}, units, 2);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0], units[2]);
    EXPECT_EQ(slots[1], units[4]);
    // A kept slot holds even when another becomes more hurt; a healed one frees its slot.
    units[1]->health->hp = 5;
    units[4]->health->hp = 100;
    slots = regeneration_slots(slots, units, 2);
    ASSERT_EQ(slots.size(), 2u);
    // The kept unit at 20 stays first though the newcomer is at 5: kept slots come before refills.
    EXPECT_EQ(slots[0], units[2]);
    EXPECT_EQ(slots[1], units[1]);
    // One that left the circle frees its slot too.
    slots = regeneration_slots(slots, {units[1], units[3]}, 2);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0], units[1]);
    EXPECT_EQ(slots[1], units[3]);
}

TEST(RegenerationCircle, HealsTheHurtInsideMakesThemInvulnerableAndEndsWithItsTime) {
    PowerScene scene;
    Entity& c = *scene.tpl("decal_power_regeneration_circle");
    // With 2 s of life the circle still works at the 1.5 s check and is over by 4.5 s.
    c.extra.set("duration", 2);
    c.extra.set("l5b_active", true);
    const Vec2 at = *scene.path_db.node_pos({1, 1, 50});
    const EntityPtr inside = scene.spawn_at("soldier_militia", at + Vec2{20, 0});
    const EntityPtr outside = scene.spawn_at("soldier_militia", at + Vec2{200, 0});
    scene.ticks(1);
    inside->health->hp = 10;
    outside->health->hp = 10;
    scene.launch("regeneration_circle", at);
    scene.ticks(ticks_for(scene, 1.5));
    EXPECT_GT(*inside->health->hp, 20);
    EXPECT_EQ(*outside->health->hp, 10);
    EXPECT_TRUE(inside->health->ignore_damage);
    EXPECT_FALSE(outside->health->ignore_damage);
    const EntityPtr circle = scene.made("decal_power_regeneration_circle").at(0);
    scene.ticks(ticks_for(scene, 3));
    EXPECT_FALSE(scene.in_world(circle));
    // Its invulnerability lasts its own time, then the unit can be hurt again.
    scene.ticks(ticks_for(scene, 1));
    EXPECT_FALSE(inside->health->ignore_damage);
}

}  // namespace
}  // namespace zq::game
