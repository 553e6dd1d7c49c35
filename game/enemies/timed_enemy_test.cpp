/*
 * Checks how an enemy with a limited life leaves the world. Small templates made here give it a
 * life of 2 s, and a scene runs it tick by tick. One test lets the time run out in several
 * situations and compares the moment of leaving, the effect, the gold and the lives; the other
 * sets death against the time limit and runs an enemy without one.
 */
#include "game/enemies/timed_enemy.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

// A stand-in walker with a 2 s life and a melee blow: it can be caught
// walking, fighting, stunned or rising when its time runs out.
void timed_templates(EntityDb& db) {
    // The gold is above zero so that a payment on leaving would show, and the blow of 1 damage
    // each second keeps a fight going without ending it quickly.
    Catalogue c(db, TemplateOptions{});
    c.t("t_timed", "enemy")
        .comps({"melee"})
        .set([](Entity& e) {
            e.motion->max_speed = 20;
            e.health->hp_max = 100;
            e.enemy->gold = 10;
            e.melee->attacks[0]->cooldown = 1;
            e.melee->attacks[0]->damage_min = 1;
            e.melee->attacks[0]->damage_max = 1;
            e.extra.set("duration", 2);
            e.extra.set("timeout_fx", "t_timeout_fx");
        })
        .main_script({"enemy_basic.insert", "enemy_mixed_timed.update"});
    // An empty value is no number, which switches the time limit off while the rest of the parent
    // template stays.
    c.t("t_untimed", "t_timed").set([](Entity& e) { e.extra.set("duration", Value()); });
    c.t("t_timeout_fx", "fx");
}

// What the enemy is doing when its time runs out.
enum class Meanwhile { walking, fighting, stunned, raised };

// The name labels the failures of its case.
struct TimedCase {
    const char* name;
    Meanwhile meanwhile;
};

// Runs each situation at each tick rate, in a fresh scene every time.
TEST(TimedEnemy, LeavesAtItsDurationWithItsEffectAndNoGoldWhateverItIsDoing) {
    const TimedCase cases[] = {{"walking", Meanwhile::walking},
                               {"fighting a soldier", Meanwhile::fighting},
                               {"stunned", Meanwhile::stunned},
                               {"raised first", Meanwhile::raised}};
    for (double tick : k_tick_rates) {
        for (const TimedCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(tick));
            EnemyScene s({&timed_templates}, tick);
            EntityPtr e = s.b.db().create_entity("t_timed");
            e->nav_path->ni = 10;
            const Vec2 at = *s.b.path_db.node_pos({1, 1, 10});
            e->pos->x = at.x;
            e->pos->y = at.y;
            // Set before the enemy is inserted, because its routine looks at the sprite's name
            // once, at its start.
            if (c.meanwhile == Meanwhile::raised) e->render->sprites[0]->name = Name("raise");
            s.b.stage.sim.queue_insert_entity(e);
            const double start = s.b.now();
            // Lets the routine start before a fight or a stun is set up.
            s.b.ticks(1);
            if (c.meanwhile == Meanwhile::fighting) {
                EntityPtr soldier = s.unit_at("scene_soldier", {at.x + 30, at.y});
                // The fight is tied by hand on both sides: the enemy lists its blocker and the
                // soldier targets the enemy.
                e->enemy->blockers = {soldier->id};
                soldier->soldier->target_id = e->id;
            }
            // Nothing takes this stun back, so it outlasts the enemy's life.
            if (c.meanwhile == Meanwhile::stunned) stun_inc(e);
            const double gold = s.store().player_gold;
            const double lives = s.store().lives;
            s.b.ticks_until([&] { return e->pending_removal; }, s.ticks_of(3));
            // A blow under way is not cut: the fight breaks at its next test,
            // within one attack.
            const double late = c.meanwhile == Meanwhile::fighting ? 1 : 2 * tick;
            // With a tick of 0.1, a walking enemy must leave between 1.9 and 2.2 s after the
            // start, a fighting one between 1.9 and 3 s.
            EXPECT_GE(s.b.now() - start, 2 - tick);
            EXPECT_LE(s.b.now() - start, 2 + late + 1e-9);
            ASSERT_EQ(s.b.made("t_timeout_fx").size(), 1u);
            EXPECT_EQ(s.b.made("t_timeout_fx")[0]->pos->x, e->pos->x);
            // The loop above stops as soon as the removal is marked; these ticks let it be carried
            // out.
            s.b.ticks(2);
            EXPECT_FALSE(s.b.in_world(e));
            EXPECT_FALSE(e->health->dead);
            EXPECT_EQ(s.store().player_gold, gold);
            EXPECT_EQ(s.store().lives, lives);
        }
    }
}

// Covers the order of the two endings, then the case with no time limit.
TEST(TimedEnemy, DeathComesFirstAndAnUntimedEnemyNeverLeaves) {
    {
        // Dead in the tick before the life time runs out: both hold at the
        // next pass, and the death wins.
        EnemyScene s({&timed_templates});
        const double start = s.b.now();
        EntityPtr e = s.enemy_at_node("t_timed", 10);
        const double tick = s.store().tick_length;
        // Stops about two ticks short of 2 s; the tiny margin absorbs rounding in the summed
        // ticks.
        s.b.ticks_until([&] { return s.b.now() >= start + 2 - 2 * tick - 1e-9; }, 200);
        EntityPtr d = s.b.db().create_entity("damage");
        // Ten times the enemy's full health, so one hit kills.
        d->damage->value = 1000;
        d->damage->damage_type = DAMAGE_TRUE;
        d->damage->target_id = e->id;
        queue_damage(s.store(), d);
        s.b.ticks(2);
        EXPECT_TRUE(e->health->dead);
        EXPECT_TRUE(s.b.made("t_timeout_fx").empty());
    }
    {
        EnemyScene s({&timed_templates});
        EntityPtr e = s.enemy_at_node("t_untimed", 10);
        // Well past the 2 s its parent template would allow.
        s.run(5);
        EXPECT_TRUE(s.b.in_world(e));
        // Started at node 10, so being past node 20 shows that it kept walking and did not merely
        // stay in the world.
        EXPECT_GT(e->nav_path->ni, 20);
    }
}

}  // namespace
}  // namespace zq::game
