#include "game/enemies/troll_gliders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

// The game's glider flies 45 units up and falls 3 units a tick (its fall
// speed is written in units a frame times 30) at either tick rate.
constexpr const char* k_glider = "enemy_troll_glider";

std::string death_fx_of(const EntityPtr& g) { return std::string(g->extra.get("death_fx").string_or("")); }
double height_of(const EntityPtr& g) { return g->render->sprites[0]->offset.y; }

std::size_t sounds_named(const GameEnemyScene& s, const Value& id) {
    std::size_t n = 0;
    for (const auto& r : s.b.sounds.requests) n += Value(r.id) == id;
    return n;
}

TEST(TrollGlider, KilledOverGroundItDropsAtTheSameTicksAtAnyRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        GameEnemyScene s(2, tick);
        EntityPtr g = s.enemy_at_node(k_glider, 30);
        const double height = height_of(g);
        const double gold = s.store().player_gold;
        enemy_test::kill_by_damage(s, g);
        s.b.ticks_until([&] { return height_of(g) < height; }, 10);
        ASSERT_TRUE(g->health->dead);
        const Vec2 at = where(*g);
        ASSERT_EQ(s.b.made(death_fx_of(g)).size(), 1u);
        EXPECT_DOUBLE_EQ(s.b.made(death_fx_of(g))[0]->pos->y, at.y + height);
        // Three units a tick: 14 more ticks from the first step, at either rate.
        EXPECT_EQ(s.b.ticks_until([&] { return height_of(g) <= 0; }, 200), 14);
        EXPECT_DOUBLE_EQ(where(*g).x, at.x);
        s.b.ticks(1);
        EXPECT_TRUE(g->render->sprites[1]->hidden);
        s.b.ticks_until([&] { return !s.b.in_world(g); }, 300);
        if (g->sound_events && g->sound_events->death.is_string()) {
            EXPECT_EQ(sounds_named(s, g->sound_events->death), 1u);
        }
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
        GameEnemyScene s;
        EntityPtr g = s.enemy_at_node(k_glider, 30);
        const double height = height_of(g);
        s.b.grid.set_cell_type(g->pos->x, g->pos->y, c.cell);
        enemy_test::kill_by_damage(s, g, c.type);
        s.b.ticks(5);
        EXPECT_EQ(s.b.in_world(g), c.falls);
        EXPECT_EQ(s.b.made(death_fx_of(g)).size(), c.burst ? 1u : 0u);
        const std::string dust(g->unit->disintegrate_fx.view());
        ASSERT_FALSE(dust.empty());
        EXPECT_EQ(s.b.made(dust).size(), c.dust ? 1u : 0u);
        if (c.falls) {
            EXPECT_LT(height_of(g), height);
        }
    }
}

TEST(TrollGlider, FliesOverSoldiersAndStopsOnlyWhileStunned) {
    GameEnemyScene s;
    EntityPtr g = s.enemy_at_node(k_glider, 10);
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

// ---------------------------------------------------------------------------
// Stage-13 suicide glider

// Eight paths 60 units apart; path 7 is the left suicide route.
std::vector<behaviour_test::Lane> eight_paths() {
    std::vector<behaviour_test::Lane> out;
    for (int i = 0; i < 8; ++i) out.push_back(behaviour_test::Lane{{100, 60.0 + 60 * i}, {6, 0}, 100});
    return out;
}

// A glider of `name` queued at node 10 of path 7, the left suicide route.
EntityPtr glider_on_left_route(EnemyScene& s, std::string_view name) {
    EntityPtr glider = s.b.db().create_entity(name);
    glider->nav_path->pi = 7;
    glider->nav_path->ni = 10;
    const Vec2 start = *s.b.path_db.node_pos({7, 1, 10});
    glider->pos->x = start.x;
    glider->pos->y = start.y;
    s.store().services.simulation->queue_insert_entity(glider);
    return glider;
}

constexpr const char* k_suicide = "enemy_troll_glider_stage_13_suicide";
constexpr const char* k_bomb = "bullet_troll_glider_stage_13_suicide";

double suicide(std::string_view key) {
    return enemy_test::balance(std::string("enemies.deep_trolls.troll_glider.suicide.") + std::string(key));
}

constexpr const char* k_sunray = "tower_stage_13_sunray_tower";

// The game's sunray tower of stage 13 and the rest of the game's templates;
// the tower makes its ritual slots on its first tick.
struct SuicideScene {
    EnemyScene s{{&enemy_test::register_game_enemy_data, &enemy_test::register_rest_of_game}, 1.0 / 30, eight_paths()};
    EntityPtr tower;
    // The tower placed so that its first left slot stands 30 units beside node
    // `ni` of the left suicide route, or far beyond the gliders' reach.
    explicit SuicideScene(std::optional<int> ni = 50) {
        enemy_test::on_game_data(s);
        slot = ni ? *s.b.path_db.node_pos({7, 1, *ni}) + Vec2{0, 30} : Vec2{2000, 2000};
        const EntityPtr tpl = s.b.db().find_template(k_sunray);
        const Vec2 offset = *point_of(tpl->extra.get("sorcerer_slots_offsets").as_table()->at(1));
        tower = s.unit_at(k_sunray, slot - offset);
        s.b.ticks(1);
    }
    // The stage's own sorcerer come to the tower's first left slot: it stands
    // there and takes the slot, as at the end of its walk.
    EntityPtr sorcerer_arrives() {
        EntityPtr sorcerer = s.b.db().create_entity("soldier_stage_13_sorcerer");
        sorcerer->pos->x = slot.x;
        sorcerer->pos->y = slot.y;
        sorcerer->extra.set("path_id", 99);  // no road: straight to its slot
        sorcerer->extra.set("ritual_spot", 1);
        sorcerer->extra.set("final_destination", Value(Table::make_record({{"x", slot.x}, {"y", slot.y}})));
        s.b.stage.sim.queue_insert_entity(sorcerer);
        s.b.ticks(2);
        return sorcerer;
    }
    Vec2 slot;
};

// The game's glider on its suicide route dives, within its trigger distance
// of the sorcerer the sunray tower charges, as its bomb; the bomb lands on the
// sorcerer's place and hurts it by its damage, or nobody once it is gone.
TEST(SuicideGlider, TheGamesGliderDivesAtAChargingSorcererAndItsBombLandsOnIt) {
    struct Case {
        const char* name;
        bool sorcerer_dies_in_the_dive;
    };
    const Case cases[] = {
        {"sorcerer still there", false},
        {"sorcerer gone during the dive: the bomb hits nobody", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SuicideScene sc(50);
        EnemyScene& s = sc.s;
        EntityPtr sorcerer = sc.sorcerer_arrives();
        const Vec2 sorcerer_at = where(*sorcerer);
        EntityPtr glider = glider_on_left_route(s, k_suicide);
        s.b.ticks_until([&] { return glider->vis->bans == F_ALL; }, s.ticks_of(20));
        // It struck once within reach of the sorcerer.
        EXPECT_LE(distance(where(*glider), where(*sorcerer)), suicide("trigger_distance") + 2);
        if (c.sorcerer_dies_in_the_dive) sorcerer->health->hp = 0;
        s.b.ticks_until([&] { return !s.b.in_world(glider); }, s.ticks_of(2));
        const std::vector<EntityPtr> bombs = s.b.made(k_bomb);
        ASSERT_EQ(bombs.size(), 1u);
        EXPECT_EQ(bombs[0]->bullet->target_id.has_value(), !c.sorcerer_dies_in_the_dive);
        EXPECT_NEAR(bombs[0]->bullet->to->x, sorcerer_at.x, 1e-6);
        const double hp = sorcerer->health->hp.value_or(0);
        s.run(suicide("flight_time") + 0.5);
        EXPECT_FALSE(s.b.in_world(bombs[0]));
        if (!c.sorcerer_dies_in_the_dive) {
            // The bomb's least damage is more than the stage's sorcerer has: it falls.
            EXPECT_GE(suicide("damage_min"), hp);
            EXPECT_LE(sorcerer->health->hp.value_or(0), 0);
        }
    }
}

// Without charging sorcerers the game's glider leaves its suicide route for
// a regular path and would drop the plain warrior; once they charge again
// before it is too far it is back on a suicide route with its own warrior.
TEST(SuicideGlider, TheGamesGliderWithoutChargingSorcerersFliesARegularPathAndDropsItsFallback) {
    SuicideScene sc;
    EnemyScene& s = sc.s;
    EntityPtr glider = glider_on_left_route(s, k_suicide);
    const Name own = glider->death_spawns->name;
    s.run(0.2);
    EXPECT_NE(glider->nav_path->pi, 7);
    EXPECT_EQ(glider->death_spawns->name, Name("enemy_troll_warrior"));
    sc.sorcerer_arrives();
    s.run(0.2);
    EXPECT_TRUE(glider->nav_path->pi == 7 || glider->nav_path->pi == 8);
    EXPECT_EQ(glider->death_spawns->name, own);
}

// The game's suicide glider killed over land drops a troll warrior, the
// suicide route's one while the tower's sorcerers stand (it moves off the
// gliders' paths), the plain one on a regular path.
TEST(SuicideGlider, TheGamesGliderKilledOverLandDropsItsTrollWarrior) {
    struct Case {
        const char* name;
        bool charging;
        const char* warrior;
    };
    const Case cases[] = {
        {"on its suicide route", true, "enemy_troll_warrior_stage_13_suicide_glider"},
        {"on a regular path", false, "enemy_troll_warrior"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SuicideScene sc(std::nullopt);  // a sorcerer far beyond the glider's reach
        EnemyScene& s = sc.s;
        if (c.charging) sc.sorcerer_arrives();
        EntityPtr glider = glider_on_left_route(s, "enemy_troll_glider_stage_13_suicide");
        s.run(0.5);
        enemy_test::kill_by_damage(s, glider);
        // Placed by its insertion, once in the world.
        s.b.ticks_until([&] { return !s.b.made(c.warrior).empty() && s.b.in_world(s.b.made(c.warrior)[0]); },
                        s.ticks_of(10));
        const std::vector<EntityPtr> warriors = s.b.made(c.warrior);
        ASSERT_EQ(warriors.size(), 1u);
        const int pi = static_cast<int>(warriors[0]->nav_path->pi);
        EXPECT_TRUE(pi < 7 || pi > 12) << pi;
    }
}

TEST(SuicideGlider, TheGamesGliderDivesAsItsBombAtAChargingSorcerer) {
    SuicideScene sc(40);
    EnemyScene& s = sc.s;
    EntityPtr sorcerer = sc.sorcerer_arrives();
    EntityPtr glider = glider_on_left_route(s, "enemy_troll_glider_stage_13_suicide");
    s.b.ticks_until([&] { return !s.b.made("bullet_troll_glider_stage_13_suicide").empty(); }, s.ticks_of(20));
    const double hp = sorcerer->health->hp.value_or(0);
    s.b.ticks_until([&] { return sorcerer->health->hp.value_or(0) < hp; }, s.ticks_of(3));
    EXPECT_LT(sorcerer->health->hp.value_or(0), hp);
    EXPECT_FALSE(s.b.in_world(glider));
}

}  // namespace
}  // namespace zq::game
