// The tree nodes of Zudova, Ravazu, Vizoz and Myriath, and the rest of
// Connor's, each bought and measured in a fight on stage 6 against the same
// fight without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/gui/purchase_fight_test_kit.hpp"

namespace zq {
namespace {

using purchase_kit::expect_each_node_brings_what_it_sells;
using purchase_kit::hero_test_name;
using purchase_kit::HeroFight;
using purchase_kit::Measure;
using purchase_kit::Scene;

const std::vector<HeroFight>& rows() {
    using enum Measure;
    static const std::vector<HeroFight> rows = {
        // Zudova: the spiked plate and its second level spare him blows
        {"hero_zudova", {}, "skill_2", count, "mod_zudova_skill_b"},
        {"hero_zudova", {}, "skill_2", hurt_less, "hero_zudova"},
        {"hero_zudova", {"skill_2"}, "skill_2_2", hurt_less, "hero_zudova"},
        // Second Wind stands him up again, with more health either way
        {"hero_zudova", {}, "skill_3", count, "decal_zudova_skill_c"},
        {"hero_zudova", {"skill_3"}, "branch_a", time_alive, "hero_zudova"},
        {"hero_zudova", {"skill_3"}, "branch_b", time_alive, "hero_zudova"},
        // he learns faster, hits harder, has more health, returns sooner
        {"hero_zudova", {}, "branch_a_1", xp, "hero_zudova"},
        {"hero_zudova", {}, "branch_a_2", mean_hit, "hero_zudova"},
        {"hero_zudova", {}, "branch_b_1", most_health, "hero_zudova"},
        {"hero_zudova", {}, "branch_b_2", quick_return, "hero_zudova"},
        // the parry turns blows aside
        {"hero_zudova", {}, "talent_1", hurt_less, "hero_zudova"},
        // the leap's blow, then its heavier blow
        {"hero_zudova", {}, "ulti", mean_hit, "hero_zudova"},
        {"hero_zudova", {"ulti"}, "ulti_2", mean_hit, "hero_zudova"},
        // Ravazu: the burst stuns, then hits much harder
        {"hero_ravazu", {}, "skill_1", count, "mod_ravazu_skill_a_stun"},
        {"hero_ravazu", {"skill_1"}, "skill_1_2", mean_hit, "hero_ravazu"},
        // the warding field burns, and lasts longer
        {"hero_ravazu", {}, "skill_2", total, "aura_ravazu_skill_b"},
        {"hero_ravazu", {"skill_2"}, "skill_2_2", total, "aura_ravazu_skill_b"},
        // a blink empowers her, for longer either way
        {"hero_ravazu", {}, "skill_3", count, "mod_ravazu_skill_c_dmg_buff"},
        {"hero_ravazu", {"skill_3"}, "branch_a", longest_stay, "mod_ravazu_skill_c_dmg_buff"},
        {"hero_ravazu", {"skill_3"}, "branch_b", longest_stay, "mod_ravazu_skill_c_dmg_buff"},
        // she returns sooner, bursts sooner, mends faster, has more health
        {"hero_ravazu", {}, "branch_a_1", quick_return, "hero_ravazu"},
        {"hero_ravazu", {"skill_1"}, "branch_a_2", pace, "mod_ravazu_skill_a_stun"},
        {"hero_ravazu", {}, "branch_b_1", biggest_mend, "hero_ravazu"},
        {"hero_ravazu", {}, "branch_b_2", most_health, "hero_ravazu"},
        // the talent shreds armour around her
        {"hero_ravazu", {}, "talent_1", count, "mod_ravazu_talent"},
        // the spears, then harder spears
        {"hero_ravazu", {}, "ulti", count, "decal_ravazu_ultimate_spear"},
        {"hero_ravazu", {"ulti"}, "ulti_2", mean_hit, "decal_ravazu_ultimate_spear"},
        // Vizoz: the mortar fires, then hits harder
        {"hero_vizoz", {}, "skill_1", count, "bullet_vizoz_skill_a_shell"},
        {"hero_vizoz", {"skill_1"}, "skill_1_2", mean_hit, "bullet_vizoz_skill_a_shell"},
        // mines are laid, then blast harder
        {"hero_vizoz", {}, "skill_2", count, "bullet_vizoz_skill_b_mine"},
        {"hero_vizoz", {"skill_2"}, "skill_2_2", mean_hit, "aura_vizoz_skill_b_trigger"},
        // the giant slayer fires (its larger shares tell only on big foes)
        {"hero_vizoz", {}, "skill_3", count, "bullet_vizoz_skill_c"},
        // the rifle fires sooner, reaches farther; the coat; sharper shots
        {"hero_vizoz", {}, "branch_a_1", pace, "bullet_vizoz"},
        {"hero_vizoz", {}, "branch_a_2", farthest_shot, "bullet_vizoz"},
        {"hero_vizoz", {}, "branch_b_1", hurt_less, "hero_vizoz"},
        {"hero_vizoz", {}, "branch_b_2", mean_hit, "bullet_vizoz"},
        // the talent's shots go through armour
        {"hero_vizoz", {}, "talent_1", pierce, "bullet_vizoz"},
        // the barrage, then more and heavier shots: it lasts longer
        {"hero_vizoz", {}, "ulti", count, "bullet_vizoz_ultimate"},
        {"hero_vizoz", {"ulti"}, "ulti_2", mean_hit, "bullet_vizoz_ultimate"},
        {"hero_vizoz", {"ulti"}, "ulti_2", longest_stay, "decal_vizoz_ultimate"},
        // Myriath: the thrown clone, then a harder one
        {"hero_myriath", {}, "skill_1", count, "bullet_myriath_skill_a"},
        {"hero_myriath", {"skill_1"}, "skill_1_2", mean_hit, "hero_myriath"},
        // the vanishing step leaves clones, then sooner
        {"hero_myriath", {}, "skill_2", count, "soldier_myriath_clone"},
        {"hero_myriath", {"skill_2"}, "skill_2_2", pace, "soldier_myriath_clone"},
        // the mirror slash, hurting more either way
        {"hero_myriath", {}, "skill_3", count, "fx_myriath_skill_c_hit"},
        {"hero_myriath", {"skill_3"}, "branch_a", mean_hit, "hero_myriath"},
        {"hero_myriath", {"skill_3"}, "branch_b", mean_hit, "hero_myriath"},
        // she runs faster, hits harder, strikes more often, dodges
        {"hero_myriath", {}, "branch_a_1", top_speed_alive, "hero_myriath"},
        {"hero_myriath", {}, "branch_a_2", mean_hit, "hero_myriath"},
        {"hero_myriath", {}, "branch_b_1", total, "hero_myriath"},
        {"hero_myriath", {}, "branch_b_2", hurt_less, "hero_myriath"},
        // the talent's clones have more health and stay longer
        {"hero_myriath", {"skill_1"}, "talent_1", most_health, "soldier_myriath_clone"},
        {"hero_myriath", {"skill_1"}, "talent_1", longest_stay, "soldier_myriath_clone"},
        // the rush, then longer runs that hit harder
        {"hero_myriath", {}, "ulti", count, "soldier_myriath_ult"},
        {"hero_myriath", {"ulti"}, "ulti_2", longest_stay, "soldier_myriath_ult"},
        {"hero_myriath", {"ulti"}, "ulti_2", mean_hit, "aura_myriath_ult"},
        // Connor: his hide and his mail
        {"hero_connor", {}, "branch_a_1", most_health, "hero_connor"},
        {"hero_connor", {}, "branch_a_2", hurt_less, "hero_connor"},
        // his skills come again sooner: the sweep waits for three foes, so a
        // crowd is held around him
        {"hero_connor", {"skill_1"}, "branch_b_1", quickest_rate, "mod_connor_skill_a_bleed", Scene::crowd},
        // the stunning shout, then a longer spur and a harder stun
        {"hero_connor", {}, "ulti", count, "mod_connor_ultimate_stun"},
        {"hero_connor", {"ulti"}, "ulti_2", longest_stay, "mod_connor_ultimate_buff"},
        {"hero_connor", {"ulti"}, "ulti_2", mean_hit, "aura_connor_ultimate"},
    };
    return rows;
}

class HeroTreeInAFightA : public ::testing::TestWithParam<std::string> {};

TEST_P(HeroTreeInAFightA, EachNodeBringsWhatItSells) { expect_each_node_brings_what_it_sells(rows(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(HeroesA, HeroTreeInAFightA,
                         ::testing::Values("hero_zudova", "hero_ravazu", "hero_vizoz", "hero_myriath", "hero_connor"),
                         hero_test_name);

// Stage 6 with `hero` alone in the team, its tree holding `nodes`, the hero
// sent onto the road as the node table's fights send it.
struct OnTheRoad {
    static gui_play_kit::GuiPlayOptions options(const char* hero, const std::vector<std::string>& nodes) {
        TablePtr slot = purchase_kit::new_slot();
        purchase_kit::set_list(*slot->get("heroes").as_table(), "team", {hero});
        purchase_kit::set_list(*slot->get("upgrades_trees").as_table(), hero, nodes);
        return gui_play_kit::GuiPlayOptions{.level = "level06", .slot = slot};
    }
    OnTheRoad(const char* hero, const std::vector<std::string>& nodes, int node = 60) : play(options(hero, nodes)) {
        const EntityPtr h = play.find(hero);
        const std::optional<Vec2> at = play.store().services.path_db->node_pos(PathAddress{1, 1, node});
        play.frames(30);
        sent = h && at && move_hero(play.store(), h, *at).ok();
        if (at) road = *at;
    }
    gui_play_kit::GuiPlay play;
    Vec2 road{};
    bool sent = false;
};

// The giant slayer adds a share of its target's health to the shot, raised
// to a floor that stage 6's small foes never pass. Against foes grown to a
// boss's health, each branch's larger share makes a larger shot.
TEST(HeroTreeInAFightA, TheGiantSlayersLargerSharesTellOnBigFoes) {
    const std::vector<std::vector<std::string>> trees = {
        {"skill_3"}, {"skill_3", "branch_a"}, {"skill_3", "branch_b"}};
    std::vector<double> mean;
    for (const std::vector<std::string>& nodes : trees) {
        OnTheRoad f("hero_vizoz", nodes);
        gui_play_kit::GuiPlay& play = f.play;
        ASSERT_TRUE(f.sent) << "sent to the road";
        std::set<EntityId> grown, counted;
        double dealt = 0, shots = 0;
        gui_play_kit::play_calling_waves(play, [&] {
            for (const auto& [id, e] : play.store().entities) {
                if (!e->enemy || !e->health || !grown.insert(id).second) continue;
                e->health->hp_max = 3000;
                e->health->hp = 3000;
            }
            for (const EntityPtr& r : play.store().damage_queue) {
                if (!r || !r->damage || !counted.insert(r->id).second) continue;
                const EntityPtr from = find_entity(play.store(), r->damage->source_id.value_or(0));
                if (!from || from->template_name.view() != "bullet_vizoz_skill_c") continue;
                dealt += r->damage->value;
                shots += 1;
            }
            return false;
        }, 120);
        EXPECT_EQ(purchase_kit::errors(play), std::vector<std::string>{});
        ASSERT_GT(shots, 0) << "no giant-slayer shot";
        mean.push_back(dealt / shots);
    }
    EXPECT_GT(mean.at(1), mean.at(0)) << "Bigger Game takes no larger share";
    EXPECT_GT(mean.at(2), mean.at(1)) << "Titan Hunter takes no larger share still";
}

// The longest any one thing named `what` stood on stage 6 through 120 s of
// waves called, `hero` holding `nodes` sent onto the road at `node`;
// `each_tick` plays the player's part first each tick (none: nothing).
double longest_stood(const char* hero, const std::vector<std::string>& nodes, std::string_view what, int node = 60,
                     const std::function<void(gui_play_kit::GuiPlay&, Vec2)>& each_tick = {}) {
    OnTheRoad f(hero, nodes, node);
    gui_play_kit::GuiPlay& play = f.play;
    EXPECT_TRUE(f.sent) << hero << " sent to the road";
    std::map<EntityId, double> stood;
    gui_play_kit::play_calling_waves(play, [&] {
        if (each_tick) each_tick(play, f.road);
        for (const auto& [id, e] : play.store().entities)
            if (e->template_name.view() == what) stood[id] += play.store().tick_length;
        return false;
    }, 120);
    EXPECT_EQ(purchase_kit::errors(play), std::vector<std::string>{});
    double most = 0;
    for (const auto& [id, seconds] : stood) most = std::max(most, seconds);
    return most;
}

// The rush's runners run back up the road from Myriath. Sent far down the
// road, so that the road's start is far behind her, the greater rush's
// runners run for their longer time, not only as far as the plain rush's
// runners go (the plain ones reach the end of their way before their time).
TEST(HeroTreeInAFightA, TheGreaterRushRunsForItsLongerTime) {
    const double plain = longest_stood("hero_myriath", {"ulti"}, "soldier_myriath_ult", 110);
    const double greater = longest_stood("hero_myriath", {"ulti", "ulti_2"}, "soldier_myriath_ult", 110);
    const double greater_time = purchase_kit::balance("heroes.hero_myriath.upgrades.upg_ult2.duration");
    EXPECT_GT(plain, 0) << "no runner ran";
    EXPECT_GT(greater, plain + 2) << "the greater runners stop where the plain ones do";
    EXPECT_NEAR(greater, greater_time, 1) << "the greater runners do not run for their time";
}

// The battle cry armours the soldiers fighting beside Zudova, and its
// second level keeps the armour on them longer. Reinforcements called to
// his side on stage 6, whenever the power is ready, are the soldiers.
TEST(HeroTreeInAFightA, TheBattleCryArmoursTheSoldiersBesideHimAndLongerAtItsSecondLevel) {
    int tick = 0;
    const auto call_soldiers = [&](gui_play_kit::GuiPlay& play, Vec2 road) {
        // Asked once a second: the power answers when it is ready.
        if (++tick % 30 == 0) (void)use_power(play.store(), "power_reinforcements_control", road);
    };
    const double cry = longest_stood("hero_zudova", {"skill_1"}, "mod_zudova_skill_a", 60, call_soldiers);
    tick = 0;
    const double rousing = longest_stood("hero_zudova", {"skill_1", "skill_1_2"}, "mod_zudova_skill_a", 60, call_soldiers);
    EXPECT_GT(cry, 0) << "the cry armours no soldier";
    EXPECT_GT(rousing, cry) << "the Rousing Cry keeps the armour no longer";
}

}  // namespace
}  // namespace zq
