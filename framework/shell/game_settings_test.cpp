/*
 * Two kinds of input are used here. The first tests read the game's own settings file and pin its
 * numbers, so a balance change in the data has to be matched here. The load test parses a small
 * table from text to follow the build fitting, and the sound tests run a real SoundDatabase on a
 * null backend to watch group gains.
 */
#include "framework/shell/game_settings.hpp"

#include <gtest/gtest.h>

#include "framework/core/notation.hpp"
#include "framework/engine/null_audio.hpp"
#include "framework/engine/sound_db.hpp"
#include "framework/shell/features.hpp"

namespace zq {
namespace {

// The path is relative, so the tests must run from the folder that holds `data`. The default build
// has an empty bundle id, so no partner values are mixed in.
GameSettings game_settings() {
    std::string error;
    std::optional<LoadedGameSettings> s = load_game_settings("data/game_settings.tbl", {}, Features(), &error);
    // The ASSERT macros need a function returning void, so this one records the failure and goes
    // on. The caller then gets an empty table, and its checks fail on fallback values instead of
    // on a null pointer.
    EXPECT_TRUE(s) << error;
    return GameSettings(s ? s->table : TablePtr());
}

TEST(GameSettingsTable, ModesAndDifficultiesScaleEnemiesLivesAndCooldowns) {
    const GameSettings g = game_settings();
    const int blitz = static_cast<int>(GAME_MODE_BLITZ);
    const int campaign = static_cast<int>(GAME_MODE_CAMPAIGN);
    const int normal = static_cast<int>(DIFFICULTY_NORMAL);
    const int easy = static_cast<int>(DIFFICULTY_EASY);
    // Enemy factors are products of a difficulty entry and a mode entry, so a change in either
    // list can move these numbers.
    EXPECT_DOUBLE_EQ(g.enemy_speed_factor(normal, blitz), 1.2);
    EXPECT_DOUBLE_EQ(g.power_cooldown_factor(blitz), 0.5);
    EXPECT_DOUBLE_EQ(g.starting_lives(blitz), 3);
    EXPECT_DOUBLE_EQ(g.enemy_hp_factor(easy, campaign), 0.7);
    EXPECT_DOUBLE_EQ(g.enemy_gold_factor(easy, campaign), 1.2);
    EXPECT_DOUBLE_EQ(g.enemy_speed_factor(static_cast<int>(DIFFICULTY_IMPOSSIBLE), campaign), 1.1);
    const struct {
        double mode, lives;
    } lives[] = {{GAME_MODE_CAMPAIGN, 20}, {GAME_MODE_HEROIC, 1}, {GAME_MODE_IRON, 1}, {GAME_MODE_NO_HEROES, 3}};
    for (const auto& c : lives) EXPECT_EQ(g.starting_lives(static_cast<int>(c.mode)), c.lives) << c.mode;
    // Endless takes the wave data's lives, else 10, never its list entry.
    EXPECT_EQ(g.starting_lives(static_cast<int>(GAME_MODE_ENDLESS)), 10);
    EXPECT_EQ(g.starting_lives(static_cast<int>(GAME_MODE_ENDLESS), 7.0), 7);
    // A null table reads as empty: both factors fall back to 1, and 1 * 1 leaves the enemy's
    // health unchanged.
    EXPECT_DOUBLE_EQ(GameSettings(nullptr).enemy_hp_factor(easy, blitz), 1);
}

TEST(GameSettingsTable, StagesRangesStarsAndHeroLevels) {
    const GameSettings g = game_settings();
    EXPECT_EQ(g.last_level(), 24);
    EXPECT_EQ(g.main_campaign_levels(), 18);
    // Three stars for each of the 24 stages make 72.
    EXPECT_EQ(g.max_stars(), 72);
    // Winning stage 8 opens the range that begins at 19, the first stage after the 18 of the main
    // campaign. Winning stage 18 itself opens nothing.
    EXPECT_EQ(g.stages_opened_by(8), std::vector<int>{19});
    EXPECT_EQ(g.stages_opened_by(13), std::vector<int>{22});
    EXPECT_TRUE(g.stages_opened_by(18).empty());
    EXPECT_EQ(g.unlock_level_of_range("base"), std::nullopt);
    EXPECT_TRUE(g.mode_counts_star(static_cast<int>(GAME_MODE_IRON)));
    EXPECT_TRUE(g.mode_counts_star(static_cast<int>(GAME_MODE_ZQ1)));
    EXPECT_FALSE(g.mode_counts_star(static_cast<int>(GAME_MODE_HEROIC)));
    EXPECT_FALSE(g.mode_counts_star(static_cast<int>(GAME_MODE_CAMPAIGN)));
    // Level n needs threshold n - 1; a hero starting at 5 enters with at least 15000.
    EXPECT_EQ(g.hero_xp_for_level(1), 0);
    EXPECT_EQ(g.hero_xp_for_level(10), 72000);
    // Level 11 would need a tenth threshold, and the list ends at nine.
    EXPECT_EQ(g.hero_xp_for_level(11), std::nullopt);
    EXPECT_EQ(g.hero_entry_xp("hero_varovav", 2000), 15000);
    EXPECT_EQ(g.hero_entry_xp("hero_varovav", 30000), 30000);
    // A hero whose starting level asks for no more than it already has keeps its own experience.
    EXPECT_EQ(g.hero_entry_xp("hero_zudova", 10), 10);
    EXPECT_EQ(g.per_target("max_notifications_show", "phone"), 4);
    EXPECT_EQ(g.per_target("max_notifications_show_stage_heroes", "desktop"), 7);
    // A target that the table does not name gives no value, not the number of some other target.
    EXPECT_EQ(g.per_target("max_notifications_show", "watch"), std::nullopt);
}

TEST(GameSettingsTable, EveryListHasItsModeOrDifficultyLength) {
    const GameSettings g = game_settings();
    const Table& t = *g.table();
    // Lengths are checked because a short list would not fail at run time: a lookup past its end
    // quietly gives a neutral value. Lists per difficulty need 4 entries and lists per mode 8,
    // while 24 and 18 match the stage counts of the whole game and of the main campaign.
    const std::pair<const char*, std::size_t> lists[] = {
        {"difficulty_enemy_hp_max_factor", 4}, {"difficulty_enemy_speed_factor", 4},
        {"difficulty_enemy_gold_factor", 4},   {"hero_xp_gain_per_difficulty_mode", 4},
        {"mode_enemy_speed_factor", 8},        {"mode_power_cooldown_factor", 8},
        {"mode_starting_lives", 8},            {"gold_enemy_factor_per_mode", 8},
        {"gold_initial_factor_per_mode", 8},   {"gems_factor_per_mode", 8},
        {"hero_xp_multipliers_per_mode", 8},   {"power_xp_multipliers_per_mode", 8},
        {"hero_xp_thresholds", 9},             {"powers_xp_thresholds", 5},
        {"gems_per_level", 24},                {"upgrades_points_per_stage", 18},
    };
    for (const auto& [key, n] : lists) {
        const Table* list = t.get(key).if_table();
        // The loop must stop here on a missing list, since the next check dereferences the
        // pointer.
        ASSERT_TRUE(list) << key;
        EXPECT_EQ(list->length(), n) << key;
    }
    EXPECT_GE(t.get("towers_xp_thresholds").as_table()->length(), 9u);
    // Deck overrides are keyed by the mode's number, not by its name.
    const Table& deck = *t.get("deck_overrides").as_table()->get(Key(GAME_MODE_ZQ1)).as_table();
    EXPECT_EQ(deck.get("towers").as_table()->length(), 4u);
    EXPECT_EQ(t.get("max_difficulty"), Value(DIFFICULTY_IMPOSSIBLE));
}

TEST(GameSettingsTable, LoadDropsOtherTargetsEncyclopediaEntriesAndAppliesThePartnerEdition) {
    // The two desktop entries stand next to each other on purpose: a loop going forward would
    // remove "b", step over "c" and leave it in the phone's list.
    const char* text =
        "return {\n"
        "  encyclopedia_enemies = {{name = \"a\"}, {name = \"b\", target = \"desktop\"},\n"
        "                          {name = \"c\", target = \"desktop\"}, {name = \"d\", target = \"phone\"}},\n"
        "  health_bar_colors = {fg = {0, 186, 0, 255}},\n"
        "}\n";
    // Each call parses the text again, because preparing a table changes it in place and the
    // second build must start from the full list.
    const auto read = [&] { return read_notation(text, NotationMode::data).value.as_table(); };
    // Both builds below get these same features, so the bundle id alone decides whether they take
    // effect.
    const Features partner(Table::make_record(
        {{"custom_health_bar_colors", Table::make_record({{"fg", Table::make({1, 2, 3, 255})}})},
         {"voices_muted", true}}));
    const auto names = [](const LoadedGameSettings& s) {
        std::vector<std::string> out;
        for (const Value& e : s.table->get("encyclopedia_enemies").as_table()->array())
            out.push_back(e.as_table()->get("name").as_string());
        return out;
    };

    GameSettingsBuild phone{BuildTarget{"zq6", "phone", "android", ""}, "org.zq6.game", {"cn.dev", "cn.rel"}};
    const LoadedGameSettings on_phone = prepare_game_settings(read(), phone, partner);
    EXPECT_EQ(names(on_phone), (std::vector<std::string>{"a", "d"}));
    EXPECT_FALSE(on_phone.voices_muted);  // not the partner's bundle: its switches do not apply
    EXPECT_EQ(on_phone.table->get("health_bar_colors").as_table()->get("fg"), Value(Table::make({0, 186, 0, 255})));

    // Here the phone entry "d" goes and the untagged "a" stays; the kept entries hold their order.
    // The bundle id matches the second of the two listed, so the colours are replaced and the
    // voices muted.
    GameSettingsBuild cn{BuildTarget{"zq6", "desktop", "windows", ""}, "cn.rel", {"cn.dev", "cn.rel"}};
    const LoadedGameSettings on_partner = prepare_game_settings(read(), cn, partner);
    EXPECT_EQ(names(on_partner), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(on_partner.voices_muted);
    EXPECT_EQ(on_partner.table->get("health_bar_colors").as_table()->get("fg"), Value(Table::make({1, 2, 3, 255})));
}

TEST(GameSettingsTable, MutedVoicesStaySilentWhenTheEffectsVolumeMoves) {
    NullAudioBackend backend;
    LogHub hub{LogOptions{LogLevel::info, false}};
    Random random = Random::from_seed(1);
    SoundDatabase sounds(backend, hub, random);
    mute_taunt_voices(sounds);
    EXPECT_EQ(sounds.get_group_gain("TAUNTS"), 0);
    set_effects_gain(sounds, 0.6, true);
    EXPECT_EQ(sounds.get_group_gain("TAUNTS"), 0);
    EXPECT_EQ(sounds.get_group_gain("SWORDS"), 0.6);
    // Passing false brings the taunts back to 0.4, which shows that the mute lives in the caller's
    // flag and not in the database.
    set_effects_gain(sounds, 0.4, false);
    EXPECT_EQ(sounds.get_group_gain("TAUNTS"), 0.4);
}

TEST(GameSettingsTable, ThePlayersVolumesReachEveryGroupTheyGovern) {
    NullAudioBackend backend;
    LogHub hub{LogOptions{LogLevel::info, false}};
    Random random = Random::from_seed(1);
    SoundDatabase sounds(backend, hub, random);
    // Saved volumes, one out of range; the partner edition's taunts stay muted.
    const TablePtr params = Table::make_record({{"volume_fx", 0.25}, {"volume_music", 1.5}});
    // The effects value 0.25 is within range and is used as it is; the music value 1.5 is clamped
    // to 1.
    apply_sound_volumes(sounds, *params, true);
    for (const char* group : fx_source_groups)
        EXPECT_EQ(sounds.get_group_gain(group), std::string_view(group) == "TAUNTS" ? 0 : 0.25) << group;
    EXPECT_EQ(sounds.get_group_gain("MUSIC"), 1);
    // An absent volume leaves its groups as they are.
    apply_sound_volumes(sounds, *Table::make_record({{"volume_music", 0.5}}), false);
    EXPECT_EQ(sounds.get_group_gain("SWORDS"), 0.25);
    EXPECT_EQ(sounds.get_group_gain("MUSIC"), 0.5);
}

}  // namespace
}  // namespace zq
