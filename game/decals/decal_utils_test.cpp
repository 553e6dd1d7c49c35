/*
 * Drives the decal routines on a simulated stage and checks what the sprites show, when the decals
 * leave and that the position record is shared. Timing cases run at 30 and 60 ticks a second, so a
 * result that depends on the tick length shows up. The stage's destructor also fails a test that
 * logged an error.
 */
#include <gtest/gtest.h>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/script/step_kit.hpp"
#include "game/decals/decal_templates.hpp"
#include "game/decals/decal_utils.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

struct DecalStage {
    BehaviourStage b{{&register_decal_behaviours}, {&register_game_decal_templates}};
    explicit DecalStage(double tick = 1.0 / 30) { b.start(tick); }
    ~DecalStage() { EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{}); }

    /// A unit showing `animation`, and a tracking decal on it.
    std::pair<EntityPtr, EntityPtr> tracked(std::string_view animation) {
        const EntityPtr unit = b.spawn_at("enemy", {300, 300});
        unit->render->sprites.front()->name = Name(animation);
        // The unit must be in the store before the decal's routine looks up its id, hence this
        // tick; the two further down let the decal enter and pick its animation.
        b.ticks(1);
        EntityPtr decal = b.db().create_entity("decal_track_target_zq6");
        decal->extra.set("target_id", static_cast<double>(unit->id));
        b.stage.sim.queue_insert_entity(decal);
        b.ticks(2);
        return {unit, decal};
    }
};

TEST(TrackingDecal, PicksTheKindByTheTargetsAnimationAndItsExclusions) {
    struct Case {
        const char* animation;
        const char* shown;
    };
    // "walkingUp" contains both texts and reaches "back" through the front kind's exclusion;
    // "idle" contains neither, so neither animation may show.
    const Case cases[] = {{"walkingDown", "front"}, {"walkingUp", "back"}, {"idle", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.animation);
        DecalStage s;
        auto [unit, decal] = s.tracked(c.animation);
        if (*c.shown) {
            EXPECT_EQ(decal->render->sprites.front()->name, Name(c.shown));
        } else {
            EXPECT_NE(decal->render->sprites.front()->name, Name("front"));
            EXPECT_NE(decal->render->sprites.front()->name, Name("back"));
        }
    }
    EXPECT_FALSE(animation_matches("walkingUp", "walk", Value(Table::make({"run", "Up"}))));
    EXPECT_TRUE(animation_matches("walkingDown", "walk", Value(Table::make({"run", "Up"}))));
}

TEST(TrackingDecal, SharesTheRecordAndEndsCleanlyWhenTheTargetGoes) {
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        DecalStage s(tick);
        auto [unit, decal] = s.tracked("walkingDown");
        // Pointer equality, since equal coordinates alone would not prove sharing.
        ASSERT_EQ(decal->pos.get(), unit->pos.get());
        unit->pos->x = 350;
        EXPECT_EQ(decal->pos->x, 350);
        s.b.stage.sim.queue_remove_entity(unit);
        s.b.ticks(3);
        EXPECT_FALSE(s.b.in_world(unit));
        EXPECT_FALSE(s.b.in_world(decal));
        // The shared record is the decal's own to keep.
        ASSERT_TRUE(decal->pos);
        EXPECT_EQ(decal->pos->x, 350);
    }
}

TEST(InLoopOut, RunsItsPhasesAndSkipsAMissingIdle) {
    struct Case {
        const char* name;
        bool idle;
        double seconds;  // start and end run one animation each (animation_frames), plus the idle
    };
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        for (const Case c : {Case{"with idle", true, 1}, Case{"without idle", false, 0}}) {
            SCOPED_TRACE(testing::Message() << c.name << " tick " << tick);
            DecalStage s(tick);
            EntityPtr e = s.b.db().create_entity("decal_in_loop_out_zq6");
            // An empty value overrides the template's name, so the routine skips the idle phase
            // and its wait.
            if (!c.idle) e->extra.set("animation_idle", Value());
            const double start = s.b.now();
            s.b.stage.sim.queue_insert_entity(e);
            // The decal is only queued here and not yet in the world, so the clock test stops the
            // condition from holding before the first tick.
            const int ticks = s.b.ticks_until([&] { return !s.b.in_world(e) && s.b.now() > start; }, 600);
            const double anim = s.b.animations.frames / 30.0;
            // Insertion, the end of each animation and the removal each take a tick.
            EXPECT_NEAR(ticks * tick, 2 * anim + c.seconds, 5 * tick + 1e-9);
            // The handle outlives the removal, so the last animation can still be read.
            EXPECT_EQ(e->render->sprites.front()->name, Name("end"));
        }
    }
}

}  // namespace
}  // namespace zq::game
