/*
 * Flies single rays through a simulated stage and checks when they hit, whether they show, what
 * they leave behind and how they end with their tower. Each case builds a fresh RayStage, spawns a
 * target, prepares a ray with its own field changes and hands it to the flight loop. That loop
 * queues the ray, ticks until it has left and records its damage, while a per-tick callback lets a
 * case move the target or remove the tower midway.
 */
#include "game/projectiles/simple_rays.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/modifiers.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The equal damage bounds fix each hit at 10. The image width of 100 matches the distance between
// ray and target, so the expected scale is exactly 1.
void templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    c.t("test_ray", "bullet")
        .set([](Entity& e) {
            e.bullet->damage_min = 10;
            e.bullet->damage_max = 10;
            e.bullet->damage_type = DAMAGE_PHYSICAL;
            e.bullet->extra.set("hit_time", 0.2);
            e.extra.set("image_width", 100);
            // A ray without a duration waits for its animation to finish, so the sprite must not
            // loop.
            e.render->sprites.front()->loop = false;
        })
        .main_script({"ray5_simple.update"});
    // Decals, not timed effects: every one made stays to be counted.
    c.t("test_ray_fx", "decal");
    c.t("test_ray_decal", "decal");
    // Lasts longer than a flight of 400 ticks (about 13 seconds at 1/30), so a modifier that
    // disappears was removed by the ray and did not run out.
    c.t("test_ray_mod", "modifier").set([](Entity& e) { e.modifier->duration = 100.0; });
    c.t("test_tower", "tower");
}

struct RayStage {
    BehaviourStage b{{&register_modifier_behaviours, &register_simple_ray_behaviours}, {&templates}};
    explicit RayStage(double tick = 1.0 / 30) { b.start(tick); }
    // Fails the test that owns the stage if anything was logged as an error during it.
    ~RayStage() { EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{}); }

    // The 1000 hit points outlast six hits of 10, and the zero hit offset keeps the aim on the
    // target's position. The tick brings the enemy into the world before a ray looks it up by id.
    EntityPtr target() {
        EntityPtr e = b.spawn_at("enemy", {400, 300});
        e->health->hp_max = 1000;
        e->unit->hit_offset = {0, 0};
        b.ticks(1);
        return e;
    }
    // Leaves the ray unqueued, so the caller's changes are in place before its routine starts.
    EntityPtr ray(const EntityPtr& target, const std::function<void(Entity&)>& set = {}) {
        EntityPtr r = b.db().create_entity("test_ray");
        place(r, {300, 300});
        r->bullet->to = pos_of(*target);
        r->bullet->target_id = target->id;
        if (set) set(*r);
        return r;
    }
    struct Flight {
        std::vector<double> hit_ticks;  ///< tick of each damage record, 0 = the insertion tick
        bool ever_shown = false;
        int ticks = 0;
    };
    /// Ticks until the ray has left, noting its damage records and whether it showed.
    Flight fly(const EntityPtr& ray, int limit = 400, const std::function<void(int)>& each = {}) {
        b.stage.sim.queue_insert_entity(ray);
        Flight f;
        std::vector<EntityPtr> seen;
        // The ray is still only queued when n is 0, so the world test is skipped for that pass.
        for (int n = 0; n < limit && (n == 0 || b.in_world(ray)); ++n) {
            // Runs before the tick, so a change made at n is seen by the ray in that same tick.
            if (each) each(n);
            b.ticks(1);
            f.ticks = n + 1;
            if (b.in_world(ray) && !ray->render->sprites.front()->hidden) f.ever_shown = true;
            for (const EntityPtr& d : b.store().damage_queue) {
                // Takes records credited to this ray and skips those already noted, since a record
                // may still be queued on a later tick.
                if (d->damage->source_id != ray->id || std::find(seen.begin(), seen.end(), d) != seen.end()) continue;
                seen.push_back(d);
                f.hit_ticks.push_back(n);
            }
        }
        // A ray that is still present when the limit runs out fails here.
        EXPECT_FALSE(b.in_world(ray));
        return f;
    }
};

TEST(SimpleRay, HitsAfterItsHitTimeOrAtOnceForOneFrame) {
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        for (double hit_time : {0.0, 1.0 / 30, 0.2}) {
            SCOPED_TRACE(testing::Message() << "hit_time " << hit_time << " tick " << tick);
            RayStage s(tick);
            const EntityPtr t = s.target();
            const EntityPtr ray = s.ray(t, [&](Entity& r) { r.bullet->extra.set("hit_time", hit_time); });
            const auto f = s.fly(ray);
            ASSERT_EQ(f.hit_ticks.size(), 1u);
            // A hit time of 0.2 gives 6 at ticks of 1/30 and 12 at 1/60. Subtracting the small
            // margin before rounding up stops a quotient just above 6 from becoming 7. One frame
            // or less gives 0 at both tick lengths.
            const double expected = hit_time > 1.0 / 30 + 1e-9 ? std::ceil(hit_time / tick - 1e-9) : 0;
            EXPECT_EQ(f.hit_ticks[0], expected);
            // Stretched from (300, 300) to the target 100 units off.
            EXPECT_DOUBLE_EQ(ray->render->sprites.front()->scale->x, 1.0);
        }
    }
}

// These rays have no `ray_duration`, so the sprite keeps the hidden flag it was given at the
// start.
TEST(SimpleRay, StaysHiddenWithoutADurationUnlessToldToShow) {
    struct Case {
        const char* name;
        Value hide;
        bool shown;
    };
    const Case cases[] = {{"absent", Value(), false}, {"true", Value(true), false}, {"false", Value(false), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RayStage s;
        const EntityPtr t = s.target();
        const EntityPtr ray = s.ray(t, [&](Entity& r) { r.extra.set("hide_during_trajectory", c.hide); });
        EXPECT_EQ(s.fly(ray).ever_shown, c.shown);
    }
}

// The decal counts follow from six hits: the first alone, hits 3 and 6, or all six. A live target
// suppresses the hit effects, so they appear just in the case that loses it.
TEST(SimpleRay, LeavesDecalsByItsHitCountAndHitEffectsOnlyWithoutATarget) {
    struct Case {
        const char* name;
        Value decal_times;
        bool lose_target;
        std::size_t decals;
        std::size_t hits_with_fx;
    };
    // Six hits: 0.2 s, then every 0.2 s over a lasting 1.1 s.
    const Case cases[] = {
        {"a decal on the first hit only", Value(-1), false, 1, 0},
        {"every third hit", Value(3), false, 2, 0},
        {"target lost: effects on every hit", Value(), true, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RayStage s;
        const EntityPtr t = s.target();
        const EntityPtr ray = s.ray(t, [&](Entity& r) {
            r.bullet->hit_decal = Name("test_ray_decal");
            r.bullet->hit_fx = Name("test_ray_fx");
            r.extra.set("hit_decal_times", c.decal_times);
            r.extra.set("hit_fx_only_no_target", true);
            r.extra.set("ray_duration", 1.1);
            r.extra.set("hit_over_duration", true);
            // Slightly under 0.2, so a repeat falls on every sixth tick. Five repeats, at 0.2 to
            // 1.0 after the first hit, fit into the duration of 1.1.
            r.extra.set("hit_cycle_time", 0.19);
            r.extra.set("track_target", true);
        });
        const auto f = s.fly(ray, 400, [&](int n) {
            // The ray was aimed at x = 400, so the gap becomes 100. This happens before the first
            // hit on tick 6, and no hit of that case makes a damage record.
            if (c.lose_target && n == 1) t->pos->x = 500;  // beyond the 64-unit tracking limit
        });
        EXPECT_EQ(s.b.made("test_ray_decal").size(), c.decals);
        EXPECT_EQ(s.b.made("test_ray_fx").size(), c.hits_with_fx);
        EXPECT_EQ(f.hit_ticks.size(), c.lose_target ? 0u : 6u);
        EXPECT_TRUE(f.ever_shown);
    }
    EXPECT_TRUE(ray_hit_leaves_decal(4, std::nullopt));
    EXPECT_FALSE(ray_hit_leaves_decal(2, -1.0));
    EXPECT_TRUE(ray_hit_leaves_decal(6, 3.0));
    EXPECT_FALSE(ray_hit_leaves_decal(4, 3.0));
}

// With a hit time of 0 the modifier is applied before the tower is removed at n = 3. The lasting
// ray would otherwise run for 5 seconds, or 150 ticks, so leaving within 6 shows that it was cut
// short.
TEST(SimpleRay, EndsWhenItsTowerGoesAndTakesItsModifiersInTheLastingForm) {
    for (bool lasting : {false, true}) {
        SCOPED_TRACE(lasting ? "lasting" : "single");
        RayStage s;
        const EntityPtr t = s.target();
        const EntityPtr tower = s.b.spawn_at("test_tower", {300, 280});
        s.b.ticks(1);
        const EntityPtr ray = s.ray(t, [&](Entity& r) {
            r.extra.set("tower_ref", static_cast<double>(tower->id));
            r.bullet->mod = Value("test_ray_mod");
            r.bullet->extra.set("hit_time", 0.0);
            if (lasting) r.extra.set("ray_duration", 5);
        });
        const auto f = s.fly(ray, 400, [&](int n) {
            if (n == 3) s.b.stage.sim.queue_remove_entity(tower);
        });
        EXPECT_LE(f.ticks, 6);
        ASSERT_EQ(s.b.made("test_ray_mod").size(), 0u + (lasting ? 0 : 1));
    }
}

}  // namespace
}  // namespace zq::game
