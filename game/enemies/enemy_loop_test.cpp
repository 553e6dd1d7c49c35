/*
 * Checks the timing rules of LatchedTrigger and the two cooldown tests against a running scene's
 * clock. The search and cooling callbacks read local flags by reference, so the test can change
 * their answers between checks and count the searches made.
 */
#include "game/enemies/enemy_loop.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

TEST(LatchedTrigger, SearchesAtMostEveryQuarterSecondAndHoldsUntilTaken) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        GameEnemyScene s(2, tick);
        EntityPtr e = s.enemy_at_node("enemy_goblin", 5);  // the game's goblin, on whose clock the trigger runs
        int searches = 0;
        bool answer = false;
        bool cooling = false;
        LatchedTrigger trigger([&](Store&, const EntityPtr&) { ++searches; return answer; },
                               [&](const Store&, const EntityPtr&) { return cooling; },
                               -std::numeric_limits<double>::infinity());
        // At 1/30 s a tick, 0.25 s is 7.5 ticks, so passes 0, 8, 16 and 24 search; at 1/60 s,
        // passes 0, 15, 30 and 45 do. Both give four.
        for (int i = 0; i < s.ticks_of(1.0); ++i) {
            EXPECT_FALSE(trigger.check(s.store(), e));
            s.b.ticks(1);
        }
        EXPECT_EQ(searches, 4);
        answer = true;
        s.run(0.25);
        EXPECT_TRUE(trigger.check(s.store(), e));
        answer = false;  // a latched answer holds whatever the search would now say
        s.run(1);
        EXPECT_TRUE(trigger.check(s.store(), e));
        EXPECT_EQ(searches, 5);
        EXPECT_TRUE(trigger.take());
        EXPECT_FALSE(trigger.take());
        // The latch must be taken first: check returns a held answer before it asks about cooling.
        cooling = true;
        s.run(1);
        EXPECT_FALSE(trigger.check(s.store(), e));
        EXPECT_EQ(searches, 5);
        cooling = false;
        // The magic test precedes all others in check, so even a willing search is not run.
        e->enemy->can_do_magic = false;
        answer = true;
        EXPECT_FALSE(trigger.check(s.store(), e));
        EXPECT_EQ(searches, 5);
    }
}

TEST(CooldownTests, StrictAndAtLeastDifferOnlyAtTheBoundary) {
    GameEnemyScene s;
    s.run(1);
    Attack a;
    a.cooldown = 1;
    a.ts = 0;
    const double now = s.store().tick_ts;
    ASSERT_NEAR(now, 1 + 1.0 / 30 * 1, 1.0 / 30 + 1e-9);
    a.ts = now - 1;
    EXPECT_TRUE(cooldown_reached(s.store(), a));
    EXPECT_FALSE(cooldown_passed(s.store(), a));
    // An elapsed 1.01 s is over the cooldown by less than one tick.
    a.ts = now - 1.01;
    EXPECT_TRUE(cooldown_passed(s.store(), a));
}

}  // namespace
}  // namespace zq::game
