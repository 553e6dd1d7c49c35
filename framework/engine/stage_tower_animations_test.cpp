// The game's stage and tower animation tables: how many modules, keys and
// sheets each batch holds, and the keys whose frames scripts rely on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/engine/animation_db.hpp"

namespace zq {
namespace {

namespace fs = std::filesystem;

const fs::path k_tables = "data/animations";

AnimationTableText read_table_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return read_animation_table(text.str());
}

struct TableCounts {
    int modules = 0;
    int keys = 0;
    int sheets = 0;  ///< distinct prefixes of each module, summed
};

// Every table of the folders `groups` (relative to the tables' root).
TableCounts count_tables(const std::vector<std::string>& groups) {
    TableCounts out;
    for (const std::string& g : groups) {
        const fs::path dir = k_tables / g;
        if (!fs::is_directory(dir)) {
            ADD_FAILURE() << dir << " is missing";
            continue;
        }
        for (const auto& f : fs::directory_iterator(dir)) {
            if (f.path().extension() != ".tbl") continue;
            const AnimationTableText t = read_table_file(f.path());
            EXPECT_TRUE(t.ok()) << f.path() << ": " << t.error.value_or("");
            std::set<std::string> prefixes;
            for (const auto& [key, entry] : t.entries) prefixes.insert(entry.prefix);
            ++out.modules;
            out.keys += static_cast<int>(t.entries.size());
            out.sheets += static_cast<int>(prefixes.size());
        }
    }
    return out;
}

TEST(StageAnimationTables, EachBatchOfStagesHasItsModulesKeysAndSheets) {
    struct Case {
        const char* stages;
        std::vector<std::string> groups;
        TableCounts want;
    };
    const std::vector<Case> cases{
        // Plus our own table of stage 11's camp, darkness and spider.
        {"1 to 11",
         {"go_stage01", "go_stage05", "go_stage06", "go_stage07", "go_stage08", "go_stage10", "go_stage11"},
         {24 + 1, 212 + 48, 89 + 18}},
        // Plus our own tables: stage 13's obelisks, tower, sorcerers and boss,
        // stage 14's village, stage 15's Zeduravur, boss and swamp, stage 16's
        // objects and stage 17's, and stage 18's foes and phases (their
        // sheets counted together: the two tables share the villain's).
        {"13 to 18", {"go_stage13", "go_stage14", "go_stage15", "go_stage16", "go_stage17", "go_stage18"},
         // (+ 2: stage 18's night build spot and the lava ball's burn; + 2:
         // stage 16's two corruption masks, a sheet each; + 2 keys and a
         // sheet: stage 18's night terrain style, its spot and a tower's base;
        // + 1 key and sheet: the glow stage 14's forge puts on a tower)
         {20 + 8 + 1 + 1, 190 + 211 + 85 + 74 + 2 + 2 + 2 + 1, 81 + 60 + 41 + 2 + 2 + 1 + 1}},
        // Plus the black knight's run and the hunter outpost's keep (a sheet
        // of its own) and its unarmed hunters' throw, stage 23's plants,
        // stage 22's horn-blower, his bubble and the two roads' bursts, and
        // stage 24's objects, ours, and stage 21's boss's own landing smoke.
        {"19 to 24",
         {"all/go_stage19", "all/go_stage20", "all/go_stage21", "all/go_stage21_cinematic", "go_stage22", "go_stage23",
          "go_stage24"},
         {11 + 1, 152 + 1 + 2 + 1 + 12 + 47 + 1, 59 + 1 + 1 + 4 + 12 + 1}},
    };
    for (const Case& c : cases) {
        const TableCounts got = count_tables(c.groups);
        EXPECT_EQ(got.modules, c.want.modules) << "stages " << c.stages;
        EXPECT_EQ(got.keys, c.want.keys) << "stages " << c.stages;
        EXPECT_EQ(got.sheets, c.want.sheets) << "stages " << c.stages;
    }
}

TEST(TowerAnimationTables, EachTableHoldsItsEntries) {
    struct Case {
        const char* file;
        int entries;
    };
    // Where a table continues past the entries the art list names, the count
    // is those entries plus ours (given + continued).
    const Case cases[] = {
        {"go_towers/tower_mods", 5},
        {"go_towers/towers_common", 26},
        {"go_towers_alchemist/tower_alchemist", 22 + 17 + 18},
        {"go_towers_archer_zq1/tower_archer_zq1", 22 + 9},
        {"go_towers_archers/tower_archers", 3},
        {"go_towers_barrack_zq1/tower_barrack_zq1", 43},
        {"go_towers_catapult/tower_catapult", 27},
        {"go_towers_crossbows/tower_crossbows", 76},
        {"go_towers_culverine/tower_culverine", 9},
        {"go_towers_elven_barrack/tower_elven_barrack", 17},
        {"go_towers_engineer_zq1/tower_engineer_zq1", 24},
        {"go_towers_forger/tower_forger", 20 + 8 + 26},
        {"go_towers_knights/tower_knights", 38},
        {"go_towers_light_priestess/tower_light_priestess", 45 + 20},
        {"go_towers_mage_zq1/tower_mage_zq1", 68},
        {"go_towers_miners/tower_miners", 40 + 58},
        {"go_towers_ranger/tower_ranger", 19 + 3},
        {"go_towers_sniper/tower_sniper", 18 + 48},
        {"go_towers_sunray_master/tower_sunray_master", 22 + 10},
        {"go_towers_tree/tower_tree", 75},
        {"go_towers_wildcat/tower_wildcat", 64},
        {"go_towers_wizard/tower_wizard", 18},
        {"all/go_towers_owl/tower_owl", 45 + 8},
        {"all/ray_tesla", 2},
    };
    for (const Case& c : cases) {
        const AnimationTableText t = read_table_file(k_tables / (std::string(c.file) + ".tbl"));
        ASSERT_TRUE(t.ok()) << c.file << ": " << t.error.value_or("");
        EXPECT_EQ(static_cast<int>(t.entries.size()), c.entries) << c.file;
    }
}

// The groups of the stages and towers, loaded the way a stage loads them.
struct LoadedTables : ::testing::Test {
    LogHub logs{LogOptions{LogLevel::error, false}};
    AnimationTableDb db{logs, AnimationFolders{k_tables, {}}};

    void load(const std::vector<std::string>& groups) {
        const std::vector<std::string> errors = db.load(groups);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    // The sheet frames of one pass of `key`, or none when it is not loaded.
    std::vector<int> frames_of(const std::string& key) const {
        auto it = db.db.find(key);
        if (it == db.db.end()) return {};
        std::vector<int> out;
        for (std::size_t i = 1; i <= it->second.frame_count(); ++i) out.push_back(it->second.frame_at(i));
        return out;
    }
    std::string prefix_of(const std::string& key) const {
        auto it = db.db.find(key);
        return it == db.db.end() ? std::string() : it->second.prefix;
    }
};

std::vector<int> run(int from, int to, std::vector<int> post = {}) {
    std::vector<int> out;
    for (int f = from; f <= to; ++f) out.push_back(f);
    out.insert(out.end(), post.begin(), post.end());
    return out;
}

TEST_F(LoadedTables, KeysScriptsRelyOnShowTheirFrames) {
    load({"go_stage10", "go_stage11", "go_stage15", "go_stage17", "go_stage19", "go_stage21", "go_stage21_cinematic",
          "go_stage23", "go_towers", "go_towers_barrack_zq1", "go_towers_elven_barrack", "go_towers_engineer_zq1",
          "go_towers_light_priestess", "go_towers_mage_zq1", "go_towers_wildcat", "go_towers_wizard"});
    struct Case {
        const char* key;
        const char* prefix;
        std::vector<int> frames;
    };
    const std::vector<Case> cases{
        {"stage_21_princess_captives_1_loop_tired", "stage_21_princess_captives", run(241, 306)},
        {"stage_21_princess_captives_2_loop_tired", "stage_21_princess_captives", run(492, 557)},
        {"stage_21_princess_captives_3_loop_tired", "stage_21_princess_captives", run(743, 808)},
        {"castle_warrior_unit_stun_end", "castle_warrior_unit", run(252, 427)},
        {"mecanica_druida_bear_spawn", "mecanica_druida_bear", run(40, 69)},
        {"mecanica_druida_bear_in", "mecanica_druida_bear", run(40, 69)},
        {"mecanica_druida_druida_idle_up", "mecanica_druida_druida", {78}},
        {"fx_stage_23_druid_menhir_unlock", "mecanica_druida__unlock_menhir", run(1, 29)},
        {"boss_jt_idle", "boss_jt", {1}},
        {"boss_jt_eat", "boss_jt", run(69, 107)},
        {"giant_spider_shadow_drop", "giant_spider_shadow", run(11, 16)},
        {"spider_eyes_down_idle", "spidereyeoverlay", {7}},
        {"Archer_Arrow_missidle", "Archer_Arrow", {11}},
        {"Archer_Arrow_Fire_trail", "Archer_Arrow_Fire_Trail", run(1, 27)},
        {"stage_10_waterfall_run", "stage_10_decos_waterfall_st10", run(1, 21)},
        {"enemy_boss_stage_15_attack_2_fx_run", "black burn_layers_attack_2_fx", run(1, 16)},
        {"stage17_fogata_fire_action", "stage7_fogata_fire", run(13, 75)},
        {"stage17_paladin_soldier_death", "ZQ1_barracks_tower_lvl4_unit_paladin", run(146, 166)},
        {"soldier_paladin_death", "ZQ1_barracks_tower_lvl4_unit_paladin", run(146, 166)},
        {"explode_small", "states_small", run(22, 32)},
        {"desintegrate_enemy_air_small", "states_small", run(59, 72)},
        {"fire_medium", "fire_big", run(1, 10)},
        {"bleeding_small", "bleeding_small_red", run(1, 12)},
        {"elves_arrow_miss_run", "elves_arrow", run(2, 11)},
        {"tower_bfg_missile", "engineer_tower_lvl4_tower_bombBFG", run(30, 51, {1})},
        {"tower_arcane_wizard_shooter_shootingUp", "arcane_wizard_tower_ZQ1_lvl4_arcane", run(45, 86, {2})},
        {"tower_sorcerer_shooter_shootingUp", "arcane_wizard_tower_ZQ1_lvl4_sorcerer", run(97, 126)},
        {"enemy_sheep_ground_death", "arcane_wizard_tower_ZQ1_lvl4_sorcerer_skill_sheep_sheep", run(50, 61)},
        {"soldier_elemental_raise", "arcane_wizard_tower_ZQ1_lvl4_sorcerer_skill_golem", run(1, 36)},
        {"mage_zq1_bolt_idle", "arcane_wizard_tower_ZQ1_lvl123_bolt", run(11, 19)},
        {"light_priestess_FX_passive_shield_Idle", "light_priestess_FX_passive_shield", {21}},
        {"light_priestess_FX_skill_a_proj_idle", "light_priestess_FX_skill_a_proj", run(1, 9)},
        {"wildcat_huntresses_tower_lvl2_unit_transfer_out", "wildcat_huntresses_tower_lvl2_unit", {28}},
        {"wizardbook_flying", "wizardbook", {1}},
        {"ray_tesla", "engineer_tower_lvl4_ray_tesla", run(1, 12)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prefix_of(c.key), c.prefix) << c.key;
        EXPECT_EQ(frames_of(c.key), c.frames) << c.key;
    }
    // The barbarian's attacks end on the rest pose.
    EXPECT_EQ(frames_of("soldier_barbarian_attack2").back(), 1);
    EXPECT_DOUBLE_EQ(db.duration("stage_21_princess_captives_2_loop_tired").value_or(0), 66.0 / 30);
}

// Keys that share a sheet with another table must name the same frames, or
// the two uses of one sheet drift apart.
TEST_F(LoadedTables, KeysOfOneSheetInTwoTablesShowTheSameFrames) {
    load({"go_towers_knights", "go_towers_miners", "go_stage07", "go_stage17", "go_stage18", "go_towers_barrack_zq1",
          "go_power_reinforcements"});
    struct Twin {
        const char* from;  ///< start of the keys copied
        const char* to;    ///< what replaces it
        bool required;     ///< false: the original lies in a table loaded only when present
    };
    const Twin twins[] = {
        {"miners_order_", "knights_order_", true},
        {"stage17_fogata_fire_", "stage7_fogata_fire_", true},
        {"stage17_recruit_soldier_", "stage7_jinete_soldier_", true},
        {"dazir_reinforcements_", "reinforcements_", false},
    };
    int compared = 0;
    for (const Twin& t : twins) {
        for (const auto& [key, entry] : db.db) {
            if (!key.starts_with(t.from)) continue;
            const std::string original = t.to + key.substr(std::string_view(t.from).size());
            if (!db.has_animation(original)) {
                EXPECT_FALSE(t.required) << key << " has no " << original;
                continue;
            }
            EXPECT_EQ(frames_of(key), frames_of(original)) << key;
            EXPECT_EQ(entry.prefix, prefix_of(original)) << key;
            ++compared;
        }
    }
    EXPECT_GE(compared, 24 + 3 + 4);
    // The stage-17 paladin has the zq1 paladin's runs, but no heal or holy strike.
    const char* paladin[][2] = {{"stage17_paladin_soldier_idle", "soldier_paladin_idle"},
                                {"stage17_paladin_soldier_running", "soldier_paladin_running"},
                                {"stage17_paladin_soldier_attack", "soldier_paladin_attack"},
                                {"stage17_paladin_soldier_attack2", "soldier_paladin_attack2"},
                                {"stage17_paladin_soldier_death", "soldier_paladin_death"}};
    for (const auto& p : paladin) EXPECT_EQ(frames_of(p[0]), frames_of(p[1])) << p[0];
}

TEST_F(LoadedTables, KeysExistOnlyWhileTheirGroupIsLoaded) {
    load({"go_stage21"});
    EXPECT_TRUE(db.has_animation("fx_sentinels_run"));
    EXPECT_FALSE(db.has_animation("stage_21_princess_captives_in")) << "the cinematic's group is not loaded";
    EXPECT_FALSE(db.has_animation("stage7_fogata_fire_action"));
    // The tesla ray is read for every stage, its tower's group or not.
    EXPECT_TRUE(db.has_animation("ray_tesla"));
    EXPECT_TRUE(db.has_animation("tesla_explosion_small"));
    EXPECT_FALSE(db.has_animation("tower_tesla_shoot"));

    db.unload_all();
    load({"go_stage07", "go_towers_light_priestess", "go_towers_catapult", "go_towers_knights"});
    EXPECT_TRUE(db.has_animation("stage7_fogata_fire_action"));
    EXPECT_FALSE(db.has_animation("stage17_fogata_fire_action"));
    EXPECT_FALSE(db.has_animation("fx_sentinels_run"));
    // Keys match letter for letter and case for case.
    const char* misses[] = {"stage7_jinete_hit_idle", "light_priestess_FX_passive_shield_idle",
                            "tower_catapult_projectiles_projectile_hit_fx_run", "knights_order_armor_fx"};
    for (const char* key : misses) EXPECT_FALSE(db.has_animation(key)) << key;
    EXPECT_TRUE(db.has_animation("tower_catapult_projectiles_pojectile_hit_fx_run"));
    EXPECT_TRUE(db.has_animation("knights_order_armor_FX"));
}

}  // namespace
}  // namespace zq
