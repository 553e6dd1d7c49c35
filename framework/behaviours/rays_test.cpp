/*
 * Fires two test beams on a tower stage and checks their stretch, the tick of the strike, the loss
 * of a target and the end of the beam. The templates use round numbers so that the expected scales
 * and times can be worked out by hand. A test aims a beam, changes its free fields before the
 * first tick if needed, then steps the stage and looks up damage records by the beam's id.
 */
#include "framework/behaviours/rays.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/towers_test_stage.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::behaviour_test {
namespace {

// Node 34 of lane 1; the still enemy's hit point is 10 above it.
constexpr int k_node = 34;
// Both points are written out by hand, so they have to be changed together with the lane or the
// node above.
constexpr Vec2 k_feet{298, 300};
constexpr Vec2 k_hit{298, 310};

void register_test_rays(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("fx_test_hit", "fx");
    c.t("test_ray", "bullet")
        .set([](Entity& e) {
            // With an image 100 wide, the x scale read by the tests is the beam's length divided
            // by 100.
            e.extra.set("image_width", 100);
            e.bullet->extra.set("hit_time", 0.2);  // shorter than the 1/3 s animation
            e.bullet->damage_min = 10;
            e.bullet->damage_max = 10;
            e.bullet->hit_fx = Name("fx_test_hit");
            e.bullet->max_track_distance = 20;
        })
        .main_script({"ray_simple.update"});
    c.t("test_ray_enemy", "bullet")
        .set([](Entity& e) {
            e.extra.set("image_width", 100);
            e.bullet->extra.set("hit_time", 0.3);
            e.bullet->damage_min = 10;
            e.bullet->damage_max = 20;
            // A radius above zero sends this beam down the area branch of the strike.
            e.bullet->damage_radius = 50;
        })
        .main_script({"ray_enemy.update"});
}

TEST(RaySimple, StretchesToItsTargetAndStrikesAfterTheDelay) {
    TowerStage b({&register_test_rays});
    b.start();
    EntityPtr enemy = b.enemy_at_node(k_node);
    // From (198, 310) to (298, 310) is 100 units along a level line, hence scale 1 and angle 0
    // below.
    EntityPtr ray = aim(b, "test_ray", {198, 310}, k_hit, enemy->id);
    b.ticks(1);
    const Sprite& s = sprite_at(ray, 1);
    EXPECT_DOUBLE_EQ(s.scale->x, 1.0);  // 100 units over an image of 100
    EXPECT_DOUBLE_EQ(s.r, 0);
    // Read after the first tick, in which the beam's routine started, so the delay is not counted
    // from the moment of aiming.
    const double started = b.now();
    b.ticks_until([&] { return !b.damage_from(ray->id).empty(); }, 30);
    EXPECT_NEAR(b.now() - started, 0.2, 1.0 / 30 + 1e-9);
    EXPECT_EQ(b.damage_from(ray->id).front()->damage->target_id, enemy->id);
    ASSERT_EQ(b.made("fx_test_hit").size(), 1u);
    EXPECT_EQ(pos_of(*b.made("fx_test_hit").front()), k_hit);
    // Without ray_duration the beam stays until its animation ends.
    EXPECT_FALSE(ray->pending_removal);
    b.ticks_until([&] { return ray->pending_removal; }, 30);
}

TEST(RaySimple, TrackingBeamLosesATargetBeyondTheTolerance) {
    TowerStage b({&register_test_rays});
    b.start();
    EntityPtr enemy = b.enemy_at_node(k_node);
    EntityPtr ray = aim(b, "test_ray", {198, 310}, k_hit, enemy->id);
    // The routine reads this flag once, at its start, so it must be set before the first tick.
    ray->extra.set("track_target", true);
    b.ticks(1);
    for (double dx : {5.0, 10.0, 15.0}) {
        // Offsets of 5, 10 and 15 stay within the tolerance of 20, and the beam grows with them to
        // 1.05, 1.10 and 1.15.
        enemy->pos->x = k_feet.x + dx;
        b.ticks(1);
        EXPECT_DOUBLE_EQ(sprite_at(ray, 1).scale->x, (100 + dx) / 100) << dx;
    }
    // This jump is seen on the fourth tick after the start, still before the strike at 0.2 s,
    // which is the sixth.
    enemy->pos->x = k_feet.x + 30;  // 30 from the first aim point: past 20
    b.ticks_until([&] { return !b.made("fx_test_hit").empty(); }, 30);
    EXPECT_TRUE(b.damage_from(ray->id).empty());
    // The impact lands at the last end point within reach, (313, 310), and not at the place the
    // enemy jumped to.
    EXPECT_EQ(pos_of(*b.made("fx_test_hit").front()), (Vec2{k_hit.x + 15, k_hit.y}));
}

TEST(RaySimple, DeadTargetIsStillStruckButEndsADurationBeam) {
    struct Case {
        std::optional<double> ray_duration;
        int ticks_left_after_strike;  // at most
    };
    // The animation lasts 10 frames; a dead target ends a duration beam at once.
    const Case cases[] = {{std::nullopt, 12}, {2.0, 1}};
    for (const Case& c : cases) {
        TowerStage b({&register_test_rays});
        b.start();
        EntityPtr enemy = b.enemy_at_node(k_node);
        EntityPtr ray = aim(b, "test_ray", {198, 310}, k_hit, enemy->id);
        if (c.ray_duration) ray->extra.set("ray_duration", *c.ray_duration);
        b.ticks(3);
        // Three ticks in, the beam is still waiting to strike, so the enemy dies between aiming
        // and impact.
        enemy->health->dead = true;
        b.ticks_until([&] { return !b.damage_from(ray->id).empty(); }, 30);
        EXPECT_EQ(b.damage_from(ray->id).front()->damage->target_id, enemy->id);
        const int left = b.ticks_until([&] { return ray->pending_removal; }, 30);
        EXPECT_LE(left, c.ticks_left_after_strike) << c.ray_duration.has_value();
        if (!c.ray_duration) {
            // More than one tick left proves that the death did not cut short a beam that waits
            // for its animation.
            EXPECT_GT(left, 1);
        }
    }
}

// A ray strikes and ends the same number of ticks after it starts wherever
// it starts: 0.1 s is 3 ticks at 1/30 s and 6 at 1/60 s, 0.5 s 15 and 30.
TEST(RayTiming, StrikesAndEndsTheSameTicksAfterEveryStartTick) {
    struct Case {
        const char* ray;
        double hit_time;
        double duration;
    };
    // A duration of 0 means the end is not checked: the enemy beam lasts as long as its animation.
    const Case cases[] = {{"test_ray", 0.1, 0.5}, {"test_ray_enemy", 0.1, 0}};
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.ray) + " at " + std::to_string(tick));
            TowerStage b({&register_test_rays});
            b.start(tick);
            EntityPtr soldier = b.spawn_at("still_soldier", {300, 300});
            // The quotient of two doubles may fall just under a whole number, so it is rounded to
            // the nearest and not cut off.
            const int hit = static_cast<int>(std::lround(c.hit_time / tick));
            const int lasts = static_cast<int>(std::lround(c.duration / tick));
            // The clock value differs at each start, and so does its rounding error. Sixty starts
            // would expose a comparison that is one tick late for some of them.
            for (int start = 0; start < 60; ++start) {
                EntityPtr enemy = b.enemy_at_node(k_node);
                const bool on_soldier = std::string(c.ray) == "test_ray_enemy";
                EntityPtr ray = aim(b, c.ray, {198, 310}, on_soldier ? Vec2{300, 300} : k_hit,
                                    on_soldier ? soldier->id : enemy->id);
                ray->bullet->extra.set("hit_time", c.hit_time);
                if (c.duration > 0) ray->extra.set("ray_duration", c.duration);
                b.ticks(1);  // inserted: the routine's first tick
                int to_hit = 0;
                while (b.damage_from(ray->id).empty() && to_hit < 100) {
                    b.ticks(1);
                    ++to_hit;
                }
                ASSERT_EQ(to_hit, hit) << "start " << start;
                if (c.duration > 0) {
                    // Counting goes on from the strike's tick because the duration, too, is
                    // measured from the beam's start.
                    int to_end = to_hit;
                    while (!ray->pending_removal && to_end < 100) {
                        b.ticks(1);
                        ++to_end;
                    }
                    ASSERT_EQ(to_end, lasts) << "start " << start;
                }
                // Removes this round's enemy, as the next round places a new one on the same node.
                b.stage.sim.queue_remove_entity(enemy);
                // Waits 1 to 7 ticks in turn, so that the starts are not evenly spaced.
                b.ticks(1 + start % 7);
            }
        }
    }
}

TEST(RayEnemy, AreaStrikeHurtsSoldiersAroundTheEndEvenWithoutItsTarget) {
    TowerStage b({&register_test_rays});
    b.start();
    EntityPtr target = b.spawn_at("still_soldier", {300, 300});
    EntityPtr near = b.spawn_at("still_soldier", {340, 300});
    // The neighbour 40 to the side is inside the radius of 50, while 40 along y is outside, since
    // the reach there is 0.7 x 50 = 35.
    EntityPtr below = b.spawn_at("still_soldier", {300, 340});  // beyond 0.7 x 50 vertically
    EntityPtr ray = aim(b, "test_ray_enemy", {400, 300}, {300, 300}, target->id);
    b.ticks(2);
    // Banning ranged attacks in mid-flight makes the beam drop its target, yet the soldier is
    // still hurt as one of those near the end point.
    set_bans(*target->vis, target->vis->bans | F_RANGED);
    b.ticks_until([&] { return !b.damage_from(ray->id).empty(); }, 30);
    // The record seen above is only queued; one more tick gives it time to reach the soldiers' hit
    // points.
    b.ticks(1);
    for (const EntityPtr& hurt : {target, near}) {
        const double taken = damage_taken(hurt);
        EXPECT_GE(taken, 10);
        EXPECT_LE(taken, 20);
        EXPECT_EQ(taken, std::floor(taken));
    }
    EXPECT_EQ(damage_taken(below), 0);
    b.ticks_until([&] { return ray->pending_removal; }, 30);
}

TEST(RayEnemy, LeavesSilentlyWithoutATarget) {
    TowerStage b({&register_test_rays});
    b.start();
    // Stands exactly on the end point, so it would be hurt if the beam struck without a target.
    EntityPtr bystander = b.spawn_at("still_soldier", {300, 300});
    // No entity has this id, so the lookup at the start of the routine finds nothing.
    EntityPtr ray = aim(b, "test_ray_enemy", {400, 300}, {300, 300}, 9999);
    b.ticks(2);
    EXPECT_FALSE(b.in_world(ray));
    b.ticks(20);
    EXPECT_EQ(damage_taken(bystander), 0);
    // A missing target is an ordinary case and must not be logged as an error.
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq::behaviour_test
