/*
 * Checks the modifiers by ticking a staged world and comparing health, signals, logs and the
 * entities left in it. The tests apply a template by name to a unit, advance by whole ticks and
 * read the unit afterwards. Hit timing is taken from changes in health, so it covers the damage
 * queue as well as the modifier. Expected numbers rest on the stage's test templates.
 */
#include "framework/behaviours/damage_modifiers.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/behaviours/modifiers_test_stage.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/vis_flags.hpp"

namespace zq {
namespace {

using modifiers_test::ModifierStage;
using modifiers_test::SignalLog;

// Each test gets a fresh stage `s`, so units, signals and logs do not carry over between tests.
class DamageModifiers : public ::testing::Test {
protected:
    struct Hit {
        double at;  ///< seconds after the modifier's ts
        double value;
    };
    // Ticks until the modifier is gone, noting each hp loss of the unit.
    std::vector<Hit> hits_until_gone(const EntityPtr& unit, const EntityPtr& mod) {
        std::vector<Hit> out;
        double hp = *unit->health->hp;
        // A modifier that is still queued counts as present, since it has not entered the world
        // when the first tick runs. The limit of 600 ticks, 20 seconds at 30 ticks a second, stops
        // the loop if a modifier does not end.
        for (int n = 0; n < 600 && (s.b.in_world(mod) || s.pending(mod)); ++n) {
            s.b.ticks(1);
            // Losses within one tick show up as a single hit, a hit of 0 is not noted, and a gain
            // would be noted as a negative value. `mod` is held by handle, so its start time can
            // still be read after removal.
            if (*unit->health->hp != hp) out.push_back({s.b.now() - mod->modifier->ts, hp - *unit->health->hp});
            hp = *unit->health->hp;
        }
        return out;
    }
    EntityPtr enemy_with_hp(double hp) {
        EntityPtr e = s.unit("test_enemy");
        e->health->hp = hp;
        return e;
    }

    ModifierStage s;
};

// Length of one tick in seconds, used as the unit for time tolerances.
constexpr double k_tick = 1.0 / 30;

TEST_F(DamageModifiers, DpsOfThreeSecondsHitsAtZeroOneAndTwo) {
    struct Case {
        const char* mod;
        std::vector<double> values;
        std::vector<double> times;
    };
    // In the second case `damage_first` makes the opening hit 1, and `damage_last` adds a fourth
    // hit of 7 as the 3 seconds run out.
    const Case cases[] = {
        {"test_dps", {5, 5, 5}, {0, 1, 2}},
        // damage_first replaces the first hit; damage_last comes at the end.
        {"test_dps_last", {1, 5, 5, 7}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mod);
        EntityPtr enemy = enemy_with_hp(100);
        EntityPtr dps = s.apply(c.mod, enemy);
        const std::vector<Hit> hits = hits_until_gone(enemy, dps);
        ASSERT_EQ(hits.size(), c.values.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].value, c.values[i]) << i;
            // The first hit falls on the routine's first tick, one tick after ts.
            EXPECT_NEAR(hits[i].at, c.times[i], 1.5 * k_tick) << i;
        }
    }
}

TEST_F(DamageModifiers, VisFilterRefusesDps) {
    EntityPtr banned = enemy_with_hp(100);
    // The ban is added to the existing bits, so the two enemies differ only in `F_BLOOD`.
    set_bans(*banned->vis, banned->vis->bans | F_BLOOD);
    EntityPtr plain = enemy_with_hp(100);
    EntityPtr on_banned = s.apply("mod_blood", banned);
    EntityPtr on_plain = s.apply("mod_blood", plain);
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(on_banned));
    EXPECT_TRUE(s.b.in_world(on_plain));
    EXPECT_DOUBLE_EQ(*banned->health->hp, 100);
    EXPECT_DOUBLE_EQ(*plain->health->hp, 100 - 25) << "10 + 15 per level, at level 1";
    EXPECT_FALSE(s.b.made("fx_bleeding").empty());
}

// 45 ticks are 1.5 s, by which time the hits at 0 and 1 s have landed. Renewing there moves the
// end to about 4.5 s, which leaves hits at 2, 3 and 4 s: five in all, or 25 hp.
TEST_F(DamageModifiers, ReappliedDpsRenewsItsClockAndKeepsItsRhythm) {
    EntityPtr enemy = enemy_with_hp(100);
    EntityPtr dps = s.apply("test_dps", enemy);
    s.b.ticks(45);
    EntityPtr again = s.apply("test_dps", enemy);
    s.b.ticks(1);
    // The second application renews the first modifier, and its own entity does not enter the
    // world.
    EXPECT_FALSE(s.b.in_world(again));
    std::vector<Hit> hits = hits_until_gone(enemy, dps);
    // Hits 1 and 2 s after the first, then 3 and 4 s within the renewed 3 s.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_DOUBLE_EQ(*enemy->health->hp, 100 - 5 * 5);
    EXPECT_NEAR(hits[1].at - hits[0].at, 1.0, 1.5 * k_tick);
    EXPECT_NEAR(hits[2].at - hits[1].at, 1.0, 1.5 * k_tick);
}

TEST_F(DamageModifiers, PoisonNeverKills) {
    struct Case {
        double hp;
        std::vector<double> first_hits;
    };
    // At 1 hp each draw is cut to 0, so no loss is noted. At 5 hp a hit of 3 leaves 2, the next is
    // cut to 1, and later ones take nothing.
    const Case cases[] = {{1, {}}, {5, {3, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp);
        EntityPtr enemy = enemy_with_hp(c.hp);
        EntityPtr poison = s.apply("mod_poison", enemy);
        const std::vector<Hit> hits = hits_until_gone(enemy, poison);
        ASSERT_EQ(hits.size(), c.first_hits.size());
        for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i].value, c.first_hits[i]);
        EXPECT_DOUBLE_EQ(*enemy->health->hp, 1);
        EXPECT_FALSE(enemy->health->dead);
    }
}

TEST_F(DamageModifiers, HpsHealsUpToTheMaximumAndCountsWhatItAdded) {
    // The log must be listening before the modifier is applied, because the first heal comes on
    // its first tick.
    SignalLog healed{s.b.stage.signals, "entity-healed"};
    EntityPtr soldier = s.unit("test_soldier");
    soldier->health->hp = 85;
    EntityPtr hps = s.apply("test_hps", soldier);
    s.until_gone(hps);
    EXPECT_DOUBLE_EQ(*soldier->health->hp, 100);
    // Counts 10 and 5, not the three full heals of the template. The fallback of -1 would expose a
    // counter that was never set.
    EXPECT_DOUBLE_EQ(soldier->health->hp_healed.value_or(-1), 15);
    // Heals at 0, 1 and 2 s of a 2.5 s modifier: 10, 5, then 0 at full health.
    ASSERT_EQ(healed.calls.size(), 3u);
    EXPECT_EQ(healed.calls[0][2], Value(10.0));
    EXPECT_EQ(healed.calls[1][2], Value(5.0));
    EXPECT_EQ(healed.calls[2][2], Value(0.0));
    // The signal carries the modifier id, the target id and the healed amount, in that order.
    EXPECT_EQ(healed.calls[0][1], Value(static_cast<double>(soldier->id)));
}

TEST_F(DamageModifiers, HpsAtFullHealthNeedsTheSkipCheck) {
    SignalLog healed{s.b.stage.signals, "entity-healed"};
    EntityPtr soldier = s.unit("test_soldier");
    EntityPtr plain = s.apply("test_hps", soldier);
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(plain));
    EXPECT_TRUE(healed.calls.empty());
    EntityPtr any = s.apply("test_hps_any", soldier);
    s.b.ticks(2);
    EXPECT_TRUE(s.b.in_world(any));
    // The admitted modifier makes its first heal even with nothing to restore, so one signal with
    // 0 tells it apart from the refused one.
    ASSERT_EQ(healed.calls.size(), 1u);
    EXPECT_EQ(healed.calls[0][2], Value(0.0));
    EXPECT_DOUBLE_EQ(*soldier->health->hp, 100);
}

TEST_F(DamageModifiers, HealOnDamageHealsByAShareOfTheTrackedHits) {
    EntityPtr soldier = s.unit("test_soldier");
    soldier->health->hp = 50;
    EntityPtr heal = s.apply("test_heal_on_damage", soldier);
    EntityPtr dps = s.apply("test_dps", soldier);
    s.b.ticks(1);
    ASSERT_TRUE(s.b.in_world(heal));
    const double before = *soldier->health->hp;
    // The tracked hits are written by hand as id and amount. They sum to 16 and the gain is 8, so
    // the template's share is one half; the hit of 0 adds nothing.
    soldier->track_damage->damaged = {{7, 10}, {8, 6}, {9, 0}};
    s.b.ticks(1);
    EXPECT_DOUBLE_EQ(*soldier->health->hp, before + 8);
    EXPECT_TRUE(soldier->track_damage->damaged.empty());
    s.b.ticks(1);
    // The heal also strips the modifiers named in its list, here the damage over time applied
    // above.
    EXPECT_TRUE(s.b.made("test_dps").empty()) << "heal_remove_modifiers";
    soldier->track_damage->damaged = {{7, 500}};
    s.b.ticks(1);
    EXPECT_DOUBLE_EQ(*soldier->health->hp, 100) << "clamped";
}

TEST_F(DamageModifiers, HealOnKillHealsPerKill) {
    EntityPtr soldier = s.unit("test_soldier");
    soldier->health->hp = 50;
    EntityPtr heal = s.apply("test_heal_on_kill", soldier);
    s.b.ticks(2);
    ASSERT_TRUE(s.b.in_world(heal));
    // Two kills raise 50 to 80, which is 15 for each; the ids themselves do not matter to the
    // heal.
    soldier->track_kills->killed = {3, 4};
    s.b.ticks(1);
    EXPECT_DOUBLE_EQ(*soldier->health->hp, 80);
    EXPECT_TRUE(soldier->track_kills->killed.empty());
    soldier->health->dead = true;
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(heal)) << "ends with its holder";
}

TEST_F(DamageModifiers, HealOnModifiersNeedTheirTrackers) {
    EntityPtr enemy = s.unit("test_enemy");
    EntityPtr on_damage = s.apply("test_heal_on_damage", enemy);
    EntityPtr on_kill = s.apply("test_heal_on_kill", enemy);
    s.b.ticks(1);
    EXPECT_FALSE(s.b.in_world(on_damage));
    EXPECT_FALSE(s.b.in_world(on_kill));
    const std::string id = std::to_string(enemy->id);
    // The messages must come in the order in which the modifiers were applied.
    EXPECT_EQ(s.b.logs(LogLevel::error),
              (std::vector<std::string>{
                  "Entity " + id + " has no track_damage component, so mod_heal_on_damage cannot be used",
                  "Entity " + id + " has no track_kills component, so mod_heal_on_kill cannot be used"}));
}

TEST_F(DamageModifiers, InstantModifiersActAndNeverStay) {
    EntityPtr soldier = s.unit("test_soldier");
    soldier->health->hp = 50;
    EntityPtr enemy = enemy_with_hp(100);
    // The soldier is passed as the source: the lifesteal heals it by 30 although the modifier was
    // applied to the enemy.
    EntityPtr steal = s.apply("test_lifesteal", enemy, {}, soldier->id);
    EntityPtr hit = s.apply("test_hit", enemy, {}, soldier->id);
    s.b.ticks(1);
    EXPECT_DOUBLE_EQ(*soldier->health->hp, 80);
    EXPECT_DOUBLE_EQ(*enemy->health->hp, 88);
    EXPECT_FALSE(s.b.in_world(steal));
    EXPECT_FALSE(s.b.in_world(hit));
    EXPECT_TRUE(get_modifiers(s.b.store(), enemy).empty());
    // A lifesteal never heals past the maximum.
    s.apply("test_lifesteal", enemy, {}, soldier->id);
    s.b.ticks(1);
    EXPECT_DOUBLE_EQ(*soldier->health->hp, 100);
}

}  // namespace
}  // namespace zq
