/*
 * Builds the script helper table on first use and looks entries up in it by key. build_table lists
 * each key with the qualified name and the pointer of the function that serves it, script_helpers
 * keeps the finished vector for the rest of the program, and find_script_helper searches it from
 * front to back. The table is the sole state and nothing writes to it after it is built, so spans,
 * entry pointers and text views taken from it stay good while the program runs. Adding a helper
 * takes a line here and the same key, at the same place, in the test's list.
 */
#include "framework/script/script_exports.hpp"

#include <algorithm>
#include <vector>

#include "framework/script/damage_records.hpp"
#include "framework/script/death_spawns.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_terrain.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/hero_death.hpp"
#include "framework/script/hero_levels.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_ranged.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/script/taunts_spawner.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/upgrade_hooks.hpp"

namespace zq {
namespace {

// A key offered under a second name points at the first name's function.
std::vector<ScriptHelper> build_table() {
    // The order of these lines is part of the contract: the table test compares the keys with its
    // own list in sequence, so a line moved between families fails it just as a missing one does.
    // The second field must read "zq::" plus the key, except for the three second names, which
    // carry the first name's function in both the text and the pointer. HelperFn works out the
    // signature from the pointer, so a function named here must not be overloaded; a second
    // overload would leave nothing to choose between them unless the pointer is cast.
    return {
        // Modifier and aura operations
        {"has_modifiers", "zq::has_modifiers", HelperFn(&has_modifiers)},
        {"remove_modifiers", "zq::remove_modifiers", HelperFn(&remove_modifiers)},
        {"remove_modifiers_by_type", "zq::remove_modifiers_by_type", HelperFn(&remove_modifiers_by_type)},
        {"remove_auras", "zq::remove_auras", HelperFn(&remove_auras)},
        {"hide_modifiers", "zq::hide_modifiers", HelperFn(&hide_modifiers)},
        {"show_modifiers", "zq::show_modifiers", HelperFn(&show_modifiers)},
        {"hide_auras", "zq::hide_auras", HelperFn(&hide_auras)},
        {"show_auras", "zq::show_auras", HelperFn(&show_auras)},
        // Unit state counters, dodge and attack timing
        {"unit_dodges", "zq::unit_dodges", HelperFn(&unit_dodges)},
        {"stun_inc", "zq::stun_inc", HelperFn(&stun_inc)},
        {"stun_dec", "zq::stun_dec", HelperFn(&stun_dec)},
        {"armor_inc", "zq::armor_inc", HelperFn(&armor_inc)},
        {"armor_dec", "zq::armor_dec", HelperFn(&armor_dec)},
        {"magic_armor_inc", "zq::magic_armor_inc", HelperFn(&magic_armor_inc)},
        {"magic_armor_dec", "zq::magic_armor_dec", HelperFn(&magic_armor_dec)},
        {"spiked_armor_inc", "zq::spiked_armor_inc", HelperFn(&spiked_armor_inc)},
        {"spiked_armor_dec", "zq::spiked_armor_dec", HelperFn(&spiked_armor_dec)},
        {"tower_block_inc", "zq::tower_block_inc", HelperFn(&tower_block_inc)},
        {"tower_block_dec", "zq::tower_block_dec", HelperFn(&tower_block_dec)},
        {"tower_update_silenced_powers", "zq::tower_update_silenced_powers", HelperFn(&tower_update_silenced_powers)},
        {"delay_attack", "zq::delay_attack", HelperFn(&delay_attack)},
        // Damage records
        {"create_bullet_damage", "zq::create_bullet_damage", HelperFn(&create_bullet_damage)},
        {"create_attack_damage", "zq::create_attack_damage", HelperFn(&create_attack_damage)},
        // Click proxies, death spawns, effects, pops and parabolas
        {"ui_click_proxy_add", "zq::ui_click_proxy_add", HelperFn(&ui_click_proxy_add)},
        {"ui_click_proxy_remove", "zq::ui_click_proxy_remove", HelperFn(&ui_click_proxy_remove)},
        {"show_dodge_pop", "zq::show_dodge_pop", HelperFn(&show_dodge_pop)},
        {"do_death_spawns", "zq::do_death_spawns", HelperFn(&do_death_spawns)},
        {"insert_sprite", "zq::insert_sprite", HelperFn(&insert_sprite)},
        {"fade_out_entity", "zq::fade_out_entity", HelperFn(&fade_out_entity)},
        {"create_pop", "zq::create_pop", HelperFn(&create_pop)},
        {"create_bullet_pop", "zq::create_bullet_pop", HelperFn(&create_bullet_pop)},
        {"initial_parabola_speed", "zq::initial_parabola_speed", HelperFn(&initial_parabola_speed)},
        {"position_in_parabola", "zq::position_in_parabola", HelperFn(&position_in_parabola)},
        {"parabola_y", "zq::parabola_y", HelperFn(&parabola_y)},
        // Soldier waits and melee executors
        {"y_soldier_wait", "zq::y_soldier_wait", HelperFn(&y_soldier_wait)},
        {"y_hero_wait", "zq::y_soldier_wait", HelperFn(&y_soldier_wait)},
        {"y_soldier_animation_wait", "zq::y_soldier_animation_wait", HelperFn(&y_soldier_animation_wait)},
        {"y_hero_animation_wait", "zq::y_soldier_animation_wait", HelperFn(&y_soldier_animation_wait)},
        {"soldier_interrupted", "zq::soldier_interrupted", HelperFn(&soldier_interrupted)},
        {"hero_interrupted", "zq::soldier_interrupted", HelperFn(&soldier_interrupted)},
        {"y_soldier_do_single_area_attack", "zq::y_soldier_do_single_area_attack",
         HelperFn(&y_soldier_do_single_area_attack)},
        {"y_soldier_do_loopable_melee_attack", "zq::y_soldier_do_loopable_melee_attack",
         HelperFn(&y_soldier_do_loopable_melee_attack)},
        {"y_soldier_do_single_melee_attack", "zq::y_soldier_do_single_melee_attack",
         HelperFn(&y_soldier_do_single_melee_attack)},
        // Soldier melee loop
        {"soldier_pick_melee_target", "zq::soldier_pick_melee_target", HelperFn(&soldier_pick_melee_target)},
        {"soldier_move_to_slot_step", "zq::soldier_move_to_slot_step", HelperFn(&soldier_move_to_slot_step)},
        {"soldier_pick_melee_attack", "zq::soldier_pick_melee_attack", HelperFn(&soldier_pick_melee_attack)},
        {"y_soldier_melee_block_and_attacks", "zq::y_soldier_melee_block_and_attacks",
         HelperFn(&y_soldier_melee_block_and_attacks)},
        // Soldier ranged and timed steps
        {"y_soldier_do_loopable_ranged_attack", "zq::y_soldier_do_loopable_ranged_attack",
         HelperFn(&y_soldier_do_loopable_ranged_attack)},
        {"y_soldier_do_ranged_attack", "zq::y_soldier_do_ranged_attack", HelperFn(&y_soldier_do_ranged_attack)},
        {"soldier_pick_ranged_target_and_attack", "zq::soldier_pick_ranged_target_and_attack",
         HelperFn(&soldier_pick_ranged_target_and_attack)},
        {"y_soldier_ranged_attacks", "zq::y_soldier_ranged_attacks", HelperFn(&y_soldier_ranged_attacks)},
        {"y_soldier_do_timed_action", "zq::y_soldier_do_timed_action", HelperFn(&y_soldier_do_timed_action)},
        {"y_soldier_timed_actions", "zq::y_soldier_timed_actions", HelperFn(&y_soldier_timed_actions)},
        {"y_soldier_do_timed_attack", "zq::y_soldier_do_timed_attack", HelperFn(&y_soldier_do_timed_attack)},
        {"y_soldier_timed_attacks", "zq::y_soldier_timed_attacks", HelperFn(&y_soldier_timed_attacks)},
        // Soldier rally, upkeep, revive and death
        {"y_reinforcement_fade_in", "zq::y_reinforcement_fade_in", HelperFn(&y_reinforcement_fade_in)},
        {"y_reinforcement_fade_out", "zq::y_reinforcement_fade_out", HelperFn(&y_reinforcement_fade_out)},
        {"y_soldier_new_rally", "zq::y_soldier_new_rally", HelperFn(&y_soldier_new_rally)},
        {"y_soldier_revive", "zq::y_soldier_revive", HelperFn(&y_soldier_revive)},
        {"y_soldier_death", "zq::y_soldier_death", HelperFn(&y_soldier_death)},
        {"soldier_go_back_step", "zq::soldier_go_back_step", HelperFn(&soldier_go_back_step)},
        {"soldier_idle", "zq::soldier_idle", HelperFn(&soldier_idle)},
        {"soldier_regen", "zq::soldier_regen", HelperFn(&soldier_regen)},
        // Hero moves
        {"hero_will_teleport", "zq::hero_will_teleport", HelperFn(&hero_will_teleport)},
        {"hero_will_transfer", "zq::hero_will_transfer", HelperFn(&hero_will_transfer)},
        {"y_hero_walk_waypoints", "zq::y_hero_walk_waypoints", HelperFn(&y_hero_walk_waypoints)},
        {"y_hero_new_rally", "zq::y_hero_new_rally", HelperFn(&y_hero_new_rally)},
        // Hero experience
        {"hero_gain_xp_from_skill", "zq::hero_gain_xp_from_skill", HelperFn(&hero_gain_xp_from_skill)},
        {"hero_gain_xp", "zq::hero_gain_xp", HelperFn(&hero_gain_xp)},
        {"hero_level_up", "zq::hero_level_up", HelperFn(&hero_level_up)},
        // Hero death
        {"y_hero_death_and_respawn", "zq::y_hero_death_and_respawn", HelperFn(&y_hero_death_and_respawn)},
        {"y_hero_death_and_respawn_zq5", "zq::y_hero_death_and_respawn_zq5", HelperFn(&y_hero_death_and_respawn_zq5)},
        // Enemy waits, walking and blocking
        {"enemy_interrupted", "zq::enemy_interrupted", HelperFn(&enemy_interrupted)},
        {"y_enemy_wait", "zq::y_enemy_wait", HelperFn(&y_enemy_wait)},
        {"y_enemy_animation_wait", "zq::y_enemy_animation_wait", HelperFn(&y_enemy_animation_wait)},
        {"y_enemy_stun", "zq::y_enemy_stun", HelperFn(&y_enemy_stun)},
        {"y_enemy_walk_step", "zq::y_enemy_walk_step", HelperFn(&y_enemy_walk_step)},
        {"y_enemy_walk_until_blocked", "zq::y_enemy_walk_until_blocked", HelperFn(&y_enemy_walk_until_blocked)},
        {"y_wait_for_blocker", "zq::y_wait_for_blocker", HelperFn(&y_wait_for_blocker)},
        {"can_melee_blocker", "zq::can_melee_blocker", HelperFn(&can_melee_blocker)},
        {"can_range_soldier", "zq::can_range_soldier", HelperFn(&can_range_soldier)},
        // Enemy attacks and the combat loop
        {"y_enemy_do_ranged_attack", "zq::y_enemy_do_ranged_attack", HelperFn(&y_enemy_do_ranged_attack)},
        {"y_enemy_do_loopable_ranged_attack", "zq::y_enemy_do_loopable_ranged_attack",
         HelperFn(&y_enemy_do_loopable_ranged_attack)},
        {"y_enemy_range_attacks", "zq::y_enemy_range_attacks", HelperFn(&y_enemy_range_attacks)},
        {"y_enemy_melee_attacks", "zq::y_enemy_melee_attacks", HelperFn(&y_enemy_melee_attacks)},
        {"y_enemy_do_loopable_melee_attack", "zq::y_enemy_do_loopable_melee_attack",
         HelperFn(&y_enemy_do_loopable_melee_attack)},
        {"y_enemy_melee_block_and_attacks", "zq::y_enemy_melee_block_and_attacks",
         HelperFn(&y_enemy_melee_block_and_attacks)},
        {"y_enemy_mixed_walk_melee_ranged", "zq::y_enemy_mixed_walk_melee_ranged",
         HelperFn(&y_enemy_mixed_walk_melee_ranged)},
        // Water and cliff changes
        {"enemy_water_change", "zq::enemy_water_change", HelperFn(&enemy_water_change)},
        {"enemy_cliff_change", "zq::enemy_cliff_change", HelperFn(&enemy_cliff_change)},
        // Enemy death
        {"y_enemy_death", "zq::y_enemy_death", HelperFn(&y_enemy_death)},
        // Taunts, spawner step and trigger deck
        {"y_show_taunt_set", "zq::y_show_taunt_set", HelperFn(&y_show_taunt_set)},
        {"y_spawner_spawn", "zq::y_spawner_spawn", HelperFn(&y_spawner_spawn)},
        {"deck_new", "zq::deck_new", HelperFn(&deck_new)},
        {"deck_draw", "zq::deck_draw", HelperFn(&deck_draw)},
        // Upgrade hooks
        {"soldier_power_upgrade", "zq::soldier_power_upgrade", HelperFn(&soldier_power_upgrade)},
        {"soldier_courage_upgrade", "zq::soldier_courage_upgrade", HelperFn(&soldier_courage_upgrade)},
        {"heroes_desperate_effort_upgrade", "zq::heroes_desperate_effort_upgrade",
         HelperFn(&heroes_desperate_effort_upgrade)},
        {"heroes_visual_learning_upgrade", "zq::heroes_visual_learning_upgrade",
         HelperFn(&heroes_visual_learning_upgrade)},
        {"heroes_lone_wolves_upgrade", "zq::heroes_lone_wolves_upgrade", HelperFn(&heroes_lone_wolves_upgrade)},
        {"alliance_merciless_upgrade", "zq::alliance_merciless_upgrade", HelperFn(&alliance_merciless_upgrade)},
        {"alliance_corageous_upgrade", "zq::alliance_corageous_upgrade", HelperFn(&alliance_corageous_upgrade)},
        {"towers_keen_accuracy_upgrade", "zq::towers_keen_accuracy_upgrade", HelperFn(&towers_keen_accuracy_upgrade)},
        {"towers_swaped", "zq::towers_swaped", HelperFn(&towers_swaped)},
    };
}

}  // namespace

// Gives a view and not a copy: callers share one table and cannot alter its entries, since the
// span's elements are const. Any caller may be the first, even one that runs while globals are
// still being set up, because the table is built inside this function and does not depend on the
// order in which source files are initialised. Default arguments of a helper are not part of its
// pointer's type, so a call made through an entry has to pass all of them.
std::span<const ScriptHelper> script_helpers() {
    // A local static is set up by the first call that gets here, and the language makes other
    // threads arriving meanwhile wait until it is done. Later calls skip build_table altogether.
    // Keys and function names are views of string literals, which live as long as the program, so
    // storing views and not strings leaves nothing to dangle.
    static const std::vector<ScriptHelper> table = build_table();
    // The vector turns into a span of its own storage. That is sound because the vector is static
    // and const: a table local to the call would be gone on return, and one that could still grow
    // might move its entries and leave earlier spans and entry pointers behind.
    return table;
}

// Matches the whole key, case included; there is no search by prefix or by function name. Looking
// up "y_hero_wait" gives the entry whose function reads "zq::y_soldier_wait", while "fts" gives
// null because that helper is not offered. The result points into the shared table, so the caller
// must not delete it and may keep it.
const ScriptHelper* find_script_helper(std::string_view key) {
    // Copying a span copies a pointer and a length, not the entries, and it lets the search and
    // the end test below work on the same view.
    const std::span<const ScriptHelper> table = script_helpers();
    // A plain walk over the 104 entries, costing at worst one text comparison for each of them.
    // Code that needs a helper often should keep the entry it found instead of asking again every
    // tick. The first match wins, so a key listed twice would hide its later entry without a sign;
    // the table test refuses such a repeat.
    auto it = std::find_if(table.begin(), table.end(), [&](const ScriptHelper& h) { return h.key == key; });
    // The end iterator must not be dereferenced, so an unknown key becomes null here and callers
    // have to test for it. Otherwise `&*it` turns the iterator into the address of the entry
    // itself, which outlives this function's span because the static vector owns it.
    return it == table.end() ? nullptr : &*it;
}

}  // namespace zq
