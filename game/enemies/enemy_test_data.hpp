#pragma once
// Scenes on the game's own enemy templates: the data's per-difficulty values
// patched in as a stage patches them. Tests only.

#include "framework/sim/template_patches.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game::enemy_test {

/// The game's enemy templates with their values for `difficulty`.
inline void patch_difficulty(EnemyScene& s, int difficulty) {
    DifficultyPatcher patcher(s.b.stage.hub);
    patcher.set_level(difficulty);
    s.store().level_difficulty = difficulty;
    patcher.patch_templates(s.store());
}

/// A scene of the game's enemy templates at `difficulty` (2: normal).
struct GameEnemyScene : EnemyScene {
    explicit GameEnemyScene(int difficulty = 2, double tick = 1.0 / 30,
                            std::vector<behaviour_test::Lane> paths = {behaviour_test::Lane{}})
        : EnemyScene({&register_game_enemy_templates}, tick, std::move(paths)) {
        patch_difficulty(*this, difficulty);
    }
};

}  // namespace zq::game::enemy_test
