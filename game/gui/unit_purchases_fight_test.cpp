// What a purchase brings in a fight on a real stage, measured against the
// same fight without it: the ultimate a global tree's last node wakes, a
// tower skill bought in the ring, a hero skill or tree node learnt on the
// tree, the outpost's axes and the priestess's blessing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/stage/player_commands.hpp"
#include "game/balance/balance_table.hpp"
#include "game/gui/purchase_fight_test_kit.hpp"

namespace zq {
namespace {

using namespace purchase_kit;

TEST(PurchasesInAFight, EachTowerPurchaseBringsWhatItSells) {
    const std::vector<std::string> five = {"l1", "l2", "l3a", "l4a", "l5"};
    const TowerFight cases[] = {
        // the family's last node wakes the ultimate: the seed bomb, the maw, the tornado
        {"tree", "tower_tree_lvl4", "barracks", five, "", "bullet_tree_ultimate", 100},
        {"forger", "tower_forger_lvl4", "mages", five, "", "decal_forger_ult", 100},
        {"owl", "tower_owl_lvl4", "archers", five, "", "tower_owl_tornado", 100},
        // a kill shortens the next reload and loads the stronger bullet
        {"sniper", "tower_sniper_lvl4", "", {}, "skill_a", "bullet_sniper_skill_a_lvl", 100},
    };
    for (const TowerFight& c : cases) {
        const double without = tower_fight(c, false);
        const double with = tower_fight(c, true);
        EXPECT_EQ(without, 0) << c.tower << ": " << c.made << " without the purchase";
        EXPECT_GT(with, 0) << c.tower << ": the purchase brings no " << c.made;
    }
}

// The princess learnt skill b on her tree: the volley throws its objects at
// the enemies that come to her.
TEST(PurchasesInAFight, ThePrincesssVolleyThrows) {
    double thrown[2] = {};
    for (const bool learnt : {false, true}) {
        TablePtr slot = new_slot();
        set_list(*slot->get("heroes").as_table(), "team", {"hero_princess"});
        set_list(*slot->get("upgrades_trees").as_table(), "hero_princess",
                 learnt ? std::vector<std::string>{"skill_2"} : std::vector<std::string>{});
        GuiPlay play(GuiPlayOptions{.level = "level06", .slot = slot});
        const EntityPtr princess = play.find("hero_princess");
        ASSERT_TRUE(princess);
        const std::optional<Vec2> road = play.store().services.path_db->node_pos(PathAddress{1, 1, 60});
        ASSERT_TRUE(road);
        play.frames(30);
        ASSERT_TRUE(move_hero(play.store(), princess, *road).ok()) << "sent to the road";
        Made seen{"bullet_princess_skill_b", {}};
        gui_play_kit::play_calling_waves(play, [&] {
            seen.look(play.store());
            return false;
        }, 120);
        thrown[learnt] = static_cast<double>(seen.ids.size());
        EXPECT_EQ(errors(play), std::vector<std::string>{});
    }
    EXPECT_EQ(thrown[0], 0);
    EXPECT_GT(thrown[1], thrown[0]) << "the volley throws nothing";
}

// The tree nodes of the first heroes wired, each measured in a fight on
// stage 6 against the same fight without it.
const std::vector<HeroFight>& first_heroes_rows() {
    using enum Measure;
    static const std::vector<HeroFight> rows = {
        // Connor: the sweep cuts deeper, the counter hits harder
        {"hero_connor", {"skill_1"}, "skill_1_2", mean_hit, "hero_connor"},
        {"hero_connor", {"skill_2"}, "skill_2_2", mean_hit, "hero_connor"},
        // the leap's shocks hit harder, then harder still
        {"hero_connor", {"skill_3"}, "branch_a", mean_hit, "aura_connor_skill_c"},
        {"hero_connor", {"skill_3", "branch_a"}, "branch_b", mean_hit, "aura_connor_skill_c"},
        // the keen edge: his blows deal more
        {"hero_connor", {}, "branch_b_2", mean_hit, "hero_connor"},
        // the talent: the emblem of his wounded might is on him
        {"hero_connor", {}, "talent_1", longest_stay, "mod_connor_talent_1"},
        // Drakkan: the beam burns more, the dive blasts harder
        {"hero_drakkan", {"skill_1"}, "skill_1_2", mean_hit, "aura_drakkan_skill_a"},
        {"hero_drakkan", {"skill_2"}, "skill_2_2", mean_hit, "aura_drakkan_skill_b"},
        // the clone stays longer, then longer still
        {"hero_drakkan", {"skill_3"}, "branch_a", longest_stay, "soldier_drakkan_clone"},
        {"hero_drakkan", {"skill_3", "branch_a"}, "branch_b", longest_stay, "soldier_drakkan_clone"},
        // his own bolts hit harder
        {"hero_drakkan", {}, "branch_b_2", mean_hit, "bolt_drakkan"},
        // Ignus: the flame bolt and the flare hit harder, the comet harder
        // and harder still, his blows harder; the talent's ring of flame burns
        {"hero_ignus", {"skill_1"}, "skill_1_2", mean_hit, "bullet_ignus_skill_a"},
        {"hero_ignus", {"skill_2"}, "skill_2_2", mean_hit, "aura_ignus_skill_b"},
        {"hero_ignus", {"skill_3"}, "branch_a", mean_hit, "decal_ignus_hit_skill_c"},
        {"hero_ignus", {"skill_3", "branch_a"}, "branch_b", mean_hit, "decal_ignus_hit_skill_c"},
        {"hero_ignus", {}, "branch_a_2", mean_hit, "hero_ignus"},
        {"hero_ignus", {}, "talent_1", total, "aura_ignus_talent_1"},
        // Oni: the heavy blow hits harder, Inner Calm heals more, the
        // vanishing strike hits harder and harder still; the talent doubles
        // the blow after each skill
        {"hero_oni", {"skill_1"}, "skill_1_2", mean_hit, "hero_oni"},
        {"hero_oni", {"skill_2"}, "skill_2_2", mean_heal, "mod_oni_skill_b_heal"},
        {"hero_oni", {"skill_3"}, "branch_a", mean_hit, "hero_oni"},
        {"hero_oni", {"skill_3", "branch_a"}, "branch_b", mean_hit, "hero_oni"},
        {"hero_oni", {"skill_1"}, "talent_1", mean_hit, "hero_oni"},
    };
    return rows;
}

class HeroTreeInAFight : public ::testing::TestWithParam<std::string> {};

TEST_P(HeroTreeInAFight, EachNodeBringsWhatItSells) { expect_each_node_brings_what_it_sells(first_heroes_rows(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(FirstHeroes, HeroTreeInAFight,
                         ::testing::Values("hero_connor", "hero_drakkan", "hero_ignus", "hero_oni"), hero_test_name);

// The outpost's ranged power bought in the ring: every axe that strikes
// deals the balance's damage (before armour), and the outpost deals more.
TEST(PurchasesInAFight, TheOutpostsAxesStrikeAtTheirBalanceDamage) {
    double dealt[2] = {};
    std::vector<double> axes;
    for (const bool bought : {false, true}) {
        // Stage 20, whose outpost stands by its road.
        GuiPlay play(GuiPlayOptions{.level = "level20"});
        play.store().player_gold = 5000;
        EntityPtr t;
        ASSERT_TRUE(play.play_until([&] { return (t = play.find("tower_update1_hunter_outpost")) != nullptr; }, 5));
        play.frames(60);
        if (bought) ring_buy(play, t, "ranged");
        Made projectiles{"celtic_tower_projectile", {}};
        std::set<EntityId> counted;
        gui_play_kit::play_calling_waves(play, [&] {
            projectiles.look(play.store());
            for (const EntityPtr& r : play.store().damage_queue) {
                if (!r || !r->damage || !(r->damage->damage_result & DR_DAMAGE) || !counted.insert(r->id).second) continue;
                const EntityId from = r->damage->source_id.value_or(0);
                const EntityPtr source = find_entity(play.store(), from);
                const bool axe = projectiles.ids.contains(from);
                const bool ours = axe || (source && source->soldier && source->soldier->tower_id == t->id);
                if (ours) dealt[bought] += r->damage->value;
                if (axe) axes.push_back(r->damage->value);
            }
            return false;
        }, 90);
        EXPECT_EQ(errors(play), std::vector<std::string>{});
    }
    ASSERT_FALSE(axes.empty()) << "no axe struck; dealt without and with: " << dealt[0] << " " << dealt[1];
    const double lo = *std::min_element(axes.begin(), axes.end());
    const double hi = *std::max_element(axes.begin(), axes.end());
    EXPECT_GE(lo, balance("specials.towers.update_1_hunter_outpost.ranged.damage_min"));
    EXPECT_LE(hi, balance("specials.towers.update_1_hunter_outpost.ranged.damage_max"));
    EXPECT_GT(dealt[1], dealt[0]);
}

// The priestess's skill a bought in the ring: a hurt knight at his post,
// no enemy near, is healed.
TEST(PurchasesInAFight, ThePriestesssBlessingHealsAHurtSoldier) {
    double regained[2] = {};
    for (const bool bought : {false, true}) {
        GuiPlayOptions o = gui_play_kit::with_deck(GuiPlayOptions{.level = "level03"}, "light_priestess");
        set_list(*o.slot->get("towers").as_table(), "selected", {"light_priestess", "knights"});
        GuiPlay play(o);
        play.store().player_gold = 20000;
        ASSERT_TRUE(upgrade_tower(play.store(), k_spot, "tower_light_priestess_lvl4").ok());
        EntityPtr t;
        ASSERT_TRUE(play.play_until([&] { return (t = tower_named(play, "tower_light_priestess_lvl4")) != nullptr; }, 5));
        // The knights on the spot nearest the priestess's.
        std::string near;
        double best = 1e99;
        for (const auto& [id, e] : play.store().entities) {
            if (!e->tower_holder || !e->tower || !e->tower->holder_id || *e->tower->holder_id == k_spot || !e->pos) continue;
            const double d = std::hypot(e->pos->x - t->pos->x, e->pos->y - t->pos->y);
            if (d < best) best = d, near = *e->tower->holder_id;
        }
        ASSERT_FALSE(near.empty());
        ASSERT_TRUE(upgrade_tower(play.store(), near, "tower_knights_lvl1").ok());
        std::vector<EntityPtr> knights;
        ASSERT_TRUE(play.play_until([&] { return !(knights = play.find_all("soldier_knights_lvl1")).empty(); }, 10));
        play.frames(150);  // at their posts
        if (bought) ring_buy(play, t, "skill_a");
        const EntityPtr hurt = knights.front();
        EntityPtr d = play.store().services.db->create_entity("damage");
        d->damage->target_id = hurt->id;
        d->damage->damage_type = DAMAGE_TRUE;
        d->damage->value = hurt->health->hp_max * 0.6;
        queue_damage(play.store(), d);
        Subscription heals = play.store().services.signals->subscribe("entity-healed", [&](std::span<const Value> args) {
            if (args.size() >= 3 && args[1].number_or(0) == static_cast<double>(hurt->id))
                regained[bought] += args[2].number_or(0);
        });
        play.frames(30 * 15);  // past the skill's cooldown and the blessing's duration
        EXPECT_EQ(errors(play), std::vector<std::string>{});
    }
    EXPECT_GT(regained[1], regained[0]) << "the blessing heals nothing";
    // One blessing heals at most its total.
    EXPECT_LE(regained[1] - regained[0], balance("towers.light_priestess.skill_a.s_total_heal[1]") + 1e-9);
}

}  // namespace
}  // namespace zq
