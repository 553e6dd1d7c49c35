/*
 * Applies each status modifier to small test units in a world stepped tick by tick, and checks
 * both its effect and that the target gets its earlier state back. A usual case makes a unit, sets
 * the fields the modifier will read, applies a modifier by template name, advances some ticks and
 * looks at the target's components. It then removes the modifier or waits for it to go, and looks
 * again. Applying only queues, so a tick must pass before a test can tell whether the modifier was
 * accepted or refused. Many tests repeat the whole cycle over a table of cases or over both orders
 * of removal.
 */
#include "framework/behaviours/status_modifiers.hpp"

#include <gtest/gtest.h>

#include <set>

#include "framework/behaviours/modifiers_test_stage.hpp"
#include "framework/script/vis_flags.hpp"

namespace zq {
namespace {

using modifiers_test::ModifierStage;
using modifiers_test::SignalLog;

class StatusModifiers : public ::testing::Test {
protected:
    // Built anew for each test, but shared by the loops inside one, so each round makes a fresh
    // unit rather than reuse one that an earlier round has changed.
    ModifierStage s;
};

TEST_F(StatusModifiers, MarkFlagsBansAtQueueTimeAndARefusedCopyLeavesNoTrace) {
    EntityPtr enemy = s.unit("test_enemy");
    // The starting bans are kept so that the final check is for an exact return to them, whatever
    // bits the template already had.
    const std::uint32_t before = enemy->vis->bans;
    EntityPtr first = s.apply("test_mark", enemy);
    EXPECT_EQ(enemy->vis->bans, before | F_MOD) << "pushed when queued";
    s.b.ticks(1);
    // A second copy of the same level renews the first and is refused.
    EntityPtr second = s.apply("test_mark", enemy);
    s.b.ticks(1);
    EXPECT_FALSE(s.b.in_world(second));
    EXPECT_EQ(s.b.made("test_mark").size(), 1u);
    // The bits read the same whether F_MOD was pushed once or twice, so this line cannot reveal a
    // push left behind by the refused copy. The last check, after the first mark has ended, can.
    EXPECT_EQ(enemy->vis->bans, before | F_MOD);
    s.until_gone(first);
    EXPECT_EQ(enemy->vis->bans, before);
}

TEST_F(StatusModifiers, MarkFlagsOfTwoTemplatesComeOffInAnyOrder) {
    for (bool first_ends_first : {true, false}) {
        SCOPED_TRACE(first_ends_first);
        EntityPtr enemy = s.unit("test_enemy");
        const std::uint32_t before = enemy->vis->bans;
        EntityPtr a = s.apply("test_mark_endless", enemy);
        EntityPtr b = s.apply("test_mark_other", enemy, [](Entity& m) { m.modifier->duration = -1.0; });
        s.b.ticks(2);
        // One template bans F_MOD and the other F_BLOOD, so the bits left after a removal tell
        // which mark still holds.
        EXPECT_EQ(enemy->vis->bans, before | F_MOD | F_BLOOD);
        const EntityPtr& gone = first_ends_first ? a : b;
        s.b.stage.sim.queue_remove_entity(gone);
        s.b.ticks(1);
        EXPECT_EQ(enemy->vis->bans, before | (first_ends_first ? F_BLOOD : F_MOD)) << "the other's bits stay";
        s.b.stage.sim.queue_remove_entity(first_ends_first ? b : a);
        s.b.ticks(1);
        EXPECT_EQ(enemy->vis->bans, before);
    }
}

TEST_F(StatusModifiers, EndlessMarkLastsUntilItsTargetDies) {
    EntityPtr enemy = s.unit("test_enemy");
    EntityPtr mark = s.apply("test_mark_endless", enemy);
    s.b.ticks(300);
    EXPECT_TRUE(s.b.in_world(mark));
    // Only the dead flag is set and the test does not remove the enemy, so the mark has to end by
    // noticing its target's health.
    enemy->health->dead = true;
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(mark));
}

TEST_F(StatusModifiers, TrackTargetEndsPastItsLastNode) {
    EntityPtr enemy = s.unit("test_enemy");
    // The modifier watches the target's node index: 10 and 12 keep it alive, 13 ends it. Testing
    // both 12 and 13 pins the limit to "past" the node, not "at" it.
    enemy->nav_path->ni = 10;
    EntityPtr track = s.apply("test_track", enemy);
    s.b.ticks(30);
    ASSERT_TRUE(s.b.in_world(track));
    // The pointers are compared, not the coordinates: the modifier holds the target's own position
    // record, so it moves along without any copying.
    EXPECT_TRUE(track->pos.get() == enemy->pos.get()) << "shares the target's position";
    enemy->nav_path->ni = 12;
    s.b.ticks(2);
    EXPECT_TRUE(s.b.in_world(track)) << "on the last node it goes on";
    enemy->nav_path->ni = 13;
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(track));
}

TEST_F(StatusModifiers, TrackTargetSitsAtTheMirroredModOffset) {
    EntityPtr enemy = s.unit("test_enemy");
    // Flipped before the modifier is applied. Mirroring negates only x, so the expected offset has
    // -2 across while 14 up is untouched.
    enemy->render->sprites[0]->flip_x = true;
    EntityPtr track = s.apply("test_track", enemy);
    s.b.ticks(2);
    EXPECT_TRUE(track->render->sprites[0]->flip_x);
    EXPECT_EQ(track->render->sprites[0]->offset, (Vec2{-2, 14}));
}

TEST_F(StatusModifiers, StunSpritesTakeTheTargetsSizeAndOffsets) {
    struct Case {
        double size;
        bool flipped;
        const char* prefix;
        Vec2 offset;
    };
    // The template's names by size are small, big, big; the custom offset is mirrored with the sprite.
    const Case cases[] = {{1, false, "stun_small", {5, 20}}, {2, true, "stun_big", {-5, 20}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        EntityPtr enemy = s.unit("test_enemy");
        // Size and flip are set before the stun is applied, as it takes its sprite from the
        // target's state. Size counts from 1 while the lookup is 0-based: size 2 reads the second
        // name, which is big.
        enemy->unit->size = c.size;
        enemy->render->sprites[0]->flip_x = c.flipped;
        EntityPtr stun = s.apply("mod_stun", enemy, [](Entity& m) {
            // Written to the modifier record's free fields, which are read ahead of the entity's.
            // The table has no entry for the enemy's template name, so the lookup falls to
            // `default`.
            m.modifier->extra.set("custom_offsets",
                                  Table::make_record({{"default", Table::make_record({{"x", 5}, {"y", 20}})}}));
        });
        s.b.ticks(2);
        const Sprite& sp = *stun->render->sprites[0];
        // The prefix is optional; an absent one becomes an empty name, so the test fails on the
        // comparison instead of reading a missing value.
        EXPECT_EQ(sp.prefix.value_or(Name("")).view(), c.prefix);
        EXPECT_EQ(sp.name.view(), "loop");
        EXPECT_EQ(sp.flip_x, c.flipped);
        EXPECT_EQ(sp.offset, c.offset);
    }
}

TEST_F(StatusModifiers, FreezeSpritePrefixByFlying) {
    struct Case {
        bool flying;
        const char* prefix;
        Vec2 offset;
    };
    const Case cases[] = {{false, "freeze_ground", {0, 0}}, {true, "freeze_air", {4, 30}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        EntityPtr enemy = s.unit("test_enemy");
        // The bit is added to the flags so that the enemy keeps those its template gave it.
        if (c.flying) enemy->vis->flags |= F_FLYING;
        EntityPtr freeze = s.apply("test_freeze_fx", enemy);
        s.b.ticks(1);
        ASSERT_TRUE(s.b.in_world(freeze));
        const Sprite& sp = *freeze->render->sprites[0];
        EXPECT_EQ(sp.prefix.value_or(Name("")).view(), c.prefix);
        EXPECT_EQ(sp.offset, c.offset);
        s.b.stage.sim.queue_remove_entity(freeze);
        s.until_gone(freeze);
    }
}

TEST_F(StatusModifiers, StunAndFreezeAreRenewedNotStacked) {
    struct Case {
        const char* mod;
        double lasts;
    };
    const Case cases[] = {{"mod_stun", 2.0}, {"mod_freeze", 5.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mod);
        EntityPtr enemy = s.unit("test_enemy");
        EntityPtr first = s.apply(c.mod, enemy);
        s.b.ticks(30);
        EXPECT_TRUE(enemy->unit->is_stunned);
        // Taken just before the second copy is queued, as the renewed duration has to count from
        // here and not from the first application.
        const double renewed_at = s.b.now();
        EntityPtr again = s.apply(c.mod, enemy);
        s.b.ticks(1);
        EXPECT_FALSE(s.b.in_world(again));
        // A count of 1 shows that the refused copy added no stun of its own; a count of 2 would
        // leave the unit stunned after the first one ended.
        EXPECT_EQ(enemy->unit->stun_count, 1);
        s.until_gone(first);
        // For the stun, the end must come at least 2 seconds after the renewal. Without renewal it
        // would come 2 seconds after the first application, which is 30 ticks too early. The small
        // allowance covers rounding of the clock.
        EXPECT_GE(s.b.now(), renewed_at + c.lasts - 1e-6) << "the renewal prolonged it";
        EXPECT_EQ(enemy->unit->stun_count, 0);
        EXPECT_FALSE(enemy->unit->is_stunned);
    }
}

TEST_F(StatusModifiers, StunDurations) {
    struct Case {
        const char* unit;
        const char* stun;
        double lasts;
    };
    // The first two rows share a template and differ only in the unit, 2 seconds against 4 for a
    // hero. The third shows that a hero gets the plain duration from a template that sets no
    // other.
    const Case cases[] = {{"test_enemy", "test_stun_heroes", 2.0},
                          {"test_hero", "test_stun_heroes", 4.0},
                          {"test_hero", "mod_stun", 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + c.stun);
        EntityPtr unit = s.unit(c.unit);
        const double start = s.b.now();
        EntityPtr stun = s.apply(c.stun, unit);
        s.b.ticks(2);
        EXPECT_TRUE(unit->unit->is_stunned);
        s.until_gone(stun);
        // The tolerance covers the few ticks spent on inserting and removing the modifier, which
        // the measured span includes.
        EXPECT_NEAR(s.b.now() - start, c.lasts, 0.1);
        EXPECT_FALSE(unit->unit->is_stunned);
    }
}

// A stun of half a second holds for the same whole number of ticks wherever
// it starts: a tick's time is its number times the tick length, so a span
// read off the clock must forgive the rounding of the subtraction.
TEST(StatusModifierTiming, AHalfSecondStunLastsTheSameTicksFromEveryStartTick) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        modifiers_test::ModifierStage st(tick);
        // Holds the distinct lengths seen, so a single start tick that gives one tick more or less
        // makes the set grow past one entry.
        std::set<int> lengths;
        for (int start = 0; start < 90; ++start) {
            EntityPtr enemy = st.unit("test_enemy");
            EntityPtr stun = st.apply("mod_stun", enemy, [](Entity& m) { m.modifier->duration = 0.5; });
            st.b.ticks(1);
            int stunned = 0;
            // The cap stops the loop if a stun never ends. Half a second is about 15 ticks at 1/30
            // and 30 at 1/60, far below 200.
            while (enemy->unit->is_stunned && stunned < 200) {
                st.b.ticks(1);
                ++stunned;
            }
            lengths.insert(stunned);
            st.b.stage.sim.queue_remove_entity(enemy);
            // Gaps of 1 to 7 ticks spread the starts unevenly over the clock, so that the
            // subtraction meets many different roundings.
            st.b.ticks(1 + start % 7);
        }
        EXPECT_EQ(lengths.size(), 1u) << "lengths seen: " << lengths.size();
    }
}

TEST_F(StatusModifiers, IgnoreStunUnitIsNeitherStunnedNorFrozen) {
    for (const char* mod : {"mod_stun", "mod_freeze"}) {
        SCOPED_TRACE(mod);
        EntityPtr enemy = s.unit("test_enemy");
        enemy->unit->ignore_stun = true;
        EntityPtr m = s.apply(mod, enemy);
        s.b.ticks(5);
        // The modifier is accepted and stays in the world; only its stun is withheld, which the
        // count of 0 confirms.
        EXPECT_TRUE(s.b.in_world(m));
        EXPECT_FALSE(enemy->unit->is_stunned);
        EXPECT_EQ(enemy->unit->stun_count, 0);
    }
}

TEST_F(StatusModifiers, PhasedStunHidesItsTargetAndAlwaysGivesItBack) {
    for (bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted);
        EntityPtr enemy = s.unit("test_enemy");
        EntityPtr stun = s.apply("test_stun_phased", enemy);
        // Enough ticks for the stun to reach the phase in which its target is hidden, so that the
        // interrupted round removes it there.
        s.b.ticks(6);
        EXPECT_TRUE(enemy->render->sprites[0]->hidden);
        EXPECT_FALSE(enemy->ui->can_click);
        EXPECT_TRUE(enemy->health_bar->hidden);
        // When interrupted, the stun is taken out before its routine can finish, so the target
        // must be shown again by the removal. In the other round the routine gets to its own end.
        if (interrupted) s.b.stage.sim.queue_remove_entity(stun);
        s.until_gone(stun);
        EXPECT_FALSE(enemy->render->sprites[0]->hidden);
        EXPECT_TRUE(enemy->ui->can_click);
        EXPECT_FALSE(enemy->health_bar->hidden);
        EXPECT_EQ(enemy->unit->stun_count, 0);
    }
}

TEST_F(StatusModifiers, FreezeShowsAStillCopyAndRestoresItsTarget) {
    EntityPtr enemy = s.unit("test_enemy");
    EntityPtr freeze = s.apply("mod_freeze", enemy);
    s.b.ticks(4);
    // An assertion that stops the test, because the next line takes the first element of this
    // list.
    ASSERT_EQ(s.b.made("decal_freeze_enemy").size(), 1u);
    const EntityPtr copy = s.b.made("decal_freeze_enemy")[0];
    EXPECT_FALSE(copy->render->sprites[0]->animated);
    EXPECT_EQ(copy->render->sprites[0]->extra.get("shader").string_or(""), "p_tint");
    EXPECT_TRUE(enemy->render->sprites[0]->hidden);
    EXPECT_TRUE(enemy->unit->is_stunned);
    s.until_gone(freeze);
    // The freeze is applied at the very start of a fresh stage, so the clock itself gives its
    // length of 5 seconds.
    EXPECT_NEAR(s.b.now(), 5.0, 0.2);
    EXPECT_FALSE(enemy->render->sprites[0]->hidden);
    EXPECT_EQ(enemy->unit->stun_count, 0);
    EXPECT_TRUE(s.b.made("decal_freeze_enemy").empty());
}

TEST_F(StatusModifiers, FreezeEndedEarlyStillUndoesItsWork) {
    // Removed before its copy is made, while the copy is waiting, and once the target is hidden.
    for (int after : {1, 2, 10}) {
        SCOPED_TRACE(after);
        EntityPtr enemy = s.unit("test_enemy");
        EntityPtr freeze = s.apply("mod_freeze", enemy);
        s.b.ticks(after);
        s.b.stage.sim.queue_remove_entity(freeze);
        s.until_gone(freeze);
        // Two further ticks, so that a copy inserted late would be in the world by the time the
        // list is checked.
        s.b.ticks(2);
        EXPECT_FALSE(enemy->render->sprites[0]->hidden);
        // The count is checked beside the flag, since one left off balance would carry over into
        // the next hide or show of this sprite.
        EXPECT_EQ(enemy->render->sprites[0]->hidden_count, 0);
        EXPECT_EQ(enemy->unit->stun_count, 0);
        EXPECT_TRUE(s.b.made("decal_freeze_enemy").empty());
    }
}

TEST_F(StatusModifiers, FreezeReplacedByAHigherLevelKeepsOneStun) {
    EntityPtr enemy = s.unit("test_enemy");
    EntityPtr low = s.apply("mod_freeze", enemy);
    s.b.ticks(10);
    EntityPtr high = s.apply("mod_freeze", enemy, [](Entity& m) { m.modifier->level = 2; });
    s.b.ticks(10);
    EXPECT_FALSE(s.b.in_world(low));
    EXPECT_TRUE(s.b.in_world(high));
    // The higher level replaces the lower one, whose stun must come off as the new one goes on: 2
    // would mean it was left behind, 0 that both were lost. The single copy below follows the same
    // rule.
    EXPECT_EQ(enemy->unit->stun_count, 1);
    EXPECT_EQ(s.b.made("decal_freeze_enemy").size(), 1u);
    s.until_gone(high);
    EXPECT_EQ(enemy->unit->stun_count, 0);
    EXPECT_FALSE(enemy->render->sprites[0]->hidden);
}

TEST_F(StatusModifiers, SlowsComeOffExactlyInAnyOrder) {
    for (bool first_ends_first : {true, false}) {
        SCOPED_TRACE(first_ends_first);
        EntityPtr enemy = s.unit("test_enemy");
        // A duration far longer than the test, so that only the queued removals decide which slow
        // ends first.
        EntityPtr a = s.apply("mod_slow", enemy, [](Entity& m) { m.modifier->duration = 100.0; });
        EntityPtr b = s.apply("test_slow_other", enemy, [](Entity& m) { m.modifier->duration = 100.0; });
        s.b.ticks(2);
        // Both factors multiply the speed: 30 * 0.5 * 0.8 = 12. Taking off the 0.5 leaves 24,
        // taking off the 0.8 leaves 15, and taking off both gives 30 again.
        EXPECT_DOUBLE_EQ(enemy->motion->max_speed, 30 * 0.5 * 0.8);
        s.b.stage.sim.queue_remove_entity(first_ends_first ? a : b);
        s.b.ticks(1);
        EXPECT_DOUBLE_EQ(enemy->motion->max_speed, first_ends_first ? 30 * 0.8 : 30 * 0.5);
        s.b.stage.sim.queue_remove_entity(first_ends_first ? b : a);
        s.b.ticks(1);
        EXPECT_DOUBLE_EQ(enemy->motion->max_speed, 30);
    }
}

// A slow to 0 stops its target only while it lasts, whatever else slows it.
TEST_F(StatusModifiers, SlowsOfZeroComeOffExactlyInAnyOrder) {
    struct Case {
        double first, second;
    };
    // A factor of 0 cannot be divided out again, so the value given by the other factors has to be
    // kept aside. With 0 and 0.8 the speed is 0, and removing the 0 must bring back 24. With two
    // zeros it stays 0 until the second is gone.
    const Case cases[] = {{0, 0.8}, {0.5, 0}, {0, 0}};
    for (const Case& c : cases) {
        for (bool first_ends_first : {true, false}) {
            SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second) + " " +
                         std::to_string(first_ends_first));
            EntityPtr enemy = s.unit("test_enemy");
            EntityPtr a = s.apply("mod_slow", enemy, [&](Entity& m) {
                m.modifier->duration = 100.0;
                // The factor is changed before the modifier enters the world, so the slow is
                // applied with the case's value and not the template's.
                m.slow->factor = c.first;
            });
            EntityPtr b = s.apply("test_slow_other", enemy, [&](Entity& m) {
                m.modifier->duration = 100.0;
                m.slow->factor = c.second;
            });
            s.b.ticks(2);
            EXPECT_DOUBLE_EQ(enemy->motion->max_speed, 30 * c.first * c.second);
            s.b.stage.sim.queue_remove_entity(first_ends_first ? a : b);
            s.b.ticks(1);
            EXPECT_DOUBLE_EQ(enemy->motion->max_speed, 30 * (first_ends_first ? c.second : c.first));
            s.b.stage.sim.queue_remove_entity(first_ends_first ? b : a);
            s.b.ticks(1);
            EXPECT_DOUBLE_EQ(enemy->motion->max_speed, 30);
        }
    }
}

TEST_F(StatusModifiers, SlowRefusals) {
    EntityPtr picky_target = s.unit("test_other_enemy");
    EntityPtr invulnerable = s.unit("test_enemy");
    invulnerable->motion->invulnerable = true;
    EntityPtr dead = s.unit("test_enemy");
    dead->health->dead = true;
    // Three separate grounds for refusal: another template, an invulnerable unit and a dead one.
    // The unchanged speed shows that a refused slow leaves nothing to undo.
    for (const EntityPtr& target : {picky_target, invulnerable, dead}) {
        EntityPtr slow = s.apply("test_slow_picky", target);
        s.b.ticks(1);
        EXPECT_FALSE(s.b.in_world(slow)) << target->id;
        EXPECT_DOUBLE_EQ(target->motion->max_speed, 30);
    }
    // The counterpart: a plain enemy takes the same slow, so the refusals above come from the
    // targets and not from the slow itself.
    EntityPtr plain = s.unit("test_enemy");
    EntityPtr slow = s.apply("test_slow_picky", plain);
    s.b.ticks(1);
    EXPECT_TRUE(s.b.in_world(slow));
}

// Two silences of different templates: the enemy gets its magic back only
// when the last one ends, whichever ends first.
TEST_F(StatusModifiers, OverlappingSilencesAreCounted) {
    struct Case {
        const char* first;
        int ticks_before_second;
        const char* second;
    };
    // short (1 s) inside long (2 s); long, then a short one that outlasts it.
    const Case cases[] = {{"test_silence_long", 0, "test_silence"}, {"test_silence_long", 45, "test_silence"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks_before_second);
        EntityPtr enemy = s.unit("test_enemy");
        EntityPtr first = s.apply(c.first, enemy);
        s.b.ticks(1 + c.ticks_before_second);
        EntityPtr second = s.apply(c.second, enemy);
        s.b.ticks(1);
        EXPECT_FALSE(enemy->enemy->can_do_magic);
        EXPECT_FALSE(enemy->enemy->can_accept_magic);
        const EntityPtr& ends_first = c.ticks_before_second == 0 ? second : first;
        const EntityPtr& ends_last = c.ticks_before_second == 0 ? first : second;
        s.until_gone(ends_first);
        // If the other silence had already gone too, the checks below would say nothing about the
        // counting, so the test stops here.
        ASSERT_TRUE(s.b.in_world(ends_last));
        EXPECT_FALSE(enemy->enemy->can_do_magic) << "the other silence still holds";
        EXPECT_FALSE(enemy->enemy->can_accept_magic);
        s.until_gone(ends_last);
        EXPECT_TRUE(enemy->enemy->can_do_magic);
        EXPECT_TRUE(enemy->enemy->can_accept_magic);
    }
}

TEST_F(StatusModifiers, SilenceNeedsALivingEnemy) {
    EntityPtr soldier = s.unit("test_soldier");
    EntityPtr on_soldier = s.apply("test_silence", soldier);
    EntityPtr enemy = s.unit("test_enemy");
    // Listening starts before any tick has run, so a signal from either of the two queued silences
    // would be caught.
    SignalLog applied{s.b.stage.signals, "mod-applied"};
    EntityPtr on_enemy = s.apply("test_silence", enemy);
    s.b.ticks(1);
    EXPECT_FALSE(s.b.in_world(on_soldier));
    EXPECT_TRUE(s.b.in_world(on_enemy));
    // One call for two queued silences: the one refused on the soldier must not announce itself as
    // applied.
    ASSERT_EQ(applied.calls.size(), 1u);
    // Entities appear in the signal as their ids, held as numbers, hence the cast to double.
    EXPECT_EQ(applied.calls[0][0], Value(static_cast<double>(on_enemy->id)));
    EXPECT_EQ(applied.calls[0][1], Value(static_cast<double>(enemy->id)));
}

}  // namespace
}  // namespace zq
