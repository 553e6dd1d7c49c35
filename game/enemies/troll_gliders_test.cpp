#include "game/enemies/troll_gliders.hpp"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

// Sprite 1 flies 40 units up and falls one unit a tick.
void glider_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_glider", "enemy")
        .set([](Entity& e) {
            e.health->hp_max = 100;
            e.motion->max_speed = 30;
            e.render->sprites.front()->offset = Vec2{0, 40};
            e.render->sprites.push_back(Ref<Sprite>::make());
            e.unit->disintegrate_fx = Name("t_glider_dust");
            e.sound_events->death = Value("GliderDeath");
            e.extra.set("fall_speed", 30);
            e.extra.set("death_fx", "t_glider_burst");
            e.extra.set("death_fx_offset", Value(Table::make_record({{"x", 0}, {"y", 40}})));
        })
        .main_script({"enemy_basic.insert", "enemy_troll_glider.update"});
    c.t("t_glider_burst", "fx");
    c.t("t_glider_dust", "fx");
}

void kill(EnemyScene& s, const EntityPtr& e, std::uint32_t type) {
    EntityPtr d = s.b.db().create_entity("damage");
    d->damage->value = 1000;
    d->damage->damage_type = type;
    d->damage->target_id = e->id;
    queue_damage(s.store(), d);
}

std::size_t death_sounds(const EnemyScene& s) {
    std::size_t n = 0;
    for (const auto& r : s.b.sounds.requests) n += r.id == "GliderDeath";
    return n;
}

TEST(TrollGlider, KilledOverGroundItDropsAtTheSameTicksAtAnyRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        EnemyScene s({&glider_templates}, tick);
        EntityPtr g = s.enemy_at_node("t_glider", 30);
        const double gold = s.store().player_gold;
        kill(s, g, DAMAGE_TRUE);
        s.b.ticks_until([&] { return g->render->sprites[0]->offset.y < 40; }, 10);
        ASSERT_TRUE(g->health->dead);
        const Vec2 at = where(*g);
        ASSERT_EQ(s.b.made("t_glider_burst").size(), 1u);
        EXPECT_DOUBLE_EQ(s.b.made("t_glider_burst")[0]->pos->y, at.y + 40);
        EXPECT_TRUE(s.b.made("t_glider_dust").empty());
        // One unit a tick: 39 more ticks from the first step, at either rate.
        EXPECT_EQ(s.b.ticks_until([&] { return g->render->sprites[0]->offset.y <= 0; }, 200), 39);
        EXPECT_DOUBLE_EQ(where(*g).x, at.x);
        s.b.ticks(1);
        EXPECT_TRUE(g->render->sprites[1]->hidden);
        s.b.ticks_until([&] { return !s.b.in_world(g); }, 300);
        EXPECT_EQ(death_sounds(s), 1u);
        EXPECT_EQ(s.store().player_gold, gold + g->enemy->gold);
    }
}

TEST(TrollGlider, KillsThatLeaveNoFallRemoveItAtOnce) {
    struct Case {
        const char* name;
        std::uint32_t type;
        std::uint32_t cell;  ///< the terrain under it
        bool burst;          ///< its death effect shows
        bool dust;           ///< the disintegration effect shows
        bool falls;
    };
    const Case cases[] = {
        {"over water", DAMAGE_TRUE, TERRAIN_WATER, true, false, false},
        {"over an unwalkable cell", DAMAGE_TRUE, TERRAIN_LAND | TERRAIN_NOWALK, true, false, false},
        {"over ice", DAMAGE_TRUE, TERRAIN_ICE, true, false, true},
        {"instakilled", DAMAGE_INSTAKILL, TERRAIN_LAND, true, false, false},
        {"by a no-spawn hit", DAMAGE_TRUE | DAMAGE_NO_SPAWNS, TERRAIN_LAND, true, false, false},
        {"eaten", DAMAGE_EAT, TERRAIN_LAND, false, false, false},
        {"disintegrated", DAMAGE_DISINTEGRATE, TERRAIN_LAND, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnemyScene s({&glider_templates});
        EntityPtr g = s.enemy_at_node("t_glider", 30);
        s.b.grid.set_cell_type(g->pos->x, g->pos->y, c.cell);
        kill(s, g, c.type);
        s.b.ticks(5);
        EXPECT_EQ(s.b.in_world(g), c.falls);
        EXPECT_EQ(s.b.made("t_glider_burst").size(), c.burst ? 1u : 0u);
        EXPECT_EQ(s.b.made("t_glider_dust").size(), c.dust ? 1u : 0u);
        if (c.falls) {
            EXPECT_LT(g->render->sprites[0]->offset.y, 40);
        }
    }
}

TEST(TrollGlider, FliesOverSoldiersAndStopsOnlyWhileStunned) {
    EnemyScene s({&glider_templates});
    EntityPtr g = s.enemy_at_node("t_glider", 10);
    s.unit_at("scene_soldier", *s.b.path_db.node_pos({1, 1, 14}));
    s.run(1);
    EXPECT_GT(g->nav_path->ni, 14);
    g->unit->is_stunned = true;
    const Vec2 held = where(*g);
    s.run(1);
    EXPECT_DOUBLE_EQ(where(*g).x, held.x);
    g->unit->is_stunned = false;
    s.run(0.5);
    EXPECT_GT(where(*g).x, held.x);
}

}  // namespace
}  // namespace zq::game
