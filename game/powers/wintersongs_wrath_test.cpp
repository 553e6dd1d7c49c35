/*
 * Casts the power into a small test stage and judges it by what shows there: entities made, sounds
 * requested, signals sent and modifiers on enemies. Each test first edits the figure's template,
 * because the launch reads it, then launches and steps the clock. The upgrades are switched on by
 * setting l3_disabled or l6_disabled to false, so the first test, which leaves both alone, also
 * checks that neither spikes nor freeze come by themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framework/script/step_kit.hpp"
#include "game/powers/powers_test_scene.hpp"
#include "game/powers/wintersongs_wrath.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

struct WrathScene : PowerScene {
    using PowerScene::PowerScene;
    // Rounds to the nearest tick: 0.5 s at a tick of 1/30 s gives 15 even when the division lands
    // just below it.
    int seconds(double s) { return static_cast<int>(std::lround(s / store().tick_length)); }
    Entity& figure_tpl() { return *tpl("wintersongs_wrath"); }
    // Gives an empty pointer when no figure was made, so a test must assert on it before reading
    // through it.
    EntityPtr figure() {
        const std::vector<EntityPtr> f = made("wintersongs_wrath");
        return f.empty() ? EntityPtr() : f[0];
    }
    // Counts requests to start a sound; a request to stop the same id is left out.
    std::size_t heard(std::string_view id) {
        const auto& r = sounds.requests;
        return static_cast<std::size_t>(std::count_if(r.begin(), r.end(), [&](const auto& q) { return q.id == id && !q.stop; }));
    }
    bool has_mod(const EntityPtr& e, std::string_view mod) {
        for (const EntityPtr& m : made(mod)) {
            if (m->modifier->target_id == e->id) return true;
        }
        return false;
    }
};

TEST(WintersongsWrath, StandsBesideTheRoadSlowsAroundHerAndEndsWithHerTime) {
    WrathScene scene;
    scene.figure_tpl().extra.set("duration", 2);
    const EntityPtr near = scene.enemy_at(52);
    const EntityPtr far = scene.enemy_at(95);
    const Vec2 node = *scene.path_db.node_pos({1, 1, 50});
    // The cast lands 3 right of the node and 12 off it, yet the figure is expected at the node's
    // own x and 30 from its y: the road node sets her place, not the exact point of the cast.
    scene.launch("wintersongs_wrath", node + Vec2{3, -12});
    scene.ticks(3);
    const EntityPtr f = scene.figure();
    ASSERT_TRUE(f);
    EXPECT_EQ(pos_of(*f), (node + Vec2{0, 30}));
    EXPECT_EQ(scene.heard("PowerWintersongsWrathCast"), 1u);
    EXPECT_EQ(scene.heard("PowerWintersongsWrathCastIce"), 0u);
    scene.ticks(scene.seconds(0.5));
    EXPECT_TRUE(scene.has_mod(near, "mod_slow_wintersongs_wrath"));
    EXPECT_FALSE(scene.has_mod(far, "mod_slow_wintersongs_wrath"));
    // No spike phase without its upgrade.
    EXPECT_TRUE(scene.made("wintersongs_wrath_spike_small").empty());
    EXPECT_FALSE(scene.made("decal_wintersongs_wrath_fume").empty());
    const EntityPtr aura = scene.made("aura_wintersongs_wrath").at(0);
    // The limit is twice her 2 s; the check after it tells a real end from a wait that ran out.
    scene.ticks_until([&] { return !scene.in_world(f); }, scene.seconds(4));
    EXPECT_FALSE(scene.in_world(f));
    EXPECT_EQ(scene.heard("PowerWintersongsWrathEnd"), 1u);
    scene.ticks(scene.seconds(0.5));
    EXPECT_FALSE(scene.in_world(aura));
    EXPECT_FALSE(scene.has_mod(near, "mod_slow_wintersongs_wrath"));
}

TEST(WintersongsWrath, TheFreezeStunsEveryEnemyButBossesAndSignalsItsEndOnce) {
    WrathScene scene;
    scene.figure_tpl().extra.set("duration", 4);
    scene.figure_tpl().extra.set("l6_disabled", false);
    // Shorter than the figure's 4 s, so the end signal seen at about 2.5 s comes while her own
    // time still runs.
    scene.tpl("aura_wintersongs_wrath_l6")->aura->duration = 1.5;
    SignalLog start(scene.stage.signals, "wintersongs-ice-sequence-start");
    SignalLog end(scene.stage.signals, "wintersongs-ice-sequence-end");
    const EntityPtr foe = scene.enemy_at(90);
    const EntityPtr boss = scene.enemy_at(10, "power_test_boss");
    scene.launch("wintersongs_wrath", *scene.path_db.node_pos({1, 1, 50}));
    scene.ticks(3);
    EXPECT_EQ(start.calls.size(), 1u);
    EXPECT_EQ(scene.heard("PowerWintersongsWrathCastIce"), 1u);
    const EntityPtr wind = scene.made("ps_wintersongs_wrath_wind").at(0);
    scene.ticks(scene.seconds(0.5));
    EXPECT_TRUE(foe->unit->is_stunned);
    EXPECT_FALSE(boss->unit->is_stunned);
    EXPECT_TRUE(end.calls.empty());
    EXPECT_TRUE(wind->particle_system->emit);
    scene.ticks(scene.seconds(2));
    EXPECT_EQ(end.calls.size(), 1u);
    EXPECT_FALSE(wind->particle_system->emit);
    EXPECT_FALSE(foe->unit->is_stunned);
    // About 4.5 s in, her own 4 s are over too, and that must not signal a second end.
    scene.ticks(scene.seconds(2));
    EXPECT_EQ(end.calls.size(), 1u);
}

TEST(WintersongsWrath, SpikeRowsBurstOnlyFromPathsNearHerWithOneSoundPerRowAndPath) {
    // Path 2 runs 150 units below: too far for spikes.
    WrathScene scene(1.0 / 30, {behaviour_test::Lane{}, behaviour_test::Lane{{100, 450}, {6, 0}, 100}});
    Entity& t = scene.figure_tpl();
    t.extra.set("l3_disabled", false);
    t.extra.set("spike_count", 3);
    t.extra.set("duration", 3);
    scene.launch("wintersongs_wrath", *scene.path_db.node_pos({1, 1, 50}));
    scene.ticks(scene.seconds(1));
    // Three rows on one near path make 3 sounds; a second path in reach would make 6.
    EXPECT_EQ(scene.heard("PowerWintersongsWrathSpikes"), 3u);
    std::vector<EntityPtr> spikes;
    for (const char* name : {"wintersongs_wrath_spike_small", "wintersongs_wrath_spike_medium"}) {
        for (const EntityPtr& s : scene.made(name)) spikes.push_back(s);
    }
    // Rows 1 and 3 try four spots each, row 2 two; crowded ones are skipped.
    EXPECT_GE(spikes.size(), 4u);
    // The spots add up to 4 + 2 + 4 = 10.
    EXPECT_LE(spikes.size(), 10u);
    for (std::size_t i = 0; i < spikes.size(); ++i) {
        EXPECT_LT(std::abs(pos_of(*spikes[i]).y - 300), 25);
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_GE(distance(pos_of(*spikes[i]), pos_of(*spikes[j])), WINTERSONG_SPIKE_SPACING);
        }
    }
}

}  // namespace
}  // namespace zq::game
