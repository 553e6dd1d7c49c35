// Every enemy template of the data, at a difficulty: it walks the test path
// to the goal and costs its lives, and dies to a tower and pays its gold.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/notation.hpp"
#include "framework/sim/template_patches.hpp"
#include "framework/templates/template_files.hpp"
#include "game/balance/balance_table.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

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
    std::string name;
    std::string balance;  ///< the balance record of its numbers
};

// The record whose `hp` a template's hit points reference, set or by
// difficulty; none when they are not taken from the balance table.
std::optional<std::string> hp_record(const Table& def) {
    const Table* set = def.get("set").if_table();
    const Table* extra = def.get("extra").if_table();
    const Table* by_difficulty = extra ? extra->get("difficulty").if_table() : nullptr;
    for (const Table* t : {set, by_difficulty}) {
        const Table* ref = t ? t->get("health.hp_max").if_table() : nullptr;
        const std::string* path = ref ? ref->get("b").if_string() : nullptr;
        if (path && path->ends_with(".hp")) return path->substr(0, path->size() - 3);
    }
    return std::nullopt;
}

// Forms of other enemies that do not walk to the goal and fall to one blow
// on their own, as the test's cases do.
const std::set<std::string, std::less<>> k_forms = {
    "enemy_frost_baiter_decoy",         // breaks when its time is up and costs no lives
    "enemy_gargoyle",                   // turns to stone and heals instead of falling
    "enemy_skeleton_raised",            // a necromancer's, paying no gold
    "enemy_twilight_elite_fury",        // the elite's second form, out of reach while it rises
    "enemy_twilight_scourger_banshee",  // the scourger's spirit, costing no lives
};

// Every enemy template of the game's enemy files whose hit points come from
// the balance table, its own or a base's of those files, with that record:
// read from the data, so a new enemy is checked without a line here.
std::vector<EnemyCase> read_enemy_cases() {
    std::vector<Value> files;
    std::map<std::string, const Table*> defs;
    for (const std::filesystem::path& file : enemy_template_files("data")) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        ReadResult r = read_notation(text.str(), NotationMode::data);
        EXPECT_TRUE(r.ok() && r.value.is_table()) << file;
        files.push_back(std::move(r.value));
        if (const Table* t = files.back().if_table())
            for (const auto& [name, def] : t->keyed())
                if (name.is_string() && def.is_table()) defs.emplace(name.string(), def.if_table());
    }
    std::vector<EnemyCase> out;
    for (const auto& [name, def] : defs) {
        if (k_forms.contains(name)) continue;
        for (const Table* d = def; d;) {
            if (const std::optional<std::string> record = hp_record(*d)) {
                out.push_back({name, *record});
                break;
            }
            const auto base = defs.find(std::string(d->get("base").string_or("")));
            d = base == defs.end() ? nullptr : base->second;
        }
    }
    return out;
}

const std::vector<EnemyCase>& enemy_cases() {
    static const std::vector<EnemyCase> cases = read_enemy_cases();
    return cases;
}

double entry(const Value& v, int difficulty) {
    if (const Table* t = v.if_table()) return t->at(static_cast<std::size_t>(difficulty)).as_number();
    return v.as_number();
}

TEST(EnemyTemplates, EveryFileLoadsWithoutAProblem) {
    g_problems.clear();
    EnemyScene s({&register_enemy_data});
    EXPECT_EQ(g_problems, std::vector<std::string>{});
    // The first two tiers' enemies and those of the later sets at least.
    EXPECT_GE(enemy_cases().size(), 55u);
    for (const EnemyCase& c : enemy_cases()) EXPECT_TRUE(s.b.db().find_template(c.name)) << c.name;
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
    for (const EnemyCase& c : enemy_cases()) {
        for (int difficulty : {1, 4}) {
            SCOPED_TRACE(c.name + " at difficulty " + std::to_string(difficulty));
            const Value& record = *balance_find(balance_root(), c.balance);
            {
                EnemyScene s({&register_enemy_data});
                DifficultyPatcher patcher(s.b.stage.hub);
                patcher.set_level(difficulty);
                s.store().level_difficulty = difficulty;
                patcher.patch_templates(s.store());
                s.b.strict_animations(game_test::game_animation_keys());
                EntityPtr e = s.enemy_at_node(c.name, 2);
                EXPECT_DOUBLE_EQ(e->health->hp_max, entry(rec(record, "hp"), difficulty));
                // Silenced, so what it summons takes no lives of its own;
                // laying is no magic, so the matriarch's egg is taken away.
                e->enemy->can_do_magic = false;
                if (c.name == "enemy_spider_matriarch") e->timed_attacks->list[0]->entity.reset();
                // The bandit chief summons his shadows even silenced.
                if (c.name == "enemy_boss_bandit") e->timed_attacks->list[1]->entity.reset();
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
                s.b.strict_animations(game_test::game_animation_keys());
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

// The shooters hit a soldier standing in reach, not blocking them, with the
// bullet and the numbers of their balance records.
TEST(EnemyTemplates, EachShooterHitsASoldierInReachWithItsRecordsBullet) {
    struct Case {
        const char* enemy;
        int node;  ///< where it stands: the jumper past its jumps
        const char* bullet;
        const char* record;
    };
    const Case cases[] = {
        {"enemy_orc_shaman", 30, "bolt_orc_shaman", "enemies.orcs.orc_shaman.ranged_attack"},
        {"enemy_crowcaller", 30, "bolt_crowcaller", "enemies.shadow_order.crowcaller.ranged_attack"},
        {"enemy_headhunter", 30, "bolt_headhunter", "enemies.shadow_order.headhunter.ranged_attack"},
        {"enemy_frost_icecaller", 30, "bolt_frost_icecaller", "enemies.deep_trolls.frost_icecaller.ranged_attack"},
        {"enemy_troll_champion_jumper", 60, "bolt_troll_champion", "enemies.deep_trolls.troll_champion.ranged_attack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enemy);
        const Value& record = *balance_find(balance_root(), c.record);
        EnemyScene s({&enemy_test::register_game_enemy_data});
        enemy_test::on_game_data(s);
        EntityPtr e = s.enemy_at_node(c.enemy, c.node);
        ASSERT_TRUE(e->ranged && !e->ranged->attacks.empty());
        EXPECT_DOUBLE_EQ(e->ranged->attacks[0]->cooldown.value_or(0), num(rec(record, "cooldown")));
        EXPECT_DOUBLE_EQ(e->ranged->attacks[0]->max_range.value_or(0), num(rec(record, "max_range")));
        e->motion->max_speed = 0;
        // Halfway between its reaches, on its side of the path.
        const double reach = (num(rec(record, "min_range")) + num(rec(record, "max_range"))) / 2;
        EntityPtr soldier = s.unit_at("scene_soldier", where(*e) + Vec2{reach, 0});
        // A shot is in the world only while it flies.
        s.b.ticks_until([&] { return !s.b.made(c.bullet).empty(); }, s.ticks_of(num(rec(record, "cooldown")) + 2));
        const std::vector<EntityPtr> shots = s.b.made(c.bullet);
        ASSERT_FALSE(shots.empty());
        EXPECT_EQ(shots[0]->bullet->damage_min.number_or(-1), num(rec(record, "damage_min")));
        EXPECT_EQ(shots[0]->bullet->damage_max.number_or(-1), num(rec(record, "damage_max")));
        EXPECT_EQ(shots[0]->bullet->damage_type, static_cast<std::uint32_t>(num(rec(record, "damage_type"))));
        EXPECT_EQ(shots[0]->bullet->target_id, soldier->id);
        s.b.ticks_until([&] { return soldier->health->hp.value_or(1000) < 1000; }, s.ticks_of(2));
    }
}

// Every troll with a regeneration record heals by it every half second.
TEST(EnemyTemplates, TrollsHealByTheirRegenerationRecords) {
    struct Case {
        const char* troll;
        const char* record;
        int node;
    };
    const Case cases[] = {
        {"enemy_troll_warrior", "enemies.deep_trolls.troll_warrior", 30},
        {"enemy_troll_warrior_landing", "enemies.deep_trolls.troll_warrior", 30},
        {"enemy_troll_warrior_stage_13_suicide_glider", "enemies.deep_trolls.troll_warrior", 30},
        {"enemy_troll_champion_jumper", "enemies.deep_trolls.troll_champion", 60},
        {"enemy_troll_crusher", "enemies.deep_trolls.troll_crusher", 30},
        {"enemy_troll_pathfinder", "enemies.deep_trolls.troll_pathfinder", 30},
        {"enemy_troll_chieftain", "enemies.deep_trolls.troll_chieftain", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.troll);
        const Value& regen = rec(*balance_find(balance_root(), c.record), "regeneration");
        EnemyScene s({&enemy_test::register_game_enemy_data});
        enemy_test::on_game_data(s);
        EntityPtr troll = s.enemy_at_node(c.troll, c.node);
        troll->motion->max_speed = 0;
        const double start = troll->health->hp_max / 2;
        troll->health->hp = start;
        // Two steps of its cooldown, and a little.
        s.run(2 * num(rec(regen, "cooldown")) + 0.1);
        EXPECT_DOUBLE_EQ(troll->health->hp.value_or(0), start + 2 * num(rec(regen, "health")));
    }
}

// Each special of these families, set off on the game's templates, makes
// its effect, and everything it draws is in the real tables.
TEST(EnemyTemplates, EachSpecialMakesItsEffectDrawnFromTheRealTables) {
    struct Case {
        const char* enemy;
        const char* effect;
        std::vector<std::pair<const char*, Vec2>> around;  ///< units placed around it
    };
    const Case cases[] = {
        {"enemy_frost_icecaller", "decal_frost_icecaller_icicle", {{"scene_soldier", {100, 0}}}},
        {"enemy_troll_chieftain", "mod_troll_chieftain_drums_buff",
         {{"enemy_goblin", {20, 0}}, {"enemy_goblin", {-20, 0}}, {"enemy_goblin", {0, 20}}}},
        {"enemy_demon_lord", "mod_demon_shield", {{"enemy_demon_imp", {30, 0}}}},
        {"enemy_crowcaller", "enemy_crow", {}},
        {"enemy_troll_crusher", "mod_troll_crusher_tower_stun", {{"scene_tower", {40, 0}}}},
        {"enemy_orc_shaman", "mod_orc_shaman_heal", {{"scene_enemy", {30, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enemy);
        EnemyScene s({&enemy_test::register_game_enemy_data});
        enemy_test::on_game_data(s);
        EntityPtr e = s.enemy_at_node(c.enemy, 30);
        e->motion->max_speed = 0;
        if (e->timed_attacks) e->timed_attacks->list[0]->ts = -1000;
        for (const auto& [name, offset] : c.around) {
            EntityPtr u = s.unit_at(name, where(*e) + offset);
            if (u->motion) u->motion->max_speed = 0;
            if (u->enemy) u->health->hp = u->health->hp_max / 2;
        }
        s.b.ticks_until([&] { return !s.b.made(c.effect).empty(); }, s.ticks_of(5));
        // Its show plays out.
        s.run(2);
    }
}

}  // namespace
}  // namespace zq::game
