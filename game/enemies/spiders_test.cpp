#include "game/enemies/spiders.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

// Eggs hatch three spiders after 1 s, 0.1 s apart.
void spider_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_matriarch", "enemy")
        .comps({"timed_attacks"})
        .set([](Entity& e) {
            e.health->hp_max = 100;
            e.motion->max_speed = 20;
            auto a = Ref<Attack>::make();
            a->cooldown = 2;
            a->animation = Name("lay");
            a->cast_time = 0.2;
            a->entity = Name("t_egg");
            a->extra.set("max_nodes_to_exit", 20);
            a->extra.set("spawn_offset", Value(Table::make_record({{"x", 10}, {"y", 0}})));
            e.timed_attacks->list.push_back(a);
        })
        .main_script({"enemy_basic.insert", "enemy_spider_matriarch.update"});
    c.t("t_egg", "decal")
        .comps({"main_script"})
        .set([](Entity& e) {
            TablePtr by_difficulty = Table::make();
            for (double v : {2, 2, 1, 1}) by_difficulty->set(by_difficulty->length() + 1, v);
            e.extra.set("time_to_spawn", Value(by_difficulty));
            e.extra.set("hatch_amount", 3);
            e.extra.set("spawn_e", "t_spiderling");
            e.extra.set("delay_between_spawns", 0.1);
            e.extra.set("spawn_offset_min", 5);
            e.extra.set("spawn_offset_max", 15);
            e.extra.set("spawn_nodes_step_min", 2);
            e.extra.set("spawn_nodes_step_max", 3);
        })
        .main_script({"decal_spider_egg.update"});
    c.t("t_spiderling", "enemy").set([](Entity& e) {
        e.health->hp_max = 10;
        e.motion->max_speed = 0;
        e.enemy->gold = 5;
    });
}

TEST(SpiderMatriarch, LaysAnEggEachCooldownBehindItselfUntilNearTheGoal) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        EnemyScene s({&spider_templates}, tick);
        EntityPtr m = s.enemy_at_node("t_matriarch", 10);
        s.run(1.9);
        EXPECT_TRUE(s.b.made("t_egg").empty());
        s.run(0.5);
        ASSERT_EQ(s.b.made("t_egg").size(), 1u);
        const EntityPtr egg = s.b.made("t_egg")[0];
        // The path runs rightwards: the egg lies behind, to the left.
        EXPECT_LT(egg->pos->x, m->pos->x);
        EXPECT_EQ(free_field(*egg, "path_id").number_or(0), 1);
    }
    // Near the goal it lays none.
    EnemyScene s({&spider_templates});
    s.enemy_at_node("t_matriarch", 85);
    s.run(3);
    EXPECT_TRUE(s.b.made("t_egg").empty());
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
        {"scattered, easy", 1, false, 0, 3, 2},
        {"scattered, hard", 4, false, 0, 3, 1},
        {"along the path", 4, true, 0, 3, 1},
        {"burnt before the hatch", 4, false, 0.5, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnemyScene s({&spider_templates});
        s.store().level_difficulty = c.difficulty;
        EntityPtr nest = s.unit_at("scene_tower", {200, 200});
        nest->extra.set("has_eggs", Value(true));
        EntityPtr egg = s.b.db().create_entity("t_egg");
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
        // Its laying animation (1/3 s) plays first.
        s.run(c.hatch_after + 1.0 / 3 - c.burn_at - 0.1);
        EXPECT_TRUE(s.b.made("t_spiderling").empty());
        s.run(0.5);
        const std::vector<EntityPtr> spiders = s.b.made("t_spiderling");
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
                EXPECT_LT(sp->nav_path->ni, last_ni);
                last_ni = static_cast<int>(sp->nav_path->ni);
            } else {
                EXPECT_LE(distance(where(*sp), at), 15 * 1.5);
            }
        }
        if (!c.along_path) {
            EXPECT_EQ(lanes.size(), c.spiders);
        }
    }
}

}  // namespace
}  // namespace zq::game
