#include "game/enemies/enemy_loop.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

void loop_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_walker", "enemy").set([](Entity& e) { e.motion->max_speed = 30; }).main_script({"enemy_basic.insert"});
}

TEST(LatchedTrigger, SearchesAtMostEveryQuarterSecondAndHoldsUntilTaken) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        EnemyScene s({&loop_templates}, tick);
        EntityPtr e = s.enemy_at_node("t_walker", 5);
        int searches = 0;
        bool answer = false;
        bool cooling = false;
        LatchedTrigger trigger([&](Store&, const EntityPtr&) { ++searches; return answer; },
                               [&](const Store&, const EntityPtr&) { return cooling; },
                               -std::numeric_limits<double>::infinity());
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
        cooling = true;
        s.run(1);
        EXPECT_FALSE(trigger.check(s.store(), e));
        EXPECT_EQ(searches, 5);
        cooling = false;
        e->enemy->can_do_magic = false;
        answer = true;
        EXPECT_FALSE(trigger.check(s.store(), e));
        EXPECT_EQ(searches, 5);
    }
}

TEST(CooldownTests, StrictAndAtLeastDifferOnlyAtTheBoundary) {
    EnemyScene s({&loop_templates});
    s.run(1);
    Attack a;
    a.cooldown = 1;
    a.ts = 0;
    const double now = s.store().tick_ts;
    ASSERT_NEAR(now, 1 + 1.0 / 30 * 1, 1.0 / 30 + 1e-9);
    a.ts = now - 1;
    EXPECT_TRUE(cooldown_reached(s.store(), a));
    EXPECT_FALSE(cooldown_passed(s.store(), a));
    a.ts = now - 1.01;
    EXPECT_TRUE(cooldown_passed(s.store(), a));
}

}  // namespace
}  // namespace zq::game
