// Every mode the level select offers on a stage plays, on the game's own
// map data, wave sheets and stages: a slot that has won every stage in the
// campaign with stars to spare is offered each mode the map does not block;
// the offered mode's sheet reads clean, the stage opens with its gold and a
// wave count above zero, and the modes that only the level select opens
// (blitz, tower rush, hero party) are played by the automatic player to a
// victory. A mode the map blocks is not offered.
#include <gtest/gtest.h>

#include <string>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/core/log.hpp"
#include "framework/persist/storage.hpp"
#include "framework/sim/store.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/map/level_select_rules.hpp"
#include "game/map/level_select_test_kit.hpp"
#include "game/screens/data_tables.hpp"
#include "game/screens/map_data.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq {
namespace {

constexpr int k_stages = 24;

TablePtr loaded(const char* file) {
    LoadedTable t = load_data_table(file);
    EXPECT_TRUE(t.table) << file << ": " << t.error;
    return t.table ? t.table : Table::make();
}

// A slot that has won every stage of the game in the campaign.
TablePtr every_stage_won() {
    std::string why;
    TablePtr slot = load_slot_template("data/slot_template.tbl", &why);
    EXPECT_TRUE(slot) << why;
    slot = slot ? slot->deep_copy() : Table::make();
    for (int stage = 1; stage <= k_stages; ++stage) level_select_kit::win(*slot, stage, GAME_MODE_CAMPAIGN, 2);
    return slot;
}

bool opened_only_by_the_level_select(double mode) {
    return mode == GAME_MODE_BLITZ || mode == GAME_MODE_NO_HEROES || mode == GAME_MODE_EXTRA_HEROES;
}

class OfferedModes : public ::testing::TestWithParam<int> {};

TEST_P(OfferedModes, EachOfferedModeOpensWithWavesAndEnds) {
    const int stage = GetParam();
    const std::string level = zq::format("level%02d", stage);
    const MapData map(loaded("data/map_data.tbl"));
    const TablePtr rewards = loaded("data/progression_rewards.tbl");
    const TablePtr slot = every_stage_won();
    const ModeProgress progress{slot.get(), 3.0 * k_stages, rewards.get()};

    for (const LevelSelectMode& m : level_select_modes()) {
        SCOPED_TRACE(zq::format("%s, mode %s", level, m.title));
        const ModeAvailability offered = mode_availability(map, stage, m.mode, progress);
        if (map.is_mode_blocked(stage, m.mode)) {
            EXPECT_FALSE(offered.available) << "the map blocks the mode, the level select offers it";
            continue;
        }
        ASSERT_TRUE(offered.available) << offered.key;

        // The sheet: read without a warning or an error, with waves and gold.
        LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
        WaveDb sheet(hub, std::filesystem::path("data/waves"), /*developer_build=*/false);
        ASSERT_TRUE(sheet.load(level, m.mode, Value())) << "no wave sheet loads";
        EXPECT_FALSE(sheet.parse_errors()) << (*sheet.parse_errors()).front();
        EXPECT_GT(sheet.groups_count(), 0);
        EXPECT_GT(sheet.starting_gold(), 0);

        // The stage as the player meets it: the HUD's gold and wave count.
        StageRunOptions o = game::stage_play_kit::quiet_play_options(level, 1);
        o.mode = m.mode;
        o.auto_player = true;
        game::StrictStageRun run(game::stage_play_kit::program(), o);
        run.tick();
        EXPECT_GT(run.store().player_gold, 0);
        EXPECT_EQ(run.store().wave_group_total, sheet.groups_count());
        if (!opened_only_by_the_level_select(m.mode)) {
            EXPECT_EQ(run.report().errors, 0);
            continue;
        }
        while (!run.over()) run.tick();
        const StageReport r = run.report();
        EXPECT_EQ(r.outcome, "victory");
        EXPECT_TRUE(r.waves_finished);
        EXPECT_EQ(r.errors, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, OfferedModes, ::testing::Range(1, k_stages + 1),
                         [](const ::testing::TestParamInfo<int>& p) { return zq::format("Stage%02d", p.param); });

}  // namespace
}  // namespace zq
