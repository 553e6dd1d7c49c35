// The tree nodes of Raduz, the princess and Dazazad, and the rest of Ignus's
// and Oni's, each measured in a
// fight on stage 6 against the same fight without it, and the last choice
// of their trees: the second branch brings more than the first.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "game/gui/purchase_fight_test_kit.hpp"

namespace zq {
namespace {

using namespace purchase_kit;

// The orc warriors of stage 6 with ten times their health: more than Raduz has.
const game_test::DataFault k_orcs_stronger_than_him{
    "orcs_stronger_than_raduz", "balance/balance.btbl",
    "b.enemies.orcs.orc_warrior = {gold = 9, hp = {100, 120, 140, 200}",
    "b.enemies.orcs.orc_warrior = {gold = 9, hp = {1000, 1200, 1400, 2000}"};

const std::vector<HeroFight>& third_heroes_rows() {
    using enum Measure;
    static const std::vector<HeroFight> rows = {
        // Raduz: walked to and fro by the player, he strikes as he runs, then harder
        {"hero_raduz", {}, "skill_1", total, "hero_raduz", Scene::walking},
        {"hero_raduz", {"skill_1"}, "skill_1_2", mean_hit, "hero_raduz", Scene::walking},
        // his blows deal more to foes with more health than he has
        {"hero_raduz", {}, "talent_1", mean_hit, "hero_raduz", Scene::road, &k_orcs_stronger_than_him},
        // the antler slam hits harder at its second level
        {"hero_raduz", {"skill_2"}, "skill_2_2", largest_hit, "hero_raduz"},
        // the stampede's runners hit harder, then harder still
        {"hero_raduz", {"skill_3"}, "branch_a", mean_hit, "hero_raduz_stampede_unit"},
        {"hero_raduz", {"skill_3", "branch_a"}, "branch_b", mean_hit, "hero_raduz_stampede_unit"},
        // his skills are ready sooner: the antler slam stuns again sooner
        {"hero_raduz", {"skill_2"}, "branch_a_1", quickest_rate, "mod_hero_raduz_antler_stun"},
        // his blows deal more; he strikes more often; he returns sooner
        {"hero_raduz", {}, "branch_a_2", mean_hit, "hero_raduz"},
        {"hero_raduz", {}, "branch_b_1", quickest_hits, "hero_raduz"},
        {"hero_raduz", {}, "branch_b_2", time_alive, "hero_raduz"},
        // the sky strike wakes: its guardian comes down
        {"hero_raduz", {}, "ulti", longest_stay, "hero_raduz_ulti_unit"},
        // the greater sky strike: the guardian stays longer and hits harder
        {"hero_raduz", {"ulti"}, "ulti_2", longest_stay, "hero_raduz_ulti_unit"},
        {"hero_raduz", {"ulti"}, "ulti_2", mean_hit, "hero_raduz_ulti_unit"},
        // Princess: the royal strike and the trinkets hit harder
        {"hero_princess", {"skill_1"}, "skill_1_2", largest_hit, "hero_princess"},
        {"hero_princess", {"skill_2"}, "skill_2_2", mean_hit, "bullet_princess_skill_b"},
        // the punch's waves hit harder, then harder still
        {"hero_princess", {"skill_3"}, "branch_a", largest_hit, "hero_princess"},
        {"hero_princess", {"skill_3", "branch_a"}, "branch_b", largest_hit, "hero_princess"},
        // her blows deal more; her skills are ready sooner: the volley flies again sooner
        {"hero_princess", {}, "branch_a_2", mean_hit, "hero_princess"},
        {"hero_princess", {"skill_3"}, "branch_b_1", quickest_rate, "controller_princess_skill_c"},
        // she dodges more blows, and every blow for a moment after a skill;
        // she regains health faster
        {"hero_princess", {}, "branch_a_1", dodged, "hero_princess"},
        {"hero_princess", {"skill_1"}, "talent_1", dodged, "hero_princess"},
        {"hero_princess", {}, "branch_b_2", mean_regen, "hero_princess"},
        // the fated lock wakes: an enemy is locked
        {"hero_princess", {}, "ulti", longest_stay, "mod_princess_ulti_lock"},
        // the greater fated lock holds its enemy longer
        {"hero_princess", {"ulti"}, "ulti_2", longest_stay, "mod_princess_ulti_lock"},
        // Dazazad: the bone ward silences whom it hits back, then stands and
        // silences longer
        {"hero_dazazad", {}, "skill_1", count, "mod_dazazad_reflect_silence"},
        {"hero_dazazad", {"skill_1"}, "skill_1_2", longest_stay, "mod_dazazad_skill_a"},
        {"hero_dazazad", {"skill_1"}, "skill_1_2", longest_stay, "mod_dazazad_reflect_silence"},
        // the plague's dead rise as skeletons; then it burns more, and more
        // skeletons stand at once
        {"hero_dazazad", {}, "skill_2", count, "dazazad_skeleton"},
        {"hero_dazazad", {"skill_2"}, "skill_2_2", mean_hit, "mod_dazazad_skill_b_poison"},
        {"hero_dazazad", {"skill_2"}, "skill_2_2", most_at_once, "dazazad_skeleton"},
        // the grave shock hits harder, then harder still
        {"hero_dazazad", {"skill_3"}, "branch_a", largest_hit, "hero_dazazad"},
        {"hero_dazazad", {"skill_3", "branch_a"}, "branch_b", largest_hit, "hero_dazazad"},
        // he returns from the fallen sooner
        {"hero_dazazad", {}, "talent_1", time_alive, "hero_dazazad"},
        // his shots reach farther; he flies faster
        {"hero_dazazad", {}, "branch_a_1", farthest_shot, "bolt_dazazad"},
        {"hero_dazazad", {}, "branch_b_2", top_speed, "hero_dazazad"},
        // he shoots more often, and his shots deal more
        {"hero_dazazad", {}, "branch_a_2", quickest_rate, "bolt_dazazad"},
        {"hero_dazazad", {}, "branch_b_1", mean_hit, "bolt_dazazad"},
        // the choking gas wakes: its clouds lie on the path
        {"hero_dazazad", {}, "ulti", longest_stay, "aura_dazazad_ultimate_gas"},
        // the greater choking gas: its clouds last longer and choke harder
        {"hero_dazazad", {"ulti"}, "ulti_2", longest_stay, "aura_dazazad_ultimate_gas"},
        {"hero_dazazad", {"ulti"}, "ulti_2", mean_hit, "mod_hero_dazazad_ultimate"},
        // Ignus: he flies when sent far; his skills are ready sooner, the
        // flame bolt flies again sooner; he regains health faster; the blazing
        // ring wakes, then lasts longer and burns harder
        {"hero_ignus", {}, "branch_a_1", top_speed, "hero_ignus"},
        {"hero_ignus", {"skill_1"}, "branch_b_1", quickest_rate, "bullet_ignus_skill_a"},
        {"hero_ignus", {}, "branch_b_2", mean_regen, "hero_ignus"},
        {"hero_ignus", {}, "ulti", longest_stay, "aura_ignus_ultimate"},
        {"hero_ignus", {"ulti"}, "ulti_2", longest_stay, "aura_ignus_ultimate"},
        {"hero_ignus", {"ulti"}, "ulti_2", mean_hit, "aura_ignus_ultimate"},
        // Oni: his skills are ready sooner, the vanishing strike comes again
        // sooner; his health and armour grow; he strikes more often; the
        // blade storm wakes, then cuts harder
        {"hero_oni", {"skill_3"}, "branch_a_1", quickest_rate, "decal_oni_skill_c"},
        {"hero_oni", {}, "branch_a_2", most_health, "hero_oni"},
        {"hero_oni", {}, "branch_b_1", most_armor, "hero_oni"},
        {"hero_oni", {}, "branch_b_2", quickest_hits, "hero_oni"},
        {"hero_oni", {}, "ulti", total, "aura_oni_ultimate"},
        {"hero_oni", {"ulti"}, "ulti_2", mean_hit, "aura_oni_ultimate"},
    };
    return rows;
}

class HeroTreeInAFightC : public ::testing::TestWithParam<std::string> {};

TEST_P(HeroTreeInAFightC, EachNodeBringsWhatItSells) {
    expect_each_node_brings_what_it_sells(third_heroes_rows(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(ThirdHeroes, HeroTreeInAFightC,
                         ::testing::Values("hero_raduz", "hero_princess", "hero_dazazad", "hero_ignus", "hero_oni"),
                         hero_test_name);

// The tree's last decision offers two branches of which one is taken: the
// second, whose text says "still", brings more than the first, each bought
// alone on the skill it raises.
struct BranchPair {
    const char* hero;
    Measure measure;
    const char* what;
};

void PrintTo(const BranchPair& p, std::ostream* os) { *os << p.hero; }

class HeroBranchesC : public ::testing::TestWithParam<BranchPair> {};

TEST_P(HeroBranchesC, TheSecondBranchBringsMoreThanTheFirst) {
    const BranchPair& p = GetParam();
    const double first = hero_fight({p.hero, {"skill_3"}, "branch_a", p.measure, p.what}, true);
    const double second = hero_fight({p.hero, {"skill_3"}, "branch_b", p.measure, p.what}, true);
    EXPECT_GT(first, 0) << p.hero << ": the first branch brings nothing";
    EXPECT_GT(second, first) << p.hero << ": both branches bring the same";
}

INSTANTIATE_TEST_SUITE_P(ThirdHeroes, HeroBranchesC,
                         ::testing::Values(BranchPair{"hero_raduz", Measure::mean_hit, "hero_raduz_stampede_unit"},
                                           BranchPair{"hero_princess", Measure::largest_hit, "hero_princess"},
                                           BranchPair{"hero_dazazad", Measure::largest_hit, "hero_dazazad"}),
                         [](const ::testing::TestParamInfo<BranchPair>& param) {
                             return std::string(param.param.hero).substr(5);
                         });

}  // namespace
}  // namespace zq
