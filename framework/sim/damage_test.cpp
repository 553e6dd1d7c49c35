/*
 * Checks the damage prediction against a table of single hits, and the armour-changing helpers
 * against a sequence of edits. Each table row fills a fresh target and a fresh damage record, so
 * rows cannot influence one another; the prediction must return the expected loss and leave the
 * target's hit points as they were. Two further tests cover a target whose hit points were not set
 * and the pairing of the clamped armour with its unclamped sum.
 */
#include "framework/sim/damage.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace zq {
namespace {

// One row of the table. Every row gives the first four fields; the others default to a neutral
// target with 100 hit points and a record that ignores no armour, so a row names only what matters
// to it. Designated initialisers must follow declaration order, so the place of a new field
// decides where rows may name it.
struct FormulaCase {
    const char* what;
    std::uint32_t type;
    double value;
    double expected;
    // Target.
    double hp = 100;
    // Picks the rounding of the absorbed share: 10 damage through 0.25 armour is 7.5, which
    // becomes 8 for a soldier and 7 otherwise.
    bool soldier = false;
    double armor = 0;
    double magic_armor = 0;
    double poison_armor = 0;
    double damage_factor = 1;
    std::optional<double> damage_factor_magical = {};
    // Record.
    double reduce_armor = 0;
    double reduce_magic_armor = 0;
    std::optional<double> explosive_factor = {};
};

// Some rows traced: armour 0.5 less 0.2 ignored leaves 0.3, so 100 becomes 70. Armour 0.6 with
// explosive factor 0.25 keeps 0.45, so 100 becomes 55. A value of 10 times 1.25 is 12.5, rounded
// to 13.
const FormulaCase formula_cases[] = {
    {.what = "physical through armour less what the hit ignores",
     .type = DAMAGE_PHYSICAL,
     .value = 100,
     .expected = 70,
     .armor = 0.5,
     .reduce_armor = 0.2},
    {.what = "explosive: half the armour by default",
     .type = DAMAGE_EXPLOSION,
     .value = 100,
     .expected = 70,
     .armor = 0.6},
    {.what = "explosive factor 1 ignores all armour",
     .type = DAMAGE_EXPLOSION,
     .value = 100,
     .expected = 100,
     .armor = 0.6,
     .explosive_factor = 1},
    {.what = "electrical with explosive factor 0.25 keeps 3/4 of the armour",
     .type = DAMAGE_ELECTRICAL,
     .value = 100,
     .expected = 55,
     .armor = 0.6,
     .explosive_factor = 0.25},
    {.what = "explosive factor below 0 counts as 0",
     .type = DAMAGE_EXPLOSION,
     .value = 100,
     .expected = 40,
     .armor = 0.6,
     .explosive_factor = -1},
    {.what = "magical: magical factor, then the general one",
     .type = DAMAGE_MAGICAL,
     .value = 15,
     .expected = 15,
     .damage_factor = 0.5,
     .damage_factor_magical = 2},
    {.what = "magical through magic armour less what the hit ignores",
     .type = DAMAGE_MAGICAL,
     .value = 100,
     .expected = 80,
     .armor = 0.9,
     .magic_armor = 0.3,
     .reduce_magic_armor = 0.1},
    {.what = "the magical factor leaves other kinds alone",
     .type = DAMAGE_PHYSICAL,
     .value = 15,
     .expected = 15,
     .damage_factor_magical = 2},
    {.what = "the scaled value is rounded before armour",
     .type = DAMAGE_TRUE,
     .value = 10,
     .expected = 13,
     .damage_factor = 1.25},
    {.what = "DAMAGE_NONE removes nothing", .type = DAMAGE_NONE, .value = 100, .expected = 0},
    {.what = "true damage ignores armour", .type = DAMAGE_TRUE, .value = 100, .expected = 100, .armor = 0.9},
    {.what = "disintegration ignores armour",
     .type = DAMAGE_DISINTEGRATE | DAMAGE_PHYSICAL,
     .value = 100,
     .expected = 100,
     .armor = 0.5},
    {.what = "poison wins over physical and uses poison armour",
     .type = DAMAGE_POISON | DAMAGE_PHYSICAL,
     .value = 100,
     .expected = 60,
     .armor = 0.9,
     .poison_armor = 0.4},
    {.what = "armour above 1 blocks everything", .type = DAMAGE_PHYSICAL, .value = 100, .expected = 0, .armor = 1.2},
    {.what = "ignoring more armour than there is gives no bonus",
     .type = DAMAGE_PHYSICAL,
     .value = 100,
     .expected = 100,
     .armor = 0.1,
     .reduce_armor = 0.5},
    {.what = "a soldier loses the rounded-up share",
     .type = DAMAGE_PHYSICAL,
     .value = 10,
     .expected = 8,
     .soldier = true,
     .armor = 0.25},
    {.what = "an enemy loses the rounded-down share",
     .type = DAMAGE_PHYSICAL,
     .value = 10,
     .expected = 7,
     .armor = 0.25},
    {.what = "instant kill takes the current hit points",
     .type = DAMAGE_INSTAKILL,
     .value = 1,
     .expected = 57,
     .hp = 57,
     .armor = 1},
    {.what = "eating takes the current hit points", .type = DAMAGE_EAT, .value = 0, .expected = 57, .hp = 57},
    {.what = "no-kill leaves one hit point",
     .type = DAMAGE_NO_KILL | DAMAGE_TRUE,
     .value = 100,
     .expected = 39,
     .hp = 40},
    {.what = "no-kill below the hit points is a plain hit",
     .type = DAMAGE_NO_KILL | DAMAGE_TRUE,
     .value = 10,
     .expected = 10,
     .hp = 40},
    {.what = "no-kill on a unit already at 0 takes nothing",
     .type = DAMAGE_NO_KILL | DAMAGE_TRUE,
     .value = 10,
     .expected = 0,
     .hp = 0},
    {.what = "no-kill on a unit below 0 never heals it",
     .type = DAMAGE_NO_KILL | DAMAGE_TRUE,
     .value = 10,
     .expected = 0,
     .hp = -5},
};

TEST(DamageFormula, PredictsTheHitPointsEachKindOfRecordTakes) {
    for (const FormulaCase& c : formula_cases) {
        SCOPED_TRACE(c.what);
        Entity target;
        target.health = Ref<Health>::make();
        // Refers into the target itself, so the last check of the loop reads the same hit points
        // the prediction worked on.
        Health& h = *target.health;
        h.hp = c.hp;
        h.armor = c.armor;
        h.magic_armor = c.magic_armor;
        h.poison_armor = c.poison_armor;
        h.damage_factor = c.damage_factor;
        h.damage_factor_magical = c.damage_factor_magical;
        if (c.soldier) target.soldier = Ref<Soldier>::make();

        Damage d;
        d.damage_type = c.type;
        d.value = c.value;
        d.reduce_armor = c.reduce_armor;
        d.reduce_magic_armor = c.reduce_magic_armor;
        // Written only when the row gives a factor, because a missing key and a factor of 0 are
        // different inputs: 100 explosive damage on armour 0.6 takes 70 without the key and 40
        // with a factor that counts as 0.
        if (c.explosive_factor) d.extra.set("explosive_factor", *c.explosive_factor);

        // The comparison is exact: every expected result is a whole number.
        EXPECT_EQ(predict_damage(target, d), c.expected);
        EXPECT_EQ(h.hp, c.hp) << "the prediction changed the target";
    }
}

TEST(DamageFormula, TargetWithoutHitPointsYetReadsFullHealth) {
    Entity target;
    target.health = Ref<Health>::make();
    // Only the maximum is given and hp stays unset, so the instant kill has to take its 30 from
    // hp_max.
    target.health->hp_max = 30;
    Damage d;
    d.damage_type = DAMAGE_INSTAKILL;
    EXPECT_EQ(predict_damage(target, d), 30);
}

// Traces the unclamped sum: 0.2 - 0.3 gives -0.1 with armour 0, and adding 0.2 then gives 0.1.
// Working from the clamped armour would give 0.2 instead.
TEST(ArmorChanges, KeepTheUnclampedSumAndClampTheArmour) {
    Health h;
    h.armor = 0.2;
    armor_dec(h, 0.3);
    EXPECT_EQ(h.armor, 0);
    // Asserted, not just expected, because the next line dereferences it.
    ASSERT_TRUE(h.raw_armor);
    EXPECT_DOUBLE_EQ(*h.raw_armor, -0.1);
    armor_inc(h, 0.2);
    EXPECT_DOUBLE_EQ(h.armor, 0.1);
    armor_inc(h, 5);
    EXPECT_EQ(h.armor, 1);

    h.magic_armor = 0.9;
    magic_armor_inc(h, 0.3);
    EXPECT_EQ(h.magic_armor, 1);
    EXPECT_DOUBLE_EQ(*h.raw_magic_armor, 1.2);
    // Taken from the unclamped 1.2, which gives 0.8; taking it from the clamped 1 would give 0.6.
    magic_armor_dec(h, 0.4);
    EXPECT_DOUBLE_EQ(h.magic_armor, 0.8);
    EXPECT_DOUBLE_EQ(h.armor, 1) << "magic armour changes leave armour alone";
}

}  // namespace
}  // namespace zq
