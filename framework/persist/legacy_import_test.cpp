/*
 * Runs the legacy import against an in-memory file system and checks what reaches the slots, the
 * global record and the log. Helpers write property-list text for an earlier phone edition, the
 * fixture builds the import over the kit's storage, and restart_all lets a test look at what was
 * saved instead of what is still in memory. The later tests cover restore data: which slot it
 * yields, which data is refused, and which addresses and texts parse_restore_text accepts.
 */
#include "framework/persist/legacy_import.hpp"

#include <gtest/gtest.h>

#include "framework/persist/persist_test_kit.hpp"
#include "framework/persist/plist_reader.hpp"

namespace zq {
namespace {

using persist_test::SaveFolderKit;
using persist_test::tbl;

// Absolute and without steps upward, as read_plain_file requires.
constexpr const char* k_prefs_path = "/data/data/com.example.game/files/.Defaults.plist";

// Preferences of an earlier phone edition as the test writes them.
std::string prefs(const std::string& slots, bool token = true) {
    std::string body = "<dict>" + slots;
    // Device and bundle values are distinctive so that the log test can search for them.
    if (token) {
        body +=
            "<key>privacy_policy_token</key><dict><key>deviceId</key><string>DEV-7f3a-SECRET</string>"
            "<key>bundleId</key><string>BUNDLE-9c1e</string><key>age</key><integer>31</integer></dict>";
    }
    body += "</dict>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>";
}

// `index` counts from 0 as in the legacy record, so index 0 ends up in storage slot 1.
std::string legacy_slot(int index, int gems, int stages_won) {
    std::string s = "<key>slot_" + std::to_string(index) +
                    "</key><dict><key>backPack</key><dict>"
                    "<key>currentGems</key><integer>" +
                    std::to_string(gems) +
                    "</integer></dict>"
                    "<key>campaign_levels</key><array>";
    // Each won stage is an array of twelve entries, which the mapping turns into {[1] = 2, stars =
    // 3} in the tests below.
    for (int i = 0; i < stages_won; ++i) {
        s += "<array><true/><false/><false/><false/><false/><integer>0</integer><integer>0</integer>"
             "<integer>0</integer><integer>3</integer><integer>0</integer><integer>0</integer>"
             "<integer>3</integer></array>";
    }
    return s + "</array></dict>";
}

class LegacyImportTest : public SaveFolderKit {
protected:
    LegacyImportTest() { make_import(); }
    // The mappings come first because the import keeps a reference to them. The default config
    // leaves the edition key empty, so slots are looked up at the top of the preferences.
    void make_import() {
        mappings = std::make_unique<StorageMappings>(hub, settings, "zq6", LegacyPlatform::android);
        import = std::make_unique<LegacyImport>(*storage, *mappings, sources, [](std::string_view t) { return read_plist(t);
    },
                                                fs, hub);
} void restart_all() {
    // The import refers to the storage it was built with, so it is built again after each restart.
    restart();
    make_import();
}
// Reads the file itself and not load_global, so a mark set only in memory does not pass for a
// saved one. No file gives an empty table, an unreadable one gives null.
TablePtr global_on_disk() {
    if (!fs.files.contains("/save/global.tbl")) return Table::make();
    auto t = storage->deserialize_table(fs.files.at("/save/global.tbl"));
    return t ? *t : nullptr;
}

// Declared before the import that refers to it, and so destroyed after it.
UnavailableLegacySources sources;
std::unique_ptr<StorageMappings> mappings;
std::unique_ptr<LegacyImport> import;
};  // namespace

// Legacy slots 0 and 2 exist and 1 does not: storage slots 1 and 3 are filled, slot 2 is not
// created, and the gap does not prevent the mark.
TEST_F(LegacyImportTest, ImportsTheSlotsThereAreAndMarksTheGlobalRecordLast) {
    fs.files[k_prefs_path] = prefs(legacy_slot(0, 120, 2) + legacy_slot(2, 5, 1));
    EXPECT_TRUE(import->import_plist(k_prefs_path));
    EXPECT_EQ(lines_with(LogLevel::error, "Slot slot_1 could not be found"), 1u);
    // From here on the values come from the saved files.
    restart_all();
    TablePtr s1 = storage->load_slot(1);
    TablePtr s3 = storage->load_slot(3);
    ASSERT_TRUE(s1 && s3);
    EXPECT_FALSE(storage->load_slot(2));
    EXPECT_EQ(s1->get("gems"), Value(120));
    EXPECT_EQ(s1->get("levels"), Value(tbl("{[1] = {[1] = 2, stars = 3}, [2] = {[1] = 2, stars = 3}}")));
    EXPECT_EQ(s3->get("gems"), Value(5));
    TablePtr g = global_on_disk();
    // The mark is the version of the running game, not that of the imported edition.
    EXPECT_EQ(g->get("plist_imported"), Value("zq6-desktop-1.2.3"));
    EXPECT_EQ(g->get("privacy_policy_token"),
              Value(tbl(R"({deviceId = "DEV-7f3a-SECRET", bundleId = "BUNDLE-9c1e", age = 31})")));

    // Marked: the next start does nothing.
    fs.files[k_prefs_path] = prefs(legacy_slot(0, 999, 5));
    // The source now offers 999 gems and five stages, so a second import would show in the gems
    // checked below.
    EXPECT_FALSE(import->import_plist(k_prefs_path));
    EXPECT_EQ(lines_with(LogLevel::debug, "plist was already imported. skipping"), 1u);
    EXPECT_EQ(storage->load_slot(1)->get("gems"), Value(120));
}

// The import has to succeed first, since only then has the token been handled. Records of every
// level are searched.
TEST_F(LegacyImportTest, TheConsentTokenAndIdentifiersNeverReachTheLog) {
    fs.files[k_prefs_path] = prefs(legacy_slot(0, 1, 1));
    ASSERT_TRUE(import->import_plist(k_prefs_path));
    for (const LogRecord& r : sink->records()) {
        EXPECT_EQ(r.text.find("DEV-7f3a-SECRET"), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("BUNDLE-9c1e"), std::string::npos) << r.text;
    }
}

// Each stage shows one case of the merge. Stage 1 keeps its higher difficulty 3 against 2, stage 2
// rises from 2 stars to the legacy 3, and stage 3, which the legacy slot lacks, stays as it is.
TEST_F(LegacyImportTest, ImportingOntoASlotNeverRemovesTheProgressItHasNow) {
    TablePtr mine = storage->create_slot(1);
    mine->set("gems", 500);
    mine->set("levels", tbl("{[1] = {[1] = 3, stars = 3}, [2] = {[1] = 2, stars = 2}, [3] = {[1] = 2, stars = 1}}"));
    ASSERT_TRUE(storage->save_slot(mine, 1));
    // The legacy slot won stage 1 and 2 with 3 stars at normal and has fewer gems.
    fs.files[k_prefs_path] = prefs(legacy_slot(0, 100, 2));
    ASSERT_TRUE(import->import_plist(k_prefs_path));
    // Compares the pointers: the import must refill the table already handed out and not replace
    // it with another.
    EXPECT_EQ(storage->load_slot(1), mine);  // the table callers hold
    EXPECT_EQ(mine->get("gems"), Value(500));
    EXPECT_EQ(mine->get("levels"),
              Value(tbl("{[1] = {[1] = 3, stars = 3}, [2] = {[1] = 2, stars = 3}, [3] = {[1] = 2, stars = 1}}")));
}

TEST_F(LegacyImportTest, NoMarkUntilEverySlotIsSaved) {
    fs.files[k_prefs_path] = prefs(legacy_slot(0, 1, 1) + legacy_slot(1, 2, 1));
    // Only the second slot's file fails to open. The first slot is saved as usual, so the retry
    // below meets a slot that exists and takes the merging path.
    fs.fail_matching = "open /save/slot_2";
    EXPECT_FALSE(import->import_plist(k_prefs_path));
    // The global record must not be written at all, as the mark belongs to it.
    EXPECT_FALSE(fs.files.contains("/save/global.tbl"));
    EXPECT_EQ(lines_with(LogLevel::error, "plist import incomplete"), 1u);
    fs.fail_matching.clear();
    // The same import object tries again without a restart, which works because the failed run
    // left no mark behind.
    EXPECT_TRUE(import->import_plist(k_prefs_path));
    EXPECT_EQ(global_on_disk()->get("plist_imported"), Value("zq6-desktop-1.2.3"));
    EXPECT_EQ(storage->load_slot(2)->get("gems"), Value(2));
}

TEST_F(LegacyImportTest, WithoutASourceNothingIsMarkedAndTheNextStartTriesAgain) {
    struct Case {
        const char* what;
        std::string source;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"missing file", k_prefs_path, "plist file could not be found at"},
        {"relative path", "files/.Defaults.plist", "plist file could not be found at"},
        {"path that climbs", "/data/../etc/passwd", "plist file could not be found at"},
        {"user defaults on this platform", "NSUserDefaults", "error loading plist from ns_userdefaults: unavailable"},
    };
    // Each source is tried twice. Had the first call left a mark, the second would log "already
    // imported" and the expected message would be counted once, not twice.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink->clear();
        EXPECT_FALSE(import->import_plist(c.source));
        EXPECT_FALSE(import->import_plist(c.source));
        EXPECT_EQ(sink->texts(LogLevel::debug).size() + sink->texts(LogLevel::error).size() >= 2, true);
        std::size_t n = 0;
        // The comparison adds 1 for each record that contains the message.
        for (const LogRecord& r : sink->records()) n += r.text.find(c.message) != std::string::npos;
        EXPECT_EQ(n, 2u);
        EXPECT_FALSE(fs.files.contains("/save/global.tbl"));
    }
    // A cut-off document is found and read but does not parse, so it is reported as an error and
    // not as a missing file.
    fs.files[k_prefs_path] = "<plist><dict><key>slot_0</key>";
    EXPECT_FALSE(import->import_plist(k_prefs_path));
    EXPECT_EQ(lines_with(LogLevel::error, "error parsing plist file"), 1u);
}

// The preferences file is present on purpose: it would fill slot 1 if the repair were followed by
// an ordinary import.
TEST_F(LegacyImportTest, AMarkOfAListedBuildRenamesTheHeroAndBecomesTheCurrentMark) {
    TablePtr g = storage->load_global();
    g->set("plist_imported", "zq3-phone-4.0.08");
    ASSERT_TRUE(storage->save_global(g, false));
    TablePtr s2 = storage->create_slot(2);
    s2->get("heroes").if_table()->set("selected", "hero_gyro");
    ASSERT_TRUE(storage->save_slot(s2, 2));
    fs.files[k_prefs_path] = prefs(legacy_slot(0, 77, 3));
    EXPECT_TRUE(import->import_plist(k_prefs_path));
    // The renamed hero and the new mark must both have been saved to survive this.
    restart_all();
    EXPECT_EQ(storage->load_slot(2)->get("heroes").if_table()->get("selected"), Value("hero_wilbur"));
    EXPECT_FALSE(fs.files.contains("/save/slot_1.tbl"));  // not imported again, not created
    EXPECT_FALSE(fs.files.contains("/save/slot_3.tbl"));
    EXPECT_EQ(global_on_disk()->get("plist_imported"), Value("zq6-desktop-1.2.3"));
    // The mark now names the running version, which is on neither list, so the call stops at the
    // mark check.
    EXPECT_FALSE(import->import_plist(k_prefs_path));
}

TEST_F(LegacyImportTest, AVoodooBuildMarkMergesTheOldHeroNames) {
    TablePtr g = storage->load_global();
    g->set("plist_imported", "zq2-phone-3.0.21");
    TablePtr s1 = storage->create_slot(1);
    // A reference into the live slot table. patch_applied works on the table that load_slot
    // returns, so its changes can be read here without loading again.
    Table& status = *s1->get("heroes").if_table()->get("status").if_table();
    status.set("hero_voodoowitch", tbl("{xp = 900}"));
    status.set("hero_voodoo_witch", tbl("{xp = 100}"));
    status.set("hero_vanhelsing", tbl("{xp = 5}"));
    EXPECT_TRUE(import->patch_applied(g, k_prefs_path));
    // The old name is gone and its 900 xp, more than the 100 under the new name, has moved over.
    EXPECT_FALSE(status.has("hero_voodoowitch"));
    EXPECT_EQ(status.get("hero_voodoo_witch"), Value(tbl("{xp = 900}")));
    EXPECT_EQ(status.get("hero_vanhelsing"), Value(tbl("{xp = 5}")));  // only one of the pair: left alone
    // A mark outside the lists is no reason for a repair, so the answer is false.
    g->set("plist_imported", "zq6-desktop-1.2.3");
    EXPECT_FALSE(import->patch_applied(g, k_prefs_path));
}

// The first import has the default config and stops before it looks at the folder. The second may
// run, finds slot1.data and fails at the parser, which this platform does not offer.
TEST_F(LegacyImportTest, TheDesktopImportRunsOnlyForTheFirstEditionAndNeedsItsParser) {
    fs.files["/games/old/slot1.data"] = "binary";
    EXPECT_FALSE(import->import_dotnet("/games/old"));
    EXPECT_EQ(lines_with(LogLevel::debug, "only for legacy zq1-desktop. skipping"), 1u);
    LegacyImportConfig config;
    config.first_edition_desktop = true;
    // The plist reader can be null because the desktop import does not use it.
    LegacyImport desktop(*storage, *mappings, sources, nullptr, fs, hub, config);
    EXPECT_FALSE(desktop.import_dotnet("/games/old"));
    EXPECT_EQ(lines_with(LogLevel::error, "error parsing dotnet slot file /games/old/slot1.data. unavailable"), 1u);
    // Nothing was imported, so a later start may try again.
    EXPECT_FALSE(storage->load_global()->has("dotnet_imported"));
}

// Starts with gems alone, then gives every kind of restore data at once.
TEST_F(LegacyImportTest, RestoreDataRebuildsASlot) {
    auto r = import->restore_slot(Value(tbl(R"({game = "zq6", restore_gems = 250})")));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->gems_only);
    EXPECT_EQ(r->slot->get("gems"), Value(250));
    // Without restore_levels the slot keeps the levels of a new one.
    EXPECT_EQ(r->slot->get("levels"), slot_template->get("levels"));

    r = import->restore_slot(Value(tbl(R"({game = "zq6", restore_levels = {last_unlocked_index = 5},
        restore_hero_levels = {hero_zudova = 12, hero_ravazu = 1, hero_nobody = 4},
        restore_power_levels = {rain_of_fire = 3},
        restore_achievements = {"FIRST_BLOOD"}})")));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->gems_only);
    const Table& levels = *r->slot->get("levels").if_table();
    // Five won stages and the empty sixth that is open next.
    EXPECT_EQ(levels.size(), 6u);
    // Difficulty and stars were not given, so the defaults apply: 2 for the campaign under [1] and
    // for the five further modes, and 3 stars.
    EXPECT_EQ(levels.get(Key(5)), Value(tbl("{[1] = 2, [3] = 2, [5] = 2, [6] = 2, [7] = 2, [8] = 2, stars = 3}")));
    EXPECT_EQ(levels.get(Key(6)), Value(Table::make()));
    const Table& heroes = *r->slot->get("heroes").if_table()->get("status").if_table();
    // Level 12 is clamped to 10 and takes the ninth hero threshold, 72000. Level 1 needs no xp,
    // and the unknown hero is logged without stopping the others.
    EXPECT_EQ(heroes.get("hero_zudova").if_table()->get("xp"), Value(72000));
    EXPECT_EQ(heroes.get("hero_ravazu").if_table()->get("xp"), Value(0));
    EXPECT_EQ(lines_with(LogLevel::error, "could not find hero hero_nobody"), 1u);
    // Level 3 takes the second power threshold.
    EXPECT_EQ(r->slot->get("powers").if_table()->get("status").if_table()->get("rain_of_fire").if_table()->get("xp"),
              Value(1500));
    EXPECT_EQ(r->slot->get("progression").if_table()->get("last_stars"), Value(40));  // 5 x (3 + 5 modes)
    EXPECT_EQ(r->slot->get("achievements"), Value(tbl("{FIRST_BLOOD = true}")));
    EXPECT_EQ(r->slot->get("achievements_claimed"), Value(tbl(R"({"FIRST_BLOOD"})")));
}

TEST_F(LegacyImportTest, RestoringMoreStagesThanTheGameHasWinsEveryStageOfIt) {
    // Taken from the settings with the same fallback the restore uses, so the expected counts
    // follow the game's data.
    const double last = storage->game_settings().get("last_level").number_or(24);
    for (const char* n : {"25", "1000"}) {
        SCOPED_TRACE(n);
        auto r = import->restore_slot(
            Value(tbl(std::string(R"({game = "zq6", restore_levels = {last_unlocked_index = )") + n + "}}")));
        ASSERT_TRUE(r);
        const Table& levels = *r->slot->get("levels").if_table();
        // One entry fewer than index plus one would suggest: past the last stage no empty open
        // stage is added.
        EXPECT_EQ(levels.size(), static_cast<std::size_t>(last));
        EXPECT_EQ(levels.get(Key(last)).if_table()->get("stars"), Value(3));
        EXPECT_TRUE(levels.get(Key(last + 1)).is_nil());
    }
}

// The first row is well formed but names another game, so it fails at the comparison with the
// running one. The other rows fail in check_restore_data, each for one field: absent, of the wrong
// type, a fraction or out of bounds.
TEST_F(LegacyImportTest, RestoreDataOutOfTypeOrBoundsIsRefused) {
    for (const char* data : {
             R"({game = "zq5", restore_gems = 1})",
             R"({restore_gems = 1})",
             R"({game = "zq6", restore_gems = -5})",
             R"({game = "zq6", restore_gems = 1.5})",
             R"({game = "zq6", restore_gems = "100"})",
             R"({game = "zq6", restore_levels = {last_unlocked_index = 0}})",
             R"({game = "zq6", restore_levels = {last_unlocked_index = 2.5}})",
             R"({game = "zq6", restore_levels = {last_unlocked_index = 3, difficulty = 9}})",
             R"({game = "zq6", restore_levels = {last_unlocked_index = 3, stars = 4}})",
             R"({game = "zq6", restore_hero_levels = {hero_zudova = "max"}})",
             R"({game = "zq6", restore_achievements = {FIRST = true}})",
         }) {
        SCOPED_TRACE(data);
        EXPECT_FALSE(import->restore_slot(Value(tbl(data))));
    }
    // Data that is not a table at all is refused before any field is read.
    EXPECT_FALSE(import->restore_slot(Value(5)));
}

// The first row is the accepted form, and each later row departs from it in one respect.
TEST(RestoreText, IsTakenOnlyFromAnAllowedHostAndReadAsData) {
    const std::vector<std::string> hosts = {"restore.example.com"};
    struct Case {
        const char* url;
        const char* text;
        bool ok;
    };
    // By address: plain http, a host that merely begins with the allowed name, a user part and a
    // port. By text: a function call, which the reader does not take as data, ten nested tables
    // where the limit is 8, and no text at all.
    const std::vector<Case> cases = {
        {"https://restore.example.com/r/abc", R"(return {game = "zq6", restore_gems = 5})", true},
        {"http://restore.example.com/r/abc", R"(return {game = "zq6"})", false},
        {"https://restore.example.com.evil.net/r", R"(return {game = "zq6"})", false},
        {"https://evil.net@restore.example.com/r", R"(return {game = "zq6"})", false},
        {"https://restore.example.com:8443/r", R"(return {game = "zq6"})", false},
        {"https://restore.example.com/r", R"(return {game = os.execute("rm")})", false},
        {"https://restore.example.com/r", R"(return {a = {b = {c = {d = {e = {f = {g = {h = {i = {}}}}}}}}}})", false},
        {"https://restore.example.com/r", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string why;
        EXPECT_EQ(parse_restore_text(c.url, c.text, hosts, &why) != nullptr, c.ok) << why;
    }
}

}  // namespace zq
}  // namespace zq
