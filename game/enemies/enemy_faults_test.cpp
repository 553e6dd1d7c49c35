// Enemy specials on the game's own templates and balance; each check is also
// played with a known fault put back into a copy of the data and must then
// fail, so the whole set can be re-run.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/core/file_io.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/balance/data_fault_test_kit.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::GameEnemyScene;
using zq::game_test::expect_each_check_holds;
using zq::game_test::expect_each_fault_seen;
using zq::game_test::FaultCheck;


double hurt_of(const EntityPtr& e) { return e->health->hp_max - e->health->hp.value_or(e->health->hp_max); }

// The game's `enemy` at `node`, standing still.
EntityPtr still_at(GameEnemyScene& s, const char* enemy, int node) {
    EntityPtr e = s.enemy_at_node(enemy, node);
    e->motion->max_speed = 0;
    return e;
}

// The game's `enemy` at `node`, standing still, held by a soldier `dx` ahead.
struct Held {
    EntityPtr enemy;
    EntityPtr soldier;
};
Held held_by_a_soldier(GameEnemyScene& s, const char* enemy, int node, double dx) {
    EntityPtr e = still_at(s, enemy, node);
    EntityPtr soldier = s.unit_at("scene_soldier", where(*e) + Vec2{dx, 0});
    block_enemy(s.store(), *soldier, *e);
    return {e, soldier};
}

// The mantis's leap kills a plain soldier 120 ahead outright.
bool the_mantis_leap_kills_outright() {
    GameEnemyScene s;
    EntityPtr m = still_at(s, "enemy_assassin_mantis", 20);
    const Vec2 at = *s.b.path_db.node_pos({1, 1, 40});
    EntityPtr soldier = s.unit_at("scene_soldier", at);
    s.run(*m->timed_attacks->list[0]->cooldown + 2);
    return soldier->health->dead;
}

// A marked ally's blast hurts the soldier near it and spares the avenger.
bool the_avengers_blast_spares_it() {
    GameEnemyScene s;
    EntityPtr avenger = still_at(s, "enemy_twilight_avenger", 20);
    EntityPtr a1 = s.unit_at("scene_enemy", {avenger->pos->x + 30, avenger->pos->y});
    s.unit_at("scene_enemy", {avenger->pos->x + 60, avenger->pos->y});
    s.unit_at("scene_enemy", {avenger->pos->x - 20, avenger->pos->y});
    EntityPtr soldier = s.unit_at("scene_soldier", {avenger->pos->x + 90, avenger->pos->y});
    s.run(enemy_test::balance("enemies.update2.twilight_avenger.last_service.first_cooldown") + 1);
    a1->health->hp = 0;
    s.run(0.3);
    return hurt_of(soldier) > 0 && hurt_of(avenger) == 0;
}

// An eaten construct throws no darklings; a disintegrated rider no goblin.
bool an_eaten_construct_throws_nothing() {
    GameEnemyScene s;
    s.store().waves_finished = false;
    enemy_test::kill_by_damage(s, s.enemy_at_node("enemy_dark_construct", 30), DAMAGE_EAT);
    s.run(2);
    return s.b.made("enemy_darkling").empty();
}
bool a_disintegrated_rider_throws_nothing() {
    GameEnemyScene s;
    s.store().waves_finished = false;
    enemy_test::kill_by_damage(s, s.enemy_at_node("enemy_rider_goblin", 20), DAMAGE_DISINTEGRATE);
    s.run(1.5);
    return s.b.made("bullet_enemy_flying").empty() && s.b.made("enemy_goblin").empty();
}

// On ice the pathfinder lets its blocker go and slides.
bool the_pathfinder_slides_on_ice() {
    GameEnemyScene s;
    const EntityPtr troll = held_by_a_soldier(s, "enemy_troll_pathfinder", 30, 10).enemy;
    s.run(0.5);
    for (double x = 0; x < 64 * 16; x += 16) {
        for (double y = 0; y < 48 * 16; y += 16) s.b.grid.set_cell_type(x, y, TERRAIN_ICE);
    }
    s.b.ticks(3);
    const Table* walk = rec(troll->render->sprites.front()->angles, "walk").if_table();
    return troll->enemy->blockers.empty() && walk && walk->at(1) == Value("slideRightLeft");
}

// The matriarch's egg hatches four spiderlings.
bool the_egg_hatches_four() {
    GameEnemyScene s;
    EntityPtr egg = s.b.db().create_entity("decal_spider_egg");
    const Vec2 at = *s.b.path_db.node_pos({1, 1, 50});
    egg->pos->x = at.x;
    egg->pos->y = at.y;
    egg->extra.set("path_id", 1);
    s.store().services.simulation->queue_insert_entity(egg);
    std::size_t most = 0;
    for (int t = 0; t < s.ticks_of(11); ++t) {
        s.b.ticks(1);
        most = std::max(most, s.b.made("enemy_spiderling").size());
    }
    return most == 4;
}

// The red shadow's dive ends by the soldier ahead, the shadow still in the world.
bool the_red_shadow_lands_by_its_target() {
    GameEnemyScene s;
    EntityPtr r = still_at(s, "enemy_red_shadow", 40);
    EntityPtr soldier = s.unit_at("scene_soldier", where(*r) + Vec2{120, 10});
    s.run(enemy_test::balance("enemies.update1.red_shadow.teleport.first_cooldown") + 2);
    return s.b.in_world(r) && std::abs(r->pos->x - soldier->pos->x) < 20 && soldier->unit->is_stunned;
}

// The leaper lands beside a free soldier 15 nodes ahead once its cooldown is over.
bool the_leaper_lands_beside_a_free_soldier() {
    GameEnemyScene s;
    EntityPtr spider = still_at(s, "enemy_leaper_spider", 20);
    EntityPtr soldier = s.unit_at("scene_soldier", *s.b.path_db.node_pos({1, 1, 35}));
    s.run(enemy_test::balance("enemies.spiders.leaper_spider.leap.cooldown") + 2);
    return std::abs(spider->pos->x - (soldier->pos->x - spider->enemy->melee_slot.x)) < 10;
}

// The son's cocoon holds the soldier blocking it.
bool the_sons_cocoon_holds_its_blocker() {
    GameEnemyScene s;
    const EntityPtr soldier = held_by_a_soldier(s, "enemy_son_of_zedivodi", 30, 12).soldier;
    s.run(enemy_test::balance("enemies.spiders.son_of_zedivodi.cocoon.cooldown[2]") + 1.5);
    return soldier->unit->is_stunned;
}

// The druid's potion, landed on a tower, raises its damage.
bool the_potion_boosts_its_tower() {
    GameEnemyScene s;
    EntityPtr tower = s.unit_at("scene_tower", {500, 300});
    EntityPtr potion = s.b.spawn_at("decal_stage_23_brewer_potion", {300, 340});
    potion->extra.set("_target_id", static_cast<double>(tower->id));
    s.run(2);
    return tower->tower->damage_factor > 1;
}

// The scourger's spirit blocks the tower near it.
bool the_spirit_blocks_a_tower() {
    GameEnemyScene s;
    EntityPtr tower = s.unit_at("scene_tower", {330, 360});
    s.enemy_at_node("enemy_twilight_scourger_banshee", 30);
    s.run(4);
    return tower->tower->blocked;
}

// The alchemist's flask leaves a cloud in which the ally it aimed at dodges.
bool the_alchemists_cloud_makes_its_ally_dodge() {
    GameEnemyScene s;
    EntityPtr alchemist = still_at(s, "enemy_crow_alchemist", 20);
    EntityPtr ally = s.enemy_at_node("scene_enemy", 40);
    s.run(enemy_test::balance("enemies.update1.crow_alchemist.potion.first_cooldown") + 2);
    return ally->dodge && ally->dodge->chance > 0;
}

// The tideshifter's storm slows a soldier walking under it.
bool the_storm_slows_a_soldier_under_it() {
    GameEnemyScene s;
    EntityPtr soldier = s.unit_at("scene_soldier", {500, 400});
    soldier->motion->max_speed = 40;
    EntityPtr storm = s.b.db().create_entity("aura_twilight_tideshifter_storm");
    storm->pos->x = 500;
    storm->pos->y = 400;
    s.b.stage.sim.queue_insert_entity(storm);
    s.run(1);
    return soldier->motion->max_speed < 40;
}

// The hammercrow's strike blocks the tower in its reach.
bool the_hammercrow_blocks_a_tower() {
    GameEnemyScene s;
    EntityPtr tower = s.unit_at("scene_tower", {214, 360});
    still_at(s, "enemy_hammercrow", 20);
    s.run(enemy_test::balance("enemies.update1.hammercrow.area_attack.cooldown"));
    return tower->tower->blocked;
}

// The crusher's pound stuns the tower beside it.
bool the_crushers_pound_stuns_a_tower() {
    GameEnemyScene s;
    EntityPtr crusher = still_at(s, "enemy_troll_crusher", 30);
    EntityPtr tower = s.unit_at("scene_tower", where(*crusher) + Vec2{40, 0});
    s.run(enemy_test::balance("enemies.deep_trolls.troll_crusher.pound_attack.cooldown[2]") + 1.5);
    return tower->tower->blocked;
}

// The necromancer's drain heals it by the life it steals.
bool the_necromancers_drain_heals_it() {
    GameEnemyScene s;
    EntityPtr necromancer = still_at(s, "enemy_necromancer", 20);
    necromancer->health->hp = 400;
    s.unit_at("scene_soldier", where(*necromancer) + Vec2{60, 0});
    s.run(4);
    return necromancer->health->hp.value_or(0) > 400;
}

// Nothing inside the exalted smoke can be picked.
bool in_the_exalted_smoke_a_soldier_cannot_be_picked() {
    GameEnemyScene s;
    EntityPtr soldier = s.unit_at("scene_soldier", {320, 300});
    soldier->ui->can_click = true;
    s.b.spawn_at("aura_exalted_shadow_blades_smoke", {300, 300});
    s.run(0.5);
    return !soldier->ui->can_click;
}

// The dark knight becomes its slayer after its count of kills.
bool the_dark_knight_becomes_its_slayer() {
    GameEnemyScene s;
    EntityPtr knight = still_at(s, "enemy_dark_knight", 20);
    const int kills = static_cast<int>(enemy_test::balance("enemies.dark_army.dark_knight.kills_to_transform"));
    for (int k = 0; k < kills; ++k) {
        EntityPtr victim = s.unit_at("scene_soldier", where(*knight) + Vec2{20, 0});
        victim->health->hp = 10;
        block_enemy(s.store(), *victim, *knight);
        s.run(2.5);
    }
    s.run(1);
    return s.b.made("enemy_dark_slayer").size() == 1 && !s.b.in_world(knight);
}

// The crowcaller calls its count of crows once its cooldown is over.
bool the_crowcaller_calls_its_crows() {
    GameEnemyScene s;
    still_at(s, "enemy_crowcaller", 20);
    s.run(enemy_test::balance("enemies.shadow_order.crowcaller.call_crows.cooldown[2]") + 2);
    return static_cast<double>(s.b.made("enemy_crow").size()) ==
           enemy_test::balance("enemies.shadow_order.crowcaller.call_crows.count");
}

// The headhunter kills a soldier at its threshold outright.
bool the_headhunter_kills_a_weak_soldier_outright() {
    GameEnemyScene s;
    const Held h = held_by_a_soldier(s, "enemy_headhunter", 20, 20);
    h.soldier->health->hp = 100;  // a tenth of its health
    s.run(enemy_test::balance("enemies.shadow_order.headhunter.instakill.cooldown") + 2);
    return h.soldier->health->dead && hurt_of(h.soldier) == 1000;
}

// A gargoyle hurt below its trigger falls to stone and is on the ground.
bool the_gargoyle_falls_to_stone() {
    GameEnemyScene s;
    EntityPtr g = s.enemy_at_node("enemy_gargoyle", 20);
    s.run(0.2);
    EntityPtr d = s.b.db().create_entity("damage");
    d->damage->value = *g->health->hp - 30;
    d->damage->damage_type = DAMAGE_TRUE;
    d->damage->target_id = g->id;
    queue_damage(s.store(), d);
    s.run(1.5);
    return !g->health->dead && !(g->vis->flags & F_FLYING);
}

// The demon lord's shield on an imp beside it takes a blow for it.
bool the_lords_shield_takes_a_blow_for_its_ally() {
    GameEnemyScene s;
    still_at(s, "enemy_demon_lord", 20);
    EntityPtr imp = still_at(s, "enemy_demon_imp", 22);
    s.run(enemy_test::balance("enemies.demons.demon_lord.shield.cooldown[2]") + 1.5);
    const double before = imp->health->hp.value_or(0);
    EntityPtr d = s.b.db().create_entity("damage");
    d->damage->value = 10;
    d->damage->damage_type = DAMAGE_TRUE;
    d->damage->target_id = imp->id;
    queue_damage(s.store(), d);
    s.run(0.2);
    return imp->health->hp.value_or(0) == before;
}

// The orc shaman heals a hurt ally beside it.
bool the_shaman_heals_a_hurt_ally() {
    GameEnemyScene s;
    still_at(s, "enemy_orc_shaman", 20);
    EntityPtr ally = still_at(s, "scene_enemy", 22);
    ally->health->hp = ally->health->hp_max / 2;
    s.run(enemy_test::balance("enemies.orcs.orc_shaman.heal.cooldown[2]") + 2);
    return ally->health->hp.value_or(0) > ally->health->hp_max / 2;
}

// A shadow blade near death vanishes in a smoke in which the enemy beside it
// dodges everything.
bool the_blades_smoke_covers_its_ally() {
    GameEnemyScene s;
    EntityPtr blade = still_at(s, "enemy_shadow_blades", 40);
    EntityPtr ally = still_at(s, "scene_enemy", 41);
    s.run(0.2);
    blade->health->hp = 1;
    s.run(2);
    return ally->dodge && ally->dodge->chance == 1;
}

// The game's `enemy`, standing still with its ranged attack put away, and
// `soldiers` side by side `dx` ahead of it: the hit points the first lost in
// `seconds`.
double hurt_ahead(const char* enemy, double dx, double seconds, int soldiers = 1) {
    GameEnemyScene s;
    EntityPtr e = still_at(s, enemy, 20);
    if (e->ranged) e->ranged->attacks[0]->disabled = true;
    EntityPtr first = s.unit_at("scene_soldier", where(*e) + Vec2{dx, 0});
    for (int i = 1; i < soldiers; ++i) s.unit_at("scene_soldier", where(*e) + Vec2{dx, 10.0 * i});
    s.run(seconds);
    return hurt_of(first);
}

// The ice caller's icicles fall on a soldier ahead of it.
bool the_icicles_hurt_a_soldier_ahead() {
    return hurt_ahead("enemy_frost_icecaller", 100,
                      enemy_test::balance("enemies.deep_trolls.frost_icecaller.icicles_attack.cooldown[2]") + 3) > 0;
}

// The frost brute breathes on more soldiers in front of it than its count.
bool the_brutes_breath_hurts_the_soldiers_in_front() {
    const double more = enemy_test::balance("enemies.deep_trolls.frost_brute.cold_breath.min_targets") + 1;
    return hurt_ahead("enemy_frost_brute", 60,
                      enemy_test::balance("enemies.deep_trolls.frost_brute.cold_breath.cooldown[2]") + 3,
                      static_cast<int>(more)) > 0;
}

// The wildling rides faster beside a worg.
bool the_wildling_rides_faster_beside_a_worg() {
    GameEnemyScene s;
    EntityPtr wildling = s.enemy_at_node("enemy_orc_wildling", 10);
    const double walking = wildling->motion->max_speed;
    EntityPtr worg = s.enemy_at_node("enemy_worg", 12);
    worg->motion->max_speed = wildling->motion->max_speed;
    s.run(1);
    return wildling->motion->max_speed > walking;
}

// A hurt troll warrior heals by its regeneration.
bool a_hurt_troll_heals() {
    GameEnemyScene s;
    EntityPtr troll = still_at(s, "enemy_troll_warrior", 20);
    troll->health->hp = troll->health->hp_max / 2;
    s.run(2);
    return troll->health->hp.value_or(0) > troll->health->hp_max / 2;
}

// The soldier beside a falling demon lord is hurt by its blast.
bool the_lords_fall_hurts_the_soldier_beside_it() {
    GameEnemyScene s;
    const auto [near, far] = enemy_test::fall_among_soldiers(s, "enemy_demon_lord", 300);
    s.run(1);
    return hurt_of(near) > 0;
}

// The soldier beside a falling frost baiter is stunned by its burst.
bool the_baiters_fall_stuns_the_soldier_beside_it() {
    GameEnemyScene s;
    const auto [near, far] = enemy_test::fall_among_soldiers(s, "enemy_frost_baiter", 80);
    s.run(0.3);
    return near->unit->is_stunned;
}

// The disciple's book lands higher on the game's wizard tower than on its
// archers' tower: each kind has its own height.
bool the_book_lands_on_the_wizards_own_height() {
    double above[2] = {0, 0};
    const char* towers[] = {"tower_archers_lvl1", "tower_wizard_lvl1"};
    for (int i = 0; i < 2; ++i) {
        GameEnemyScene s(2, 1.0 / 30, {behaviour_test::Lane{}}, {&enemy_test::register_rest_of_game});
        EntityPtr tower = s.unit_at(towers[i], {214, 380});
        EntityPtr disciple = still_at(s, "enemy_dark_disciple", 20);
        disciple->health->hp = 1e9;  // the towers' shots must not end the scene
        const char* book = "bullet_dark_disciple_tower_stun";
        s.b.ticks_until([&] { return !s.b.made(book).empty(); },
                        s.ticks_of(enemy_test::balance("enemies.dark_army.dark_disciple.tower_stun.cooldown") + 2));
        if (s.b.made(book).empty()) return false;
        above[i] = s.b.made(book)[0]->bullet->to->y - tower->pos->y;
    }
    return above[1] > above[0];
}

const FaultCheck k_faults[] = {
    {{"mantis_no_instakill", "templates/enemies/mantis.tbl", "instakill = true,", "instakill = false,"},
     &the_mantis_leap_kills_outright},
    {{"avenger_blasts_itself", "templates/enemies/twilight_casters.tbl",
      R"(explode_excluded_templates = {"enemy_twilight_avenger"},)", ""},
     &the_avengers_blast_spares_it},
    {{"construct_eaten_throws", "templates/enemies/dark_army.tbl", "no_spawn_damage_types = DAMAGE_EAT,", ""},
     &an_eaten_construct_throws_nothing},
    {{"rider_disintegrated_throws", "templates/enemies/riders_exalted.tbl",
      "no_spawn_damage_types = DAMAGE_DISINTEGRATE,", ""},
     &a_disintegrated_rider_throws_nothing},
    {{"pathfinder_no_slide", "templates/enemies/trolls_ground.tbl", R"(mods = {"mod_troll_pathfinder_slide"})",
      "mods = {}"},
     &the_pathfinder_slides_on_ice},
    {{"egg_hatches_three", "balance/balance.btbl", "spawn = {cooldown = {12, 12, 12, 8}, count = 4, max_count = 12}",
      "spawn = {cooldown = {12, 12, 12, 8}, count = 3, max_count = 12}"},
     &the_egg_hatches_four},
    {{"red_shadow_dive_removes_it", "templates/enemies/red_shadow.tbl", R"(["tween.remove"] = false,)", ""},
     &the_red_shadow_lands_by_its_target},
    {{"leaper_no_window", "templates/enemies/spiders.tbl",
      R"(["timed_attacks.list[1].max_nodes"] = {b = "enemies.spiders.leaper_spider.leap.nodes"},)", ""},
     &the_leaper_lands_beside_a_free_soldier},
    {{"cocoon_stuns_nobody", "templates/enemies/spiders.tbl", R"(base = "mod_stun",)", R"(base = "modifier",)"},
     &the_sons_cocoon_holds_its_blocker},
    {{"potion_no_damage_boost", "templates/enemies/cauldron.tbl",
      R"(damage_factor = {b = "specials.towers.stage_23_druid.potion.damage_factor"},)", ""},
     &the_potion_boosts_its_tower},
    {{"spirit_possesses_nothing", "templates/enemies/twilight_casters.tbl",
      R"(["mod_attack.mod"] = "mod_twilight_scourger_banshee",)", ""},
     &the_spirit_blocks_a_tower},
    {{"alchemist_cloud_no_miss", "templates/enemies/crow_alchemist.tbl", R"(["aura.mod"] = "mod_crow_alchemist_miss",)",
      ""},
     &the_alchemists_cloud_makes_its_ally_dodge},
    {{"storm_lays_no_slow", "templates/enemies/twilight.tbl", R"(["aura.auras"] = {"aura_twilight_tideshifter_cloud_slow"},)",
      ""},
     &the_storm_slows_a_soldier_under_it},
    {{"hammercrow_strikes_nothing", "templates/enemies/hammercrow.tbl", R"(mod = "mod_hammercrow_tower_block",)", ""},
     &the_hammercrow_blocks_a_tower},
    {{"crusher_pound_stuns_nothing", "templates/enemies/trolls_ground.tbl",
      R"(["aura.mod"] = "mod_troll_crusher_tower_stun",)", ""},
     &the_crushers_pound_stuns_a_tower},
    {{"drain_steals_nothing", "templates/enemies/undead.tbl", R"(["timed_attacks.list[1].lifesteal"] = 0.5,)", ""},
     &the_necromancers_drain_heals_it},
    {{"exalted_smoke_hides_nothing", "templates/enemies/riders_exalted.tbl",
      R"(["aura.mods"] = {"mod_exalted_shadow_blades_smoke", "mod_exalted_shadow_blades_smoke_make_unselectable"},)",
      R"(["aura.mods"] = {"mod_exalted_shadow_blades_smoke"},)"},
     &in_the_exalted_smoke_a_soldier_cannot_be_picked},
    {{"knight_never_transforms", "templates/enemies/dark_army.tbl", R"(["death_spawns.name"] = "enemy_dark_slayer",)",
      ""},
     &the_dark_knight_becomes_its_slayer},
    {{"crowcaller_calls_none", "templates/enemies/demons_crows.tbl",
      R"(["timed_attacks.list[1].spawn_count"] = {b = "enemies.shadow_order.crowcaller.call_crows.count"},)", ""},
     &the_crowcaller_calls_its_crows},
    {{"headhunter_no_instakill", "templates/enemies/demons_crows.tbl", "instakill = true,", "instakill = false,"},
     &the_headhunter_kills_a_weak_soldier_outright},
    {{"gargoyle_never_stone", "templates/enemies/dark_army.tbl",
      R"(trigger_hp = {b = "enemies.dark_army.gargoyle.stone_form.trigger_hp"},)", ""},
     &the_gargoyle_falls_to_stone},
    {{"lord_shields_nobody", "templates/enemies/demons_crows.tbl", R"(mod = "mod_demon_shield",)", ""},
     &the_lords_shield_takes_a_blow_for_its_ally},
    {{"shaman_heals_nobody", "templates/enemies/goblins_orcs.tbl",
      R"(["timed_attacks.list[1].aura"] = "aura_orc_shaman_heal",)", ""},
     &the_shaman_heals_a_hurt_ally},
    {{"blade_leaves_no_smoke", "templates/enemies/demons_crows.tbl", R"(smoke_t = "aura_shadow_blades_smoke",)", ""},
     &the_blades_smoke_covers_its_ally},
    {{"icecaller_drops_no_icicle", "templates/enemies/frost.tbl",
      R"(["timed_attacks.list[1].icicle_t"] = "decal_frost_icecaller_icicle",)", ""},
     &the_icicles_hurt_a_soldier_ahead},
    {{"brute_breathes_nothing", "templates/enemies/frost.tbl",
      R"(["timed_attacks.list[1].aura"] = "aura_frost_brute_breath",)", ""},
     &the_brutes_breath_hurts_the_soldiers_in_front},
    {{"wildling_never_rides", "templates/enemies/goblins_orcs.tbl", R"(mod = "mod_orc_wildling_worg_speed",)", ""},
     &the_wildling_rides_faster_beside_a_worg},
    {{"troll_no_regen", "templates/enemies/trolls_ground.tbl",
      R"(aura_troll_regen = {base = "aura", main_script = {"aura_unit_regen.update"}},)",
      R"(aura_troll_regen = {base = "aura"},)"},
     &a_hurt_troll_heals},
    {{"demonlord_no_blast", "templates/enemies/demons_crows.tbl",
      R"(["death_spawns.name"] = "aura_demon_lord_death_explosion",)", ""},
     &the_lords_fall_hurts_the_soldier_beside_it},
    {{"baiter_no_stun", "templates/enemies/frost.tbl", R"(["death_spawns.name"] = "aura_frost_baiter_death_stun",)",
      ""},
     &the_baiters_fall_stuns_the_soldier_beside_it},
    {{"disciple_heights_by_kind", "templates/enemies/dark_army.tbl", "wizard_lvl1 = 60, ", ""},
     &the_book_lands_on_the_wizards_own_height},
};

TEST(EnemyFaults, EachEnemySpecialDoesItsWorkOnTheGamesData) { expect_each_check_holds(k_faults); }

TEST(EnemyFaults, EachKnownFaultPutBackIsSeen) { expect_each_fault_seen(k_faults); }

std::string text_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return read_open_file(in, file);
}

// The copy links to the kept files: the changed one must be its own, so the
// kept folder, which every other test reads, stays as it was.
TEST(EnemyFaults, AFaultyCopyChangesOnlyItsOwnFileAndLeavesTheKeptFolderAsItWas) {
    const std::filesystem::path kept = game_data_dir();
    const std::string mantis = text_of(kept / "templates/enemies/mantis.tbl");
    const std::string spiders = text_of(kept / "templates/enemies/spiders.tbl");
    const std::string balance = text_of(kept / "balance/balance.btbl");
    std::filesystem::path copy;
    {
        const zq::game_test::FaultyData data(k_faults[0].fault);
        ASSERT_TRUE(data.applied);
        copy = game_data_dir();
        EXPECT_NE(copy, kept);
        const std::string changed = text_of(copy / "templates/enemies/mantis.tbl");
        EXPECT_NE(changed.find("instakill = false,"), std::string::npos);
        EXPECT_EQ(changed.size(), mantis.size() + 1);
        EXPECT_TRUE(text_of(copy / "templates/enemies/spiders.tbl") == spiders) << "spiders";
        EXPECT_TRUE(text_of(copy / "balance/balance.btbl") == balance) << "balance";
        EXPECT_TRUE(text_of(kept / "templates/enemies/mantis.tbl") == mantis) << "mantis";
        // The game's templates load from the copy, with the fault in.
        EXPECT_FALSE(the_mantis_leap_kills_outright());
    }
    EXPECT_EQ(game_data_dir(), kept);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_TRUE(text_of(kept / "templates/enemies/mantis.tbl") == mantis) << "mantis";
    EXPECT_TRUE(text_of(kept / "balance/balance.btbl") == balance) << "balance";
    EXPECT_TRUE(the_mantis_leap_kills_outright());
}

// A fault whose text the data lacks fails its case, and the copy it leaves
// in use is the kept data, so whatever the case plays next is the game's.
TEST(EnemyFaults, AFaultWhoseTextIsMissingFailsAndItsCopyPlaysTheKeptData) {
    const std::filesystem::path kept = game_data_dir();
    const zq::game_test::DataFault missing{"no_such_text", "templates/enemies/mantis.tbl", "instakill = maybe,", ""};
    std::optional<zq::game_test::FaultyData> data;
    EXPECT_NONFATAL_FAILURE(data.emplace(missing), "exactly once");
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->applied);
    EXPECT_NE(game_data_dir(), kept);
    EXPECT_TRUE(the_mantis_leap_kills_outright());
    data.reset();
    EXPECT_EQ(game_data_dir(), kept);
}

}  // namespace
}  // namespace zq::game
