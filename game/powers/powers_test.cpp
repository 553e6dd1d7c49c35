/*
 * Plays powers in a small simulated stage and checks cooldowns, the GUI's launcher, point checks,
 * launcher lifetime, the teleportation sigil and the reinforcements. Most tests follow one
 * pattern: change a template through tpl, launch, advance ticks, then read the entities left in
 * the world. Template changes have to come before the launch, since entities take their values
 * when they are created. The balance table and slot template are read by relative path, so the
 * tests depend on the working folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/persist/storage.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/powers/power_launchers.hpp"
#include "game/powers/power_templates.hpp"
#include "game/powers/powers_test_scene.hpp"
#include "game/powers/reinforcements.hpp"
#include "game/powers/teleportation_sigil.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

TEST(PowerLaunch, CooldownsAreHalvedOnlyInTheModesWithoutHeroesAndFast) {
    PowerScene scene;
    // Modes count from 1, so the fifth and seventh entries halve the cooldown: 60 * 0.5 = 30.
    scene.store().services.settings =
        Table::make_record({{"mode_power_cooldown_factor", Table::make({1, 1, 1, 1, 0.5, 1, 0.5, 1})}});
    // A fixed cooldown keeps the expected 60 and 30 independent of the balance table.
    scene.tpl("power_teleportation_sigil_control")->extra.set("cooldown", 60);
    EntityPtr button = scene.db().create_entity("power_control_custom");
    button->extra.set("power_id", "teleportation_sigil");
    for (int mode = 1; mode <= 8; ++mode) {
        SCOPED_TRACE(mode);
        scene.store().level_mode = mode;
        EXPECT_EQ(power_control_custom_get_cooldown(button, scene.store()), mode == 5 || mode == 7 ? 30 : 60);
    }
    // The reinforcements take theirs from the balance table.
    button->extra.set("power_id", "reinforcements");
    // The loop above ends in mode 8; mode 1 has factor 1, so the 10 below is the unscaled
    // cooldown.
    scene.store().level_mode = 1;
    EXPECT_EQ(power_control_custom_get_cooldown(button, scene.store()), 10);
}

// The powers a player can take: those of the save slot's template, so a new
// power is checked without a line here.
std::vector<std::string> slot_powers() {
    // A load failure is reported with EXPECT, because ASSERT cannot be used in a function that
    // returns a value. The list then comes back empty, which also fails the caller's size check.
    std::string error;
    const TablePtr slot = load_slot_template("data/slot_template.tbl", &error);
    EXPECT_TRUE(slot) << error;
    std::vector<std::string> out;
    if (!slot) return out;
    for (const auto& [id, record] : slot->get("powers").if_table()->get("status").if_table()->keyed()) {
        if (id.is_string()) out.push_back(id.string());
    }
    return out;
}

TEST(PowerLaunch, EveryPowersCooldownComesFromTheBalanceTableAndHalvesInTheFastModes) {
    const BalanceRead balance = load_balance_file("data/balance/balance.btbl");
    ASSERT_TRUE(balance.root);
    const std::vector<std::string> powers = slot_powers();
    // Guards against a short or empty list, with which the loop below would pass while checking
    // little or nothing.
    EXPECT_GE(powers.size(), 13u);
    PowerScene scene;
    scene.store().services.settings =
        Table::make_record({{"mode_power_cooldown_factor", Table::make({1, 1, 1, 1, 0.5, 1, 0.5, 1})}});
    EntityPtr button = scene.db().create_entity("power_control_custom");
    for (const std::string& id : powers) {
        SCOPED_TRACE(id);
        // For the id "reinforcements" the path is "powers.reinforcements.cooldown".
        const Value* cooldown = balance_find(*balance.root, "powers." + id + ".cooldown");
        ASSERT_TRUE(cooldown && cooldown->is_number());
        button->extra.set("power_id", id);
        scene.store().level_mode = 1;
        EXPECT_EQ(power_control_custom_get_cooldown(button, scene.store()), cooldown->as_number());
        scene.store().level_mode = 5;
        // Exact comparison is fine here, because multiplying a double by 0.5 only changes its
        // exponent.
        EXPECT_EQ(power_control_custom_get_cooldown(button, scene.store()), cooldown->as_number() * 0.5);
    }
}

TEST(PowerLaunch, ThroughTheGuisLauncherOnlyThePowersOwnEntersTheWorld) {
    PowerScene scene;
    const Vec2 road = *scene.path_db.node_pos({1, 1, 30});
    EntityPtr button = scene.spawn_at("power_control_custom", road);
    button->extra.set("power_id", "teleportation_sigil");
    EXPECT_TRUE(power_control_custom_can_select_point(button, road.x, road.y, scene.store()));
    // The scene is land everywhere, so it is the distance from the path's nodes that refuses this
    // point.
    EXPECT_FALSE(power_control_custom_can_select_point(button, road.x, road.y + 200, scene.store()));
    // Two ticks are enough for the button to give way to the power's own launcher, and few enough
    // that the launcher is still there to be counted.
    scene.ticks(2);
    EXPECT_FALSE(scene.in_world(button));
    ASSERT_EQ(scene.made("power_teleportation_sigil_control").size(), 1u);
    // The same road point was accepted above, so only the recorded outcome can turn it down.
    scene.store().game_outcome = Value(Table::make_record({{"victory", true}}));
    EXPECT_FALSE(power_control_custom_can_select_point(button, road.x, road.y, scene.store()));
}

TEST(PowerLaunch, PointChecksFollowTheTerrain) {
    PowerScene scene;
    const Vec2 road = *scene.path_db.node_pos({1, 1, 30});
    // The three special cells lie 16 apart along the road, all close enough to a rally node that
    // the terrain bits alone decide their ground checks.
    scene.grid.set_cell_type(road.x + 16, road.y, TERRAIN_LAND | TERRAIN_NOWALK);
    scene.grid.set_cell_type(road.x + 32, road.y, TERRAIN_WATER);
    scene.grid.set_cell_type(road.x + 48, road.y, TERRAIN_LAND | TERRAIN_NO_SHADOW);
    struct Case {
        Vec2 at;
        bool ground, ground_any, air;
    };
    const Case cases[] = {
        {road, true, true, true},
        {{road.x + 16, road.y}, false, true, true},   // no-walk: only the check without it passes
        {{road.x + 32, road.y}, false, false, true},  // water
        {{road.x + 48, road.y}, true, true, false},   // no shadow: nothing flies there
        {{road.x, road.y + 200}, false, false, true}, // far from the road
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        EXPECT_EQ(power_ground_check(scene.store(), c.at.x, c.at.y), c.ground);
        EXPECT_EQ(power_ground_check_walkable_or_not(scene.store(), c.at.x, c.at.y), c.ground_any);
        EXPECT_EQ(power_air_check(scene.store(), c.at.x, c.at.y), c.air);
    }
}

// The parameter is the length of a tick in seconds, not the number of ticks per second.
class AtTickRate : public testing::TestWithParam<double> {};

TEST_P(AtTickRate, ALauncherLeavesTheTickAfterItsFirstUpdateAndWhatItBroughtStays) {
    PowerScene scene(GetParam());
    // Launched on lane 2 on purpose, so that the portal's move to lane 1 can be seen at the end.
    const EntityPtr launcher = scene.launch("teleportation_sigil", *scene.path_db.node_pos({1, 2, 30}));
    // Pins both sides of the removal: still present after two ticks, gone after the third.
    scene.ticks(2);
    EXPECT_TRUE(scene.in_world(launcher));
    scene.ticks(1);
    EXPECT_FALSE(scene.in_world(launcher));
    ASSERT_EQ(scene.made("aura_teleportation_sigil").size(), 1u);
    const EntityPtr portal = scene.made("aura_teleportation_sigil")[0];
    EXPECT_TRUE(scene.in_world(portal));
    // Moved to the centre lane of the nearest node.
    EXPECT_EQ(pos_of(*portal).y, scene.path_db.node_pos({1, 1, 30})->y);
}

TEST_P(AtTickRate, ThePortalClosesWhenItsTimeIsUp) {
    PowerScene scene(GetParam());
    // Shortens the portal's life on the template, before the launch creates the portal from it.
    scene.tpl("aura_teleportation_sigil")->extra.set("duration", 2);
    scene.launch("teleportation_sigil", *scene.path_db.node_pos({1, 1, 30}));
    scene.ticks(3);
    const EntityPtr portal = scene.made("aura_teleportation_sigil").at(0);
    // Measuring from the portal's own ts leaves the launcher's delay out of the result.
    const double opened = portal->extra.get("ts").as_number();
    // The limit of 200 ticks is about 3.3 s at 60 ticks a second and 6.7 s at 30, so both rates
    // have room for the 2 s. The check below allows two ticks of slack, plus a little for
    // rounding.
    scene.ticks_until([&] { return !scene.in_world(portal); }, 200);
    // Open for 2 s; without a portal effect there is no "out" to wait for.
    EXPECT_NEAR(scene.now() - opened, 2, 2 * GetParam() + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Rates, AtTickRate, testing::Values(1.0 / 30, 1.0 / 60));

TEST(TeleportationSigil, CatchesUntilItsCountSendsEnemiesBackAndSparesThoseAtTheirCap) {
    PowerScene scene;
    scene.tpl("aura_teleportation_sigil")->extra.set("max_count", 2);
    // All three stand on the same node, so a single pass of the portal finds them together, one
    // more than max_count.
    std::vector<EntityPtr> walkers = {scene.enemy_at(40), scene.enemy_at(40), scene.enemy_at(40)};
    const EntityPtr capped = scene.enemy_at(40);
    capped->enemy->counts.if_table()->set("mod_teleport", 4);  // the balance table's cap
    scene.launch("teleportation_sigil", *scene.path_db.node_pos({1, 1, 40}));
    scene.ticks(90);
    for (const EntityPtr& e : walkers) {
        // 50 nodes back from 40, clamped to 10 nodes from the start.
        EXPECT_EQ(e->nav_path->ni, 10);
        // One jump adds one to the enemy's own count, the same entry that holds the capped enemy
        // at its node.
        EXPECT_EQ(e->enemy->counts.if_table()->get("mod_teleport").as_number(), 1);
        // An enemy must be visible again once it has arrived.
        EXPECT_FALSE(e->render->sprites[0]->hidden);
    }
    EXPECT_EQ(capped->nav_path->ni, 40);
    // One pass took all three past the count of 2: the portal closed at the next.
    const EntityPtr late = scene.enemy_at(40);
    // Two more seconds at 30 ticks a second; an open portal would have moved the newcomer, which
    // stands where the others were caught.
    scene.ticks(60);
    EXPECT_EQ(late->nav_path->ni, 40);
    EXPECT_TRUE(scene.made("aura_teleportation_sigil").empty());
    EXPECT_EQ(scene.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(TeleportationSigil, UpgradeSwitchesDoubleTheJumpAndDisintegrate) {
    struct Case {
        const char* name;
        double second_tp_chance;
        double instakill_chance;
        const char* enemy;
        int node;     // where it ends
        bool dead;
        bool stunned;
    };
    const Case cases[] = {
        {"plain jump", 0, 0, "power_test_enemy", 70, false, false},
        {"second jump", 1, 0, "power_test_enemy", 60, false, true},
        {"disintegrated", 1, 1, "power_test_enemy", 70, true, false},
        {"bosses are never disintegrated", 0, 1, "power_test_boss", 70, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerScene scene;
        const EntityPtr mod = scene.tpl("power_teleportation_sigil_mod");
        // From node 80, one jump back ends at 70 and two at 60, so the final node tells how many
        // jumps took place.
        mod->extra.set("nodes_offset", -10);
        mod->extra.set("mod_stun", "power_test_stun");
        // A zero chance is left unset, so those cases also cover templates that lack the field.
        if (c.second_tp_chance > 0) mod->extra.set("second_tp_chance", c.second_tp_chance);
        if (c.instakill_chance > 0) mod->extra.set("instakill_chance", c.instakill_chance);
        const EntityPtr e = scene.enemy_at(80, c.enemy);
        scene.launch("teleportation_sigil", *scene.path_db.node_pos({1, 1, 80}));
        scene.ticks(120);
        // With both chances at 1 the enemy still ends at 70, dead and without a stun:
        // disintegration comes in place of the second jump. The boss, given the same certain kill,
        // just jumps once.
        EXPECT_EQ(e->nav_path->ni, c.node);
        EXPECT_EQ(e->health->dead, c.dead);
        EXPECT_EQ(!scene.made("power_test_stun").empty(), c.stunned);
    }
}

TEST(Reinforcements, TheSquadStandsInItsFormation) {
    struct Case {
        bool special;
        std::vector<Vec2> offsets;  // in spawn order
    };
    const Case cases[] = {
        {false, {{10, -10}, {-10, 10}}},
        {true, {{19.51, 15.95}, {-29.49, 3.85}, {9.98, -19.80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.special);
        PowerScene scene;
        // The flag goes on the launcher's template, as the launcher created below takes it from
        // there.
        if (c.special) scene.tpl("power_reinforcements_control")->extra.set("upgrade_special_unit", true);
        const Vec2 at = *scene.path_db.node_pos({1, 1, 30});
        const EntityPtr launcher = scene.launch("reinforcements", at);
        scene.ticks(1);
        // The special soldier goes first to match the expected offsets, which are compared by
        // index. Without the upgrade this list starts empty.
        std::vector<EntityPtr> squad = scene.made("soldier_reinforcement_special");
        for (const EntityPtr& s : scene.made("re_current")) squad.push_back(s);
        // Stops the test on a size mismatch, since the loop indexes the offsets by squad position.
        ASSERT_EQ(squad.size(), c.offsets.size());
        for (std::size_t i = 0; i < squad.size(); ++i) {
            EXPECT_NEAR(squad[i]->nav_rally->pos->x - at.x, c.offsets[i].x, 0.01);
            EXPECT_NEAR(squad[i]->nav_rally->pos->y - at.y, c.offsets[i].y, 0.01);
            // Soldiers of one cast share the launcher's entity id as their squad id.
            EXPECT_EQ(squad[i]->reinforcement->extra.get("squad_id").as_number(), launcher->id);
        }
    }
}

TEST(Reinforcements, LooksGiveThePortraitAndTheNames) {
    const Value idxs = Value(Table::make({1, 2, 3}));
    EXPECT_EQ(reinforcement_portrait(2, 3, idxs), "gui_bottom_info_image_soldiers_0006");
    EXPECT_EQ(reinforcement_portrait(1, 1, idxs), "gui_bottom_info_image_soldiers_0001");
    // Position 4 lies past the three entries of idxs, and an empty text is expected instead of a
    // name.
    EXPECT_EQ(reinforcement_portrait(1, 4, idxs), "");
    struct Case {
        double level;
        int variant;
        bool female;
    };
    // Variant 2 is male at level 1 but female at levels 2 and 3, so neither argument decides
    // alone.
    for (const Case c : {Case{1, 1, true}, Case{1, 2, false}, Case{2, 2, true}, Case{3, 2, true}, Case{2, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.level << "/" << c.variant);
        EXPECT_EQ(reinforcement_female(c.level, c.variant), c.female);
    }
}

TEST_P(AtTickRate, ReinforcementsFightAndLeaveWhenTheirTimeEnds) {
    PowerScene scene(GetParam());
    // Four seconds leave time for the three seconds of fighting below before the squad leaves.
    scene.tpl("re_current")->reinforcement->duration = 4;
    // Has to exist before the launch to record the signals sent as the soldiers spawn.
    SignalLog spawned(scene.stage.signals, "spawned-reinforcement");
    // Two nodes from the squad's point, near enough for the soldiers to engage it.
    const EntityPtr foe = scene.enemy_at(32);
    scene.launch("reinforcements", *scene.path_db.node_pos({1, 1, 30}));
    scene.ticks(2);
    // These pointers keep the soldiers readable after they have left the world, which the last
    // check relies on.
    const std::vector<EntityPtr> squad = scene.made("re_current");
    ASSERT_EQ(squad.size(), 2u);
    EXPECT_EQ(spawned.calls.size(), 2u);
    // Three seconds are 90 or 180 ticks. Rounding matters, since a quotient just below a whole
    // number would lose a tick in the plain cast.
    scene.ticks(static_cast<int>(std::lround(3 / GetParam())));
    EXPECT_LT(*foe->health->hp, 1000);
    scene.ticks_until([&] { return !scene.in_world(squad[0]) && !scene.in_world(squad[1]); },
                      static_cast<int>(std::lround(20 / GetParam())));
    // At least 1 hp recorded shows the soldier left because its time ran out and was not killed;
    // an unset value reads as 0 and fails.
    EXPECT_GE(squad[0]->reinforcement->hp_before_timeout.value_or(0), 1);
}

}  // namespace
}  // namespace zq::game
