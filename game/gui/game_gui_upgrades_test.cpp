// What the slot's bought tree nodes change on a real stage: a power's
// numbers, the skills a hero's tree teaches and the tower ultimates a
// global tree wakes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// The game's new slot with `powers` equipped and `tree` holding `nodes`.
TablePtr slot_with(const std::vector<std::string>& powers, const std::string& tree,
                   const std::vector<std::string>& nodes) {
    TablePtr slot = load_slot_template("data/slot_template.tbl", nullptr)->deep_copy();
    TablePtr list = Table::make();
    for (const std::string& p : powers) list->push(Value(p));
    slot->get("powers").as_table()->set("selected", list);
    TablePtr bought = Table::make();
    for (const std::string& n : nodes) bought->push(Value(n));
    slot->get("upgrades_trees").as_table()->set(tree, bought);
    return slot;
}

// Casts the first power from its key at a spot on the first path, then
// plays a second: the things `name` the cast brought.
std::vector<EntityPtr> cast_first_power(GuiPlay& play, std::string_view name) {
    play.play_until([&] { return play.store().tick_ts > 2; }, 10);
    const std::optional<Vec2> spot = play.store().services.path_db->node_pos(PathAddress{1, 1, 60});
    EXPECT_TRUE(spot);
    play.key("1");
    play.click_world(spot.value_or(Vec2{500, 400}));
    std::vector<EntityPtr> out;
    const double until = play.store().tick_ts + 3;
    play.play_until(
        [&] {
            for (const EntityPtr& e : play.store().pending_inserts)
                if (e->template_name.str() == name && std::find(out.begin(), out.end(), e) == out.end())
                    out.push_back(e);
            return play.store().tick_ts > until;
        },
        10);
    return out;
}

TEST(UpgradesInTheStage, ABoughtPowerNodeChangesThePower) {
    struct Case {
        const char* power;
        const char* node;
        const char* brings;
        double base, bought;  // what is measured without and with the node
    };
    // Reinforcements' l2a: 5 s longer on the field; rain of fire's l4b: two more meteors.
    const Case cases[] = {{"reinforcements", "l2a", "re_current", 0, 5}, {"rain_of_fire", "l4b", "bullet_power_rain_of_fire", 0, 2}};
    for (const Case& c : cases) {
        double measured[2] = {};
        for (int with = 0; with < 2; ++with) {
            const std::string tree = std::string("power_") + c.power;
            GuiPlay play(GuiPlayOptions{
                .level = "level03",
                .slot = slot_with({c.power}, tree, with ? std::vector<std::string>{c.node} : std::vector<std::string>{})});
            const std::vector<EntityPtr> brought = cast_first_power(play, c.brings);
            ASSERT_FALSE(brought.empty()) << c.power << ": the cast brings no " << c.brings;
            measured[with] = std::string_view(c.power) == "reinforcements"
                                 ? brought.front()->reinforcement->duration
                                 : static_cast<double>(brought.size());
            EXPECT_TRUE(play.lines(LogLevel::error).empty()) << c.power;
        }
        EXPECT_DOUBLE_EQ(measured[1] - measured[0], c.bought - c.base) << c.power << "." << c.node;
    }
}

TEST(UpgradesInTheStage, CooldownNodesShortenTheLaunchersCooldown) {
    struct Case {
        const char* tree;
        std::vector<std::string> nodes;
        const char* launcher;
        double shorter;
    };
    const Case cases[] = {{"power_rain_of_fire", {"l2a"}, "power_rain_of_fire_control", 5},
                          {"power_soaring_shop", {"l2b", "l4b"}, "power_soaring_shop_control", 15},
                          {"power_thunder_zapper", {"l4a"}, "power_thunder_zapper_control", 7.5},
                          {"power_musketeers", {"l5a"}, "power_musketeers_control", 2},
                          {"power_reinforcements", {"l4a"}, "power_reinforcements_control", 3}};
    for (const Case& c : cases) {
        double cooldown[2] = {};
        for (int with = 0; with < 2; ++with) {
            GuiPlay play(GuiPlayOptions{
                .level = "level03", .slot = slot_with({"rain_of_fire"}, c.tree, with ? c.nodes : std::vector<std::string>{})});
            const EntityPtr t = play.store().services.db->find_template(c.launcher);
            ASSERT_TRUE(t) << c.launcher;
            cooldown[with] = t->extra.get("cooldown").number_or(-1);
        }
        EXPECT_DOUBLE_EQ(cooldown[0] - cooldown[1], c.shorter) << c.tree;
    }
}

TEST(UpgradesInTheStage, AHeroTreeNodeTeachesItsSkillAndNoOther) {
    TablePtr slot = slot_with({"rain_of_fire", "reinforcements"}, "hero_zudova", {"skill_1"});
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
    const EntityPtr zudova = play.find("hero_zudova");
    ASSERT_TRUE(zudova && zudova->timed_attacks);
    const std::vector<bool> off = {false, true, true, true};  // skill_a learnt; b, c and the ultimate not
    for (std::size_t i = 0; i < off.size(); ++i) EXPECT_EQ(zudova->timed_attacks->list[i]->disabled, off[i]) << i;
    const Table* skill_a = zudova->hero->skills.as_table()->get("skill_a").if_table();
    ASSERT_TRUE(skill_a);
    EXPECT_EQ(skill_a->get("level"), Value(1.0));
}

TEST(UpgradesInTheStage, TheLastGlobalNodeWakesItsFamilysUltimates) {
    for (const bool bought : {false, true}) {
        const std::vector<std::string> nodes = bought ? std::vector<std::string>{"l1", "l2", "l3a", "l4a", "l5"}
                                                       : std::vector<std::string>{"l1", "l2", "l3a", "l4a"};
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with({"rain_of_fire"}, "archers", nodes)});
        for (const char* tower : {"tower_archers_lvl4", "tower_ranger_lvl4"}) {
            const EntityPtr t = play.store().services.db->find_template(tower);
            ASSERT_TRUE(t && t->powers) << tower;
            const Table* ultimate = t->powers->extra.get("ultimate").if_table();
            ASSERT_TRUE(ultimate) << tower;
            EXPECT_EQ(ultimate->get("active").truthy(), bought) << tower;
        }
        const EntityPtr mage = play.store().services.db->find_template("tower_wizard_lvl4");
        EXPECT_FALSE(mage->powers->extra.get("ultimate").as_table()->get("active").truthy());
    }
}

}  // namespace
}  // namespace zq
