// The game's sound data loads whole and every name in it resolves.

#include <gtest/gtest.h>

#include "framework/engine/sound_test_folder.hpp"

namespace zq {
namespace {

class GameSoundData : public ::testing::Test {
protected:
    // The path is relative to the working directory. A failed ASSERT in SetUp skips the test body,
    // so the tests below can rely on loaded tables, and the errors are printed with the failure.
    void SetUp() override { ASSERT_TRUE(rig.db.init("data/sounds")) << ::testing::PrintToString(rig.errors()); }
    sound_test::SoundRig rig;
};

TEST_F(GameSoundData, EverySoundPlaysThroughADefinedSourceGroup) {
    for (const auto& [id, def] : rig.db.sounds()) {
        EXPECT_TRUE(rig.db.source_groups().contains(def.source_group)) << id << " " << def.source_group;
        EXPECT_FALSE(def.files.empty()) << id;
        if (def.ref_counted) {
            EXPECT_TRUE(def.loop) << id << ": a counted sound must loop to be stopped";
        }
    }
    for (const char* g : fx_source_groups) EXPECT_TRUE(rig.db.source_groups().contains(g)) << g;
    EXPECT_TRUE(rig.db.source_groups().contains("MUSIC"));
    // init returns true even when it logs a sound without files or an alias of an unknown group,
    // so the log is checked as well.
    EXPECT_TRUE(rig.errors().empty()) << ::testing::PrintToString(rig.errors());
}

TEST_F(GameSoundData, GroupsNameOnlyDefinedSoundsAndEverySoundIsInAGroup) {
    // An alias is listed under its own name with the shared record, so its sounds are visited
    // twice; the set absorbs the repeats.
    std::set<std::string> grouped;
    for (const auto& [name, group] : rig.db.groups()) {
        for (const auto& id : group->sounds) {
            EXPECT_TRUE(rig.db.sounds().contains(id)) << name << " names " << id;
            grouped.insert(id);
        }
    }
    for (const auto& [id, def] : rig.db.sounds()) EXPECT_TRUE(grouped.contains(id)) << id << " is in no group";
}

// The names must match the data's spelling exactly. EXPECT goes on after a miss, so one run shows
// all the missing names.
TEST_F(GameSoundData, NamesTheSimulationAndTheScreensPlayAreDefined) {
    const char* ids[] = {
        "ArrowSound",    "AssassinGold", "BoltSound",        "BombExplosionSound", "BombShootSound",
        "DeathEplosion", "DeathHuman",   "FireballHit",      "FireballRelease",    "GUITowerBuilding",
        "GUITowerSell",  "GUITowerOpenDoor", "HeroLevelUp",  "HitSound",           "MeleeSword",
        "MissileHit",    "RTWaterExplosion", "MusicBattlePrep_01", "MusicBattlePrep_24",
    };
    for (const char* id : ids) EXPECT_TRUE(rig.db.sounds().contains(id)) << id;
    for (const char* g : {"common", "enemies_T1", "terrain_1_common", "music_stage01", "music_stage24", "stage_01",
                          "tower_wizard"}) {
        EXPECT_NE(rig.db.group(g), nullptr) << g;
    }
}

}  // namespace
}  // namespace zq
