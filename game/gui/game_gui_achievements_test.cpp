// Achievements earned in a real stage over a real save folder: stage 1 won
// with its plan (towers by the plan's player commands, waves called from
// the GUI's flag, the cow tapped through the GUI) grants what it earns, the
// notice shows each grant, and a new storage on the folder reads it back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "framework/core/file_io.hpp"
#include "framework/persist/storage_io.hpp"
#include "framework/sim/tower_upgrade_system.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/progress/achievements.hpp"
#include "game/progress/storage_slots.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// A save folder of the test's own with the game's new-slot table.
struct Saves {
    Saves(std::filesystem::path dir, LogHub& hub, SignalBus* bus) : folder(std::move(dir)) {
        std::string why;
        TablePtr tpl = load_slot_template("data/slot_template.tbl", &why);
        EXPECT_TRUE(tpl) << why;
        io = std::make_unique<GenericStorageIo>(fs, folder, hub);
        EXPECT_TRUE(io->start());
        storage = std::make_unique<Storage>(*io, bus, hub,
                                            StorageConfig{read_shell_table("data/game_settings.tbl").table, tpl,
                                                          nullptr, false, "zq6-desktop-test", "zq6"});
    }
    std::filesystem::path folder;
    PosixFileSystem fs;
    std::unique_ptr<GenericStorageIo> io;
    std::unique_ptr<Storage> storage;
};

Vec2 rect_centre(const Entity& e) {
    const Rect& r = e.ui->click_rect;
    return {e.pos->x + r.pos.x + r.size.x / 2, e.pos->y + r.pos.y + r.size.y / 2};
}

TEST(GameGuiAchievements, WinningStageOneGrantsWhatItEarnsShowsTheNoticeAndKeepsItInTheSlotFile) {
    GuiPlay play(GuiPlayOptions{.level = "level01"});
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zq-ach-stage-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    Saves saves(dir, play.hub, &play.signals);
    ASSERT_TRUE(saves.storage->create_slot(1));
    StorageSaveSlots slots(*saves.storage);
    AchievementsEngine engine(play.hub, play.signals, slots,
                              read_achievement_rows_file("data/achievements_data.tbl", "desktop", false,
                                                         Logger(play.hub, "test")));
    engine.init();
    ASSERT_TRUE(saves.storage->set_active_slot(1));
    play.shared.slots = &slots;
    play.shared.achievements = &engine.stage_face();
    play.start();
    // The screen lets go of the engine before the engine goes.
    struct Detach {
        GuiPlay& p;
        ~Detach() {
            if (p.game) p.game->destroy();
        }
    } detach{play};

    std::vector<std::string> granted, noticed;
    Subscription heard = play.signals.subscribe(
        "got-achievement", [&granted](std::span<const Value> a) { granted.emplace_back(a[0].string_or("")); });
    int killed = 0;
    Subscription kills = play.signals.subscribe("entity-killed", [&](std::span<const Value> a) {
        const EntityPtr e = find_entity(play.store(), static_cast<EntityId>(a[0].number_or(0)));
        killed += e && e->enemy && !e->soldier;
    });

    const std::vector<PlanAction> plan = read_plan("game/stages/testdata/level01_plan.tbl");
    const Logger log(play.hub, "plan");
    std::size_t next = 0;
    int cow_taps = 0;
    const bool over = play.play_until([&] {
        // A build waits, as a player would, until its price is there: the
        // stage's tutorial offers the first wave later than the plan's runner calls it.
        // One build a frame: the gold goes when the upgrade system takes it.
        if (next < plan.size() && plan[next].at <= play.store().tick_ts) {
            const EntityPtr spot = tower_on_holder(play.store(), plan[next].holder);
            const std::optional<double> cost =
                spot ? tower_upgrade_cost(play.db, *spot, plan[next].template_name, log) : std::nullopt;
            if (!cost || *cost <= play.store().player_gold) apply_plan_action(plan[next++], play.store(), log);
        }
        if (!play.gui->notification_shown().empty()) play.key("escape");
        if (play.shown("wave_flag")) play.click_view("wave_flag");
        if (const EntityPtr cow = play.find("decal_stage_01_cow");
            cow && cow_taps < 3 && cow->ui && cow->ui->can_click && !cow->ui->clicked) {
            play.click_world(rect_centre(*cow));
            ++cow_taps;
        }
        if (const std::string shown = play.gui->achievement_shown();
            !shown.empty() && std::find(noticed.begin(), noticed.end(), shown) == noticed.end())
            noticed.push_back(shown);
        return !play.store().game_outcome.is_nil();
    }, 600);
    ASSERT_TRUE(over) << "the stage did not end";
    ASSERT_TRUE(play.store().game_outcome.if_table()->get("victory").truthy());
    EXPECT_EQ(play.store().game_outcome.if_table()->get("stars"), Value(3));
    play.play_until([&] {
        if (const std::string shown = play.gui->achievement_shown();
            !shown.empty() && std::find(noticed.begin(), noticed.end(), shown) == noticed.end())
            noticed.push_back(shown);
        return noticed.size() >= granted.size();
    }, 30);

    EXPECT_EQ(granted, (std::vector<std::string>{"COWARD_SPIES", "PERFECT_BEGINNING"}));
    EXPECT_EQ(noticed, granted) << "every grant shows its notice";

    Saves again(dir, play.hub, nullptr);
    const TablePtr slot = again.storage->load_slot(1);
    ASSERT_TRUE(slot);
    const Table* earned = slot->get("achievements").if_table();
    const Table* counters = slot->get("achievement_counters").if_table();
    ASSERT_TRUE(earned && counters);
    for (const std::string& id : granted) EXPECT_TRUE(earned->get(id).truthy()) << id;
    EXPECT_GT(killed, 100);
    EXPECT_EQ(counters->get("MIGHTY_I"), Value(killed));
    EXPECT_EQ(counters->get("MIGHTY_III"), Value(killed));
    EXPECT_EQ(counters->get("MASTER_ARCHITECT"), Value(7)) << "the plan builds seven level-1 towers";
    EXPECT_EQ(counters->get("YOURE_AN_ALL_STAR"), Value(3));
    EXPECT_EQ(counters->get("DEFENDER_OF_THE_PAST"), Value(1)) << "stage 1 of the first area at 3 stars";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zq
