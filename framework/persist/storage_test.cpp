/*
 * Exercises the saved records on the kit's file map and settable clock, then the choice of the
 * save folder. Two views of a record are compared: the table that callers share in memory, and the
 * text on disk, which is read again after restart. Several tests put text straight into the file
 * map, which has to happen before the first load of that record.
 */
#include "framework/persist/storage.hpp"

#include <gtest/gtest.h>

#include <set>

#include "framework/persist/persist_test_kit.hpp"
#include "framework/persist/save_folder.hpp"

namespace zq {
namespace {

using persist_test::SaveFolderKit;
using persist_test::tbl;

class StorageRecords : public SaveFolderKit {};

TEST_F(StorageRecords, SettingsKeepOnlyTheirKeysInTheCallersTableAndAreStamped) {
    TablePtr s = storage->load_settings();
    // Fills each allowed key with its own name, so a key that got lost or mixed up shows in the
    // value. One is then removed and a foreign one added.
    for (std::string_view k : SETTINGS_PARAMS) s->set(k, std::string(k));
    s->set("width", Value());
    s->set("cheat_mode", true);
    ASSERT_TRUE(storage->save_settings(s, true));
    // Table pointers are compared here: saving keeps the caller's own table as the record and
    // strips foreign keys from it in place, so cheat_mode is gone from s as well.
    EXPECT_EQ(storage->load_settings(), s);
    EXPECT_FALSE(s->has("cheat_mode"));
    restart();
    TablePtr back = storage->load_settings();
    // The 57 allowed names less width, plus timestamp, give 57 again, so the size happens to equal
    // that of the list.
    EXPECT_EQ(back->size(), SETTINGS_PARAMS.size());  // 56 keys and the time stamp
    EXPECT_FALSE(back->has("width"));
    EXPECT_FALSE(back->has("cheat_mode"));
    EXPECT_EQ(back->get("adv_no_letterbox"), Value("adv_no_letterbox"));
    EXPECT_EQ(back->get("timestamp"), Value(static_cast<double>(now)));
    // Together with the size check above, 57 distinct names rule out a name listed twice.
    EXPECT_EQ(std::set<std::string_view>(SETTINGS_PARAMS.begin(), SETTINGS_PARAMS.end()).size(), 57u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "settings-saved");
    EXPECT_EQ(seen[0].args, std::vector<Value>{true});
}

// The time stamp is part of the text and counts whole seconds, so a second save within the same
// second yields identical text.
TEST_F(StorageRecords, SameSettingsInTheSameSecondAreWrittenOnce) {
    TablePtr s = storage->load_settings();
    s->set("fps", 60);
    ASSERT_TRUE(storage->save_settings(s, false));
    // Clears the count of file operations left by the first save, so that the next check sees the
    // second save alone.
    fs.reset_steps();
    ASSERT_TRUE(storage->save_settings(s, false));
    EXPECT_EQ(fs.step_count(), 0u);
    // One second later the stamp alone makes the text differ, and that is enough for a new write.
    now += 1;
    ASSERT_TRUE(storage->save_settings(s, false));
    EXPECT_GT(fs.step_count(), 0u);
    EXPECT_NE(fs.files.at("/save/settings.tbl").find(std::to_string(now)), std::string::npos);
}

TEST_F(StorageRecords, AMissingRecordIsOneTableEveryCallerShares) {
    // Pointers to member functions let one loop hold the three loaders to the same rule: a missing
    // record gives an empty table, and the next load gives that same table, so changes made by one
    // caller reach the others.
    for (auto load : {&Storage::load_global, &Storage::load_cache, &Storage::load_settings}) {
        TablePtr a = ((*storage).*load)();
        TablePtr b = ((*storage).*load)();
        EXPECT_EQ(a, b);
        EXPECT_TRUE(a->empty());
    }
    TablePtr g = storage->load_global();
    g->set("launch_count", 1);
    ASSERT_TRUE(storage->save_global(g, false));
    EXPECT_EQ(storage->load_global(), g);
    EXPECT_FALSE(fs.files.contains("/save/cache.tbl"));  // shared, but not written
}

// The text lacks its closing braces and does not parse, so the load gives an empty table and the
// count restarts at 0 + 1 = 1. The save must first put the old text aside, since it may hold data
// that can still be recovered by hand.
TEST_F(StorageRecords, AnUnreadableGlobalIsNeverReplacedByAFreshCount) {
    const std::string old = "return {launch_count=41, privacy_policy_token={age=30";  // torn by an old build
    fs.files["/save/global.tbl"] = old;
    TablePtr g = storage->load_global();
    EXPECT_TRUE(g->empty());
    g->set("launch_count", g->get("launch_count").number_or(0) + 1);
    ASSERT_TRUE(storage->save_global(g, true));
    // The name of the kept copy is built from the kit's clock, which does not move during the
    // test, so it can be predicted exactly.
    EXPECT_EQ(fs.files.at("/save/global_unreadable_" + local_stamp(now) + ".tbl"), old);
    EXPECT_EQ(fs.files.at("/save/global.tbl"), "return {launch_count=1}");
}

TEST_F(StorageRecords, TextsThatAreNotOneLiteralTableReadAsEmptySettings) {
    // A settings text has to be the word return and one table of literals. The cases break this
    // one at a time: not a table, code after it, a call, no return, a second value, an arithmetic
    // expression.
    for (const char* text : {"return 5", "return {fps = 30} os.exit()", "return {fps = f()}", "fps = 30",
                             "return {fps = 30}, {}", "return {a = 1 + 2}"}) {
        SCOPED_TRACE(text);
        fs.files["/save/settings.tbl"] = text;
        // The settings table stays in memory once loaded, so without a restart the later texts
        // would not be read at all.
        restart();
        EXPECT_TRUE(storage->load_settings()->empty());
    }
}

TEST_F(StorageRecords, SavedTextRoundTripsNestedTables) {
    // Picked for what a writer easily gets wrong: quotes and newlines in strings, negative and
    // fractional numbers, exponents, keys that need brackets, a list mixed with named keys, and a
    // nested false, which must not vanish as nil would.
    const char* text = R"(return {name = "say \"hi\"\n", [3] = -0.25, list = {1, "two", {x = -1e-7}},
                                   ["odd key"] = true, deep = {a = {b = {c = false}}}, [-2] = 1e300})";
    auto t = storage->deserialize_table(text);
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)->get("name"), Value("say \"hi\"\n"));
    EXPECT_EQ((*t)->get(Key(3)), Value(-0.25));
    const std::string written = storage->serialize_table(*t);
    auto back = storage->deserialize_table(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(Value(*back), Value(*t));
    // Writing the table that was read back gives the same text again, so the output does not
    // depend on the order in which the keys were inserted.
    EXPECT_EQ(storage->serialize_table(*back), written);

    // No data, a text that does not parse and an empty text all give no table; they differ only in
    // what they log.
    EXPECT_FALSE(storage->deserialize_table(std::nullopt));
    EXPECT_EQ(lines_with(LogLevel::error, "Error deserializing. data is nil"), 1u);
    EXPECT_FALSE(storage->deserialize_table("return {a = b}"));
    EXPECT_EQ(lines_with(LogLevel::error, "Error loading chunk. "), 1u);
    EXPECT_FALSE(storage->deserialize_table(""));
    EXPECT_EQ(lines_with(LogLevel::error, "Error loading chunk. "), 1u);  // empty: no message
}

TEST(SaveFolder, FollowsThePlatformsDataFolderAndTakesOnlyPlainIdentities) {
    struct Case {
        const char* what;
        SavePlatform platform;
        std::map<std::string, std::string> env;
        const char* identity;
        std::optional<std::string> expected;
    };
    // An absolute XDG_DATA_HOME wins; a relative one is ignored in favour of HOME. An identity
    // adds one folder below the game's, so names that would climb, nest or hide that folder give
    // no path at all.
    const std::vector<Case> cases = {
        {"xdg", SavePlatform::linux_desktop, {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}}, "", "/x/data/zq6"},
        {"home", SavePlatform::linux_desktop, {{"HOME", "/h"}}, "", "/h/.local/share/zq6"},
        {"relative xdg",
         SavePlatform::linux_desktop,
         {{"XDG_DATA_HOME", "data"}, {"HOME", "/h"}},
         "",
         "/h/.local/share/zq6"},
        {"no home", SavePlatform::linux_desktop, {}, "", std::nullopt},
        {"identity", SavePlatform::linux_desktop, {{"HOME", "/h"}}, "tester_2", "/h/.local/share/zq6/tester_2"},
        {"identity up", SavePlatform::linux_desktop, {{"HOME", "/h"}}, "..", std::nullopt},
        {"identity path", SavePlatform::linux_desktop, {{"HOME", "/h"}}, "a/b", std::nullopt},
        {"identity hidden", SavePlatform::linux_desktop, {{"HOME", "/h"}}, ".cfg", std::nullopt},
        {"macos", SavePlatform::macos, {{"HOME", "/Users/p"}}, "", "/Users/p/Library/Application Support/zq6"},
        {"windows",
         SavePlatform::windows,
         {{"APPDATA", "C:\\Users\\p\\AppData\\Roaming"}},
         "",
         "C:\\Users\\p\\AppData\\Roaming/zq6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Variables come from the case's own map, so the result does not depend on the environment
        // of the machine running the test.
        const auto env = [&](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(std::string(name));
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        const auto dir = save_folder(c.platform, "zq6", c.identity, env);
        // Must be an ASSERT: the comparison below dereferences expected, which is empty for the
        // refused cases.
        ASSERT_EQ(dir.has_value(), c.expected.has_value());
        if (dir) {
            EXPECT_EQ(dir->string(), *c.expected);
        }
    }
}

}  // namespace
}  // namespace zq
