// Dazir's scenes on his templates, at 30 and 60 ticks a second, beside one
// straight path along y = 300 (nodes 6 apart from x = 100, the goal to the
// right): his first squads, the cinematic ride and its handshake with the
// stage, the bombardment, the guards, and his boosted moves.
#include "game/heroes/hero_dazir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;
using behaviour_test::SignalLog;

// Health of 5000 keeps the enemies standing through the bombs and the fights of these scenes.
void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_dazir_enemy", 5000);
}

Value point(double x, double y) {
    return Value(Table::make_record({{"x", x}, {"y", y}}));
}

// Builds the list form of `initial_squads_pos`: one record per squad with its post and the offset
// of its start, which matters only when there is a ride.
Value squads(std::initializer_list<std::pair<Vec2, Vec2>> posts) {
    TablePtr list = Table::make({});
    for (const auto& [pos, entry] : posts) {
        list->push(Value(Table::make_record({{"pos", point(pos.x, pos.y)}, {"entry_offset", point(entry.x, entry.y)}})));
    }
    return Value(list);
}

// `before` gets the hero as he is placed, because his behaviour reads the ride and the squads as
// soon as it starts and would miss later edits.
struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    EntityPtr dazir;
    Scene(double tick, Vec2 at, const std::function<void(Entity&)>& before) {
        b.start(tick);
        dazir = hero_kit::place_stage_hero(b, "hero_stage_18_dazir", at, before);
    }
    // Counts from one: 1 is the bombardment, 2 the guards.
    Ref<Attack> timed(std::size_t i) const { return dazir->timed_attacks->list[i - 1]; }
    // Turns seconds into ticks for either rate, so limits mean the same time: about 61 ticks for 2
    // seconds at 30 a second and 121 at 60. The extra tick makes up for the fraction cut off.
    int ticks_for(double seconds) const { return static_cast<int>(seconds / b.stage.store.tick_length) + 1; }
    EntityPtr enemy(double x, std::uint32_t flags = 0) {
        EntityPtr e = hero_kit::enemy_on_path(b, "test_dazir_enemy", x);
        e->vis->flags |= flags;
        return e;
    }
    std::vector<EntityPtr> guards() const {
        std::vector<EntityPtr> all = b.made("soldier_stage_18_royal_guard_initial");
        for (const EntityPtr& g : b.made("soldier_stage_18_royal_guard")) all.push_back(g);
        return all;
    }
    std::vector<EntityPtr> gather(std::string_view name, std::size_t count, int limit) {
        return hero_kit::gather_made(b, name, count, limit);
    }
};

class DazirScenes : public ::testing::TestWithParam<double> {};

// Three posts give six guards, in the order of the posts. The first post, (200, 380), puts its
// pair at (210, 370) and (190, 390), and the second guard's portrait is 6 + 2 = 8.
TEST_P(DazirScenes, WithoutARideHisFirstSquadsStandAtTheirPostsAtOnce) {
    Scene s(GetParam(), {300, 420}, [](Entity& d) {
        d.extra.set("initial_squads_pos", squads({{{200, 380}, {}}, {{300, 380}, {}}, {{400, 380}, {}}}));
    });
    const std::vector<EntityPtr> guards = s.b.made("soldier_stage_18_royal_guard_initial");
    ASSERT_EQ(guards.size(), 6u);
    EXPECT_DOUBLE_EQ(guards[0]->pos->x, 210);
    EXPECT_DOUBLE_EQ(guards[0]->pos->y, 370);
    EXPECT_DOUBLE_EQ(guards[1]->pos->x, 190);
    EXPECT_DOUBLE_EQ(guards[1]->pos->y, 390);
    EXPECT_EQ(guards[0]->render->sprites[0]->prefix, std::optional<Name>(Name("soldier_stage_18_royal_guard1")));
    EXPECT_EQ(guards[1]->info->portrait, std::optional<Name>(Name("gui_bottom_info_image_soldiers_0008")));
    EXPECT_EQ(guards[1]->reinforcement->extra.get("squad_id").number_or(0), static_cast<double>(guards[0]->id));
    s.b.ticks(30);
    // Without a ride he has nothing to report to the stage, so both flags must stay unset.
    for (const char* flag : {"cinematic_entrance_done", "cinematic_look_done"})
        EXPECT_FALSE(s.dazir->extra.get(flag).truthy()) << flag;
}

// He starts 120 below the bottom border and rides up to y = 300. The test plays the stage's part
// in the handshake by setting the two look flags itself.
TEST_P(DazirScenes, TheRideHandsOverToTheStageThroughItsFlags) {
    Scene s(GetParam(), {400, -120}, [](Entity& d) {
        d.extra.set("cinematic_entrance_to", point(400, 300));
        d.extra.set("initial_squads_pos", squads({{{360, 330}, {-40, -30}}, {{440, 330}, {40, -30}}}));
    });
    // The log has to exist before the ride begins, since the signal is sent during it.
    SignalLog balloons(s.b.stage.signals, "show-balloon_tutorial-pos");
    s.b.ticks_until([&] { return s.dazir->extra.get("cinematic_entrance_done").truthy(); }, s.ticks_for(30));
    EXPECT_DOUBLE_EQ(s.dazir->pos->y, 300) << "exactly on his destination";
    ASSERT_EQ(balloons.calls.size(), 1u);
    EXPECT_EQ(balloons.calls[0][0], Value("S18_TRANS_01"));
    const std::vector<EntityPtr> escort = s.b.made("soldier_stage_18_royal_guard_initial");
    ASSERT_EQ(escort.size(), 4u);
    for (const EntityPtr& g : escort) {
        const bool there = std::hypot(g->pos->x - g->nav_rally->pos->x, g->pos->y - g->nav_rally->pos->y) <= 8;
        // The ride waits at most 12 seconds for the escort, so a guard may still be walking when
        // it ends; the clock here has then passed 12 as well.
        EXPECT_TRUE(there || s.b.now() > 12) << "at the post, or the wait ran out";
        EXPECT_EQ(g->sound_events->change_rally_point, Value("RoyalGuardRally")) << "its rally sound back";
    }
    const auto& sounds = s.b.sounds.requests;
    for (const char* cue : {"DazirGallop", "DazirNeigh", "DazirEntrance"}) {
        EXPECT_EQ(std::count_if(sounds.begin(), sounds.end(), [&](const auto& r) { return r.id == cue; }), 1) << cue;
    }
    // Two seconds after the start cue he must still be looking around: the end of the look depends
    // on the second flag, not on time.
    s.dazir->extra.set("cinematic_look_start", true);
    s.b.ticks(s.ticks_for(2));
    EXPECT_FALSE(s.dazir->extra.get("cinematic_look_done").truthy()) << "only after the end cue";
    s.dazir->extra.set("cinematic_look_end", true);
    s.b.ticks_until([&] { return s.dazir->extra.get("cinematic_look_done").truthy(); }, s.ticks_for(2));
}

TEST_P(DazirScenes, BombsComeFromTheSideOfTheClusterAndTheFirstHitsItsCentre) {
    Scene s(GetParam(), {300, 420}, [](Entity&) {});
    // With the guards off, nothing but the bombardment can take his turn.
    s.timed(2)->disabled = true;
    // The three stand 6 apart and fall within one cluster radius, so their counts are equal and
    // the first, at 496, is kept as the aim.
    for (double x : {496, 502, 508}) s.enemy(x);
    const std::vector<EntityPtr> bombs = s.gather("bomb_stage_18_dazir", 6, s.ticks_for(6));
    ASSERT_EQ(bombs.size(), 6u);
    EXPECT_DOUBLE_EQ(bombs[0]->bullet->from->x, 50) << "left of the middle: from the left border";
    EXPECT_DOUBLE_EQ(bombs[0]->bullet->from->y, -60);
    EXPECT_DOUBLE_EQ(bombs[0]->bullet->to->x, 496);
    EXPECT_DOUBLE_EQ(bombs[0]->bullet->to->y, 300);
    // The first bomb lands on the aim itself; the others may be off by no more than the largest
    // spread.
    for (const EntityPtr& b : bombs) EXPECT_LE(std::abs(b->bullet->to->x - 496), 30);
}

TEST_P(DazirScenes, AStunInTheBombardmentsCastMakesItReadyAgainLater) {
    Scene s(GetParam(), {300, 420}, [](Entity&) {});
    s.timed(2)->disabled = true;
    for (double x : {496, 502, 508}) s.enemy(x);
    s.b.ticks_until([&] { return s.dazir->render->sprites[0]->name == Name("call_bombardment"); }, s.ticks_for(4));
    // The stun comes once the cast animation shows, so it falls between the start of the skill and
    // its first bomb.
    stun_inc(s.dazir);
    s.b.ticks(2);
    const Ref<Attack> a = s.timed(1);
    // `ts` plus the cooldown is the time at which the skill is ready. A cut cast puts that 1.5
    // seconds ahead; three ticks of slack cover the steps between the stun and this check.
    EXPECT_NEAR(a->ts + *a->cooldown - s.b.now(), 1.5, 3 * s.b.store().tick_length);
    EXPECT_TRUE(s.b.made("bomb_stage_18_dazir").empty());
}

TEST_P(DazirScenes, GuardsAreSummonedAheadOfGroundEnemiesOnly) {
    Scene s(GetParam(), {400, 330}, [](Entity&) {});
    s.timed(1)->disabled = true;
    s.enemy(460, F_FLYING);
    // Five seconds outlast the 4 seconds for which the guards are held back at the start, so by
    // then the skill has been ready and has turned the flyer down.
    s.b.ticks(s.ticks_for(5));
    EXPECT_TRUE(s.b.made("soldier_stage_18_royal_guard").empty()) << "flyers alone call no squad";
    EntityPtr walker = s.enemy(430);
    const std::vector<EntityPtr> squad = s.gather("soldier_stage_18_royal_guard", 2, s.ticks_for(3));
    ASSERT_EQ(squad.size(), 2u);
    // The two guards stand at opposite offsets, so their mean gives back the post: 430 plus ten
    // nodes of 6 is 490.
    const double post_x = (squad[0]->pos->x + squad[1]->pos->x) / 2;
    EXPECT_NEAR(post_x, 430 + 10 * 6, 1) << "ten nodes ahead of it";
    (void)walker;
}

TEST_P(DazirScenes, AFarMoveGallopsAndEveryMoveEndsAtAWalk) {
    Scene s(GetParam(), {300, 420}, [](Entity&) {});
    // Reads the same table entry that the boosted move writes.
    const auto walk_name = [&] {
        return s.dazir->render->sprites[0]->angles.if_table()->get("walk").if_table()->get(Key(1.0));
    };
    // From 300 to 700 is 400, far enough for the boost: his speed goes from 70 to 140. The later
    // move from 700 to 660 is just 40 and stays below the limit.
    s.dazir->nav_rally->pos->x = 700;
    // Changing the position is not enough; `new_` marks the order as pending.
    s.dazir->nav_rally->new_ = true;
    s.b.ticks(3);
    EXPECT_EQ(s.dazir->motion->max_speed, 140) << "twice his speed";
    EXPECT_EQ(walk_name(), Value("walk"));
    s.b.ticks_until([&] { return s.dazir->pos->x == 700; }, s.ticks_for(6));
    s.b.ticks(2);
    EXPECT_EQ(s.dazir->motion->max_speed, 70);
    EXPECT_EQ(walk_name(), Value("walk_slow"));
    s.dazir->nav_rally->pos->x = 660;
    s.dazir->nav_rally->new_ = true;
    s.b.ticks(3);
    EXPECT_EQ(s.dazir->motion->max_speed, 70) << "a short move keeps his pace";
}

// Runs the scenes at both rates, since a wait counted in ticks instead of seconds would pass at
// one and fail at the other.
INSTANTIATE_TEST_SUITE_P(TickRates, DazirScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game
