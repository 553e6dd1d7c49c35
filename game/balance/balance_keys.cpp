/*
 * Ties the code that reads balance values to the paths those values have in the balance table. A
 * reader fetches values by path and collects the paths it could not use, so that one pass can
 * report them all together. Two sources tell which paths must exist: the tower menus, whose items
 * are turned into price paths through a table of menu blocks, and a fixed list of paths read by
 * game content. Both kinds of path can then be tested against a loaded table with the same
 * existence check, once the fixed list is copied into strings.
 */
#include "game/balance/balance_keys.hpp"

#include <algorithm>
#include <array>

#include "game/balance/balance_table.hpp"

namespace zq {
namespace {

// Maps one tower menu to the part of the balance table that its prices come from. A row with an
// empty block and no row at all mean different things: the first is a known menu that takes no
// price from the table, the second is a menu nobody has entered here, which gets reported. A new
// menu therefore needs a row even when it charges nothing.
struct MenuBlock {
    // Matched in full and with case, against menu keys and against the names upgrade_target
    // returns. The key need not resemble the block: musketeer_zq1 leads to
    // zq1_mode.towers.musketeers, so a path can't be built from the key alone.
    std::string_view menu_key;
    std::string_view block;  // empty: nothing the items charge comes from the table
};

// One row per menu key of the tower menu table.
constexpr std::array k_menu_blocks = {
    MenuBlock{"holder", ""},
    MenuBlock{"holder_blocked_sea_of_trees", ""},
    MenuBlock{"tower_timed_destroy", ""},
    MenuBlock{"tower_broken_stage_08", ""},
    MenuBlock{"wizard", "towers.wizard"},
    MenuBlock{"catapult", "towers.catapult"},
    MenuBlock{"knights", "towers.knights"},
    MenuBlock{"owl", "towers.owl"},
    MenuBlock{"elven_barrack", "towers.elven_barrack"},
    MenuBlock{"archers", "towers.archers"},
    MenuBlock{"ranger", "towers.ranger"},
    MenuBlock{"culverine", "towers.culverine"},
    MenuBlock{"sunray_master", "towers.sunray_master"},
    MenuBlock{"light_priestess", "towers.light_priestess"},
    MenuBlock{"tree", "towers.tree"},
    MenuBlock{"alchemist", "towers.alchemist"},
    MenuBlock{"wildcat", "towers.wildcat"},
    MenuBlock{"forger", "towers.forger"},
    MenuBlock{"miners", "towers.miners"},
    MenuBlock{"crossbows", "towers.crossbows"},
    MenuBlock{"sniper", "towers.sniper"},
    // Stage objects that charge their own costs, or none.
    MenuBlock{"stage_04_crane", ""},
    MenuBlock{"stage_07_barn", ""},
    MenuBlock{"stage_08_catapult", ""},
    MenuBlock{"stage_11_camp", ""},
    MenuBlock{"stage_11_spider_eggs_nest", ""},
    MenuBlock{"stage_13_sunray_tower", ""},
    MenuBlock{"stage_13_broken_sunray_obelisk", ""},
    MenuBlock{"stage_13_sunray_obelisk", "specials.towers.stage_13_sunray_obelisk"},
    MenuBlock{"stage_14_blacksmith", "specials.towers.stage_14_blacksmith"},
    MenuBlock{"stage_14_broken_armory", ""},
    MenuBlock{"stage_14_armory", "specials.towers.stage_14_armory"},
    MenuBlock{"stage_16_treant_attacker", ""},
    MenuBlock{"stage_16_treant_healer", ""},
    MenuBlock{"stage_16_treant_rooter", ""},
    MenuBlock{"stage_17_paladin_barracks", ""},
    MenuBlock{"stage_17_joust", ""},
    MenuBlock{"stage_23_druid", "specials.towers.stage_23_druid"},
    MenuBlock{"barrack_zq1", "zq1_mode.towers.barrack"},
    MenuBlock{"paladin_zq1", "zq1_mode.towers.paladin"},
    MenuBlock{"barbarian_zq1", "zq1_mode.towers.barbarian"},
    MenuBlock{"archer_zq1", "zq1_mode.towers.archers"},
    MenuBlock{"ranger_zq1", "zq1_mode.towers.ranger"},
    MenuBlock{"musketeer_zq1", "zq1_mode.towers.musketeers"},
    MenuBlock{"mage_zq1", "zq1_mode.towers.mage"},
    MenuBlock{"arcane_wizard_zq1", "zq1_mode.towers.arcane_wizard"},
    MenuBlock{"sorcerer_zq1", "zq1_mode.towers.sorcerer"},
    MenuBlock{"engineer_zq1", "zq1_mode.towers.engineer"},
    MenuBlock{"bfg_zq1", "zq1_mode.towers.bfg"},
    MenuBlock{"tesla_zq1", "zq1_mode.towers.tesla"},
    MenuBlock{"update_1_hunter_outpost", "specials.towers.update_1_hunter_outpost"},
    MenuBlock{"barracks_stage_19", "specials.towers.barracks_stage_19"},
};

// Read by templates, behaviours and scripts that already exist.
// Unsized, so each content issue only appends its rows.
constexpr std::string_view k_content_keys[] = {
    // The enemies' own values of their specials (data/templates/enemies/), marked ours in the table.
    "enemies.dark_army.dark_construct.throw", "enemies.dark_army.darkling.roll",
    "enemies.update2.twilight_harasser.dodge", "enemies.update2.twilight_harasser.shadow_shot",
    "enemies.update2.twilight_scourger.lash", "enemies.update2.twilight_scourger_banshee.possession",
    "enemies.update1.crow_alchemist.potion.min_range", "enemies.update1.crow_alchemist.potion.max_range",
    "enemies.update1.crow_alchemist.potion.first_cooldown", "enemies.update1.crow_alchemist.potion.node_prediction",
    "enemies.update1.crow_alchemist.potion.damage_min", "enemies.update1.crow_alchemist.potion.damage_max",
    "enemies.update1.crow_alchemist.potion.damage_radius", "enemies.update1.crow_alchemist.potion.fixed_height",
    "enemies.update1.crow_alchemist.potion.miss_duration", "enemies.update1.crow_alchemist.potion.dodge_chance",
    "enemies.deep_trolls.frost_icecaller.icicles_attack.cast_time",
    "enemies.deep_trolls.frost_icecaller.icicles_attack.fall_sound_delay",
    "enemies.deep_trolls.frost_icecaller.icicles_attack.damage_delay",
    "enemies.deep_trolls.frost_baiter.bait.flight_time", "enemies.deep_trolls.frost_baiter.bait.gravity",
    "enemies.deep_trolls.frost_baiter.bait.node_water_tolerance", "enemies.deep_trolls.troll_pathfinder.slide",
    "enemies.deep_trolls.troll_chieftain.drums.cast_time", "enemies.deep_trolls.frost_brute.cold_breath.cast_time",
    "enemies.deep_trolls.frost_brute.cold_breath.duration", "enemies.deep_trolls.troll_glider.suicide.flight_time",
    "enemies.deep_trolls.troll_glider.suicide.trigger_distance", "enemies.demons.magma_elemental.spawn_loop_time",
    "enemies.demons.magma_elemental.fire_duration", "enemies.spiders.son_of_zedivodi.cocoon",
    "enemies.spiders.leaper_spider.leap.max_nodes_to_exit", "enemies.spiders.leaper_spider.leap.flight_time",
    "enemies.spiders.leaper_spider.leap.gravity", "enemies.spiders.giant_spider.eyes_chance",
    "enemies.update2.assassin_mantis.leap.min_range", "enemies.update2.assassin_mantis.leap.damage_min",
    "enemies.update2.assassin_mantis.leap.damage_max", "enemies.update2.assassin_mantis.strike.chance",
    "enemies.update2.assassin_mantis.strike.damage_radius", "enemies.update2.assassin_mantis.strike.damage_min",
    "enemies.update2.assassin_mantis.strike.damage_max", "enemies.update2.assassin_mantis.leap.max_nodes_to_exit",
    "enemies.update2.assassin_mantis.leap.max_height", "enemies.update2.assassin_mantis.leap.hit_radius",
    "specials.towers.stage_23_druid.potion.speed", "specials.towers.stage_23_druid.potion.attack_cooldown_factor",
    "specials.towers.stage_23_druid.potion.damage_factor", "specials.towers.stage_23_druid.potion.duration",
    "enemies.update1.red_shadow.teleport.min_range", "enemies.update1.red_shadow.teleport.max_range",
    "enemies.update1.red_shadow.teleport.damage_radius", "enemies.update1.red_shadow.teleport.damage_min",
    "enemies.update1.red_shadow.teleport.damage_max", "enemies.update1.red_shadow.teleport.first_cooldown",
    "enemies.update1.red_shadow.teleport.target_nodes_threshold",
    "enemies.update1.red_shadow.teleport.safe_nodes_to_exit",
    "enemies.update1.red_shadow.teleport.block_escape_delay", "enemies.update1.red_shadow.teleport.speed",
    "enemies.update1.trickster.illusion.first_cooldown", "enemies.update1.trickster.illusion.detection_range",
    "enemies.update1.trickster.illusion.safe_nodes_to_exit", "enemies.update1.grizzly.run.health_percentage",
    "enemies.update1.grizzly.run.speed", "enemies.update1.grizzly.run.safe_nodes_to_exit",
    "enemies.dark_army.gargoyle.stone_form.duration", "enemies.dark_army.gargoyle.stone_form.trigger_hp",
    "enemies.dark_army.gargoyle.stone_form.max_heal_uses", "enemies.dark_army.gargoyle.stone_form.armor",
    "enemies.dark_army.gargoyle.stone_form.magic_armor", "enemies.dark_army.gargoyle.stone_form.heal_duration",
    "enemies.dark_army.gargoyle.stone_form.heal_every", "enemies.dark_army.gargoyle.stone_form.heal_min",
    "enemies.dark_army.gargoyle.stone_form.heal_max", "enemies.dark_army.dark_disciple.tower_stun.cooldown",
    "enemies.dark_army.dark_disciple.tower_stun.max_range",
    "enemies.dark_army.dark_disciple.tower_stun.block_cooldown",
    "enemies.dark_army.dark_disciple.tower_stun.tether_range", "enemies.dark_army.dark_knight.kills_to_transform",
    "enemies.update2.twilight_dasher.dash.damage_min", "enemies.update2.twilight_dasher.dash.damage_max",
    "enemies.update2.twilight_dasher.dash.first_cooldown", "enemies.update2.twilight_dasher.dash.nodes_limit",
    "enemies.update2.twilight_dasher.dash.damage_every", "enemies.update2.twilight_dasher.dash.radius",
    "enemies.update2.twilight_tideshifter.storm.first_cooldown",
    "enemies.update2.twilight_tideshifter.storm.node_random_min",
    "enemies.update2.twilight_tideshifter.storm.node_random_max",
    "enemies.update2.twilight_tideshifter.storm.nodes_limit",
    "enemies.update2.twilight_tideshifter.storm.clouds_count",
    "enemies.update2.twilight_tideshifter.storm.cloud_radius",
    "enemies.update2.twilight_avenger.last_service.cooldown",
    "enemies.update2.twilight_avenger.last_service.max_range",
    "enemies.update2.twilight_avenger.last_service.min_count",
    "enemies.update2.twilight_avenger.last_service.first_cooldown",
    "enemies.update2.twilight_avenger.shield_extra_armor", "enemies.update2.twilight_avenger.last_service.duration",
    "enemies.update2.twilight_avenger.last_service.explode_range",
    "enemies.update2.twilight_avenger.last_service.explode_damage",
    "enemies.update1.red_shadow.teleport.stun_duration",
    "specials.towers.stage_11_tower_camp.wave_level_up",  // the stage-11 script levels its camp
    "items.hearts.lives",
    "items.gold.gold",
    "items.bomb.damage_min",
    // the stage objects of stages 1 and 2 (data/templates/stages/stage_01.tbl, stage_02.tbl)
    "specials.stage_01.tutorial_bandit", "specials.stage_01.king.bullet", "specials.stage_01.king.ring",
    "specials.stage_01.king.shoot_time", "specials.stage_01.king.wait_laugh", "specials.stage_01.sheep",
    "specials.stage_01.worker_rest", "specials.stage_02.teleport", "specials.stage_02.teleport_mark",
    "specials.stage_02.scrolls",
    // the tower templates of data/templates/towers/
    "towers.archers.price", "towers.archers.basic_attack", "towers.archers.skill_a", "towers.archers.skill_b",
    "towers.archers.skill_c", "towers.archers.ultimate",
    "towers.wizard.price", "towers.wizard.shared_min_cooldown", "towers.wizard.basic_attack", "towers.wizard.skill_a",
    "towers.knights.price", "towers.knights.max_soldiers", "towers.knights.rally_range", "towers.knights.soldier",
    "towers.knights.soldier.basic_attack", "towers.knights.skill_a", "towers.knights.skill_b",
    "towers.knights.skill_c", "towers.knights.ultimate",
    // The game's projectile templates (game/projectiles/projectile_templates.cpp).
    "projectiles.ricochet.damage_min",
    "projectiles.ricochet.damage_max",
    "projectiles.ricochet.max_bounces",
    "projectiles.ricochet.bounce_range",
    "enemies.shadow_order.demon_flareon.ranged_attack.damage_min",
    "enemies.shadow_order.demon_flareon.ranged_attack.damage_max",
    "towers.wizard.basic_attack.damage_min",
    "towers.wizard.basic_attack.damage_max",
    "towers.wizard.basic_attack.chance_to_ignore_mr",
    "projectiles.missile.damage_min",
    "projectiles.missile.damage_max",
    "zq1_mode.towers.arcane_wizard.basic_attack.damage_min",
    "zq1_mode.towers.arcane_wizard.basic_attack.damage_max",
    // The templates of stages 3 to 5 (data/templates/stages/).
    "specials.stage_03.davarod.speed", "specials.stage_03.davarod.damage_min", "specials.stage_03.davarod.damage_max",
    "specials.stage_03.davarod.damage_type", "specials.stage_03.davarod.radius", "specials.stage_03.fisherman.reward",
    "specials.stage_05.tree.cooldown", "specials.stage_05.tree.cooldown_iron", "specials.stage_05.tree.damage_min",
    "specials.stage_05.tree.damage_max", "specials.stage_05.tree.radius", "specials.stage_05.tree.stun_duration",
    "specials.stage_05.tree.veduzez_speed_buff", "specials.stage_05.tree.veduzez_regen_buff",
    "specials.stage_05.tree.veduzez_multishots_buff",
    // The powers' templates (data/templates/powers/) and their loader.
    "powers.rain_of_fire.bullet.damage_max",
    "powers.rain_of_fire.bullet.damage_min",
    "powers.rain_of_fire.bullet.damage_type",
    "powers.rain_of_fire.bullet.radius",
    "powers.rain_of_fire.cooldown",
    "powers.rain_of_fire.max_spread",
    "powers.rain_of_fire.meteor_count",
    "powers.rain_of_fire.min_spread",
    "powers.rain_of_fire.xp_per_use",
    "powers.reinforcements.cooldown",
    "powers.reinforcements.soldier.armor",
    "powers.reinforcements.soldier.basic_attack.cooldown",
    "powers.reinforcements.soldier.basic_attack.damage_max",
    "powers.reinforcements.soldier.basic_attack.damage_min",
    "powers.reinforcements.soldier.basic_attack.range",
    "powers.reinforcements.soldier.duration",
    "powers.reinforcements.soldier.hp_max",
    "powers.reinforcements.soldier.speed",
    "powers.reinforcements.special_soldier.armor",
    "powers.reinforcements.special_soldier.duration",
    "powers.reinforcements.special_soldier.hp_max",
    "powers.reinforcements.xp_per_use",
    "powers.royal_edict.buff_dmg_factor",
    "powers.royal_edict.cooldown",
    "powers.royal_edict.mod_duration",
    "powers.royal_edict.range",
    "powers.royal_edict.xp_per_use",
    "powers.teleportation_sigil.cooldown",
    "powers.teleportation_sigil.enemy_max_tp_count",
    "powers.teleportation_sigil.max_tp_count",
    "powers.teleportation_sigil.nodes_limit",
    "powers.teleportation_sigil.range",
    "powers.teleportation_sigil.sigil_duration",
    "powers.teleportation_sigil.tp_duration",
    "powers.thunder_zapper.cooldown",
    "powers.thunder_zapper.damage_aura.cycle_time",
    "powers.thunder_zapper.damage_aura.damage_max",
    "powers.thunder_zapper.damage_aura.damage_min",
    "powers.thunder_zapper.damage_aura.damage_type",
    "powers.thunder_zapper.damage_aura.radius",
    "powers.thunder_zapper.duration",
    "powers.thunder_zapper.max_speed",
    "powers.thunder_zapper.spawn_detection_range",
    "powers.thunder_zapper.summon_aura.damage_max",
    "powers.thunder_zapper.summon_aura.damage_min",
    "powers.thunder_zapper.summon_aura.damage_radius",
    "powers.thunder_zapper.summon_aura.damage_type",
    "powers.thunder_zapper.xp_per_use",
    "upgrades.power_rain_of_fire.l3.cycle_time",
    "upgrades.power_rain_of_fire.l3.damage_max",
    "upgrades.power_rain_of_fire.l3.damage_min",
    "upgrades.power_rain_of_fire.l3.damage_type",
    "upgrades.power_rain_of_fire.l3.duration",
    "upgrades.power_rain_of_fire.l3.radius",
    "upgrades.power_rain_of_fire.l5a.cycle_time",
    "upgrades.power_rain_of_fire.l5a.duration",
    "upgrades.power_rain_of_fire.l5a.radius",
    "upgrades.power_rain_of_fire.l5a.slow_duration",
    "upgrades.power_rain_of_fire.l5a.slow_factor",
    "upgrades.power_rain_of_fire.l5b.damage_max",
    "upgrades.power_rain_of_fire.l5b.damage_min",
    "upgrades.power_rain_of_fire.l5b.damage_radius",
    "upgrades.power_rain_of_fire.l5b.damage_type",
    "upgrades.power_rain_of_fire.l6.cataclysm_count",
    "upgrades.power_royal_edict.l4b.mod.gold",
    "upgrades.power_thunder_zapper.l3.cooldown",
    "upgrades.power_thunder_zapper.l3.damage_max",
    "upgrades.power_thunder_zapper.l3.damage_min",
    "upgrades.power_thunder_zapper.l3.damage_type",
    "upgrades.power_thunder_zapper.l3.min_targets",
    "upgrades.power_thunder_zapper.l3.range",
    "upgrades.power_thunder_zapper.l6.cooldown",
    "upgrades.power_thunder_zapper.l6.damage_max",
    "upgrades.power_thunder_zapper.l6.damage_min",
    "upgrades.power_thunder_zapper.l6.damage_radius",
    "upgrades.power_thunder_zapper.l6.damage_type",
    "towers.catapult.price", "towers.catapult.basic_attack", "towers.catapult.skill_a", "towers.catapult.skill_b",
    "towers.catapult.skill_c", "towers.catapult.ultimate",
    "towers.sunray_master.price", "towers.sunray_master.beam_attack", "towers.sunray_master.rapid_fire_attack",
    "towers.sunray_master.skill_a", "towers.sunray_master.skill_a.soldier", "towers.sunray_master.skill_b",
    "towers.sunray_master.skill_c", "towers.sunray_master.ultimate",
    "towers.wildcat.price", "towers.wildcat.max_soldiers", "towers.wildcat.rally_range", "towers.wildcat.soldier",
    "towers.wildcat.soldier.basic_attack", "towers.wildcat.soldier.ranged_attack", "towers.wildcat.skill_a",
    "towers.wildcat.skill_b", "towers.wildcat.skill_c", "towers.wildcat.ultimate",
    "towers.elven_barrack.price", "towers.elven_barrack.max_soldiers", "towers.elven_barrack.rally_range",
    "towers.elven_barrack.soldier", "towers.elven_barrack.soldier.basic_attack", "towers.elven_barrack.skill_a",
    "towers.elven_barrack.skill_b", "towers.elven_barrack.skill_c", "towers.elven_barrack.ultimate",
    "towers.wizard.skill_b", "towers.wizard.skill_c", "towers.wizard.ultimate",
    "towers.ranger.price", "towers.ranger.basic_attack", "towers.ranger.skill_a", "towers.ranger.skill_b",
    "towers.ranger.skill_c", "towers.ranger.ultimate",
    "towers.culverine.price", "towers.culverine.basic_attack", "towers.culverine.skill_a",
    "towers.culverine.skill_b", "towers.culverine.skill_c", "towers.culverine.ultimate",
    // stages 6 to 8: the wizard's missiles, the stage-7 bushes, the stage-8 boss
    "specials.stage_06.varor.delay_between_spells", "specials.stage_06.varor.magic_missiles.cooldown",
    "specials.stage_06.varor.magic_missiles.count", "specials.stage_06.varor.magic_missiles.range",
    "specials.stage_06.varor.magic_missiles.damage_min", "specials.stage_06.varor.magic_missiles.damage_max",
    "specials.stage_06.varor.magic_missiles.damage_type", "specials.stage_07.bush.spawn_delay",
    "specials.stage_07.bush.delay_between", "specials.stage_08.boss", "specials.stage_08.boss.basic_attack",
    // stages 9 to 12
    "specials.stage_09.duel.attack_cd", "specials.stage_09.duel.stun_duration",
    "specials.stage_10.swipe.cooldown", "specials.stage_10.swipe.damage_min", "specials.stage_10.swipe.damage_max",
    "specials.stage_10.icicles.target_random", "specials.stage_10.icicles.target_allies",
    "specials.stage_10.icicles.target_enemies", "specials.stage_10.icicles.damage_min",
    "specials.stage_10.icicles.damage_max", "specials.stage_10.boss.hp", "specials.stage_10.boss.armor",
    "specials.stage_10.boss.magic_armor", "specials.stage_10.boss.speed", "specials.stage_10.boss.lives_cost",
    "specials.stage_10.boss.basic_attack.cooldown", "specials.stage_10.boss.basic_attack.damage_min",
    "specials.stage_10.boss.basic_attack.damage_max", "specials.stage_10.boss.freeze.cooldown",
    "specials.stage_10.boss.freeze.radius", "specials.stage_10.boss.freeze.random_icicles",
    "specials.stage_10.boss.freeze.allies_icicles", "specials.stage_10.boss.freeze.tired_time",
    "specials.stage_10.boss.freeze.block_duration", "specials.stage_10.boss.freeze.taps_to_remove",
    // stage 11
    "specials.stage_11.camp.barracks_soldiers", "specials.stage_11.camp.soldiers_dead_lifetime",
    "specials.stage_11.camp.lives_thresholds", "specials.stage_11.camp.soldier.hp",
    "specials.stage_11.camp.soldier.armor", "specials.stage_11.camp.soldier.damage_min",
    "specials.stage_11.camp.soldier.damage_max", "specials.stage_11.darkness.radius_levels",
    "specials.stage_11.darkness.ease_duration", "specials.stage_11.spider.block_interval",
    "specials.stage_11.spider.global_cooldown", "specials.stage_11.spider.time_to_block",
    "specials.stage_11.spider.taps_to_remove", "specials.stage_11.spider.web_duration",
    "specials.stage_11.spider.egg_time", "specials.stage_11.boss.hp", "specials.stage_11.boss.armor",
    "specials.stage_11.boss.magic_armor", "specials.stage_11.boss.speed", "specials.stage_11.boss.lives_cost",
    "specials.stage_11.boss.phases_health_thresholds", "specials.stage_11.boss.basic_attack.cooldown",
    "specials.stage_11.boss.basic_attack.damage_min", "specials.stage_11.boss.basic_attack.damage_max",
    // drops on strings (stages 11 and 12) and stage 12
    "specials.rappel.node_random", "specials.rappel.wait_random",
    "specials.stage_12.elevator.crush_radius",
    // stage 17 (data/templates/stages/stage_17.tbl)
    "specials.stage_17.joust.cost", "specials.stage_17.joust.payout_mult", "specials.stage_17.joust.cooldown",
    "specials.stage_17.barracks.cost", "specials.stage_17.barracks.max_soldiers", "specials.stage_17.recruit.hp",
    "specials.stage_17.recruit.armor", "specials.stage_17.recruit.speed", "specials.stage_17.recruit.damage_min",
    "specials.stage_17.recruit.damage_max", "specials.stage_17.paladin.hp", "specials.stage_17.paladin.armor",
    "specials.stage_17.paladin.speed", "specials.stage_17.paladin.regen_hp", "specials.stage_17.paladin.cooldown",
    "specials.stage_17.paladin.damage_min", "specials.stage_17.paladin.damage_max",
    "specials.stage_17.duel.duel_duration", "specials.stage_17.duel.conclusion_window",
    "specials.stage_17.duel.tap_time_aid", "specials.stage_17.duel.required_taps",
    "specials.stage_17.duel.paladin_victory_wait", "specials.stage_17.duel.slayer_victory_wait",
    "specials.stage_17.duel_aura.duration", "specials.stage_17.duel_aura.soldier_damage_factor",
    "specials.stage_17.duel_aura.enemy_damage_factor", "specials.stage_17.slayers.update_interval",
    "specials.stage_17.blacksmith.loop_time",
    // stage 24 (data/templates/stages/stage_24.tbl)
    "specials.stage_24.faro.cooldown", "specials.stage_24.faro.damage_min", "specials.stage_24.faro.damage_max",
    "specials.stage_24.faro.stun_duration", "specials.stage_24.faro.boss_stun_duration",
    "specials.stage_24.faro.light_radius", "specials.stage_24.faro.light_expand_duration",
    "specials.stage_24.flagship.spawn_max_tries", "specials.stage_24.flagship.spawn_clear_range",
    "specials.stage_24.airstrike.radius", "specials.stage_24.airstrike.strike_delay",
    "specials.stage_24.airstrike.damage_min", "specials.stage_24.airstrike.damage_max",
    "specials.stage_24.archer.max_range", "specials.stage_24.archer.cooldown", "specials.stage_24.archer.damage_min",
    "specials.stage_24.archer.damage_max", "specials.stage_24.boss.hp", "specials.stage_24.boss.armor",
    "specials.stage_24.boss.magic_armor", "specials.stage_24.boss.speed", "specials.stage_24.boss.lives_cost",
    "specials.stage_24.boss.basic_attack.cooldown", "specials.stage_24.boss.basic_attack.damage_min",
    "specials.stage_24.boss.basic_attack.damage_max", "specials.stage_24.boss.whiplash.cooldown",
    "specials.stage_24.boss.whiplash.damage_min", "specials.stage_24.boss.whiplash.damage_max",
    "specials.stage_24.boss.whiplash.bleed_damage", "specials.stage_24.boss.predator.cooldown",
    "specials.stage_24.boss.predator.damage_radius", "specials.stage_24.boss.predator.heal",
    "specials.stage_24.boss.brood.cooldown", "specials.stage_24.boss.brood.max_nodes_to_exit",
    "specials.stage_24.boss.brood.hatch_time", "specials.stage_24.boss.brood.hatch_amount",
    // stage 23 (data/templates/stages/stage_23.tbl)
    "specials.towers.stage_23_druid.rock.range", "specials.towers.stage_23_druid.rock.cooldown",
    "specials.towers.stage_23_druid.rock.shoot_time", "specials.towers.stage_23_druid.rock.retarget_delay",
    "specials.towers.stage_23_druid.rock.idle_reset_time", "specials.towers.stage_23_druid.rock.flight_time",
    "specials.towers.stage_23_druid.rock.damage_min", "specials.towers.stage_23_druid.rock.damage_max",
    "specials.towers.stage_23_druid.rock.damage_radius", "specials.towers.stage_23_druid.rock.damage_type",
    "specials.towers.stage_23_druid.skill_a.damage_min", "specials.towers.stage_23_druid.skill_a.damage_max",
    "specials.towers.stage_23_druid.skill_a.heal_cooldown_factor",
    "specials.towers.stage_23_druid.heal.cooldown_min", "specials.towers.stage_23_druid.heal.cooldown_max",
    "specials.towers.stage_23_druid.heal.max_targets", "specials.towers.stage_23_druid.heal.duration",
    "specials.towers.stage_23_druid.heal.check_every", "specials.towers.stage_23_druid.heal.loop_time",
    "specials.towers.stage_23_druid.heal.heal_per_tick", "specials.towers.stage_23_druid.talk.intro_delay",
    "specials.towers.stage_23_druid.talk.duration", "specials.towers.stage_23_druid.talk.idle_cooldown_min",
    "specials.towers.stage_23_druid.talk.idle_cooldown_max", "specials.towers.stage_23_druid.talk.menu_delay",
    "specials.towers.stage_23_druid.bear.dead_lifetime", "specials.towers.stage_23_druid.bear.regen_hp",
    "specials.towers.stage_23_druid.bear.spawn_delay", "specials.stage_23.brewer.regrow_delay",
    "specials.stage_23.brewer.solved_regrow_delay", "specials.stage_23.brewer.regrow_delay_random",
    "specials.stage_23.mushroom.reveal_delay", "specials.stage_23.mushroom.reveal_delay_random",
    "specials.stage_23.mushroom.idle_2_cooldown_min", "specials.stage_23.mushroom.idle_2_cooldown_max",
    "specials.stage_23.plants.loop_wait_min", "specials.stage_23.plants.loop_wait_max",
    // stage 21 (data/templates/stages/stage_21.tbl)
    "specials.stage_21.spawn.max_tries", "specials.stage_21.spawn.clear_range", "specials.stage_21.spawn.kill_wait",
    "specials.stage_21.dust.fade_in", "specials.stage_21.dust.fade_out", "specials.stage_21.dust.hold",
    "specials.stage_21.dust.trapdoor_lead", "specials.stage_21.trapdoor.anticipation_loops",
    "specials.stage_21.trapdoor.idle_time", "specials.stage_21.throne.min_delay", "specials.stage_21.throne.max_delay",
    "specials.stage_21.barrel.zone_range", "specials.stage_21.barrel.sign_lead", "specials.stage_21.barrel.flight_time",
    "specials.stage_21.barrel.g", "specials.stage_21.barrel.damage_min", "specials.stage_21.barrel.damage_max",
    "specials.stage_21.barrel.damage_radius", "specials.stage_21.barrel.spawn_stun", "specials.stage_21.buff.range",
    "specials.stage_21.buff.safe_nodes_to_exit", "specials.stage_21.buff.max_enemies", "specials.stage_21.buff.duration",
    "specials.stage_21.buff.damage_factor", "specials.stage_21.hunter.hp", "specials.stage_21.hunter.armor",
    "specials.stage_21.hunter.speed", "specials.stage_21.hunter.cooldown", "specials.stage_21.hunter.damage_min",
    "specials.stage_21.hunter.damage_max", "specials.stage_21.watchtower.gold",
    "specials.stage_21.watchtower.archer_hp", "specials.stage_21.watchtower.alchemist_hp",
    // stage 22 (data/templates/stages/stage_22.tbl)
    "specials.stage_22.elves.archer_appear_cooldown_min", "specials.stage_22.elves.archer_appear_cooldown_max",
    "specials.stage_22.elves.archer_appear_stagger", "specials.stage_22.elves.archer_appear_hold_delay",
    "specials.stage_22.elves.trigger_cooldown", "specials.stage_22.elves.jump_delay",
    "specials.stage_22.elves.jump_interval", "specials.stage_22.elves.jump_stagger",
    "specials.stage_22.archer.attack_range", "specials.stage_22.archer.attack_cooldown",
    "specials.stage_22.archer.damage_min", "specials.stage_22.archer.damage_max",
    "specials.stage_22.archer.harasser_start_delay", "specials.stage_22.archer.harasser_start_stagger",
    "specials.stage_22.archer.harasser_taps", "specials.stage_22.archer.harasser_fight_duration",
    "specials.stage_22.trigger.idle_anim_cooldown", "specials.stage_22.trigger.idle_anim_loop_duration",
    "specials.stage_22.walker.hp", "specials.stage_22.walker.armor", "specials.stage_22.walker.speed",
    "specials.stage_22.walker.melee_cooldown", "specials.stage_22.walker.melee_damage_min",
    "specials.stage_22.walker.melee_damage_max", "specials.stage_22.walker.ranged_cooldown",
    "specials.stage_22.walker.ranged_min_range", "specials.stage_22.walker.ranged_max_range",
    "specials.stage_22.walker.ranged_damage_min", "specials.stage_22.walker.ranged_damage_max",
    // stage 18 (data/templates/stages/stage_18.tbl)
    "specials.stage_18.nightfall.reveal_time", "specials.stage_18.nightfall.noise_amp",
    "specials.stage_18.nightfall.noise_scale", "specials.stage_18.nightfall.front_fx_rate",
    "specials.stage_18.portal.close_delay", "specials.stage_18.intro_bomb.damage",
    // stage 13: the sunray tower and its sorcerers
    "specials.stage_13.sunray.points_to_charge", "specials.stage_13.sunray.sorcerers_to_charge",
    "specials.stage_13.sunray.points_per_second", "specials.stage_13.sunray.min_range",
    "specials.stage_13.sunray.max_range", "specials.stage_13.sunray.ray_duration",
    "specials.stage_13.sunray.boss_ray_duration", "specials.stage_13.sunray.damage_min",
    "specials.stage_13.sunray.damage_max", "specials.stage_13.sunray.boss_damage_min",
    "specials.stage_13.sunray.boss_damage_max", "specials.stage_13.sunray.boss_hits", "specials.stage_13.sorcerer.hp",
    "specials.stage_13.sorcerer.armor", "specials.stage_13.sorcerer.speed", "specials.stage_13.sorcerer.spawn_time",
    "specials.stage_13.sorcerer.door_wait", "specials.stage_13.sorcerer.basic_attack.cooldown",
    "specials.stage_13.sorcerer.basic_attack.damage_min", "specials.stage_13.sorcerer.basic_attack.damage_max",
};

// The menu key a template name of an upgrade stands for: "tower_archers_lvl2"
// -> "archers", "tower_build_knights" -> "knights", "tower_paladin_zq1" ->
// "paladin_zq1".
std::string_view upgrade_target(std::string_view name) {
    // Must come before the test for "tower_", which these names pass as well: tower_build_knights
    // would otherwise become build_knights and match no row. The 12 is the length of
    // "tower_build_", so only knights is left. A level suffix is not removed on this path.
    if (name.starts_with("tower_build_")) return name.substr(12);
    // A name of another form, the empty one included, gives an empty view. No row has an empty
    // menu key, so the lookup that follows finds nothing and the item is reported as unknown
    // instead of being given a wrong price.
    if (!name.starts_with("tower_")) return {};
    // Drops the six characters of "tower_". The view was passed by value, so only this local view
    // gets shorter and the caller's stays as it was.
    name.remove_prefix(6);
    // Cuts from the last "_lvl" to the end, whatever the level: archers_lvl2 has it at position 7
    // and becomes archers. A name without it, such as paladin_zq1, is kept whole, so the zq1 part
    // stays and leads to the row of that mode.
    if (const auto at = name.rfind("_lvl"); at != std::string_view::npos) name = name.substr(0, at);
    // The result still points into the characters of the name passed in and must not outlive them.
    // The menu code uses it at once for a lookup and does not keep it.
    return name;
}

}  // namespace

// Fetches a whole value, which may be a table, a text or a flag as well as a number. Unlike number
// and entry it takes no fallback and does not check the type: the caller gets nil for an absent
// path and has to check the kind of anything else.
Value BalanceReader::value(std::string_view path) {
    // The path starts at the root, with dots between the keys and an index in brackets where
    // needed, as in towers.knights.soldier.hp[2]. The reader has to hold a table by now, since
    // m_root is followed without a test.
    const Value* v = balance_find(*m_root, path);
    if (!v) {
        // Noting the path and going on lets a loader finish and report all its missing values
        // together, instead of stopping at the first one. A path asked for twice is noted twice.
        m_missing.emplace_back(path);
        return Value();
    }
    // A deep copy, so that a caller which changes the result, nested tables included, leaves the
    // shared balance table and later readers of the same path untouched.
    return v->deep_copy();
}

// Fetches one number, or the fallback if there is none to use. The fallback only keeps the caller
// going: the path is noted all the same, so a value that may rightly be absent should not be asked
// for this way.
double BalanceReader::number(std::string_view path, double fallback) {
    const Value* v = balance_find(*m_root, path);
    // A value of the wrong type is treated just like an absent one. Asking for a price that is a
    // list by level, for instance, lands here and gives the fallback; such lists are for entry.
    if (!v || !v->is_number()) {
        // The list holds only the path, so an absent value and one of the wrong type look the same
        // in it. Whoever follows up an entry should check both the spelling of the path and the
        // kind of value stored there.
        m_missing.emplace_back(path);
        return fallback;
    }
    // The number comes back exactly as stored, with no rounding and no check of its range.
    return v->as_number();
}

// Fetches the value for one step of a list, such as a level or a difficulty. The table may write
// such a value as a list or as a single number that holds for every step, and callers need not
// know which of the two was used.
double BalanceReader::entry(std::string_view path, std::size_t index, double fallback) {
    const Value* v = balance_find(*m_root, path);
    // A plain number answers for every index: if the path holds 40, index 1 and index 4 both give
    // 40 and nothing is noted as missing. This has to come before the list is looked at, as a
    // number is no table and would end as missing.
    if (v && v->is_number()) return v->as_number();
    // Stays null both for an absent path and for a value that is neither a number nor a table. The
    // steps after it carry the null along, so one test further down handles these cases together
    // with a bad index.
    const Table* list = v ? v->if_table() : nullptr;
    // The index is used as the key just as it was given, with no shift, so callers must count the
    // way the table's own paths do: there hp_max[10] is the last of ten entries.
    const Value* e = list ? &list->get(Key(index)) : nullptr;
    // Reached by an absent path, a value of another type, an index past the end and a hole in a
    // sparse list. With four entries, index 5 ends here.
    if (!e || !e->is_number()) {
        // The index is added in the brackets that table paths use, so index 5 of
        // enemies.shadow_order.bandit.hp is noted as enemies.shadow_order.bandit.hp[5]. This tells
        // a list that is too short from a list that is absent as a whole only if other indexes
        // were read too.
        m_missing.push_back(std::string(path) + "[" + std::to_string(index) + "]");
        // The nearest entry is not used in its place: an index past the end gives the caller's
        // fallback, not the last value of the list.
        return fallback;
    }
    return e->as_number();
}

// Has three outcomes that callers must keep apart: no value for a menu without a row, an empty
// view for a known menu that takes nothing from the table, and otherwise the path of its block.
// The views point to string literals, so they stay valid for the whole run. For example,
// archer_zq1 gives zq1_mode.towers.archers, while holder gives an empty view.
std::optional<std::string_view> menu_balance_block(std::string_view menu_key) {
    // A plain search from the top is enough for a table this small, and it means that rows may
    // stand in any order. If a key were entered twice, the first row would win and the second
    // would have no effect.
    for (const auto& row : k_menu_blocks)
        if (row.menu_key == menu_key) return row.block;
    // Kept distinct from an empty block so that a menu added to the game without a row here is
    // noticed and not taken for one that is free of charge.
    return std::nullopt;
}

// Walks all the menus and works out which price paths their items will need, without looking at
// the balance table itself. The result goes to missing_balance_keys for that. Anything that can't
// be turned into a path is described in unknown_keys; the caller may pass null there if it only
// wants the paths. That vector is appended to and not cleared first.
std::vector<std::string> menu_balance_keys(const TowerMenuTable& menus, std::vector<std::string>* unknown_keys) {
    std::vector<std::string> keys;
    // Keeps each path once, in the order of first use. Several menus can lead to the same tower,
    // as when two of them offer an upgrade to archers, and a missing price would otherwise be
    // reported once for each. The search is linear, but it keeps the order without a second
    // container.
    const auto add = [&](std::string key) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    };
    // Unlike the paths, these notes are not checked for repeats, since each one names the menu it
    // came from and every place has to be corrected on its own. With a null pointer the note is
    // dropped and the walk goes on.
    const auto unknown = [&](std::string what) {
        if (unknown_keys) unknown_keys->push_back(std::move(what));
    };
    for (const auto& [key, list] : menus.menus) {
        // Looked up once per menu, before its items. It is the block of the tower that owns the
        // menu and serves for its powers; upgrades look up the block of the tower they lead to.
        const auto own = menu_balance_block(key);
        if (!own) {
            // The menu is noted by its key alone, and its items are then skipped, upgrades to
            // known towers included. Until the row is added, the returned list may therefore lack
            // paths that this menu needs.
            unknown(key);
            continue;
        }
        // A menu key can hold several menus. All of them are read, so a price used by only one of
        // them is found as well.
        for (const TowerMenu& menu : list) {
            for (const TowerMenuItem& it : menu) {
                // An argument that is not a text reads as empty. For an upgrade that leads to no
                // block, so the item is noted as unknown and does not cause an error here.
                const std::string_view arg = it.action_arg.string_or("");
                // An item whose action is none of the three handled here adds neither a path nor a
                // note. A new action that charges a price from the table needs a branch of its
                // own, or its path goes unchecked.
                if (it.action == "tw_upgrade") {
                    // The price belongs to the tower being built, not to the one whose menu is
                    // open. An empty holder has no block, yet its item tower_build_knights becomes
                    // knights, then towers.knights, and in the end the path towers.knights.price.
                    const auto block = menu_balance_block(upgrade_target(arg));
                    // For an upgrade an empty block is as much of a problem as no row, because the
                    // tower to be bought must have a price. The test for no value comes first, as
                    // the block may only be read when there is one. The note then has the form
                    // "holder: tower_build_x", with the menu first and the argument after it.
                    if (!block || block->empty())
                        unknown(key + ": " + std::string(arg));
                    else
                        add(std::string(*block) + ".price");
                } else if (it.action == "tw_unblock") {
                    // One price serves all blocked holders, so neither the argument nor the menu's
                    // own block matters. Many menus may ask for this path, and it is still listed
                    // once.
                    add("specials.terrain_1.blocked_holders.price");
                } else if (it.action == "upgrade_power") {
                    // No test for a missing value is needed, since menus without a row were left
                    // further up. The argument is the name of the power inside the block: in the
                    // knights menu, skill_a gives towers.knights.skill_a.price. In a menu with an
                    // empty block there is nothing to put it under, so the item is noted.
                    if (own->empty())
                        unknown(key + ": " + std::string(arg));
                    else
                        add(std::string(*own) + "." + std::string(arg) + ".price");
                }
            }
        }
    }
    // The order follows the menus and their items and not the alphabet. An empty result means that
    // no item led to a path, which can also happen when all the menus are unknown, so the notes
    // should be looked at along with it.
    return keys;
}

// Gives a view of the fixed list, with no copy; both the array and its texts last for the whole
// run. The elements are string views, while missing_balance_keys takes strings, so a caller has to
// copy them into strings before checking. Some entries name a whole block, such as
// towers.knights.soldier, and others a single value in it.
std::span<const std::string_view> content_balance_keys() { return k_content_keys; }

// Returns the keys that the table has no entry for, in the order given, with repeats kept. Only
// existence is tested: a price that is a text, or a list with too few levels, passes here and
// shows up later when the reader asks for it as a number. An empty list of keys gives an empty
// result.
std::vector<std::string> missing_balance_keys(const Table& root, std::span<const std::string> keys) {
    std::vector<std::string> out;
    // For a key that names a block it is enough that the block exists. The values inside it are
    // covered only if they are listed too, as towers.wizard.basic_attack.damage_min is next to
    // towers.wizard.basic_attack.
    for (const auto& k : keys)
        if (!balance_find(root, k)) out.push_back(k);
    return out;
}

}  // namespace zq
