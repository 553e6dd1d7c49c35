/*
 * Checks how bullets and attacks turn into damage records: the value drawn, the fields carried
 * over and the result when the template is missing. The value tests are tables in which a row
 * prepares a fresh bullet or attack, scripts two draws and builds two records, so the first record
 * shows the low end of the range and the second the high end. The fixture registers the template
 * "damage" that both create functions look up.
 */
#include "framework/script/damage_records.hpp"

#include <gtest/gtest.h>

#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

void register_damage(EntityDb& db) {
    db.add_comps(db.register_t("damage"), {"damage"});
}

struct DamageRecordsTest : ::testing::Test {
    // The stage takes its registration functions as a list; `register_components` stands first
    // because `register_damage` adds a component by name.
    TestStage stage{{&register_components, &register_damage}};
    // Each record takes one draw; these pick the low end, then just below the high end.
    void draws(std::vector<double> reals) { stage.random = Random::scripted(std::move(reals)); }
};

TEST_F(DamageRecordsTest, BulletValueIsDrawnBetweenItsBoundsPerLevel) {
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain function pointer, so a row can set just
        // the fields its case is about and leave the rest at their defaults.
        void (*prepare)(Bullet& b);
        double low;
        double high;
    };
    const Case cases[] = {
        {"plain bounds",
         [](Bullet& b) {
             // The draw 0 gives exactly 10; the draw 0.99999 gives 19.9999, which rounds up to 20.
             b.damage_min = 10;
             b.damage_max = 20;
         },
         10, 20},
        {"level 2 takes the second entries of per-level lists",
         [](Bullet& b) {
             // The range is [8, 9): the low draw stays at 8 and the high one, 8.99999, rounds up
             // to 9.
             b.level = 2;
             b.damage_min = Table::make({5, 8, 12});
             b.damage_max = Table::make({6, 9, 13});
         },
         8, 9},
        {"a level past the lists takes their last entries",
         [](Bullet& b) {
             b.level = 5;
             b.damage_min = Table::make({5, 8});
             b.damage_max = Table::make({6, 9});
         },
         8, 9},
        {"level 1 raises max by both increases and min by damage_inc",
         [](Bullet& b) {
             // The increases count once per level: min is 10 + 1 * 4 = 14, max is 20 + 1 * (4 + 2)
             // = 26. Both are set through `extra`, as the bullet record has no typed field for
             // them.
             b.level = 1;
             b.damage_min = 10;
             b.damage_max = 20;
             b.extra.set("damage_inc", 4);
             b.extra.set("damage_max_inc", 2);
         },
         14, 26},
        {"level 2 raises min by damage_min_inc",
         [](Bullet& b) {
             // Min becomes 10 + 2 * 3 = 16 while max has no increase and stays at 20.
             b.level = 2;
             b.damage_min = 10;
             b.damage_max = 20;
             b.damage_min_inc = 3;
         },
         16, 20},
        {"the damage factor scales and rounds up",
         [](Bullet& b) {
             // The factor applies after the draw: 10 * 1.5 = 15 and 20 * 1.5 = 30.
             b.damage_min = 10;
             b.damage_max = 20;
             b.damage_factor = 1.5;
         },
         15, 30},
        {"never below 1",
         [](Bullet& b) {
             // Equal bounds make the draw irrelevant; 10 * 0.01 = 0.1 ends as 1.
             b.damage_min = 10;
             b.damage_max = 10;
             b.damage_factor = 0.01;
         },
         1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bullet b;
        c.prepare(b);
        // The script is replaced for each row, and its order matters: the first record built takes
        // 0, the second 0.99999.
        draws({0, 0.99999});
        EntityPtr low = create_bullet_damage(stage.store, b, 1, 2);
        EntityPtr high = create_bullet_damage(stage.store, b, 1, 2);
        // An assertion rather than an expectation, since the lines below read through both
        // pointers.
        ASSERT_TRUE(low && high);
        EXPECT_EQ(low->damage->value, c.low);
        EXPECT_EQ(high->damage->value, c.high);
    }
}

TEST_F(DamageRecordsTest, BulletRecordCarriesTheBulletsHitFields) {
    Bullet b;
    // Two flags are combined to show that the whole mask is copied. The other values differ from
    // one another where they can, so a mix-up between fields would show.
    b.damage_type = DAMAGE_MAGICAL | DAMAGE_NO_DODGE;
    b.reduce_armor = 0.1;
    b.reduce_magic_armor = 0.2;
    b.xp_gain_factor = 0.5;
    b.xp_dest_id = 9;
    b.pop = {"pop_zap"};
    b.pop_chance = 0.3;
    b.pop_conds = DR_KILL;
    b.track_damage = true;
    // No draws are scripted because this test does not look at the value.
    EntityPtr r = create_bullet_damage(stage.store, b, 4, 5);
    ASSERT_TRUE(r);
    const Damage& d = *r->damage;
    EXPECT_EQ(r->template_name, Name("damage"));
    EXPECT_EQ(d.damage_type, DAMAGE_MAGICAL | DAMAGE_NO_DODGE);
    EXPECT_EQ(d.reduce_armor, 0.1);
    EXPECT_EQ(d.reduce_magic_armor, 0.2);
    EXPECT_EQ(d.target_id, 4);
    EXPECT_EQ(d.source_id, 5);
    EXPECT_EQ(d.xp_gain_factor, 0.5);
    EXPECT_EQ(d.xp_dest_id, 9);
    EXPECT_EQ(d.pop, (std::vector<Name>{"pop_zap"}));
    EXPECT_EQ(d.pop_chance, 0.3);
    EXPECT_EQ(d.pop_conds, DR_KILL);
    EXPECT_TRUE(d.track_damage);
    // The bullet set none of these, so the record must keep its own defaults and gain no free
    // field.
    EXPECT_FALSE(d.track_kills);
    EXPECT_FALSE(d.damage_applied);
    EXPECT_TRUE(d.extra.get("explosive_factor").is_nil());
    EXPECT_TRUE(stage.store.damage_queue.empty()) << "the caller queues it";
}

TEST_F(DamageRecordsTest, AttackValueHasNoFactorAndNoMinimum) {
    struct Case {
        const char* what;
        void (*prepare)(Attack& a);
        double low;
        double high;
    };
    const Case cases[] = {
        {"fixed",
         [](Attack& a) {
             a.damage_min = 3;
             a.damage_max = 3;
         },
         3, 3},
        {"level increases",
         [](Attack& a) {
             // Both kinds of increase add up per level: min is 1 + 2 * (1 + 1) = 5, max is 2 + 2 *
             // (2 + 1) = 8.
             a.level = 2;
             a.damage_min = 1;
             a.damage_max = 2;
             a.damage_min_inc = 1;
             a.damage_max_inc = 2;
             a.damage_inc = 1;
         },
         5, 8},
        {"no bounds and the factor ignored", [](Attack& a) { a.damage_factor = 0.01; }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Attack a;
        c.prepare(a);
        draws({0, 0.99999});
        EntityPtr low = create_attack_damage(stage.store, a, 1, 2);
        EntityPtr high = create_attack_damage(stage.store, a, 1, 2);
        ASSERT_TRUE(low && high);
        EXPECT_EQ(low->damage->value, c.low);
        EXPECT_EQ(high->damage->value, c.high);
    }
}

TEST_F(DamageRecordsTest, AttackRecordCopiesTheTypeOnly) {
    Attack a;
    a.damage_min = 3;
    a.damage_max = 3;
    a.damage_type = DAMAGE_EXPLOSION;
    // Set on the attack so that the checks below can show these two are not carried into the
    // record.
    a.reduce_armor = 0.5;
    a.xp_gain_factor = 2;
    EntityPtr r = create_attack_damage(stage.store, a, 7, 8);
    ASSERT_TRUE(r);
    // With both bounds at 3 the result is 3 whatever is drawn, so no script is needed.
    EXPECT_EQ(r->damage->value, 3);
    EXPECT_EQ(r->damage->damage_type, DAMAGE_EXPLOSION);
    EXPECT_EQ(r->damage->reduce_armor, 0);
    EXPECT_EQ(r->damage->reduce_magic_armor, 0);
    EXPECT_FALSE(r->damage->xp_gain_factor);
    EXPECT_EQ(r->damage->target_id, 7);
    EXPECT_EQ(r->damage->source_id, 8);

    // An attack without a type leaves the record's `damage_type` at DAMAGE_TRUE.
    Attack untyped;
    EXPECT_EQ(create_attack_damage(stage.store, untyped, 7, 8)->damage->damage_type, DAMAGE_TRUE);
}

TEST(DamageRecords, NoRecordWithoutTheDamageTemplate) {
    // Built without registration functions, so the template lookup finds nothing and both
    // functions return an empty pointer.
    TestStage stage;
    EXPECT_FALSE(create_bullet_damage(stage.store, Bullet{}, 1, 2));
    EXPECT_FALSE(create_attack_damage(stage.store, Attack{}, 1, 2));
}

}  // namespace
}  // namespace zq
