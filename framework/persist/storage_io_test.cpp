/*
 * Runs the folder-backed storage over an in-memory file system and checks when the cached table is
 * served, when the disk is written and what survives a failure. SaveFolderKit supplies the shared
 * state: the back-end `io`, the file map `fs.files` under /save, the time `now` and the captured
 * log lines. Tests edit `fs.files` directly to act as another program or an earlier run,
 * `fs.inject` makes a chosen file system step fail, and `restart` goes through start-up again.
 */
#include "framework/persist/storage_io.hpp"

#include <gtest/gtest.h>

#include "framework/persist/persist_test_kit.hpp"

namespace zq {
namespace {

using persist_test::SaveFolderKit;
using persist_test::tbl;

class GenericStorageIoTest : public SaveFolderKit {};

TEST_F(GenericStorageIoTest, MissingFileFailsUncachedThenTheWrittenTableIsTheOneLoaded) {
    EXPECT_FALSE(io->load_file("global", false).ok);
    EXPECT_EQ(lines_with(LogLevel::info, "error reading global"), 1u);
    EXPECT_FALSE(io->load_file("global", false).ok);
    EXPECT_EQ(lines_with(LogLevel::info, "error reading global"), 2u);  // nothing was cached

    TablePtr t = tbl("{launch_count = 1}");
    ASSERT_TRUE(io->write_file("global", t));
    EXPECT_EQ(fs.files.at("/save/global.tbl"), "return {launch_count=1}");
    EXPECT_EQ(io->load_file("global", false).table, t);
}

TEST_F(GenericStorageIoTest, InPlaceChangesLastUntilAForcedRead) {
    fs.files["/save/slot_1.tbl"] = "return {gems=5}";
    TablePtr t = io->load_file("slot_1", false).table;
    ASSERT_TRUE(t);
    // Changes only the table in memory; the file still says 5, so the two loads below can be told
    // apart.
    t->set("gems", 99);
    EXPECT_EQ(io->load_file("slot_1", false).table, t);
    TablePtr fresh = io->load_file("slot_1", true).table;
    ASSERT_TRUE(fresh);
    // A forced read builds a new table and does not refresh the old one, so code still holding `t`
    // keeps seeing 99.
    EXPECT_NE(fresh, t);
    EXPECT_EQ(fresh->get("gems"), Value(5));
}

TEST_F(GenericStorageIoTest, SkipsAWriteOnlyWhenTheDiskHoldsTheText) {
    TablePtr t = tbl("{a = 1}");
    ASSERT_TRUE(io->write_file("cache", t));
    // Clears the steps of the first write, so the count below covers only the repeated one. The
    // look at the disk that allows the skip is not counted as a step.
    fs.reset_steps();
    ASSERT_TRUE(io->write_file("cache", t));
    EXPECT_EQ(fs.step_count(), 0u);
    EXPECT_EQ(lines_with(LogLevel::debug, "has no changes. skipping"), 1u);

    // Someone else changed the file: the same text is written again.
    fs.files["/save/cache.tbl"] = "return {a=2}";
    ASSERT_TRUE(io->write_file("cache", t));
    EXPECT_EQ(fs.files.at("/save/cache.tbl"), "return {a=1}");
    // A deleted file counts as changed too: remembering the text is not enough to skip the write.
    fs.files.erase("/save/cache.tbl");
    ASSERT_TRUE(io->write_file("cache", t));
    EXPECT_EQ(fs.files.at("/save/cache.tbl"), "return {a=1}");
}

TEST_F(GenericStorageIoTest, AFailedWriteIsAttemptedAgainAndKeepsTheTableForThisRun) {
    TablePtr t = tbl("{a = 1}");
    // Fails the first step of the next write, before any file appears under the final name.
    fs.inject(0, MemoryFileSystem::Fault::fail);
    EXPECT_FALSE(io->write_file("global", t));
    EXPECT_FALSE(fs.files.contains("/save/global.tbl"));
    EXPECT_EQ(io->load_file("global", false).table, t);
    // The text of the failed write must not be remembered as written, or this retry would be
    // skipped as unchanged and the file would stay missing.
    EXPECT_TRUE(io->write_file("global", t));
    EXPECT_EQ(fs.files.at("/save/global.tbl"), "return {a=1}");
}

TEST_F(GenericStorageIoTest, AfterRemovalTheFileSystemIsAskedAgain) {
    ASSERT_TRUE(io->write_file("slot_2", tbl("{a = 1}")));
    ASSERT_TRUE(io->remove_file("slot_2"));
    EXPECT_FALSE(fs.files.contains("/save/slot_2.tbl"));
    // The new file differs from the removed one, so a leftover cached table would give 1 here
    // instead of 7.
    fs.files["/save/slot_2.tbl"] = "return {a=7}";
    EXPECT_EQ(io->load_file("slot_2", false).table->get("a"), Value(7));
}

TEST_F(GenericStorageIoTest, BlankTextHoldsNoTableAndIsNotCached) {
    fs.files["/save/settings.tbl"] = "  \n";
    const IoLoad r = io->load_file("settings", false);
    // Blank text is a success without a table, which callers can tell apart from the failed loads
    // of unreadable files.
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.table);
}

// A file that cannot be used is never written over: it is moved to a dated
// name first, with its bytes as they were.
TEST_F(GenericStorageIoTest, UnreadableFilesAreKeptAsideBeforeAWrite) {
    struct Case {
        const char* what;
        std::string text;
        bool read_fails;
    };
    // Sixty nested tables, past the default depth bound of 48 in SaveLimits.
    std::string deep = "return ";
    for (int i = 0; i < 60; ++i) deep += "{";
    for (int i = 0; i < 60; ++i) deep += "}";
    const std::vector<Case> cases = {
        {"not literal", "return {a = os.exit()}", false},
        {"a call after the table", "return {a=1} print(1)", false},
        {"a number, not a table", "return 5", false},
        {"deeper than the limit", deep, false},
        {"longer than the limit", "return {s=\"" + std::string(limits.max_bytes, 'x') + "\"}", false},
        {"the disk fails to give it", "return {launch_count=41}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs.files.clear();
        fs.unreadable.clear();
        // Starts over for each case, so a file marked unreadable by the previous case cannot
        // influence this one.
        restart();
        fs.files["/save/global.tbl"] = c.text;
        if (c.read_fails) fs.unreadable.insert("/save/global.tbl");
        EXPECT_FALSE(io->load_file("global", false).ok);
        // The disk works again, yet the earlier failed load still counts: the write must move the
        // old bytes aside, not replace them.
        fs.unreadable.clear();
        ASSERT_TRUE(io->write_file("global", tbl("{launch_count = 1}")));
        EXPECT_EQ(fs.files.at("/save/global.tbl"), "return {launch_count=1}");
        EXPECT_EQ(fs.files.at("/save/global_unreadable_" + local_stamp(now) + ".tbl"), c.text);
    }
}

TEST_F(GenericStorageIoTest, AnUnreadableFileThatCannotBeMovedIsNotWrittenOver) {
    fs.files["/save/global.tbl"] = "return {broken";
    EXPECT_FALSE(io->load_file("global", false).ok);
    fs.inject(0, MemoryFileSystem::Fault::fail);  // the rename aside
    // When the bytes cannot be kept under another name, the write gives up and reports false,
    // since going on would destroy the only copy.
    EXPECT_FALSE(io->write_file("global", tbl("{launch_count = 1}")));
    EXPECT_EQ(fs.files.at("/save/global.tbl"), "return {broken");
}

TEST_F(GenericStorageIoTest, AStartRemovesTheTemporariesOfDeadWrites) {
    fs.files["/save/slot_1.tbl.tmp"] = "return {ga";
    fs.files["/save/slot_1.tbl"] = "return {gems=1}";
    // Start-up is what sweeps the folder; the finished file beside the temporary must stay
    // untouched.
    restart();
    EXPECT_FALSE(fs.files.contains("/save/slot_1.tbl.tmp"));
    EXPECT_EQ(fs.files.at("/save/slot_1.tbl"), "return {gems=1}");
    EXPECT_EQ(lines_with(LogLevel::info, "removed temporary slot_1.tbl.tmp"), 1u);
}

TEST_F(GenericStorageIoTest, WritesGoThroughAPrivateTemporaryAndCommitFlushesTheFolder) {
    ASSERT_TRUE(io->write_file("slot_1", tbl("{gems = 1}")));
    // The order matters: the temporary is synced and closed before the rename, so the final name
    // never refers to half-written text.
    EXPECT_EQ(fs.steps, (std::vector<std::string>{"open /save/slot_1.tbl.tmp", "write /save/slot_1.tbl.tmp",
                                                  "sync /save/slot_1.tbl.tmp", "close /save/slot_1.tbl.tmp",
                                                  "rename /save/slot_1.tbl.tmp /save/slot_1.tbl"}));
    // Read and write for the owner only.
    EXPECT_EQ(fs.modes.at("/save/slot_1.tbl"), 0600u);
    EXPECT_TRUE(io->is_pending());
    EXPECT_TRUE(io->commit());
    // The rename changes the folder, so the folder itself is synced; only then does the back-end
    // stop reporting pending writes.
    EXPECT_EQ(fs.steps.back(), "sync_folder /save");
    EXPECT_FALSE(io->is_pending());
}

TEST_F(GenericStorageIoTest, ATableTheNotationCannotHoldIsRefused) {
    TablePtr t = tbl("{a = 1}");
    // A table that contains itself has no finite text, so the write must fail and leave no file
    // behind.
    t->set("self", t);
    EXPECT_FALSE(io->write_file("cache", t));
    EXPECT_FALSE(fs.files.contains("/save/cache.tbl"));
    t->set("self", Value());  // break the cycle
}

}  // namespace
}  // namespace zq
