#pragma once
// Scenes on the game's own enemy templates: the data's per-difficulty values
// patched in as a stage patches them. Tests only.

#include <gtest/gtest.h>

#include "framework/sim/template_patches.hpp"
#include "framework/templates/templates.hpp"
#include "game/balance/balance_table.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/registration/game_animation_keys.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game::enemy_test {

/// The number at `path` of the game's balance table, the one the scene's
/// templates read (a fault kit's copy while one is in use).
inline double balance(std::string_view path) {
    const Value* v = balance_find(*shared_game_balance("enemy scene")->root, path);
    EXPECT_TRUE(v && v->is_number()) << path;
    return v ? v->number_or(0) : 0;
}

/// The game's enemy templates with their values for `difficulty`.
inline void patch_difficulty(EnemyScene& s, int difficulty) { play_at_difficulty(s, difficulty); }

/// A scene of the game's enemy data made to play as the game does: its
/// templates patched for `difficulty`, and only the animations the real
/// tables hold (a key they lack fails the test when the scene ends).
inline void on_game_data(EnemyScene& s, int difficulty = 2) {
    play_at_difficulty(s, difficulty);
    s.b.strict_animations(game_test::game_animation_keys());
}

/// The rest of the game's records and templates (towers, projectiles, stage
/// objects, heroes) over an enemy scene's: for enemies that act on the
/// game's own towers and stage objects.
inline void register_rest_of_game(EntityDb& db) {
    for (const Registration r : game_registrations()) {
        if (r != &register_components && r != &register_framework_behaviours &&
            r != static_cast<Registration>(&register_framework_templates) && r != &register_game_enemy_templates)
            r(db);
    }
    register_game_build_spot(db);
}

/// A scene of the game's enemy templates at `difficulty` (2: normal), with
/// the animations of the game's tables only: a key they lack fails the test.
struct GameEnemyScene : EnemyScene {
    explicit GameEnemyScene(int difficulty = 2, double tick = 1.0 / 30,
                            std::vector<behaviour_test::Lane> paths = {behaviour_test::Lane{}},
                            std::vector<Registration> more = {})
        : EnemyScene(with_game(std::move(more)), tick, std::move(paths)) {
        patch_difficulty(*this, difficulty);
        b.strict_animations(game_test::game_animation_keys());
    }
    static std::vector<Registration> with_game(std::vector<Registration> more) {
        return behaviour_test::registered_first(&register_game_enemy_templates, more);
    }
};

/// The game's `enemy`, standing still, and a soldier `reach` ahead of it:
/// the hit points the soldier lost to the first `bolt` the enemy shot and
/// how many such bolts flew; 0 and 0 when none flew within `wait` seconds.
struct FirstShot {
    double damage = 0;
    std::size_t bolts = 0;
};
inline FirstShot first_shot(EnemyScene& s, std::string_view enemy, std::string_view bolt, double reach = 100,
                            double wait = 3) {
    EntityPtr e = s.enemy_at_node(enemy, 20);
    e->motion->max_speed = 0;
    EntityPtr soldier = s.unit_at("scene_soldier", where(*e) + Vec2{reach, 0});
    s.b.ticks_until([&] { return !s.b.made(bolt).empty(); }, s.ticks_of(wait));
    FirstShot out;
    out.bolts = s.b.made(bolt).size();
    if (out.bolts == 0) return out;
    s.b.ticks_until([&] { return s.b.made(bolt).empty(); }, s.ticks_of(2));
    out.damage = 1000 - soldier->health->hp.value_or(1000);
    return out;
}

/// The game's `enemy` at normal shoots one `bolt` at a soldier in reach,
/// dealing from `least` to `most`.
inline void expect_one_shot(std::string_view enemy, std::string_view bolt, double least, double most) {
    GameEnemyScene s;
    const FirstShot shot = first_shot(s, enemy, bolt);
    EXPECT_EQ(shot.bolts, 1u);
    EXPECT_GE(shot.damage, least);
    EXPECT_LE(shot.damage, most);
}

}  // namespace zq::game::enemy_test
