/*
 * Runs the effect modifier on an enemy through each way it can end, at two tick rates. Every case
 * takes the same path: the effect is past its intro, shares the target's position and mirrors with
 * it, then its end is triggered and the outro must play before it leaves the world. The duration
 * case stops earlier, as its effect has gone by itself.
 */
#include "game/modifiers/track_fx.hpp"

#include <gtest/gtest.h>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/modifiers.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The second template builds on the first and so inherits its three animation names. With a tween
// only the loop is used; the fade takes the place of the start and end animations.
void templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    c.t("test_track_fx", "modifier")
        .comps({"render"})
        .set([](Entity& e) {
            e.modifier->duration = -1;
            e.extra.set("animation_start", "start");
            e.extra.set("animation_loop", "loop");
            e.extra.set("animation_end", "end");
        })
        .main_script({"mod_track_fx.update"});
    // The fade of 0.5 s plays forwards in, backwards out; the tween never removes.
    c.t("test_track_fx_tween", "test_track_fx").comps({"tween"}).set([](Entity& e) {
        e.tween->remove = false;
        e.tween->disabled = true;
        Ref<TweenProp> p = Ref<TweenProp>::make();
        p->keys = {Value(Table::make({0, 0})), Value(Table::make({0.5, 255}))};
        e.tween->props = {p};
    });
}

// As the destructor checks the log, each case needs a stage of its own: an error is then reported
// while the trace still names the case.
struct FxStage {
    BehaviourStage b{{&register_modifier_behaviours, &register_track_fx_behaviours}, {&templates}};
    explicit FxStage(double tick) { b.start(tick); }
    ~FxStage() { EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{}); }
};

TEST(TrackFx, FollowsUntilItsEndAndLeavesWithItsOutro) {
    enum class End { death, removal, duration, last_node };
    struct Case {
        const char* name;
        const char* fx;
        End end;
    };
    const Case cases[] = {
        {"endless until death", "test_track_fx", End::death},
        {"endless until removal", "test_track_fx", End::removal},
        {"duration of 2 s", "test_track_fx", End::duration},
        {"past the last node", "test_track_fx", End::last_node},
        {"tween fade until death", "test_track_fx_tween", End::death},
    };
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " tick " << tick);
            FxStage s(tick);
            const EntityPtr unit = s.b.spawn_at("enemy", {300, 300});
            unit->unit->mod_offset = {3, 20};
            // Starts below the `last_node` of 8 used in one case, so that the effect is not over
            // at once.
            unit->nav_path->ni = 5;
            s.b.ticks(1);
            EntityPtr fx = s.b.db().create_entity(c.fx);
            fx->modifier->target_id = unit->id;
            if (c.end == End::duration) fx->modifier->duration = 2.0;
            if (c.end == End::last_node) fx->modifier->last_node = 8;
            s.b.stage.sim.queue_insert_entity(fx);
            // 40 ticks are 1.33 s at 30 ticks a second and 0.67 s at 60: past either intro, yet
            // short of the 2 s duration.
            s.b.ticks(40);  // past the intro (1/3 s, or the 0.5 s fade)
            ASSERT_TRUE(s.b.in_world(fx));
            // Compares pointers: the effect must hold the very position record of the unit, not a
            // copy with equal coordinates.
            EXPECT_EQ(fx->pos.get(), unit->pos.get());
            EXPECT_EQ(fx->render->sprites.front()->name, Name("loop"));
            // The offset is worked out anew each tick, so one tick after the flip {3, 20} must
            // have become {-3, 20}.
            unit->render->sprites.front()->flip_x = true;
            s.b.ticks(1);
            EXPECT_EQ(fx->render->sprites.front()->offset, (Vec2{-3, 20}));

            const int per_second = static_cast<int>(std::lround(1 / tick));
            // Three more seconds outlast the 2 s duration, while the endless effects must still be
            // there.
            s.b.ticks(3 * per_second);
            EXPECT_EQ(s.b.in_world(fx), c.end != End::duration);
            if (c.end == End::duration) continue;
            if (c.end == End::death) unit->health->dead = true;
            if (c.end == End::removal) s.b.stage.sim.queue_remove_entity(unit);
            // One past `last_node`, since reaching node 8 itself does not end the effect.
            if (c.end == End::last_node) unit->nav_path->ni = 9;
            // Long enough for the loop to see the end and start the outro, far too short for the
            // outro to finish.
            s.b.ticks(2);
            ASSERT_TRUE(s.b.in_world(fx));  // the outro plays
            if (fx->tween) {
                EXPECT_TRUE(fx->tween->reverse);
            } else {
                EXPECT_EQ(fx->render->sprites.front()->name, Name("end"));
            }
            // A second covers the outro, be it the end animation or the 0.5 s fade, and the
            // removal after it.
            s.b.ticks(per_second);
            EXPECT_FALSE(s.b.in_world(fx));
        }
    }
    // A tween without properties has no second key to read, so its fade time is 0.
    EXPECT_DOUBLE_EQ(tween_fade_time(Tween{}), 0);
}

}  // namespace
}  // namespace zq::game
