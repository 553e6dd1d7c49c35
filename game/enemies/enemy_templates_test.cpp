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
                EntityPtr e = s.enemy_at_node(c.name, 2);
                EXPECT_DOUBLE_EQ(e->health->hp_max, entry(rec(record, "hp"), difficulty));
                // Silenced, so what it summons takes no lives of its own;
                // laying is no magic, so the matriarch's egg is taken away.
                e->enemy->can_do_magic = false;
                if (c.name == "enemy_spider_matriarch") e->timed_attacks->list[0]->entity.reset();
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
