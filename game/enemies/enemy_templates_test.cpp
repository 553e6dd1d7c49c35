// Every enemy template of the data, at a difficulty: it walks the test path
// to the goal and costs its lives, and dies to a tower and pays its gold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/sim/template_patches.hpp"
#include "framework/templates/template_files.hpp"
#include "game/balance/balance_table.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;

const Table& balance_root() {
    static const BalanceRead read = load_balance_file("data/balance/balance.btbl");
    return *read.root;
}

std::vector<std::string> g_problems;
void register_enemy_data(EntityDb& db) {
    const BalanceLookup lookup = [](std::string_view path) -> std::optional<Value> {
        const Value* v = balance_find(balance_root(), path);
        return v ? std::optional<Value>(*v) : std::nullopt;
    };
    const TemplateFileLoad load = load_enemy_templates(db, enemy_template_files("data"), lookup);
    for (const TemplateFileProblem& p : load.problems) g_problems.push_back(p.text());
}

struct EnemyCase {
    const char* name;
    const char* balance;  ///< the balance record of its numbers
};

const EnemyCase k_enemies[] = {
    {"enemy_goblin", "enemies.orcs.goblin"},
    {"enemy_orc_warrior", "enemies.orcs.orc_warrior"},
    {"enemy_orc_shaman", "enemies.orcs.orc_shaman"},
    {"enemy_orc_wildling", "enemies.orcs.orc_wildling"},
    {"enemy_demon_lord", "enemies.demons.demon_lord"},
    {"enemy_demon_imp", "enemies.demons.demon_imp"},
    {"enemy_shadow_blades", "enemies.shadow_order.shadow_blades"},
    {"enemy_crowcaller", "enemies.shadow_order.crowcaller"},
    {"enemy_crow", "enemies.shadow_order.crow"},
    {"enemy_headhunter", "enemies.shadow_order.headhunter"},
    {"enemy_rider_goblin", "enemies.orcs.rider_goblin"},
    {"enemy_troll_warrior_landing", "enemies.deep_trolls.troll_warrior"},
    {"enemy_exalted_shadow_blades", "enemies.dark_army.exalted_shadow_blades"},
    {"enemy_exalted_shadow_archer", "enemies.dark_army.exalted_shadow_archer"},
    {"enemy_hammercrow", "enemies.update1.hammercrow"},
    {"enemy_dark_disciple", "enemies.dark_army.dark_disciple"},
    {"enemy_dark_knight", "enemies.dark_army.dark_knight"},
    {"enemy_dark_slayer", "enemies.dark_army.dark_slayer"},
    {"enemy_skeleton", "enemies.dark_army.skeleton"},
    {"enemy_necromancer", "enemies.dark_army.necromancer"},
    {"enemy_death_rider", "enemies.dark_army.death_rider"},
    {"enemy_swamp_husk", "enemies.dark_army.swamp_husk"},
    {"enemy_red_shadow", "enemies.update1.red_shadow"},
    {"enemy_boss_bandit", "enemies.update1.boss_bandit"},
    {"enemy_boss_bandit_spawn", "enemies.update1.boss_bandit_spawn"},
    {"enemy_assassin_mantis", "enemies.update2.assassin_mantis"},
    {"enemy_twilight_dasher", "enemies.update2.twilight_dasher"},
    {"enemy_twilight_darkwing", "enemies.update2.twilight_darkwing"},
    {"enemy_twilight_elite", "enemies.update2.twilight_elite"},
    {"enemy_twilight_tideshifter", "enemies.update2.twilight_tideshifter"},
    {"enemy_trickster", "enemies.update1.trickster"},
    {"enemy_grizzly", "enemies.update1.grizzly"},
    {"enemy_twilight_avenger", "enemies.update2.twilight_avenger"},
    {"enemy_troll_glider", "enemies.deep_trolls.troll_glider"},
    {"enemy_troll_champion_jumper", "enemies.deep_trolls.troll_champion"},
    {"enemy_troll_crusher", "enemies.deep_trolls.troll_crusher"},
    {"enemy_spider_matriarch", "enemies.spiders.spider_matriarch"},
    {"enemy_spiderling", "enemies.spiders.spiderling"},
    {"enemy_frost_icecaller", "enemies.deep_trolls.frost_icecaller"},
    {"enemy_frost_baiter", "enemies.deep_trolls.frost_baiter"},
    {"enemy_frost_baiter_jumper", "enemies.deep_trolls.frost_baiter"},
    {"enemy_magma_elemental", "enemies.demons.magma_elemental"},
    {"enemy_troll_pathfinder", "enemies.deep_trolls.troll_pathfinder"},
    {"enemy_troll_chieftain", "enemies.deep_trolls.troll_chieftain"},
    {"enemy_frost_brute", "enemies.deep_trolls.frost_brute"},
    {"enemy_troll_glider_stage_13_suicide", "enemies.deep_trolls.troll_glider"},
    {"enemy_stage_11_spider", "enemies.spiders.giant_spider"},
    {"enemy_giant_spider_dropped", "enemies.spiders.giant_spider"},
    {"enemy_leaper_spider", "enemies.spiders.leaper_spider"},
    {"enemy_son_of_zedivodi", "enemies.spiders.son_of_zedivodi"},
    {"enemy_dark_construct", "enemies.dark_army.dark_construct"},
    {"enemy_darkling", "enemies.dark_army.darkling"},
    {"enemy_crow_alchemist", "enemies.update1.crow_alchemist"},
    {"enemy_twilight_harasser", "enemies.update2.twilight_harasser"},
    {"enemy_twilight_scourger", "enemies.update2.twilight_scourger"},
};

double entry(const Value& v, int difficulty) {
    if (const Table* t = v.if_table()) return t->at(static_cast<std::size_t>(difficulty)).as_number();
    return v.as_number();
}

TEST(EnemyTemplates, EveryFileLoadsWithoutAProblem) {
    g_problems.clear();
    EnemyScene s({&register_enemy_data});
    EXPECT_EQ(g_problems, std::vector<std::string>{});
    for (const EnemyCase& c : k_enemies) EXPECT_TRUE(s.b.db().find_template(c.name)) << c.name;
    for (const char* name : {"mod_troll_crusher_tower_stun", "decal_spider_egg", "mod_troll_pathfinder_slide",
                             "decal_enemy_dead_sliding", "aura_troll_chieftain_drums", "decal_frost_icecaller_icicle",
                             "enemy_frost_baiter_decoy", "fx_magma_elemental_fire",
                             "bullet_troll_glider_stage_13_suicide", "decal_stage_11_spider_eyes",
                             "mod_son_of_zedivodi_cocoon", "enemy_twilight_scourger_banshee",
                             "mod_twilight_scourger_banshee"}) {
        EXPECT_TRUE(s.b.db().find_template(name)) << name;
    }
    // The drums' fade is the one tween property the data gives.
    const EntityPtr buff = s.b.db().find_template("mod_troll_chieftain_drums_buff");
    ASSERT_TRUE(buff && buff->tween);
    EXPECT_EQ(buff->tween->props.size(), 1u);
    // A list inside an attack record is picked too.
    DifficultyPatcher patcher(s.b.stage.hub);
    patcher.set_level(4);
    patcher.patch_templates(s.store());
    const EntityPtr shaman = s.b.db().find_template("enemy_orc_shaman");
    ASSERT_TRUE(shaman);
    EXPECT_EQ(shaman->timed_attacks->list[0]->cooldown, 6);
    EXPECT_EQ(shaman->health->hp_max, 220);
}

TEST(EnemyTemplates, EachWalksToTheGoalForItsLivesAndDiesToATowerForItsGold) {
    for (const EnemyCase& c : k_enemies) {
        for (int difficulty : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + " at difficulty " + std::to_string(difficulty));
            const Value& record = *balance_find(balance_root(), c.balance);
            {
                EnemyScene s({&register_enemy_data});
                DifficultyPatcher patcher(s.b.stage.hub);
                patcher.set_level(difficulty);
                s.store().level_difficulty = difficulty;
                patcher.patch_templates(s.store());
                EntityPtr e = s.enemy_at_node(c.name, 2);
                EXPECT_DOUBLE_EQ(e->health->hp_max, entry(rec(record, "hp"), difficulty));
                // Silenced, so what it summons takes no lives of its own.
                e->enemy->can_do_magic = false;
                const double lives = s.store().lives;
                s.b.ticks_until([&] { return !s.b.in_world(e); }, 30 * 60);
                EXPECT_EQ(s.store().lives, lives - num(rec(record, "lives_cost"), 1));
            }
            {
                EnemyScene s({&register_enemy_data});
                DifficultyPatcher patcher(s.b.stage.hub);
                patcher.set_level(difficulty);
                s.store().level_difficulty = difficulty;
                patcher.patch_templates(s.store());
                EntityPtr e = s.enemy_at_node(c.name, 30);
                EntityPtr tower = s.unit_at("scene_tower", {e->pos->x, e->pos->y + 60});
                const double gold = s.store().player_gold;
                EntityPtr d = s.b.db().create_entity("damage");
                d->damage->value = 100000;
                d->damage->damage_type = DAMAGE_TRUE;
                d->damage->source_id = tower->id;
                d->damage->target_id = e->id;
                queue_damage(s.store(), d);
                s.run(0.1);
                EXPECT_TRUE(e->health->dead);
                EXPECT_EQ(s.store().player_gold, gold + num(rec(record, "gold")));
                s.run(5);
                EXPECT_FALSE(s.b.in_world(e));
            }
        }
    }
}

// The crusher's pound reaches towers through the tower aura of the data.
TEST(EnemyTemplates, TheCrushersPoundStunsATowerInReach) {
    EnemyScene s({&register_enemy_data});
    EntityPtr crusher = s.enemy_at_node("enemy_troll_crusher", 30);
    crusher->motion->max_speed = 0;
    crusher->timed_attacks->list[0]->ts = -1000;
    EntityPtr tower = s.unit_at("scene_tower", where(*crusher) + Vec2{40, 0});
    s.b.ticks_until([&] { return tower->tower->blocked; }, s.ticks_of(5));
    EXPECT_FALSE(s.b.made("mod_troll_crusher_tower_stun").empty());
}

}  // namespace
}  // namespace zq::game
