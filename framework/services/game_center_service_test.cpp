// The Game Center adapter over a scripted game kit library and the game's
// service id table: one start for two roles, status from the start on,
// unlocks by the game's ids, the achievement sync, the cached list, and an
// endless defeat's score on its board.
#include "framework/services/game_center_service.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/core/file_io.hpp"
#include "framework/persist/persist_test_kit.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

// Writes its calls, ach_get_cached excepted, into a journal it only borrows. The journal belongs
// to the fixture, so a test can still read the "shutdown" entry after the service has given the
// library up.
struct FakeGameKit final : GameKitLibrary {
    explicit FakeGameKit(std::vector<std::string>& journal) : calls(journal) {}
    // The comma operator logs the call first and then yields the answer; init_ok decides whether
    // the library claims to have started.
    bool initialize() override { return calls.push_back("initialize"), init_ok; }
    void shutdown() override { calls.push_back("shutdown"); }
    // Answers 1 for any id, so the sync test hands its own statuses to the callback instead of
    // waiting for this one to change.
    int get_request_status(int rid) override { return calls.push_back("status " + std::to_string(rid)), 1; }
    void delete_request(int rid) override { calls.push_back("delete " + std::to_string(rid)); }
    bool ach_unlock(const std::string& id) override { return calls.push_back("unlock " + id), true; }
    bool ach_reset_all() override { return calls.push_back("reset"), true; }
    std::optional<std::string> ach_get_cached() override { return cached; }
    int create_request_ach_sync() override { return calls.push_back("sync"), sync_id; }
    void ach_show() override { calls.push_back("show"); }
    void lb_submit_score(const std::string& board, int score) override {
        calls.push_back("score " + board + " " + std::to_string(score));
    }
    void lb_show_board(const std::string& board) override { calls.push_back("board " + board); }

    std::vector<std::string>& calls;
    bool init_ok = true;
    std::optional<std::string> cached;
    int sync_id = 4;
};

// The path is relative, so the test depends on the directory it runs in. The one board added sits
// under level 3, difficulty 2, the pair the endless test sends.
TablePtr game_ids_with_boards() {
    const SizedRead text = read_file_by_size("data/platform_services_ids.tbl", 1 << 20);
    const ReadResult r = read_notation(text.text.value_or(""), NotationMode::data);
    EXPECT_TRUE(r.ok());
    TablePtr ids = r.value.as_table();
    // The game's table has no boards; a build with the role adds them.
    ids->get("gamecenter").as_table()->set("leaderboards", Value(persist_test::tbl(R"({[3] = {[2] = "board_3_2"}})")));
    return ids;
}

class GameCenter : public persist_test::SaveFolderKit {
protected:
    // Both clocks read the fixture's now, so a test knows beforehand which time the service will
    // record. With loads false the loader returns null, as for a library that cannot be loaded.
    std::unique_ptr<GameCenterService> make(bool loads = true) {
        CloudServiceDeps deps{bus, *storage, [this] { return static_cast<double>(now); },
                              [this] { return static_cast<double>(now); }, Value(settings), game_ids_with_boards};
        return std::make_unique<GameCenterService>(
            [this, loads]() -> std::unique_ptr<GameKitLibrary> {
                if (!loads) return nullptr;
                auto lib = std::make_unique<FakeGameKit>(journal);
                // Taken before ownership moves to the service, and usable only while the service
                // still holds the library.
                kit = lib.get();
                return lib;
            },
            std::move(deps), Logger(hub, "platform_services_gamecenter"));
    }
    std::vector<std::string> journal;
    FakeGameKit* kit = nullptr;
};

TEST_F(GameCenter, TwoRolesInitialiseOnceAndTheStatusHoldsFromTheStart) {
    auto gc = make();
    EXPECT_FALSE(gc->get_status().truthy());
    ASSERT_TRUE(gc->init("achievements", Value()));
    ASSERT_TRUE(gc->init("leaderboards", Value()));
    // Still a single entry after two inits: the second role joins the library that the first one
    // started.
    EXPECT_EQ(journal, std::vector<std::string>{"initialize"});
    EXPECT_EQ(gc->names, (std::vector<std::string>{"achievements", "leaderboards"}));
    EXPECT_TRUE(gc->get_status().truthy());
    // Naming one role stops the whole service, so the status turns false although "leaderboards"
    // was started too.
    gc->shutdown(std::string("achievements"));
    EXPECT_EQ(journal.back(), "shutdown");
    EXPECT_FALSE(gc->get_status().truthy());
    auto missing = make(false);
    EXPECT_FALSE(missing->init("achievements", Value()));
    // Counted before the next failing init, so whatever that one logs does not disturb the 1.
    EXPECT_EQ(lines_with(LogLevel::error, "Error loading zgamekit library"), 1u);
    EXPECT_FALSE(missing->init("achievements", Value(persist_test::tbl(R"({id = "gamecenter"})"))));
}

TEST_F(GameCenter, UnlocksUseTheGamesIdsAndNeedTheStart) {
    auto gc = make();
    // Before init an unlock ends in an error line and not in a library call.
    gc->unlock_achievement("COWARD_SPIES");
    EXPECT_EQ(lines_with(LogLevel::error, "zgamekit not initialized"), 1u);
    ASSERT_TRUE(gc->init("achievements", Value()));
    const std::array<Value, 1> granted{Value("COWARD_SPIES")};
    // Goes through the bus to show that init subscribed the service. The id table turns
    // COWARD_SPIES into the longer id the library receives.
    bus.emit("got-achievement", granted);
    EXPECT_EQ(journal.back(), "unlock zq6game.a.COWARD_SPIES");
    gc->unlock_achievement("NOT_A_ROW");
    EXPECT_EQ(lines_with(LogLevel::error, "gkw achievement id missing for NOT_A_ROW"), 1u);
}

TEST_F(GameCenter, TheSyncAndTheCachedList) {
    auto gc = make();
    ASSERT_TRUE(gc->init("achievements", Value()));
    std::vector<std::string> finished;
    // The three arguments are packed into one table and written as text, so a single comparison
    // covers the service name, the outcome and the request id.
    Subscription s = bus.subscribe(std::string(SGN_PS_SYNC_ACHIEVEMENTS_FINISHED), [&](std::span<const Value> a) {
        finished.push_back(write_notation(Value(Table::make({a[0], a[1], a[2]}))));
    });
    // Status 0 stands for a sync that worked and 3 for one that failed.
    for (int status : {0, 3}) {
        const std::optional<int> rid = gc->sync_achievements();
        ASSERT_EQ(rid, 4);
        PendingRequest* r = pending_of(*gc).find(4);
        // No registry runs here, so the test calls back and then cancels by hand, in that order.
        // The cancel matters because the fake gives out id 4 again on the next pass.
        r->callback(status, *r);
        gc->cancel_request(4);
        // A good sync stores the current time as a number; the failed one after it replaces that
        // time with false.
        EXPECT_EQ(gc->get_sync_status().get("achievements"), status == 0 ? Value(static_cast<double>(now)) : Value(false));
    }
    EXPECT_EQ(finished, (std::vector<std::string>{R"({"achievements",true,4})", R"({"achievements",false,4})"}));
    // A negative id means the library refused: the caller gets none and no record stays pending.
    kit->sync_id = -2;
    EXPECT_FALSE(gc->sync_achievements());
    EXPECT_TRUE(pending_of(*gc).empty());
    // No cached text and an empty text both give an empty list, not a list holding one empty id.
    for (const std::optional<std::string>& cached : {std::optional<std::string>{}, std::optional<std::string>{""}})
        EXPECT_TRUE((kit->cached = cached, gc->list_achievements()).empty());
    kit->cached = "a.one,a.two";
    EXPECT_EQ(gc->list_achievements(), (std::vector<std::string>{"a.one", "a.two"}));
}

TEST_F(GameCenter, OnlyAnEndlessDefeatPostsItsScore) {
    auto gc = make();
    ASSERT_TRUE(gc->init("leaderboards", Value()));
    // The two runs differ only in their mode, so the mode alone explains why one is posted.
    for (double mode : {GAME_MODE_CAMPAIGN, GAME_MODE_ENDLESS}) {
        const std::array<Value, 1> run{Value(Table::make_record(
            {{"level_mode", mode}, {"level_idx", 3}, {"level_difficulty", 2}, {"player_score", 900.5}}))};
        bus.emit("game-defeat", run);
    }
    // One score line for two defeats: the campaign run left no trace. Level 3 at difficulty 2
    // finds board_3_2, and 900.5 reaches the library as the whole number 900.
    EXPECT_EQ(journal, (std::vector<std::string>{"initialize", "score board_3_2 900"}));
}

}  // namespace
}  // namespace zq
