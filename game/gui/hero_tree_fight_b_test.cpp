// The trees of Roziz, Ruvuva, Varovav, Rizador and Drakkan: each node
// bought on top of what it needs, measured in a fight on stage 6 against
// the same fight without it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gui/purchase_fight_test_kit.hpp"

namespace zq {
namespace {

using namespace purchase_kit;

const std::vector<HeroFight>& second_heroes_rows() {
    using enum Measure;
    static const std::vector<HeroFight> rows = {
        // Roziz: a bigger shield, a longer stun, the knock-away sooner and
        // sooner still, blows that reach every enemy around him
        {"hero_roziz", {"skill_1"}, "skill_1_2", mean_health_max, "mod_roziz_skill_a"},
        {"hero_roziz", {"skill_2"}, "skill_2_2", longest_stay, "mod_roziz_skill_b_stun"},
        {"hero_roziz", {"skill_3"}, "branch_a", pace, "mod_roziz_skill_c_instakill"},
        {"hero_roziz", {"skill_3", "branch_a"}, "branch_b", pace, "mod_roziz_skill_c_instakill"},
        {"hero_roziz", {}, "talent_1", count, "decal_roziz_talent_1"},
        // his breath, his march, his spirit while hale, his skin
        {"hero_roziz", {}, "branch_a_1", mean_rise, "hero_roziz"},
        {"hero_roziz", {}, "branch_a_2", top_max_speed, "hero_roziz"},
        {"hero_roziz", {}, "branch_b_1", mean_hit, "hero_roziz"},
        {"hero_roziz", {}, "branch_b_2", mean_health_max, "hero_roziz"},
        // the whirl wakes, then lasts longer
        {"hero_roziz", {}, "ulti", total, "aura_roziz_ultimate"},
        {"hero_roziz", {"ulti"}, "ulti_2", longest_stay, "aura_roziz_ultimate"},
        // Ruvuva: a harder sun bolt, a thicker crust, a spinner
        // that slows harder and one that hurts more; his guard while hale
        {"hero_ruvuva", {"skill_1"}, "skill_1_2", mean_hit, "bolt_ruvuva_skill_a"},
        {"hero_ruvuva", {"skill_2"}, "skill_2_2", most_armor, "hero_ruvuva"},
        {"hero_ruvuva", {"skill_3"}, "branch_a", deepest_slow, "enemy_"},
        {"hero_ruvuva", {"skill_3", "branch_a"}, "branch_b", mean_hit, "aura_ruvuva_skill_c"},
        {"hero_ruvuva", {}, "talent_1", longest_stay, "mod_ruvuva_talent_1"},
        // his glow, his frame, his skin, his fists
        {"hero_ruvuva", {}, "branch_a_1", mean_rise, "hero_ruvuva"},
        {"hero_ruvuva", {}, "branch_a_2", mean_health_max, "hero_ruvuva"},
        {"hero_ruvuva", {}, "branch_b_1", most_armor, "hero_ruvuva"},
        {"hero_ruvuva", {}, "branch_b_2", mean_hit, "hero_ruvuva"},
        // the beam wakes, then lasts longer
        {"hero_ruvuva", {}, "ulti", total, "ray_ruvuva_ultimate"},
        {"hero_ruvuva", {"ulti"}, "ulti_2", longest_stay, "ray_ruvuva_ultimate"},
        // Varovav: hotter burning ground, a longer stun, a feast that heals
        // more and more still, bolts that set their targets burning
        {"hero_varovav", {"skill_1"}, "skill_1_2", mean_hit, "aura_varovav_skill_a"},
        {"hero_varovav", {"skill_2"}, "skill_2_2", longest_stay, "mod_varovav_skill_b_stun"},
        {"hero_varovav", {"skill_3"}, "branch_a", mean_heal, "mod_varovav_skill_c_heal"},
        {"hero_varovav", {"skill_3", "branch_a"}, "branch_b", mean_heal, "mod_varovav_skill_c_heal"},
        {"hero_varovav", {}, "talent_1", total, "mod_varovav_talent_1_burn"},
        // his hide, his sight, his focus, his blood
        {"hero_varovav", {}, "branch_a_1", mean_health_max, "hero_varovav"},
        {"hero_varovav", {}, "branch_a_2", farthest_hit, "bolt_varovav"},
        {"hero_varovav", {"skill_2"}, "branch_b_1", pace, "bolt_varovav_skill_b"},
        {"hero_varovav", {}, "branch_b_2", mean_rise, "hero_varovav"},
        // the great bolt wakes, then hits harder
        {"hero_varovav", {}, "ulti", total, "bolt_varovav_ultimate"},
        {"hero_varovav", {"ulti"}, "ulti_2", mean_hit, "bolt_varovav_ultimate"},
        // Rizador: a harder tagging shot, a longer stun, a harder bite and
        // harder still; the blows aimed at her that miss
        {"hero_rizador", {"skill_1"}, "skill_1_2", mean_hit, "bolt_rizador_dragon_skill_a"},
        {"hero_rizador", {"skill_2"}, "skill_2_2", longest_stay, "mod_rizador_skill_b_stun"},
        {"hero_rizador", {"skill_2", "skill_3"}, "branch_a", mean_hit, "decal_rizador_dragon"},
        {"hero_rizador", {"skill_2", "skill_3", "branch_a"}, "branch_b", mean_hit, "decal_rizador_dragon"},
        {"hero_rizador", {}, "talent_1", count, "pop_puff"},
        // her eye, her vigour, her practice, her fury
        {"hero_rizador", {}, "branch_a_1", farthest_hit, "arrow_rizador"},
        {"hero_rizador", {}, "branch_a_2", mean_health_max, "hero_rizador"},
        {"hero_rizador", {"skill_2", "skill_3"}, "branch_b_1", hit_pace, "decal_rizador_dragon"},
        {"hero_rizador", {}, "branch_b_2", mean_hit, "arrow_rizador"},
        // the dragon fire wakes, then burns harder
        {"hero_rizador", {}, "ulti", total, "aura_rizador_ulti"},
        {"hero_rizador", {"ulti"}, "ulti_2", mean_hit, "aura_rizador_ulti_stream"},
        // Drakkan: sent far along the road he steps there at once
        {"hero_drakkan", {}, "talent_1", longest_step, "hero_drakkan"},
        // the dive's second level, with the clone held: the dive then often
        // lands on the tick of a wave call
        {"hero_drakkan", {"skill_2", "skill_3"}, "skill_2_2", mean_hit, "aura_drakkan_skill_b"},
        // the clone has more health and a harder bolt either way
        {"hero_drakkan", {"skill_3"}, "branch_a", most_health, "soldier_drakkan_clone"},
        {"hero_drakkan", {"skill_3"}, "branch_a", mean_hit, "bolt_drakkan_clone"},
        {"hero_drakkan", {"skill_3", "branch_a"}, "branch_b", most_health, "soldier_drakkan_clone"},
        {"hero_drakkan", {"skill_3", "branch_a"}, "branch_b", mean_hit, "bolt_drakkan_clone"},
        // his mending, his mastery of the beam and the dive
        {"hero_drakkan", {}, "branch_a_2", mean_rise, "hero_drakkan"},
        {"hero_drakkan", {"skill_1"}, "branch_b_1", mean_hit, "aura_drakkan_skill_a"},
        {"hero_drakkan", {"skill_2"}, "branch_b_1", mean_hit, "aura_drakkan_skill_b"},
        // the falling bolts wake, then fall harder
        {"hero_drakkan", {}, "ulti", total, "bullet_drakkan_ultimate"},
        {"hero_drakkan", {"ulti"}, "ulti_2", mean_hit, "bullet_drakkan_ultimate"},
    };
    return rows;
}

class HeroTreeInAFightB : public ::testing::TestWithParam<std::string> {};

TEST_P(HeroTreeInAFightB, EachNodeBringsWhatItSells) { expect_each_node_brings_what_it_sells(second_heroes_rows(), GetParam()); }

// The mastery bought before the beam's second level still multiplies the
// damage that level sets: the beam burns harder than with the level alone.
TEST(HeroTreeOrderB, AMasteryBoughtFirstStillCounts) {
    const HeroFight level_alone{"hero_drakkan", {"skill_1"}, "skill_1_2", Measure::mean_hit, "aura_drakkan_skill_a"};
    const HeroFight mastery_first{"hero_drakkan", {"skill_1", "branch_b_1"}, "skill_1_2", Measure::mean_hit,
                                  "aura_drakkan_skill_a"};
    const double alone = hero_fight(level_alone, true);
    const double with_mastery = hero_fight(mastery_first, true);
    EXPECT_GT(alone, 0) << "the beam never burned";
    EXPECT_GT(with_mastery, alone * 1.05) << "the level's damage took the mastery's factor away";
}

INSTANTIATE_TEST_SUITE_P(SecondHeroesB, HeroTreeInAFightB,
                         ::testing::Values("hero_roziz", "hero_ruvuva", "hero_varovav", "hero_rizador", "hero_drakkan"),
                         hero_test_name);

}  // namespace
}  // namespace zq
