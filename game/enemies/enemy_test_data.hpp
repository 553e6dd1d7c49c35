#pragma once
// Enemy scenes played as the game plays them: the game's templates patched
// for a difficulty, and only the animations its real tables hold. Tests
// only; the keys come from the game's load list above the enemies.

#include "game/enemies/enemy_scene.hpp"
#include "game/registration/game_animation_keys.hpp"

namespace zq::game::enemy_test {

/// A scene of the game's enemy data made to play as the game does: its
/// templates patched for `difficulty`, and only the animations the real
/// tables hold (a key they lack fails the test when the scene ends).
inline void on_game_data(EnemyScene& s, int difficulty = 2) {
    play_at_difficulty(s, difficulty);
    s.b.strict_animations(game_test::game_animation_keys());
}

}  // namespace zq::game::enemy_test
