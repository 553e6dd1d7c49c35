// What the slot's bought tree nodes change on a real stage: the launchers'
// cooldowns, the skills a hero's tree teaches and the tower ultimates a
// global tree wakes. Each power node's cast is measured in
// global_upgrades_fight_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/core/property_path.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// The game's new slot with `powers` equipped and `tree` holding `nodes`.
TablePtr slot_with(const std::vector<std::string>& powers, const std::string& tree,
                   const std::vector<std::string>& nodes) {
    // The loaded template is copied deeply before the edits below, so each call starts from the
    // same new slot. The template must already hold the `powers` and `upgrades_trees` tables,
    // since both are used unchecked.
    TablePtr slot = load_slot_template("data/slot_template.tbl", nullptr)->deep_copy();
    TablePtr list = Table::make();
    for (const std::string& p : powers) list->push(Value(p));
    slot->get("powers").as_table()->set("selected", list);
    TablePtr bought = Table::make();
    for (const std::string& n : nodes) bought->push(Value(n));
    // Only this tree is replaced; the others keep what the template gave them. An empty `nodes`
    // still writes an empty list, which is how the tests below build their side without the
    // upgrade. Nothing here asks for a node's forerunners, so a test may hold l4a alone.
    slot->get("upgrades_trees").as_table()->set(tree, bought);
    return slot;
}

// Nothing is cast: each case builds two stages and reads the launcher's template from each stage's
// own database. Every case equips only rain_of_fire, so a tree has to change its launcher even
// when its power is not in the deck.
TEST(UpgradesInTheStage, CooldownNodesShortenTheLaunchersCooldown) {
    struct Case {
        const char* tree;
        std::vector<std::string> nodes;
        const char* launcher;
        // The cooldown without the nodes minus the cooldown with them, over all of the case's
        // nodes together: the 15 of the soaring shop is what l2b and l4b take off between them.
        double shorter;
    };
    const Case cases[] = {{"power_rain_of_fire", {"l2a"}, "power_rain_of_fire_control", 5},
                          {"power_soaring_shop", {"l2b", "l4b"}, "power_soaring_shop_control", 15},
                          {"power_thunder_zapper", {"l4a"}, "power_thunder_zapper_control", 7.5},
                          {"power_musketeers", {"l5a"}, "power_musketeers_control", 2},
                          {"power_reinforcements", {"l4a"}, "power_reinforcements_control", 3},
                          {"power_teleportation_sigil", {"l4a"}, "power_teleportation_sigil_control", 5},
                          {"power_roravi", {"l2b"}, "power_roravi_control", 5}};
    for (const Case& c : cases) {
        double cooldown[2] = {};
        // The pass number doubles as the index of the result: 0 is the stage with an empty tree, 1
        // the stage with the nodes.
        for (int with = 0; with < 2; ++with) {
            GuiPlay play(GuiPlayOptions{
                .level = "level03", .slot = slot_with({"rain_of_fire"}, c.tree, with ? c.nodes : std::vector<std::string>{})});
            const EntityPtr t = play.store().services.db->find_template(c.launcher);
            ASSERT_TRUE(t) << c.launcher;
            // A launcher without a numeric cooldown reads -1. If both passes do, the difference is
            // -1 - (-1) = 0, which fails below because every `shorter` is above zero.
            cooldown[with] = t->extra.get("cooldown").number_or(-1);
        }
        EXPECT_DOUBLE_EQ(cooldown[0] - cooldown[1], c.shorter) << c.tree;
    }
}

// Every node of every power and global tree bought at once (both ways of
// each decision too): the stage's templates take every change without a
// complaint, so no change names a missing template, field or number.
TEST(UpgradesInTheStage, EveryNodeOfEveryTreePatchesTheStagesTemplatesCleanly) {
    // The empty archers list only satisfies the helper's signature; the family loop below
    // overwrites it.
    TablePtr slot = slot_with({"rain_of_fire"}, "archers", {});
    // A reference into the slot's own table, so the lists set through it are in the slot when the
    // stage is built from it.
    Table& trees = *slot->get("upgrades_trees").as_table();
    const std::vector<std::string> power_nodes = {"l2a", "l2b", "l3", "l4a", "l4b", "l5a", "l5b", "l6"};
    for (const char* power : {"reinforcements", "rain_of_fire", "royal_edict", "soaring_shop", "aspect_of_sol",
                              "teleportation_sigil", "thunder_zapper", "wintersongs_wrath", "musketeers", "knight_patrol",
                              "regeneration_circle", "sheepmorph", "roravi"}) {
        TablePtr list = Table::make();
        for (const std::string& n : power_nodes) list->push(Value(n));
        // Power trees are keyed with the `power_` prefix, while the global families below use
        // their bare names.
        trees.set(std::string("power_") + power, list);
    }
    for (const char* family : {"barracks", "archers", "mages", "artillery"}) {
        TablePtr list = Table::make();
        for (const char* n : {"l1", "l2", "l3a", "l3b", "l4a", "l4b", "l5"}) list->push(Value(n));
        trees.set(family, list);
    }
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
    // No frame is played: building the stage is what applies the changes. Comparing with an empty
    // list, rather than asking for emptiness, makes a failure print the offending lines.
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// Three kinds of change are checked in turn: numbers scaled by a factor, fields that are set only
// once a node is bought, and an upgrade record looked up by name.
TEST(UpgradesInTheStage, AGlobalNodeChangesItsFamilysTowersBulletsAndSoldiers) {
    struct Case {
        const char* tree;
        const char* node;
        const char* tmpl;  // a template of the family
        const char* path;
        // Below 1 where the node makes something cheaper or quicker: 0.9 on a price of 100 would
        // leave 90.
        double factor;     // bought = base x factor
    };
    // Each node is bought alone, without the ones before it in its tree, so a factor is that
    // node's own and not a product of several.
    const Case cases[] = {
        {"archers", "l1", "tower_archers_lvl1", "attacks.range", 1.1},
        {"archers", "l1", "tower_ranger_lvl4", "attacks.range", 1.1},
        {"archers", "l2", "tower_archers_lvl3", "tower.damage_factor", 1.1},
        {"barracks", "l1", "soldier_knights_lvl1", "health.hp_max", 1.1},
        {"mages", "l2", "tower_wizard_lvl1", "tower.price", 0.9},
        {"mages", "l1", "bolt_wizard_lvl2", "bullet.damage_min", 1.15},
        {"mages", "l3a", "tower_wizard_lvl4", "powers.skill_b.price[2]", 0.85},
        {"mages", "l4a", "tower_wizard_lvl4", "attacks.list[2].cooldown", 0.8},
        {"artillery", "l1", "bomb_catapult_lvl1", "bullet.damage_radius", 1.1},
        {"artillery", "l3a", "tower_culverine_lvl2", "attacks.list[1].cooldown", 0.9},
    };
    for (const Case& c : cases) {
        double v[2] = {};
        for (int with = 0; with < 2; ++with) {
            GuiPlay play(GuiPlayOptions{
                .level = "level03",
                .slot = slot_with({"rain_of_fire"}, c.tree, with ? std::vector<std::string>{c.node} : std::vector<std::string>{})});
            const EntityPtr t = play.store().services.db->find_template(c.tmpl);
            ASSERT_TRUE(t) << c.tmpl;
            const Value got = get_property(entity_node(t), c.path);
            // Checked before the value is used as a number, so a path that leads to no number is
            // reported with its template. A failed ASSERT leaves the whole test, and the cases
            // after it do not run.
            ASSERT_TRUE(got.is_number()) << c.tmpl << " " << c.path;
            v[with] = got.as_number();
            EXPECT_TRUE(play.lines(LogLevel::error).empty()) << c.tree << "." << c.node;
        }
        // A tolerance, because the product computed here may differ from the stage's own in the
        // last bits.
        EXPECT_NEAR(v[1], v[0] * c.factor, 1e-9) << c.tree << "." << c.node << " on " << c.tmpl;
    }
    // Switches the family's arrows read as they strike.
    for (const bool bought : {false, true}) {
        GuiPlay play(GuiPlayOptions{.level = "level03",
                                    .slot = slot_with({"rain_of_fire"}, "archers",
                                                      bought ? std::vector<std::string>{"l3a", "l4a"} : std::vector<std::string>{})});
        for (const char* arrow : {"arrow_archers_lvl1", "arrow_archers_lvl4"}) {
            const EntityPtr t = play.store().services.db->find_template(arrow);
            ASSERT_TRUE(t && t->bullet) << arrow;
            // Without the node the field must be absent, an empty Value, and not a neutral number
            // such as 1 or 0.
            EXPECT_EQ(t->bullet->extra.get("disabled_damage_factor"), bought ? Value(1.15) : Value()) << arrow;
            EXPECT_EQ(t->bullet->extra.get("double_damage_chance"), bought ? Value(0.12) : Value()) << arrow;
        }
    }
    // The artillery's stun goes only where a bullet puts no modifier of its own.
    {
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with({"rain_of_fire"}, "artillery", {"l4a"})});
        const EntityPtr bomb = play.store().services.db->find_template("bomb_catapult_lvl1");
        ASSERT_TRUE(bomb && bomb->bullet);
        EXPECT_EQ(bomb->bullet->mod, Value("mod_artillery_upgrade_stun"));
        // The bullet holds only the modifier's name, so the name must also lead to a template in
        // this stage's database.
        EXPECT_TRUE(play.store().services.db->find_template("mod_artillery_upgrade_stun"));
    }
    // The mages' l4b is the upgrade the mage-count system asks for by name.
    for (const bool bought : {false, true}) {
        GuiPlay play(GuiPlayOptions{.level = "level03",
                                    .slot = slot_with({"rain_of_fire"}, "mages",
                                                      bought ? std::vector<std::string>{"l4b"} : std::vector<std::string>{})});
        const TablePtr record = play.store().services.upgrades->get_upgrade("mages_l4b");
        ASSERT_EQ(record != nullptr, bought);
        // Without the node a null record is the right answer, already confirmed above, so this
        // pass ends here; the reads below need a record.
        if (!record) continue;
        ASSERT_TRUE(record->get("damage_factors").is_table());
        EXPECT_EQ(record->get("damage_factors").as_table()->at(2), Value(1.04));
        EXPECT_EQ(record->get("tower_types").as_table()->at(1), Value("wizard"));
    }
}

// Unlike the template checks above, this one looks at the hero standing on the stage, so it covers
// the learnt skill reaching the live entity.
TEST(UpgradesInTheStage, AHeroTreeNodeTeachesItsSkillAndNoOther) {
    TablePtr slot = slot_with({"rain_of_fire", "reinforcements"}, "hero_zudova", {"skill_1"});
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
    const EntityPtr zudova = play.find("hero_zudova");
    ASSERT_TRUE(zudova && zudova->timed_attacks);
    const std::vector<bool> off = {false, true, true, true};  // skill_a learnt; b, c and the ultimate not
    // `off` follows the order of the hero's attack list, which must hold at least four entries.
    // Index 0 is skill_a, the one attack that must be awake.
    for (std::size_t i = 0; i < off.size(); ++i) EXPECT_EQ(zudova->timed_attacks->list[i]->disabled, off[i]) << i;
    const Table* skill_a = zudova->hero->skills.as_table()->get("skill_a").if_table();
    ASSERT_TRUE(skill_a);
    // The attack being awake is not enough: the skill's own record must also stand at level 1
    // after one node.
    EXPECT_EQ(skill_a->get("level"), Value(1.0));
}

TEST(UpgradesInTheStage, TheLastGlobalNodeWakesItsFamilysUltimates) {
    for (const bool bought : {false, true}) {
        // Both passes hold l1 to l4a and differ only in l5, so any change in the ultimates comes
        // from that last node.
        const std::vector<std::string> nodes = bought ? std::vector<std::string>{"l1", "l2", "l3a", "l4a", "l5"}
                                                       : std::vector<std::string>{"l1", "l2", "l3a", "l4a"};
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with({"rain_of_fire"}, "archers", nodes)});
        for (const char* tower : {"tower_archers_lvl4", "tower_ranger_lvl4"}) {
            const EntityPtr t = play.store().services.db->find_template(tower);
            ASSERT_TRUE(t && t->powers) << tower;
            const Table* ultimate = t->powers->extra.get("ultimate").if_table();
            ASSERT_TRUE(ultimate) << tower;
            // The `ultimate` entry is required in both passes; the node only turns its `active`
            // on. Testing against `bought` also catches an ultimate that is awake too early.
            EXPECT_EQ(ultimate->get("active").truthy(), bought) << tower;
        }
        // The mage tower is the control: its ultimate must stay asleep in both passes, since l5
        // was bought for the archers alone.
        const EntityPtr mage = play.store().services.db->find_template("tower_wizard_lvl4");
        EXPECT_FALSE(mage->powers->extra.get("ultimate").as_table()->get("active").truthy());
    }
}

}  // namespace
}  // namespace zq
