// The Xbox adapter over a scripted library: one sign-in and one sync at a
// time, refused ids never pending, the settings merge by time stamp with
// the device's own keys kept, the achievement list, delayed focus changes
// and the joystick watch.
#include "framework/services/xbox_service.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/persist/persist_test_kit.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

// Scripted library: calls that matter to the tests are written to a journal, and the comma
// expressions record the call before returning the scripted result.
struct FakeXbox final : XboxLibrary {
    explicit FakeXbox(std::vector<std::string>& j) : calls(j) {}
    bool initialize(const std::string& scid) override { return calls.push_back("initialize " + scid), true; }
    void shutdown() override { calls.push_back("shutdown"); }
    int get_status() override { return signed_in ? 1 : 0; }
    // Constant, because the tests decide each outcome themselves by running the request's callback
    // through finish().
    int get_request_status(int) override { return 1; }
    void delete_request(int rid) override { calls.push_back("delete " + std::to_string(rid)); }
    std::optional<std::string> get_cached_payload(int) override { return payload; }
    // Requests of every kind return next_id, which stays the same until a test changes it; -1
    // plays a refused request.
    int create_request_auth() override { return calls.push_back("auth"), next_id; }
    std::string get_gamertag(std::size_t) override { return "Tag"; }
    int create_request_ach_list() override { return calls.push_back("list"), next_id; }
    int create_request_ach_update(const std::string& id, int percent) override {
        return calls.push_back("update " + id + " " + std::to_string(percent)), next_id;
    }
    int create_request_cloud_sync(const std::string& names) override { return calls.push_back("sync " + names), next_id; }
    int create_request_cloud_push(const std::string& name, const std::string& text) override {
        // Keeps the latest text under each name, so a test can read back what was uploaded and
        // also see that nothing was.
        pushed[name] = text;
        return calls.push_back("push " + name), next_id;
    }
    int create_request_cloud_delete(const std::string& name) override { return calls.push_back("delete " + name), next_id; }
    // A name that was not scripted gives no text, which makes merge_cloud() keep the local data
    // for it.
    std::optional<std::string> cloud_get_cached(const std::string& name) override {
        const auto it = cloud.find(name);
        return it == cloud.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    double cloud_get_last_sync() override { return 5; }
    void focus_changed(bool active) override { calls.push_back(active ? "focus on" : "focus off"); }

    // A reference to the fixture's journal, so the fakes of several loads write into one sequence,
    // and the entries outlast the library.
    std::vector<std::string>& calls;
    bool signed_in = false;
    int next_id = 3;
    std::optional<std::string> payload;
    std::map<std::string, std::string> cloud, pushed;
};

// Builds services over a save folder and fakes. The clocks and the joystick count are read through
// lambdas, so changing a member takes effect at the service's next call.
class Xbox : public persist_test::SaveFolderKit {
protected:
    // The default params satisfy both conditions for the native start; tests override them, or the
    // system name, to take another path.
    std::unique_ptr<XboxService> make(const char* params = R"({lib_name = "zxsapi", scid = "scid-1"})",
                                      std::string os = "Windows") {
        CloudServiceDeps deps{bus, *storage, [this] { return static_cast<double>(now); },
                              [this] { return wall; }, Value(settings),
                              [] {
                                  // No xbox section is part of this build's data; an Xbox build brings one.
                                  return persist_test::tbl(
                                      R"({xbox = {achievements = {COWARD_SPIES = "x1", WELL_DONE = "x1", OTHER = "x2"}}})");
                              }};
        XboxHost host{[this](const std::string& name) -> std::unique_ptr<XboxLibrary> {
                          journal.push_back("load " + name);
                          auto lib = std::make_unique<FakeXbox>(journal);
                          // The service owns the fake, so this pointer is usable only while that
                          // service keeps its library. A second make() redirects it to the newer
                          // one.
                          if (name == "zxsapi" || name == "other") xbox = lib.get();
                          return lib;
                      },
                      std::move(os), [this] { return joysticks; }, [this] { return engine; }};
        auto s = std::make_unique<XboxService>(std::move(host), std::move(deps), Logger(hub, "platform_services_xbox"));
        EXPECT_TRUE(s->init("cloudsave", Value(persist_test::tbl(params))));
        return s;
    }
    // Plays the end of a request: the callback runs while the record still exists, then the id is
    // dropped from the queue. Called with an id that is not pending, it fails the test and returns
    // early.
    void finish(XboxService& s, int rid, int status) {
        PendingRequest* r = pending_of(s).find(rid);
        ASSERT_TRUE(r);
        r->callback(status, *r);
        s.cancel_request(rid);
    }
    std::vector<std::string> journal;
    FakeXbox* xbox = nullptr;
    // The fraction matters: rounding down to 1000 is what makes a delayed focus change wait.
    double wall = 1000.4;
    int joysticks = 0;
    double engine = 0;
};

TEST_F(Xbox, SignInAndSyncRunOneAtATimeAndRefusedIdsAreNeverPending) {
    auto s = make();
    const std::optional<int> a = s->do_signin();
    EXPECT_EQ(a, 3);
    // A wrongly started second request would come back as 4, so getting 3 again proves the first
    // one was reused.
    xbox->next_id = 4;
    EXPECT_EQ(s->do_signin(), 3) << "the one in flight";
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "auth"), 1);
    std::vector<std::string> auth;
    Subscription sub = bus.subscribe(std::string(SGN_PS_AUTH_FINISHED), [&](std::span<const Value> v) {
        // Copies the role, the success flag and the status; the fourth value, the tag, is left out
        // of the comparison.
        auth.push_back(write_notation(Value(Table::make({v[0], v[1], v[2]}))));
    });
    finish(*s, 3, 0);
    EXPECT_EQ(auth, std::vector<std::string>{R"({"auth",true,0})"});
    xbox->signed_in = true;
    EXPECT_FALSE(s->do_signin()) << "signed in already";
    xbox->signed_in = false;
    // From here the library refuses. The achievement has a known id, so its empty result comes
    // from the refusal and not from a failed lookup.
    xbox->next_id = -1;
    EXPECT_FALSE(s->do_signin());
    EXPECT_FALSE(s->unlock_achievement("COWARD_SPIES"));
    EXPECT_FALSE(s->sync_achievements());
    EXPECT_TRUE(pending_of(*s).empty());
    // Two syncs in a row share one request; once it is dropped a new one starts.
    xbox->next_id = 9;
    EXPECT_EQ(s->sync_slots(), 9);
    xbox->next_id = 10;
    // Still 9 although the library would now hand out 10. After the cancel the same call gets 10,
    // and the journal shows two sync requests for three calls.
    EXPECT_EQ(s->sync_slots(), 9);
    s->cancel_request(9);
    EXPECT_EQ(s->sync_slots(), 10);
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const std::string& l) { return l.rfind("sync ", 0) == 0; }),
              2);
    // Entry 0 is the load of the library, so initialize has to be the very next call.
    EXPECT_EQ(journal[1], "initialize scid-1");
}

// Four stamps against the same local settings: only a strictly greater one replaces volume_music,
// and fullscreen stays false even then.
TEST_F(Xbox, RemoteSettingsReplaceOnlyOlderOnesAndTheDevicesKeysStay) {
    struct Case {
        const char* name;
        const char* remote;  // the cloud's settings
        bool merged;
    };
    const Case cases[] = {
        {"newer", "{timestamp = 9999999999, volume_music = 0.1, fullscreen = true}", true},
        {"equal", "{timestamp = LOCAL, volume_music = 0.1}", false},
        {"older", "{timestamp = 1, volume_music = 0.1}", false},
        {"no stamp", "{volume_music = 0.1}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.files.clear();
        // The folder is emptied and the storage restarted for each case, so settings merged in one
        // case cannot influence the next.
        restart();
        journal.clear();
        auto s = make();
        ASSERT_TRUE(storage->save_settings(persist_test::tbl("{volume_music = 0.9, fullscreen = false}"), false));
        const double local_ts = storage->load_settings()->get("timestamp").number_or(-1);
        std::string remote = c.remote;
        // The local stamp is known only after saving, so the equal case carries a five-letter
        // placeholder that is replaced here.
        if (const std::size_t at = remote.find("LOCAL"); at != std::string::npos)
            remote.replace(at, 5, std::to_string(static_cast<long long>(local_ts)));
        xbox->cloud["settings"] = storage->serialize_table(persist_test::tbl(remote));
        ASSERT_EQ(s->sync_slots(), 3);
        finish(*s, 3, 0);
        const TablePtr now_settings = storage->load_settings();
        EXPECT_EQ(now_settings->get("volume_music"), Value(c.merged ? 0.1 : 0.9));
        EXPECT_EQ(now_settings->get("fullscreen"), Value(false)) << "a device's own key";
        // Counting entries avoids operator[], which would create the very entry whose absence is
        // checked.
        EXPECT_EQ(xbox->pushed.count("settings"), 0u) << "merged settings are not pushed back";
    }
}

// Saving with true makes the storage announce a save meant for the cloud, and the service's
// handler pushes before save_settings() returns, so the upload can be checked on the next line.
TEST_F(Xbox, SettingsSavedWithTheSyncFlagGoUpWithoutTheDevicesKeys) {
    auto s = make();
    ASSERT_TRUE(storage->save_settings(persist_test::tbl("{volume_music = 0.5, vsync = true, width = 800}"), true));
    ASSERT_TRUE(xbox->pushed.count("settings"));
    const std::optional<TablePtr> up = storage->deserialize_table(xbox->pushed["settings"]);
    ASSERT_TRUE(up);
    EXPECT_EQ((*up)->get("volume_music"), Value(0.5));
    for (const std::string& k : xbox_excluded_settings_keys()) EXPECT_FALSE((*up)->has(k)) << k;
}

// The id x1 belongs to COWARD_SPIES and WELL_DONE, so one listed id has to yield both names, while
// OTHER with x2 stays locked.
TEST_F(Xbox, AListedIdUsedByTwoAchievementsListsBoth) {
    auto s = make();
    EXPECT_FALSE(s->get_achievement("COWARD_SPIES"));
    xbox->payload = "x1";
    ASSERT_EQ(s->sync_achievements(), 3);
    finish(*s, 3, 0);
    ASSERT_TRUE(s->list_achievements());
    std::vector<std::string> got = *s->list_achievements();
    // Sorted because the names arrive in the table's iteration order, which this test does not
    // depend on.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"COWARD_SPIES", "WELL_DONE"}));
    EXPECT_TRUE(s->get_achievement("WELL_DONE"));
    EXPECT_FALSE(s->get_achievement("OTHER"));
}

// Both changes are queued at 1000.4 and due at 1000.15; an update in the same second compares 1000
// and delivers nothing.
TEST_F(Xbox, FocusChangesWaitForTheNextWholeSecondOnTheDesktopKitOnly) {
    auto desktop = make(R"({lib_name = "zxsapi", scid = "s"})", "GDK Desktop");
    desktop->focus_changed(false);
    desktop->focus_changed(true);
    desktop->update(0);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "focus off"), 0);
    wall = 1001.0;
    desktop->update(0);
    // A second update is needed because each one releases a single change; the last two journal
    // entries then show the original order.
    desktop->update(0);
    EXPECT_EQ(std::vector<std::string>(journal.end() - 2, journal.end()),
              (std::vector<std::string>{"focus off", "focus on"}));
    // The default system name is not the desktop kit, so the change reaches the library inside
    // focus_changed() without any update.
    auto elsewhere = make();
    elsewhere->focus_changed(true);
    EXPECT_EQ(journal.back(), "focus on");
}

// The first params have the wrong library name and the second lack a scid. In both cases the
// journal may hold nothing but loads, so neither initialize nor shutdown reached the library.
TEST_F(Xbox, AnotherLibraryOrNoScidNeverStartsTheNativeServices) {
    for (const char* params : {R"({lib_name = "other", scid = "s"})", R"({lib_name = "zxsapi"})"}) {
        SCOPED_TRACE(params);
        journal.clear();
        auto s = make(params);
        s->shutdown(std::string("cloudsave"));
        for (const std::string& l : journal) EXPECT_TRUE(l.rfind("load ", 0) == 0) << l;
    }
}

// Walks the whole cycle: absent at the start, found, lost at time 1, and reported missing once
// more than 2 seconds have passed.
TEST_F(Xbox, TheJoystickWatch) {
    auto s = make();
    std::vector<std::string> told;
    Subscription a = bus.subscribe(std::string(SGN_PS_CONSOLE_JOYSTICK_PRESENT), [&](std::span<const Value>) { told.push_back("present"); });
    Subscription b = bus.subscribe(std::string(SGN_PS_CONSOLE_NO_JOYSTICK_PRESENT), [&](std::span<const Value>) { told.push_back("none"); });
    s->late_update(0);  // none at the start: nothing until one is seen
    joysticks = 1;
    s->late_update(0);
    joysticks = 0;
    engine = 1;
    // This call starts the wait at 1, so the check at 3.5 measures 2.5 seconds.
    s->late_update(0);
    engine = 3;
    s->late_update(0);  // exactly 2 s: not more
    engine = 3.5;
    s->late_update(0);
    EXPECT_EQ(told, (std::vector<std::string>{"present", "none"}));
    EXPECT_TRUE(s->should_show_joystick_dialog());
}

}  // namespace
}  // namespace zq
