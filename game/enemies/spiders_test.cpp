#include "game/enemies/spiders.hpp"

#include <gtest/gtest.h>

#include <map>

#include <set>
#include <string>

#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

constexpr const char* k_matriarch = "enemy_spider_matriarch";
constexpr const char* k_egg = "decal_spider_egg";
constexpr const char* k_spiderling = "enemy_spiderling";

// The game's matriarch lays its first egg after its cooldown (12 s at
// normal) and the cast, behind itself; within 25 nodes of the goal it lays none.
TEST(SpiderMatriarch, LaysAnEggEachCooldownBehindItselfUntilNearTheGoal) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        GameEnemyScene s(2, tick);
        EntityPtr m = s.enemy_at_node(k_matriarch, 10);
        const double cooldown = *m->timed_attacks->list[0]->cooldown;
        s.run(cooldown - 0.1);
        EXPECT_TRUE(s.b.made(k_egg).empty());
        s.run(1);
        ASSERT_EQ(s.b.made(k_egg).size(), 1u);
        const EntityPtr egg = s.b.made(k_egg)[0];
        // The path runs rightwards: the egg lies behind, to the left.
        EXPECT_LT(egg->pos->x, m->pos->x);
        EXPECT_EQ(free_field(*egg, "path_id").number_or(0), 1);
    }
    // Near the goal it lays none.
    GameEnemyScene s;
    EntityPtr m = s.enemy_at_node(k_matriarch, 80);
    s.run(*m->timed_attacks->list[0]->cooldown + 2);
    EXPECT_TRUE(s.b.made(k_egg).empty());
}

// The game's matriarch, silenced, still lays (laying is no magic); the first
// hatching of spiderlings in the stage shows their icon, the next does not.
TEST(SpiderMatriarch, TheGamesMatriarchSilencedLaysAndOnlyTheFirstHatchingShowsTheIcon) {
    GameEnemyScene s(2, 1.0 / 30, {behaviour_test::Lane{{100, 300}, {6, 0}, 400}});
    behaviour_test::SignalLog notes(*s.store().services.signals, "wave-notification");
    EntityPtr m = s.enemy_at_node("enemy_spider_matriarch", 2);
    m->enemy->can_do_magic = false;
    // cooldown 12 s at normal, the cast, then 8 s to hatch four
    s.run(11.5);
    EXPECT_TRUE(s.b.made("decal_spider_egg").empty());
    s.run(1.5);
    ASSERT_EQ(s.b.made("decal_spider_egg").size(), 1u);
    s.run(10);
    EXPECT_EQ(s.b.made("enemy_spiderling").size(), 4u);
    ASSERT_EQ(notes.calls.size(), 1u);
    EXPECT_EQ(notes.calls[0], (std::vector<Value>{Value("icon"), Value("enemy_spiderling")}));
    // the second egg's four
    s.run(12);
    EXPECT_EQ(s.b.made("enemy_spiderling").size(), 8u);
    EXPECT_EQ(notes.calls.size(), 1u);
}

// The game's egg hatches its four spiderlings after 8 s on easy and 6 s on
// impossible, none of them paying gold, unless it burns first.
TEST(SpiderEgg, HatchesGoldlessSpidersUnlessBurntFirst) {
    struct Case {
        const char* name;
        int difficulty;
        bool along_path;
        double burn_at;  ///< 0: never
        std::size_t spiders;
        double hatch_after;
    };
    const Case cases[] = {
        {"scattered, easy", 1, false, 0, 4, 8},
        {"scattered, impossible", 4, false, 0, 4, 6},
        {"along the path", 4, true, 0, 4, 6},
        {"burnt before the hatch", 4, false, 0.5, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameEnemyScene s(c.difficulty);
        EntityPtr nest = s.unit_at("scene_tower", {200, 200});
        nest->extra.set("has_eggs", Value(true));
        EntityPtr egg = s.b.db().create_entity(k_egg);
        const Vec2 at = *s.b.path_db.node_pos({1, 1, 50});
        egg->pos->x = at.x;
        egg->pos->y = at.y;
        egg->extra.set("path_id", 1);
        egg->extra.set("source_id", static_cast<double>(nest->id));
        egg->extra.set("spawn_along_path", c.along_path);
        s.store().services.simulation->queue_insert_entity(egg);
        if (c.burn_at > 0) {
            s.run(c.burn_at);
            egg->extra.set("burn", true);
        }
        s.run(c.hatch_after - c.burn_at - 0.1);
        EXPECT_TRUE(s.b.made(k_spiderling).empty());
        // Each spiderling where it comes out, before it walks.
        std::map<EntityId, Vec2> out_at;
        std::vector<EntityPtr> spiders;
        for (int t = 0; t < s.ticks_of(2); ++t) {
            s.b.ticks(1);
            for (const EntityPtr& sp : s.b.made(k_spiderling)) {
                if (out_at.emplace(sp->id, where(*sp)).second) spiders.push_back(sp);
            }
        }
        ASSERT_EQ(spiders.size(), c.spiders);
        EXPECT_FALSE(free_field(*nest, "has_eggs").truthy());
        EXPECT_FALSE(s.b.in_world(egg));
        std::set<double> lanes;
        int last_ni = 1000;
        for (const EntityPtr& sp : spiders) {
            EXPECT_EQ(sp->enemy->gold, 0);
            EXPECT_TRUE(free_field(*sp, "spawned_from_egg").truthy());
            lanes.insert(sp->nav_path->spi);
            if (c.along_path) {
                EXPECT_LT(sp->nav_path->ni, last_ni);  // each one further back along the path
                last_ni = static_cast<int>(sp->nav_path->ni);
            } else {
                EXPECT_LE(distance(out_at[sp->id], at), 16 * 1.5);
            }
        }
        if (!c.along_path && c.spiders > 0) {
            EXPECT_EQ(lanes.size(), 3u);  // spread over every lane
        }
    }
}

}  // namespace
}  // namespace zq::game
