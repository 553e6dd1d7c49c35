// An enemy that shoots soldiers still walks on between its shots. With its
// attack lasting as long as its own animation, an enemy whose cooldown ran
// out before the animation and the loop's turn ended would shoot at once
// again and never take a step: a soldier in its reach but beyond the
// soldier's own guard (knights held back at their rally point) keeps it
// standing for ever, and the stage never ends.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/engine/animation_db.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::GameEnemyScene;

// The enemies' own animation tables, so each attack lasts its real frames.
struct EnemyTables {
    LogHub logs{LogOptions{LogLevel::error, false}};
    AnimationTableDb db{logs,
                        AnimationFolders{game_data_dir() / "animations", game_data_dir() / "game_animations.tbl"}};
    EnemyTables() {
        const std::vector<std::string> errors =
            db.load({"go_enemies_T1", "go_enemies_T2", "go_enemies_T3", "go_enemies_T3_demons", "go_enemies_UPDATE2",
                     "go_enemies_update1"});
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
};

// How far the enemy walked along its path in `seconds` from its first shot
// at a soldier that never fights back, standing in its reach beside the path.
// `cooldown`, when given, replaces the enemy's first ranged attack's.
double walked_while_shooting(const std::string& enemy, double seconds, std::optional<double> cooldown = {}) {
    EnemyTables tables;
    GameEnemyScene s;
    s.store().services.animations = &tables.db;
    EntityPtr e = s.enemy_at_node(enemy, 20);
    if (cooldown) e->ranged->attacks.front()->cooldown = *cooldown;
    // 60 below the path: beyond every inner limit, inside every reach.
    EntityPtr soldier = s.unit_at("scene_soldier", where(*e) + Vec2{0, 60});
    const auto hurt = [&] { return soldier->health->hp.value_or(1000) < 1000; };
    s.b.ticks_until(hurt, s.ticks_of(12));
    if (!hurt()) return 0;
    const double first_shot = where(*e).x;
    s.run(seconds);
    return where(*e).x - first_shot;
}

// The orc shaman (cooldown 1.5 s against a 1.43 s cast), the exalted
// shadow archer (2 s against a 2.5 s volley) and the necromancer (which
// stands while its drain cools) have no time left to walk in: each still
// takes its step in the tick between two shots at a soldier that fights
// nothing.
TEST(EnemyRangedAdvance, AnEnemyShootingASoldierItCannotReachWalksOnBetweenItsShots) {
    const char* const enemies[] = {"enemy_orc_shaman",        "enemy_exalted_shadow_archer",
                                   "enemy_dark_disciple",     "enemy_frost_icecaller",
                                   "enemy_crowcaller",        "enemy_headhunter",
                                   "enemy_crow_alchemist",    "enemy_exalted_crowcaller",
                                   "enemy_twilight_scourger", "enemy_twilight_tideshifter",
                                   "enemy_necromancer"};
    for (const char* enemy : enemies) {
        SCOPED_TRACE(enemy);
        // A minute: one step a volley takes the slowest of them some thirty
        // units on; one that only stands and shoots walks none.
        EXPECT_GT(walked_while_shooting(enemy, 60), 20.0);
    }
}

// The darkwing's shot plays 1.33 s: with a cooldown shorter than that it
// is ready again as each shot ends, and its own loop shot again at once.
TEST(EnemyRangedAdvance, ADarkwingWhoseCooldownIsShorterThanItsShotStillWalksOn) {
    EXPECT_GT(walked_while_shooting("enemy_twilight_darkwing", 60, 1.0), 20.0);
}

}  // namespace
}  // namespace zq::game
