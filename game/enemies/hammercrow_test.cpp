#include "game/enemies/hammercrow.hpp"

#include <gtest/gtest.h>

#include "framework/script/unit_counters.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

// The towers are the game's own: the archers' tower draws its ground on
// sprite 1, its building on 2 and its two shooters on 3 and 4.
constexpr const char* k_tower = "tower_archers_lvl1";

constexpr const char* k_crow = "enemy_hammercrow";
constexpr const char* k_mark = "mod_hammercrow_tower_mark";
constexpr const char* k_block = "mod_hammercrow_tower_block";

GameEnemyScene crow_scene(double tick = 1.0 / 30) { return GameEnemyScene(2, tick, {behaviour_test::Lane{}}, {&enemy_test::register_rest_of_game}); }

const Attack& strike_of(GameEnemyScene& s) { return *s.b.db().find_template(k_crow)->timed_attacks->list[0]; }

bool sprite_hidden(const EntityPtr& e, std::size_t i) {
    return e->render->sprites[i - 1]->hidden;
}

// The game's hammercrow, once its first cooldown is over, marks a tower in
// reach, and at the end of its cast blocks it: the tower cannot be clicked,
// what stands on its ground is hidden, its own mark (which the block skips)
// is left alone; when the block is over all comes back.
TEST(Hammercrow, TheGamesStrikeHidesAndBlocksTheTowerThenRestoresItAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        GameEnemyScene s = crow_scene(tick);
        const Attack& strike = strike_of(s);
        const double ready = strike.cooldown.value_or(0) - strike.extra.get("first_cooldown").number_or(0);
        EntityPtr tower = s.unit_at(k_tower, {214, 360});
        const std::size_t sprites = tower->render->sprites.size();
        ASSERT_EQ(sprites, 4u);
        EntityPtr crow = s.enemy_at_node(k_crow, 20);
        crow->motion->max_speed = 0;
        s.run(ready + 0.1);
        EXPECT_FALSE(tower->tower->blocked);
        ASSERT_EQ(s.b.made(k_mark).size(), 1u);
        EXPECT_TRUE(s.b.made(k_block).empty());
        s.run(strike.cast_time.value_or(0) + 0.1);
        ASSERT_EQ(s.b.made(k_block).size(), 1u);
        EXPECT_TRUE(tower->tower->blocked);
        EXPECT_FALSE(tower->ui->can_click);
        EXPECT_FALSE(sprite_hidden(tower, 1));  // its ground stays
        for (std::size_t i = 2; i <= sprites; ++i) EXPECT_TRUE(sprite_hidden(tower, i)) << i;
        s.run(enemy_test::balance("enemies.update1.hammercrow.area_attack.stun_duration") - 0.2);
        EXPECT_TRUE(tower->tower->blocked);
        s.b.ticks_until([&] { return !tower->tower->blocked; }, s.ticks_of(3));
        EXPECT_TRUE(tower->ui->can_click);
        for (std::size_t i = 1; i <= sprites; ++i) EXPECT_FALSE(sprite_hidden(tower, i)) << i;
        s.b.ticks_until([&] { return s.b.made(k_block).empty(); }, s.ticks_of(3));
        EXPECT_FALSE(crow->health->dead);
    }
}

struct ChoiceCase {
    const char* what;
    int towers;          ///< towers in range
    bool first_blocked;  ///< the first tower blocked by another effect
    bool first_no_mod;   ///< the first tower is stage 8's catapult, which takes no modifiers
    bool held;           ///< a soldier blocks the hammercrow
    int struck;
};

// The game's one strike a cast goes to a free tower that takes modifiers.
TEST(Hammercrow, TheGamesCrowStrikesOneFreeModifiableTowerAndNoneWhileHeld) {
    const ChoiceCase cases[] = {
        {"the game's one tower of three", 3, false, false, false, 1},
        // Alone in reach, so a wrong pick cannot hide behind a lucky draw.
        {"an already blocked tower is passed over", 1, true, false, false, 0},
        {"a tower without modifiers is passed over", 1, false, true, false, 0},
        {"held in melee it never strikes", 2, false, false, true, 0},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        GameEnemyScene s = crow_scene();
        std::vector<EntityPtr> towers;
        for (int i = 0; i < c.towers; ++i) {
            const char* name = c.first_no_mod && i == 0 ? "tower_stage_08_catapult" : k_tower;
            towers.push_back(s.unit_at(name, {200.0 + 20 * i, 360}));
        }
        if (c.first_blocked) tower_block_inc(towers[0]);
        EntityPtr crow = s.b.db().create_entity(k_crow);
        crow->motion->max_speed = 0;
        crow->nav_path->ni = 20;
        crow->pos->x = 214;
        crow->pos->y = 300;
        s.b.stage.sim.queue_insert_entity(crow);
        s.b.ticks(1);
        if (c.held) {
            EntityPtr soldier = s.unit_at("scene_soldier", {220, 300});
            block_enemy(s.store(), *soldier, *crow);
        }
        s.run(strike_of(s).cooldown.value_or(0) - strike_of(s).extra.get("first_cooldown").number_or(0) + 1.5);
        int struck = 0;
        for (const EntityPtr& t : towers) {
            if (t->tower->block_count >= 1 && !(c.first_blocked && t == towers[0])) ++struck;
            if (c.first_blocked && t == towers[0]) {
                EXPECT_EQ(t->tower->block_count, 1);
            }
        }
        EXPECT_EQ(struck, c.struck);
    }
}

// Within its limit of nodes from the goal the game's hammercrow never strikes;
// stunned during its cast it leaves only its mark.
TEST(Hammercrow, TheGamesCrowNeverStrikesNearTheGoalAndABrokenCastLeavesOnlyTheMark) {
    {
        GameEnemyScene s = crow_scene();
        const int limit = static_cast<int>(strike_of(s).extra.get("nodes_limit").as_number());
        EntityPtr tower = s.unit_at(k_tower, {100.0 + 6 * (99 - limit / 2), 360});
        s.enemy_at_node(k_crow, 100 - limit / 2)->motion->max_speed = 0;
        s.run(strike_of(s).cooldown.value_or(0) + 1);
        EXPECT_TRUE(s.b.made(k_mark).empty());
        EXPECT_FALSE(tower->tower->blocked);
    }
    {
        GameEnemyScene s = crow_scene();
        EntityPtr tower = s.unit_at(k_tower, {214, 360});
        EntityPtr crow = s.enemy_at_node(k_crow, 20);
        crow->motion->max_speed = 0;
        s.run(strike_of(s).cooldown.value_or(0) - strike_of(s).extra.get("first_cooldown").number_or(0) + 0.2);
        ASSERT_EQ(s.b.made(k_mark).size(), 1u);
        stun_inc(crow);
        s.run(2);
        EXPECT_TRUE(s.b.made(k_block).empty());
        EXPECT_FALSE(tower->tower->blocked);
    }
}

}  // namespace
}  // namespace zq::game
