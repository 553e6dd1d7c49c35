// What the slot's bought tree nodes change on a real stage: a power's
// numbers, the skills a hero's tree teaches and the tower ultimates a
// global tree wakes.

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
    const auto take = [&](const EntityPtr& e) {
        if (e->template_name.str() == name && std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    };
    play.play_until(
        [&] {
            // A launcher lives one tick in the world; what it brings is seen queued.
            for (const EntityPtr& e : play.store().pending_inserts) take(e);
            for (const auto& [id, e] : play.store().entities) take(e);
            return play.store().tick_ts > until;
        },
        10);
    return out;
}

// What a cast brought, read at a property path: a number, a switch read as
// 1 or 0, or the count of things brought ("#").
double measure(const std::vector<EntityPtr>& brought, const std::string& path) {
    if (path == "#") return static_cast<double>(brought.size());
    const Value v = get_property(entity_node(brought.front()), path);
    return v.is_number() ? v.as_number() : v.truthy() ? 1 : 0;
}

TEST(UpgradesInTheStage, EveryPowerHasANodeThatChangesWhatItsCastBrings) {
    struct Case {
        const char* power;
        const char* node;
        const char* brings;  // template of what the cast puts on the field
        const char* path;    // what is measured on the first one
        char op;             // '+': bought = base + value; '*': base x value; '=': bought is value
        double value;
    };
    const Case cases[] = {
        {"reinforcements", "l2a", "re_current", "reinforcement.duration", '+', 5},
        {"reinforcements", "l3", "re_current", "health.armor", '=', 0.4},
        {"rain_of_fire", "l4b", "bullet_power_rain_of_fire", "#", '+', 2},
        {"rain_of_fire", "l3", "bullet_power_rain_of_fire", "upgrade_scorching_floor", '=', 1},
        {"royal_edict", "l2a", "power_royal_edict_control", "range", '*', 1.2},
        {"royal_edict", "l6", "power_royal_edict_control", "is_global", '=', 1},
        {"soaring_shop", "l5b", "soldier_soaring_shop", "duration", '*', 1.2},
        {"soaring_shop", "l3", "soldier_soaring_shop", "timed_attacks.list[1].disabled", '=', 0},
        {"aspect_of_sol", "l2a", "soldier_aspect_of_sol", "reinforcement.duration", '*', 1.34},
        {"aspect_of_sol", "l5b", "soldier_aspect_of_sol", "l5b_disabled", '=', 0},
        {"teleportation_sigil", "l2a", "aura_teleportation_sigil", "duration", '*', 2},
        {"teleportation_sigil", "l4b", "aura_teleportation_sigil", "max_count", '=', 6},
        {"thunder_zapper", "l2b", "thunder_zapper", "duration", '*', 1.2},
        {"thunder_zapper", "l6", "thunder_zapper", "timed_attacks.list[2].disabled", '=', 0},
        {"wintersongs_wrath", "l3", "wintersongs_wrath", "l3_disabled", '=', 0},
        {"wintersongs_wrath", "l2a", "wintersongs_wrath", "duration", '*', 1.5},
        {"musketeers", "l2a", "soldier_musketeers", "reinforcement.duration", '+', 4},
        {"musketeers", "l6", "soldier_musketeers", "l6_active", '=', 1},
        {"knight_patrol", "l2a", "soldier_knight_patrol", "health.hp_max", '*', 1.2},
        {"regeneration_circle", "l2b", "decal_power_regeneration_circle", "max_targets", '+', 5},
        {"regeneration_circle", "l5b", "decal_power_regeneration_circle", "l5b_active", '=', 1},
        {"sheepmorph", "l2b", "power_sheepmorph_control", "max_targets", '+', 2},
    };
    for (const Case& c : cases) {
        double measured[2] = {};
        for (int with = 0; with < 2; ++with) {
            const std::string tree = std::string("power_") + c.power;
            GuiPlay play(GuiPlayOptions{
                .level = "level03",
                .slot = slot_with({c.power}, tree, with ? std::vector<std::string>{c.node} : std::vector<std::string>{})});
            const std::vector<EntityPtr> brought = cast_first_power(play, c.brings);
            if (brought.empty()) {
                ADD_FAILURE() << c.power << ": the cast brings no " << c.brings;
                break;
            }
            measured[with] = measure(brought, c.path);
            EXPECT_TRUE(play.lines(LogLevel::error).empty()) << c.power << "." << c.node;
        }
        const double want = c.op == '+' ? measured[0] + c.value : c.op == '*' ? measured[0] * c.value : c.value;
        EXPECT_NE(measured[0], measured[1]) << c.power << "." << c.node << " changes nothing";
        EXPECT_NEAR(measured[1], want, 1e-9) << c.power << "." << c.node;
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
                          {"power_reinforcements", {"l4a"}, "power_reinforcements_control", 3},
                          {"power_teleportation_sigil", {"l4a"}, "power_teleportation_sigil_control", 5},
                          {"power_roravi", {"l2b"}, "power_roravi_control", 5}};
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

// Every node of every power and global tree bought at once (both ways of
// each decision too): the stage's templates take every change without a
// complaint, so no change names a missing template, field or number.
TEST(UpgradesInTheStage, EveryNodeOfEveryTreePatchesTheStagesTemplatesCleanly) {
    TablePtr slot = slot_with({"rain_of_fire"}, "archers", {});
    Table& trees = *slot->get("upgrades_trees").as_table();
    const std::vector<std::string> power_nodes = {"l2a", "l2b", "l3", "l4a", "l4b", "l5a", "l5b", "l6"};
    for (const char* power : {"reinforcements", "rain_of_fire", "royal_edict", "soaring_shop", "aspect_of_sol",
                              "teleportation_sigil", "thunder_zapper", "wintersongs_wrath", "musketeers", "knight_patrol",
                              "regeneration_circle", "sheepmorph", "roravi"}) {
        TablePtr list = Table::make();
        for (const std::string& n : power_nodes) list->push(Value(n));
        trees.set(std::string("power_") + power, list);
    }
    for (const char* family : {"barracks", "archers", "mages", "artillery"}) {
        TablePtr list = Table::make();
        for (const char* n : {"l1", "l2", "l3a", "l3b", "l4a", "l4b", "l5"}) list->push(Value(n));
        trees.set(family, list);
    }
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(UpgradesInTheStage, AGlobalNodeChangesItsFamilysTowersBulletsAndSoldiers) {
    struct Case {
        const char* tree;
        const char* node;
        const char* tmpl;  // a template of the family
        const char* path;
        double factor;     // bought = base x factor
    };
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
            ASSERT_TRUE(got.is_number()) << c.tmpl << " " << c.path;
            v[with] = got.as_number();
            EXPECT_TRUE(play.lines(LogLevel::error).empty()) << c.tree << "." << c.node;
        }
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
        EXPECT_TRUE(play.store().services.db->find_template("mod_artillery_upgrade_stun"));
    }
    // The mages' l4b is the upgrade the mage-count system asks for by name.
    for (const bool bought : {false, true}) {
        GuiPlay play(GuiPlayOptions{.level = "level03",
                                    .slot = slot_with({"rain_of_fire"}, "mages",
                                                      bought ? std::vector<std::string>{"l4b"} : std::vector<std::string>{})});
        const TablePtr record = play.store().services.upgrades->get_upgrade("mages_l4b");
        ASSERT_EQ(record != nullptr, bought);
        if (!record) continue;
        ASSERT_TRUE(record->get("damage_factors").is_table());
        EXPECT_EQ(record->get("damage_factors").as_table()->at(2), Value(1.04));
        EXPECT_EQ(record->get("tower_types").as_table()->at(1), Value("wizard"));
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
