/*
 * Runs the edict in a simulated scene and checks whom it reaches, how long it lasts and what it
 * pays. The tests change the templates first and then launch, since the entities made by a cast
 * take their values from there. Time is counted in ticks, and the two tests on duration run at two
 * tick rates to show that the result does not hang on the step size.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/script/step_kit.hpp"
#include "game/powers/powers_test_scene.hpp"
#include "game/powers/royal_edict.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

// Places towers relative to one spot on the road, which is also where the edict is cast, so an
// offset is directly the distance from its centre.
struct EdictScene : PowerScene {
    using PowerScene::PowerScene;
    Vec2 road() { return *path_db.node_pos({1, 1, 50}); }
    EntityPtr tower_at(Vec2 offset, std::string_view name = "power_test_tower") {
        return spawn_at(name, road() + offset);
    }
    EntityPtr launcher() { return tpl("power_royal_edict_control"); }
    // Edits the launcher's template, so it has to come before the launch.
    void gold_upgrade() { launcher()->extra.set("gold_mod", "mod_power_royal_edict_golddebuff"); }
    // Rounds to the nearest whole tick: 3 seconds are 90 ticks at 1/30 and 180 at 1/60.
    int seconds(double s) { return static_cast<int>(std::lround(s / store().tick_length)); }
};

// The far tower, 400 away, is the one that tells the two modes apart. The blocked and the
// unmodifiable tower stand close by and must stay at 1 even in the global mode.
TEST(RoyalEdict, ReachesTheModifiableUnblockedTowersInRangeOrEveryOneWhenGlobal) {
    for (const bool global : {false, true}) {
        SCOPED_TRACE(global ? "global" : "local");
        EdictScene scene;
        scene.launcher()->extra.set("is_global", global);
        const EntityPtr near = scene.tower_at({60, 0});
        const EntityPtr far = scene.tower_at({400, 0});
        const EntityPtr blocked = scene.tower_at({-60, 0});
        blocked->tower->blocked = true;
        const EntityPtr unmodifiable = scene.tower_at({0, 40});
        unmodifiable->tower->can_be_mod = false;
        SignalLog applied(scene.stage.signals, "mod-applied");
        SignalLog trumpets(scene.stage.signals, "royal-edict-trumpet-sequence");
        const EntityPtr l = scene.launch("royal_edict", scene.road());
        scene.ticks(2);
        EXPECT_EQ(near->tower->damage_factor, 1.75);
        EXPECT_EQ(far->tower->damage_factor, global ? 1.75 : 1);
        EXPECT_EQ(blocked->tower->damage_factor, 1);
        EXPECT_EQ(unmodifiable->tower->damage_factor, 1);
        EXPECT_EQ(applied.calls.size(), global ? 2u : 1u);
        EXPECT_EQ(trumpets.calls.size(), global ? 1u : 0u);
        // Without gold the launcher leaves the tick after its first update.
        EXPECT_FALSE(scene.in_world(l));
        // A little more than the 6 seconds of the boost, so the factors must be divided out again
        // by now.
        scene.ticks(scene.seconds(6.2));
        EXPECT_EQ(near->tower->damage_factor, 1);
        EXPECT_EQ(far->tower->damage_factor, 1);
        EXPECT_TRUE(scene.made("mod_power_royal_edict_towerbuff").empty());
    }
}

// The parameter is the length of a tick in seconds.
class EdictAtTickRate : public testing::TestWithParam<double> {};

TEST_P(EdictAtTickRate, TheBoostLastsItsDurationAndFollowsAnUpgradedTower) {
    EdictScene scene(GetParam());
    const EntityPtr mod = scene.tpl("mod_power_royal_edict_towerbuff");
    mod->extra.set("range_factor", 1.5);
    const EntityPtr tower = scene.tower_at({30, 0});
    // Is never upgraded, so its factor falling back to 1 marks the end of the boost independently
    // of the upgraded tower.
    const EntityPtr stays = scene.tower_at({-30, 0});
    scene.launch("royal_edict", scene.road());
    scene.ticks(2);
    const double started = scene.now();
    EXPECT_EQ(tower->attacks->range, 150);
    tower->tower->upgrade_to = Name("power_test_tower_2");
    scene.ticks(3);
    ASSERT_EQ(scene.made("power_test_tower_2").size(), 1u);
    const EntityPtr upgraded = scene.made("power_test_tower_2")[0];
    // The new tower starts from its own 100 and is multiplied by 1.5 once; a boost applied twice
    // would show as 225.
    EXPECT_EQ(upgraded->attacks->range, 150);
    EXPECT_EQ(upgraded->tower->damage_factor, 1.75);
    scene.ticks_until([&] { return stays->tower->damage_factor == 1; }, scene.seconds(10));
    // Launch and removal each take effect on a tick, hence the two ticks of slack.
    EXPECT_NEAR(scene.now() - started, 6, 2 * GetParam() + 1e-9);
    EXPECT_EQ(upgraded->attacks->range, 100);
    EXPECT_EQ(upgraded->tower->damage_factor, 1);
    EXPECT_EQ(scene.logs(LogLevel::error), std::vector<std::string>{});
}

TEST_P(EdictAtTickRate, EnemiesInRangeCarryGoldUntilTheEdictEndsAndTheFallenPayOnce) {
    EdictScene scene(GetParam());
    scene.gold_upgrade();
    SignalLog gold(scene.stage.signals, "got-gold");
    const EntityPtr rich = scene.enemy_at(50);
    rich->enemy->gold = 10;
    const EntityPtr survivor = scene.enemy_at(52);
    survivor->enemy->gold = 10;
    // Given no gold here, so its death must send no signal.
    const EntityPtr poor = scene.enemy_at(48);
    const EntityPtr outside = scene.enemy_at(95);
    const EntityPtr l = scene.launch("royal_edict", scene.road());
    scene.ticks(2);
    scene.ticks(scene.seconds(3));
    const EntityPtr late = scene.enemy_at(51);
    scene.ticks(scene.seconds(1));
    std::vector<EntityPtr> mods = scene.made("mod_power_royal_edict_golddebuff");
    ASSERT_EQ(mods.size(), 4u);  // one each, the one outside none
    for (const EntityPtr& m : mods) EXPECT_NE(m->modifier->target_id, outside->id);
    // The slack covers one pass of 10/30 seconds, the longest a newcomer waits to be found.
    EXPECT_NEAR(*mods.back()->modifier->duration, 3, 0.34);  // the late one gets what is left
    rich->health->hp = 0.0;
    poor->health->hp = 0.0;
    scene.ticks(3);
    ASSERT_EQ(gold.calls.size(), 1u);
    // The amount is the modifier's extra gold and not the 10 the enemy carries.
    EXPECT_EQ(gold.calls[0][1].as_number(), 4);
    EXPECT_EQ(gold.calls[0][0].if_table()->get("x").as_number(), pos_of(*rich).x);
    scene.ticks_until([&] { return !scene.in_world(l); }, scene.seconds(4));
    EXPECT_NEAR(scene.now() - 2 * GetParam(), 6, 0.34 + 2 * GetParam());
    scene.ticks(2);
    EXPECT_TRUE(scene.made("mod_power_royal_edict_golddebuff").empty());
    EXPECT_EQ(gold.calls.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rates, EdictAtTickRate, testing::Values(1.0 / 30, 1.0 / 60));

TEST(RoyalEdict, ModifiersRefuseWhatTheyCannotHoldAndStackedBoostsUndoInAnyOrder) {
    EdictScene scene;
    const EntityPtr enemy = scene.enemy_at(50);
    const EntityPtr tower = scene.tower_at({30, 0});
    EntityPtr on_enemy = scene.db().create_entity("mod_power_royal_edict_towerbuff");
    on_enemy->modifier->target_id = enemy->id;
    EntityPtr gold_on_tower = scene.db().create_entity("mod_power_royal_edict_golddebuff");
    gold_on_tower->modifier->target_id = tower->id;
    scene.stage.sim.queue_insert_entity(on_enemy);
    scene.stage.sim.queue_insert_entity(gold_on_tower);
    scene.ticks(1);
    EXPECT_FALSE(scene.in_world(on_enemy));
    EXPECT_FALSE(scene.in_world(gold_on_tower));
    // Only the tower modifier logs its refusal; the gold modifier refuses silently.
    EXPECT_EQ(scene.logs(LogLevel::error).size(), 1u);

    const EntityPtr mod = scene.tpl("mod_power_royal_edict_towerbuff");
    // Lets the second cast's modifier stand beside the first instead of giving way to it.
    mod->modifier->allows_duplicates = true;
    scene.launch("royal_edict", scene.road());
    scene.ticks(scene.seconds(2));
    // Changed between the casts, so the first boost keeps 1.75 and the second gets 2, together
    // 3.5. At 6.5 seconds the first is over and 3.5 / 1.75 leaves 2; at 8.5 the second is gone
    // too.
    mod->extra.set("damage_factor", 2);
    scene.launch("royal_edict", scene.road());
    scene.ticks(2);
    EXPECT_DOUBLE_EQ(tower->tower->damage_factor, 3.5);
    scene.ticks(scene.seconds(4.5));
    EXPECT_DOUBLE_EQ(tower->tower->damage_factor, 2);
    scene.ticks(scene.seconds(2));
    EXPECT_DOUBLE_EQ(tower->tower->damage_factor, 1);
}

}  // namespace
}  // namespace zq::game
