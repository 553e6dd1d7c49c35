// The game's animation tables of heroes, items, powers and enemies, the
// common decals and the global table: they load whole, hold the modules,
// keys and sheets the catalogue states, and the rows that are easy to get
// wrong (shared frames, stills inside a sheet, keys drawing another name's
// sheet, the frame list) draw the frames they must.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/engine/animation_db.hpp"

namespace zq {
namespace {

// Relative paths, so the tests must run from the directory that holds data.
const std::filesystem::path k_animations = "data/animations";
const std::filesystem::path k_global_table = "data/game_animations.tbl";

// Every texture group with tables here, as a stage with all of them would load.
const std::vector<std::string> k_catalogue_groups{
    "go_decals", "go_hero_varovav", "go_hero_vizoz", "go_hero_connor", "go_hero_drakkan", "go_hero_dazazad",
    "go_hero_ignus", "go_hero_rizador", "go_hero_roziz", "go_hero_myriath", "go_hero_oni", "go_hero_princess",
    "go_hero_ruvuva", "go_hero_ravazu", "go_items_bomb", "go_power_aspect_of_sol", "go_power_musketeers",
    "go_power_rain_of_fire", "go_power_reinforcements", "go_power_sheepmorph", "go_power_soaring_shop",
    "go_power_time_prison", "go_power_wintersongs_wrath", "go_enemies_update1", "go_enemies_T1", "go_enemies_T2",
    "go_enemies_T3", "go_enemies_T3_demons", "go_enemies_UPDATE2"};

// Reads one table without a database. A file that cannot be opened is not noticed here: it yields
// an empty text, and the result is whatever read_animation_table makes of that.
AnimationTableText read_catalogue_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return read_animation_table(text.str());
}

// Lists the .tbl files directly inside dir, in no fixed order. The error_code forms keep a missing
// folder from throwing: the list is then empty, and the file counts in the callers fail instead.
std::vector<std::filesystem::path> tables_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".tbl") out.push_back(it->path());
    }
    return out;
}

// Each row pins one table by its number of keys and of distinct sheets. The two differ where
// several keys play parts of one sheet, as for hero_varovav with 20 keys on 16 sheets. An edit
// that adds or drops a key or sheet needs its row changed too.
TEST(AnimationCatalogue, HeroItemAndPowerTablesHoldTheirKeysAndSheets) {
    const struct {
        const char* table;
        std::size_t keys;
        std::size_t sheets;
    } cases[] = {
        {"go_hero_varovav/hero_varovav", 20, 16},
        {"go_hero_vizoz/hero_vizoz", 10, 8},
        {"go_hero_connor/hero_connor", 10, 8},
        {"go_hero_drakkan/hero_drakkan", 14, 14},
        {"go_hero_dazazad/hero_dazazad", 47, 20},
        {"go_hero_ignus/hero_ignus", 10, 10},
        {"go_hero_rizador/hero_rizador", 25, 24},
        {"go_hero_roziz/hero_roziz", 6, 5},
        {"go_hero_myriath/hero_myriath", 11, 9},
        {"go_hero_oni/hero_oni", 10, 10},
        {"go_hero_princess/hero_princess", 7, 7},
        {"go_hero_ruvuva/hero_ruvuva", 14, 12},
        {"go_hero_ravazu/hero_ravazu", 1, 1},
        {"go_items_bomb/item_bomb", 3, 2},
        {"go_power_sol/power_sol", 25, 8},
        {"go_power_musketeers/power_musketeers", 38, 14},
        {"go_power_rain_of_fire/power_rain_of_fire", 7, 7},
        {"go_power_reinforcements/power_reinforcement", 48, 15},
        {"go_power_sheepmorph/power_sheepmorph", 14, 12},
        {"go_power_soaring_shop/power_soaring_shop", 16, 11},
        {"go_power_time_prison/go_power_time_prison", 7, 3},
        {"go_power_wintersongs_wrath/power_wintersongs_wrath", 24, 16},
    };
    for (const auto& c : cases) {
        const std::filesystem::path file = k_animations / (std::string(c.table) + ".tbl");
        const AnimationTableText t = read_catalogue_file(file);
        // Stops at the first unreadable table, because a failed read carries no entries and its
        // counts would mean nothing.
        ASSERT_TRUE(t.ok()) << c.table << ": " << t.error.value_or("");
        std::set<std::string> sheets;
        for (const auto& [key, entry] : t.entries) sheets.insert(entry.prefix);
        // The reader lets the later of two entries with the same key stand, so a key written twice
        // in one table counts once.
        EXPECT_EQ(t.entries.size(), c.keys) << c.table;
        EXPECT_EQ(sheets.size(), c.sheets) << c.table;
        // One table per hero, item or power group.
        EXPECT_EQ(tables_in(file.parent_path()).size(), 1u) << c.table;
    }
}

// A module is one .tbl file whose name starts with enemy_. The rows pin the number of files per
// folder, 63 in all; of each file they ask only that it reads and is not empty.
TEST(AnimationCatalogue, EnemyGroupsHoldOneModulePerEnemy) {
    const struct {
        const char* folder;
        std::size_t modules;
    } cases[] = {
        {"all/go_enemies_update1", 5}, {"go_enemies_T1", 14},       {"go_enemies_T2", 9},
        {"go_enemies_T3", 20},         {"go_enemies_T3_demons", 6}, {"go_enemies_UPDATE2", 9},
    };
    for (const auto& c : cases) {
        const std::vector<std::filesystem::path> files = tables_in(k_animations / c.folder);
        EXPECT_EQ(files.size(), c.modules) << c.folder;
        for (const auto& f : files) {
            // With start position 0, rfind can match only at the very beginning: it gives 0 for a
            // name that starts with enemy_ and npos otherwise.
            EXPECT_EQ(f.stem().string().rfind("enemy_", 0), 0u) << f;
            const AnimationTableText t = read_catalogue_file(f);
            EXPECT_TRUE(t.ok()) << f << ": " << t.error.value_or("");
            EXPECT_FALSE(t.entries.empty()) << f;
        }
    }
}

// A key is unique across all of the game's tables: the map is flat, and a
// second table writing a key would silently win by file order.
TEST(AnimationCatalogue, NoKeyIsWrittenByTwoTables) {
    std::map<std::string, std::string> owner;
    // Visits all folders below k_animations, whether or not a listed group uses them. The order is
    // unspecified, so which of two clashing tables counts as the owner can vary between machines.
    for (const auto& dir : std::filesystem::recursive_directory_iterator(k_animations)) {
        if (dir.path().extension() != ".tbl") continue;
        if (dir.path() == k_animations / "groups.tbl") continue;  // group folder names, no keys
        const AnimationTableText t = read_catalogue_file(dir.path());
        ASSERT_TRUE(t.ok()) << dir.path() << ": " << t.error.value_or("");
        for (const auto& [key, entry] : t.entries) {
            const auto [it, fresh] = owner.emplace(key, dir.path().string());
            EXPECT_TRUE(fresh) << key << " in " << dir.path() << " and " << it->second;
        }
    }
    // With no tables found the loop would report nothing and pass; this floor shows that keys were
    // really compared.
    EXPECT_GT(owner.size(), 1000u);
}

class GameAnimations : public ::testing::Test {
protected:
    // Must stand before db: members are built in this order and db's constructor takes the hub,
    // which then also outlives db.
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    AnimationTableDb db{hub, AnimationFolders{k_animations, k_global_table}};

    // The sheet frames of one pass of `key`.
    std::vector<int> frames_of(const std::string& key) const {
        std::vector<int> out;
        const auto it = db.db.find(key);
        // An unknown key gives an empty list rather than a failure, and front() or back() on that
        // is undefined, so look the key up first.
        if (it == db.db.end()) return out;
        // frame_at counts from 1 and runs on from the range into post, so a range of 5 to 7 with
        // post 6 gives 5, 6, 7, 6.
        for (std::size_t i = 1; i <= it->second.frame_count(); ++i) out.push_back(it->second.frame_at(i));
        return out;
    }
};

TEST_F(GameAnimations, EveryGroupLoadsWithoutAnError) {
    const std::vector<std::string> errors = db.load(k_catalogue_groups);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    // load skips a folder that does not exist without an error, so an empty error list does not
    // prove that tables were read; these keys do.
    for (const char* key : {"blood_pool_red", "poison_big", "explosion_ZQ5_big", "decal_rally_feedback",
                            "decal_tower_hover_default", "hand_tap_loop"}) {
        EXPECT_TRUE(db.has_animation(key)) << key;
    }
}

// Ties a key to its sheet and to the first frame, last frame and length of one pass. The sheet
// does not follow from the key: twilight_elite_fury_spawn draws elite_creep,
// twilight_elite_fury_idle draws elite_creep_fase2. For a plain range the count is last - first +
// 1, so 188 to 241 gives 54.
TEST_F(GameAnimations, TellingRowsDrawTheirFrames) {
    ASSERT_TRUE(db.load(k_catalogue_groups).empty());
    const struct {
        const char* key;
        const char* sheet;
        int first;
        int last;
        std::size_t count;
    } cases[] = {
        // The global table and the common decals.
        {"blood_pool_violet", "decal_blood", 3, 3, 1},
        {"decal_rally_feedback", "decal_rally_feedback", 1, 30, 30},
        {"hand_tap_loop", "hand_tap", 1, 7, 7},
        // Heroes and the bomb.
        {"hero_dazazad_skeleton_idle", "hero_dazazad_skeleton", 86, 86, 1},
        {"hero_Rizador_FX_dragon_ulti_breath_hit_idle", "hero_Rizador_FX_dragon_ulti_breath_hit", 19, 19, 1},
        {"dazazad_skill_a_hit_run", "Anim_All_Dazazad_Particle", 2, 10, 9},
        {"drakkan_fx_skill1_silence_big_idle", "drakkan_fx_skil1_silence_big", 1, 30, 30},
        {"dazazad_husk_big_raise", "dazazad_minions_creep_big", 1, 85, 85},
        {"dazazad_husk_walk", "dazazad_minions_creep", 87, 112, 26},
        {"hero_dazazad_skeleton_big_raise", "hero_dazazad_skeleton_big", 147, 270, 124},
        {"Anim_All_Dedenemy_run", "Anim_All_Dedenemy", 1, 58, 58},
        {"Anim_All_Dedenemy_dissapear", "Anim_All_Dedenemy", 59, 59, 1},
        {"vizoz_mortar_animations_flyspin", "vizoz_mortar_animations", 1, 1, 1},
        {"Roziz_Layers_roziz_areadecal_Idle", "Roziz_Layers_roziz_areadecal", 1, 49, 49},
        // Powers.
        {"aspectofsol_decal_crack", "aspectofsol_decal", 8, 43, 36},
        {"reinforcements_lvl3_special_unit_in", "reinforcements_lvl3_special_unit", 113, 132, 20},
        {"power_globo_FX_attack2_stun_loop", "power_globo_FX_attack2_stun", 15, 15, 1},
        {"hero_therien_void_prison_fx_small_in", "hero_therien_void_prison_fx_small", 1, 26, 26},
        {"hero_therien_void_prison_fx_big_idle", "hero_therien_void_prison_fx_big", 27, 52, 26},
        {"hero_therien_void_prison_fx_big_out", "hero_therien_void_prison_fx_big", 53, 89, 37},
        {"vozez_multi_stun_fx_big_idle", "vozez_multi_stun_fx_big", 21, 21, 1},
        {"Musketeers_MiraInstakill_idle", "Musketeers_MiraInstakill", 10, 10, 1},
        // Enemies of tiers 1 and 2 and the first update.
        {"bandit_raise", "bandit_enemy", 2, 2, 1},
        {"bandit_walkingDown", "bandit_enemy", 22, -1, 0},
        {"blackguard_raise", "blackguard_blackguard", 1, 1, 1},
        {"troll_glider_creep_glide", "troll_glider_creep", 1, 26, 26},
        {"icecaller_decal_hielo_loop", "frost_brute_ice_decal", 5, 6, 2},
        {"icecaller_decal_hielo_out", "frost_brute_ice_decal", 50, 66, 17},
        {"frost_brute_ice_decal_loop", "frost_brute_ice_decal", 5, 48, 44},
        {"frost_brute_creep_combat_idle", "frost_brute_creep", 136, 136, 1},
        {"frost_brute_creep_mele", "frost_brute_creep", 136, -1, 0},
        {"troll_warrior_creep_climb_death", "troll_warrior_creep", 86, 86, 1},
        {"troll_warrior_creep_death", "troll_warrior_creep", 86, -1, 0},
        {"troll_warrior_rope_end", "troll_warrior_rope", 1, 1, 1},
        {"frost_baiter_decoy_decoy_003", "frost_baiter_decoy", 3, 3, 1},
        {"troll_pathfinder_creep_death_standing", "troll_pathfinder_creep", 148, 177, 30},
        {"crow_alchemist_creep_walk", "crow_alchemist_creep", 180, -1, 0},
        {"crow_alchemist_creep_walk_up", "crow_alchemist_creep", -1, 239, 0},
        {"creep_trickster_creep_smoke_idle", "creep_trickster_creep", 111, 111, 1},
        // Tier 3, demons and the second update.
        {"gargoyle_creep_idle", "gargoyle_creep", 1, 10, 10},
        {"swamp_thing_creep_idle", "swamp_thing_creep", 77, 77, 1},
        {"swamp_thing_creep_attack", "swamp_thing_creep", 76, -1, 0},
        {"exalted_crowcaller_crow_in", "crowcaller_crow", 70, 83, 14},
        {"exalted_crowcaller_crow_shadow", "crowcaller_crow_shadow", 1, 1, 1},
        {"necromancer_soul_projectile_trail_2", "necromancer_projectile_trail_2", 1, 8, 8},
        {"skeleton_big_creep_spawn", "skeleton_big_creep", 147, 231, 85},
        {"skeleton_big_creep_raise", "skeleton_big_creep", 147, 270, 124},
        {"zombie_goat_creep_idle", "zombie_goat_creep", 66, 66, 1},
        {"darkwing_creep_walk", "darkwing_creep", 3, 44, 42},
        {"darkwing_creep_walk_in", "darkwing_creep", 45, 46, 2},
        {"darkwing_creep_attack", "darkwing_creep", 141, 180, 40},
        {"twilight_elite_creep_walkingRightLeft", "elite_creep", 16, 39, 24},
        {"twilight_elite_fury_spawn", "elite_creep", 188, 241, 54},
        {"twilight_elite_fury_idle", "elite_creep_fase2", 1, 12, 12},
        {"dark_disciple_creep_book_idle", "dark_disciple_creep", 155, 155, 1},
        {"dark_disciple_creep_attack_mele", "dark_disciple_creep", -1, 155, 0},
        {"twilight_scourger_stun_torre_out", "twilight_scourger_stun_torre", 14, 29, 16},
        {"twilight_avenger_creep_castEnd", "twilight_avenger_creep", 165, 165, 1},
        {"magma_elemental_creep_spawn_loop", "magma_elemental_creep", 161, 161, 1},
    };
    // A first or last frame of -1 and a count of 0 are not stated and not checked.
    for (const auto& c : cases) {
        const auto it = db.db.find(c.key);
        ASSERT_NE(it, db.db.end()) << c.key;
        const std::vector<int> frames = frames_of(c.key);
        EXPECT_EQ(it->second.prefix, c.sheet) << c.key;
        // A loaded entry has at least one frame, since the reader refuses an empty frames list and
        // a to below from, so front() and back() are valid.
        if (c.first > 0) {
            EXPECT_EQ(frames.front(), c.first) << c.key;
        }
        // back() is the last frame drawn, which for an entry with post is the end of post and not
        // to.
        if (c.last > 0) {
            EXPECT_EQ(frames.back(), c.last) << c.key;
        }
        if (c.count > 0) {
            EXPECT_EQ(frames.size(), c.count) << c.key;
        }
    }
    // No rising range can give these eight frames: 23 is held for four periods, then the sheet
    // plays backwards from 4 to 1.
    EXPECT_EQ(frames_of("creep_trickster_trapdoor_out"), (std::vector<int>{23, 23, 23, 23, 4, 3, 2, 1}));
    EXPECT_EQ(db.fn("blood_pool_violet", 0, false)->name, "decal_blood_0003");
    // One pass lasts its frame count over the rate: 14 to 29 are 16 frames, about 0.533 s at 30 a
    // second.
    EXPECT_DOUBLE_EQ(*db.duration("twilight_scourger_stun_torre_out"), 16.0 / 30);
}

// Both keys of a pair must play the same frames, so an edit to one entry has to be made to the
// other too. The sheets are not compared.
TEST_F(GameAnimations, AliasesNameTheSameFrames) {
    ASSERT_TRUE(db.load(k_catalogue_groups).empty());
    const std::pair<const char*, const char*> cases[] = {
        {"hero_varovav_fx_attack_projectile_run", "hero_varovav_fx_attack_projectile_flying"},
        {"power_globo_FX_attack2_stun_idle", "power_globo_FX_attack2_stun_loop"},
        {"power_globo_FX_attack2_stun_in", "power_globo_FX_attack2_stun_start"},
        {"power_globo_FX_attack2_stun_out", "power_globo_FX_attack2_stun_end"},
        {"Musketeers_TrailInstakill", "Musketeers_TrailInstakill_run"},
        {"blackguard_idle", "blackguard_raise"},
        {"troll_warrior_rope", "troll_warrior_rope_end"},
        {"troll_warrior_creep_climb_walkingRightLeft", "troll_warrior_creep_walkingRightLeft"},
        {"frost_brute_creep_combat_death", "frost_brute_creep_death"},
        {"construct_creep_attack", "construct_creep_basic_area"},
        {"construct_creep_death", "construct_creep_death_out"},
        {"dark_disciple_creep_book_stun_cast", "dark_disciple_creep_stun_cast"},
        {"gargoyle_creep_sf_walk_up", "gargoyle_creep_heal_loop"},
        {"skeleton_skeleton_raise", "skeleton_skeleton_resurect"},
        {"zombie_goat_creep_raise", "zombie_goat_creep_spawn"},
        {"darkwing_creep_idle", "darkwing_creep_walk"},
        {"necromancer_proyectile_flying", "necromancer_proyectile_run"},
        {"crowcaller_crow_walk", "exalted_crowcaller_crow_walk"},
    };
    for (const auto& [a, b] : cases) {
        // Two missing keys would give two empty lists and compare equal, so the first must be
        // shown to have frames.
        ASSERT_FALSE(frames_of(a).empty()) << a;
        EXPECT_EQ(frames_of(a), frames_of(b)) << a << " and " << b;
    }
    // Same ranges on the two sheets of one unit by size: the timing does not depend on it.
    for (const char* phase : {"_in", "_idle", "_out"}) {
        // Keys on different sheets can match because frames_of leaves the sheet out: the big _idle
        // runs from 27 to 52, and the small one must as well.
        EXPECT_EQ(frames_of(std::string("hero_therien_void_prison_fx_small") + phase),
                  frames_of(std::string("hero_therien_void_prison_fx_big") + phase))
            << phase;
    }
}

TEST_F(GameAnimations, KeysThatMustNotExist) {
    // A stage without Connor: his effects are not loaded.
    ASSERT_TRUE(db.load({"go_decals", "go_enemies_T1", "go_enemies_T3"}).empty());
    for (const char* key : {"connor_fx_pasiva_loop", "construct_creep_walk", "orc_shaman_heal_decal_idle",
                            "aspectofsol_lvl_1_warcry", "aspectofsol_lvl_1_attack_dmg"}) {
        EXPECT_FALSE(db.has_animation(key)) << key;
    }
    // Lookup is exact and minds the case: the key ending in _Idle exists, while the one ending in
    // _idle, checked above, does not.
    EXPECT_TRUE(db.has_animation("orc_shaman_heal_decal_Idle"));
    EXPECT_TRUE(db.has_animation("construct_creep_walk_up"));
    EXPECT_EQ(db.duration("connor_fx_pasiva_loop"), std::nullopt);
    // load only adds to the map, so without this the keys of the earlier groups would still be
    // there.
    db.unload_all();
    ASSERT_TRUE(db.load({"go_power_aspect_of_sol"}).empty());
    // Shows that the group's table was loaded, which gives the next check its meaning: before, the
    // lvl_1 key was missing while its group was not loaded at all.
    EXPECT_TRUE(db.has_animation("aspectofsol_lvl_2_warcry"));
    EXPECT_FALSE(db.has_animation("aspectofsol_lvl_1_warcry"));
}

// The runs of a unit sheet follow one another from frame 1 to its last frame:
// no frame is played by two runs, and none is skipped.
TEST_F(GameAnimations, RunsOfAUnitSheetCoverItOnce) {
    ASSERT_TRUE(db.load(k_catalogue_groups).empty());
    // Only these sheets are held to the rule. Others do share frames, as skeleton_big_creep does
    // between its spawn (147 to 231) and raise (147 to 270).
    const std::set<std::string> sheets{"hero_dazazad_skeleton", "aspectofsol_lvl_3", "Musketeers_Mosq3",
                                       "reinforcements_lvl2_1", "goblin_creep",  "creep_grizzly_2_creep",
                                       "hammercrow_3_hammercrow", "icecaller_creep", "necromancer_creep",
                                       "twilight_tideshifter_creep", "elf_harraser_creep", "dasher_creep"};
    // Sheet, then frame, then the key that plays it. The inner map is sorted, so its ends are the
    // lowest and highest frame played.
    std::map<std::string, std::map<int, std::string>> owner;
    for (const auto& [key, entry] : db.db) {
        if (!sheets.contains(entry.prefix)) continue;
        // Walks the range only; frames named in a frames list or in post are not counted.
        for (int f = entry.from; f <= entry.to; ++f) {
            const auto [it, fresh] = owner[entry.prefix].emplace(f, key);
            EXPECT_TRUE(fresh) << entry.prefix << " frame " << f << ": " << key << " and " << it->second;
        }
    }
    // A sheet gets into owner only through a loaded entry, so this catches a listed name that no
    // table draws.
    EXPECT_EQ(owner.size(), sheets.size());
    for (const auto& [sheet, frames] : owner) {
        EXPECT_EQ(frames.begin()->first, 1) << sheet;
        // The frames are distinct and start at 1, so the highest equals their number only when
        // none is missing: 1, 2, 4 has highest 4 but size 3.
        EXPECT_EQ(static_cast<std::size_t>(frames.rbegin()->first), frames.size()) << sheet << " skips a frame";
    }
}

}  // namespace
}  // namespace zq
