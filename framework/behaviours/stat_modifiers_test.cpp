/*
 * Runs the stat modifiers on a simulated stage and reads the target's numbers and flags while they
 * hold and after they have gone. The usual path is to make a unit, apply a modifier by template
 * name, step the stage, check the fields, then let the modifier run out or queue its removal and
 * check that the start values are back. The overlap tests put two modifiers on one target, because
 * an undo that restores a remembered value instead of applying its own inverse would pass with one
 * modifier and fail with two. At least one tick is stepped after an apply or a queued removal
 * before the fields are read.
 */
#include "framework/behaviours/stat_modifiers.hpp"

#include <gtest/gtest.h>

#include "framework/behaviours/modifiers_test_stage.hpp"

namespace zq {
namespace {

using modifiers_test::ModifierStage;

class StatModifiers : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each TEST_F, so no units or clock time carry over
    // between tests. Loops inside one test do share the stage, which is why each pass makes a unit
    // of its own.
    ModifierStage s;
};

TEST_F(StatModifiers, ArmorBuffRaisesAtOnceOrStepwiseAndComesOffExactly) {
    struct Case {
        const char* mod;
        double at_once;
        double after_cycles;
    };
    // Both numbers are totals on top of the starting 0.3. The plain buff adds 0.5 and stays at
    // 0.8; the growing one adds 0.15 at once and 0.1 with its step, which gives 0.45 and then
    // 0.55.
    const Case cases[] = {{"test_armor", 0.8, 0.8}, {"test_armor_growing", 0.45, 0.55}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mod);
        EntityPtr soldier = s.unit("test_soldier");
        soldier->health->armor = 0.3;
        EntityPtr buff = s.apply(c.mod, soldier);
        s.b.ticks(1);
        EXPECT_NEAR(soldier->health->armor, c.at_once, 1e-9);
        s.b.ticks(45);
        EXPECT_NEAR(soldier->health->armor, c.after_cycles, 1e-9) << "one step after the first cycle";
        s.b.ticks(120);
        EXPECT_NEAR(soldier->health->armor, c.after_cycles, 1e-9) << "no step past max_factor";
        s.b.stage.sim.queue_remove_entity(buff);
        s.b.ticks(1);
        EXPECT_NEAR(soldier->health->armor, 0.3, 1e-9);
    }
}

// The buff adds 0.5, so the raw sum is 1.3 while the armour reads 1. Taking 0.5 off the raw sum
// gives 0.8 again; taking it off the clamped value would leave 0.5.
TEST_F(StatModifiers, ArmorAboveOneIsClampedAndTheRemovalTakesOffWhatWasAdded) {
    EntityPtr soldier = s.unit("test_soldier");
    soldier->health->armor = 0.8;
    EntityPtr buff = s.apply("test_armor", soldier);
    s.b.ticks(1);
    EXPECT_DOUBLE_EQ(soldier->health->armor, 1);
    s.b.stage.sim.queue_remove_entity(buff);
    s.b.ticks(1);
    EXPECT_NEAR(soldier->health->armor, 0.8, 1e-9);
}

TEST_F(StatModifiers, ArmorBuffEndsAfterItsDuration) {
    EntityPtr soldier = s.unit("test_soldier");
    // The duration is set on the modifier itself, so the expected end does not depend on the
    // template. The 0.15 of tolerance leaves room for the ticks spent on insertion and removal.
    EntityPtr buff = s.apply("test_armor", soldier, [](Entity& m) { m.modifier->duration = 1.0; });
    s.until_gone(buff);
    EXPECT_NEAR(s.b.now(), 1.0, 0.15);
    EXPECT_NEAR(soldier->health->armor, 0, 1e-9);
}

TEST_F(StatModifiers, ArmorBuffRefusesASilencedEnemy) {
    EntityPtr enemy = s.unit("test_enemy");
    // The silence gets a tick of its own so that it already holds when the buff is tried;
    // silence_insert is what clears the enemy's `can_accept_magic`.
    s.apply("test_silence_long", enemy);
    s.b.ticks(1);
    EntityPtr buff = s.apply("test_armor", enemy);
    s.b.ticks(1);
    EXPECT_FALSE(s.b.in_world(buff));
    EXPECT_DOUBLE_EQ(enemy->health->armor, 0);
}

// Half and double cancel to 1 while both hold. Ending the half leaves 2 and ending the double
// leaves 0.5, so a removal that reset the factor to 1 would fail in both orders.
TEST_F(StatModifiers, DamageFactorsComeOffInAnyOrder) {
    for (bool half_first : {true, false}) {
        SCOPED_TRACE(half_first);
        EntityPtr soldier = s.unit("test_soldier");
        EntityPtr half = s.apply("test_damage_half", soldier);
        EntityPtr twice = s.apply("test_damage_double", soldier);
        s.b.ticks(1);
        EXPECT_DOUBLE_EQ(soldier->health->damage_factor, 1);
        s.b.stage.sim.queue_remove_entity(half_first ? half : twice);
        s.b.ticks(1);
        EXPECT_DOUBLE_EQ(soldier->health->damage_factor, half_first ? 2 : 0.5);
        EXPECT_DOUBLE_EQ(soldier->unit->damage_factor, half_first ? 2 : 0.5);
        s.b.stage.sim.queue_remove_entity(half_first ? twice : half);
        s.b.ticks(1);
        EXPECT_DOUBLE_EQ(soldier->health->damage_factor, 1);
        EXPECT_DOUBLE_EQ(soldier->unit->damage_factor, 1);
    }
}

// A factor of 0 (immune, harmless) holds only while its modifier lasts.
TEST_F(StatModifiers, DamageFactorsOfZeroComeOffInAnyOrder) {
    struct Case {
        double first, second;
    };
    // The zero comes first, second and twice. With {0, 2} the product is 0; ending the zero must
    // bring up 2, a factor applied while the field already read 0. With {0, 0} the field must stay
    // 0 until the second one ends.
    const Case cases[] = {{0, 2}, {0.5, 0}, {0, 0}};
    for (const Case& c : cases) {
        for (bool first_ends_first : {true, false}) {
            SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second) + " " +
                         std::to_string(first_ends_first));
            EntityPtr soldier = s.unit("test_soldier");
            // Builds a setup function that overrides both of the template's factors with one
            // number, so the factor on `health` and the one on `unit` can be checked against the
            // same expected value.
            const auto factors = [](double f) {
                return [f](Entity& m) {
                    m.extra.set("received_damage_factor", f);
                    m.extra.set("inflicted_damage_factor", f);
                };
            };
            EntityPtr a = s.apply("test_damage_half", soldier, factors(c.first));
            EntityPtr b = s.apply("test_damage_double", soldier, factors(c.second));
            s.b.ticks(1);
            EXPECT_DOUBLE_EQ(soldier->health->damage_factor, c.first * c.second);
            s.b.stage.sim.queue_remove_entity(first_ends_first ? a : b);
            s.b.ticks(1);
            const double left = first_ends_first ? c.second : c.first;
            EXPECT_DOUBLE_EQ(soldier->health->damage_factor, left);
            EXPECT_DOUBLE_EQ(soldier->unit->damage_factor, left);
            s.b.stage.sim.queue_remove_entity(first_ends_first ? b : a);
            s.b.ticks(1);
            EXPECT_DOUBLE_EQ(soldier->health->damage_factor, 1);
            EXPECT_DOUBLE_EQ(soldier->unit->damage_factor, 1);
        }
    }
}

// Dividing by 0 could never bring back the 100 of range, so this passes only if the value from
// before the zero was kept somewhere.
TEST_F(StatModifiers, TowerFactorsOfZeroComeOff) {
    EntityPtr tower = s.unit("test_tower");
    EntityPtr mod = s.apply("test_tower_factors", tower, [](Entity& m) {
        m.extra.set("range_factor", 0);
        m.extra.set("damage_factor", 0);
    });
    s.b.ticks(1);
    EXPECT_DOUBLE_EQ(tower->attacks->range, 0);
    EXPECT_DOUBLE_EQ(tower->tower->damage_factor, 0);
    s.until_gone(mod);
    EXPECT_DOUBLE_EQ(tower->attacks->range, 100);
    EXPECT_DOUBLE_EQ(tower->tower->damage_factor, 1);
}

TEST_F(StatModifiers, TowerFactorsFollowAnUpgradeAndComeOff) {
    EntityPtr tower = s.unit("test_tower");
    EntityPtr mod = s.apply("test_tower_factors", tower);
    s.b.ticks(1);
    EXPECT_DOUBLE_EQ(tower->attacks->range, 120);
    EXPECT_DOUBLE_EQ(tower->tower->damage_factor, 1.5);
    // The upgrade swaps in a new entity with a base range of 150. The modifier has to move its
    // `target_id` there and multiply again: 150 * 1.2 = 180, and back to 150 at its end.
    tower->tower->upgrade_to = Name("test_tower_2");
    s.b.ticks(3);
    ASSERT_EQ(s.b.made("test_tower_2").size(), 1u);
    const EntityPtr upgraded = s.b.made("test_tower_2")[0];
    EXPECT_EQ(mod->modifier->target_id, upgraded->id);
    EXPECT_DOUBLE_EQ(upgraded->attacks->range, 150 * 1.2);
    EXPECT_DOUBLE_EQ(upgraded->tower->damage_factor, 1.5);
    s.until_gone(mod);
    EXPECT_DOUBLE_EQ(upgraded->attacks->range, 150);
    EXPECT_DOUBLE_EQ(upgraded->tower->damage_factor, 1);
}

// The modifier ends in the tick it would have noticed the upgrade: the new
// tower was never multiplied, so it is not divided either.
TEST_F(StatModifiers, TowerFactorsEndingRightAfterAnUpgradeLeaveTheNewTowerAlone) {
    EntityPtr tower = s.unit("test_tower");
    EntityPtr mod = s.apply("test_tower_factors", tower);
    s.b.ticks(1);
    tower->tower->upgrade_to = Name("test_tower_2");
    s.b.ticks(1);
    ASSERT_EQ(s.b.made("test_tower_2").size(), 1u);
    // Ends the modifier before it has multiplied the new tower. A division without that
    // multiplication would leave 150 / 1.2 = 125 instead of 150.
    mod->modifier->duration = 0.0;
    s.until_gone(mod);
    EXPECT_DOUBLE_EQ(s.b.made("test_tower_2")[0]->attacks->range, 150);
}

// A barracks is scaled through its rally range: 80 * 1.2 = 96, and back to 80.
TEST_F(StatModifiers, TowerFactorsScaleABarracksRallyRange) {
    EntityPtr barrack = s.unit("test_barrack");
    EntityPtr mod = s.apply("test_tower_factors", barrack);
    s.b.ticks(1);
    EXPECT_DOUBLE_EQ(barrack->barrack->rally_range, 96);
    s.until_gone(mod);
    EXPECT_DOUBLE_EQ(barrack->barrack->rally_range, 80);
}

TEST_F(StatModifiers, TowerFactorsRefuseWhatIsNoTower) {
    EntityPtr soldier = s.unit("test_soldier");
    EntityPtr on_soldier = s.apply("test_tower_factors", soldier);
    // Covers the second refusal, an id that no entity has; the soldier above exists but has no
    // tower part. The whole error log is compared, so any further error would fail the test as
    // well.
    EntityPtr nowhere = s.apply("test_tower_factors", soldier, [](Entity& m) { m.modifier->target_id = 9999; });
    s.b.ticks(1);
    EXPECT_FALSE(s.b.in_world(on_soldier));
    EXPECT_FALSE(s.b.in_world(nowhere));
    EXPECT_EQ(s.b.logs(LogLevel::error),
              (std::vector<std::string>{"cannot insert mod_tower_factors, target " + std::to_string(soldier->id) +
                                            ":test_soldier is not a tower",
                                        "cannot insert mod_tower_factors, target not found"}));
}

// Two blocks of different templates: the tower stays blocked and
// unclickable until the later one has played its end.
TEST_F(StatModifiers, OverlappingTowerBlocks) {
    EntityPtr tower = s.unit("test_tower");
    EntityPtr short_block = s.apply("test_block", tower);
    EntityPtr long_block = s.apply("test_block_long", tower);
    s.b.ticks(6);
    EXPECT_TRUE(tower->tower->blocked);
    EXPECT_FALSE(tower->ui->can_click);
    EXPECT_TRUE(tower->render->sprites[0]->hidden) << "hide_tower";
    s.until_gone(short_block);
    // The block lasts 1 second, and 0.1 plus a third of a second follow before the modifier is
    // gone. The 1e-6 absorbs rounding in the summed clock. The long block is checked the same way
    // from 2 seconds.
    EXPECT_GT(s.b.now(), 1.0 + 0.1 + 1.0 / 3 - 1e-6) << "after the end animation";
    EXPECT_TRUE(tower->tower->blocked);
    EXPECT_FALSE(tower->ui->can_click);
    EXPECT_TRUE(tower->render->sprites[0]->hidden);
    s.b.ticks_until([&] { return !tower->tower->blocked; }, 300);
    EXPECT_GT(s.b.now(), 2.0 + 0.1 + 1.0 / 3 - 1e-6);
    EXPECT_TRUE(tower->ui->can_click);
    EXPECT_FALSE(tower->render->sprites[0]->hidden);
    // Each block plays its own end sound, even the short one, whose end does not free the tower.
    int finishes = 0;
    for (const auto& r : s.b.sounds.requests) finishes += r.id == "TowerBlockEnd";
    EXPECT_EQ(finishes, 2);
}

TEST_F(StatModifiers, OverlappingTowerSilencesAreCounted) {
    // The first always ends first: a short one inside a long one, or a long
    // one outlasted by a short one that came later.
    for (bool short_first : {true, false}) {
        SCOPED_TRACE(short_first);
        EntityPtr tower = s.unit("test_tower");
        EntityPtr first = s.apply(short_first ? "test_tower_silence" : "test_tower_silence_long", tower);
        // One tick is enough when the short silence starts first. In the other order the long one
        // runs 45 ticks ahead, so that the short one applied afterwards outlasts it.
        s.b.ticks(short_first ? 1 : 45);
        EntityPtr second = s.apply(short_first ? "test_tower_silence_long" : "test_tower_silence", tower);
        s.b.ticks(2);
        EXPECT_FALSE(tower->tower->can_do_magic);
        s.until_gone(first);
        // Guards the setup: if the second silence had ended too, the next check would say nothing
        // about overlap.
        ASSERT_TRUE(s.b.in_world(second));
        EXPECT_FALSE(tower->tower->can_do_magic) << "the other silence still holds";
        s.until_gone(second);
        EXPECT_TRUE(tower->tower->can_do_magic);
    }
}

// Removed before their routine ends (a power clears the tower's
// modifiers): what each did to the tower is undone, and no more.
TEST_F(StatModifiers, TowerEffectsRemovedEarlyAreUndone) {
    for (const char* name : {"test_block", "test_tower_silence", "test_tower_remove"}) {
        SCOPED_TRACE(name);
        EntityPtr tower = s.unit("test_tower");
        EntityPtr mod = s.apply(name, tower);
        s.b.ticks(6);
        // The three modifiers act on different fields, so either sign will do. Without this check
        // the test would also pass for a modifier that never took hold.
        EXPECT_TRUE(tower->tower->blocked || !tower->tower->can_do_magic);
        s.b.stage.sim.queue_remove_entity(mod);
        s.b.ticks(2);
        EXPECT_FALSE(s.b.in_world(mod));
        EXPECT_TRUE(s.b.in_world(tower));
        EXPECT_FALSE(tower->tower->blocked);
        EXPECT_TRUE(tower->ui->can_click);
        EXPECT_FALSE(tower->render->sprites[0]->hidden);
        EXPECT_TRUE(tower->tower->can_do_magic);
        EXPECT_FALSE(tower->tower->destroy);
    }
    // A block removed early under another keeps the tower blocked until that one ends.
    EntityPtr tower = s.unit("test_tower");
    // Two blocks hide the same sprites. Removing the early one must take back its own share and
    // leave the tower blocked and hidden for the other.
    EntityPtr early = s.apply("test_block", tower);
    EntityPtr other = s.apply("test_block_long", tower);
    s.b.ticks(6);
    s.b.stage.sim.queue_remove_entity(early);
    s.b.ticks(2);
    EXPECT_TRUE(tower->tower->blocked);
    EXPECT_TRUE(tower->render->sprites[0]->hidden);
    s.until_gone(other);
    EXPECT_FALSE(tower->tower->blocked);
    EXPECT_FALSE(tower->render->sprites[0]->hidden);
}

TEST_F(StatModifiers, TowerRemoveLeavesAHolderRefundsNothingAndClearsTheModifiers) {
    EntityPtr tower = s.unit("test_tower");
    // A duration of 100 keeps the factors from running out during the test, so their absence at
    // the end comes from the tower's removal.
    EntityPtr factors = s.apply("test_tower_factors", tower, [](Entity& m) { m.modifier->duration = 100.0; });
    s.b.ticks(1);
    const double gold = s.b.store().player_gold;
    EntityPtr remove = s.apply("test_tower_remove", tower);
    s.b.ticks(5);
    EXPECT_TRUE(tower->tower->blocked);
    s.until_gone(remove);
    s.b.ticks(1);
    EXPECT_FALSE(s.b.in_world(tower));
    EXPECT_EQ(s.b.made("test_holder").size(), 1u);
    EXPECT_DOUBLE_EQ(s.b.store().player_gold, gold);
    EXPECT_FALSE(s.b.in_world(factors));
}

}  // namespace
}  // namespace zq
