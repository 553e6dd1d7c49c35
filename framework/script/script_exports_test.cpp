/*
 * Holds the helper table to a list written out by hand, so that a key cannot be added, dropped,
 * renamed or moved without a change here too. Further tests check that second names share their
 * function, that a stored pointer comes back only under its exact type, and that helpers kept out
 * of the table cannot be found. All of them read the one shared table and none changes it.
 */
#include "framework/script/script_exports.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/script/modifier_ops.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/script/upgrade_hooks.hpp"

namespace zq {
namespace {

// The keys users call, family by family; misspellings are the keys' own.
const std::vector<std::string_view> k_expected_keys = {
    "has_modifiers",
    "remove_modifiers",
    "remove_modifiers_by_type",
    "remove_auras",
    "hide_modifiers",
    "show_modifiers",
    "hide_auras",
    "show_auras",
    "unit_dodges",
    "stun_inc",
    "stun_dec",
    "armor_inc",
    "armor_dec",
    "magic_armor_inc",
    "magic_armor_dec",
    "spiked_armor_inc",
    "spiked_armor_dec",
    "tower_block_inc",
    "tower_block_dec",
    "tower_update_silenced_powers",
    "delay_attack",
    "create_bullet_damage",
    "create_attack_damage",
    "ui_click_proxy_add",
    "ui_click_proxy_remove",
    "show_dodge_pop",
    "do_death_spawns",
    "insert_sprite",
    "fade_out_entity",
    "create_pop",
    "create_bullet_pop",
    "initial_parabola_speed",
    "position_in_parabola",
    "parabola_y",
    "y_soldier_wait",
    "y_hero_wait",
    "y_soldier_animation_wait",
    "y_hero_animation_wait",
    "soldier_interrupted",
    "hero_interrupted",
    "y_soldier_do_single_area_attack",
    "y_soldier_do_loopable_melee_attack",
    "y_soldier_do_single_melee_attack",
    "soldier_pick_melee_target",
    "soldier_move_to_slot_step",
    "soldier_pick_melee_attack",
    "y_soldier_melee_block_and_attacks",
    "y_soldier_do_loopable_ranged_attack",
    "y_soldier_do_ranged_attack",
    "soldier_pick_ranged_target_and_attack",
    "y_soldier_ranged_attacks",
    "y_soldier_do_timed_action",
    "y_soldier_timed_actions",
    "y_soldier_do_timed_attack",
    "y_soldier_timed_attacks",
    "y_reinforcement_fade_in",
    "y_reinforcement_fade_out",
    "y_soldier_new_rally",
    "y_soldier_revive",
    "y_soldier_death",
    "soldier_go_back_step",
    "soldier_idle",
    "soldier_regen",
    "hero_will_teleport",
    "hero_will_transfer",
    "y_hero_walk_waypoints",
    "y_hero_new_rally",
    "hero_gain_xp_from_skill",
    "hero_gain_xp",
    "hero_level_up",
    "y_hero_death_and_respawn",
    "y_hero_death_and_respawn_zq5",
    "enemy_interrupted",
    "y_enemy_wait",
    "y_enemy_animation_wait",
    "y_enemy_stun",
    "y_enemy_walk_step",
    "y_enemy_walk_until_blocked",
    "y_wait_for_blocker",
    "can_melee_blocker",
    "can_range_soldier",
    "y_enemy_do_ranged_attack",
    "y_enemy_do_loopable_ranged_attack",
    "y_enemy_range_attacks",
    "y_enemy_melee_attacks",
    "y_enemy_do_loopable_melee_attack",
    "y_enemy_melee_block_and_attacks",
    "y_enemy_mixed_walk_melee_ranged",
    "enemy_water_change",
    "enemy_cliff_change",
    "y_enemy_death",
    "y_show_taunt_set",
    "y_spawner_spawn",
    "deck_new",
    "deck_draw",
    "soldier_power_upgrade",
    "soldier_courage_upgrade",
    "heroes_desperate_effort_upgrade",
    "heroes_visual_learning_upgrade",
    "heroes_lone_wolves_upgrade",
    "alliance_merciless_upgrade",
    "alliance_corageous_upgrade",
    "towers_keen_accuracy_upgrade",
    "towers_swaped",
};

TEST(ScriptExports, HoldsExactlyTheKnownKeysOnceEach) {
    // Guards the list above before it is used as the measure; a failure stops the test here.
    ASSERT_EQ(k_expected_keys.size(), 104U);
    std::vector<std::string_view> keys;
    std::set<std::string_view> unique;
    for (const ScriptHelper& h : script_helpers()) {
        keys.push_back(h.key);
        // The insert reports false for a key already seen, which names the repeated key in the
        // message.
        EXPECT_TRUE(unique.insert(h.key).second) << "twice: " << h.key;
    }
    // Vectors compare in sequence, so this also fixes the order of the families; the set
    // comparison below would pass for a reordered table.
    EXPECT_EQ(keys, k_expected_keys);
    EXPECT_EQ(std::set<std::string_view>(k_expected_keys.begin(), k_expected_keys.end()), unique);
}

TEST(ScriptExports, SecondNamesAreTheSameFunction) {
    const struct {
        std::string_view alias, key;
    } pairs[] = {{"y_hero_wait", "y_soldier_wait"},
                 {"y_hero_animation_wait", "y_soldier_animation_wait"},
                 {"hero_interrupted", "soldier_interrupted"}};
    for (const auto& p : pairs) {
        const ScriptHelper* alias = find_script_helper(p.alias);
        const ScriptHelper* key = find_script_helper(p.key);
        // Both lookups must succeed before the entries are read, and a failed ASSERT leaves the
        // test before the null pointer is used.
        ASSERT_TRUE(alias && key) << p.alias;
        EXPECT_TRUE(alias->fn.same(key->fn)) << p.alias;
        EXPECT_EQ(alias->function, key->function) << p.alias;
    }
    // decltype of a function's name is its function type, the form `as` expects; it answers with a
    // pointer to it.
    EXPECT_EQ(find_script_helper("y_hero_wait")->fn.as<decltype(y_soldier_wait)>(), &y_soldier_wait);
    EXPECT_EQ(find_script_helper("hero_interrupted")->fn.as<decltype(soldier_interrupted)>(), &soldier_interrupted);
    // The utility module's own query, so both answer alike for every entity and template.
    EXPECT_EQ(find_script_helper("has_modifiers")->fn.as<decltype(has_modifiers)>(), &has_modifiers);
    // The counterpart of the checks above: `same` must also be able to say no.
    EXPECT_FALSE(find_script_helper("y_soldier_wait")->fn.same(find_script_helper("y_soldier_death")->fn));
}

TEST(ScriptExports, FunctionsComeBackOnlyAsTheirOwnType) {
    const ScriptHelper* courage = find_script_helper("soldier_courage_upgrade");
    ASSERT_NE(courage, nullptr);
    EXPECT_EQ(courage->fn.as<decltype(soldier_courage_upgrade)>(), &soldier_courage_upgrade);
    // The signatures differ, so the stored type does not match and the answer is null instead of a
    // pointer that would be called wrongly.
    EXPECT_EQ(courage->fn.as<decltype(soldier_interrupted)>(), nullptr);
    EXPECT_EQ(courage->function, "zq::soldier_courage_upgrade");
    // A default HelperFn has no type recorded, and `as` must test for that before comparing types.
    EXPECT_EQ(HelperFn().as<void()>(), nullptr);
}

TEST(ScriptExports, EveryKeyNamesItsFunctionAndPrivatesStayOut) {
    for (const ScriptHelper& h : script_helpers()) {
        // These three are the keys whose function text differs from their own name; a new second
        // name has to be added here as well.
        const bool second_name =
            h.key == "y_hero_wait" || h.key == "y_hero_animation_wait" || h.key == "hero_interrupted";
        if (!second_name) {
            EXPECT_EQ(h.function, "zq::" + std::string(h.key));
        }
        // The explicit bool conversion is true when a pointer is stored, so an entry with a name
        // but no function fails.
        EXPECT_TRUE(h.fn) << h.key;
    }
    // Covers the helpers left out of the table, with the deck's shuffle tried under two names.
    for (std::string_view hidden : {"queue_insert", "queue_remove", "queue_damage", "fts", "deck_shuffle", "shuffle"}) {
        EXPECT_EQ(find_script_helper(hidden), nullptr) << hidden;
    }
}

}  // namespace
}  // namespace zq
