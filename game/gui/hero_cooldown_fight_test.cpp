// A tree node that shortens a hero's ultimate's cooldown, measured where the
// cooldown and not the waves sets when he casts: a lasting crowd of goblins
// held around him, a Connor the waves cannot fell and no health to wait for,
// so each cast comes as soon as the cooldown lets it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/balance/data_fault_test_kit.hpp"
#include "game/gui/purchase_fight_test_kit.hpp"

namespace zq {
namespace {

using namespace purchase_kit;

// Goblins that take long to kill and strike for nothing: a crowd that lasts
// from the first waves on and never fells him.
const game_test::DataFault k_lasting_harmless_goblins{
    "lasting_harmless_goblins", "balance/balance.btbl",
    "goblin = {gold = 3, hp = {20, 30, 40, 50}, armor = 0, magic_armor = 0, speed = 50}\n"
    "b.enemies.orcs.goblin.basic_attack = {cooldown = 1, damage_min = 1, damage_max = 3,",
    "goblin = {gold = 3, hp = {2000, 3000, 4000, 5000}, armor = 0, magic_armor = 0, speed = 50}\n"
    "b.enemies.orcs.goblin.basic_attack = {cooldown = 1, damage_min = 0, damage_max = 0,"};

// Connor outlives the orcs of the waves: he is never away dead.
const game_test::DataFault k_lasting_connor{"lasting_connor", "balance/balance.btbl",
                                            "b.heroes.hero_connor.hp_max = {200, 215, 230, 245, 260, 275, 290, 305, 320, 335}",
                                            "b.heroes.hero_connor.hp_max = {20000, 21500, 23000, 24500, 26000, 27500, 29000, 30500, 32000, 33500}"};

// Connor calls his ultimate whatever his health: with the crowd held
// around him, only its cooldown keeps him waiting.
const game_test::DataFault k_ultimate_at_any_health{"ultimate_at_any_health", "balance/balance.btbl",
                                                    "movement_speed_factor = 1.3, basic_attack_xp_gain_factor = 0.8, hp_ptg_to_trigger = 0.8}",
                                                    "movement_speed_factor = 1.3, basic_attack_xp_gain_factor = 0.8, hp_ptg_to_trigger = 2}"};

const std::vector<HeroFight>& rows() {
    using enum Measure;
    static const std::vector<HeroFight> rows = {
        // Connor's ultimate comes again sooner: casts per minute
        {"hero_connor", {"ulti"}, "branch_b_1", quickest_rate, "mod_connor_ultimate_buff", Scene::crowd,
         &k_lasting_harmless_goblins, {&k_lasting_connor, &k_ultimate_at_any_health}},
    };
    return rows;
}

TEST(HeroCooldownInAFight, AShorterUltimateCooldownCastsMoreOften) {
    expect_each_node_brings_what_it_sells(rows(), "hero_connor");
}

}  // namespace
}  // namespace zq
