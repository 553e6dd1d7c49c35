// The achievements engine over a real save folder: counters by each check,
// a grant written to the slot file before it is announced and made once,
// names without a row, the end-of-run save, and a new storage reading it all
// back.
#include "game/progress/achievements.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "framework/core/file_io.hpp"
#include "framework/persist/storage.hpp"
#include "framework/persist/storage_io.hpp"
#include "framework/shell/features.hpp"
#include "game/progress/storage_slots.hpp"

namespace zq {
namespace {

// A save folder of the test's own with the game's new-slot table, and slot 1 active.
struct SaveFolder {
    // Takes the folder by path, so a second SaveFolder on the same path reads what the first one
    // wrote. The body needs the members above it: `hub` is declared before `signals`, which logs
    // to it, and `storage` comes after `io`, so the storage is destroyed while the io it was given
    // still exists. The `data/` paths are relative, so the tests must run from the directory that
    // holds `data`.
    explicit SaveFolder(std::filesystem::path dir) : folder(std::move(dir)) {
        std::string why;
        slot_template = load_slot_template("data/slot_template.tbl", &why);
        EXPECT_TRUE(slot_template) << why;
        settings = read_shell_table("data/game_settings.tbl").table;
        io = std::make_unique<GenericStorageIo>(fs, folder, hub);
        EXPECT_TRUE(io->start());
        storage = std::make_unique<Storage>(
            *io, &signals, hub, StorageConfig{settings, slot_template, nullptr, false, "zq6-desktop-test", "zq6"});
    }
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    std::filesystem::path folder;
    SignalBus signals{Logger(hub, "signals")};
    PosixFileSystem fs;
    TablePtr slot_template, settings;
    std::unique_ptr<GenericStorageIo> io;
    std::unique_ptr<Storage> storage;
};

// The process id and test name keep parallel runs and neighbouring tests out of each other's
// saves, and `remove_all` clears what an earlier run with the same id left. It must be called
// while a test is running, because gtest has no current test info outside one. The folder is not
// created here.
std::filesystem::path fresh_folder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("zq-ach-" + std::to_string(::getpid()) + "-" + info->name());
    std::filesystem::remove_all(dir);
    return dir;
}

// `std::nullopt` stands for a row without a goal, which is a different case from a goal of 0.
AchievementRow row(std::string name, std::optional<double> goal) {
    AchievementRow r;
    r.name = std::move(name);
    r.goal = goal;
    r.reward = 50;
    return r;
}

class AchievementsEngineTest : public ::testing::Test {
protected:
    // The order matters: the slot must exist before it can be made active, and the engine and the
    // listener must be in place before `set_active_slot`, because the engine takes up the slot's
    // records at that change. A failed ASSERT here makes gtest skip the test body but still run
    // TearDown.
    void SetUp() override {
        disk = std::make_unique<SaveFolder>(fresh_folder());
        disk->hub.add_sink(captured);
        ASSERT_TRUE(disk->storage->create_slot(1));
        slots = std::make_unique<StorageSaveSlots>(*disk->storage);
        engine = std::make_unique<AchievementsEngine>(
            disk->hub, disk->signals, *slots,
            std::vector<AchievementRow>{row("COUNT_20", 20), row("FLAGS_7", 7), row("HIGH_100", 100),
                                        row("NO_GOAL", std::nullopt), row("LAP_30", 30)});
        engine->init();
        // Runs inside the emit, so the second storage sees the folder exactly as it is when the
        // grant is announced. Each signal adds one entry to `granted` and one to
        // `on_disk_at_signal`, which keeps the two lists in step by index.
        heard = disk->signals.subscribe("got-achievement", [this](std::span<const Value> args) {
            granted.push_back(std::string(args[0].string_or("")));
            // What a fresh storage on the folder reads at the moment of the signal.
            SaveFolder again(disk->folder);
            const TablePtr slot = again.storage->load_slot(1);
            const Table* earned = slot ? slot->get("achievements").if_table() : nullptr;
            on_disk_at_signal.push_back(earned && earned->get(args[0].string_or("")).truthy());
        });
        ASSERT_TRUE(disk->storage->set_active_slot(1));
    }
    // The engine goes first, while the signals and slots it refers to are still there. The
    // `error_code` overload keeps a failed removal from throwing out of the teardown.
    void TearDown() override {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(disk->folder, ec);
    }
    // Opens another storage so that the answer comes from the file and not from a table the first
    // storage holds in memory.
    TablePtr slot_on_disk() {
        SaveFolder again(disk->folder);
        return again.storage->load_slot(1);
    }

    std::shared_ptr<CaptureSink> captured = std::make_shared<CaptureSink>();
    std::unique_ptr<SaveFolder> disk;
    std::unique_ptr<StorageSaveSlots> slots;
    std::unique_ptr<AchievementsEngine> engine;
    Subscription heard;
    std::vector<std::string> granted;
    std::vector<bool> on_disk_at_signal;
};

TEST_F(AchievementsEngineTest, EachCheckGrantsOnlyOnTheStepItsRuleNames) {
    // `count` is the total after the step, not its increment. `granted` is checked twice, as one
    // new signal and as `have()`, so a step that expects false must come before the one that earns
    // the same id.
    struct Step {
        const char* what;
        std::function<void(AchievementsEngine&)> act;
        const char* id;
        double count;
        bool granted;
    };
    // The steps share one engine and build on each other: 19 + 1 reaches 20, and flags 1, 2 and 4
    // combine to 7. For a lap the count is the stored start time, hence 10 in both rows. 40.0 -
    // 10.0 is exactly the goal of 30 and earns nothing, while 39.9 - 10.0 = 29.9 does, so a lap
    // must be strictly shorter than its goal.
    const std::vector<Step> steps{
        {"inc to 19", [](auto& e) { e.inc("COUNT_20", 19); }, "COUNT_20", 19, false},
        {"inc_check crosses 20", [](auto& e) { e.inc_check("COUNT_20"); }, "COUNT_20", 20, true},
        {"flags 1 and 2 give 3", [](auto& e) { e.flag_check("FLAGS_7", 1), e.flag_check("FLAGS_7", 2); }, "FLAGS_7", 3, false},
        {"flag 4 gives 7", [](auto& e) { e.flag_check("FLAGS_7", 4); }, "FLAGS_7", 7, true},
        {"high 99", [](auto& e) { e.high_check("HIGH_100", 99); }, "HIGH_100", 99, false},
        {"high 100", [](auto& e) { e.high_check("HIGH_100", 100); }, "HIGH_100", 100, true},
        {"ge_check without a goal", [](auto& e) { e.ge_check("NO_GOAL", 1); }, "NO_GOAL", 0, true},
        {"lap of 30 s", [](auto& e) { e.lap_start("LAP_30", 10.0), e.lap_check("LAP_30", 40.0); }, "LAP_30", 10, false},
        {"lap of 29.9 s", [](auto& e) { e.lap_start("LAP_30", 10.0), e.lap_check("LAP_30", 39.9); }, "LAP_30", 10, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::size_t before = granted.size();
        s.act(*engine);
        EXPECT_EQ(engine->get_count(s.id), s.count);
        // `granted` is append-only, so the unsigned subtraction cannot wrap, and a double
        // announcement shows up as 2.
        EXPECT_EQ(granted.size() - before, s.granted ? 1u : 0u);
        EXPECT_EQ(engine->have(s.id), s.granted);
    }
    // Past the goal nothing grants again; a bit outside the goal never matches.
    const std::size_t all = granted.size();
    // This call moves the counter from 20 to 21, so it starts at the goal instead of below it.
    engine->inc_check("COUNT_20");
    engine->high_check("HIGH_100", 100);
    EXPECT_FALSE(engine->high("HIGH_100", 100)) << "an equal value is no new highest";
    EXPECT_EQ(granted.size(), all);
}

TEST_F(AchievementsEngineTest, AStepOfAnySizeCrossesTheGoalOnceAndACounterPastItNever) {
    engine->inc("COUNT_20", 18);
    // 18 + 5 = 23 jumps over 20 without landing on it, so a check for equality with the goal would
    // fail here.
    engine->inc_check("COUNT_20", 5);
    EXPECT_EQ(granted, std::vector<std::string>{"COUNT_20"});
    // `flag` sets the bit without checking the goal. With 8 already set, the next flags give 9, 11
    // and 15, so the value is never the 7 that the row asks for, although all three of its bits
    // end up set.
    engine->flag("FLAGS_7", 8);
    for (double f : {1, 2, 4}) engine->flag_check("FLAGS_7", f);
    EXPECT_EQ(engine->get_count("FLAGS_7"), 15);
    EXPECT_FALSE(engine->have("FLAGS_7"));
}

TEST_F(AchievementsEngineTest, AGrantIsInTheSlotFileBeforeItsSignalAndIsMadeOnce) {
    // `got` grants directly, without a counter or a goal. The engine is not dirty afterwards
    // because the grant has already been saved.
    engine->got("NO_GOAL");
    ASSERT_EQ(granted, std::vector<std::string>{"NO_GOAL"});
    EXPECT_EQ(on_disk_at_signal, std::vector<bool>{true});
    engine->got("NO_GOAL");
    EXPECT_EQ(granted.size(), 1u) << "a second grant is announced again";
    EXPECT_FALSE(engine->dirty());
}

TEST_F(AchievementsEngineTest, ANameWithoutARowWarnsOnceAndChangesNothing) {
    // Six calls through two different methods must share one warning, so the engine has to
    // remember the name and not just the call.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(engine->inc_check("ROCKETEER"));
        engine->got("ROCKETEER");
    }
    // A second unknown name gets its own warning, which the count below leaves out because it
    // matches on ROCKETEER.
    engine->inc_check("CLUSTERED");
    int warnings = 0;
    for (const std::string& line : captured->texts(LogLevel::warning)) {
        warnings += line.find("achievement with id ROCKETEER not found") != std::string::npos;
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(granted.empty());
    EXPECT_FALSE(engine->dirty());
    // The file is read as well as `dirty()`, to show that no entry was made under the unknown
    // name.
    const TablePtr slot = slot_on_disk();
    const Table* counters = slot->get("achievement_counters").if_table();
    ASSERT_TRUE(counters);
    EXPECT_TRUE(counters->get("ROCKETEER").is_nil());
}

TEST_F(AchievementsEngineTest, CountersReachTheFileAtTheEndOfARunAndANewStorageReadsThemBack) {
    // 7 is below the goal of 20, so no grant happens that would save the slot and carry the
    // counter with it.
    engine->inc_check("COUNT_20", 7);
    const TablePtr first = slot_on_disk();
    const Table* before = first->get("achievement_counters").if_table();
    EXPECT_TRUE(before && before->get("COUNT_20").is_nil()) << "a counter is written at once";
    disk->signals.emit("game-victory-after", {});
    EXPECT_FALSE(engine->dirty());
    engine->got("NO_GOAL");

    // This folder object has its own hub and signal bus, so the second engine hears its own
    // storage's slot change and nothing from the first engine.
    SaveFolder again(disk->folder);
    const TablePtr slot = again.storage->load_slot(1);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->get("achievement_counters").if_table()->get("COUNT_20"), Value(7));
    EXPECT_TRUE(slot->get("achievements").if_table()->get("NO_GOAL").truthy());

    // An engine over the new storage takes the slot's records at the slot change.
    StorageSaveSlots slots2(*again.storage);
    AchievementsEngine other(again.hub, again.signals, slots2, {row("COUNT_20", 20), row("NO_GOAL", std::nullopt)});
    // `init` has to come before `set_active_slot`, otherwise the engine would miss the change from
    // which it loads its records.
    other.init();
    ASSERT_TRUE(again.storage->set_active_slot(1));
    EXPECT_EQ(other.get_count("COUNT_20"), 7);
    EXPECT_TRUE(other.have("NO_GOAL"));
}

TEST_F(AchievementsEngineTest, ASaveWithNothingChangedWritesNothing) {
    int saves = 0;
    // Subscribed after SetUp has finished, so saves made while creating and activating the slot
    // are not counted.
    Subscription s = disk->signals.subscribe("slot-saved", [&saves](std::span<const Value>) { ++saves; });
    for (const char* end : {"game-victory-after", "game-defeat-after", "game-quit", "game-restart"})
        disk->signals.emit(end, {});
    EXPECT_EQ(saves, 0);
    // One change makes the engine dirty, and the next end-of-run signal turns that into exactly
    // one save.
    engine->inc("COUNT_20");
    disk->signals.emit("game-defeat-after", {});
    EXPECT_EQ(saves, 1);
}

// These numbers pin the shipped data file: adding, removing or reordering rows there means
// updating them here. The read is asserted first because the table is dereferenced right after.
TEST(AchievementsTable, TheGameTableHasSixtyRowsAndFiftyForTheCensoredBuild) {
    const ShellTableRead r = read_shell_table("data/achievements_data.tbl");
    ASSERT_TRUE(r.ok()) << r.error;
    const std::vector<AchievementRow> all = read_achievement_rows(*r.table, "desktop", false);
    EXPECT_EQ(all.size(), 60u);
    EXPECT_EQ(read_achievement_rows(*r.table, "desktop", true).size(), 50u);
    for (const AchievementRow& a : all) {
        EXPECT_GT(a.icon, 0) << a.name;
        EXPECT_GT(a.reward, 0) << a.name;
    }
    EXPECT_EQ(all.front().name, "PERFECT_BEGINNING");
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const AchievementRow& a) { return a.goal.has_value(); }), 25);
}

// Row A has no targets and B lists only `phone`. Phone censored drops A and keeps B; desktop
// censored drops both, A for the censoring and B for its target; desktop uncensored keeps A alone.
TEST(AchievementsTable, ARowWithTargetsStaysOnlyForThemEvenWhenCensored) {
    const TablePtr t = Table::make();
    t->push(Value(Table::make_record({{"name", "A"}, {"censored_cn", true}})));
    const TablePtr targets = Table::make();
    targets->push(Value("phone"));
    t->push(Value(Table::make_record({{"name", "B"}, {"censored_cn", true}, {"targets", Value(targets)}})));
    EXPECT_EQ(read_achievement_rows(*t, "phone", true).size(), 1u);
    EXPECT_EQ(read_achievement_rows(*t, "desktop", true).size(), 0u);
    EXPECT_EQ(read_achievement_rows(*t, "desktop", false).size(), 1u);
}

}  // namespace
}  // namespace zq
