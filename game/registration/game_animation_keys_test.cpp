/*
 * Checks the key-restricted animation lookup in two ways: called directly over a fixed-length
 * fake, then inside a scene where a goblin walks and dies. Both take the same shared key set, and
 * both end by reading the list of refused keys.
 */
#include "game/registration/game_animation_keys.hpp"

#include <gtest/gtest.h>

#include "game/enemies/enemy_scene.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game {
namespace {

TEST(CheckedAnimations, AKeyTheGamesTablesLackHasNoFrameAndIsKept) {
    const FixedAnimationDb fixed{10};
    const CheckedAnimationDb db(fixed, game_test::game_animation_keys());
    const std::optional<Name> goblin = Name("goblin_creep");
    ASSERT_TRUE(db.sprite_frame(goblin, Name("walk"), 0.2, true));
    EXPECT_EQ(db.sprite_frame(goblin, Name("walk"), 0.2, true)->image, Name("goblin_creep_walk_7"));
    EXPECT_FALSE(db.sprite_frame(goblin, Name("dance"), 0.2, true));
    EXPECT_FALSE(db.duration("goblin_creep_dance"));
    EXPECT_TRUE(db.duration("goblin_creep_walk"));
    // The sprite lookup joins prefix and animation with an underscore, so it and the duration
    // lookup miss on the same key, and the set holds it once.
    EXPECT_EQ(db.refused(), (std::set<std::string>{"goblin_creep_dance"}));
}

TEST(CheckedAnimations, TheGamesGoblinWalksAndDiesOnKeysItsTablesHold) {
    enemy_test::EnemyScene s({&register_game_enemy_templates});
    // Set before the goblin is placed, so its first lookups are checked too.
    s.b.strict_animations(game_test::game_animation_keys());
    EntityPtr goblin = s.enemy_at_node("enemy_goblin", 2);
    s.run(2);
    EXPECT_TRUE(goblin->render->sprites[0]->frame_name.has_value());
    goblin->health->hp = 0;
    s.run(2);
    // The scene fails here if the goblin asked for a key its tables lack.
    EXPECT_EQ(s.b.checked->refused(), std::set<std::string>{});
}

}  // namespace
}  // namespace zq::game
