// The Play Games adapter over a scripted native side and a save folder in
// memory, finishing each request as the registry does (status, callback,
// cancel): the start and its roles, pushes only on synced saves, refused
// requests, the three-slot sync by progress in both orders with nothing
// lost, and the achievement and board lookups on the game's id table.
#include "framework/services/play_games_service.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/core/file_io.hpp"
#include "framework/persist/persist_test_kit.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

// Reads the game's own id table, so the lookups run against real data. ASSERT macros need a void
// function, so a failed read is recorded with EXPECT and the helper goes on to return null when
// the notation does not parse.
TablePtr game_service_ids() {
    const SizedRead text = read_file_by_size("data/platform_services_ids.tbl", 1 << 20);
    EXPECT_TRUE(text.text) << text.error;
    const ReadResult r = read_notation(text.text.value_or(""), NotationMode::data);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value.as_table() : nullptr;
}

// Joins a save folder in memory with a fake native layer. A test builds its service with make(),
// chooses native answers with set(), and ends a request with finish(), which stands in for the
// registry's polling.
class PlayGames : public persist_test::SaveFolderKit {
protected:
    PlayGames() {
        set("initService", true);
        subs.push_back(bus.subscribe(std::string(SGN_PS_SYNC_SLOTS_FINISHED), [this](std::span<const Value> a) {
            // The four arguments are written as one text, so a single string comparison checks
            // their values and their order.
            finished.push_back(write_notation(Value(Table::make({a[0], a[1], a[2], a[3]}))));
        }));
    }

    // The id source can be swapped to try a table without the needed entry. Both clocks read
    // `now`, so a sync time can be compared with it exactly.
    std::unique_ptr<PlayGamesService> make(std::function<TablePtr()> ids = game_service_ids) {
        CloudServiceDeps deps{bus, *storage, [this] { return static_cast<double>(now); },
                              [this] { return static_cast<double>(now); }, Value(settings), std::move(ids)};
        return std::make_unique<PlayGamesService>(bridge, std::move(deps), Logger(hub, "platform_services_gps"));
    }
    // What the registry does when a request's status is final.
    void finish(PlayGamesService& s, int rid, int status) {
        PendingRequest* r = pending_of(s).find(rid);
        ASSERT_TRUE(r);
        // The callback runs before the cancel, because cancel_request removes the record that r
        // points to.
        if (r->callback) r->callback(status, *r);
        s.cancel_request(rid);
    }
    // The fake keeps every answer given; a test's new answer replaces them.
    void set(const std::string& method, Value v) {
        fake.answers.erase(method);
        fake.answer(method, std::move(v));
    }
    // Counts by native method name, such as createRequestPushSlot, and not by the operation name
    // create_request_push_slot that the service passes to the bridge.
    std::size_t calls_of(std::string_view method) const {
        std::size_t n = 0;
        for (const NativeCall& c : fake.calls) n += c.method == method;
        return n;
    }
    // A slot with `stars` campaign stars on stage 1.
    TablePtr slot_with(double stars, double gems) {
        // Stars decide the progress, while gems only mark the copy, so a test can tell which of
        // two slots survived.
        TablePtr s = storage->new_slot(1);
        s->set("levels", Value(persist_test::tbl(("{[1] = {[1] = 1, stars = " + std::to_string(stars) + "}}").c_str())));
        s->set("gems", gems);
        return s;
    }

    FakeNativeLayer fake;
    // Declared after the fake it is built on, since members are constructed in order of
    // declaration.
    NativeBridge bridge{fake, Logger(hub, "jni_android")};
    std::vector<std::string> finished;
};

TEST_F(PlayGames, TwoRolesStartTheNativeServiceOnceOnTheSecondGeneration) {
    auto gps = make();
    ASSERT_TRUE(gps->init("achievements", Value(persist_test::tbl("{version = 2}"))));
    ASSERT_TRUE(gps->init("cloudsave", Value(persist_test::tbl("{version = 2}"))));
    EXPECT_EQ(calls_of("initService"), 1u);
    // The version in the params has changed the id from 1 to 9 before the first native call.
    EXPECT_EQ(fake.calls.front().args, std::vector<Value>{Value(9)});
    EXPECT_EQ(gps->SRV_DISPLAY_NAME, "Google Play Services v2");
    EXPECT_EQ(gps->names, (std::vector<std::string>{"achievements", "cloudsave"}));
    // Once for two roles: the first init does the start, and only the second finds the service
    // running.
    EXPECT_EQ(lines_with(LogLevel::debug, "service cloudsave already inited"), 1u);
    gps->shutdown(std::string("cloudsave"));
    // Naming one role still stops the whole service, so "achievements" leaves the list as well.
    EXPECT_FALSE(gps->inited);
    EXPECT_TRUE(gps->names.empty());
}

// Covers both ways a start can fail, a native refusal and an id table without "gps", and then a
// retry on an object that failed before.
TEST_F(PlayGames, AFailedStartFilesNothingAndTheNextRoleTriesAgain) {
    auto gps = make();
    set("initService", false);
    EXPECT_FALSE(gps->init("achievements", Value()));
    EXPECT_EQ(lines_with(LogLevel::error, "platform_services_gps java init failed"), 1u);
    auto no_ids = make([] { return persist_test::tbl("{gamecenter = {}}"); });
    set("initService", true);
    EXPECT_FALSE(no_ids->init("achievements", Value()));
    EXPECT_EQ(lines_with(LogLevel::error, "data.platform_services_ids for gps not found"), 1u);
    // The first failure left `inited` false, so this call runs the native start again, now
    // answered with true.
    EXPECT_TRUE(gps->init("cloudsave", Value()));
    // No version was passed, so the id given by the constructor stands.
    EXPECT_EQ(gps->SRV_ID, 1);
}

TEST_F(PlayGames, OnlyASaveWithTheSyncFlagIsPushed) {
    auto gps = make();
    ASSERT_TRUE(gps->init("cloudsave", Value()));
    set("createRequestPushSlot", 41);
    storage->save_slot(slot_with(3, 10), 2, false);
    // The save itself went through; only the sync flag, the last argument, decides whether a push
    // follows.
    EXPECT_EQ(calls_of("createRequestPushSlot"), 0u);
    storage->save_slot(slot_with(3, 10), 2, true);
    ASSERT_EQ(calls_of("createRequestPushSlot"), 1u);
    // The push is the latest native call, with the service id in args[0] and the slot's own values
    // after it.
    const NativeCall& push = fake.calls.back();
    EXPECT_EQ(push.args[1], Value(1)) << "slot 2 crosses 0-based";
    EXPECT_EQ(push.args[2], Value("slot_2"));
    // Filed under the native id 41, with the slot index still 1-based although 1 was sent.
    EXPECT_EQ(pending_of(*gps).find(41)->fields->get("slot_idx"), Value(2));
    EXPECT_FALSE(gps->push_slot(3)) << "no such slot";
    // A refused request is never pending.
    set("createRequestPushSlot", -3);
    storage->save_slot(slot_with(3, 10), 1, true);
    // Still only request 41: the refused id -3 was logged and not filed.
    EXPECT_EQ(pending_of(*gps).size(), 1u);
    EXPECT_EQ(lines_with(LogLevel::error, "error creating request to push slot 1"), 1u);
    // A deleted slot is deleted in the cloud too.
    set("createRequestDeleteSlot", 42);
    storage->delete_slot(2, false);
    // The deletion reached the service through the storage; the test did not call delete_slot on
    // the service.
    EXPECT_TRUE(pending_of(*gps).contains(42));
}

TEST_F(PlayGames, ASyncKeepsTheSlotFurtherAlongAndNothingOfEitherIsLost) {
    struct Case {
        const char* name;
        double local_stars;
        double remote_stars;
        bool remote_wins;
    };
    // The equal case, 2 stars against 2, fixes the tie rule: the local slot stays.
    for (const Case c : {Case{"remote ahead", 1, 3, true}, Case{"local ahead", 3, 1, false},
                         Case{"equal", 2, 2, false}}) {
        SCOPED_TRACE(c.name);
        // One fixture serves all three cases, so files, log lines, signals and calls are emptied
        // by hand. Leftovers would upset the exact counts below.
        fs.files.clear();
        restart();
        sink->clear();
        finished.clear();
        fake.calls.clear();
        auto gps = make();
        ASSERT_TRUE(gps->init("cloudsave", Value()));
        // The remote slot has fewer gems: only progress counts.
        ASSERT_TRUE(storage->save_slot(slot_with(c.local_stars, 500), 1, false));
        const std::string remote = storage->serialize_table(slot_with(c.remote_stars, 5));
        fake.script = [&](const NativeOp& op, std::span<const Value> args) -> std::optional<NativeAnswer> {
            // No answer from the script lets the answers given through set() apply, such as 7 for
            // createRequestSyncSlots.
            if (op.method != "getCachedSlot") return std::nullopt;
            // Slot 1 (index 0) has a cloud copy, slot 2 one that does not read, slot 3 none.
            const double i = args[1].number_or(-1);
            if (i == 0) return NativeAnswer{NativeAnswer::Kind::value, Value(remote)};
            if (i == 1) return NativeAnswer{NativeAnswer::Kind::value, Value("return {")};
            return NativeAnswer{NativeAnswer::Kind::value, Value()};
        };
        set("createRequestSyncSlots", 7);
        const std::optional<int> rid = gps->sync_slots();
        ASSERT_EQ(rid, 7);
        // Counted before finish, because the slots are written inside the callback that finish
        // runs.
        const std::size_t pushes_before = calls_of("createRequestPushSlot");
        finish(*gps, 7, 0);
        const TablePtr now_local = storage->load_slot(1);
        ASSERT_TRUE(now_local);
        // The gems show whose copy is there: 3 remote stars with 5 gems replace 1 local star with
        // 500.
        EXPECT_EQ(now_local->get("gems"), Value(c.remote_wins ? 5 : 500));
        EXPECT_EQ(lines_with(LogLevel::debug, c.remote_wins ? "remote slot 1 is further along" : "local slot 1 is further along"),
                  1u);
        EXPECT_FALSE(storage->load_slot(2)) << "a cloud copy that does not read writes nothing";
        EXPECT_EQ(calls_of("createRequestPushSlot"), pushes_before) << "a slot the sync wrote is not pushed back";
        // The replaced local copy stays in the folder.
        std::size_t kept = 0;
        for (const auto& [file, text] : fs.files) kept += file.find("slot_1_replaced_") != std::string::npos;
        // A copy is set aside only when the remote slot wins; keeping the local one leaves nothing
        // extra in the folder.
        EXPECT_EQ(kept, c.remote_wins ? 1u : 0u);
        // The time is stamped even when no slot changed hands, since the sync itself succeeded.
        EXPECT_EQ(gps->get_sync_status().get("slots"), Value(static_cast<double>(now)));
        EXPECT_EQ(finished, std::vector<std::string>{R"({"cloudsave",true,7,0})"});
    }
}

TEST_F(PlayGames, AFailedSyncTouchesNoSlotAndAStaleCallbackDoesNothing) {
    auto gps = make();
    ASSERT_TRUE(gps->init("cloudsave", Value()));
    set("createRequestSyncSlots", 8);
    ASSERT_EQ(gps->sync_slots(), 8);
    EXPECT_EQ(fake.calls.back().args[1], Value(persist_test::tbl("{-1, -1, -1}"))) << "no local slots";
    // Copied by value, because finish removes the record from the queue and the callback is tried
    // again afterwards.
    PendingRequest copy = *pending_of(*gps).find(8);
    // 5 has no meaning of its own here: any final status other than 0 counts as a failure, and it
    // is passed on in the signal.
    finish(*gps, 8, 5);
    EXPECT_EQ(gps->get_sync_status().get("slots"), Value(false));
    EXPECT_EQ(finished, std::vector<std::string>{R"({"cloudsave",false,8,5})"});
    // Status 0 would add a second signal if the callback still did its work, so the count staying
    // at 1 shows that it stopped early.
    copy.callback(0, copy);  // the request is gone: nothing happens
    EXPECT_EQ(finished.size(), 1u);
    set("createRequestSyncSlots", -1);
    // A refused creation returns nothing and logs one error; no finished signal is expected for
    // it.
    EXPECT_FALSE(gps->sync_slots());
    EXPECT_EQ(lines_with(LogLevel::error, "error creating request to sync slots"), 1u);
}

TEST_F(PlayGames, AchievementsMapToTheGamesIdsAndBoardsNeedTheirIds) {
    auto gps = make();
    ASSERT_TRUE(gps->init("achievements", Value()));
    ASSERT_TRUE(gps->init("leaderboards", Value()));
    const std::array<Value, 1> granted{Value("COWARD_SPIES")};
    // Goes through the bus, so the handler set up by the "achievements" role is tested along with
    // the lookup.
    bus.emit("got-achievement", granted);
    ASSERT_EQ(calls_of("unlockAchievement"), 1u);
    const Value id = fake.calls.back().args[1];
    ASSERT_TRUE(id.is_string());
    // The game's key COWARD_SPIES has 12 characters, so a text of 18 shows that the mapped id was
    // sent and not the key.
    EXPECT_EQ(id.as_string().size(), 18u);
    gps->unlock_achievement("NO_SUCH_ONE");
    EXPECT_EQ(lines_with(LogLevel::error, "gps achievement id missing for NO_SUCH_ONE"), 1u);
    // Still 1 from the granted achievement: an unknown id is stopped before the native side.
    EXPECT_EQ(calls_of("unlockAchievement"), 1u);
    // The game's table has no boards: an endless defeat logs, a campaign one says nothing.
    for (double mode : {GAME_MODE_CAMPAIGN, GAME_MODE_ENDLESS}) {
        const std::array<Value, 1> run{Value(Table::make_record(
            {{"level_mode", mode}, {"level_idx", 3}, {"level_difficulty", 2}, {"player_score", 900}}))};
        bus.emit("game-defeat", run);
    }
    // One line for two defeats: the campaign run is ignored, and the endless run at level 3 finds
    // no board.
    EXPECT_EQ(lines_with(LogLevel::error, "gps leaderboard id missing for level_idx: 3"), 1u);
    // The failed board lookup returns before the native call, so no score is sent.
    EXPECT_EQ(calls_of("submitScore"), 0u);
}

}  // namespace
}  // namespace zq
