// The iCloud adapter over a scripted cloud library and a save folder in
// memory: the storage's slot order decides a sync (ties keep the local
// slot, nothing is lost), the older edition's cloud slots are looked at
// once per install, and the sync status follows the native side.
#include "framework/services/icloud_service.hpp"

#include <gtest/gtest.h>

#include <map>

#include "framework/core/constants.hpp"
#include "framework/persist/persist_test_kit.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

// Answers each call from its public fields and records what it was asked, so a test scripts files
// and last_sync and then checks reads, pushes and syncs. Sync, push and delete requests get the
// fixed ids 10, 20 and 30.
struct FakeCloud final : CloudFileLibrary {
    bool initialize() override { return true; }
    void shutdown() override {}
    int get_status() override { return 1; }
    std::optional<std::string> get_cached_file(const std::string& name) override {
        // Misses are recorded too, so a test can prove that a file was not even looked for.
        reads.push_back(name);
        const auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    int create_request_delete_file(const std::string&) override { return 30; }
    int create_request_push_slot(const std::string& name, int, const std::string&, bool overwrite) override {
        pushes.push_back(name + (overwrite ? " overwrite" : ""));
        return 20;
    }
    int create_request_sync_slots(const std::string& names, const std::string& legacy) override {
        // Both name lists go into one string split by a bar; a sync without legacy slots therefore
        // ends in a bare "|".
        syncs.push_back(names + "|" + legacy);
        return 10;
    }
    int get_request_status(int) override { return 1; }
    void delete_request(int) override {}
    double get_last_sync() override { return last_sync; }
    // Nine bytes with a NUL after the fourth: the explicit length keeps the tail, which a plain C
    // string would lose.
    std::string get_identity_b64(std::size_t) override { return std::string("aWQ=\0junk", 9); }

    std::map<std::string, std::string> files;
    std::vector<std::string> reads, pushes, syncs;
    double last_sync = 77;
};

class Icloud : public persist_test::SaveFolderKit {
protected:
    // Builds a service on the storage as it stands at the call, so tests that restart() do so
    // first. The default empty params leave the legacy import off.
    std::unique_ptr<IcloudService> make(const char* params = "{}") {
        CloudServiceDeps deps{bus, *storage, [this] { return static_cast<double>(now); },
                              [this] { return static_cast<double>(now); }, Value(settings), nullptr};
        // The legacy files as tables in our notation; anything else reads as no table, as a bad property list does.
        CloudLegacy legacy{&mappings,
                           [](std::string_view text) -> TablePtr {
                               // The prefix turns a bare table text into a chunk that returns it.
                               // Literal mode is asked for, and a failed read or a value that is
                               // no table becomes null.
                               const ReadResult r = read_notation("return " + std::string(text), NotationMode::literal);
                               return r.ok() && r.value.is_table() ? r.value.as_table() : nullptr;
                           },
                           "zq6-ios-2.0"};
        auto s = std::make_unique<IcloudService>(
            [this]() -> std::unique_ptr<CloudFileLibrary> {
                auto lib = std::make_unique<FakeCloud>();
                // Ownership leaves with the returned pointer; this raw one only observes, is valid
                // while that service lives, and is replaced by the next make().
                cloud = lib.get();
                return lib;
            },
            std::move(deps), std::move(legacy), Logger(hub, "platform_services_icloud"));
        EXPECT_TRUE(s->init("cloudsave", Value(persist_test::tbl(params))));
        return s;
    }
    // Builds a slot with one level, so progress differs only by its stars, and gems serve as the
    // second thing to compare. The slot is returned unsaved, for a local save or for serializing
    // into the cloud.
    TablePtr slot_with(double stars, double gems) {
        TablePtr s = storage->new_slot(1);
        s->set("levels", Value(persist_test::tbl(("{[1] = {[1] = 1, stars = " + std::to_string(stars) + "}}").c_str())));
        s->set("gems", gems);
        return s;
    }
    // A successful sync as the registry ends it.
    void sync(IcloudService& s, int status = 0) {
        // The fake hands out id 10 for every sync, so the pending request can be looked up by it.
        // Its callback gets the status by hand, 0 for success, and the request is cancelled
        // afterwards so the next sync can use the same id.
        ASSERT_EQ(s.sync_slots(), 10);
        PendingRequest* r = pending_of(s).find(10);
        r->callback(status, *r);
        s.cancel_request(10);
    }
    std::size_t files_with(std::string_view part) const {
        std::size_t n = 0;
        // Each match adds a bool as 0 or 1; the part may stand anywhere in the file name.
        for (const auto& [file, text] : fs.files) n += file.find(part) != std::string::npos;
        return n;
    }

    // The service gets this object's address, so it belongs to the fixture, which outlives the
    // services local to a test.
    StorageMappings mappings{hub, persist_test::small_settings(), "zq6", LegacyPlatform::ios_phone};
    FakeCloud* cloud = nullptr;
};

TEST_F(Icloud, TheSlotOrderDecidesAndTheReplacedSlotIsKept) {
    struct Case {
        const char* name;
        std::optional<std::pair<double, double>> local;  // stars, gems
        std::pair<double, double> remote;
        bool remote_wins;
    };
    // Progress is compared before gems: 3 stars with 1 gem beat 1 star with 90, while at 2 stars
    // each 11 gems beat 10.
    const Case cases[] = {
        {"a full tie keeps the local slot", std::pair{2.0, 10.0}, {2, 10}, false},
        {"more gems at the same progress win", std::pair{2.0, 10.0}, {2, 11}, true},
        {"more progress wins with fewer gems", std::pair{1.0, 90.0}, {3, 1}, true},
        {"no local slot", std::nullopt, {1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty folder and a restarted storage, so no slot or replaced
        // copy leaks in from the case before.
        fs.files.clear();
        restart();
        auto s = make();
        if (c.local) {
            // Saved with false as the last argument, which brings about no push, so the check for
            // empty pushes below sees only what the sync does.
            ASSERT_TRUE(storage->save_slot(slot_with(c.local->first, c.local->second), 1, false));
        }
        cloud->files["slot_1"] = storage->serialize_table(slot_with(c.remote.first, c.remote.second));
        sync(*s);
        // The local value is read only when the remote one loses, so the case without a local slot
        // never touches the empty optional.
        EXPECT_EQ(storage->load_slot(1)->get("gems"), Value(c.remote_wins ? c.remote.second : c.local->second));
        // A replaced copy needs both a winning remote slot and a local one to replace: gems 11
        // over 10 leaves one file, a first download leaves none.
        EXPECT_EQ(files_with("slot_1_replaced_"), c.remote_wins && c.local ? 1u : 0u);
        EXPECT_TRUE(cloud->pushes.empty()) << "a slot the sync wrote is not pushed back";
        EXPECT_EQ(cloud->syncs, std::vector<std::string>{"slot_1,slot_2,slot_3|"});
    }
}

TEST_F(Icloud, TheOlderEditionsSlotsAreLookedAtOncePerInstall) {
    auto s = make("{sync_legacy = true}");
    // The legacy slot has three stars on stage 1; the new-format cloud slot one.
    cloud->files["slot_1"] = storage->serialize_table(slot_with(1, 0));
    // Legacy names count from 0 and the new ones from 1, so this file is the counterpart of
    // slot_1.
    cloud->files["slot_0"] = "{campaign_levels = {{true, false, false, false, false, 0, 0, 0, 3, 0, 0, 3}}}";
    sync(*s, 5);  // a failed sync changes nothing
    EXPECT_FALSE(storage->load_global()->has("cloud_imported"));
    sync(*s);
    // The failed sync left no import mark, so this one still asks for the legacy names.
    EXPECT_EQ(cloud->syncs.back(), "slot_1,slot_2,slot_3|slot_0,slot_1,slot_2");
    EXPECT_EQ(lines_with(LogLevel::debug, "  ...using legacy data for slot 1"), 1u);
    EXPECT_EQ(storage->load_slot(1)->get("levels").as_table()->get(Key(1)).as_table()->get("stars"), Value(3));
    // The mark holds the version text that make() passed with the legacy settings, not a plain
    // true.
    EXPECT_EQ(storage->load_global()->get("cloud_imported"), Value("zq6-ios-2.0"));
    // Emptied so that only the reads of the third sync, made with the mark in place, are compared.
    cloud->reads.clear();
    sync(*s);
    EXPECT_EQ(cloud->reads, (std::vector<std::string>{"slot_1", "slot_2", "slot_3"})) << "no legacy file read again";
    // No legacy file at all still marks the import made.
    s.reset();
    fs.files.clear();
    restart();
    auto fresh = make("{sync_legacy = true}");
    sync(*fresh);
    EXPECT_TRUE(storage->load_global()->has("cloud_imported"));
}

TEST_F(Icloud, PushesOverwriteOnlyWhenAskedExactlyAndTheSyncStatusFollowsTheNativeSide) {
    auto s = make();
    // False before a first sync in this run, although the native side already reports a last sync
    // of 77.
    EXPECT_EQ(s->get_sync_status().get("slots"), Value(false));
    // With true as the last argument the save itself causes a push, which is the first "slot_2" in
    // the list below.
    ASSERT_TRUE(storage->save_slot(slot_with(1, 1), 2, true));
    s->push_slot(2, Value(true));
    // A truthy number is not enough: only the boolean true asks for an overwrite.
    s->push_slot(2, Value(1));
    EXPECT_EQ(cloud->pushes, (std::vector<std::string>{"slot_2", "slot_2 overwrite", "slot_2"}));
    sync(*s);
    // The status gives the time on the service's clock, not the native 77.
    EXPECT_EQ(s->get_sync_status().get("slots"), Value(static_cast<double>(now)));
    cloud->last_sync = 78;
    // The native time moved from 77 to 78 without a sync by this service, so the earlier result no
    // longer counts.
    EXPECT_EQ(s->get_sync_status().get("slots"), Value(false));
    // The identity ends at the first NUL: four of the nine bytes remain.
    EXPECT_EQ(s->get_identity(), "aWQ=");
}

}  // namespace
}  // namespace zq
