#include "game/enemies/red_shadow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <algorithm>

#include "framework/core/constants.hpp"
#include "framework/script/blocking.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::k_tick_rates;

double hurt_of(const EntityPtr& e) {
    return e->health->hp_max - e->health->hp.value_or(e->health->hp_max);
}

double update1(std::string_view key) { return enemy_test::balance(std::string("enemies.update1.") + std::string(key)); }

// The game's grizzly at half its hit points runs at its rage speed, a slow
// on it kept through the rage, and walks again within 25 nodes of the exit.
TEST(Grizzly, EnragesOnceAtItsThresholdAndKeepsASlowThroughItAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        enemy_test::GameEnemyScene s(2, tick);
        EntityPtr g = s.enemy_at_node("enemy_grizzly", 10);
        const double walk = update1("grizzly.speed");
        g->motion->max_speed = walk / 2;  // slowed to half
        g->health->hp = g->health->hp_max * update1("grizzly.run.health_percentage");
        s.run(0.2);
        EXPECT_DOUBLE_EQ(g->motion->max_speed, update1("grizzly.run.speed") / 2);  // half the rage speed
        EXPECT_EQ(g->render->sprites[0]->name, Name("rage"));
        EXPECT_EQ(rec(g->render->sprites[0]->angles, "walk").as_table()->at(1), Value("run_side"));
        s.b.ticks_until([&] { return g->nav_path->ni >= 80; }, 30 * 60 * 2);
        s.run(0.2);
        EXPECT_DOUBLE_EQ(g->motion->max_speed, walk / 2);  // half its normal speed again
        EXPECT_EQ(rec(g->render->sprites[0]->angles, "walk").as_table()->at(1), Value("walk"));
    }
}

TEST(Grizzly, NearTheExitItDoesNotEnrage) {
    enemy_test::GameEnemyScene s;
    EntityPtr g = s.enemy_at_node("enemy_grizzly", 80);
    g->health->hp = 100;
    s.run(0.5);
    EXPECT_DOUBLE_EQ(g->motion->max_speed, update1("grizzly.speed"));
}

// The game's trickster, held still, vanishes into its smoke once its first
// cooldown is past and a soldier comes within its detection range, and
// comes back after the illusion's duration.
TEST(Trickster, VanishesWhenASoldierComesNearAndReturnsAfterItsDuration) {
    enemy_test::GameEnemyScene s;
    EntityPtr t = s.enemy_at_node("enemy_trickster", 20);
    t->motion->max_speed = 0;
    const std::uint32_t bans = t->vis->bans;
    const std::optional<Name> prefix = t->render->sprites[0]->prefix;
    s.unit_at("scene_soldier", {t->pos->x + 40, t->pos->y});
    const double first = update1("trickster.illusion.first_cooldown");
    s.run(first - 0.2);
    EXPECT_EQ(t->vis->bans, bans);  // not before first_cooldown
    s.run(0.8);
    EXPECT_TRUE(t->vis->bans & F_RANGED);
    EXPECT_TRUE(t->unit->ignore_stun);
    EXPECT_TRUE(t->melee->attacks[0]->disabled);
    EXPECT_EQ(t->render->sprites[0]->prefix, std::optional<Name>(Name("creep_trickster_creep_smoke")));
    s.run(update1("trickster.illusion.duration"));
    EXPECT_EQ(t->vis->bans, bans);
    EXPECT_FALSE(t->unit->ignore_stun);
    EXPECT_FALSE(t->melee->attacks[0]->disabled);
    EXPECT_EQ(t->render->sprites[0]->prefix, prefix);
}

TEST(Trickster, CloserToTheExitThanItsSafeDistanceItNeverVanishes) {
    enemy_test::GameEnemyScene s;
    EntityPtr t = s.enemy_at_node("enemy_trickster", 90);
    t->motion->max_speed = 0;
    const std::uint32_t bans = t->vis->bans;
    s.unit_at("scene_soldier", {t->pos->x + 40, t->pos->y});
    s.run(update1("trickster.illusion.first_cooldown") + 2);
    EXPECT_EQ(t->vis->bans, bans);
}

// The game's shadow, standing still, dives at a soldier ahead of it in reach
// once its first cooldown is over: it flies in as untouchable crows, lands by
// the soldier, hurts it by its dive's damage, stuns it for the stun's time and
// walks on from the node where it landed. A soldier behind it is left alone.
TEST(RedShadow, TheGamesShadowDivesOntoASoldierAheadNeverBehindAndStunsIt) {
    const double first = update1("red_shadow.teleport.first_cooldown");
    const double stun = update1("red_shadow.teleport.stun_duration");
    for (const double dx : {120.0, -120.0}) {
        SCOPED_TRACE(dx);
        enemy_test::GameEnemyScene s;
        EntityPtr r = s.enemy_at_node("enemy_red_shadow", 40);
        r->motion->max_speed = 0;
        const double start_x = r->pos->x;
        EntityPtr soldier = s.unit_at("scene_soldier", {r->pos->x + dx, r->pos->y + 10});
        bool flew = false;
        for (int t = 0; t < s.ticks_of(first + 1) && !flew; ++t) {
            s.b.ticks(1);
            flew = !r->render->sprites[1]->hidden;
        }
        if (dx < 0) {
            s.run(3);
            EXPECT_FALSE(flew);
            EXPECT_DOUBLE_EQ(r->pos->x, start_x);
            EXPECT_EQ(hurt_of(soldier), 0);
            EXPECT_TRUE(s.b.made("mod_red_shadow_stun").empty());
            continue;
        }
        ASSERT_TRUE(flew);
        EXPECT_TRUE(r->health->ignore_damage);
        EXPECT_EQ(r->vis->bans, F_ALL);
        // Landed: the crows are gone and the figure is back.
        s.b.ticks_until([&] { return r->render->sprites[1]->hidden && !r->health->ignore_damage; }, s.ticks_of(3));
        EXPECT_TRUE(s.store().entities.contains(r->id));
        EXPECT_LT(std::abs(r->pos->x - soldier->pos->x), 20);
        EXPECT_GE(hurt_of(soldier), update1("red_shadow.teleport.damage_min"));
        EXPECT_LE(hurt_of(soldier), update1("red_shadow.teleport.damage_max"));
        EXPECT_TRUE(soldier->unit->is_stunned);
        EXPECT_NE(r->vis->bans, F_ALL);
        EXPECT_GT(r->nav_path->ni, 55);
        s.run(stun + 0.2);
        EXPECT_FALSE(soldier->unit->is_stunned);
    }
}

struct LateSound {
    const char* enemy;
    double soldier_at;  ///< how far ahead a soldier stands
    const char* sound;
    double delay;
};

// Each of the game's three is heard a moment into the move it goes with: the
// red shadow's crows as it dives at a soldier ahead, the trickster's vanish
// as a soldier comes near, the grizzly's roar as it enrages.
TEST(RedShadows, TheGamesSoundsComeAsLateAsTheirMoves) {
    const LateSound cases[] = {
        {"enemy_red_shadow", 100, "RedShadowCrows", 0.3},
        {"enemy_trickster", 40, "TricksterVanish", 0.5},
        {"enemy_grizzly", 100, "GrizzlyRage", 0.3},
    };
    for (const LateSound& c : cases) {
        SCOPED_TRACE(c.enemy);
        enemy_test::GameEnemyScene s;
        EntityPtr e = s.enemy_at_node(c.enemy, 30);
        e->motion->max_speed = 0;
        s.unit_at("scene_soldier", where(*e) + Vec2{c.soldier_at, 0});
        e->health->hp = e->health->hp_max * 0.2;
        s.run(6);
        const auto& heard = s.b.sounds.requests;
        const auto it = std::find_if(heard.begin(), heard.end(), [&](const auto& r) { return r.id == c.sound; });
        ASSERT_NE(it, heard.end());
        EXPECT_DOUBLE_EQ(rec(it->options, "delay").number_or(0), c.delay);
    }
}

// Its dive's tween rests between dives; a killed shadow still fades away
// as every enemy's body does, with no error.
TEST(RedShadow, AKilledShadowFadesLikeAnyEnemy) {
    enemy_test::GameEnemyScene s;
    EntityPtr e = s.enemy_at_node("enemy_red_shadow", 30);
    ASSERT_TRUE(e->tween) << "the game's shadow keeps a tween for its dive";
    e->motion->max_speed = 0;
    s.run(1);
    e->health->hp = 0;
    s.run(6);
    EXPECT_EQ(s.b.logs(LogLevel::error), std::vector<std::string>{});
    ASSERT_TRUE(e->tween) << "the fade is a tween of its own";
    EXPECT_FALSE(e->tween->disabled);
    EXPECT_FALSE(e->tween->props.empty());
}

}  // namespace
}  // namespace zq::game
